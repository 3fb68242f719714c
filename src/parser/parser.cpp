// The parser object, the parse and content loops, and error reporting.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "parser/parser.h"

#include "parser/char_reader.h"
#include "parser/char_tables.h"
#include "base/containers.h"
#include "parser/cursor.h"
#include "parser/dtd_entry.h"
#include "parser/element_stack.h"
#include "parser/error_report.h"
#include "parser/input_stream.h"
#include "parser/markup.h"
#include "parser/namespaces.h"
#include "parser/parser_heap.h"
#include "parser/parser_state.h"
#include "parser/tag_builder.h"

namespace {

// The position is the code: parser_error_message reads entry code - 1, so an entry must keep the
// place of its XERR_ value. The placeholders bind the callers too: report_v hands their arguments
// straight to vsnprintf, so code 24 needs two strings and code 2 an int.
constexpr const char *ERROR_MESSAGES[] = {
    "Out of memory",                                       // 1
    "Fatal error (code: %d)",                              // 2
    "Invalid token",                                       // 3
    "Invalid name",                                        // 4
    "End tag '%s' was not expected here",                  // 5
    "Reference to undefined entity '%s'",                  // 6
    "Whitespace not allowed here",                         // 7
    "Whitespace required",                                 // 8
    "Tag '%s' was not closed",                             // 9
    "Expected '%s', found '%s'",                           // 10
    "Expected '%s'",                                       // 11
    "Only one top level element is allowed",               // 12
    "Invalid at the top level of the document",            // 13
    "Undefined namespace prefix '%s'",                     // 14
    "Duplicate attribute '%s'",                            // 15
    "Encoding error",                                      // 16
    "Unsupported encoding '%s'",                           // 17
    "Invalid %s declaration",                              // 18
    "Invalid value for attribute '%s'",                    // 19
    "Parsing aborted",                                     // 20
    "Illegal character",                                   // 21
    "Recursive reference in entity '%s'",                  // 22
    "I/O error",                                           // 23
    "Switch from encoding '%s' to '%s' is not supported",  // 24
    "Entity expansion limit exceeded",                     // 25
    "Reference to unparsed entity '%s'",                   // 26
    "External entity not allowed: '%s'",                   // 27
    "DOCTYPE not allowed",                                 // 28
};
constexpr int ERROR_COUNT = static_cast<int>(sizeof ERROR_MESSAGES / sizeof ERROR_MESSAGES[0]);

// Every reporting function ends here. The result is 0, so that a caller can fail with "return
// report_error(...)".
int report_v(XmlParser *parser, int code, va_list args) {
    // The first error wins: failures that follow from it while the callers unwind neither change
    // the code nor call onError again.
    if (parser->errorCode != 0) return 0;
    parser->errorCode = code;
    // Text, line and column are worked out only for a handler. Without one, just errorCode tells
    // what happened.
    if (parser->events.onError) {
        const char *format = parser_error_message(code);
        if (!format) format = "";
        std::vsnprintf(parser->errorText, sizeof parser->errorText, format, args);
        parser->errorColumn = parser_error_column(parser);
        InputStream *s = parser->input;
        // Lines are counted from 0 in the position record, hence the + 1.
        parser->errorLine = (s && s->buffer && s->length > 0 && s->pos) ? s->pos->line + 1 : -1;
        parser->events.onError(parser);
    }
    return 0;
}

}  // namespace

const char *parser_error_message(int code) {
    return code >= 1 && code <= ERROR_COUNT ? ERROR_MESSAGES[code - 1] : nullptr;
}

int report_error(XmlParser *parser, int code, ...) {
    va_list args;
    va_start(args, code);
    report_v(parser, code, args);
    va_end(args);
    return 0;
}

// Steps the input back before reporting, so that report_v measures line and column at the earlier
// place.
int report_error_back(XmlParser *parser, int back, int code, ...) {
    // Checked here as well as in report_v, because the input must not be moved for an error that
    // will not be recorded.
    if (parser->errorCode != 0) return 0;
    if (InputStream *s = parser->input; s && s->pos) stream_unread(s, back);
    va_list args;
    va_start(args, code);
    report_v(parser, code, args);
    va_end(args);
    return 0;
}

// For a name given by length, without a NUL: a terminated copy is made for the %s of the message.
// The length must not be negative, as it becomes a size_t.
int report_error_name(XmlParser *parser, int code, const char *name, int length) {
    // The message is cut at 127 characters anyway.
    char text[128];
    int n = length < 127 ? length : 127;
    std::memcpy(text, name, static_cast<size_t>(n));
    text[n] = 0;
    return report_error(parser, code, text);
}

