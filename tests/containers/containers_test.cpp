#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/containers.h"

namespace {

using PoolPtr = std::unique_ptr<Pool, PoolDestroy>;
using VectorPtr = std::unique_ptr<ItemVector, VectorFree>;
using TablePtr = std::unique_ptr<NameTable, TableDispose>;

// Copies by length, not up to a terminator, because a buffer has no closing zero until
// bytebuf_terminate is called.
std::string contents(const ByteBuffer &buffer) {
    return std::string(buffer.data, static_cast<std::size_t>(buffer.length));
}

// ---------------------------------------------------------------- Pool

TEST(Pool, CutsChunksAndReusesFreedBlocks) {
    PoolPtr pool(pool_create(128, 8));
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->blockSize, 128);
    // Eight blocks of 128 bytes plus 8 more bytes per chunk: 1032.
    EXPECT_EQ(pool->chunkSize, 128 * 8 + 8);

    std::vector<void *> blocks;
    // Nine allocations are one more than a chunk holds, which forces a second chunk: 16 blocks in
    // total, 9 handed out, 7 left free.
    for (int i = 0; i < 9; ++i) {
        blocks.push_back(pool_alloc(pool.get()));
        ASSERT_TRUE(blocks.back());
        std::memset(blocks.back(), 0xAB, 128);  // whole block is usable (ASan)
    }
    EXPECT_EQ(pool->chunkCount, 2);
    EXPECT_EQ(pool->totalCount, 16);
    EXPECT_EQ(pool->freeCount, 7);
    // A set drops equal addresses, so a size of 9 proves that no block was handed out twice, even
    // across the chunk boundary.
    EXPECT_EQ(std::set<void *>(blocks.begin(), blocks.end()).size(), 9u);

    // The free list works last in, first out: the block just freed is the next one returned,
    // although seven others are free.
    pool_free(pool.get(), blocks[3]);
    EXPECT_EQ(pool->freeCount, 8);
    EXPECT_EQ(pool_alloc(pool.get()), blocks[3]);
}

TEST(Pool, RoundsBlockSizeAndRejectsBadArguments) {
    // A block size of 10 is rounded up to the next multiple of 4, which gives 12.
    PoolPtr odd(pool_create(10, 3));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->blockSize, 12);
    // Blocks 4-aligned only: the free-list link must still work.
    void *a = pool_alloc(odd.get());
    void *b = pool_alloc(odd.get());
    // Freeing a and then b leaves b at the head of the list, so the two allocations below return
    // them in reverse order.
    pool_free(odd.get(), a);
    pool_free(odd.get(), b);
    EXPECT_EQ(pool_alloc(odd.get()), b);
    EXPECT_EQ(pool_alloc(odd.get()), a);

    // A negative block size still yields a pool object, but one that never hands out a block here;
    // a chunk of zero blocks is refused at creation instead.
    PoolPtr none(pool_create(-1, 8));
    ASSERT_TRUE(none);
    EXPECT_EQ(pool_alloc(none.get()), nullptr);

    EXPECT_EQ(pool_create(128, 0), nullptr);
    EXPECT_EQ(pool_create(1 << 30, 8), nullptr);  // chunk size overflows
}

TEST(Pool, IgnoresFreesBeyondItsBlocks) {
    // With two blocks in the pool, the first free brings freeCount back to 2, which is the total.
    // The repeated free has to be dropped, or the count would become 3 and x and y below would be
    // the same block.
    PoolPtr pool(pool_create(16, 2));
    void *a = pool_alloc(pool.get());
    pool_free(pool.get(), a);
    pool_free(pool.get(), a);  // a second free would put it on the list twice
    EXPECT_EQ(pool->freeCount, 2);
    void *x = pool_alloc(pool.get());
    void *y = pool_alloc(pool.get());
    EXPECT_NE(x, y);
}

// ---------------------------------------------------------------- ByteBuffer

