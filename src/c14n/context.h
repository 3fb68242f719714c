// State of one canonicalization run, shared by its handlers (run.cpp) and
// the namespace decisions (namespaces.cpp).
#pragma once

#include <cstdint>
#include <cstring>

#include "c14n/c14n.h"
#include "c14n/node_filter.h"
#include "c14n/scope_stack.h"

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
    // The element open now is written (its tags), and which kinds of its
    // children are (NodeVerdict content bits); outside a filter run both
    // say the same (set_output).
    int outputOn = 1;
    unsigned contentOn = NODE_CONTENT;
    // Filter runs: the namespace nodes of the element open now are in.
    int namespacesOn = 1;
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
    // Filter runs: the filter, the state of each open element that has a
    // child open (a byte by depth, FilterState bits with contentOn), and how
    // many open elements are written.
    const NodeFilter *filter = nullptr;
    ByteBuffer filterStates{};
    int outputOpen = 0;
    // An ordinal subset has ended and the run stopped there.
    int subsetDone = 0;
    int exclusive = 0;
    ItemVector *list = nullptr;  // AttrRef: the current start tag's records, in firstList
    InlineVector<AttrRef, 16> firstList;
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
    // Canonical XML 1.1 (C14N_OPT_C14N11): the apex takes only the simple
    // inheritable xml: attributes of its ancestors and a fixed-up xml:base,
    // whose value is held here until the apex's tag is written.
    int c14n11 = 0;
    ByteBuffer xmlBase{};
};

// Outside filter runs an element's children are written with it.
inline void set_output(C14nContext *ctx, bool on) {
    ctx->outputOn = on ? 1 : 0;
    ctx->contentOn = on ? NODE_CONTENT : 0u;
}

enum FilterState : unsigned { STATE_OUTPUT = 0x80, STATE_NAMESPACES = 0x40 };

// Where a filter run's element stands: the depth of its nearest written
// ancestor (0: none) and whether that one's namespace nodes are in.
struct ShownAncestor {
    int depth = 0;
    bool namespaces = false;
};

// Filter runs: the namespace step of the current start tag under the
// verdict of the element. 1, 0 when memory ran out, or a negated
// NodeSetRefusal.
[[nodiscard]] int namespaces_filtered(C14nContext *ctx, const char *qName, int prefixLength, bool apex,
                                      unsigned verdict, ShownAncestor shown);

// Namespace decisions for the current start tag, on ctx->list: records are
// dropped or appended and the element's layers are filled. False when memory
// ran out.
[[nodiscard]] bool namespaces_inclusive(C14nContext *ctx, bool apex);
// prefixLength: bytes of qName before its colon, 0 for none.
[[nodiscard]] bool namespaces_exclusive(C14nContext *ctx, const char *qName, int prefixLength, bool apex);

// A new last record of a vector of T for the caller to fill in place, inline
// while there is room; null when memory runs out. A record built aside and
// copied in would be read back, in wider moves, right after its fields were
// stored, and wait for those stores.
template <typename T>
[[nodiscard]] inline T *vector_add(ItemVector *vector) {
    if (vector->count < vector->capacity)
        return reinterpret_cast<T *>(vector->items) + vector->count++;
    return static_cast<T *>(vector_push(vector, nullptr));
}

// vector_add with a copy of record.
template <typename T>
[[nodiscard]] inline T *vector_push_grow(ItemVector *vector, const T *record) {
    T *slot = vector_add<T>(vector);
    if (slot != nullptr)
        *slot = *record;
    return slot;
}
