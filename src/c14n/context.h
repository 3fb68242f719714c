// State of one canonicalization run and the pieces the run's files share:
// the scope stacks (namespaces.cpp), the rendering of each event
// (render.cpp) and the handlers (run.cpp).
#pragma once

#include <cstdint>
#include <cstring>

#include "c14n/c14n.h"

// One record of a start tag's list: the parser's Attribute, or an entry of a
// scope stack. The strings belong to the parser (valid during the start event) or
// to a scope stack (valid until the layer that holds them is closed).
struct AttrRef {
    const char *qName;
    int qLength;
    const char *value;
    int valueLength;
    const char *nsUri;
    const char *localName;
    const char *prefix;
    int kind;  // the parser's AttributeKind
};

// A name stored in a ScopeStack. The strings are offsets into the text the
// stack reads its names from (which moves when it grows).
struct ScopeEntry {
    int qName;
    int value;
    int nsUri;
    int localName;
    int prefix;
    int qLength;  // bytes of qName
    int valueLength;
    int prefixed; // qName is "xmlns:" and a prefix
    uint32_t hash;
    int kind;     // AttributeKind
    int shadows;  // index of the entry of the same name this one hides, or -1
    int hidden;   // a later entry of the same name is in force
    int depth;    // of the element that stored it; 0 for the base table
    // A stack of references: the entry of the stack it refers to, whose
    // strings these are. Else -1.
    int source;
    // The last reference stored for this entry (an index into the stack of
    // references), or -1; only a hint, checked before use.
    int shownBy;
};

// The per-element tables of bindings in scope, kept as one stack of entries,
// each with the depth of the element that stored it; the base table has
// depth 0. A lookup finds the nearest element's entry, which is what a table
// made of a copy of the parent's entries with the element's own stored over
// them would give, without copying the parent's entries into every element.
// An element that stores nothing costs nothing.
struct ScopeStack {
    ItemVector *entries = nullptr;  // ScopeEntry
    ByteBuffer text{};
    // Where the entries' strings are: this stack's own text, or for a stack
    // of references the text of the stack it refers to.
    const ByteBuffer *names = nullptr;
    // Once many names are in scope: open-addressing index from a name to its
    // entry in force (linear probing, indexSize a power of two), so that a
    // tag with thousands of declarations stays linear.
    int *index = nullptr;
    int indexSize = 0;
    // The entry in force for "xmlns", the name looked up for every element
    // without a prefix.
    int defaultTop = -1;
};

[[nodiscard]] bool scope_create(ScopeStack *stack);
// A set of names for lookups only: no base entry, one depth.
[[nodiscard]] bool scope_create_set(ScopeStack *stack);
// A stack whose entries refer to entries of target (which must outlive it
// and keep every entry this stack refers to); it starts with a reference to
// target's base entry.
[[nodiscard]] bool scope_create_references(ScopeStack *stack, ScopeStack *target);
void scope_release(ScopeStack *stack);
// Stores a copy of the record for the element at depth (not below the depth
// of any entry in the stack).
[[nodiscard]] bool scope_store(ScopeStack *stack, const AttrRef &record, int depth);
// The entry in force for qName, or null. The pointer is valid until the
// stack changes.
[[nodiscard]] const ScopeEntry *scope_lookup(const ScopeStack *stack, const char *qName);
// The record of an entry; its strings are valid until the stack that holds
// them grows or the entry is forgotten.
AttrRef scope_record(const ScopeStack *stack, const ScopeEntry *entry);
void scope_close_slow(ScopeStack *stack, int depth);
// True when the element at depth or one below it stored an entry.
inline bool scope_stored_at(const ScopeStack *stack, int depth) {
    const ItemVector *entries = stack->entries;
    return reinterpret_cast<const ScopeEntry *>(entries->items)[entries->count - 1].depth >= depth;
}
inline void scope_close(ScopeStack *stack, int depth) {
    if (scope_stored_at(stack, depth))
        scope_close_slow(stack, depth);
}

