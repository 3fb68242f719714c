#include "options.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ordelsig.h"
#include "report/utc_time.h"

namespace ordelsig_cli {

namespace {

constexpr char HELP[] =
    "Usage: ordelsig [OPTION]... [FILE]...\n"
    "Verify the XML signatures of each FILE (standard input when FILE is - or absent)\n"
    "with the keys you trust: each SignatureValue over its canonical SignedInfo, then\n"
    "every Reference of it. Without a key only the references are checked: that is a\n"
    "diagnosis, never a verdict, and the exit status is then 3, never 0.\n"
    "\n"
    "Whom to trust (each may be repeated; at least one of the first four verifies):\n"
    "      --cert=FILE         trust the X.509 certificates in FILE (PEM bundle: each\n"
    "                          one; DER: one), pinned whatever their issuer\n"
    "      --pubkey=FILE       trust the RSA or EC public key in FILE (PEM or DER)\n"
    "      --hmac-key=FILE     trust the HMAC key whose bytes are all of FILE\n"
    "      --trusted-ca=FILE|DIR  trust certificates that chain to the CAs in FILE\n"
    "                          (PEM bundle) or in the *.pem, *.crt files of DIR\n"
    "      --untrusted=FILE    intermediate certificates that may complete a chain\n"
    "      --crl=FILE          a CRL checked for chains under --trusted-ca\n"
    "      --time=TIME         check chains and validity at TIME, as\n"
    "                          2024-06-01T12:00:00Z (UTC; default: now)\n"
    "      --check-pinned-validity  refuse a pinned certificate outside its validity\n"
    "\n"
    "Policy and limits:\n"
    "      --saml              SAML's profile: one Reference, to the parent of the\n"
    "                          Signature, with enveloped-signature and exclusive c14n\n"
    "      --refuse-sha1       refuse SHA-1 (otherwise accepted and reported as weak)\n"
    "      --max-references=N  References of a SignedInfo or Manifest (default 30)\n"
    "      --max-transforms=N  Transforms of a Reference (default 5)\n"
    "      --max-depth=N       nesting depth of elements (default 256)\n"
    "  -d, --allow-dtd         accept a DOCTYPE (its internal subset; no external\n"
    "                          file is ever read)\n"
    "      --base-dir=DIR      read a Reference to a relative URI as a file inside DIR\n"
    "                          (nothing outside it, never the network; without it,\n"
    "                          such a Reference is unsupported)\n"
    "\n"
    "Output:\n"
    "      --json              one JSON object per line (\"format\":1)\n"
    "      --signed-output=FILE  write the signed data of reference --signed-ref to\n"
    "                          FILE, only when every signature of the document is\n"
    "                          valid; nothing is left at FILE otherwise\n"
    "      --signed-ref=S.R    the reference of --signed-output (default 1.1)\n"
    "  -p, --pre-digest=S.R    write the bytes hashed for reference R of signature S:\n"
    "                          UNVERIFIED, a diagnosis; never take data from them\n"
    "  -s, --signed-info=S     write the canonical SignedInfo of signature S\n"
    "  -o, --output=FILE       where -p and -s write (default: standard output, and\n"
    "                          then no report is printed)\n"
    "\n"
    "Many documents:\n"
    "      --files-from=FILE   also verify the files named in FILE, one a line\n"
    "                          (- for standard input)\n"
    "  -j, --jobs=N            documents verified at once (default: the processors)\n"
    "\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Signatures and references are numbered from 1 in document order. The report\n"
    "shows document text only inside double quotes, escaped; each document's block\n"
    "ends with a line \"result: valid|invalid|not checked|error\".\n"
    "Exit status: 0 every signature of every document is valid under a trusted key;\n"
    "1 a signature is not valid, a reference fails or a document has no signature;\n"
    "2 a document cannot be read or checked, a key cannot be used, a wrong option;\n"
    "3 no key given: references checked, signature values not checked.\n"
    "Of several documents, the worst status counts: 2, then 1, then 3, then 0.\n";

enum class Opt {
    cert, pubkey, hmacKey, trustedCa, untrusted, crl, time, checkPinned, saml, refuseSha1, maxReferences,
    maxTransforms, maxDepth, allowDtd, baseDir, json, signedOutput, signedRef, preDigest, signedInfo, output, filesFrom,
    jobs, help, version
};

struct OptionRow {
    const char *name;
    Opt id;
    bool takesValue;
    char letter = 0;  // its short form, 0 for none
};
constexpr OptionRow OPTION_ROWS[] = {
    {"cert", Opt::cert, true},
    {"pubkey", Opt::pubkey, true},
    {"hmac-key", Opt::hmacKey, true},
    {"trusted-ca", Opt::trustedCa, true},
    {"untrusted", Opt::untrusted, true},
    {"crl", Opt::crl, true},
    {"time", Opt::time, true},
    {"check-pinned-validity", Opt::checkPinned, false},
    {"saml", Opt::saml, false},
    {"refuse-sha1", Opt::refuseSha1, false},
    {"max-references", Opt::maxReferences, true},
    {"max-transforms", Opt::maxTransforms, true},
    {"max-depth", Opt::maxDepth, true},
    {"allow-dtd", Opt::allowDtd, false, 'd'},
    {"base-dir", Opt::baseDir, true},
    {"json", Opt::json, false},
    {"signed-output", Opt::signedOutput, true},
    {"signed-ref", Opt::signedRef, true},
    {"pre-digest", Opt::preDigest, true, 'p'},
    {"signed-info", Opt::signedInfo, true, 's'},
    {"output", Opt::output, true, 'o'},
    {"files-from", Opt::filesFrom, true},
    {"jobs", Opt::jobs, true, 'j'},
    {"help", Opt::help, false, 'h'},
    {"version", Opt::version, false, 'V'},
};

// A decimal number from 1 to max, digits only.
bool parse_count(std::string_view text, int max, int *out) {
    if (text.empty() || text.size() > 9)
        return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > max)
        return false;
    *out = static_cast<int>(n);
    return true;
}

bool parse_reference(std::string_view text, ReferenceNumber *out) {
    const size_t dot = text.find('.');
    return dot != std::string_view::npos && parse_count(text.substr(0, dot), INT_MAX, &out->signature) &&
           parse_count(text.substr(dot + 1), INT_MAX, &out->reference);
}

class Parser {
public:
    Parser(Options *o, std::string *error) : o_(o), error_(error) {}

