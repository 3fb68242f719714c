// A second, independent signer: xmlsec1 signs with the material's keys, the
// layer verifies, and the data it hands over after ORDSIG_OK are, byte for
// byte, what `xmlsec1 --verify --store-references` stores for each
// reference (the SignedInfo too, with --store-signatures). Every case needs
// xmlsec1 and openssl; without them the entry shows skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "handles.h"
#include "material.h"
#include "ordelsig.h"
#include "signed_documents.h"
#include "xmlsec1_buffers.h"

namespace {

using namespace sigtest;

// What xmlsec1 stored while it verified: the bytes of each reference in
// order and the canonical SignedInfo.
struct Stored {
    bool verified = false;
    std::vector<std::string> references;
    std::string signedInfo;
};

Stored xmlsec1_verify(const std::string &arguments, const std::string &file) {
    const std::string out = shell_out("xmlsec1 --verify --store-references --store-signatures " + arguments + " " + file +
                                      " 2>/dev/null; echo \"status $?\"");
    Stored s;
    s.verified = out.ends_with("status 0\n");
    s.references = sigsupport::xmlsec1_buffers(out, "PreDigest data");
    const std::vector<std::string> signedInfo = sigsupport::xmlsec1_buffers(out, "PreSigned data");
    EXPECT_EQ(signedInfo.size(), 1u);
    if (!signedInfo.empty())
        s.signedInfo = signedInfo[0];
    return s;
}

std::string signed_info(ORDSIG_Document *doc, int sig) {
    std::string out;
    EXPECT_EQ(ORDSIG_WriteSignedInfo(doc, sig, append_to, &out), 0);
    return out;
}

// Signature sig verifies ORDSIG_OK with keys, every reference ok, its
// SignedInfo and verified data are the bytes xmlsec1 stored, and each
// reference checked alone gives what the verification recorded.
void expect_agreement(ORDSIG_Document *doc, int sig, const Keys &keys, const Stored &stored) {
    EXPECT_TRUE(stored.verified) << "xmlsec1 did not verify its own signature";
    ASSERT_EQ(ORDSIG_VerifySignature(doc, sig, keys.set), ORDSIG_OK) << text(doc, sig, 0, ORDSIG_SIG_REASON);
    EXPECT_EQ(signed_info(doc, sig), stored.signedInfo);
    const long long count = number(doc, sig, 0, ORDSIG_SIG_REFERENCES).second;
    ASSERT_EQ(static_cast<size_t>(count), stored.references.size());
    for (int r = 0; r < count; ++r) {
        SCOPED_TRACE("reference " + std::to_string(r + 1));
        EXPECT_EQ(number(doc, sig, r, ORDSIG_REF_STATUS), present(ORDSIG_OK));
        EXPECT_EQ(written_signed_data(doc, sig, r), stored.references[static_cast<size_t>(r)]);
    }
    expect_alone_as_verified(doc, sig);
}

// The template of signed_documents.h in each family of methods, ECDSA among
// them: the raw r||s of XML Signature 1.1 as another implementation writes it.
TEST(Xmlsec1, SignsTheTemplateInEveryFamily) {
    REQUIRE_XMLSEC1();
    struct Case {
        std::string method, c14n, signer;
        int format;
        const char *key, *verifier;
    } cases[] = {
        {kDsig + "rsa-sha1", kInclusive, "--privkey-pem rsa.key", ORDSIG_KEY_CERTIFICATE, "rsa.crt.pem",
         "--pubkey-pem rsa.pub.pem"},
        {kMore + "rsa-sha512", kExclusive, "--privkey-pem rsa.key", ORDSIG_KEY_PUBLIC, "rsa.pub.pem",
         "--pubkey-pem rsa.pub.pem"},
        {kMore + "ecdsa-sha256", kExclusive + "WithComments", "--privkey-pem p256.key", ORDSIG_KEY_PUBLIC,
         "p256.pub.pem", "--pubkey-pem p256.pub.pem"},
        {kMore + "ecdsa-sha384", kInclusive, "--privkey-pem p384.key", ORDSIG_KEY_CERTIFICATE, "p384.crt.pem",
         "--pubkey-pem p384.pub.pem"},
        {kMore + "hmac-sha256", kExclusive, "--hmackey hmac.bin", ORDSIG_KEY_HMAC_SECRET, "hmac.bin",
         "--hmackey hmac.bin"},
    };
    const std::string ids = " --id-attr:ID urn:oasis:names:tc:SAML:2.0:assertion:Assertion ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        std::string xml = kTemplate;
        put(xml, "@C14N@", c.c14n);
        put(xml, "@METHOD@", c.method);
        for (const char *slot : {"@HMAC@", "@DIGEST@", "@VALUE@", "@KEYINFO@", "@OBJECT@"})
            put(xml, slot, "");
        write_bytes(path("template.xml"), Bytes(xml.begin(), xml.end()));
        std::remove(path("signed.xml").c_str());
        ASSERT_TRUE(sh("xmlsec1 --sign " + c.signer + ids + "--output signed.xml template.xml"));
        const Bytes signedXml = read_bytes(path("signed.xml"));
        Doc d = Doc::memory(std::string(signedXml.begin(), signedXml.end()));
        ASSERT_NE(d.doc, nullptr);
        Keys k(path(c.key), c.format);
        ASSERT_EQ(k.rc, 0) << sig_last_error();
        expect_agreement(d.doc, 0, k, xmlsec1_verify(c.verifier + ids, "signed.xml"));
    }
}

