// ENTITY and NOTATION declarations, and the replacement of general entity
// references in content and in attribute values (XML 1.0 sections 4.2, 4.4,
// 4.5, 4.7).
#include "parser/char_reader.h"
#include "base/containers.h"
#include "parser/cursor.h"
#include "parser/dtd/dtd.h"
#include "parser/dtd_entry.h"
#include "parser/element_stack.h"
#include "parser/error_report.h"
#include "parser/input_stream.h"
#include "parser/markup.h"
#include "parser/parser_heap.h"
#include "parser/parser_state.h"
#include "parser/references.h"

namespace {

// The strings of an entity live in one block that starts with the name, so freeing `name` also
// frees the value, the identifiers, the notation and the base.
int free_entity_block(const char *, void *value, void *) {
    parser_mfree(const_cast<char *>(static_cast<Entity *>(value)->name));
    return 0;
}

// The declaration's strings, read into the text buffer, copied into one
// block with the base location after them. Null when memory runs out.
char *copy_block(const ByteBuffer *text, const char *base) {
    // The added byte is the NUL behind the text, so the base location starts at text length + 1.
    // parse_entity_decl computes baseOffset by the same sum, and the two must change together.
    const size_t n = static_cast<size_t>(text->length) + 1;
    const size_t baseLength = base ? std::strlen(base) + 1 : 0;
    char *block = static_cast<char *>(parser_malloc(n + baseLength));
    if (!block) return nullptr;
    std::memcpy(block, text->data, n);
    if (base) std::memcpy(block + n, base, baseLength);
    return block;
}

// The declaration readers use the parser's text buffer as scratch space and hand it back empty
// when they succeed.
[[nodiscard]] int empty_text(XmlParser *parser) {
    ByteBuffer *t = &parser->state->text;
    t->length = 0;
    return bytebuf_reset(t) ? 1 : report_error(parser, XERR_NO_MEMORY);
}

// Reads the declaration after "<!ENTITY" and its whitespace into `record`
// and the text buffer (the record's offsets are kept in `offsets` until the
// block exists: value, public, system, notation).
[[nodiscard]] int read_entity_decl(XmlParser *parser, Entity *record, int offsets[4]) {
    // Strings are noted as offsets, not pointers, because they are copied to another block
    // afterwards, where the same offsets still hold. An offset left at -1 means that the
    // declaration has no such string.
    ByteBuffer *t = &parser->state->text;
    int r = match_literal_keyword(parser, "%", 1);
    if (r == -2) return 0;
    const bool parameter = r == 0;
    // A parameter entity is stored under its name with '%' in front, so `%a` and `a` can both be
    // declared in the one table without meeting.
    if (parameter && !bytebuf_push(t, '%')) return report_error(parser, XERR_NO_MEMORY);
    int length;
    if (scan_decl_name(parser, &length, nullptr, t, "") < 0) return 0;
    if (skip_whitespace(parser) < 0) return 0;
    int b = peek_byte(parser, 0);
    if (b == -2) return 0;
    if (b == '"' || b == '\'') {
        record->kind = parameter ? ENTITY_PARAMETER_INTERNAL : ENTITY_GENERAL_INTERNAL;
        offsets[0] = t->length;
        if (!read_literal(parser, t, nullptr, WS_KEEP, REF_ENTITY_VALUE)) return 0;
        // The difference counts the bytes the literal added, without its NUL. For `<!ENTITY a
        // "xyz">` the value starts at offset 2, behind "a" and its NUL, and valueLength is 3.
        record->valueLength = t->length - offsets[0];
        return expect_char(parser, '>', 1);
    }
    if (!parse_external_id(parser, t, &offsets[1], &offsets[2], 0)) return 0;
    // The result is kept because '>' may follow the identifier directly, whereas NDATA must be set
    // off by whitespace.
    int ws = skip_whitespace(parser);
    if (ws < 0) return 0;
    b = peek_byte(parser, 0);
    if (b == -2) return 0;
    if (b == '>') {
        consume_ascii(parser, 1);
        record->kind = parameter ? ENTITY_PARAMETER_EXTERNAL : ENTITY_GENERAL_EXTERNAL;
        return 1;
    }
    // NDATA belongs to general entities, so after a parameter entity's identifier nothing but '>'
    // is accepted.
    if (parameter) return report_error(parser, XERR_EXPECTED, ">");
    if (ws == 0) return report_error(parser, XERR_WHITESPACE_REQUIRED);
    r = match_literal_keyword(parser, "NDATA", 1);
    if (r == -2) return 0;
    if (r == -1) return parser->errorCode ? 0 : report_error(parser, XERR_EXPECTED, "NDATA");
    record->kind = ENTITY_UNPARSED;
    // Without this step the notation name would overwrite the NUL and run on from the system
    // identifier. With that NUL at index 20, the notation "gif" starts at 21, its own NUL is at 24
    // and the length ends there, so that copy_block's extra byte takes it in.
    t->length++;  // past the system identifier's NUL
    offsets[3] = t->length;
    if (scan_decl_name(parser, &length, nullptr, t, ">") < 0) return 0;
    t->length--;  // the notation's NUL is the block's last
    return expect_char(parser, '>', 1);
}

}  // namespace

