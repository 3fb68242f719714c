// A reference recomputed: its URI resolved to an element (or the whole
// document), its transforms turned into one canonicalization run that
// selects the subset and leaves out the enveloping signature, the run's bytes
// hashed as they are made and the digest compared with DigestValue. The
// references of a verification whose runs read the document alone share
// parses: each is prepared as alone, its run is one lane of a pass, and its
// outcome finished as alone.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "c14n/c14n.h"
#include "c14n/lane.h"
#include "c14n/owners.h"
#include "digest/base64.h"
#include "ordelcore.h"
#include "base/last_error.h"
#include "ordelsig.h"
#include "parser/parser.h"
#include "sig/document_input.h"
#include "sig/base_folder.h"
#include "sig/collector.h"
#include "sig/locate.h"
#include "sig/model.h"
#include "sig/node_set.h"
#include "sig/xpath.h"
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

using ordel::sigcrypto::reason_text;

// The outcome of one computation of a reference, before it is recorded.
struct Computed {
    int status = ORDSIG_NOT_CHECKED;
    std::string reason;
    std::string digest;  // base64
    bool wholeDocument = false;
    int coversManifest = 0;
    Locator covered;
};

int node_set_refused(int why, Computed *out) {
    out->reason = why == NODE_SET_UNDER_LEFT_OUT_PARENT
                      ? "unsupported node-set: an element in it under an ancestor in it, but not its parent "
                        "(only exclusive canonicalization renders that)"
                      : "unsupported node-set: an element in it without its attributes or namespace nodes, or the "
                        "reverse";
    return out->status = ORDSIG_UNSUPPORTED;
}

