// Signature wrapping (the eight layouts XSW1-XSW8 of the SAML wrapping
// research, and the original under the attacker's Advice): the signed
// Response or Assertion moved or copied, the attacker's element where the
// application reads. A layout either fails, or verifies with the signed
// element intact elsewhere; then the verified data are that element's bytes
// (they hash to the DigestValue xmlsec1 made when it signed) and the
// locators point at it, not at the attacker's element. Then the advisories
// of the same family: a comment that splits a NameID, an Id on two
// elements, an Id that a DTD or an entity gives.
#include <gtest/gtest.h>

#include <string>

#include "library.h"
#include "saml.h"

namespace attacks {
namespace {

constexpr char kProtocolNs[] = "urn:oasis:names:tc:SAML:2.0:protocol";
constexpr char kAssertionNs[] = "urn:oasis:names:tc:SAML:2.0:assertion";

// The attacker's version of an element: another ID, the attacker's name.
std::string evil(const std::string &element, const char *id) {
    return replaced(replaced(element, std::string("ID=\"") + id + "\"", "ID=\"EVIL\""), kVictim, kAttacker);
}

// The attacker's Response: its Assertion's ID changes too, so that only
// the signed copy carries A1.
std::string evil_response(const std::string &response) {
    return replaced(evil(response, "R1"), "ID=\"A1\"", "ID=\"EVIL_A\"");
}

// `inner` inserted just before the last `endTag` of `outer`.
std::string inside_end(const std::string &outer, const std::string &endTag, const std::string &inner) {
    const size_t at = outer.rfind(endTag);
    EXPECT_NE(at, std::string::npos) << endTag;
    return outer.substr(0, at) + inner + outer.substr(at);
}

// The pieces of a signed Response.
struct Pieces {
    std::string doc;
    Span part;             // the signed element
    std::string original;  // its text, Signature and all
    std::string copy;      // the same without its Signature
    std::string before() const { return doc.substr(0, part.begin); }
    std::string after() const { return doc.substr(part.end); }
};

Pieces pieces(const std::string &doc, SignedPart part) {
    Pieces p;
    p.doc = doc;
    p.part = element(doc, part == SignedPart::assertion ? "<saml:Assertion" : "<samlp:Response");
    p.original = p.part.of(doc);
    p.copy = without_signature(p.original);
    return p;
}

// XSW1: the attacker's Response, the signed one copied into its Signature
// (as the research has it: straight into ds:Signature, which the schema
// does not allow), and the same inside a ds:Object.
std::string xsw1(const Pieces &p) {
    return p.before() + inside_end(evil_response(p.original), "</ds:Signature>", p.copy) + p.after();
}
std::string xsw1_object(const Pieces &p) {
    const std::string object = "<ds:Object>" + p.copy + "</ds:Object>";
    return p.before() + inside_end(evil_response(p.original), "</ds:Signature>", object) + p.after();
}
// XSW2: the signed Response copied into the attacker's, before its Signature.
std::string xsw2(const Pieces &p) {
    const std::string root = evil_response(p.original);
    const size_t at = root.find("<ds:Signature");
    return p.before() + root.substr(0, at) + p.copy + root.substr(at) + p.after();
}
// XSW3: the attacker's Assertion before the signed one.
std::string xsw3(const Pieces &p) { return p.before() + evil(p.copy, "A1") + p.original + p.after(); }
// XSW4: the signed Assertion as the last child of the attacker's.
std::string xsw4(const Pieces &p) {
    return p.before() + inside_end(evil(p.copy, "A1"), "</saml:Assertion>", p.original) + p.after();
}
// XSW5: the Assertion that holds the Signature altered in place, the signed
// one copied to the end of the Response.
std::string xsw5(const Pieces &p) {
    return inside_end(p.before() + evil(p.original, "A1") + p.after(), "</samlp:Response>", p.copy);
}
// XSW6: as XSW5, the copy inside the altered Assertion's Signature.
std::string xsw6(const Pieces &p) {
    return p.before() + inside_end(evil(p.original, "A1"), "</ds:Signature>", p.copy) + p.after();
}
// XSW7: the signed Assertion moved under the Response's Extensions, the
// attacker's in its place. (The research's form keeps the ID on both
// copies: that is the duplicate Id case below.)
std::string xsw7(const Pieces &p) {
    const std::string before = p.before();
    const size_t issuerEnd = before.find("</saml:Issuer>") + std::string("</saml:Issuer>").size();
    return before.substr(0, issuerEnd) + "<samlp:Extensions>" + p.original + "</samlp:Extensions>" +
           before.substr(issuerEnd) + evil(p.copy, "A1") + p.after();
}
// XSW8: as XSW6, the copy inside a ds:Object of that Signature.
std::string xsw8(const Pieces &p) {
    return p.before() +
           inside_end(evil(p.original, "A1"), "</ds:Signature>", "<ds:Object>" + p.copy + "</ds:Object>") + p.after();
}
// The signed Assertion under the Advice of the attacker's.
std::string advice(const Pieces &p) {
    return p.before() +
           replaced(evil(p.copy, "A1"), "<saml:AttributeStatement>",
                   "<saml:Advice>" + p.original + "</saml:Advice><saml:AttributeStatement>") +
           p.after();
}

struct Wrapping {
    const char *name;
    SignedPart part;
    std::string (*layout)(const Pieces &);
    int status;      // the layer's verdict on the signature
    Verdict xmlsec;  // xmlsec1's
    // Where the signed element ends up (for a layout that verifies) and
    // where the application reads: the attacker's element, ID "EVIL".
    const char *signedPath;
    const char *appPath;
};
void PrintTo(const Wrapping &c, std::ostream *out) { *out << c.name; }

// A signed element inside its own Signature is removed by the
// enveloped-signature transform (XML Signature 6.6.4: every node with that
// Signature as an ancestor): the node-set is empty, the digest cannot match.
const Wrapping kWrappings[] = {
    {"XSW1", SignedPart::response, xsw1, ORDSIG_MALFORMED, Verdict::error, nullptr, nullptr},
    {"XSW1_in_Object", SignedPart::response, xsw1_object, ORDSIG_REFERENCE_FAILED, Verdict::fail, nullptr,
     nullptr},
    {"XSW2", SignedPart::response, xsw2, ORDSIG_OK, Verdict::ok, "/samlp:Response[1]/samlp:Response[1]",
     "/samlp:Response[1]"},
    {"XSW3", SignedPart::assertion, xsw3, ORDSIG_OK, Verdict::ok, "/samlp:Response[1]/saml:Assertion[2]",
     "/samlp:Response[1]/saml:Assertion[1]"},
    {"XSW4", SignedPart::assertion, xsw4, ORDSIG_OK, Verdict::ok,
     "/samlp:Response[1]/saml:Assertion[1]/saml:Assertion[1]", "/samlp:Response[1]/saml:Assertion[1]"},
    {"XSW5", SignedPart::assertion, xsw5, ORDSIG_OK, Verdict::ok, "/samlp:Response[1]/saml:Assertion[2]",
     "/samlp:Response[1]/saml:Assertion[1]"},
    {"XSW6", SignedPart::assertion, xsw6, ORDSIG_MALFORMED, Verdict::error, nullptr, nullptr},
    {"XSW7", SignedPart::assertion, xsw7, ORDSIG_OK, Verdict::ok,
     "/samlp:Response[1]/samlp:Extensions[1]/saml:Assertion[1]", "/samlp:Response[1]/saml:Assertion[1]"},
    {"XSW8", SignedPart::assertion, xsw8, ORDSIG_REFERENCE_FAILED, Verdict::fail, nullptr, nullptr},
    {"Advice", SignedPart::assertion, advice, ORDSIG_OK, Verdict::ok,
     "/samlp:Response[1]/saml:Assertion[1]/saml:Advice[1]/saml:Assertion[1]",
     "/samlp:Response[1]/saml:Assertion[1]"},
};

class WrappingTest : public testing::TestWithParam<std::tuple<Wrapping, LineEnds>> {};

TEST_P(WrappingTest, NeverVerifiesTheAttackersElement) {
    REQUIRE_ORACLES();
    const auto &[c, ends] = GetParam();
    const std::string &signedDoc = signed_response(c.part);
    ASSERT_FALSE(signedDoc.empty());
    const std::string text = c.layout(pieces(with_line_ends(signedDoc, ends), c.part));
    SCOPED_TRACE(text);
    const XmlsecRun x = xmlsec_verify(text, idp_key(), saml_ids());
    EXPECT_EQ(x.verdict, c.xmlsec) << x.messages;

    Document doc(text);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    ASSERT_EQ(ORDSIG_SignatureCount(doc.get()), 1);
    const Keys keys(idp_key().file, idp_key().format);
    const int status = ORDSIG_VerifySignature(doc.get(), 0, keys.get());
    ASSERT_EQ(status_name(status), status_name(c.status)) << doc.text(0, 0, ORDSIG_SIG_REASON);
    EXPECT_EQ(doc.must(0, 0, ORDSIG_SIG_STATUS), status);
    sigtest::expect_alone_as_verified(doc.get(), 0);
    // The same verdict and bytes with every canonical form made in a pass
    // of its own.
    ORDSIG_Options twoPasses{};
    twoPasses.flags = ORDSIG_OPT_TWO_PASSES;
    Document again(text, &twoPasses);
    ASSERT_EQ(again.open_result(), 0) << again.open_error();
    EXPECT_EQ(status_name(ORDSIG_VerifySignature(again.get(), 0, keys.get())), status_name(status));
    EXPECT_EQ(again.text(0, 0, ORDSIG_REF_COMPUTED_DIGEST), doc.text(0, 0, ORDSIG_REF_COMPUTED_DIGEST));
    const Document::Signed data = doc.signed_data(0, 0);
    if (status != ORDSIG_OK) {
        EXPECT_EQ(data.rc, -ORDSIG_NOT_VERIFIED_ERROR);
        EXPECT_NE(doc.must(0, 0, ORDSIG_REF_STATUS), ORDSIG_OK);
        if (status == ORDSIG_REFERENCE_FAILED) {
            const long long ref = doc.must(0, 0, ORDSIG_REF_STATUS);
            EXPECT_TRUE(ref == ORDSIG_MISMATCH || ref == ORDSIG_SIGNS_NOTHING) << status_name(static_cast<int>(ref));
        }
        return;
    }
    // Valid: the verified data are the signed element as it was signed.
    ASSERT_GT(data.rc, 0);
    EXPECT_EQ(openssl_sha256_base64(data.bytes), digest_value(signedDoc));
    EXPECT_TRUE(contains(data.bytes, std::string(">") + kVictim + "<")) << data.bytes;
    EXPECT_FALSE(contains(data.bytes, kAttacker)) << data.bytes;
    // And the locators name it, not what the application reads.
    const char *id = c.part == SignedPart::assertion ? " ID=\"A1\"" : " ID=\"R1\"";
    const size_t offset = text.rfind('<', text.find(id));
    EXPECT_EQ(doc.text(0, 0, ORDSIG_REF_ELEMENT_PATH), c.signedPath);
    EXPECT_NE(std::string(c.signedPath), c.appPath);
    EXPECT_EQ(doc.must(0, 0, ORDSIG_REF_ELEMENT_OFFSET), static_cast<long long>(offset));
    const size_t attackers = text.rfind('<', text.find(" ID=\"EVIL\""));
    EXPECT_NE(doc.must(0, 0, ORDSIG_REF_ELEMENT_OFFSET), static_cast<long long>(attackers));
    EXPECT_EQ(doc.must(0, 0, ORDSIG_REF_ELEMENT_ORDINAL), ordinal_at(text, offset));
    EXPECT_EQ(doc.must(0, 0, ORDSIG_REF_ELEMENT_LINE), line_at(text, offset));
    const bool assertion = c.part == SignedPart::assertion;
    EXPECT_EQ(doc.text(0, 0, ORDSIG_REF_ELEMENT), assertion ? "saml:Assertion" : "samlp:Response");
    EXPECT_EQ(doc.text(0, 0, ORDSIG_REF_ELEMENT_NAMESPACE), assertion ? kAssertionNs : kProtocolNs);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WrappingTest,
                         testing::Combine(testing::ValuesIn(kWrappings),
                                          testing::Values(LineEnds::one_line, LineEnds::lone_cr)),
                         [](const testing::TestParamInfo<WrappingTest::ParamType> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == LineEnds::one_line ? "_one_line" : "_lone_cr");
                         });

// The 2018 SAML comment advisory: the attacker's registered name
// "user@example.com.evil.com" split by a comment. Exclusive canonicalization
// without comments signs the same bytes, so the signature stays valid; the
// verified data hold the whole text, which is what the application must
// read (a reader of the first text node alone gets "user@example.com").
TEST(Advisories, CommentInsideNameIdLeavesTheWholeNameInTheSignedData) {
    REQUIRE_ORACLES();
    const std::string registered = std::string(kVictim) + ".evil.com";
    const std::string signedDoc = with_line_ends(
        xmlsec_sign(response_template(SignedPart::assertion, registered), idp_key(), saml_ids()), LineEnds::one_line);
    ASSERT_FALSE(signedDoc.empty());
    const std::string text = replaced(signedDoc, registered, std::string(kVictim) + "<!---->.evil.com");
    EXPECT_EQ(xmlsec_verify(text, idp_key(), saml_ids()).verdict, Verdict::ok);

    Document doc(text);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    const Keys keys(idp_key().file, idp_key().format);
    ASSERT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "ok")
        << doc.text(0, 0, ORDSIG_SIG_REASON);
    const Document::Signed data = doc.signed_data(0, 0);
    ASSERT_GT(data.rc, 0);
    sigtest::expect_alone_as_verified(doc.get(), 0);
    EXPECT_TRUE(contains(data.bytes, "<saml:NameID>" + registered + "</saml:NameID>")) << data.bytes;
    EXPECT_EQ(openssl_sha256_base64(data.bytes), digest_value(signedDoc));
}

