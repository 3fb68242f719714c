// A subset and an element left out of it, both chosen by their element
// ordinal, in one streaming run: compared with libxml2's canonical form of
// the node-set (subtree of the apex minus subtree of the excluded element),
// inclusive and exclusive, with and without comments, with prefix lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "c14n/c14n.h"
#include "c14n/owners.h"
#include "c14n/node_filter.h"
#include "ordelcore.h"
#include "base/last_error.h"
#include "nodeset_oracle.h"
#include "ordinal_run.h"

namespace {

const auto &ours = ordinal_run::c14n_by_ordinal;

std::string oracle(const std::string &doc, int apex, int exclude, bool exclusive, bool comments,
                   const std::vector<const char *> &prefixes) {
    std::vector<const char *> list = prefixes;
    list.push_back(nullptr);
    char *text = nullptr;
    const int n = nodeset_c14n(doc.data(), static_cast<int>(doc.size()), apex, exclude, exclusive ? 1 : 0,
                               comments ? 1 : 0, prefixes.empty() ? nullptr : list.data(), &text);
    EXPECT_GE(n, 0) << "oracle failed";
    std::string out = n >= 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    std::free(text);
    return out;
}

struct Case {
    const char *name;
    const char *doc;
    std::vector<std::pair<int, int>> selections;  // apex, excluded (0: none)
};

// Ordinals: r 1, p:a 2, b 3, p:Sig 4, q:i 5, c 6.
const char NESTED[] =
    "<?pi before?><!--c0-->\n"
    "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" xml:lang=\"en\"><!--c1--><p:a Id=\"a1\" p:x=\"1\">\n"
    "  <b>t<!--c2--></b>\n"
    "  <p:Sig xmlns:q=\"urn:q\"><q:i/>x<!--c3--></p:Sig>\n"
    "  <c xml:space=\"preserve\" xmlns=\"\"> y </c>\n"
    "</p:a><?pi d?></r>\n<!--c4-->";

// Ordinals: Response 1, Issuer 2, Signature 3, SignedInfo 4, Assertion 5,
// Attribute 6, Signature 7, SignedInfo 8, Reference 9.
const char SAML[] =
    "<samlp:Response xmlns:samlp=\"urn:p\" xmlns:saml=\"urn:a\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" ID=\"r\">"
    "<saml:Issuer>i</saml:Issuer>\n"
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo xml:lang=\"de\"/></ds:Signature>\n"
    "<saml:Assertion ID=\"a\" xmlns=\"urn:default\"><saml:Attribute "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"xs:string\">v</saml:Attribute>\n"
    "  <ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo><ds:Reference/>"
    "</ds:SignedInfo></ds:Signature>\n"
    "</saml:Assertion></samlp:Response>";

TEST(SubsetWithoutElement, AgreesWithLibxml2NodeSets) {
    const Case cases[] = {
        {"nested", NESTED, {{0, 0}, {0, 4}, {2, 4}, {2, 0}, {2, 2}, {4, 0}, {3, 4}, {1, 6}, {6, 0}, {2, 5}, {1, 1}}},
        {"saml", SAML, {{5, 7}, {1, 3}, {0, 3}, {4, 0}, {8, 0}, {5, 0}, {7, 9}, {1, 7}, {0, 7}}},
    };
    const std::vector<std::vector<const char *>> prefixLists = {{}, {"xs"}, {"#default", "p"}};
    for (const Case &c : cases) {
        for (auto [apex, exclude] : c.selections) {
            for (int mode = 0; mode < 4; ++mode) {
                const bool exclusive = mode >= 1;
                const std::vector<const char *> &prefixes = prefixLists[mode >= 2 ? mode - 1 : 0];
                std::string prefixList;
                for (const char *p : prefixes)
                    prefixList += std::string(p) + " ";
                for (bool comments : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + " apex " + std::to_string(apex) + " exclude " +
                                 std::to_string(exclude) + " mode " + std::to_string(mode) +
                                 (comments ? " with comments" : ""));
                    uint32_t options = (exclusive ? C14N_OPT_EXCLUSIVE : 0) | (comments ? C14N_OPT_WITH_COMMENTS : 0);
                    int rc = 0;
                    const std::string got = ours(c.doc, apex, exclude, options,
                                                 prefixList.empty() ? nullptr : prefixList.c_str(), &rc);
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(got, oracle(c.doc, apex, exclude, exclusive, comments, prefixes));
                }
            }
        }
    }
}

