// Document structure: text, tags, attributes, comments, CDATA, PIs,
// references and the top-level rules; each case also runs with the input
// delivered in small pieces.
#include <gtest/gtest.h>

#include <string>

#include "trace.h"

namespace {

// Parses small documents and compares the full trace with a written one, so a missing, extra or
// reordered event fails as surely as a wrong one. Each test hands its table to run_cases, which
// parses every input whole and then again in pieces of several sizes. Cases share no state, so
// rows can be added or moved freely. In the failing rows the error ends the content events, but
// endDocument still follows.
constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;

struct Case {
    const char *input;
    // Columns start at 1 and give the place where the parser noticed the error, which is often
    // just past the culprit: the unclosed "<a>" is reported at 1:4, one past its last character.
    const char *expected;  // events, then " => code 'message' line:column" after an error
    // A row that sets this replaces the whole set, so it has to repeat DEFAULT to keep namespaces
    // and external entities on.
    unsigned flags = DEFAULT;
};

// Takes a pointer and a count because the tables differ in length. The input is part of each
// failure message, since all rows fail at the same two lines.
void run_cases(const Case *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trace(c.input, c.flags), c.expected);
        // Different sizes put the cuts at different offsets. With 1, every "]]>", "\r\n" and
        // "&amp;" is split at each possible point, and the events and error positions must still
        // be the same as for the whole input.
        for (int piece : {1, 2, 3, 7}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(trace(c.input, c.flags, piece), c.expected);
        }
    }
}

// A run is reported as ws only if all of it is whitespace, references included: two spaces and
// "&#32;" make one ws of three, while a space and "&lt;" make chars. Literal "\r\n" and "\r"
// become "\n", but "&#13;&#10;" keeps both characters. Only a literal "]]>" is an error, so
// "]&#93;>" passes. In "]]]>" the first bracket is plain text, hence column 5 and not 4.
TEST(Markup, TextAndWhitespace) {
    const Case cases[] = {
        {"<a> x </a>", "startDocument; start a; chars( x ); end a; endDocument"},
        {"<a>  </a>", "startDocument; start a; ws(  ); end a; endDocument"},
        {"  \n<a/>\n ", "startDocument; start a; end a; endDocument"},
        {"<a>x &amp; y</a>", "startDocument; start a; chars(x & y); end a; endDocument"},
        {"<a>  &#32;</a>", "startDocument; start a; ws(   ); end a; endDocument"},
        {"<a> &lt;</a>", "startDocument; start a; chars( <); end a; endDocument"},
        {"<a>&gt;&lt;&amp;&apos;&quot;</a>", "startDocument; start a; chars(><&'\"); end a; endDocument"},
        {"<a>]]</a>", "startDocument; start a; chars(]]); end a; endDocument"},
        {"<a>]]></a>", "startDocument; start a; error(3); endDocument => 3 'Invalid token' 1:4"},
        {"<a>]]]></a>", "startDocument; start a; error(3); endDocument => 3 'Invalid token' 1:5"},
        {"<a>]>]&#93;></a>", "startDocument; start a; chars(]>]]>); end a; endDocument"},
        {"<a>a\r\nb\rc</a>", "startDocument; start a; chars(a\nb\nc); end a; endDocument"},
        {"<a>&#13;&#10;</a>", "startDocument; start a; ws(\r\n); end a; endDocument"},
        {"<a/>", "startDocument; start a; end a; endDocument"},
        {"<a><b/>t<c></c></a>", "startDocument; start a; start b; end b; chars(t); start c; end c; end a; endDocument"},
    };
    run_cases(cases, std::size(cases));
}

// Whitespace of a line feed and blanks before a tag, with the tag at every
// place around the sixteen bytes tested at once, and forms close to it that
// are not that: the run, and the line and column of an error behind it.
TEST(Markup, IndentationBeforeTags) {
    for (size_t blanks = 0; blanks <= 20; ++blanks) {
        for (const char blank : {' ', '\t'}) {
            std::string indent = "\n" + std::string(blanks, ' ');
            if (blanks > 0) indent[blanks] = blank;  // the last one
            SCOPED_TRACE(blanks);
            const std::string doc = "<a>" + indent + "<b>\x0C</b></a>";
            const std::string expected = "startDocument; start a; ws(" + indent + "); start b; error(21); endDocument" +
                                         " => 21 'Illegal character' 2:" + std::to_string(blanks + 4);
            EXPECT_EQ(trace(doc), expected);
            for (int piece : {1, 7}) EXPECT_EQ(trace(doc, DEFAULT, piece), expected);
        }
    }
    const Case cases[] = {
        {"<a>\n  x<b/></a>", "startDocument; start a; chars(\n  x); start b; end b; end a; endDocument"},
        {"<a>\n \r\n <b/></a>", "startDocument; start a; ws(\n \n ); start b; end b; end a; endDocument"},
        {"<a>\n\n <b/></a>", "startDocument; start a; ws(\n\n ); start b; end b; end a; endDocument"},
        {"<a>\n &#32;<b/></a>", "startDocument; start a; ws(\n  ); start b; end b; end a; endDocument"},
        {"<a>\n </a>", "startDocument; start a; ws(\n ); end a; endDocument"},
        {"\n <a/>", "startDocument; start a; end a; endDocument"},
    };
    run_cases(cases, std::size(cases));
}

