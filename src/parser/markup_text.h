// The collection of text shared by the readers of character data
// (markup.cpp) and of comments, CDATA sections and processing instructions
// (sections.cpp): the text buffer handed over in chunks and pieces.
#pragma once

#include "parser/char_tables.h"
#include "parser/parser_state.h"

inline constexpr int TEXT_CHUNK_THRESHOLD = 4090;   // PF_TEXT_CHUNKS and PF_PIECES deliver above this
inline constexpr int COMPACT_TEXT_AFTER = 6144;     // text in pieces compacts past this position too

inline bool element_open(const XmlParser *parser) { return parser->state->elements->count > 0; }
inline const char *text_data(const ByteBuffer &b) { return b.data ? b.data : ""; }

// PF_TEXT_CHUNKS / PF_PIECES: hands the collected text over once it passes
// the threshold. `hold` trailing bytes stay (the "]]" that may close a CDATA
// section). ws: the text is whitespace so far, which PF_PIECES gives as a
// piece still undecided. Sets *flushed so that the caller compacts the input
// when it is safe to move it.
[[nodiscard]] int flush_chunk(XmlParser *parser, int hold, bool *flushed, int ws = 0);
// Appends a run of characters, cut so that a chunk is handed over when the
// text passes the threshold, between two characters.
[[nodiscard]] int add_run(XmlParser *parser, const char *bytes, int n, bool *flushed, int ws = 0);
[[nodiscard]] int add_char(XmlParser *parser, const char *c, int length, int hold, bool *flushed, int ws = 0);
// PF_PIECES, in a comment or a processing instruction: once the text from
// `from` passes the threshold, all of it but the last character (`hold`
// bytes, which may begin the closing delimiter) goes to onPiece, and the
// input is compacted.
[[nodiscard]] int flush_markup_piece(XmlParser *parser, int kind, int from, int hold);
// Reports that `expected` is missing at the end of the input (unless an
// error is reported already); 0.
[[nodiscard]] int end_of_input(XmlParser *parser, const char *expected);
// Makes sure a byte is buffered at the position: 1, 0 at the end of the
// input, -1 after a reported failure.
[[nodiscard]] int ensure_byte(XmlParser *parser);