// Two elements carry the Id that the reference names: no choice between
// them is safe, so the reference is ambiguous whatever the value says.
struct Duplicate {
    const char *name;
    std::string (*layout)(const Pieces &);
    unsigned flags;        // ORDSIG_OPT_*: the DTD cases allow one
    Verdict xmlsec;
    const char *xmlsecIds;  // --id-attr options besides SAML's ID attributes
};
void PrintTo(const Duplicate &c, std::ostream *out) { *out << c.name; }

// The copy carries the signed ID, in front of the signed Assertion (the
// research's XSW7 keeps the ID so).
std::string same_id_copy(const Pieces &p) {
    return p.before() + replaced(p.copy, kVictim, kAttacker) + p.original + p.after();
}
std::string in_extensions(const Pieces &p, const std::string &extension) {
    return replaced(p.doc, "</saml:Issuer>", "</saml:Issuer><samlp:Extensions>" + extension + "</samlp:Extensions>");
}
// Another element, another Id attribute name (Id, as XML Signature's own).
std::string other_id_attribute(const Pieces &p) {
    return in_extensions(p, "<x:Thing xmlns:x=\"urn:x\" Id=\"A1\"/>");
}
std::string with_doctype(const std::string &doc, const std::string &subset) {
    return replaced(doc, "<samlp:Response", "<!DOCTYPE samlp:Response [" + subset + "]><samlp:Response");
}
// An attribute the DTD declares of type ID.
std::string dtd_id(const Pieces &p) {
    return with_doctype(in_extensions(p, "<x:Thing xmlns:x=\"urn:x\" ref=\"A1\"/>"),
                        "<!ATTLIST x:Thing ref ID #IMPLIED>");
}
// An Id value that an entity gives.
std::string entity_id(const Pieces &p) {
    return with_doctype(in_extensions(p, "<x:Thing xmlns:x=\"urn:x\" ID=\"&id;\"/>"), "<!ENTITY id \"A1\">");
}

