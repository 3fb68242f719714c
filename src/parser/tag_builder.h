// The start tag being read: the names of its attribute records checked for
// duplicates, the chunks that hold its strings, and the values left in the
// input buffer. The rules are tag_builder.cpp's; the inline functions here
// are the usual cases of its functions, for the per-attribute path.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/inline.h"
#include "base/containers.h"
#include "parser/parser.h"

// Names of a tag checked by filter and scan before a hash set takes over.
inline constexpr int ATTR_SCAN_LIMIT = 64;
// The filter of a tag's names: 512 bits, so that a tag of 35 names seldom
// finds a bit already set.
inline constexpr int ATTR_FILTER_WORDS = 8;
inline constexpr int ATTR_FILTER_SHIFT = 23;  // the hash's top 9 bits pick the bit

// The names and values of the current start tag: chunks that never move, so
// the strings of the attributes read so far stay put while more are added;
// all of it is emptied at once when the tag's event has been delivered.
struct TagChunk {
    TagChunk *next;
    size_t size;  // bytes after the header
    char *data() { return reinterpret_cast<char *>(this + 1); }
};
inline constexpr size_t TAG_CHUNK_SIZE = 8192 - sizeof(TagChunk);
inline constexpr size_t FIRST_TAG_CHUNK_SIZE = 1024 - sizeof(TagChunk);

// An attribute's name hash and length, for the duplicate checks.
struct AttributeKey {
    unsigned hash;
    int length;
};

// The set of a long tag's names and the head of the chunk chain: only
// tag_builder.cpp looks inside.
struct TagStore {
    TagChunk *first;  // first chunk of the tag's strings, or null
    // Open addressing over a long tag's names: position + 1, 0 for an
    // empty slot.
    int *slots;
    int size;         // slots, a power of two (0 before the first long tag)
    int count;
};

inline constexpr int TAG_FIRST_CAPACITY = 16;  // keys and in-place pairs held in the builder

struct TagBuilder {
    // The readers' part, set while a tag is read and cleared at its start.
    int tagHasPrefixedAttribute;  // an attribute needs prefix resolution
    int tagDeclaredDefault;       // an xmlns attribute of this tag was handled
    ByteBuffer valueText;         // a value that needs replacement, while it is read

    // The builder's own: written by tag_builder.cpp and the inline
    // functions below only.
    ItemVector *attributes;       // the tag's Attribute records, in tag order, then the defaults added
    unsigned long long seed[2];   // key of name_hash
    int attrSetInUse;             // the set holds this tag's names (else the list is scanned)
    // Per attribute of the tag (by index).
    AttributeKey *attrKeys;
    int attrKeysCapacity;
    // One bit per name hash of the tag's names (while the set is not in
    // use): a name whose bit is clear is new without a scan.
    unsigned long long attrFilter[ATTR_FILTER_WORDS];
    TagChunk *tagChunk;           // the chunk being filled (null only before the first)
    size_t tagUsed;               // its bytes in use
    // Values left in the input buffer: (attribute index, buffer offset)
    // pairs, so that they can be found again if the buffer moves before the
    // tag ends.
    int *inPlace;
    int inPlaceCount;             // pairs
    int inPlaceCapacity;
    TagStore store;               // tag_builder.cpp only
    // The first keys and in-place pairs, before a tag needs more: most
    // parses then take no block for either.
    AttributeKey firstKeys[TAG_FIRST_CAPACITY];
    int firstInPlace[2 * TAG_FIRST_CAPACITY];
};

// Records of the attribute list made at a time, as it grows.
inline constexpr int ATTRIBUTE_LIST_STEP = 16;

// An empty builder with its attribute list, its hash keyed for owner; 0
// when memory runs out (release it all the same).
[[nodiscard]] int tag_builder_init(TagBuilder *tag, const void *owner);
void tag_builder_release(TagBuilder *tag);

// n bytes of the current tag's strings; null when memory runs out.
[[nodiscard]] char *tag_alloc_slow(TagBuilder *tag, size_t n);
[[nodiscard]] inline char *tag_alloc(TagBuilder *tag, size_t n) {
    if (TagChunk *c = tag->tagChunk; c && c->size - tag->tagUsed >= n) {
        char *p = c->data() + tag->tagUsed;
        tag->tagUsed += n;
        return p;
    }
    return tag_alloc_slow(tag, n);
}

