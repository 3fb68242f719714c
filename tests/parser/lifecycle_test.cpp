// The parser object: handler aborts, flags that change the parse as a whole,
// error reporting rules, and reuse of one parser for several parses.
#include <gtest/gtest.h>

#include <string>

#include "parser/parser_state.h"
#include "trace.h"

namespace {

// Runs whole parses and compares what comes out of them: the event trace, the result code, the
// error fields and the parser's own state afterwards. Most tests go through trace_parse or trace,
// which return the events as one string joined by "; ". The tests that call parser_create supply
// their own reader, which fills a buffer, reports how many bytes it delivered, and returns 1 for
// the end, 0 for more to come or a negative number for failure.
constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;

// abortAt counts events from 0, so in "<a/><!--c-->" number 3 is the comment, after startDocument,
// start a and end a. In the last row error(9) takes no number: startDocument is 0, start a is 1,
// and the handler that aborts at 2 is endDocument.
TEST(Lifecycle, HandlerAborts) {
    struct Case {
        const char *input;
        int abortAt;
        const char *expected;
    } cases[] = {
        // A 1 from onStartElement: nothing more but onEndDocument.
        {"<a><b/></a>", 1, "startDocument; start a; error(20); endDocument"},
        // A 1 from onStartDocument: no onEndDocument.
        {"<a/>", 0, "startDocument; error(20)"},
        {"<a>x</a>", 2, "startDocument; start a; chars(x); error(20); endDocument"},
        {"<a/><!--c-->", 3, "startDocument; start a; end a; comment(c); error(20); endDocument"},
        // A 1 from onEndDocument after an earlier error replaces the code.
        {"<a>", 2, "startDocument; start a; error(9); endDocument; error(20)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        TraceOptions o;
        o.abortAtEvent = c.abortAt;
        TraceResult r = trace_parse(c.input, o);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.events, c.expected);
        EXPECT_EQ(r.errorCode, XERR_ABORTED);
        EXPECT_STREQ(r.errorText.c_str(), "Parsing aborted");
    }
}

// The parse succeeds before the document element is read, so the mismatched end tag in the first
// input goes unnoticed and no endDocument is reported. The declaration is still checked: version
// 2.0 fails before startDocument, which is why neither document event appears.
TEST(Lifecycle, PrologOnly) {
    TraceOptions o;
    o.flags = DEFAULT | PF_PROLOG_ONLY;
    TraceResult r = trace_parse("<?xml version='1.0'?><a><b></a>", o);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.events, "xmldecl(1.0|-|-); startDocument");
    r = trace_parse("<?xml version='2.0'?><a/>", o);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.events, "error(18)");
}

TEST(Lifecycle, TextChunks) {
    // 10000 bytes of text come as 4091 + 4091 + 1818. A run of 4090 puts the closing brackets of a
    // CDATA section right at the edge of a piece, where a surplus "]" must still be told apart
    // from the "]]>" and comes as a piece of its own.
    const std::string x4090(4090, 'x');
    const std::string long_text(10000, 'y');
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"<a>" + long_text + "</a>", "startDocument; start a; chars(" + long_text.substr(0, 4091) + "); chars(" +
                                         long_text.substr(0, 4091) + "); chars(" + long_text.substr(0, 1818) +
                                         "); end a; endDocument"},
        // The closing "]]" of a CDATA section is never part of a piece.
        {"<a><![CDATA[" + x4090 + "]]></a>", "startDocument; start a; startCdata; chars(" + x4090 + "); endCdata; end a; endDocument"},
        {"<a><![CDATA[" + x4090 + "]]]></a>",
         "startDocument; start a; startCdata; chars(" + x4090 + "); chars(]); endCdata; end a; endDocument"},
        // Whitespace outside the document element stays unreported.
        {std::string(5000, ' ') + "<a/>", "startDocument; start a; end a; endDocument"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(trace(c.input, DEFAULT | PF_TEXT_CHUNKS), c.expected);
        // Input delivered 3 bytes at a time must not move the borders between the reported pieces.
        EXPECT_EQ(trace(c.input, DEFAULT | PF_TEXT_CHUNKS, 3), c.expected);
    }
    // Without the flag the run comes in one piece; "]]>" split by a chunk
    // delivery is still found.
    EXPECT_EQ(trace("<a>" + long_text + "</a>"), "startDocument; start a; chars(" + long_text + "); end a; endDocument");
    EXPECT_EQ(trace_parse("<a>" + x4090 + "]]>" + "</a>", TraceOptions{DEFAULT | PF_TEXT_CHUNKS}).errorCode,
              XERR_INVALID_TOKEN);
}

// "Tag '" takes 5 characters, so 122 of the 200 n's fit in the 127 kept, and the rest of the
// message, closing quote included, is lost.
TEST(Lifecycle, ErrorTextIsCut) {
    const std::string name(200, 'n');
    TraceResult r = trace_parse("<" + name + ">");
    EXPECT_EQ(r.errorCode, XERR_TAG_NOT_CLOSED);
    EXPECT_EQ(r.errorText.size(), 127u);
    EXPECT_EQ(r.errorText, ("Tag '" + name).substr(0, 127));
}

