// The start tag being read: its attribute records' names checked for
// duplicates (a filter of one bit per name hash, then a scan, past
// ATTR_SCAN_LIMIT names an open-addressing set), the chunks that hold its
// strings, and the values left in the input buffer. These fields of
// ParserState are written here and by the inline fast paths declared with
// them in parser_internal.h only.
#include <climits>
#include <cstdint>
#include <cstring>

#include "parser/parser_internal.h"

namespace {

const char *attribute_name_at(const ParserState *state, int position) {
    return static_cast<const Attribute *>(stack_at(state->attributes, position - 1))->qName;
}

bool same_name(const ParserState *state, int position, unsigned hash, int length, const char *qName) {
    const AttributeKey &k = state->tag.attrKeys[position - 1];
    return k.hash == hash && k.length == length &&
           std::memcmp(attribute_name_at(state, position), qName, static_cast<size_t>(length)) == 0;
}

// The slot of the name, or the empty slot where it would go.
int attribute_slot(const ParserState *state, unsigned hash, int length, const char *qName) {
    const unsigned mask = static_cast<unsigned>(state->tag.attrSetSize - 1);
    for (unsigned slot = hash & mask;; slot = (slot + 1) & mask) {
        const int position = state->tag.attrSet[slot];
        if (position == 0 || same_name(state, position, hash, length, qName)) return static_cast<int>(slot);
    }
}

constexpr int ATTR_SET_FIRST_SIZE = 64;
constexpr int ATTR_SET_KEEP_SIZE = 4096;  // a larger set is given back after its tag

// Puts the attribute at index (its key stored) into the set: 1, 0 when the
// name is there already, -1 when memory ran out.
int attribute_set_insert(ParserState *state, int index) {
    if (2 * (state->tag.attrSetCount + 1) > state->tag.attrSetSize) {
        if (state->tag.attrSetSize > INT_MAX / 4) return -1;
        const int size = state->tag.attrSetSize ? 2 * state->tag.attrSetSize : ATTR_SET_FIRST_SIZE;
        int *slots = static_cast<int *>(parser_calloc(static_cast<size_t>(size), sizeof(int)));
        if (!slots) return -1;
        int *old = state->tag.attrSet;
        const int oldSize = state->tag.attrSetSize;
        state->tag.attrSet = slots;
        state->tag.attrSetSize = size;
        for (int i = 0; i < oldSize; ++i) {
            if (!old[i]) continue;
            const AttributeKey &k = state->tag.attrKeys[old[i] - 1];
            slots[attribute_slot(state, k.hash, k.length, attribute_name_at(state, old[i]))] = old[i];
        }
        parser_mfree(old);
    }
    const AttributeKey &k = state->tag.attrKeys[index];
    const int slot = attribute_slot(state, k.hash, k.length, attribute_name_at(state, index + 1));
    if (state->tag.attrSet[slot]) return 0;
    state->tag.attrSet[slot] = index + 1;
    state->tag.attrSetCount++;
    return 1;
}

}  // namespace

int attribute_name_add_slow(ParserState *state, int index, int nameLength, unsigned hash) {
    if (index >= state->tag.attrKeysCapacity) {
        if (index > INT_MAX / 4) return -1;
        const int capacity = index < STACK_STEP ? STACK_STEP : 2 * index;
        auto *keys = static_cast<AttributeKey *>(
            parser_realloc(state->tag.attrKeys, sizeof(AttributeKey) * static_cast<size_t>(capacity)));
        if (!keys) return -1;
        state->tag.attrKeys = keys;
        state->tag.attrKeysCapacity = capacity;
    }
    const char *qName = attribute_name_at(state, index + 1);
    state->tag.attrKeys[index] = AttributeKey{hash, nameLength};
    // The names of a usual tag pass a filter of one bit per hash (a scan
    // only when the bit is set); more go into the hash set.
    if (!state->tag.attrSetInUse) {
        if (index < ATTR_SCAN_LIMIT) {
            const unsigned bit = hash >> ATTR_FILTER_SHIFT;
            unsigned long long &word = state->tag.attrFilter[bit >> 6];
            const unsigned long long mask = 1ull << (bit & 63);
            if (word & mask) {
                for (int i = 0; i < index; ++i)
                    if (same_name(state, i + 1, hash, nameLength, qName)) return 0;
            }
            word |= mask;
            return 1;
        }
        state->tag.attrSetInUse = 1;
        for (int i = 0; i < index; ++i)
            if (attribute_set_insert(state, i) < 0) return -1;
    }
    return attribute_set_insert(state, index);
}

