// A ds:Manifest inside an Object, covered by a Reference of the SignedInfo:
// its own references come after the SignedInfo's, are checked apart from
// the signature (outside core validation, XML Signature 5.1), and hand out
// their data only once checked ok. A tampered element that only the
// Manifest covers leaves the signature valid and that reference a mismatch,
// as xmlsec1 counts it ("Manifests References").
#include <gtest/gtest.h>

#include <string>

#include "library.h"
#include "saml.h"

namespace attacks {
namespace {

std::string manifest_template() {
    return std::string("<doc><data Id=\"D1\">payload</data>"
                       "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                       "<ds:CanonicalizationMethod Algorithm=\"") + kExclusive + "\"/>"
           "<ds:SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/>"
           "<ds:Reference URI=\"#M1\" Type=\"http://www.w3.org/2000/09/xmldsig#Manifest\">"
           "<ds:DigestMethod Algorithm=\"" + kSha256 + "\"/><ds:DigestValue></ds:DigestValue></ds:Reference>"
           "</ds:SignedInfo><ds:SignatureValue></ds:SignatureValue><ds:Object><ds:Manifest Id=\"M1\">"
           "<ds:Reference URI=\"#D1\"><ds:DigestMethod Algorithm=\"" + kSha256 + "\"/>"
           "<ds:DigestValue></ds:DigestValue></ds:Reference></ds:Manifest></ds:Object></ds:Signature></doc>";
}

const std::string kDataIds = "--id-attr:Id data";

TEST(Manifest, ReferencesAreNumberedAfterTheSignedInfosAndCheckedApart) {
    REQUIRE_ORACLES_AND_XMLLINT();
    const std::string text = with_line_ends(xmlsec_sign(manifest_template(), idp_key(), kDataIds), LineEnds::one_line);
    ASSERT_FALSE(text.empty());
    const XmlsecRun x = xmlsec_verify(text, idp_key(), kDataIds);
    EXPECT_EQ(x.verdict, Verdict::ok) << x.messages;
    EXPECT_EQ(x.manifests, "1/1");

    Document doc(text);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    const Keys keys(idp_key().file, idp_key().format);
    EXPECT_EQ(doc.must(0, 0, ORDSIG_SIG_REFERENCES), 1);
    EXPECT_EQ(doc.must(0, 0, ORDSIG_SIG_ALL_REFERENCES), 2);
    EXPECT_EQ(doc.must(0, 0, ORDSIG_REF_MANIFEST), 0);
    EXPECT_EQ(doc.must(0, 1, ORDSIG_REF_MANIFEST), 1);
    EXPECT_EQ(doc.text(0, 1, ORDSIG_REF_URI), "#D1");
    ASSERT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "ok")
        << doc.text(0, 0, ORDSIG_SIG_REASON);
    sigtest::expect_alone_as_verified(doc.get(), 0);
    EXPECT_EQ(doc.must(0, 0, ORDSIG_REF_COVERS_MANIFEST), 1);
    EXPECT_EQ(doc.must(0, 1, ORDSIG_REF_COVERS_MANIFEST), 0);
    EXPECT_EQ(doc.text(0, 0, ORDSIG_REF_ELEMENT), "ds:Manifest");
    const Document::Signed manifest = doc.signed_data(0, 0);
    ASSERT_GT(manifest.rc, 0);
    EXPECT_EQ(openssl_sha256_base64(manifest.bytes), digest_value(text, 0));

    // The Manifest's reference: not part of the verification, no data
    // until it is checked.
    EXPECT_EQ(status_name(static_cast<int>(doc.must(0, 1, ORDSIG_REF_STATUS))), "not_checked");
    EXPECT_EQ(doc.signed_data(0, 1).rc, -ORDSIG_NOT_VERIFIED_ERROR);
    EXPECT_EQ(status_name(ORDSIG_CheckReference(doc.get(), 0, 1, nullptr, nullptr)), "ok");
    const Document::Signed data = doc.signed_data(0, 1);
    ASSERT_GT(data.rc, 0);
    EXPECT_EQ(data.bytes, xmllint_exc_c14n("<data Id=\"D1\">payload</data>"));
    EXPECT_EQ(openssl_sha256_base64(data.bytes), digest_value(text, 1));
}

TEST(Manifest, TamperedManifestDataLeavesTheSignatureValid) {
    REQUIRE_ORACLES();
    const std::string signedDoc =
        with_line_ends(xmlsec_sign(manifest_template(), idp_key(), kDataIds), LineEnds::one_line);
    ASSERT_FALSE(signedDoc.empty());
    const std::string text = replaced(signedDoc, ">payload<", ">tampered<");
    const XmlsecRun x = xmlsec_verify(text, idp_key(), kDataIds);
    EXPECT_EQ(x.verdict, Verdict::ok) << x.messages;
    EXPECT_EQ(x.references, "1/1");
    EXPECT_EQ(x.manifests, "0/1");

    Document doc(text);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    const Keys keys(idp_key().file, idp_key().format);
    EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "ok")
        << doc.text(0, 0, ORDSIG_SIG_REASON);
    sigtest::expect_alone_as_verified(doc.get(), 0);
    EXPECT_EQ(status_name(ORDSIG_CheckReference(doc.get(), 0, 1, nullptr, nullptr)), "mismatch");
    EXPECT_EQ(status_name(static_cast<int>(doc.must(0, 1, ORDSIG_REF_STATUS))), "mismatch");
    EXPECT_EQ(doc.signed_data(0, 1).rc, -ORDSIG_NOT_VERIFIED_ERROR);
    EXPECT_GT(doc.signed_data(0, 0).rc, 0);
}

}  // namespace
}  // namespace attacks
