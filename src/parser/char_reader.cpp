// The character reader and the small scanners built on it: line-end
// normalization (XML 1.0 section 2.11), the Char production's forbidden
// characters, names, keywords, character references and quoted literals.
#include <array>

#include "parser/char_reader.h"

#include "base/byte_scan.h"
#include "parser/char_tables.h"
#include "base/containers.h"
#include "parser/cursor.h"
#include "parser/dtd_entry.h"
#include "parser/error_report.h"
#include "parser/input_stream.h"
#include "parser/name_classes.h"
#include "parser/names.h"
#include "parser/parser_state.h"
#include "parser/references.h"
#include "parser/tag_builder.h"

namespace {

[[nodiscard]] char *append_char(ByteBuffer *buffer, const char *c, int length) {
    return bytebuf_append(buffer, c, length);
}

}  // namespace

InputStream *topmost_entity_input(const SubsetState *subset) {
    // Null also covers a subset with no entity open, so next_char_slow can compare the result with
    // its input directly.
    if (!subset || !subset->entityInputs || subset->entityInputs->count == 0) return nullptr;
    return *static_cast<InputStream **>(stack_top(subset->entityInputs));
}

int require_next_byte(XmlParser *parser, InputStream *s) {
    const int r = stream_require(s, nullptr, 1, 0);
    if (stream_failed(r)) {
        report_stream_error(parser, r);
        return -1;
    }
    return r == STREAM_END ? 0 : 1;
}

const char *next_char_slow(XmlParser *parser, int *length) {
    InputStream *s = parser->input;
    *length = 0;
    if (s->position >= s->length) {
        const int r = require_next_byte(parser, s);
        if (r < 0)
            return nullptr;
        if (r == 0) {
            SubsetState *subset = parser->state->subset;
            if (subset && topmost_entity_input(subset) == s) return end_parameter_entity(parser, length);
            return nullptr;
        }
    }
    int at = s->position;
    unsigned char b = static_cast<unsigned char>(s->buffer[at]);
    if (b < 0x80) {
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') [[unlikely]] {
            report_error(parser, XERR_ILLEGAL_CHARACTER);
            return nullptr;
        }
        *length = 1;
        if (b == '\r') {
            s->buffer[at] = '\n';
            stream_pass_line_end(s);
            if (s->position >= s->length) {
                int r = stream_require(s, nullptr, 1, 0);
                if (stream_failed(r)) {
                    report_stream_error(parser, r);
                    *length = 0;
                    return nullptr;
                }
                if (r == STREAM_END) return s->buffer + at;
            }
            if (s->buffer[s->position] == '\n') stream_pass_paired_lf(s);
            return s->buffer + at;
        }
        if (b == '\n') {
            stream_pass_line_end(s);
            return s->buffer + at;
        }
        stream_pass(s, 1);
        if (b == '%') {
            SubsetState *subset = parser->state->subset;
            if (subset && subset->peRecognition) return expand_parameter_entity(parser, length);
        }
        return s->buffer + at;
    }
    int n = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
    if (b >= 0xF5) [[unlikely]] {
        report_error(parser, XERR_ILLEGAL_CHARACTER);
        return nullptr;
    }
    if (at + n > s->length) {
        // Only before transcoding starts (the XML declaration) can a sequence
        // be incomplete.
        int r = stream_require(s, nullptr, n, 0);
        if (r != 0) {
            report_stream_error(parser, stream_failed(r) ? r : STREAM_ENCODING_ERROR);
            return nullptr;
        }
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s->buffer + at);
    bool forbidden = (n == 3 && ((b == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) || (b == 0xED && p[1] > 0x9F))) ||
                     (n == 4 && b == 0xF4 && p[1] > 0x8F);
    if (forbidden) [[unlikely]] {
        report_error(parser, XERR_ILLEGAL_CHARACTER);
        return nullptr;
    }
    *length = n;
    stream_pass(s, n);
    return s->buffer + at;
}