TEST(ByteBuffer, GrowsByHalfInStepsAndResetsToStep) {
    ByteBuffer buffer;
    // Initialisation only records the step of 16; storage is not allocated until the first append,
    // hence the null data pointer.
    bytebuf_init(&buffer, 16);
    EXPECT_EQ(buffer.data, nullptr);

    // The result must be non-null even for zero bytes, since null is how a failure is reported.
    // The call therefore allocates the first step.
    ASSERT_TRUE(bytebuf_append(&buffer, "", 0));  // empty append is not a failure
    EXPECT_EQ(buffer.capacity, 16);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(bytebuf_push(&buffer, 'a' + i % 26));
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(buffer.capacity, 48);  // 16, then 24 rounded up to 32, then 48
    // The 50 bytes now needed exceed 48, so the capacity grows by half to 72 and is then rounded
    // up to a multiple of 16.
    ASSERT_TRUE(bytebuf_append(&buffer, "0123456789", 10));
    expected += "0123456789";
    EXPECT_EQ(buffer.capacity, 80);  // 72 rounded up
    const std::string large(1000, 'L');
    // 1050 bytes are needed, while half again of 80 is only 120. The need itself is rounded up to
    // the step instead: 66 * 16 = 1056.
    ASSERT_TRUE(bytebuf_append(&buffer, large.data(), 1000));  // more than half again: just enough
    expected += large;
    EXPECT_EQ(buffer.capacity, 1056);
    EXPECT_EQ(contents(buffer), expected);

    // The closing zero takes up capacity but is not counted, so the length stays 1050 and later
    // appends would overwrite the zero.
    ASSERT_TRUE(bytebuf_terminate(&buffer));
    EXPECT_EQ(buffer.length, 1050);
    EXPECT_STREQ(buffer.data, expected.c_str());

    // Reset drops the contents and also shrinks the storage from 1056 bytes back to one step.
    EXPECT_TRUE(bytebuf_reset(&buffer));
    EXPECT_EQ(buffer.length, 0);
    EXPECT_EQ(buffer.capacity, 16);
    // A negative length is refused with null before the null source could matter.
    EXPECT_EQ(bytebuf_append(&buffer, nullptr, -1), nullptr);
    bytebuf_release(&buffer);
}

TEST(ByteBuffer, TerminateAtFullCapacityGrows) {
    ByteBuffer buffer;
    bytebuf_init(&buffer, 8);
    // Eight bytes fill the buffer exactly, so the terminator needs a ninth: 8 grows to 12, which
    // rounds up to 16.
    ASSERT_TRUE(bytebuf_append(&buffer, "12345678", 8));
    EXPECT_EQ(buffer.capacity, 8);
    ASSERT_TRUE(bytebuf_terminate(&buffer));
    EXPECT_EQ(buffer.capacity, 16);
    EXPECT_STREQ(buffer.data, "12345678");
    // Release clears the pointer and the length, leaving no dangling address in the struct.
    bytebuf_release(&buffer);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.length, 0);
}

TEST(ByteBuffer, FailedGrowthKeepsContents) {
    ByteBuffer heap;
    // Step 4 with four bytes appended leaves no room, so each of the calls on heap below has to
    // grow and meets the failing allocator.
    bytebuf_init(&heap, 4);
    ASSERT_TRUE(bytebuf_append(&heap, "wxyz", 4));
    ByteBuffer empty;
    bytebuf_init(&empty, 16);
    {
        // The first argument is the number of allocations that still succeed; true makes all later
        // ones fail too, until the guard leaves its scope.
        ScopedAllocFailure fail(0, true);
        EXPECT_EQ(bytebuf_append(&heap, "!", 1), nullptr);
        EXPECT_EQ(bytebuf_push(&heap, 'i'), nullptr);
        EXPECT_EQ(bytebuf_terminate(&heap), nullptr);
        EXPECT_EQ(bytebuf_push(&empty, 'a'), nullptr);
    }
    // A failed growth must leave the old block, its bytes and its capacity in place, and a buffer
    // that never had storage stays without it.
    EXPECT_EQ(contents(heap), "wxyz");
    EXPECT_EQ(heap.capacity, 4);
    EXPECT_EQ(empty.data, nullptr);
    // Once the guard is gone the same buffers accept data again, so a failure does not put them in
    // a lasting error state.
    ASSERT_TRUE(bytebuf_push(&heap, 'i'));
    EXPECT_EQ(contents(heap), "wxyzi");
    ASSERT_TRUE(bytebuf_append(&empty, "ok", 2));
    EXPECT_EQ(contents(empty), "ok");
    bytebuf_release(&empty);
    bytebuf_release(&heap);
}

