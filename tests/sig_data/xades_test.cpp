// XAdES baseline B (ETSI EN 319 132-1): the SignedProperties must be signed
// by a reference of Type SignedProperties, and their SigningCertificate(V2)
// must name the certificate that verified. xmlsec1 signs every document
// (its tampered forms too, so that only the XAdES rule can fail) and
// verifies it; it knows nothing of XAdES, so where the layer refuses a
// document xmlsec1 accepts, the ETSI rule decides. The certificate's digest,
// issuer, serial and RFC 5035 IssuerSerial come from openssl and python3.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "handles.h"
#include "ordelsig.h"
#include "xmlsec1_oracle.h"

namespace {

using namespace sigdata;
using sigtest::Doc;

const std::string kXadesNs = "http://uri.etsi.org/01903/v1.3.2#";
const std::string kSignedPropertiesType = "http://uri.etsi.org/01903#SignedProperties";
const std::string kSigningTime = "2026-11-30T10:00:00+01:00";

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber INTEGER }
// (RFC 5035) of a certificate, DER on standard input: the issuer Name as a
// directoryName ([4], explicit: Name is a CHOICE), then the serial as a
// decimal number.
constexpr char kIssuerSerial[] = R"py(import base64, sys
der = sys.stdin.buffer.read()

def element(at):
    """The offsets of the content and the end of the TLV at `at`."""
    n, body = der[at + 1], at + 2
    if n & 0x80:
        count = n & 0x7F
        n, body = int.from_bytes(der[body:body + count], "big"), body + count
    return body, body + n

def encode(tag, content):
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    size = (n.bit_length() + 7) // 8
    return bytes([tag, 0x80 | size]) + n.to_bytes(size, "big") + content

tbs, _ = element(0)    # Certificate
at, _ = element(tbs)   # TBSCertificate
if der[at] == 0xA0:    # version
    at = element(at)[1]
body, end = element(at)
serial, number = der[at:end], int.from_bytes(der[body:end], "big", signed=True)
at = element(end)[1]   # signature AlgorithmIdentifier
issuer = der[at:element(at)[1]]
print(base64.b64encode(encode(0x30, encode(0x30, encode(0xA4, issuer)) + serial)).decode())
print(number)
)py";

// What a SigningCertificate says of a certificate.
struct Facts {
    std::string digest;  // SHA-256 of the DER, base64
    std::string issuerSerialV2;
    std::string issuer;  // RFC 2253
    std::string serial;  // decimal
};

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

Facts facts_of(const std::string &dir, const std::string &certificate) {
    const std::string x509 = "openssl x509 -in " + sigtest::path(certificate + ".crt.pem");
    Facts f;
    f.digest = run_in(dir, x509 + " -outform DER | openssl dgst -sha256 -binary | openssl base64 -A").out;
    const std::string issuer = first_line(run_in(dir, x509 + " -noout -issuer -nameopt RFC2253").out);
    f.issuer = issuer.substr(issuer.find('=') + 1);
    const std::string v2 = run_in(dir, x509 + " -outform DER | python3 issuer_serial.py").out;
    f.issuerSerialV2 = first_line(v2);
    f.serial = first_line(v2.substr(v2.find('\n') + 1));
    EXPECT_FALSE(f.digest.empty() || f.issuer.empty() || f.serial.empty()) << certificate;
    return f;
}

std::string cert_digest(const std::string &digest) {
    return "<xades:CertDigest><ds:DigestMethod Algorithm=\"" + kSha256 + "\"/><ds:DigestValue>" + digest +
           "</ds:DigestValue></xades:CertDigest>";
}

std::string cert_v2(const std::string &digest, const std::string &issuerSerialV2) {
    return "<xades:Cert>" + cert_digest(digest) + "<xades:IssuerSerialV2>" + issuerSerialV2 +
           "</xades:IssuerSerialV2></xades:Cert>";
}

std::string signing_certificate_v2(const std::string &certs) {
    return "<xades:SigningCertificateV2>" + certs + "</xades:SigningCertificateV2>";
}

std::string signing_certificate(const std::string &digest, const std::string &issuer, const std::string &serial) {
    return "<xades:SigningCertificate><xades:Cert>" + cert_digest(digest) +
           "<xades:IssuerSerial><ds:X509IssuerName>" + issuer + "</ds:X509IssuerName><ds:X509SerialNumber>" + serial +
           "</ds:X509SerialNumber></xades:IssuerSerial></xades:Cert></xades:SigningCertificate>";
}

