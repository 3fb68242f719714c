// Namespaces in XML 1.0: the declarations (and the xml: attributes) in force,
// and the resolution of element and attribute prefixes.
//
// The bindings an element pushes go on state->bindingStack, from which its
// end undoes them; the binding of a key in force is the last one pushed.
// While there are few, a lookup scans the stack from the top; past
// BINDING_SCAN_LIMIT they go into a table, state->nsScope: key -> Binding,
// whose `previous` chain holds the bindings that the key's later
// declarations hide, so that crafted names cannot make each lookup long. A
// binding records the depth of its element, so "declared here" is the same
// probe as any lookup. So the memory is one record per declaration, however
// many declarations are in force and however deep the nesting: copying every
// binding into each declaring element instead would make a document of a few
// hundred kilobytes cost gigabytes.
#include "parser/namespaces.h"

#include <cstdint>
#include <cstring>

#include "base/byte_scan.h"
#include "base/containers.h"
#include "parser/element_stack.h"
#include "parser/error_report.h"
#include "parser/parser_heap.h"
#include "parser/parser_state.h"
#include "parser/tag_builder.h"

namespace {

constexpr int BINDING_BUCKETS = 16;  // the bindings in force, at first (the table grows)
// Up to this many bindings on the stack a scan finds a key faster than the
// table, which a parse then never makes.
constexpr int BINDING_SCAN_LIMIT = 16;

// One declaration: its value (null for an undeclared default namespace), the
// binding of the same key that it hides, the depth of the element that made
// it, and its key (the NUL-terminated bytes right after the record), which
// the table of bindings borrows. A copied value follows the key in the same
// block, unless it replaced the first value of the binding.
}  // namespace

struct Binding {
    char *value;
    Binding *previous;
    int depth;
    int keySize;  // with its NUL
    const char *key() const { return reinterpret_cast<const char *>(this + 1); }
    const char *valueArea() const { return key() + keySize; }
};