// Turns a STREAM_ result into a parser error. Codes without a case of their own keep their number
// in the text: STREAM_TOO_LARGE gives "Fatal error (code: -39)".
int report_stream_error(XmlParser *parser, int streamCode) {
    switch (streamCode) {
    case STREAM_NO_MEMORY: return report_error(parser, XERR_NO_MEMORY);
    case STREAM_ENCODING_ERROR: return report_error(parser, XERR_ENCODING);
    case STREAM_IO_ERROR: return report_error(parser, XERR_IO);
    default: return report_error(parser, XERR_FATAL, streamCode);
    }
}

// The position record counts bytes, but the column is in characters, so the line is walked again
// from its start in the buffer. With "aéb" read up to the b, column is 3 bytes; the walk takes a
// (1 byte) and é (lead byte 0xC3, 2 bytes), two steps, and the result is 3.
int parser_error_column(XmlParser *parser) {
    InputStream *s = parser ? parser->input : nullptr;
    if (!s || !s->buffer || s->length == 0 || !s->pos) return -1;
    const int bytes = s->pos->column;
    if (bytes == 0) return 1;
    int i = s->position - bytes;
    // With the start of the line gone there is nothing to walk, and the byte count serves as an
    // approximation.
    if (i < 0) return bytes + 1;  // the line's start was compacted away
    int steps = 0;
    while (i < s->position) {
        unsigned char b = static_cast<unsigned char>(s->buffer[i]);
        // The lead byte of a UTF-8 sequence gives its length.
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b <= 0xF7 ? 4 : b <= 0xFB ? 5 : 6;
        ++steps;
    }
    return steps + 1;
}

ParserLocation parser_tag_location(const XmlParser *parser) {
    const ParserState *st = parser->state;
    if (st->tagLine < 0) return {-1, 0};
    if (st->tagStream != st->documentInput) return st->reference;
    return {st->documentInput->discarded + st->tagPosition - 1, st->tagLine + 1};
}

ParserLocation parser_current_location(const XmlParser *parser) {
    const ParserState *st = parser->state;
    if (parser->input != st->documentInput && st->reference.offset >= 0) return st->reference;
    const InputStream *d = st->documentInput;
    return {d->discarded + d->position, d->pos->line + 1};
}

// Each round takes the text up to a '<' and then the markup behind it. The loop ends with 1 only
// in the text step, when the input stops without an error; a failing markup reader ends it with 0.
int run_content(XmlParser *parser) {
    for (;;) {
        {
            // A tag right after a tag: no text to collect or deliver.
            InputStream *s = parser->input;
            // Pending text must go through read_text to be delivered, so the short way is open
            // only while the text buffer is empty.
            if (s->position < s->length && s->buffer[s->position] == '<' && parser->state->text.length == 0 &&
                parser->errorCode == 0) {
                stream_pass(s, 1);
                if (!compact_if_needed(parser)) return parser->errorCode == 0;
            } else if (!read_text(parser)) {
                return parser->errorCode == 0;
            }
        }
        int ok;
        // A start or end tag, the usual case, needs no walk of the keywords.
        int keyword;
        // Fetched anew, since parser->input is whichever stream is being read now, the document or
        // an entity's text.
        InputStream *s = parser->input;
        // 0 stands for no byte buffered, which leaves the decision to match_keyword.
        const unsigned char next = s->position < s->length ? static_cast<unsigned char>(s->buffer[s->position]) : 0;
        // The byte is looked at but not passed, so read_start_tag begins at the name itself: for
        // "<item" at the i. For "</item" the slash is passed below and read_end_tag begins at the
        // i.
        if (next >= 0x80 || (BYTE_CLASS[next] & CC_NAME_START)) {
            keyword = -1;
        } else if (next == '/') {
            stream_pass(s, 1);
            keyword = KW_END_TAG;
        } else {
            keyword = match_keyword(parser, CONTENT_KEYWORDS);
        }
        switch (keyword) {
        case -1: ok = read_start_tag(parser); break;
        case KW_CDATA: ok = read_cdata(parser); break;
        case KW_PI: ok = read_pi(parser, 0); break;
        case KW_COMMENT: ok = read_comment(parser, 0); break;
        case KW_END_TAG: ok = read_end_tag(parser); break;
        case KW_DOCTYPE: ok = parse_doctype(parser); break;
        default: ok = 0; break;  // input failure, reported
        }
        if (!ok) return 0;
    }
}

namespace {

// The text buffer's step for a document of inputLength bytes (0: not
// known): no text is longer than its document, unless entities make it so,
// and then the buffer grows.
int text_step(long long inputLength) {
    if (inputLength <= 0 || inputLength >= TEXT_BUFFER_STEP) return TEXT_BUFFER_STEP;
    return static_cast<int>((inputLength + 63) / 64 * 64);
}

// The reader's piece for a document of inputLength bytes (0: not known). A
// document in memory no longer than the stretch in which compaction keeps
// the current line is read in one piece: its buffer is sized once, and it is
// never compacted, so its bytes are copied in and never moved.
int chunk_size(long long inputLength) {
    if (inputLength <= 0 || inputLength > COMPACT_KEEP_LINE_UNTIL) return PARSER_CHUNK_SIZE;
    return static_cast<int>((inputLength + 63) / 64 * 64);
}

struct ParserBlock {
    XmlParser parser;  // first: the block's address is the parser's
    ParserState state;
    InlineVector<ElementFrame, STACK_STEP> firstElements;  // state.elements
};

}  // namespace

