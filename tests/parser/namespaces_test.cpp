// Namespace scopes, declarations in and out of the attribute list, xml:
// attributes and prefix resolution.
#include <gtest/gtest.h>

#include <string>

#include "parser/namespaces.h"
#include "parser/element_stack.h"
#include "parser/parser_state.h"
#include "trace.h"

namespace {

constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;
constexpr unsigned NSDECL = DEFAULT | PF_NSDECL_ATTRIBUTES;

struct Case {
    const char *input;
    std::string expected;
    unsigned flags = DEFAULT;
};

TEST(Namespaces, Resolution) {
    const std::string X = XML_NAMESPACE;
    const std::string N = XMLNS_NAMESPACE;
    const Case cases[] = {
        {"<a xmlns='u'><b/></a>", "startDocument; start a {u}a; start b {u}b; end b {u}b; end a {u}a; endDocument"},
        {"<a><b/></a>", "startDocument; start a; start b; end b; end a; endDocument"},
        {"<p:a xmlns:p='u'/>", "startDocument; start p:a {u}a; end p:a {u}a; endDocument"},
        {"<a p:x='1' xmlns:p='u'/>", "startDocument; start a p:x='1' {u}x p=p; end a; endDocument"},
        {"<a xmlns='u' x='1'/>", "startDocument; start a {u}a x='1'; end a {u}a; endDocument"},
        {"<p:a/>", "startDocument; error(14); endDocument => 14 'Undefined namespace prefix 'p'' 1:7"},
        {"<a p:x='1'/>", "startDocument; error(14); endDocument => 14 'Undefined namespace prefix 'p'' 1:13"},
        {"<xml:a/>", "startDocument; error(4); endDocument => 4 'Invalid name' 1:9"},
        {"<a xmlns:p=''/>", "startDocument; error(19); endDocument => 19 'Invalid value for attribute 'xmlns:p'' 1:14"},
        {"<a xmlns='u'><b xmlns=''><c/></b><d/></a>",
         "startDocument; start a {u}a; start b; start c; end c; end b; start d {u}d; end d {u}d; end a {u}a; endDocument"},
        {"<a xmlns:p='u' xmlns:p='v'/>", "startDocument; error(15); endDocument => 15 'Duplicate attribute 'xmlns:p'' 1:27"},
        {"<a xmlns='u' xmlns='v'/>", "startDocument; error(15); endDocument => 15 'Duplicate attribute 'xmlns'' 1:23"},
        {"<a xml:space='keep'/>", "startDocument; error(19); endDocument => 19 'Invalid value for attribute 'xml:space'' 1:20"},
        {"<a p:x='1' q:x='2' xmlns:p='u' xmlns:q='u'/>", "startDocument; start a p:x='1' {u}x p=p q:x='2' {u}x p=q; end a; endDocument"},
        {"<a xmlns:p='u' b='1'/>", "startDocument; start a b='1'; end a; endDocument"},
        {"<a xmlns:p='u' xmlns='v' b='1'/>",
         ("startDocument; start a {v}a xmlns:p='u' {" + N + "} xmlns='v' {" + N + "} b='1'; end a {v}a; endDocument"),
         NSDECL},
        {"<a xml:lang='en' xml:id='i'/>",
         ("startDocument; start a xml:lang='en' {" + X + "}lang xml:id='i' {" + X + "}id; end a; endDocument")},
        {"<p:a xmlns:p='u'><p:b xmlns:p='v'/><p:c/></p:a>",
         "startDocument; start p:a {u}a; start p:b {v}b; end p:b {v}b; start p:c {u}c; end p:c {u}c; end p:a {u}a; endDocument"},
        {"<a:1b/>", "startDocument; error(4); endDocument => 4 'Invalid name' 1:4"},
        // Other prefixes bound to the two reserved names are taken as they
        // are; their attributes are in those namespaces all the same.
        {"<a xmlns:p='http://www.w3.org/2000/xmlns/' xmlns:q='http://www.w3.org/XML/1998/namespace' p:b='1' q:c='2'/>",
         ("startDocument; start a p:b='1' {" + N + "}b p=p q:c='2' {" + X + "}c p=q; end a; endDocument")},
        // A default namespace declared by a DTD default on tags without
        // attributes, undone at their end.
        {"<!DOCTYPE a [<!ATTLIST b xmlns CDATA 'v'>]><a xmlns='u'><b><c/></b><d/></a>",
         "startDocument; doctype(a|-|-|1); endDoctype; start a {u}a; start b {v}b; start c {v}c; end c {v}c; "
         "end b {v}b; start d {u}d; end d {u}d; end a {u}a; endDocument"},
        // Prefixes resolved again after xml: attributes, which bind no
        // prefix, and after a redeclaration and its end.
        {"<a xmlns:p='u'><p:b xml:space='preserve' p:x='1'/><p:c xml:lang='en'><p:d xmlns:p='v' p:y='2'/><p:e/></p:c></a>",
         ("startDocument; start a; start p:b {u}b xml:space='preserve' {" + X + "}space p:x='1' {u}x p=p; end p:b {u}b; "
          "start p:c {u}c xml:lang='en' {" + X + "}lang; start p:d {v}d p:y='2' {v}y p=p; end p:d {v}d; "
          "start p:e {u}e; end p:e {u}e; end p:c {u}c; end a; endDocument")},
        // Prefixes of eight bytes and longer (only the short ones are
        // cached), one the start of another.
        {"<abcdefgh:a xmlns:abcdefgh='u' xmlns:abcdefghi='v' abcdefghi:b='1' abcdefgh:c='2'><abcdefghi:d/></abcdefgh:a>",
         "startDocument; start abcdefgh:a {u}a abcdefghi:b='1' {v}b p=abcdefghi abcdefgh:c='2' {u}c p=abcdefgh; "
         "start abcdefghi:d {v}d; end abcdefghi:d {v}d; end abcdefgh:a {u}a; endDocument"},
        // Names that start with 'x' but declare nothing, beside ones that do.
        {"<a xmlns:xa='u' xmlns:xyz='v' xmlns:xmlnt='w' x='1' xa:b='2' xyz:c='3' xmlnt:d='4' xmlnsx='5' xmln='6'"
         " xml:lang='en'/>",
         ("startDocument; start a x='1' xa:b='2' {u}b p=xa xyz:c='3' {v}c p=xyz xmlnt:d='4' {w}d p=xmlnt xmlnsx='5'"
          " xmln='6' xml:lang='en' {" + X + "}lang; end a; endDocument")},
        {"<a xmlns:xy='u' xy:b='1' xy:b='2'/>", "startDocument; error(15); endDocument => 15 'Duplicate attribute 'xy:b'' 1:34"},
        // Without namespace processing declarations are ordinary attributes.
        {"<p:a xmlns:p='u' q:b='2'/>", "startDocument; start p:a xmlns:p='u' q:b='2'; end p:a; endDocument", PF_EXPAND_EXTERNAL},
        {"<a:1b/>", "startDocument; start a:1b; end a:1b; endDocument", PF_EXPAND_EXTERNAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trace(c.input, c.flags), c.expected);
        EXPECT_EQ(trace(c.input, c.flags, 3), c.expected);
    }
}

// The bindings in force while an element is read carry the xml: attributes
// and declarations of its ancestors; an element's end undoes its own.
TEST(Namespaces, ScopeCarriesXmlAttributes) {
    struct Seen {
        std::string log;
    };
    static Seen seen;
    seen.log.clear();
    XmlParser *parser = nullptr;
    ASSERT_TRUE(parser_create(&parser));
    parser->userData = parser;
    parser->events.onStartElement = [](void *u, const char *, const char *, const char *q, AttributeList *) {
        auto *p = static_cast<XmlParser *>(u);
        auto *f = static_cast<ElementFrame *>(stack_top(p->state->elements));
        auto show = [](const char *v) { return std::string(v ? v : "-"); };
        seen.log += std::string(q) + ":" + show(scope_lookup(p->state, "xml:lang")) + "," +
                    show(scope_lookup(p->state, "xml:space")) + "," + show(scope_lookup(p->state, "p")) + "," +
                    show(scope_lookup(p->state, "xmlns")) + (scope_declared_here(p->state, f, "xml:lang") ? ",own" : "") +
                    " ";
        return HANDLER_GO_ON;
    };
    std::string doc =
        "<a xml:lang='en' xmlns='d' xmlns:p='u'><b xml:space='preserve' xmlns:p='v' xmlns=''>"
        "<c xml:lang='fr'/><d/></b><e/></a>";
    struct Src {
        const std::string *s;
        bool done = false;
    } src{&doc};
    auto reader = [](char *dest, int wanted, int *delivered, void *source) {
        auto *s = static_cast<Src *>(source);
        int n = s->done ? 0 : static_cast<int>(s->s->size());
        if (n > wanted) n = wanted;
        std::memcpy(dest, s->s->data(), static_cast<size_t>(n));
        *delivered = n;
        s->done = true;
        return 1;
    };
    EXPECT_EQ(parser_parse(parser, reader, &src), 1);
    EXPECT_EQ(seen.log,
              "a:en,-,u,d,own b:en,preserve,v,- c:fr,preserve,v,-,own d:en,preserve,v,- e:en,-,u,d ");
    EXPECT_EQ(parser->state->nsScope, nullptr);
    parser_free(parser);
}

// Many declarations in force and deep nesting with a declaration on every
// level: memory and time stay linear.
TEST(Namespaces, ManyBindingsDeepNesting) {
    std::string doc = "<r";
    for (int i = 0; i < 5000; ++i) doc += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
    doc += ">";
    for (int i = 0; i < 5000; ++i) doc += "<p4999:e xml:lang='x' xmlns:q='" + std::to_string(i) + "'>";
    for (int i = 0; i < 5000; ++i) doc += "</p4999:e>";
    doc += "</r>";
    TraceResult r = trace_parse(doc);
    EXPECT_EQ(r.ok, 1) << r.error();
}

}  // namespace

