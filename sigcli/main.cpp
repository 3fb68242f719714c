// ordelsig: recomputes every reference of the XML signatures in a document
// and says which one fails and why; with the caller's key, checks every
// signature value too; writes the bytes a reference hashed or the canonical
// SignedInfo of a signature on request.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ordelsig.h"
#include "platform_cli.h"

namespace {

constexpr char HELP[] =
    "Usage: ordelsig [OPTION]... [FILE]\n"
    "Recompute the digest of every reference of every XML signature in FILE\n"
    "(standard input when FILE is - or absent) and compare it with its DigestValue.\n"
    "With a key, also check each signature's SignatureValue over its canonical\n"
    "SignedInfo; a certificate in the document's KeyInfo counts only when it is the\n"
    "one given here.\n"
    "\n"
    "      --cert=FILE         check with the X.509 certificate in FILE (PEM or DER)\n"
    "      --pubkey=FILE       check with the RSA or EC public key in FILE (PEM or DER)\n"
    "      --hmac-key=FILE     check with the HMAC key whose bytes are all of FILE\n"
    "  -d, --allow-dtd         accept a DOCTYPE (its internal subset; no external file\n"
    "                          is ever read)\n"
    "  -j, --json              one JSON object per reference (with a key, and per\n"
    "                          signature), one per line\n"
    "  -p, --pre-digest=S.R    write the bytes hashed for reference R of signature S\n"
    "  -s, --signed-info=S     write the canonical SignedInfo of signature S\n"
    "  -o, --output=FILE       where -p and -s write (default: standard output, and\n"
    "                          then no report is printed)\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Signatures and references are numbered from 1 in document order.\n"
    "Exit status: 0 when every reference of every signature checks out (with a key:\n"
    "and every signature is valid), 1 when one does not or the document holds no\n"
    "signature, 2 for unreadable or malformed input, an unusable key or a wrong\n"
    "option.\n";

struct Options {
    bool allowDtd = false;
    bool json = false;
    int preDigestSig = 0;  // from 1; 0 for none
    int preDigestRef = 0;
    int signedInfo = 0;
    const char *output = nullptr;
    const char *file = nullptr;
    const char *keyFile = nullptr;  // at most one key
    int keyFormat = 0;
};

// An option that takes a value: its value from "--name=value", "-xvalue" or
// the next argument. The letter names the option inside; only some have it
// as a short form too.
struct OptionRow {
    const char *name;
    char letter;
    bool takesValue;
    bool shortForm = true;
};
constexpr OptionRow OPTION_ROWS[] = {
    {"allow-dtd", 'd', false}, {"json", 'j', false},  {"pre-digest", 'p', true}, {"signed-info", 's', true},
    {"output", 'o', true},     {"help", 'h', false},  {"version", 'V', false},
    {"cert", 'C', true, false}, {"pubkey", 'P', true, false}, {"hmac-key", 'H', true, false},
};

int usage_error(const char *format, const char *what) {
    std::fprintf(stderr, "ordelsig: ");
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, "\nTry 'ordelsig --help'.\n");
    return 2;
}

bool parse_number(std::string_view text, int *out) {
    if (text.empty() || text.size() > 6)
        return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *out = n;
    return n > 0;
}

// 0 to go on, else the exit status (help and version give 0 through done).
int apply(Options *o, char letter, const char *value, bool *done) {
    switch (letter) {
    case 'C':
    case 'P':
    case 'H':
        if (o->keyFile != nullptr)
            return usage_error("one key only: '%s' is one more", value);
        o->keyFile = value;
        o->keyFormat = letter == 'C' ? ORDSIG_KEY_CERTIFICATE
                       : letter == 'P' ? ORDSIG_KEY_PUBLIC
                                       : ORDSIG_KEY_HMAC_SECRET;
        return 0;
    case 'd': o->allowDtd = true; return 0;
    case 'j': o->json = true; return 0;
    case 'o': o->output = value; return 0;
    case 's':
        return parse_number(value, &o->signedInfo) ? 0 : usage_error("bad signature number '%s'", value);
    case 'p': {
        const std::string_view v = value;
        const size_t dot = v.find('.');
        if (dot == std::string_view::npos || !parse_number(v.substr(0, dot), &o->preDigestSig) ||
            !parse_number(v.substr(dot + 1), &o->preDigestRef))
            return usage_error("bad reference '%s' (want SIGNATURE.REFERENCE, as 1.2)", value);
        return 0;
    }
    case 'h': std::fputs(HELP, stdout); *done = true; return 0;
    case 'V':
        std::printf("ordelsig %d.%d.%d\n", ORDSIG_Version() / 10000, ORDSIG_Version() / 100 % 100,
                    ORDSIG_Version() % 100);
        *done = true;
        return 0;
    default: return 2;
    }
}