int skip_whitespace(XmlParser *parser) {
    int count = 0;
    if (!parser->state->subset) {
        // Flat loop; only CR needs the character reader.
        for (;;) {
            InputStream *s = parser->input;
            while (s->position < s->length) {
                char b = s->buffer[s->position];
                if (b == ' ' || b == '\t') {
                    stream_pass(s, 1);
                } else if (b == '\n') {
                    stream_pass_line_end(s);
                } else if (b == '\r') {
                    int length;
                    if (!next_char(parser, &length)) return -1;
                } else {
                    return count;
                }
                ++count;
            }
            int r = stream_require(s, nullptr, 1, 0);
            if (stream_failed(r)) {
                report_stream_error(parser, r);
                return -1;
            }
            if (r == STREAM_END) {
                report_error(parser, XERR_INVALID_TOKEN);
                return -1;
            }
        }
    }
    for (;;) {
        int length;
        const char *c = next_char(parser, &length);
        if (!c) {
            report_error(parser, XERR_INVALID_TOKEN);
            return -1;
        }
        if (length != 1 || !is_ws_byte(*c)) {
            unread(parser, length);
            return count;
        }
        ++count;
    }
}

// On success c has been consumed and the result is 1. On failure the character found instead is
// put back, so the error refers to it.
int expect_char(XmlParser *parser, char c, int allowWhitespace) {
    for (;;) {
        int length;
        const char *p = next_char(parser, &length);
        if (p && length == 1) {
            // The wanted character is compared before the whitespace test, so c may itself be a
            // whitespace character.
            if (*p == c) return 1;
            if (is_ws_byte(*p)) {
                if (allowWhitespace) continue;
                unread(parser, 1);
                return report_error(parser, XERR_WHITESPACE_NOT_ALLOWED);
            }
        }
        if (p) unread(parser, length);
        const char text[2] = {c, 0};
        return report_error(parser, XERR_EXPECTED, text);
    }
}

int read_name_general(XmlParser *parser, int *length, int *colonOffset, const char *terminators,
                      int *terminatorIndex) {
    const bool track = colonOffset != nullptr;
    const unsigned char *firstClass = parser->state->firstCharClass;
    InputStream *s = parser->input;
    const int start = s->position;
    int len = 0;
    int colon = 0;
    bool startClass = true;  // the next character must be a name-start character
    *length = 0;
    if (colonOffset) *colonOffset = 0;
    *terminatorIndex = 0;
    for (;;) {
        s = parser->input;
        if (!startClass) {
            // Run of ASCII name characters; a colon stops it while it is tracked.
            const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
            int i = s->position;
            const int n = s->length;
            const bool stopAtColon = track && colon == 0;
            while (i < n && (BYTE_CLASS[b[i]] & CC_NAME) && !(stopAtColon && b[i] == ':')) ++i;
            len += i - s->position;
            stream_pass(s, i - s->position);
        }
        if (s->position >= s->length) {
            int r = stream_require(s, nullptr, 1, 0);
            if (stream_failed(r)) {
                report_stream_error(parser, r);
                return -1;
            }
            if (r == STREAM_END) {
                int nt = terminators ? static_cast<int>(std::strlen(terminators)) : 0;
                if (nt > 0 && len > 0) {
                    const char text[2] = {terminators[nt - 1], 0};
                    report_error(parser, XERR_EXPECTED, text);
                } else {
                    report_error(parser, XERR_EXPECTED, "Name");
                }
                return -1;
            }
        }
        unsigned char b = static_cast<unsigned char>(s->buffer[s->position]);
        if (b < 0x80) {
            bool ok = startClass ? ascii_bit(len == 0 ? firstClass : NAME_START_BITS, b)
                                 : (BYTE_CLASS[b] & CC_NAME) != 0;
            if (ok) {
                stream_pass(s, 1);
                if (track && b == ':' && len > 0 && colon == 0) {
                    colon = len;
                    // A local part is an NCName: it starts like a name.
                    startClass = (parser->flags & PF_NAMESPACES) != 0;
                } else {
                    startClass = false;
                }
                ++len;
                continue;
            }
        }
        int clen;
        const char *c = next_char(parser, &clen);
        if (!c) {
            if (parser->errorCode == 0) report_error(parser, XERR_EXPECTED, "Name");
            return -1;
        }
        if (clen > 1) {
            const unsigned char *u = reinterpret_cast<const unsigned char *>(c);
            bool ok = startClass ? is_name_start_utf8(u, clen) : is_name_char_utf8(u, clen);
            if (ok) {
                len += clen;
                startClass = false;
                continue;
            }
            unread(parser, clen);
            return report_error(parser, XERR_INVALID_NAME) - 1;
        }
        if (terminators) {
            for (int i = static_cast<int>(std::strlen(terminators)) - 1; i >= 0; --i) {
                if (*c == terminators[i]) {
                    *terminatorIndex = i + 1;
                    if (len == 0) return report_error(parser, XERR_EXPECTED, "Name") - 1;
                    *length = len;
                    if (colonOffset) *colonOffset = colon;
                    return start;
                }
            }
        }
        if (!is_ws_byte(*c)) {
            unread(parser, 1);
            return report_error(parser, XERR_INVALID_NAME) - 1;
        }
        *length = len;
        if (colonOffset) *colonOffset = colon;
        return start;
    }
}

