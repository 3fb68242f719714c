// Namespaces (namespaces.cpp). The bindings in force: prefixes, "xmlns" (the
// default namespace) and the qualified names of xml: attributes (except
// xml:id), each to its value.
#pragma once

#include "parser/element_stack.h"
#include "parser/parser.h"
#include "parser/parser_state.h"

// The binding stack exists (made on the first binding; the table, past a
// few bindings, by the binding that needs it).
[[nodiscard]] int own_scope(XmlParser *parser);
// Open elements up to and with frame (a record of state->elements).
inline int frame_depth(const ParserState *state, const ElementFrame *frame) {
    return static_cast<int>(frame - reinterpret_cast<const ElementFrame *>(state->elements->items)) + 1;
}
// Namespace step of one attribute (its name has nameLength bytes); sets
// *removed when the attribute was taken out of the list.
[[nodiscard]] int namespace_attribute(XmlParser *parser, int index, int colonOffset, int nameLength, int fromDefault,
                                      int *removed);
[[nodiscard]] int resolve_element(XmlParser *parser, ElementFrame *frame, int nameLength, int colonOffset);
[[nodiscard]] int resolve_attribute_prefixes(XmlParser *parser);
// The value in force for a key (a prefix, "xmlns", or an xml: attribute
// name); null when there is none (also for an undeclared default namespace).
const char *scope_lookup(const ParserState *state, const char *key);
// Whether the element's own start tag bound the key.
bool scope_declared_here(const ParserState *state, const ElementFrame *frame, const char *key);
// The element ends: its bindings are undone (declared with pop_element).
// Frees the binding table (end of a parse, parser_free).
void release_bindings(XmlParser *parser);
