// The XPath transform's and XPath Filter 2.0's node-set parts, driven by the
// project's parser as a run drives them, against libxml2's own XPath
// evaluation of the same expression for every node of the document. here()
// is not libxml2's: there it is written as the path (//*)[k] to the XPath
// element, which by its definition is the node here() returns.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "parser/parser.h"
#include "sig/id_table.h"
#include "c14n/c14n.h"
#include "c14n/owners.h"
#include "sig/model.h"
#include "sig/node_set.h"
#include "sig/xpath.h"

namespace {

constexpr const char *DSIG = "http://www.w3.org/2000/09/xmldsig#";

// Ordinals: r 1, ext:UBLExtensions 2, ext:UBLExtension 3, x 4,
// dsig:Signature 5, dsig:SignedInfo 6, dsig:Reference 7, dsig:Transforms 8,
// dsig:Transform 9, dsig:XPath 10, dsig:DigestValue 11, e 12, f 13,
// dsig:Signature 14, dsig:SignedInfo 15, g 16.
const char DOC[] =
    "<!DOCTYPE r [<!ATTLIST e Id ID #IMPLIED><!ATTLIST g Id ID #IMPLIED>]>\n"
    "<?top data?><!--top-->\n"
    "<r xmlns=\"urn:d\" xmlns:ext=\"urn:ext\" xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\" v=\"2\">"
    "<ext:UBLExtensions><ext:UBLExtension><x a=\"1\">t<!--c--></x>"
    "<dsig:Signature><dsig:SignedInfo><dsig:Reference URI=\"\"><dsig:Transforms><dsig:Transform>"
    "<dsig:XPath>x</dsig:XPath></dsig:Transform></dsig:Transforms><dsig:DigestValue>d</dsig:DigestValue>"
    "</dsig:Reference></dsig:SignedInfo></dsig:Signature></ext:UBLExtension></ext:UBLExtensions>\n"
    "<e Id=\"notaries\" a=\"1.5\" b=\" 3 \"><!--c--><?p d?>text<f xmlns=\"\" xmlns:p=\"urn:p\" p:a=\"x\">u</f></e>\n"
    "<dsig:Signature><dsig:SignedInfo>s<?q?></dsig:SignedInfo></dsig:Signature><g Id=\"g1\"/></r>\n<?end?>";
constexpr int XPATH_ORDINAL = 10;

const std::vector<std::pair<std::string, std::string>> NAMESPACES = {
    {"dsig", DSIG}, {"ext", "urn:ext"}, {"cac", "urn:cac"}, {"d", "urn:d"}, {"p", "urn:p"}, {"", "urn:d"}};

// here() as the scan describes it: the XPath element's ancestors, nearest first.
SigXPath xpath_of(const std::string &expression, const std::string &filter = "") {
    SigXPath x;
    x.expression = expression;
    x.filter = filter;
    x.namespaces = NAMESPACES;
    x.ordinal = XPATH_ORDINAL;
    x.ancestors = {{DSIG, "Transform", 9}, {DSIG, "Transforms", 8}, {DSIG, "Reference", 7},
                   {DSIG, "SignedInfo", 6}, {DSIG, "Signature", 5}, {"urn:ext", "UBLExtension", 3},
                   {"urn:ext", "UBLExtensions", 2}, {"urn:d", "r", 1}};
    return x;
}

// --- our side: the parser drives a part as a run does ----------------------

struct Drive {
    NodeSetPart *part = nullptr;
    IdTable *ids = nullptr;  // filled instead, when not null
    int ordinal = 0;
    int depth = 0;
    std::vector<unsigned> bits;  // by ordinal - 1
    bool refused = false;        // the run stopped there, as a run does
};

int read_string(char *dest, int wanted, int *delivered, void *source) {
    auto *s = static_cast<std::string_view *>(source);
    const size_t n = std::min(s->size(), static_cast<size_t>(wanted));
    std::memcpy(dest, s->data(), n);
    *s = s->substr(n);
    *delivered = static_cast<int>(n);
    return s->empty() ? 1 : 0;
}

void parse_with(Drive *d, std::string_view doc) {
    std::unique_ptr<XmlParser, void (*)(XmlParser *)> parser(parser_create(nullptr), parser_free);
    ASSERT_NE(parser, nullptr);
    parser->flags |= PF_NAMESPACES | PF_NSDECL_ATTRIBUTES;
    parser->userData = d;
    parser->events.onStartElement = [](void *user, const char *nsUri, const char *localName, const char *qName,
                                       AttributeList *attributes) {
        auto *d = static_cast<Drive *>(user);
        ++d->ordinal;
        ++d->depth;
        if (d->ids != nullptr) {
            for (int i = 0; i < attributes->count; ++i) {
                const auto *a = static_cast<const Attribute *>(stack_at(attributes, i));
                if (std::strcmp(a->qName, "Id") == 0)
                    d->ids->note(a->value, d->ordinal);
            }
            return HANDLER_GO_ON;
        }
        const NodeElement e{nsUri, localName, qName, attributes, d->ordinal, d->depth};
        d->bits.push_back(d->part->start(e));
        d->refused = (d->bits.back() & NODE_REFUSED) != 0;
        return d->refused ? HANDLER_STOP : HANDLER_GO_ON;
    };
    parser->events.onEndElement = [](void *user, const char *, const char *, const char *) {
        auto *d = static_cast<Drive *>(user);
        --d->depth;
        if (d->ids == nullptr)
            d->part->end();
        return HANDLER_GO_ON;
    };
    ASSERT_TRUE(parser_parse(parser.get(), read_string, &doc) == 1 || d->refused) << parser->errorText;
}

IdTable ids_of(const std::string &doc) {
    IdTable ids;
    Drive d;
    d.ids = &ids;
    parse_with(&d, doc);
    ids.seal();
    return ids;
}

struct Verdicts {
    unsigned root = 0;
    std::vector<unsigned> elements;
};

// The part's verdicts as the references make them: a first run, that stops
// at a refusal, to settle what the part assumes where it does, then the run.
Verdicts run_part(NodeSetPart &part, const std::string &doc) {
    Verdicts v;
    auto run = [&]() {
        Drive d;
        d.part = &part;
        v.root = part.root_content();
        parse_with(&d, doc);
        v.elements = d.bits;
        return !d.refused;
    };
    if (part.may_rerun()) {
        if (!run())
            return v;
        (void)part.rerun();
    }
    run();
    return v;
}

// --- libxml2's side -----------------------------------------------------------

struct Libxml2 {
    xmlDocPtr doc = nullptr;
    xmlXPathContextPtr context = nullptr;
    std::vector<xmlNodePtr> elements;  // by ordinal - 1