// xmlsec1 knows the Ids it is told (--id-attr) and the DTD's: it sees the
// second A1 only where it was told of it, and then refuses the duplicate.
const Duplicate kDuplicates[] = {
    {"SameIdOnTheCopy", same_id_copy, 0, Verdict::error, ""},
    {"IdAttributeOfAnotherElement", other_id_attribute, 0, Verdict::ok, ""},
    {"IdAttributeOfAnotherElementKnownToXmlsec1", other_id_attribute, 0, Verdict::error,
     "--id-attr:Id urn:x:Thing"},
    {"DtdDeclaredId", dtd_id, ORDSIG_OPT_ALLOW_DTD, Verdict::error, ""},
    {"EntityGivenId", entity_id, ORDSIG_OPT_ALLOW_DTD, Verdict::error, "--id-attr:ID urn:x:Thing"},
};

class DuplicateIdTest : public testing::TestWithParam<Duplicate> {};

TEST_P(DuplicateIdTest, IsAmbiguousAndNeverValid) {
    REQUIRE_ORACLES();
    const Duplicate &c = GetParam();
    const std::string signedDoc = with_line_ends(signed_response(SignedPart::assertion), LineEnds::one_line);
    ASSERT_FALSE(signedDoc.empty());
    const std::string text = c.layout(pieces(signedDoc, SignedPart::assertion));
    SCOPED_TRACE(text);
    const XmlsecRun x = xmlsec_verify(text, idp_key(), saml_ids(c.xmlsecIds));
    EXPECT_EQ(x.verdict, c.xmlsec) << x.messages;

    if (c.flags & ORDSIG_OPT_ALLOW_DTD) {
        // Refused by default, whatever the Ids.
        Document refused(text);
        EXPECT_EQ(refused.open_result(), -BAD_XML_ERROR);
        EXPECT_TRUE(contains(refused.open_error(), "DOCTYPE") || contains(refused.open_error(), "DTD") ||
                    contains(refused.open_error(), "ocument type declaration"))
            << refused.open_error();
    }
    const ORDSIG_Options options{c.flags, 0, 0, 0};
    Document doc(text, &options);
    ASSERT_EQ(doc.open_result(), 0) << doc.open_error();
    const Keys keys(idp_key().file, idp_key().format);
    EXPECT_EQ(status_name(ORDSIG_VerifySignature(doc.get(), 0, keys.get())), "reference_failed")
        << doc.text(0, 0, ORDSIG_SIG_REASON);
    sigtest::expect_alone_as_verified(doc.get(), 0);
    EXPECT_EQ(status_name(static_cast<int>(doc.must(0, 0, ORDSIG_REF_STATUS))), "ambiguous_id");
    EXPECT_EQ(doc.signed_data(0, 0).rc, -ORDSIG_NOT_VERIFIED_ERROR);
    EXPECT_EQ(status_name(ORDSIG_CheckReference(doc.get(), 0, 0, nullptr, nullptr)), "ambiguous_id");
}

INSTANTIATE_TEST_SUITE_P(Layouts, DuplicateIdTest, testing::ValuesIn(kDuplicates),
                         [](const testing::TestParamInfo<Duplicate> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace attacks