// ---------------------------------------------------------------- ItemVector

struct Record {
    int id;
    char tag[12];
};

// Stays below count, where vector_get returns a record; outside that range it returns null, which
// would be dereferenced here.
std::vector<int> ids(ItemVector *vector) {
    std::vector<int> result;
    for (int i = 0; i < vector->count; ++i)
        result.push_back(static_cast<Record *>(vector_get(vector, i))->id);
    return result;
}

// Builds records with ids 0 to n-1. The record is a local of the loop body, so this relies on
// vector_push copying it. A failed push gives a null result, which the callers assert on first.
VectorPtr filled(int n) {
    VectorPtr vector(vector_create(0, sizeof(Record)));
    for (int i = 0; i < n; ++i) {
        Record record{i, "r"};
        if (!vector_push(vector.get(), &record))
            return nullptr;
    }
    return vector;
}

TEST(ItemVector, GrowsByHalfInStepsAndBoundsIndexes) {
    // A first capacity of 0 asks for the default, which comes out as 6 for this record size and
    // also becomes the growth step.
    VectorPtr vector(vector_create(0, sizeof(Record)));
    ASSERT_TRUE(vector);
    EXPECT_EQ(vector->capacity, 6);
    EXPECT_EQ(vector->step, 6);
    for (int i = 0; i < 7; ++i) {
        Record record{i, "r"};
        auto *slot = static_cast<Record *>(vector_push(vector.get(), &record));
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->id, i);
    }
    EXPECT_EQ(vector->capacity, 12);  // 9 rounded up to the step
    // Indexes are checked against count, not capacity: slot 7 exists in the 12 allocated ones but
    // holds no record yet.
    EXPECT_EQ(vector_get(vector.get(), 7), nullptr);
    EXPECT_EQ(vector_get(vector.get(), -1), nullptr);
    ASSERT_TRUE(vector_get(vector.get(), 6));

    // Pushing null appends a blank record and returns its slot, to be filled in by the caller.
    auto *blank = static_cast<Record *>(vector_push(vector.get(), nullptr));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->id, 0);
    EXPECT_EQ(vector->count, 8);
    // Brings the count from 8 to 13. The thirteenth record exceeds 12, and half again of 12 is 18,
    // already a multiple of 6.
    for (int i = 8; i < 13; ++i)
        ASSERT_TRUE(vector_push(vector.get(), nullptr));
    EXPECT_EQ(vector->capacity, 18);

    VectorPtr sized(vector_create(40, 4));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->step, 40);  // the first capacity is the step
    EXPECT_EQ(vector_create(-1, 4), nullptr);
    EXPECT_EQ(vector_create(4, 0), nullptr);
}

TEST(ItemVector, ResizeRoundsToStepAndCutsCount) {
    VectorPtr vector = filled(10);
    ASSERT_TRUE(vector);
    // 20 is rounded up to the next multiple of the step of 6, and growing leaves the count alone.
    ASSERT_EQ(vector_resize(vector.get(), 20), 1);
    EXPECT_EQ(vector->capacity, 24);
    EXPECT_EQ(vector->count, 10);
    // The capacity rounds up to 6, but the count is cut to the 3 asked for, not to the 6 that
    // would fit.
    ASSERT_EQ(vector_resize(vector.get(), 3), 1);
    EXPECT_EQ(vector->capacity, 6);
    EXPECT_EQ(ids(vector.get()), (std::vector<int>{0, 1, 2}));
    // Zero empties the vector yet keeps one step of storage; a negative size is refused.
    ASSERT_EQ(vector_resize(vector.get(), 0), 1);
    EXPECT_EQ(vector->count, 0);
    EXPECT_EQ(vector->capacity, 6);
    EXPECT_EQ(vector_resize(vector.get(), -1), 0);
}