    explicit Libxml2(const std::string &text) {
        doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_DTDATTR | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        context = doc != nullptr ? xmlXPathNewContext(doc) : nullptr;
        if (context == nullptr)
            return;
        for (const auto &[prefix, uri] : NAMESPACES) {
            if (!prefix.empty())
                xmlXPathRegisterNs(context, BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());
        }
        collect(xmlDocGetRootElement(doc));
    }
    ~Libxml2() {
        xmlXPathFreeContext(context);
        xmlFreeDoc(doc);
    }
    void collect(xmlNodePtr n) {
        for (; n != nullptr; n = n->next) {
            if (n->type == XML_ELEMENT_NODE) {
                elements.push_back(n);
                collect(n->children);
            }
        }
    }
    // The expression's number with node as context.
    double number(xmlNodePtr node, const std::string &expression) {
        xmlXPathObjectPtr o = xmlXPathNodeEval(node, BAD_CAST expression.c_str(), context);
        EXPECT_NE(o, nullptr) << expression;
        const double n = o != nullptr ? xmlXPathCastToNumber(o) : -1;
        xmlXPathFreeObject(o);
        return n;
    }
    xmlXPathObjectPtr nodes(const std::string &expression) {
        xmlXPathObjectPtr o = xmlXPathNodeEval(reinterpret_cast<xmlNodePtr>(doc), BAD_CAST expression.c_str(), context);
        EXPECT_TRUE(o != nullptr && o->type == XPATH_NODESET) << expression;
        return o;
    }
};

// here() as libxml2 can read it.
std::string for_libxml2(std::string expression) {
    const std::string here = "(//*)[" + std::to_string(XPATH_ORDINAL) + "]";
    for (size_t at; (at = expression.find("here()")) != std::string::npos;)
        expression.replace(at, 6, here);
    return expression;
}

// What the part must answer, by libxml2: per element the element's own
// verdict, then for each kind of child present whether those children are in
// (all of them or none: the part answers per kind); an element in without
// its attributes or namespace nodes says so; refused when those are in
// without their element.
struct Expected {
    unsigned bits;
    unsigned known;  // the bits that children present decide
};

Expected expected_for(Libxml2 &x, xmlNodePtr node, const std::string &expression, bool root) {
    const std::string test = "[boolean(" + for_libxml2(expression) + ")]";
    Expected e{0, NODE_COMMENT | NODE_PI};
    struct Kind {
        const char *step;
        unsigned bit;
    };
    const Kind kinds[] = {{"text()", NODE_TEXT}, {"comment()", NODE_COMMENT}, {"processing-instruction()", NODE_PI}};
    for (const Kind &k : kinds) {
        const double all = x.number(node, std::string("count(") + k.step + ")");
        const double in = x.number(node, std::string("count(") + k.step + test + ")");
        EXPECT_TRUE(in == 0 || in == all) << "children of one kind part: " << k.step;
        if (all > 0 && in == all)
            e.bits |= k.bit;
        if (all == 0)
            e.known &= ~k.bit;
    }
    if (root)
        return e;
    e.known |= NODE_ELEMENT | NODE_TEXT;
    if (x.number(node, "count(self::node()" + test + ")") == 1)
        e.bits |= NODE_ELEMENT;
    if (x.number(node, "count(text())") == 0)
        e.known &= ~NODE_TEXT;
    const bool self = (e.bits & NODE_ELEMENT) != 0;
    struct Axis {
        const char *step;
        unsigned without;
    };
    for (const Axis axis : {Axis{"@*", NODE_WITHOUT_ATTRIBUTES}, Axis{"namespace::*", NODE_WITHOUT_NAMESPACES}}) {
        const double all = x.number(node, std::string("count(") + axis.step + ")");
        const double in = x.number(node, std::string("count(") + axis.step + test + ")");
        // In without their element, or some of them only: not rendered.
        if ((!self && in > 0) || (in > 0 && in < all))
            return {NODE_REFUSED, NODE_REFUSED};
        if (self && all > 0) {
            e.known |= axis.without;
            if (in == 0)
                e.bits |= axis.without;
        }
    }
    return e;
}

void expect_agrees(const Verdicts &ours, const std::vector<Expected> &expected, const Expected &root) {
    EXPECT_EQ(ours.root & root.known, root.bits & root.known) << "root's children";
    ASSERT_LE(ours.elements.size(), expected.size());
    if (ours.elements.size() < expected.size()) {
        ASSERT_FALSE(ours.elements.empty());
        EXPECT_EQ(expected[ours.elements.size() - 1].bits, NODE_REFUSED) << "stopped at " << ours.elements.size();
    }
    for (size_t i = 0; i < ours.elements.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i + 1));
        if (expected[i].bits == NODE_REFUSED) {
            EXPECT_TRUE(ours.elements[i] & NODE_REFUSED);
            continue;
        }
        EXPECT_EQ(ours.elements[i] & (expected[i].known | NODE_REFUSED), expected[i].bits & expected[i].known);
    }
}

