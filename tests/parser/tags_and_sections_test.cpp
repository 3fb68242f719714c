// End tags, CDATA sections and tags without text between them take short
// paths when everything they need is buffered; these cases check that the
// events, errors and positions are those of the general readers wherever the
// reads cut the document.
#include <gtest/gtest.h>

#include <string>

#include "trace.h"

namespace {

// Compares the traces of small documents with expected strings while the input is cut in different
// ways. run_cases repeats a table row with several read sizes, so the row holds only if events,
// error and position come out alike in all of them. across_first_read instead varies the length of
// a text pad and leaves the read size to the parser. Columns in the expectations start at 1 and
// count characters, not bytes.
constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;

struct Case {
    const char *input;
    const char *expected;  // events, then " => code 'message' line:column" after an error
};

// Size 0 delivers all that is asked for, 1 cuts between any two bytes, and 2, 3 and 7 put the cuts
// at shifting places inside tags and delimiters. The nested scopes name the input and the size
// when a row fails.
void run_cases(const Case *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].input);
        for (int piece : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(trace(cases[i].input, DEFAULT, piece), cases[i].expected);
        }
    }
}

// A pad of text moves the construct across the first 512-byte read.
template <typename Check>
void across_first_read(Check check) {
    // With an opening <abcdefgh> of 10 bytes, k = 490 puts the 11-byte end tag at offsets 500 to
    // 510, wholly inside the first 512 bytes; k = 502 puts its '<' at offset 512, the first byte
    // beyond them.
    for (int k = 490; k <= 512; ++k) {
        SCOPED_TRACE(k);
        check(std::string(static_cast<size_t>(k), 't'));
    }
}

