// Signatures not of the schema's structure (XML Signature 4: Signature =
// SignedInfo, SignatureValue, KeyInfo?, Object*; SignedInfo =
// CanonicalizationMethod, SignatureMethod, Reference+; Reference =
// Transforms?, DigestMethod, DigestValue; Transforms = Transform+), made
// from a signed Assertion by string edits: each is malformed, with a reason
// that names the element, and none of its references is computed. Then an
// algorithm name that carries a line end, which the layer hands out as
// written.
#include <gtest/gtest.h>

#include <string>

#include "library.h"
#include "saml.h"

namespace attacks {
namespace {

std::string edit_inside(const std::string &doc, const std::string &startTag,
                        std::string (*edit)(const std::string &element)) {
    const Span s = element(doc, startTag);
    return doc.substr(0, s.begin) + edit(s.of(doc)) + doc.substr(s.end);
}

// `inserted` after the first `n` characters of the element's text content.
std::string into_text(const std::string &element, const std::string &inserted, size_t n = 4) {
    const size_t at = element.find('>') + 1 + n;
    return element.substr(0, at) + inserted + element.substr(at);
}

constexpr char kThing[] = "<x:Thing xmlns:x=\"urn:x\"/>";

std::string two_signed_info(const std::string &doc) {
    const std::string signedInfo = element(doc, "<ds:SignedInfo").of(doc);
    return replaced(doc, signedInfo, signedInfo + replaced(signedInfo, "URI=\"#A1\"", "URI=\"#R1\""));
}
std::string signed_info_after_value(const std::string &doc) {
    const std::string signedInfo = element(doc, "<ds:SignedInfo").of(doc);
    const std::string value = element(doc, "<ds:SignatureValue").of(doc);
    return replaced(replaced(doc, signedInfo, ""), value, value + signedInfo);
}
std::string two_signature_values(const std::string &doc) {
    const std::string value = element(doc, "<ds:SignatureValue").of(doc);
    return replaced(doc, value, value + value);
}
std::string element_in_value(const std::string &doc) {
    return edit_inside(doc, "<ds:SignatureValue", [](const std::string &e) { return into_text(e, kThing); });
}
std::string comment_in_value(const std::string &doc) {
    return edit_inside(doc, "<ds:SignatureValue", [](const std::string &e) { return into_text(e, "<!---->"); });
}
std::string element_in_digest(const std::string &doc) {
    return edit_inside(doc, "<ds:DigestValue", [](const std::string &e) { return into_text(e, kThing); });
}
std::string comment_in_digest(const std::string &doc) {
    return edit_inside(doc, "<ds:DigestValue", [](const std::string &e) { return into_text(e, "<!---->"); });
}
std::string foreign_child(const std::string &doc) {
    return replaced(doc, "</ds:SignatureValue>", std::string("</ds:SignatureValue>") + kThing);
}
std::string key_info_in_signed_info(const std::string &doc) {
    const std::string method = element(doc, "<ds:SignatureMethod").of(doc);
    return replaced(doc, method, method + "<ds:KeyInfo><ds:KeyName>idp</ds:KeyName></ds:KeyInfo>");
}
std::string two_digest_values(const std::string &doc) {
    const std::string digest = element(doc, "<ds:DigestValue").of(doc);
    return replaced(doc, digest, digest + digest);
}
std::string empty_transforms(const std::string &doc) {
    return replaced(doc, element(doc, "<ds:Transforms").of(doc), "<ds:Transforms></ds:Transforms>");
}

struct Malformed {
    const char *name;
    std::string (*edit)(const std::string &);
    const char *named;  // what the reason names
    Verdict xmlsec;
};
void PrintTo(const Malformed &c, std::ostream *out) { *out << c.name; }

// Where xmlsec1 departs from the schema, the schema holds: it reads a value
// element's text around a child element or a comment (valid for the
// comment, XML Schema ignoring comments in simple content, but this
// layer's rule is text only), and it takes an empty Transforms (the schema
// asks for one Transform or more), failing on the digest instead.
const Malformed kMalformed[] = {
    {"TwoSignedInfo", two_signed_info, "SignedInfo", Verdict::error},
    // The element met where SignedInfo must be.
    {"SignedInfoAfterSignatureValue", signed_info_after_value, "SignatureValue", Verdict::error},
    {"TwoSignatureValues", two_signature_values, "SignatureValue", Verdict::error},
    {"ElementInsideSignatureValue", element_in_value, "SignatureValue", Verdict::ok},  // departs
    {"CommentInsideSignatureValue", comment_in_value, "SignatureValue", Verdict::ok},
    {"ElementInsideDigestValue", element_in_digest, "DigestValue", Verdict::fail},  // departs
    {"CommentInsideDigestValue", comment_in_digest, "DigestValue", Verdict::ok},
    {"ForeignChildOfSignature", foreign_child, "Thing", Verdict::error},
    {"KeyInfoInsideSignedInfo", key_info_in_signed_info, "KeyInfo", Verdict::error},
    {"TwoDigestValues", two_digest_values, "DigestValue", Verdict::error},
    {"EmptyTransforms", empty_transforms, "Transforms", Verdict::fail},  // departs
};

class MalformedTest : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, IsRefusedWithTheElementNamedAndNothingComputed) {
    REQUIRE_ORACLES();
    const Malformed &c = GetParam();
    const std::string signedDoc = with_line_ends(signed_response(SignedPart::assertion), LineEnds::one_line);
    ASSERT_FALSE(signedDoc.empty());
    const std::string text = c.edit(signedDoc);
    SCOPED_TRACE(text);
    const XmlsecRun x = xmlsec_verify(text, idp_key(), saml_ids());
    EXPECT_EQ(x.verdict, c.xmlsec) << x.messages;

