// The open elements: a stack of ElementFrame records and, beside it, the
// stack of their names (element_stack.cpp).
#pragma once

#include <cstddef>

#include "parser/parser.h"
#include "parser/parser_state.h"

// The names of the open elements, stacked in chunks that never move (so the
// strings stay put while the element stack grows) and given back in the
// order they were taken: a deep document costs a few bytes per level.
struct NameChunk {
    NameChunk *below;
    size_t size;  // bytes after the header
    size_t used;
    char *data() { return reinterpret_cast<char *>(this + 1); }
};
inline constexpr size_t NAME_CHUNK_SIZE = 65536 - sizeof(NameChunk);
inline constexpr size_t FIRST_NAME_CHUNK_SIZE = 1024 - sizeof(NameChunk);

// One open element. Strings point into its piece of the name stack: the
// qualified name, NUL, and (for a prefixed name under PF_NAMESPACES) a copy
// cut at the colon. Kept small: a deep document holds one per level. Its
// depth is its position in the stack, its local name a suffix of qName, and
// qName is where its piece of the name stack starts.
struct ElementFrame {
    const char *qName;
    const char *nsUri;      // "" when none
    int nameLength;         // bytes of qName
    unsigned localStart : 31;   // where the local name starts in qName: after the colon, else 0
    unsigned ownBindings : 1;   // it pushed bindings: the top ones of ParserState::bindingStack of its depth
};

// The local name handed to the consumer: "" without a namespace name.
inline const char *frame_local_name(const ElementFrame *f) {
    return f->nsUri[0] ? f->qName + f->localStart : "";
}

// Before an element's start or end event: its name's lengths for the handler.
inline void show_element_name(XmlParser *parser, const ElementFrame *f) {
    parser->elementNameLength = f->nameLength;
    parser->elementPrefixLength = f->localStart > 0 ? static_cast<int>(f->localStart) - 1 : 0;
}

// n bytes on the name stack for the next element's name; null when memory
// runs out. The piece starts a chunk or follows the top one's used bytes, so
// the element's qName is all it needs to give it back.
[[nodiscard]] char *push_element_name_slow(ParserState *state, size_t n);
// Inline while the top chunk has room.
[[nodiscard]] inline char *push_element_name(ParserState *state, size_t n) {
    NameChunk *top = state->nameTop;
    if (!top || top->size - top->used < n) return push_element_name_slow(state, n);
    char *p = top->data() + top->used;
    top->used += n;
    return p;
}
// Gives back the name stack's chunks (end of a parse).
void release_element_names(ParserState *state);
// The innermost open element, or null.
inline ElementFrame *top_frame(ParserState *state) {
    ItemVector *v = state->elements;
    return v->count > 0 ? reinterpret_cast<ElementFrame *>(v->items) + (v->count - 1) : nullptr;
}
// Gives back the name stack's top chunk, emptied by an element's end.
void drop_top_name_chunk(ParserState *state);
void end_scope(XmlParser *parser, ElementFrame *frame);
// Pops the innermost element: its own scope, its name storage.
inline void pop_element(XmlParser *parser) {
    ParserState *st = parser->state;
    ElementFrame *f = top_frame(st);
    if (!f) return;
    if (f->ownBindings) end_scope(parser, f);
    // A chunk in use holds a name at its start, so a top chunk emptied is
    // the one this element's name began (a name that failed to get room is
    // still "").
    if (f->qName && f->qName[0]) {
        NameChunk *top = st->nameTop;
        top->used = static_cast<size_t>(f->qName - top->data());
        if (top->used == 0) drop_top_name_chunk(st);
    }
    --st->elements->count;
}