TEST(TagsAndSections, EndTags) {
    // A name mismatch is reported just past the end tag's '>': <a><b></bc> is 11 characters, so
    // column 12. In the entity case the position is counted inside the replacement text, whose 4
    // characters give column 5. After an error the trace still ends with endDocument.
    const Case cases[] = {
        {"<a><bc></bc></a>", "startDocument; start a; start bc; end bc; end a; endDocument"},
        {"<a><b></b ></a>", "startDocument; start a; start b; end b; end a; endDocument"},
        {"<a><b></b\r\n></a>", "startDocument; start a; start b; end b; end a; endDocument"},
        {"<p:\xC3\xA9 xmlns:p='u'></p:\xC3\xA9>",
         "startDocument; start p:\xC3\xA9 {u}\xC3\xA9; end p:\xC3\xA9 {u}\xC3\xA9; endDocument"},
        {"<a><b></bc></a>", "startDocument; start a; start b; error(10); endDocument => 10 'Expected 'b', found 'bc'' 1:12"},
        {"<a><bc></b></a>", "startDocument; start a; start bc; error(10); endDocument => 10 'Expected 'bc', found 'b'' 1:12"},
        {"<a><b></a></b>", "startDocument; start a; start b; error(10); endDocument => 10 'Expected 'b', found 'a'' 1:11"},
        {"<a></a", "startDocument; start a; error(11); endDocument => 11 'Expected '>'' 1:7"},
        {"<a></ a>", "startDocument; start a; error(7); endDocument => 7 'Whitespace not allowed here' 1:6"},
        {"<!DOCTYPE a [<!ENTITY e '</a>'>]><a>&e;</a>",
         "startDocument; doctype(a|-|-|1); endDoctype; start a; error(5); endDocument => 5 'End tag 'a' was not expected here' 1:5"},
    };
    run_cases(cases, std::size(cases));
    // Names of every length class of the short compare, the end tag's name
    // differing from the element's in its first, middle or last byte.
    for (const char *name : {"a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnop",
                             "abcdefghijklmnopq", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
        const std::string n = name;
        SCOPED_TRACE(n);
        EXPECT_EQ(trace("<" + n + "></" + n + ">"), "startDocument; start " + n + "; end " + n + "; endDocument");
        // For a one-letter name all three positions are 0. The names hold no capital letters, so
        // 'Z' makes a real difference wherever it goes.
        for (size_t at : {size_t{0}, n.size() / 2, n.size() - 1}) {
            std::string other = n;
            other[at] = 'Z';
            // The start tag takes n + 2 characters and the end tag n + 3, so the column after both
            // is 2n + 6: 12 for "abc".
            EXPECT_EQ(trace_parse("<" + n + "></" + other + ">").error(),
                      "10 'Expected '" + n + "', found '" + other + "'' 1:" + std::to_string(2 * n.size() + 6));
        }
    }
    across_first_read([](const std::string &pad) {
        EXPECT_EQ(trace("<abcdefgh>" + pad + "</abcdefgh>"),
                  "startDocument; start abcdefgh; chars(" + pad + "); end abcdefgh; endDocument");
        // 10 characters of start tag, the pad and 11 of end tag, then the next column: pad + 22.
        EXPECT_EQ(trace_parse("<abcdefgh>" + pad + "</abcdefgX>").error(),
                  "10 'Expected 'abcdefgh', found 'abcdefgX'' 1:" + std::to_string(pad.size() + 22));
    });
}

TEST(TagsAndSections, StartTags) {
    // A name is split at its first colon, so a:b:c has the local name b:c. The part after the
    // colon must itself start like a name: in <p:1 the error is at the digit, column 4. An error
    // inside a start tag comes before its start event, so the element is missing from the trace.
    const Case cases[] = {
        {"<a\n b='1'\t/>", "startDocument; start a b='1'; end a; endDocument"},
        {"<a\r\n/>", "startDocument; start a; end a; endDocument"},
        {"<\xC3\xA9 b='1'/>", "startDocument; start \xC3\xA9 b='1'; end \xC3\xA9; endDocument"},
        {"<p:e xmlns:p='u'><p:f/></p:e>", "startDocument; start p:e {u}e; start p:f {u}f; end p:f {u}f; end p:e {u}e; endDocument"},
        {"<p:1 xmlns:p='u'/>", "startDocument; error(4); endDocument => 4 'Invalid name' 1:4"},
        {"<a:b:c xmlns:a='u'/>", "startDocument; start a:b:c {u}b:c; end a:b:c {u}b:c; endDocument"},
        {"<a><b\x01/></a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:6"},
    };
    run_cases(cases, std::size(cases));
    across_first_read([](const std::string &pad) {
        EXPECT_EQ(trace("<r>" + pad + "<abc\nd='1'/><p:q xmlns:p='u'></p:q></r>"),
                  "startDocument; start r; chars(" + pad + "); start abc d='1'; end abc; start p:q {u}q; end p:q {u}q; end r; endDocument");
    });
}

TEST(TagsAndSections, CdataSections) {
    const Case cases[] = {
        {"<a><![CDATA[x]]></a>", "startDocument; start a; startCdata; chars(x); endCdata; end a; endDocument"},
        {"<a><![CDATA[]]]></a>", "startDocument; start a; startCdata; chars(]); endCdata; end a; endDocument"},
        {"<a><![CDATA[a]b]]c]]]]></a>", "startDocument; start a; startCdata; chars(a]b]]c]]); endCdata; end a; endDocument"},
        {"<a><![CDATA[<&\xC3\xA9\xE2\x82\xAC>]]></a>",
         "startDocument; start a; startCdata; chars(<&\xC3\xA9\xE2\x82\xAC>); endCdata; end a; endDocument"},
        {"<a><![CDATA[x\r\ny\rz]]></a>", "startDocument; start a; startCdata; chars(x\ny\nz); endCdata; end a; endDocument"},
        {"<a><![CDATA[x\ny]]><b c='1' c='2'/></a>",
         "startDocument; start a; startCdata; chars(x\ny); endCdata; error(15); endDocument => 15 'Duplicate attribute 'c'' 2:19"},
        {"<a><![CDATA[x\x01]]></a>", "startDocument; start a; startCdata; error(21); endDocument => 21 'Illegal character' 1:14"},
        {"<a><![CDATA[x]]</a>", "startDocument; start a; startCdata; error(11); endDocument => 11 'Expected ']]>'' 1:20"},
    };
    run_cases(cases, std::size(cases));
    across_first_read([](const std::string &pad) {
        EXPECT_EQ(trace("<a>" + pad + "<![CDATA[x]]]]]>y</a>"),
                  "startDocument; start a; chars(" + pad + "); startCdata; chars(x]]]); endCdata; chars(y); end a; endDocument");
    });
    // A handler that stops the parse in the middle of a section.
    TraceOptions o;
    // Events count from 0: startDocument, start a, startCdata, chars. The stop thus comes from the
    // chars handler, and the column, 17, is already past the closing "]]>".
    o.abortAtEvent = 3;
    EXPECT_EQ(trace_parse("<a><![CDATA[x]]></a>", o).error(), "20 'Parsing aborted' 1:17");
}

TEST(TagsAndSections, ReferencesInText) {
    across_first_read([](const std::string &pad) {
        EXPECT_EQ(trace("<a>" + pad + "x&amp;&#x20AC;&#32;&lt;</a>"),
                  "startDocument; start a; chars(" + pad + "x&\xE2\x82\xAC <); end a; endDocument");
        // Characters from references count like literal ones: a run made of nothing but white
        // space is reported as ws, while one other character, here '>', turns the whole run into
        // chars.
        EXPECT_EQ(trace("<a><b>" + pad + "</b> &#32;&#9;&#10;<c/>&#32;&gt;</a>"),
                  "startDocument; start a; start b; chars(" + pad + "); end b; ws(  \t\n); start c; end c; chars( >); end a; endDocument");
        // The illegal reference is reported after its ';', the bad blank at the blank itself; both
        // come to pad + 8, after 3 characters of <a> and 4 of reference.
        EXPECT_EQ(trace_parse("<a>" + pad + "&#0;</a>").error(), "21 'Illegal character' 1:" + std::to_string(pad.size() + 8));
        EXPECT_EQ(trace_parse("<a>" + pad + "&amp </a>").error(), "7 'Whitespace not allowed here' 1:" + std::to_string(pad.size() + 8));
    });
}

// A document of one long line: compaction keeps the line while it is short,
// so that the error column is counted in characters from its start.
TEST(TagsAndSections, OneLongLineOfTags) {
    // One <é/> is 5 bytes but 4 characters. With 300 or 700 of them the line stays below 4096
    // bytes and the column is 3 + 4 * count + 3 + 1, so 1207 for 300; 1200 of them make over 6000
    // bytes.
    for (int count : {300, 700, 1200}) {
        SCOPED_TRACE(count);
        std::string doc = "<a>";
        for (int i = 0; i < count; ++i) doc += "<\xC3\xA9/>";
        doc += "<b>\x0C</b></a>";
        const std::string error = trace_parse(doc).error();
        // Past 4096 bytes the line was compacted away: counted from there.
        EXPECT_EQ(error, "21 'Illegal character' 1:" + std::to_string(count < 1000 ? 4 * count + 7 : 1527));
        // Reading in 7-byte pieces must give the same column, also where the line was compacted.
        TraceOptions o;
        o.pieceSize = 7;
        EXPECT_EQ(trace_parse(doc, o).error(), error);
    }
}

}  // namespace
