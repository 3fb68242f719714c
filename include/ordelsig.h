/*
 * ordelsig: XML signatures (XML Signature 1.0/1.1 syntax, namespace
 * http://www.w3.org/2000/09/xmldsig#) verified over the canonicalization of
 * ordelcore.
 *
 * The verification contract:
 *  1. Valid means ORDSIG_VerifySignature gave ORDSIG_OK: the SignatureValue is
 *     by a key of the caller's key set over the canonical SignedInfo, and every
 *     Reference of that SignedInfo hashes to its DigestValue.
 *  2. Read the signed data from ORDSIG_WriteSignedData / ORDSIG_SignedData
 *     (the bytes each reference hashed) and from nowhere else: an element of
 *     the same name elsewhere in the document is not signed (signature
 *     wrapping). The locators (ordinal, offset, path) say where they came from.
 *  3. Refused by default: a DOCTYPE, any file or network read the caller did
 *     not name, a Signature not of the schema's structure, more than 30
 *     references or 5 transforms, nesting deeper than 256.
 *  4. Without a key nothing is valid: the reference checks alone are a
 *     diagnosis (ORDSIG_CheckReference), never a verdict.
 *  5. Anything unexpected (an unknown algorithm, a key that does not fit, a
 *     limit, no memory) is a refusal with a reason, never ORDSIG_OK.
 *
 * Conventions:
 *  - results are 0, a count, a length or a status on success, or a negated
 *    ORDEL_ErrorCode (ordelcore.h) or ORDSIG_*_ERROR on failure; statuses
 *    (ORDSIG_OK ... ) are never negative;
 *  - every function empties the calling thread's last-error text first;
 *    ORDSIG_LastError gives the messages of the last failed call;
 *  - the one buffer rule: a capacity counts bytes WITHOUT the terminating NUL
 *    of a text (the buffer needs capacity + 1 bytes; byte results get no NUL);
 *    a null buffer or a capacity of 0 asks for the length; when the result
 *    does not fit, -6 (SHORT_BUF_ERROR) and nothing is copied;
 *  - signatures and references are numbered from 0 in document order;
 *  - field selectors and statuses are in disjoint ranges: a selector of one
 *    kind given to another getter is -7 (BAD_PARAM_ERROR);
 *  - an allocation failure is always -10 (PARSER_FAILED_ERROR, "Out of memory").
 * A document handle may be used by one thread at a time; a key set, once
 * filled, by any number of threads at once. Handles are independent.
 */
#ifndef ORDELSIG_H
#define ORDELSIG_H

#include <stddef.h>

#include "ordelcore.h"

#define ORDSIG_VERSION_MAJOR 2
#define ORDSIG_VERSION_MINOR 2
#define ORDSIG_VERSION_PATCH 0
/* Equals ORDSIG_Version(): major, then minor and patch in two digits. */
#define ORDSIG_VERSION 20200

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
typedef struct ORDSIG_KeySet ORDSIG_KeySet;

/* Errors of this layer besides ordelcore's ORDEL_ErrorCode (returned negated). */
#define ORDSIG_UNAVAILABLE_ERROR  100 /* this build cannot check signature values (no libcrypto) */
#define ORDSIG_NOT_VERIFIED_ERROR 101 /* signed data asked of a signature not verified ORDSIG_OK on this handle */

/* ---- opening a document -------------------------------------------------- */

/* Flags of ORDSIG_Options. */
#define ORDSIG_OPT_ALLOW_DTD    0x1u /* accept a DOCTYPE: its internal subset is read (its ID attributes count
                                        as Ids); an external subset or entity is refused all the same */
#define ORDSIG_OPT_SAML_PROFILE 0x2u /* SAML's profile (SAML core 5.4): exactly one Reference, its URI "" or
                                        "#" + the ID of the Signature's parent, which it must cover;
                                        transforms enveloped-signature and exclusive canonicalization only */
#define ORDSIG_OPT_REFUSE_SHA1  0x4u /* SHA-1 in a SignatureMethod or DigestMethod is refused (ORDSIG_POLICY);
                                        without it SHA-1 is accepted and reported (ORDSIG_SIG_WEAK) */
#define ORDSIG_OPT_KEEP_SIGNED_DATA 0x8u /* ORDSIG_VerifySignature keeps the bytes each reference hashed, so that
                                        ORDSIG_SignedData hands them over without a further pass over the
                                        document (memory: those bytes); without it nothing is kept and the
                                        signed data are made once more when asked */