    Parsed fail(std::string message) {
        *error_ = std::move(message);
        return Parsed::error;
    }

    Parsed apply(Opt id, const char *value) {
        const std::string v = value != nullptr ? value : "";
        switch (id) {
        case Opt::cert: return trust(TrustKind::certificate, value);
        case Opt::pubkey: return trust(TrustKind::publicKey, value);
        case Opt::hmacKey: return trust(TrustKind::hmacKey, value);
        case Opt::trustedCa: return trust(TrustKind::trustedCa, value);
        case Opt::untrusted: return trust(TrustKind::untrusted, value);
        case Opt::crl: return trust(TrustKind::crl, value);
        case Opt::time:
            if (!parse_utc_time(v, &o_->time))
                return fail("bad time '" + v + "' (want UTC as 2024-06-01T12:00:00Z)");
            o_->hasTime = true;
            return Parsed::run;
        case Opt::checkPinned: o_->checkPinnedValidity = true; return Parsed::run;
        case Opt::saml: o_->saml = true; return Parsed::run;
        case Opt::refuseSha1: o_->refuseSha1 = true; return Parsed::run;
        case Opt::maxReferences: return limit(v, &o_->maxReferences);
        case Opt::maxTransforms: return limit(v, &o_->maxTransforms);
        case Opt::maxDepth: return limit(v, &o_->maxDepth);
        case Opt::allowDtd: o_->allowDtd = true; return Parsed::run;
        case Opt::baseDir: o_->baseDir = value; return Parsed::run;
        case Opt::json: o_->json = true; return Parsed::run;
        case Opt::signedOutput: o_->signedOutput = value; return Parsed::run;
        case Opt::signedRef:
            if (!parse_reference(v, &o_->signedRef))
                return fail("bad reference '" + v + "' (want SIGNATURE.REFERENCE, as 1.2)");
            o_->signedRefGiven = true;
            return Parsed::run;
        case Opt::preDigest:
            if (!parse_reference(v, &o_->preDigest))
                return fail("bad reference '" + v + "' (want SIGNATURE.REFERENCE, as 1.2)");
            return Parsed::run;
        case Opt::signedInfo:
            return parse_count(v, INT_MAX, &o_->signedInfo) ? Parsed::run
                                                           : fail("bad signature number '" + v + "'");
        case Opt::output: o_->output = value; return Parsed::run;
        case Opt::filesFrom:
            if (o_->filesFrom != nullptr)
                return fail("one --files-from only");
            o_->filesFrom = value;
            return Parsed::run;
        case Opt::jobs:
            return parse_count(v, 1024, &o_->jobs) ? Parsed::run
                                                   : fail("bad number of jobs '" + v + "' (1 to 1024)");
        case Opt::help: std::fputs(HELP, stdout); return Parsed::done;
        case Opt::version:
            std::printf("ordelsig %d.%d.%d\n", ORDSIG_Version() / 10000, ORDSIG_Version() / 100 % 100,
                        ORDSIG_Version() % 100);
            return Parsed::done;
        }
        return Parsed::error;
    }

private:
    Parsed trust(TrustKind kind, const char *path) {
        o_->trust.push_back({kind, path});
        return Parsed::run;
    }
    Parsed limit(const std::string &v, int *out) {
        return parse_count(v, INT_MAX, out) ? Parsed::run : fail("bad limit '" + v + "' (a number from 1)");
    }