int match_keyword(XmlParser *parser, const KeywordSet &set) {
    InputStream *s = parser->input;
    int node = set.root;
    int offset = 0;
    int value = -1;
    int consumed = 0;
    while (node != -1) {
        const KeywordNode &k = set.nodes[node];
        if (k.ch == 0) {
            value = k.next;
            consumed = offset;
            node = k.alt;
            continue;
        }
        if (s->position + offset >= s->length) {
            int r = stream_require(s, nullptr, 1, offset);
            if (r == STREAM_END) break;
            if (stream_failed(r)) {
                report_stream_error(parser, r);
                return -2;
            }
        }
        if (s->buffer[s->position + offset] == k.ch) {
            node = k.next;
            ++offset;
        } else {
            node = k.alt;
        }
    }
    if (value >= 0) {
        stream_pass(s, consumed);
    }
    return value;
}

// U+20AC becomes E2 82 AC: its top 4 bits, middle 6 and low 6. There is no NUL and no range check,
// so the caller must pass a valid code point; read_char_ref tests the value first.
int encode_utf8(unsigned cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Starts at the optional 'x' and reads through the ';'. Returns the number of UTF-8 bytes put in
// out, 1 to 4, or 0 after an error.
int read_char_ref(XmlParser *parser, char out[4]) {
    int length;
    const char *c = next_char(parser, &length);
    if (!c) return parser->errorCode ? 0 : report_error(parser, XERR_EXPECTED, ";");
    unsigned base = 10;
    if (length == 1 && *c == 'x') {
        base = 16;
    } else {
        // What was read is the first digit, or an error, and the loop has to see it again.
        unread(parser, length);
    }
    unsigned value = 0;
    bool tooLarge = false;
    int digits = 0;
    for (;;) {
        c = next_char(parser, &length);
        if (!c) return parser->errorCode ? 0 : report_error(parser, XERR_EXPECTED, ";");
        if (length != 1) return report_error_back(parser, length, XERR_INVALID_TOKEN);
        char ch = *c;
        unsigned d;
        if (ch >= '0' && ch <= '9') {
            d = static_cast<unsigned>(ch - '0');
        } else if (base == 16 && ch >= 'a' && ch <= 'f') {
            d = static_cast<unsigned>(ch - 'a' + 10);
        } else if (base == 16 && ch >= 'A' && ch <= 'F') {
            // Requiring a digit sends "&#;" and "&#x;" to the error branch.
            d = static_cast<unsigned>(ch - 'A' + 10);
        } else if (ch == ';' && digits > 0) {
            break;
        } else {
            return report_error_back(parser, 1, XERR_INVALID_TOKEN);
        }
        ++digits;
        // The test comes before the multiplication, so the largest value it can produce is
        // 0x10FFFF * 16 + 15, which fits 32 bits. If the last digit is the one that crosses the
        // limit, tooLarge stays false and the check after the loop has to catch it.
        if (value > 0x10FFFF) tooLarge = true;  // stays too large; no overflow
        else value = value * base + d;
    }
    if (tooLarge || !is_char_ref_value(value))
        return report_error(parser, XERR_ILLEGAL_CHARACTER);
    return encode_utf8(value, out);
}

namespace {

// At a '&' in the buffer: a reference that decode_simple_reference takes is
// appended to buffer and consumed (1); else 0, -1 when memory ran out.
[[nodiscard]] int take_simple_reference(XmlParser *parser, ByteBuffer *buffer) {
    InputStream *s = parser->input;
    char out[4];
    int n;
    // The bytes handed over begin after the '&', which is why one more than used is passed below:
    // for "&lt;" that is 3 + 1. A result of 0 leaves the position on the '&' for the general
    // reader.
    const int used = decode_simple_reference(s->buffer + s->position + 1, s->length - s->position - 1, out, &n);
    if (used == 0) return 0;
    if (!bytebuf_append(buffer, out, n)) return -1;
    stream_pass(s, used + 1);
    return 1;
}

// The rest of a quoted literal after its opening quote (see read_literal);
// start: the value's offset in buffer.
[[nodiscard]] const char *literal_body(XmlParser *parser, ByteBuffer *buffer, int start, char quote,
                                       const InputStream *quoteInput, const char *attributeName,
                                       int whitespaceMode, int referenceMode) {
    // Block copying needs an input that cannot change in mid-literal, hence no subset, and
    // whitespace that needs no merging, hence no WS_COLLAPSE.
    const bool fastRuns = !parser->state->subset && whitespaceMode != WS_COLLAPSE;
    for (;;) {
        if (fastRuns) {
            InputStream *s = parser->input;
            const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
            int i = s->position;
            const int n = s->length;
            for (;;) {
                // The scan stops at every non-ASCII byte as well; plain_utf8_length steps over the
                // sequences it accepts and the scan resumes. A 0 leaves the byte to the checks
                // further down.
                i = static_cast<int>(scan_run<true, '"', '\'', '&', '<', '%'>(b + i, b + n, BYTE_CLASS, CC_LIT_STOP) - b);
                const int len = i < n ? plain_utf8_length(b + i, n - i) : 0;
                if (len == 0) break;
                i += len;
            }
            if (i > s->position) {
                if (!bytebuf_append(buffer, b + s->position, i - s->position)) {
                    report_error(parser, XERR_NO_MEMORY);
                    return nullptr;
                }
                stream_pass(s, i - s->position);
            }
            // References that the simple decoder does not take fall through to next_char and then
            // read_reference.
            if (i < n && b[i] == '&' && referenceMode == REF_REPLACE) {
                const int r = take_simple_reference(parser, buffer);
                if (r < 0) {
                    report_error(parser, XERR_NO_MEMORY);
                    return nullptr;
                }
                if (r > 0) continue;
            }
        }
        int length;
        const char *c = next_char(parser, &length);
        if (!c) {
            report_error(parser, XERR_EXPECTED, "String");
            return nullptr;
        }
        if (length == 1) {
            const char ch = *c;
            // The quote closes the literal only in the input where it was opened; one that comes
            // from the text of an expanded entity is data.
            if (ch == quote && parser->input == quoteInput) {
                // Runs have been reduced to one space and leading ones dropped, so at most one
                // trailing space is left: "  a  b " ends as "a b". The start test keeps text that
                // was in the buffer earlier untouched.
                if (whitespaceMode == WS_COLLAPSE && buffer->length > start && buffer->data[buffer->length - 1] == ' ')
                    buffer->length--;
                if (!bytebuf_terminate(buffer)) {
                    report_error(parser, XERR_NO_MEMORY);
                    return nullptr;
                }
                return buffer->data + start;
            }
            if (is_ws_byte(ch)) {
                bool ok = true;
                if (whitespaceMode == WS_KEEP) {
                    ok = bytebuf_push(buffer, ch) != nullptr;
                } else if (whitespaceMode == WS_SPACE) {
                    // Since next_char gives CR LF as a single LF, such a pair becomes one space,
                    // not two.
                    ok = bytebuf_push(buffer, ' ') != nullptr;
                } else {
                    if (buffer->length > start) ok = bytebuf_push(buffer, ' ') != nullptr;
                    for (;;) {
                        const char *w = next_char(parser, &length);
                        if (!w) break;  // reported at the next read
                        if (length != 1 || !is_ws_byte(*w)) {
                            unread(parser, length);
                            break;
                        }
                    }
                    if (parser->errorCode) return nullptr;
                }
                if (!ok) {
                    report_error(parser, XERR_NO_MEMORY);
                    return nullptr;
                }
                continue;
            }
            if (ch == '&' && referenceMode != REF_NONE) {
                if (!read_reference(parser, buffer, attributeName, referenceMode, nullptr)) return nullptr;
                continue;
            }
            // Only attribute values forbid a literal '<'; a null attributeName marks other
            // literals, where it is kept as text.
            if (ch == '<' && attributeName) {
                report_error_back(parser, 1, XERR_INVALID_TOKEN);
                return nullptr;
            }
        }
        if (!append_char(buffer, c, length)) {
            report_error(parser, XERR_NO_MEMORY);
            return nullptr;
        }
    }
}

// A finished value of valueText moved to the tag's chunks.
[[nodiscard]] const char *keep_value(XmlParser *parser, const ByteBuffer *value, int *length) {
    // valueText is emptied for the next attribute value, so a value that must outlive that is
    // copied out. The length leaves out the NUL.
    const size_t n = static_cast<size_t>(value->length);
    *length = value->length;
    char *copy = tag_alloc(&parser->state->tag, n + 1);
    if (!copy) {
        report_error(parser, XERR_NO_MEMORY);
        return nullptr;
    }
    copy_bytes(copy, value->data, n);
    copy[n] = 0;
    return copy;
}

}  // namespace

// Appends the value to what buffer already holds and returns a pointer to its start,
// NUL-terminated. The pointer goes stale when later appends make the buffer grow, so callers that
// keep the value must copy it or work with offsets.
const char *read_literal(XmlParser *parser, ByteBuffer *buffer, const char *attributeName, int whitespaceMode,
                         int referenceMode) {
    {
        // The usual quote right at the position needs no whitespace scan.
        const InputStream *s = parser->input;
        // At the end of the buffered bytes first is 0, which sends the call to skip_whitespace and
        // so gets more input read.
        const char first = s->position < s->length ? s->buffer[s->position] : 0;
        if (first != '"' && first != '\'' && skip_whitespace(parser) < 0) return nullptr;
    }
    const int start = buffer->length;
    int length;
    const char *c = next_char(parser, &length);
    if (!c) {
        report_error(parser, XERR_EXPECTED, "String");
        return nullptr;
    }
    if (length != 1 || (*c != '"' && *c != '\'')) {
        unread(parser, length);
        report_error(parser, XERR_EXPECTED, "String");
        return nullptr;
    }
    const char quote = *c;
    SubsetState *const subset = parser->state->subset;
    if (subset) {
        // A caller that set inLiteral reads a literal without parameter-entity
        // references; an entity value (inLiteral set here) keeps them.
        if (subset->inLiteral) subset->peRecognition = 0;
        else subset->inLiteral = 1;
    }
    const char *result =
        literal_body(parser, buffer, start, quote, parser->input, attributeName, whitespaceMode, referenceMode);
    // The flags are put back after a failure too, so the next literal starts from the same state
    // whatever happened to this one.
    if (subset) {
        subset->inLiteral = 0;
        subset->peRecognition = 1;
    }
    return result;
}

namespace {

// A value with references or CRs whose closing quote (at q) is buffered:
// decoded from i on into out, which holds the bytes before i already and has
// room for the value as written (nothing here makes it longer). Returns the
// value's length, or -1 at the first byte that needs the general reader
// (*stop then gets its offset and *outLength the bytes decoded before it).
int decode_value(const unsigned char *b, int i, int q, int mode, char *out, int w, RunLines *lines, int *stop) {
    for (;;) {
        // The scan is bounded by q, not by the end of the buffer, so nothing after the closing
        // quote is looked at for the value.
        const int k =
            static_cast<int>(scan_run<true, '"', '\'', '&', '<', '%'>(b + i, b + q, BYTE_CLASS, CC_LIT_STOP) - b);
        if (k > i) {
            copy_bytes(out + w, reinterpret_cast<const char *>(b) + i, static_cast<size_t>(k - i));
            w += k - i;
            i = k;
        }
        if (i >= q) return w;
        const unsigned char c = b[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            out[w++] = mode == WS_SPACE ? ' ' : c == '\t' ? '\t' : '\n';
            ++i;
            if (c != '\t') {
                if (c == '\r' && b[i] == '\n') ++i;  // CR LF is one line end (b[q] is the quote)
                // Line ends are only gathered here, with the offset just after the last one; the
                // caller commits them to the stream together with the new position.
                lines->lines++;
                lines->lineStart = i;
            }
            continue;
        }
        // The value's own quote cannot turn up before q, which is its first occurrence, so a quote
        // here is the other kind and plain text.
        if (c == '"' || c == '\'' || c == '%') {
            out[w++] = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c == '&') {
            int n;
            const int used = decode_simple_reference(reinterpret_cast<const char *>(b) + i + 1, q - i - 1, out + w, &n);
            if (used > 0) {
                w += n;
                i += used + 1;
                continue;
            }
        } else if (c >= 0x80) {
            if (const int len = plain_utf8_length(b + i, q - i)) {
                copy_bytes(out + w, reinterpret_cast<const char *>(b) + i, static_cast<size_t>(len));
                w += len;
                i += len;
                continue;
            }
        }
        *stop = i;
        // The subtraction keeps a stop with nothing decoded apart from an empty value: w 0 gives
        // -1 and w 5 gives -6, from which the caller gets 5 back by the same formula.
        return -1 - w;
    }
}

}  // namespace

const char *read_attribute_value(XmlParser *parser, const char *attributeName, int *inPlaceOffset, int plainUntil,
                                 int *length) {
    *inPlaceOffset = -1;
    ParserState *st = parser->state;
    ByteBuffer *value = &st->tag.valueText;
    value->length = 0;
    const int mode = (parser->flags & PF_RAW_ATTRIBUTE_VALUES) ? WS_KEEP : WS_SPACE;
    InputStream *s = parser->input;
    const char quote = s->position < s->length ? s->buffer[s->position] : 0;
    if (st->subset || (quote != '"' && quote != '\'')) {
        const char *v = read_literal(parser, value, attributeName, mode, REF_REPLACE);
        return v ? keep_value(parser, value, length) : nullptr;
    }
    // The value's bytes are looked at where they are, by offsets (the buffer
    // may move while more is read); TAB and LF become spaces in place.
    const int start = s->position + 1;
    // The caller's scan stopped at plainUntil: no need to scan up to it again.
    bool atStop = plainUntil > start;
    int i = atStop ? plainUntil : start;
    RunLines lines;
    int more = 0;  // stream_require's result at the end of the buffer
    for (;;) {
        unsigned char *b = reinterpret_cast<unsigned char *>(s->buffer);
        const int n = s->length;
        if (!atStop)
            i = static_cast<int>(scan_run<true, '"', '\'', '&', '<', '%'>(b + i, b + n, BYTE_CLASS, CC_LIT_STOP) - b);
        atStop = false;
        if (i >= n) {
            more = stream_require(s, nullptr, 1, i - s->position);
            if (more == 0) continue;
            break;
        }
        const unsigned char c = b[i];
        if (c == static_cast<unsigned char>(quote)) {
            b[i] = 0;
            lines.commit(s, i + 1);
            *inPlaceOffset = start;
            *length = i - start;
            return s->buffer + start;
        }
        if (c == '\t' || c == '\n') {
            if (mode == WS_SPACE) b[i] = ' ';
            if (c == '\n') lines.lines++, lines.lineStart = i + 1;
            ++i;
            continue;
        }
        // The other quote, and '%' outside a DTD, are plain here.
        if (c == '"' || c == '\'' || c == '%') {
            ++i;
            continue;
        }
        if (c == '&' || c == '\r') {
            // Replacements only shorten the value: with its end in the
            // buffer it is decoded into the tag's chunks. (Past the buffer
            // the general reader goes on, so that a failed read is reported
            // where the bytes before it have been checked.)
            const void *end = std::memchr(s->buffer + i, quote, static_cast<size_t>(n - i));
            if (!end) break;
            const int q = static_cast<int>(static_cast<const char *>(end) - s->buffer);
            char *out = tag_alloc(&st->tag, static_cast<size_t>(q - start) + 1);
            if (!out) {
                report_error(parser, XERR_NO_MEMORY);
                return nullptr;
            }
            b = reinterpret_cast<unsigned char *>(s->buffer);
            copy_bytes(out, s->buffer + start, static_cast<size_t>(i - start));
            int stop = 0;
            const int w = decode_value(b, i, q, mode, out, i - start, &lines, &stop);
            if (w >= 0) {
                out[w] = 0;
                lines.commit(s, q + 1);
                *length = w;
                return out;
            }
            // From the byte that stopped it on, the general reader goes on
            // with what was decoded.
            lines.commit(s, stop);
            if (!bytebuf_append(value, out, -1 - w)) {
                report_error(parser, XERR_NO_MEMORY);
                return nullptr;
            }
            if (!literal_body(parser, value, 0, quote, s, attributeName, mode, REF_REPLACE)) return nullptr;
            return keep_value(parser, value, length);
        }
        const int len = plain_utf8_length(b + i, n - i);
        if (len == 0) break;
        i += len;
    }
    lines.commit(s, i);
    if (i > start && !bytebuf_append(value, s->buffer + start, i - start)) {
        report_error(parser, XERR_NO_MEMORY);
        return nullptr;
    }
    if (stream_failed(more)) {
        report_stream_error(parser, more);
        return nullptr;
    }
    if (!literal_body(parser, value, 0, quote, s, attributeName, mode, REF_REPLACE)) return nullptr;
    return keep_value(parser, value, length);
}

// Only #x20 is collapsed: literal whitespace has become spaces already, and a
// TAB, LF or CR that a character reference put in the value stays (XML 1.0
// section 3.3.3).
int collapse_spaces(char *text, int length) {
    // Works in place: out cannot get ahead of i, so no unread byte is overwritten. "  a  b "
    // becomes "a b" with result 3, and a text of spaces alone gives 0. No NUL is written; the
    // caller has to use the returned length.
    int out = 0;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (c == ' ') {
            // A space is kept only after some other byte, which drops leading ones and shortens
            // each run to one.
            if (out > 0 && text[out - 1] != ' ') text[out++] = ' ';
        } else {
            text[out++] = c;
        }
    }
    if (out > 0 && text[out - 1] == ' ') --out;
    return out;
}
