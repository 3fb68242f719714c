// The input stream: a reader fills the buffer piece by piece, a transcoder
// turns the input's encoding into UTF-8, and the encoding is found from the
// first bytes and the XML declaration (XML 1.0 section 4.3.3, appendix F).
#include <cstdint>

#include "parser/input_stream.h"

#include "base/byte_scan.h"
#include "parser/char_reader.h"
#include "parser/char_tables.h"
#include "base/containers.h"
#include "parser/cursor.h"
#include "parser/error_report.h"
#include "parser/parser_heap.h"
#include "parser/parser_state.h"
#include "parser/references.h"

namespace {

// Bytes per character of a declaration in UTF-16 or UCS-4; find_declaration uses them as its
// width.
constexpr int WIDE_DECL_UTF16 = 2;
constexpr int WIDE_DECL_UCS4 = 4;

// Folds ASCII letters alone and ignores the locale, so encoding names compare the same everywhere.
// Equal strings must also end together.
bool ascii_equal_nocase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// The next multiple of step: 5000 with step 4096 gives 8192, and 8192 stays as it is. The step
// must not be 0, which stream_init ensures by a chunk size of at least 1.
long long round_up(long long n, int step) { return (n + step - 1) / step * step; }

// Makes room for `needed` bytes. Beyond a few chunks the buffer grows by
// half its size so that a long tag or text run costs linear time.
[[nodiscard]] int stream_reserve(InputStream *s, long long needed) {
    // The first allocation takes at least two chunks. From a capacity of eight chunks on, growth
    // by half applies: with chunks of 4096 and a full buffer of 32768, one more byte asks for
    // 36864 but gets 49152. A successful call may move the buffer, so pointers into it must be
    // computed again.
    if (needed <= s->capacity) return 0;
    if (needed > s->limit) return STREAM_TOO_LARGE;
    long long capacity = s->buffer ? round_up(needed, s->chunkSize)
                                   : round_up(needed > 2LL * s->chunkSize ? needed : 2LL * s->chunkSize, s->chunkSize);
    if (s->capacity >= 8LL * s->chunkSize) {
        long long grown = round_up(s->capacity + s->capacity / 2LL, s->chunkSize);
        if (grown > capacity) capacity = grown;
    }
    if (capacity > s->limit) capacity = s->limit;
    // The result goes to a separate pointer first, so that on failure the stream still owns its
    // old buffer.
    char *p = static_cast<char *>(parser_realloc(s->buffer, static_cast<size_t>(capacity)));
    if (!p) return STREAM_NO_MEMORY;
    s->buffer = p;
    s->capacity = static_cast<int>(capacity);
    return 0;
}

// Converts the carried bytes and n new raw bytes into the buffer; the number
// of UTF-8 bytes produced, or a negative stream code.
[[nodiscard]] int convert(InputStream *s, int n) {
    // Bytes carried over from the last piece end exactly where the new ones begin, so both can be
    // read as one run.
    const unsigned char *in = reinterpret_cast<const unsigned char *>(s->rawBuffer) + TRANSCODE_HEADROOM - s->carried;
    int inLeft = s->carried + n;
    s->carried = 0;
    int produced = 0;
    // One output byte per input byte is enough for UTF-8. Latin-1 may need two, in which case the
    // loop below asks for more.
    if (int r = stream_reserve(s, static_cast<long long>(s->length) + inLeft); r < 0) return r;
    while (inLeft > 0) {
        // Computed afresh in each round, since stream_reserve may have moved the buffer.
        char *out = s->buffer + s->length;
        int outLeft = s->capacity - s->length;
        const int before = outLeft;
        int rc = s->transcoder(s, &in, &inLeft, &out, &outLeft);
        // Counted before the status is looked at, because a transcoder that stops early has still
        // converted the characters before that point.
        s->length += before - outLeft;
        produced += before - outLeft;
        if (rc == 0) break;
        if (s->transcoderStatus == TRANSCODE_OUTPUT_FULL) {
            if (int r = stream_reserve(s, static_cast<long long>(s->length) + s->chunkSize); r < 0) return r;
            continue;
        }
        // A character cut by the end of a piece waits for the next one. If a piece ends in E2 82,
        // these two bytes move to just before the chunk area, and the AC that comes next completes
        // them. TRANSCODE_HEADROOM must hold the longest such rest, five bytes of a six-byte form.
        // At the end of the input the rest is an error.
        if (s->transcoderStatus == TRANSCODE_INCOMPLETE && !s->atEnd) {
            char *headroom = s->rawBuffer + TRANSCODE_HEADROOM - inLeft;
            std::memmove(headroom, in, static_cast<size_t>(inLeft));
            s->carried = inLeft;
            break;
        }
        return STREAM_ENCODING_ERROR;
    }
    return produced;
}

}  // namespace

