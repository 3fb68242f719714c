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
    AttrRef *binding = vector_add<AttrRef>(ctx->list);
    if (binding == nullptr)
        return false;
    *binding = scope_record(scope, scope_entry(scope, s));
    return scope_store_reference(rendered, scope, s, shown, ctx->depth);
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

bool is_empty_default(const AttrRef &record) {
    return record.kind == ATTR_DECL && std::strcmp(record.qName, "xmlns") == 0 && record.value[0] == '\0';
}

// The entry of the name of entry index in force at an ancestor's depth, or -1.
int in_force_at(const ScopeStack *scope, int index, int depth) {
    while (index >= 0 && scope_entry(scope, index)->depth > depth)
        index = scope_entry(scope, index)->shadows;
    return index;
}

// Whether a declaration need not be written because the written ancestor at
// shownDepth (0: none) shows the same binding: a namespace node is rendered
// unless that ancestor has one of its name and value; an empty default only
// undeclares the ancestor's non-empty one (Canonical XML 1.0 section 2.3).
// shown: the entry of its name in force at shownDepth, or -1.
bool shown_already(const ScopeStack *scope, int shown, const AttrRef &record, int shownDepth) {
    const bool present = shownDepth > 0 && shown >= 0;
    if (is_empty_default(record))
        return !present || scope_record(scope, scope_entry(scope, shown)).value[0] == '\0';
    return present && scope_same_value(scope, shown, record);
}

// The namespace step of an element whose parent does not show the
// namespaces in force for it: the apex of a subset (no written ancestor),
// and in a filter run also an element under a left-out parent or under a
// written one whose namespace nodes are left out. Every binding in force is
// written unless the written ancestor at shownDepth (0: none, or one whose
// namespace nodes are out) shows it; with inheritXml (the parent is left
// out), the nearest xml: attributes of every ancestor come too, written or
// not (section 2.4 of both recommendations; 1.1 takes xml:lang and
// xml:space only, and fixes up xml:base).
bool namespaces_from(C14nContext *ctx, int shownDepth, bool inheritXml) {
    ItemVector *list = ctx->list;
    ScopeStack *scope = &ctx->inScope;
    const int depth = ctx->depth;
    // The element stores its own records first: the entries appended below
    // point into the stack's text, which must not move before they are
    // written. Storing the inherited ones again would change nothing.
    AttrRef *records = records_of(list);
    const int own = list->count;
    for (int i = 0; i < own; ++i)
        if ((is_declaration(records[i]) || records[i].kind == ATTR_XML) && !scope_store(scope, records[i], depth))
            return false;
    // Everything in force from the ancestors, the element's own records
    // winning, and no empty default namespace unless it undeclares one shown
    // (section 4.8 of the recommendation: the nearest ancestor's binding
    // counts).
    int below = scope_count(scope);
    while (below > 0 && scope_entry(scope, below - 1)->depth >= depth)
        --below;
    for (int i = 0; i < below; ++i) {
        const ScopeEntry *e = scope_entry(scope, i);
        // An entry the element stored hides the ancestors' one of its name,
        // so no record is appended twice.
        if (e->hidden)
            continue;
        const AttrRef record = scope_record(scope, e);
        if (record.kind == ATTR_XML) {
            if (!inheritXml || (ctx->c14n11 && !simple_inheritable(record)))
                continue;
        } else if (shown_already(scope, in_force_at(scope, i, shownDepth), record, shownDepth)) {
            continue;
        }
        if (vector_push_grow(list, &record) == nullptr)
            return false;
    }
    // The element's own declarations by the same rule: its xmlns="" stays in
    // scope (it hid an inherited default above) but is written only to
    // undeclare a default shown, as in a whole-document run.
    AttrRef *all = records_of(list);
    int kept = 0;
    for (int i = 0; i < list->count; ++i) {
        const AttrRef record = all[i];
        if (i < own && is_declaration(record)) {
            const NameKey key = whole_name(record.qName, static_cast<size_t>(record.qLength));
            if (shown_already(scope, in_force_at(scope, scope_find(scope, key), shownDepth), record, shownDepth))
                continue;
        }
        all[kept++] = record;
    }
    list->count = kept;
    return !ctx->c14n11 || !inheritXml || fix_up_xml_base(ctx);
}

// Records of the list of one kind, or of every other.
void drop_records(ItemVector *list, bool declarations) {
    AttrRef *records = records_of(list);
    int kept = 0;
    for (int i = 0; i < list->count; ++i)
        if ((records[i].kind == ATTR_DECL) != declarations)
            records[kept++] = records[i];
    list->count = kept;
}

}  // namespace

int namespaces_filtered(C14nContext *ctx, const char *qName, int prefixLength, bool apex, unsigned verdict,
                        ShownAncestor shown) {
    ItemVector *list = ctx->list;
    const bool on = ctx->outputOn != 0;
    const bool withoutAttributes = on && (verdict & NODE_WITHOUT_ATTRIBUTES) != 0;
    const bool withoutNamespaces = on && (verdict & NODE_WITHOUT_NAMESPACES) != 0;
    if (withoutAttributes) {
        // An apex's own xml: attributes hide its ancestors' even when they
        // are out of the node-set themselves (Canonical XML 1.0 section
        // 2.4): not rendered here.
        for (int i = 0; i < list->count; ++i)
            if (!ctx->exclusive && apex && records_of(list)[i].kind == ATTR_XML)
                return -NODE_SET_FILTER_REFUSED;
        drop_records(list, false);
    }
    if (ctx->exclusive) {
        if (!withoutNamespaces)
            return namespaces_exclusive(ctx, qName, prefixLength, apex) ? 1 : 0;
        // Its prefixes are used but not declared here: a written descendant
        // would have to declare what an ancestor shows, which the stack of
        // what is shown does not tell.
        if (shown.depth > 0)
            return -NODE_SET_FILTER_REFUSED;
        ctx->outputOn = 0;
        const bool ok = namespaces_exclusive(ctx, qName, prefixLength, false);
        ctx->outputOn = 1;
        drop_records(list, true);
        return ok ? 1 : 0;
    }
    // Canonical XML 1.1 fixes up xml:base against the ancestors left out
    // up to the written one, which this step does not track.
    if (on && apex && shown.depth > 0 && ctx->c14n11 && scope_find(&ctx->inScope, whole_name("xml:base", 8)) >= 0)
        return -NODE_SET_UNDER_LEFT_OUT_PARENT;
    bool ok = true;
    if (!on || (!apex && shown.depth == ctx->depth - 1 && shown.namespaces))
        ok = list->count == 0 || namespaces_inclusive(ctx, false);
    else
        ok = namespaces_from(ctx, shown.namespaces ? shown.depth : 0, apex);
    if (ok && withoutNamespaces)
        drop_records(list, true);
    return ok ? 1 : 0;
}

bool namespaces_inclusive(C14nContext *ctx, bool apex) {
    ItemVector *list = ctx->list;
    ScopeStack *scope = &ctx->inScope;
    const int depth = ctx->depth;
    if (apex)
        return namespaces_from(ctx, 0, true);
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
