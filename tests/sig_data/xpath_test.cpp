// The XPath transform and XPath Filter 2.0 on same-document references, and
// the XPath pair of UBL 2.1 e-invoices. xmlsec1 signs each template and
// verifies it and altered copies (a byte changed inside or outside what is
// signed); its verdict, the bytes it hashed and the SHA-256 of those bytes
// by openssl are what the layer must give. Expressions outside what the
// layer evaluates are refused with their text in the reason.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "handles.h"
#include "ordelsig.h"
#include "xmlsec1_oracle.h"

namespace {

using namespace sigdata;
using sigtest::Doc;
using sigtest::Keys;

const std::string kXPath = "http://www.w3.org/TR/1999/REC-xpath-19991116";
const std::string kFilter2 = "http://www.w3.org/2002/06/xmldsig-filter2";
const std::string kDsPrefix = "xmlns:ds=\"" + kDsig + "\"";

// The document of the XPath and Filter 2.0 cases. Its default namespace is
// one that XPath name tests never take: an expression names its elements
// through a prefix of the XPath element. Elements a and p:N carry Ids for
// "#x", "#y" and id("x").
const std::string kDocument = "<doc xmlns=\"urn:example:doc\" xmlns:p=\"urn:example:p\" Id=\"root\">\n"
                              "  <a Id=\"x\">text <b>bold</b></a>\n"
                              "  <p:N Id=\"y\">named <p:M>inner</p:M></p:N>\n"
                              "  <c>tail</c>\n"
                              "  SIGNATURE\n"
                              "OTHER</doc>\n";
const std::string kIds = " --id-attr:Id urn:example:doc:a --id-attr:Id urn:example:p:N";

// Another Signature, after the one signed; xmlsec1 signs the first.
const std::string kSecondSignature =
    "<e><Signature xmlns=\"" + kDsig + "\"><SignedInfo><CanonicalizationMethod Algorithm=\"" + kExclusive +
    "\"/><SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/><Reference URI=\"#x\"><DigestMethod Algorithm=\"" +
    kSha256 + "\"/><DigestValue>AAAA</DigestValue></Reference></SignedInfo><SignatureValue>AAAA</SignatureValue>"
    "</Signature></e>\n";

std::string transform(const std::string &algorithm, const std::string &content = "") {
    return "<Transform Algorithm=\"" + algorithm + "\"" + (content.empty() ? "/>" : ">" + content + "</Transform>");
}

// An XPath transform; namespaces are the XPath element's declarations. The
// expression is XML text (">" as "&gt;").
std::string xpath(const std::string &expression, const std::string &namespaces = kDsPrefix) {
    return transform(kXPath, "<XPath " + namespaces + ">" + expression + "</XPath>");
}

// An XPath Filter 2.0 transform of {Filter, expression} in order.
std::string filter2(const std::vector<std::pair<std::string, std::string>> &filters) {
    std::string content;
    for (const auto &[filter, expression] : filters)
        content += "<f:XPath xmlns:f=\"" + kFilter2 + "\" " + kDsPrefix + " Filter=\"" + filter + "\">" +
                   expression + "</f:XPath>";
    return transform(kFilter2, content);
}

// A Signature of one reference; its Object is never in what an XPath here
// signs.
std::string signature(const std::string &uri, const std::string &transforms) {
    return "<Signature xmlns=\"" + kDsig + "\"><SignedInfo><CanonicalizationMethod Algorithm=\"" + kExclusive +
           "\"/><SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/><Reference URI=\"" + uri + "\"><Transforms>" +
           transforms + "</Transforms><DigestMethod Algorithm=\"" + kSha256 +
           "\"/><DigestValue/></Reference></SignedInfo><SignatureValue/><Object>note</Object></Signature>";
}

std::string in_document(const std::string &signature, bool second) {
    return replaced(replaced(kDocument, "SIGNATURE", signature), "OTHER", second ? kSecondSignature : "");
}

// A change made to the signed document and xmlsec1's verdict of the
// altered copy.
struct Edit {
    std::string from, to;
    bool valid;
};

// An edit of the text of the signed Signature's Object.
const Edit kObjectEdit{"<Object>note", "<Object>nope", true};

// What the layer must say of signature 0 and its one reference.
struct Expected {
    int status, refStatus;
};
Expected from_xmlsec1(bool valid) {
    return valid ? Expected{ORDSIG_OK, ORDSIG_OK} : Expected{ORDSIG_REFERENCE_FAILED, ORDSIG_MISMATCH};
}

// xmlsec1's verdict of xml, then the layer's on the same bytes: its
// verdict, the digest it computed (openssl's of the bytes xmlsec1 hashed)
// and, when valid, the signed data byte for byte.
void compare(const std::string &dir, const std::string &xml, const std::string &verifyArgs, bool xmlsec1Valid,
             Expected expected, unsigned flags) {
    const Stored stored = xmlsec1_verify(dir, xml, verifyArgs);
    EXPECT_EQ(stored.verified, xmlsec1Valid) << "xmlsec1's verdict";
    // xmlsec1 prints no buffer for an empty node-set's zero bytes.
    ASSERT_LE(stored.references.size(), 1u);
    const std::string hashed = stored.references.empty() ? "" : stored.references[0];

    Keys keys(sigtest::path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(keys.rc, 0) << sigtest::sig_last_error();
    Doc d = Doc::memory(xml, flags);
    ASSERT_EQ(d.rc, 0) << sigtest::sig_last_error();
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, keys.set), expected.status)
        << sigtest::text(d.doc, 0, 0, ORDSIG_SIG_REASON);
    EXPECT_EQ(sigtest::number(d.doc, 0, 0, ORDSIG_REF_STATUS), sigtest::present(expected.refStatus))
        << sigtest::text(d.doc, 0, 0, ORDSIG_REF_REASON);
    EXPECT_EQ(sigtest::text(d.doc, 0, 0, ORDSIG_REF_COMPUTED_DIGEST), openssl_sha256(dir, hashed));
    if (expected.status == ORDSIG_OK)
        expect_same_data(d.doc, Stored{true, {hashed}});
    sigtest::expect_alone_as_verified(d.doc, 0);
}