// Text, references and CDATA outside the document element give 13, a second element 12, and a
// DOCTYPE after the element 3. Whitespace there passes without an event. In "<a/><b/>" the error
// comes at 1:9, after the second tag has been read, but no start b is reported. Empty input has no
// position at all, hence -1:-1, while two spaces end at 1:3.
TEST(Markup, TopLevelRules) {
    const Case cases[] = {
        {"", "startDocument; error(11); endDocument => 11 'Expected 'document element'' -1:-1"},
        {"  ", "startDocument; error(11); endDocument => 11 'Expected 'document element'' 1:3"},
        {"text<a/>", "startDocument; error(13); endDocument => 13 'Invalid at the top level of the document' 1:1"},
        {" x<a/>", "startDocument; error(13); endDocument => 13 'Invalid at the top level of the document' 1:2"},
        {"<a/>x", "startDocument; start a; end a; error(13); endDocument => 13 'Invalid at the top level of the document' 1:5"},
        {"&amp;<a/>", "startDocument; error(13); endDocument => 13 'Invalid at the top level of the document' 1:1"},
        {"<![CDATA[x]]><a/>", "startDocument; error(13); endDocument => 13 'Invalid at the top level of the document' 1:1"},
        {"<a/><b/>", "startDocument; start a; end a; error(12); endDocument => 12 'Only one top level element is allowed' 1:9"},
        {"</a>", "startDocument; error(5); endDocument => 5 'End tag 'a' was not expected here' 1:5"},
        {"<a>", "startDocument; start a; error(9); endDocument => 9 'Tag 'a' was not closed' 1:4"},
        {"<a><b>", "startDocument; start a; start b; error(9); endDocument => 9 'Tag 'b' was not closed' 1:7"},
        {"<a><b></a>", "startDocument; start a; start b; error(10); endDocument => 10 'Expected 'b', found 'a'' 1:11"},
        {"<!-- c --><?p d?><a/><!--e--><?q?>", "startDocument; comment( c ); pi(p|d); start a; end a; comment(e); pi(q|); endDocument"},
        {"<a/><!DOCTYPE a>", "startDocument; start a; end a; error(3); endDocument => 3 'Invalid token' 1:5"},
        {"<a", "startDocument; error(11); endDocument => 11 'Expected '>'' 1:3"},
        {"<", "startDocument; error(11); endDocument => 11 'Expected 'Name'' 1:2"},
    };
    run_cases(cases, std::size(cases));
}

TEST(Markup, Attributes) {
    const Case cases[] = {
        {"<a b='1' c=\"2\"/>", "startDocument; start a b='1' c='2'; end a; endDocument"},
        {"<a b = '1' >x</a >", "startDocument; start a b='1'; chars(x); end a; endDocument"},
        {"<a b='1' b='2'/>", "startDocument; error(15); endDocument => 15 'Duplicate attribute 'b'' 1:15"},
        {"<a b='1'c='2'/>", "startDocument; error(8); endDocument => 8 'Whitespace required' 1:9"},
        {"<a b='x&#10;y'/>", "startDocument; start a b='x\ny'; end a; endDocument"},
        {"<a b='x\ny\tz\r\nw'/>", "startDocument; start a b='x y z w'; end a; endDocument"},
        {"<a b='x\ny\tz\r\nw'/>", "startDocument; start a b='x\ny\tz\nw'; end a; endDocument", DEFAULT | PF_RAW_ATTRIBUTE_VALUES},
        {"<a b='<'/>", "startDocument; error(3); endDocument => 3 'Invalid token' 1:7"},
        {"<a b='&lt;&#x41;&quot;'/>", "startDocument; start a b='<A\"'; end a; endDocument"},
        {"<a b='x&e;y'/>", "startDocument; start a b='xy'; end a; endDocument"},
        {"<a b='x&e;y'/>", "startDocument; error(6); endDocument => 6 'Reference to undefined entity 'e'' 1:11", DEFAULT | PF_UNDEFINED_ENTITY_ERROR},
        {"<a b='x&e;y'/>", "startDocument; start a b='x&e;y'; end a; endDocument", DEFAULT | PF_NO_ENTITY_EXPANSION},
        {"<a b/>", "startDocument; error(4); endDocument => 4 'Invalid name' 1:5"},
        {"<a b />", "startDocument; error(11); endDocument => 11 'Expected '='' 1:6"},
        {"<a b=1/>", "startDocument; error(11); endDocument => 11 'Expected 'String'' 1:6"},
        {"<a b='1/>", "startDocument; error(11); endDocument => 11 'Expected 'String'' 1:10"},
        {"<a / >", "startDocument; error(7); endDocument => 7 'Whitespace not allowed here' 1:5"},
        {"<a b='1'/ >", "startDocument; error(7); endDocument => 7 'Whitespace not allowed here' 1:10"},
        {"<a b='1'>\x0C</a>", "startDocument; start a b='1'; error(21); endDocument => 21 'Illegal character' 1:10"},
        {"< a/>", "startDocument; error(7); endDocument => 7 'Whitespace not allowed here' 1:2"},
        {"<a!/>", "startDocument; error(4); endDocument => 4 'Invalid name' 1:3"},
    };
    run_cases(cases, std::size(cases));
}