TEST(XPathTransform, VerdictsAgreeWithLibxml2) {
    const char *expressions[] = {
        "not(ancestor-or-self::dsig:Signature)",
        "not(ancestor-or-self::ext:UBLExtensions)",
        "not(//ancestor-or-self::ext:UBLExtensions)",  // some exists: the empty node-set
        "not(//ancestor-or-self::cac:Signature)",      // none exists: every node
        "count(ancestor-or-self::dsig:Signature | here()/ancestor::dsig:Signature[1]) > "
        "count(ancestor-or-self::dsig:Signature)",
        " count( ancestor-or-self :: dsig:Signature|here() / ancestor :: dsig:Signature [ 1 ] )>count(\n"
        "ancestor-or-self::dsig:Signature)and(not(self :: and)) ",  // the lexer's spaces and names
        "ancestor-or-self::dsig:SignedInfo and count(ancestor-or-self::dsig:Reference | "
        "here()/ancestor::dsig:Reference[1]) > count(ancestor-or-self::dsig:Reference) or "
        "count(ancestor-or-self::node() | id('notaries')) = count(ancestor-or-self::node())",
        "ancestor-or-self::e",
        "ancestor-or-self::p:* or parent::d:e or ancestor-or-self::f",
        "self::text()",
        "self::text() or self::comment()",
        "not(self::processing-instruction()) and not(parent::dsig:SignedInfo)",
        "@Id='notaries'",
        "@Id='notaries' and //cac:Signature",  // refused only if some cac:Signature existed
        "@Id='notaries' or //cac:Signature",
        "@Id='notaries' and //dsig:DigestValue",
        "@a = 1 or @a < 2 and @v >= '2'",
        "@b = 3 or @p:a != 'y'",
        "count(ancestor::node()) >= 4",
        "count(. | ..) = 2 and count(ancestor::*[1] | parent::node() | ancestor-or-self::d:r) <= 2",
        "count(ancestor-or-self::node() | /) = count(ancestor-or-self::node())",
        "count(ancestor-or-self::*[1] | ancestor::dsig:*[1] | here()) = 3",
        "count(id('g1') | ancestor-or-self::d:g | ancestor::ext:*) > 1",
        // id() splits its string at white space (libxml2 loses the first
        // token after white space that leads: none leads here).
        "count(id('g1\tnotaries nothing ') | ancestor-or-self::node()) > count(ancestor-or-self::node())",
        "//dsig:XPath and not(/descendant::cac:Signature) or self::comment()",
        "boolean(id('nothing')) = false() and not(ancestor::x)",
        "true() and not(false()) and -1 = -(1) and '' != 0",
        "ancestor-or-self::ext:UBLExtension = true()",
        "self::node()",
        "..",
    };
    const IdTable ids = ids_of(DOC);
    Libxml2 x(DOC);
    ASSERT_NE(x.context, nullptr);
    for (const char *expression : expressions) {
        SCOPED_TRACE(expression);
        std::string why;
        const auto part = xpath_transform_part(xpath_of(expression), ids, &why);
        ASSERT_NE(part, nullptr) << why;
        std::vector<Expected> expected;
        for (xmlNodePtr e : x.elements)
            expected.push_back(expected_for(x, e, expression, false));
        expect_agrees(run_part(*part, DOC), expected,
                      expected_for(x, reinterpret_cast<xmlNodePtr>(x.doc), expression, true));
    }
}

