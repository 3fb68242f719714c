// Namespaces in XML 1.0: scopes of declarations (and of the xml: attributes
// in force), one table per element that declares something, and the
// resolution of element and attribute prefixes.
#include "parser/parser_internal.h"

namespace {

enum : char { MARK_INHERITED = 0, MARK_OWN = 1 };

char *marked_copy(const char *value, char mark) {
    const size_t n = std::strlen(value);
    char *copy = static_cast<char *>(parser_malloc(n + 2));
    if (!copy) return nullptr;
    copy[0] = mark;
    std::memcpy(copy + 1, value, n + 1);
    return copy;
}

int copy_entry(const char *key, void *value, void *context) {
    char *copy = marked_copy(static_cast<const char *>(value) + 1, MARK_INHERITED);
    if (!copy) return 1;
    if (!table_insert(static_cast<NameTable *>(context), key, copy)) {
        parser_mfree(copy);
        return 1;
    }
    return 0;
}

int free_entry(const char *, void *value, void *) {
    parser_mfree(value);
    return TABLE_FREE_KEY;
}

// Stores value under key with the own mark; an older value is freed.
[[nodiscard]] int store(XmlParser *parser, NameTable *scope, const char *key, const char *value) {
    char *copy = marked_copy(value, MARK_OWN);
    if (!copy) return report_error(parser, XERR_NO_MEMORY);
    void *old = table_insert(scope, key, copy);
    if (!old) {
        parser_mfree(copy);
        return report_error(parser, XERR_NO_MEMORY);
    }
    if (old != copy) parser_mfree(old);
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
    const char *v = static_cast<const char *>(table_lookup(state->nsScope, key));
    return v ? v + 1 : nullptr;
}

void release_scope(NameTable *scope) {
    if (scope) table_dispose(scope, free_entry, 1);
}

int own_scope(XmlParser *parser, ElementFrame *frame) {
    if (frame->ownScope) return 1;
    ParserState *st = parser->state;
    NameTable *scope = table_create(SCOPE_BUCKETS);
    if (!scope) return report_error(parser, XERR_NO_MEMORY);
    if (st->nsScope) {
        st->nsScope->context = scope;
        if (table_for_each(st->nsScope, copy_entry) != 0) {
            release_scope(scope);
            return report_error(parser, XERR_NO_MEMORY);
        }
    }
    frame->ownScope = scope;
    st->nsScope = scope;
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
        if (a->value[0]) {
            if (!store(parser, f->ownScope, "xmlns", a->value)) return 0;
        } else {
            parser_mfree(table_remove(f->ownScope, "xmlns"));  // undeclares the default namespace
        }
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
        const char *old = static_cast<const char *>(table_lookup(f->ownScope, prefix));
        if (old && old[0] == MARK_OWN) {
            if (!fromDefault) return report_error(parser, XERR_DUPLICATE_ATTRIBUTE, q);
            drop_attribute(parser, index);
            *removed = 1;
            return 1;
        }
        if (!store(parser, f->ownScope, prefix, a->value)) return 0;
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
        if (!store(parser, f->ownScope, q, a->value)) return 0;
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