TEST(ItemVector, PushOfOwnRecordSurvivesGrowth) {
    VectorPtr vector = filled(6);
    ASSERT_TRUE(vector);
    ASSERT_EQ(vector->capacity, 6);
    // The source points into the vector's own storage, and the full vector must grow to take it.
    // If growth moved the records before the source was secured, the copy would read freed memory.
    auto *copy = static_cast<Record *>(vector_push(vector.get(), vector_get(vector.get(), 4)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id, 4);
}

TEST(ItemVector, FailuresKeepRecords) {
    VectorPtr vector = filled(7);  // capacity 12
    ASSERT_TRUE(vector);
    const std::vector<int> before = ids(vector.get());
    ScopedAllocFailure fail(0, true);
    EXPECT_EQ(vector_resize(vector.get(), 30), 0);
    EXPECT_EQ(vector->capacity, 12);
    EXPECT_EQ(ids(vector.get()), before);
    for (int i = 7; i < 12; ++i)
        ASSERT_TRUE(vector_push(vector.get(), nullptr));  // no growth needed
    EXPECT_EQ(vector_push(vector.get(), nullptr), nullptr);
    EXPECT_EQ(vector->count, 12);
    EXPECT_EQ(vector->capacity, 12);
}

// An owner's vector: its first records need no block; past them it grows
// as any vector, a failed growth keeps the records, and a release makes it
// empty and inline again.
TEST(ItemVector, InlineVectorTakesABlockOnlyPastItsFirstRecords) {
    InlineVector<Record, 4> owned;
    ItemVector *vector = vector_init_inline(&owned);
    EXPECT_EQ(vector->capacity, 4);
    const long start = ordel_alloc_calls();
    for (int i = 0; i < 4; ++i) {
        Record record{i, "r"};
        ASSERT_TRUE(vector_push(vector, &record));
    }
    EXPECT_EQ(ordel_alloc_calls() - start, 0);
    {
        ScopedAllocFailure fail(0, true);
        EXPECT_EQ(vector_push(vector, nullptr), nullptr);
    }
    EXPECT_EQ(ids(vector), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(vector->capacity, 4);
    ASSERT_TRUE(vector_push(vector, vector_get(vector, 2)));  // its own record, moved out
    EXPECT_EQ(ids(vector), (std::vector<int>{0, 1, 2, 3, 2}));
    EXPECT_EQ(vector->capacity, 8);
    vector_release_inline(vector);
    EXPECT_EQ(vector->count, 0);
    EXPECT_EQ(vector->capacity, 4);
    const long again = ordel_alloc_calls();
    ASSERT_TRUE(vector_push(vector, nullptr));
    EXPECT_EQ(ordel_alloc_calls() - again, 0);
    vector_release_inline(vector);
    vector_release_inline(nullptr);
}

// ---------------------------------------------------------------- NameTable

std::vector<std::string> walked;

// Walk callback that notes the visited key; returning 0 tells table_for_each to keep the node and
// go on.
int record_key(const char *key, void *, void *) {
    walked.emplace_back(key);
    return 0;
}

// Walk callback whose result asks the table to drop the visited node together with its copied key.
int free_every_key(const char *, void *, void *) {
    return TABLE_FREE_KEY;
}

TEST(NameTable, PointerTableInsertReturnsOldValueForExistingKey) {
    TablePtr table(table_create(64));
    ASSERT_TRUE(table);
    int first = 1, second = 2;
    // A new key returns the value just stored. An existing key takes the new value but returns the
    // old one, so the next insert yields first while the lookup finds second.
    EXPECT_EQ(table_insert(table.get(), "a:b", &first), &first);
    EXPECT_EQ(table_insert(table.get(), "a:b", &second), &first);
    EXPECT_EQ(table_lookup(table.get(), "a:b"), &second);
    EXPECT_EQ(table_lookup(table.get(), "A:b"), nullptr);  // case-sensitive
    EXPECT_EQ(table_remove(table.get(), "a:b"), &second);
    EXPECT_EQ(table_remove(table.get(), "a:b"), nullptr);
    EXPECT_EQ(table_lookup(table.get(), "a:b"), nullptr);
    EXPECT_EQ(table_insert(table.get(), nullptr, &first), nullptr);
}

TEST(NameTable, InlineTableReturnsCallersArgumentForExistingKey) {
    TablePtr table(table_create(255));
    // Configured before the first insert: keys are borrowed, so the strings must outlive their
    // entries, and each node carries an int inside itself.
    table_configure(table.get(), TABLE_BORROWED_KEYS | TABLE_INLINE_VALUES, sizeof(int));
    const std::string key = "id";
    // With inline values, null asks for the address of the node's own area, which starts at zero
    // and is written through the pointer.
    auto *area = static_cast<int *>(table_insert(table.get(), key.c_str(), nullptr));
    ASSERT_TRUE(area);
    EXPECT_EQ(*area, 0);
    *area = 42;
    int marker = 0;
    // For a key already present the caller's own argument comes back and the stored 42 is not
    // replaced; passing null returns the existing area.
    EXPECT_EQ(table_insert(table.get(), "id", &marker), &marker);
    EXPECT_EQ(table_insert(table.get(), "id", nullptr), area);
    EXPECT_EQ(table_lookup(table.get(), "id"), area);

    // A removed node is handed out again before a new one is cut.
    EXPECT_EQ(table_remove(table.get(), "id"), area);
    EXPECT_EQ(table_insert(table.get(), "other", nullptr), area);
}

TEST(NameTable, ManyCollidingKeysInSmallAndLargeTables) {
    // A size of 1 starts with everything in one chain; the others mix powers of two with odd
    // sizes.
    for (int buckets : {1, 7, 64, 255, 256, 1021}) {
        SCOPED_TRACE(buckets);
        TablePtr table(table_create(buckets));
        ASSERT_TRUE(table);
        // The empty key plus 3000 distinct ones: 3001 is prime and does not divide 7919, so no
        // remainder repeats. The order is scattered: 0, 1917, 833 and so on.
        std::vector<std::string> keys{""};
        for (int i = 0; i < 3000; ++i)
            keys.push_back("k" + std::to_string(i * 7919 % 3001));
        // Values start at 1 because a stored 0 would be a null pointer, which looks like a failed
        // insert or a missing key.
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(table_insert(table.get(), keys[i].c_str(), reinterpret_cast<void *>(i + 1)),
                      reinterpret_cast<void *>(i + 1));
        // Removes the even positions, 1501 of 3001 keys, which leaves the 1500 that the walk below
        // has to visit.
        for (std::size_t i = 0; i < keys.size(); i += 2)
            ASSERT_EQ(table_remove(table.get(), keys[i].c_str()), reinterpret_cast<void *>(i + 1));
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(table_lookup(table.get(), keys[i].c_str()),
                      i % 2 ? reinterpret_cast<void *>(i + 1) : nullptr) << keys[i];
        walked.clear();
        EXPECT_EQ(table_for_each(table.get(), record_key), 0);
        EXPECT_EQ(walked.size(), keys.size() / 2);
    }
}

// Follows the links directly, without table calls, so the length is independent of the lookup
// code.
int chain_length(const NameTable *table, int bucket) {
    int n = 0;
    for (const NameNode *node = table->buckets[bucket]; node; node = node->next)
        ++n;
    return n;
}

int longest_chain(const NameTable *table) {
    int longest = 0;
    for (int b = 0; b < table->bucketCount; ++b)
        longest = std::max(longest, chain_length(table, b));
    return longest;
}

TEST(NameTable, GrowsWithItsKeysAndEmptiesBackToItsFirstSize) {
    NameTable *table = table_create(64);
    ASSERT_TRUE(table);
    ASSERT_TRUE(table_insert(table, "", table));  // the empty key is a key like any other
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(table_insert(table, ("e" + std::to_string(i)).c_str(), table));
    // Growth keeps the average at no more than about four keys per bucket: 20001 / 4 gives at
    // least 5000 buckets.
    EXPECT_GE(table->bucketCount, 20001 / 4);
    EXPECT_LE(longest_chain(table), 24);  // a keyed hash spreads even names that differ little
    EXPECT_EQ(table_lookup(table, ""), table);
    // Samples 21 names to show that entries are still found after being moved to new buckets by
    // the growth.
    for (int i = 0; i < 20000; i += 997)
        EXPECT_EQ(table_lookup(table, ("e" + std::to_string(i)).c_str()), table) << i;
    walked.clear();
    EXPECT_EQ(table_for_each(table, record_key), 0);
    EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()).size(), 20001u);

    // Mode 4 empties the table but keeps it usable, with the bucket array back at its first size;
    // the insert below proves it. Mode 0 at the end is the final disposal.
    EXPECT_EQ(table_dispose(table, nullptr, 4), 0);
    EXPECT_EQ(table->bucketCount, 64);
    EXPECT_EQ(table_lookup(table, "e5"), nullptr);
    ASSERT_TRUE(table_insert(table, "e5", table));
    EXPECT_EQ(table_lookup(table, "e5"), table);
    EXPECT_EQ(table_dispose(table, nullptr, 0), 0);
}

