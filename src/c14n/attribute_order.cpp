// The order of a start tag's namespace declarations and attributes in the
// canonical form (Canonical XML 1.0 section 2.2): declarations first by
// name, then attributes without a namespace by name, then the others by
// namespace name and local name. compare_attributes is the rule; the sort
// paths below give its order faster, each checked against it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "c14n/attribute_order.h"
#include "base/inline.h"
#include "base/memory.h"

namespace {

// strcmp's order, inline: the names compared are short, and a sort of a
// start tag's records makes many such calls.
inline int compare_names(const char *a, const char *b) {
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x == *y && *x != 0) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

}  // namespace

int compare_attributes(const AttrRef &a, const AttrRef &b) {
    const bool aDecl = a.kind == ATTR_DECL;
    const bool bDecl = b.kind == ATTR_DECL;
    if (aDecl != bDecl)
        return aDecl ? -1 : 1;
    if (!aDecl) {
        const bool aNone = a.kind == ATTR_PLAIN;
        const bool bNone = b.kind == ATTR_PLAIN;
        if (aNone != bNone)
            return aNone ? -1 : 1;
        if (!aNone) {
            // Namespace name first, then local name: the prefix does not count.
            // Records of one prefix share the parser's string.
            if (a.nsUri != b.nsUri) {
                const int byUri = compare_names(a.nsUri, b.nsUri);
                if (byUri != 0)
                    return byUri;
            }
            return compare_names(a.localName, b.localName);
        }
    }
    return compare_names(a.qName, b.qName);
}

namespace {

// A record with what decides most comparisons: its group (declarations, no
// namespace, then each namespace of the tag in order) and the first eight
// bytes of the string compared next, big-endian, so that integer order is
// strcmp's order.
struct SortKey {
    uint64_t prefix;
    int group;
    int index;
};

uint64_t leading_bytes(const char *s) {
    uint64_t key = 0;
    int i = 0;
    for (; i < 8 && s[i] != '\0'; ++i)
        key = key << 8 | static_cast<unsigned char>(s[i]);
    return i == 0 ? 0 : key << (8 * (8 - i));  // a shift by 64 is undefined
}

constexpr int SORT_BY_COMPARISON = 4;
constexpr int SORT_ON_STACK = 64;
constexpr int SORT_URIS = 16;
constexpr int SORT_BY_INSERTION = 64;

// The packed key of a tag of up to 64 records, one integer compared per
// step: the group in the top five bits, then the leading 53 bits of the
// string compared next (six bytes and a bit more; cutting off the tail keeps
// the order, only turns some differences into equal keys), and the record's
// index in the low six bits.
constexpr int PACKED_INDEX_BITS = 6;
constexpr int PACKED_MAX = 1 << PACKED_INDEX_BITS;
constexpr int PACKED_GROUP_SHIFT = 59;
constexpr uint64_t PACKED_INDEX_MASK = PACKED_MAX - 1;

uint64_t leading_53_bits(const char *s) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    // Seven steps written out: each byte has its fixed place, and a loop's
    // counter would cost as much as the byte.
    uint64_t key = 0;
    if (u[0] == 0) return key;
    key |= static_cast<uint64_t>(u[0]) << 45;
    if (u[1] == 0) return key;
    key |= static_cast<uint64_t>(u[1]) << 37;
    if (u[2] == 0) return key;
    key |= static_cast<uint64_t>(u[2]) << 29;
    if (u[3] == 0) return key;
    key |= static_cast<uint64_t>(u[3]) << 21;
    if (u[4] == 0) return key;
    key |= static_cast<uint64_t>(u[4]) << 13;
    if (u[5] == 0) return key;
    key |= static_cast<uint64_t>(u[5]) << 5;
    if (u[6] == 0) return key;
    return key | u[6] >> 3;
}

void insertion_sort(uint64_t *keys, int count) {
    for (int i = 1; i < count; ++i) {
        const uint64_t k = keys[i];
        int j = i;
        for (; j > 0 && k < keys[j - 1]; --j)
            keys[j] = keys[j - 1];
        keys[j] = k;
    }
}

// Two runs in order into one, choosing without a branch on the keys (which
// of two shuffled names is less is a coin toss for the branch predictor).
void merge_runs(const uint64_t *a, const uint64_t *middle, const uint64_t *end, uint64_t *out) {
    const uint64_t *b = middle;
    while (a < middle && b < end) {
        const uint64_t x = *a;
        const uint64_t y = *b;
        const bool second = y < x;
        *out++ = second ? y : x;
        a += !second;
        b += second;
    }
    while (a < middle)
        *out++ = *a++;
    while (b < end)
        *out++ = *b++;
}

