// The parser's buffered input: a reader fills it piece by piece, a
// transcoder turns the input's encoding into UTF-8, a position record keeps
// line and column.
#pragma once

#include <climits>

#include "parser/parser.h"

inline constexpr int PARSER_CHUNK_SIZE = 512;       // bytes asked of a reader per call
inline constexpr int TRANSCODE_HEADROOM = 16;       // room for a sequence split across reads
inline constexpr int COMPACT_AFTER = 1000;          // compact the input past this position
inline constexpr int COMPACT_KEEP_LINE_UNTIL = 4096;
inline constexpr int SHRINK_FLOOR_CHUNKS = 16;      // the input buffer keeps 16 chunks once it had them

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
    // Bytes dropped from the buffer's front since stream_init, so that
    // discarded + position is the offset in the stream's UTF-8 text.
    long long discarded;
};

// ---------------------------------------------------------------------------
// The stream's functions (input_stream.cpp). Moving through the buffer is
// the cursor's (cursor.h).
//
// Sets up a stream over the caller's position record and makes it
// parser->input. With an entity, marks it inUse. 0 after reporting an error.
[[nodiscard]] int stream_init(XmlParser *parser, InputStream *stream, int chunkSize,
                              InputPosition *position, int depthBase, Entity *entity);
// 0 when n bytes are available at position + offset (and equal `expected`
// if given); STREAM_END when the input ends first or the bytes differ; stream_failed on
// failure. Reads as needed; never discards, so buffer offsets stay valid
// (pointers into the buffer do not: it may move).
[[nodiscard]] int stream_require(InputStream *stream, const char *expected, int n, int offset);
// A result of stream_require or its kin that is a failure (a STREAM_* code
// below STREAM_END), not 0 and not the end of the input.
[[nodiscard]] inline bool stream_failed(int r) { return r < STREAM_END - 1; }
[[nodiscard]] int stream_discard(InputStream *stream, int n);
// Drops what has been read (keeping the current line while it is short);
// reports the mapped error and returns 0 on failure.
[[nodiscard]] int stream_compact(XmlParser *parser);
// stream_compact once enough has been read; 1 when nothing needed doing.
[[nodiscard]] inline int compact_if_needed(XmlParser *parser) {
    const InputStream *s = parser->input;
    if (s->position <= COMPACT_AFTER) return 1;
    // While the current line is kept, a compaction that could drop less
    // than a read before the line start is not worth its call (on a
    // document of one long line it would come after nearly every tag).
    if (s->position <= COMPACT_KEEP_LINE_UNTIL && s->position - s->pos->column < s->chunkSize) return 1;
    return stream_compact(parser);
}
[[nodiscard]] int stream_insert_space(InputStream *stream);
void stream_release(InputStream *stream);   // frees the buffers
[[nodiscard]] int stream_start_transcoding(InputStream *stream);
// Encoding detection and the XML declaration (isExternal 0) or the text
// declaration of an external entity / subset (isExternal 1), on parser->input.
[[nodiscard]] int detect_encoding(XmlParser *parser, int isExternal);
[[nodiscard]] int select_encoding(XmlParser *parser, const char *name);
int transcode_utf8(InputStream *stream, const unsigned char **in, int *inLeft, char **out, int *outLeft);
int transcode_latin1(InputStream *stream, const unsigned char **in, int *inLeft, char **out, int *outLeft);
