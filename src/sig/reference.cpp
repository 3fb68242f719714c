// A reference recomputed: its URI resolved to an element (or the whole
// document), its transforms turned into one canonicalization run that
// selects the subset and leaves out the enveloping signature, the run's bytes
// hashed as they are made and the digest compared with DigestValue.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "c14n/c14n.h"
#include "c14n/owners.h"
#include "digest/base64.h"
#include "ordelcore.h"
#include "ordelcore/errors.h"
#include "ordelsig.h"
#include "sig/document_input.h"
#include "sig/model.h"
#include "sigcrypto/wall.h"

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

using ordel::sigcrypto::shown;

// The outcome of one computation of a reference, before it is recorded.
struct Computed {
    int status = ORDSIG_NOT_CHECKED;
    std::string reason;
    std::string digest;  // base64
    bool wholeDocument = false;
    int coversManifest = 0;
    Locator covered;
};

int unsupported(Computed *c, const char *what, const std::string &text) {
    c->reason = std::string("unsupported ") + what + " \"" + shown(text) + "\"";
    return c->status = ORDSIG_UNSUPPORTED;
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

std::string encoded(const unsigned char *value, int size) {
    char text[89];
    const int n = base64_encode(text, value, size, static_cast<int>(sizeof text));
    return std::string(text, static_cast<size_t>(n));
}

// Computes reference r of signature sig: its status in out, or a negated
// error code of the run. Nothing of the model changes.
int compute_reference(const SigDocument &doc, const SigSignature &sig, const SigReference &r, BytesFn tap,
                      void *user, Computed *out) {
    if (sig.refusal != 0) {
        out->reason = sig.refusalReason;
        return out->status = sig.refusal;
    }
    // Everything the check would have to guess is unsupported first: the
    // URI form, then each transform in order, then the digest.
    if (!r.hasUri) {
        out->reason = "unsupported: a Reference without URI";
        return out->status = ORDSIG_UNSUPPORTED;
    }
    const UriTarget target = resolve_uri(r.uri);
    if (!target.supported)
        return unsupported(out, "URI", r.uri);
    bool enveloped = false;
    const C14nAlgorithm *method = nullptr;
    const SigTransform *methodTransform = nullptr;
    for (const SigTransform &t : r.transforms) {
        // After canonicalization the data are octets; a further transform
        // would need them parsed again.
        if (method != nullptr)
            return unsupported(out, "transform after canonicalization", t.algorithm);
        if (t.algorithm == ENVELOPED_SIGNATURE) {
            enveloped = true;
        } else if (const C14nAlgorithm *c = find_c14n(t.algorithm)) {
            method = c;
            methodTransform = &t;
        } else {
            return unsupported(out, "transform", t.algorithm);
        }
    }
    const DigestAlgorithm *digest = find_digest(r.digestMethod);
    if (digest == nullptr)
        return unsupported(out, "digest method", r.digestMethod);
    if ((doc.flags & ORDSIG_OPT_REFUSE_SHA1) != 0 && uses_sha1(r.digestMethod)) {
        out->reason = "SHA-1 refused";
        return out->status = ORDSIG_POLICY;
    }

    int subset = 0;
    out->wholeDocument = target.wholeDocument;
    if (target.wholeDocument) {
        out->covered = doc.root;
    } else {
        auto found = doc.ids.find(target.id);
        if (found == doc.ids.end()) {
            out->reason = "no element has the Id \"" + shown(target.id) + "\"";
            return out->status = ORDSIG_NOT_FOUND;
        }
        if (found->second.elements > 1) {
            out->reason = "the Id \"" + shown(target.id) + "\" is on several elements";
            return out->status = ORDSIG_AMBIGUOUS_ID;
        }
        subset = found->second.where.ordinal;
        out->covered = found->second.where;
    }
    for (size_t k = 0; k < sig.manifestOrdinals.size(); ++k)
        if (sig.manifestOrdinals[k] == out->covered.ordinal)
            out->coversManifest = static_cast<int>(k) + 1;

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
    // The enveloped-signature transform leaves out every node inside the
    // Signature that holds the reference: an element in it, or the document
    // element that is that Signature, leaves nothing to sign.
    const bool nothing = enveloped && out->covered.ordinal >= sig.where.ordinal &&
                         out->covered.ordinal <= sig.lastOrdinal;
    if (!nothing) {
        const int rc = sig_canonicalize(doc, subset, enveloped ? sig.where.ordinal : 0, choice, hash_and_tap, &hash);
        if (rc != 0) {
            if (rc == -NO_DATA_ERROR) {
                // The element the scan found is gone: the file changed since.
                error_append_text("The document changed since it was read");
                return -BAD_XML_ERROR;
            }
            return rc;
        }
    }
    unsigned char value[DIGEST_MAX_SIZE];
    const int size = digest_final(value, &hash.digest);
    out->digest = encoded(value, size);
    if (nothing) {
        out->reason = "the enveloped-signature transform leaves nothing: the element is inside the Signature";
        return out->status = ORDSIG_SIGNS_NOTHING;
    }
    std::string stated;
    const bool same = base64_decode(r.digestValue, &stated) &&
                      stated == std::string_view(reinterpret_cast<const char *>(value), static_cast<size_t>(size));
    if (!same)
        out->reason = "digest mismatch";
    return out->status = same ? ORDSIG_OK : ORDSIG_MISMATCH;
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
    if (!doc.allowDtd())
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
    MemorySource memory{};
    InputSource input;
    if (const int rc = sig_document_source(doc, &input, &memory); rc != 0)
        return rc;
    return c14n_run(sink.get(), &input, sel, choice.prefixList, options);
}

int sig_check_reference(SigDocument *doc, int sigIndex, int refIndex, BytesFn tap, void *user) {
    SigSignature &sig = doc->signatures[static_cast<size_t>(sigIndex)];
    SigReference &r = sig.references[static_cast<size_t>(refIndex)];
    Computed c;
    const int rc = compute_reference(*doc, sig, r, tap, user, &c);
    r.status = ORDSIG_NOT_CHECKED;
    r.computed = std::move(c.digest);
    r.reason = std::move(c.reason);
    r.wholeDocument = c.wholeDocument;
    r.coversManifest = c.coversManifest;
    r.covered = std::move(c.covered);
    if (rc < 0)
        return rc;
    return r.status = c.status;
}

int sig_signed_data(SigDocument *doc, int sigIndex, int refIndex, BytesFn write, void *user) {
    SigSignature &sig = doc->signatures[static_cast<size_t>(sigIndex)];
    const SigReference &r = sig.references[static_cast<size_t>(refIndex)];
    if (!sig.verified || r.status != ORDSIG_OK) {
        error_append_text(!sig.verified ? "The signature was not verified valid on this handle"
                                        : "The reference was not checked ok");
        return -ORDSIG_NOT_VERIFIED_ERROR;
    }
    Computed c;
    const int rc = compute_reference(*doc, sig, r, write, user, &c);
    if (rc < 0)
        return rc;
    if (c.status != ORDSIG_OK || c.digest != r.computed) {
        // Fail closed: what was verified is no longer what can be read.
        sig.verified = false;
        error_append_text("The document changed since it was verified");
        return -BAD_XML_ERROR;
    }
    return 0;
}
