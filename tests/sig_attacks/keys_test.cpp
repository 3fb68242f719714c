// Keys an attacker does not have: no key at all is no verdict, a forged
// Assertion (its digest recomputed, the value the attacker's or junk) is
// invalid under the real key though its reference checks; a key that the
// method does not fit, and HMACOutputLength texts read two ways, are
// refused.
#include <gtest/gtest.h>

#include <string>

#include "library.h"
#include "saml.h"

namespace attacks {
namespace {

std::string signature_value(const std::string &text) {
    const Span s = element(text, "<ds:SignatureValue");
    const std::string e = s.of(text);
    const size_t open = e.find('>') + 1;
    return e.substr(open, e.rfind('<') - open);
}

TEST(Keys, WithoutAKeyNothingIsValid) {
    REQUIRE_ORACLES();
    Document doc(with_line_ends(signed_response(SignedPart::assertion), LineEnds::one_line));
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    EXPECT_EQ(ORDSIG_VerifySignature(doc.get(), 0, nullptr), -BAD_PARAM_ERROR);
    const Keys empty;
    EXPECT_EQ(ORDSIG_VerifySignature(doc.get(), 0, empty.get()), -BAD_PARAM_ERROR);
    EXPECT_EQ(status_name(static_cast<int>(doc.must(0, 0, ORDSIG_SIG_STATUS))), "not_checked");
    // The reference checks out, which is a diagnosis and no verdict.
    EXPECT_EQ(status_name(ORDSIG_CheckReference(doc.get(), 0, 0, nullptr, nullptr)), "ok");
    EXPECT_EQ(doc.signed_data(0, 0).rc, -ORDSIG_NOT_VERIFIED_ERROR);
}

// The attacker's Assertion signed with the attacker's key (its digest is
// right), then its value replaced by junk.
TEST(Keys, ForgedAssertionIsInvalidUnderTheRealKey) {
    REQUIRE_ORACLES();
    const std::string forged = with_line_ends(
        xmlsec_sign(response_template(SignedPart::assertion, kAttacker), attacker_key(), saml_ids()),
        LineEnds::one_line);
    ASSERT_FALSE(forged.empty());
    const std::string junk = replaced(forged, signature_value(forged), "AAAA");
    const Keys keys(idp_key().file, idp_key().format);
    for (const std::string &text : {forged, junk}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(xmlsec_verify(text, idp_key(), saml_ids()).verdict, Verdict::fail);
        Document doc(text);
        ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
        EXPECT_EQ(ORDSIG_VerifySignature(doc.get(), 0, nullptr), -BAD_PARAM_ERROR);
        EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "invalid");
        EXPECT_EQ(status_name(static_cast<int>(doc.must(0, 0, ORDSIG_REF_STATUS))), "not_checked");
        EXPECT_EQ(status_name(ORDSIG_CheckReference(doc.get(), 0, 0, nullptr, nullptr)), "ok");
        EXPECT_EQ(doc.signed_data(0, 0).rc, -ORDSIG_NOT_VERIFIED_ERROR);
        EXPECT_EQ(status_name(static_cast<int>(doc.must(0, 0, ORDSIG_SIG_STATUS))), "invalid");
    }
}

// An RSA-PSS key whose parameters allow SHA-256 only, named by a method of
// SHA-1: the method does not fit the key. (xmlsec1 1.2 has no RSA-PSS
// method: an error too.)
TEST(Keys, RestrictedPssKeyRefusesAnotherDigest) {
    REQUIRE_ORACLES();
    const KeyChoice &pss = pss_sha256_key();
    const std::string text = replaced(with_line_ends(signed_response(SignedPart::assertion), LineEnds::one_line),
                                     kRsaSha256, kSha1RsaMgf1);
    EXPECT_EQ(xmlsec_verify(text, pss, saml_ids()).verdict, Verdict::error);
    Document doc(text);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    const Keys keys(pss.file, pss.format);
    const int status = ORDSIG_VerifySignature(doc.get(), 0, keys.get());
    const std::string error = sig_last_error();
    EXPECT_EQ(status_name(status), "key_refused") << error << doc.text(0, 0, ORDSIG_SIG_REASON);
}

struct OutputLength {
    const char *name;
    const char *text;  // HMACOutputLength's content
    bool xmlsecSigns;  // else the value is xmlsec1's for "160", the text put in after
    bool integer;      // an xs:integer (spaces around it collapse)
    bool refused;      // refused whatever it is read as
    Verdict xmlsec;
};
void PrintTo(const OutputLength &c, std::ostream *out) { *out << c.name; }

// One rule: the length the layer reports is the length it checks; a text
// it refuses is refused (key_refused) and reported absent. Below 80 bits
// (or half the output) a truncated HMAC is refused outright.
const OutputLength kOutputLengths[] = {
    {"Plain", "160", true, true, false, Verdict::ok},
    {"SignAndZeroAndSpaces", " +0160 ", true, true, false, Verdict::ok},
    {"SpaceInside", "1 60", false, false, true, Verdict::error},
    {"Negative", "-160", false, true, true, Verdict::error},
    {"EightBits", "8", false, true, true, Verdict::error},
};

class OutputLengthTest : public testing::TestWithParam<OutputLength> {};

TEST_P(OutputLengthTest, ReportedLengthIsTheCheckedOne) {
    REQUIRE_ORACLES();
    const OutputLength &c = GetParam();
    auto tmpl = [](const std::string &length) {
        return response_template(SignedPart::assertion, kVictim,
                                 signature_template("A1", kHmacSha256,
                                                    "<ds:HMACOutputLength>" + length + "</ds:HMACOutputLength>"));
    };
    std::string text = with_line_ends(xmlsec_sign(tmpl(c.xmlsecSigns ? c.text : "160"), hmac_key(), saml_ids()),
                                      LineEnds::one_line);
    ASSERT_FALSE(text.empty());
    if (!c.xmlsecSigns)
        text = replaced(text, ">160<", std::string(">") + c.text + "<");
    SCOPED_TRACE(text);
    EXPECT_EQ(xmlsec_verify(text, hmac_key(), saml_ids()).verdict, c.xmlsec);

    Document doc(text);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    const Keys keys(hmac_key().file, hmac_key().format);
    const int status = ORDSIG_VerifySignature(doc.get(), 0, keys.get());
    const std::optional<long long> length = doc.number(0, 0, ORDSIG_SIG_HMAC_OUTPUT_LENGTH);
    if (c.refused) {
        EXPECT_EQ(status_name(status), "key_refused") << doc.text(0, 0, ORDSIG_SIG_REASON);
        if (!c.integer) {
            EXPECT_FALSE(length.has_value()) << *length;
        }
        return;
    }
    if (std::string(c.text) == "160") {
        EXPECT_TRUE(length.has_value());
    }
    if (length.has_value()) {
        // Read as 160: the value xmlsec1 cut to 160 bits checks.
        EXPECT_EQ(*length, 160);
        EXPECT_EQ(status_name(status), "ok") << doc.text(0, 0, ORDSIG_SIG_REASON);
    } else {
        EXPECT_EQ(status_name(status), "key_refused") << doc.text(0, 0, ORDSIG_SIG_REASON);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, OutputLengthTest, testing::ValuesIn(kOutputLengths),
                         [](const testing::TestParamInfo<OutputLength> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace attacks
