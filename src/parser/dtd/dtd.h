// Internal interface of the DTD reader: the DOCTYPE and its subsets
// (doctype.cpp), entities and notations (entities.cpp), element and
// attribute-list declarations (declarations.cpp). The entry points the rest
// of the parser calls are declared in dtd_entry.h.
#pragma once

#include "base/containers.h"
#include "parser/cursor.h"
#include "parser/dtd_entry.h"
#include "parser/input_stream.h"
#include "parser/parser.h"

// ---------------------------------------------------------------------------
// Limits against amplification ("billion laughs", or one large default
// applied to every element) and against nesting deep enough to exhaust the
// stack. Ordinary documents stay far below both.
inline constexpr int ENTITY_DEPTH_LIMIT = 64;                       // general and parameter together
inline constexpr long long AMPLIFICATION_FREE_BYTES = 8LL << 20;    // bytes made before the ratio applies
inline constexpr long long AMPLIFICATION_RATIO = 100;               // bytes made per byte of real input

// A reader that counts the bytes a real input (the document, an external
// entity or subset) delivers, so the amplification guard can compare them
// with the entity text read.
struct CountingSource {
    ReadFn reader;
    void *source;
    long long *total;
};
int counting_read(char *dest, int wanted, int *delivered, void *source);

// Per-parse state of the DTD reader (ParserState::dtd).
struct DtdState {
    long long madeBytes;     // entity text read and attribute defaults applied so far
    long long sourceBytes;   // bytes read from the document and external files
    int depth;               // entities being read now
    int documentWrapped;     // the document's reader goes through documentCounter
    CountingSource documentCounter;
    ByteBuffer key;          // "%name" of a parameter-entity reference
};

// The state, made on first use; null when memory runs out (nothing reported).
[[nodiscard]] DtdState *dtd_state(XmlParser *parser);
// The document's own reader (an external entity without a reader of its own
// uses it).
[[nodiscard]] ReadFn document_reader(XmlParser *parser);
// Bytes that the DTD makes out of fewer bytes of input (an entity's text, an
// attribute default put into a tag) count against one budget: past
// AMPLIFICATION_FREE_BYTES they may not exceed AMPLIFICATION_RATIO times the
// bytes of the document and its external files (error 25). 1 / 0.
[[nodiscard]] int amplification_charge(XmlParser *parser, long long bytes);
// Entering an entity's text of `textBytes` bytes (0 for an external one):
// checks the nesting limit and charges the text (error 25). 1 / 0.
[[nodiscard]] int entity_guard_enter(XmlParser *parser, long long textBytes);
void entity_guard_leave(XmlParser *parser);
// Whether the external entity (or the DOCTYPE's external subset) may be
// read: under PF_NO_EXTERNAL it is error 27, before anything is opened.
// 1 / 0.
[[nodiscard]] int external_allowed(XmlParser *parser, const Entity *entity);
// Puts a counting reader in front of a stream that the open handler gave a
// source; restore_reader puts the handler's reader and source back before
// the close handler sees the stream.
void count_stream(XmlParser *parser, InputStream *stream, CountingSource *counter);
void restore_reader(InputStream *stream, const CountingSource *counter);

// ---------------------------------------------------------------------------
// Keyword tables. Matching takes the longest keyword and gives back what was
// read beyond it.
struct DtdKeyword {
    const char *word;
    int value;
};
struct DtdKeywordTable {
    const DtdKeyword *entries;
    int count;
};

enum : int {
    DECL_COMMENT = 1, DECL_CONDITIONAL = 2, DECL_PI = 3, DECL_ENTITY = 4,
    DECL_ELEMENT = 5, DECL_ATTLIST = 6, DECL_NOTATION = 7,
};
enum : int { EXTERNAL_PUBLIC = 1, EXTERNAL_SYSTEM = 2 };
enum : int { CONTENT_EMPTY = 1, CONTENT_ANY = 2, CONTENT_GROUP = 3 };


// Asks the open handler where the entity's text comes from and sets the
// stream to read it. The handler's result.
[[nodiscard]] inline int open_external(XmlParser *parser, Entity *entity, InputStream *stream, ExternalInput *external) {
    *external = ExternalInput{stream->reader, stream->source, stream->location};
    const int r = parser->events.onOpenExternalEntity(parser->userData, entity, external);
    stream->reader = external->reader;
    stream->source = external->source;
    stream->location = external->location;
    return r;
}

