// ordelsig's command line: the option table, what it fills, the help text
// and the rules between options (which need a key, which only one document).
#pragma once

#include <string>
#include <vector>

namespace ordelsig_cli {

// Where trust comes from, in command-line order (the library numbers keys
// in the order they are added: "public key 2" is the second --pubkey or the
// second key of a bundle).
enum class TrustKind { certificate, publicKey, hmacKey, trustedCa, untrusted, crl };
struct TrustSource {
    TrustKind kind;
    const char *path;
};

// A reference S.R, both from 1; 0 for none.
struct ReferenceNumber {
    int signature = 0;
    int reference = 0;
};

struct Options {
    bool json = false;
    bool allowDtd = false;
    const char *baseDir = nullptr;  // --base-dir: the folder of data outside documents
    bool saml = false;
    bool refuseSha1 = false;
    bool checkPinnedValidity = false;
    int maxReferences = 0, maxTransforms = 0, maxDepth = 0;  // 0: the library's defaults
    bool hasTime = false;
    long long time = 0;  // --time, UNIX seconds
    std::vector<TrustSource> trust;
    int jobs = 0;  // 0: the number of processors
    const char *filesFrom = nullptr;
    std::vector<const char *> files;
    const char *signedOutput = nullptr;
    ReferenceNumber signedRef{1, 1};
    bool signedRefGiven = false;
    ReferenceNumber preDigest;
    int signedInfo = 0;
    const char *output = nullptr;  // of -p and -s

    // A key option (--cert, --pubkey, --hmac-key, --trusted-ca) was given:
    // signature values are checked.
    bool keyed() const;
    // More than one document, or a list of them: the batch mode.
    bool batch() const { return files.size() > 1 || filesFrom != nullptr; }
};

enum class Parsed { run, done, error };

// Parses argv into options. Help and version are printed here (done); an
// error's message is in *error (the caller prints it as text or JSON).
Parsed parse_arguments(int argc, char **argv, Options *options, std::string *error);

// True when "--json" comes before any "--": usage errors found before the
// option itself is reached are JSON objects too.
bool json_requested(int argc, char **argv);

}  // namespace ordelsig_cli
