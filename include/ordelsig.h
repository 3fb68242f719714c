/*
 * ordelsig: the references of XML signatures (XML Signature 1.0 syntax,
 * namespace http://www.w3.org/2000/09/xmldsig#) recomputed over the
 * document that holds them, on the canonicalization of ordelcore.
 *
 * A document is read once by ORDSIG_OpenFile / ORDSIG_OpenMemory, which
 * finds every ds:Signature, its SignedInfo, References, SignatureValue and
 * KeyInfo certificates. Each reference is then checked by one streaming
 * canonicalization run over the document (a file is read again, a document
 * in memory is read where the caller holds it) that hashes the bytes as they
 * are made. Nothing here checks a signature value: the canonical SignedInfo,
 * the decoded SignatureValue and the certificates are handed out for that.
 *
 * Conventions, as in ordelcore.h:
 *  - results are 0, a count, a length or a status on success, or a negated
 *    ORDEL_ErrorCode (ordelcore.h) on failure;
 *  - text results: a capacity counts characters WITHOUT the terminating NUL
 *    (the buffer needs capacity + 1 bytes); a null buffer or a capacity of 0
 *    asks for the length; a buffer too small gives -6 (SHORT_BUF_ERROR);
 *  - byte results (ORDSIG_GetBytes): the same, without a NUL;
 *  - signatures and references are numbered from 0 in document order;
 *  - ORDSIG_LastError gives the messages of the last failed call on the
 *    calling thread.
 * A document handle may be read by one thread at a time.
 */
#ifndef ORDELSIG_H
#define ORDELSIG_H

#include <stddef.h>

#include "ordelcore.h"

#define ORDSIG_VERSION 10000 /* 1.0.0 */

#if defined(_WIN32)
#  if defined(ORDELSIG_BUILD)
#    define ORDSIG_API __declspec(dllexport)
#  else
#    define ORDSIG_API __declspec(dllimport)
#  endif
#else
#  define ORDSIG_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ORDSIG_Document ORDSIG_Document;

/* Options of the Open functions. Without ALLOW_DTD a document with a
 * DOCTYPE is refused (SAML and WS-Security forbid one); with it, the internal
 * subset is read (its ID attributes count as Ids), but an external subset or
 * an external entity is refused all the same: no file besides the document
 * itself is ever read. */
#define ORDSIG_OPT_ALLOW_DTD 0x1u

/* Status of a checked reference (the result of ORDSIG_CheckReference). */
#define ORDSIG_REF_OK          0 /* computed digest equals DigestValue */
#define ORDSIG_REF_MISMATCH    1 /* it does not */
#define ORDSIG_REF_UNSUPPORTED 2 /* a transform, digest or URI this layer does not do (ORDSIG_REF_UNSUPPORTED_URI) */
#define ORDSIG_REF_AMBIGUOUS   3 /* two elements carry the Id that the URI names */
#define ORDSIG_REF_NOT_FOUND   4 /* no element carries it */

/* Text fields (ORDSIG_GetText). SIG_ fields ignore ref. */
#define ORDSIG_SIG_ID                 1  /* Id attribute of the Signature, "" when none */
#define ORDSIG_SIG_C14N_METHOD        2  /* CanonicalizationMethod Algorithm */
#define ORDSIG_SIG_C14N_PREFIXES      3  /* its InclusiveNamespaces PrefixList */
#define ORDSIG_SIG_SIGNATURE_METHOD   4  /* SignatureMethod Algorithm */
#define ORDSIG_SIG_ELEMENT            5  /* qualified name of the ds:Signature element */
#define ORDSIG_REF_URI               10  /* the URI attribute as written */
#define ORDSIG_REF_DIGEST_METHOD     11  /* DigestMethod Algorithm */
#define ORDSIG_REF_STATED_DIGEST     12  /* DigestValue, base64 without spaces */
#define ORDSIG_REF_COMPUTED_DIGEST   13  /* base64; "" until the reference is checked, or when it could not be */
#define ORDSIG_REF_COVERED_ELEMENT   14  /* qualified name of the element the URI names */
#define ORDSIG_REF_UNSUPPORTED_URI   15  /* what made it unsupported, "" when nothing did */
#define ORDSIG_REF_TRANSFORMS        16  /* the Transform Algorithms, one per line (LF after each) */

