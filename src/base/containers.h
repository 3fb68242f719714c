// Growable byte string, growable record array, chained string-keyed hash
// table and small-block allocator: the only dynamic storage of the parser
// and the canonicalizer. Failures are reported by a null or 0 result and
// leave the container as it was. Buffers and vectors grow by half their
// size (at least their step, rounded to a multiple of it), so that filling
// one with n bytes or records costs O(n) copying.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/byte_scan.h"

struct Pool {
    int blockSize;       // requested size (at least a pointer) rounded up to a multiple of 4
    int blocksPerChunk;
    int chunkCount;
    int freeCount;
    int totalCount;
    int chunkSize;       // blockSize * blocksPerChunk + 8 for the chunk link
    void *freeList;      // free blocks linked through their first word
    void *chunks;
};

[[nodiscard]] Pool *pool_create(int blockSize, int blocksPerChunk);
[[nodiscard]] void *pool_alloc(Pool *pool);
void pool_free(Pool *pool, void *block);
void pool_destroy(Pool *pool);

// Bytes are not NUL-terminated unless bytebuf_terminate was called.
struct ByteBuffer {
    int capacity;  // bytes allocated
    int step;      // least growth, also the capacity a reset returns to
    int length;
    char *data;
};

// An empty buffer that allocates on first use. A step below 1 is taken as 1.
void bytebuf_init(ByteBuffer *buffer, int step);
// Makes room for n more bytes without changing the length; the data pointer
// or null (out of memory or n < 0; the bytes are kept).
[[nodiscard]] char *bytebuf_reserve(ByteBuffer *buffer, int n);
// Appends n bytes; the data pointer, or null when memory runs out (the old
// bytes are kept). Appending 0 bytes gives a valid pointer.
[[nodiscard]] inline char *bytebuf_append(ByteBuffer *buffer, const void *bytes, int n);
[[nodiscard]] inline char *bytebuf_push(ByteBuffer *buffer, int byte);
// A NUL after the bytes, not counted in the length; the data pointer or null.
[[nodiscard]] inline char *bytebuf_terminate(ByteBuffer *buffer);
[[nodiscard]] int bytebuf_reset(ByteBuffer *buffer);
void bytebuf_release(ByteBuffer *buffer);

// The fast paths stay inline: the parser pushes every byte of a name or a
// text through here, so the common case is one compare and one store.
inline char *bytebuf_push(ByteBuffer *buffer, int byte) {
    if (buffer->length >= buffer->capacity) [[unlikely]] {
        if (!bytebuf_reserve(buffer, 1))
            return nullptr;
    }
    buffer->data[buffer->length++] = static_cast<char>(byte);
    return buffer->data;
}

// Growth, empty and negative counts out of line; bytes that fit are copied
// here (copy_bytes: most pieces are short).
[[nodiscard]] char *bytebuf_append_slow(ByteBuffer *buffer, const void *bytes, int n);
inline char *bytebuf_append(ByteBuffer *buffer, const void *bytes, int n) {
    if (n > 0 && n <= buffer->capacity - buffer->length) [[likely]] {
        copy_bytes(buffer->data + buffer->length, static_cast<const char *>(bytes), static_cast<size_t>(n));
        buffer->length += n;
        return buffer->data;
    }
    return bytebuf_append_slow(buffer, bytes, n);
}

[[nodiscard]] char *bytebuf_terminate_slow(ByteBuffer *buffer);
inline char *bytebuf_terminate(ByteBuffer *buffer) {
    if (buffer->data && buffer->length < buffer->capacity) [[likely]] {
        buffer->data[buffer->length] = '\0';
        return buffer->data;
    }
    return bytebuf_terminate_slow(buffer);
}

struct ItemVector {
    int count;
    int capacity;
    int step;      // the first capacity: least growth, least capacity after shrinking
    int itemSize;
    char *items;  // record i at items + i * itemSize; moved by byte copies
};

// initialCapacity 0 takes a default of a few records.
[[nodiscard]] ItemVector *vector_create(int initialCapacity, int itemSize);
void vector_free(ItemVector *vector);

// The bytes of a vector's block before its first records.
inline constexpr std::size_t VECTOR_HEADER_SIZE = (sizeof(ItemVector) + 15) / 16 * 16;

// A vector that lives inside its owner with room for its first Capacity
// records of type T, laid out as vector_create lays out its block: it takes
// no allocation until it outgrows them. Set up with vector_init_inline, its
// records freed with vector_release_inline (never vector_free); neither
// copied nor moved while in use.
template <typename T, int Capacity>
struct InlineVector {
    ItemVector vector;
    char gap[VECTOR_HEADER_SIZE - sizeof(ItemVector)];
    char first[Capacity * sizeof(T)];
};