// ---------------------------------------------------------------------------
// Scanners of the DTD (doctype.cpp).
//
// The byte at position + offset of the current stream (reading as needed):
// 0..255, -1 at the end of that stream, -2 after a reported failure.
[[nodiscard]] int peek_byte(XmlParser *parser, int offset);
// Consumes n single-byte characters that are not line ends.
inline void consume_ascii(XmlParser *parser, int n) { stream_pass(parser->input, n); }
// The value of the longest keyword of the table at the position, -1 (nothing
// consumed) or -2 after an error. A value >= wsFrom (wsFrom > 0) must be
// followed by whitespace, which is skipped (error 8 without).
[[nodiscard]] int match_dtd_keyword(XmlParser *parser, const DtdKeywordTable &table, int wsFrom);
// 0 matched (and with wsAfter whitespace followed and was skipped), -1 not
// matched (nothing consumed), -2 error.
[[nodiscard]] int match_literal_keyword(XmlParser *parser, const char *word, int wsAfter);
// A name in a declaration; appends it and a NUL to `buffer` (and with
// prefixLength, a NUL-terminated copy of its prefix), steps back over the
// character that ended it. The name's offset in the stream, or -1.
[[nodiscard]] int scan_decl_name(XmlParser *parser, int *length, int *prefixLength, ByteBuffer *buffer,
                                 const char *terminators);
// PUBLIC / SYSTEM and their literals appended to buffer (each NUL-terminated;
// the buffer length ends at the last NUL). Offsets -1 where absent.
[[nodiscard]] int parse_external_id(XmlParser *parser, ByteBuffer *buffer, int *publicOffset, int *systemOffset,
                                    int publicAlone);
[[nodiscard]] int parse_subset(XmlParser *parser, int external);
[[nodiscard]] int read_external_subset(XmlParser *parser, Entity *doctype);
// The location of the nearest input with one (an external file), or null.
const char *current_location(XmlParser *parser);

// ---------------------------------------------------------------------------
// Entities (entities.cpp).
struct EntitySource {
    const char *text;
    int length;
    int position;
    int padded;  // a space is read before and after the text (parameter entities outside literals)
};
int read_entity_text(char *dest, int maxBytes, int *bytesRead, void *source);
[[nodiscard]] int parse_entity_decl(XmlParser *parser);
[[nodiscard]] int parse_notation_decl(XmlParser *parser);
void release_entities(ParserState *state);

// ---------------------------------------------------------------------------
// Element and attribute-list declarations (declarations.cpp).
enum ModelType : int {
    MODEL_CHOICE = 1, MODEL_SEQUENCE = 2, MODEL_MIXED = 3, MODEL_EMPTY = 4, MODEL_ANY = 5, MODEL_NAME = 6,
};

struct ModelNode {
    const char *name;  // name nodes; the declared element in the root under PF_KEEP_DTD_TEXT
    int type;          // ModelType
    int quantifier;    // '?', '*', '+' or 0
    ModelNode *firstChild;
    ModelNode *next;
};

struct AttributeDef {
    char *name;          // qualified name, NUL, and for a prefixed name the prefix and a NUL
    char *defaultValue;  // kinds DEFAULT_VALUE and DEFAULT_FIXED, else null
    int nameLength;
    int prefixLength;    // bytes before the first colon, 0 when none
    int defaultLength;
    int type;            // AttributeType
    int defaultKind;     // DefaultKind
    char **enumeration;  // PF_KEEP_DTD_TEXT, types 9 and 10: sorted names, one allocation
};

struct ElementAttlist {
    ItemVector *defs;     // AttributeDef that matter for start tags, in declaration order
    ItemVector *allDefs;  // PF_KEEP_DTD_TEXT: every definition (then it owns them)
    NameTable *declared;  // the attribute names of defs (keys borrowed from them)
};

[[nodiscard]] int parse_element_decl(XmlParser *parser);
int parse_attlist_decl(XmlParser *parser);  // always 1; a failure leaves errorCode set
// The element-name table and node store of content models.
void release_models(ParserState *state);
void release_attlists(ParserState *state);
