// Locations: parser_tag_location and parser_current_location, against the
// places that a plain search finds in the document's own bytes (its UTF-8
// form), with lines counted here from those bytes as XML 1.0 section 2.11
// ends them. (lxml's sourceline is no oracle for this: it gives the line
// where a start tag ends and counts no lone CR.)
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "parser/input_stream.h"
#include "parser/parser.h"

namespace {

constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;

struct Source {
    const std::string *text = nullptr;
    size_t at = 0;
    int pieceSize = 0;
};

int read_piece(char *dest, int wanted, int *delivered, void *source) {
    auto *s = static_cast<Source *>(source);
    size_t n = static_cast<size_t>(wanted);
    if (s->pieceSize > 0 && n > static_cast<size_t>(s->pieceSize)) n = static_cast<size_t>(s->pieceSize);
    if (n > s->text->size() - s->at) n = s->text->size() - s->at;
    std::memcpy(dest, s->text->data() + s->at, n);
    s->at += n;
    *delivered = static_cast<int>(n);
    return s->at == s->text->size() ? 1 : 0;
}

std::string show(ParserLocation l) { return std::to_string(l.offset) + ":" + std::to_string(l.line); }

// One parse; every external entity reads `external`.
struct Recording {
    XmlParser *parser = nullptr;
    std::string external;
    Source externalSource;
    // lineBase >= 0: at the XML declaration the line count is set to it and
    // offsetBase is added to the bytes counted, as if that much came before.
    long long lineBase = -1;
    long long offsetBase = 0;
    std::vector<std::string> starts, ends, errors;
    std::vector<std::string> tagsAtEnds;  // parser_tag_location in onEndElement
};

Recording *recording(void *u) { return static_cast<Recording *>(u); }

void parse(Recording &run, const std::string &input, unsigned flags, int pieceSize) {
    run.starts.clear();
    run.ends.clear();
    run.errors.clear();
    run.tagsAtEnds.clear();
    XmlParser *p = run.parser;
    p->userData = &run;
    p->flags = flags;
    p->events.onStartDocument = [](void *u) {
        // Nothing is left over from an earlier parse.
        EXPECT_EQ(show(parser_tag_location(recording(u)->parser)), "-1:0");
        return HANDLER_GO_ON;
    };
    p->events.onStartElement = [](void *u, const char *, const char *, const char *, AttributeList *) {
        recording(u)->starts.push_back(show(parser_tag_location(recording(u)->parser)));
        return HANDLER_GO_ON;
    };
    p->events.onEndElement = [](void *u, const char *, const char *, const char *) {
        recording(u)->ends.push_back(show(parser_current_location(recording(u)->parser)));
        recording(u)->tagsAtEnds.push_back(show(parser_tag_location(recording(u)->parser)));
        return HANDLER_GO_ON;
    };
    p->events.onOpenExternalEntity = [](void *u, Entity *, ExternalInput *input) {
        Recording *r = recording(u);
        r->externalSource.text = &r->external;
        r->externalSource.at = 0;
        input->source = &r->externalSource;
        input->reader = read_piece;
        return HANDLER_GO_ON;
    };
    p->events.onXmlDecl = [](void *u, const char *, const char *, const char *) {
        Recording *r = recording(u);
        if (r->lineBase >= 0) {
            r->parser->input->pos->line = static_cast<int>(r->lineBase);
            r->parser->input->discarded += r->offsetBase;
        }
        return HANDLER_GO_ON;
    };
    p->events.onError = [](XmlParser *parser) {
        recording(parser->userData)->errors.push_back(show(parser_current_location(parser)));
        return 0;
    };
    run.externalSource.pieceSize = pieceSize;
    Source source{&input, 0, pieceSize};
    (void)parser_parse(p, read_piece, &source);
}

// "offset:line" of each anchor, searched in text from where the one before
// was found; a '|' in an anchor marks the place, else it is its first byte.
std::vector<std::string> expected_locations(const std::string &text, const std::vector<std::string> &anchors) {
    std::vector<std::string> out;
    size_t from = 0;
    for (const std::string &a : anchors) {
        std::string plain = a;
        size_t mark = plain.find('|');
        if (mark == std::string::npos) mark = 0;
        else plain.erase(mark, 1);
        const size_t at = text.find(plain, from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "anchor not in the document: " << a;
            return out;
        }
        from = at;
        const size_t offset = at + mark;
        int line = 1;
        for (size_t i = 0; i < offset; ++i)
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
        out.push_back(std::to_string(offset) + ":" + std::to_string(line));
    }
    return out;
}

struct Case {
    std::string input;
    std::vector<std::string> anchors;  // one per event checked, in document order
    std::string form = {};             // the input's UTF-8 form when it differs
    std::string external = {};
};

enum class Seen { STARTS, ENDS, ERRORS, TAGS_AT_ENDS };

void check_cases(const std::vector<Case> &cases, Seen seen) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.size() > 200 ? c.input.substr(0, 200) + "..." : c.input);
        const auto expected = expected_locations(c.form.empty() ? c.input : c.form, c.anchors);
        Recording run;
        run.external = c.external;
        ASSERT_TRUE(parser_create(&run.parser));
        for (unsigned flags : {DEFAULT, DEFAULT | PF_TEXT_CHUNKS, DEFAULT | PF_PIECES}) {
            for (int piece : {0, 1, 7}) {
                SCOPED_TRACE("flags " + std::to_string(flags) + ", pieces of " + std::to_string(piece));
                parse(run, c.input, flags, piece);
                if (seen != Seen::ERRORS) {
                    EXPECT_EQ(run.errors, std::vector<std::string>{}) << run.parser->errorText;
                }
                const std::vector<std::string> &seenList = seen == Seen::STARTS ? run.starts
                                                           : seen == Seen::ENDS   ? run.ends
                                                           : seen == Seen::ERRORS ? run.errors
                                                                                  : run.tagsAtEnds;
                EXPECT_EQ(seenList, expected);
            }
        }
        parser_free(run.parser);
    }
}