/* Number fields (ORDSIG_GetNumber). */
#define ORDSIG_SIG_LINE               1  /* line of the ds:Signature start tag's end */
#define ORDSIG_SIG_REFERENCES         2  /* number of References */
#define ORDSIG_SIG_CERTIFICATES       3  /* number of X509Certificate values */
#define ORDSIG_SIG_HMAC_OUTPUT_LENGTH 4  /* HMACOutputLength, -1 when absent */
#define ORDSIG_SIG_C14N_SUPPORTED     5  /* 1 when its CanonicalizationMethod is one this layer does */
#define ORDSIG_REF_LINE              10  /* line of the covered element's start tag's end; 0 when none */
#define ORDSIG_REF_STATUS            11  /* ORDSIG_REF_* of the last check, -1 before one */

/* Byte fields (ORDSIG_GetBytes). */
#define ORDSIG_SIG_SIGNATURE_VALUE    1  /* SignatureValue, decoded */
#define ORDSIG_SIG_CERTIFICATE        2  /* the index-th X509Certificate, decoded DER */
#define ORDSIG_REF_STATED_DIGEST_BYTES 3 /* DigestValue decoded (index: the reference) */

/* Receives bytes in document order; a non-zero result stops the run with -4
 * (WRITE_ERROR). The bytes are valid during the call only. */
typedef int (*ORDSIG_WriteFn)(void *user, const char *bytes, size_t count);

/* Reads the document once. The memory form does not copy it: xml must stay
 * valid and unchanged until ORDSIG_Free. Results: 0, -1 (file cannot be
 * opened), -7, -9 (malformed, a DOCTYPE not allowed, an external file asked
 * for), -10 (no memory). A document without signatures is not an error. */
ORDSIG_API int ORDSIG_OpenFile(ORDSIG_Document **doc, const char *path, unsigned options);
ORDSIG_API int ORDSIG_OpenMemory(ORDSIG_Document **doc, const char *xml, int xmlLen, unsigned options);
ORDSIG_API void ORDSIG_Free(ORDSIG_Document *doc);

/* Number of ds:Signature elements, in document order (nested ones too). */
ORDSIG_API int ORDSIG_SignatureCount(const ORDSIG_Document *doc);

/* Recomputes the digest of reference ref of signature sig: its status
 * (ORDSIG_REF_*), or a negated error code. write, when not null, receives
 * the exact bytes that were hashed while they are hashed. */
ORDSIG_API int ORDSIG_CheckReference(ORDSIG_Document *doc, int sig, int ref, ORDSIG_WriteFn write, void *user);

/* The canonical SignedInfo of signature sig (its own CanonicalizationMethod,
 * with the namespaces and xml: attributes it inherits, as the signature value
 * is computed over it), given to write or into a buffer. Results: 0 (write
 * form) or the length (buffer form); -8 (BAD_FLAG_ERROR) when its
 * CanonicalizationMethod is not supported; -4 when write stopped; -6; -1 or
 * -9 when the document can no longer be read. */
ORDSIG_API int ORDSIG_WriteSignedInfo(ORDSIG_Document *doc, int sig, ORDSIG_WriteFn write, void *user);
ORDSIG_API int ORDSIG_SignedInfo(char *buf, int cap, ORDSIG_Document *doc, int sig);

/* Fields; ref or index is ignored where the field does not need it.
 * Unknown fields or indexes give -7. */
ORDSIG_API int ORDSIG_GetText(char *buf, int cap, const ORDSIG_Document *doc, int sig, int ref, int field);
ORDSIG_API int ORDSIG_GetNumber(const ORDSIG_Document *doc, int sig, int ref, int field);
ORDSIG_API int ORDSIG_GetBytes(unsigned char *buf, int cap, const ORDSIG_Document *doc, int sig, int index, int field);

/* Messages of the last failed call on this thread, joined by "; ". */
ORDSIG_API int ORDSIG_LastError(char *buf, int cap);
/* ORDSIG_VERSION of the loaded library. */
ORDSIG_API int ORDSIG_Version(void);

#ifdef __cplusplus
}
#endif

#endif /* ORDELSIG_H */