// Delivers the text in pieces of at most maxBytes, resuming at `position`, and returns 1 with the
// last piece. With padding the text counts as if a space stood at both ends: "abc" has a total of
// 5, so with maxBytes 4 the first call gives " abc" and 0, the second " " and 1.
int read_entity_text(char *dest, int maxBytes, int *bytesRead, void *source) {
    auto *e = static_cast<EntitySource *>(source);
    const int pad = e->padded ? 1 : 0;
    const int total = e->length + 2 * pad;
    int n = total - e->position;
    // Decided before n is cut down. A rest that just fits is already the last piece, which saves
    // the stream another call.
    const int last = n > maxBytes ? 0 : 1;
    if (n > maxBytes) n = maxBytes;
    if (n < 0) n = 0;
    for (int i = 0; i < n;) {
        const int at = e->position + i;
        if (pad && (at == 0 || at == total - 1)) {
            dest[i++] = ' ';
            continue;
        }
        // The run stops before the closing space, which the next round writes if it still fits
        // into this piece.
        int run = e->length - (at - pad);  // text bytes from here
        if (run > n - i) run = n - i;
        std::memcpy(dest + i, e->text + (at - pad), static_cast<size_t>(run));
        i += run;
    }
    e->position += n;
    *bytesRead = n;
    return last;
}

int parse_entity_decl(XmlParser *parser) {
    ParserState *st = parser->state;
    ByteBuffer *t = &st->text;
    t->length = 0;
    Entity record{};
    int offsets[4] = {-1, -1, -1, -1};
    if (!read_entity_decl(parser, &record, offsets) || !bytebuf_terminate(t)) {
        if (parser->errorCode == 0) report_error(parser, XERR_NO_MEMORY);
        t->length = 0;
        return 0;
    }
    const char *base = current_location(parser);
    const int baseOffset = t->length + 1;
    char *block = copy_block(t, base);
    if (!empty_text(parser) || !block) {
        parser_mfree(block);
        return report_error(parser, XERR_NO_MEMORY);
    }
    record.name = block;
    record.value = offsets[0] >= 0 ? block + offsets[0] : nullptr;
    record.publicId = offsets[1] >= 0 ? block + offsets[1] : nullptr;
    record.systemId = offsets[2] >= 0 ? block + offsets[2] : nullptr;
    record.notation = offsets[3] >= 0 ? block + offsets[3] : nullptr;
    record.base = base ? block + baseOffset : nullptr;
    if (parser->events.onEntityDecl && !handler_ok(parser, parser->events.onEntityDecl(parser->userData, &record))) {
        parser_mfree(block);
        return 0;
    }
    // One insertion: a new name gets a zeroed record, an existing one its
    // record, whose kind is never 0. The first declaration of a name binds
    // (XML 1.0 section 4.2).
    // Most documents declare no entity: the table is made for the first.
    if (!st->entityTable && (st->entityTable = table_create(ENTITY_BUCKETS)))
        table_configure(st->entityTable, TABLE_BORROWED_KEYS | TABLE_INLINE_VALUES, sizeof(Entity));
    auto *slot = static_cast<Entity *>(table_insert(st->entityTable, block, nullptr));
    if (!slot) {
        parser_mfree(block);
        return report_error(parser, XERR_NO_MEMORY);
    }
    if (slot->kind != 0) {
        parser_mfree(block);
        return 1;
    }
    std::memcpy(slot, &record, sizeof record);
    return 1;
}

// Nothing is stored for a notation. The handler gets pointers straight into the text buffer, good
// for the duration of the call, with null for an identifier that was not given.
int parse_notation_decl(XmlParser *parser) {
    ByteBuffer *t = &parser->state->text;
    t->length = 0;
    int length, publicOffset = -1, systemOffset = -1;
    bool ok = scan_decl_name(parser, &length, nullptr, t, "") >= 0 && skip_whitespace(parser) >= 0 &&
              parse_external_id(parser, t, &publicOffset, &systemOffset, 1) && expect_char(parser, '>', 1) &&
              bytebuf_terminate(t);
    if (!ok) {
        if (parser->errorCode == 0) report_error(parser, XERR_NO_MEMORY);
        t->length = 0;
        return 0;
    }
    if (parser->events.onNotationDecl &&
        !handler_ok(parser, parser->events.onNotationDecl(parser->userData, t->data,
                                                          publicOffset >= 0 ? t->data + publicOffset : nullptr,
                                                          systemOffset >= 0 ? t->data + systemOffset : nullptr))) {
        t->length = 0;
        return 0;
    }
    return empty_text(parser);
}

