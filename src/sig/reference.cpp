// A reference recomputed: its URI resolved to an element (or the whole
// document), its transforms turned into one canonicalization run that
// selects the subset and leaves out the enveloping signature, the run's bytes
// hashed as they are made and the digest compared with DigestValue.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "c14n/c14n.h"
#include "c14n/owners.h"
#include "digest/base64.h"
#include "ordelcore.h"
#include "ordelcore/errors.h"
#include "ordelsig.h"
#include "sig/model.h"

namespace {

// What a same-document URI names (XML Signature 4.3.3.2, 4.3.3.3): ""
// and "#id" give node-sets without comments, the XPointer forms keep them.
struct UriTarget {
    bool supported = false;
    bool wholeDocument = false;
    bool keepsComments = false;
    std::string id;
};

UriTarget resolve_uri(const std::string &uri) {
    UriTarget t;
    if (uri.empty()) {
        t.supported = t.wholeDocument = true;
        return t;
    }
    if (uri[0] != '#')
        return t;  // outside the document
    std::string_view rest = std::string_view(uri).substr(1);
    if (rest == "xpointer(/)") {
        t.supported = t.wholeDocument = t.keepsComments = true;
        return t;
    }
    constexpr std::string_view OPEN = "xpointer(id(";
    constexpr std::string_view CLOSE = "))";
    if (rest.starts_with(OPEN) && rest.ends_with(CLOSE)) {
        std::string_view quoted = rest.substr(OPEN.size(), rest.size() - OPEN.size() - CLOSE.size());
        if (quoted.size() >= 2 && (quoted.front() == '\'' || quoted.front() == '"') && quoted.back() == quoted.front() &&
            quoted.substr(1, quoted.size() - 2).find_first_of("'\"") == std::string_view::npos) {
            t.supported = t.keepsComments = true;
            t.id = quoted.substr(1, quoted.size() - 2);
        }
        return t;
    }
    // Any other XPointer is not a bare name.
    if (rest.empty() || rest.find_first_of("()/ ") != std::string_view::npos)
        return t;
    t.supported = true;
    t.id = rest;
    return t;
}

int unsupported(SigReference &r, const std::string &what) {
    r.unsupported = what;
    return r.status = ORDSIG_REF_UNSUPPORTED;
}

struct HashTap {
    DigestContext digest;
    BytesFn tap;
    void *user;
};

bool hash_and_tap(void *user, const char *bytes, size_t n) {
    HashTap *h = static_cast<HashTap *>(user);
    digest_update(&h->digest, bytes, n);
    return h->tap == nullptr || h->tap(h->user, bytes, n);
}

}  // namespace

int sig_canonicalize(const SigDocument &doc, int subset, int exclude, const C14nChoice &choice, BytesFn write,
                     void *user) {
    SelectionSpec sel;
    sel.subsetOrdinal = subset;
    sel.excludeOrdinal = exclude;
    // The scan pass has refused an external file and an unallowed DOCTYPE
    // already; the bits keep a file changed between the runs from bringing
    // them in.
    uint32_t options = C14N_OPT_NO_EXTERNAL;
    if (!doc.allowDtd)
        options |= C14N_OPT_NO_DOCTYPE;
    if (choice.exclusive)
        options |= C14N_OPT_EXCLUSIVE;
    if (choice.withComments)
        options |= C14N_OPT_WITH_COMMENTS;
    SinkPtr sink = make_sink();
    if (!sink) {
        error_append_text("Out of memory");
        return -PARSER_FAILED_ERROR;
    }
    sink_init_callback(sink.get(), write, user);
    MemorySource memory{doc.memory, doc.memoryLength, 0};
    FilePtr file;
    InputSource input;
    if (doc.memory != nullptr) {
        input = memory_source(&memory);
    } else {
        file = open_input(doc.path.c_str());
        if (!file)
            return -OPEN_ERROR;
        input = file_source(file.get(), doc.path.c_str());
    }
    return c14n_run(sink.get(), &input, sel, choice.prefixList, options);
}

