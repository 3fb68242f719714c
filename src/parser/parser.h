// The streaming, non-validating XML 1.0 parser with namespace support.
// It reads a document once, front to back, and reports what it finds through
// the handler slots of ParserEvents, in document order.
//
// Lifetimes: every string and the AttributeList passed to a handler belong to
// the parser and are valid only during that call. Strings given with a length
// are not NUL-terminated.
#pragma once

#include "base/containers.h"

struct XmlParser;
struct ParserState;
struct InputStream;
struct ModelNode;

// The names that Namespaces in XML reserves for the prefixes xml and xmlns.
inline constexpr char XML_NAMESPACE[] = "http://www.w3.org/XML/1998/namespace";
inline constexpr char XMLNS_NAMESPACE[] = "http://www.w3.org/2000/xmlns/";

// ParserFlags: bits of XmlParser::flags. The default after parser_create is
// PF_NAMESPACES | PF_EXPAND_EXTERNAL (5).
enum ParserFlags : unsigned {
    PF_NAMESPACES = 0x001,
    PF_NSDECL_ATTRIBUTES = 0x002,
    PF_EXPAND_EXTERNAL = 0x004,
    PF_NO_ENTITY_EXPANSION = 0x008,
    PF_UNDEFINED_ENTITY_ERROR = 0x010,
    PF_RAW_ATTRIBUTE_VALUES = 0x020,
    PF_KEEP_DTD_TEXT = 0x040,
    PF_TEXT_CHUNKS = 0x100,
    PF_PROLOG_ONLY = 0x200,
    // Long constructs reach the handlers in pieces of about 4 KB, so that no
    // text is held whole: character data through onCharacters, and through
    // onPiece a whitespace run not yet ended (it may still turn out to be
    // character data), a comment's text and a processing instruction's data.
    // The construct's own event (onWhitespace or onCharacters, onComment,
    // onProcessingInstruction) then carries the rest, possibly empty. Pieces
    // end between characters.
    PF_PIECES = 0x400,
    // For documents from outside: no external DTD subset or entity is read,
    // a reference to one (or the DOCTYPE's system identifier) is error 27;
    // with PF_NO_DOCTYPE a DOCTYPE at all is error 28.
    PF_NO_EXTERNAL = 0x800,
    PF_NO_DOCTYPE = 0x1000,
};

// What an onPiece handler receives a piece of.
enum PieceKind : int {
    // A whitespace run so far. If the run goes on with other characters,
    // onCharacters follows before any other event and the pieces were
    // character data; else the run ends with onWhitespace.
    PIECE_WHITESPACE = 1,
    PIECE_COMMENT = 2,
    PIECE_PI_DATA = 3,  // name is the target
};

// ParserErrorCode: errorCode values; the message formats are in
// parser_error_message().
enum ParserErrorCode : int {
    XERR_NONE = 0,
    XERR_NO_MEMORY = 1,              // "Out of memory"
    XERR_FATAL = 2,                  // "Fatal error (code: %d)"
    XERR_INVALID_TOKEN = 3,          // "Invalid token"
    XERR_INVALID_NAME = 4,           // "Invalid name"
    XERR_UNEXPECTED_END_TAG = 5,     // "End tag '%s' was not expected here"
    XERR_UNDEFINED_ENTITY = 6,       // "Reference to undefined entity '%s'"
    XERR_WHITESPACE_NOT_ALLOWED = 7, // "Whitespace not allowed here"
    XERR_WHITESPACE_REQUIRED = 8,    // "Whitespace required"
    XERR_TAG_NOT_CLOSED = 9,         // "Tag '%s' was not closed"
    XERR_TAG_MISMATCH = 10,          // "Expected '%s', found '%s'"
    XERR_EXPECTED = 11,              // "Expected '%s'"
    XERR_MULTIPLE_ROOTS = 12,        // "Only one top level element is allowed"
    XERR_INVALID_AT_TOP_LEVEL = 13,  // "Invalid at the top level of the document"
    XERR_UNDEFINED_PREFIX = 14,      // "Undefined namespace prefix '%s'"
    XERR_DUPLICATE_ATTRIBUTE = 15,   // "Duplicate attribute '%s'"
    XERR_ENCODING = 16,              // "Encoding error"
    XERR_UNSUPPORTED_ENCODING = 17,  // "Unsupported encoding '%s'"
    XERR_INVALID_DECLARATION = 18,   // "Invalid %s declaration"
    XERR_INVALID_ATTRIBUTE_VALUE = 19, // "Invalid value for attribute '%s'"
    XERR_ABORTED = 20,               // "Parsing aborted"
    XERR_ILLEGAL_CHARACTER = 21,     // "Illegal character"
    XERR_RECURSIVE_ENTITY = 22,      // "Recursive reference in entity '%s'"
    XERR_IO = 23,                    // "I/O error"
    XERR_ENCODING_SWITCH = 24,       // "Switch from encoding '%s' to '%s' is not supported"
    XERR_ENTITY_LIMIT = 25,          // "Entity expansion limit exceeded"
    XERR_UNPARSED_ENTITY = 26,       // "Reference to unparsed entity '%s'"
    XERR_EXTERNAL_NOT_ALLOWED = 27,  // "External entity not allowed: '%s'"
    XERR_DOCTYPE_NOT_ALLOWED = 28,   // "DOCTYPE not allowed"
};