struct Case {
    const char *name;
    std::string uri;
    std::string transforms;  // a canonicalization follows
    bool second;             // a second Signature in the document
    std::vector<Edit> edits;
    // The node-set holds no element: xmlsec1 signs what it holds, the layer
    // hashes the same bytes and refuses the reference as signing nothing.
    bool noElement = false;
};

Expected expected_of(const Case &c, bool valid) {
    return c.noElement ? Expected{ORDSIG_REFERENCE_FAILED, ORDSIG_SIGNS_NOTHING} : from_xmlsec1(valid);
}

// Each case signed with inclusive, then exclusive canonicalization after
// its transforms; the exclusive run keeps the signed data as it verifies.
void run_cases(const std::string &name, const std::vector<Case> &cases) {
    const std::string dir = case_folder(name);
    const std::string sign = "--privkey-pem " + sigtest::path("rsa.key") + kIds;
    const std::string verify = "--pubkey-pem " + sigtest::path("rsa.pub.pem") + kIds;
    for (const Case &c : cases) {
        for (const std::string &c14n : {kInclusive, kExclusive}) {
            SCOPED_TRACE(std::string(c.name) + ", then " + c14n);
            const unsigned flags = c14n == kExclusive ? ORDSIG_OPT_KEEP_SIGNED_DATA : 0;
            const std::string xml =
                xmlsec1_sign(dir, in_document(signature(c.uri, c.transforms + transform(c14n)), c.second), sign);
            ASSERT_FALSE(xml.empty());
            compare(dir, xml, verify, true, expected_of(c, true), flags);
            for (const Edit &e : c.edits) {
                SCOPED_TRACE("\"" + e.from + "\" changed to \"" + e.to + "\"");
                compare(dir, replaced(xml, e.from, e.to), verify, e.valid, expected_of(c, e.valid), flags);
            }
        }
    }
}