namespace {

// Resolved prefixes are remembered between tags: a prefix bound again below,
// and back in force after that element ends, must resolve to the binding in
// force each time, for elements and attributes, short and long prefixes.
TEST(Namespaces, PrefixesBoundAgain) {
    const std::string longPrefix(20, 'l');
    const std::string doc = "<p:a xmlns:p='u1' xmlns:" + longPrefix + "='w1' p:x='1' " + longPrefix + ":y='2'>" +
                            "<p:b p:x='3'/><p:c xmlns:p='u2' p:x='4'><p:d p:x='5' xmlns:" + longPrefix + "='w2' " +
                            longPrefix + ":y='6'/></p:c><p:e p:x='7' " + longPrefix + ":y='8'/></p:a>";
    const std::string l = longPrefix;
    const std::string expected =
        "startDocument; start p:a {u1}a p:x='1' {u1}x p=p " + l + ":y='2' {w1}y p=" + l +
        "; start p:b {u1}b p:x='3' {u1}x p=p; end p:b {u1}b; start p:c {u2}c p:x='4' {u2}x p=p; start p:d {u2}d p:x='5' "
        "{u2}x p=p " + l + ":y='6' {w2}y p=" + l + "; end p:d {u2}d; end p:c {u2}c; start p:e {u1}e p:x='7' {u1}x p=p " + l +
        ":y='8' {w1}y p=" + l + "; end p:e {u1}e; end p:a {u1}a; endDocument";
    for (int piece : {0, 3}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(trace(doc, DEFAULT, piece), expected);
    }
}

}  // namespace
