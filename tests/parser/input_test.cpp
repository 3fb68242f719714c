// Input: encodings, byte-order marks, the XML declaration, line ends,
// forbidden characters, and sequences that straddle the reader's pieces.
#include <gtest/gtest.h>

#include <string>

#include "parser/input_stream.h"
#include "trace.h"

namespace {

// Spelled out here because trace takes the piece size as its third argument, so a caller that sets
// one has to pass the flags as well.
constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;

struct Case {
    // A std::string and not a char pointer, so that the zero bytes of the UTF-16 and UCS-4 inputs
    // stay part of the text.
    std::string input;
    // The events joined by "; ", and after an error " => " with code, message and line:column. In
    // xmldecl(version|encoding|standalone) a dash stands for a part the declaration leaves out.
    std::string expected;
};

// Every input must give the same events and the same error position with the default pieces, with
// pieces of 1 and with pieces of 5. A new case therefore needs an expected text that does not
// depend on where the reads end.
void run_cases(const Case *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].input);
        EXPECT_EQ(trace(cases[i].input), cases[i].expected);
        EXPECT_EQ(trace(cases[i].input, DEFAULT, 1), cases[i].expected);
        EXPECT_EQ(trace(cases[i].input, DEFAULT, 5), cases[i].expected);
    }
}

// Takes ints because values such as 0xFF may not fit a char and would be refused as narrowing in a
// braced list. Zeros are kept, as each byte is appended by itself.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// UTF-16 little-endian form of an ASCII text.
std::string utf16le(const std::string &ascii) {
    // No byte-order mark is added; a case that wants one puts bytes({0xFF, 0xFE}) in front. '<'
    // becomes 3C 00.
    std::string s;
    for (char c : ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

// An unknown name is refused at its first letter and a misplaced or repeated one at its '=', but a
// bad value only behind the closing "?>": version 1.1 fails at 1:22, after a declaration of 21
// characters. Errors inside the declaration come before startDocument, and then no endDocument
// follows either.
TEST(Input, Declarations) {
    const Case cases[] = {
        {"<a>", "startDocument; start a; error(9); endDocument => 9 'Tag 'a' was not closed' 1:4"},
        {"<?xml version=\"1.0\"?><a/>", "xmldecl(1.0|-|-); startDocument; start a; end a; endDocument"},
        {"<?xml version='1.0' encoding='UTF-8' standalone='no'?><a/>",
         "xmldecl(1.0|UTF-8|no); startDocument; start a; end a; endDocument"},
        {"<?xml version='1.0' standalone='yes'?><a/>", "xmldecl(1.0|-|yes); startDocument; start a; end a; endDocument"},
        {"<?xml version=\"1.0\" ?><a/>", "xmldecl(1.0|-|-); startDocument; start a; end a; endDocument"},
        {"<?xml\n\tversion = '1.0'\r\n?><a/>", "xmldecl(1.0|-|-); startDocument; start a; end a; endDocument"},
        {"<?xml version=\"1.0\"? ><a/>", "error(7) => 7 'Whitespace not allowed here' 1:21"},
        {"<?xml version=\"1.1\"?><a/>", "error(18) => 18 'Invalid XML declaration' 1:22"},
        {"<?xml encoding=\"UTF-8\"?><a/>", "error(18) => 18 'Invalid XML declaration' 1:15"},
        {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", "error(18) => 18 'Invalid XML declaration' 1:41"},
        {"<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>", "error(18) => 18 'Invalid XML declaration' 1:46"},
        {"<?xml version='1.0' version='1.0'?><a/>", "error(18) => 18 'Invalid XML declaration' 1:28"},
        {"<?xml version='1.0' other='1'?><a/>", "error(18) => 18 'Invalid XML declaration' 1:21"},
        {"<?xml version='1.0'encoding='UTF-8'?><a/>", "error(8) => 8 'Whitespace required' 1:20"},
        {"<?xml version='1.0' encoding='UTF-16'?><a/>", "error(17) => 17 'Unsupported encoding 'UTF-16'' 1:40"},
        {"<?xml ?><a/>", "error(18) => 18 'Invalid XML declaration' 1:9"},
        {"<?xml version", "error(11) => 11 'Expected '='' 1:14"},
        {"<?xml version='1.0'", "error(3) => 3 'Invalid token' 1:20"},
        {"<?xml-stylesheet href='x'?><a/>", "startDocument; pi(xml-stylesheet|href='x'); start a; end a; endDocument"},
    };
    run_cases(cases, std::size(cases));
}

// Malformed UTF-8 in the content of these short documents is reported at 1:1, before
// startDocument. UTF-16 without a mark is read as far as the declaration, and columns count
// characters, not bytes: naming UTF-16 fails at 1:40, just as in the single-byte text. FF FE 00 00
// also begins with the UTF-16 mark FF FE, so the longer mark has to win.
TEST(Input, Encodings) {
    const Case cases[] = {
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "startDocument; start a; chars(\xC3\xA9); end a; endDocument"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>",
         "xmldecl(1.0|ISO-8859-1|-); startDocument; start a; chars(\xC3\xA9); end a; endDocument"},
        {"<?xml version='1.0' encoding='iso-8859-1'?><a b='\xFF'>\xE9</a>",
         "xmldecl(1.0|iso-8859-1|-); startDocument; start a b='\xC3\xBF'; chars(\xC3\xA9); end a; endDocument"},
        {"<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>",
         "xmldecl(1.0|US-ASCII|-); startDocument; start a; chars(\xC3\xA9); end a; endDocument"},
        {"<a>\xC0\x80</a>", "error(16) => 16 'Encoding error' 1:1"},
        {"<a>\xE2\x28\xA1</a>", "error(16) => 16 'Encoding error' 1:1"},
        {bytes({0xFF, 0xFE}) + utf16le("<a/>"), "error(17) => 17 'Unsupported encoding 'UTF-16'' 1:1"},
        {bytes({0xFE, 0xFF, 0, '<', 0, 'a', 0, '/', 0, '>'}), "error(17) => 17 'Unsupported encoding 'UTF-16'' 1:1"},
        {bytes({0xFF, 0xFE, 0, 0}) + "<\0\0\0", "error(17) => 17 'Unsupported encoding 'UCS-4'' 1:1"},
        {bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, '<'}), "error(17) => 17 'Unsupported encoding 'UCS-4'' 1:1"},
        {utf16le("<a/>"), "error(11) => 11 'Expected 'EncodingDecl'' 1:1"},
        {utf16le("<?xml version='1.0' encoding='UTF-16'?><a/>"), "error(17) => 17 'Unsupported encoding 'UTF-16'' 1:40"},
        {utf16le("<?xml version='1.0'?><a/>"), "xmldecl(1.0|-|-); error(11) => 11 'Expected 'EncodingDecl'' 1:22"},
        {bytes({0, 0, 0, '<', 0, 0, 0, 'a'}), "error(11) => 11 'Expected 'EncodingDecl'' 1:1"},
    };
    run_cases(cases, std::size(cases));
}

