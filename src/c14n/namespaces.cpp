// Which namespace declarations and inherited xml:* attributes a start tag
// carries: Canonical XML 1.0 section 2.3 / 4.8 for inclusive runs, Exclusive
// XML Canonicalization 1.0 section 3 for exclusive runs; and the scope stacks
// both keep.
#include <climits>
#include <cstdint>
#include <cstring>

#include "c14n/context.h"
#include "ordelcore/memory.h"
#include "parser/keyed_hash.h"

namespace {

// The names come from the document and the prefix list from the sender, so
// the index of a stack with many names is hashed with the process's secret
// key: crafted names cannot pile into one probe run. A scan compares lengths
// and bytes. The name of a prefix's declaration ("xmlns:" + text) is hashed
// as its text under a key of its own.
uint32_t name_hash(int prefixed, const char *text, size_t n) {
    const HashKey &process = process_hash_key();
    const HashKey key{process.k0, prefixed ? ~process.k1 : process.k1};
    const uint64_t h = keyed_hash(key, text, n);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// The bytes of "xmlns:" that begin the name of every prefix's declaration.
constexpr int PREFIXED_HEAD = 6;

bool is_prefixed_declaration(const char *name, size_t n) {
    return n > PREFIXED_HEAD && std::memcmp(name, "xmlns:", PREFIXED_HEAD) == 0;
}

// A name to look up. The name of a prefix's declaration is held as the
// prefix, so that "xmlns:" and the prefix need not be joined. Its hash (that
// of the whole name) is only needed for the index and for a name stored, so
// it is computed on first use.
struct NameKey {
    const char *text;  // the prefix, or the whole name
    int length;        // of text
    int prefixed;      // 1: the name is "xmlns:" followed by text
    mutable uint32_t hash;
    int isDefault;     // the name is "xmlns"
    mutable int hashed;
};

// "xmlns:" followed by the first n bytes of prefix.
NameKey declaration_of(const char *prefix, size_t n) { return NameKey{prefix, static_cast<int>(n), 1, 0, 0, 0}; }

NameKey whole_name(const char *name, size_t n) {
    if (is_prefixed_declaration(name, n))
        return declaration_of(name + PREFIXED_HEAD, n - PREFIXED_HEAD);
    return NameKey{name, static_cast<int>(n), 0, 0, n == 5 && std::memcmp(name, "xmlns", 5) == 0, 0};
}

NameKey whole_name(const char *name) { return whole_name(name, std::strlen(name)); }

// The name of the default namespace's declaration (a new key each time: its
// hash is filled in on use).
NameKey default_declaration() { return NameKey{"xmlns", 5, 0, 0, 1, 0}; }

uint32_t key_hash(const NameKey &key) {
    if (!key.hashed) {
        key.hash = name_hash(key.prefixed, key.text, static_cast<size_t>(key.length));
        key.hashed = 1;
    }
    return key.hash;
}

// Only declarations have the kind, and of them only "xmlns" is unprefixed.
bool is_default(const ScopeEntry &e) { return e.kind == ATTR_DECL && !e.prefixed && e.qLength == 5; }

ScopeEntry *entry_at(const ScopeStack *stack, int index) {
    return reinterpret_cast<ScopeEntry *>(stack->entries->items) + index;
}

// Below this many entries a scan is as fast as the index.
constexpr int INDEX_THRESHOLD = 32;

const char *entry_name(const ScopeStack *stack, const ScopeEntry *e) { return stack->names->data + e->qName; }

NameKey key_of(const ScopeStack *stack, const ScopeEntry *e) {
    const int head = e->prefixed ? PREFIXED_HEAD : 0;
    return NameKey{entry_name(stack, e) + head, e->qLength - head, e->prefixed, e->hash, is_default(*e), 1};
}

bool matches(const ScopeStack *stack, const ScopeEntry *e, const NameKey &key) {
    if (e->prefixed != key.prefixed || e->qLength != key.length + (key.prefixed ? PREFIXED_HEAD : 0))
        return false;
    const char *name = entry_name(stack, e) + (key.prefixed ? PREFIXED_HEAD : 0);
    // Prefixes are short: a loop costs less than the call.
    for (int i = 0; i < key.length; ++i)
        if (name[i] != key.text[i])
            return false;
    return true;
}

// The slot that holds the name, or the empty slot where it would go.
int index_slot(const ScopeStack *stack, const NameKey &key) {
    const int mask = stack->indexSize - 1;
    const uint32_t hash = key_hash(key);
    for (int slot = static_cast<int>(hash & static_cast<uint32_t>(mask));; slot = (slot + 1) & mask) {
        const int i = stack->index[slot];
        if (i < 0)
            return slot;
        const ScopeEntry *e = entry_at(stack, i);
        if (e->hash == hash && matches(stack, e, key))
            return slot;
    }
}

// Rebuilds the index with size slots from the entries; later entries of a
// name replace earlier ones, so each name maps to the one in force.
bool index_build(ScopeStack *stack, int size) {
    int *index = static_cast<int *>(ordel_malloc(static_cast<size_t>(size) * sizeof(int)));
    if (index == nullptr) [[unlikely]]
        return false;
    ordel_free(stack->index);
    stack->index = index;
    stack->indexSize = size;
    for (int slot = 0; slot < size; ++slot)
        index[slot] = -1;
    for (int i = 0; i < stack->entries->count; ++i)
        index[index_slot(stack, key_of(stack, entry_at(stack, i)))] = i;
    return true;
}

// Empties a slot, moving later entries of the probe run back so that every
// entry stays reachable from its home slot.
void index_erase(ScopeStack *stack, int slot) {
    const int mask = stack->indexSize - 1;
    int hole = slot;
    for (int j = (hole + 1) & mask; stack->index[j] >= 0; j = (j + 1) & mask) {
        const int home = static_cast<int>(entry_at(stack, stack->index[j])->hash & static_cast<uint32_t>(mask));
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays)
            continue;
        stack->index[hole] = stack->index[j];
        hole = j;
    }
    stack->index[hole] = -1;
}

// The index of the entry in force for the name, or -1.
int lookup_index(const ScopeStack *stack, const NameKey &key) {
    if (key.isDefault)
        return stack->defaultTop;
    if (stack->index != nullptr)
        return stack->index[index_slot(stack, key)];
    for (int i = stack->entries->count - 1; i >= 0; --i)
        if (matches(stack, entry_at(stack, i), key))
            return i;
    return -1;
}

// Makes room for n more bytes of text.
bool reserve_text(ByteBuffer *text, size_t n) {
    if (n > static_cast<size_t>(INT_MAX - text->length)) [[unlikely]]
        return false;
    return bytebuf_reserve(text, static_cast<int>(n)) != nullptr;
}

// Appends s and its NUL (room reserved); returns its offset.
int put_text(ByteBuffer *text, const char *s, size_t n) {
    const int offset = text->length;
    copy_bytes(text->data + offset, s, n + 1);
    text->length += static_cast<int>(n + 1);
    return offset;
}

bool same_value(const ScopeStack *stack, int found, const char *value) {
    return found >= 0 && std::strcmp(stack->names->data + entry_at(stack, found)->value, value) == 0;
}

// Whether the entry found in a stack of references (or -1) shows the value of
// the target's entry at index source.
bool shows(const ScopeStack *stack, int found, const ScopeStack *target, int source) {
    if (found < 0)
        return false;
    const ScopeEntry *e = entry_at(stack, found);
    if (e->source == source)
        return true;
    const ScopeEntry *t = entry_at(target, source);
    return e->valueLength == t->valueLength &&
           std::memcmp(stack->names->data + e->value, stack->names->data + t->value,
                       static_cast<size_t>(t->valueLength)) == 0;
}

// "xmlns" and "xmlns:p" in the xmlns namespace; a name such as "xmlnsfoo" is
// an ordinary attribute (Namespaces in XML 1.0 section 3).
inline bool is_declaration(const AttrRef &record) { return record.kind == ATTR_DECL && begins_with_xmlns(record.qName); }

AttrRef *records_of(ItemVector *list) { return reinterpret_cast<AttrRef *>(list->items); }

// The set is hashed like the scope stacks: the list comes from the signature,
// so from the sender, and each declaration of the document is looked up.
bool in_prefix_list(const C14nContext *ctx, const NameKey &key) {
    return ctx->inclusivePrefixes.entries->count > 0 && lookup_index(&ctx->inclusivePrefixes, key) >= 0;
}

// push_entry with growth and the index.
bool push_entry_slow(ScopeStack *stack, const ScopeEntry &entry, int textLength) {
    ItemVector *entries = stack->entries;
    if (entries->count < entries->capacity)
        reinterpret_cast<ScopeEntry *>(entries->items)[entries->count++] = entry;
    else if (vector_push(entries, &entry) == nullptr) [[unlikely]] {
        stack->text.length = textLength;
        return false;
    }
    if (entry.shadows >= 0)
        entry_at(stack, entry.shadows)->hidden = 1;
    const int count = stack->entries->count;
    if (is_default(entry))
        stack->defaultTop = count - 1;
    if (stack->index == nullptr && count <= INDEX_THRESHOLD)
        return true;
    if (stack->index == nullptr || count > stack->indexSize / 2) {
        int size = stack->indexSize > 0 ? stack->indexSize : 2 * INDEX_THRESHOLD;
        while (size / 2 < count && size <= INT_MAX / 4)
            size *= 2;
        if (size / 2 < count || !index_build(stack, size)) [[unlikely]] {
            // Without the index the entry cannot be found: take it back.
            --stack->entries->count;
            stack->text.length = textLength;
            if (entry.shadows >= 0)
                entry_at(stack, entry.shadows)->hidden = 0;
            if (is_default(entry))
                stack->defaultTop = entry.shadows;
            return false;
        }
        return true;
    }
    stack->index[index_slot(stack, key_of(stack, entry_at(stack, count - 1)))] = count - 1;
    return true;
}

// Appends the entry, whose text (if any) begins at textLength, and makes it
// the one in force for its name in place of shadows (or -1). Inline while
// there is room and no index to update.
inline bool push_entry(ScopeStack *stack, const ScopeEntry &entry, int textLength) {
    ItemVector *entries = stack->entries;
    const int count = entries->count;
    if (count >= entries->capacity || stack->index != nullptr || count >= INDEX_THRESHOLD) [[unlikely]]
        return push_entry_slow(stack, entry, textLength);
    reinterpret_cast<ScopeEntry *>(entries->items)[count] = entry;
    entries->count = count + 1;
    if (entry.shadows >= 0)
        entry_at(stack, entry.shadows)->hidden = 1;
    if (is_default(entry))
        stack->defaultTop = count;
    return true;
}

// scope_store with the name's key (whose length is the qName's) and its
// current entry (or -1) already looked up by the caller.
bool store_entry(ScopeStack *stack, const AttrRef &record, const NameKey &key, int shadows, int depth) {
    ScopeEntry entry;
    entry.qLength = key.length + (key.prefixed ? PREFIXED_HEAD : 0);
    entry.prefixed = key.prefixed;
    entry.shownBy = -1;
    entry.hash = key_hash(key);
    entry.kind = record.kind;
    entry.shadows = shadows;
    entry.hidden = 0;
    entry.depth = depth;
    entry.source = -1;
    const int textLength = stack->text.length;
    const size_t lengths[5] = {static_cast<size_t>(entry.qLength), static_cast<size_t>(record.valueLength),
                               std::strlen(record.nsUri), std::strlen(record.localName),
                               std::strlen(record.prefix)};
    entry.valueLength = record.valueLength;
    const size_t total = lengths[0] + lengths[1] + lengths[2] + lengths[3] + lengths[4] + 5;
    if (!reserve_text(&stack->text, total)) [[unlikely]]
        return false;
    entry.qName = put_text(&stack->text, record.qName, lengths[0]);
    entry.value = put_text(&stack->text, record.value, lengths[1]);
    entry.nsUri = put_text(&stack->text, record.nsUri, lengths[2]);
    entry.localName = put_text(&stack->text, record.localName, lengths[3]);
    entry.prefix = put_text(&stack->text, record.prefix, lengths[4]);
    return push_entry(stack, entry, textLength);
}

// Stores in a stack of references the target's entry at index source, in
// place of shadows (or -1).
bool store_reference(ScopeStack *stack, ScopeStack *target, int source, int shadows, int depth) {
    ScopeEntry *from = entry_at(target, source);
    ScopeEntry entry = *from;
    from->shownBy = stack->entries->count;
    entry.shadows = shadows;
    entry.hidden = 0;
    entry.depth = depth;
    entry.source = source;
    return push_entry(stack, entry, stack->text.length);
}

// Exclusive runs: writes on this tag the binding in force for the name unless
// an output ancestor (or this tag) already shows it.
bool render_binding(C14nContext *ctx, const NameKey &key) {
    ScopeStack *scope = &ctx->inScope;
    ScopeStack *rendered = &ctx->rendered;
    const int s = lookup_index(scope, key);
    if (s < 0)
        return true;
    // Most often the reference stored last for the binding is still the one
    // in force for its name.
    const int last = entry_at(scope, s)->shownBy;
    if (last >= 0 && last < rendered->entries->count) {
        const ScopeEntry *r = entry_at(rendered, last);
        if (r->source == s && !r->hidden)
            return true;
    }
    const int shown = lookup_index(rendered, key);
    if (shows(rendered, shown, scope, s))
        return true;
    const AttrRef binding = scope_record(scope, entry_at(scope, s));
    return vector_push_grow(ctx->list, &binding) != nullptr &&
           store_reference(rendered, scope, s, shown, ctx->depth);
}

}  // namespace

