// Comments, CDATA sections and processing instructions (XML 1.0 sections
// 2.5 to 2.7): their text scanned in runs that cannot hold the closing
// delimiter, delivered whole, in chunks or in pieces.
#include <cstring>

#include "base/byte_scan.h"
#include "parser/char_reader.h"
#include "parser/char_tables.h"
#include "base/containers.h"
#include "parser/cursor.h"
#include "parser/error_report.h"
#include "parser/input_stream.h"
#include "parser/markup.h"
#include "parser/markup_text.h"
#include "parser/names.h"
#include "parser/parser_state.h"

namespace {

// Takes the run of bytes at the position that cannot end a comment, a
// processing instruction or a CDATA section, appending it to `into` when
// given. Returns the run's length, or -1 after an error.
int take_markup_run(XmlParser *parser, ByteBuffer *into) {
    InputStream *s = parser->input;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
    const int i = s->position;
    // The stop set is the union of what the three constructs need, so one scan serves them all. A
    // run also ends at the end of the buffered bytes, so a length of 0 means a stop byte or an
    // empty buffer, not the end of the construct.
    const int j =
        static_cast<int>(scan_run<true, '-', '?', ']', '>'>(b + i, b + s->length, BYTE_CLASS, CC_MARK_STOP) - b);
    if (j > i) {
        if (into && !bytebuf_append(into, b + i, j - i)) {
            report_error(parser, XERR_NO_MEMORY);
            return -1;
        }
        stream_pass(s, j - i);
    }
    return j - i;
}

}  // namespace

// Reads from just after "<!--" through "-->". Without a handler, or in the external subset, the
// text is still read and checked but not stored. The shared text buffer must be empty on entry,
// since it is delivered from its start.
int read_comment(XmlParser *parser, int inExternalSubset) {
    const bool collect = !inExternalSubset && parser->events.onComment;
    ByteBuffer *t = &parser->state->text;
    int chars = 0;
    bool dash = false;  // the previous character was '-'
    for (;;) {
        const int run = take_markup_run(parser, collect ? t : nullptr);
        if (run < 0) return 0;
        if (run > 0) {
            chars += run;
            dash = false;
        }
        int length;
        const char *c = next_char(parser, &length);
        if (!c) return end_of_input(parser, "-->");
        if (length == 1 && *c == '-') {
            // Two dashes in a row must be followed by '>', so "a--b" is an error. The second dash
            // is not stored.
            if (dash && chars >= 1) {
                if (!expect_char(parser, '>', 0)) return 0;
                break;
            }
            dash = true;
        } else {
            dash = false;
        }
        if (collect && !bytebuf_append(t, c, length)) return report_error(parser, XERR_NO_MEMORY);
        ++chars;
        if (collect && !flush_markup_piece(parser, PIECE_COMMENT, 0, length)) return 0;
    }
    if (collect) {
        // Drops the first closing dash: for "a-->" the buffer holds "a-" and 1 byte is delivered;
        // for an empty comment it holds "-" and 0 bytes are.
        int r = parser->events.onComment(parser->userData, text_data(*t), t->length - 1);
        // The buffer is emptied before the handler's result is looked at, so a stop leaves no
        // comment text for the next reader.
        if (!bytebuf_reset(t)) return report_error(parser, XERR_NO_MEMORY);
        t->length = 0;
        if (!handler_ok(parser, r)) return 0;
    }
    return 1;
}

