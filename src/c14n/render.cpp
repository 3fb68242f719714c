// The bytes of each event in the canonical form (Canonical XML 1.0 section
// 2.3): tags with sorted attributes, escaped text and attribute values,
// comments and processing instructions with their line feeds outside the
// document element.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "c14n/context.h"
#include "ordelcore/memory.h"
#include "parser/byte_scan.h"

namespace {

enum EscapeSet : unsigned char {
    ESC_TEXT = 0x1,   // &, <, >, CR
    ESC_ATTR = 0x2,   // &, <, ", TAB, LF, CR
};

constexpr std::array<unsigned char, 256> make_escape_table() {
    std::array<unsigned char, 256> t{};
    t['&'] = ESC_TEXT | ESC_ATTR;
    t['<'] = ESC_TEXT | ESC_ATTR;
    t['>'] = ESC_TEXT;
    t['"'] = ESC_ATTR;
    t['\t'] = ESC_ATTR;
    t['\n'] = ESC_ATTR;
    t['\r'] = ESC_TEXT | ESC_ATTR;
    return t;
}

constexpr std::array<unsigned char, 256> ESCAPES = make_escape_table();

struct Replacement {
    const char *text;
    size_t length;
};

template <size_t N>
constexpr Replacement rep(const char (&s)[N]) {
    return Replacement{s, N - 1};
}

// The replacement of one byte that stopped a scan.
Replacement replacement(unsigned char byte) {
    switch (byte) {
    case '&': return rep("&amp;");
    case '<': return rep("&lt;");
    case '>': return rep("&gt;");
    case '"': return rep("&quot;");
    case '\t': return rep("&#x9;");
    case '\n': return rep("&#xA;");
    default: return rep("&#xD;");
    }
}

// Writes the runs of bytes outside the set in one piece each, and the
// replacement of every byte that ends a run.
void write_escaped(OutputSink *sink, const char *text, int length, unsigned char set) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    while (p < end) {
        const unsigned char *run = p;
        p = set == ESC_TEXT ? scan_run<false, '&', '<', '>', '\r'>(p, end, ESCAPES.data(), ESC_TEXT)
                            : scan_run<false, '&', '<', '"', '\t', '\n', '\r'>(p, end, ESCAPES.data(), ESC_ATTR);
        if (p != run)
            sink_write(sink, reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        if (p == end)
            break;
        const Replacement r = replacement(*p++);
        sink_write(sink, r.text, r.length);
    }
}

// A comment or processing instruction outside the document element stands on
// its own line: after it before the element, before it after the element.
void line_feed_before(const C14nContext *ctx) {
    if (ctx->rootSeen && ctx->depth == 0)
        sink_put_char(ctx->sink, '\n');
}

void line_feed_after(const C14nContext *ctx) {
    if (!ctx->rootSeen)
        sink_put_char(ctx->sink, '\n');
}

}  // namespace

void write_text_escaped(OutputSink *sink, const char *text, int length) {
    write_escaped(sink, text, length, ESC_TEXT);
}

void write_attr_value_escaped(OutputSink *sink, const char *value, int length) {
    write_escaped(sink, value, length, ESC_ATTR);
}

void write_attribute(OutputSink *sink, const AttrRef &record) {
    sink_put_char(sink, ' ');
    sink_put_string(sink, record.qName);
    sink_write(sink, "=\"", 2);
    write_attr_value_escaped(sink, record.value, static_cast<int>(std::strlen(record.value)));
    sink_put_char(sink, '"');
}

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

constexpr int SORT_BLOCK = 8;

