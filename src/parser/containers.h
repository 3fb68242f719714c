// Growable byte string, growable record array, chained string-keyed hash
// table and small-block allocator: the only dynamic storage of the parser
// and the canonicalizer. Failures are reported by a null or 0 result and
// leave the container as it was.
#pragma once

#include <cstddef>

struct Pool {
    int blockSize;       // requested size rounded up to a multiple of 4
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
    int capacity;  // heap bytes; 0 while a pool block is in use
    int step;      // growth step, also the capacity a reset returns to
    int length;
    int pooled;
    char *data;
    Pool *pool;
};

// pool == nullptr (or a pool with a negative block size) makes a heap buffer.
char *bytebuf_init(ByteBuffer *buffer, int step, Pool *pool);
[[nodiscard]] char *bytebuf_append(ByteBuffer *buffer, const void *bytes, int n);
[[nodiscard]] char *bytebuf_push(ByteBuffer *buffer, int byte);
[[nodiscard]] char *bytebuf_terminate(ByteBuffer *buffer);
[[nodiscard]] int bytebuf_reset(ByteBuffer *buffer);
void bytebuf_release(ByteBuffer *buffer);

struct ItemVector {
    int count;
    int capacity;
    int step;
    int itemSize;
    char *items;  // record i at items + i * itemSize; moved by byte copies
};

[[nodiscard]] ItemVector *vector_create(int initialCapacity, int itemSize);
void vector_free(ItemVector *vector);
[[nodiscard]] void *vector_push(ItemVector *vector, const void *record);
[[nodiscard]] void *vector_get(ItemVector *vector, int index);
[[nodiscard]] int vector_remove(ItemVector *vector, int index);
[[nodiscard]] int vector_resize(ItemVector *vector, int n);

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
    // the value (a pointer, or the inline value area) follows at valueOffset
};

struct NameTable {
    int bucketCount;
    int valueOffset;
    int nodeSize;
    int flags;
    NameNode **buckets;
    void *blocks;
    NameNode *freeNodes;
    NameNode *cursor;
    void *context;
};

using TableCallback = int (*)(const char *key, void *value, void *context);

[[nodiscard]] NameTable *table_create(int buckets);
// Sets the flags and, for inline tables, the size of the value area. Only
// before the first insertion.
void table_configure(NameTable *table, int flags, int inlineValueSize);
[[nodiscard]] void *table_insert(NameTable *table, const char *key, void *value);
[[nodiscard]] void *table_lookup(const NameTable *table, const char *key);
void *table_remove(NameTable *table, const char *key);
int table_for_each(NameTable *table, TableCallback callback);
// mode bit 1: run the callback over every node (context = the table);
// bit 2: skip the callback and key freeing; bit 4: keep the table, emptied.
int table_dispose(NameTable *table, TableCallback callback, int mode);
