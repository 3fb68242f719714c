#include "base/containers.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "base/memory.h"
#include "base/keyed_hash.h"

namespace {

// needed rounded up to a multiple of step (step >= 1); false when the result
// does not fit an int.
[[nodiscard]] bool round_up(int needed, int step, int *result) {
    const long long rounded = (static_cast<long long>(needed) + step - 1) / step * step;
    if (rounded > INT_MAX)
        return false;
    *result = static_cast<int>(rounded);
    return true;
}

// The capacity for needed units (at least one): half as much again as the
// current one, so that n appends cost O(n) copying, but at least needed,
// rounded up to a multiple of step; false when it does not fit an int.
[[nodiscard]] bool grown_capacity(int capacity, int needed, int step, int *result) {
    const int least = needed < 1 ? 1 : needed;
    const long long geometric = static_cast<long long>(capacity) + capacity / 2;
    if (geometric > least && geometric <= INT_MAX && round_up(static_cast<int>(geometric), step, result))
        return true;
    return round_up(least, step, result);
}

// count * size in bytes; false when the product overflows.
[[nodiscard]] bool array_bytes(int count, int size, std::size_t *bytes) {
    return count >= 0 && size >= 0 &&
           !__builtin_mul_overflow(static_cast<std::size_t>(count),
                                   static_cast<std::size_t>(size), bytes);
}

// ---------------------------------------------------------------------------
// Pool

// Chunks start with the link to the next chunk; 8 bytes keep the blocks
// after it aligned on every target.
constexpr int kChunkLink = 8;

// Free blocks and chunks are linked through their first word. A block size
// that is a multiple of 4 but not of 8 leaves that word unaligned, so the
// link is moved by byte copies.
void *load_link(const void *at) {
    void *link;
    std::memcpy(&link, at, sizeof link);
    return link;
}

void store_link(void *at, void *link) {
    std::memcpy(at, &link, sizeof link);
}

}  // namespace

Pool *pool_create(int blockSize, int blocksPerChunk) {
    if (blocksPerChunk < 1)
        return nullptr;
    int size = 0;
    long long chunkSize = 0;
    if (blockSize >= 0) {
        // Room for the free-list link, then a multiple of 4.
        const long long linkSize = static_cast<long long>(sizeof(void *));
        const long long wanted = blockSize < linkSize ? linkSize : blockSize;
        const long long rounded = (wanted + 3) / 4 * 4;
        chunkSize = rounded * blocksPerChunk + kChunkLink;
        if (chunkSize > INT_MAX)
            return nullptr;
        size = static_cast<int>(rounded);
    }
    auto *pool = static_cast<Pool *>(ordel_malloc(sizeof(Pool)));
    if (!pool)
        return nullptr;
    // A negative block size makes a pool that hands out nothing: buffers
    // given it live on the heap.
    *pool = Pool{blockSize < 0 ? -1 : size, blocksPerChunk, 0, 0, 0,
                 static_cast<int>(chunkSize), nullptr, nullptr};
    return pool;
}

void *pool_alloc(Pool *pool) {
    if (!pool || pool->blockSize < 0)
        return nullptr;
    if (!pool->freeList) {
        auto *chunk = static_cast<char *>(ordel_malloc(static_cast<std::size_t>(pool->chunkSize)));
        if (!chunk)
            return nullptr;
        store_link(chunk, pool->chunks);
        pool->chunks = chunk;
        ++pool->chunkCount;
        // Pushed from the back, so blocks are handed out in address order.
        for (int i = pool->blocksPerChunk - 1; i >= 0; --i) {
            char *block = chunk + kChunkLink + static_cast<std::size_t>(i) * pool->blockSize;
            store_link(block, pool->freeList);
            pool->freeList = block;
        }
        pool->freeCount += pool->blocksPerChunk;
        pool->totalCount += pool->blocksPerChunk;
    }
    void *block = pool->freeList;
    pool->freeList = load_link(block);
    --pool->freeCount;
    return block;
}

