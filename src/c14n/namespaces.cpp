// Which namespace declarations and inherited xml:* attributes a start tag
// carries: Canonical XML 1.0 section 2.3 / 4.8 for inclusive runs (1.1
// section 2.4 at the apex with C14N_OPT_C14N11), Exclusive XML
// Canonicalization 1.0 section 3 for exclusive runs. The bindings in scope
// and those the output shows are kept in the context's scope stacks
// (scope_stack.h).
#include <cstring>
#include <string_view>

#include "c14n/context.h"
#include "c14n/xml_base.h"

namespace {

// "xmlns" and "xmlns:p" in the xmlns namespace; a name such as "xmlnsfoo" is
// an ordinary attribute (Namespaces in XML 1.0 section 3).
inline bool is_declaration(const AttrRef &record) { return record.kind == ATTR_DECL && begins_with_xmlns(record.qName); }

AttrRef *records_of(ItemVector *list) { return reinterpret_cast<AttrRef *>(list->items); }

// The set is hashed like the scope stacks: the list comes from the signature,
// so from the sender, and each declaration of the document is looked up.
bool in_prefix_list(const C14nContext *ctx, const NameKey &key) {
    return scope_count(&ctx->inclusivePrefixes) > 0 && scope_find(&ctx->inclusivePrefixes, key) >= 0;
}

// Exclusive runs: writes on this tag the binding in force for the name unless
// an output ancestor (or this tag) already shows it.
bool render_binding(C14nContext *ctx, const NameKey &key) {
    ScopeStack *scope = &ctx->inScope;
    ScopeStack *rendered = &ctx->rendered;
    const int s = scope_find(scope, key);
    if (s < 0)
        return true;
    // Most often the reference stored last for the binding is still the one
    // in force for its name.
    if (scope_shown_last(rendered, scope, s))
        return true;
    const int shown = scope_find(rendered, key);
    if (scope_shows(rendered, shown, scope, s))
        return true;
    const AttrRef binding = scope_record(scope, scope_entry(scope, s));
    return vector_push_grow(ctx->list, &binding) != nullptr &&
           scope_store_reference(rendered, scope, s, shown, ctx->depth);
}

bool is_named(const AttrRef &record, std::string_view name) {
    return static_cast<size_t>(record.qLength) == name.size() && std::memcmp(record.qName, name.data(), name.size()) == 0;
}

// Canonical XML 1.1 section 2.4: xml:lang and xml:space are inherited as a
// simple redeclaration; xml:base is fixed up, xml:id and the other xml:
// attributes are not inherited at all.
bool simple_inheritable(const AttrRef &record) { return is_named(record, "xml:lang") || is_named(record, "xml:space"); }

std::string_view value_of(const ScopeStack *scope, const ScopeEntry *e) {
    return {scope->names->data + e->value, static_cast<size_t>(e->valueLength)};
}

// Canonical XML 1.1 section 2.4 at the apex, every ancestor of which is left
// out of the subset. When an ancestor has an xml:base, the apex's becomes the
// values of the ancestors' (outermost first) and its own (if any) reduced
// from the innermost out, join-URI-References(outer, inner) at each step; an
// empty result is not written. The list holds the apex's records and what it
// inherits, in which no xml:base is inherited.
bool fix_up_xml_base(C14nContext *ctx) {
    const ScopeStack *scope = &ctx->inScope;
    int e = scope_find(scope, whole_name("xml:base", 8));
    if (e >= 0 && scope_entry(scope, e)->depth == ctx->depth)
        e = scope_entry(scope, e)->shadows;  // the apex's own: the ancestors' are behind it
    if (e < 0)
        return true;
    ItemVector *list = ctx->list;
    AttrRef *records = records_of(list);
    int mine = -1;
    for (int i = 0; i < list->count && mine < 0; ++i)
        if (records[i].kind == ATTR_XML && is_named(records[i], "xml:base"))
            mine = i;
    std::string_view value;
    if (mine >= 0) {
        value = {records[mine].value, static_cast<size_t>(records[mine].valueLength)};
    } else {
        value = value_of(scope, scope_entry(scope, e));
        e = scope_entry(scope, e)->shadows;
    }
    XmlBaseFold fold;
    bool ok = fold.start(value);
    for (; ok && e >= 0; e = scope_entry(scope, e)->shadows)
        ok = fold.join_outer(value_of(scope, scope_entry(scope, e)));
    ByteBuffer *joined = &ctx->xmlBase;
    if (!ok || !fold.finish(joined))
        return false;
    if (joined->length == 0) {
        // The order of the list is made later.
        if (mine >= 0)
            records[mine] = records[--list->count];
        return true;
    }
    if (mine >= 0) {
        records[mine].value = joined->data;
        records[mine].valueLength = joined->length;
        return true;
    }
    const AttrRef base{"xml:base", 8, joined->data, joined->length, XML_NAMESPACE, "base", "xml", ATTR_XML};
    return vector_push_grow(list, &base) != nullptr;
}

}  // namespace