// here() by its definition (the XPath element) and the enveloped signature
// idiom: every node but those of the signature around the XPath element.
TEST(XPathTransform, HereIsTheXPathElement) {
    const IdTable ids = ids_of(DOC);
    std::string why;
    const auto part = xpath_transform_part(
        xpath_of("count(ancestor-or-self::dsig:Signature | here()/ancestor::dsig:Signature[1]) > "
                 "count(ancestor-or-self::dsig:Signature)"),
        ids, &why);
    ASSERT_NE(part, nullptr) << why;
    const Verdicts v = run_part(*part, DOC);
    const std::vector<unsigned> outside = {1, 2, 3, 4, 12, 13, 14, 15, 16};
    ASSERT_EQ(v.elements.size(), 16u);
    for (int ordinal = 1; ordinal <= 16; ++ordinal) {
        SCOPED_TRACE(ordinal);
        const bool in = std::find(outside.begin(), outside.end(), ordinal) != outside.end();
        EXPECT_EQ(v.elements[static_cast<size_t>(ordinal - 1)], in ? NODE_ELEMENT | NODE_CONTENT : 0u);
    }
    EXPECT_EQ(v.root, NODE_COMMENT | NODE_PI);
}

TEST(XPathTransform, RefusesWhatItCannotAnswer) {
    IdTable ids;
    ids.note("dup", 2);
    ids.note("dup", 3);
    ids.seal();
    const std::string deep = std::string(40, '(') + "true()" + std::string(40, ')');
    const std::string longOne = "true()" + std::string(4100, ' ');
    const struct {
        std::string expression;
        const char *why;
    } cases[] = {
        {"1 + 2", "arithmetic"},
        {"$v", "variables"},
        {"following::x", "axis"},
        {"ancestor::dsig:a/dsig:b", "more than one step"},
        {"string(.)", "function string()"},
        {"ancestor::q:x", "prefix q not bound"},
        {"ancestor::dsig:x[2]", "[1]"},
        {"ancestor::dsig:x[@a]", "predicate"},
        {"count(//dsig:x)", "count() of an absolute path"},
        {"ancestor::dsig:x = 'a'", "string-values"},
        {"self::processing-instruction('t')", "target"},
        {"id('dup')", "more than one element"},
        {"id('x dup')", "more than one element"},
        {std::string(200, '-') + "1", "nested too deeply"},
        {"not(true()" + std::string(130, '|') + ")", "at"},
        {[] { std::string s = "true()"; for (int i = 0; i < 300; ++i) s += " or true()"; return s; }(), "too long"},
        {"'open", "at"},
        {"//dsig:a/dsig:b", "absolute path"},
        {"@*", "@name"},
        {deep, "nested too deeply"},
        {longOne, "longer than"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        std::string why;
        EXPECT_EQ(xpath_transform_part(xpath_of(c.expression), ids, &why), nullptr);
        EXPECT_EQ(why.rfind("unsupported XPath expression \"" + c.expression + "\" (", 0), 0u) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The scan's ancestors of an XPath element may stop at its Signature: a
// path from here() that needs more is refused, one answered below it stands.
TEST(XPathTransform, HereBeyondTheAncestorsKnown) {
    const IdTable ids = ids_of(DOC);
    const struct {
        const char *expression;
        bool supported;
    } cases[] = {
        {"count(here()/ancestor::dsig:Signature[1] | self::node()) = 1", true},
        {"count(here()/parent::dsig:Transform) = 1", true},
        {"count(here()/ancestor::ext:UBLExtensions[1]) = 1", false},
        {"count(here()/ancestor::node()) = 1", false},
        {"count(here()/ancestor::dsig:Reference[2]) = 1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        SigXPath x = xpath_of(c.expression);
        x.ancestors.resize(5);  // up to dsig:Signature, ordinal 5
        std::string why;
        const auto part = xpath_transform_part(x, ids, &why);
        EXPECT_EQ(part != nullptr, c.supported) << why;
        if (!c.supported) {
            EXPECT_NE(why.find("ancestors above those the signature shows"), std::string::npos) << why;
        }
    }
}

// --- XPath Filter 2.0 -------------------------------------------------------

// The recommendation's definition, over libxml2's node-sets: a node is in a
// filter when it or an ancestor is in the filter's node-set; the filters
// fold in order from the whole document.
TEST(Filter2, VerdictsAgreeWithLibxml2) {
    using Filters = std::vector<std::pair<const char *, const char *>>;
    const Filters cases[] = {
        {{"subtract", "/descendant::dsig:Signature"}},
        {{"intersect", "id(\"notaries\")"}, {"union", "//dsig:SignedInfo"}},
        {{"intersect", "id('g1 nothing notaries')"}, {"subtract", "//f"}},
        {{"intersect", "/"}, {"subtract", "here()/ancestor::dsig:Signature[1]"}, {"union", "//x | id('g1')"}},
        {{"union", "//x"}},
        {{"intersect", "/descendant-or-self::ext:UBLExtension | //e"}, {"subtract", "//x | //f"}},
        {{"subtract", "/"}, {"union", "here()/ancestor-or-self::dsig:Transforms[1]"}},
        {{"intersect", "//cac:Signature"}},
    };
    const IdTable ids = ids_of(DOC);
    Libxml2 x(DOC);
    ASSERT_NE(x.context, nullptr);
    for (const Filters &filters : cases) {
        std::vector<SigXPath> xpaths;
        std::string trace;
        std::vector<xmlXPathObjectPtr> sets;
        for (const auto &[filter, expression] : filters) {
            xpaths.push_back(xpath_of(expression, filter));
            trace += std::string(filter) + " " + expression + "; ";
            sets.push_back(x.nodes(for_libxml2(expression)));
        }
        SCOPED_TRACE(trace);
        std::string why;
        const auto part = filter2_part(xpaths, ids, &why);
        ASSERT_NE(part, nullptr) << why;
        EXPECT_FALSE(part->may_rerun());
        auto in = [&](xmlNodePtr node) {
            bool z = true;
            for (size_t i = 0; i < filters.size(); ++i) {
                bool inside = false;
                for (xmlNodePtr n = node; n != nullptr && !inside; n = n->parent)
                    inside = sets[i] != nullptr && xmlXPathNodeSetContains(sets[i]->nodesetval, n);
                const std::string op = filters[i].first;
                z = op == "intersect" ? z && inside : op == "subtract" ? z && !inside : z || inside;
            }
            return z;
        };
        const Verdicts v = run_part(*part, DOC);
        EXPECT_EQ(v.root, in(reinterpret_cast<xmlNodePtr>(x.doc)) ? NODE_COMMENT | NODE_PI : 0u);
        ASSERT_EQ(v.elements.size(), x.elements.size());
        for (size_t i = 0; i < x.elements.size(); ++i)
            EXPECT_EQ(v.elements[i], in(x.elements[i]) ? NODE_ELEMENT | NODE_CONTENT : 0u) << "element " << i + 1;
        for (xmlXPathObjectPtr s : sets)
            xmlXPathFreeObject(s);
    }
}

TEST(Filter2, RefusesWhatItCannotAnswer) {
    const IdTable ids = ids_of(DOC);
    const struct {
        const char *filter;
        const char *expression;
        const char *why;
    } cases[] = {
        {"intersect", "ancestor::dsig:Signature", "a filter other than"},
        {"subtract", "//x/y", "a filter other than"},
        {"union", "count(/)", "other than a node-set"},
        {"union", "q:x", "a filter other than"},
        {"Intersect", "/", "Filter \"Intersect\""},
        {"", "/", "Filter \"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        std::string why;
        EXPECT_EQ(filter2_part({xpath_of("/", "union"), xpath_of(c.expression, c.filter)}, ids, &why), nullptr);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The document subset example of Canonical XML 1.0 (section 3.7): its
// document, its expression, and the canonical form the recommendation
// gives, through the XPath part and a canonicalization run. e3 is written
// under e1 with e2 left out between them: it undeclares the default
// namespace e1 shows and inherits e2's defaulted xml:space.
TEST(XPathTransform, TheRecommendationsDocumentSubsetExample) {
    const std::string doc =
        "<!DOCTYPE doc [\n<!ATTLIST e2 xml:space (default|preserve) 'preserve'>\n"
        "<!ATTLIST e3 id ID #IMPLIED>\n]>\n"
        "<doc xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\">\n"
        "   <e1>\n      <e2 xmlns=\"\">\n         <e3 id=\"E3\"/>\n      </e2>\n   </e1>\n</doc>";
    IdTable ids;
    ids.note("E3", 4);
    ids.seal();
    SigXPath x;
    x.expression = "self::ietf:e1 or (parent::ietf:e1 and not(self::text() or self::e2)) or "
                   "count(id(\"E3\")|ancestor-or-self::node()) = count(ancestor-or-self::node())";
    x.namespaces = {{"ietf", "http://www.ietf.org"}};
    std::string why;
    auto part = xpath_transform_part(x, ids, &why);
    ASSERT_NE(part, nullptr) << why;
    NodeSet nodes;
    nodes.add(std::move(part));
    NodeFilter filter = nodes.filter();
    std::string out;
    SinkPtr sink = make_sink();
    sink_init_callback(
        sink.get(), [](void *user, const char *bytes, size_t n) {
            static_cast<std::string *>(user)->append(bytes, n);
            return true;
        },
        &out);
    MemorySource memory{doc.data(), static_cast<int>(doc.size()), 0};
    InputSource input;
    input.kind = INPUT_MEMORY;
    input.memory = &memory;
    SelectionSpec sel;
    sel.filter = &filter;
    ASSERT_EQ(c14n_run(sink.get(), &input, sel, nullptr, 0), 0);
    EXPECT_EQ(out, "<e1 xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\">"
                   "<e3 xmlns=\"\" id=\"E3\" xml:space=\"preserve\"></e3></e1>");
}

}  // namespace