void expand_in_content(XmlParser *parser, Entity *entity) {
    if (parser->errorCode) return;
    ParserState *st = parser->state;
    const bool internal = entity->kind == ENTITY_GENERAL_INTERNAL || entity->kind == ENTITY_PARAMETER_INTERNAL;
    if (!internal && !external_allowed(parser, entity)) return;
    if (parser->events.onStartEntity && !handler_ok(parser, parser->events.onStartEntity(parser->userData, entity)))
        return;
    if (!entity_guard_enter(parser, internal ? entity->valueLength : 0)) return;
    InputStream *previous = parser->input;
    InputStream stream;
    InputPosition position;
    EntitySource text{entity->value, entity->valueLength, 0, 0};
    CountingSource counter{};
    const int depth = st->elements->count;
    (void)stream_init(parser, &stream, PARSER_CHUNK_SIZE, &position, depth, entity);
    if (internal) {
        stream.reader = read_entity_text;
        stream.source = &text;
        (void)run_content(parser);
    } else if (parser->events.onOpenExternalEntity) {
        ExternalInput external{};
        int r = open_external(parser, entity, &stream, &external);
        if (handler_ok(parser, r) && stream.source) {
            if (!stream.reader) stream.reader = document_reader(parser);
            count_stream(parser, &stream, &counter);
            if (detect_encoding(parser, 1)) (void)run_content(parser);
            restore_reader(&stream, &counter);
            parser->input = &stream;
            if (parser->events.onCloseExternalEntity)
                (void)handler_ok(parser, parser->events.onCloseExternalEntity(parser->userData, entity, &external));
        }
    }
    if (parser->errorCode == 0) {
        if (st->elements->count > depth) {
            // An element begun in the entity's text must end there (XML 1.0 section 4.3.2).
            auto *frame = static_cast<ElementFrame *>(stack_top(st->elements));
            report_error(parser, XERR_TAG_NOT_CLOSED, frame->qName);
        } else if (parser->events.onEndEntity) {
            (void)handler_ok(parser, parser->events.onEndEntity(parser->userData, entity));
        }
    }
    entity->inUse = 0;
    stream_release(&stream);
    parser->input = previous;
    entity_guard_leave(parser);
}

void expand_in_attribute(XmlParser *parser, Entity *entity, ByteBuffer *value, const char *attributeName) {
    if (parser->errorCode) return;
    // Only an internal entity's text can stand in a value (XML 1.0 section 3.1).
    if (entity->kind != ENTITY_GENERAL_INTERNAL) {
        report_error(parser, XERR_INVALID_ATTRIBUTE_VALUE, attributeName);
        return;
    }
    if (!entity_guard_enter(parser, entity->valueLength)) return;
    InputStream *previous = parser->input;
    InputStream stream;
    InputPosition position;
    // The chunk size is the length of the text, so a single read delivers it whole and reports the
    // end; an empty text still needs a chunk of 1.
    EntitySource text{entity->value, entity->valueLength, 0, 0};
    (void)stream_init(parser, &stream, entity->valueLength > 0 ? entity->valueLength : 1, &position, 0, entity);
    stream.reader = read_entity_text;
    stream.source = &text;
    for (;;) {
        int length;
        const char *c = next_char(parser, &length);
        // Null stands for the end of the text as well as for an error; the caller tells them apart
        // by parser->errorCode.
        if (!c) break;
        if (length == 1) {
            const char ch = *c;
            // One space for one whitespace character; runs are not collapsed here.
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
                if (!bytebuf_push(value, ' ')) {
                    report_error(parser, XERR_NO_MEMORY);
                    break;
                }
                continue;
            }
            if (ch == '&') {
                // The text keeps &#10; and &#13; as references only to get
                // past line-end handling; they are part of the replacement
                // text, where whitespace becomes a space (XML 1.0 section
                // 3.3.3 and its example there).
                const int before = value->length;
                // Looked at before read_reference consumes it. A named entity needs no such
                // treatment, because its text goes through this same loop in a nested call.
                const bool charRef = peek_byte(parser, 0) == '#';
                if (!read_reference(parser, value, attributeName, REF_REPLACE, nullptr)) break;
                // For the text "a&#10;b" the reference appends one line feed, which is turned into
                // a space, giving "a b". A reference that appends more bytes is not whitespace and
                // stays.
                if (charRef && value->length == before + 1) {
                    char &c0 = value->data[before];
                    if (c0 == '\t' || c0 == '\n' || c0 == '\r') c0 = ' ';
                }
                continue;
            }
            // A '<' written directly in the text is an error, while one that comes from a
            // reference such as &lt; is taken by the branch above and kept.
            if (ch == '<') {
                report_error_back(parser, 1, XERR_INVALID_TOKEN);
                break;
            }
        }
        if (!bytebuf_append(value, c, length)) {
            report_error(parser, XERR_NO_MEMORY);
            break;
        }
    }
    entity->inUse = 0;
    stream_release(&stream);
    parser->input = previous;
    entity_guard_leave(parser);
}

// The string blocks are reached through the records, so they must be freed while the table still
// exists.
void release_entities(ParserState *state) {
    if (!state->entityTable) return;
    (void)table_for_each(state->entityTable, free_entity_block);
    (void)table_dispose(state->entityTable, nullptr, 2 | 4);
}