int stream_init(XmlParser *parser, InputStream *stream, int chunkSize, InputPosition *position, int depthBase,
                Entity *entity) {
    std::memset(stream, 0, sizeof *stream);
    stream->chunkSize = chunkSize > 0 ? chunkSize : 1;
    stream->limit = INT_MAX;
    std::memset(position, 0, sizeof *position);
    position->parser = parser;
    position->entity = entity;
    position->depthBase = depthBase;
    stream->pos = position;
    parser->input = stream;
    if (entity) entity->inUse = 1;
    return 1;
}

// Reads until n bytes from position + offset are in the buffer, then compares them if `expected`
// is given. STREAM_END means that the input is too short or that the bytes differ. The offset may
// be negative to look back at bytes still in the buffer. Reading can move the buffer.
int stream_require(InputStream *s, const char *expected, int n, int offset) {
    const long long i = static_cast<long long>(s->position) + offset;
    if (i < 0) return STREAM_BEFORE_START;
    while (s->length < i + n) {
        if (s->atEnd || !s->reader) {
            if (!s->reader) s->atEnd = STREAM_END;
            // Carried bytes at the end of the input are the start of a character that was never
            // completed.
            return s->carried > 0 ? STREAM_ENCODING_ERROR : STREAM_END;
        }
        int delivered = 0;
        int r;
        // With a transcoder the raw bytes go to their own buffer and convert appends the result.
        // Without one they go straight into the text buffer, as for entity text or the first bytes
        // of a document whose encoding is still being looked for.
        if (s->transcoder) {
            if (!s->rawBuffer) {
                s->rawBuffer = static_cast<char *>(parser_malloc(static_cast<size_t>(s->chunkSize) + TRANSCODE_HEADROOM));
                if (!s->rawBuffer) return STREAM_NO_MEMORY;
            }
            r = s->reader(s->rawBuffer + TRANSCODE_HEADROOM, s->chunkSize, &delivered, s->source);
        } else {
            // Room for a whole chunk is needed, because the reader may fill one however few bytes
            // are still missing.
            if (int g = stream_reserve(s, static_cast<long long>(s->length) + s->chunkSize); g < 0) return g;
            r = s->reader(s->buffer + s->length, s->chunkSize, &delivered, s->source);
        }
        // The count comes from the reader; held to this range, it cannot take the length past the
        // space reserved.
        if (delivered < 0 || delivered > s->chunkSize) delivered = delivered < 0 ? 0 : s->chunkSize;
        // A short piece is not taken as the end: the reader is asked again
        // and ends the input with a nonzero result or an empty piece.
        s->atEnd = (r == 0 && delivered == 0) ? STREAM_END : r;
        if (r == STREAM_IO_ERROR) return STREAM_IO_ERROR;
        if (s->transcoder) {
            // By now atEnd is up to date, and convert relies on it to tell a character cut between
            // two pieces from one cut by the end of the input.
            if (delivered > 0) {
                int c = convert(s, delivered);
                if (c < 0) return c;
            }
        } else {
            s->length += delivered;
        }
    }
    if (expected && std::memcmp(s->buffer + i, expected, static_cast<size_t>(n)) != 0) return STREAM_END;
    return 0;
}

namespace {

// Counts n bytes dropped from the buffer's front.
void count_discarded(InputStream *s, int n) {
    s->discarded += n;
    if (ParserState *st = s->pos->parser->state; st->tagStream == s) st->tagPosition -= n;
}

}  // namespace