bool namespaces_inclusive(C14nContext *ctx, bool apex) {
    ItemVector *list = ctx->list;
    ScopeStack *scope = &ctx->inScope;
    const int depth = ctx->depth;
    if (apex) {
        // The apex stores its own records first: the entries appended below
        // point into the stack's text, which must not move before they are
        // written. Storing the inherited ones again would change nothing.
        AttrRef *records = records_of(list);
        const int own = list->count;
        for (int i = 0; i < own; ++i)
            if ((is_declaration(records[i]) || records[i].kind == ATTR_XML) &&
                !scope_store(scope, records[i], depth))
                return false;
        // Everything in force from the ancestors, the apex's own records
        // winning, and no empty default namespace (section 4.8 of the
        // recommendation: the nearest ancestor's binding counts).
        int below = scope_count(scope);
        while (below > 0 && scope_entry(scope, below - 1)->depth >= depth)
            --below;
        for (int i = 0; i < below; ++i) {
            const ScopeEntry *e = scope_entry(scope, i);
            // An entry the apex stored hides the ancestors' one of its name,
            // so no record is appended twice.
            if (e->hidden)
                continue;
            const AttrRef record = scope_record(scope, e);
            if (std::strcmp(record.qName, "xmlns") == 0 && record.value[0] == '\0')
                continue;
            if (ctx->c14n11 && record.kind == ATTR_XML && !simple_inheritable(record))
                continue;
            if (vector_push_grow(list, &record) == nullptr)
                return false;
        }
        // The apex's own xmlns="" stays in scope (it hid an inherited default
        // above) but is not written: with no ancestor in the output there is
        // no default namespace for it to undeclare (section 4.8 of the
        // recommendation), as in a whole-document run.
        AttrRef *all = records_of(list);
        int kept = 0;
        for (int i = 0; i < list->count; ++i) {
            const AttrRef record = all[i];
            if (i < own && record.kind == ATTR_DECL && std::strcmp(record.qName, "xmlns") == 0 &&
                record.value[0] == '\0')
                continue;
            all[kept++] = record;
        }
        list->count = kept;
        return !ctx->c14n11 || fix_up_xml_base(ctx);
    }
    // Inherited xml:* attributes only matter to an apex still to come.
    const bool keepXml = (ctx->selMode == SELECT_SUBSET && !ctx->selFound) || ctx->selMode == SELECT_FILTER;
    AttrRef *records = records_of(list);
    int kept = 0;
    for (int i = 0; i < list->count; ++i) {
        const AttrRef &record = records[i];
        if (is_declaration(record) || (record.kind == ATTR_XML && keepXml)) {
            const NameKey key = whole_name(record.qName, static_cast<size_t>(record.qLength));
            const int found = scope_find(scope, key);
            // A declaration that repeats the binding in force adds nothing.
            if (is_declaration(record) && scope_same_value(scope, found, record))
                continue;
            if (!scope_store_keyed(scope, record, key, found, depth))
                return false;
        }
        if (kept != i)
            records[kept] = record;
        ++kept;
    }
    list->count = kept;
    return true;
}

bool namespaces_exclusive(C14nContext *ctx, const char *qName, int prefixLength, bool apex) {
    ItemVector *list = ctx->list;
    ScopeStack *scope = &ctx->inScope;
    ScopeStack *rendered = &ctx->rendered;
    const int depth = ctx->depth;
    const bool output = ctx->outputOn != 0;

    // Declarations made here enter the scope; only those in the prefix list
    // stay in the tag (and count as written for the descendants), the others
    // are written where their prefix is used.
    AttrRef *records = records_of(list);
    int kept = 0;
    for (int i = 0; i < list->count; ++i) {
        const AttrRef &record = records[i];
        if (is_declaration(record)) {
            const NameKey key = whole_name(record.qName, static_cast<size_t>(record.qLength));
            int found = scope_find(scope, key);
            if (!scope_same_value(scope, found, record)) {
                if (!scope_store_keyed(scope, record, key, found, depth))
                    return false;
                found = scope_count(scope) - 1;
            }
            if (!in_prefix_list(ctx, key))
                continue;
            const int shown = scope_find(rendered, key);
            if (scope_shows(rendered, shown, scope, found))
                continue;
            if (output && !scope_store_reference(rendered, scope, found, shown, depth))
                return false;
        }
        if (kept != i)
            records[kept] = record;
        ++kept;
    }
    list->count = kept;

    if (output) {
        // Prefixes visibly used by attributes; the list grows behind the
        // records walked. A prefix met again in the tag changes nothing: its
        // first attribute found it unbound or shown, or wrote it.
        const char *handled[8];
        size_t handledLength[8];
        int handledCount = 0;
        for (int i = 0; i < kept; ++i) {
            const char *prefix = records_of(list)[i].prefix;
            if (prefix[0] == '\0')
                continue;
            const size_t n = std::strlen(prefix);
            bool seen = false;
            for (int k = 0; k < handledCount && !seen; ++k)
                seen = handledLength[k] == n && std::memcmp(handled[k], prefix, n) == 0;
            if (seen)
                continue;
            if (handledCount < 8) {
                handled[handledCount] = prefix;
                handledLength[handledCount++] = n;
            }
            if (!render_binding(ctx, declaration_of(prefix, n)))
                return false;
        }
        // The element's own namespace: "xmlns:p" for p:name, else the default.
        const NameKey key =
            prefixLength > 0 ? declaration_of(qName, static_cast<size_t>(prefixLength)) : default_declaration();
        if (!render_binding(ctx, key))
            return false;
    }

    // At the apex every declaration of the prefix list in scope is written.
    if (apex) {
        const ScopeStack *names = &ctx->inclusivePrefixes;
        for (int i = 0; i < scope_count(names); ++i) {
            const ScopeEntry *e = scope_entry(names, i);
            if (!e->hidden && !render_binding(ctx, scope_key(names, e)))
                return false;
        }
    }
    return true;
}