// Two runs of n keys each into one, from both ends at once: n steps from the
// front give the n least and n from the back the n greatest, so neither side
// can run past its run and the loop tests no bounds.
void merge_equal_runs(const uint64_t *from, int n, uint64_t *out) {
    const uint64_t *a = from;
    const uint64_t *b = from + n;
    const uint64_t *aLast = from + n - 1;
    const uint64_t *bLast = from + 2 * n - 1;
    uint64_t *outLast = out + 2 * n - 1;
    for (int i = 0; i < n; ++i) {
        const uint64_t x = *a;
        const uint64_t y = *b;
        const bool second = y < x;
        *out++ = second ? y : x;
        a += !second;
        b += second;
        const uint64_t p = *aLast;
        const uint64_t q = *bLast;
        const bool first = q < p;
        *outLast-- = first ? p : q;
        aLast -= first;
        bLast -= !first;
    }
}

// Smaller key first, without a branch.
inline void order_pair(uint64_t &a, uint64_t &b) {
    const uint64_t x = a;
    const uint64_t y = b;
    const bool swap = y < x;
    a = swap ? y : x;
    b = swap ? x : y;
}

// Eight keys by the known network of 19 compare-exchanges: a fixed
// sequence, so a shuffled tag costs no mispredicted branch.
void sort_eight(uint64_t *k) {
    uint64_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7];
    order_pair(k0, k2); order_pair(k1, k3); order_pair(k4, k6); order_pair(k5, k7);
    order_pair(k0, k4); order_pair(k1, k5); order_pair(k2, k6); order_pair(k3, k7);
    order_pair(k0, k1); order_pair(k2, k3); order_pair(k4, k5); order_pair(k6, k7);
    order_pair(k2, k4); order_pair(k3, k5);
    order_pair(k1, k4); order_pair(k3, k6);
    order_pair(k1, k2); order_pair(k3, k4); order_pair(k5, k6);
    k[0] = k0; k[1] = k1; k[2] = k2; k[3] = k3; k[4] = k4; k[5] = k5; k[6] = k6; k[7] = k7;
}

constexpr int SORT_BLOCK = 8;

// Sorts up to 64 distinct keys in an array with room for eight more. A short
// tag by insertion; a longer one not in order yet padded with keys greater
// than any real one to whole blocks of eight, each block through the
// network, then merged in pairs, runs already in order copied unmerged.
void sort_keys(uint64_t *keys, int count) {
    if (count <= SORT_BLOCK) {
        insertion_sort(keys, count);
        return;
    }
    // A tag written in canonical order costs one comparison per key.
    int inOrder = 1;
    while (inOrder < count && keys[inOrder - 1] < keys[inOrder])
        ++inOrder;
    if (inOrder == count)
        return;
    const int padded = (count + SORT_BLOCK - 1) & ~(SORT_BLOCK - 1);
    // Eight stores of fixed size, the ones past padded unused: the group of
    // a real key is at most 17.
    for (int i = 0; i < SORT_BLOCK; ++i)
        keys[count + i] = UINT64_MAX;
    for (int start = 0; start < padded; start += SORT_BLOCK)
        sort_eight(keys + start);
    uint64_t spare[PACKED_MAX];
    uint64_t *from = keys;
    uint64_t *to = spare;
    for (int width = SORT_BLOCK; width < padded; width *= 2) {
        for (int low = 0; low < padded; low += 2 * width) {
            const int middle = std::min(low + width, padded);
            const int high = std::min(low + 2 * width, padded);
            if (middle == high || from[middle - 1] < from[middle])
                std::memcpy(to + low, from + low, sizeof(uint64_t) * static_cast<size_t>(high - low));
            else if (high - middle == width)
                merge_equal_runs(from + low, width, to + low);
            else
                merge_runs(from + low, from + middle, from + high, to + low);
        }
        std::swap(from, to);
    }
    if (from != keys)
        std::memcpy(keys, from, sizeof(uint64_t) * static_cast<size_t>(count));
}