int parse_arguments(int argc, char **argv, Options *o, bool *done) {
    bool operandsOnly = false;
    for (int i = 1; i < argc && !*done; ++i) {
        const char *arg = argv[i];
        if (operandsOnly || arg[0] != '-' || arg[1] == '\0') {
            if (o->file != nullptr)
                return usage_error("one FILE only, '%s' is one more", arg);
            o->file = arg;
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
                return usage_error("unknown option '%s'", arg);
            if (eq != nullptr) {
                if (!row->takesValue)
                    return usage_error("option '%s' takes no value", arg);
                value = eq + 1;
            }
        } else {
            for (const OptionRow &r : OPTION_ROWS)
                if (r.shortForm && r.letter == arg[1])
                    row = &r;
            if (row == nullptr || (!row->takesValue && arg[2] != '\0'))
                return usage_error("unknown option '%s'", arg);
            if (arg[2] != '\0')
                value = arg + 2;
        }
        if (row->takesValue && value == nullptr) {
            if (i + 1 >= argc)
                return usage_error("option '%s' needs a value", arg);
            value = argv[++i];
        }
        if (const int rc = apply(o, row->letter, value, done); rc != 0)
            return rc;
    }
    return 0;
}

int number(const ORDSIG_Document *doc, int sig, int ref, int field) {
    long long v = 0;
    return ORDSIG_GetNumber(doc, sig, ref, field, &v) == 1 ? static_cast<int>(v) : -1;
}

std::string last_error() {
    const int n = ORDSIG_LastError(nullptr, 0);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0 && ORDSIG_LastError(text.data(), n) < 0)
        text.clear();
    return text;
}

std::string text_field(const ORDSIG_Document *doc, int sig, int ref, int field) {
    const int n = ORDSIG_GetText(nullptr, 0, doc, sig, ref, field);
    if (n <= 0)
        return {};
    std::string text(static_cast<size_t>(n), '\0');
    (void)ORDSIG_GetText(text.data(), n, doc, sig, ref, field);
    return text;
}

// Text from the document as the report prints it: on its line (a control
// character becomes '?'), so that a crafted value cannot add report lines.
std::string one_line(std::string text) {
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string result_text(int status, const std::string &unsupported) {
    switch (status) {
    case ORDSIG_OK: return "ok";
    case ORDSIG_MISMATCH: return "MISMATCH";
    case ORDSIG_UNSUPPORTED: return "unsupported: " + unsupported;
    case ORDSIG_AMBIGUOUS_ID: return "ambiguous Id";
    case ORDSIG_NOT_FOUND: return "not found";
    default: return "error";
    }
}

int write_to_file(void *user, const char *bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE *>(user)) == count ? 0 : 1;
}

struct Report {
    const Options &options;
    bool quiet;  // the requested bytes go to standard output
    FILE *dump;
    const ORDSIG_KeySet *key;  // null: references only
};

// The line of a verified signature, and its status as a JSON word.
struct Verdict {
    std::string line;
    const char *word;
};

Verdict verdict(int status, const std::string &reason) {
    switch (status) {
    case ORDSIG_OK: return {"signature valid", "valid"};
    case ORDSIG_UNSUPPORTED: return {reason, "unsupported"};
    case ORDSIG_KEY_REFUSED: return {"signature INVALID: " + reason, "key_refused"};
    case ORDSIG_REFERENCE_FAILED: return {"signature INVALID: " + reason, "reference_failed"};
    default: return {"signature INVALID: " + reason, "invalid"};
    }
}

// 0 or 1 as the exit status says, or 2 when the check could not be made.
int print_verdict(const Report &rep, ORDSIG_Document *doc, const char *name, int s) {
    const int rc = ORDSIG_VerifySignature(doc, s, rep.key);
    if (rc < 0) {
        std::fprintf(stderr, "ordelsig: %s: signature %d: %s\n", name, s + 1, last_error().c_str());
        return 2;
    }
    const Verdict v = verdict(rc, text_field(doc, s, 0, ORDSIG_SIG_REASON));
    if (rep.options.json && !rep.quiet)
        std::printf("{\"signature\":%d,\"status\":\"%s\",\"result\":%s}\n", s + 1, v.word,
                    json_string(v.line).c_str());
    else if (!rep.quiet)
        std::printf("  %s\n", v.line.c_str());
    return rc == ORDSIG_OK ? 0 : 1;
}