XmlParser *parser_create(XmlParser **out) {
    if (out) *out = nullptr;
    // The parser, its state and their first stacks share one block.
    auto *block = static_cast<ParserBlock *>(parser_calloc(1, sizeof(ParserBlock)));
    if (!block) return nullptr;
    XmlParser *p = &block->parser;
    ParserState *st = &block->state;
    p->state = st;
    st->elements = vector_init_inline(&block->firstElements);
    if (!tag_builder_init(&st->tag, st)) {
        parser_free(p);
        return nullptr;
    }
    bytebuf_init(&st->text, TEXT_BUFFER_STEP);
    bytebuf_init(&st->scratch, SMALL_BUFFER_STEP);
    st->firstCharClass = NAME_START_BITS;
    st->documentInput = &st->documentStream;
    st->documentStream.pos = &st->documentPosition;
    st->documentPosition.parser = p;
    p->input = &st->documentStream;
    p->flags = PF_NAMESPACES | PF_EXPAND_EXTERNAL;
    if (out) *out = p;
    return p;
}

void parser_free(XmlParser *parser) {
    if (!parser) return;
    if (ParserState *st = parser->state) {
        vector_release_inline(st->elements);
        if (st->entityTable) table_dispose(st->entityTable, nullptr, 2);
        release_bindings(parser);
        release_element_names(st);
        bytebuf_release(&st->text);
        bytebuf_release(&st->scratch);
        tag_builder_release(&st->tag);
        bytebuf_release(&st->keptDoctypeText);
        stream_release(&st->documentStream);
        release_root_name(parser);
    }
    parser_mfree(parser);  // the block: the parser comes first
}

int parser_parse(XmlParser *parser, ReadFn reader, void *source) {
    if (!parser || !parser->state) return 0;
    ParserState *st = parser->state;
    InputStream *doc = &st->documentStream;
    stream_release(doc);
    (void)stream_init(parser, doc, chunk_size(parser->inputLength), &st->documentPosition, 0, nullptr);
    doc->reader = reader;
    doc->source = source;
    st->documentInput = doc;
    if (!st->text.data) st->text.step = text_step(parser->inputLength);
    release_bindings(parser);
    st->doctypeSeen = 0;
    st->firstCharClass = NAME_START_BITS;
    release_root_name(parser);
    parser->errorText[0] = 0;
    parser->errorColumn = 0;
    parser->errorLine = 0;
    parser->errorCode = 0;
    st->tagStream = doc;
    st->tagLine = -1;  // no tag yet
    st->reference = {-1, 0};

    bool started = false;
    if (detect_encoding(parser, 0)) {
        started = true;
        if (parser->events.onStartDocument && parser->events.onStartDocument(parser->userData) == HANDLER_STOP) {
            report_error(parser, XERR_ABORTED);
            stream_release(doc);
            dtd_end_parse(parser);
            return 0;
        }
        if (parser->flags & PF_PROLOG_ONLY) {
            stream_release(doc);
            dtd_end_parse(parser);
            return 1;
        }
        (void)run_content(parser);
    }

    // Unwind: only the innermost unclosed element is named.
    parser->input = doc;
    while (st->elements->count > 0) {
        ElementFrame *f = top_frame(st);
        if (parser->errorCode == 0) report_error(parser, XERR_TAG_NOT_CLOSED, f->qName ? f->qName : "");
        pop_element(parser);
    }
    if (st->elements->capacity > 4 * STACK_STEP) (void)vector_resize(st->elements, 0);
    release_bindings(parser);
    if (parser->errorCode != 0) {
        clear_attributes(&st->tag);
        (void)bytebuf_reset(&st->text);
        st->text.length = 0;
        st->firstCharClass = NAME_START_BITS;
    } else if (!parser->rootName) {
        report_error(parser, XERR_EXPECTED, "document element");
    }
    if (started && parser->events.onEndDocument && parser->events.onEndDocument(parser->userData) == HANDLER_STOP) {
        parser->errorCode = 0;  // an abort here replaces an earlier error
        report_error(parser, XERR_ABORTED);
    }
    dtd_end_parse(parser);
    stream_release(doc);
    bytebuf_release(&st->scratch);  // may have held a very long name
    bytebuf_release(&st->tag.valueText);
    release_element_names(st);
    return parser->errorCode == 0 ? 1 : 0;
}
