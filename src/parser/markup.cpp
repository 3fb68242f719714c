// Markup of the document body: character data, tags and attributes and
// references, with the well-formedness rules about where each may stand
// (XML 1.0 sections 2.4, 3.1, 4.1). Comments, CDATA sections and processing
// instructions are in sections.cpp.
#include <array>
#include <cstdint>

#include "parser/markup.h"

#include "base/inline.h"

#include "base/byte_scan.h"
#include "parser/char_reader.h"
#include "parser/char_tables.h"
#include "base/containers.h"
#include "parser/cursor.h"
#include "parser/dtd_entry.h"
#include "parser/element_stack.h"
#include "parser/error_report.h"
#include "parser/input_stream.h"
#include "parser/markup_text.h"
#include "parser/names.h"
#include "parser/namespaces.h"
#include "parser/parser_heap.h"
#include "parser/parser_state.h"
#include "parser/references.h"
#include "parser/tag_builder.h"

namespace {
inline bool chunked(const XmlParser *parser) { return (parser->flags & (PF_TEXT_CHUNKS | PF_PIECES)) != 0; }
}  // namespace

// PF_TEXT_CHUNKS / PF_PIECES: hands the collected text over once it passes
// the threshold. `hold` trailing bytes stay (the "]]" that may close a CDATA
// section). ws: the text is whitespace so far, which PF_PIECES gives as a
// piece still undecided. Sets *flushed so that the caller compacts the input
// when it is safe to move it.
int flush_chunk(XmlParser *parser, int hold, bool *flushed, int ws) {
    ByteBuffer *t = &parser->state->text;
    if (!chunked(parser) || t->length <= TEXT_CHUNK_THRESHOLD) return 1;
    const int n = t->length - hold;
    // Whitespace outside the document element is never reported.
    if (element_open(parser)) {
        int r = HANDLER_GO_ON;
        if (ws && (parser->flags & PF_PIECES)) {
            parser->state->whitespacePieces = 1;
            if (parser->events.onPiece) r = parser->events.onPiece(parser->userData, PIECE_WHITESPACE, nullptr, t->data, n);
        } else if (parser->events.onCharacters) {
            r = parser->events.onCharacters(parser->userData, t->data, n);
        }
        if (!handler_ok(parser, r)) return 0;
    }
    char kept[2] = {']', ']'};
    // Pieces keep the buffer they filled: it is about the piece size, and
    // shrinking it would cost a reallocation per piece.
    if (!(parser->flags & PF_PIECES) && !bytebuf_reset(t)) return report_error(parser, XERR_NO_MEMORY);
    t->length = 0;
    if (hold > 0 && !bytebuf_append(t, kept, hold)) return report_error(parser, XERR_NO_MEMORY);
    *flushed = true;
    return 1;
}