TEST(Input, EncodingSwitch) {
    XmlParser *parser = nullptr;
    // ASSERT ends the test here if creation fails, since the next lines dereference the parser.
    ASSERT_TRUE(parser_create(&parser));
    parser->events.onError = [](XmlParser *) { return 0; };
    InputStream *s = parser->input;
    // Puts the stream by hand into the state of an input already being decoded as ISO-8859-1, so
    // that select_encoding can be called without parsing a document.
    s->transcoder = transcode_latin1;
    std::strcpy(s->pos->encoding, "ISO-8859-1");
    // The encoding already in use is accepted again, whatever its letter case; only a different
    // one is an error.
    EXPECT_EQ(select_encoding(parser, "iso-8859-1"), 1);
    EXPECT_EQ(select_encoding(parser, "UTF-8"), 0);
    EXPECT_EQ(parser->errorCode, XERR_ENCODING_SWITCH);
    EXPECT_STREQ(parser->errorText, "Switch from encoding 'ISO-8859-1' to 'UTF-8' is not supported");
    // Comes last because errorText is read from the parser. The EXPECT checks go on after a
    // failure, so a failed one does not skip this call.
    parser_free(parser);
}

TEST(Input, CharactersAndLines) {
    const Case cases[] = {
        {"<a>\r\n\r\n\r\n&#0;</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 4:5"},
        {"<a>\r\r\r\n&#0;</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 4:5"},
        {"<a>\x0C</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:4"},
        {"<a>\t</a>", "startDocument; start a; ws(\t); end a; endDocument"},
        {"<a>\xEF\xBF\xBE</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:4"},
        {"<a>\xEF\xBF\xBD</a>", "startDocument; start a; chars(\xEF\xBF\xBD); end a; endDocument"},
        {"<a>\xED\xA0\x80</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:4"},
        {"<a>\xF4\x90\x80\x80</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:4"},
        {"<a>\xF5\x80\x80\x80</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:4"},
        {"<a>\xF8\x88\x80\x80\x80</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:4"},
        {"<a>\xF4\x8F\xBF\xBF</a>", "startDocument; start a; chars(\xF4\x8F\xBF\xBF); end a; endDocument"},
        {"<a b='\x01'/>", "startDocument; error(21); endDocument => 21 'Illegal character' 1:7"},
        {"<a>\xC3\xA9\xC3\xA9\x0C</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:6"},
        {"<\xC3\x80\xC3\xA9/>", "startDocument; start \xC3\x80\xC3\xA9; end \xC3\x80\xC3\xA9; endDocument"},
        {"<\xCC\x80/>", "startDocument; error(4); endDocument => 4 'Invalid name' 1:2"},
        {"<a\xF0\x90\x80\x80/>", "startDocument; error(4); endDocument => 4 'Invalid name' 1:3"},
        {"<a\xCC\x80\xE4\xB8\x80-.9\xC2\xB7/>",
         "startDocument; start a\xCC\x80\xE4\xB8\x80-.9\xC2\xB7; end a\xCC\x80\xE4\xB8\x80-.9\xC2\xB7; endDocument"},
        {"<a>\x7F</a>", "startDocument; start a; chars(\x7F); end a; endDocument"},
    };
    run_cases(cases, std::size(cases));
}

