// Canonical forms of generated documents, compared byte for byte with those
// of libxml2 (xmlC14NDocDumpMemory), for whole documents, subsets and
// exclusions, inclusive (1.0 and 1.1) and exclusive, with and without
// comments.
#include <gtest/gtest.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ordelcore.h"

namespace {

// ---- the oracle -------------------------------------------------------------

struct Oracle {
    // The static object in libxml2_c14n runs this once, on the first call, before the library
    // parses anything.
    Oracle() { xmlInitParser(); }
};

// libxml2's canonical form of doc; xpath (may be empty) selects the node set.
std::optional<std::string> libxml2_c14n(const std::string &doc, xmlC14NMode mode, bool comments,
                                        const std::string &xpath,
                                        const std::vector<std::string> &prefixes = {}) {
    static Oracle oracle;
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "doc.xml", nullptr,
                                XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                    XML_PARSE_NOWARNING);
    if (d == nullptr)
        return std::nullopt;
    xmlXPathContextPtr xc = nullptr;
    xmlXPathObjectPtr xo = nullptr;
    xmlNodeSetPtr nodes = nullptr;
    if (!xpath.empty()) {
        xc = xmlXPathNewContext(d);
        xo = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath.c_str()), xc);
        if (xo == nullptr || xo->type != XPATH_NODESET) {
            ADD_FAILURE() << "bad XPath " << xpath;
            return std::nullopt;
        }
        nodes = xo->nodesetval;
    }
    std::vector<xmlChar *> list;
    for (const std::string &p : prefixes)
        list.push_back(reinterpret_cast<xmlChar *>(const_cast<char *>(p.c_str())));
    list.push_back(nullptr);
    xmlChar *out = nullptr;
    const int n = xmlC14NDocDumpMemory(d, nodes, mode, prefixes.empty() ? nullptr : list.data(), comments ? 1 : 0,
                                       &out);
    std::optional<std::string> result;
    if (n >= 0)
        result = std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n));
    xmlFree(out);
    if (xo != nullptr)
        xmlXPathFreeObject(xo);
    if (xc != nullptr)
        xmlXPathFreeContext(xc);
    xmlFreeDoc(d);
    return result;
}