// Appends a run of characters, cut so that a chunk is handed over when the
// text passes the threshold, between two characters.
int add_run(XmlParser *parser, const char *bytes, int n, bool *flushed, int ws) {
    ByteBuffer *t = &parser->state->text;
    const bool chunks = chunked(parser);
    while (n > 0) {
        int take = n;
        if (chunks) {
            const int room = TEXT_CHUNK_THRESHOLD + 1 - t->length;
            if (room > 0 && take > room) {
                take = room;
                const auto continuation = [&](int i) { return (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80; };
                while (take > 0 && continuation(take)) --take;
                if (take == 0)
                    for (take = room; take < n && continuation(take);) ++take;
            }
        }
        if (!bytebuf_append(t, bytes, take)) return report_error(parser, XERR_NO_MEMORY);
        bytes += take;
        n -= take;
        if (chunks && !flush_chunk(parser, 0, flushed, ws)) return 0;
    }
    return 1;
}

int add_char(XmlParser *parser, const char *c, int length, int hold, bool *flushed, int ws) {
    if (!bytebuf_append(&parser->state->text, c, length)) return report_error(parser, XERR_NO_MEMORY);
    return flush_chunk(parser, hold, flushed, ws);
}

// PF_PIECES, in a comment or a processing instruction: once the text from
// `from` passes the threshold, all of it but the last character (`hold`
// bytes, which may begin the closing delimiter) goes to onPiece, and the
// input is compacted.
int flush_markup_piece(XmlParser *parser, int kind, int from, int hold) {
    ByteBuffer *t = &parser->state->text;
    if (!(parser->flags & PF_PIECES) || t->length - from <= TEXT_CHUNK_THRESHOLD) return 1;
    const int n = t->length - from - hold;
    const char *name = from > 0 ? t->data : nullptr;
    if (parser->events.onPiece && !handler_ok(parser, parser->events.onPiece(parser->userData, kind, name, t->data + from, n)))
        return 0;
    std::memmove(t->data + from, t->data + t->length - hold, static_cast<size_t>(hold));
    t->length = from + hold;
    return compact_if_needed(parser);
}

int end_of_input(XmlParser *parser, const char *expected) {
    return parser->errorCode ? 0 : report_error(parser, XERR_EXPECTED, expected);
}

// Makes sure a byte is buffered at the position: 1, 0 at the end of the
// input, -1 after a reported failure.
int ensure_byte(XmlParser *parser) {
    InputStream *s = parser->input;
    if (s->position < s->length) return 1;
    int r = stream_require(s, nullptr, 1, 0);
    if (r == 0) return 1;
    if (r == STREAM_END) return 0;
    report_stream_error(parser, r);
    return -1;
}

namespace {

// The namespace step and the duplicate check of the attribute a at index,
// written or from a declared default.
ORDEL_ALWAYS_INLINE int finish(XmlParser *parser, Attribute *a, int index, int colon, int fromDefault) {
    ParserState *st = parser->state;
    const int nameLength = a->qNameLength;
    if (parser->flags & PF_NAMESPACES) {
        // Only names that start with "xml" and have no colon or one after
        // "xml" or "xmlns" have anything to declare or check; any other
        // prefixed name just points at its parts.
        const char *q = a->qName;
        if (q[0] == 'x' && (colon == 0 || colon == 3 || colon == 5)) {
            int removed = 0;
            if (!namespace_attribute(parser, index, colon, nameLength, fromDefault, &removed)) return 0;
            if (removed) return 1;
        } else if (colon > 0) {
            a->prefix = q + nameLength + 1;
            a->localName = q + colon + 1;
            st->tag.tagHasPrefixedAttribute = 1;
        }
    }
    const int added = attribute_name_add(&st->tag, index, nameLength);
    if (added < 0) return report_error(parser, XERR_NO_MEMORY);
    if (added == 0)
        return report_error(parser, XERR_DUPLICATE_ATTRIBUTE,
                            static_cast<const Attribute *>(stack_at(st->tag.attributes, index))->qName);
    return 1;
}

[[nodiscard]] int read_attribute(XmlParser *parser) {
    ParserState *st = parser->state;
    int nameLength = 0, colon = 0, term = 1;
    int offset = -1;
    {
        // The usual name with '=' right behind it; the name reader takes
        // anything else from the start.
        InputStream *s = parser->input;
        const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
        const int i = s->position;
        const int j = scan_plain_name(parser, b, i, s->length, &colon);
        if (j >= 0 && b[j] == '=') {
            offset = i;
            nameLength = j - i;
            stream_pass(s, j + 1 - i);
        }
    }
    if (offset < 0) {
        colon = 0;
        offset = read_name(parser, &nameLength, &colon, "=", &term);
        if (offset < 0) return 0;
        if (nameLength == 0) return report_error(parser, XERR_INVALID_NAME);
    }
    Attribute *a = push_record<Attribute>(st->tag.attributes);
    if (!a) return report_error(parser, XERR_NO_MEMORY);
    const int index = st->tag.attributes->count - 1;
    a->nsUri = a->localName = a->prefix = "";
    {
        // The name, NUL, and for a prefixed name under PF_NAMESPACES the
        // prefix, NUL (namespace_attribute points at it).
        const size_t n = static_cast<size_t>(nameLength);
        const size_t prefix = colon > 0 && (parser->flags & PF_NAMESPACES) ? static_cast<size_t>(colon) + 1 : 0;
        char *name = tag_alloc(&st->tag, n + 1 + prefix);
        if (!name) return report_error(parser, XERR_NO_MEMORY);
        copy_bytes(name, parser->input->buffer + offset, n);
        name[n] = 0;
        if (prefix) {
            copy_bytes(name + n + 1, name, prefix - 1);
            name[n + prefix] = 0;
        }
        a->qName = name;
        a->qNameLength = nameLength;
    }
    if (term == 0 && !expect_char(parser, '=', 1)) return 0;
    int inPlace = -1;
    int plainUntil = -1;
    const char *value = nullptr;
    int valueLength = 0;
    if (!st->subset) {
        // The usual value: quoted right here and plain up to its closing
        // quote in the buffer, so it stays where it is (as
        // read_attribute_value would leave it); anything else goes on there
        // from the byte that stopped the scan.
        InputStream *s = parser->input;
        unsigned char *b = reinterpret_cast<unsigned char *>(s->buffer);
        const int n = s->length;
        const int q = s->position;
        if (q < n && (b[q] == '"' || b[q] == '\'')) {
            const int k =
                static_cast<int>(scan_run<true, '"', '\'', '&', '<', '%'>(b + q + 1, b + n, BYTE_CLASS, CC_LIT_STOP) - b);
            if (k < n && b[k] == b[q]) {
                b[k] = 0;
                stream_pass(s, k + 1 - q);
                inPlace = q + 1;
                value = s->buffer + inPlace;
                valueLength = k - inPlace;
            } else {
                plainUntil = k;
            }
        }
    }
    if (!value) {
        value = read_attribute_value(parser, a->qName, &inPlace, plainUntil, &valueLength);
        if (!value) return 0;
        a = static_cast<Attribute *>(stack_at(st->tag.attributes, index));
    }
    a->value = value;
    a->valueLength = valueLength;
    if (inPlace >= 0 && !note_in_place(&st->tag, index, inPlace)) return report_error(parser, XERR_NO_MEMORY);
    return finish(parser, a, index, colon, 0);
}

// The attributes of a start tag whose name ended with whitespace.
[[nodiscard]] int read_attribute_list(XmlParser *parser, bool *empty) {
    for (int count = 0;; ++count) {
        {
            // One space and a name: the usual separator; '>' or "/>" right
            // behind the last value: the usual end.
            InputStream *s = parser->input;
            if (s->position + 1 < s->length) {
                const char *b = s->buffer + s->position;
                if (b[0] == ' ' && (BYTE_CLASS[static_cast<unsigned char>(b[1])] & CC_NAME_START)) {
                    stream_pass(s, 1);
                    if (!read_attribute(parser)) return 0;
                    continue;
                }
                if (b[0] == '>' || (b[0] == '/' && b[1] == '>')) {
                    if (b[0] == '/') *empty = true;
                    stream_pass(s, b[0] == '/' ? 2 : 1);
                    return 1;
                }
            }
        }
        int ws = skip_whitespace(parser);
        if (ws < 0) return 0;
        int length;
        const char *c = next_char(parser, &length);
        if (!c) return parser->errorCode ? 0 : report_error(parser, XERR_INVALID_TOKEN);
        if (length == 1 && *c == '>') return 1;
        if (length == 1 && *c == '/') {
            if (!expect_char(parser, '>', 0)) return 0;
            *empty = true;
            return 1;
        }
        unread(parser, length);
        if (count > 0 && ws == 0) return report_error(parser, XERR_WHITESPACE_REQUIRED);
        if (!read_attribute(parser)) return 0;
    }
}

[[nodiscard]] int read_attributes(XmlParser *parser, bool *empty) {
    ParserState *st = parser->state;
    InputStream *s = parser->input;
    const uintptr_t base = reinterpret_cast<uintptr_t>(s->buffer);
    in_place_begin(&st->tag);
    if (!read_attribute_list(parser, empty)) return 0;
    // The tag outgrew the buffer: the values left in it are found again by
    // their offsets.
    if (reinterpret_cast<uintptr_t>(s->buffer) != base) in_place_moved(&st->tag, s->buffer);
    in_place_end(&st->tag);
    return 1;
}
}  // namespace

namespace {

// deliver_text for character data still in the input (nothing collected):
// the handler gets the bytes where they are.
[[nodiscard]] int deliver_in_place(XmlParser *parser, const char *text, int length, int whitespaceOnly) {
    if (parser->errorCode) return 0;
    parser->state->whitespacePieces = 0;
    int r = HANDLER_GO_ON;
    if (!whitespaceOnly) {
        if (parser->events.onCharacters) r = parser->events.onCharacters(parser->userData, text, length);
    } else if (element_open(parser)) {
        if (parser->events.onWhitespace) r = parser->events.onWhitespace(parser->userData, text, length);
    }
    return handler_ok(parser, r);
}

// Indentation before a tag: a line feed at i, spaces and tabs after it and
// a '<' behind them, all buffered; its length (the '<' not counted), else 0.
// Where sixteen bytes follow the line feed they are tested at once; a longer
// indentation is left to read_text's loop.
int indentation_before_tag(const unsigned char *b, int i, int n) {
    if (b[i] != '\n') return 0;
    int j = i + 1;
#ifdef ORDEL_SCAN_SSE2
    if (n - j >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + j));
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
        if (others == 0) return 0;
        j += std::countr_zero(others);
        return b[j] == '<' ? j - i : 0;
    }
#endif
    while (j < n && (b[j] == ' ' || b[j] == '\t')) ++j;
    return j < n && b[j] == '<' ? j - i : 0;
}

}  // namespace