const Edit kTail{"tail", "tall", false}, kTailOutside{"tail", "tall", true};
const Edit kInner{"inner", "innen", false}, kInnerOutside{"inner", "innen", true};
const Edit kBold{"bold", "bolt", false}, kBoldOutside{"bold", "bolt", true};
const Edit kNamed{"named", "namer", false};
const Edit kSecondSigned{"<DigestValue>AAAA", "<DigestValue>AAAB", false};
const Edit kSecondOutside{"<DigestValue>AAAA", "<DigestValue>AAAB", true};

// The here() form of XML Signature 6.6.3: the signature that holds the
// expression leaves, any other stays.
const std::string kHereForm =
    xpath("count(ancestor-or-self::dsig:Signature | here()/ancestor::dsig:Signature[1]) &gt; "
          "count(ancestor-or-self::dsig:Signature)",
          "xmlns:dsig=\"" + kDsig + "\"");

TEST(XPath, TransformAgreesWithXmlsec1) {
    REQUIRE_XMLSEC1();
    const std::string enveloped = xpath("not(ancestor-or-self::ds:Signature)");
    run_cases("xpath", {
        {"enveloped by XPath", "", enveloped, false, {kTail, kObjectEdit}},
        {"enveloped by XPath, a second Signature", "", enveloped, true, {kTail, kSecondOutside}},
        {"here() form", "", kHereForm, false, {kTail, kObjectEdit}},
        {"here() form, a second Signature", "", kHereForm, true, {kSecondSigned, kObjectEdit}},
        {"a subtree by ancestor-or-self", "", xpath("ancestor-or-self::p:N", "xmlns:p=\"urn:example:p\""), false,
         {kInner, kTailOutside}},
        {"text nodes only", "", xpath("self::text() and ancestor::p:N", "xmlns:p=\"urn:example:p\""), false,
         {kInner, kTailOutside, {"Id=\"y\"", "Id=\"z\"", true}}, true},
        // The shape of the here() form, with id().
        {"a subtree by id()", "",
         xpath("count(ancestor-or-self::node() | id('x')) = count(ancestor-or-self::node())"), false,
         {kBold, kTailOutside}},
        // The element alone: neither its attributes nor its namespace nodes
        // nor its content.
        {"an element alone by @Id", "", xpath("@Id='x'"), false,
         {kBoldOutside, {"<a Id=\"x\">text <b>bold</b></a>", "<e Id=\"x\">text <b>bold</b></e>", false}}},
        // Prefixes of the XPath element's own, other than the document's.
        {"prefixes declared on the XPath element", "",
         xpath("not(ancestor-or-self::s:Signature) and not(ancestor-or-self::q:M)",
               "xmlns:s=\"" + kDsig + "\" xmlns:q=\"urn:example:p\""),
         false, {kNamed, kInnerOutside}},
        {"#x, then XPath", "#x", xpath("not(ancestor-or-self::d:b)", "xmlns:d=\"urn:example:doc\""), false,
         {kBoldOutside, {"text ", "tex! ", false}}},
    });
}

TEST(XPath, Filter2AgreesWithXmlsec1) {
    REQUIRE_XMLSEC1();
    const std::pair<std::string, std::string> noSignature{"subtract", "/descendant::ds:Signature"};
    run_cases("filter2", {
        {"subtract the Signatures", "", filter2({noSignature}), false, {kTail, kObjectEdit}},
        {"intersect //p:N", "", filter2({{"intersect", "//p:N"}}), false, {kInner, kTailOutside}},
        {"intersect, then subtract", "", filter2({{"intersect", "//p:N"}, {"subtract", "//p:M"}}), false,
         {kNamed, kInnerOutside}},
        {"subtract, then union", "", filter2({{"subtract", "//p:N"}, {"union", "//p:M"}, noSignature}), false,
         {kInner, {"named", "namer", true}}},
        {"intersect id(\"x\")", "", filter2({{"intersect", "id(&quot;x&quot;)"}}), false, {kBold, kTailOutside}},
        {"subtract here()'s Signature", "", filter2({{"subtract", "here()/ancestor::ds:Signature[1]"}}), true,
         {kSecondSigned, kObjectEdit}},
    });
}

