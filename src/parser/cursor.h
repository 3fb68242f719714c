// The cursor: the ways the readers move through an input stream's buffer,
// so that the position and the line and column of an error stay in step.
// A reader moves only through these (or next_char, which passes one
// character); none sets the position and the column by hand.
#pragma once

#include "parser/input_stream.h"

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

// Steps back over n bytes of the current line (n at most the column: a
// reader gives back only what it took on this line).
inline void stream_unread(InputStream *s, int n) {
    s->position -= n;
    if (s->position < 0) s->position = 0;
    s->pos->column = s->pos->column > n ? s->pos->column - n : 0;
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