TEST(SubsetWithoutElement, MissingApexAndMixedSelectors) {
    int rc = 0;
    // No element 9: the subset was never met.
    EXPECT_EQ(ours(NESTED, 9, 0, 0, nullptr, &rc), "");
    EXPECT_EQ(rc, -NO_DATA_ERROR);
    // An excluded element that never occurs leaves the whole document.
    EXPECT_EQ(ours("<a/>", 0, 5, 0, nullptr, &rc), "<a></a>");
    EXPECT_EQ(rc, 0);
    // Ordinals do not mix with the selection byte of the public options.
    (void)ours("<a/>", 1, 0, C14N_SEL_SUBSET_BYTAG, nullptr, &rc);
    EXPECT_EQ(rc, -BAD_FLAG_ERROR);
}

// The run ends with an ordinal subset (its callers have read the whole
// document already): what follows is not read, and the stop is no error.
TEST(SubsetWithoutElement, RunEndsWithTheSubset) {
    int rc = 0;
    error_clear();
    EXPECT_EQ(ours("<r><a>x<b/></a><c>not &undeclared; read", 2, 0, 0, nullptr, &rc), "<a>x<b></b></a>");
    EXPECT_EQ(rc, 0);
    char text[64] = "unchanged";
    EXPECT_EQ(ORDEL_Err_LastError(text, 63), 0) << text;
    // An apex left open is still an unfinished document.
    EXPECT_EQ(ours("<r><a>x", 2, 0, 0, nullptr, &rc), "<a>x");
    EXPECT_EQ(rc, -BAD_XML_ERROR);
}

// Node-sets chosen element by element: a filter that decides by the local
// names of the element's ancestors-or-self, against libxml2's canonical form
// of the node-set an XPath predicate of the same meaning selects.
using Chain = std::vector<std::string>;

struct ChainFilter {
    // Verdict bits of an element, and the content bits of its children,
    // from the chain of local names (outermost first).
    std::function<unsigned(const Chain &)> element;
    std::function<unsigned(const Chain &)> content;
    Chain chain;

    static unsigned start(void *user, const NodeElement &e) {
        ChainFilter *f = static_cast<ChainFilter *>(user);
        f->chain.emplace_back(e.localName[0] != '\0' ? e.localName : e.qName);
        return f->element(f->chain) | f->content(f->chain);
    }
    static void end(void *user) { static_cast<ChainFilter *>(user)->chain.pop_back(); }
};

bool has(const Chain &chain, const char *name) {
    for (const std::string &n : chain)
        if (n == name)
            return true;
    return false;
}

// The run's bytes; *rc its result, *refused (when not null) the sink's
// nodeSetRefused.
std::string filtered(const std::string &doc, ChainFilter *f, uint32_t options, int *rc, int *refused = nullptr) {
    std::string out;
    SinkPtr sink = make_sink();
    sink_init_callback(sink.get(), ordinal_run::append, &out);
    MemorySource memory{doc.data(), static_cast<int>(doc.size()), 0};
    InputSource input;
    input.kind = INPUT_MEMORY;
    input.memory = &memory;
    NodeFilter filter;
    filter.rootContent = f->content({});
    filter.start = ChainFilter::start;
    filter.end = ChainFilter::end;
    filter.user = f;
    SelectionSpec sel;
    sel.filter = &filter;
    *rc = c14n_run(sink.get(), &input, sel, nullptr, options);
    if (refused != nullptr)
        *refused = sink->nodeSetRefused;
    return out;
}

std::string xpath_oracle(const std::string &doc, const char *predicate, int mode, bool comments) {
    char *text = nullptr;
    const int n = nodeset_c14n_xpath(doc.data(), static_cast<int>(doc.size()), predicate, nullptr, mode,
                                     comments ? 1 : 0, nullptr, &text);
    EXPECT_GE(n, 0) << "oracle failed";
    std::string out = n >= 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    std::free(text);
    return out;
}