#define ORDSIG_OPT_TWO_PASSES 0x10u /* no canonical form is made while the document is first read (the
                                       first Id-bearing elements under exclusive canonicalization, each
                                       SignedInfo): a verification makes them in its later passes, for
                                       comparing and diagnosing (the results are the same, only
                                       slower) */

/* Options of the Open functions; a zeroed struct, or a null pointer, gives
 * the defaults. A limit of 0 is the default, a positive number replaces it. */
typedef struct ORDSIG_Options {
    unsigned flags;    /* ORDSIG_OPT_* */
    int maxDepth;      /* nesting depth of elements; default 256 (deeper: the Open fails, -9) */
    int maxReferences; /* References of one SignedInfo or Manifest; default 30 (more: ORDSIG_LIMIT) */
    int maxTransforms; /* Transforms of one Reference; default 5 (more: ORDSIG_LIMIT) */
} ORDSIG_Options;

/* Reads the document once, finds every ds:Signature and checks its
 * structure: Signature = SignedInfo, SignatureValue, KeyInfo?, Object*;
 * SignedInfo = CanonicalizationMethod, SignatureMethod, Reference+;
 * Reference = Transforms?, DigestMethod, DigestValue; Transforms =
 * Transform+; value elements hold text only. A signature that breaks it is
 * ORDSIG_MALFORMED (its reason names the element); the Open succeeds.
 * The memory form does not copy the document: xml must stay valid and
 * unchanged until ORDSIG_Free (at most 2 GiB). A file stays open until
 * ORDSIG_Free, and every later pass first checks that it is still the file
 * read (else -9); a pipe or device is read once into memory. Results: 0; -1
 * (cannot open), -7, -9 (malformed XML, a DOCTYPE not allowed, an external
 * file asked for, nesting deeper than maxDepth, more than 1024 signatures),
 * -10. A document without signatures is not an error. */
ORDSIG_API int ORDSIG_OpenFile(ORDSIG_Document **doc, const char *path, const ORDSIG_Options *options);
ORDSIG_API int ORDSIG_OpenMemory(ORDSIG_Document **doc, const char *xml, size_t xmlLen,
                                 const ORDSIG_Options *options);
ORDSIG_API void ORDSIG_Free(ORDSIG_Document *doc);

/* Number of ds:Signature elements, in document order (nested ones too). */
ORDSIG_API int ORDSIG_SignatureCount(const ORDSIG_Document *doc);

/* ---- statuses ---------------------------------------------------------------
 * Of a signature (ORDSIG_VerifySignature, ORDSIG_SIG_STATUS) and of a
 * reference (ORDSIG_CheckReference, ORDSIG_REF_STATUS). */
#define ORDSIG_OK               0  /* reference: digest equals DigestValue; signature: valid with a trusted key */
#define ORDSIG_NOT_CHECKED      1  /* not checked yet (a reference of a signature whose value failed, too) */
#define ORDSIG_MISMATCH         2  /* reference: the digest differs */
#define ORDSIG_UNSUPPORTED      3  /* an algorithm, transform or URI this layer does not do (REASON names it) */
#define ORDSIG_AMBIGUOUS_ID     4  /* two elements carry the Id the URI names */
#define ORDSIG_NOT_FOUND        5  /* no element carries it */
#define ORDSIG_MALFORMED        6  /* the Signature is not of the schema's structure */
#define ORDSIG_LIMIT            7  /* more references or transforms than the limits allow */
#define ORDSIG_POLICY           8  /* refused by a policy the caller set (SAML profile, SHA-1) */
#define ORDSIG_INVALID          9  /* signature: the value is not by a trusted key over the SignedInfo */
#define ORDSIG_KEY_REFUSED      10 /* the method does not fit the key, KeyInfo names another key, a refused
                                      HMACOutputLength, a pinned certificate out of its validity when checked */
#define ORDSIG_UNTRUSTED        11 /* no chain from the certificate to a trusted CA (expired, unknown issuer,
                                      revoked, a key usage without digitalSignature) */
#define ORDSIG_REFERENCE_FAILED 12 /* signature: the value is good, a reference is not ORDSIG_OK */
#define ORDSIG_SIGNS_NOTHING    13 /* reference: its node-set holds no element */