// Asks for the length first and then runs again with exactly that capacity. Both failures come
// back as text with the code, and a second result that differs from the first gets its own
// wording, so the comparison with libxml2 shows which call went wrong.
std::string ours(const std::string &doc, uint32_t options, const char *selector = nullptr,
                 const char *prefixList = nullptr) {
    const int n = C14N_String2String(nullptr, 0, doc.data(), static_cast<int>(doc.size()), selector,
                                     prefixList, options);
    if (n < 0)
        return "error " + std::to_string(n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    const int m = C14N_String2String(out.data(), n, doc.data(), static_cast<int>(doc.size()),
                                     selector, prefixList, options);
    if (m != n)
        return "error on second call " + std::to_string(m);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Nodes of the element chosen by element (an XPath for one element), or all
// nodes outside it.
std::string subset_xpath(const std::string &element) {
    // The first part gathers each node, with attributes and namespace nodes, which //. alone would
    // not include. XPath 1.0 has no identity test, so count(. | E) = 1 does the work: the union of
    // an ancestor and the chosen element has one member just when they are the same node. The
    // expression must match one element; if it matched none, the count would be 1 everywhere and
    // the whole document element would be selected.
    return "(//. | //@* | //namespace::*)[ancestor-or-self::*[count(. | " + element + ") = 1]]";
}
std::string exclusion_xpath(const std::string &element) {
    // The negated test gives the complement: the document node, and comments and instructions
    // outside the document element, stay in the set.
    return "(//. | //@* | //namespace::*)[not(ancestor-or-self::*[count(. | " + element + ") = 1])]";
}
std::string nth_element(const std::string &qName, int n) {
    // The parentheses make the index count over the whole document in document order. Without
    // them, [n] would count among the children of each parent. name() compares the qualified name,
    // prefix included, and n starts at 1.
    return "(//*[name()='" + qName + "'])[" + std::to_string(n) + "]";
}

// ---- the generator ----------------------------------------------------------

const char *const URIS[] = {"http://example.org/a", "http://example.org/b", "urn:x-test:c",
                            "http://www.w3.org/2000/09/xmldsig#"};
const char *const PREFIXES[] = {"p", "q", "r", "ds"};
const char *const LOCALS[] = {"a", "b", "c", "Signature"};
// The names id and Id differ only in case and have to stay two separate attributes.
const char *const ATTR_LOCALS[] = {"id", "x", "z", "Id"};
// The values are XML source text, so references are already in place. References to tab, line feed
// and carriage return survive attribute normalization and need escaping in the output, whereas a
// literal tab or line feed is read as a space.
const char *const ATTR_VALUES[] = {
    "v", "a&amp;b", "&lt;&gt;", "&quot;q&quot;", "it's", "&#9;&#10;&#13;", "tab\there",
    "line\nbreak", "", "\xC3\xA9\xE4\xB8\xAD", "  two  spaces ", "&#x20AC;>"};
// Text may not contain "]]>" literally, hence the reference in the last entry. The carriage
// returns are written as references because literal ones would be turned into line feeds on
// reading.
const char *const TEXTS[] = {"plain", "a&amp;b", "&lt;tag&gt;", "\"quoted\" 'apos'", "&#xD;",
                             "x&#13;\ny", "\t tab", "\xC3\xA9\xE4\xB8\xAD", "&#x20AC;", " ",
                             "\n  ", "]]&gt;"};
// The contents have to come out as escaped text. An empty section leaves nothing, and CR LF inside
// a section is read as LF like anywhere else.
const char *const CDATAS[] = {"<![CDATA[x < y & z > w \"q\"]]>", "<![CDATA[   ]]>",
                              "<![CDATA[]]>", "<![CDATA[\r\n]]>"};
const char *const COMMENTS[] = {"<!-- c & < > -->", "<!---->", "<!--\n multi\n line -->",
                                "<!--\xC3\xA9-->"};
const char *const PIS[] = {"<?pi data?>", "<?target?>", "<?t   spaced  data ?>", "<?x-y a&b<c?>"};

class Generator {
public:
    // The seed decides the whole series of documents, so a failing document number can be
    // generated again.
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Writes one document and records its elements. The lists are cleared at each call, so the
    // references from names() and empty_default() describe the latest document only. The random
    // state runs on, so the next call gives another document.
    std::string document() {
        out_.clear();
        names_.clear();
        emptyDefault_.clear();
        misc();
        std::map<std::string, std::string> scope;
        element(scope, 0);
        misc();
        return out_;
    }

    // qualified names of the elements written, in document order
    const std::vector<std::string> &names() const { return names_; }
    // whether each of them declares xmlns=""
    const std::vector<bool> &empty_default() const { return emptyDefault_; }

private:
    // The modulo of mt19937's output gives the same picks with every standard library.
    // std::shuffle in element() does not promise this, so one seed may give different documents
    // elsewhere. The bound must be positive.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <typename T, size_t N>
    const T &one(const T (&items)[N]) {
        return items[pick(static_cast<int>(N))];
    }

    void misc() {
        // Writes zero to two comments or instructions. document() calls it before and after the
        // document element, where a canonical form treats line feeds specially.
        for (int i = pick(3); i > 0; --i) {
            out_ += chance(50) ? one(COMMENTS) : one(PIS);
            if (chance(50))
                out_ += "\n";
        }
    }

    // Only the double quote is replaced, since it would end the value. An ampersand has to stay as
    // it is, because the values already contain references.
    static std::string quoted(const std::string &value) {
        std::string v;
        for (char c : value)
            v += c == '"' ? std::string("&quot;") : std::string(1, c);
        return "\"" + v + "\"";
    }

    // The scope is passed by value: declarations made here reach this element and its children,
    // and are gone again for its siblings. The method appends to out_ directly and calls itself
    // for child elements.
    void element(std::map<std::string, std::string> scope, int depth) {
        std::vector<std::string> items;  // declarations and attributes of the tag
        // declarations
        std::set<std::string> declared;
        // The document element tries up to three declarations, the others up to two.
        for (int i = pick(depth == 0 ? 4 : 3); i > 0; --i) {
            if (chance(25)) {
                // A prefix declared twice in one tag would make the document malformed. A repeated
                // pick is dropped, so a tag may have fewer declarations than were drawn.
                if (declared.insert("").second) {
                    // An empty URI takes back the default namespace. The branch for prefixes never
                    // picks one, because Namespaces in XML 1.0 does not allow a prefix to be
                    // undeclared that way.
                    const std::string uri = chance(30) ? "" : one(URIS);
                    items.push_back(" xmlns=" + quoted(uri));
                    scope[""] = uri;
                }
            } else {
                const std::string p = one(PREFIXES);
                if (declared.insert(p).second) {
                    // keep the binding in force now and then, to test redundant
                    // declarations
                    const std::string uri = scope.count(p) && chance(40) ? scope[p] : one(URIS);
                    items.push_back(" xmlns:" + p + "=" + quoted(uri));
                    scope[p] = uri;
                }
            }
        }
        // Collected after the declarations above, so prefixes bound in this very tag can be used
        // in its name and attributes. Taking prefixes from here alone keeps each one bound.
        std::vector<std::string> prefixes;
        for (const auto &[p, uri] : scope)
            if (!p.empty())
                prefixes.push_back(p);
        std::string name = one(LOCALS);
        if (!prefixes.empty() && chance(50))
            name = prefixes[static_cast<size_t>(pick(static_cast<int>(prefixes.size())))] + ":" + name;
        // Recorded before the children are written, which puts the list in document order. The
        // differential tests count occurrences in that order.
        names_.push_back(name);
        emptyDefault_.push_back(declared.count("") != 0 && scope[""].empty());

        // attributes: no two with the same qualified or expanded name
        std::set<std::string> seen;
        for (int i = pick(5); i > 0; --i) {
            std::string qName, expanded;
            // Four in ten attributes have no prefix and four take one from scope. When no prefix
            // is bound, those four fall through to xml:space.
            const int kind = pick(10);
            if (kind < 4) {
                qName = expanded = one(ATTR_LOCALS);
            } else if (kind < 8 && !prefixes.empty()) {
                const std::string p = prefixes[static_cast<size_t>(pick(static_cast<int>(prefixes.size())))];
                const std::string local = one(ATTR_LOCALS);
                qName = p + ":" + local;
                // Two prefixes may be bound to the same URI. With p and q both bound to
                // urn:x-test:c, p:id and q:id have the same expanded name, and a tag holding both
                // would break the namespace rules.
                expanded = scope[p] + "|" + local;
            } else if (kind == 8) {
                qName = chance(50) ? "xml:lang" : "xml:base";
                expanded = qName;
            } else {
                qName = expanded = "xml:space";
            }
            // One set holds both kinds of names; the brace keeps them apart. An attribute id adds
            // "id" and "{id", so its own two entries do not collide.
            if (!seen.insert(qName).second || !seen.insert("{" + expanded).second)
                continue;
            // xml:space gets only the two values that XML defines for it, and xml:lang and
            // xml:base get plausible ones. Other names draw from the values that are hard to
            // escape.
            std::string value = qName == "xml:space" ? (chance(50) ? "preserve" : "default")
                                : qName == "xml:lang" ? (chance(50) ? "en" : "fr-CA")
                                : qName == "xml:base" ? "http://example.org/base/"
                                                      : one(ATTR_VALUES);
            items.push_back(" " + qName + "=" + quoted(value));
        }
        // the order in the tag must not matter
        std::shuffle(items.begin(), items.end(), rng_);
        out_ += "<" + name;
        for (const std::string &item : items)
            out_ += item;
        // The depth limit ends the recursion: with the document element at depth 0, there are at
        // most five levels. An empty element is written in either of its two spellings, which must
        // give the same canonical form.
        if (depth >= 4 || chance(20)) {
            out_ += chance(50) ? "/>" : "></" + name + ">";
            return;
        }
        out_ += ">";
        // Up to four pieces of content: child elements in four of ten cases, otherwise text,
        // CDATA, comments, instructions or plain white space.
        for (int i = pick(5); i > 0; --i) {
            const int kind = pick(10);
            if (kind < 4)
                element(scope, depth + 1);
            else if (kind < 6)
                out_ += one(TEXTS);
            else if (kind < 7)
                out_ += one(CDATAS);
            else if (kind < 8)
                out_ += one(COMMENTS);
            else if (kind < 9)
                out_ += one(PIS);
            else
                out_ += "\n   ";
        }
        out_ += "</" + name + ">";
    }

    std::mt19937 rng_;
    std::string out_;
    std::vector<std::string> names_;
    std::vector<bool> emptyDefault_;
};

constexpr int DOCUMENTS = 400;

struct Mode {
    const char *label;
    uint32_t options;
    xmlC14NMode mode;
    bool comments;
};

constexpr Mode MODES[] = {
    {"inclusive", 0, XML_C14N_1_0, false},
    {"inclusive with comments", C14N_OPT_WITH_COMMENTS, XML_C14N_1_0, true},
    {"exclusive", C14N_OPT_EXCLUSIVE, XML_C14N_EXCLUSIVE_1_0, false},
    {"exclusive with comments", C14N_OPT_EXCLUSIVE | C14N_OPT_WITH_COMMENTS, XML_C14N_EXCLUSIVE_1_0, true},
    {"1.1", C14N_OPT_C14N11, XML_C14N_1_1, false},
    {"1.1 with comments", C14N_OPT_C14N11 | C14N_OPT_WITH_COMMENTS, XML_C14N_1_1, true},
};

TEST(Differential, WholeDocumentsEqualLibxml2) {
    Generator gen(20261220);
    int compared = 0;
    for (int i = 0; i < DOCUMENTS; ++i) {
        const std::string doc = gen.document();
        for (const Mode &mode : MODES) {
            SCOPED_TRACE(std::string(mode.label) + " of document " + std::to_string(i) + ":\n" + doc);
            const auto expected = libxml2_c14n(doc, mode.mode, mode.comments, "");
            ASSERT_TRUE(expected.has_value()) << "libxml2 refused the generated document";
            ASSERT_EQ(ours(doc, mode.options), *expected);
            // a canonical form is its own canonical form
            EXPECT_EQ(ours(*expected, mode.options), *expected);
            ++compared;
        }
    }
    EXPECT_EQ(compared, DOCUMENTS * static_cast<int>(std::size(MODES)));
}

TEST(Differential, SubsetsAndExclusionsEqualLibxml2) {
    Generator gen(4242);
    for (int i = 0; i < DOCUMENTS; ++i) {
        const std::string doc = gen.document();
        const std::vector<std::string> &names = gen.names();
        // choose an element: its name and which occurrence it is
        const size_t chosen = static_cast<size_t>(i) % names.size();
        const std::string &name = names[chosen];
        int occurrence = 0;
        for (size_t k = 0; k <= chosen; ++k)
            occurrence += names[k] == name;
        // Without the document element libxml2 writes what followed it as if
        // it stood before it (see KnownDifferences).
        const bool root = chosen == 0;
        const std::string selector = name + "[" + std::to_string(occurrence) + "]";
        const std::string element = nth_element(name, occurrence);
        for (const Mode &mode : MODES) {
            SCOPED_TRACE(std::string(mode.label) + ", " + selector + " of document " +
                         std::to_string(i) + ":\n" + doc);
            const auto subset =
                libxml2_c14n(doc, mode.mode, mode.comments, subset_xpath(element));
            ASSERT_TRUE(subset.has_value());
            EXPECT_EQ(ours(doc, mode.options | C14N_SEL_SUBSET_BYTAG, selector.c_str()), *subset)
                << "subset";
            if (root)
                continue;
            const auto rest = libxml2_c14n(doc, mode.mode, mode.comments, exclusion_xpath(element));
            ASSERT_TRUE(rest.has_value());
            EXPECT_EQ(ours(doc, mode.options | C14N_SEL_EXCLUDE_BYTAG, selector.c_str()), *rest)
                << "exclusion";
        }
    }
}

TEST(Differential, ExclusivePrefixListsEqualLibxml2) {
    Generator gen(777);
    const char *const lists[] = {"p", "q ds", "r p q ds", "#default p"};
    for (int i = 0; i < DOCUMENTS; ++i) {
        const std::string doc = gen.document();
        const char *list = lists[i % 4];
        std::vector<std::string> prefixes;
        for (const char *p = list; *p;) {
            const char *e = p;
            while (*e && *e != ' ')
                ++e;
            prefixes.emplace_back(p, e);
            p = *e ? e + 1 : e;
        }
        SCOPED_TRACE(std::string("prefix list \"") + list + "\", document " + std::to_string(i) +
                     ":\n" + doc);
        const auto expected = libxml2_c14n(doc, XML_C14N_EXCLUSIVE_1_0, false, "", prefixes);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(ours(doc, C14N_OPT_EXCLUSIVE, nullptr, list), *expected);
        // and at the apex of a subset
        const std::vector<std::string> &names = gen.names();
        const std::string &name = names[names.size() / 2];
        const auto subset =
            libxml2_c14n(doc, XML_C14N_EXCLUSIVE_1_0, false, subset_xpath(nth_element(name, 1)), prefixes);
        ASSERT_TRUE(subset.has_value());
        EXPECT_EQ(ours(doc, C14N_OPT_EXCLUSIVE | C14N_SEL_SUBSET_BYTAG, name.c_str(), list), *subset)
            << "subset of " << name;
    }
}

}  // namespace

namespace {

// Hundreds of bindings in scope, redeclared and restored by siblings: the
// scope index must give the same answers as a scan.
TEST(Differential, ManyBindingsInScopeEqualLibxml2) {
    std::string doc = "<root";
    for (int i = 0; i < 90; ++i)
        doc += " xmlns:p" + std::to_string(i) + "=\"http://example.org/" + std::to_string(i) + "\"";
    doc += ">";
    for (int child = 0; child < 6; ++child) {
        doc += "<p" + std::to_string(child * 7) + ":c";
        for (int i = child; i < 90; i += 3)
            doc += " xmlns:p" + std::to_string(i) + "=\"http://example.org/" +
                   std::to_string(i % 2 == 0 ? i : i + child) + "\"";
        doc += ">";
        for (int g = 0; g < 20; ++g) {
            const int k = (g * 37 + child) % 90;
            doc += "<p" + std::to_string(k) + ":g p" + std::to_string((k + 1) % 90) + ":a=\"1\"";
            if (g % 5 == 0)
                doc += " xmlns:p" + std::to_string(k) + "=\"urn:x-test:" + std::to_string(g) + "\"";
            doc += "/>";
        }
        doc += "</p" + std::to_string(child * 7) + ":c>";
    }
    doc += "</root>";
    for (const Mode &mode : MODES) {
        SCOPED_TRACE(mode.label);
        const auto whole = libxml2_c14n(doc, mode.mode, mode.comments, "");
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(ours(doc, mode.options), *whole);
        // p14:c occurs once; naming it keeps libxml2's XPath evaluation linear
        const auto subset = libxml2_c14n(
            doc, mode.mode, mode.comments,
            "(//. | //@* | //namespace::*)[ancestor-or-self::*[name()='p14:c']]");
        ASSERT_TRUE(subset.has_value());
        EXPECT_EQ(ours(doc, mode.options | C14N_SEL_SUBSET_BYTAG, "p14:c"), *subset);
    }
}

// Where this canonicalizer and libxml2 part ways on purpose. Each row holds
// both results, so a change on either side shows.
TEST(Differential, KnownDifferences) {
    struct Row {
        const char *doc;
        uint32_t options;
        const char *selector;
        const char *xpathElement;  // the selected element for libxml2
        bool exclusion;
        const char *ours;
        const char *libxml2;
        const char *reason;
    };
    const Row rows[] = {
        {"<?p?><a/><?q?>", C14N_SEL_EXCLUDE_BYTAG, "a", "(//a)[1]", true, "<?p?>\n\n<?q?>",
         "<?p?>\n<?q?>\n",
         "line feeds around comments and instructions follow their place before or after the "
         "document element, written or not; libxml2 treats everything as standing before it when "
         "the document element is left out"},
        {"<!--c--><a/><!--d-->", C14N_SEL_EXCLUDE_BYTAG | C14N_OPT_WITH_COMMENTS, "a", "(//a)[1]",
         true, "<!--c-->\n\n<!--d-->", "<!--c-->\n<!--d-->\n", "the same, for comments"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(ours(row.doc, row.options, row.selector), row.ours);
        const xmlC14NMode mode = (row.options & C14N_OPT_EXCLUSIVE) != 0 ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;
        const bool comments = (row.options & C14N_OPT_WITH_COMMENTS) != 0;
        const std::string xpath =
            row.exclusion ? exclusion_xpath(row.xpathElement) : subset_xpath(row.xpathElement);
        EXPECT_EQ(libxml2_c14n(row.doc, mode, comments, xpath), std::string(row.libxml2));
    }
}

}  // namespace