int sig_check_reference(SigDocument *doc, int sigIndex, int refIndex, BytesFn tap, void *user) {
    SigSignature &sig = doc->signatures[static_cast<size_t>(sigIndex)];
    SigReference &r = sig.references[static_cast<size_t>(refIndex)];
    r.status = -1;
    r.computed.clear();
    r.unsupported.clear();
    r.coveredName.clear();
    r.coveredLine = 0;

    // Everything the check would have to guess is unsupported first: the
    // URI form, then each transform in order, then the digest.
    if (!r.hasUri)
        return unsupported(r, "(no URI)");
    const UriTarget target = resolve_uri(r.uri);
    if (!target.supported)
        return unsupported(r, r.uri);
    int exclude = 0;
    const C14nAlgorithm *method = nullptr;
    const SigTransform *methodTransform = nullptr;
    for (const SigTransform &t : r.transforms) {
        // After canonicalization the data are octets; a further transform
        // would need them parsed again.
        if (method != nullptr)
            return unsupported(r, t.algorithm);
        if (t.algorithm == ENVELOPED_SIGNATURE) {
            exclude = sig.ordinal;
        } else if (const C14nAlgorithm *c = find_c14n(t.algorithm)) {
            method = c;
            methodTransform = &t;
        } else {
            return unsupported(r, t.algorithm);
        }
    }
    const DigestAlgorithm *digest = find_digest(r.digestMethod);
    if (digest == nullptr)
        return unsupported(r, r.digestMethod);

    int subset = 0;
    if (target.wholeDocument) {
        r.coveredName = doc->rootName;
        r.coveredLine = doc->rootLine;
    } else {
        auto found = doc->ids.find(target.id);
        if (found == doc->ids.end())
            return r.status = ORDSIG_REF_NOT_FOUND;
        if (found->second.elements > 1)
            return r.status = ORDSIG_REF_AMBIGUOUS;
        subset = found->second.ordinal;
        r.coveredName = found->second.qName;
        r.coveredLine = found->second.line;
    }

    // A node-set that reaches the digest is made octets by Canonical XML
    // 1.0, the method without comments, which renders none even where the
    // node-set has them (Canonical XML 2.3). A with-comments method keeps
    // comments only where the URI left them in the node-set.
    C14nChoice choice;
    choice.exclusive = method != nullptr && method->exclusive;
    choice.withComments = target.keepsComments && method != nullptr && method->withComments;
    if (choice.exclusive && !methodTransform->prefixList.empty())
        choice.prefixList = methodTransform->prefixList.c_str();

    HashTap hash{{}, tap, user};
    digest_init(&hash.digest, digest->kind);
    const int rc = sig_canonicalize(*doc, subset, exclude, choice, hash_and_tap, &hash);
    unsigned char value[DIGEST_MAX_SIZE];
    const int size = digest_final(value, &hash.digest);
    if (rc != 0) {
        // The element the scan found is gone: the file changed since.
        if (rc == -NO_DATA_ERROR)
            return r.status = ORDSIG_REF_NOT_FOUND;
        return rc;
    }
    char encoded[89];
    const int n = base64_encode(encoded, value, size, static_cast<int>(sizeof encoded));
    r.computed.assign(encoded, static_cast<size_t>(n));
    std::string stated;
    const bool same = sig_base64_decode(r.digestValue, &stated) &&
                      stated == std::string_view(reinterpret_cast<const char *>(value), static_cast<size_t>(size));
    return r.status = same ? ORDSIG_REF_OK : ORDSIG_REF_MISMATCH;
}

bool sig_base64_decode(const std::string &text, std::string *bytes) {
    bytes->clear();
    unsigned bits = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            ++count;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else
            return false;
        if (padding != 0)
            return false;  // data after padding
        bits = (bits << 6) | static_cast<unsigned>(v);
        if (++count % 4 == 0) {
            bytes->push_back(static_cast<char>(bits >> 16));
            bytes->push_back(static_cast<char>(bits >> 8));
            bytes->push_back(static_cast<char>(bits));
            bits = 0;
        }
    }
    if (count % 4 != 0 || padding > 2)
        return false;
    if (padding > 0) {
        // The last group carried 4 - padding characters.
        const int kept = 4 - padding;
        bits <<= 6 * padding;
        bytes->push_back(static_cast<char>(bits >> 16));
        if (kept == 3)
            bytes->push_back(static_cast<char>(bits >> 8));
    }
    return true;
}
