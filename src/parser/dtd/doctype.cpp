// The document type declaration and the two DTD subsets: the loop over
// markup declarations, conditional sections, parameter-entity references
// (XML 1.0 sections 2.8, 3.4, 4.1, 4.4.8) and the keyword scanners of the
// declarations.
#include "parser/char_reader.h"
#include "parser/char_tables.h"
#include "base/containers.h"
#include "parser/cursor.h"
#include "parser/dtd/dtd.h"
#include "parser/dtd_entry.h"
#include "parser/error_report.h"
#include "parser/input_stream.h"
#include "parser/markup.h"
#include "parser/names.h"
#include "parser/parser_heap.h"
#include "parser/parser_state.h"
#include "parser/references.h"

namespace {

// The order of the values matters: parse_subset passes DECL_ENTITY as wsFrom, so the four words
// valued 4 to 7 must be followed by whitespace, while "<!--", "<![" and "<?" may run straight into
// their content.
constexpr DtdKeyword MARKUP_WORDS[] = {
    {"<!--", DECL_COMMENT},   {"<![", DECL_CONDITIONAL},    {"<?", DECL_PI},          {"<!ENTITY", DECL_ENTITY},
    {"<!ELEMENT", DECL_ELEMENT}, {"<!ATTLIST", DECL_ATTLIST}, {"<!NOTATION", DECL_NOTATION},
};
constexpr DtdKeyword EXTERNAL_ID_WORDS[] = {{"PUBLIC", EXTERNAL_PUBLIC}, {"SYSTEM", EXTERNAL_SYSTEM}};
// The counts are written by hand and have to follow the arrays above.
constexpr DtdKeywordTable MARKUP_TABLE = {MARKUP_WORDS, 7};
constexpr DtdKeywordTable EXTERNAL_ID_TABLE = {EXTERNAL_ID_WORDS, 2};
// Size of the stack arrays in match_dtd_keyword, which does not compare table.count with it; a
// table may hold at most 16 words.
constexpr int MAX_KEYWORDS = 16;

inline bool is_ws_byte(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A stream of a parameter entity: the records live together in a block of
// the subset's pool.
struct ParameterInput {
    InputStream stream;  // first, so an InputStream * on entityInputs is the record
    InputPosition position;
    EntitySource text;
    CountingSource counter;
    ExternalInput external;  // what the open handler gave
    int opened;  // the open handler gave it a source: the close handler is due
};

// Pops the innermost parameter entity's stream; reading goes on in the one
// below it.
void pop_parameter_input(XmlParser *parser) {
    SubsetState *ss = parser->state->subset;
    auto *in = reinterpret_cast<ParameterInput *>(topmost_entity_input(ss));
    if (!in) return;
    Entity *entity = in->position.entity;
    if (entity) entity->inUse = 0;
    if (in->opened) {
        restore_reader(&in->stream, &in->counter);
        if (parser->events.onCloseExternalEntity)
            (void)handler_ok(parser, parser->events.onCloseExternalEntity(parser->userData, entity, &in->external));
    }
    stream_release(&in->stream);
    pool_free(ss->inputPool, in);
    stack_pop(ss->entityInputs);
    InputStream *below = topmost_entity_input(ss);
    parser->input = below ? below : ss->startInput;
    entity_guard_leave(parser);
}

// The end of the innermost parameter entity's text: the space that follows
// the text of an external one, else the pop. 1 / 0.
[[nodiscard]] int end_parameter_text(XmlParser *parser) {
    InputStream *s = parser->input;
    // An external entity reaches its end twice. The first time the flag is cleared and a space is
    // inserted, with the stream still current; once that space has been read, the second call
    // finds the flag clear and pops.
    if (s->pos->trailingSpacePending) {
        s->pos->trailingSpacePending = 0;
        int r = stream_insert_space(s);
        if (r < 0) return report_stream_error(parser, r);
        return 1;
    }
    pop_parameter_input(parser);
    // The pop may run the close handler, whose failure shows only in errorCode.
    return parser->errorCode == 0;
}

// PE_CONTINUE means that there is no character to hand out yet: the caller reads on from
// parser->input, which is the new entity's stream or, when the reference was skipped, the old one.
enum : int { PE_FAILED = 0, PE_DELIVERED = 1, PE_CONTINUE = 2 };

// Pushes the stream of a declared parameter entity and makes it current.
[[nodiscard]] int push_parameter_entity(XmlParser *parser, Entity *entity) {
    ParserState *st = parser->state;
    SubsetState *ss = st->subset;
    const bool internal = entity->kind == ENTITY_PARAMETER_INTERNAL;
    if (!internal && !external_allowed(parser, entity)) return PE_FAILED;
    if (!internal && !parser->events.onOpenExternalEntity) return PE_CONTINUE;
    if (!entity_guard_enter(parser, internal ? entity->valueLength : 0)) return PE_FAILED;
    auto *in = static_cast<ParameterInput *>(pool_alloc(ss->inputPool));
    InputStream *pushed = in ? &in->stream : nullptr;
    if (!in || !vector_push(ss->entityInputs, &pushed)) {
        if (in) pool_free(ss->inputPool, in);
        entity_guard_leave(parser);
        return report_error(parser, XERR_NO_MEMORY);
    }
    std::memset(in, 0, sizeof *in);
    (void)stream_init(parser, &in->stream, PARSER_CHUNK_SIZE, &in->position, st->elements->count, entity);
    if (internal) {
        // Outside a literal the text stands with a space before and after it.
        in->text = EntitySource{entity->value, entity->valueLength, 0, ss->inLiteral ? 0 : 1};
        in->stream.reader = read_entity_text;
        in->stream.source = &in->text;
        return PE_CONTINUE;
    }
    int r = open_external(parser, entity, &in->stream, &in->external);
    if (!handler_ok(parser, r)) {
        pop_parameter_input(parser);
        return PE_FAILED;
    }
    if (!in->stream.source) {  // not opened: the reference stands for nothing
        pop_parameter_input(parser);
        return PE_CONTINUE;
    }
    in->opened = 1;
    if (!in->stream.reader) in->stream.reader = document_reader(parser);
    count_stream(parser, &in->stream, &in->counter);
    if (!detect_encoding(parser, 1)) return PE_FAILED;
    if (!ss->inLiteral) {
        int sr = stream_insert_space(&in->stream);
        if (sr < 0) return report_stream_error(parser, sr);
        in->position.trailingSpacePending = 1;
    }
    return PE_CONTINUE;
}

// A reference whose '%' has just been consumed. PE_DELIVERED with the '%'
// itself in *result when no name follows it.
[[nodiscard]] int parameter_reference(XmlParser *parser, const char **result) {
    ParserState *st = parser->state;
    SubsetState *ss = st->subset;
    int b = peek_byte(parser, 0);
    if (b == -2) return PE_FAILED;
    // The end of the stream also makes the '%' ordinary. Bytes from 0x80 up may begin a multi-byte
    // name character and are left to read_name to judge. The '%' is located only after peek_byte,
    // since that call may refill the buffer.
    if (b < 0 || (b < 0x80 && !ascii_bit(NAME_START_BITS, static_cast<unsigned char>(b)))) {
        // "% name" in an ENTITY declaration: the '%' is an ordinary character.
        *result = parser->input->buffer + parser->input->position - 1;
        return PE_DELIVERED;
    }
    const int saved = ss->peRecognition;
    // A '%' met while the name is read must not start another reference. The former value is put
    // back before the result is looked at, so the error paths restore it too.
    ss->peRecognition = 0;
    int length, terminator;
    int offset = read_name(parser, &length, nullptr, ";", &terminator);
    ss->peRecognition = saved;
    if (offset < 0) return PE_FAILED;
    // terminator is the 1-based place of the ending character in the string passed to read_name,
    // so 1 means ';' and 0 means the name ended some other way.
    if (terminator == 0) return report_error_back(parser, 1, XERR_WHITESPACE_NOT_ALLOWED);
    DtdState *dtd = dtd_state(parser);
    if (!dtd) return report_error(parser, XERR_NO_MEMORY);
    ByteBuffer *key = &dtd->key;
    // The key buffer is shared by all references of the parse and rebuilt for each one. It keeps
    // the '%': "%ent;" is looked up as "%ent".
    key->length = 0;
    if (!bytebuf_push(key, '%') || !bytebuf_append(key, parser->input->buffer + offset, length) ||
        !bytebuf_terminate(key))
        return report_error(parser, XERR_NO_MEMORY);
    auto *entity = static_cast<Entity *>(table_lookup(st->entityTable, key->data));
    if (!entity) {
        // An undeclared entity is an error only under this flag. Otherwise the reference stands
        // for nothing, and the handler hears of it only outside literals.
        if (parser->flags & PF_UNDEFINED_ENTITY_ERROR)
            return report_error(parser, XERR_UNDEFINED_ENTITY, key->data);
        if (!ss->inLiteral && parser->events.onSkippedEntity &&
            !handler_ok(parser, parser->events.onSkippedEntity(parser->userData, key->data)))
            return PE_FAILED;
        return PE_CONTINUE;
    }
    // Catches cycles of any length: if the text of "%a;" refers to "%b;" and that of "%b;" to
    // "%a;", the inner "%a;" finds its entity still in use.
    if (entity->inUse) return report_error(parser, XERR_RECURSIVE_ENTITY, key->data);
    return push_parameter_entity(parser, entity);
}

// Reads a parameter-entity reference whose '%' is consumed. True when it
// gives next_char its result at once: the '%' itself (*length 1) when no
// name follows, or null (*length 0) after a failure; false when reading goes
// on in the entity's text.
[[nodiscard]] bool reference_gives(XmlParser *parser, int *length, const char **given) {
    const char *delivered = nullptr;
    const int r = parameter_reference(parser, &delivered);
    if (r == PE_FAILED) {
        *length = 0;
        *given = nullptr;
        return true;
    }
    if (r == PE_DELIVERED) {
        *length = 1;
        *given = delivered;
        return true;
    }
    return false;
}

// The next character once a reference or the end of an entity's text has
// been dealt with. A loop rather than a call back into next_char, so that a
// long row of references (or of empty entities) does not nest calls.
const char *continue_reading(XmlParser *parser, int *length) {
    SubsetState *ss = parser->state->subset;
    for (;;) {
        InputStream *s = parser->input;
        if (s->position >= s->length) {
            const int r = require_next_byte(parser, s);
            if (r < 0) {
                *length = 0;
                return nullptr;
            }
            if (r == 0) {
                if (topmost_entity_input(ss) != s) break;  // the end of the subset's own input
                if (!end_parameter_text(parser)) {
                    *length = 0;
                    return nullptr;
                }
                continue;
            }
        }
        if (s->buffer[s->position] == '%' && ss->peRecognition) {
            consume_ascii(parser, 1);
            const char *given = nullptr;
            if (reference_gives(parser, length, &given)) return given;
            continue;
        }
        break;
    }
    return next_char(parser, length);
}

[[nodiscard]] int required_whitespace(XmlParser *parser) {
    // A negative count is an error already reported; zero is the case reported here.
    int n = skip_whitespace(parser);
    if (n < 0) return 0;
    return n > 0 ? 1 : report_error(parser, XERR_WHITESPACE_REQUIRED);
}

// Between declarations: whitespace, the end of the internal subset, the end
// of an INCLUDE section. 1 when a declaration follows, 0 to stop the loop.
[[nodiscard]] int separator_step(XmlParser *parser, int external) {
    SubsetState *ss = parser->state->subset;
    // Compaction shifts the buffered bytes and so invalidates offsets into them. Between
    // declarations none are held, which makes this the place for it.
    if (parser->input->position > COMPACT_AFTER && !stream_compact(parser)) return 0;
    for (;;) {
        int length;
        const char *c = next_char(parser, &length);
        if (!c) return 0;  // the end of the input ends the subset; an error stops it
        if (length == 1 && is_ws_byte(*c)) continue;
        if (length == 1 && *c == ']') {
            if (!external) {
                // A parameter entity's text may not close the subset.
                if (ss->entityInputs->count > 0) return report_error_back(parser, 1, XERR_INVALID_TOKEN);
                (void)expect_char(parser, '>', 1);
                // The loop stops whether or not the '>' was there; parse_subset tells the two
                // apart by errorCode.
                return 0;
            }
            // In the external subset a ']' is valid only as the start of the "]]>" of an open
            // INCLUDE section.
            if (ss->includeDepth == 0) return report_error_back(parser, 1, XERR_INVALID_TOKEN);
            // The first ']' is given back so that "]]>" can be matched as one word.
            unread(parser, 1);
            int r = match_literal_keyword(parser, "]]>", 0);
            if (r != 0) return r == -2 ? 0 : report_error(parser, XERR_EXPECTED, "]]>");
            ss->includeDepth--;
            continue;
        }
        // Given back so that match_dtd_keyword sees the declaration from its first character.
        unread(parser, length);
        return 1;
    }
}

// After "<![" in the external subset.
[[nodiscard]] int conditional_section(XmlParser *parser) {
    SubsetState *ss = parser->state->subset;
    if (skip_whitespace(parser) < 0) return 0;
    int r = match_literal_keyword(parser, "IGNORE", 0);
    if (r == -2) return 0;
    const bool ignore = r == 0;
    if (!ignore) {
        r = match_literal_keyword(parser, "INCLUDE", 0);
        if (r == -2) return 0;
        // Reported only when nothing else was, so that an earlier error is kept.
        if (r == -1) return parser->errorCode ? 0 : report_error(parser, XERR_EXPECTED, "INCLUDE");
    }
    if (skip_whitespace(parser) < 0) return 0;
    int b = peek_byte(parser, 0);
    if (b == -2) return 0;
    if (b != '[') return report_error(parser, XERR_EXPECTED, "[");
    consume_ascii(parser, 1);
    if (!ignore) {
        // The content of an INCLUDE section is not read here. The loop of parse_subset goes on
        // with it as ordinary declarations, and separator_step lowers the depth at the matching
        // "]]>".
        ss->includeDepth++;
        return 1;
    }
    // Nothing inside is interpreted; only nested sections are counted.
    ss->peRecognition = 0;
    // Sections open inside the ignored one. In "<![IGNORE[ a <![INCLUDE[ b ]]> c ]]>" the inner
    // "<![" makes it 1, the first "]]>" brings it back to 0, and the second one ends the section.
    int depth = 0;
    char before1 = 0, before2 = 0;  // the two characters before this one, inside the section
    int ok = 0;
    for (;;) {
        int length;
        const char *c = next_char(parser, &length);
        if (!c) {
            ok = parser->errorCode ? 0 : report_error(parser, XERR_EXPECTED, "]]>");
            break;
        }
        // A multi-byte character becomes 0, which matches no delimiter but still separates the
        // characters around it.
        const char ch = length == 1 ? *c : 0;
        if (ch == '[' && before1 == '!' && before2 == '<') {
            ++depth;
            before1 = before2 = 0;
            continue;
        }
        // Only the last two characters count, so "]]]>" closes a section too.
        if (ch == '>' && before1 == ']' && before2 == ']') {
            if (depth == 0) {
                ok = 1;
                break;
            }
            --depth;
            // Cleared so that no character of this delimiter can serve as part of the next one.
            before1 = before2 = 0;
            continue;
        }
        before2 = before1;
        before1 = ch;
    }
    // Back to the value parse_subset keeps between declarations, on failure as well.
    ss->peRecognition = 1;
    return ok;
}

void free_subset(ParserState *st, SubsetState *ss) {
    bytebuf_release(&ss->elementName);
    bytebuf_release(&ss->attributeName);
    bytebuf_release(&ss->defaultValue);
    // The stack holds bare pointers, so streams still on it would not be released here; it must be
    // empty by now. After an error parse_subset sees to that.
    vector_free(ss->entityInputs);
    pool_destroy(ss->inputPool);
    parser_mfree(ss);
    // current_location, scan_decl_name and parse_external_id test this pointer, and treat null as
    // being outside a subset.
    st->subset = nullptr;
}

// The name, the external identifier and the subsets; 0 on failure (error 18
// is reported by the caller when nothing more specific was).
[[nodiscard]] int read_doctype(XmlParser *parser, ByteBuffer *text) {
    if (!required_whitespace(parser)) return 0;
    int length, terminator;
    // For "<!DOCTYPE a[" the terminator is 2, the place of '[' in ">[", so an internal subset
    // follows at once. For "<!DOCTYPE a>" it is 1 and nothing follows.
    int offset = read_name(parser, &length, nullptr, ">[", &terminator);
    if (offset < 0 || length == 0) return 0;
    if (!bytebuf_append(text, parser->input->buffer + offset, length) || !bytebuf_push(text, 0))
        return report_error(parser, XERR_NO_MEMORY);
    // Offsets rather than pointers, because text may move as it grows.
    int publicOffset = -1, systemOffset = -1;
    bool internal = terminator == 2;
    if (terminator == 0) {
        for (;;) {
            if (skip_whitespace(parser) < 0) return 0;
            int b = peek_byte(parser, 0);
            if (b < 0) return 0;
            if (b == '>' || b == '[') {
                consume_ascii(parser, 1);
                internal = b == '[';
                break;
            }
            // On the second turn an external identifier has been read, and only '>' or '[' may
            // follow it.
            if (systemOffset >= 0 || publicOffset >= 0) return 0;
            if (!parse_external_id(parser, text, &publicOffset, &systemOffset, 0)) return 0;
            text->length++;  // keep the system identifier's NUL
        }
    }
    // Built once text has stopped growing, so the pointers into it stay valid. For "doc" with
    // SYSTEM "a.dtd" text holds "doc", NUL, "a.dtd", NUL, and systemOffset is 4.
    Entity doctype{};
    doctype.kind = ENTITY_DOCTYPE;
    doctype.name = text->data;
    doctype.publicId = publicOffset >= 0 ? text->data + publicOffset : nullptr;
    doctype.systemId = systemOffset >= 0 ? text->data + systemOffset : nullptr;
    if (parser->events.onStartDoctype &&
        !handler_ok(parser, parser->events.onStartDoctype(parser->userData, doctype.name, doctype.publicId,
                                                          doctype.systemId, internal ? 1 : 0)))
        return 0;
    // The internal subset goes first because XML lets the first declaration of an entity or
    // attribute win, so the document can override its external DTD.
    if (internal && !parse_subset(parser, 0)) return 0;
    if (doctype.systemId && !read_external_subset(parser, &doctype)) return 0;
    if (parser->events.onEndDoctype && !handler_ok(parser, parser->events.onEndDoctype(parser->userData)))
        return 0;
    return 1;
}

}  // namespace

// Stands in for a stream's reader, with a CountingSource as its source, and passes the call on
// with the original source. The wrapped streams point total at the same DtdState::sourceBytes, so
// their bytes add up to one sum.
int counting_read(char *dest, int wanted, int *delivered, void *source) {
    auto *counter = static_cast<CountingSource *>(source);
    int r = counter->reader(dest, wanted, delivered, counter->source);
    if (*delivered > 0) *counter->total += *delivered;
    return r;
}

// The zeroed allocation starts the counters and depth at 0. After a failed allocation the pointer
// stays null and the next call tries again.
DtdState *dtd_state(XmlParser *parser) {
    ParserState *st = parser->state;
    if (!st->dtd) {
        st->dtd = static_cast<DtdState *>(parser_calloc(1, sizeof(DtdState)));
        if (st->dtd) bytebuf_init(&st->dtd->key, 64);
    }
    return st->dtd;
}

// Once the document is wrapped, its stream's reader is counting_read, which takes its source for a
// CountingSource. An external stream has a different source, so it must get the reader saved in
// documentCounter.
ReadFn document_reader(XmlParser *parser) {
    ParserState *st = parser->state;
    if (st->dtd && st->dtd->documentWrapped) return st->dtd->documentCounter.reader;
    return st->documentInput->reader;
}

int amplification_charge(XmlParser *parser, long long bytes) {
    DtdState *dtd = dtd_state(parser);
    if (!dtd) return report_error(parser, XERR_NO_MEMORY);
    dtd->madeBytes += bytes;
    // Both limits must be passed. With 50,000 source bytes the ratio alone would stop at
    // 5,000,000, but the free 8,388,608 still apply; with 100,000 source bytes the limit is
    // 10,000,000.
    if (dtd->madeBytes > AMPLIFICATION_FREE_BYTES && dtd->madeBytes > AMPLIFICATION_RATIO * dtd->sourceBytes)
        return report_error(parser, XERR_ENTITY_LIMIT);
    return 1;
}

int entity_guard_enter(XmlParser *parser, long long textBytes) {
    DtdState *dtd = dtd_state(parser);
    if (!dtd) return report_error(parser, XERR_NO_MEMORY);
    // With 64 entities open, the next one is refused.
    if (dtd->depth >= ENTITY_DEPTH_LIMIT) return report_error(parser, XERR_ENTITY_LIMIT);
    if (!amplification_charge(parser, textBytes)) return 0;
    // Raised only on success, so a caller whose enter failed must not call entity_guard_leave.
    dtd->depth++;
    return 1;
}

int external_allowed(XmlParser *parser, const Entity *entity) {
    if (!(parser->flags & PF_NO_EXTERNAL)) return 1;
    return report_error(parser, XERR_EXTERNAL_NOT_ALLOWED, entity->systemId ? entity->systemId : "");
}

void entity_guard_leave(XmlParser *parser) {
    // Looks at the pointer directly instead of calling dtd_state, so that leaving does not
    // allocate a state.
    if (DtdState *dtd = parser->state->dtd; dtd && dtd->depth > 0) dtd->depth--;
}

// Call it after the reader and source are final. The stream keeps a pointer to counter, which must
// therefore live until restore_reader or the last read.
void count_stream(XmlParser *parser, InputStream *stream, CountingSource *counter) {
    DtdState *dtd = dtd_state(parser);
    if (!dtd) return;  // not counted: the guard then only sees less real input
    *counter = CountingSource{stream->reader, stream->source, &dtd->sourceBytes};
    stream->reader = counting_read;
    stream->source = counter;
}

void restore_reader(InputStream *stream, const CountingSource *counter) {
    // Does nothing unless this very counter is in place, so it may be called even when
    // count_stream returned early and left counter unfilled.
    if (stream->reader == counting_read && stream->source == counter) {
        stream->reader = counter->reader;
        stream->source = counter->source;
    }
}

const char *current_location(XmlParser *parser) {
    if (parser->input && parser->input->location) return parser->input->location;
    SubsetState *ss = parser->state->subset;
    if (!ss) return nullptr;
    // From the innermost entity outwards, so the nearest enclosing file wins.
    for (int i = ss->entityInputs->count - 1; i >= 0; --i) {
        InputStream *s = *static_cast<InputStream **>(stack_at(ss->entityInputs, i));
        if (s->location) return s->location;
    }
    return ss->startInput ? ss->startInput->location : nullptr;
}

int peek_byte(XmlParser *parser, int offset) {
    InputStream *s = parser->input;
    if (s->position + offset >= s->length) {
        int r = stream_require(s, nullptr, 1, offset);
        if (r == STREAM_END) return -1;
        if (r < 0) {
            report_stream_error(parser, r);
            return -2;
        }
    }
    return static_cast<unsigned char>(s->buffer[s->position + offset]);
}

int match_dtd_keyword(XmlParser *parser, const DtdKeywordTable &table, int wsFrom) {
    // Keywords are ASCII without line ends, so they are compared in the
    // buffer and consumed only once the longest one is known.
    bool alive[MAX_KEYWORDS];
    int lengths[MAX_KEYWORDS];
    for (int i = 0; i < table.count; ++i) {
        alive[i] = true;
        lengths[i] = static_cast<int>(std::strlen(table.entries[i].word));
    }
    int value = -1, consumed = 0;
    for (int k = 0;; ++k) {
        bool longer = false;
        // Stops as soon as no candidate is longer than k, so no byte is requested that could not
        // change the result.
        for (int i = 0; i < table.count; ++i) longer = longer || (alive[i] && lengths[i] > k);
        if (!longer) break;
        int b = peek_byte(parser, k);
        if (b == -2) return -2;
        // At the end of the stream a shorter word that has already matched still stands.
        if (b < 0) break;
        for (int i = 0; i < table.count; ++i) {
            if (!alive[i]) continue;
            if (lengths[i] <= k || static_cast<unsigned char>(table.entries[i].word[k]) != b) {
                alive[i] = false;
            } else if (lengths[i] == k + 1) {
                // A complete word is noted while longer ones stay in the race. With "ID" and
                // "IDREF" in a table and "IDREX" in the input, "ID" is noted at k = 1, "IDREF"
                // drops out at k = 4, and two bytes are consumed.
                value = table.entries[i].value;
                consumed = k + 1;
                alive[i] = false;
            }
        }
    }
    if (value < 0) return -1;
    consume_ascii(parser, consumed);
    if (wsFrom > 0 && value >= wsFrom && !required_whitespace(parser)) return -2;
    return value;
}

int match_literal_keyword(XmlParser *parser, const char *word, int wsAfter) {
    const int n = static_cast<int>(std::strlen(word));
    for (int k = 0; k < n; ++k) {
        int b = peek_byte(parser, k);
        if (b == -2) return -2;
        // The end of the stream, -1, equals no character and so counts as no match. What follows
        // the word is not checked unless wsAfter is set: "INCLUDEX" matches "INCLUDE", and the
        // caller has to look at the next byte.
        if (b != static_cast<unsigned char>(word[k])) return -1;
    }
    consume_ascii(parser, n);
    if (wsAfter && !required_whitespace(parser)) return -2;
    return 0;
}

int scan_decl_name(XmlParser *parser, int *length, int *prefixLength, ByteBuffer *buffer, const char *terminators) {
    SubsetState *ss = parser->state->subset;
    const int saved = ss ? ss->peRecognition : 0;
    // References are recognised while the name is scanned, whatever the caller had set; the old
    // value returns right after.
    if (ss) ss->peRecognition = 1;
    int colon = 0, terminator;
    int offset = read_name(parser, length, prefixLength ? &colon : nullptr,
                           terminators && terminators[0] ? terminators : nullptr, &terminator);
    if (ss) ss->peRecognition = saved;
    if (offset < 0) return -1;
    InputStream *s = parser->input;
    if (*length == 0) {
        report_error_back(parser, 1, XERR_INVALID_NAME);
        return -1;
    }
    if (buffer) {
        // With prefixLength given, "a:b" is stored as "a:b", NUL, "a", NUL, the colon offset being
        // 1. Without it colon stays 0 and no prefix is added.
        if (!bytebuf_append(buffer, s->buffer + offset, *length) || !bytebuf_push(buffer, 0) ||
            (colon > 0 && (!bytebuf_append(buffer, s->buffer + offset, colon) || !bytebuf_push(buffer, 0)))) {
            report_error(parser, XERR_NO_MEMORY);
            return -1;
        }
    }
    if (prefixLength) *prefixLength = colon;
    // Give the ending character back; a line end is counted again when it
    // is read again.
    stream_unread_byte(s);
    return offset;
}

int parse_external_id(XmlParser *parser, ByteBuffer *buffer, int *publicOffset, int *systemOffset, int publicAlone) {
    SubsetState *ss = parser->state->subset;
    *publicOffset = *systemOffset = -1;
    int kw = match_dtd_keyword(parser, EXTERNAL_ID_TABLE, 0);
    if (kw == -2) return 0;
    if (kw < 0) return report_error(parser, XERR_EXPECTED, "PUBLIC or SYSTEM");
    if (!required_whitespace(parser)) return 0;
    if (kw == EXTERNAL_PUBLIC) {
        *publicOffset = buffer->length;
        if (ss) ss->inLiteral = 1;  // no parameter-entity references inside
        if (!read_literal(parser, buffer, nullptr, WS_COLLAPSE, REF_NONE)) return 0;
        // The count is kept because whitespace is optional when the public identifier may stand
        // alone, but required before a system literal.
        int ws = skip_whitespace(parser);
        if (ws < 0) return 0;
        int b = peek_byte(parser, 0);
        if (b == -2) return 0;
        if (publicAlone && b != '"' && b != '\'') return 1;
        if (ws == 0) return report_error(parser, XERR_WHITESPACE_REQUIRED);
        // Without this step the system identifier would overwrite that NUL and run on from the
        // public one. With "p" and "s.dtd" in an empty buffer the offsets are 0 and 2.
        buffer->length++;  // past the public identifier's NUL
    }
    *systemOffset = buffer->length;
    if (ss) ss->inLiteral = 1;
    return read_literal(parser, buffer, nullptr, WS_COLLAPSE, REF_NONE) != nullptr;
}

int parse_subset(XmlParser *parser, int external) {
    ParserState *st = parser->state;
    auto *ss = static_cast<SubsetState *>(parser_calloc(1, sizeof(SubsetState)));
    if (!ss) return report_error(parser, XERR_NO_MEMORY);
    ss->peRecognition = 1;
    ss->entityInputs = vector_create(4, sizeof(InputStream *));
    ss->inputPool = pool_create(static_cast<int>(sizeof(ParameterInput)), 4);
    bytebuf_init(&ss->elementName, 64);
    bytebuf_init(&ss->attributeName, 64);
    bytebuf_init(&ss->defaultValue, 64);
    // The input to return to when the entity stack runs empty; it is never on that stack itself.
    ss->startInput = parser->input;
    st->subset = ss;
    if (!ss->entityInputs || !ss->inputPool) {
        free_subset(st, ss);
        return report_error(parser, XERR_NO_MEMORY);
    }
    while (separator_step(parser, external)) {
        int ok = 0;
        switch (match_dtd_keyword(parser, MARKUP_TABLE, DECL_ENTITY)) {
        case DECL_COMMENT:
            // A '%' in a comment, as in a processing instruction below, is plain text.
            ss->peRecognition = 0;
            ok = read_comment(parser, external);
            ss->peRecognition = 1;
            break;
        case DECL_CONDITIONAL:
            // In the internal subset the error is placed 3 characters back, at the start of "<![".
            ok = external ? conditional_section(parser) : report_error_back(parser, 3, XERR_INVALID_TOKEN);
            break;
        case DECL_PI:
            ss->peRecognition = 0;
            ok = read_pi(parser, external);
            ss->peRecognition = 1;
            break;
        case DECL_ENTITY: ok = parse_entity_decl(parser); break;
        case DECL_ELEMENT: ok = parse_element_decl(parser); break;
        case DECL_ATTLIST: ok = parse_attlist_decl(parser); break;
        case DECL_NOTATION: ok = parse_notation_decl(parser); break;
        case -1: ok = parser->errorCode ? 0 : report_error(parser, XERR_INVALID_TOKEN); break;
        default: break;  // reported
        }
        if (!ok || parser->errorCode) break;
    }
    // Popping the streams also calls the close handler for each external entity still open, so
    // opens and closes stay paired after a failure.
    if (parser->errorCode) {
        while (ss->entityInputs->count > 0) pop_parameter_input(parser);
        st->text.length = 0;
        (void)bytebuf_reset(&st->text);
        parser->input = ss->startInput;
    }
    free_subset(st, ss);
    if (!(parser->flags & PF_KEEP_DTD_TEXT)) release_models(st);
    return parser->errorCode == 0;
}

int read_external_subset(XmlParser *parser, Entity *doctype) {
    if (!external_allowed(parser, doctype)) return 0;
    if (!parser->events.onOpenExternalEntity) return 1;
    InputStream *document = parser->input;
    InputStream stream;
    InputPosition position;
    CountingSource counter{};
    (void)stream_init(parser, &stream, PARSER_CHUNK_SIZE, &position, 0, doctype);
    doctype->name = "[dtd]";
    bool ok = !parser->events.onStartEntity ||
              handler_ok(parser, parser->events.onStartEntity(parser->userData, doctype));
    ExternalInput external{};
    ok = ok && handler_ok(parser, open_external(parser, doctype, &stream, &external));
    if (ok && stream.source) {
        if (!stream.reader) stream.reader = document_reader(parser);
        count_stream(parser, &stream, &counter);
        if (detect_encoding(parser, 1)) (void)parse_subset(parser, 1);
        restore_reader(&stream, &counter);
        parser->input = &stream;
        if (parser->events.onCloseExternalEntity)
            (void)handler_ok(parser, parser->events.onCloseExternalEntity(parser->userData, doctype, &external));
    }
    parser->input = document;
    if (parser->errorCode == 0 && parser->events.onEndEntity)
        (void)handler_ok(parser, parser->events.onEndEntity(parser->userData, doctype));
    doctype->inUse = 0;
    stream_release(&stream);
    return parser->errorCode == 0;
}

int parse_doctype(XmlParser *parser) {
    ParserState *st = parser->state;
    if (parser->flags & PF_NO_DOCTYPE) return report_error_back(parser, 9, XERR_DOCTYPE_NOT_ALLOWED);
    // Only one DOCTYPE is accepted, and only before the root element.
    if (parser->rootName || st->doctypeSeen) return report_error_back(parser, 9, XERR_INVALID_TOKEN);
    st->doctypeSeen = 1;
    DtdState *dtd = dtd_state(parser);
    if (!dtd) return report_error(parser, XERR_NO_MEMORY);
    InputStream *document = st->documentInput;
    if (!dtd->documentWrapped && parser->input == document && document->reader) {
        // From here on the document's bytes are counted for the expansion
        // guard; what is buffered already counts too.
        dtd->sourceBytes += document->length;
        dtd->documentCounter = CountingSource{document->reader, document->source, &dtd->sourceBytes};
        document->reader = counting_read;
        // The counter is part of the heap-allocated DTD state, so it outlasts this call and goes
        // on counting the rest of the document until dtd_end_parse.
        document->source = &dtd->documentCounter;
        dtd->documentWrapped = 1;
    }
    ByteBuffer text;
    bytebuf_init(&text, 128);
    if (!read_doctype(parser, &text)) {
        // Several checks in read_doctype return 0 without a report; they get this general error,
        // while a specific one is kept.
        if (parser->errorCode == 0) report_error(parser, XERR_INVALID_DECLARATION, "doctype");
        bytebuf_release(&text);
        return 0;
    }
    if (parser->flags & PF_KEEP_DTD_TEXT) {
        bytebuf_release(&st->keptDoctypeText);
        // The buffer's memory passes to the parser state with this copy, so text must not be
        // released on this path.
        st->keptDoctypeText = text;
    } else {
        bytebuf_release(&text);
    }
    return 1;
}

const char *expand_parameter_entity(XmlParser *parser, int *length) {
    const char *given = nullptr;
    if (reference_gives(parser, length, &given)) return given;
    return continue_reading(parser, length);
}

// To be called when the current stream is a parameter entity's and has run out.
const char *end_parameter_entity(XmlParser *parser, int *length) {
    if (!end_parameter_text(parser)) {
        *length = 0;
        return nullptr;
    }
    return continue_reading(parser, length);
}

void dtd_end_parse(XmlParser *parser) {
    ParserState *st = parser->state;
    release_entities(st);
    release_attlists(st);
    release_models(st);
    if (DtdState *dtd = st->dtd) {
        InputStream *document = st->documentInput;
        // Must precede freeing dtd: the document's source points at documentCounter inside it.
        if (dtd->documentWrapped) restore_reader(document, &dtd->documentCounter);
        bytebuf_release(&dtd->key);
        parser_mfree(dtd);
        st->dtd = nullptr;
    }
}