TEST(Lifecycle, WithoutOnErrorOnlyTheCodeChanges) {
    TraceOptions o;
    o.withOnError = false;
    TraceResult r = trace_parse("<a>", o);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.errorCode, XERR_TAG_NOT_CLOSED);
    EXPECT_EQ(r.errorText, "");
    EXPECT_EQ(r.errorLine, 0);
}

// One parser, several parses: state from a failed parse does not leak into
// the next one.
TEST(Lifecycle, ParserIsReusable) {
    XmlParser *parser = nullptr;
    // The new parser comes back both through the argument and as the return value.
    ASSERT_EQ(parser_create(&parser), parser);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->flags, 5u);
    EXPECT_EQ(parser->rootName, nullptr);
    struct Src {
        std::string text;
        size_t at = 0;
    };
    // The end is signalled together with the last bytes, not by a separate empty call, so the
    // parser has to use what was delivered even when the result is 1.
    auto reader = [](char *dest, int wanted, int *delivered, void *source) {
        auto *s = static_cast<Src *>(source);
        size_t n = std::min(static_cast<size_t>(wanted), s->text.size() - s->at);
        std::memcpy(dest, s->text.data() + s->at, n);
        s->at += n;
        *delivered = static_cast<int>(n);
        return s->at == s->text.size() ? 1 : 0;
    };
    // Each failing input is followed by a good one. The first breaks off inside a start tag with
    // attributes and a namespace declaration pending, the third fails with two elements open.
    const char *docs[] = {"<a xmlns:p='u'><p:b x='1' y='2'", "<r><s/></r>", "<a><b></a>", "<q:r xmlns:q='v'/>"};
    const int results[] = {0, 1, 0, 1};
    const char *roots[] = {"a", "r", "a", "q:r"};
    for (int i = 0; i < 4; ++i) {
        Src src{docs[i]};
        EXPECT_EQ(parser_parse(parser, reader, &src), results[i]) << docs[i];
        // The root name stays readable after the parse, even a failed one, and keeps its prefix.
        EXPECT_STREQ(parser->rootName, roots[i]);
        // Checked as soon as parser_parse returns, so cleanup must happen before the return, on
        // failure too, and cannot wait for the next parse.
        EXPECT_EQ(parser->state->elements->count, 0);
        EXPECT_EQ(parser->state->tag.attributes->count, 0);
        EXPECT_EQ(parser->state->text.length, 0);
        EXPECT_EQ(parser->state->nsScope, nullptr);
    }
    parser_free(parser);
    parser_free(nullptr);
}

// Codes 1 to 28 have a text, and the numbers just outside, 0 and 29, give null. Texts with %s come
// back as templates, not filled in.
TEST(Lifecycle, ErrorMessages) {
    EXPECT_STREQ(parser_error_message(1), "Out of memory");
    EXPECT_STREQ(parser_error_message(24), "Switch from encoding '%s' to '%s' is not supported");
    EXPECT_STREQ(parser_error_message(25), "Entity expansion limit exceeded");
    EXPECT_EQ(parser_error_message(0), nullptr);
    EXPECT_STREQ(parser_error_message(26), "Reference to unparsed entity '%s'");
    EXPECT_STREQ(parser_error_message(27), "External entity not allowed: '%s'");
    EXPECT_STREQ(parser_error_message(28), "DOCTYPE not allowed");
    EXPECT_EQ(parser_error_message(29), nullptr);
}

// The reader's failure and end rules.
TEST(Lifecycle, ReaderResults) {
    XmlParser *parser = nullptr;
    ASSERT_TRUE(parser_create(&parser));
    // errorText is checked below, and WithoutOnErrorOnlyTheCodeChanges sees an empty text when no
    // handler is set, so a handler that does nothing is installed.
    parser->events.onError = [](XmlParser *) { return 0; };
    auto failing = [](char *, int, int *delivered, void *) {
        *delivered = 0;
        return -36;
    };
    EXPECT_EQ(parser_parse(parser, failing, nullptr), 0);
    EXPECT_EQ(parser->errorCode, XERR_IO);
    EXPECT_STREQ(parser->errorText, "I/O error");
    // A piece shorter than asked for with result 0 does not end the input.
    struct Src {
        int calls = 0;
    } src;
    auto trickle = [](char *dest, int, int *delivered, void *source) {
        auto *s = static_cast<Src *>(source);
        const char *doc = "<a>hello</a>";
        // The document has 12 characters, one for each of calls 0 to 11. Later calls deliver
        // nothing and still return 0, yet the parse succeeds without ever seeing a result of 1.
        int i = s->calls++;
        *delivered = i < 12 ? 1 : 0;
        if (i < 12) *dest = doc[i];
        return 0;
    };
    EXPECT_EQ(parser_parse(parser, trickle, &src), 1);
    parser_free(parser);
}

}  // namespace