// Sorts up to 64 distinct keys: blocks of eight by insertion, then merged in
// pairs. Both steps cost little on keys already in order: insertion one
// comparison per key, and two runs already in order are copied unmerged.
void sort_keys(uint64_t *keys, int count) {
    if (count <= 2 * SORT_BLOCK) {
        insertion_sort(keys, count);
        return;
    }
    for (int start = 0; start < count; start += SORT_BLOCK)
        insertion_sort(keys + start, std::min(SORT_BLOCK, count - start));
    uint64_t spare[PACKED_MAX];
    uint64_t *from = keys;
    uint64_t *to = spare;
    for (int width = SORT_BLOCK; width < count; width *= 2) {
        for (int low = 0; low < count; low += 2 * width) {
            const int middle = std::min(low + width, count);
            const int high = std::min(low + 2 * width, count);
            if (middle == high || from[middle - 1] < from[middle])
                std::memcpy(to + low, from + low, sizeof(uint64_t) * static_cast<size_t>(high - low));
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
bool sort_packed(AttrRef *records, int count) {
    uint64_t keys[PACKED_MAX];
    const char *uris[SORT_URIS];
    unsigned char uriOf[PACKED_MAX];
    int uriCount = 0;
    for (int i = 0; i < count; ++i) {
        const AttrRef &r = records[i];
        if (r.kind == ATTR_DECL || r.kind == ATTR_PLAIN)
            continue;
        // Records of one prefix share the parser's string: most are found by
        // pointer.
        int u = 0;
        while (u < uriCount && uris[u] != r.nsUri)
            ++u;
        if (u == uriCount) {
            u = 0;
            while (u < uriCount && std::strcmp(uris[u], r.nsUri) != 0)
                ++u;
            if (u == uriCount) {
                if (uriCount == SORT_URIS)
                    return false;
                uris[uriCount++] = r.nsUri;
            }
        }
        uriOf[i] = static_cast<unsigned char>(u);
    }
    // Each namespace's group is its rank by name among the tag's few.
    unsigned char rankOf[SORT_URIS];
    for (int u = 0; u < uriCount; ++u) {
        int rank = 0;
        for (int v = 0; v < uriCount; ++v)
            rank += v != u && std::strcmp(uris[v], uris[u]) < 0;
        rankOf[u] = static_cast<unsigned char>(rank);
    }
    for (int i = 0; i < count; ++i) {
        const AttrRef &r = records[i];
        uint64_t group;
        const char *leading;
        if (r.kind == ATTR_DECL) {
            if (!begins_with_xmlns(r.qName)) [[unlikely]]
                return false;
            group = 0;
            leading = r.qName + 5;  // "" for the default, then ":" and the prefix
        } else if (r.kind == ATTR_PLAIN) {
            group = 1;
            leading = r.qName;
        } else {
            group = 2 + rankOf[uriOf[i]];
            leading = r.localName;
        }
        keys[i] = group << PACKED_GROUP_SHIFT | leading_53_bits(leading) << PACKED_INDEX_BITS |
                  static_cast<uint64_t>(i);
    }
    sort_keys(keys, count);
    // Records whose keys differ only in the index stand in tag order: such a
    // run is put in order by the full comparison. Its last step for each
    // record compares it with the nearest one not greater, so two records that
    // compare equal are seen here.
    for (int next = 1; next < count; ++next) {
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
    AttrRef sorted[PACKED_MAX];
    for (int i = 0; i < count; ++i)
        sorted[i] = records[keys[i] & PACKED_INDEX_MASK];
    std::memcpy(records, sorted, sizeof(AttrRef) * static_cast<size_t>(count));
    return true;
}

}  // namespace

// The order of compare_attributes. Most tags take the packed keys; the
// general keys below give the same result as compare_attributes for every
// pair, so std::sort makes the same moves as it would on the records
// themselves (records that compare equal keep the same places).
void sort_attributes(AttrRef *records, int count) {
    if (count < 2)
        return;
    if (count == 2) {
        // What every sort does with two: swap only when the second is less.
        if (compare_attributes(records[1], records[0]) < 0)
            std::swap(records[0], records[1]);
        return;
    }
    if (count <= PACKED_MAX && sort_packed(records, count))
        return;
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

void write_start_tag(OutputSink *sink, const char *qName, const AttrRef *records, int count) {
    sink_put_char(sink, '<');
    sink_put_string(sink, qName);
    for (int i = 0; i < count; ++i)
        write_attribute(sink, records[i]);
    sink_put_char(sink, '>');
}

void write_end_tag(OutputSink *sink, const char *qName) {
    sink_write(sink, "</", 2);
    sink_put_string(sink, qName);
    sink_put_char(sink, '>');
}

void write_comment(C14nContext *ctx, const char *text, int length) {
    line_feed_before(ctx);
    sink_write(ctx->sink, "<!--", 4);
    sink_write(ctx->sink, text, static_cast<size_t>(length));
    sink_write(ctx->sink, "-->", 3);
    line_feed_after(ctx);
}

void write_pi(C14nContext *ctx, const char *target, const char *data) {
    line_feed_before(ctx);
    sink_write(ctx->sink, "<?", 2);
    sink_put_string(ctx->sink, target);
    if (data != nullptr && data[0] != '\0') {
        sink_put_char(ctx->sink, ' ');
        sink_put_string(ctx->sink, data);
    }
    sink_write(ctx->sink, "?>", 2);
    line_feed_after(ctx);
}