void pool_free(Pool *pool, void *block) {
    if (!pool || !block || pool->blockSize < 0)
        return;
    // More frees than blocks handed out would corrupt the list.
    if (pool->freeCount >= pool->totalCount)
        return;
    store_link(block, pool->freeList);
    pool->freeList = block;
    ++pool->freeCount;
}

void pool_destroy(Pool *pool) {
    if (!pool)
        return;
    void *chunk = pool->chunks;
    while (chunk) {
        void *next = load_link(chunk);
        ordel_free(chunk);
        chunk = next;
    }
    ordel_free(pool);
}

// ---------------------------------------------------------------------------
// ByteBuffer

void bytebuf_init(ByteBuffer *buffer, int step) {
    *buffer = ByteBuffer{0, step < 1 ? 1 : step, 0, nullptr};
}

char *bytebuf_reserve(ByteBuffer *buffer, int n) {
    if (n < 0 || n > INT_MAX - buffer->length) [[unlikely]]
        return nullptr;
    const int needed = buffer->length + n;
    const int step = buffer->step < 1 ? 1 : buffer->step;
    if (buffer->data && needed <= buffer->capacity)
        return buffer->data;
    int capacity;
    if (!grown_capacity(buffer->data ? buffer->capacity : 0, needed, step, &capacity))
        return nullptr;
    auto *grown = static_cast<char *>(ordel_realloc(buffer->data, static_cast<std::size_t>(capacity)));
    if (!grown)
        return nullptr;
    buffer->data = grown;
    buffer->capacity = capacity;
    return grown;
}

char *bytebuf_append_slow(ByteBuffer *buffer, const void *bytes, int n) {
    if (n < 0 || !bytebuf_reserve(buffer, n))
        return nullptr;
    if (n > 0) {
        std::memcpy(buffer->data + buffer->length, bytes, static_cast<std::size_t>(n));
        buffer->length += n;
    }
    return buffer->data;
}

char *bytebuf_terminate_slow(ByteBuffer *buffer) {
    if (!bytebuf_reserve(buffer, 1))
        return nullptr;
    buffer->data[buffer->length] = '\0';
    return buffer->data;
}

int bytebuf_reset(ByteBuffer *buffer) {
    const bool heldBytes = buffer->length > 0;
    buffer->length = 0;
    // A buffer that once took a large text gives the memory back, so one
    // huge delivery does not pin its peak size for the rest of the parse.
    if (!buffer->data || !heldBytes || buffer->capacity == buffer->step ||
        buffer->step < 1)
        return 1;
    auto *resized = static_cast<char *>(ordel_realloc(buffer->data, static_cast<std::size_t>(buffer->step)));
    if (!resized)
        return 0;
    buffer->data = resized;
    buffer->capacity = buffer->step;
    return 1;
}

void bytebuf_release(ByteBuffer *buffer) {
    ordel_free(buffer->data);
    buffer->capacity = 0;
    buffer->length = 0;
    buffer->data = nullptr;
}

// ---------------------------------------------------------------------------
// ItemVector

namespace {

constexpr int kVectorStep = 6;
// The first records share the vector's block, after its header (rounded so
// that they stay aligned as malloc's blocks are): a vector that never grows
// costs one allocation, an InlineVector none.
constexpr std::size_t kVectorHeader = VECTOR_HEADER_SIZE;

int vector_step(const ItemVector *vector) {
    return vector->step < 1 ? 1 : vector->step;
}

char *first_items(ItemVector *vector) {
    return reinterpret_cast<char *>(vector) + kVectorHeader;
}

// Moves the records to a block of `bytes`; the new block or null (the records
// stay where they were). The first, shared block is copied out of, never
// reallocated.
char *move_items(ItemVector *vector, std::size_t bytes) {
    if (vector->items != first_items(vector))
        return static_cast<char *>(ordel_realloc(vector->items, bytes));
    auto *items = static_cast<char *>(ordel_malloc(bytes));
    if (items) {
        const std::size_t used = static_cast<std::size_t>(vector->count) * static_cast<std::size_t>(vector->itemSize);
        std::memcpy(items, vector->items, used < bytes ? used : bytes);
    }
    return items;
}

}  // namespace

