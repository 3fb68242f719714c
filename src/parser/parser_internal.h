// Internal state and cross-file functions of the XML parser. Everything here
// is shared by the files of src/parser and src/parser/dtd; nothing of it is
// exported from the library.
//
// Layers, bottom up:
//   input_stream.cpp  InputStream: buffer, reader, transcoders, encoding
//                     detection, the XML/text declaration
//   char_reader.cpp   next_char and the scanners built on it (names,
//                     keywords, character references, literals)
//   markup.cpp        text, tags, attributes, comments, CDATA, PIs,
//                     references
//   namespaces.cpp    namespace scopes and prefix resolution
//   parser.cpp        the parser object, the parse loop, error reporting
//   dtd/              DOCTYPE, subsets, entities, ATTLIST (the entry points
//                     it provides are declared in dtd_entry.h)
// The namespace step (namespaces.h) and the DTD reader's entry points
// (dtd_entry.h) have headers of their own, for the files that use them.
//
// Conventions: functions return 1 (or a pointer / offset) on success and 0
// (null / -1) after an error has been reported through report_error; the
// first error reported stays. Stream functions return the negative STREAM_*
// codes and report nothing; report_stream_error turns them into errors.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "ordelcore/inline.h"
#include "parser/byte_scan.h"
#include "parser/containers.h"
#include "parser/cursor.h"
#include "parser/input_stream.h"
#include "parser/parser.h"
#include "parser/parser_heap.h"
#include "parser/tag_builder.h"

// ---------------------------------------------------------------------------
// Sizes.
inline constexpr int PARSER_CHUNK_SIZE = 512;       // bytes asked of a reader per call
inline constexpr int TRANSCODE_HEADROOM = 16;       // room for a sequence split across reads
inline constexpr int TEXT_BUFFER_STEP = 4096;
inline constexpr int TEXT_CHUNK_THRESHOLD = 4090;   // PF_TEXT_CHUNKS and PF_PIECES deliver above this
inline constexpr int COMPACT_AFTER = 1000;          // compact the input past this position
inline constexpr int COMPACT_KEEP_LINE_UNTIL = 4096;
inline constexpr int SHRINK_FLOOR_CHUNKS = 16;      // the input buffer keeps 16 chunks once it had them
inline constexpr int COMPACT_TEXT_AFTER = 6144;     // text in pieces compacts past this position too
inline constexpr int STACK_STEP = 16;               // attribute list and element stack
inline constexpr int SMALL_BUFFER_STEP = 128;        // scratch and value buffers
inline constexpr int ENTITY_BUCKETS = 64;
inline constexpr int SCOPE_BUCKETS = 64;     // an element's own declarations
inline constexpr int BINDING_BUCKETS = 256;   // the bindings in force

// ---------------------------------------------------------------------------
// Byte classes (one 256-entry table, see char_reader.cpp).
enum : unsigned char {
    CC_WS = 0x01,          // space, TAB, LF, CR
    CC_NAME_START = 0x02,  // ASCII name-start characters
    CC_NAME = 0x04,        // ASCII name characters
    CC_PLAIN = 0x08,       // next_char may return it without any check
    CC_TEXT_STOP = 0x10,   // ends a run of character data
    CC_LIT_STOP = 0x20,    // ends a run inside a quoted literal
    CC_MARK_STOP = 0x40,   // ends a run inside a comment, PI or CDATA section
    CC_CDATA_STOP = 0x80,  // ends a run of CDATA content read in place
};
extern const unsigned char BYTE_CLASS[256];

// 32-byte ASCII bit tables (bit b of byte b >> 3 is set for member b); the
// first character of a name is tested against ParserState::firstCharClass.
extern const unsigned char NAME_START_BITS[32];
extern const unsigned char NAME_CHAR_BITS[32];
inline bool ascii_bit(const unsigned char *table, unsigned char b) {
    return (table[b >> 3] >> (b & 7)) & 1;
}

// Non-ASCII name classes (name_classes.cpp) for a complete 2- or 3-byte
// UTF-8 sequence; 4-byte characters are never part of a name.
[[nodiscard]] bool is_name_start_utf8(const unsigned char *p, int length);
[[nodiscard]] bool is_name_char_utf8(const unsigned char *p, int length);
// The same by code point (for tests and for checks outside the hot path).
[[nodiscard]] bool is_name_start_code(unsigned cp);
[[nodiscard]] bool is_name_char_code(unsigned cp);