std::string latin1_to_utf8(const std::string &s) {
    std::string out;
    for (unsigned char b : s) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Little-endian UTF-16 (width 2) or UCS-4 (width 4) form of an ASCII text.
std::string wide(const std::string &ascii, int width) {
    std::string s;
    for (char c : ascii) {
        s += c;
        s.append(static_cast<size_t>(width - 1), '\0');
    }
    return s;
}

// Far more text than the buffer keeps, so that it is compacted many times,
// in lines ended all three ways.
std::string long_text() {
    std::string s;
    for (int i = 0; i < 10000; ++i)
        s += "some text on a line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    return s;
}

TEST(Location, StartTags) {
    const std::string big = long_text();
    const std::string latin =
        "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>\xE9\xE9\r\n<b x='\xFF\n'/>\xE9<c/></a>";
    const std::string declaration = "<?xml version='1.0'\nencoding='UTF-8'?>";
    const std::string body = "\r\n<a>\xC3\xA9\n<b/></a>";
    const std::vector<Case> cases = {
        {"<a/>", {"<a"}},
        {"<a>\n<b/>\n\n<c>x</c>\n</a>", {"<a", "<b", "<c"}},
        {"<a>\r\n<b/>\r\n\r\n<c>x</c>\r\n</a>", {"<a", "<b", "<c"}},
        {"<a>\r<b/>\r\r<c>x</c>\r</a>", {"<a", "<b", "<c"}},
        // Tags and attribute values over several lines: the line of the '<'.
        {"<a\n  x='1\r\n2'\r y=\"\n\">\n<b\r\n/><c\tz='&#10;'\n\n/>\xE2\x82\xAC<d\n>t</d></a>", {"<a", "<b", "<c", "<d"}},
        {"<?xml version='1.0'?>\r\n<!-- c\n -->\n<?p d\r?>\r<a><![CDATA[\n]]><b/></a>", {"<a", "<b"}},
        // A byte-order mark is part of the document: the root is at 3.
        {"\xEF\xBB\xBF<a>\n<b/></a>", {"<a", "<b"}},
        {"\xEF\xBB\xBF<?xml version='1.0'?>\n<a/>", {"<a"}},
        // Elements from an entity's text are at the reference; the text's own
        // line ends are counted once, where the DTD holds them.
        {"<!DOCTYPE a [\n<!ENTITY e '<b>\n\n<c/></b>'>\n]>\n<a>x &e; <d/>&e;\n<f/></a>",
         {"<a", "&e;", "&e;", "<d", "&e;", "&e;", "<f"}},
        {"<!DOCTYPE a [<!ENTITY i '<i/>'><!ENTITY o '<o>\n&i;</o>&i;'>]><a>\r\n&o;<p/></a>",
         {"<a", "&o;", "&o;", "&o;", "<p"}},
        {"<!DOCTYPE a [<!ENTITY x SYSTEM 'x.xml'>]><a>\r\n&x;<z/></a>",
         {"<a", "&x;", "&x;", "<z"},
         {},
         "<?xml encoding='UTF-8'?>\n<e>\n<f/></e>"},
        // The buffer is compacted while text, a CDATA section, a comment and
        // an attribute value are read.
        {"<!DOCTYPE a [<!ENTITY e '<c/>'>]><a>" + big + "<b\n/>" + big + "&e;<![CDATA[" + big + "]]><!--" + big +
             "--><d x='" + big + "'/><f/></a>",
         {"<a", "<b", "&e;", "<d", "<f"}},
        // Other encodings count in their UTF-8 form.
        {latin, {"<a", "<b", "<c"}, latin1_to_utf8(latin)},
        {wide(declaration, 2) + body, {"<a", "<b"}, declaration + body},
        {wide(declaration, 4) + body, {"<a", "<b"}, declaration + body},
    };
    check_cases(cases, Seen::STARTS);
}

// parser_current_location after an end tag (in an entity: at the reference).
TEST(Location, AfterEndTags) {
    const std::string big = long_text();
    const std::vector<Case> cases = {
        {"<a>\r\n<b\n/>\r<c></c\n></a>", {"<b\n/>|", "</c\n>|", "</a>|"}},
        {"<!DOCTYPE a [<!ENTITY e '<b/>\n<c/>'>]><a>\n&e;" + big + "</a>", {"&e;", "&e;", "</a>|"}},
    };
    check_cases(cases, Seen::ENDS);
}

// parser_tag_location after its own start tag's events: the last start tag,
// while the buffer is compacted and after an entity's text that held it.
TEST(Location, LastStartTag) {
    const std::string big = long_text();
    const std::vector<Case> cases = {
        {"<!DOCTYPE a [<!ENTITY e '<b/>'>]><a><c>" + big + "</c>&e;" + big + "</a>", {"<c", "&e;", "&e;"}},
        {"<!DOCTYPE a [<!ENTITY i '<i/>'><!ENTITY o '<o>&i;</o>&t;'><!ENTITY t 'x&u;'><!ENTITY u 'y'>]>"
         "<a><c>&t;</c>&o;</a>",
         {"<c", "&o;", "&o;", "&o;"}},
    };
    check_cases(cases, Seen::TAGS_AT_ENDS);
}

// parser_current_location in onError: in an entity's text in content at the
// reference, in an attribute value's entity at the document's position.
TEST(Location, Errors) {
    const std::vector<Case> cases = {
        {"<!DOCTYPE a [<!ENTITY w '<b>'>]><a>\n&w;</a>", {"&w;"}},
        {"<!DOCTYPE a [<!ENTITY e '<b/>'><!ENTITY v 'x&#60;y'>]><a>&e;\n<c x='&v;'/></a>", {"&v;|"}},
    };
    check_cases(cases, Seen::ERRORS);
}

// The line count stops at INT_MAX and the offset is not cut to an int.
TEST(Location, Limits) {
    const long long base = 1LL << 32;
    for (int lineEnds : {1, 2, 3, 50}) {
        SCOPED_TRACE(lineEnds);
        const std::string input =
            "<?xml version='1.0'?>" + std::string(static_cast<size_t>(lineEnds), '\n') + "<a>\n</a>";
        Recording run;
        ASSERT_TRUE(parser_create(&run.parser));
        run.lineBase = INT_MAX - 3;
        run.offsetBase = base;
        parse(run, input, DEFAULT, 0);
        const long long line = std::min<long long>(run.lineBase + lineEnds + 1, INT_MAX);
        const long long offset = base + static_cast<long long>(input.find("<a"));
        EXPECT_EQ(run.starts, std::vector<std::string>{std::to_string(offset) + ":" + std::to_string(line)});
        const long long end = base + static_cast<long long>(input.size());
        EXPECT_EQ(run.ends, std::vector<std::string>{std::to_string(end) + ":" + std::to_string(INT_MAX)});
        parser_free(run.parser);
    }
}

}  // namespace