ItemVector *vector_create(int initialCapacity, int itemSize) {
    if (initialCapacity < 0 || itemSize <= 0)
        return nullptr;
    // The first capacity is also the step: the least growth and the least
    // a vector shrinks to.
    const int capacity = initialCapacity ? initialCapacity : kVectorStep;
    std::size_t bytes;
    if (!array_bytes(capacity, itemSize, &bytes) || bytes > SIZE_MAX - kVectorHeader)
        return nullptr;
    auto *vector = static_cast<ItemVector *>(ordel_malloc(kVectorHeader + bytes));
    if (!vector)
        return nullptr;
    *vector = ItemVector{0, capacity, capacity, itemSize, first_items(vector)};
    return vector;
}

void vector_free(ItemVector *vector) {
    if (!vector)
        return;
    if (vector->items != first_items(vector))
        ordel_free(vector->items);
    ordel_free(vector);
}

void vector_init_inline_block(ItemVector *vector, int capacity, int itemSize) {
    *vector = ItemVector{0, capacity, capacity, itemSize, first_items(vector)};
}

void vector_release_inline(ItemVector *vector) {
    if (!vector)
        return;
    if (vector->items != first_items(vector))
        ordel_free(vector->items);
    vector->items = first_items(vector);
    vector->capacity = vector->step;
    vector->count = 0;
}

void *vector_push(ItemVector *vector, const void *record) {
    if (!vector)
        return nullptr;
    const std::size_t itemSize = static_cast<std::size_t>(vector->itemSize);
    if (vector->count >= vector->capacity) {
        if (vector->count == INT_MAX)
            return nullptr;
        int capacity;
        std::size_t bytes;
        if (!grown_capacity(vector->capacity, vector->count + 1, vector_step(vector), &capacity) ||
            !array_bytes(capacity, vector->itemSize, &bytes))
            return nullptr;
        // A record taken from this vector would move with the block.
        const char *old = vector->items;
        const auto *source = static_cast<const char *>(record);
        const bool inside = source && source >= old &&
                            source < old + static_cast<std::size_t>(vector->count) * itemSize;
        auto *items = move_items(vector, bytes);
        if (!items)
            return nullptr;
        if (inside)
            record = items + (source - old);
        vector->items = items;
        vector->capacity = capacity;
    }
    char *slot = vector->items + static_cast<std::size_t>(vector->count) * itemSize;
    if (record)
        std::memcpy(slot, record, itemSize);
    else
        std::memset(slot, 0, itemSize);
    ++vector->count;
    return slot;
}

void *vector_get(ItemVector *vector, int index) {
    if (!vector || index < 0 || index >= vector->count)
        return nullptr;
    return vector->items + static_cast<std::size_t>(index) * static_cast<std::size_t>(vector->itemSize);
}

int vector_resize(ItemVector *vector, int n) {
    if (!vector || n < 0)
        return 0;
    int capacity = vector_step(vector);
    std::size_t bytes;
    if ((n > 0 && !round_up(n, vector_step(vector), &capacity)) ||
        !array_bytes(capacity, vector->itemSize, &bytes))
        return 0;
    if (capacity != vector->capacity) {
        auto *items = move_items(vector, bytes);
        if (!items)
            return 0;
        vector->items = items;
        vector->capacity = capacity;
    }
    if (vector->count > n)
        vector->count = n;
    return 1;
}

// ---------------------------------------------------------------------------
// NameTable

namespace {

// Keyed by the table's seed: without it, nobody outside can tell which names
// share a bucket.
unsigned long long sip_hash(const unsigned long long seed[2], const char *key) {
    return keyed_hash(HashKey{seed[0], seed[1]}, key, std::strlen(key));
}

}  // namespace

void *stack_push_slow(ItemVector *vector) {
    return vector_push(vector, nullptr);
}

void name_hash_seed(const void *owner, unsigned long long seed[2]) {
    const HashKey &secret = process_hash_key();
    seed[0] = secret.k0 ^ mix64(reinterpret_cast<std::uintptr_t>(owner));
    seed[1] = secret.k1;
}