void vector_init_inline_block(ItemVector *vector, int capacity, int itemSize);
template <typename T, int Capacity>
ItemVector *vector_init_inline(InlineVector<T, Capacity> *inline_vector) {
    using Block = InlineVector<T, Capacity>;
    static_assert(offsetof(Block, first) == VECTOR_HEADER_SIZE);
    vector_init_inline_block(&inline_vector->vector, Capacity, static_cast<int>(sizeof(T)));
    return &inline_vector->vector;
}
// Frees the records the vector grew into, if any (none for null); it is
// empty afterwards and may be used again.
void vector_release_inline(ItemVector *vector);
// A null record gives a zeroed new record.
[[nodiscard]] void *vector_push(ItemVector *vector, const void *record);
[[nodiscard]] void *vector_get(ItemVector *vector, int index);
[[nodiscard]] int vector_resize(ItemVector *vector, int n);

// The parser's per-record paths: the case of room inline, growth out of line.
[[nodiscard]] void *stack_push_slow(ItemVector *vector);
// A zeroed new last record, or null; inline while there is room.
[[nodiscard]] inline void *stack_push(ItemVector *vector) {
    if (vector->count < vector->capacity) {
        char *record = vector->items + static_cast<size_t>(vector->count) * vector->itemSize;
        std::memset(record, 0, static_cast<size_t>(vector->itemSize));
        ++vector->count;
        return record;
    }
    return stack_push_slow(vector);
}
// stack_push for records of type T (the vector's item size), cleared by
// fixed-size stores.
template <typename T>
[[nodiscard]] inline T *push_record(ItemVector *vector) {
    if (vector->count < vector->capacity) {
        T *record = reinterpret_cast<T *>(vector->items + static_cast<size_t>(vector->count) * sizeof(T));
        *record = T{};
        ++vector->count;
        return record;
    }
    return static_cast<T *>(stack_push_slow(vector));
}
inline void stack_pop(ItemVector *vector) {
    if (vector->count > 0) --vector->count;  // no shrinking per pop
}
inline void *stack_top(ItemVector *vector) {
    return vector->count > 0 ? vector->items + static_cast<size_t>(vector->count - 1) * vector->itemSize
                             : nullptr;
}
inline void *stack_at(ItemVector *vector, int i) {
    return vector->items + static_cast<size_t>(i) * vector->itemSize;
}

enum : int {
    TABLE_BORROWED_KEYS = 0x1,  // the table stores the caller's key pointer
    TABLE_INLINE_VALUES = 0x2,  // values live in the node; results are their addresses
};

enum : int {
    TABLE_FREE_KEY = 3333,  // traversal callback result: free this node's key, go on
};

struct NameNode {
    const char *key;
    NameNode *next;
    unsigned long long hash;  // of the key, kept for growth and to pass over other keys
    // the value (a pointer, or the inline value area) follows at valueOffset
};

// The table grows with its contents (the bucket count doubles once it holds
// more than four keys per bucket), and a key's bucket comes from a hash keyed
// by a secret of the table's own, so names chosen from outside cannot pile
// into one chain.
struct NameTable {
    int bucketCount;    // now; table_create's count is where it starts
    int valueOffset;
    int nodeSize;
    int flags;
    NameNode **buckets;
    void *blocks;
    NameNode *freeNodes;
    NameNode *cursor;
    void *context;
    int keyCount;       // keys stored
    int firstBuckets;   // the count an emptied table returns to
    unsigned long long seed[2];
};

using TableCallback = int (*)(const char *key, void *value, void *context);

// buckets: the starting count (at least 1).
[[nodiscard]] NameTable *table_create(int buckets);
// Sets the flags and, for inline tables, the size of the value area. Only
// before the first insertion.
void table_configure(NameTable *table, int flags, int inlineValueSize);
// Null when memory runs out, for the node, the key copy or the growth of
// the bucket array; the table is then as it was.
[[nodiscard]] void *table_insert(NameTable *table, const char *key, void *value);
[[nodiscard]] void *table_lookup(const NameTable *table, const char *key);
void *table_remove(NameTable *table, const char *key);
// Calls callback(key, value, context) bucket by bucket, newest node first
// within a bucket (the order of the buckets follows the table's secret: a
// caller must not rely on it). A result of 0 goes on, TABLE_FREE_KEY frees the node's
// key (owned keys only) and goes on, any other result stops the walk and is
// returned. The callback may remove the node it was given, not insert.
int table_for_each(NameTable *table, TableCallback callback);
// mode bit 1: run the callback over every node (context = the table); only
// TABLE_FREE_KEY results free owned keys then. Without bit 1 or without a
// callback, owned keys are all freed. Bit 2: skip the callback and key
// freeing. Bit 4: keep the table, emptied and reusable (the first node block
// stays, the bucket array is back at its starting count). Returns the result
// of the walk.
int table_dispose(NameTable *table, TableCallback callback, int mode);

// Two words of secret for a hash of names that come from outside: the
// process's own (from the system's random source) made different for each
// owner by its address. NameTable keys its hash with them; so does the
// parser's set of a tag's attribute names.
void name_hash_seed(const void *owner, unsigned long long seed[2]);

// Owners for std::unique_ptr.
struct PoolDestroy {
    void operator()(Pool *pool) const noexcept { pool_destroy(pool); }
};
struct VectorFree {
    void operator()(ItemVector *vector) const noexcept { vector_free(vector); }
};
struct TableDispose {  // frees owned keys, not the values
    void operator()(NameTable *table) const noexcept { table_dispose(table, nullptr, 0); }
};