// The bucket of each key of the table.
std::map<std::string, int> buckets_of(const NameTable *table) {
    std::map<std::string, int> where;
    for (int b = 0; b < table->bucketCount; ++b)
        for (const NameNode *node = table->buckets[b]; node; node = node->next)
            where[node->key] = b;
    return where;
}

TEST(NameTable, EveryTableHasItsOwnBucketsForTheSameNames) {
    // The names that share the longest chain of one table (256 names in 64
    // buckets: at least 4) are spread in another, so names chosen against
    // one table do not pile up in the next. They meet in one bucket again
    // with a chance below 64^-3.
    TablePtr first(table_create(64)), second(table_create(64));
    for (int i = 0; i < 256; ++i) {
        const std::string key = "n" + std::to_string(i);
        ASSERT_TRUE(table_insert(first.get(), key.c_str(), first.get()));
        ASSERT_TRUE(table_insert(second.get(), key.c_str(), second.get()));
    }
    // 256 names in 64 buckets are exactly four per bucket, the most a table holds before it grows.
    // Growth would make the bucket numbers of the two tables incomparable.
    ASSERT_EQ(first->bucketCount, 64);
    // Holds the index of the fullest bucket, not its length, so the search can start at 1 with
    // bucket 0 as the first candidate.
    int longest = 0;
    for (int b = 1; b < first->bucketCount; ++b)
        if (chain_length(first.get(), b) > chain_length(first.get(), longest))
            longest = b;
    const std::map<std::string, int> there = buckets_of(second.get());
    std::set<int> spread;
    // Collects where the second table put the names that collided in the first; more than one
    // bucket means the collision did not carry over.
    for (const NameNode *node = first->buckets[longest]; node; node = node->next)
        spread.insert(there.at(node->key));
    EXPECT_GT(spread.size(), 1u);
}