void print_reference(const Report &rep, ORDSIG_Document *doc, int s, int r, int status) {
    const std::string uri = text_field(doc, s, r, ORDSIG_REF_URI);
    const std::string covered = text_field(doc, s, r, ORDSIG_REF_ELEMENT);
    const int line = number(doc, s, r, ORDSIG_REF_ELEMENT_LINE);
    const std::vector<std::string> transforms = lines_of(text_field(doc, s, r, ORDSIG_REF_TRANSFORMS));
    const std::string method = text_field(doc, s, r, ORDSIG_REF_DIGEST_METHOD);
    const std::string stated = text_field(doc, s, r, ORDSIG_REF_STATED_DIGEST);
    const std::string computed = text_field(doc, s, r, ORDSIG_REF_COMPUTED_DIGEST);
    const std::string result = result_text(status, text_field(doc, s, r, ORDSIG_REF_REASON));
    if (rep.options.json) {
        std::string t = "[";
        for (size_t i = 0; i < transforms.size(); ++i)
            t += (i ? "," : "") + json_string(transforms[i]);
        t += "]";
        std::printf("{\"signature\":%d,\"reference\":%d,\"uri\":%s,\"element\":%s,\"line\":%d,\"transforms\":%s,"
                    "\"digest_method\":%s,\"stated\":%s,\"computed\":%s,\"result\":%s}\n",
                    s + 1, r + 1, json_string(uri).c_str(), json_string(covered).c_str(), line, t.c_str(),
                    json_string(method).c_str(), json_string(stated).c_str(), json_string(computed).c_str(),
                    json_string(result).c_str());
        return;
    }
    std::printf("  reference %d: URI \"%s\"\n", r + 1, one_line(uri).c_str());
    if (!covered.empty())
        std::printf("    element:    %s (line %d)\n", one_line(covered).c_str(), line);
    for (size_t i = 0; i < transforms.size(); ++i)
        std::printf("    %s %s\n", i == 0 ? "transforms:" : "           ", one_line(transforms[i]).c_str());
    std::printf("    digest:     %s\n", one_line(method).c_str());
    std::printf("    stated:     %s\n", one_line(stated).c_str());
    std::printf("    computed:   %s\n", computed.empty() ? "-" : computed.c_str());
    std::printf("    result:     %s\n", one_line(result).c_str());
}

void print_signature(ORDSIG_Document *doc, int s) {
    const std::string id = one_line(text_field(doc, s, 0, ORDSIG_SIG_ID));
    std::printf("signature %d: %s, line %d%s%s%s\n", s + 1,
                one_line(text_field(doc, s, 0, ORDSIG_SIG_ELEMENT)).c_str(),
                number(doc, s, 0, ORDSIG_SIG_LINE), id.empty() ? "" : ", Id \"", id.c_str(),
                id.empty() ? "" : "\"");
    const std::string prefixes = one_line(text_field(doc, s, 0, ORDSIG_SIG_C14N_PREFIXES));
    std::printf("  canonicalization: %s%s%s%s\n", one_line(text_field(doc, s, 0, ORDSIG_SIG_C14N_METHOD)).c_str(),
                prefixes.empty() ? "" : " (PrefixList \"", prefixes.c_str(), prefixes.empty() ? "" : "\")");
    if (number(doc, s, 0, ORDSIG_SIG_C14N_SUPPORTED) != 1)
        std::printf("  canonicalization unsupported: the SignedInfo cannot be made\n");
    std::printf("  signature method: %s", one_line(text_field(doc, s, 0, ORDSIG_SIG_SIGNATURE_METHOD)).c_str());
    const int hmac = number(doc, s, 0, ORDSIG_SIG_HMAC_OUTPUT_LENGTH);
    if (hmac >= 0)
        std::printf(" (HMACOutputLength %d)", hmac);
    std::printf("\n");
}