int unsupported(Computed *c, const char *what, const std::string &text) {
    c->reason = std::string("unsupported ") + what + " \"" + reason_text(text) + "\"";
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

// What a reference's transforms ask, in the forms this layer carries out: a
// node-set of the document, without the enveloping Signature on request,
// then canonicalized, or its text base64-decoded; octets from outside,
// base64-decoded on request, then parsed and canonicalized on request.
struct Plan {
    bool enveloped = false;
    bool base64 = false;
    const C14nAlgorithm *method = nullptr;
    const SigTransform *methodTransform = nullptr;
    // The XPath and XPath Filter 2.0 transforms: each narrows the node-set.
    std::vector<const SigTransform *> filters;
};

// Null when every transform fits a form above, else the first that does not.
const SigTransform *plan_transforms(const SigReference &r, bool external, Plan *plan) {
    for (const SigTransform &t : r.transforms) {
        // After canonicalization the data are octets; a further transform
        // would need them parsed again.
        if (plan->method != nullptr)
            return &t;
        if (t.algorithm == ENVELOPED_SIGNATURE) {
            if (external || plan->base64)
                return &t;
            plan->enveloped = true;
        } else if (t.algorithm == XPATH_TRANSFORM || t.algorithm == FILTER2_TRANSFORM) {
            if (external || plan->base64)
                return &t;
            plan->filters.push_back(&t);
        } else if (t.algorithm == BASE64_TRANSFORM) {
            if (plan->base64)
                return &t;
            plan->base64 = true;
        } else if (const C14nAlgorithm *c = find_c14n(t.algorithm)) {
            if (plan->base64 && !external)
                return &t;
            plan->method = c;
            plan->methodTransform = &t;
        } else {
            return &t;
        }
    }
    return nullptr;
}

// What a transform may hold in memory: the text of a Base64 transform, the
// octets from outside that are decoded or parsed.
constexpr size_t HELD_LIMIT = size_t{256} << 20;

struct Held : BoundedCollector {
    Held() { cap = HELD_LIMIT; }
};

// A failed run that filled a Held: the reason it stopped.
int held_failure(const Held &h, int rc, Computed *out) {
    if (h.noMemory)
        throw std::bad_alloc();
    if (h.tooLarge) {
        out->reason = "more than 256 MiB held for a transform";
        return out->status = ORDSIG_LIMIT;
    }
    return rc;
}

// The options of a run of this layer.
uint32_t canonicalize_options(const SigDocument &doc, const C14nChoice &choice) {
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
    if (choice.version11)
        options |= C14N_OPT_C14N11;
    return options;
}

// A run's result as this layer reads it: a node-set the run does not
// render, a lack of memory the parser met.
int run_outcome(int rc, const OutputSink &sink) {
    if (rc < 0 && sink.nodeSetRefused != 0)
        return NODE_SET_REFUSED + sink.nodeSetRefused;
    return rc < 0 && sink.parseError == XERR_NO_MEMORY ? -PARSER_FAILED_ERROR : rc;
}

// The result of canonicalize_bytes for data that hold what the layer does
// not read by default (a DOCTYPE, an external entity).
constexpr int REFUSED_BY_DEFAULT = 1;

// One run over bytes in memory (data from outside, parsed).
int canonicalize_bytes(const SigDocument &doc, const std::string &bytes, const C14nAlgorithm *method,
                       const char *prefixList, BytesFn write, void *user) {
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        return -BAD_XML_ERROR;
    SinkPtr sink = make_sink();
    if (!sink)
        throw std::bad_alloc();
    sink_init_callback(sink.get(), write, user);
    MemorySource memory{bytes.data(), static_cast<int>(bytes.size()), 0};
    InputSource input = memory_source(&memory);
    // Octets made a node-set keep their comments; the method decides.
    const int rc = c14n_run(sink.get(), &input, SelectionSpec{}, prefixList, canonicalize_options(doc, C14nChoice{method->exclusive, method->withComments, method->version11, nullptr}));
    if (rc < 0 && sink->parseError == XERR_NO_MEMORY)
        return -PARSER_FAILED_ERROR;
    if (rc < 0 && (sink->parseError == XERR_DOCTYPE_NOT_ALLOWED || sink->parseError == XERR_EXTERNAL_NOT_ALLOWED))
        return REFUSED_BY_DEFAULT;
    return rc;
}

struct TextOf {
    std::string text;
    bool noMemory = false;
};

int text_chars(void *user, const char *text, int length) {
    TextOf *t = static_cast<TextOf *>(user);
    try {
        t->text.append(text, static_cast<size_t>(length));
        return HANDLER_GO_ON;
    } catch (const std::bad_alloc &) {
        t->noMemory = true;
        return HANDLER_STOP;
    }
}

struct ParserFree {
    void operator()(XmlParser *p) const { parser_free(p); }
};

// The string-value of the text nodes of a canonical form (XML Signature's
// input to a Base64 transform from a node-set): its character data.
bool text_of(const std::string &canonical, std::string *text) {
    XmlParser *raw = nullptr;
    if (parser_create(&raw) == nullptr)
        throw std::bad_alloc();
    std::unique_ptr<XmlParser, ParserFree> parser(raw);
    TextOf collected;
    raw->userData = &collected;
    raw->events.onCharacters = text_chars;
    raw->events.onWhitespace = text_chars;
    MemorySource memory{canonical.data(), static_cast<int>(canonical.size()), 0};
    const int parsed = parser_parse(raw, read_memory_chunk, &memory);
    if (collected.noMemory || raw->errorCode == XERR_NO_MEMORY)
        throw std::bad_alloc();
    *text = std::move(collected.text);
    return parsed != 0;
}

// The caller's resolver sees a write function of the C interface.
struct ResolverTap {
    BytesFn write;
    void *user;
};

int resolver_write(void *user, const char *bytes, size_t n) {
    const ResolverTap *t = static_cast<const ResolverTap *>(user);
    return t->write(t->user, bytes, n) ? 0 : 1;
}

// The octets of a reference to data outside the document, to write: 0, 1
// when they are not there, or a status of out (unsupported) as a positive
// code of its own, or a negated error.
constexpr int RESOLVE_REFUSED = 2;

int resolve_outside(const SigDocument &doc, const SigReference &r, BytesFn write, void *user, Computed *out) {
    if (doc.resolve != nullptr) {
        ResolverTap tap{write, user};
        const int rc = doc.resolve(doc.resolveUser, r.uri.c_str(), resolver_write, &tap);
        return rc <= 1 ? rc : -BAD_PARAM_ERROR;
    }
    std::string relative, why;
    if (doc.baseFolder.empty() || !folder_relative_path(r.uri, &relative, &why)) {
        unsupported(out, "URI", r.uri);
        out->reason += doc.baseFolder.empty() ? " (data outside the document are read only through a resolver or a "
                                                "base folder)"
                                              : " (" + why + ")";
        return RESOLVE_REFUSED;
    }
    return read_from_folder(doc.baseFolder, relative, write, user);
}

// The digest of what a reference names after its transforms, into hash
// (which taps the bytes). 0, a status recorded in out, or a negated error.
int hash_outside(const SigDocument &doc, const SigReference &r, const Plan &plan, HashTap *hash, Computed *out) {
    if (!plan.base64 && plan.method == nullptr) {
        const int rc = resolve_outside(doc, r, hash_and_tap, hash, out);
        if (rc == RESOLVE_REFUSED)
            return out->status;
        if (rc == 1) {
            out->reason = "the data \"" + reason_text(r.uri) + "\" were not found";
            return out->status = ORDSIG_NOT_FOUND;
        }
        return rc;
    }
    Held held;
    int rc = resolve_outside(doc, r, collect_bounded, &held, out);
    if (rc == RESOLVE_REFUSED)
        return out->status;
    if (rc == 1) {
        out->reason = "the data \"" + reason_text(r.uri) + "\" were not found";
        return out->status = ORDSIG_NOT_FOUND;
    }
    if (rc != 0)
        return held_failure(held, rc, out);
    if (plan.base64) {
        std::string decoded;
        if (!base64_decode(held.bytes, &decoded)) {
            out->reason = "the input of the Base64 transform is not base64";
            return out->status = ORDSIG_MISMATCH;
        }
        held.bytes = std::move(decoded);
    }
    if (plan.method == nullptr) {
        hash_and_tap(hash, held.bytes.data(), held.bytes.size());
        return 0;
    }
    const char *prefixes = plan.method->exclusive && !plan.methodTransform->prefixList.empty()
                               ? plan.methodTransform->prefixList.c_str()
                               : nullptr;
    rc = canonicalize_bytes(doc, held.bytes, plan.method, prefixes, hash_and_tap, hash);
    if (rc == REFUSED_BY_DEFAULT) {
        out->reason = "the data \"" + reason_text(r.uri) +
                      "\" hold a DOCTYPE (read only with ORDSIG_OPT_ALLOW_DTD) or an external entity (never read)";
        return out->status = ORDSIG_POLICY;
    }
    if (rc == -BAD_XML_ERROR) {
        out->reason = "the data \"" + reason_text(r.uri) + "\" are not an XML document this layer reads";
        return out->status = ORDSIG_MISMATCH;
    }
    return rc;
}

// The node-set parts of a reference's XPath transforms, in order; false
// with the reason in out when an expression is outside what this layer
// evaluates.
bool compile_filters(const SigDocument &doc, const Plan &plan, NodeSet *nodes, Computed *out) {
    for (const SigTransform *t : plan.filters) {
        std::string why;
        std::unique_ptr<NodeSetPart> part;
        if (t->algorithm == FILTER2_TRANSFORM) {
            part = t->xpaths.empty() ? nullptr : filter2_part(t->xpaths, doc.ids, &why);
            if (t->xpaths.empty())
                why = "unsupported XPath Filter 2.0 transform without an XPath element";
        } else {
            part = t->xpaths.size() == 1 ? xpath_transform_part(t->xpaths.front(), doc.ids, &why) : nullptr;
            if (t->xpaths.size() != 1)
                why = "unsupported XPath transform without exactly one XPath element";
        }
        if (part == nullptr) {
            out->reason = reason_text(why);
            out->status = ORDSIG_UNSUPPORTED;
            return false;
        }
        nodes->add(std::move(part));
    }
    return true;
}

bool discard(void *, const char *, size_t) { return true; }

// A run over the node-set: first a run that settles what the parts assume,
// where one does. Its result as sig_canonicalize's.
int canonicalize_node_set(const SigDocument &doc, NodeSet *nodes, const C14nChoice &choice, BytesFn write,
                          void *user) {
    if (nodes->may_rerun()) {
        if (const int rc = sig_canonicalize(doc, 0, 0, choice, discard, nullptr, nodes); rc != 0)
            return rc;
        (void)nodes->rerun();
    }
    return sig_canonicalize(doc, 0, 0, choice, write, user, nodes);
}

// The locator of the element that carries the Id, when the scan or an
// earlier pass found it.
const Locator *known_locator(const SigDocument &doc, const std::string &id) {
    for (const auto &[known, where] : doc.located)
        if (known == id)
            return &where;
    return nullptr;
}

// A reference made ready for its run: everything decided before its bytes
// are made. It stays in place while the run hashes into it.
struct Prepared {
    Computed out;
    // out.status is the outcome already (unsupported, not found, signs
    // nothing...): no bytes are made.
    bool settled = false;
    const SigReference *r = nullptr;
    bool external = false;
    UriTarget target;
    Plan plan;
    NodeSet nodes;
    NodeFilter filter;  // of nodes, while its run reads it
    // The element of the Id, still to be found by a locating pass: until
    // then only its ordinal (from the Id table) is known, which is all that
    // decides the run.
    bool locatePending = false;
    LocateTarget locate;
    HashTap hash{};
    int subset = 0;
    int exclude = 0;
    C14nChoice choice;

    // Whether the bytes come from one run over the document that needs no
    // other first: a run that lanes can share.
    bool in_document_run() const { return !settled && !external && !plan.base64 && !nodes.may_rerun(); }
};

int settle(Prepared *p, int status) {
    p->settled = true;
    return p->out.status = status;
}

int not_found(Prepared *p) {
    p->out = Computed{};
    p->out.reason = "no element has the Id \"" + reason_text(p->target.id) + "\"";
    return settle(p, ORDSIG_NOT_FOUND);
}

// What the locating pass found of a pending element (rc: the pass's result):
// the locator, kept for later references; or no element that carries the
// Id, which settles the reference whatever its run made. 0 or rc.
int take_located(const SigDocument &doc, Prepared *p, int rc) {
    if (!p->locatePending)
        return 0;
    p->locatePending = false;
    if (rc < 0)
        return rc;
    if (!p->locate.found) {
        (void)not_found(p);
        return 0;
    }
    p->out.covered = p->locate.where;
    if (known_locator(doc, p->locate.id) == nullptr)
        doc.located.emplace_back(p->locate.id, p->locate.where);
    return 0;
}

// The digest of the bytes hashed, compared with DigestValue.
int finish_digest(Prepared *p) {
    unsigned char value[DIGEST_MAX_SIZE];
    const int size = digest_final(value, &p->hash.digest);
    p->out.digest = encoded(value, size);
    std::string stated;
    const bool same = base64_decode(p->r->digestValue, &stated) &&
                      stated == std::string_view(reinterpret_cast<const char *>(value), static_cast<size_t>(size));
    if (!same)
        p->out.reason = "digest mismatch";
    return p->out.status = same ? ORDSIG_OK : ORDSIG_MISMATCH;
}

// Everything before reference r's bytes: its support (the URI form, then
// each transform in order, then the digest: what the check would have to
// guess is unsupported first), the element located, the node-set, the
// canonicalization. 0, with p->settled when the outcome is known already,
// or a negated error code. tap, when not null, also receives the bytes hashed.
int prepare_reference(const SigDocument &doc, const SigSignature &sig, const SigReference &r, BytesFn tap, void *user,
                      Prepared *p) {
    Computed *out = &p->out;
    p->r = &r;
    if (sig.refusal != 0) {
        out->reason = sig.refusalReason;
        return settle(p, sig.refusal);
    }
    if (!r.hasUri) {
        out->reason = "unsupported: a Reference without URI";
        return settle(p, ORDSIG_UNSUPPORTED);
    }
    p->external = !r.uri.empty() && r.uri[0] != '#';
    p->target = resolve_uri(r.uri);
    const UriTarget &target = p->target;
    if (!p->external && !target.supported)
        return settle(p, unsupported(out, "URI", r.uri));
    Plan &plan = p->plan;
    if (const SigTransform *t = plan_transforms(r, p->external, &plan))
        return settle(p, unsupported(out, "transform", t->algorithm));
    if (!compile_filters(doc, plan, &p->nodes, out))
        return settle(p, out->status);
    const DigestAlgorithm *digest = find_digest(r.digestMethod);
    if (digest == nullptr)
        return settle(p, unsupported(out, "digest method", r.digestMethod));
    if ((doc.flags & ORDSIG_OPT_REFUSE_SHA1) != 0 && uses_sha1(r.digestMethod)) {
        out->reason = "SHA-1 refused";
        return settle(p, ORDSIG_POLICY);
    }

    p->hash = HashTap{{}, tap, user};
    digest_init(&p->hash.digest, digest->kind);
    if (p->external)
        return 0;

    out->wholeDocument = target.wholeDocument;
    if (target.wholeDocument) {
        out->covered = doc.root;
    } else {
        const std::optional<IdTable::Entry> found = doc.ids.find(target.id);
        if (found && found->elements > 1) {
            out->reason = "the Id \"" + reason_text(target.id) + "\" is on several elements";
            return settle(p, ORDSIG_AMBIGUOUS_ID);
        }
        if (!found)
            return not_found(p);
        if (const Locator *known = known_locator(doc, target.id)) {
            out->covered = *known;
        } else {
            p->locatePending = true;
            p->locate = LocateTarget{found->ordinal, target.id, {}, false};
            out->covered.ordinal = found->ordinal;
        }
        p->subset = out->covered.ordinal;
    }
    for (size_t k = 0; k < sig.manifestOrdinals.size(); ++k)
        if (sig.manifestOrdinals[k] == out->covered.ordinal)
            out->coversManifest = static_cast<int>(k) + 1;

    // The enveloped-signature transform leaves out every node inside the
    // Signature that holds the reference: an element in it, or the document
    // element that is that Signature, leaves nothing to sign.
    if (plan.enveloped && out->covered.ordinal >= sig.where.ordinal && out->covered.ordinal <= sig.lastOrdinal) {
        finish_digest(p);
        out->reason = "the enveloped-signature transform leaves nothing: the element is inside the Signature";
        return settle(p, ORDSIG_SIGNS_NOTHING);
    }
    p->exclude = plan.enveloped ? sig.where.ordinal : 0;
    // With XPath transforms the URI's input and the enveloped exclusion are
    // parts of the node-set too.
    if (!p->nodes.empty() && p->subset != 0)
        p->nodes.add(subtree_part(p->subset));
    if (!p->nodes.empty() && plan.enveloped)
        p->nodes.add(without_subtree_part(sig.where.ordinal, sig.lastOrdinal));

    // A node-set that reaches the digest is made octets by Canonical XML
    // 1.0, the method without comments, which renders none even where the
    // node-set has them (Canonical XML 2.3). A with-comments method keeps
    // comments only where the URI left them in the node-set.
    C14nChoice &choice = p->choice;
    choice.exclusive = plan.method != nullptr && plan.method->exclusive;
    choice.withComments = target.keepsComments && plan.method != nullptr && plan.method->withComments;
    choice.version11 = plan.method != nullptr && plan.method->version11;
    if (choice.exclusive && !plan.methodTransform->prefixList.empty())
        choice.prefixList = plan.methodTransform->prefixList.c_str();
    return 0;
}

// The outcome of a reference's run over the document (rc: as
// sig_canonicalize's) that hashed into p.
int finish_reference(Prepared *p, int rc) {
    if (rc >= NODE_SET_REFUSED)
        return node_set_refused(rc - NODE_SET_REFUSED, &p->out);
    if (rc == 0 && !p->nodes.empty() && !p->nodes.selected_element()) {
        // The transforms left no element: nothing is signed.
        finish_digest(p);
        p->out.reason = "the XPath transforms leave no element: the reference signs nothing";
        return p->out.status = ORDSIG_SIGNS_NOTHING;
    }
    if (rc == -NO_DATA_ERROR) {
        // The element the scan found is gone: the file changed since.
        error_append("%s", "The document changed since it was read");
        return -BAD_XML_ERROR;
    }
    if (rc != 0)
        return rc;
    return finish_digest(p);
}

// A run over the reference's node-set, or by ordinals.
int canonicalize_prepared(const SigDocument &doc, Prepared *p, const C14nChoice &choice, BytesFn write, void *to) {
    return p->nodes.empty() ? sig_canonicalize(doc, p->subset, p->exclude, choice, write, to)
                            : canonicalize_node_set(doc, &p->nodes, choice, write, to);
}

// The bytes of a prepared reference made and hashed on their own: from
// outside, through a Base64 transform, or by a run of its own. Its status in
// p->out, or a negated error code.
// The bytes the scan made on the way for the reference's selection and
// choice, or null.
const std::string *scanned_bytes(const SigDocument &doc, const Prepared *p) {
    return p->nodes.empty() ? doc.speculated_bytes(p->subset, p->exclude, p->choice) : nullptr;
}

// With scanned, the bytes the scan made on the way serve when it made them.
int compute_prepared(const SigDocument &doc, Prepared *p, bool scanned) {
    Computed *out = &p->out;
    if (p->external) {
        const int rc = hash_outside(doc, *p->r, p->plan, &p->hash, out);
        if (rc != 0)
            return rc;
        return finish_digest(p);
    }
    if (p->plan.base64) {
        // The text of the node-set, through its canonical form.
        Held canonical;
        const int rc = canonicalize_prepared(doc, p, C14nChoice{}, collect_bounded, &canonical);
        if (rc >= NODE_SET_REFUSED)
            return node_set_refused(rc - NODE_SET_REFUSED, out);
        if (rc != 0)
            return held_failure(canonical, rc, out);
        std::string text, decoded;
        if (!text_of(canonical.bytes, &text) || !base64_decode(text, &decoded)) {
            out->reason = "the input of the Base64 transform is not base64";
            return out->status = ORDSIG_MISMATCH;
        }
        hash_and_tap(&p->hash, decoded.data(), decoded.size());
        return finish_digest(p);
    }
    if (const std::string *bytes = scanned ? scanned_bytes(doc, p) : nullptr)
        return finish_reference(p, hash_and_tap(&p->hash, bytes->data(), bytes->size()) ? 0 : -WRITE_ERROR);
    return finish_reference(p, canonicalize_prepared(doc, p, p->choice, hash_and_tap, &p->hash));
}

// Computes reference r of signature sig: its status in p->out, or a
// negated error code of the run. Nothing of the model changes.
int compute_reference(const SigDocument &doc, const SigSignature &sig, const SigReference &r, BytesFn tap,
                      void *user, Prepared *p, bool scanned = true) {
    int rc = prepare_reference(doc, sig, r, tap, user, p);
    if (rc == 0 && p->locatePending) {
        std::vector<LocateTarget> one{p->locate};
        const int located = sig_locate_many(doc, &one);
        p->locate = std::move(one[0]);
        rc = take_located(doc, p, located);
    }
    if (rc < 0 || p->settled)
        return rc;
    return compute_prepared(doc, p, scanned);
}

// Records a computation in r: its status, or the negated error code rc.
int record_reference(SigReference &r, Computed &&c, int rc) {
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

// The lane of a prepared reference's run, writing to sink.
void lane_for(const SigDocument &doc, Prepared *p, OutputSink *sink, C14nLane *lane) {
    lane->sink = sink;
    if (p->nodes.empty()) {
        lane->sel.subsetOrdinal = p->subset;
        lane->sel.excludeOrdinal = p->exclude;
    } else {
        p->filter = p->nodes.filter();
        lane->sel.filter = &p->filter;
    }
    lane->prefixList = p->choice.prefixList;
    lane->options = canonicalize_options(doc, p->choice);
}

// The pass of a check: the pending elements of prepared found again, and
// the runs of batch made, in one parse for the first C14N_MAX_LANES runs and
// one for each further such group. Each run's result as sig_canonicalize's,
// in results. 0, or the negated error code of a pass that could not be made
// (then also every run's result).
int run_pass(const SigDocument &doc, const std::vector<std::unique_ptr<Prepared>> &prepared,
             const std::vector<Prepared *> &batch, std::vector<int> *results) {
    std::vector<LocateTarget> targets;
    for (const auto &p : prepared) {
        if (!p || !p->locatePending)
            continue;
        bool known = false;
        for (const LocateTarget &t : targets)
            known = known || t.id == p->locate.id;
        if (!known)
            targets.push_back(p->locate);
    }
    const size_t runs = batch.size();
    results->assign(runs, 0);
    int rc = 0;
    // A group's sinks and lanes live for its parse only.
    for (size_t from = 0; rc == 0 && (from < runs || (from == 0 && !targets.empty())); from += C14N_MAX_LANES) {
        const size_t n = std::min(runs - from, static_cast<size_t>(C14N_MAX_LANES));
        std::vector<SinkPtr> sinks(n);
        std::vector<C14nLane> lanes(n);
        for (size_t i = 0; i < n; ++i) {
            Prepared *p = batch[from + i];
            sinks[i] = make_sink();
            if (!sinks[i])
                throw std::bad_alloc();
            sink_init_callback(sinks[i].get(), hash_and_tap, &p->hash);
            lane_for(doc, p, sinks[i].get(), &lanes[i]);
        }
        std::vector<LocateTarget> none;
        rc = sig_locate_many(doc, from == 0 ? &targets : &none, lanes.data(), static_cast<int>(n));
        for (size_t i = 0; i < n; ++i)
            (*results)[from + i] = rc != 0 ? rc : run_outcome(lanes[i].result, *sinks[i]);
    }
    // Past a pass that could not be made, no run was made either.
    for (size_t i = 0; rc != 0 && i < runs; ++i)
        (*results)[i] = rc;
    for (const auto &p : prepared)
        if (p && p->locatePending)
            for (const LocateTarget &t : targets)
                if (t.id == p->locate.id)
                    p->locate = t;
    return rc;
}

}  // namespace

int sig_canonicalize(const SigDocument &doc, int subset, int exclude, const C14nChoice &choice, BytesFn write,
                     void *user, NodeSet *nodes) {
    SelectionSpec sel;
    sel.subsetOrdinal = subset;
    sel.excludeOrdinal = exclude;
    NodeFilter filter;
    if (nodes != nullptr) {
        filter = nodes->filter();
        sel.filter = &filter;
    }
    SinkPtr sink = make_sink();
    if (!sink) {
        return out_of_memory_joined();
    }
    sink_init_callback(sink.get(), write, user);
    MemorySource memory{};
    InputSource input;
    if (const int rc = sig_document_source(doc, &input, &memory); rc != 0)
        return rc;
    const int rc = c14n_run(sink.get(), &input, sel, choice.prefixList, canonicalize_options(doc, choice));
    return run_outcome(rc, *sink);
}

int sig_check_reference(SigDocument *doc, int sigIndex, int refIndex, BytesFn tap, void *user) {
    SigSignature &sig = doc->signatures[static_cast<size_t>(sigIndex)];
    SigReference &r = sig.references[static_cast<size_t>(refIndex)];
    Prepared p;
    const int rc = compute_reference(*doc, sig, r, tap, user, &p);
    return record_reference(r, std::move(p.out), rc);
}

int sig_check_references(SigDocument *doc, int sigIndex, int count, bool keep) {
    SigSignature &sig = doc->signatures[static_cast<size_t>(sigIndex)];
    const size_t n = static_cast<size_t>(count);
    std::vector<std::unique_ptr<Prepared>> prepared(n);
    std::vector<Collector> kept(n);
    std::vector<int> prepareResults(n, 0);
    std::vector<Prepared *> batch;
    // A reference whose preparation fails ends the check there, as it would
    // one reference after the other: the ones after it are not prepared.
    size_t reached = 0;
    for (; reached < n; ++reached) {
        prepared[reached] = std::make_unique<Prepared>();
        Prepared *p = prepared[reached].get();
        const int rc = prepare_reference(*doc, sig, sig.references[reached], keep ? collect : nullptr,
                                         &kept[reached], p);
        prepareResults[reached] = rc;
        if (rc < 0)
            break;
        // What the scan made already needs no run (compute_prepared below).
        if (p->in_document_run() && scanned_bytes(*doc, p) == nullptr)
            batch.push_back(p);
    }
    std::vector<int> runResults;
    const int passed = run_pass(*doc, prepared, batch, &runResults);

    size_t next = 0;  // in batch
    for (size_t i = 0; i < n && i <= reached; ++i) {
        Prepared *p = prepared[i].get();
        const bool ran = next < batch.size() && batch[next] == p;
        const int runResult = ran ? runResults[next++] : 0;
        int rc = prepareResults[i];
        if (rc == 0)
            rc = take_located(*doc, p, passed);
        if (rc == 0 && !p->settled)
            rc = ran ? finish_reference(p, runResult) : compute_prepared(*doc, p, true);
        SigReference &r = sig.references[i];
        rc = record_reference(r, std::move(p->out), rc);
        if (kept[i].noMemory) {
            error_clear();
            return out_of_memory_joined();
        }
        if (rc < 0)
            return rc;
        r.kept = keep;
        r.keptBytes = std::move(kept[i].bytes);
    }
    return 0;
}

int sig_signed_data(SigDocument *doc, int sigIndex, int refIndex, BytesFn write, void *user) {
    SigSignature &sig = doc->signatures[static_cast<size_t>(sigIndex)];
    const SigReference &r = sig.references[static_cast<size_t>(refIndex)];
    if (!sig.verified || r.status != ORDSIG_OK) {
        error_append("%s", !sig.verified ? "The signature was not verified valid on this handle"
                                        : "The reference was not checked ok");
        return -ORDSIG_NOT_VERIFIED_ERROR;
    }
    if (r.kept) {
        // Hashed by the verification itself: no pass is needed.
        if (!r.keptBytes.empty() && !write(user, r.keptBytes.data(), r.keptBytes.size()))
            return -WRITE_ERROR;
        return 0;
    }
    Prepared p;
    // Made again from the document, as they were verified: a file changed
    // since fails.
    const int rc = compute_reference(*doc, sig, r, write, user, &p, false);
    if (rc < 0)
        return rc;
    if (p.out.status != ORDSIG_OK || p.out.digest != r.computed) {
        // Fail closed: what was verified is no longer what can be read.
        sig.verified = false;
        error_append("%s", "The document changed since it was verified");
        return -BAD_XML_ERROR;
    }
    return 0;
}