// An invoice in UBL 2.1's structure (its element names, under namespaces of
// this test's own) whose Signature sits in its UBLExtensions, as e-invoices
// carry it; TRANSFORMS are its reference's.
constexpr char kInvoice[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:example:ubl:schema:xsd:Invoice-2" xmlns:cac="urn:example:ubl:schema:xsd:CommonAggregateComponents-2" xmlns:cbc="urn:example:ubl:schema:xsd:CommonBasicComponents-2" xmlns:ext="urn:example:ubl:schema:xsd:CommonExtensionComponents-2">
  <ext:UBLExtensions>
    <ext:UBLExtension>
      <ext:ExtensionContent>
        <sig:UBLDocumentSignatures xmlns:sig="urn:example:ubl:schema:xsd:CommonSignatureComponents-2" xmlns:sac="urn:example:ubl:schema:xsd:SignatureAggregateComponents-2" xmlns:sbc="urn:example:ubl:schema:xsd:SignatureBasicComponents-2">
          <sac:SignatureInformation>
            <cbc:ID>urn:example:ubl:signature:1</cbc:ID>
            <sbc:ReferencedSignatureID>urn:example:ubl:signature:Invoice</sbc:ReferencedSignatureID>
            <ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#" Id="signature"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><ds:Reference URI=""><ds:Transforms>TRANSFORMS<ds:Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></ds:Transforms><ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/></ds:Signature>
          </sac:SignatureInformation>
        </sig:UBLDocumentSignatures>
      </ext:ExtensionContent>
    </ext:UBLExtension>
  </ext:UBLExtensions>
  <cbc:UBLVersionID>2.1</cbc:UBLVersionID>
  <cbc:ID>INV-2026-0042</cbc:ID>
  <cbc:IssueDate>2026-11-30</cbc:IssueDate>
  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
  <cac:Signature>
    <cbc:ID>urn:example:ubl:signature:Invoice</cbc:ID>
    <cbc:SignatureMethod>urn:example:ubl:dsig:enveloped:xades</cbc:SignatureMethod>
  </cac:Signature>
  <cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Supplier Ltd</cbc:Name></cac:PartyName></cac:Party></cac:AccountingSupplierParty>
  <cac:AccountingCustomerParty><cac:Party><cac:PartyName><cbc:Name>Customer GmbH</cbc:Name></cac:PartyName></cac:Party></cac:AccountingCustomerParty>
  <cac:LegalMonetaryTotal>
    <cbc:PayableAmount currencyID="EUR">119.00</cbc:PayableAmount>
  </cac:LegalMonetaryTotal>
  <cac:InvoiceLine>
    <cbc:ID>1</cbc:ID>
    <cbc:InvoicedQuantity unitCode="C62">1</cbc:InvoicedQuantity>
    <cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount>
    <cac:Item><cbc:Name>Widget</cbc:Name></cac:Item>
    <cac:Price><cbc:PriceAmount currencyID="EUR">100.00</cbc:PriceAmount></cac:Price>
  </cac:InvoiceLine>
</Invoice>
)";

// The XPath transform with the invoice's prefixes, in scope from its
// document element.
std::string ds_xpath(const std::string &expression) {
    return "<ds:Transform Algorithm=\"" + kXPath + "\"><ds:XPath>" + expression + "</ds:XPath></ds:Transform>";
}