/* The name of a status as JSON reports show it ("ok", "not_checked",
 * "mismatch", "unsupported", "ambiguous_id", "not_found", "malformed",
 * "limit", "policy", "invalid", "key_refused", "untrusted",
 * "reference_failed", "signs_nothing"); null for another number. */
ORDSIG_API const char *ORDSIG_StatusName(int status);

/* ---- fields -------------------------------------------------------------------
 * Text fields (ORDSIG_GetText): 0x1100 of a signature, 0x1200 of a reference.
 * Texts are as the document holds them, in UTF-8. */
#define ORDSIG_SIG_ID               0x1101 /* Id attribute of the Signature, "" when none */
#define ORDSIG_SIG_C14N_METHOD      0x1102 /* CanonicalizationMethod Algorithm */
#define ORDSIG_SIG_C14N_PREFIXES    0x1103 /* its InclusiveNamespaces PrefixList */
#define ORDSIG_SIG_SIGNATURE_METHOD 0x1104 /* SignatureMethod Algorithm */
#define ORDSIG_SIG_ELEMENT          0x1105 /* qualified name of the ds:Signature element */
#define ORDSIG_SIG_PATH             0x1106 /* its path, as ORDSIG_REF_ELEMENT_PATH */
#define ORDSIG_SIG_REASON           0x1107 /* why the status is not ORDSIG_OK; "" when it is, or before a check */
#define ORDSIG_SIG_KEY_NAME         0x1108 /* the trusted key that verified: its certificate's subject, or
                                              "public key N" / "HMAC key N" (N from 1 in the key set) */
#define ORDSIG_SIG_KEY_FINGERPRINT  0x1109 /* SHA-256 of its certificate (DER) or public key (SubjectPublicKeyInfo),
                                              hex with colons; "" for an HMAC key */
#define ORDSIG_SIG_CHAIN            0x110A /* under trusted CAs: the chain's subjects, leaf first, one a line */
#define ORDSIG_SIG_SIGNING_TIME     0x110B /* XAdES SigningTime as written, "" when none */
#define ORDSIG_REF_URI              0x1201 /* the URI attribute as written */
#define ORDSIG_REF_TYPE             0x1202 /* the Type attribute, "" when none */
#define ORDSIG_REF_ID               0x1203 /* the Id attribute, "" when none */
#define ORDSIG_REF_DIGEST_METHOD    0x1204 /* DigestMethod Algorithm */
#define ORDSIG_REF_STATED_DIGEST    0x1205 /* DigestValue, base64 without spaces */
#define ORDSIG_REF_COMPUTED_DIGEST  0x1206 /* base64; "" until the reference is checked, or when it could not be */
#define ORDSIG_REF_TRANSFORMS       0x1207 /* the Transform Algorithms, one a line (LF after each; a CR or LF
                                              inside one, which no URI holds, shows as '?') */
#define ORDSIG_REF_REASON           0x1208 /* why the status is not ORDSIG_OK ("" when it is, or before a check) */
#define ORDSIG_REF_ELEMENT          0x1209 /* qualified name of the covered element (for URI "" the document
                                              element) */
#define ORDSIG_REF_ELEMENT_NAMESPACE 0x120A /* its namespace name, "" for none */
#define ORDSIG_REF_ELEMENT_PATH     0x120B /* qualified names with positions among the siblings of the same
                                              name, from the document element:
                                              "/samlp:Response[1]/saml:Assertion[1]" */

/* Number fields (ORDSIG_GetNumber): 0x2100 of a signature, 0x2200 of a
 * reference, 0x2300 of the document (sig and ref are ignored). Ordinals count start tags in document order from 1; offsets
 * are of the '<' of the start tag from 0, in the document's bytes (for a
 * document not in UTF-8: in its UTF-8 form), and for an element that comes
 * from an entity, of the entity reference; lines are of that same '<'. */
#define ORDSIG_SIG_STATUS          0x2101 /* ORDSIG_* status; before a check ORDSIG_NOT_CHECKED, or already
                                             ORDSIG_MALFORMED / ORDSIG_LIMIT when the Open found it so */