std::string reference(const std::string &uri, const std::string &type, const std::vector<std::string> &algorithms) {
    std::string out = "<ds:Reference" + (type.empty() ? "" : " Id=\"ref-props\" Type=\"" + type + "\"") + " URI=\"" +
                      uri + "\"><ds:Transforms>";
    for (const std::string &a : algorithms)
        out += "<ds:Transform Algorithm=\"" + a + "\"/>";
    return out + "</ds:Transforms><ds:DigestMethod Algorithm=\"" + kSha256 + "\"/><ds:DigestValue/></ds:Reference>";
}

// The signed properties, with a SigningTime unless time is "".
std::string qualifying(const std::string &signingCertificate, const std::string &time, const std::string &id) {
    return "<xades:QualifyingProperties xmlns:xades=\"" + kXadesNs + "\" Target=\"#sig\"><xades:SignedProperties "
           "Id=\"" + id + "\"><xades:SignedSignatureProperties>" +
           (time.empty() ? "" : "<xades:SigningTime>" + time + "</xades:SigningTime>") + signingCertificate +
           "</xades:SignedSignatureProperties></xades:SignedProperties></xades:QualifyingProperties>";
}

// An invoice signed enveloped, its signed properties in an Object (and
// whatever objects come after it).
std::string invoice(const std::string &references, const std::string &signingCertificate, const std::string &time,
                    const std::string &objects) {
    return "<inv:Invoice xmlns:inv=\"urn:example:invoice\"><inv:Total Id=\"total\">42.00</inv:Total>"
           "<ds:Signature xmlns:ds=\"" + kDsig + "\" Id=\"sig\"><ds:SignedInfo>"
           "<ds:CanonicalizationMethod Algorithm=\"" + kExclusive + "\"/><ds:SignatureMethod Algorithm=\"" +
           kRsaSha256 + "\"/>" +
           reference("", "", {kEnveloped, kExclusive}) + references +
           "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo><ds:Object>" +
           qualifying(signingCertificate, time, "props") + "</ds:Object>" + objects + "</ds:Signature></inv:Invoice>\n";
}

struct KeySetFree {
    void operator()(ORDSIG_KeySet *k) const { ORDSIG_FreeKeySet(k); }
};
using KeySetPtr = std::unique_ptr<ORDSIG_KeySet, KeySetFree>;

// The signer's certificate pinned, or the trusted root with the
// intermediate that completes its chain.
KeySetPtr key_set(bool pinned) {
    ORDSIG_KeySet *raw = nullptr;
    EXPECT_EQ(ORDSIG_NewKeySet(&raw), 0);
    KeySetPtr keys(raw);
    if (pinned) {
        EXPECT_EQ(ORDSIG_AddKeyFile(raw, sigtest::path("leaf1.crt.pem").c_str(), ORDSIG_KEY_CERTIFICATE), 1)
            << sigtest::sig_last_error();
    } else {
        EXPECT_EQ(ORDSIG_AddTrustedCAs(raw, sigtest::path("ca.crt.pem").c_str()), 1) << sigtest::sig_last_error();
        EXPECT_EQ(ORDSIG_AddUntrusted(raw, sigtest::path("inter.crt.pem").c_str()), 1) << sigtest::sig_last_error();
    }
    return keys;
}