int deliver_text(XmlParser *parser, int whitespaceOnly) {
    if (parser->errorCode) return 0;
    ByteBuffer *t = &parser->state->text;
    // Whitespace pieces given end with an onWhitespace, if only an empty one.
    const bool closesPieces = whitespaceOnly && parser->state->whitespacePieces;
    parser->state->whitespacePieces = 0;
    if (t->length == 0 && !closesPieces) return 1;
    int r = HANDLER_GO_ON;
    if (!whitespaceOnly) {
        if (parser->events.onCharacters) r = parser->events.onCharacters(parser->userData, t->data, t->length);
    } else if (element_open(parser)) {
        if (parser->events.onWhitespace) r = parser->events.onWhitespace(parser->userData, text_data(*t), t->length);
    }
    if (!handler_ok(parser, r)) return 0;
    if (!bytebuf_reset(t)) return report_error(parser, XERR_NO_MEMORY);
    t->length = 0;
    return 1;
}

int read_text(XmlParser *parser) {
    int ws = 1;        // the run is whitespace only so far
    int brackets = 0;  // ']' characters right before the position
    bool flushed = false;
    const bool open = element_open(parser);
    parser->state->whitespacePieces = 0;
    const bool chunks = chunked(parser);
    if (open && !(parser->flags & PF_TEXT_CHUNKS) && parser->state->text.length == 0) {
        // The usual whitespace between two tags, as the loop below would
        // take it: one line end, the run delivered where it is, the '<'
        // passed.
        InputStream *s = parser->input;
        const int i = s->position;
        if (i < s->length) {
            if (const int k = indentation_before_tag(reinterpret_cast<const unsigned char *>(s->buffer), i, s->length)) {
                const RunLines lines{1, i + 1};
                lines.commit(s, i + k);
                stream_pass(s, 1);
                if (!deliver_in_place(parser, s->buffer + i, k, 1)) return 0;
                return compact_if_needed(parser);
            }
        }
    }
    for (;;) {
        if (flushed) {
            flushed = false;
            if (!compact_if_needed(parser)) return 0;
        }
        InputStream *s = parser->input;
        if (s->position >= s->length) {
            // In pieces the input is also compacted before it grows, when
            // references made it run far ahead of the text.
            if (chunks && s->position > COMPACT_TEXT_AFTER && !compact_if_needed(parser)) return 0;
            int r = ensure_byte(parser);
            if (r < 0) return 0;
            if (r == 0) {
                (void)deliver_text(parser, ws);
                return 0;
            }
        }
        const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
        const int i = s->position;
        const int n = s->length;
        int j = i;
        // Inside the document element a run also takes line feeds and the
        // multi-byte characters that need no check (not with PF_TEXT_CHUNKS,
        // whose chunks end at the character that passes the threshold;
        // PF_PIECES cuts a run between characters).
        const bool wide = open && !(parser->flags & PF_TEXT_CHUNKS);
        RunLines lines;
        for (;;) {
            j = static_cast<int>(scan_run<true, '<', '&', ']', '>'>(b + j, b + n, BYTE_CLASS, CC_TEXT_STOP) - b);
            if (j >= n || !wide) break;
            if (b[j] == '\n') {
                ++lines.lines;
                lines.lineStart = ++j;
                continue;
            }
            const int len = plain_utf8_length(b + j, n - j);
            if (len == 0) break;
            j += len;
        }
        if (j > i) {
            if (ws) {
                int k = i;
                // The run holds no CR, so the class bit is space, TAB or LF.
                while (k < j && (BYTE_CLASS[b[k]] & CC_WS)) ++k;
                if (k < j) {
                    if (!open) {
                        stream_pass(s, k - i);
                        return report_error(parser, XERR_INVALID_AT_TOP_LEVEL);
                    }
                    ws = 0;
                }
            }
            brackets = 0;
            lines.commit(s, j);
            if (j < n && b[j] == '<' && parser->state->text.length == 0 && !(parser->flags & PF_TEXT_CHUNKS)) {
                // The whole text is this run: no copy.
                stream_pass(s, 1);
                if (!deliver_in_place(parser, reinterpret_cast<const char *>(b) + i, j - i, ws)) return 0;
                return compact_if_needed(parser);
            }
            if (!add_run(parser, reinterpret_cast<const char *>(b) + i, j - i, &flushed, ws)) return 0;
            continue;
        }
        const char c = static_cast<char>(b[i]);
        if (c == '<') {
            stream_pass(s, 1);
            if (!deliver_text(parser, ws)) return 0;
            return compact_if_needed(parser);
        }
        if (c == '&') {
            if (open) {
                char out[4];
                int m;
                if (const int used = decode_simple_reference(reinterpret_cast<const char *>(b) + i + 1, n - i - 1, out, &m)) {
                    if (!bytebuf_append(&parser->state->text, out, m)) return report_error(parser, XERR_NO_MEMORY);
                    if (ws && !(m == 1 && is_ws_byte(out[0]))) ws = 0;
                    stream_pass(s, 1 + used);
                    brackets = 0;
                    continue;
                }
            }
            stream_pass(s, 1);
            if (!open) return report_error_back(parser, 1, XERR_INVALID_AT_TOP_LEVEL);
            if (!read_reference(parser, &parser->state->text, nullptr, REF_REPLACE, &ws)) return 0;
            brackets = 0;
            continue;
        }
        if (c == '\n') {
            stream_pass_line_end(s);
            brackets = 0;
            if (!add_run(parser, "\n", 1, &flushed, ws)) return 0;
            continue;
        }
        if (c == '>' && brackets >= 2) {
            return report_error_back(parser, 2, XERR_INVALID_TOKEN);
        }
        int length;
        const char *p = next_char(parser, &length);
        if (!p) return 0;
        const bool space = length == 1 && is_ws_byte(*p);
        if (!space && ws) {
            if (!open) return report_error_back(parser, length, XERR_INVALID_AT_TOP_LEVEL);
            ws = 0;
        }
        brackets = (length == 1 && *p == ']') ? brackets + 1 : 0;
        if (!add_char(parser, p, length, 0, &flushed, ws)) return 0;
    }
}