// ---------------------------------------------------------------------------
// Keyword tries: nodes (character, next, alternative); a node with character
// 0 ends a keyword and its `next` holds the keyword's value.
struct KeywordNode {
    char ch;
    short next;  // index of the next node, -1 for none; the value at a terminal node
    short alt;   // index of the alternative node, -1 for none
};
struct KeywordSet {
    const KeywordNode *nodes;
    short root;
};
extern const KeywordSet CONTENT_KEYWORDS;     // after '<': ![CDATA[ 1, ? 2, !-- 3, / 4, !DOCTYPE 5
extern const KeywordSet PREDEFINED_ENTITIES;  // after '&': k for PREDEFINED[k - 1]
extern const KeywordSet XMLDECL_KEYWORDS;     // version 1, encoding 2, standalone 3
enum : int {
    KW_CDATA = 1, KW_PI = 2, KW_COMMENT = 3, KW_END_TAG = 4, KW_DOCTYPE = 5,
};

// ---------------------------------------------------------------------------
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
    NameTable *nsScope;           // bindings in force (see namespaces.cpp), or null; read with scope_lookup
    unsigned long long bindingGeneration;  // changes with every binding of a prefix or the default stored or undone
    PrefixCache prefixCache;
    ItemVector *bindingStack;     // Binding *, in the order the open elements pushed them, or null
    const struct Binding *defaultBinding;  // nsScope's binding of "xmlns", or null
    const char *defaultUri;       // its namespace name, null when there is none or it was undeclared
    NameTable *entityTable;       // name -> Entity (inline record), borrowed keys
    NameTable *attlistTable;      // element qName -> declared attributes (DTD reader), or null
    NameTable *elementNameTable;  // DTD reader
    void *modelStore;             // DTD reader: content-model nodes
    ItemVector *attributes;       // Attribute records of the current start tag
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
    int whitespacePieces;         // PF_PIECES: the current text run gave PIECE_WHITESPACE pieces
    // Scratch for NUL-terminated copies of names read from the buffer.
    ByteBuffer scratch;
    // The document's stream and position records, reused by every parse.
    InputStream documentStream;
    InputPosition documentPosition;
    // DTD reader: per-parse state (expansion guard, scratch), or null; made on
    // demand and freed by dtd_end_parse.
    struct DtdState *dtd;
};

// ---------------------------------------------------------------------------
// Error reporting (parser.cpp). Every function returns 0 so that a reader
// can `return report_error(...)`. The variadic arguments fill the message
// format of the code (NUL-terminated strings for %s, int for %d). A report
// while an error is already recorded changes nothing: the first one stays.
int report_error(XmlParser *parser, int code, ...);
// The same at a position moved back by `back` bytes.
int report_error_back(XmlParser *parser, int back, int code, ...);
// %s taken from a string of known length (not NUL-terminated).
int report_error_name(XmlParser *parser, int code, const char *name, int length);
// A negative stream code: -40 -> 1, -37 -> 16, -36 -> 23, else 2 with the code.
int report_stream_error(XmlParser *parser, int streamCode);
// A handler result: HANDLER_STOP reports error 20 and gives 0; anything
// else gives 1.
[[nodiscard]] inline int handler_ok(XmlParser *parser, int result) {
    return result == HANDLER_STOP ? report_error(parser, XERR_ABORTED) : 1;
}

// The content loop over the current input (the document or an entity's
// text): returns 1 when the input ended without error, else 0.
[[nodiscard]] int run_content(XmlParser *parser);

// ---------------------------------------------------------------------------
// Input stream (input_stream.cpp).
// Sets up a stream and makes it parser->input. `position` null allocates a
// position record (then stream->ownsPosition is set and stream_close frees
// it). With an entity, marks it inUse. 0 after reporting error 1.
[[nodiscard]] int stream_init(XmlParser *parser, InputStream *stream, int chunkSize,
                              InputPosition *position, int depthBase, Entity *entity);
