// The parser's state: the stores of a parse that the files of src/parser
// and src/parser/dtd share. What works on each part has a header of its
// own: the open elements (element_stack.h), the start tag (tag_builder.h),
// the bindings (namespaces.h), the DTD (dtd_entry.h). Nothing of it is
// exported.
#pragma once

#include "base/containers.h"
#include "parser/input_stream.h"
#include "parser/parser.h"
#include "parser/parser_heap.h"
#include "parser/tag_builder.h"

inline constexpr int TEXT_BUFFER_STEP = 4096;
inline constexpr int STACK_STEP = 16;          // element and binding stacks
inline constexpr int SMALL_BUFFER_STEP = 128;  // scratch buffers
inline constexpr int ENTITY_BUCKETS = 64;
inline constexpr int ROOT_NAME_HELD = 48;      // a document element's name this long takes no block

struct NameChunk;
struct SubsetState;
struct DtdState;
struct Binding;

// The last prefixes resolved and their namespace names, good while no
// binding of a prefix or the default changes.
struct PrefixCache {
    unsigned long long generation;  // ParserState::bindingGeneration when filled
    int next;             // entry to replace next
    struct Entry {
        unsigned long long key;  // the prefix's bytes (up to 8) padded with zeros; 0 for an unused entry
        const char *uri;
    } entries[4];
};

struct ParserState {
    NameTable *nsScope;           // bindings in force once there are many (see namespaces.cpp), or null; read with scope_lookup
    unsigned long long bindingGeneration;  // changes with every binding of a prefix or the default stored or undone
    PrefixCache prefixCache;
    ItemVector *bindingStack;     // Binding *, in the order the open elements pushed them, or null; in firstBindings
    const Binding *defaultBinding;  // nsScope's binding of "xmlns", or null
    const char *defaultUri;       // its namespace name, null when there is none or it was undeclared
    NameTable *entityTable;       // name -> Entity (inline record), borrowed keys
    NameTable *attlistTable;      // element qName -> declared attributes (DTD reader), or null
    NameTable *elementNameTable;  // DTD reader
    void *modelStore;             // DTD reader: content-model nodes
    ItemVector *elements;         // ElementFrame stack
    NameChunk *nameTop;           // the name stack of the open elements, or null
    NameChunk *nameSpare;         // an emptied chunk kept for the next one
    InputStream *documentInput;
    const unsigned char *firstCharClass;  // NAME_START_BITS, or NAME_CHAR_BITS for name tokens
    ByteBuffer text;              // character data, CDATA, PI data, declaration strings
    SubsetState *subset;          // non-null while a DTD subset is read
    int doctypeSeen;
    ByteBuffer keptDoctypeText;   // PF_KEEP_DTD_TEXT
    TagBuilder tag;               // the start tag being read (tag_builder.cpp)
    // The start tag begun last, for parser_tag_location: the stream it was
    // read from, and there the buffer offset just past its '<' (kept in step
    // by stream_discard) and the line count from 0. A tag from an entity's
    // text is placed at the reference, and moved there when the expansion
    // ends. tagLine -1: no tag yet. Three stores per tag: the rest waits for
    // a caller who asks.
    const InputStream *tagStream;
    long long tagPosition;
    int tagLine;
    // The '&' of the reference in the document whose entity's text is read
    // now; offset -1 while none is.
    ParserLocation reference;
    int whitespacePieces;         // PF_PIECES: the current text run gave PIECE_WHITESPACE pieces
    // Scratch for NUL-terminated copies of names read from the buffer.
    ByteBuffer scratch;
    // The document's stream and position records, reused by every parse.
    InputStream documentStream;
    InputPosition documentPosition;
    // DTD reader: per-parse state (expansion guard, scratch), or null; made on
    // demand and freed by dtd_end_parse.
    DtdState *dtd;
    InlineVector<Binding *, STACK_STEP> firstBindings;
    char rootNameText[ROOT_NAME_HELD];  // XmlParser::rootName when it fits
};

// Frees the document element's name, unless it is held in the state.
inline void release_root_name(XmlParser *parser) {
    if (parser->rootName != parser->state->rootNameText) parser_mfree(parser->rootName);
    parser->rootName = nullptr;
}