// Tries to deliver the section straight from the input buffer, then falls back to a loop that
// collects it in the text buffer. Text already held there goes out together with the section's
// own.
int read_cdata(XmlParser *parser) {
    if (!element_open(parser)) return report_error_back(parser, 9, XERR_INVALID_AT_TOP_LEVEL);
    if (parser->events.onStartCdata && !handler_ok(parser, parser->events.onStartCdata(parser->userData)))
        return 0;
    ByteBuffer *t = &parser->state->text;
    int brackets = 0;
    if (!(parser->flags & PF_TEXT_CHUNKS) && t->length == 0) {
        // A section whose end is buffered, without CRs, is delivered from
        // the buffer. Anything else goes on below with what was seen.
        InputStream *s = parser->input;
        const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
        const int start = s->position;
        const int n = s->length;
        int i = start;
        RunLines lines;
        for (;;) {
            i = static_cast<int>(scan_run<true, ']'>(b + i, b + n, BYTE_CLASS, CC_CDATA_STOP) - b);
            if (i >= n) break;
            if (b[i] == ']') {
                // With fewer than three bytes left, "]]>" cannot be told from data, so the general
                // loop decides once more input is there.
                if (n - i < 3) break;
                if (b[i + 1] == ']' && b[i + 2] == '>') {
                    // The position moves past "]]>" before the handlers run. An empty section
                    // gives its start and end events but no characters.
                    lines.commit(s, i + 3);
                    int r = HANDLER_GO_ON;
                    if (i > start && parser->events.onCharacters)
                        r = parser->events.onCharacters(parser->userData, reinterpret_cast<const char *>(b) + start,
                                                        i - start);
                    if (!handler_ok(parser, r)) return 0;
                    if (parser->events.onEndCdata && !handler_ok(parser, parser->events.onEndCdata(parser->userData)))
                        return 0;
                    return 1;
                }
                // Steps one byte, not two: in "]]]>" the first ']' is data and the next three
                // bytes close the section.
                ++i;
                continue;
            }
            if (b[i] == '\n') {
                ++lines.lines;
                lines.lineStart = ++i;
                continue;
            }
            const int len = plain_utf8_length(b + i, n - i);
            if (len == 0) break;
            i += len;
        }
        if (i > start) {
            // The general loop resumes at i, so the bytes before it are copied and their trailing
            // brackets counted. With "]]]" ending the buffer, the scan stops at the second ']':
            // one is copied, brackets becomes 1, and a later "]]>" still closes properly.
            lines.commit(s, i);
            if (!bytebuf_append(t, b + start, i - start)) return report_error(parser, XERR_NO_MEMORY);
            while (brackets < 2 && i - brackets > start && b[i - 1 - brackets] == ']') ++brackets;
        }
    }
    bool flushed = false;
    for (;;) {
        if (flushed) {
            flushed = false;
            // Done before the buffer pointer and position are read again, so neither is carried
            // across a compaction.
            if (!compact_if_needed(parser)) return 0;
        }
        InputStream *s = parser->input;
        const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
        int i = s->position;
        int j = i;
        j = static_cast<int>(scan_run<true, '-', '?', ']', '>'>(b + j, b + s->length, BYTE_CLASS, CC_MARK_STOP) - b);
        if (j > i) {
            stream_pass(s, j - i);
            brackets = 0;
            if (!add_run(parser, reinterpret_cast<const char *>(b) + i, j - i, &flushed)) return 0;
            continue;
        }
        int length;
        const char *c = next_char(parser, &length);
        if (!c) return end_of_input(parser, "]]>");
        if (length == 1 && *c == '>' && brackets >= 2) break;
        brackets = (length == 1 && *c == ']') ? brackets + 1 : 0;
        // Passes how many trailing brackets, at most 2, may belong to the closing delimiter; the
        // final length needs those still in the buffer.
        if (!add_char(parser, c, length, brackets < 2 ? brackets : 2, &flushed)) return 0;
    }
    // The closing "]]" is in the buffer and never delivered.
    const int n = t->length - 2;
    int r = HANDLER_GO_ON;
    if (n > 0 && parser->events.onCharacters) r = parser->events.onCharacters(parser->userData, t->data, n);
    if (!bytebuf_reset(t)) return report_error(parser, XERR_NO_MEMORY);
    t->length = 0;
    if (!handler_ok(parser, r)) return 0;
    if (parser->events.onEndCdata && !handler_ok(parser, parser->events.onEndCdata(parser->userData))) return 0;
    return 1;
}

// Builds the target and the data as two NUL-terminated strings in the text buffer: "<?go now?>"
// becomes "go", NUL, "now", NUL, with dataStart 3.
int read_pi(XmlParser *parser, int inExternalSubset) {
    const bool collect = !inExternalSubset && parser->events.onProcessingInstruction;
    ByteBuffer *t = &parser->state->text;
    int length, term;
    int offset = read_name(parser, &length, nullptr, "?", &term);
    if (offset < 0) return 0;
    if (length == 0) return report_error_back(parser, 1, XERR_WHITESPACE_NOT_ALLOWED);
    const char *name = parser->input->buffer + offset;
    // Setting bit 0x20 folds ASCII case, so "XML" and "xMl" are refused too, while a longer name
    // such as "xml-stylesheet" passes.
    if (length == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l')
        return report_error(parser, XERR_INVALID_DECLARATION, "xml");
    if (collect && (!bytebuf_append(t, name, length) || !bytebuf_push(t, 0)))
        return report_error(parser, XERR_NO_MEMORY);
    // Computed now because length is reused below for the size of each character read.
    const int dataStart = length + 1;
    // The name ended at '?', so '>' must follow at once and the data is an empty string.
    if (term == 1) {
        if (!expect_char(parser, '>', 0)) return 0;
        if (collect && !bytebuf_push(t, 0)) return report_error(parser, XERR_NO_MEMORY);
    } else {
        for (;;) {  // whitespace after the target is not data
            int r = ensure_byte(parser);
            if (r < 0) return 0;
            if (r == 0) return end_of_input(parser, "?>");
            if (!is_ws_byte(parser->input->buffer[parser->input->position])) break;
            if (!next_char(parser, &length)) return 0;
        }
        // Starts false because the '?' that ended a name was handled above. In "<?go ?>" the '?'
        // is stored as data first, then removed, leaving empty data.
        bool question = false;
        for (;;) {
            const int run = take_markup_run(parser, collect ? t : nullptr);
            if (run < 0) return 0;
            if (run > 0) question = false;
            const char *c = next_char(parser, &length);
            if (!c) return end_of_input(parser, "?>");
            if (length == 1 && *c == '>' && question) break;
            question = length == 1 && *c == '?';
            if (collect && !bytebuf_append(t, c, length)) return report_error(parser, XERR_NO_MEMORY);
            if (collect && !flush_markup_piece(parser, PIECE_PI_DATA, dataStart, length)) return 0;
        }
        if (collect) {
            t->length--;  // the '?' of "?>"
            if (!bytebuf_push(t, 0)) return report_error(parser, XERR_NO_MEMORY);
        }
    }
    if (collect) {
        int r = parser->events.onProcessingInstruction(parser->userData, t->data, t->data + dataStart);
        if (!bytebuf_reset(t)) return report_error(parser, XERR_NO_MEMORY);
        t->length = 0;
        if (!handler_ok(parser, r)) return 0;
    }
    return 1;
}

