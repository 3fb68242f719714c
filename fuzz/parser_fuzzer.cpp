// The parser alone, with every handler slot installed and the flags taken
// from the first two bytes. Handlers read every string and attribute record
// they get (so that the sanitizers see any dangling or unterminated one) and
// fold what they see into a trace hash. Checked: the result agrees with
// errorCode, the error fields are filled, a successful parse balances its
// start and end tags, and parsing the same input again with the same parser
// gives the same trace.
//
// Input: byte 0: the flag bits 0x001 ... 0x040, and bit 7 for
// PF_TEXT_CHUNKS; byte 1: bit 0 PF_PROLOG_ONLY, bits 1-6: a handler returns 1
// at that event (0: never), bit 7 PF_PIECES. The rest up to the first two NUL bytes is the
// document; what follows them is the text of every external entity and of
// the external DTD subset.
#include <cstring>
#include <string_view>

#include "fuzz_support.h"
#include "parser/input_stream.h"
#include "parser/parser.h"

namespace {

// A text being read by read_view and how far it has got. The document has one of its own; those in
// Trace serve external entities, and there open marks a slot in use.
struct EntityText {
    std::string_view text;
    size_t position = 0;
    bool open = false;
};

// All that one parse leaves behind. The handlers reach it through userData, and each parse needs a
// fresh one, since the hash and the counters only make sense from their starting values.
struct Trace {
    uint64_t hash = 1469598103934665603ull;
    long events = 0;
    long abortAt = 0;  // 0: never
    int depth = 0;
    // Lowest depth reached. An end tag reported before its start tag takes depth to -1 and back to
    // 0, which the final depth alone would not show.
    int minDepth = 0;
    int endDocuments = 0;
    int errors = 0;
    std::string_view externalText;
    EntityText entities[8];