namespace {

bool is_default_key(const char *key) { return std::strcmp(key, "xmlns") == 0; }

// Whether a binding of key can change what a prefix resolves to: every key
// but the qualified name of an xml: attribute (prefixes have no colon), so
// that xml:space or xml:lang on an element keeps the prefix cache.
bool binds_prefix(const char *key) { return !(key[0] == 'x' && key[1] == 'm' && key[2] == 'l' && key[3] == ':'); }

// A binding's namespace name is the parser's own constant for the two
// reserved names (so that a name resolved to one of them is known by its
// pointer, whatever prefix was bound to it), else a copy.
char *reserved_uri(const char *value) {
    if (std::strcmp(value, XML_NAMESPACE) == 0) return const_cast<char *>(XML_NAMESPACE);
    if (std::strcmp(value, XMLNS_NAMESPACE) == 0) return const_cast<char *>(XMLNS_NAMESPACE);
    return nullptr;
}

// The value in a block of its own, for a binding whose value is replaced.
char *copy_uri(const char *value) {
    if (char *reserved = reserved_uri(value)) return reserved;
    const size_t n = std::strlen(value) + 1;
    char *copy = static_cast<char *>(parser_malloc(n));
    if (copy) std::memcpy(copy, value, n);
    return copy;
}

void release_value(Binding *b) {
    char *uri = b->value;
    if (uri && uri != XML_NAMESPACE && uri != XMLNS_NAMESPACE && uri != b->valueArea()) parser_mfree(uri);
}

// The binding of key in force, or null.
Binding *find_binding(const ParserState *st, const char *key) {
    if (st->nsScope) return static_cast<Binding *>(table_lookup(st->nsScope, key));
    if (!st->bindingStack) return nullptr;
    Binding *const *stack = reinterpret_cast<Binding *const *>(st->bindingStack->items);
    for (int i = st->bindingStack->count - 1; i >= 0; --i)
        if (std::strcmp(stack[i]->key(), key) == 0) return stack[i];
    return nullptr;
}

// The table of the bindings on the stack, made when there are too many to
// scan: the first binding of each key puts the key in (its key is the one
// borrowed, and the last of its chain undone), the later ones replace the
// value. False when memory ran out; there is no table then.
bool make_binding_table(ParserState *st) {
    NameTable *table = table_create(BINDING_BUCKETS);
    if (!table) return false;
    table_configure(table, TABLE_BORROWED_KEYS, 0);
    Binding *const *stack = reinterpret_cast<Binding *const *>(st->bindingStack->items);
    for (int i = 0; i < st->bindingStack->count; ++i) {
        if (!table_insert(table, stack[i]->key(), stack[i])) {
            table_dispose(table, nullptr, 1);
            return false;
        }
    }
    st->nsScope = table;
    return true;
}

// Undoes one binding of an ending element: its key goes back to the binding
// it hid.
void undo_binding(ParserState *st, Binding *b) {
    if (binds_prefix(b->key())) st->bindingGeneration++;
    if (is_default_key(b->key())) {
        st->defaultBinding = b->previous;
        st->defaultUri = b->previous ? b->previous->value : nullptr;
    }
    if (NameTable *bindings = st->nsScope) {
        if (b->previous) {
            (void)table_insert(bindings, b->key(), b->previous);  // an existing key: no allocation
        } else {
            table_remove(bindings, b->key());
        }
    }
    release_value(b);
    parser_mfree(b);
}

// Binds key to value (null: undeclared) for the current element. A second
// binding of the same key on one element replaces the first.
[[nodiscard]] int store(XmlParser *parser, ElementFrame *frame, const char *key, const char *value) {
    ParserState *st = parser->state;
    if (binds_prefix(key)) st->bindingGeneration++;
    Binding *in = find_binding(st, key);
    const int depth = frame_depth(st, frame);
    if (in && in->depth == depth) {
        char *copy = nullptr;
        if (value && !(copy = copy_uri(value))) return report_error(parser, XERR_NO_MEMORY);
        release_value(in);
        in->value = copy;
        if (is_default_key(key)) st->defaultUri = copy;
        return 1;
    }
    char *reserved = value ? reserved_uri(value) : nullptr;
    const size_t keySize = std::strlen(key) + 1;
    const size_t valueSize = value && !reserved ? std::strlen(value) + 1 : 0;
    // Both strings are in the parser's memory already, so the sum cannot wrap.
    auto *b = static_cast<Binding *>(parser_malloc(sizeof(Binding) + keySize + valueSize));
    if (!b) return report_error(parser, XERR_NO_MEMORY);
    b->previous = in;
    b->depth = depth;
    b->keySize = static_cast<int>(keySize);
    std::memcpy(b + 1, key, keySize);
    if (valueSize > 0) {
        b->value = const_cast<char *>(b->valueArea());
        std::memcpy(b->value, value, valueSize);
    } else {
        b->value = reserved;  // null for an undeclared default namespace
    }
    auto **slot = static_cast<Binding **>(stack_push(st->bindingStack));
    if (!slot) {
        parser_mfree(b);
        return report_error(parser, XERR_NO_MEMORY);
    }
    *slot = b;
    // A new key is the binding's own: the binding that first binds a key is
    // the last of its chain to be undone, and its key leaves the table then.
    const bool stored = st->nsScope ? table_insert(st->nsScope, b->key(), b) != nullptr
                        : st->bindingStack->count <= BINDING_SCAN_LIMIT || make_binding_table(st);
    if (!stored) {
        stack_pop(st->bindingStack);
        parser_mfree(b);
        return report_error(parser, XERR_NO_MEMORY);
    }
    frame->ownBindings = 1;
    if (is_default_key(key)) {
        st->defaultBinding = b;
        st->defaultUri = b->value;
    }
    return 1;
}

// Takes a namespace declaration out of the attribute list (without
// PF_NSDECL_ATTRIBUTES, or a defaulted one that is ignored). It is the
// record just added: declarations are handled as they are read. Its strings
// stay in the tag's chunks until the tag ends.
void drop_attribute(XmlParser *parser) { drop_last_attribute(&parser->state->tag); }

ElementFrame *current_frame(XmlParser *parser) {
    return static_cast<ElementFrame *>(stack_top(parser->state->elements));
}

// The cache's key of a prefix of 1 to 8 bytes: byte i at bits 8i, the rest
// zero. It is put together in registers: a word copied in pieces and read
// back at once would wait for the stores. Overlapping reads put the same
// byte in the same place twice.
unsigned long long prefix_key(const char *prefix, int length) {
    const auto *p = reinterpret_cast<const unsigned char *>(prefix);
    if (length == 8) {
        unsigned long long key;
        std::memcpy(&key, p, 8);
        return key;
    }
    if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + length - 4, 4);
        return head | static_cast<unsigned long long>(tail) << (8 * (length - 4));
    }
    return p[0] | static_cast<unsigned long long>(p[length / 2]) << (8 * (length / 2)) |
           static_cast<unsigned long long>(p[length - 1]) << (8 * (length - 1));
}