TEST(Xades, SignedPropertiesNameTheCertificateThatVerified) {
    REQUIRE_XMLSEC1();
    if (!sigtest::sh("python3 -c pass"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string dir = case_folder("xades");
    write_file(dir + "/issuer_serial.py", kIssuerSerial);
    // leaf1 signs; leaf2 is its sibling under the same intermediate (the
    // next serial), rsa a self-signed certificate of another name.
    const Facts signer = facts_of(dir, "leaf1"), sibling = facts_of(dir, "leaf2"), other = facts_of(dir, "rsa");
    ASSERT_EQ(signer.issuer, "CN=Test Intermediate CA,O=Ordel Test,C=DE");
    ASSERT_EQ(signer.issuer, sibling.issuer);

    const std::string covered = reference("#props", kSignedPropertiesType, {kExclusive});
    const std::string v2 = signing_certificate_v2(cert_v2(signer.digest, signer.issuerSerialV2));
    struct Case {
        const char *name;
        std::string references;  // after the invoice's
        std::string signingCertificate;
        bool pinned;
        int status;
        std::string objects = "";  // after the one of the signed properties
        std::string time = kSigningTime;
    } cases[] = {
        {"SigningCertificateV2, pinned", covered, v2, true, ORDSIG_OK},
        {"SigningCertificateV2, trusted CAs", covered, v2, false, ORDSIG_OK},
        {"V2, another certificate's Cert first", covered,
         signing_certificate_v2(cert_v2(other.digest, other.issuerSerialV2) +
                                cert_v2(signer.digest, signer.issuerSerialV2)),
         true, ORDSIG_OK},
        {"V2, the digest of another certificate", covered,
         signing_certificate_v2(cert_v2(other.digest, signer.issuerSerialV2)), true, ORDSIG_KEY_REFUSED},
        {"V2, the digest of the sibling, trusted CAs", covered,
         signing_certificate_v2(cert_v2(sibling.digest, signer.issuerSerialV2)), false, ORDSIG_KEY_REFUSED},
        {"V2, the IssuerSerialV2 of the sibling", covered,
         signing_certificate_v2(cert_v2(signer.digest, sibling.issuerSerialV2)), true, ORDSIG_KEY_REFUSED},
        {"SigningCertificate by name and serial", covered,
         signing_certificate(signer.digest, signer.issuer, signer.serial), true, ORDSIG_OK},
        // The same name (RFC 4517's caseIgnoreMatch, spaces around the
        // separators as RFC 2253 parsers take them), and another one: the
        // RDNs in the other order.
        {"SigningCertificate, the issuer in other letters", covered,
         signing_certificate(signer.digest, "cn=test intermediate ca, o=ordel test, c=DE", signer.serial), true,
         ORDSIG_OK},
        {"SigningCertificate, the issuer's RDNs reversed", covered,
         signing_certificate(signer.digest, "C=DE,O=Ordel Test,CN=Test Intermediate CA", signer.serial), true,
         ORDSIG_KEY_REFUSED},
        {"SigningCertificate, the sibling's serial", covered,
         signing_certificate(signer.digest, signer.issuer, sibling.serial), true, ORDSIG_KEY_REFUSED},
        {"SigningCertificate, another issuer", covered,
         signing_certificate(signer.digest, other.issuer, signer.serial), true, ORDSIG_KEY_REFUSED},
        {"SigningCertificate, the digest of another certificate", covered,
         signing_certificate(other.digest, signer.issuer, signer.serial), true, ORDSIG_KEY_REFUSED},
        {"signing time only", covered, "", true, ORDSIG_OK},
        // A signature has one QualifyingProperties: an unsigned copy that
        // names the signer beside signed ones that name another
        // certificate, or one with a time beside signed ones without, make
        // it malformed (xmlsec1 reads no XAdES).
        {"an unsigned second SignedProperties names the signer", covered,
         signing_certificate_v2(cert_v2(sibling.digest, sibling.issuerSerialV2)), true, ORDSIG_MALFORMED,
         "<ds:Object>" + qualifying(v2, kSigningTime, "copy") + "</ds:Object>"},
        {"an unsigned second SignedProperties has a time", covered, v2, true, ORDSIG_MALFORMED,
         "<ds:Object>" + qualifying("", "1999-01-01T00:00:00Z", "copy") + "</ds:Object>", ""},
        {"SignedProperties covered by no reference", "", v2, true, ORDSIG_REFERENCE_FAILED},
        {"the SignedProperties reference covers another element",
         reference("#props", "", {kExclusive}) + reference("#total", kSignedPropertiesType, {kExclusive}), v2, true,
         ORDSIG_REFERENCE_FAILED},
    };
    const std::string ids = " --id-attr:Id " + kXadesNs + ":SignedProperties --id-attr:Id urn:example:invoice:Total";
    const std::string sign = "--privkey-pem " + sigtest::path("leaf1.key") + "," + sigtest::path("leaf1.crt.pem") + ids;
    const std::string verify =
        "--trusted-pem " + sigtest::path("ca.crt.pem") + " --untrusted-pem " + sigtest::path("inter.crt.pem") + ids;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = xmlsec1_sign(dir, invoice(c.references, c.signingCertificate, c.time, c.objects), sign);
        ASSERT_FALSE(xml.empty());
        const Stored stored = xmlsec1_verify(dir, xml, verify);
        EXPECT_TRUE(stored.verified) << "xmlsec1 did not verify its own signature";

        Doc d = Doc::memory(xml);
        ASSERT_EQ(d.rc, 0) << sigtest::sig_last_error();
        const KeySetPtr keys = key_set(c.pinned);
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, keys.get()), c.status)
            << sigtest::text(d.doc, 0, 0, ORDSIG_SIG_REASON);
        sigtest::expect_alone_as_verified(d.doc, 0);
        EXPECT_EQ(sigtest::number(d.doc, 0, 0, ORDSIG_SIG_XADES), sigtest::present(1));
        EXPECT_EQ(sigtest::text(d.doc, 0, 0, ORDSIG_SIG_SIGNING_TIME), c.time);
        if (c.status == ORDSIG_OK) {
            expect_same_data(d.doc, stored);
            EXPECT_EQ(sigtest::text(d.doc, 0, 1, ORDSIG_REF_TYPE), kSignedPropertiesType);
            EXPECT_EQ(sigtest::text(d.doc, 0, 1, ORDSIG_REF_ID), "ref-props");
        }
    }
}

}  // namespace