TEST(XPath, UblInvoiceAgreesWithXmlsec1) {
    REQUIRE_XMLSEC1();
    const Edit extension{"signature:1<", "signature:2<", true};
    const Edit method{"enveloped:xades<", "enveloped:xadez<", true};
    const Edit total{">119.00<", ">118.00<", false};
    // The absolute forms select every node or none alike: "//" starts at the
    // root, whatever the node tested, so each of them leaves nothing.
    // xmlsec1 signs the empty node-set and takes any change; the layer hashes
    // the same zero bytes and refuses a reference that signs nothing.
    const Expected nothing{ORDSIG_REFERENCE_FAILED, ORDSIG_SIGNS_NOTHING};
    const struct {
        const char *name;
        std::string transforms;
        std::vector<std::pair<Edit, Expected>> edits;  // the signed document's first, unchanged
    } cases[] = {
        {"relative forms",
         ds_xpath("not(ancestor-or-self::ext:UBLExtensions)") + ds_xpath("not(ancestor-or-self::cac:Signature)"),
         {{{"", "", true}, from_xmlsec1(true)},
          {extension, from_xmlsec1(true)},
          {method, from_xmlsec1(true)},
          {total, from_xmlsec1(false)}}},
        {"absolute forms",
         ds_xpath("not(//ancestor-or-self::ext:UBLExtensions)") + ds_xpath("not(//ancestor-or-self::cac:Signature)"),
         {{{"", "", true}, nothing}, {extension, nothing}, {{">119.00<", ">118.00<", true}, nothing}}},
    };
    const std::string dir = case_folder("ubl");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = xmlsec1_sign(dir, replaced(kInvoice, "TRANSFORMS", c.transforms),
                                             "--privkey-pem " + sigtest::path("rsa.key"));
        ASSERT_FALSE(xml.empty());
        for (const auto &[e, expected] : c.edits) {
            SCOPED_TRACE(e.from.empty() ? "as signed" : "\"" + e.from + "\" changed to \"" + e.to + "\"");
            compare(dir, e.from.empty() ? xml : replaced(xml, e.from, e.to),
                    "--pubkey-pem " + sigtest::path("rsa.pub.pem"), e.valid, expected, 0);
        }
    }
}

// Expressions the layer does not evaluate: xmlsec1 signs and verifies each,
// and the layer says which one it refused.
TEST(XPath, ExpressionOutsideTheSubsetIsNamed) {
    REQUIRE_XMLSEC1();
    const struct {
        std::string written, text;  // in the XML, and as the reason shows it
    } cases[] = {
        {"string-length(name()) &gt; 3", "string-length(name()) > 3"},
        {"following::d:c", "following::d:c"},
        {"ancestor-or-self::*[@Id='x']", "ancestor-or-self::*[@Id='x']"},
    };
    const std::string dir = case_folder("outside-subset");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string xml = xmlsec1_sign(
            dir,
            in_document(signature("", xpath(c.written, "xmlns:d=\"urn:example:doc\"") + transform(kExclusive)), false),
            "--privkey-pem " + sigtest::path("rsa.key"));
        ASSERT_FALSE(xml.empty());
        EXPECT_TRUE(xmlsec1_verify(dir, xml, "--pubkey-pem " + sigtest::path("rsa.pub.pem")).verified)
            << "xmlsec1's verdict";

        Keys keys(sigtest::path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
        Doc d = Doc::memory(xml);
        ASSERT_EQ(d.rc, 0) << sigtest::sig_last_error();
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, keys.set), ORDSIG_REFERENCE_FAILED)
            << sigtest::text(d.doc, 0, 0, ORDSIG_SIG_REASON);
        EXPECT_EQ(sigtest::number(d.doc, 0, 0, ORDSIG_REF_STATUS), sigtest::present(ORDSIG_UNSUPPORTED));
        EXPECT_NE(sigtest::text(d.doc, 0, 0, ORDSIG_REF_REASON).find(c.text), std::string::npos)
            << sigtest::text(d.doc, 0, 0, ORDSIG_REF_REASON);
    }
}

}  // namespace