// NESTED without comments and processing instructions inside and after the
// document element: with the document element left out, libxml2 writes a
// line end after each of those as if it came before the document element,
// where Canonical XML 1.0 section 2.3 writes one before each that follows
// it and none around those inside (RootContentOnlyAroundTheRootsChildren
// below shows it).
const char NESTED_PLAIN[] =
    "<?pi before?><!--c0-->\n"
    "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" xml:lang=\"en\"><p:a Id=\"a1\" p:x=\"1\">\n"
    "  <b>t</b>\n"
    "  <p:Sig xmlns:q=\"urn:q\"><q:i/>x</p:Sig>\n"
    "  <c xml:space=\"preserve\" xmlns=\"\"> y </c>\n"
    "</p:a></r>\n";

// Canonical XML 1.1 gives 1.0's bytes where no xml:id or xml:base is in the
// document, as in these: its expected bytes are libxml2's 1.0 form. libxml2's
// own 1.1 form of an element under a left-out parent drops the xml:lang and
// xml:space of the written ancestors, which section 2.4 of 1.1 inherits from
// every ancestor "whether or not they are in the node-set".
int oracle_mode(int mode) { return mode == 2 ? 0 : mode; }

TEST(FilteredNodeSets, AgreeWithLibxml2XPath) {
    const unsigned all = NODE_ELEMENT | NODE_CONTENT;
    auto inside = [all](const char *n) { return [all, n](const Chain &c) { return has(c, n) ? all : 0u; }; };
    auto outside = [all](const char *n) { return [all, n](const Chain &c) { return has(c, n) ? 0u : all; }; };
    auto inAny = [all](const Chain &c) { return has(c, "b") || has(c, "c") || has(c, "Attribute") ? all : 0u; };
    auto outOfBoth = [all](const Chain &c) { return has(c, "Sig") || has(c, "c") ? 0u : all; };
    struct FilterCase {
        const char *predicate;
        std::function<unsigned(const Chain &)> element;
        std::function<unsigned(const Chain &)> content;
    };
    const FilterCase cases[] = {
        // Several apexes, none under another.
        {"ancestor-or-self::*[local-name()='b' or local-name()='c' or local-name()='Attribute']", inAny, inAny},
        // Several subtrees left out.
        {"not(ancestor-or-self::*[local-name()='Signature'])", outside("Signature"), outside("Signature")},
        {"not(ancestor-or-self::*[local-name()='Sig' or local-name()='c'])", outOfBoth, outOfBoth},
        // Text alone, and text with the elements of one subtree.
        {"self::text()", [](const Chain &) { return 0u; }, [](const Chain &) { return unsigned{NODE_TEXT}; }},
        {"self::text() or ancestor-or-self::*[local-name()='Issuer']", inside("Issuer"),
         [](const Chain &c) { return has(c, "Issuer") ? unsigned{NODE_CONTENT} : unsigned{NODE_TEXT}; }},
        // Comments and processing instructions everywhere, elements nowhere.
        {"self::comment() or self::processing-instruction()", [](const Chain &) { return 0u; },
         [](const Chain &) { return unsigned{NODE_COMMENT | NODE_PI}; }},
        // Elements without their attributes and namespace nodes, with and
        // without written descendants that show what is in force.
        {"self::*[local-name()='a' or local-name()='Response'] or "
         "ancestor-or-self::*[local-name()='b' or local-name()='Assertion']",
         [all](const Chain &c) {
             const std::string &n = c.back();
             if (n == "a" || n == "Response")
                 return unsigned{NODE_ELEMENT | NODE_WITHOUT_ATTRIBUTES | NODE_WITHOUT_NAMESPACES};
             return has(c, "b") || has(c, "Assertion") ? all : 0u;
         },
         [all](const Chain &c) { return has(c, "b") || has(c, "Assertion") ? unsigned{NODE_CONTENT} : 0u; }},
        // Subtrees under a left-out parent inside a written ancestor (the
        // parent's attributes and namespace nodes out with it).
        {"ancestor-or-self::*[local-name()='r' or local-name()='Response'] and "
         "not(self::*[local-name()='a' or local-name()='Assertion']) and "
         "not(../self::*[local-name()='a' or local-name()='Assertion'] and "
         "count(. | ../@* | ../namespace::*) = count(../@* | ../namespace::*))",
         [all](const Chain &c) {
             const std::string &n = c.back();
             return n == "a" || n == "Assertion" ? 0u : all;
         },
         [](const Chain &c) { return has(c, "r") || has(c, "Response") ? unsigned{NODE_CONTENT} : 0u; }},
    };
    for (const char *doc : {NESTED_PLAIN, SAML}) {
        for (size_t k = 0; k < std::size(cases); ++k) {
            const FilterCase &fc = cases[k];
            for (int mode = 0; mode < 3; ++mode) {
                for (bool comments : {false, true}) {
                    SCOPED_TRACE(std::string(fc.predicate) + " mode " + std::to_string(mode) +
                                 (comments ? " with comments" : "") + " in " + doc);
                    const uint32_t options = (mode == 1 ? C14N_OPT_EXCLUSIVE : 0) |
                                             (mode == 2 ? C14N_OPT_C14N11 : 0) |
                                             (comments ? C14N_OPT_WITH_COMMENTS : 0);
                    ChainFilter f{fc.element, fc.content, {}};
                    int rc = 0;
                    const std::string got = filtered(doc, &f, options, &rc);
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(got, xpath_oracle(doc, fc.predicate, oracle_mode(mode), comments));
                }
            }
        }
    }
}