// The message format of an error code (1 ... 28), or null.
const char *parser_error_message(int code);

// Which namespace an attribute is in, as the parser resolved it (always
// ATTR_PLAIN without PF_NAMESPACES), so that a handler compares no
// namespace names.
enum AttributeKind : int {
    ATTR_PLAIN = 0,  // no namespace
    ATTR_NS = 1,     // some other namespace
    ATTR_XML = 2,    // XML_NAMESPACE: xml:lang, xml:space, ...
    ATTR_DECL = 3,   // XMLNS_NAMESPACE: a namespace declaration (PF_NSDECL_ATTRIBUTES)
};

// One attribute as a start-element handler receives it.
struct Attribute {
    const char *qName;      // as written
    const char *value;      // after reference replacement and normalization
    const char *nsUri;      // "" when none; XML_NAMESPACE and XMLNS_NAMESPACE themselves for those
    const char *localName;  // part after the colon of a prefixed name, else ""
    const char *prefix;     // part before the colon of a prefixed name, else ""
    int qNameLength;        // bytes of qName
    int valueLength;        // bytes of value
    int kind;               // AttributeKind
};

// ItemVector of Attribute: the written attributes in tag order, then the
// ones added from DTD defaults.
using AttributeList = ItemVector;

enum EntityKind : int {
    ENTITY_PARAMETER_INTERNAL = 1,
    ENTITY_GENERAL_INTERNAL = 2,
    ENTITY_PARAMETER_EXTERNAL = 3,
    ENTITY_GENERAL_EXTERNAL = 4,
    ENTITY_UNPARSED = 5,
    ENTITY_DOCTYPE = 6,  // the document type, while its external subset is read
};

struct Entity {
    int kind;         // EntityKind
    int valueLength;  // internal entities: bytes of the replacement text
    int inUse;        // 1 while the entity's text is read
    const char *name;     // "%name" for parameter entities; start of the text block
    const char *value;    // internal entities: replacement text
    const char *publicId; // external entities, or null
    const char *systemId; // external entities, or null
    const char *notation; // unparsed entities, or null
    // Location (as the open handler gave it in ExternalInput::location) of the
    // external file whose text declared this entity; null when it was
    // declared in the document itself (or its internal subset). Relative
    // system identifiers are resolved against the folder of this file.
    const char *base;
};

// Reader: store up to `wanted` bytes at dest, set *delivered, return 0 while
// more input may follow, -36 on an input failure, anything else when the
// input ends with this piece. A short piece with result 0 counts as the end.
using ReadFn = int (*)(char *dest, int wanted, int *delivered, void *source);

// XML's white space (production S).
inline bool is_ws_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The declared type and default of an attribute (onAttlistDecl).
enum AttributeType : int {
    ATT_CDATA = 1, ATT_ID = 2, ATT_IDREF = 3, ATT_IDREFS = 4, ATT_ENTITY = 5,
    ATT_ENTITIES = 6, ATT_NMTOKEN = 7, ATT_NMTOKENS = 8, ATT_NOTATION = 9, ATT_ENUMERATION = 10,
};
enum DefaultKind : int {
    DEFAULT_VALUE = 0, DEFAULT_FIXED = 1, DEFAULT_REQUIRED = 2, DEFAULT_IMPLIED = 3,
};

// Where an external entity's text comes from, as the open handler gives it:
// the reader (null: the document's) and its source (null: the entity is
// skipped), and the location that relative system identifiers of entities
// declared in its text are resolved against (Entity::base; may stay null).
// All three stay the handler's, valid until its close handler returns.
struct ExternalInput {
    ReadFn reader;
    void *source;
    const char *location;
};

enum : int {
    STREAM_END = -1,
    STREAM_IO_ERROR = -36,
    STREAM_ENCODING_ERROR = -37,
    STREAM_BEFORE_START = -38,
    STREAM_TOO_LARGE = -39,
    STREAM_NO_MEMORY = -40,
};

// Handler results, with the meaning 1 has everywhere in this code: success.
// A handler returns HANDLER_GO_ON (1) to let the parse go on and
// HANDLER_STOP (0) to end it with error 20 (XERR_ABORTED); other values go
// on as 1 does. onError's result is ignored; onEncodingAlias gives a name.
// (Plain ints, so that a lambda returning one converts to a handler slot.)
inline constexpr int HANDLER_STOP = 0;
inline constexpr int HANDLER_GO_ON = 1;

