// The scope stacks: entries with the depth that stored them, their text,
// the hashed index that a tag with many names switches on, and the stacks of
// references that record which bindings the output shows.
#include <climits>
#include <cstdint>
#include <cstring>

#include "c14n/scope_stack.h"
#include "base/memory.h"
#include "base/keyed_hash.h"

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
    return stack->entries + index;
}

// Below this many entries a scan is as fast as the index.
constexpr int INDEX_THRESHOLD = 32;

const char *entry_name(const ScopeStack *stack, const ScopeEntry *e) { return stack->names->data + e->qName; }

NameKey key_of(const ScopeStack *stack, const ScopeEntry *e) {
    const int head = e->prefixed ? PREFIXED_HEAD : 0;
    return NameKey{entry_name(stack, e) + head, e->qLength - head, e->prefixed, e->hash, is_default(*e),
                   stack->index != nullptr};
}

// Sets the hashes of the entries from first on. Only the index needs them,
// so a stack hashes its entries when it takes one, and each entry after.
void hash_entries(ScopeStack *stack, int first) {
    for (int i = first; i < stack->count; ++i) {
        ScopeEntry *e = entry_at(stack, i);
        const int head = e->prefixed ? PREFIXED_HEAD : 0;
        e->hash = name_hash(e->prefixed, entry_name(stack, e) + head, static_cast<size_t>(e->qLength - head));
    }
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
    for (int i = 0; i < stack->count; ++i)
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

// Moves an array of the stack that has outgrown it to a heap block of
// bytes (its first `used` bytes kept): the stack's own array is copied,
// a heap block resized. Null when memory runs out, the array as it was.
void *grow_array(void *array, const void *own, size_t used, size_t bytes) {
    if (array != own)
        return ordel_realloc(array, bytes);
    void *block = ordel_malloc(bytes);
    if (block != nullptr)
        std::memcpy(block, array, used);
    return block;
}

// The larger of least and half as much again as capacity, within INT_MAX.
bool grown_capacity(int capacity, long long least, int *grown) {
    long long n = capacity + capacity / 2;
    if (n < least)
        n = least;
    if (n > INT_MAX)
        return false;
    *grown = static_cast<int>(n);
    return true;
}

// Makes room for n more bytes of text.
bool reserve_text(ScopeStack *stack, size_t n) {
    ByteBuffer *text = &stack->text;
    if (n > static_cast<size_t>(INT_MAX - text->length)) [[unlikely]]
        return false;
    const long long needed = static_cast<long long>(text->length) + static_cast<long long>(n);
    if (needed <= text->capacity) [[likely]]
        return true;
    int capacity = 0;
    if (!grown_capacity(text->capacity, needed, &capacity))
        return false;
    char *data = static_cast<char *>(grow_array(text->data, stack->firstText, static_cast<size_t>(text->length),
                                                static_cast<size_t>(capacity)));
    if (data == nullptr) [[unlikely]]
        return false;
    text->data = data;
    text->capacity = capacity;
    return true;
}

// Makes room for one more entry.
bool reserve_entry(ScopeStack *stack) {
    if (stack->count < stack->capacity)
        return true;
    int capacity = 0;
    if (!grown_capacity(stack->capacity, stack->count + 1LL, &capacity) ||
        static_cast<size_t>(capacity) > SIZE_MAX / sizeof(ScopeEntry))
        return false;
    auto *entries = static_cast<ScopeEntry *>(grow_array(stack->entries, stack->firstEntries,
                                                         static_cast<size_t>(stack->count) * sizeof(ScopeEntry),
                                                         static_cast<size_t>(capacity) * sizeof(ScopeEntry)));
    if (entries == nullptr) [[unlikely]]
        return false;
    stack->entries = entries;
    stack->capacity = capacity;
    return true;
}

// Appends s and its NUL (room reserved); returns its offset.
int put_text(ByteBuffer *text, const char *s, size_t n) {
    const int offset = text->length;
    copy_bytes(text->data + offset, s, n + 1);
    text->length += static_cast<int>(n + 1);
    return offset;
}

// push_entry with growth and the index.
bool push_entry_slow(ScopeStack *stack, const ScopeEntry &entry, int textLength) {
    if (!reserve_entry(stack)) [[unlikely]] {
        stack->text.length = textLength;
        return false;
    }
    stack->entries[stack->count++] = entry;
    if (entry.shadows >= 0)
        entry_at(stack, entry.shadows)->hidden = 1;
    const int count = stack->count;
    if (is_default(entry))
        stack->defaultTop = count - 1;
    if (stack->index == nullptr && count <= INDEX_THRESHOLD)
        return true;
    hash_entries(stack, stack->index == nullptr ? 0 : count - 1);
    if (stack->index == nullptr || count > stack->indexSize / 2) {
        int size = stack->indexSize > 0 ? stack->indexSize : 2 * INDEX_THRESHOLD;
        while (size / 2 < count && size <= INT_MAX / 4)
            size *= 2;
        if (size / 2 < count || !index_build(stack, size)) [[unlikely]] {
            // Without the index the entry cannot be found: take it back.
            --stack->count;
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
    const int count = stack->count;
    if (count >= stack->capacity || stack->index != nullptr || count >= INDEX_THRESHOLD) [[unlikely]]
        return push_entry_slow(stack, entry, textLength);
    stack->entries[count] = entry;
    stack->count = count + 1;
    if (entry.shadows >= 0)
        entry_at(stack, entry.shadows)->hidden = 1;
    if (is_default(entry))
        stack->defaultTop = count;
    return true;
}

}  // namespace

bool scope_create(ScopeStack *stack) {
    stack->names = &stack->text;
    // The base table: no default namespace at the top of the document.
    const AttrRef none{"xmlns", 5, "", 0, XMLNS_NAMESPACE, "", "", ATTR_DECL};
    return scope_store(stack, none, 0);
}

bool scope_create_set(ScopeStack *stack) {
    stack->names = &stack->text;
    return true;
}

bool scope_create_references(ScopeStack *stack, ScopeStack *target) {
    stack->names = &target->text;
    return scope_store_reference(stack, target, 0, -1, 0);
}

void scope_release(ScopeStack *stack) {
    ordel_free(stack->index);
    stack->index = nullptr;
    stack->indexSize = 0;
    if (stack->entries != stack->firstEntries)
        ordel_free(stack->entries);
    stack->entries = stack->firstEntries;
    stack->count = 0;
    stack->capacity = SCOPE_FIRST_ENTRIES;
    if (stack->text.data != stack->firstText)
        ordel_free(stack->text.data);
    stack->text = ByteBuffer{SCOPE_FIRST_TEXT, SCOPE_FIRST_TEXT, 0, stack->firstText};
}

void scope_close_slow(ScopeStack *stack, int depth) {
    int i = stack->count - 1;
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
    stack->count = i + 1;
}

bool scope_store(ScopeStack *stack, const AttrRef &record, int depth) {
    const NameKey key = whole_name(record.qName, static_cast<size_t>(record.qLength));
    return scope_store_keyed(stack, record, key, scope_find(stack, key), depth);
}

bool scope_store_keyed(ScopeStack *stack, const AttrRef &record, const NameKey &key, int shadows, int depth) {
    ScopeEntry entry;
    entry.qLength = key.length + (key.prefixed ? PREFIXED_HEAD : 0);
    entry.prefixed = key.prefixed;
    entry.shownBy = -1;
    entry.hash = 0;  // hash_entries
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
    if (!reserve_text(stack, total)) [[unlikely]]
        return false;
    entry.qName = put_text(&stack->text, record.qName, lengths[0]);
    entry.value = put_text(&stack->text, record.value, lengths[1]);
    entry.nsUri = put_text(&stack->text, record.nsUri, lengths[2]);
    entry.localName = put_text(&stack->text, record.localName, lengths[3]);
    entry.prefix = put_text(&stack->text, record.prefix, lengths[4]);
    return push_entry(stack, entry, textLength);
}

int scope_find(const ScopeStack *stack, const NameKey &key) {
    if (key.isDefault)
        return stack->defaultTop;
    if (stack->index != nullptr)
        return stack->index[index_slot(stack, key)];
    for (int i = stack->count - 1; i >= 0; --i)
        if (matches(stack, entry_at(stack, i), key))
            return i;
    return -1;
}

NameKey scope_key(const ScopeStack *stack, const ScopeEntry *entry) { return key_of(stack, entry); }

bool scope_same_value(const ScopeStack *stack, int found, const AttrRef &record) {
    if (found < 0)
        return false;
    const ScopeEntry *e = entry_at(stack, found);
    return e->valueLength == record.valueLength &&
           std::memcmp(stack->names->data + e->value, record.value, static_cast<size_t>(record.valueLength)) == 0;
}

bool scope_store_reference(ScopeStack *stack, ScopeStack *target, int source, int shadows, int depth) {
    ScopeEntry *from = entry_at(target, source);
    ScopeEntry entry = *from;
    from->shownBy = stack->count;
    entry.shadows = shadows;
    entry.hidden = 0;
    entry.depth = depth;
    entry.source = source;
    return push_entry(stack, entry, stack->text.length);
}
