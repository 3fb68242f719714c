// The names in scope per element (namespace declarations, inherited xml:
// attributes), kept as one stack (scope_stack.cpp). The namespace decisions
// (namespaces.cpp) look names up by NameKey and store entries and
// references through the functions below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "c14n/attr_ref.h"
#include "base/containers.h"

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
    uint32_t hash;  // of the name; set while the stack has an index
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

// Entries and bytes of text a stack holds in itself before it takes blocks
// from the heap: a run over a small document then takes none for its stacks.
inline constexpr int SCOPE_FIRST_ENTRIES = 8;
inline constexpr int SCOPE_FIRST_TEXT = 256;

// The per-element tables of bindings in scope, kept as one stack of entries,
// each with the depth of the element that stored it; the base table has
// depth 0. A lookup finds the nearest element's entry, which is what a table
// made of a copy of the parent's entries with the element's own stored over
// them would give, without copying the parent's entries into every element.
// An element that stores nothing costs nothing. The first entries and text
// are the stack's own arrays, so a stack is neither copied nor moved.
struct ScopeStack {
    ScopeEntry *entries = firstEntries;
    int count = 0;
    int capacity = SCOPE_FIRST_ENTRIES;  // of entries
    // Grown by scope_stack.cpp only (its first bytes are firstText).
    ByteBuffer text{SCOPE_FIRST_TEXT, SCOPE_FIRST_TEXT, 0, firstText};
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
    ScopeEntry firstEntries[SCOPE_FIRST_ENTRIES];
    char firstText[SCOPE_FIRST_TEXT];

    ScopeStack() = default;
    ScopeStack(const ScopeStack &) = delete;
    ScopeStack &operator=(const ScopeStack &) = delete;
};

// The bytes of "xmlns:" that begin the name of every prefix's declaration.
inline constexpr int PREFIXED_HEAD = 6;

// A name to look up. The name of a prefix's declaration is held as the
// prefix, so that "xmlns:" and the prefix need not be joined. Its hash (that
// of the whole name) is only needed for the index and for a name stored, so
// it is computed on first use. The text is borrowed: it must stay valid
// while the key is used.
struct NameKey {
    const char *text;  // the prefix, or the whole name
    int length;        // of text
    int prefixed;      // 1: the name is "xmlns:" followed by text
    mutable uint32_t hash;
    int isDefault;     // the name is "xmlns"
    mutable int hashed;
};

// "xmlns:" followed by the first n bytes of prefix.
inline NameKey declaration_of(const char *prefix, size_t n) {
    return NameKey{prefix, static_cast<int>(n), 1, 0, 0, 0};
}

// The key of a name of n bytes, as stored ("xmlns:p" becomes the prefix p).
inline NameKey whole_name(const char *name, size_t n) {
    if (n > PREFIXED_HEAD && std::memcmp(name, "xmlns:", PREFIXED_HEAD) == 0)
        return declaration_of(name + PREFIXED_HEAD, n - PREFIXED_HEAD);
    return NameKey{name, static_cast<int>(n), 0, 0, n == 5 && std::memcmp(name, "xmlns", 5) == 0, 0};
}


// The name of the default namespace's declaration (a new key each time: its
// hash is filled in on use).
inline NameKey default_declaration() { return NameKey{"xmlns", 5, 0, 0, 1, 0}; }

[[nodiscard]] bool scope_create(ScopeStack *stack);
// A set of names for lookups only: no base entry, one depth.
[[nodiscard]] bool scope_create_set(ScopeStack *stack);
// A stack whose entries refer to entries of target (which must outlive it
// and keep every entry this stack refers to); it starts with a reference to
// target's base entry.
[[nodiscard]] bool scope_create_references(ScopeStack *stack, ScopeStack *target);
void scope_release(ScopeStack *stack);

// Entries are named by their index in the stack, from 0 (the base entry) to
// scope_count - 1 (the one stored last). An index stays valid until the
// element that stored the entry is closed; the pointer until the stack
// changes.
inline int scope_count(const ScopeStack *stack) { return stack->count; }
inline const ScopeEntry *scope_entry(const ScopeStack *stack, int index) { return stack->entries + index; }
// The index of the entry in force for the name, or -1.
[[nodiscard]] int scope_find(const ScopeStack *stack, const NameKey &key);
// The key of an entry's name; its text is the stack's, valid as the entry.
NameKey scope_key(const ScopeStack *stack, const ScopeEntry *entry);
// The record of an entry; its strings are valid until the stack that holds
// them grows or the entry is forgotten.
inline AttrRef scope_record(const ScopeStack *stack, const ScopeEntry *entry) {
    const char *text = stack->names->data;
    return AttrRef{text + entry->qName,     entry->qLength,      text + entry->value, entry->valueLength,
                   text + entry->nsUri,     text + entry->localName, text + entry->prefix, entry->kind};
}
// Whether the entry at index found (or -1) has the value of record.
bool scope_same_value(const ScopeStack *stack, int found, const AttrRef &record);

// Stores a copy of the record for the element at depth (not below the depth
// of any entry in the stack).
[[nodiscard]] bool scope_store(ScopeStack *stack, const AttrRef &record, int depth);
// scope_store with the name's key (whose length is the qName's) and the
// index of its entry in force (or -1) already found by the caller.
[[nodiscard]] bool scope_store_keyed(ScopeStack *stack, const AttrRef &record, const NameKey &key, int shadows,
                                     int depth);

// A stack of references (scope_create_references) records which of target's
// entries are shown: stores a reference to target's entry at index source,
// in place of the reference at index shadows (or -1), for the element at
// depth.
[[nodiscard]] bool scope_store_reference(ScopeStack *stack, ScopeStack *target, int source, int shadows,
                                         int depth);
// Whether the reference at index found (or -1) shows the value of target's
// entry at index source. Inline, as the next one: exclusive runs ask them
// for the bindings of every element written.
inline bool scope_shows(const ScopeStack *stack, int found, const ScopeStack *target, int source) {
    if (found < 0)
        return false;
    const ScopeEntry *e = scope_entry(stack, found);
    if (e->source == source)
        return true;
    const ScopeEntry *t = scope_entry(target, source);
    return e->valueLength == t->valueLength &&
           std::memcmp(stack->names->data + e->value, stack->names->data + t->value,
                       static_cast<size_t>(t->valueLength)) == 0;
}
// True when the reference stored last for target's entry at index source is
// still in force: the usual case, known without a lookup. False says nothing.
inline bool scope_shown_last(const ScopeStack *stack, const ScopeStack *target, int source) {
    const int last = scope_entry(target, source)->shownBy;
    if (last < 0 || last >= scope_count(stack))
        return false;
    const ScopeEntry *r = scope_entry(stack, last);
    return r->source == source && !r->hidden;
}

void scope_close_slow(ScopeStack *stack, int depth);
// True when the element at depth or one below it stored an entry.
inline bool scope_stored_at(const ScopeStack *stack, int depth) {
    return stack->entries[stack->count - 1].depth >= depth;
}
// Forgets the entries of the element at depth and below.
inline void scope_close(ScopeStack *stack, int depth) {
    if (scope_stored_at(stack, depth))
        scope_close_slow(stack, depth);
}
