// The start tag being read: its attribute records' names checked for
// duplicates (a filter of one bit per name hash, then a scan, past
// ATTR_SCAN_LIMIT names an open-addressing set), the chunks that hold its
// strings, and the values left in the input buffer.
#include "parser/tag_builder.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "parser/parser_heap.h"

namespace {

constexpr int VALUE_TEXT_STEP = 128;
constexpr int LIST_KEEP_CAPACITY = 256;   // a longer attribute list is given back after its tag
constexpr int TAG_CHUNKS_KEPT = 4;        // a longer chain is cut back after its tag
constexpr int SET_FIRST_SIZE = 64;
constexpr int SET_KEEP_SIZE = 4096;       // a larger set is given back after its tag

const char *attribute_name_at(const TagBuilder *tag, int position) {
    return static_cast<const Attribute *>(stack_at(tag->attributes, position - 1))->qName;
}

bool same_name(const TagBuilder *tag, int position, unsigned hash, int length, const char *qName) {
    const AttributeKey &k = tag->attrKeys[position - 1];
    return k.hash == hash && k.length == length &&
           std::memcmp(attribute_name_at(tag, position), qName, static_cast<size_t>(length)) == 0;
}

// The slot of the name, or the empty slot where it would go.
int attribute_slot(const TagBuilder *tag, unsigned hash, int length, const char *qName) {
    const TagStore *set = &tag->store;
    const unsigned mask = static_cast<unsigned>(set->size - 1);
    for (unsigned slot = hash & mask;; slot = (slot + 1) & mask) {
        const int position = set->slots[slot];
        if (position == 0 || same_name(tag, position, hash, length, qName)) return static_cast<int>(slot);
    }
}

// Puts the attribute at index (its key stored) into the set: 1, 0 when the
// name is there already, -1 when memory ran out.
int attribute_set_insert(TagBuilder *tag, int index) {
    TagStore *set = &tag->store;
    if (2 * (set->count + 1) > set->size) {
        if (set->size > INT_MAX / 4) return -1;
        const int size = set->size ? 2 * set->size : SET_FIRST_SIZE;
        int *slots = static_cast<int *>(parser_calloc(static_cast<size_t>(size), sizeof(int)));
        if (!slots) return -1;
        int *old = set->slots;
        const int oldSize = set->size;
        set->slots = slots;
        set->size = size;
        for (int i = 0; i < oldSize; ++i) {
            if (!old[i]) continue;
            const AttributeKey &k = tag->attrKeys[old[i] - 1];
            slots[attribute_slot(tag, k.hash, k.length, attribute_name_at(tag, old[i]))] = old[i];
        }
        parser_mfree(old);
    }
    const AttributeKey &k = tag->attrKeys[index];
    const int slot = attribute_slot(tag, k.hash, k.length, attribute_name_at(tag, index + 1));
    if (set->slots[slot]) return 0;
    set->slots[slot] = index + 1;
    set->count++;
    return 1;
}

// The tag's strings are given up (its event was delivered).
void tag_reset(TagBuilder *tag) {
    TagStore *store = &tag->store;
    if (tag->tagChunk != store->first) {
        // A long tag: keep a few chunks of the usual size for the next one.
        TagChunk **link = &store->first;
        int kept = 0;
        while (TagChunk *c = *link) {
            if (kept < TAG_CHUNKS_KEPT && c->size == TAG_CHUNK_SIZE) {
                ++kept;
                link = &c->next;
            } else {
                *link = c->next;
                parser_mfree(c);
            }
        }
    }
    tag->tagChunk = store->first;
    tag->tagUsed = 0;
}

// Moves an array of the builder to a heap block of `bytes` (its first
// `used` bytes kept): a realloc once it is on the heap, a copy out of the
// builder's own array the first time. Null when memory runs out (the array
// is as it was).
void *grow_array(void *array, const void *own, size_t used, size_t bytes) {
    if (array != own) return parser_realloc(array, bytes);
    void *block = parser_malloc(bytes);
    if (block) std::memcpy(block, array, used);
    return block;
}

}  // namespace

int tag_builder_init(TagBuilder *tag, const void *owner) {
    *tag = TagBuilder{};
    tag->attrKeys = tag->firstKeys;
    tag->attrKeysCapacity = TAG_FIRST_CAPACITY;
    tag->inPlace = tag->firstInPlace;
    tag->inPlaceCapacity = TAG_FIRST_CAPACITY;
    bytebuf_init(&tag->valueText, VALUE_TEXT_STEP);
    name_hash_seed(owner, tag->seed);
    tag->attributes = vector_create(ATTRIBUTE_LIST_STEP, sizeof(Attribute));
    return tag->attributes != nullptr;
}

void tag_builder_release(TagBuilder *tag) {
    TagStore *store = &tag->store;
    while (TagChunk *c = store->first) {
        store->first = c->next;
        parser_mfree(c);
    }
    parser_mfree(store->slots);
    *store = TagStore{};
    tag->tagChunk = nullptr;
    tag->tagUsed = 0;
    if (tag->attrKeys != tag->firstKeys) parser_mfree(tag->attrKeys);
    tag->attrKeys = tag->firstKeys;
    tag->attrKeysCapacity = TAG_FIRST_CAPACITY;
    if (tag->inPlace != tag->firstInPlace) parser_mfree(tag->inPlace);
    tag->inPlace = tag->firstInPlace;
    tag->inPlaceCount = 0;
    tag->inPlaceCapacity = TAG_FIRST_CAPACITY;
    bytebuf_release(&tag->valueText);
    if (tag->attributes) vector_free(tag->attributes);
    tag->attributes = nullptr;
}