    // Each step depends on the hash so far, so the order of the values counts as well as the
    // values.
    void mix(uint64_t v) {
        hash ^= v;
        hash *= 1099511628211ull;
    }
    void text(const char *s) {
        // A null pointer gets a mark of its own, so it differs from an empty string, which mixes
        // in a length of 0.
        if (s == nullptr) {
            mix(0x9e3779b9u);
            return;
        }
        // Walks to the NUL, which is what exposes a string without one. The length goes in before
        // the bytes, so "ab" then "c" does not feed the same values as "a" then "bc".
        const size_t n = std::strlen(s);
        mix(n);
        for (size_t i = 0; i < n; ++i)
            mix(static_cast<unsigned char>(s[i]));
    }
    // For text handed over with a length: exactly that many bytes are read and no NUL is expected
    // after them.
    void text(const char *s, int length) {
        FUZZ_CHECK(length >= 0 && (length == 0 || s != nullptr), "text of length %d", length);
        mix(static_cast<uint64_t>(length));
        for (int i = 0; i < length; ++i)
            mix(static_cast<unsigned char>(s[i]));
    }
    // Counts an event; HANDLER_STOP at the chosen one.
    int event(int slot) {
        // The shift keeps slot numbers apart from the byte values that are mixed in as well.
        mix(static_cast<uint64_t>(slot) << 32);
        ++events;
        // The count is at least 1 by now, so an abortAt of 0 never matches.
        return events == abortAt ? HANDLER_STOP : HANDLER_GO_ON;
    }
};

Trace *trace_of(void *userData) { return static_cast<Trace *>(userData); }

// Reader for the document and for external entities. It copies at most wanted bytes and returns 1
// as soon as the text is used up, together with the last bytes: 10 bytes read 8 at a time give 8
// with 0, then 2 with 1. An empty text gives 0 bytes and 1 at once.
int read_view(char *dest, int wanted, int *delivered, void *source) {
    EntityText *e = static_cast<EntityText *>(source);
    const size_t left = e->text.size() - e->position;
    const size_t n = left < static_cast<size_t>(wanted) ? left : static_cast<size_t>(wanted);
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (n != 0)
        std::memcpy(dest, e->text.data() + e->position, n);
    e->position += n;
    *delivered = static_cast<int>(n);
    return e->position == e->text.size() ? 1 : 0;
}

int on_start_document(void *u) { return trace_of(u)->event(1); }
int on_end_document(void *u) {
    ++trace_of(u)->endDocuments;
    return trace_of(u)->event(2);
}
int on_start_cdata(void *u) { return trace_of(u)->event(3); }
int on_end_cdata(void *u) { return trace_of(u)->event(4); }
int on_end_doctype(void *u) { return trace_of(u)->event(5); }
int on_characters(void *u, const char *s, int n) {
    trace_of(u)->text(s, n);
    return trace_of(u)->event(6);
}
int on_whitespace(void *u, const char *s, int n) {
    Trace *t = trace_of(u);
    t->text(s, n);
    for (int i = 0; i < n; ++i)
        FUZZ_CHECK(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r',
                   "onWhitespace with byte %d", static_cast<unsigned char>(s[i]));
    return t->event(7);
}
int on_comment(void *u, const char *s, int n) {
    trace_of(u)->text(s, n);
    return trace_of(u)->event(8);
}
int on_piece(void *u, int kind, const char *name, const char *s, int n) {
    Trace *t = trace_of(u);
    FUZZ_CHECK(kind >= PIECE_WHITESPACE && kind <= PIECE_PI_DATA && n > 0, "piece %d of %d bytes", kind, n);
    FUZZ_CHECK((name != nullptr) == (kind == PIECE_PI_DATA), "piece %d with a name", kind);
    if (kind == PIECE_WHITESPACE)
        for (int i = 0; i < n; ++i)
            FUZZ_CHECK(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r', "whitespace piece holds 0x%02x",
                       static_cast<unsigned char>(s[i]));
    t->mix(static_cast<uint64_t>(kind));
    t->text(name);
    t->text(s, n);
    return t->event(25);
}
const char *on_encoding_alias(void *u, const char *name) {
    trace_of(u)->text(name);
    trace_of(u)->event(9);
    return std::strcmp(name, "latin1") == 0 ? "ISO-8859-1" : nullptr;
}
int on_start_element(void *u, const char *nsUri, const char *localName, const char *qName,
                     AttributeList *attributes) {
    Trace *t = trace_of(u);
    t->text(nsUri);
    t->text(localName);
    t->text(qName);
    FUZZ_CHECK(attributes != nullptr, "no attribute list");
    for (int i = 0; i < attributes->count; ++i) {
        const Attribute *a = static_cast<const Attribute *>(vector_get(attributes, i));
        FUZZ_CHECK(a != nullptr, "attribute %d of %d missing", i, attributes->count);
        t->text(a->qName);
        t->text(a->value);
        t->text(a->nsUri);
        t->text(a->localName);
        t->text(a->prefix);
    }
    ++t->depth;
    return t->event(10);
}
int on_end_element(void *u, const char *nsUri, const char *localName, const char *qName) {
    Trace *t = trace_of(u);
    t->text(nsUri);
    t->text(localName);
    t->text(qName);
    if (--t->depth < t->minDepth)
        t->minDepth = t->depth;
    return t->event(11);
}
int on_pi(void *u, const char *target, const char *data) {
    trace_of(u)->text(target);
    FUZZ_CHECK(data != nullptr, "instruction without data string");
    trace_of(u)->text(data);
    return trace_of(u)->event(12);
}
int on_start_doctype(void *u, const char *name, const char *publicId, const char *systemId, int internal) {
    Trace *t = trace_of(u);
    t->text(name);
    t->text(publicId);
    t->text(systemId);
    t->mix(static_cast<uint64_t>(internal));
    return t->event(13);
}
int on_xml_decl(void *u, const char *version, const char *encoding, const char *standalone) {
    Trace *t = trace_of(u);
    t->text(version);
    t->text(encoding);
    t->text(standalone);
    return t->event(14);
}
int on_skipped_entity(void *u, const char *name) {
    trace_of(u)->text(name);
    return trace_of(u)->event(15);
}
void entity_fields(Trace *t, const Entity *e) {
    FUZZ_CHECK(e != nullptr, "no entity record");
    t->mix(static_cast<uint64_t>(e->kind));
    t->text(e->name);
    t->text(e->publicId);
    t->text(e->systemId);
    t->text(e->notation);
    if (e->value != nullptr)
        t->text(e->value, e->valueLength);
}
int on_start_entity(void *u, Entity *e) {
    entity_fields(trace_of(u), e);
    return trace_of(u)->event(16);
}
int on_end_entity(void *u, Entity *e) {
    entity_fields(trace_of(u), e);
    return trace_of(u)->event(17);
}
int on_open_external(void *u, Entity *e, ExternalInput *input) {
    Trace *t = trace_of(u);
    entity_fields(t, e);
    // A handler that stops the parse here keeps the stream without a source:
    // no close follows.
    if (t->event(18) == HANDLER_STOP)
        return HANDLER_STOP;
    for (EntityText &slot : t->entities) {
        if (slot.open)
            continue;
        slot = EntityText{t->externalText, 0, true};
        input->source = &slot;
        input->reader = read_view;
        break;
    }
    return HANDLER_GO_ON;  // with all slots busy the entity is skipped
}
int on_close_external(void *u, Entity *e, ExternalInput *input) {
    Trace *t = trace_of(u);
    entity_fields(t, e);
    if (input->source != nullptr)
        static_cast<EntityText *>(input->source)->open = false;
    return t->event(19);
}
int on_attlist(void *u, const char *element, const char *attribute, int type, const char *enumeration,
               int defaultKind, const char *defaultValue) {
    Trace *t = trace_of(u);
    t->text(element);
    t->text(attribute);
    t->mix(static_cast<uint64_t>(type));
    t->text(enumeration);
    t->mix(static_cast<uint64_t>(defaultKind));
    t->text(defaultValue);
    return t->event(20);
}
int on_element_decl(void *u, const char *name, const void *model) {
    Trace *t = trace_of(u);
    t->text(name);
    t->mix(model != nullptr);
    return t->event(21);
}
int on_entity_decl(void *u, Entity *e) {
    entity_fields(trace_of(u), e);
    return trace_of(u)->event(22);
}
int on_notation_decl(void *u, const char *name, const char *publicId, const char *systemId) {
    Trace *t = trace_of(u);
    t->text(name);
    t->text(publicId);
    t->text(systemId);
    return t->event(23);
}
int on_error(XmlParser *parser) {
    Trace *t = static_cast<Trace *>(parser->userData);
    ++t->errors;
    FUZZ_CHECK(parser->errorCode >= 1 && parser_error_message(parser->errorCode) != nullptr,
               "error code %d without a message", parser->errorCode);
    FUZZ_CHECK(std::memchr(parser->errorText, '\0', sizeof parser->errorText) != nullptr,
               "errorText not terminated");
    FUZZ_CHECK(parser->errorText[0] != '\0', "empty message for error %d", parser->errorCode);
    FUZZ_CHECK(parser->errorLine >= -1 && parser->errorColumn >= -1, "line %d column %d",
               parser->errorLine, parser->errorColumn);
    t->mix(static_cast<uint64_t>(parser->errorCode));
    t->text(parser->errorText);
    return 0;
}

// Done once for each parser; only userData changes between the two parses.
void install(ParserEvents &ev) {
    ev.onStartDocument = on_start_document;
    ev.onEndDocument = on_end_document;
    ev.onStartCdata = on_start_cdata;
    ev.onEndCdata = on_end_cdata;
    ev.onEndDoctype = on_end_doctype;
    ev.onCharacters = on_characters;
    ev.onWhitespace = on_whitespace;
    ev.onComment = on_comment;
    ev.onEncodingAlias = on_encoding_alias;
    ev.onStartElement = on_start_element;
    ev.onEndElement = on_end_element;
    ev.onProcessingInstruction = on_pi;
    ev.onStartDoctype = on_start_doctype;
    ev.onXmlDecl = on_xml_decl;
    ev.onSkippedEntity = on_skipped_entity;
    ev.onStartEntity = on_start_entity;
    ev.onEndEntity = on_end_entity;
    ev.onOpenExternalEntity = on_open_external;
    ev.onCloseExternalEntity = on_close_external;
    ev.onAttlistDecl = on_attlist;
    ev.onElementDecl = on_element_decl;
    ev.onEntityDecl = on_entity_decl;
    ev.onNotationDecl = on_notation_decl;
    ev.onError = on_error;
    ev.onPiece = on_piece;
}

// What two parses of the same input must agree on. The hash stands for all that the handlers saw
// and in which order.
struct ParseResult {
    int ok;
    int errorCode;
    uint64_t hash;
};

// Parses the document once and checks what must hold after any parse, failed ones included; the
// balance of tags is required only of a complete one.
ParseResult parse_once(XmlParser *parser, Trace &trace, std::string_view document) {
    // Lives on the stack because the parser reads from it only during the call below. It is not
    // among the trace's slots, so its open flag plays no part in the check for entities left open.
    EntityText input{document, 0, true};
    parser->userData = &trace;
    const int ok = parser_parse(parser, read_view, &input);
    FUZZ_CHECK(ok == (parser->errorCode == 0 ? 1 : 0), "parse gave %d with errorCode %d", ok,
               parser->errorCode);
    FUZZ_CHECK(trace.endDocuments <= 1, "onEndDocument %d times", trace.endDocuments);
    // One direction only: an error code needs at least one report.
    FUZZ_CHECK(parser->errorCode == 0 || trace.errors >= 1, "error %d not reported to onError",
               parser->errorCode);
    if (parser->errorCode != 0)
        FUZZ_CHECK(parser_error_message(parser->errorCode) != nullptr, "no message for %d",
                   parser->errorCode);
    // A parse that ends after the prolog, or that may be stopped by a handler, can leave elements
    // open or never reach one, so neither the depth nor the root name is checked then.
    if (ok && (parser->flags & PF_PROLOG_ONLY) == 0 && trace.abortAt == 0) {
        FUZZ_CHECK(trace.depth == 0 && trace.minDepth == 0, "unbalanced tags: depth %d, lowest %d",
                   trace.depth, trace.minDepth);
        FUZZ_CHECK(parser->rootName != nullptr, "a successful parse without a document element");
    }
    // Holds after errors and stops as well: an entity that was given a source must be closed on
    // every way out.
    for (const EntityText &e : trace.entities)
        FUZZ_CHECK(!e.open, "an external entity was opened and never closed");
    return {ok, parser->errorCode, trace.hash};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The two flag bytes are required; the document after them may be empty.
    if (size < 2)
        return 0;
    unsigned flags = data[0] & 0x7Fu;
    if (data[0] & 0x80u)
        flags |= PF_TEXT_CHUNKS;
    if (data[1] & 1u)
        flags |= PF_PROLOG_ONLY;
    if (data[1] & 0x80u)
        flags |= PF_PIECES;
    // Bits 1 to 6. For 0x85, bit 0 asks for the prolog only, bit 7 for pieces, and (0x85 >> 1) &
    // 0x3F gives 2: the second event stops the parse. The mask removes bit 7, which the shift has
    // moved down.
    const long abortAt = (data[1] >> 1) & 0x3F;
    std::string_view rest(reinterpret_cast<const char *>(data) + 2, size - 2);
    std::string_view external;
    // The length is given because a plain "\0\0" would count as an empty string and match at
    // position 0. A single NUL does not split and stays in the document; without a pair the
    // external text is empty.
    if (const size_t split = rest.find(std::string_view("\0\0", 2)); split != std::string_view::npos) {
        external = rest.substr(split + 2);
        rest = rest.substr(0, split);
    }

    XmlParser *parser = nullptr;
    if (parser_create(&parser) == nullptr)
        return 0;
    install(parser->events);
    parser->flags = flags;

    Trace first;
    first.abortAt = abortAt;
    first.externalText = external;
    const ParseResult a = parse_once(parser, first, rest);
    // A new trace but the same parser: anything the first parse left behind in the parser, after
    // an error or a stop too, would show as a different result or hash.
    Trace second;
    second.abortAt = abortAt;
    second.externalText = external;
    const ParseResult b = parse_once(parser, second, rest);
    FUZZ_CHECK(a.ok == b.ok && a.errorCode == b.errorCode && a.hash == b.hash,
               "a second parse with the same parser differs: %d/%d then %d/%d", a.ok, a.errorCode,
               b.ok, b.errorCode);
    parser_free(parser);
    return 0;
}