TEST(NameTable, FailedGrowthLeavesTableAsItWas) {
    TablePtr table(table_create(2));  // grows past 8 keys
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(table_insert(table.get(), ("k" + std::to_string(i)).c_str(), table.get()));
    {
        ScopedAllocFailure fail(0);  // the larger bucket array
        EXPECT_EQ(table_insert(table.get(), "k8", table.get()), nullptr);
    }
    // The ninth key fails as a whole: it is not squeezed into the two old buckets, and the eight
    // earlier keys stay reachable.
    EXPECT_EQ(table->bucketCount, 2);
    EXPECT_EQ(table_lookup(table.get(), "k8"), nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table_lookup(table.get(), ("k" + std::to_string(i)).c_str()), table.get());
    ASSERT_TRUE(table_insert(table.get(), "k8", table.get()));
    EXPECT_EQ(table->bucketCount, 4);
}

TEST(NameTable, WalkGoesNewestFirstAndStopsOnOtherResults) {
    // One bucket makes the order predictable: each new node goes to the head of the chain, and
    // three keys are too few to trigger growth.
    TablePtr table(table_create(1));
    for (const char *key : {"a", "b", "c"})
        ASSERT_TRUE(table_insert(table.get(), key, table.get()));
    walked.clear();
    EXPECT_EQ(table_for_each(table.get(), record_key), 0);
    EXPECT_EQ(walked, (std::vector<std::string>{"c", "b", "a"}));

    int stops = 0;
    // The walk passes this pointer to the callback as its third argument, which lets a lambda
    // without captures keep a counter.
    table->context = &stops;
    // The second call returns 7, which ends the walk at once and becomes its result; the third key
    // is not visited, so the counter stays at 2.
    EXPECT_EQ(table_for_each(table.get(),
                             [](const char *, void *, void *context) -> int {
                                 return ++*static_cast<int *>(context) == 2 ? 7 : 0;
                             }),
              7);
    EXPECT_EQ(stops, 2);
}