namespace {

// Node blocks start with the link to the next block; 16 bytes keep the
// nodes after it aligned for any value record.
constexpr std::size_t kBlockHeader = 16;
// Node sizes are kept a multiple of this, so inline value areas can hold
// pointers and 64-bit numbers.
constexpr int kNodeAlign = 8;

struct NodeBlock {
    NodeBlock *next;
    int nodes;
};
static_assert(sizeof(NodeBlock) <= kBlockHeader);

// More keys than this per bucket make the table double its buckets.
constexpr int kMaxLoad = 4;

// The bucket of a hash among n: the hash's top 32 bits scaled to 0 ... n - 1,
// which needs no division and sends a bucket's keys to buckets 2b and 2b + 1
// when n doubles.
inline unsigned bucket_index(unsigned long long hash, unsigned n) {
    return static_cast<unsigned>(((hash >> 32) * n) >> 32);
}

inline unsigned bucket_of(const NameTable *table, unsigned long long hash) {
    return bucket_index(hash, static_cast<unsigned>(table->bucketCount));
}

bool owns_keys(const NameTable *table) {
    return !(table->flags & TABLE_BORROWED_KEYS);
}

char *value_area(const NameTable *table, NameNode *node) {
    return reinterpret_cast<char *>(node) + table->valueOffset;
}

void *stored_pointer(const NameTable *table, NameNode *node) {
    void *value;
    std::memcpy(&value, value_area(table, node), sizeof value);
    return value;
}

void store_pointer(const NameTable *table, NameNode *node, void *value) {
    std::memcpy(value_area(table, node), &value, sizeof value);
}

// What insertion and lookup hand out for a node.
void *node_result(const NameTable *table, NameNode *node) {
    if (table->flags & TABLE_INLINE_VALUES)
        return value_area(table, node);
    return stored_pointer(table, node);
}

// Blocks grow with the table, so a large one is cut in a few pieces.
int nodes_per_block(const NameTable *table) {
    const int n = table->bucketCount / 4;
    return n < 1 ? 1 : n;
}

NameNode *node_at(const NameTable *table, NodeBlock *block, int i) {
    return reinterpret_cast<NameNode *>(reinterpret_cast<char *>(block) + kBlockHeader +
                                        static_cast<std::size_t>(i) * table->nodeSize);
}

// Puts every node of the block on the free list, first node on top.
void free_all_nodes(NameTable *table, NodeBlock *block) {
    for (int i = block->nodes - 1; i >= 0; --i) {
        NameNode *node = node_at(table, block, i);
        node->key = nullptr;
        node->next = table->freeNodes;
        table->freeNodes = node;
    }
}

[[nodiscard]] NameNode *take_node(NameTable *table) {
    if (!table->freeNodes) {
        const int nodes = nodes_per_block(table);
        std::size_t bytes;
        if (!array_bytes(nodes, table->nodeSize, &bytes) || bytes > SIZE_MAX - kBlockHeader)
            return nullptr;
        auto *block = static_cast<NodeBlock *>(ordel_malloc(kBlockHeader + bytes));
        if (!block)
            return nullptr;
        block->nodes = nodes;
        block->next = static_cast<NodeBlock *>(table->blocks);
        table->blocks = block;
        free_all_nodes(table, block);
    }
    NameNode *node = table->freeNodes;
    table->freeNodes = node->next;
    return node;
}

void give_back(NameTable *table, NameNode *node) {
    node->key = nullptr;
    node->next = table->freeNodes;
    table->freeNodes = node;
}

void free_key(NameTable *table, NameNode *node) {
    if (owns_keys(table))
        ordel_free(const_cast<char *>(node->key));
    node->key = nullptr;
}

// Nodes whose key a walk has freed stay in their chain with a null key
// until the table is emptied; searches pass over them.
NameNode *find(const NameTable *table, const char *key, unsigned long long hash, NameNode **previous) {
    NameNode *before = nullptr;
    for (NameNode *node = table->buckets[bucket_of(table, hash)]; node; before = node, node = node->next) {
        if (node->hash == hash && node->key && std::strcmp(node->key, key) == 0) {
            if (previous)
                *previous = before;
            return node;
        }
    }
    return nullptr;
}

// Doubles the bucket array; every chain keeps its order (newest first).
// Only insertion grows a table, and a walk's callback may not insert, so no
// walk is under way. False when the memory is not there (or the count would
// not fit an int); the table is then unchanged.
[[nodiscard]] bool grow(NameTable *table) {
    if (table->bucketCount > INT_MAX / 2)
        return false;
    const int count = 2 * table->bucketCount;
    auto **heads = static_cast<NameNode **>(ordel_calloc(static_cast<std::size_t>(count), sizeof(NameNode *)));
    if (!heads)
        return false;
    for (int b = 0; b < table->bucketCount; ++b) {
        NameNode *tails[2] = {nullptr, nullptr};
        for (NameNode *node = table->buckets[b], *next; node; node = next) {
            next = node->next;
            node->next = nullptr;
            const unsigned to = bucket_index(node->hash, static_cast<unsigned>(count));
            NameNode *&tail = tails[to & 1u];
            if (tail)
                tail->next = node;
            else
                heads[to] = node;
            tail = node;
        }
    }
    ordel_free(table->buckets);
    table->buckets = heads;
    table->bucketCount = count;
    return true;
}

}  // namespace

