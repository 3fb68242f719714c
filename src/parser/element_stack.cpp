// The stack of the open elements' names: chunks taken and given back in
// order, one emptied chunk kept for the next.
#include "parser/element_stack.h"

#include <cstdint>

#include "parser/parser_heap.h"

char *push_element_name_slow(ParserState *state, size_t n) {
    NameChunk *top = state->nameTop;
    if (!top || top->size - top->used < n) {
        NameChunk *c = nullptr;
        if (state->nameSpare && state->nameSpare->size >= n) {
            c = state->nameSpare;
            state->nameSpare = nullptr;
        } else {
            // The bottom chunk is small: most documents' open names fit it,
            // and a block this size is the heap's quickest to give.
            const size_t least = top ? NAME_CHUNK_SIZE : FIRST_NAME_CHUNK_SIZE;
            const size_t size = n > least ? n : least;
            if (size > SIZE_MAX - sizeof(NameChunk)) return nullptr;
            c = static_cast<NameChunk *>(parser_malloc(sizeof(NameChunk) + size));
            if (!c) return nullptr;
            c->size = size;
        }
        c->below = top;
        c->used = 0;
        state->nameTop = top = c;
    }
    char *p = top->data() + top->used;
    top->used += n;
    return p;
}

namespace {

// A chunk of the usual size is kept when there is no spare, so elements opening and closing at a
// chunk boundary do not allocate each time. Oversized chunks are freed.
void drop_name_chunk(ParserState *state, NameChunk *c) {
    if (!state->nameSpare && c->size == NAME_CHUNK_SIZE) {
        state->nameSpare = c;
    } else {
        parser_mfree(c);
    }
}

}  // namespace

void release_element_names(ParserState *state) {
    while (NameChunk *c = state->nameTop) {
        state->nameTop = c->below;
        parser_mfree(c);
    }
    parser_mfree(state->nameSpare);
    state->nameSpare = nullptr;
}

// The caller must make sure that there is a top chunk.
void drop_top_name_chunk(ParserState *state) {
    NameChunk *c = state->nameTop;
    state->nameTop = c->below;
    drop_name_chunk(state, c);
}
