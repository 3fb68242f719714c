// What an attacker can make the layer spend: references and transforms
// past the limits, a thousand references over a megabyte behind a junk
// value (refused before any of them is computed), nesting past the depth
// limit. xmlsec1 sets none of these limits: where it verifies, the
// refusal is this layer's own.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "library.h"
#include "saml.h"

namespace attacks {
namespace {

// A document of `items` elements with Ids and a signature with one
// reference to each of the first `references` of them, each with
// `envelopes` enveloped-signature transforms before exclusive
// canonicalization (applied once or five times, the node-set is the same).
std::string items_template(int items, int references, int envelopes = 1) {
    std::string doc = "<doc>";
    for (int i = 1; i <= items; ++i)
        doc += "<item Id=\"i" + std::to_string(i) + "\">item " + std::to_string(i) + "</item>";
    std::string transforms;
    for (int t = 0; t < envelopes; ++t)
        transforms += std::string("<ds:Transform Algorithm=\"") + kEnveloped + "\"/>";
    transforms += std::string("<ds:Transform Algorithm=\"") + kExclusive + "\"/>";
    doc += std::string("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                       "<ds:CanonicalizationMethod Algorithm=\"") + kExclusive + "\"/>"
           "<ds:SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/>";
    for (int r = 1; r <= references; ++r)
        doc += "<ds:Reference URI=\"#i" + std::to_string(r) + "\"><ds:Transforms>" + transforms +
               "</ds:Transforms><ds:DigestMethod Algorithm=\"" + kSha256 +
               "\"/><ds:DigestValue></ds:DigestValue></ds:Reference>";
    return doc + "</ds:SignedInfo><ds:SignatureValue></ds:SignatureValue></ds:Signature></doc>";
}

const std::string kItemIds = "--id-attr:Id item";

struct Limited {
    const char *name;
    int references;
    int envelopes;
    ORDSIG_Options raised;  // the options under which it verifies
};
void PrintTo(const Limited &c, std::ostream *out) { *out << c.name; }

// One past each default limit (30 references, 5 transforms), and each
// limit itself.
const Limited kLimited[] = {
    {"ThirtyOneReferences", 31, 1, {0, 0, 31, 0}},
    {"ThirtyReferences", 30, 1, {}},
    {"SixTransforms", 1, 5, {0, 0, 0, 6}},
    {"FiveTransforms", 1, 4, {}},
};

class LimitTest : public testing::TestWithParam<Limited> {};

TEST_P(LimitTest, PastTheDefaultIsLimitThenRaisedItVerifies) {
    REQUIRE_ORACLES();
    const Limited &c = GetParam();
    const std::string text = with_line_ends(
        xmlsec_sign(items_template(c.references, c.references, c.envelopes), idp_key(), kItemIds),
        LineEnds::one_line);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(xmlsec_verify(text, idp_key(), kItemIds).verdict, Verdict::ok);
    const bool over = c.raised.maxReferences != 0 || c.raised.maxTransforms != 0;
    const Keys keys(idp_key().file, idp_key().format);
    {
        Document doc(text);
        ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
        EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), over ? "limit" : "ok")
            << doc.text(0, 0, ORDSIG_SIG_REASON);
        sigtest::expect_alone_as_verified(doc.get(), 0);
        if (over) {
            EXPECT_EQ(status_name(ORDSIG_CheckReference(doc.get(), 0, 0, nullptr, nullptr)), "limit");
            EXPECT_EQ(doc.signed_data(0, 0).rc, -ORDSIG_NOT_VERIFIED_ERROR);
        }
    }
    if (over) {
        Document doc(text, &c.raised);
        ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
        EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "ok")
            << doc.text(0, 0, ORDSIG_SIG_REASON);
        sigtest::expect_alone_as_verified(doc.get(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Signatures, LimitTest, testing::ValuesIn(kLimited),
                         [](const testing::TestParamInfo<Limited> &info) { return std::string(info.param.name); });

// A thousand references to the whole megabyte, behind a SignatureValue of
// zeros: the value is checked over the canonical SignedInfo first and
// fails, so not one reference is computed (each stays not checked).
TEST(Limits, ThousandReferencesBehindAJunkValueAreNeverComputed) {
    REQUIRE_ORACLES();
    constexpr int kReferences = 1000;
    std::string text = "<doc>";
    const std::string item = "<item>" + std::string(1000, 'x') + "</item>";
    while (text.size() < (1u << 20))
        text += item;
    text += std::string("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                        "<ds:CanonicalizationMethod Algorithm=\"") + kExclusive + "\"/>"
            "<ds:SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/>";
    for (int r = 0; r < kReferences; ++r)
        text += std::string("<ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"") + kEnveloped +
                "\"/></ds:Transforms><ds:DigestMethod Algorithm=\"" + kSha256 +
                "\"/><ds:DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</ds:DigestValue></ds:Reference>";
    // 256 zero bytes: the size of an RSA 2048 value.
    text += "</ds:SignedInfo><ds:SignatureValue>" + std::string(340, 'A') + "AA==</ds:SignatureValue>"
            "</ds:Signature></doc>";
    EXPECT_EQ(xmlsec_verify(text, idp_key(), "").verdict, Verdict::fail);

    const Keys keys(idp_key().file, idp_key().format);
    {
        Document doc(text);
        ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
        EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "limit");
    }
    const ORDSIG_Options raised{0, 0, kReferences, 0};
    Document doc(text, &raised);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    ASSERT_EQ(doc.must(0, 0, ORDSIG_SIG_REFERENCES), kReferences);
    EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "invalid");
    int notChecked = 0;
    for (int r = 0; r < kReferences; ++r)
        notChecked += doc.must(0, r, ORDSIG_REF_STATUS) == ORDSIG_NOT_CHECKED;
    EXPECT_EQ(notChecked, kReferences);
    EXPECT_EQ(doc.text(0, 0, ORDSIG_REF_COMPUTED_DIGEST), "");
}

std::string nested(size_t depth) {
    std::string text;
    text.reserve(depth * 7);
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

bool about_depth(std::string reason) {
    for (char &c : reason)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return contains(reason, "depth") || contains(reason, "nest");
}

// The document element is at depth 1; the default allows 256.
TEST(Limits, NestingPastTheDepthLimitFailsTheOpen) {
    REQUIRE_ORACLES_AND_XMLLINT();
    {
        // Ten million levels, made here (70 MB): refused at level 257, as
        // libxml2 refuses it at its own limit.
        const std::string deep = nested(10'000'000);
        EXPECT_FALSE(xmllint_parses(deep));
        Document doc(deep);
        EXPECT_EQ(doc.open_result(), -BAD_XML_ERROR);
        EXPECT_TRUE(about_depth(doc.open_error())) << doc.open_error();
    }
    const std::string over = nested(257);
    EXPECT_TRUE(xmllint_parses(over));
    Document refused(over);
    EXPECT_EQ(refused.open_result(), -BAD_XML_ERROR);
    EXPECT_TRUE(about_depth(refused.open_error())) << refused.open_error();
    Document atLimit(nested(256));
    EXPECT_EQ(atLimit.open_result(), 0) << atLimit.open_error();
    const ORDSIG_Options raised{0, 257, 0, 0};
    Document allowed(over, &raised);
    EXPECT_EQ(allowed.open_result(), 0) << allowed.open_error();
}

}  // namespace
}  // namespace attacks