int stream_discard(InputStream *s, int n) {
    if (n < 0 || n > s->length) return STREAM_BEFORE_START;
    if (n == 0) return 0;
    count_discarded(s, n);
    const int remaining = s->length - n;
    std::memmove(s->buffer, s->buffer + n, static_cast<size_t>(remaining));
    s->length = remaining;
    s->position = s->position > n ? s->position - n : 0;
    long long capacity = remaining <= s->chunkSize ? 2LL * s->chunkSize : round_up(remaining, s->chunkSize);
    // Shrink only when it gives back at least half, and never below what a
    // text piece reads between two compactions, to avoid a reallocation per
    // compaction.
    const long long floor = static_cast<long long>(SHRINK_FLOOR_CHUNKS) * s->chunkSize;
    if (capacity < floor) capacity = floor;
    if (capacity * 2 <= s->capacity) {
        if (capacity > s->limit) return STREAM_TOO_LARGE;
        char *p = static_cast<char *>(parser_realloc(s->buffer, static_cast<size_t>(capacity)));
        if (!p) return STREAM_NO_MEMORY;
        s->buffer = p;
        s->capacity = static_cast<int>(capacity);
    }
    return 0;
}

// Drops text already read. Near the start of the buffer the current line is kept: position 500 and
// column 80 drop 420 bytes and leave the position at 80. Further on, all consumed bytes go and the
// column count restarts at 0.
int stream_compact(XmlParser *parser) {
    InputStream *s = parser->input;
    int n;
    if (s->position <= COMPACT_KEEP_LINE_UNTIL) {
        // Keep the current line so that the error column can still be
        // counted in characters.
        n = s->position - s->pos->column;
        // The column can exceed the position when the start of the line is no longer in the
        // buffer; then nothing is dropped.
        if (n < 0) n = 0;
    } else {
        n = s->position;
        s->pos->column = 0;
    }
    int r = stream_discard(s, n);
    if (r < 0) return report_stream_error(parser, r);
    return 1;
}

// The space becomes the next character to be read, as the position stays where it is.
int stream_insert_space(InputStream *s) {
    if (int r = stream_reserve(s, static_cast<long long>(s->length) + 1); r < 0) return r;
    std::memmove(s->buffer + s->position + 1, s->buffer + s->position, static_cast<size_t>(s->length - s->position));
    s->buffer[s->position] = ' ';
    s->length++;
    return 0;
}

// Frees the buffers but leaves the position record alone, which suits streams whose position is a
// local variable of the caller.
void stream_release(InputStream *s) {
    parser_mfree(s->buffer);
    parser_mfree(s->rawBuffer);
    s->buffer = nullptr;
    s->rawBuffer = nullptr;
    s->capacity = s->length = s->position = s->carried = 0;
}

int stream_start_transcoding(InputStream *s) {
    if (s->length == 0) return 0;
    if (!s->transcoder || s->rawBuffer) return STREAM_ENCODING_ERROR;
    // The bytes before the position (an XML declaration read as it was)
    // are dropped here rather than moved out of the way first.
    const int read = s->position;
    const int n = s->length - read;
    count_discarded(s, read);
    s->position = 0;
    s->length = 0;
    if (n == 0) return 0;
    const int rawSize = (n > s->chunkSize ? n : s->chunkSize) + TRANSCODE_HEADROOM;
    s->rawBuffer = static_cast<char *>(parser_malloc(static_cast<size_t>(rawSize)));
    if (!s->rawBuffer) return STREAM_NO_MEMORY;
    std::memcpy(s->rawBuffer + TRANSCODE_HEADROOM, s->buffer + read, static_cast<size_t>(n));
    int c = convert(s, n);
    if (c < 0) return c;
    if (n > s->chunkSize) {
        // Carried bytes sit just before the chunk area, which stays in place.
        char *p = static_cast<char *>(parser_malloc(static_cast<size_t>(s->chunkSize) + TRANSCODE_HEADROOM));
        if (!p) return STREAM_NO_MEMORY;
        std::memcpy(p + TRANSCODE_HEADROOM - s->carried,
                    s->rawBuffer + TRANSCODE_HEADROOM - s->carried, static_cast<size_t>(s->carried));
        parser_mfree(s->rawBuffer);
        s->rawBuffer = p;
    }
    return 0;
}

