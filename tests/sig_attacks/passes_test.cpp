// A verification computes the likely canonical forms while it reads the
// document and makes one further pass for the rest. Each layout below sits
// on one side of a bound of that first pass (a PrefixList, an element past
// what it holds, an Id-bearing element past the ones it takes or past the
// places it keeps, a Signature that is no child of the element it signs, a
// comment in the SignedInfo, a SignedInfo method it does not make, an
// element whose bytes are taken from an ancestor's and what they lack); each
// must verify as xmlsec1 says, reading the document at most twice (three
// times when the SignedInfo needs a run of its own: the value is checked
// before any reference is made), with the bytes that a handle making no
// canonical form in its first pass (ORDSIG_OPT_TWO_PASSES) makes and that
// xmlsec1's digest names.
#include <gtest/gtest.h>

#include <string>

#include "library.h"
#include "oracles.h"
#include "saml.h"

namespace attacks {
namespace {

struct Layout {
    const char *label;
    SignedPart part;
    std::string (*make)(SignedPart part);
    int passes;  // the reads of the document a verification may make, the scan's included
};

std::string as_signed(SignedPart part) { return response_template(part); }

std::string prefix_list(SignedPart part) {
    const std::string exc = std::string("<ds:Transform Algorithm=\"") + kExclusive + "\"/></ds:Transforms>";
    const std::string withList = std::string("<ds:Transform Algorithm=\"") + kExclusive +
                                 "\"><ec:InclusiveNamespaces xmlns:ec=\"" + kExclusive +
                                 "\" PrefixList=\"saml\"/></ds:Transform></ds:Transforms>";
    return replaced(response_template(part), exc, withList);
}

// More than the 1 MB the first pass holds of an element.
std::string large(SignedPart part) {
    return replaced(response_template(part), "<saml:AttributeValue>user</saml:AttributeValue>",
                    "<saml:AttributeValue>user</saml:AttributeValue><saml:AttributeValue>" +
                        std::string(1200000, 'x') + "</saml:AttributeValue>");
}

// count Id-bearing elements before the Assertion.
std::string with_ids_before(SignedPart part, int count) {
    std::string extra = "<samlp:Extensions>";
    for (int i = 0; i < count; ++i)
        extra += "<x:e xmlns:x=\"urn:x\" ID=\"E" + std::to_string(i) + "\"/>";
    extra += "</samlp:Extensions>";
    return replaced(response_template(part), "<samlp:Status>", extra + "<samlp:Status>");
}

// More than the first pass takes; more than it keeps the places of.
std::string ids_before(SignedPart part) { return with_ids_before(part, 5); }
std::string many_ids_before(SignedPart part) { return with_ids_before(part, 70); }

// The Signature inside an element of the signed one: enveloped still
// leaves it out, but it is not the child the first pass leaves out.
std::string signature_deeper(SignedPart part) {
    const std::string signature = signature_template(part == SignedPart::assertion ? "A1" : "R1");
    std::string t = replaced(response_template(part), signature, "");
    return replaced(t, part == SignedPart::assertion ? "<saml:Subject>" : "<samlp:Status>",
                    std::string("<x:wrap xmlns:x=\"urn:x\">") + signature + "</x:wrap>" +
                        (part == SignedPart::assertion ? "<saml:Subject>" : "<samlp:Status>"));
}

// The first pass takes the assertion's bytes from the response's, where the
// response's elements above it rendered samlp (its own prefix) and, with
// the wrapper, the default namespace: an element of the assertion that
// utilizes one of those makes its own declaration, which the response's
// bytes leave out. Beside them, a default namespace the assertion itself
// declares.
std::string assertion_utilizing(SignedPart part, const std::string &inside, bool wrapped) {
    std::string t = replaced(response_template(part), "<saml:Subject>", inside + "<saml:Subject>");
    if (wrapped) {
        t = replaced(t, "<saml:Assertion ", "<w xmlns=\"urn:w\"><saml:Assertion ");
        t = replaced(t, "</saml:Assertion>", "</saml:Assertion></w>");
    }
    return t;
}
std::string assertion_own_default(SignedPart part) {
    return assertion_utilizing(part, "<note xmlns=\"urn:n\">n</note>", false);
}
std::string assertion_utilizing_samlp(SignedPart part) {
    return assertion_utilizing(part, "<samlp:Extensions/>", false);
}
std::string assertion_attribute_samlp(SignedPart part) {
    return assertion_utilizing(part, "<saml:Advice samlp:note=\"n\"/>", false);
}
std::string assertion_without_default(SignedPart part) {
    return assertion_utilizing(part, "<note xmlns=\"\">n</note>", true);
}
// Past the few prefixes rendered above it that the first pass checks: the
// response carries twenty, and the assertion utilizes the last.
std::string assertion_utilizing_many(SignedPart part) {
    std::string attributes;
    for (int i = 1; i <= 20; ++i)
        attributes += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\" p" + std::to_string(i) +
                      ":a=\"v\"";
    const std::string t = assertion_utilizing(part, "<p20:note/>", false);
    return replaced(t, "<samlp:Response ", "<samlp:Response" + attributes + " ");
}

// A comment in the SignedInfo, which its canonical form without comments
// leaves out.
std::string signed_info_comment(SignedPart part) {
    return replaced(response_template(part), "<ds:SignedInfo>", "<ds:SignedInfo><!-- a note -->");
}

const std::string kPlainMethod = std::string("<ds:CanonicalizationMethod Algorithm=\"") + kExclusive + "\"/>";

// The SignedInfo's own method with a PrefixList (and the reference's too),
// or with comments: forms the first pass does not make.
std::string signed_info_prefix_list(SignedPart part) {
    return replaced(prefix_list(part), kPlainMethod,
                    std::string("<ds:CanonicalizationMethod Algorithm=\"") + kExclusive +
                        "\"><ec:InclusiveNamespaces xmlns:ec=\"" + kExclusive +
                        "\" PrefixList=\"saml\"/></ds:CanonicalizationMethod>");
}

std::string signed_info_with_comments(SignedPart part) {
    return replaced(response_template(part), kPlainMethod,
                    std::string("<ds:CanonicalizationMethod Algorithm=\"") + kExclusive +
                        "WithComments\"/><!-- kept -->");
}

const Layout kLayouts[] = {
    {"response", SignedPart::response, as_signed, 1},
    {"assertion", SignedPart::assertion, as_signed, 1},
    {"prefix list", SignedPart::assertion, prefix_list, 2},
    {"large response", SignedPart::response, large, 2},
    {"large assertion", SignedPart::assertion, large, 2},
    {"Ids before the assertion", SignedPart::assertion, ids_before, 2},
    {"Ids past the kept places", SignedPart::assertion, many_ids_before, 2},
    {"signature deeper", SignedPart::response, signature_deeper, 2},
    {"signature deeper in the assertion", SignedPart::assertion, signature_deeper, 2},
    {"comment in SignedInfo", SignedPart::response, signed_info_comment, 1},
    {"SignedInfo under a prefix list", SignedPart::response, signed_info_prefix_list, 3},
    {"SignedInfo with comments", SignedPart::assertion, signed_info_with_comments, 2},
    {"assertion with a default namespace of its own", SignedPart::assertion, assertion_own_default, 1},
    {"assertion utilizing samlp", SignedPart::assertion, assertion_utilizing_samlp, 2},
    {"assertion with a samlp attribute", SignedPart::assertion, assertion_attribute_samlp, 2},
    {"assertion without the default namespace above it", SignedPart::assertion, assertion_without_default, 1},
    {"assertion utilizing one of many prefixes above it", SignedPart::assertion, assertion_utilizing_many, 1},
};

long long passes(const Document &doc) {
    long long n = -1;
    EXPECT_EQ(ORDSIG_GetNumber(doc.get(), 0, 0, ORDSIG_DOC_PASSES, &n), 1);
    return n;
}

class PassesTest : public testing::TestWithParam<Layout> {};

TEST_P(PassesTest, VerifiesWithTheBytesOfARunOfItsOwn) {
    REQUIRE_ORACLES();
    const Layout &c = GetParam();
    const std::string text = xmlsec_sign(c.make(c.part), idp_key(), saml_ids());
    ASSERT_FALSE(text.empty());
    const XmlsecRun x = xmlsec_verify(text, idp_key(), saml_ids());
    ASSERT_EQ(x.verdict, Verdict::ok) << x.messages;
    const Keys keys(idp_key().file, idp_key().format);
    ORDSIG_Options keep{};
    keep.flags = ORDSIG_OPT_KEEP_SIGNED_DATA;
    ORDSIG_Options twoPasses{};
    twoPasses.flags = ORDSIG_OPT_TWO_PASSES;
    Document kept(text, &keep);
    Document made(text, &twoPasses);
    for (Document *doc : {&kept, &made}) {
        ASSERT_EQ(doc->open_result(), 0) << doc->open_error();
        ASSERT_EQ(status_name(ORDSIG_VerifySignature(doc->get(), 0, keys.get())), status_name(ORDSIG_OK))
            << doc->text(0, 0, ORDSIG_SIG_REASON);
        // Without the first pass's forms the SignedInfo has a run of its own.
        EXPECT_LE(passes(*doc), doc == &kept ? c.passes : 3);
        sigtest::expect_alone_as_verified(doc->get(), 0);
    }
    // Kept by the verification, and made again by a pass of its own.
    const Document::Signed fromVerification = kept.signed_data(0, 0);
    const Document::Signed fromItsOwnRun = made.signed_data(0, 0);
    ASSERT_GT(fromVerification.rc, 0);
    EXPECT_EQ(fromVerification.bytes, fromItsOwnRun.bytes);
    EXPECT_EQ(kept.text(0, 0, ORDSIG_REF_COMPUTED_DIGEST), made.text(0, 0, ORDSIG_REF_COMPUTED_DIGEST));
    EXPECT_EQ(openssl_sha256_base64(fromVerification.bytes), digest_value(text));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PassesTest, testing::ValuesIn(kLayouts), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.label; *p != '\0'; ++p)
        name += (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ? *p : '_';
    return name;
});

}  // namespace
}  // namespace attacks
