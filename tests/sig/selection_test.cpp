// A subset and an element left out of it, both chosen by their element
// ordinal, in one streaming run: compared with libxml2's canonical form of
// the node-set (subtree of the apex minus subtree of the excluded element),
// inclusive and exclusive, with and without comments, with prefix lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "c14n/c14n.h"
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

}  // namespace
