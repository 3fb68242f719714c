// What the scan pass finds in a document: its signatures, their references,
// and where every element that carries an Id stands. Elements are known by
// their ordinal, the number of their start tag in document order from 1,
// which is how a canonicalization run selects them (SelectionSpec).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "parser/keyed_hash.h"
#include "sig/algorithms.h"

namespace ordel::sigcrypto {
class Key;
}

struct SigTransform {
    std::string algorithm;
    std::string prefixList;  // InclusiveNamespaces of an exclusive transform
};

struct SigReference {
    std::string uri;
    bool hasUri = false;
    std::vector<SigTransform> transforms;
    std::string digestMethod;
    std::string digestValue;  // as written, spaces removed
    int line = 0;             // of the Reference start tag
    // Filled by a check.
    int status = -1;
    std::string computed;     // base64
    std::string unsupported;  // the URI that made it unsupported
    std::string coveredName;
    int coveredLine = 0;
};

struct SigSignature {
    int ordinal = 0;  // of the ds:Signature element
    int line = 0;
    std::string qName;
    std::string id;
    int signedInfoOrdinal = 0;
    std::string c14nMethod;
    std::string c14nPrefixes;
    std::string signatureMethod;
    int hmacOutputLength = -1;
    // The element's content as written: the value check reads it by its own
    // rules (sign, spaces, size), which the number above cannot carry.
    bool hasHmacOutput = false;
    std::string hmacOutputText;
    std::string signatureValue;  // base64 text as written, spaces removed
    std::vector<std::string> certificates;  // base64 text
    std::vector<SigReference> references;
    // Filled by a value check.
    int status = -1;
    std::string reason;
};

// An Id value and the element that carries it; elements is the number of
// different elements that carry the value (more than one: ambiguous).
// The document chooses its Id values, so their table is hashed under the
// process's secret key: no crafted set of Ids can share one bucket.
struct IdHash {
    size_t operator()(const std::string &id) const {
        return static_cast<size_t>(keyed_hash(process_hash_key(), id.data(), id.size()));
    }
};

struct IdOwner {
    int ordinal = 0;
    int elements = 0;
    int line = 0;
    std::string qName;
};

struct SigDocument {
    // The document: a file read again by each run, or the caller's memory.
    std::string path;
    const char *memory = nullptr;
    int memoryLength = 0;
    bool allowDtd = false;
    std::string rootName;  // the document element
    int rootLine = 0;
    std::vector<SigSignature> signatures;
    std::unordered_map<std::string, IdOwner, IdHash> ids;
};

// Reads the document once and fills doc; 0 or a negated ORDEL_ErrorCode,
// with the reason in the last-error text.
[[nodiscard]] int sig_scan(SigDocument *doc);

// One canonicalization run over the document: the subset of the element of
// ordinal subset (0: the whole document) without the element of ordinal
// exclude (0: none), written to write as it is made. 0 or a negated
// ORDEL_ErrorCode.
struct C14nChoice {
    bool exclusive = false;
    bool withComments = false;
    const char *prefixList = nullptr;
};
using BytesFn = bool (*)(void *user, const char *bytes, size_t n);
// A BytesFn that appends to the std::string at user.
inline bool append_to_string(void *user, const char *bytes, size_t n) {
    static_cast<std::string *>(user)->append(bytes, n);
    return true;
}

[[nodiscard]] int sig_canonicalize(const SigDocument &doc, int subset, int exclude, const C14nChoice &choice,
                                   BytesFn write, void *user);

// Checks one reference and records the outcome in it; its status, or a
// negated ORDEL_ErrorCode. tap, when not null, also receives the bytes hashed.
[[nodiscard]] int sig_check_reference(SigDocument *doc, int sig, int ref, BytesFn tap, void *user);

// The canonical SignedInfo of signature sig, its own CanonicalizationMethod
// over the SignedInfo element. 0, -8 when the method is not supported, or a
// negated ORDEL_ErrorCode of the run.
[[nodiscard]] int sig_write_signed_info(const SigDocument &doc, int sig, BytesFn write, void *user);

// The whole check of signature sig with the caller's key (ORDSIG_VerifySignature);
// its status, recorded in it, or a negated ORDEL_ErrorCode.
[[nodiscard]] int sig_verify_signature(SigDocument *doc, int sig, const ordel::sigcrypto::Key &key);

// Base64 text (spaces, tabs and line ends ignored) to bytes; false when it is
// not base64.
[[nodiscard]] bool sig_base64_decode(const std::string &text, std::string *bytes);