// A multi-byte character or a CR LF pair at every offset around the 512-byte
// boundary of the reader's pieces, in UTF-8 and in ISO-8859-1.
TEST(Input, SequencesAcrossReads) {
    for (int k = 500; k <= 516; ++k) {
        SCOPED_TRACE(k);
        const std::string pad(static_cast<size_t>(k), 'x');
        // The euro sign starts at offset 3 + k. With k = 507 it takes bytes 510 to 512 and is cut
        // before its last byte; with k = 505 the CR is byte 511 and its LF byte 512.
        std::string doc = "<a>" + pad + "\xE2\x82\xAC\r\n\xF0\x9F\x98\x80\r</a>";
        EXPECT_EQ(trace(doc), "startDocument; start a; chars(" + pad + "\xE2\x82\xAC\n\xF0\x9F\x98\x80\n); end a; endDocument");
        // Each byte above 7F grows to two in UTF-8, so the output is longer than the input. The CR
        // LF inside the attribute value becomes a single space.
        std::string latin = "<?xml version='1.0' encoding='ISO-8859-1'?><a b='" + pad + "\xE9\r\n'>" + pad + "\xFF\xFF</a>";
        EXPECT_EQ(trace(latin), "xmldecl(1.0|ISO-8859-1|-); startDocument; start a b='" + pad + "\xC3\xA9 '; chars(" + pad +
                                    "\xC3\xBF\xC3\xBF); end a; endDocument");
        // E2 82 lacks the third byte of its sequence: in the first document a '<' follows, in the
        // second the input ends.
        for (const std::string &bad : {"<a>" + pad + "\xE2\x82</a>", "<a>" + pad + "</a>\xE2\x82"}) {
            EXPECT_EQ(trace_parse(bad).errorCode, XERR_ENCODING);
            TraceOptions o;
            o.pieceSize = 1;
            EXPECT_EQ(trace_parse(bad, o).errorCode, XERR_ENCODING);
        }
    }
}

// A document whose length the parser is told (one in memory) is read in one
// piece up to 4096 bytes and in pieces of 512 beyond: a multi-byte
// character and a CR LF pair at its end, and a sequence cut by its end, on
// both sides of that length.
TEST(Input, KnownLengthReadInOnePiece) {
    const std::string tail = "\xE2\x82\xAC\r\n</a>";
    for (const size_t length : {size_t{12}, size_t{4095}, size_t{4096}, size_t{4097}}) {
        SCOPED_TRACE(length);
        const std::string pad(length - 3 - tail.size(), 'x');
        TraceOptions o;
        o.lengthKnown = true;
        TraceResult r = trace_parse("<a>" + pad + tail, o);
        EXPECT_EQ(r.events, "startDocument; start a; chars(" + pad + "\xE2\x82\xAC\n); end a; endDocument");
        EXPECT_EQ(r.error(), "");
        EXPECT_EQ(trace_parse("<a>" + pad + "\n</a>\xE2\x82", o).errorCode, XERR_ENCODING);
    }
}

// Memory follows the longest line or text run: a long document with short
// lines keeps a small buffer, and the line of a late error is right.
TEST(Input, CompactionKeepsPositions) {
    std::string doc = "<a>";
    for (int i = 0; i < 20000; ++i) doc += "<b c='" + std::to_string(i) + "'>text</b>\r\n";
    doc += "<b>\x0C</b></a>";
    TraceOptions o;
    TraceResult r = trace_parse(doc, o);
    EXPECT_EQ(r.errorCode, XERR_ILLEGAL_CHARACTER);
    EXPECT_EQ(r.errorLine, 20001);
    EXPECT_EQ(r.errorColumn, 4);
    o.pieceSize = 7;
    EXPECT_EQ(trace_parse(doc, o).error(), r.error());
    // A line long enough to be compacted past its start counts columns from
    // the compaction point; a shorter one keeps counting from its start.
    r = trace_parse("<a>" + std::string(5000, 'x') + "<b>\x0C</b></a>");
    // Counted from the start of the line this would be column 5007; column 3 means that counting
    // began at the 'b' of "<b>".
    EXPECT_EQ(r.error(), "21 'Illegal character' 1:3");
    r = trace_parse("<a>" + std::string(3000, 'x') + "<b>\x0C</b></a>");
    // 3 + 3000 + 3 characters stand before the form feed, hence 3007.
    EXPECT_EQ(r.error(), "21 'Illegal character' 1:3007");
}

}  // namespace