int attribute_name_add_slow(TagBuilder *tag, int index, int nameLength, unsigned hash) {
    if (index >= tag->attrKeysCapacity) {
        if (index > INT_MAX / 4) return -1;
        const int capacity = index < TAG_FIRST_CAPACITY ? TAG_FIRST_CAPACITY : 2 * index;
        auto *keys = static_cast<AttributeKey *>(
            grow_array(tag->attrKeys, tag->firstKeys, sizeof(AttributeKey) * static_cast<size_t>(tag->attrKeysCapacity),
                       sizeof(AttributeKey) * static_cast<size_t>(capacity)));
        if (!keys) return -1;
        tag->attrKeys = keys;
        tag->attrKeysCapacity = capacity;
    }
    const char *qName = attribute_name_at(tag, index + 1);
    tag->attrKeys[index] = AttributeKey{hash, nameLength};
    // The names of a usual tag pass a filter of one bit per hash (a scan
    // only when the bit is set); more go into the hash set.
    if (!tag->attrSetInUse) {
        if (index < ATTR_SCAN_LIMIT) {
            const unsigned bit = hash >> ATTR_FILTER_SHIFT;
            unsigned long long &word = tag->attrFilter[bit >> 6];
            const unsigned long long mask = 1ull << (bit & 63);
            if (word & mask) {
                for (int i = 0; i < index; ++i)
                    if (same_name(tag, i + 1, hash, nameLength, qName)) return 0;
            }
            word |= mask;
            return 1;
        }
        tag->attrSetInUse = 1;
        for (int i = 0; i < index; ++i)
            if (attribute_set_insert(tag, i) < 0) return -1;
    }
    return attribute_set_insert(tag, index);
}

int attribute_position(const TagBuilder *tag, const char *qName, int length) {
    const unsigned hash = name_hash(qName, static_cast<size_t>(length), tag->seed);
    if (tag->attrSetInUse)
        return tag->store.size > 0 ? tag->store.slots[attribute_slot(tag, hash, length, qName)] : 0;
    const ItemVector *list = tag->attributes;
    for (int i = 0; i < list->count; ++i)
        if (same_name(tag, i + 1, hash, length, qName)) return i + 1;
    return 0;
}

void drop_last_attribute(TagBuilder *tag) {
    const int index = tag->attributes->count - 1;
    if (index < 0) return;
    if (tag->inPlaceCount > 0 && tag->inPlace[2 * (tag->inPlaceCount - 1)] == index) --tag->inPlaceCount;
    tag->attributes->count = index;
}

void clear_attributes(TagBuilder *tag) {
    ItemVector *list = tag->attributes;
    if (tag->attrSetInUse) {
        TagStore *set = &tag->store;
        if (set->size > SET_KEEP_SIZE) {
            parser_mfree(set->slots);
            set->slots = nullptr;
            set->size = 0;
        } else if (set->slots) {  // null when its first allocation failed
            std::memset(set->slots, 0, static_cast<size_t>(set->size) * sizeof(int));
        }
        set->count = 0;
        tag->attrSetInUse = 0;
    }
    std::memset(tag->attrFilter, 0, sizeof tag->attrFilter);
    if (list->capacity > LIST_KEEP_CAPACITY) (void)vector_resize(list, 0);  // after a huge tag
    list->count = 0;
    tag->inPlaceCount = 0;
    tag_reset(tag);
}

char *tag_alloc_slow(TagBuilder *tag, size_t n) {
    TagChunk *current = tag->tagChunk;
    TagChunk *next = current ? current->next : nullptr;
    if (next && next->size >= n) {
        tag->tagChunk = next;
        tag->tagUsed = n;
        return next->data();
    }
    // The first chunk is small: most tags' strings fit it, and a block this
    // size is the heap's quickest to give.
    const size_t least = tag->store.first ? TAG_CHUNK_SIZE : FIRST_TAG_CHUNK_SIZE;
    const size_t size = n > least ? n : least;
    if (size > SIZE_MAX - sizeof(TagChunk)) return nullptr;
    auto *c = static_cast<TagChunk *>(parser_malloc(sizeof(TagChunk) + size));
    if (!c) return nullptr;
    c->size = size;
    c->next = next;
    if (current) current->next = c;
    else tag->store.first = c;
    tag->tagChunk = c;
    tag->tagUsed = n;
    return c->data();
}

int note_in_place_slow(TagBuilder *tag, int index, int offset) {
    if (tag->inPlaceCapacity > INT_MAX / 4) return 0;
    const int capacity = tag->inPlaceCapacity ? 2 * tag->inPlaceCapacity : TAG_FIRST_CAPACITY;
    auto *pairs = static_cast<int *>(grow_array(tag->inPlace, tag->firstInPlace,
                                                2 * sizeof(int) * static_cast<size_t>(tag->inPlaceCapacity),
                                                2 * sizeof(int) * static_cast<size_t>(capacity)));
    if (!pairs) return 0;
    tag->inPlace = pairs;
    tag->inPlaceCapacity = capacity;
    return note_in_place(tag, index, offset);
}

void in_place_moved(TagBuilder *tag, const char *buffer) {
    ItemVector *list = tag->attributes;
    for (int k = 0; k < tag->inPlaceCount; ++k) {
        const int index = tag->inPlace[2 * k];
        if (index < list->count) static_cast<Attribute *>(stack_at(list, index))->value = buffer + tag->inPlace[2 * k + 1];
    }
    tag->inPlaceCount = 0;
}