int read_start_tag(XmlParser *parser) {
    ParserState *st = parser->state;
    int nameLength = 0, colon = 0, term = -1;
    int offset;
    {
        // The usual name, ended by '/', '>' or whitespace as read_name takes
        // them in one pass; the name reader takes anything else.
        InputStream *s = parser->input;
        const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
        offset = s->position;
        // The '<' was passed just now.
        st->tagStream = s;
        st->tagPosition = offset;
        st->tagLine = s->pos->line;
        const int j = scan_plain_name(parser, b, offset, s->length, &colon);
        if (j >= 0) {
            const unsigned char t = b[j];
            term = t == '/' ? 1 : t == '>' ? 2 : t == ' ' || t == '\t' || t == '\n' ? 0 : -1;
            if (term >= 0) {
                nameLength = j - offset;
                pass_name_end(s, offset, j, t);
            }
        }
    }
    if (term < 0) {
        offset = read_name(parser, &nameLength, &colon, "/>", &term);
        if (offset < 0) return 0;
        if (nameLength == 0) return report_error_back(parser, 1, XERR_WHITESPACE_NOT_ALLOWED);
    }
    // Copy the name before anything else is read: the buffer may move.
    ElementFrame *f = push_record<ElementFrame>(st->elements);
    if (!f) return report_error(parser, XERR_NO_MEMORY);
    f->qName = f->nsUri = "";
    {
        // Room for the prefix and local copy that resolve_element makes.
        const size_t size = static_cast<size_t>(nameLength) + 1;
        char *name = push_element_name(st, colon > 0 && (parser->flags & PF_NAMESPACES) ? 2 * size : size);
        if (!name) return report_error(parser, XERR_NO_MEMORY);
        copy_bytes(name, parser->input->buffer + offset, static_cast<size_t>(nameLength));
        name[nameLength] = 0;
        f->qName = name;
        f->nameLength = nameLength;
    }
    bool empty = false;
    if (term == 1 && !expect_char(parser, '>', 0)) return 0;
    if (term == 1) empty = true;
    // The first element of a parse is the only one at depth 1 without a
    // root name yet.
    if (st->elements->count == 1) {
        if (parser->rootName) return report_error(parser, XERR_MULTIPLE_ROOTS);
        const size_t size = static_cast<size_t>(nameLength) + 1;
        parser->rootName = size <= sizeof st->rootNameText ? st->rootNameText : static_cast<char *>(parser_malloc(size));
        if (!parser->rootName) return report_error(parser, XERR_NO_MEMORY);
        std::memcpy(parser->rootName, f->qName, static_cast<size_t>(nameLength) + 1);
    }
    st->tag.tagHasPrefixedAttribute = 0;
    st->tag.tagDeclaredDefault = 0;
    // Attributes (written or defaulted) leave things to resolve and clear.
    const bool attributes = term == 0 || st->attlistTable;
    if (attributes) {
        if (term == 0 && !read_attributes(parser, &empty)) return 0;
        f = top_frame(st);
        if (st->attlistTable && !apply_attribute_defaults(parser, f->qName)) return 0;
        f = top_frame(st);
    }
    if (parser->flags & PF_NAMESPACES) {
        // The default namespace, looked up for most elements, is kept at hand.
        if (colon > 0) {
            if (!resolve_element(parser, f, nameLength, colon)) return 0;
        } else if (st->defaultUri) {
            f->nsUri = st->defaultUri;
        }
        if (st->tag.tagHasPrefixedAttribute && !resolve_attribute_prefixes(parser)) return 0;
    }
    show_element_name(parser, f);
    if (parser->events.onStartElement &&
        !handler_ok(parser, parser->events.onStartElement(parser->userData, f->nsUri, frame_local_name(f), f->qName,
                                                          st->tag.attributes)))
        return 0;
    if (empty) {
        f = top_frame(st);
        show_element_name(parser, f);
        if (parser->events.onEndElement &&
            !handler_ok(parser, parser->events.onEndElement(parser->userData, f->nsUri, frame_local_name(f), f->qName)))
            return 0;
        pop_element(parser);
    }
    // A tag without attributes left nothing to clear.
    if (attributes && tag_in_use(&st->tag)) clear_attributes(&st->tag);
    return 1;
}