// Checks everything; 0, 1 or 2 as the exit status says.
int check_document(ORDSIG_Document *doc, const char *name, const Report &rep) {
    const Options &o = rep.options;
    const int count = ORDSIG_SignatureCount(doc);
    if (o.signedInfo > count || o.preDigestSig > count) {
        std::fprintf(stderr, "ordelsig: %s: there is no signature %d\n", name,
                     o.signedInfo > count ? o.signedInfo : o.preDigestSig);
        return 2;
    }
    if (o.preDigestSig > 0 && o.preDigestRef > number(doc, o.preDigestSig - 1, 0, ORDSIG_SIG_REFERENCES)) {
        std::fprintf(stderr, "ordelsig: %s: signature %d has no reference %d\n", name, o.preDigestSig,
                     o.preDigestRef);
        return 2;
    }
    if (o.signedInfo > 0) {
        const int rc = ORDSIG_WriteSignedInfo(doc, o.signedInfo - 1, write_to_file, rep.dump);
        if (rc < 0) {
            std::fprintf(stderr, "ordelsig: %s: signature %d: no canonical SignedInfo: %s\n", name, o.signedInfo,
                         last_error().c_str());
            return 2;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "ordelsig: %s: no ds:Signature element\n", name);
        return 1;
    }
    int status = 0;
    for (int s = 0; s < count; ++s) {
        if (!rep.quiet && !o.json)
            print_signature(doc, s);
        const int refs = number(doc, s, 0, ORDSIG_SIG_REFERENCES);
        if (refs == 0) {
            std::fprintf(stderr, "ordelsig: %s: signature %d has no reference\n", name, s + 1);
            status = 1;
        }
        if (number(doc, s, 0, ORDSIG_SIG_C14N_SUPPORTED) != 1) {
            std::fprintf(stderr, "ordelsig: %s: signature %d: canonicalization method not supported: %s\n", name,
                         s + 1, one_line(text_field(doc, s, 0, ORDSIG_SIG_C14N_METHOD)).c_str());
            status = 1;
        }
        for (int r = 0; r < refs; ++r) {
            const bool tapped = s + 1 == o.preDigestSig && r + 1 == o.preDigestRef;
            const int rc = ORDSIG_CheckReference(doc, s, r, tapped ? write_to_file : nullptr, rep.dump);
            if (rc < 0) {
                std::fprintf(stderr, "ordelsig: %s: signature %d, reference %d: %s\n", name, s + 1, r + 1,
                             last_error().c_str());
                return 2;
            }
            if (rc != ORDSIG_OK && status == 0)
                status = 1;
            if (!rep.quiet)
                print_reference(rep, doc, s, r, rc);
        }
        if (rep.key != nullptr) {
            const int rc = print_verdict(rep, doc, name, s);
            if (rc == 2)
                return 2;
            if (status == 0)
                status = rc;
        }
    }
    return status;
}

bool read_all(FILE *in, std::string *text) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text->append(chunk, got);
    return !std::ferror(in);
}

int run(int argc, char **argv) {
    Options o;
    bool done = false;
    if (const int rc = parse_arguments(argc, argv, &o, &done); rc != 0 || done)
        return rc;
    ORDSIG_KeySet *key = nullptr;
    if (o.keyFile != nullptr && ORDSIG_LoadKeyFile(&key, o.keyFile, o.keyFormat) < 0) {
        std::fprintf(stderr, "ordelsig: %s\n", last_error().c_str());
        return 2;
    }
    struct KeyFree {
        ORDSIG_KeySet *k;
        ~KeyFree() { ORDSIG_FreeKeySet(k); }
    } keyOwner{key};
    const unsigned flags = o.allowDtd ? ORDSIG_OPT_ALLOW_DTD : 0;
    const bool fromStdin = o.file == nullptr || std::strcmp(o.file, "-") == 0;
    const char *name = fromStdin ? "standard input" : o.file;

    std::string text;
    ORDSIG_Document *doc = nullptr;
    int rc;
    if (fromStdin) {
        ordel_cli::stdin_binary();
        if (!read_all(stdin, &text) || text.size() > 0x7fffffff) {
            std::fprintf(stderr, "ordelsig: cannot read standard input\n");
            return 2;
        }
        ORDSIG_Options opts{flags, 0, 0, 0};
        rc = ORDSIG_OpenMemory(&doc, text.data(), text.size(), &opts);
    } else {
        ORDSIG_Options opts{flags, 0, 0, 0};
        rc = ORDSIG_OpenFile(&doc, o.file, &opts);
    }
    if (rc < 0) {
        std::fprintf(stderr, "ordelsig: %s: %s\n", name, last_error().c_str());
        return 2;
    }
    struct DocFree {
        ORDSIG_Document *d;
        ~DocFree() { ORDSIG_Free(d); }
    } owner{doc};

    const bool dumping = o.signedInfo > 0 || o.preDigestSig > 0;
    const bool toStdout = dumping && (o.output == nullptr || std::strcmp(o.output, "-") == 0);
    FILE *dump = nullptr;
    if (dumping && !toStdout) {
        dump = ordel_cli::open_file(o.output, "wb");
        if (dump == nullptr) {
            std::fprintf(stderr, "ordelsig: cannot create '%s'\n", o.output);
            return 2;
        }
    }
    int status;
    {
        const ordel_cli::StdoutBinary binary;
        (void)binary;
        Report rep{o, toStdout, toStdout ? stdout : dump, key};
        status = check_document(doc, name, rep);
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "ordelsig: cannot write standard output\n");
            status = 2;
        }
    }
    if (dump != nullptr && std::fclose(dump) != 0) {
        std::fprintf(stderr, "ordelsig: cannot write '%s'\n", o.output);
        status = 2;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    ordel_cli::CommandLine args(argc, argv);
    if (!args.ok()) {
        std::fprintf(stderr, "ordelsig: cannot read the command line\n");
        return 2;
    }
    ordel_cli::console_output_utf8();
    return run(args.count(), args.values());
}