// The fast order for tags of up to 64 records in at most 16 namespaces.
// False, with the records untouched, when the tag needs the general sort:
// two records compare equal, or a declaration's name does not begin with
// "xmlns" (a prefix bound to the xmlns namespace name), so that the five
// bytes all declarations share cannot be left out of their keys.
ORDEL_NOINLINE bool sort_packed(AttrRef *records, int count) {
    uint64_t keys[PACKED_MAX + SORT_BLOCK];
    const char *uris[SORT_URIS];
    // The group of each namespace: 2 and its rank by name among the tag's
    // few, kept up as each is found.
    unsigned char groupOf[2 + SORT_URIS];
    std::memset(groupOf, 2, sizeof groupOf);  // fixed size: stored inline
    groupOf[0] = 0;
    groupOf[1] = 1;
    int uriCount = 0;
    // One pass: a namespace's group is first its place among the tag's
    // namespaces in order of appearance, changed to its rank below.
    for (int i = 0; i < count; ++i) {
        const AttrRef &r = records[i];
        uint64_t group;
        const char *leading;
        if (r.kind == ATTR_PLAIN) {
            group = 1;
            leading = r.qName;
        } else if (r.kind == ATTR_DECL) {
            if (!begins_with_xmlns(r.qName)) [[unlikely]]
                return false;
            group = 0;
            leading = r.qName + 5;  // "" for the default, then ":" and the prefix
        } else {
            // Records of one prefix share the parser's string: most are found
            // by pointer. A string not seen yet is compared with the names
            // found before it, which also ranks it among them.
            int u = 0;
            while (u < uriCount && uris[u] != r.nsUri)
                ++u;
            if (u == uriCount) {
                uint32_t before = 0;  // bit v: uris[v] is less
                u = 0;
                for (; u < uriCount; ++u) {
                    // Namespace names are long and share their start:
                    // the library's strcmp, not the short-name loop.
                    const int order = std::strcmp(uris[u], r.nsUri);
                    if (order == 0)
                        break;
                    before |= static_cast<uint32_t>(order < 0) << u;
                }
                if (u == uriCount) {
                    if (uriCount == SORT_URIS)
                        return false;
                    for (int v = 0; v < uriCount; ++v)
                        groupOf[2 + v] += (before >> v & 1) == 0;
                    groupOf[2 + uriCount] = static_cast<unsigned char>(2 + std::popcount(before));
                    uris[uriCount++] = r.nsUri;
                }
            }
            group = 2 + static_cast<uint64_t>(u);
            leading = r.localName;
        }
        keys[i] = group << PACKED_GROUP_SHIFT | leading_53_bits(leading) << PACKED_INDEX_BITS |
                  static_cast<uint64_t>(i);
    }
    bool moved = false;
    for (int u = 1; u < uriCount; ++u)
        moved |= groupOf[2 + u] != 2 + u;
    if (moved) {
        constexpr uint64_t BELOW_GROUP = (uint64_t{1} << PACKED_GROUP_SHIFT) - 1;
        for (int i = 0; i < count; ++i)
            keys[i] = static_cast<uint64_t>(groupOf[keys[i] >> PACKED_GROUP_SHIFT]) << PACKED_GROUP_SHIFT |
                      (keys[i] & BELOW_GROUP);
    }
    sort_keys(keys, count);
    // Records whose keys differ only in the index stand in tag order: such a
    // run is put in order by the full comparison. Its last step for each
    // record compares it with the nearest one not greater, so two records that
    // compare equal are seen here. Most tags have none, found without a
    // branch per record.
    bool sameLeading = false;
    for (int next = 1; next < count; ++next)
        sameLeading |= (keys[next] ^ keys[next - 1]) >> PACKED_INDEX_BITS == 0;
    for (int next = 1; sameLeading && next < count; ++next) {
        if ((keys[next] ^ keys[next - 1]) >> PACKED_INDEX_BITS != 0)
            continue;
        const int start = next - 1;
        int end = next + 1;
        while (end < count && (keys[end] ^ keys[start]) >> PACKED_INDEX_BITS == 0)
            ++end;
        for (int i = start + 1; i < end; ++i) {
            const uint64_t k = keys[i];
            const AttrRef &record = records[k & PACKED_INDEX_MASK];
            int j = i;
            for (; j > start; --j) {
                const int order = compare_attributes(record, records[keys[j - 1] & PACKED_INDEX_MASK]);
                if (order == 0)
                    return false;
                if (order > 0)
                    break;
                keys[j] = keys[j - 1];
            }
            keys[j] = k;
        }
        next = end;
    }
    // Records already in their places (all of them in a tag written in
    // canonical order) are not moved.
    int first = 0;
    while (first < count && (keys[first] & PACKED_INDEX_MASK) == static_cast<uint64_t>(first))
        ++first;
    if (first == count)
        return true;
    AttrRef sorted[PACKED_MAX];
    for (int i = first; i < count; ++i)
        sorted[i] = records[keys[i] & PACKED_INDEX_MASK];
    std::memcpy(records + first, sorted + first, sizeof(AttrRef) * static_cast<size_t>(count - first));
    return true;
}


