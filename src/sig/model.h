// What the scan pass finds in a document: its signatures, their references,
// and where every element that carries an Id stands. Elements are known by
// their ordinal, the number of their start tag in document order from 1,
// which is how a canonicalization run selects them (SelectionSpec).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "c14n/owners.h"
#include "base/platform.h"
#include "sig/id_table.h"
#include "sig/speculation.h"
#include "ordelsig.h"
#include "sig/algorithms.h"
#include "sigcrypto/signature_value.h"

struct ORDSIG_KeySet;

// Where an element stands: exact, so that an application can tell the signed
// element from a copy of the same name.
struct Locator {
    int ordinal = 0;         // 0: none
    long long offset = 0;    // of the '<' of its start tag (of the entity reference for an entity's element)
    int line = 0;            // of that same byte
    std::string qName;
    std::string nsUri;
    std::string path;        // "/a:Root[1]/b:Child[2]"
};

// An element around an XPath element, for here() and its ancestors.
struct SigAncestor {
    std::string nsUri;
    std::string localName;
    int ordinal = 0;
};

// An XPath element of a transform: the XPath transform's expression, or one
// filter of XPath Filter 2.0, with what the expression's names mean there.
struct SigXPath {
    std::string expression;
    std::string filter;  // Filter 2.0: "intersect", "subtract" or "union" as written; else empty
    // The namespaces in scope at the XPath element: prefix to URI, the
    // default namespace under "" (XPath name tests never use it).
    std::vector<std::pair<std::string, std::string>> namespaces;
    int ordinal = 0;                     // of the XPath element itself (here())
    std::vector<SigAncestor> ancestors;  // of the XPath element, nearest first
};

struct SigTransform {
    std::string algorithm;
    std::string prefixList;  // InclusiveNamespaces of an exclusive transform
    std::vector<SigXPath> xpaths;  // its XPath children, in order
};

struct SigReference {
    std::string uri;
    bool hasUri = false;
    std::string type;
    std::string id;
    std::vector<SigTransform> transforms;
    std::string digestMethod;
    std::string digestValue;  // as written, spaces removed
    int manifest = 0;         // 0: of the SignedInfo; k: of the k-th Manifest
    // Filled by a check.
    int status = 1;           // ORDSIG_NOT_CHECKED
    std::string computed;     // base64
    std::string reason;
    bool wholeDocument = false;
    int coversManifest = 0;
    Locator covered;
    // The bytes hashed by the verification, when the caller asked to keep them.
    bool kept = false;
    std::string keptBytes;
};

// What the trusted key that verified a signature is, for the report.
struct SigKeyReport {
    int index = -1;
    std::string name;
    std::string fingerprint;
    std::vector<std::string> chain;
    bool hasValidity = false;
    long long notBefore = 0;
    long long notAfter = 0;
    bool expired = false;
    std::string certificate;  // DER of the key's certificate, when it has one
};

// What a XAdES QualifyingProperties of the signature says of its signing
// certificate and time.
struct XadesCert {
    std::string digestMethod;
    std::string digestValue;  // base64 without spaces
    std::string issuerName;   // the first form's IssuerSerial
    std::string serial;
    std::string issuerSerialV2;  // base64 without spaces
};

struct SigXades {
    int signedPropertiesOrdinal = 0;
    std::string signingTime;
    bool hasSigningCertificate = false;
    std::vector<XadesCert> certs;
};

struct SigSignature {
    Locator where;
    int lastOrdinal = 0;    // of the last element inside it
    int parentOrdinal = 0;  // of the element that holds it; 0 for the document element
    std::string id;
    int signedInfoOrdinal = 0;
    std::string c14nMethod;
    std::string c14nPrefixes;
    std::string signatureMethod;
    // The element's content as written: the value check reads it by its own
    // rules (sign, spaces, size); the reported number is the checked one.
    bool hasHmacOutput = false;
    std::string hmacOutputText;
    std::string signatureValue;  // base64 text as written, spaces removed
    std::vector<std::string> certificates;  // X509Certificate, base64 without spaces
    // The rest of the KeyInfo; its certificates are decoded when verifying.
    ordel::sigcrypto::KeyInfoHints keyInfo;
    std::vector<SigReference> references;  // the SignedInfo's, then the Manifests'
    int signedInfoReferences = 0;
    std::vector<int> manifestOrdinals;
    SigXades xades;
    bool weak = false;  // SHA-1 in its method or a reference
    // A broken structure or a limit, found by the scan: the status it keeps.
    int refusal = 0;
    std::string refusalReason;
    // Filled by a value check.
    int status = 1;  // ORDSIG_NOT_CHECKED
    std::string reason;
    bool verified = false;  // status ORDSIG_OK with a key on this handle
    SigKeyReport key;
};

