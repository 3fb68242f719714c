// The cursor: the ways the readers move through an input stream's buffer,
// so that the position and the line and column of an error stay in step.
// A reader moves only through these (next_char, below, passes one
// character); none sets the position and the column by hand.
#pragma once

#include "parser/char_tables.h"
#include "parser/input_stream.h"
#include "parser/parser.h"

// Passes n bytes that hold no line end.
inline void stream_pass(InputStream *s, int n) {
    s->position += n;
    s->pos->column += n;
}
// Passes the line feed at the position.
inline void stream_pass_line_end(InputStream *s) {
    ++s->position;
    count_line_end(s->pos);
    s->pos->column = 0;
}

// Passes the LF of a CR LF pair, whose CR was passed as the line end.
inline void stream_pass_paired_lf(InputStream *s) { ++s->position; }
// Moves to the offset `to` without counting: for bytes counted already in
// another form (a UTF-16 XML declaration is read from a narrowed copy).
inline void stream_skip_counted(InputStream *s, int to) { s->position = to; }

// Steps back over n bytes of the current line (n at most the column: a
// reader gives back only what it took on this line).
inline void stream_unread(InputStream *s, int n) {
    s->position -= n;
    if (s->position < 0) s->position = 0;
    s->pos->column = s->pos->column > n ? s->pos->column - n : 0;
}
// Steps back over the byte just passed, a line end too: its line is
// uncounted, and counted again when it is passed again.
inline void stream_unread_byte(InputStream *s) {
    if (s->position > 0 && s->buffer[s->position - 1] == '\n' && s->pos->line > 0) s->pos->line--;
    stream_unread(s, 1);
}

// Line and column of a run scanned by offsets from the stream's position,
// given to the position record once it is known how far the run goes.
struct RunLines {
    int lines = 0;
    int lineStart = 0;  // just behind the last line end
    void commit(InputStream *s, int to) const {
        if (lines) {
            count_lines(s->pos, lines);
            s->pos->column = to - lineStart;
        } else {
            s->pos->column += to - s->position;
        }
        s->position = to;
    }
};

// Moves past a name that began at start and the byte at end (whitespace or
// a delimiter, given as ended) that ended it.
inline void pass_name_end(InputStream *s, int start, int end, unsigned char ended) {
    s->position = end + 1;
    if (ended == '\n') {
        count_line_end(s->pos);
        s->pos->column = 0;
    } else {
        s->pos->column += end + 1 - start;
    }
}

// ---------------------------------------------------------------------------
// One character at a time, on the parser's current input (the slow half
// is char_reader.cpp's).
const char *next_char_slow(XmlParser *parser, int *length);
// One more byte at the position: 1 when it is there, 0 when the stream's
// text ends, -1 after its failure was reported.
[[nodiscard]] int require_next_byte(XmlParser *parser, InputStream *s);
// The next character (1 to 4 bytes; CR LF and CR come back as LF), or null
// at the end of the input or after an error (then *length is 0).
inline const char *next_char(XmlParser *parser, int *length) {
    InputStream *s = parser->input;
    if (s->position < s->length) {
        unsigned char b = static_cast<unsigned char>(s->buffer[s->position]);
        if (BYTE_CLASS[b] & CC_PLAIN) {
            *length = 1;
            s->pos->column++;
            return s->buffer + s->position++;
        }
    }
    return next_char_slow(parser, length);
}
// Gives back the last n bytes next_char returned.
inline void unread(XmlParser *parser, int n) { stream_unread(parser->input, n); }
// Length of the complete multi-byte character at p (avail bytes buffered)
// when next_char would return it without a complaint: a lead byte, its
// continuation bytes, no surrogate, U+FFFE, U+FFFF or code point past
// U+10FFFF. 0 for anything else, which then goes through next_char.
inline int plain_utf8_length(const unsigned char *p, int avail) {
    const unsigned char b = p[0];
    if (b >= 0xC2 && b <= 0xDF) return avail >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        if ((b == 0xED && p[1] > 0x9F) || (b == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)) return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        if (b == 0xF4 && p[1] > 0x8F) return 0;
        return 4;
    }
    return 0;
}