TEST(NameTable, CallbackMayRemoveItsNodeAndTheNext) {
    // Four keys are the most that one bucket takes without growing, so the chain is d, c, b, a.
    TablePtr table(table_create(1));
    for (const char *key : {"a", "b", "c", "d"})
        ASSERT_TRUE(table_insert(table.get(), key, table.get()));
    // The table is its own context, so that the callback can call table_remove on it during the
    // walk.
    table->context = table.get();
    walked.clear();
    table_for_each(table.get(), [](const char *key, void *, void *context) -> int {
        auto *self = static_cast<NameTable *>(context);
        walked.emplace_back(key);
        if (std::strcmp(key, "d") == 0) {
            (void)table_remove(self, "c");  // the node the walk goes to next
            (void)table_remove(self, "d");
            return TABLE_FREE_KEY;          // key already gone with the node
        }
        return 0;
    });
    // The walk must skip the removed c and resume at b, and must not free the key of d a second
    // time.
    EXPECT_EQ(walked, (std::vector<std::string>{"d", "b", "a"}));
}

TEST(NameTable, FreeKeyTraversalFreesEveryCopiedKey) {
    // Under AddressSanitizer a key left behind shows up as a leak.
    NameTable *table = table_create(64);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(table_insert(table, ("key" + std::to_string(i)).c_str(), table));
    // Dropping every node still counts as a completed walk, so the result is 0, and the table is
    // empty but usable afterwards.
    EXPECT_EQ(table_for_each(table, free_every_key), 0);
    EXPECT_EQ(table_lookup(table, "key5"), nullptr);
    walked.clear();
    EXPECT_EQ(table_for_each(table, record_key), 0);
    EXPECT_TRUE(walked.empty());
    EXPECT_EQ(table_dispose(table, nullptr, 2), 0);

    NameTable *other = table_create(16);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(table_insert(other, ("other" + std::to_string(i)).c_str(), other));
    // Here the callback frees the keys as part of the disposal, without a separate walk
    // beforehand.
    EXPECT_EQ(table_dispose(other, free_every_key, 1), 0);
}

TEST(NameTable, DisposeEmptiesAndKeepsFirstBlock) {
    NameTable *table = table_create(8);  // blocks of 2 nodes
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(table_insert(table, ("n" + std::to_string(i)).c_str(), table));
    int blocks = 0;
    // The first word of each block links to the next. Nine nodes at two per block need five
    // blocks, the last only half used.
    for (void *block = table->blocks; block; block = *static_cast<void **>(block))
        ++blocks;
    EXPECT_EQ(blocks, 5);

    EXPECT_EQ(table_dispose(table, nullptr, 4), 0);
    ASSERT_TRUE(table->blocks);
    // A null link shows that the kept block is the only one left of the five.
    EXPECT_EQ(*static_cast<void **>(table->blocks), nullptr);
    EXPECT_EQ(table_lookup(table, "n1"), nullptr);
    walked.clear();
    table_for_each(table, record_key);
    EXPECT_TRUE(walked.empty());

    void *kept = table->blocks;
    ASSERT_TRUE(table_insert(table, "again", table));
    ASSERT_TRUE(table_insert(table, "more", table));
    EXPECT_EQ(table->blocks, kept);  // two nodes fit the kept block
    EXPECT_EQ(table_lookup(table, "again"), table);

    // Mode 1 hands the table itself to the callback as context.
    static NameTable *contextSeen;
    // Static so that the lambda can reach it without a capture; it keeps its value between runs,
    // hence the explicit reset.
    contextSeen = nullptr;
    EXPECT_EQ(table_dispose(table,
                            [](const char *, void *, void *context) -> int {
                                contextSeen = static_cast<NameTable *>(context);
                                return TABLE_FREE_KEY;
                            },
                            1),
              0);
    EXPECT_EQ(contextSeen, table);
}