int finish_attribute(XmlParser *parser, int index, int colonOffset, int fromDefault) {
    return finish(parser, static_cast<Attribute *>(stack_at(parser->state->tag.attributes, index)), index, colonOffset,
                  fromDefault);
}

int read_end_tag(XmlParser *parser) {
    ParserState *st = parser->state;
    {
        // The usual end tag: the open element's name and '>', all buffered.
        InputStream *s = parser->input;
        ElementFrame *f = top_frame(st);
        if (f && st->elements->count > s->pos->depthBase) {
            const int n = f->nameLength;
            if (s->length - s->position > n && s->buffer[s->position + n] == '>' &&
                same_bytes(s->buffer + s->position, f->qName, static_cast<size_t>(n))) {
                stream_pass(s, n + 1);
                show_element_name(parser, f);
                if (parser->events.onEndElement)
                    (void)handler_ok(parser,
                                     parser->events.onEndElement(parser->userData, f->nsUri, frame_local_name(f), f->qName));
                pop_element(parser);
                return parser->errorCode == 0;
            }
        }
    }
    int length, term;
    int offset = read_name(parser, &length, nullptr, ">", &term);
    if (offset < 0) return 0;
    if (length == 0) return report_error_back(parser, 1, XERR_WHITESPACE_NOT_ALLOWED);
    if (term == 0 && !expect_char(parser, '>', 1)) return 0;
    const char *name = parser->input->buffer + offset;
    if (st->elements->count <= parser->input->pos->depthBase)
        return report_error_name(parser, XERR_UNEXPECTED_END_TAG, name, length);
    ElementFrame *f = static_cast<ElementFrame *>(stack_top(st->elements));
    if (std::strncmp(f->qName, name, static_cast<size_t>(length)) != 0 || f->qName[length] != 0) {
        char found[128];
        int n = length < 127 ? length : 127;
        std::memcpy(found, name, static_cast<size_t>(n));
        found[n] = 0;
        report_error(parser, XERR_TAG_MISMATCH, f->qName, found);
    } else if (parser->events.onEndElement) {
        show_element_name(parser, f);
        (void)handler_ok(parser, parser->events.onEndElement(parser->userData, f->nsUri, frame_local_name(f), f->qName));
    }
    pop_element(parser);
    return parser->errorCode == 0;
}

