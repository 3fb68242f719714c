// Namespaces in XML 1.0: the declarations (and the xml: attributes) in force,
// and the resolution of element and attribute prefixes.
//
// The bindings in force live in one table, state->nsScope: key -> Binding,
// whose `previous` chain holds the bindings that the key's later
// declarations hide. An element that declares something has an own scope,
// key -> the Binding it pushed, which is undone when the element ends. So a
// lookup is one table probe and the memory is one record per declaration,
// however many declarations are in force and however deep the nesting:
// copying every binding into each declaring element instead would make a
// document of a few hundred kilobytes cost gigabytes.
#include "parser/parser_internal.h"

namespace {

// One declaration: its value (null for an undeclared default namespace) and
// the binding of the same key that it hides.
struct Binding {
    char *value;
    Binding *previous;
};

char *copy_string(const char *value) {
    const size_t n = std::strlen(value) + 1;
    char *copy = static_cast<char *>(parser_malloc(n));
    if (copy) std::memcpy(copy, value, n);
    return copy;
}

// Undoes one binding of an ending element (ownScope callback, context the
// state): its key goes back to the binding it hid.
int undo_binding(const char *key, void *value, void *context) {
    auto *b = static_cast<Binding *>(value);
    NameTable *bindings = static_cast<ParserState *>(context)->nsScope;
    if (b->previous) {
        (void)table_insert(bindings, key, b->previous);  // an existing key: no allocation
    } else {
        table_remove(bindings, key);
    }
    parser_mfree(b->value);
    parser_mfree(b);
    return TABLE_FREE_KEY;
}

// Binds key to value (null: undeclared) for the current element. A second
// binding of the same key on one element replaces the first.
[[nodiscard]] int store(XmlParser *parser, ElementFrame *frame, const char *key, const char *value) {
    ParserState *st = parser->state;
    char *copy = nullptr;
    if (value && !(copy = copy_string(value))) return report_error(parser, XERR_NO_MEMORY);
    if (auto *own = static_cast<Binding *>(table_lookup(frame->ownScope, key))) {
        parser_mfree(own->value);
        own->value = copy;
        return 1;
    }
    auto *b = static_cast<Binding *>(parser_malloc(sizeof(Binding)));
    if (!b) {
        parser_mfree(copy);
        return report_error(parser, XERR_NO_MEMORY);
    }
    b->value = copy;
    b->previous = static_cast<Binding *>(table_lookup(st->nsScope, key));
    if (!table_insert(frame->ownScope, key, b)) {
        parser_mfree(copy);
        parser_mfree(b);
        return report_error(parser, XERR_NO_MEMORY);
    }
    if (!table_insert(st->nsScope, key, b)) {
        // Keep the two tables in step: the element's end undoes what it holds.
        b->previous = nullptr;
        table_remove(frame->ownScope, key);
        parser_mfree(copy);
        parser_mfree(b);
        return report_error(parser, XERR_NO_MEMORY);
    }
    return 1;
}

// Takes a namespace declaration out of the attribute list (without
// PF_NSDECL_ATTRIBUTES, or a defaulted one that is ignored).
void drop_attribute(XmlParser *parser, int index) {
    ItemVector *list = parser->state->attributes;
    Attribute *a = static_cast<Attribute *>(stack_at(list, index));
    bytebuf_release(&a->nameStorage);
    bytebuf_release(&a->valueStorage);
    if (index == list->count - 1) {
        --list->count;
    } else {
        (void)vector_remove(list, index);
    }
}

// Appends n bytes of the buffer's own contents: through the scratch buffer,
// because the append may move (or give back) the storage they are read from.
[[nodiscard]] int append_own_copy(XmlParser *parser, ByteBuffer *storage, int n) {
    ByteBuffer *scratch = &parser->state->scratch;
    scratch->length = 0;
    if (!buffer_append(scratch, storage->data, n) || !buffer_append(storage, scratch->data, n) ||
        !bytebuf_push(storage, 0))
        return report_error(parser, XERR_NO_MEMORY);
    return 1;
}

ElementFrame *current_frame(XmlParser *parser) {
    return static_cast<ElementFrame *>(stack_top(parser->state->elements));
}

}  // namespace

const char *scope_lookup(const ParserState *state, const char *key) {
    if (!state->nsScope) return nullptr;
    const auto *b = static_cast<const Binding *>(table_lookup(state->nsScope, key));
    return b ? b->value : nullptr;
}

bool scope_declared_here(const ElementFrame *frame, const char *key) {
    return frame->ownScope && table_lookup(frame->ownScope, key) != nullptr;
}

void end_scope(XmlParser *parser, ElementFrame *frame) {
    if (!frame->ownScope) return;
    ParserState *st = parser->state;
    frame->ownScope->context = st;
    table_for_each(frame->ownScope, undo_binding);
    table_dispose(frame->ownScope, nullptr, 2);
    frame->ownScope = nullptr;
}

void release_bindings(XmlParser *parser) {
    ParserState *st = parser->state;
    if (!st->nsScope) return;
    // Every element has undone its bindings by now; what could be left is
    // freed with the table.
    table_dispose(st->nsScope, nullptr, 1);
    st->nsScope = nullptr;
}