namespace {

// The common two- and three-byte forms, which need no general decoding:
// copied to o, their length returned; 0 for anything else. Three bytes must
// be readable at p and writable at o.
inline int copy_common_sequence(const unsigned char *p, char *o) {
    // C3 A9 gives 2 and E2 82 AC gives 3. The lead bytes C0 and C1, and E0 followed by a byte
    // below A0, would be overlong forms; they give 0, and the general loop judges them.
    const unsigned char b = p[0];
    if (b < 0xC2 || b > 0xEF || (p[1] & 0xC0) != 0x80)
        return 0;
    // If the third byte then fails the test, these bytes do no harm: the caller does not advance
    // and they are overwritten.
    o[0] = static_cast<char>(b);
    o[1] = static_cast<char>(p[1]);
    if (b <= 0xDF)
        return 2;
    if ((p[2] & 0xC0) != 0x80 || (b == 0xE0 && p[1] < 0xA0))
        return 0;
    o[2] = static_cast<char>(p[2]);
    return 3;
}

}  // namespace

// Checks UTF-8 and copies it unchanged. On return the pointers and counts stand after the last
// complete character, and transcoderStatus says why it stopped, which convert uses to continue,
// carry bytes over or give up.
int transcode_utf8(InputStream *stream, const unsigned char **in, int *inLeft, char **out, int *outLeft) {
    const unsigned char *p = *in;
    const unsigned char *const end = p + *inLeft;
    char *o = *out;
    char *const oend = o + *outLeft;
    int status = 0;
#ifdef ORDEL_SCAN_SSE2
    // Sixteen bytes are copied at once and the pointers move past the ASCII
    // ones; the common two- and three-byte forms are taken in the same loop,
    // so text with a non-ASCII letter every few words stays here. Anything
    // else, and the last bytes, go to the general loop below.
    while (end - p >= 16 && oend - o >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // All sixteen bytes are stored, even non-ASCII ones. Bytes past the point the output
        // pointer reaches are written again later.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high == 0) {
            p += 16;
            o += 16;
            continue;
        }
        // The lowest set bit marks the first non-ASCII byte. For "caf" followed by C3 A9 it is bit
        // 3, so three bytes are passed and the next two are taken as one character.
        const int ascii = std::countr_zero(high);
        p += ascii;
        o += ascii;
        // Up to fifteen bytes may just have been passed, so the room for three has to be checked
        // again.
        const int taken = end - p >= 3 && oend - o >= 3 ? copy_common_sequence(p, o) : 0;
        if (taken == 0)
            break;
        p += taken;
        o += taken;
    }
#endif
    while (p < end) {
        unsigned char b = *p;
        if (b < 0x80) {
            if (o == oend) {
                status = TRANSCODE_OUTPUT_FULL;
                break;
            }
            // The run is bounded by the input and the output together, so the scans below need no
            // further check before the copy.
            const unsigned char *runEnd = p + ((end - p) < (oend - o) ? (end - p) : (oend - o));
            const unsigned char *q = p;
#ifdef ORDEL_SCAN_SSE2
            while (runEnd - q >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
                if (_mm_movemask_epi8(v) != 0) break;
                q += 16;
            }
#endif
            // Eight bytes at a time while none has its high bit set.
            while (runEnd - q >= 8) {
                std::uint64_t word;
                // memcpy reads the word at an address that need not be aligned.
                std::memcpy(&word, q, sizeof word);
                if (word & 0x8080808080808080ull) break;
                q += 8;
            }
            while (q < runEnd && *q < 0x80) ++q;
            std::memcpy(o, p, static_cast<size_t>(q - p));
            o += q - p;
            p = q;
            continue;
        }
        if (end - p >= 3 && oend - o >= 3) {
            if (const int taken = copy_common_sequence(p, o)) {
                p += taken;
                o += taken;
                continue;
            }
        }
        int extra;
        // `minimum` is the smallest value that needs this many bytes; anything below it is an
        // overlong form and is refused.
        unsigned minimum, value;
        // 80 to BF can only continue a character, and FE and FF do not occur in the pattern.
        if (b < 0xC0 || b > 0xFD) { status = TRANSCODE_INVALID; break; }
        // The lead byte gives the number of bytes to follow and the top bits of the value. F0 9F
        // 98 80 has three to follow and yields 1F600, above its minimum of 10000 (hex).
        if (b <= 0xDF) { extra = 1; minimum = 0x80; value = b & 0x1Fu; }
        else if (b <= 0xEF) { extra = 2; minimum = 0x800; value = b & 0x0Fu; }
        else if (b <= 0xF7) { extra = 3; minimum = 0x10000; value = b & 0x07u; }
        else if (b <= 0xFB) { extra = 4; minimum = 0x200000; value = b & 0x03u; }
        else { extra = 5; minimum = 0x4000000; value = b & 0x01u; }
        // Both checks come before the copy, so a character is taken whole or left whole in the
        // input.
        if (end - p < extra + 1) { status = TRANSCODE_INCOMPLETE; break; }
        if (oend - o < extra + 1) { status = TRANSCODE_OUTPUT_FULL; break; }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) { valid = false; break; }
            value = (value << 6) | (p[k] & 0x3Fu);
        }
        if (!valid || value < minimum) { status = TRANSCODE_INVALID; break; }
        std::memcpy(o, p, static_cast<size_t>(extra + 1));
        o += extra + 1;
        p += extra + 1;
    }
    *inLeft -= static_cast<int>(p - *in);
    *outLeft -= static_cast<int>(o - *out);
    *in = p;
    *out = o;
    stream->transcoderStatus = status;
    return status ? -1 : 0;
}