int read_reference(XmlParser *parser, ByteBuffer *buffer, const char *attributeName, int mode, int *wsFlag) {
    ParserState *st = parser->state;
    int length;
    const char *c = next_char(parser, &length);
    if (!c) return parser->errorCode ? 0 : report_error_back(parser, 1, XERR_INVALID_TOKEN);
    if (length == 1 && *c == '#') {
        InputStream *refInput = parser->input;
        const int refStart = refInput->position - 2;
        char out[4];
        int n = read_char_ref(parser, out);
        if (!n) return 0;
        if (mode == REF_ENTITY_VALUE && n == 1 && (out[0] == '\n' || out[0] == '\r')) {
            // Kept as written so that the character survives the line-end
            // normalization when the entity's text is read.
            const bool same = parser->input == refInput && refStart >= 0;
            const char *text = same ? refInput->buffer + refStart : (out[0] == '\n' ? "&#10;" : "&#13;");
            int textLength = same ? refInput->position - refStart : 5;
            if (!bytebuf_append(buffer, text, textLength)) return report_error(parser, XERR_NO_MEMORY);
            return 1;
        }
        if (wsFlag && *wsFlag && !(n == 1 && is_ws_byte(out[0]))) *wsFlag = 0;
        if (!bytebuf_append(buffer, out, n)) return report_error(parser, XERR_NO_MEMORY);
        return 1;
    }
    unread(parser, length);
    if (mode == REF_REPLACE) {
        InputStream *s = parser->input;
        char replacement = 0;
        if (s->length - s->position >= 5) {
            // Whole in the buffer: read straight from it.
            const int n = match_predefined_entity(s->buffer + s->position, 5, &replacement);
            stream_pass(s, n);
        } else {
            const int kw = match_keyword(parser, PREDEFINED_ENTITIES);
            if (kw == -2) return 0;
            if (kw > 0) replacement = PREDEFINED[kw - 1].replacement;
        }
        if (replacement != 0) {
            if (wsFlag) *wsFlag = 0;
            if (!bytebuf_push(buffer, replacement)) return report_error(parser, XERR_NO_MEMORY);
            return 1;
        }
    }
    int nameLength, term;
    int offset = read_name(parser, &nameLength, nullptr, ";", &term);
    if (offset < 0) return 0;
    if (term == 0) return report_error_back(parser, 1, XERR_WHITESPACE_NOT_ALLOWED);
    const char *name = parser->input->buffer + offset;
    if (mode == REF_ENTITY_VALUE || (parser->flags & PF_NO_ENTITY_EXPANSION)) {
        if (wsFlag) *wsFlag = 0;
        if (!bytebuf_push(buffer, '&') || !bytebuf_append(buffer, name, nameLength) || !bytebuf_push(buffer, ';'))
            return report_error(parser, XERR_NO_MEMORY);
        return 1;
    }
    ByteBuffer *key = &st->scratch;
    key->length = 0;
    if (!bytebuf_append(key, name, nameLength) || !bytebuf_terminate(key)) return report_error(parser, XERR_NO_MEMORY);
    Entity *entity = st->entityTable ? static_cast<Entity *>(table_lookup(st->entityTable, key->data)) : nullptr;
    if (entity) {
        if (entity->inUse) return report_error(parser, XERR_RECURSIVE_ENTITY, key->data);
        if (attributeName) {
            expand_in_attribute(parser, entity, buffer, attributeName);
            return parser->errorCode == 0;
        }
        // An unparsed entity is not text: a reference to it in content is
        // not well-formed (XML 1.0 section 4.4.4), and its file is not read.
        if (entity->kind == ENTITY_UNPARSED) return report_error(parser, XERR_UNPARSED_ENTITY, key->data);
        if (!deliver_text(parser, wsFlag ? *wsFlag : 0)) return 0;
        if (entity->kind == ENTITY_GENERAL_EXTERNAL && !(parser->flags & PF_EXPAND_EXTERNAL)) {
            return !parser->events.onSkippedEntity ||
                   handler_ok(parser, parser->events.onSkippedEntity(parser->userData, entity->name));
        }
        // Text brought in from the document itself is placed at the '&'
        // right before the name, on the line of the name.
        const bool outermost = parser->input == st->documentInput;
        if (outermost)
            st->reference = {parser->input->discarded + offset - 1, parser->input->pos->line + 1};
        const InputStream *tagStream = st->tagStream;
        expand_in_content(parser, entity);
        if (st->tagStream != tagStream) {
            // A start tag came from the text, whose stream is gone: it is
            // the reading stream's now, at the reference.
            st->tagStream = parser->input;
            if (outermost) {
                st->tagPosition = st->reference.offset + 1 - parser->input->discarded;
                st->tagLine = st->reference.line - 1;
            }
        }
        if (outermost) st->reference = {-1, 0};
        return parser->errorCode == 0;
    }
    if (parser->flags & PF_UNDEFINED_ENTITY_ERROR) return report_error(parser, XERR_UNDEFINED_ENTITY, key->data);
    if (attributeName || !wsFlag) return 1;  // in a value the reference stands for nothing
    if (!deliver_text(parser, *wsFlag)) return 0;
    return !parser->events.onSkippedEntity ||
           handler_ok(parser, parser->events.onSkippedEntity(parser->userData, key->data));
}