// Comments and processing instructions alone, the document element left
// out: a line end goes after each child of the root before the document
// element and before each one after it, and none around the others
// (Canonical XML 1.0 section 2.3; libxml2 departs, see NESTED_PLAIN).
TEST(FilteredNodeSets, RootContentOnlyAroundTheRootsChildren) {
    auto none = [](const Chain &) { return 0u; };
    auto markup = [](const Chain &) { return unsigned{NODE_COMMENT | NODE_PI}; };
    ChainFilter f{none, markup, {}};
    int rc = 0;
    EXPECT_EQ(filtered(NESTED, &f, C14N_OPT_WITH_COMMENTS, &rc),
              "<?pi before?>\n<!--c0-->\n<!--c1--><!--c2--><!--c3--><?pi d?>\n<!--c4-->");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(filtered("<!--a--><r><!--in--></r><!--b-->", &f, C14N_OPT_WITH_COMMENTS, &rc),
              "<!--a-->\n<!--in-->\n<!--b-->");
    EXPECT_EQ(rc, 0);
}

// An element in the node-set under an ancestor in it but not its parent:
// all three forms agree; under an xml:base, 1.1, whose fix-up would need
// the ancestors left out up to the written one, refuses it, and the
// refusal is told apart from any other -8.
TEST(FilteredNodeSets, ElementUnderALeftOutParent) {
    const char *predicate =
        "(ancestor-or-self::*[local-name()='a'] and not(ancestor-or-self::*[local-name()='Sig'])) or "
        "ancestor-or-self::*[local-name()='i']";
    auto verdict = [](const Chain &c) {
        return (has(c, "a") && !has(c, "Sig")) || has(c, "i") ? unsigned{NODE_ELEMENT | NODE_CONTENT} : 0u;
    };
    const std::string based = std::string(NESTED).replace(std::string(NESTED).find("<p:a "), 5,
                                                          "<p:a xml:base=\"http://x/y/\" ");
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        const uint32_t options = (mode == 1 ? C14N_OPT_EXCLUSIVE : 0) | (mode >= 2 ? C14N_OPT_C14N11 : 0);
        const std::string &doc = mode == 3 ? based : std::string(NESTED);
        ChainFilter f{verdict, verdict, {}};
        int rc = 0;
        int refused = 0;
        const std::string out = filtered(doc, &f, options, &rc, &refused);
        if (mode != 3) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out, xpath_oracle(doc, predicate, oracle_mode(mode), false));
        } else {
            EXPECT_EQ(rc, -BAD_FLAG_ERROR);
            EXPECT_EQ(refused, NODE_SET_UNDER_LEFT_OUT_PARENT);
        }
    }
}

}  // namespace