    Options *o_;
    std::string *error_;
};

// The rules between options, once all are read.
Parsed check_combinations(const Options &o, std::string *error) {
    const auto fail = [&](const char *message) {
        *error = message;
        return Parsed::error;
    };
    bool chains = false, anchors = false;
    for (const TrustSource &t : o.trust) {
        chains = chains || t.kind == TrustKind::untrusted || t.kind == TrustKind::crl;
        anchors = anchors || t.kind == TrustKind::trustedCa;
    }
    if (chains && !anchors)
        return fail("--untrusted and --crl need --trusted-ca");
    if (!o.keyed() && (o.hasTime || o.checkPinnedValidity))
        return fail("--time and --check-pinned-validity need a key option");
    if (o.signedOutput != nullptr && !o.keyed())
        return fail("--signed-output needs a key option: without a key nothing is verified");
    if (o.signedOutput != nullptr && std::strcmp(o.signedOutput, "-") == 0)
        return fail("--signed-output needs a file (it is written whole or not at all)");
    if (o.signedRefGiven && o.signedOutput == nullptr)
        return fail("--signed-ref goes with --signed-output");
    if (o.output != nullptr && o.preDigest.signature == 0 && o.signedInfo == 0)
        return fail("--output goes with --pre-digest or --signed-info");
    if (o.batch()) {
        if (o.signedOutput != nullptr || o.preDigest.signature != 0 || o.signedInfo != 0)
            return fail("--signed-output, --pre-digest and --signed-info take one document");
        for (const char *f : o.files)
            if (std::strcmp(f, "-") == 0)
                return fail("standard input (-) is a document only when it is the only one");
    }
    return Parsed::run;
}

}  // namespace

bool Options::keyed() const {
    for (const TrustSource &t : trust)
        if (t.kind == TrustKind::certificate || t.kind == TrustKind::publicKey || t.kind == TrustKind::hmacKey ||
            t.kind == TrustKind::trustedCa)
            return true;
    return false;
}

bool json_requested(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    }
    return false;
}

Parsed parse_arguments(int argc, char **argv, Options *o, std::string *error) {
    Parser parser(o, error);
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (operandsOnly || arg[0] != '-' || arg[1] == '\0') {
            o->files.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            operandsOnly = true;
            continue;
        }
        const OptionRow *row = nullptr;
        const char *value = nullptr;
        if (arg[1] == '-') {
            const char *eq = std::strchr(arg + 2, '=');
            const size_t n = eq != nullptr ? static_cast<size_t>(eq - arg - 2) : std::strlen(arg + 2);
            for (const OptionRow &r : OPTION_ROWS)
                if (std::strlen(r.name) == n && std::strncmp(r.name, arg + 2, n) == 0)
                    row = &r;
            if (row == nullptr)
                return parser.fail(std::string("unknown option '") + arg + "'");
            if (eq != nullptr) {
                if (!row->takesValue)
                    return parser.fail(std::string("option '") + arg + "' takes no value");
                value = eq + 1;
            }
        } else {
            for (const OptionRow &r : OPTION_ROWS)
                if (r.letter != 0 && r.letter == arg[1])
                    row = &r;
            if (row == nullptr || (!row->takesValue && arg[2] != '\0'))
                return parser.fail(std::string("unknown option '") + arg + "'");
            if (arg[2] != '\0')
                value = arg + 2;
        }
        if (row->takesValue && value == nullptr) {
            if (i + 1 >= argc)
                return parser.fail(std::string("option '") + arg + "' needs a value");
            value = argv[++i];
        }
        if (const Parsed p = parser.apply(row->id, value); p != Parsed::run)
            return p;
    }
    return check_combinations(*o, error);
}

}  // namespace ordelsig_cli
