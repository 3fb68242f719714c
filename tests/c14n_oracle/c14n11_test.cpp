// Canonical XML 1.1 (C14N_OPT_C14N11): whole documents against xmllint
// --c14n11, and the xml: attributes at the apex of a subset against
// libxml2's canonical form of the node-set, in 1.1 and in 1.0, through the
// ordinal selection of the signature layer and the tag selection of the
// entry points. Where libxml2 departs from the recommendation, the row says
// so and holds the recommendation's result.
#include <gtest/gtest.h>

#include <libxml/c14n.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../sig/nodeset_oracle.h"
#include "../sig/ordinal_run.h"
#include "c14n/c14n.h"
#include "ordelcore.h"

namespace {

std::string entry_point(const std::string &doc, const char *selector, uint32_t options) {
    const int n = C14N_String2String(nullptr, 0, doc.data(), static_cast<int>(doc.size()), selector, nullptr, options);
    if (n < 0)
        return "error " + std::to_string(n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(C14N_String2String(out.data(), n, doc.data(), static_cast<int>(doc.size()), selector, nullptr, options), n);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The run as the signature layer makes it: elements chosen by ordinal.
std::string by_ordinal(const std::string &doc, int apex, int exclude, uint32_t options, int *rc) {
    return ordinal_run::c14n_by_ordinal(doc, apex, exclude, options, nullptr, rc);
}

std::string node_set(const std::string &doc, int apex, int exclude, int mode, bool comments) {
    char *text = nullptr;
    const int n = nodeset_c14n_mode(doc.data(), static_cast<int>(doc.size()), apex, exclude, mode, comments ? 1 : 0,
                                    nullptr, &text);
    EXPECT_GE(n, 0) << "oracle failed";
    std::string out = n >= 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    std::free(text);
    return out;
}

struct SubsetCase {
    const char *doc;
    const char *selector;  // the apex for the entry points (null: by ordinal only)
    int apex;              // the same element by ordinal
    int exclude;           // an element left out of the subset, or 0
    // Canonical XML 1.1 by the recommendation where libxml2 2.9 gives
    // something else; null where they agree.
    const char *expected11;
};

const SubsetCase SUBSETS[] = {
    // xml:lang and xml:space from the nearest ancestor, the apex's own
    // winning; xml:id and other xml: attributes only in 1.0.
    {"<r xml:id='r1' xml:lang='en' xml:space='preserve' xml:foo='f'><!--c--><m xml:lang='de'>"
     "<e xml:id='e1' a='1'> t<!--d--> </e></m></r>",
     "e", 3, 0, nullptr},
    {"<r xml:id='r1' xml:lang='en' xml:space='preserve' xml:foo='f'><m xml:lang='de'><e xml:id='e1'/></m></r>", "m",
     2, 0, nullptr},
    {"<r xmlns='urn:r' xml:lang='en'><m xmlns='' xml:space='default'><e xml:space='preserve'/></m></r>", "e", 3, 0,
     nullptr},
    // xml:base: relative values joined through several levels.
    {"<a xml:base='x/y/'><b xml:base='z/'><c xml:base='w'/></b></a>", "c", 3, 0, nullptr},
    {"<a xml:base='x/y/'><b xml:base='z/'><c xml:base='w'/></b></a>", "b", 2, 0, nullptr},
    {"<a xml:base='http://e.org/1/'><b><c xml:base='2/'><d><e xml:base='3'><f/></e></d></c></b></a>", "f", 6, 0,
     nullptr},
    // ".." and "." segments.
    {"<a xml:base='p/q/r/'><b xml:base='../s/'><c xml:base='../../t'/></b></a>", "c", 3, 0, nullptr},
    {"<a xml:base='./x/./'><b xml:base='.'><c xml:base='./y'/></b></a>", "c", 3, 0, nullptr},
    {"<a xml:base='foo/bar'><b xml:base='..'><c xml:base='..'><d xml:base='x'/></c></b></a>", "d", 4, 0, nullptr},
    // Absolute values: the innermost absolute one wins, later relative ones
    // resolve against it.
    {"<a xml:base='http://h/a/b/'><b xml:base='../c/'><c xml:base='d?q'/></b></a>", "c", 3, 0, nullptr},
    {"<a xml:base='x/'><b xml:base='http://h/p/'><c xml:base='../q'/></b></a>", "c", 3, 0, nullptr},
    {"<a xml:base='http://h/a'><b xml:base='../../x'/></a>", "b", 2, 0, nullptr},
    // Empty values: an ancestor's adds nothing, the apex's own keeps the
    // ancestors' value; an empty result is not written.
    {"<a xml:base='x/'><b xml:base=''><c/></b></a>", "c", 3, 0, nullptr},
    {"<a xml:base=''><b xml:base='y/./z'/></a>", "b", 2, 0, nullptr},
    {"<a xml:base='s/t'><b xml:base=''/></a>", "b", 2, 0, nullptr},
    {"<a xml:base='abc/'><b><c xml:base='../'/></b></a>", "c", 3, 0, nullptr},
    // Without an ancestor's xml:base nothing is fixed up.
    {"<a><b xml:base='./x/../y'/></a>", "b", 2, 0, nullptr},
    // A subset without an element (the enveloped signature).
    {"<a xml:base='u/' xml:lang='fr'><b xml:base='v'><s xml:base='no'/><c/></b></a>", nullptr, 2, 3, nullptr},
    // Departures of libxml2 2.9. Section 2.4's own example: join-URI-
    // References("..", "..") is "../../" (libxml2: "../..").
    {"<a xml:base='..'><b xml:base='..'/></a>", "b", 2, 0, "<b xml:base=\"../../\"></b>"},
    // Dot segments of the merged path are removed (libxml2: "a/../../../x").
    {"<a xml:base='a/b/c'><b xml:base='../../../../x'/></a>", "b", 2, 0, "<b xml:base=\"../../x\"></b>"},
    // The fragment of the reference is dropped (libxml2 keeps "#f").
    {"<a xml:base='http://h/a/b/'><b xml:base='d#f'/></a>", "b", 2, 0, "<b xml:base=\"http://h/a/b/d\"></b>"},
    // Without an ancestor's xml:base there is no fix-up, and the apex's own
    // empty xml:base is an ordinary attribute (libxml2 leaves it out).
    {"<a><b xml:base=''/></a>", "b", 2, 0, "<b xml:base=\"\"></b>"},
};

TEST(C14n11, ApexAttributesAgreeWithLibxml2NodeSets) {
    for (const SubsetCase &c : SUBSETS) {
        for (const bool comments : {false, true}) {
            SCOPED_TRACE(std::string(c.doc) + (comments ? " with comments" : ""));
            const uint32_t withComments = comments ? C14N_OPT_WITH_COMMENTS : 0;
            const std::string expected11 =
                c.expected11 != nullptr ? c.expected11 : node_set(c.doc, c.apex, c.exclude, XML_C14N_1_1, comments);
            const std::string expected10 = node_set(c.doc, c.apex, c.exclude, XML_C14N_1_0, comments);
            int rc = 0;
            EXPECT_EQ(by_ordinal(c.doc, c.apex, c.exclude, C14N_OPT_C14N11 | withComments, &rc), expected11);
            EXPECT_EQ(rc, 0);
            // Canonical XML 1.0 gives the apex every xml: attribute of its
            // ancestors, xml:id and xml:base as they are.
            EXPECT_EQ(by_ordinal(c.doc, c.apex, c.exclude, withComments, &rc), expected10);
            EXPECT_EQ(rc, 0);
            if (c.selector == nullptr)
                continue;
            const uint32_t subset = C14N_SEL_SUBSET_BYTAG | withComments;
            EXPECT_EQ(entry_point(c.doc, c.selector, subset | C14N_OPT_C14N11), expected11);
            EXPECT_EQ(entry_point(c.doc, c.selector, subset), expected10);
        }
    }
}

TEST(C14n11, ExclusiveRunsRefuseIt) {
    int rc = 0;
    EXPECT_EQ(by_ordinal("<a/>", 1, 0, C14N_OPT_C14N11 | C14N_OPT_EXCLUSIVE, &rc), "");
    EXPECT_EQ(rc, -BAD_FLAG_ERROR);
}

// xmllint --c14n11 keeps comments.
TEST(C14n11, WholeDocumentsEqualXmllint) {
    if (std::system("xmllint --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xmllint";
    char folder[] = "/tmp/ordel-c14n11-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/doc.xml";
    std::ifstream invoice(std::string(ORDEL_TEST_SOURCE_DIR) + "/c14n/cases/invoice.xml", std::ios::binary);
    const std::string invoiceText{std::istreambuf_iterator<char>(invoice), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(invoiceText.empty());
    const struct {
        std::string doc;
        const char *expected;  // by the recommendation where xmllint departs from it
    } docs[] = {
        {invoiceText, nullptr},
        {"<?pi x?><!--c--><a xml:base='x/./y' xml:id='i' xml:lang='en'>\n<b xml:base='../z#f' xml:space='preserve'> "
         "</b><!--d--></a>\n<?q?>",
         nullptr},
        {"<r xmlns='urn:r' xmlns:p='urn:p' xml:base='http://h/a/'><p:s xml:base='b/' p:x='1'><t xmlns=''/></p:s></r>",
         nullptr},
        // A whole document omits nothing, so nothing is fixed up and an empty
        // xml:base is written as it is (xmllint leaves both out).
        {"<a xml:base=''><b xml:base=''/></a>", "<a xml:base=\"\"><b xml:base=\"\"></b></a>"},
    };
    for (const auto &d : docs) {
        SCOPED_TRACE(d.doc);
        std::ofstream(path, std::ios::binary) << d.doc;
        std::string expected;
        if (d.expected != nullptr) {
            expected = d.expected;
        } else {
            FILE *pipe = popen(("xmllint --c14n11 " + path + " 2>/dev/null").c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                expected.append(buffer, n);
            ASSERT_EQ(pclose(pipe), 0);
        }
        const uint32_t options = C14N_OPT_C14N11 | C14N_OPT_WITH_COMMENTS;
        const int n = C14N_File2String(nullptr, 0, path.c_str(), nullptr, nullptr, options);
        ASSERT_GE(n, 0);
        std::string ours(static_cast<size_t>(n) + 1, '\0');
        ASSERT_EQ(C14N_File2String(ours.data(), n, path.c_str(), nullptr, nullptr, options), n);
        ours.resize(static_cast<size_t>(n));
        EXPECT_EQ(ours, expected);
    }
    std::remove(path.c_str());
    rmdir(folder);
}

}  // namespace