// scope_lookup of a prefix (NUL-terminated, length bytes) through the cache
// of the last ones resolved: prefixes repeat from tag to tag. A prefix of up
// to eight bytes is its own key (no byte of a name is 0, so the padding
// cannot make two prefixes equal).
const char *lookup_prefix(ParserState *st, const char *prefix, int length) {
    PrefixCache &cache = st->prefixCache;
    if (cache.generation != st->bindingGeneration) {
        for (PrefixCache::Entry &e : cache.entries) e.key = 0;
        cache.generation = st->bindingGeneration;
    }
    const bool cacheable = length > 0 && length <= 8;
    unsigned long long key = 0;
    if (cacheable) {
        key = prefix_key(prefix, length);
        for (const PrefixCache::Entry &e : cache.entries)
            if (e.key == key) return e.uri;
    }
    const char *uri = scope_lookup(st, prefix);
    if (uri && cacheable) {
        PrefixCache::Entry &e = cache.entries[cache.next];
        cache.next = (cache.next + 1) % 4;
        e.key = key;
        e.uri = uri;
    }
    return uri;
}

}  // namespace

const char *scope_lookup(const ParserState *state, const char *key) {
    const Binding *b = find_binding(state, key);
    return b ? b->value : nullptr;
}

bool scope_declared_here(const ParserState *state, const ElementFrame *frame, const char *key) {
    if (!frame->ownBindings) return false;
    const Binding *b = find_binding(state, key);
    return b && b->depth == frame_depth(state, frame);
}

void end_scope(XmlParser *parser, ElementFrame *frame) {
    ParserState *st = parser->state;
    const int depth = frame_depth(st, frame);
    while (st->bindingStack->count > 0) {
        Binding *b = *static_cast<Binding **>(stack_top(st->bindingStack));
        if (b->depth != depth) break;
        undo_binding(st, b);
        stack_pop(st->bindingStack);
    }
    frame->ownBindings = 0;
}

void release_bindings(XmlParser *parser) {
    ParserState *st = parser->state;
    st->bindingGeneration++;  // nothing cached may outlive the table
    if (st->bindingStack) {
        vector_release_inline(st->bindingStack);
        st->bindingStack = nullptr;
    }
    st->defaultBinding = nullptr;
    st->defaultUri = nullptr;
    if (!st->nsScope) return;
    // Every element has undone its bindings by now; what could be left is
    // freed with the table.
    table_dispose(st->nsScope, nullptr, 1);
    st->nsScope = nullptr;
}

int own_scope(XmlParser *parser) {
    ParserState *st = parser->state;
    if (!st->bindingStack) st->bindingStack = vector_init_inline(&st->firstBindings);
    return 1;
}

namespace {

// A declaration whose binding is stored: in the list as an attribute of the
// xmlns namespace under PF_NSDECL_ATTRIBUTES, else out of it.
int declaration_stored(XmlParser *parser, Attribute *a, int *removed) {
    if (parser->flags & PF_NSDECL_ATTRIBUTES) {
        a->nsUri = XMLNS_NAMESPACE;
        a->kind = ATTR_DECL;
    } else {
        drop_attribute(parser);
        *removed = 1;
    }
    return 1;
}

}  // namespace