// The fixture templates (comment rules of every URI form, nested SAML
// signatures with a PrefixList, a whole document, DTD-declared Ids) with
// their DigestValues and values filled by xmlsec1.
TEST(Xmlsec1, AgreesWithXmlsec1Signing) {
    REQUIRE_XMLSEC1();
    const std::string templates = std::string(ORDEL_TEST_SOURCE_DIR) + "/sig/templates/";
    // Empty SignatureValues for the signer, no KeyInfo (it would want a
    // certificate) and no HMACOutputLength (it refuses a short one).
    const std::string prepare = "sed -e 's|<ds:SignatureValue>[^<]*</ds:SignatureValue>|<ds:SignatureValue/>|g' "
                                "-e 's|<SignatureValue>[^<]*</SignatureValue>|<SignatureValue/>|' "
                                "-e 's|<ds:HMACOutputLength>[^<]*</ds:HMACOutputLength>||' "
                                "-e '/<ds:KeyInfo>/,/<\\/ds:KeyInfo>/d' ";
    const std::string rsa = "xmlsec1 --sign --privkey-pem rsa.key ";
    const std::string samlIds = "--id-attr:ID Assertion --id-attr:ID Response ";
    const std::string assertionSignature = "--node-xpath \"//*[local-name()='Assertion']/*[local-name()='Signature']\" ";
    const std::string responseSignature = "--node-xpath \"/*/*[local-name()='Signature']\" ";
    struct Verifier {
        int sig;                // in the layer's document order
        std::string arguments;  // of xmlsec1 --verify for that signature
    };
    struct Case {
        const char *name;
        std::string sign;  // from in.xml to out.xml
        unsigned flags;
        int format;
        const char *key;
        std::vector<Verifier> verifiers;
    } cases[] = {
        {"comments.xml", "xmlsec1 --sign --hmackey hmac.bin --id-attr:Id part --output out.xml in.xml", 0,
         ORDSIG_KEY_HMAC_SECRET, "hmac.bin", {{0, "--hmackey hmac.bin --id-attr:Id part"}}},
        {"saml_response.xml",
         rsa + samlIds + assertionSignature + "--output mid.xml in.xml && " + rsa + samlIds + responseSignature +
             "--output out.xml mid.xml",
         0, ORDSIG_KEY_PUBLIC, "rsa.pub.pem",
         {{0, "--pubkey-pem rsa.pub.pem " + samlIds + responseSignature},
          {1, "--pubkey-pem rsa.pub.pem " + samlIds + assertionSignature}}},
        {"enveloped_whole.xml", rsa + "--output out.xml in.xml", 0, ORDSIG_KEY_PUBLIC, "rsa.pub.pem",
         {{0, "--pubkey-pem rsa.pub.pem"}}},
        {"dtd_ids.xml", rsa + "--output out.xml in.xml", ORDSIG_OPT_ALLOW_DTD, ORDSIG_KEY_PUBLIC, "rsa.pub.pem",
         {{0, "--pubkey-pem rsa.pub.pem"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path("out.xml").c_str());
        ASSERT_TRUE(sh(prepare + "'" + templates + c.name + "' > in.xml && " + c.sign));
        Doc d = Doc::file(path("out.xml"), c.flags);
        ASSERT_EQ(d.rc, 0) << sig_last_error();
        ASSERT_EQ(static_cast<size_t>(ORDSIG_SignatureCount(d.doc)), c.verifiers.size());
        Keys k(path(c.key), c.format);
        ASSERT_EQ(k.rc, 0) << sig_last_error();
        for (const Verifier &v : c.verifiers) {
            SCOPED_TRACE("signature " + std::to_string(v.sig + 1));
            expect_agreement(d.doc, v.sig, k, xmlsec1_verify(v.arguments, "out.xml"));
        }
    }
}

// More references than one pass takes (64 a pass), over elements nested in
// one another and referenced twice, in an order that starts and ends their
// runs at different places of the document: by Id and by the XPointer form
// (comments kept), exclusive with and without a PrefixList, inclusive, and
// the whole document without its signature. Verified with the bytes kept:
// the bytes of every reference are the ones xmlsec1 stored.
TEST(Xmlsec1, ManyReferencesOverNestedElements) {
    REQUIRE_XMLSEC1();
    constexpr int kChains = 24;  // of three nested items: 72 Ids
    std::string body;
    for (int c = 0; c < kChains; ++c) {
        const std::string n = std::to_string(3 * c);
        body += "  <item Id=\"i" + n + "\" p:a=\"" + n + "\"><!-- " + n + " --><item Id=\"i" + std::to_string(3 * c + 1) +
                "\"><q:item Id=\"i" + std::to_string(3 * c + 2) + "\" xmlns:q=\"urn:q\">t &amp; " + n +
                "</q:item> tail</item></item>\n";
    }
    const std::string transformsOf[] = {
        "<ds:Transform Algorithm=\"" + kExclusive + "\"/>",
        "<ds:Transform Algorithm=\"" + kInclusive + "\"/>",
        "<ds:Transform Algorithm=\"" + kExclusive + "\"><ec:InclusiveNamespaces xmlns:ec=\"" + kExclusive +
            "\" PrefixList=\"p #default\"/></ds:Transform>",
        "<ds:Transform Algorithm=\"" + kExclusive + "WithComments\"/>",
    };
    std::string references;
    int count = 0;
    auto reference = [&](const std::string &uri, const std::string &transforms) {
        references += "<ds:Reference URI=\"" + uri + "\"><ds:Transforms>" + transforms +
                      "</ds:Transforms><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                      "<ds:DigestValue></ds:DigestValue></ds:Reference>\n";
        ++count;
    };
    reference("", "<ds:Transform Algorithm=\"" + kDsig + "enveloped-signature\"/>" + transformsOf[0]);
    // Inner items before their outer ones, then every item again from the
    // end of the document, the XPointer form for one in four.
    for (int c = 0; c < kChains; ++c)
        for (int k = 2; k >= 0; --k)
            reference("#i" + std::to_string(3 * c + k), transformsOf[(c + k) % 3]);
    for (int i = 3 * kChains - 1; i >= 0; i -= 5)
        reference(i % 4 == 0 ? "#xpointer(id('i" + std::to_string(i) + "'))" : "#i" + std::to_string(i),
                  transformsOf[i % 4 == 0 ? 3 : i % 3]);
    ASSERT_GT(count, 64);
    const std::string xml =
        "<doc xmlns=\"urn:d\" xmlns:p=\"urn:p\" xmlns:unused=\"urn:u\">\n" + body +
        "  <ds:Signature xmlns:ds=\"" + kDsig + "\"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" +
        kExclusive + "\"/><ds:SignatureMethod Algorithm=\"" + kMore + "hmac-sha256\"/>\n" + references +
        "</ds:SignedInfo><ds:SignatureValue/></ds:Signature>\n</doc>\n";
    write_bytes(path("many.template.xml"), Bytes(xml.begin(), xml.end()));
    std::remove(path("many.xml").c_str());
    const std::string ids = " --id-attr:Id urn:d:item --id-attr:Id urn:q:item ";
    ASSERT_TRUE(sh("xmlsec1 --sign --hmackey hmac.bin" + ids + "--output many.xml many.template.xml"));
    const Bytes signedXml = read_bytes(path("many.xml"));
    Doc d;
    d.xml.assign(signedXml.begin(), signedXml.end());
    const ORDSIG_Options options{ORDSIG_OPT_KEEP_SIGNED_DATA, 0, 200, 0};
    d.rc = ORDSIG_OpenMemory(&d.doc, d.xml.data(), d.xml.size(), &options);
    ASSERT_EQ(d.rc, 0) << sig_last_error();
    Keys k(path("hmac.bin"), ORDSIG_KEY_HMAC_SECRET);
    ASSERT_EQ(k.rc, 0) << sig_last_error();
    expect_agreement(d.doc, 0, k, xmlsec1_verify("--hmackey hmac.bin" + ids, "many.xml"));
}

}  // namespace