TEST(NameTable, FailedInsertLeavesTableUnchanged) {
    // With one node per block, "kept" uses up its block, so the next new key has to allocate a
    // block first and then its key copy.
    TablePtr table(table_create(4));  // one node per block
    ASSERT_TRUE(table_insert(table.get(), "kept", table.get()));
    {
        ScopedAllocFailure fail(0);  // the node block
        EXPECT_EQ(table_insert(table.get(), "new", table.get()), nullptr);
    }
    {
        ScopedAllocFailure fail(1);  // the node block succeeds, the key copy fails
        EXPECT_EQ(table_insert(table.get(), "new", table.get()), nullptr);
    }
    EXPECT_EQ(table_lookup(table.get(), "new"), nullptr);
    EXPECT_EQ(table_lookup(table.get(), "kept"), table.get());
    const long before = ordel_alloc_calls();
    ASSERT_TRUE(table_insert(table.get(), "new", table.get()));
    EXPECT_EQ(ordel_alloc_calls() - before, 1);  // only the key: the free node is reused
}

// Fails the 1st, 2nd, ... allocation of a mixed workload; every failure
// must be reported and leave the containers usable and leak-free.
TEST(Containers, AllocationFailureSweep) {
    auto workload = []() -> bool {
        PoolPtr pool(pool_create(32, 4));
        if (!pool)
            return false;
        TablePtr table(table_create(16));
        VectorPtr vector(vector_create(2, sizeof(Record)));
        if (!table || !vector)
            return false;
        std::vector<ByteBuffer> buffers(6);
        bool ok = true;
        for (std::size_t i = 0; i < buffers.size(); ++i)
            bytebuf_init(&buffers[i], 16);
        for (int i = 0; ok && i < 40; ++i) {
            const std::string key = "name" + std::to_string(i);
            ByteBuffer &buffer = buffers[static_cast<std::size_t>(i) % buffers.size()];
            const int length = buffer.length;
            if (!bytebuf_append(&buffer, key.data(), static_cast<int>(key.size()))) {
                EXPECT_EQ(buffer.length, length);
                ok = false;
                break;
            }
            Record record{i, "x"};
            const int count = vector->count;
            if (!vector_push(vector.get(), &record)) {
                EXPECT_EQ(vector->count, count);
                ok = false;
                break;
            }
            if (!table_insert(table.get(), key.c_str(), vector.get())) {
                EXPECT_EQ(table_lookup(table.get(), key.c_str()), nullptr);
                ok = false;
                break;
            }
        }
        for (int i = 0; i < 40; ++i) {
            const std::string key = "name" + std::to_string(i);
            void *value = table_lookup(table.get(), key.c_str());
            EXPECT_TRUE(value == nullptr || value == vector.get());
        }
        for (ByteBuffer &buffer : buffers)
            bytebuf_release(&buffer);
        return ok;
    };

    const long start = ordel_alloc_calls();
    ASSERT_TRUE(workload());
    const long calls = ordel_alloc_calls() - start;
    ASSERT_GT(calls, 20);
    for (bool persistent : {false, true}) {
        for (long failAt = 0; failAt < calls; ++failAt) {
            SCOPED_TRACE(testing::Message() << "fail at " << failAt << (persistent ? " and after" : ""));
            ScopedAllocFailure fail(failAt, persistent);
            (void)workload();
        }
    }
}

}  // namespace