int namespace_attribute(XmlParser *parser, int index, int colonOffset, int nameLength, int fromDefault, int *removed) {
    ParserState *st = parser->state;
    Attribute *a = static_cast<Attribute *>(stack_at(st->tag.attributes, index));
    const char *q = a->qName;
    *removed = 0;
    if (colonOffset == 0 && q[0] == 'x' && std::strcmp(q, "xmlns") == 0) {
        if (st->tag.tagDeclaredDefault) {
            if (!fromDefault) return report_error(parser, XERR_DUPLICATE_ATTRIBUTE, "xmlns");
            drop_attribute(parser);
            *removed = 1;
            return 1;
        }
        st->tag.tagDeclaredDefault = 1;
        ElementFrame *f = current_frame(parser);
        if (!own_scope(parser)) return 0;
        // An empty value undeclares the default namespace.
        if (!store(parser, f, "xmlns", a->value[0] ? a->value : nullptr)) return 0;
        return declaration_stored(parser, a, removed);
    }
    if (colonOffset == 5 && std::strncmp(q, "xmlns", 5) == 0) {
        const char *prefix = q + 6;
        if (!a->value[0]) return report_error(parser, XERR_INVALID_ATTRIBUTE_VALUE, q);
        ElementFrame *f = current_frame(parser);
        if (!own_scope(parser)) return 0;
        if (scope_declared_here(parser->state, f, prefix)) {
            if (!fromDefault) return report_error(parser, XERR_DUPLICATE_ATTRIBUTE, q);
            drop_attribute(parser);
            *removed = 1;
            return 1;
        }
        if (!store(parser, f, prefix, a->value)) return 0;
        return declaration_stored(parser, a, removed);
    }
    if (colonOffset == 3 && std::strncmp(q, "xml", 3) == 0) {
        a->localName = q + 4;
        if (std::strcmp(q, "xml:id") == 0) {
            a->nsUri = XML_NAMESPACE;
            a->kind = ATTR_XML;
            return 1;
        }
        if (std::strcmp(q, "xml:space") == 0 && std::strcmp(a->value, "default") != 0 &&
            std::strcmp(a->value, "preserve") != 0)
            return report_error(parser, XERR_INVALID_ATTRIBUTE_VALUE, q);
        ElementFrame *f = current_frame(parser);
        if (!own_scope(parser)) return 0;
        if (!store(parser, f, q, a->value)) return 0;
        a->nsUri = XML_NAMESPACE;
        a->kind = ATTR_XML;
        return 1;
    }
    if (colonOffset > 0) {
        // The prefix copy follows the name's NUL (read_attribute and the
        // declaration of a default put it there).
        a->prefix = q + nameLength + 1;
        a->localName = q + colonOffset + 1;
        st->tag.tagHasPrefixedAttribute = 1;
    }
    return 1;
}

int resolve_element(XmlParser *parser, ElementFrame *frame, int nameLength, int colonOffset) {
    ParserState *st = parser->state;
    if (colonOffset > 0) {
        // read_start_tag left room for the copy behind the name.
        char *copy = const_cast<char *>(frame->qName) + nameLength + 1;
        copy_bytes(copy, frame->qName, static_cast<size_t>(nameLength) + 1);
        copy[colonOffset] = 0;
        frame->localStart = static_cast<unsigned>(colonOffset + 1);
        if (colonOffset == 3 && std::memcmp(copy, "xml", 3) == 0) return report_error(parser, XERR_INVALID_NAME);
        const char *uri = lookup_prefix(st, copy, colonOffset);
        if (!uri) return report_error(parser, XERR_UNDEFINED_PREFIX, copy);
        frame->nsUri = uri;
        return 1;
    }
    if (st->defaultUri) frame->nsUri = st->defaultUri;
    return 1;
}

int resolve_attribute_prefixes(XmlParser *parser) {
    ParserState *st = parser->state;
    for (int i = 0; i < st->tag.attributes->count; ++i) {
        Attribute *a = static_cast<Attribute *>(stack_at(st->tag.attributes, i));
        if (!a->prefix || !a->prefix[0]) continue;
        // The local name follows the prefix's colon in the qualified name.
        const char *uri = lookup_prefix(st, a->prefix, static_cast<int>(a->localName - a->qName) - 1);
        if (!uri) return report_error(parser, XERR_UNDEFINED_PREFIX, a->prefix);
        a->nsUri = uri;
        a->kind = uri == XMLNS_NAMESPACE ? ATTR_DECL : uri == XML_NAMESPACE ? ATTR_XML : ATTR_NS;
    }
    return 1;
}