struct ParserEvents {
    int (*onStartDocument)(void *userData);
    int (*onEndDocument)(void *userData);
    int (*onStartCdata)(void *userData);
    int (*onEndCdata)(void *userData);
    int (*onEndDoctype)(void *userData);
    int (*onCharacters)(void *userData, const char *text, int length);
    int (*onWhitespace)(void *userData, const char *text, int length);
    int (*onComment)(void *userData, const char *text, int length);
    // A non-null result replaces the encoding name before it is looked up.
    const char *(*onEncodingAlias)(void *userData, const char *name);
    int (*onStartElement)(void *userData, const char *nsUri, const char *localName,
                          const char *qName, AttributeList *attributes);
    int (*onEndElement)(void *userData, const char *nsUri, const char *localName,
                        const char *qName);
    int (*onProcessingInstruction)(void *userData, const char *target, const char *data);
    int (*onStartDoctype)(void *userData, const char *name, const char *publicId,
                          const char *systemId, int hasInternalSubset);
    int (*onXmlDecl)(void *userData, const char *version, const char *encoding,
                     const char *standalone);
    int (*onSkippedEntity)(void *userData, const char *name);
    int (*onStartEntity)(void *userData, Entity *entity);
    int (*onEndEntity)(void *userData, Entity *entity);
    // Fills *input with where the entity's text comes from; an input left
    // without a source is skipped. The close handler follows every open one
    // that gave a source, with the same record.
    int (*onOpenExternalEntity)(void *userData, Entity *entity, ExternalInput *input);
    int (*onCloseExternalEntity)(void *userData, Entity *entity, ExternalInput *input);
    int (*onAttlistDecl)(void *userData, const char *elementName, const char *attributeName,
                         int type, const char *enumerationText, int defaultKind,
                         const char *defaultValue);
    // model: the model text (const char *), or the root ModelNode under
    // PF_KEEP_DTD_TEXT.
    int (*onElementDecl)(void *userData, const char *name, const void *model);
    int (*onEntityDecl)(void *userData, Entity *entity);
    int (*onNotationDecl)(void *userData, const char *name, const char *publicId,
                          const char *systemId);
    // Receives the parser itself; reads errorText, errorCode, errorLine,
    // errorColumn. Its result is ignored.
    int (*onError)(XmlParser *parser);
    // PF_PIECES: a piece of a construct still being read (PieceKind); name
    // is the target of a processing instruction, else null.
    int (*onPiece)(void *userData, int kind, const char *name, const char *text, int length);
};

struct XmlParser {
    InputStream *input;   // the stream read now: the document or an entity's text
    ParserState *state;
    char *rootName;       // qualified name of the document element, or null
    char errorText[128];
    int errorCode;        // ParserErrorCode, 0 while there is none
    int errorLine;        // from 1; -1 if the input had no bytes buffered
    int errorColumn;      // in characters, from 1
    void *userData;       // first argument of every handler but onError
    unsigned flags;       // ParserFlags
    ParserEvents events;  // all null after parser_create
    // During onStartElement and onEndElement: the bytes of the element's
    // qName and, under PF_NAMESPACES, of its prefix (before the colon; 0
    // without one), so that a handler need not measure the name again.
    int elementNameLength;
    int elementPrefixLength;
    // The document's length in bytes when the caller knows it (a document
    // in memory), else 0; set before parser_parse, so that a small
    // document's first buffers are no larger than it needs.
    long long inputLength;
};

// Returns the new parser (also stored in *out), or null with nothing
// allocated.
[[nodiscard]] XmlParser *parser_create(XmlParser **out);
void parser_free(XmlParser *parser);
// 1 when the document was read without error, else 0 (errorCode says why).
[[nodiscard]] int parser_parse(XmlParser *parser, ReadFn reader, void *source);
int parser_error_column(XmlParser *parser);

// A place in the document, for a message or a signature that points at an
// element. offset counts bytes of the document's UTF-8 form from its first
// byte: for a UTF-8 document the bytes as read, a byte-order mark included;
// for an ISO-8859-1 or US-ASCII one its text converted to UTF-8 (a character
// from 0x80 up counts 2); a declaration written in UTF-16 or UCS-4 (documents
// in those encodings are refused, error 17) a byte per character. line is
// from 1, LF, CR LF and a lone CR each ending one, as errorLine counts; it
// stops at INT_MAX.
struct ParserLocation {
    long long offset;
    int line;
};
// The '<' of the start tag begun last: during onStartElement that of the
// element reported (so also in the onEndElement of an empty-element tag,
// and in onError for an error inside the tag). An element from an entity's
// replacement text is placed at the '&' of the reference in the document
// that brought the text in (the outermost one when references nest).
// {-1, 0} before the first start tag of a parse; kept after the parse
// until the next one begins.
ParserLocation parser_tag_location(const XmlParser *parser);
// During a parse: how far the document has been read, the byte after the
// last one taken. In onEndElement that is the byte after the end tag's '>'
// (after "/>" for an empty-element tag); in onCharacters it may be past the
// '<' that ended the text. While the text of an entity referenced in
// content is read, the place of that reference, as above.
ParserLocation parser_current_location(const XmlParser *parser);