bool scope_create(ScopeStack *stack) {
    stack->entries = vector_create(16, sizeof(ScopeEntry));
    bytebuf_init(&stack->text, 256);
    stack->names = &stack->text;
    if (stack->entries == nullptr)
        return false;
    // The base table: no default namespace at the top of the document.
    const AttrRef none{"xmlns", 5, "", 0, XMLNS_NAMESPACE, "", "", ATTR_DECL};
    return scope_store(stack, none, 0);
}

bool scope_create_set(ScopeStack *stack) {
    stack->entries = vector_create(16, sizeof(ScopeEntry));
    bytebuf_init(&stack->text, 256);
    stack->names = &stack->text;
    return stack->entries != nullptr;
}

bool scope_create_references(ScopeStack *stack, ScopeStack *target) {
    stack->entries = vector_create(16, sizeof(ScopeEntry));
    bytebuf_init(&stack->text, 16);
    stack->names = &target->text;
    return stack->entries != nullptr && store_reference(stack, target, 0, -1, 0);
}

void scope_release(ScopeStack *stack) {
    ordel_free(stack->index);
    stack->index = nullptr;
    stack->indexSize = 0;
    vector_free(stack->entries);
    bytebuf_release(&stack->text);
    stack->entries = nullptr;
}

void scope_close_slow(ScopeStack *stack, int depth) {
    int i = stack->entries->count - 1;
    for (; i > 0; --i) {
        const ScopeEntry *e = entry_at(stack, i);
        if (e->depth < depth)
            break;
        if (stack->index != nullptr) {
            const int slot = index_slot(stack, key_of(stack, e));
            if (e->shadows >= 0)
                stack->index[slot] = e->shadows;
            else
                index_erase(stack, slot);
        }
        if (e->shadows >= 0)
            entry_at(stack, e->shadows)->hidden = 0;
        if (is_default(*e))
            stack->defaultTop = e->shadows;
        // An entry's own text begins with its qName, after the text of the
        // entries before it.
        if (e->source < 0)
            stack->text.length = e->qName;
    }
    stack->entries->count = i + 1;
}