int own_scope(XmlParser *parser, ElementFrame *frame) {
    if (frame->ownScope) return 1;
    ParserState *st = parser->state;
    if (!st->nsScope) {
        st->nsScope = table_create(BINDING_BUCKETS);
        if (!st->nsScope) return report_error(parser, XERR_NO_MEMORY);
    }
    frame->ownScope = table_create(SCOPE_BUCKETS);
    if (!frame->ownScope) return report_error(parser, XERR_NO_MEMORY);
    return 1;
}

int namespace_attribute(XmlParser *parser, int index, int colonOffset, int fromDefault, int *removed) {
    ParserState *st = parser->state;
    Attribute *a = static_cast<Attribute *>(stack_at(st->attributes, index));
    const char *q = a->qName;
    const bool keepDeclarations = (parser->flags & PF_NSDECL_ATTRIBUTES) != 0;
    *removed = 0;
    if (colonOffset == 0 && std::strcmp(q, "xmlns") == 0) {
        if (st->tagDeclaredDefault) {
            if (!fromDefault) return report_error(parser, XERR_DUPLICATE_ATTRIBUTE, "xmlns");
            drop_attribute(parser, index);
            *removed = 1;
            return 1;
        }
        st->tagDeclaredDefault = 1;
        ElementFrame *f = current_frame(parser);
        if (!own_scope(parser, f)) return 0;
        // An empty value undeclares the default namespace.
        if (!store(parser, f, "xmlns", a->value[0] ? a->value : nullptr)) return 0;
        if (keepDeclarations) {
            a->nsUri = XMLNS_NAMESPACE;
        } else {
            drop_attribute(parser, index);
            *removed = 1;
        }
        return 1;
    }
    if (colonOffset == 5 && std::strncmp(q, "xmlns", 5) == 0) {
        const char *prefix = q + 6;
        if (!a->value[0]) return report_error(parser, XERR_INVALID_ATTRIBUTE_VALUE, q);
        ElementFrame *f = current_frame(parser);
        if (!own_scope(parser, f)) return 0;
        if (scope_declared_here(f, prefix)) {
            if (!fromDefault) return report_error(parser, XERR_DUPLICATE_ATTRIBUTE, q);
            drop_attribute(parser, index);
            *removed = 1;
            return 1;
        }
        if (!store(parser, f, prefix, a->value)) return 0;
        if (keepDeclarations) {
            a->nsUri = XMLNS_NAMESPACE;
        } else {
            drop_attribute(parser, index);
            *removed = 1;
        }
        return 1;
    }
    if (colonOffset == 3 && std::strncmp(q, "xml", 3) == 0) {
        a->localName = q + 4;
        if (std::strcmp(q, "xml:id") == 0) {
            a->nsUri = XML_NAMESPACE;
            return 1;
        }
        if (std::strcmp(q, "xml:space") == 0 && std::strcmp(a->value, "default") != 0 &&
            std::strcmp(a->value, "preserve") != 0)
            return report_error(parser, XERR_INVALID_ATTRIBUTE_VALUE, q);
        ElementFrame *f = current_frame(parser);
        if (!own_scope(parser, f)) return 0;
        if (!store(parser, f, q, a->value)) return 0;
        a->nsUri = XML_NAMESPACE;
        return 1;
    }
    if (colonOffset > 0) {
        const size_t qLength = std::strlen(q);
        if (fromDefault) {
            a->prefix = q + qLength + 1;  // the declaration keeps the prefix copy after the name
        } else {
            if (!append_own_copy(parser, &a->nameStorage, colonOffset)) return 0;
            a->qName = a->nameStorage.data;
            a->prefix = a->qName + qLength + 1;
        }
        a->localName = a->qName + colonOffset + 1;
        st->tagHasPrefixedAttribute = 1;
    }
    return 1;
}

int resolve_element(XmlParser *parser, ElementFrame *frame, int nameLength, int colonOffset) {
    ParserState *st = parser->state;
    if (colonOffset > 0) {
        if (!append_own_copy(parser, &frame->nameStorage, nameLength)) return 0;
        frame->qName = frame->nameStorage.data;
        char *copy = frame->nameStorage.data + nameLength + 1;
        copy[colonOffset] = 0;
        frame->prefix = copy;
        frame->localName = copy + colonOffset + 1;
        if (std::strcmp(frame->prefix, "xml") == 0) return report_error(parser, XERR_INVALID_NAME);
        const char *uri = scope_lookup(st, frame->prefix);
        if (!uri) return report_error(parser, XERR_UNDEFINED_PREFIX, frame->prefix);
        frame->nsUri = uri;
        return 1;
    }
    if (const char *uri = scope_lookup(st, "xmlns")) {
        frame->nsUri = uri;
        frame->localName = frame->qName;
    }
    return 1;
}

int resolve_attribute_prefixes(XmlParser *parser) {
    ParserState *st = parser->state;
    for (int i = 0; i < st->attributes->count; ++i) {
        Attribute *a = static_cast<Attribute *>(stack_at(st->attributes, i));
        if (!a->prefix || !a->prefix[0]) continue;
        const char *uri = scope_lookup(st, a->prefix);
        if (!uri) return report_error(parser, XERR_UNDEFINED_PREFIX, a->prefix);
        a->nsUri = uri;
    }
    return 1;
}
