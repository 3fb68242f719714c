// The content of a document or of an entity's text (markup.cpp,
// sections.cpp; the loop is parser.cpp's). Each reader returns nonzero to
// go on, 0 to stop.
#pragma once

#include "parser/parser.h"

// The content loop over the current input (the document or an entity's
// text): returns 1 when the input ended without error, else 0.
[[nodiscard]] int run_content(XmlParser *parser);

// The character data at the position up to and including the next '<'
// (run_content takes a '<' right at the position itself).
[[nodiscard]] int read_text(XmlParser *parser);
[[nodiscard]] int read_start_tag(XmlParser *parser);
[[nodiscard]] int read_end_tag(XmlParser *parser);
[[nodiscard]] int read_comment(XmlParser *parser, int inExternalSubset);
[[nodiscard]] int read_cdata(XmlParser *parser);
[[nodiscard]] int read_pi(XmlParser *parser, int inExternalSubset);
// Delivers the collected character data (onCharacters / onWhitespace by the
// flag; whitespace outside the document element is dropped) and empties the
// text buffer.
[[nodiscard]] int deliver_text(XmlParser *parser, int whitespaceOnly);
// After an attribute record was added at `index` (from the tag, or by
// apply_attribute_defaults with fromDefault 1: qName/value are then the
// declaration's strings, and for a prefixed name the prefix copy follows the
// name's NUL): the namespace step and the duplicate check. colonOffset: bytes
// before the first colon, 0 when none. Returns 0 after an error.
[[nodiscard]] int finish_attribute(XmlParser *parser, int index, int colonOffset, int fromDefault);