// 0 when n bytes are available at position + offset (and equal `expected`
// if given); -1 when the input ends first or the bytes differ; < -2 on
// failure. Reads as needed; never discards, so buffer offsets stay valid
// (pointers into the buffer do not: it may move).
[[nodiscard]] int stream_require(InputStream *stream, const char *expected, int n, int offset);
[[nodiscard]] int stream_discard(InputStream *stream, int n);
// Drops what has been read (keeping the current line while it is short);
// reports the mapped error and returns 0 on failure.
[[nodiscard]] int stream_compact(XmlParser *parser);
// stream_compact once enough has been read; 1 when nothing needed doing.
[[nodiscard]] inline int compact_if_needed(XmlParser *parser) {
    const InputStream *s = parser->input;
    if (s->position <= COMPACT_AFTER) return 1;
    // While the current line is kept, a compaction that could drop less
    // than a read before the line start is not worth its call (on a
    // document of one long line it would come after nearly every tag).
    if (s->position <= COMPACT_KEEP_LINE_UNTIL && s->position - s->pos->column < s->chunkSize) return 1;
    return stream_compact(parser);
}
[[nodiscard]] int stream_insert_space(InputStream *stream);
void stream_release(InputStream *stream);   // frees the buffers
void stream_close(InputStream *stream);     // stream_release and an owned position record
[[nodiscard]] int stream_start_transcoding(InputStream *stream);
// Encoding detection and the XML declaration (isExternal 0) or the text
// declaration of an external entity / subset (isExternal 1), on parser->input.
[[nodiscard]] int detect_encoding(XmlParser *parser, int isExternal);
[[nodiscard]] int select_encoding(XmlParser *parser, const char *name);
int transcode_utf8(InputStream *stream, const unsigned char **in, int *inLeft, char **out, int *outLeft);
int transcode_latin1(InputStream *stream, const unsigned char **in, int *inLeft, char **out, int *outLeft);

// ---------------------------------------------------------------------------
// Character reader and scanners (char_reader.cpp).
const char *next_char_slow(XmlParser *parser, int *length);
// The next character (1 to 4 bytes; CR LF and CR come back as LF), or null
// at the end of the input or after an error (then *length is 0).
inline const char *next_char(XmlParser *parser, int *length) {
    InputStream *s = parser->input;
    if (s->position < s->length) {
        unsigned char b = static_cast<unsigned char>(s->buffer[s->position]);
        if (BYTE_CLASS[b] & CC_PLAIN) {
            *length = 1;
            s->pos->column++;
            return s->buffer + s->position++;
        }
    }
    return next_char_slow(parser, length);
}
// Length of the complete multi-byte character at p (avail bytes buffered)
// when next_char would return it without a complaint: a lead byte, its
// continuation bytes, no surrogate, U+FFFE, U+FFFF or code point past
// U+10FFFF. 0 for anything else, which then goes through next_char.
inline int plain_utf8_length(const unsigned char *p, int avail) {
    const unsigned char b = p[0];
    if (b >= 0xC2 && b <= 0xDF) return avail >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        if ((b == 0xED && p[1] > 0x9F) || (b == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)) return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        if (b == 0xF4 && p[1] > 0x8F) return 0;
        return 4;
    }
    return 0;
}
inline void unread(XmlParser *parser, int n) { stream_unread(parser->input, n); }
[[nodiscard]] int skip_whitespace(XmlParser *parser);
[[nodiscard]] int expect_char(XmlParser *parser, char c, int allowWhitespace);
// Reads a name; returns its offset in parser->input->buffer (or -1 after an
// error). terminators: characters that may end the name besides whitespace;
// *terminatorIndex gets the index + 1 of the one that did (0: whitespace).
// *colonOffset (when asked) gets the length before the first colon, 0 when
// none. The ending character stays consumed.
[[nodiscard]] int read_name_general(XmlParser *parser, int *length, int *colonOffset,
                                    const char *terminators, int *terminatorIndex);

// The ASCII name characters but ':' (the bytes of a prefix or a local
// name), for the one-pass name scan: one lookup per byte.
constexpr std::array<bool, 256> build_name_part_bytes() {
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = t[static_cast<size_t>(c + 'a' - 'A')] = true;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = true;
    for (unsigned char c : {'_', '-', '.'}) t[c] = true;
    return t;
}
constexpr auto NAME_PART_BYTES = build_name_part_bytes();