struct C14nContext {
    OutputSink *sink = nullptr;
    int rootSeen = 0;
    int depth = 0;
    ScopeStack inScope;
    // Exclusive runs: the bindings written by the output ancestors, as
    // references to their entries in inScope.
    ScopeStack rendered;
    // Exclusive runs: the declaration names of the prefix list ("xmlns",
    // "xmlns:p"), in list order, as a set made with scope_create_set.
    ScopeStack inclusivePrefixes;
    const char *selTag = nullptr;
    int selIndex = 1;
    int selCount = 0;
    int selMode = SELECT_ALL;  // SelectionKind
    int outputOn = 1;
    int selFound = 0;
    int selById = 0;
    int withComments = 0;
    int flatten = 0;
    const char *idName = nullptr;
    const char *idValue = nullptr;
    // Depth of the selected element while it is open, else 0: its end tag is
    // the one that arrives at that depth.
    int selDepth = 0;
    // Selection by ordinal (SelectionSpec): start tags seen so far, and the
    // depth of the element left out while it is open, else 0.
    int ordinalSelection = 0;
    int subsetOrdinal = 0;
    int excludeOrdinal = 0;
    int startCount = 0;
    int exclDepth = 0;
    // An ordinal subset has ended and the run stopped there.
    int subsetDone = 0;
    int exclusive = 0;
    ItemVector *list = nullptr;  // AttrRef: the current start tag's records
    // Why a handler of the run stopped the parse (a negated ORDEL_ErrorCode),
    // or 0.
    int abortCode = 0;
    const char *documentPath = nullptr;
    ItemVector *entityFiles = nullptr;  // EntityFile: external entities open now
    XmlParser *parser = nullptr;
    // Set between the start and the end of the document type declaration:
    // the DTD is not part of the canonical form, so the comments and
    // processing instructions of its internal subset are not written.
    int inDoctype = 0;
    // Exclusive runs: the depth (else 0) and the prefix of the last element
    // started whose namespace step ran with output on. Its child that has no
    // attributes and the same prefix finds its namespace already written.
    int stepDepth = 0;
    const char *stepPrefix = nullptr;
    int stepPrefixLength = 0;
    // Pieces (PF_PIECES): a whitespace run written since the sink's mark,
    // which flatten takes back if the run ends as whitespace; a comment or
    // processing instruction whose open part is written.
    int whitespacePending = 0;
    int pieceOpen = 0;
};

// Namespace decisions for the current start tag, on ctx->list: records are
// dropped or appended and the element's layers are filled. False when memory
// ran out.
[[nodiscard]] bool namespaces_inclusive(C14nContext *ctx, bool apex);
// prefixLength: bytes of qName before its colon, 0 for none.
[[nodiscard]] bool namespaces_exclusive(C14nContext *ctx, const char *qName, int prefixLength, bool apex);

// True when the qName starts with the five bytes "xmlns".
inline bool begins_with_xmlns(const char *qName) {
    return qName[0] == 'x' && qName[1] == 'm' && qName[2] == 'l' && qName[3] == 'n' && qName[4] == 's';
}

// Rendering.
void write_text_escaped(OutputSink *sink, const char *text, int length);
void write_attr_value_escaped(OutputSink *sink, const char *value, int length);
void write_attribute(OutputSink *sink, const AttrRef &record);
int compare_attributes(const AttrRef &a, const AttrRef &b);
void sort_attributes(AttrRef *records, int count);
void write_start_tag(OutputSink *sink, const char *qName, const AttrRef *records, int count);
void write_start_tag(OutputSink *sink, const char *qName, size_t nameLength, const AttrRef *records, int count);
void write_end_tag(OutputSink *sink, const char *qName);

void write_comment(C14nContext *ctx, const char *text, int length);
void write_pi(C14nContext *ctx, const char *target, const char *data);
// A comment or processing instruction that arrives in pieces: the open part
// before the first, the close part after the last (the data of a processing
// instruction in pieces is never empty).
void write_comment_open(C14nContext *ctx);
void write_comment_close(C14nContext *ctx);
void write_pi_open(C14nContext *ctx, const char *target, bool withData);
void write_pi_close(C14nContext *ctx);

void put_tag_slow(OutputSink *sink, const char *lead, size_t leadLength, const char *name, size_t nameLength,
                  char close);

// lead (one or two bytes), the name and, unless it is 0, close: "<a", "<a>"
// or "</a>", in one piece when the stage has room.
inline void put_tag(OutputSink *sink, const char *lead, size_t leadLength, const char *name, size_t nameLength,
                    char close) {
    if (leadLength + nameLength + 1 <= static_cast<size_t>(SINK_STAGE_SIZE - sink->used)) [[likely]] {
        char *out = sink->stage + sink->used;
        out[0] = lead[0];
        out[leadLength - 1] = lead[leadLength - 1];
        copy_bytes(out + leadLength, name, nameLength);
        out += leadLength + nameLength;
        if (close != 0)
            *out++ = close;
        sink->used = static_cast<int>(out - sink->stage);
        return;
    }
    put_tag_slow(sink, lead, leadLength, name, nameLength, close);
}

// vector_push, inline while there is room (a copy of record, or zeroes).
[[nodiscard]] inline void *vector_push_grow(ItemVector *vector, const void *record) {
    if (vector->count < vector->capacity) {
        char *slot = vector->items + static_cast<size_t>(vector->count) * static_cast<size_t>(vector->itemSize);
        if (record)
            std::memcpy(slot, record, static_cast<size_t>(vector->itemSize));
        else
            std::memset(slot, 0, static_cast<size_t>(vector->itemSize));
        ++vector->count;
        return slot;
    }
    return vector_push(vector, record);
}
