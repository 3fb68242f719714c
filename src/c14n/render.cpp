// The bytes of each event in the canonical form (Canonical XML 1.0 section
// 2.3): tags with their attributes (ordered by attribute_order.cpp), escaped text and attribute values,
// comments and processing instructions with their line feeds outside the
// document element.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "c14n/render.h"

#include "c14n/context.h"
#include "base/byte_scan.h"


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

// The escape of one byte, padded so that it is stored as one eight-byte
// move.
struct Replacement {
    char text[8];
    unsigned char length;
};

template <size_t N>
constexpr Replacement rep(const char (&s)[N]) {
    static_assert(N - 1 <= sizeof(Replacement::text));
    Replacement r{};
    for (size_t i = 0; i + 1 < N; ++i)
        r.text[i] = s[i];
    r.length = static_cast<unsigned char>(N - 1);
    return r;
}

constexpr std::array<Replacement, 256> make_replacements() {
    std::array<Replacement, 256> t{};
    t['&'] = rep("&amp;");
    t['<'] = rep("&lt;");
    t['>'] = rep("&gt;");
    t['"'] = rep("&quot;");
    t['\t'] = rep("&#x9;");
    t['\n'] = rep("&#xA;");
    t['\r'] = rep("&#xD;");
    return t;
}

constexpr std::array<Replacement, 256> REPLACEMENTS = make_replacements();

// The most bytes one byte can become: "&#xD;" in text, "&quot;" in values.
template <unsigned char Set>
constexpr size_t MOST_PER_BYTE = Set == ESC_TEXT ? 5 : 6;

// What the stage needs past the worst case: a block of sixteen bytes is
// stored whole before the stop in it is known, and a replacement as eight.
constexpr size_t SLACK = 16;

// Room in the stage for n bytes of text escaped in the worst case, and the
// slack.
template <unsigned char Set>
bool stage_takes(const OutputSink *sink, size_t reserved, size_t n) {
    const size_t room = sink_room(sink);
    // n is the length of a string in memory: n * 6 cannot wrap.
    return reserved + SLACK <= room && n * MOST_PER_BYTE<Set> <= room - reserved - SLACK;
}

template <unsigned char Set>
const unsigned char *scan_plain(const unsigned char *p, const unsigned char *end) {
    if constexpr (Set == ESC_TEXT)
        return scan_run<false, '&', '<', '>', '\r'>(p, end, ESCAPES.data(), ESC_TEXT);
    else
        return scan_run<false, '&', '<', '"', '\t', '\n', '\r'>(p, end, ESCAPES.data(), ESC_ATTR);
}

#ifdef ORDEL_SCAN_SSE2
// One bit per byte of the block that the set escapes.
template <unsigned char Set>
inline unsigned escape_bits(__m128i v) {
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    if constexpr (Set == ESC_TEXT) {
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    } else {
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}

// The last `left` bytes of a text (1 to 15) in a register, from at most two
// overlapping scalar moves that stay inside them; the lanes left over are
// zero, which no set escapes. (A vector load of those bytes copied just
// before, in pieces, would wait for the stores to drain.)
inline __m128i load_short(const unsigned char *p, size_t left) {
    if (left >= 8) {
        long long head, tail;
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + left - 8, 8);
        return _mm_set_epi64x(tail, head);
    }
    if (left >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + left - 4, 4);
        return _mm_set_epi64x(0, static_cast<long long>(static_cast<uint64_t>(tail) << 32 | head));
    }
    return _mm_cvtsi32_si128(p[0] | p[left / 2] << 8 | p[left - 1] << 16);
}
#endif

// Writes the bytes with their escapes at out, which has room for the worst
// case and SLACK; returns the end of what it wrote. Blocks of sixteen bytes
// are copied as they are tested; the last few are tested as load_short reads
// them, and only when they hold an escape again in their copy, so that
// nothing past the end of the text is read. A block with escapes is kept
// aside, so that all its escapes are written from one test.
template <unsigned char Set>
char *put_escaped(char *out, const unsigned char *p, const unsigned char *end) {
#ifdef ORDEL_SCAN_SSE2
    alignas(16) unsigned char block[32];
    for (;;) {
        const size_t left = static_cast<size_t>(end - p);
        size_t taken;
        unsigned bits;
        __m128i v;
        if (left >= 16) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
            bits = escape_bits<Set>(v);
            if (bits == 0) {
                p += 16;
                out += 16;
                continue;
            }
            taken = 16;
        } else {
            if (left == 0)
                return out;
            copy_bytes(out, reinterpret_cast<const char *>(p), left);
            if (escape_bits<Set>(load_short(p, left)) == 0)
                return out + left;
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
            bits = escape_bits<Set>(v) & ((1u << left) - 1);
            taken = left;
        }
        _mm_store_si128(reinterpret_cast<__m128i *>(block), v);
        _mm_store_si128(reinterpret_cast<__m128i *>(block + 16), _mm_setzero_si128());
        // The bytes before the first escape are in place; after each
        // replacement the sixteen that follow it are stored, of which those
        // before the next escape stay.
        size_t start = 0;
        size_t at = static_cast<size_t>(std::countr_zero(bits));
        for (;;) {
            out += at - start;
            const Replacement &r = REPLACEMENTS[block[at]];
            std::memcpy(out, r.text, sizeof r.text);
            out += r.length;
            start = at + 1;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + start)));
            bits &= bits - 1;
            if (bits == 0)
                break;
            at = static_cast<size_t>(std::countr_zero(bits));
        }
        out += taken - start;
        p += taken;
    }
