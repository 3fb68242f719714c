// Entry points of the DTD reader (src/parser/dtd; its own interface is
// dtd/dtd.h).
//
// How the reader plugs in:
// - run_content calls parse_doctype after "<!DOCTYPE"; it checks
//   parser->rootName / state->doctypeSeen itself (error 3 at position - 9).
// - read_reference (markup.cpp) replaces character references and the five
//   predefined entities, then looks a name up in state->entityTable (inline
//   Entity records) and calls expand_in_attribute (attributeName non-null;
//   append to `value`) or, in content after delivering the collected text,
//   expand_in_content; an undeclared name is handled there (error 6 /
//   onSkippedEntity / dropped). inUse is checked before either is called.
// - An entity's text is read by pushing a stream: save parser->input,
//   stream_init(parser, &stream, chunk, &position, depthBase, entity) makes it
//   current (and sets inUse), set stream.reader / source, run run_content (or
//   the attribute loop) on it, then stream_release and restore parser->input
//   (and clear inUse). An external entity goes through detect_encoding(parser,
//   1) first. read_end_tag refuses to close elements below pos->depthBase.
// - read_start_tag calls apply_attribute_defaults after the written
//   attributes; a default is added with stack_push(state->tag.attributes) (qName
//   and value are the declaration's strings, with their lengths) followed by
//   finish_attribute(parser, index, colonOffset, 1), which does the namespace
//   step and the duplicate check.
// - next_char calls expand_parameter_entity on '%' while state->subset has
//   peRecognition set, and end_parameter_entity at the end of the input when
//   parser->input is the top of subset->entityInputs. skip_whitespace and
//   read_literal go through next_char while a subset is read.
#pragma once

#include "base/containers.h"
#include "parser/input_stream.h"
#include "parser/parser.h"

// DTD reading state while the internal or external subset is read; the DTD
// reader owns it and may add fields. The character reader looks at
// peRecognition (a '%' starts a parameter-entity reference) and entityInputs
// (the end of its topmost stream returns to the stream below); read_literal
// looks at inLiteral.
struct SubsetState {
    int peRecognition;
    int inLiteral;
    int includeDepth;
    ItemVector *entityInputs;  // InputStream *, innermost last
    ByteBuffer elementName;
    ByteBuffer attributeName;
    ByteBuffer defaultValue;
    InputStream *startInput;
    Pool *inputPool;
};

// After "<!DOCTYPE" (position just behind the keyword). 1 / 0.
[[nodiscard]] int parse_doctype(XmlParser *parser);
// After the last written attribute of a start tag (also for a tag without
// attributes), before prefixes are resolved: adds defaults through
// finish_attribute, normalizes non-CDATA values. 1 / 0.
[[nodiscard]] int apply_attribute_defaults(XmlParser *parser, const char *elementQName);
// A declared general entity referenced in content (the collected text has
// been delivered) / in an attribute value (text appended to `value`). Success
// is judged by parser->errorCode.
void expand_in_content(XmlParser *parser, Entity *entity);
void expand_in_attribute(XmlParser *parser, Entity *entity, ByteBuffer *value, const char *attributeName);
// Called by next_char: a '%' consumed while subset->peRecognition is 1, and
// the end of the topmost stream of subset->entityInputs.
// The stream of the innermost parameter entity being read, or null.
InputStream *topmost_entity_input(const SubsetState *subset);
const char *expand_parameter_entity(XmlParser *parser, int *length);
const char *end_parameter_entity(XmlParser *parser, int *length);
// End of every parse: empties the entity table, frees the ATTLIST table and
// the other DTD stores.
void dtd_end_parse(XmlParser *parser);