// The usual name at offset i: ASCII, its first colon (if any) followed by
// an ASCII name-start character under PF_NAMESPACES, and a byte behind it in
// the buffer. Returns the offset of that byte (*colon: bytes before the first
// colon, 0 for none), or -1 for anything the name reader has to take.
inline int scan_plain_name(const XmlParser *parser, const unsigned char *b, int i, int n, int *colon) {
    if (i >= n || b[i] >= 0x80 || !ascii_bit(parser->state->firstCharClass, b[i])) return -1;
    int j = i + 1;
    while (j < n && NAME_PART_BYTES[b[j]]) ++j;
    *colon = 0;
    if (j < n && b[j] == ':') {
        *colon = j - i;
        if ((parser->flags & PF_NAMESPACES) && !(j + 1 < n && b[j + 1] < 0x80 && ascii_bit(NAME_START_BITS, b[j + 1])))
            return -1;
        ++j;
        while (j < n && (BYTE_CLASS[b[j]] & CC_NAME)) ++j;
    }
    return j < n ? j : -1;
}

// The usual case inline: the whole name (scan_plain_name) and the character
// that ends it in the buffer, with the same result as the general reader.
// Anything else (a multi-byte character, a CR, the end of the buffer, an
// error) goes to read_name_general, which starts afresh.
[[nodiscard]] inline int read_name(XmlParser *parser, int *length, int *colonOffset, const char *terminators,
                                   int *terminatorIndex) {
    InputStream *s = parser->input;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
    const int start = s->position;
    int colon = 0;
    const int i = scan_plain_name(parser, b, start, s->length, &colon);
    if (i >= 0) {
        const unsigned char t = b[i];
        int found = 0;
        if (terminators)
            for (int k = 0; terminators[k]; ++k)
                if (t == static_cast<unsigned char>(terminators[k])) found = k + 1;
        if (found || t == ' ' || t == '\t' || t == '\n') {
            pass_name_end(s, start, i, t);
            *terminatorIndex = found;
            *length = i - start;
            if (colonOffset) *colonOffset = colon;
            return start;
        }
    }
    return read_name_general(parser, length, colonOffset, terminators, terminatorIndex);
}
// Longest keyword of the set at the position (consumed): its value, -1 when
// none matched (nothing consumed), -2 after a reported input failure.
[[nodiscard]] int match_keyword(XmlParser *parser, const KeywordSet &set);
// UTF-8 form of a code point (at most 4 bytes); returns the length.
int encode_utf8(unsigned cp, char out[4]);
// After "&#": stores 1 to 4 UTF-8 bytes in out and returns their count; 0
// after an error.
[[nodiscard]] int read_char_ref(XmlParser *parser, char out[4]);
// The five predefined entities: the name after the '&' with its ';', and
// the character it stands for. Keyword k of PREDEFINED_ENTITIES (the
// general reader's trie, built from this table) is PREDEFINED[k - 1].
struct PredefinedEntity {
    const char *name;
    char replacement;
};
inline constexpr PredefinedEntity PREDEFINED[] = {
    {"gt;", '>'}, {"lt;", '<'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'},
};
// The fast paths' reading of the same names straight from a buffer: the
// length of the one that starts p (avail bytes there) and its character in
// *replacement, else 0. No name is the start of another.
[[nodiscard]] constexpr int match_predefined_entity(const char *p, int avail, char *replacement) {
    if (avail < 3) return 0;
    if (p[1] == 't' && p[2] == ';' && (p[0] == 'g' || p[0] == 'l')) return *replacement = p[0] == 'g' ? '>' : '<', 3;
    if (avail < 4 || p[0] == 'g' || p[0] == 'l') return 0;
    if (p[0] == 'a' && p[1] == 'm' && p[2] == 'p' && p[3] == ';') return *replacement = '&', 4;
    if (avail < 5) return 0;
    if (p[0] == 'a' && p[1] == 'p' && p[2] == 'o' && p[3] == 's' && p[4] == ';') return *replacement = '\'', 5;
    if (p[0] == 'q' && p[1] == 'u' && p[2] == 'o' && p[3] == 't' && p[4] == ';') return *replacement = '"', 5;
    return 0;
}
// The matcher and the table agree: each name is found whole, with its
// character, and not without its last byte.
constexpr bool predefined_match_agrees() {
    for (const PredefinedEntity &e : PREDEFINED) {
        int n = 0;
        while (e.name[n] != '\0') ++n;
        char c = 0;
        if (match_predefined_entity(e.name, n, &c) != n || c != e.replacement) return false;
        if (match_predefined_entity(e.name, n - 1, &c) != 0) return false;
    }
    return true;
}
static_assert(predefined_match_agrees());

// The bytes after a '&' (avail of them at p): one of the five predefined
// entities or a valid character reference, whole there, is decoded into out
// (*outLength bytes) and its length after the '&' returned. 0 for anything
// else, errors included, which read_reference then takes.
// Inline: it runs for most references in text and attribute values.
[[nodiscard]] ORDEL_ALWAYS_INLINE int decode_simple_reference(const char *p, int avail, char out[4], int *outLength) {
    if (avail < 3) return 0;
    if (p[0] != '#') {
        *outLength = 1;
        return match_predefined_entity(p, avail, out);
    }
    int k = 1;
    unsigned base = 10;
    if (p[1] == 'x') base = 16, k = 2;
    const int firstDigit = k;
    unsigned value = 0;
    for (;; ++k) {
        if (k >= avail) return 0;
        const char ch = p[k];
        unsigned d;
        if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
        else if (base == 16 && ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
        else if (base == 16 && ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
        else if (ch == ';' && k > firstDigit) break;
        else return 0;
        value = value * base + d;
        if (value > 0x10FFFF) return 0;
    }
    if (value == 0 || (value < 0x20 && value != 0x9 && value != 0xA && value != 0xD) ||
        (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)
        return 0;
    *outLength = encode_utf8(value, out);
    return k + 1;
}
enum : int { WS_KEEP = 0, WS_SPACE = 1, WS_COLLAPSE = 2 };
enum : int { REF_NONE = 0, REF_ENTITY_VALUE = 1, REF_REPLACE = 2 };
// A quoted literal appended to `buffer` and NUL-terminated; returns the start
// of the value in the buffer, null after an error. attributeName non-null
// means an attribute value ('<' is an error; messages use the name).
[[nodiscard]] const char *read_literal(XmlParser *parser, ByteBuffer *buffer, const char *attributeName,
                                       int whitespaceMode, int referenceMode);
// An attribute value of a start tag, from the opening quote (or the
// whitespace before it) on: normalized, references replaced, NUL-terminated.
// A value that needs no replacement stays in the input buffer, its closing
// quote overwritten by the NUL, and *inPlaceOffset gets its offset there (the
// pointer is good until the buffer moves); anything else goes to the tag's
// chunks and *inPlaceOffset is -1. Null after an error. plainUntil: a
// caller that found the opening quote at the position and only bytes that
// end no run before this offset lets the scan go on from there (else -1).
[[nodiscard]] const char *read_attribute_value(XmlParser *parser, const char *attributeName, int *inPlaceOffset,
                                               int plainUntil = -1);
int collapse_spaces(char *text, int length);

// ---------------------------------------------------------------------------
// Markup (markup.cpp). Each reader returns nonzero to go on, 0 to stop.
// The character data at the position up to and including the next '<'
// (run_content takes a '<' right at the position itself).
[[nodiscard]] int read_text(XmlParser *parser);
[[nodiscard]] int read_start_tag(XmlParser *parser);
[[nodiscard]] int read_end_tag(XmlParser *parser);
[[nodiscard]] int read_comment(XmlParser *parser, int inExternalSubset);
[[nodiscard]] int read_cdata(XmlParser *parser);
[[nodiscard]] int read_pi(XmlParser *parser, int inExternalSubset);
// After '&'. buffer receives the replacement; attributeName non-null inside
// an attribute value; mode REF_REPLACE (content, attribute values) or
// REF_ENTITY_VALUE; wsFlag: the text run's whitespace flag (content only).
[[nodiscard]] int read_reference(XmlParser *parser, ByteBuffer *buffer, const char *attributeName,
                                 int mode, int *wsFlag);
// Delivers the collected character data (onCharacters / onWhitespace by the
// flag; whitespace outside the document element is dropped) and empties the
// text buffer.
[[nodiscard]] int deliver_text(XmlParser *parser, int whitespaceOnly);
// After an attribute record was added at `index` (from the tag, or by
// apply_attribute_defaults with fromDefault 1: qName/value are then the
// declaration's strings, and for a prefixed name the prefix copy follows the
// name's NUL): the namespace step and the duplicate check. colonOffset: bytes
// before the first colon, 0 when none. Returns 0 after an error.
[[nodiscard]] int finish_attribute(XmlParser *parser, int index, int colonOffset, int fromDefault);
// The same for a written attribute whose name has nameLength bytes.
[[nodiscard]] int finish_written_attribute(XmlParser *parser, int index, int colonOffset, int nameLength);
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