#else
    for (;;) {
        const unsigned char *run = p;
        p = scan_plain<Set>(p, end);
        copy_bytes(out, reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        out += p - run;
        if (p == end)
            return out;
        const Replacement &r = REPLACEMENTS[*p++];
        std::memcpy(out, r.text, sizeof r.text);
        out += r.length;
    }
#endif
}

// Straight into the stage when even the worst case fits; else the runs of
// bytes outside the set in one piece each, and the replacement of every byte
// that ends a run, through the sink.
template <unsigned char Set>
void write_escaped(OutputSink *sink, const char *text, size_t length) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    if (stage_takes<Set>(sink, 0, length)) {
        sink->used = static_cast<int>(put_escaped<Set>(sink->stage + sink->used, p, end) - sink->stage);
        return;
    }
    while (p < end) {
        const unsigned char *run = p;
        p = scan_plain<Set>(p, end);
        if (p != run)
            sink_write(sink, reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        if (p == end)
            break;
        const Replacement &r = REPLACEMENTS[*p++];
        sink_write(sink, r.text, r.length);
    }
}

// ` name="value"`, in one piece when the stage has room for the worst case.
inline void put_attribute(OutputSink *sink, const AttrRef &record) {
    const size_t nameLength = static_cast<size_t>(record.qLength);
    const size_t valueLength = static_cast<size_t>(record.valueLength);
    if (stage_takes<ESC_ATTR>(sink, nameLength + 4, valueLength)) {
        char *out = sink->stage + sink->used;
        out[0] = ' ';
        copy_bytes(out + 1, record.qName, nameLength);
        out += 1 + nameLength;
        out[0] = '=';
        out[1] = '"';
        const unsigned char *value = reinterpret_cast<const unsigned char *>(record.value);
        out = put_escaped<ESC_ATTR>(out + 2, value, value + valueLength);
        *out++ = '"';
        sink->used = static_cast<int>(out - sink->stage);
        return;
    }
    sink_put_char(sink, ' ');
    sink_write(sink, record.qName, nameLength);
    sink_write(sink, "=\"", 2);
    write_escaped<ESC_ATTR>(sink, record.value, valueLength);
    sink_put_char(sink, '"');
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
    if (length > 0)
        write_escaped<ESC_TEXT>(sink, text, static_cast<size_t>(length));
}

void write_attr_value_escaped(OutputSink *sink, const char *value, int length) {
    if (length > 0)
        write_escaped<ESC_ATTR>(sink, value, static_cast<size_t>(length));
}

// Near the end of the stage: the pieces one by one.
void put_tag_slow(OutputSink *sink, const char *lead, size_t leadLength, const char *name, size_t nameLength,
                  char close) {
    sink_write(sink, lead, leadLength);
    sink_write(sink, name, nameLength);
    if (close != 0)
        sink_put_char(sink, close);
}

void write_start_tag(OutputSink *sink, const char *qName, size_t nameLength, const AttrRef *records, int count) {
    if (count == 0) {
        put_tag(sink, "<", 1, qName, nameLength, '>');
        return;
    }
    put_tag(sink, "<", 1, qName, nameLength, 0);
    for (int i = 0; i < count; ++i)
        put_attribute(sink, records[i]);
    sink_put_char(sink, '>');
}

void write_comment_open(C14nContext *ctx) {
    line_feed_before(ctx);
    sink_write(ctx->sink, "<!--", 4);
}

void write_comment_close(C14nContext *ctx) {
    sink_write(ctx->sink, "-->", 3);
    line_feed_after(ctx);
}

void write_comment(C14nContext *ctx, const char *text, int length) {
    write_comment_open(ctx);
    sink_write(ctx->sink, text, static_cast<size_t>(length));
    write_comment_close(ctx);
}

void write_pi_open(C14nContext *ctx, const char *target, bool withData) {
    line_feed_before(ctx);
    sink_write(ctx->sink, "<?", 2);
    sink_put_string(ctx->sink, target);
    if (withData)
        sink_put_char(ctx->sink, ' ');
}

void write_pi_close(C14nContext *ctx) {
    sink_write(ctx->sink, "?>", 2);
    line_feed_after(ctx);
}

void write_pi(C14nContext *ctx, const char *target, const char *data) {
    const bool withData = data != nullptr && data[0] != '\0';
    write_pi_open(ctx, target, withData);
    if (withData)
        sink_put_string(ctx->sink, data);
    write_pi_close(ctx);
}
