// Attribute values: a value with nothing to replace is handed over from the
// input buffer, anything else is rebuilt; both must give the same values,
// errors and positions wherever the reads cut the tag, and values left in the
// buffer must survive the buffer moving while a long tag is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "trace.h"

namespace {

constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;

std::string events_of(const std::string &start) { return "startDocument; " + start + "; end a; endDocument"; }

// Each value is put behind a pad that moves it across the first 512-byte
// read, so that every one of its bytes once lies at the end of the buffer.
TEST(AttributeValues, AcrossTheFirstRead) {
    struct Case {
        const char *written;
        const char *value;
        const char *raw;  // under PF_RAW_ATTRIBUTE_VALUES, when it differs
    };
    const Case cases[] = {
        {"plain", "plain", nullptr},
        {"a\tb\nc d", "a b c d", "a\tb\nc d"},
        {"a\r\nb\rc", "a b c", "a\nb\nc"},
        {"x&amp;y&lt;&gt;&apos;&quot;", "x&y<>'\"", nullptr},
        {"&#x41;&#65;&#x20AC;&#128512;", "AA\xE2\x82\xAC\xF0\x9F\x98\x80", nullptr},
        {"&#9;&#10;&#13;", "\t\n\r", nullptr},
        {"&lt;\r\n&#x20AC;\t\"%\xC3\xA9\r", "< \xE2\x82\xAC \"%\xC3\xA9 ", "<\n\xE2\x82\xAC\t\"%\xC3\xA9\n"},
        {"\"%\xC3\xA9\xE2\x82\xAC", "\"%\xC3\xA9\xE2\x82\xAC", nullptr},
        {"u&undeclared;v", "uv", nullptr},
        {"a&amp;b&undeclared;c&#x3E;", "a&bc>", nullptr},
        {"", "", nullptr},
    };
    for (int k = 480; k <= 512; ++k) {
        const std::string pad(static_cast<size_t>(k), 'p');
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(k) + " " + c.written);
            const std::string doc = "<a p='" + pad + "' b='" + c.written + "'/>";
            EXPECT_EQ(trace(doc), events_of("start a p='" + pad + "' b='" + c.value + "'"));
            EXPECT_EQ(trace(doc, DEFAULT | PF_RAW_ATTRIBUTE_VALUES),
                      events_of("start a p='" + pad + "' b='" + (c.raw ? c.raw : c.value) + "'"));
            // The same between double quotes, with the quotes written in the
            // value swapped.
            if (std::string(c.written).find("&quot;") == std::string::npos) {
                const auto swapped = [](std::string v) {
                    for (char &ch : v) ch = ch == '"' ? '\'' : ch == '\'' ? '"' : ch;
                    return v;
                };
                const std::string doubled = "<a p=\"" + pad + "\" b=\"" + swapped(c.written) + "\"/>";
                EXPECT_EQ(trace(doubled), events_of("start a p='" + pad + "' b='" + swapped(c.value) + "'"));
            }
        }
    }
}