// Kept out of line, like the packed sort: their frames are large, and most
// elements have fewer than two records.
ORDEL_NOINLINE void sort_general(AttrRef *records, int count) {
    SortKey onStack[SORT_ON_STACK];
    SortKey *keys = count <= SORT_ON_STACK ? onStack
                                           : static_cast<SortKey *>(ordel_malloc(sizeof(SortKey) * static_cast<size_t>(count)));
    if (keys == nullptr) [[unlikely]] {
        std::sort(records, records + count, [](const AttrRef &a, const AttrRef &b) {
            return compare_attributes(a, b) < 0;
        });
        return;
    }
    // Records in a namespace are ordered by namespace name first: a tag uses
    // few, so each gets its rank among them, and the key holds the local
    // name's bytes.
    const char *uris[SORT_URIS];
    int uriCount = 0;
    bool ranked = true;
    for (int i = 0; i < count && ranked; ++i) {
        const AttrRef &r = records[i];
        if (r.kind == ATTR_DECL || r.kind == ATTR_PLAIN)
            continue;
        int u = 0;
        while (u < uriCount && uris[u] != r.nsUri && compare_names(uris[u], r.nsUri) != 0)
            ++u;
        if (u == uriCount) {
            if (uriCount == SORT_URIS)
                ranked = false;
            else
                uris[uriCount++] = r.nsUri;
        }
    }
    if (ranked)
        std::sort(uris, uris + uriCount, [](const char *a, const char *b) { return compare_names(a, b) < 0; });
    for (int i = 0; i < count; ++i) {
        const AttrRef &r = records[i];
        int group = r.kind == ATTR_DECL ? 0 : r.kind == ATTR_PLAIN ? 1 : 2;
        const char *leading = r.qName;
        if (group == 2) {
            leading = r.nsUri;
            if (ranked) {
                int u = 0;
                while (uris[u] != r.nsUri && compare_names(uris[u], r.nsUri) != 0)
                    ++u;
                group += u;
                leading = r.localName;
            }
        }
        keys[i] = SortKey{leading_bytes(leading), group, i};
    }
    const auto less = [records](const SortKey &a, const SortKey &b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return compare_attributes(records[a.index], records[b.index]) < 0;
    };
    // When no two records compare equal there is one sorted order, so any
    // sort gives std::sort's result; a short tag is sorted by insertion. Two
    // records that compare equal (one namespace and local name under two
    // prefixes) send the keys, back in tag order, through std::sort.
    bool tie = false;
    if (count <= SORT_BY_INSERTION) {
        for (int i = 1; i < count; ++i) {
            const SortKey k = keys[i];
            int j = i;
            for (; j > 0 && less(k, keys[j - 1]); --j)
                keys[j] = keys[j - 1];
            keys[j] = k;
        }
        for (int i = 1; i < count && !tie; ++i)
            tie = !less(keys[i - 1], keys[i]);
        if (tie)
            std::sort(keys, keys + count, [](const SortKey &a, const SortKey &b) { return a.index < b.index; });
    }
    if (count > SORT_BY_INSERTION || tie)
        std::sort(keys, keys + count, less);
    AttrRef sortedOnStack[SORT_ON_STACK];
    AttrRef *sorted = count <= SORT_ON_STACK ? sortedOnStack
                                             : static_cast<AttrRef *>(ordel_malloc(sizeof(AttrRef) * static_cast<size_t>(count)));
    if (sorted == nullptr) [[unlikely]] {
        ordel_free(keys);
        std::sort(records, records + count, [](const AttrRef &a, const AttrRef &b) {
            return compare_attributes(a, b) < 0;
        });
        return;
    }
    for (int i = 0; i < count; ++i)
        sorted[i] = records[keys[i].index];
    std::memcpy(records, sorted, sizeof(AttrRef) * static_cast<size_t>(count));
    if (keys != onStack)
        ordel_free(keys);
    if (sorted != sortedOnStack)
        ordel_free(sorted);
}

}  // namespace

// The order of compare_attributes, by the first path that applies:
// - up to four records: insertion with compare_attributes itself (at most
//   six comparisons), the moves std::sort makes on so short a range; the
//   packed keys cost more to make than such a tag's comparisons;
// - up to 64 records in at most 16 namespaces, no two equal: the packed
//   keys (sort_packed), one 64-bit key per record sorted by a fixed
//   network. It pays: with it off, callgrind counts 14 % more instructions
//   on the 5 MB attributes document (245 M against 215 M) and 4 % more on
//   the record one;
// - anything else (a longer tag, many namespaces, ties, a declaration of a
//   prefix bound to the xmlns name): the general keys (sort_general), which
//   give the same result as compare_attributes for every pair, so std::sort
//   makes the same moves as it would on the records themselves (records
//   that compare equal keep the same places); insertion for short tags;
// - memory for the keys refused: std::sort on the records themselves.
// Every path is checked against std::sort with compare_attributes over the
// input classes in tests/c14n/render_speed_paths_test.cpp.
void sort_attributes(AttrRef *records, int count) {
    if (count <= SORT_BY_COMPARISON) {
        for (int i = 1; i < count; ++i) {
            const AttrRef record = records[i];
            int j = i;
            for (; j > 0 && compare_attributes(record, records[j - 1]) < 0; --j)
                records[j] = records[j - 1];
            records[j] = record;
        }
        return;
    }
    if (count <= PACKED_MAX && sort_packed(records, count))
        return;
    sort_general(records, count);
}

