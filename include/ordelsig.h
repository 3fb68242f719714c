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
 * are made. The canonical SignedInfo, the decoded SignatureValue and the
 * certificates are handed out for a check of the signature value elsewhere;
 * ORDSIG_VerifySignature does that check here, with a key the caller loads
 * (ORDSIG_LoadKeyFile), in builds with OpenSSL's libcrypto.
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
 * A document handle may be read by one thread at a time; a key handle by any
 * number of threads at once.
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
#define ORDSIG_SIG_REASON             6  /* why ORDSIG_VerifySignature did not give VALID, "" before a check or when valid */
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
#define ORDSIG_SIG_STATUS             6  /* ORDSIG_SIG_* of the last ORDSIG_VerifySignature, -1 before one */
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

/* ---- signature values ---------------------------------------------------
 * The caller's key: the one key that signatures are checked with. A key or
 * certificate inside a document's KeyInfo is never trusted by itself: it may
 * only name the caller's key (the same certificate, byte for byte, or a
 * certificate of the same public key when the caller gave a bare public
 * key); any other one makes the signature fail. Following certificate chains
 * and deciding whom to trust are the caller's business. */
typedef struct ORDSIG_Key ORDSIG_Key;

/* What a key file holds (the format of ORDSIG_LoadKeyFile). */
#define ORDSIG_KEY_CERTIFICATE 1 /* an X.509 certificate, PEM (the first one) or DER */
#define ORDSIG_KEY_PUBLIC      2 /* an RSA or EC public key, PEM (BEGIN PUBLIC KEY) or DER */
#define ORDSIG_KEY_HMAC_SECRET 3 /* the raw bytes of an HMAC key, all of the file */

/* A build without OpenSSL's libcrypto (the Windows builds among them) cannot
 * check signature values: the key functions give -ORDSIG_UNAVAILABLE_ERROR. */
#define ORDSIG_UNAVAILABLE_ERROR 100

/* Reads the key file (at most 1 MiB) or the bytes in memory (copied; the
 * caller's may go at once). Results: 0; -7 for a wrong argument or a file
 * that cannot be read or holds no usable key (the reason, with the file's
 * name, in ORDSIG_LastError); -10; -ORDSIG_UNAVAILABLE_ERROR. A secret key is
 * wiped by ORDSIG_FreeKey. */
ORDSIG_API int ORDSIG_LoadKeyFile(ORDSIG_Key **key, const char *path, int format);
ORDSIG_API int ORDSIG_LoadKeyMemory(ORDSIG_Key **key, const unsigned char *bytes, int count, int format);
ORDSIG_API void ORDSIG_FreeKey(ORDSIG_Key *key);
/* 1 when this build checks signature values, else 0. */
ORDSIG_API int ORDSIG_SignatureValuesAvailable(void);

/* Status of a verified signature (the result of ORDSIG_VerifySignature). */
#define ORDSIG_SIG_VALID            0 /* its value is by the key over its canonical SignedInfo, and every reference is ok */
#define ORDSIG_SIG_INVALID          1 /* the value is not: tampered value or SignedInfo, another key */
#define ORDSIG_SIG_UNSUPPORTED      2 /* a SignatureMethod or CanonicalizationMethod this layer does not do */
#define ORDSIG_SIG_KEY_REFUSED      3 /* the method does not fit the key, a KeyInfo certificate is not the caller's,
                                         or HMACOutputLength is refused (below 80 bits or half the hash, not whole
                                         bytes, longer than the hash) */
#define ORDSIG_SIG_REFERENCE_FAILED 4 /* the value is good, but a reference is not ok or there is none */

/* The whole check of signature sig with the caller's key, in this order:
 * its canonicalization method, the KeyInfo certificates, the value over the
 * canonical SignedInfo (ORDSIG_WriteSignedInfo's bytes), then every reference
 * (one not checked before by ORDSIG_CheckReference is checked now; one
 * checked before keeps its status). The first failure decides; its reason,
 * one line, is the ORDSIG_SIG_REASON text (for ORDSIG_SIG_UNSUPPORTED exactly
 * "unsupported method: URI"). Results: an ORDSIG_SIG_* status, also kept as
 * ORDSIG_SIG_STATUS; or -7, -10, -1 or -9 (the document can no longer be
 * read), -999 (libcrypto failed in a way that says nothing about the value),
 * with the reason in ORDSIG_LastError.
 *
 * What a valid signature covers: exactly the elements that its references
 * name, ORDSIG_REF_COVERED_ELEMENT and ORDSIG_REF_LINE of each reference (for
 * URI "" the document element; an enveloped-signature transform leaves this
 * ds:Signature out). An application must take the signed data from those
 * elements and from no others: an element of the same name elsewhere in the
 * document, a copy or a moved one, is not signed (signature wrapping). */
ORDSIG_API int ORDSIG_VerifySignature(ORDSIG_Document *doc, int sig, const ORDSIG_Key *key);

/* Messages of the last failed call on this thread, joined by "; ". */
ORDSIG_API int ORDSIG_LastError(char *buf, int cap);
/* ORDSIG_VERSION of the loaded library. */
ORDSIG_API int ORDSIG_Version(void);

#ifdef __cplusplus
}
#endif

#endif /* ORDELSIG_H */
