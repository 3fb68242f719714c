// What ordelsig found in one document, as plain data: check.cpp fills it
// from the library, the text and JSON reports print it. The reports need
// nothing else (no library call), so that a fuzz target can feed them any
// bytes as document text.
#pragma once

#include <string>
#include <vector>

namespace ordelsig_cli {

// Where an element is: ordinal of its start tag from 1, byte offset of its
// '<' from 0, line from 1.
struct Locator {
    bool present = false;
    std::string name;       // qualified name
    std::string ns;         // namespace name, "" for none
    std::string path;       // "/a:Doc[1]/b:Item[2]"
    long long ordinal = 0;
    long long offset = 0;
    long long line = 0;
};

struct ReferenceReport {
    int number = 0;    // from 1 among all references of the signature
    int manifest = 0;  // 0: of the SignedInfo; k: of the k-th Manifest (outside core validation)
    int status = 0;    // ORDSIG_* status
    std::string statusName;  // ORDSIG_StatusName of it
    std::string uri, type, id, digestMethod, stated, computed, reason;
    std::vector<std::string> transforms;
    Locator covers;    // the covered element; not present when none was found
};

// The trusted key that checked a signature value.
struct KeyReport {
    bool present = false;
    std::string name;         // certificate subject, "public key N" or "HMAC key N"
    std::string fingerprint;  // SHA-256, hex with colons; "" for an HMAC key
    std::vector<std::string> chain;  // subjects, leaf first, under trusted CAs
    bool hasValidity = false;        // a certificate: its notBefore / notAfter
    long long notBefore = 0, notAfter = 0;  // UNIX time
    bool expired = false;     // the verification time is outside them
};

struct SignatureReport {
    int number = 0;  // from 1 in document order
    int status = 0;  // ORDSIG_VerifySignature's status; ORDSIG_NOT_CHECKED without a key
    std::string statusName;
    Locator at;      // the ds:Signature element (its namespace is not shown)
    std::string id, c14nMethod, c14nPrefixes, signatureMethod, reason;
    bool c14nSupported = true;
    bool weak = false;               // SHA-1 in its SignatureMethod or a DigestMethod
    bool hasHmacOutputLength = false;
    long long hmacOutputLength = 0;
    KeyReport key;
    std::vector<ReferenceReport> references;  // the SignedInfo's, then the Manifests'
};

// The verdict on a document; the exit statuses follow it (main.cpp).
enum class Outcome { valid, invalid, notChecked, error };

struct SignedOutputReport {
    bool requested = false;
    std::string file;
    int signature = 0, reference = 0;  // from 1
    bool written = false;
    long long bytes = 0;
    std::string reason;  // why it was not written
};

struct DocumentReport {
    std::string file;  // as named on the command line or in the list; "-" for standard input
    bool keyed = false;  // signature values were checked with the caller's keys
    Outcome outcome = Outcome::error;
    std::string error;   // why the document could not be read or checked
    std::vector<SignatureReport> signatures;
    SignedOutputReport signedOutput;
};

// Counts over a batch of documents.
struct Summary {
    long long documents = 0, valid = 0, invalid = 0, notChecked = 0, unreadable = 0;
    bool keyed = false;
    int exitStatus = 0;
};

}  // namespace ordelsig_cli
