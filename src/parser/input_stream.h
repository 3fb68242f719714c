// The parser's buffered input: a reader fills it piece by piece, a
// transcoder turns the input's encoding into UTF-8, a position record keeps
// line and column.
#pragma once

#include <climits>

#include "parser/parser.h"

struct InputStream;

// Converts raw bytes into UTF-8, advancing all four cursors. 0 when all input
// was converted, -1 when it stopped early (see transcoderStatus).
using Transcoder = int (*)(InputStream *stream, const unsigned char **in, int *inLeft,
                           char **out, int *outLeft);

enum : int {
    TRANSCODE_OUTPUT_FULL = 7,
    TRANSCODE_INCOMPLETE = 22,
    TRANSCODE_INVALID = 42,
};

struct InputPosition {
    XmlParser *parser;
    Entity *entity;     // whose text the stream reads; null for the document
    int line;           // from 0
    int column;         // bytes read since the last line end
    int depthBase;      // open elements when the stream was set up
    int littleEndian;
    char encoding[20];  // empty means UTF-8
    // Parameter-entity streams: the space after the replacement text is
    // still to be delivered.
    int trailingSpacePending;
};

// Counts line ends. The count stops at INT_MAX - 1, so that the line of an
// error (count + 1) stays an int however long the input is.
inline void count_lines(InputPosition *pos, int n) {
    pos->line = n < INT_MAX - 1 - pos->line ? pos->line + n : INT_MAX - 1;
}
inline void count_line_end(InputPosition *pos) { count_lines(pos, 1); }

struct InputStream {
    char *buffer;         // decoded UTF-8; position 0 is the oldest byte kept
    char *rawBuffer;      // 16 bytes of headroom + one chunk, while transcoding
    int capacity;
    int limit;
    int chunkSize;
    int length;
    int position;
    int atEnd;            // the reader's last result
    int transcoderStatus;
    int carried;          // bytes of an incomplete sequence in the headroom
    InputPosition *pos;
    void *source;         // passed to the reader
    ReadFn reader;
    Transcoder transcoder;  // null before detection: bytes are copied
    // Where the stream's text comes from (a file path), set by the open
    // handler and owned by it until the close handler; null for the document.
    // Entities declared in this text record it as their base.
    const char *location;
    int ownsPosition;     // pos was allocated by stream_init; stream_close frees it
};