// Latin-1 byte values are the code points themselves, so those from 80 up become two bytes: E9
// turns into C3 A9. Each byte is a full character, hence there is no incomplete status here.
int transcode_latin1(InputStream *stream, const unsigned char **in, int *inLeft, char **out, int *outLeft) {
    const unsigned char *p = *in;
    const unsigned char *const end = p + *inLeft;
    char *o = *out;
    char *const oend = o + *outLeft;
    int status = 0;
    while (p < end) {
        unsigned char b = *p;
        // The room for both bytes is checked first, so a character is not split when the output
        // fills up.
        int need = b < 0x80 ? 1 : 2;
        if (oend - o < need) {
            status = TRANSCODE_OUTPUT_FULL;
            break;
        }
        if (need == 1) {
            *o++ = static_cast<char>(b);
        } else {
            *o++ = static_cast<char>(0xC0 | (b >> 6));
            *o++ = static_cast<char>(0x80 | (b & 0x3F));
        }
        ++p;
    }
    *inLeft -= static_cast<int>(p - *in);
    *outLeft -= static_cast<int>(o - *out);
    *in = p;
    *out = o;
    stream->transcoderStatus = status;
    return status ? -1 : 0;
}

// Called for a byte order mark and for a declared encoding. The first choice sets the transcoder;
// a later name can only confirm it. An empty pos->encoding stands for UTF-8.
int select_encoding(XmlParser *parser, const char *name) {
    if (parser->events.onEncodingAlias) {
        if (const char *alias = parser->events.onEncodingAlias(parser->userData, name)) name = alias;
    }
    Transcoder chosen = nullptr;
    if (ascii_equal_nocase(name, "UTF-8")) chosen = transcode_utf8;
    else if (ascii_equal_nocase(name, "ISO-8859-1") || ascii_equal_nocase(name, "US-ASCII")) chosen = transcode_latin1;
    InputStream *s = parser->input;
    InputPosition *pos = s->pos;
    if (!s->transcoder) {
        // With no transcoder on the stream, a name other than the three known above ends in an
        // error.
        if (!chosen) return report_error(parser, XERR_UNSUPPORTED_ENCODING, name);
        if (chosen != transcode_utf8) {
            size_t n = std::strlen(name);
            // A longer name is cut to fit the field with its NUL.
            if (n > sizeof pos->encoding - 1) n = sizeof pos->encoding - 1;
            std::memcpy(pos->encoding, name, n);
            pos->encoding[n] = 0;
        }
        s->transcoder = chosen;
        return 1;
    }
    if (chosen == transcode_utf8 && pos->encoding[0] == 0) return 1;
    // Names are compared, not transcoders: ISO-8859-1 followed by US-ASCII is reported as a switch
    // although both use transcode_latin1.
    if (!ascii_equal_nocase(name, pos->encoding))
        return report_error(parser, XERR_ENCODING_SWITCH, pos->encoding[0] ? pos->encoding : "UTF-8", name);
    return 1;
}