bool scope_store(ScopeStack *stack, const AttrRef &record, int depth) {
    const NameKey key = whole_name(record.qName);
    return store_entry(stack, record, key, lookup_index(stack, key), depth);
}

const ScopeEntry *scope_lookup(const ScopeStack *stack, const char *qName) {
    const int i = lookup_index(stack, whole_name(qName));
    return i < 0 ? nullptr : entry_at(stack, i);
}

AttrRef scope_record(const ScopeStack *stack, const ScopeEntry *entry) {
    const char *text = stack->names->data;
    return AttrRef{text + entry->qName,     entry->qLength,      text + entry->value, entry->valueLength,
                   text + entry->nsUri,     text + entry->localName, text + entry->prefix, entry->kind};
}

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
        int below = scope->entries->count;
        while (below > 0 && entry_at(scope, below - 1)->depth >= depth)
            --below;
        for (int i = 0; i < below; ++i) {
            const ScopeEntry *e = entry_at(scope, i);
            // An entry the apex stored hides the ancestors' one of its name,
            // so no record is appended twice.
            if (e->hidden)
                continue;
            const AttrRef record = scope_record(scope, e);
            if (std::strcmp(record.qName, "xmlns") == 0 && record.value[0] == '\0')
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
        return true;
    }
    // Inherited xml:* attributes only matter to an apex still to come.
    const bool keepXml = ctx->selMode == SELECT_SUBSET && !ctx->selFound;
    AttrRef *records = records_of(list);
    int kept = 0;
    for (int i = 0; i < list->count; ++i) {
        const AttrRef &record = records[i];
        if (is_declaration(record) || (record.kind == ATTR_XML && keepXml)) {
            const NameKey key = whole_name(record.qName);
            const int found = lookup_index(scope, key);
            // A declaration that repeats the binding in force adds nothing.
            if (is_declaration(record) && same_value(scope, found, record.value))
                continue;
            if (!store_entry(scope, record, key, found, depth))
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
            const NameKey key = whole_name(record.qName);
            int found = lookup_index(scope, key);
            if (!same_value(scope, found, record.value)) {
                if (!store_entry(scope, record, key, found, depth))
                    return false;
                found = scope->entries->count - 1;
            }
            if (!in_prefix_list(ctx, key))
                continue;
            const int shown = lookup_index(rendered, key);
            if (shows(rendered, shown, scope, found))
                continue;
            if (output && !store_reference(rendered, scope, found, shown, depth))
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
        for (int i = 0; i < names->entries->count; ++i) {
            const ScopeEntry *e = entry_at(names, i);
            if (!e->hidden && !render_binding(ctx, key_of(names, e)))
                return false;
        }
    }
    return true;
}