TEST(AttributeValues, ErrorsAcrossTheFirstRead) {
    struct Case {
        const char *written;
        const char *error;  // code and message; the position is that of the last byte `at`
        char at;
        int after;  // or that many bytes behind it
    };
    const Case cases[] = {
        {"x<y", "3 'Invalid token'", '<', 0},
        {"x&#0;y", "21 'Illegal character'", ';', 1},
        {"x&#x110000;y", "21 'Illegal character'", ';', 1},
        {"x&#xD800;y", "21 'Illegal character'", ';', 1},
        {"x&#;y", "3 'Invalid token'", ';', 0},
        {"x&#1a;y", "3 'Invalid token'", 'a', 0},
        {"x&amp y", "7 'Whitespace not allowed here'", ' ', 0},
        {"x\x01y", "21 'Illegal character'", '\x01', 0},
        {"x&amp;y<z", "3 'Invalid token'", '<', 0},
        {"&lt;\r\n\x01", "21 'Illegal character'", '\x01', 0},
        {"&gt;&#xD800;", "21 'Illegal character'", ';', 1},
    };
    for (int k = 480; k <= 512; ++k) {
        const std::string pad(static_cast<size_t>(k), 'p');
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(k) + " " + c.written);
            const std::string doc = "<a p='" + pad + "' b='" + c.written + "'/>";
            const size_t at = doc.rfind(c.at);
            const size_t lineEnd = doc.rfind('\n', at);
            const long line = 1 + std::count(doc.begin(), doc.begin() + static_cast<long>(at), '\n');
            const size_t column = (lineEnd == std::string::npos ? at + 1 : at - lineEnd) + static_cast<size_t>(c.after);
            const std::string expected = std::string(c.error) + " " + std::to_string(line) + ":" + std::to_string(column);
            EXPECT_EQ(trace_parse(doc).error(), expected);
            TraceOptions o;
            o.pieceSize = 3;
            EXPECT_EQ(trace_parse(doc, o).error(), expected);
        }
    }
    // The value never ends: the input does.
    EXPECT_EQ(trace_parse("<a b='" + std::string(600, 'v')).error(), "11 'Expected 'String'' 1:607");
}

// One tag far longer than the input buffer, whose values are partly left in
// the buffer and partly rebuilt, with declarations taken out of the list
// between them.
TEST(AttributeValues, TagLongerThanTheBuffer) {
    const std::string xmlns = " {http://www.w3.org/2000/xmlns/}";
    std::string tag = "<a xmlns:p='urn:p'";
    std::string expected = "start a";                        // declarations taken out
    std::string kept = "start a xmlns:p='urn:p'" + xmlns;  // PF_NSDECL_ATTRIBUTES
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        std::string written, reported;
        if (i % 3 == 0) {
            written = " p:v" + n + "='in\nplace " + n + "'";
            reported = " p:v" + n + "='in place " + n + "' {urn:p}v" + n + " p=p";
        } else if (i % 3 == 1) {
            written = " w" + n + "='&lt;" + n + "&#x3E;'";
            reported = " w" + n + "='<" + n + ">'";
        } else {
            tag += " xmlns:q" + n + "='urn:q" + n + "'";
            kept += " xmlns:q" + n + "='urn:q" + n + "'" + xmlns;
            written = " q" + n + ":x='" + n + "'";
            reported = " q" + n + ":x='" + n + "' {urn:q" + n + "}x p=q" + n;
        }
        tag += written;
        expected += reported;
        kept += reported;
    }
    const std::string doc = tag + "/>";
    EXPECT_EQ(trace(doc), events_of(expected));
    EXPECT_EQ(trace(doc, DEFAULT, 7), events_of(expected));
    EXPECT_EQ(trace(doc, DEFAULT | PF_NSDECL_ATTRIBUTES), events_of(kept));
}

TEST(AttributeValues, DtdNormalizationAndDefaults) {
    const std::string dtd = "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED r NMTOKENS #IMPLIED d CDATA 'x&lt;y'>]>";
    const std::string doc = dtd + "<a t='  one \n  two ' r=' &#32;a &amp;b  '/>";
    const std::string expected = "startDocument; doctype(a|-|-|1); endDoctype; start a t='one two' r='a &b' d='x<y'; "
                                 "end a; endDocument";
    for (int piece : {0, 1, 5}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(trace(doc, DEFAULT, piece), expected);
    }
}

TEST(AttributeValues, PositionsAfterValues) {
    // Lines and columns go on from the values before the error, whichever
    // way they were read.
    const std::string doc = "<a b='x\ny' c='&amp;\r\nz' d='1'\n e='2' d='3'/>";
    for (int piece : {0, 1, 2}) {
        SCOPED_TRACE(piece);
        TraceOptions o;
        o.pieceSize = piece;
        EXPECT_EQ(trace_parse(doc, o).error(), "15 'Duplicate attribute 'd'' 4:13");
    }
}

}  // namespace