namespace {

// The pseudo-attributes after "<?xml" (XML 1.0 productions XMLDecl and
// TextDecl). 0 when the declaration is malformed (the caller reports error 18
// unless something more specific was reported).
[[nodiscard]] int parse_declaration(XmlParser *parser, int isExternal) {
    enum { VERSION = 1, ENCODING = 2, STANDALONE = 3 };
    ByteBuffer values;
    bytebuf_init(&values, SMALL_BUFFER_STEP);
    // Indexed by keyword code, with slot 0 unused. -1 marks a pseudo-attribute not seen yet, which
    // also exposes a repeated one.
    int offsets[4] = {-1, -1, -1, -1};
    int count = 0;
    int ok = 0;
    for (;;) {
        int ws = skip_whitespace(parser);
        if (ws < 0) goto done;
        int length;
        const char *c = next_char(parser, &length);
        if (!c) goto done;
        if (length == 1 && *c == '?') {
            // At least one pseudo-attribute is required, so "<?xml ?>" is malformed.
            if (!expect_char(parser, '>', 0) || count == 0) goto done;
            break;
        }
        unread(parser, length);
        if (ws == 0) {
            report_error(parser, XERR_WHITESPACE_REQUIRED);
            goto done;
        }
        int kw = match_keyword(parser, XMLDECL_KEYWORDS);
        if (kw < 0 || offsets[kw] >= 0) goto done;
        // In an external entity the version may be left out but must come first, and standalone is
        // not allowed.
        if (isExternal) {
            if (kw == STANDALONE || (kw == VERSION && count != 0)) goto done;
        } else {
            // In the document the version comes first and nowhere else. An encoding must directly
            // follow it, so one after standalone is refused.
            if ((count == 0) != (kw == VERSION)) goto done;
            if (kw == ENCODING && count != 1) goto done;
        }
        if (!expect_char(parser, '=', 1)) goto done;
        // An offset, because the buffer may move as later values are added; pointers are formed
        // after the loop.
        int start = values.length;
        if (!read_literal(parser, &values, nullptr, WS_KEEP, REF_NONE)) goto done;
        values.length++;  // keep the NUL that read_literal stored
        offsets[kw] = start;
        ++count;
    }
    {
        // The block keeps these initialized variables out of the scope that `goto done` jumps
        // into, which C++ requires.
        const char *version = offsets[VERSION] >= 0 ? values.data + offsets[VERSION] : nullptr;
        const char *encoding = offsets[ENCODING] >= 0 ? values.data + offsets[ENCODING] : nullptr;
        const char *standalone = offsets[STANDALONE] >= 0 ? values.data + offsets[STANDALONE] : nullptr;
        if (version && std::strcmp(version, "1.0") != 0) goto done;
        if (!isExternal && !version) goto done;
        // Done before the handler is called, so the handler is not told of a declaration whose
        // encoding was refused.
        if (encoding && !select_encoding(parser, encoding)) goto done;
        if (standalone && std::strcmp(standalone, "yes") != 0 && std::strcmp(standalone, "no") != 0) goto done;
        if (!isExternal && parser->events.onXmlDecl &&
            !handler_ok(parser, parser->events.onXmlDecl(parser->userData, version, encoding, standalone)))
            goto done;
        ok = 1;
    }
done:
    bytebuf_release(&values);
    return ok;
}

// The four spellings of "<?xml" in UTF-16 and UCS-4.
constexpr unsigned char DECL_UTF16_BE[10] = {0, '<', 0, '?', 0, 'x', 0, 'm', 0, 'l'};
constexpr unsigned char DECL_UTF16_LE[10] = {'<', 0, '?', 0, 'x', 0, 'm', 0, 'l', 0};
constexpr unsigned char DECL_UCS4_BE[20] = {0, 0, 0, '<', 0, 0, 0, '?', 0, 0, 0, 'x', 0, 0, 0, 'm', 0, 0, 0, 'l'};
constexpr unsigned char DECL_UCS4_LE[20] = {'<', 0, 0, 0, '?', 0, 0, 0, 'x', 0, 0, 0, 'm', 0, 0, 0, 'l', 0, 0, 0};

[[nodiscard]] int find_declaration(XmlParser *parser, int width, int isExternal) {
    InputStream *s = parser->input;
    int wideEnd = 0;
    int wideChars = 0;
    if (width == 0) {
        int r = stream_require(s, nullptr, 6, 0);
        if (stream_failed(r)) return report_stream_error(parser, r);
        if (r == STREAM_END) return 1;
        const char *b = s->buffer + s->position;
        if (std::memcmp(b, "<?xml", 5) != 0 ||
            !(b[5] == ' ' || b[5] == '\t' || b[5] == '\n' || b[5] == '\r'))
            return 1;
    } else {
        const bool le = s->pos->littleEndian != 0;
        const unsigned char *form = width == WIDE_DECL_UTF16 ? (le ? DECL_UTF16_LE : DECL_UTF16_BE)
                                                             : (le ? DECL_UCS4_LE : DECL_UCS4_BE);
        int r = stream_require(s, reinterpret_cast<const char *>(form), 5 * width, 0);
        if (stream_failed(r)) return report_stream_error(parser, r);
        if (r != 0) return report_error(parser, XERR_EXPECTED, "EncodingDecl");
        // Rewrite the declaration in place, one byte per character.
        for (int k = 0;; ++k) {
            r = stream_require(s, nullptr, (k + 1) * width, 0);
            if (stream_failed(r)) return report_stream_error(parser, r);
            if (r != 0) return report_error(parser, XERR_INVALID_DECLARATION, "XML");
            const unsigned char *u = reinterpret_cast<const unsigned char *>(s->buffer + s->position) + k * width;
            unsigned value = 0;
            for (int j = 0; j < width; ++j) value = (value << 8) | u[le ? width - 1 - j : j];
            if (value >= 128) return report_error(parser, XERR_INVALID_DECLARATION, "XML");
            s->buffer[s->position + k] = static_cast<char>(value);
            if (value == '>') {
                wideChars = k + 1;
                wideEnd = s->position + wideChars * width;
                break;
            }
        }
    }
    stream_pass(s, 5);
    if (!parse_declaration(parser, isExternal)) return report_error(parser, XERR_INVALID_DECLARATION, "XML");
    if (width != 0) {
        stream_skip_counted(s, wideEnd);
        if (!s->transcoder) return report_error(parser, XERR_EXPECTED, "EncodingDecl");
    }
    // Bytes not converted yet are dropped as the conversion starts.
    if (s->rawBuffer) {
        int r = stream_discard(s, s->position);
        if (r < 0) return report_stream_error(parser, r);
    }
    // Locations count the declaration in its UTF-8 form, a byte per character.
    s->discarded -= static_cast<long long>(wideChars) * (width - 1);
    return 1;
}

}  // namespace