// Inside a comment "--" must be followed by ">": a space there gives 7, another character 11.
// CDATA ends at the first "]]>", so of the four brackets in "]]]]>" two are content, and its
// whitespace is reported as chars, never ws. PI data loses the whitespace before it but keeps what
// follows, and a "?" without ">" belongs to the data. The target "XML" is refused in capitals too,
// and a declaration after a leading space gives the same error 18.
TEST(Markup, CommentsCdataPis) {
    const Case cases[] = {
        {"<a><!---->", "startDocument; start a; comment(); error(9); endDocument => 9 'Tag 'a' was not closed' 1:11"},
        {"<!-- a -- b --><a/>", "startDocument; error(7); endDocument => 7 'Whitespace not allowed here' 1:10"},
        {"<!-- a --b --><a/>", "startDocument; error(11); endDocument => 11 'Expected '>'' 1:10"},
        {"<!-- a - b -><a/>", "startDocument; error(11); endDocument => 11 'Expected '-->'' 1:18"},
        {"<a><![CDATA[]]></a>", "startDocument; start a; startCdata; endCdata; end a; endDocument"},
        {"<a><![CDATA[ <&]]]]></a>", "startDocument; start a; startCdata; chars( <&]]); endCdata; end a; endDocument"},
        {"<a><![CDATA[  ]]></a>", "startDocument; start a; startCdata; chars(  ); endCdata; end a; endDocument"},
        {"<a><![CDATA[x]]</a>", "startDocument; start a; startCdata; error(11); endDocument => 11 'Expected ']]>'' 1:20"},
        {"<?pi   data here ?><a/>", "startDocument; pi(pi|data here ); start a; end a; endDocument"},
        {"<?pi?><a/>", "startDocument; pi(pi|); start a; end a; endDocument"},
        {"<?pi ?><a/>", "startDocument; pi(pi|); start a; end a; endDocument"},
        {"<?pi x?y>z?><a/>", "startDocument; pi(pi|x?y>z); start a; end a; endDocument"},
        {"<?XML x?><a/>", "startDocument; error(18); endDocument => 18 'Invalid xml declaration' 1:7"},
        {" <?xml version='1.0'?><a/>", "startDocument; error(18); endDocument => 18 'Invalid xml declaration' 1:8"},
        {"<? x?><a/>", "startDocument; error(7); endDocument => 7 'Whitespace not allowed here' 1:3"},
        {"<?pi x", "startDocument; error(11); endDocument => 11 'Expected '?>'' 1:7"},
    };
    run_cases(cases, std::size(cases));
}

// Character references join the text around them, but an undefined entity splits it: "x&u;y" gives
// chars, skipped, chars. In an attribute value the same entity would vanish without an event.
// Numbers are judged once the ";" is read, so "&#0;" at columns 4 to 7 fails at 8, while "&#x;"
// fails on the ";" itself for want of a digit. The twenty nines exceed 64 bits and must not wrap
// round to a legal character.
TEST(Markup, References) {
    const Case cases[] = {
        {"<a>&undeclared;</a>", "startDocument; start a; skipped(undeclared); end a; endDocument"},
        {"<a>x&u;y</a>", "startDocument; start a; chars(x); skipped(u); chars(y); end a; endDocument"},
        {"<a>&undeclared;</a>", "startDocument; start a; error(6); endDocument => 6 'Reference to undefined entity 'undeclared'' 1:16", DEFAULT | PF_UNDEFINED_ENTITY_ERROR},
        {"<a>&e;</a>", "startDocument; start a; chars(&e;); end a; endDocument", DEFAULT | PF_NO_ENTITY_EXPANSION},
        {"<a>&#x41;&#65;&#9;</a>", "startDocument; start a; chars(AA\t); end a; endDocument"},
        {"<a>&#x;</a>", "startDocument; start a; error(3); endDocument => 3 'Invalid token' 1:7"},
        {"<a>&#0;</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:8"},
        {"<a>&#x110000;</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:14"},
        {"<a>&#xD800;</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:12"},
        {"<a>&#99999999999999999999;</a>", "startDocument; start a; error(21); endDocument => 21 'Illegal character' 1:27"},
        {"<a>&#x1F600;</a>", "startDocument; start a; chars(\xF0\x9F\x98\x80); end a; endDocument"},
        {"<a>& x;</a>", "startDocument; start a; error(7); endDocument => 7 'Whitespace not allowed here' 1:5"},
        {"<a>&x y;</a>", "startDocument; start a; error(7); endDocument => 7 'Whitespace not allowed here' 1:6"},
        {"<a>&</a>", "startDocument; start a; error(4); endDocument => 4 'Invalid name' 1:5"},
    };
    run_cases(cases, std::size(cases));
}

}  // namespace
