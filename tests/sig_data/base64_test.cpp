// The Base64 transform on a node-set of the document: its input is the text
// of the node-set (XML Signature 6.6.2), so tags, comments and attributes
// drop out and only a change of the text changes the digest. xmlsec1 signs
// and verifies each document; the layer's verdict and data are its.
// Base64 of a file outside the document is in detached_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handles.h"
#include "ordelsig.h"
#include "xmlsec1_oracle.h"

namespace {

using namespace sigdata;
using sigtest::Doc;
using sigtest::Keys;

std::string enveloping(const std::string &data, const std::string &uri, const std::vector<std::string> &algorithms) {
    return "<root xmlns:x=\"urn:x\">" + data + "<Signature xmlns=\"" + kDsig +
           "\"><SignedInfo><CanonicalizationMethod Algorithm=\"" + kExclusive + "\"/><SignatureMethod Algorithm=\"" +
           kRsaSha256 + "\"/><Reference URI=\"" + uri + "\">" + transforms(algorithms) +
           "<DigestMethod Algorithm=\"" + kSha256 + "\"/><DigestValue/></Reference></SignedInfo>"
           "<SignatureValue/></Signature>d29ybGQ=</root>\n";
}

TEST(Base64, TextOfTheNodeSetAgreesWithXmlsec1) {
    REQUIRE_XMLSEC1();
    // "hello world" in pieces among elements, beside a comment and an
    // attribute that hold base64 too.
    const std::string split = "<data Id=\"b\" note=\"bm90IHRoaXM=\">aGVs<x:part>bG8g</x:part><!-- Zm9v -->"
                              "<x:part>d29y</x:part>bGQ=</data>";
    struct Case {
        const char *name;
        std::string data;  // before the Signature, inside the document element
        std::string uri;
        std::vector<std::string> algorithms;
        std::string from, to;  // a change after signing
        int status, refStatus;
    } cases[] = {
        {"element split by children", split, "#b", {kBase64}, "", "", ORDSIG_OK, ORDSIG_OK},
        {"text changed", split, "#b", {kBase64}, "d29y", "d29z", ORDSIG_REFERENCE_FAILED, ORDSIG_MISMATCH},
        {"text moved into a child", split, "#b", {kBase64}, "aGVs<x:part>", "<x:part>aGVs", ORDSIG_OK, ORDSIG_OK},
        {"comment and attribute changed", split, "#b", {kBase64}, "bm90IHRoaXM=\">aGVs<x:part>bG8g</x:part><!-- Zm9v",
         "YmFy\">aGVs<x:part>bG8g</x:part><!-- YmFy", ORDSIG_OK, ORDSIG_OK},
        {"lines and a character reference", "<data Id=\"b\">\n  aGVsbG8g\n  d29ybG&#x51;=\n</data>", "#b",
         {kBase64}, "", "", ORDSIG_OK, ORDSIG_OK},
        // The whole document but the Signature: text before and after it.
        {"document without the signature", "aGVsbG8g", "", {kEnveloped, kBase64}, "", "", ORDSIG_OK, ORDSIG_OK},
        {"document text after the signature changed", "aGVsbG8g", "", {kEnveloped, kBase64}, "d29ybGQ=</root>",
         "d29ybWQ=</root>", ORDSIG_REFERENCE_FAILED, ORDSIG_MISMATCH},
    };
    Keys keys(sigtest::path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(keys.rc, 0) << sigtest::sig_last_error();
    const std::string dir = case_folder("base64");
    const std::string ids = " --id-attr:Id data";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = xmlsec1_sign(dir, enveloping(c.data, c.uri, c.algorithms),
                                       "--privkey-pem " + sigtest::path("rsa.key") + ids);
        ASSERT_FALSE(xml.empty());
        if (!c.from.empty())
            xml = replaced(xml, c.from, c.to);
        const Stored stored = xmlsec1_verify(dir, xml, "--pubkey-pem " + sigtest::path("rsa.pub.pem") + ids);
        EXPECT_EQ(stored.verified, c.status == ORDSIG_OK) << "xmlsec1's verdict";

        Doc d = Doc::memory(xml);
        ASSERT_EQ(d.rc, 0) << sigtest::sig_last_error();
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, keys.set), c.status)
            << sigtest::text(d.doc, 0, 0, ORDSIG_SIG_REASON);
        sigtest::expect_alone_as_verified(d.doc, 0);
        EXPECT_EQ(sigtest::number(d.doc, 0, 0, ORDSIG_REF_STATUS), sigtest::present(c.refStatus))
            << sigtest::text(d.doc, 0, 0, ORDSIG_REF_REASON);
        if (c.status == ORDSIG_OK)
            expect_same_data(d.doc, stored);
    }
}

// A CDATA section is text of the node-set (XPath's data model has no CDATA
// nodes). xmlsec1 leaves it out of the Base64 transform's input, against
// XML Signature 6.6.2, so here openssl is the oracle: the digest of the
// decoded text, the whole of it.
TEST(Base64, CdataSectionIsText) {
    REQUIRE_MATERIAL();
    const std::string dir = case_folder("cdata");
    const std::string digest = run_in(dir, "printf %s aGVsbG8gd29ybGQ= | openssl base64 -d -A | "
                                           "openssl dgst -sha256 -binary | openssl base64 -A")
                                   .out;
    ASSERT_FALSE(digest.empty());
    std::string xml = enveloping("<data Id=\"b\">aGVsbG8g<![CDATA[d29y]]>bGQ=</data>", "#b", {kBase64});
    xml = replaced(xml, "<DigestValue/>", "<DigestValue>" + digest + "</DigestValue>");
    Doc d = Doc::memory(xml);
    ASSERT_EQ(d.rc, 0) << sigtest::sig_last_error();
    std::string hashed;
    EXPECT_EQ(ORDSIG_CheckReference(d.doc, 0, 0, sigtest::append_to, &hashed), ORDSIG_OK)
        << sigtest::text(d.doc, 0, 0, ORDSIG_REF_REASON);
    EXPECT_EQ(hashed, "hello world");
}

}  // namespace