    Document doc(text);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    ASSERT_EQ(ORDSIG_SignatureCount(doc.get()), 1);
    const Keys keys(idp_key().file, idp_key().format);
    EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "malformed");
    EXPECT_EQ(status_name(static_cast<int>(doc.must(0, 0, ORDSIG_SIG_STATUS))), "malformed");
    EXPECT_TRUE(contains(doc.text(0, 0, ORDSIG_SIG_REASON), c.named)) << doc.text(0, 0, ORDSIG_SIG_REASON);
    const std::optional<long long> all = doc.number(0, 0, ORDSIG_SIG_ALL_REFERENCES);
    for (int r = 0; r < all.value_or(0); ++r) {
        EXPECT_EQ(status_name(ORDSIG_CheckReference(doc.get(), 0, r, nullptr, nullptr)), "malformed") << r;
        EXPECT_NE(doc.must(0, r, ORDSIG_REF_STATUS), ORDSIG_OK) << r;
        EXPECT_EQ(doc.signed_data(0, r).rc, -ORDSIG_NOT_VERIFIED_ERROR) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Signatures, MalformedTest, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<Malformed> &info) { return std::string(info.param.name); });

// An Algorithm written with a character reference for a line end, to
// forge a line of a report: the layer gives the text as written (the
// program escapes it). Neither method exists, so nothing verifies.
TEST(AlgorithmText, LineEndByCharacterReferenceIsGivenAsWritten) {
    REQUIRE_ORACLES();
    const std::string signedDoc = with_line_ends(signed_response(SignedPart::assertion), LineEnds::one_line);
    ASSERT_FALSE(signedDoc.empty());
    const std::string written = "x&#10;  signature valid";
    const std::string decoded = "x\n  signature valid";
    const Keys keys(idp_key().file, idp_key().format);
    {
        SCOPED_TRACE("SignatureMethod");
        const std::string text = replaced(signedDoc, kRsaSha256, written);
        EXPECT_EQ(xmlsec_verify(text, idp_key(), saml_ids()).verdict, Verdict::error);
        Document doc(text);
        ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
        EXPECT_EQ(doc.text(0, 0, ORDSIG_SIG_SIGNATURE_METHOD), decoded);
        EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "unsupported");
    }
    {
        SCOPED_TRACE("Transform");
        const std::string text =
            replaced(signedDoc, std::string("<ds:Transform Algorithm=\"") + kExclusive,
                    "<ds:Transform Algorithm=\"" + written);
        EXPECT_EQ(xmlsec_verify(text, idp_key(), saml_ids()).verdict, Verdict::error);
        Document doc(text);
        ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
        // The list takes one algorithm a line, so a line end inside one
        // shows as '?' (no URI holds one); REASON quotes it the same way.
        EXPECT_EQ(doc.text(0, 0, ORDSIG_REF_TRANSFORMS), std::string(kEnveloped) + "\nx?  signature valid\n");
        EXPECT_NE(ORDSIG_VerifySignature(doc.get(), 0, keys.get()), ORDSIG_OK);
        EXPECT_EQ(status_name(ORDSIG_CheckReference(doc.get(), 0, 0, nullptr, nullptr)), "unsupported");
    }
}

}  // namespace
}  // namespace attacks