int detect_encoding(XmlParser *parser, int isExternal) {
    InputStream *s = parser->input;
    int r = stream_require(s, nullptr, 4, 0);
    if (stream_failed(r)) return report_stream_error(parser, r);
    if (r == 0) {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer + s->position);
        const char *name = nullptr;
        int width = 0;
        if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            // The UTF-8 mark does not fix the encoding: a declaration may still choose one.
            r = stream_discard(s, s->position + 3);
            if (r < 0) return report_stream_error(parser, r);
        } else if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
            s->pos->littleEndian = 1;
            name = "UCS-4";
        } else if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
            name = "UCS-4";
        } else if (b[0] == 0xFF && b[1] == 0xFE) {
            s->pos->littleEndian = 1;
            name = "UTF-16";
        } else if (b[0] == 0xFE && b[1] == 0xFF) {
            name = "UTF-16";
        } else if (b[0] == '<' && b[1] == 0 && b[2] == 0 && b[3] == 0) {
            s->pos->littleEndian = 1;
            width = WIDE_DECL_UCS4;
        } else if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == '<') {
            width = WIDE_DECL_UCS4;
        } else if (b[0] == '<' && b[1] == 0) {
            s->pos->littleEndian = 1;
            width = WIDE_DECL_UTF16;
        } else if (b[0] == 0 && b[1] == '<') {
            width = WIDE_DECL_UTF16;
        }
        if (name && !s->transcoder) {
            if (!select_encoding(parser, name)) return 0;
            r = stream_start_transcoding(s);
            if (r < 0) return report_stream_error(parser, r);
        }
        if (!find_declaration(parser, s->transcoder ? 0 : width, isExternal)) return 0;
    }
    if (!s->transcoder) s->transcoder = transcode_utf8;
    if (!s->rawBuffer) {
        r = stream_start_transcoding(s);
        if (r < 0) return report_stream_error(parser, r);
    }
    return 1;
}