namespace {

// Names of many lengths, in a tag short enough for the scan and in one long
// enough for the hash set; a repeated name is found in both, and names that
// differ in any one byte are not taken for each other. Then names that the
// short path leaves to the name reader.
TEST(AttributeValues, Names) {
    for (int count : {5, 40, 100}) {
        SCOPED_TRACE(count);
        std::string tag = "<a";
        std::string expected = "start a";
        for (int i = 0; i < count; ++i) {
            std::string name(static_cast<size_t>(1 + i % 37), 'n');
            name[static_cast<size_t>(i / 37 + i % 7) % name.size()] = static_cast<char>('A' + i / 7);
            tag += " " + name + "='" + std::to_string(i) + "'";
            expected += " " + name + "='" + std::to_string(i) + "'";
        }
        EXPECT_EQ(trace(tag + "/>"), events_of(expected));
        const std::string repeated = tag.substr(3, tag.find(' ', 3) - 3);
        const std::string doc = tag + " " + repeated + "/>";
        EXPECT_EQ(trace_parse(doc).error(), "15 'Duplicate attribute 'A'' 1:" + std::to_string(doc.size() - 1));
    }
    struct Case {
        const char *written;
        const char *value;
    };
    const Case cases[] = {
        {"<a xmlns:p='u' xmlns:p='v'/>", "startDocument; error(15); endDocument => 15 'Duplicate attribute 'xmlns:p'' 1:27"},
        {"<a xmlns='u' xmlns='v'/>", "startDocument; error(15); endDocument => 15 'Duplicate attribute 'xmlns'' 1:23"},
        {"<a p:b='1' xmlns:p='u' p:b='2'/>", "startDocument; error(15); endDocument => 15 'Duplicate attribute 'p:b'' 1:31"},
        {"<a \xC3\xA9='1' b\xC3\xA9='2' :c='3'/>", "startDocument; start a \xC3\xA9='1' b\xC3\xA9='2' :c='3'; end a; endDocument"},
        {"<a b\n=\n'1' c\t='2'/>", "startDocument; start a b='1' c='2'; end a; endDocument"},
        {"<a p:1='x'/>", "startDocument; error(4); endDocument => 4 'Invalid name' 1:6"},
        {"<a xmlns:b='u' b:c:d='1'/>", "startDocument; start a b:c:d='1' {u}c:d p=b; end a; endDocument"},
        {"<a xmlns:p='1' xmlns:pp='2' xmlns:q='3' xmlns:r='4' xmlns:s='5' p:a='' pp:a='' q:a='' r:a='' s:a='' pp:b='' s:b=''/>",
         "startDocument; start a p:a='' {1}a p=p pp:a='' {2}a p=pp q:a='' {3}a p=q r:a='' {4}a p=r s:a='' {5}a p=s pp:b='' {2}b p=pp s:b='' {5}b p=s; end a; endDocument"},
        {"<a xmlns:p='1' xmlns:pp='2' p:a='' pp:a='' z:a=''/>", "startDocument; error(14); endDocument => 14 'Undefined namespace prefix 'z'' 1:52"},
        {"<a xmlns:p='u' p:b='1' b='2' p:bb='3' pb='4'/>",
         "startDocument; start a p:b='1' {u}b p=p b='2' p:bb='3' {u}bb p=p pb='4'; end a; endDocument"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(trace(c.written), c.value);
    }
    // Defaults are added only for names the tag does not have, in a short
    // and in a long tag.
    std::string many;
    for (int i = 0; i < 12; ++i) many += " m" + std::to_string(i) + "='" + std::to_string(i) + "'";
    const std::string dtd = "<!DOCTYPE a [<!ATTLIST a d CDATA 'default' m11 CDATA 'no'>]>";
    EXPECT_EQ(trace(dtd + "<a d='x'/>"), "startDocument; doctype(a|-|-|1); endDoctype; start a d='x' m11='no'; end a; endDocument");
    std::string expected = "startDocument; doctype(a|-|-|1); endDoctype; start a";
    for (int i = 0; i < 12; ++i) expected += " m" + std::to_string(i) + "='" + std::to_string(i) + "'";
    EXPECT_EQ(trace(dtd + "<a" + many + "/>"), expected + " d='default'; end a; endDocument");
}

}  // namespace