// Notes that the value of the attribute at index lies in the tag's input
// buffer at offset; 0 when memory runs out.
[[nodiscard]] int note_in_place_slow(TagBuilder *tag, int index, int offset);
[[nodiscard]] inline int note_in_place(TagBuilder *tag, int index, int offset) {
    if (tag->inPlaceCount == tag->inPlaceCapacity) return note_in_place_slow(tag, index, offset);
    tag->inPlace[2 * tag->inPlaceCount] = index;
    tag->inPlace[2 * tag->inPlaceCount + 1] = offset;
    tag->inPlaceCount++;
    return 1;
}
// The values noted in place since in_place_begin get their pointers from
// their offsets in `buffer` (the input buffer, which moved); their notes end.
void in_place_moved(TagBuilder *tag, const char *buffer);
// The notes of one attribute list: begun before it is read, ended after.
inline void in_place_begin(TagBuilder *tag) { tag->inPlaceCount = 0; }
inline void in_place_end(TagBuilder *tag) { tag->inPlaceCount = 0; }

// A name's hash from a few word loads (the names of one tag are short),
// keyed by the parse's seed so that names cannot be chosen to share a slot.
ORDEL_ALWAYS_INLINE unsigned name_hash(const char *p, size_t n, const unsigned long long seed[2]) {
    unsigned long long a = 0, b = 0;
    if (n >= 8) {
        unsigned long long h = seed[0];
        size_t k = 0;
        for (; k + 16 < n; k += 8) {
            std::memcpy(&a, p + k, 8);
            h = (h ^ a) * 0x9E3779B97F4A7C15ull;
        }
        std::memcpy(&a, p + k, 8);
        std::memcpy(&b, p + n - 8, 8);
        a ^= h;
    } else if (n >= 4) {
        unsigned x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = x;
        b = y;
    } else if (n > 0) {
        a = static_cast<unsigned char>(p[0]) | static_cast<unsigned>(static_cast<unsigned char>(p[n / 2])) << 8 |
            static_cast<unsigned>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    if (n < 8) a ^= seed[0];
    unsigned long long h = a * 0x9E3779B97F4A7C15ull ^ (b + n + seed[1]) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<unsigned>(h ^ (h >> 32));
}

// The tag's names before index are checked for the name of the attribute at
// index (nameLength bytes, hash its name_hash), which then joins them: 1, 0
// when the name is there already, -1 when memory ran out.
[[nodiscard]] int attribute_name_add_slow(TagBuilder *tag, int index, int nameLength, unsigned hash);
// The usual case inline: a name of a short tag whose filter bit is clear is
// new without a scan.
[[nodiscard]] ORDEL_ALWAYS_INLINE int attribute_name_add(TagBuilder *tag, int index, int nameLength) {
    const char *qName = static_cast<const Attribute *>(stack_at(tag->attributes, index))->qName;
    const unsigned hash = name_hash(qName, static_cast<size_t>(nameLength), tag->seed);
    if (index < tag->attrKeysCapacity && index < ATTR_SCAN_LIMIT && !tag->attrSetInUse) {
        const unsigned bit = hash >> ATTR_FILTER_SHIFT;
        unsigned long long &word = tag->attrFilter[bit >> 6];
        const unsigned long long mask = 1ull << (bit & 63);
        if (!(word & mask)) {
            tag->attrKeys[index] = AttributeKey{hash, nameLength};
            word |= mask;
            return 1;
        }
    }
    return attribute_name_add_slow(tag, index, nameLength, hash);
}
// Position + 1 of the current tag's attribute named qName (length bytes), 0
// when it has none.
[[nodiscard]] int attribute_position(const TagBuilder *tag, const char *qName, int length);
// The last record leaves the list, with its value's note: a declaration
// taken out before its name joined the tag's names, so nothing else knows it.
void drop_last_attribute(TagBuilder *tag);

// The tag holds records, strings or names to clear.
inline bool tag_in_use(const TagBuilder *tag) {
    return tag->attributes->count > 0 || tag->tagUsed > 0 || tag->attrSetInUse;
}
// Empties the attribute list, the name set and the tag's strings (its event
// was delivered).
void clear_attributes(TagBuilder *tag);