#define ORDSIG_SIG_ORDINAL         0x2102
#define ORDSIG_SIG_OFFSET          0x2103
#define ORDSIG_SIG_LINE            0x2104
#define ORDSIG_SIG_REFERENCES      0x2105 /* References of its SignedInfo */
#define ORDSIG_SIG_ALL_REFERENCES  0x2106 /* those and the References of its Manifests, which follow them */
#define ORDSIG_SIG_CERTIFICATES    0x2107 /* X509Certificate values of its KeyInfo */
#define ORDSIG_SIG_HMAC_OUTPUT_LENGTH 0x2108 /* absent when the element is */
#define ORDSIG_SIG_C14N_SUPPORTED  0x2109 /* 1 when its CanonicalizationMethod is one this layer does */
#define ORDSIG_SIG_WEAK            0x210A /* 1 when its SignatureMethod or a DigestMethod uses SHA-1 */
#define ORDSIG_SIG_KEY_INDEX       0x210B /* the key that verified, from 0 in the key set; absent before */
#define ORDSIG_SIG_KEY_NOT_BEFORE  0x210C /* validity of its certificate, UNIX time; absent without one */
#define ORDSIG_SIG_KEY_NOT_AFTER   0x210D
#define ORDSIG_SIG_KEY_EXPIRED     0x210E /* 1 when the verification time is outside that validity */
#define ORDSIG_SIG_XADES           0x210F /* 1 when it has XAdES SignedProperties (ETSI EN 319 132-1): then
                                             verification also needs a reference of Type
                                             http://uri.etsi.org/01903#SignedProperties covering them, and
                                             their SigningCertificate(V2), if any, naming the certificate that
                                             verified (digest, issuer and serial) */
#define ORDSIG_REF_STATUS          0x2201 /* ORDSIG_* status; ORDSIG_NOT_CHECKED before a check */
#define ORDSIG_REF_ELEMENT_ORDINAL 0x2202 /* the covered element's locator; absent when none was found */
#define ORDSIG_REF_ELEMENT_OFFSET  0x2203
#define ORDSIG_REF_ELEMENT_LINE    0x2204
#define ORDSIG_REF_MANIFEST        0x2205 /* 0 for a reference of the SignedInfo, k for one of the k-th
                                             Manifest of the signature (from 1) */
#define ORDSIG_REF_COVERS_MANIFEST 0x2206 /* k when the covered element is the k-th Manifest, else 0 (known
                                             once the reference is checked, as the other locator fields) */
#define ORDSIG_REF_WHOLE_DOCUMENT  0x2207 /* 1 for URI "" and "#xpointer(/)" */
#define ORDSIG_DOC_PASSES          0x2301 /* the times the document was read so far, the Open's included: a
                                             verification reads it once more for its references (none
                                             when the Open made their bytes), and before that up to the
                                             end of the SignedInfo when the Open did not make its form;
                                             more only for a reference whose transforms need a run first
                                             or its text (XPath absolute paths, Base64), or past 64 */

/* Byte fields (ORDSIG_GetBytes): 0x3100. */
#define ORDSIG_SIG_SIGNATURE_VALUE     0x3101 /* SignatureValue, decoded */
#define ORDSIG_SIG_CERTIFICATE         0x3102 /* the index-th X509Certificate, decoded DER */
#define ORDSIG_REF_STATED_DIGEST_BYTES 0x3103 /* DigestValue decoded (index: the reference) */

/* ref or index is ignored where the field does not need it. -7 for an
 * unknown field, a field of another getter or an index out of range. */
ORDSIG_API int ORDSIG_GetText(char *buf, int cap, const ORDSIG_Document *doc, int sig, int ref, int field);
/* 1 and *value set when the field is present, 0 and *value = 0 when it is
 * absent, or a negated error code. */
ORDSIG_API int ORDSIG_GetNumber(const ORDSIG_Document *doc, int sig, int ref, int field, long long *value);
ORDSIG_API int ORDSIG_GetBytes(unsigned char *buf, int cap, const ORDSIG_Document *doc, int sig, int index,
                               int field);

/* ---- verification ------------------------------------------------------- */

/* Receives bytes in document order; a non-zero result stops the run with -4
 * (WRITE_ERROR). The bytes are valid during the call only. */
typedef int (*ORDSIG_WriteFn)(void *user, const char *bytes, size_t count);