struct SigLimits {
    int maxDepth = 256;
    int maxReferences = 30;
    int maxTransforms = 5;
};

struct C14nChoice;

struct SigDocument {
    // The document: a file open for the life of the handle, or bytes in
    // memory (the caller's, or held here for what cannot be read twice).
    std::string path;
    FilePtr file;
    FileIdentity identity;
    // Opened and not read yet: the first pass needs no check or seek.
    mutable bool unread = false;
    std::string held;
    const char *memory = nullptr;
    size_t memoryLength = 0;
    unsigned flags = 0;  // ORDSIG_OPT_*
    SigLimits limits;
    // Data outside the document: the caller's resolver, or the one folder
    // the caller named (a real path), or neither.
    ORDSIG_ResolveFn resolve = nullptr;
    void *resolveUser = nullptr;
    std::string baseFolder;
    Locator root;        // the document element
    std::vector<SigSignature> signatures;
    IdTable ids;
    // Reads of the document so far, the scan's included (ORDSIG_DOC_PASSES).
    mutable int passes = 0;
    // Elements found again by the locating pass, by the Id that named them.
    mutable std::vector<std::pair<std::string, Locator>> located;
    // Canonical forms the scan made on the way (speculation.h).
    std::vector<SpeculatedRun> speculated;
    // The bytes of the run of this selection and choice, when the scan made
    // them; else null.
    const std::string *speculated_bytes(int subset, int exclude, const C14nChoice &choice) const;

    bool allowDtd() const;
};

// Reads the document once and fills doc; 0 or a negated ORDEL_ErrorCode,
// with the reason in the last-error text.
[[nodiscard]] int sig_scan(SigDocument *doc);

// How a run canonicalizes.
struct C14nChoice {
    bool exclusive = false;
    bool withComments = false;
    bool version11 = false;
    const char *prefixList = nullptr;
};
// Receives a run's bytes; false stops it.
using BytesFn = bool (*)(void *user, const char *bytes, size_t n);

// One canonicalization run over the document: the subset of the element of
// ordinal subset (0: the whole document) without the element of ordinal
// exclude (0: none), written to write as it is made. 0 or a negated
// ORDEL_ErrorCode.
// With nodes, the run selects by its node-set alone (subset and exclude
// must be 0), and NODE_SET_REFUSED + a NodeSetRefusal tells a node-set it
// does not render.
class NodeSet;
inline constexpr int NODE_SET_REFUSED = 100;
[[nodiscard]] int sig_canonicalize(const SigDocument &doc, int subset, int exclude, const C14nChoice &choice,
                                   BytesFn write, void *user, NodeSet *nodes = nullptr);

// Checks one reference and records the outcome in it; its status, or a
// negated ORDEL_ErrorCode. tap, when not null, also receives the bytes hashed.
[[nodiscard]] int sig_check_reference(SigDocument *doc, int sig, int ref, BytesFn tap, void *user);

// Checks the first count references of signature sig, as sig_check_reference
// would one after the other, and records each (with keep, also the bytes
// hashed). One pass over the document finds the elements their Ids name
// (those the scan did not keep) and makes the bytes of those whose data
// are the document's own from one run that needs no other first (one
// parse for each further 64 of them). 0, or the negated error code of the
// first reference that met one (the references after it are not recorded).
[[nodiscard]] int sig_check_references(SigDocument *doc, int sig, int count, bool keep);

// The canonical SignedInfo of signature sig, its own CanonicalizationMethod
// over the SignedInfo element. 0, -8 when the method is not supported, or a
// negated ORDEL_ErrorCode of the run.
[[nodiscard]] int sig_write_signed_info(const SigDocument &doc, int sig, BytesFn write, void *user);

// The whole check of signature sig with the caller's keys
// (ORDSIG_VerifySignature); its status, recorded in it, or a negated
// ORDEL_ErrorCode.
[[nodiscard]] int sig_verify_signature(SigDocument *doc, int sig, const ORDSIG_KeySet &keys);

// The bytes of a verified reference, made again: 0, -ORDSIG_NOT_VERIFIED_ERROR,
// -9 when they no longer hash to the digest, or an error of the run.
[[nodiscard]] int sig_signed_data(SigDocument *doc, int sig, int ref, BytesFn write, void *user);