NameTable *table_create(int buckets) {
    if (buckets < 1)
        return nullptr;
    auto *table = static_cast<NameTable *>(ordel_malloc(sizeof(NameTable)));
    if (!table)
        return nullptr;
    auto **heads = static_cast<NameNode **>(ordel_calloc(static_cast<std::size_t>(buckets), sizeof(NameNode *)));
    if (!heads) {
        ordel_free(table);
        return nullptr;
    }
    const int valueOffset = static_cast<int>(sizeof(NameNode));
    *table = NameTable{buckets, valueOffset, valueOffset + static_cast<int>(sizeof(void *)), 0,
                       heads, nullptr, nullptr, nullptr, nullptr, 0, buckets, {0, 0}};
    name_hash_seed(table, table->seed);
    return table;
}

void table_configure(NameTable *table, int flags, int inlineValueSize) {
    // Nodes already cut have the old size.
    if (!table || table->blocks)
        return;
    flags &= TABLE_BORROWED_KEYS | TABLE_INLINE_VALUES;
    int valueSize = static_cast<int>(sizeof(void *));
    if (flags & TABLE_INLINE_VALUES) {
        if (inlineValueSize < 0 || inlineValueSize > INT_MAX / 2)
            return;
        valueSize = inlineValueSize < 1 ? 1 : inlineValueSize;
    }
    int nodeSize;
    if (!round_up(table->valueOffset + valueSize, kNodeAlign, &nodeSize))
        return;
    table->flags = flags;
    table->nodeSize = nodeSize;
}

void *table_insert(NameTable *table, const char *key, void *value) {
    if (!table || !key)
        return nullptr;
    const unsigned long long hash = sip_hash(table->seed, key);
    if (NameNode *node = find(table, key, hash, nullptr)) {
        if (table->flags & TABLE_INLINE_VALUES)
            return value ? value : value_area(table, node);
        void *old = stored_pointer(table, node);
        store_pointer(table, node, value);
        return old;
    }
    if (table->keyCount >= kMaxLoad * table->bucketCount && !grow(table))
        return nullptr;
    NameNode *node = take_node(table);
    if (!node)
        return nullptr;
    const char *storedKey = key;
    if (owns_keys(table)) {
        const std::size_t size = std::strlen(key) + 1;
        auto *copy = static_cast<char *>(ordel_malloc(size));
        if (!copy) {
            give_back(table, node);
            return nullptr;
        }
        std::memcpy(copy, key, size);
        storedKey = copy;
    }
    node->key = storedKey;
    node->hash = hash;
    NameNode *&head = table->buckets[bucket_of(table, hash)];
    node->next = head;
    head = node;
    ++table->keyCount;
    if (table->flags & TABLE_INLINE_VALUES) {
        char *area = value_area(table, node);
        std::memset(area, 0, static_cast<std::size_t>(table->nodeSize - table->valueOffset));
        return area;
    }
    store_pointer(table, node, value);
    return value;
}