/* The whole check of signature sig with the caller's key set, in this order:
 * its structure and the limits, the caller's policy, its methods, the
 * SignatureValue over the canonical SignedInfo under a trusted key (the
 * KeyInfo only helps to pick it), the KeyInfo certificates against that key,
 * then every Reference of the SignedInfo (each checked and recorded; the
 * References of Manifests are outside this check). The first failure
 * decides; its reason is ORDSIG_SIG_REASON. Results: an ORDSIG_* status,
 * also kept as ORDSIG_SIG_STATUS; or -7 (keys null or empty), -10, -1 or -9
 * (the document can no longer be read), -ORDSIG_UNAVAILABLE_ERROR, -999
 * (libcrypto failed in a way that says nothing about the value). */
ORDSIG_API int ORDSIG_VerifySignature(ORDSIG_Document *doc, int sig, const ORDSIG_KeySet *keys);

/* The verified data: the bytes that reference ref of signature sig hashed,
 * computed once more and handed over only when signature sig was verified
 * ORDSIG_OK on this handle (for a Manifest's reference: and that reference
 * checked ORDSIG_OK), else -ORDSIG_NOT_VERIFIED_ERROR. The write form gives
 * the bytes as they are made and fails with -9 when they no longer hash to
 * the digest (the file changed): a caller writing them somewhere must then
 * discard them. The buffer form copies them only when they do. */
ORDSIG_API int ORDSIG_WriteSignedData(ORDSIG_Document *doc, int sig, int ref, ORDSIG_WriteFn write, void *user);
ORDSIG_API int ORDSIG_SignedData(unsigned char *buf, int cap, ORDSIG_Document *doc, int sig, int ref);

/* ---- data outside the document ---------------------------------------------
 * A Reference whose URI is not a same-document reference ("", "#...") names
 * data outside the document. Nothing is read for it unless the caller says
 * how: without a resolver it is ORDSIG_UNSUPPORTED. */

/* Supplies the octets that uri (as written in the Reference) names: hands
 * them to write(writeUser, ...) and returns 0; returns 1 to decline (the
 * reference is ORDSIG_NOT_FOUND); a negative error code stops the check with
 * that error. */
typedef int (*ORDSIG_ResolveFn)(void *user, const char *uri, ORDSIG_WriteFn write, void *writeUser);
/* The caller's resolver for this document (null: none). 0 or -7. */
ORDSIG_API int ORDSIG_SetResolver(ORDSIG_Document *doc, ORDSIG_ResolveFn resolve, void *user);
/* The built-in resolver: a relative URI names a regular file inside the
 * folder dir, and nothing else: no absolute path, no "..", no symbolic link
 * leading out of dir, no scheme (http:, https:, ftp:, file: and any other
 * are ORDSIG_UNSUPPORTED); %XX escapes are decoded. 0, -1 (dir is not a
 * folder), -7. */
ORDSIG_API int ORDSIG_SetBaseFolder(ORDSIG_Document *doc, const char *dir);

/* ---- diagnosis (no verdict) ---------------------------------------------- */

/* Recomputes the digest of reference ref of signature sig, whatever the
 * signature value: its status, or a negated error code. write, when not
 * null, receives the bytes hashed while they are hashed: they are NOT
 * verified data. A reference of a malformed signature or one over a limit
 * is not computed (ORDSIG_MALFORMED, ORDSIG_LIMIT). */
ORDSIG_API int ORDSIG_CheckReference(ORDSIG_Document *doc, int sig, int ref, ORDSIG_WriteFn write, void *user);

/* The canonical SignedInfo of signature sig (its own CanonicalizationMethod,
 * with the namespaces and xml: attributes it inherits), given to write or
 * into a buffer. Results: 0 (write form) or the length (buffer form); -8
 * (BAD_FLAG_ERROR) when its CanonicalizationMethod is not supported; -4; -6;
 * -1 or -9 when the document can no longer be read. */
ORDSIG_API int ORDSIG_WriteSignedInfo(ORDSIG_Document *doc, int sig, ORDSIG_WriteFn write, void *user);
ORDSIG_API int ORDSIG_SignedInfo(char *buf, int cap, ORDSIG_Document *doc, int sig);

