// The names in scope per element (namespace declarations, inherited xml:
// attributes), kept as one stack; in namespaces.cpp beside the decisions
// that read them.
#pragma once

#include "c14n/attr_ref.h"
#include "parser/containers.h"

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