void *table_lookup(const NameTable *table, const char *key) {
    if (!table || !key)
        return nullptr;
    NameNode *node = find(table, key, sip_hash(table->seed, key), nullptr);
    return node ? node_result(table, node) : nullptr;
}

void *table_remove(NameTable *table, const char *key) {
    if (!table || !key)
        return nullptr;
    const unsigned long long hash = sip_hash(table->seed, key);
    NameNode *previous = nullptr;
    NameNode *node = find(table, key, hash, &previous);
    if (!node)
        return nullptr;
    void *result = node_result(table, node);
    if (previous)
        previous->next = node->next;
    else
        table->buckets[bucket_of(table, hash)] = node->next;
    --table->keyCount;
    // A callback may remove the node the walk goes to next.
    if (table->cursor == node)
        table->cursor = node->next;
    free_key(table, node);
    give_back(table, node);
    return result;
}

int table_for_each(NameTable *table, TableCallback callback) {
    // An empty table has every bucket empty: nothing to walk.
    if (!table || !callback || table->keyCount == 0)
        return 0;
    for (int bucket = 0; bucket < table->bucketCount; ++bucket) {
        NameNode *node = table->buckets[bucket];
        while (node) {
            table->cursor = node->next;
            if (node->key) {
                const int result = callback(node->key, node_result(table, node), table->context);
                if (result == TABLE_FREE_KEY) {
                    // The callback may have removed the node: its key is then null.
                    if (node->key)
                        free_key(table, node);
                } else if (result != 0) {
                    table->cursor = nullptr;
                    return result;
                }
            }
            node = table->cursor;
        }
    }
    table->cursor = nullptr;
    return 0;
}

int table_dispose(NameTable *table, TableCallback callback, int mode) {
    if (!table)
        return 0;
    int result = 0;
    if (!(mode & 2)) {
        if ((mode & 1) && callback) {
            void *context = table->context;
            table->context = table;
            result = table_for_each(table, callback);
            if (mode & 4)
                table->context = context;
        } else if (owns_keys(table) && table->keyCount > 0) {
            for (int bucket = 0; bucket < table->bucketCount; ++bucket)
                for (NameNode *node = table->buckets[bucket]; node; node = node->next)
                    if (node->key)
                        free_key(table, node);
        }
    }
    auto *block = static_cast<NodeBlock *>(table->blocks);
    if (mode & 4) {
        // Keep the first block cut, so a table emptied per element does not
        // go back to the heap for its next use.
        NodeBlock *keep = nullptr;
        while (block) {
            NodeBlock *next = block->next;
            if (next)
                ordel_free(block);
            else
                keep = block;
            block = next;
        }
        // A grown table goes back to its first size; when that memory is not
        // there, the larger array serves on.
        if (table->bucketCount != table->firstBuckets) {
            if (auto **heads = static_cast<NameNode **>(
                    ordel_calloc(static_cast<std::size_t>(table->firstBuckets), sizeof(NameNode *)))) {
                ordel_free(table->buckets);
                table->buckets = heads;
                table->bucketCount = table->firstBuckets;
            }
        }
        if (table->keyCount > 0)
            std::memset(table->buckets, 0, static_cast<std::size_t>(table->bucketCount) * sizeof(NameNode *));
        table->keyCount = 0;
        table->blocks = keep;
        table->freeNodes = nullptr;
        table->cursor = nullptr;
        if (keep) {
            keep->next = nullptr;
            free_all_nodes(table, keep);
        }
        return result;
    }
    while (block) {
        NodeBlock *next = block->next;
        ordel_free(block);
        block = next;
    }
    ordel_free(table->buckets);
    ordel_free(table);
    return result;
}
