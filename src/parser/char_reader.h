// The scanners of char_reader.cpp built on next_char (cursor.h):
// whitespace, single delimiters, keywords, quoted literals and attribute
// values. Names are names.h's, references references.h's.
#pragma once

#include "parser/char_tables.h"
#include "base/containers.h"
#include "parser/parser.h"
#include "parser/references.h"  // the reference modes of read_literal

[[nodiscard]] int skip_whitespace(XmlParser *parser);
[[nodiscard]] int expect_char(XmlParser *parser, char c, int allowWhitespace);
// Longest keyword of the set at the position (consumed): its value, -1 when
// none matched (nothing consumed), -2 after a reported input failure.
[[nodiscard]] int match_keyword(XmlParser *parser, const KeywordSet &set);
enum : int { WS_KEEP = 0, WS_SPACE = 1, WS_COLLAPSE = 2 };
// A quoted literal appended to `buffer` and NUL-terminated; returns the start
// of the value in the buffer, null after an error. attributeName non-null
// means an attribute value ('<' is an error; messages use the name).
[[nodiscard]] const char *read_literal(XmlParser *parser, ByteBuffer *buffer, const char *attributeName,
                                       int whitespaceMode, int referenceMode);
// An attribute value of a start tag, from the opening quote (or the
// whitespace before it) on: normalized, references replaced, NUL-terminated.
// A value that needs no replacement stays in the input buffer, its closing
// quote overwritten by the NUL, and *inPlaceOffset gets its offset there (the
// pointer is good until the buffer moves); anything else goes to the tag's
// chunks and *inPlaceOffset is -1. Null after an error. plainUntil: a
// caller that found the opening quote at the position and only bytes that
// end no run before this offset lets the scan go on from there (else -1).
// *length gets the value's bytes.
[[nodiscard]] const char *read_attribute_value(XmlParser *parser, const char *attributeName, int *inPlaceOffset,
                                               int plainUntil, int *length);
int collapse_spaces(char *text, int length);