int attribute_position(const ParserState *state, const char *qName) {
    const int length = static_cast<int>(std::strlen(qName));
    const unsigned hash = name_hash(qName, static_cast<size_t>(length), state->nameSeed);
    if (state->tag.attrSetInUse)
        return state->tag.attrSetSize > 0 ? state->tag.attrSet[attribute_slot(state, hash, length, qName)] : 0;
    const ItemVector *list = state->attributes;
    for (int i = 0; i < list->count; ++i)
        if (same_name(state, i + 1, hash, length, qName)) return i + 1;
    return 0;
}

void attribute_removed(ParserState *state, int index) {
    const int count = state->attributes->count;
    if (index == count - 1) {
        if (state->tag.inPlaceCount > 0 && state->tag.inPlace[2 * (state->tag.inPlaceCount - 1)] == index) --state->tag.inPlaceCount;
        return;
    }
    // Not the last one: the records behind it move down.
    for (int i = index; i + 1 < count && i + 1 < state->tag.attrKeysCapacity; ++i) state->tag.attrKeys[i] = state->tag.attrKeys[i + 1];
    int kept = 0;
    for (int k = 0; k < state->tag.inPlaceCount; ++k) {
        const int at = state->tag.inPlace[2 * k];
        if (at == index) continue;
        state->tag.inPlace[2 * kept] = at > index ? at - 1 : at;
        state->tag.inPlace[2 * kept + 1] = state->tag.inPlace[2 * k + 1];
        ++kept;
    }
    state->tag.inPlaceCount = kept;
}

void clear_attributes(XmlParser *parser) {
    ParserState *st = parser->state;
    ItemVector *list = st->attributes;
    if (st->tag.attrSetInUse) {
        if (st->tag.attrSetSize > ATTR_SET_KEEP_SIZE) {
            parser_mfree(st->tag.attrSet);
            st->tag.attrSet = nullptr;
            st->tag.attrSetSize = 0;
        } else if (st->tag.attrSet) {  // null when its first allocation failed
            std::memset(st->tag.attrSet, 0, static_cast<size_t>(st->tag.attrSetSize) * sizeof(int));
        }
        st->tag.attrSetCount = 0;
        st->tag.attrSetInUse = 0;
    }
    std::memset(st->tag.attrFilter, 0, sizeof st->tag.attrFilter);
    if (list->capacity > 16 * STACK_STEP) (void)vector_resize(list, 0);  // after a huge tag
    list->count = 0;
    st->tag.inPlaceCount = 0;
    tag_reset(st);
}

char *tag_alloc_slow(ParserState *state, size_t n) {
    TagChunk *current = state->tag.tagChunk;
    TagChunk *next = current ? current->next : nullptr;
    if (next && next->size >= n) {
        state->tag.tagChunk = next;
        state->tag.tagUsed = n;
        return next->data();
    }
    const size_t size = n > TAG_CHUNK_SIZE ? n : TAG_CHUNK_SIZE;
    if (size > SIZE_MAX - sizeof(TagChunk)) return nullptr;
    auto *c = static_cast<TagChunk *>(parser_malloc(sizeof(TagChunk) + size));
    if (!c) return nullptr;
    c->size = size;
    c->next = next;
    if (current) current->next = c;
    else state->tag.tagChunks = c;
    state->tag.tagChunk = c;
    state->tag.tagUsed = n;
    return c->data();
}

void tag_reset(ParserState *state) {
    if (state->tag.tagChunk != state->tag.tagChunks) {
        // A long tag: keep a few chunks of the usual size for the next one.
        TagChunk **link = &state->tag.tagChunks;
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
    state->tag.tagChunk = state->tag.tagChunks;
    state->tag.tagUsed = 0;
}

void release_tag_chunks(ParserState *state) {
    while (TagChunk *c = state->tag.tagChunks) {
        state->tag.tagChunks = c->next;
        parser_mfree(c);
    }
    state->tag.tagChunk = nullptr;
    state->tag.tagUsed = 0;
}

int note_in_place_slow(ParserState *state, int index, int offset) {
    if (state->tag.inPlaceCapacity > INT_MAX / 4) return 0;
    const int capacity = state->tag.inPlaceCapacity ? 2 * state->tag.inPlaceCapacity : STACK_STEP;
    auto *pairs = static_cast<int *>(parser_realloc(state->tag.inPlace, 2 * sizeof(int) * static_cast<size_t>(capacity)));
    if (!pairs) return 0;
    state->tag.inPlace = pairs;
    state->tag.inPlaceCapacity = capacity;
    return note_in_place(state, index, offset);
}