/* ---- keys ----------------------------------------------------------------
 * The keys the caller trusts. A key or certificate inside a document's
 * KeyInfo is never trusted by itself: it only helps to pick a trusted key
 * (same certificate, same public key, X509IssuerSerial, X509SKI,
 * X509SubjectName, KeyName), and the certificates beside the one of that key
 * may only be its chain. Under trusted CAs (ORDSIG_AddTrustedCAs) a KeyInfo
 * certificate is a key when libcrypto builds a chain from it to one of them
 * at the verification time. RetrievalMethod is never followed. */

/* What a key file holds. */
#define ORDSIG_KEY_CERTIFICATE 1 /* X.509 certificates, PEM (every one of a bundle) or DER (one) */
#define ORDSIG_KEY_PUBLIC      2 /* an RSA or EC public key, PEM (BEGIN PUBLIC KEY) or DER */
#define ORDSIG_KEY_HMAC_SECRET 3 /* the raw bytes of an HMAC key, all of the file */

/* Flags of ORDSIG_SetKeyFlags. */
#define ORDSIG_KEYS_CHECK_PINNED_VALIDITY 0x1u /* a pinned certificate outside its validity at the verification
                                                  time is refused (ORDSIG_KEY_REFUSED); without it a pinned
                                                  certificate is trusted whatever its dates */

/* A new, empty key set. 0, -7, -10. */
ORDSIG_API int ORDSIG_NewKeySet(ORDSIG_KeySet **keys);
ORDSIG_API void ORDSIG_FreeKeySet(ORDSIG_KeySet *keys);
/* Adds the keys of a file (at most 1 MiB) or of bytes in memory (copied):
 * the number added (a PEM bundle of certificates adds each one), or -7 for a
 * wrong argument or a file that cannot be read or holds no usable key (the
 * reason, with the file's name, in ORDSIG_LastError), -10,
 * -ORDSIG_UNAVAILABLE_ERROR. Secret keys are wiped by ORDSIG_FreeKeySet. */
ORDSIG_API int ORDSIG_AddKeyFile(ORDSIG_KeySet *keys, const char *path, int format);
ORDSIG_API int ORDSIG_AddKeyMemory(ORDSIG_KeySet *keys, const unsigned char *bytes, int count, int format);
/* A new key set holding the keys of one file (ORDSIG_NewKeySet and
 * ORDSIG_AddKeyFile); 0 or an error as theirs. */
ORDSIG_API int ORDSIG_LoadKeyFile(ORDSIG_KeySet **keys, const char *path, int format);
/* Trusted CAs: a PEM bundle, or a folder whose *.pem / *.crt files are read
 * (at most 32 MiB a file); anchors are self-signed roots. A KeyInfo
 * certificate is then trusted when a chain from it to an anchor is valid at
 * the verification time and its key usage, where the extension is present,
 * allows digitalSignature or nonRepudiation; ORDSIG_SIG_KEY_INDEX is absent
 * for it. The number of certificates added, or an error as
 * ORDSIG_AddKeyFile's. */
ORDSIG_API int ORDSIG_AddTrustedCAs(ORDSIG_KeySet *keys, const char *path);
/* Intermediate certificates that may complete a chain, trusted for nothing
 * by themselves (PEM bundle). */
ORDSIG_API int ORDSIG_AddUntrusted(ORDSIG_KeySet *keys, const char *path);
/* A CRL (PEM or DER) checked for the chains under trusted CAs: once one is
 * added, every leaf needs a CRL of its issuer. */
ORDSIG_API int ORDSIG_AddCrl(ORDSIG_KeySet *keys, const char *path);
/* The time of chain and validity checks, UNIX seconds (default: the time of
 * each verification). 0 or -7. */
ORDSIG_API int ORDSIG_SetVerificationTime(ORDSIG_KeySet *keys, long long unixTime);
ORDSIG_API int ORDSIG_SetKeyFlags(ORDSIG_KeySet *keys, unsigned flags);
/* Number of keys (pinned certificates, public keys, HMAC keys) in the set. */
ORDSIG_API int ORDSIG_KeyCount(const ORDSIG_KeySet *keys);

/* 1 when this build checks signature values, else 0. */
ORDSIG_API int ORDSIG_SignatureValuesAvailable(void);

/* Messages of the last failed call on this thread, joined by "; ". */
ORDSIG_API int ORDSIG_LastError(char *buf, int cap);
/* ORDSIG_VERSION of the loaded library. */
ORDSIG_API int ORDSIG_Version(void);

#ifdef __cplusplus
}
#endif

#endif /* ORDELSIG_H */
