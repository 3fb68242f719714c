// Trust on whole documents: the layer's verdict on a signed document under a
// key set, beside xmlsec1's on the same file with the same trust given on its
// command line. The PKI is the material's (tests/sigcrypto/material.cpp);
// xmlsec1 signs the documents (enveloped, exclusive canonicalization) with
// the KeyInfo written into the template, except one it will not sign, which
// openssl signs over xmllint's canonical SignedInfo. What the layer reports
// of the key that verified is held against openssl's view of the same
// certificate. Every case needs openssl, xmlsec1 and xmllint.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "handles.h"
#include "material.h"
#include "ordelsig.h"

namespace {

using namespace sigtest;

#define REQUIRE_ORACLES()                                           \
    do {                                                            \
        REQUIRE_XMLSEC1();                                          \
        if (!sh("xmllint --version"))                               \
            GTEST_SKIP() << "the xmllint program is not installed"; \
    } while (0)

// 2030-01-01T00:00:00Z: inside the validity of the PKI's good leaves, after
// the expired one, before the one not yet valid.
constexpr long long kT0 = 1893456000;
constexpr long long kJuly2021 = 1625097600; // inside the expired leaf's validity

const std::string kDs = "http://www.w3.org/2000/09/xmldsig#";

// ---- what openssl says of the material's files

// The output of a command run in the material folder, without its final line end.
std::string output(const std::string &command) {
    std::string out = run(command);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// RFC 4514 text of a certificate's subject. openssl's RFC2253 option also
// escapes every byte past ASCII (\C3\B6), which RFC 4514 2.4 allows but does
// not ask for; the layer writes such characters as UTF-8, which is that
// option without esc_msb.
std::string subject(const std::string &name) {
    return printed("openssl x509 -in " + name + ".crt.pem -noout -subject -nameopt RFC2253,-esc_msb");
}

std::string fingerprint(const std::string &name) {
    return printed("openssl x509 -in " + name + ".crt.pem -noout -fingerprint -sha256");
}

std::string base64_of(const std::string &command) { return output(command + " | openssl base64 -A"); }

// ---- documents

// One X509Data: certificates (NAME.crt.pem, in this order), an
// X509IssuerSerial naming a certificate, the intermediate's CRL.
struct X509Data {
    std::vector<const char *> certificates;
    const char *issuerSerial = nullptr;
    bool crl = false;
};

struct Document {
    const char *name;   // NAME.xml in the material folder
    const char *signer; // NAME.key signs RSA-SHA256; a .bin file is an HMAC-SHA256 secret
    std::vector<X509Data> x509;
    // An RSAKeyValue of NAME.pub.pem before the X509Data. xmlsec1 writes the
    // signing key's own KeyValue over any other, so openssl signs these.
    const char *keyValue = nullptr;
};

const Document kDocuments[] = {
    {"chain", "leaf1", {{{"leaf1", "inter"}}}},
    {"chain_reversed", "leaf1", {{{"inter", "leaf1"}}}},
    {"chain_split", "leaf1", {{{"leaf1"}}, {{"inter"}}}},
    {"leaf1", "leaf1", {{{"leaf1"}}}},
    {"leaf2", "leaf2", {{{"leaf2"}}}},
    {"leaf3", "leaf3", {{{"leaf3"}}}},
    {"other2", "other2", {{{"other2"}}}},
    {"escaped", "escaped", {{{"escaped", "inter"}}}},
    {"expired", "expired", {{{"expired", "inter"}}}},
    {"future", "future", {{{"future", "inter"}}}},
    {"revoked", "revoked", {{{"revoked", "inter"}, nullptr, true}}},
    {"not_revoked", "leaf1", {{{"leaf1", "inter"}, nullptr, true}}},
    {"encipher", "encipher", {{{"encipher", "inter"}}}},
    {"extra", "leaf1", {{{"leaf1", "inter", "other2"}}}},
    {"key_value", "leaf1", {{{"leaf1", "inter"}}}, "leaf2"},
    {"serial_leaf2", "leaf2", {{{}, "leaf2"}}},
    {"serial_leaf3", "leaf2", {{{}, "leaf3"}}}, // names a pinned certificate that did not sign
    {"hmac", "hmac.bin", {}},
    {"hmac_other", "hmac_other.bin", {}},
};

bool is_hmac(const Document &d) { return std::string(d.signer).ends_with(".bin"); }

// An invoice whose signature covers the whole document but itself. The
// text before and after the Signature element, and the element.
const std::string kHead = "<inv:Invoice xmlns:inv=\"urn:example:invoice\" number=\"2030-117\">\n"
                          "  <inv:Seller>Example Trading</inv:Seller>\n"
                          "  <inv:Total currency=\"EUR\">1250.00</inv:Total>\n  ";
const std::string kTail = "\n</inv:Invoice>\n";

std::string signed_info(const Document &d, const std::string &digest) {
    const std::string method = is_hmac(d) ? "hmac-sha256" : "rsa-sha256";
    return "<ds:SignedInfo>\n"
           "      <ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>\n"
           "      <ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#" + method + "\"/>\n"
           "      <ds:Reference URI=\"\">\n"
           "        <ds:Transforms>\n"
           "          <ds:Transform Algorithm=\"" + kDs + "enveloped-signature\"/>\n"
           "          <ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>\n"
           "        </ds:Transforms>\n"
           "        <ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>\n"
           "        <ds:DigestValue>" + digest + "</ds:DigestValue>\n"
           "      </ds:Reference>\n"
           "    </ds:SignedInfo>";
}

std::string key_info(const Document &d) {
    std::string k;
    if (d.keyValue != nullptr) {
        const std::string key = std::string(d.keyValue) + ".pub.pem";
        write_bytes(path("modulus.bin"), from_hex(printed("openssl rsa -pubin -in " + key + " -noout -modulus")));
        // The exponent is openssl genpkey's default, 65537.
        k += "<ds:KeyValue><ds:RSAKeyValue><ds:Modulus>" + base64_of("cat modulus.bin") +
             "</ds:Modulus><ds:Exponent>AQAB</ds:Exponent></ds:RSAKeyValue></ds:KeyValue>";
    }
    for (const X509Data &x : d.x509) {
        k += "<ds:X509Data>";
        if (x.issuerSerial != nullptr) {
            const std::string file = std::string(x.issuerSerial) + ".crt.pem";
            k += "<ds:X509IssuerSerial><ds:X509IssuerName>" +
                 printed("openssl x509 -in " + file + " -noout -issuer -nameopt RFC2253") +
                 "</ds:X509IssuerName><ds:X509SerialNumber>" +
                 decimal(printed("openssl x509 -in " + file + " -noout -serial")) +
                 "</ds:X509SerialNumber></ds:X509IssuerSerial>";
        }
        for (const char *c : x.certificates)
            k += "<ds:X509Certificate>" + base64_of("openssl x509 -in " + std::string(c) + ".crt.pem -outform DER") +
                 "</ds:X509Certificate>";
        if (x.crl)
            k += "<ds:X509CRL>" + base64_of("cat inter.crl.der") + "</ds:X509CRL>";
        k += "</ds:X509Data>";
    }
    return k.empty() ? "" : "\n    <ds:KeyInfo>" + k + "</ds:KeyInfo>";
}

std::string document_text(const Document &d, const std::string &digest, const std::string &value) {
    return kHead + "<ds:Signature xmlns:ds=\"" + kDs + "\">\n    " + signed_info(d, digest) +
           "\n    <ds:SignatureValue>" + value + "</ds:SignatureValue>" + key_info(d) + "\n  </ds:Signature>" + kTail;
}

void write_text(const std::string &name, const std::string &text) {
    write_bytes(path(name), Bytes(text.begin(), text.end()));
}

// The enveloped reference's digest is that of the document without the
// Signature element; exclusive canonicalization of the SignedInfo subtree
// writes only the namespaces it uses, so the subtree on its own, declaring
// the ds prefix, canonicalizes to the same bytes.
bool sign_by_openssl(const Document &d, const std::string &file) {
    write_text("unsigned.xml", kHead + kTail);
    const std::string digest = base64_of("xmllint --exc-c14n unsigned.xml | openssl dgst -sha256 -binary");
    std::string info = signed_info(d, digest);
    info.replace(0, std::string("<ds:SignedInfo>").size(), "<ds:SignedInfo xmlns:ds=\"" + kDs + "\">");
    write_text("signedinfo.xml", info);
    const std::string value = base64_of("xmllint --exc-c14n signedinfo.xml | openssl dgst -sha256 -sign " +
                                        std::string(d.signer) + ".key");
    if (digest.empty() || value.empty())
        return false;
    write_text(file, document_text(d, digest, value));
    // xmlsec1 checks the value with the signer's key, reading nothing of the KeyInfo.
    EXPECT_TRUE(sh("xmlsec1 --verify --enabled-key-data key-name --pubkey-cert-pem " + std::string(d.signer) +
                   ".crt.pem " + file))
        << "xmlsec1 does not verify " << file << ", which openssl signed";
    return true;
}

bool sign_by_xmlsec1(const Document &d, const std::string &file) {
    const std::string in = std::string(d.name) + ".template.xml";
    write_text(in, document_text(d, "", ""));
    const std::string key = is_hmac(d) ? "--hmackey " + std::string(d.signer)
                                       : "--privkey-pem " + std::string(d.signer) + ".key";
    return sh("xmlsec1 --sign " + key + " --output " + file + " " + in);
}

// The file of the named document in the material folder, made on first use;
// "" (and a failure) when it could not be made.
const std::string &document(const std::string &name) {
    static std::map<std::string, std::string> made;
    if (const auto found = made.find(name); found != made.end())
        return found->second;
    std::string &file = made[name];
    for (const Document &d : kDocuments) {
        if (name != d.name)
            continue;
        const std::string out = name + ".xml";
        if (d.keyValue != nullptr ? sign_by_openssl(d, out) : sign_by_xmlsec1(d, out))
            file = out;
        else
            ADD_FAILURE() << "could not sign " << out;
        return file;
    }
    ADD_FAILURE() << "no document " << name;
    return file;
}

// ---- cases

enum class Add { pinned, hmac, cas, untrusted, crl };

struct Step {
    Add add;
    const char *file;
};

struct Case {
    const char *what;
    const char *document;
    std::vector<Step> keys;
    // xmlsec1's options for the same trust; nullptr where it has none (said
    // beside the case), and then only the layer's verdict is asserted.
    const char *xmlsec1;
    int status;
    const char *reason = nullptr; // a part of ORDSIG_SIG_REASON; nullptr for ORDSIG_OK
    // For ORDSIG_OK, the key reported: its certificate NAME.crt.pem (nullptr
    // for an HMAC key), its index (-1: absent, for a certificate under
    // trusted CAs), the chain from it to the anchor, whether it is expired.
    const char *key = nullptr;
    int keyIndex = -1;
    std::vector<const char *> chain = {};
    bool expired = false;
    long long time = kT0;
    unsigned flags = 0;
};

int add(ORDSIG_KeySet *keys, const Step &step) {
    const std::string file = path(step.file);
    switch (step.add) {
    case Add::pinned: return ORDSIG_AddKeyFile(keys, file.c_str(), ORDSIG_KEY_CERTIFICATE);
    case Add::hmac: return ORDSIG_AddKeyFile(keys, file.c_str(), ORDSIG_KEY_HMAC_SECRET);
    case Add::cas: return ORDSIG_AddTrustedCAs(keys, file.c_str());
    case Add::untrusted: return ORDSIG_AddUntrusted(keys, file.c_str());
    case Add::crl: return ORDSIG_AddCrl(keys, file.c_str());
    }
    return -1;
}

std::string gmt(long long time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string status_name(int status) {
    const char *name = ORDSIG_StatusName(status);
    return name != nullptr ? name : std::to_string(status);
}

void check(const Case &c) {
    SCOPED_TRACE(c.what);
    const std::string &file = document(c.document);
    ASSERT_FALSE(file.empty());
    KeySetOwner owner;
    for (const Step &step : c.keys)
        ASSERT_GT(add(owner.keys, step), 0) << step.file << ": " << sig_last_error();
    ASSERT_EQ(ORDSIG_SetVerificationTime(owner.keys, c.time), 0);
    ASSERT_EQ(ORDSIG_SetKeyFlags(owner.keys, c.flags), 0);
    Doc d = Doc::file(path(file));
    ASSERT_EQ(d.rc, 0) << sig_last_error();

    const int status = ORDSIG_VerifySignature(d.doc, 0, owner.keys);
    const std::string reason = text(d.doc, 0, 0, ORDSIG_SIG_REASON);
    EXPECT_EQ(status_name(status), status_name(c.status)) << reason;
    if (c.reason != nullptr) {
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    } else {
        EXPECT_EQ(reason, "");
    }
    if (c.xmlsec1 != nullptr) {
        const bool verified = sh("xmlsec1 --verify " + std::string(c.xmlsec1) + " --verification-gmt-time '" +
                                 gmt(c.time) + "' " + file);
        EXPECT_EQ(verified, c.status == ORDSIG_OK) << "xmlsec1 --verify " << c.xmlsec1 << " " << file;
    }
    if (c.status != ORDSIG_OK || status != ORDSIG_OK)
        return;

    EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_KEY_INDEX), c.keyIndex < 0 ? ABSENT : present(c.keyIndex));
    if (c.key == nullptr) {
        EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_SIG_KEY_NAME), "HMAC key " + std::to_string(c.keyIndex + 1));
        EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_SIG_KEY_FINGERPRINT), "");
    } else {
        EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_SIG_KEY_NAME), subject(c.key));
        EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_SIG_KEY_FINGERPRINT), fingerprint(c.key));
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_KEY_EXPIRED), present(c.expired ? 1 : 0));
    }
    std::string chain;
    for (const char *name : c.chain)
        chain += subject(name) + "\n";
    EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_SIG_CHAIN), chain);
}

// Keys the caller pinned: certificates and HMAC secrets. xmlsec1 verifies
// with the first key of its keys manager that fits the method, whatever the
// KeyInfo names (a KeyInfo certificate that no trusted certificate vouches
// for it drops): it cannot pin two keys.
TEST(DocumentTrust, PinnedKeysBesideXmlsec1) {
    REQUIRE_ORACLES();
    using enum Add;
    const Case cases[] = {
        {.what = "the pinned leaf, its chain in KeyInfo", .document = "chain", .keys = {{pinned, "leaf1.crt.pem"}},
         .xmlsec1 = "--pubkey-cert-pem leaf1.crt.pem", .status = ORDSIG_OK, .key = "leaf1", .keyIndex = 0},
        {.what = "another pinned leaf than KeyInfo's", .document = "chain", .keys = {{pinned, "leaf2.crt.pem"}},
         .xmlsec1 = "--pubkey-cert-pem leaf2.crt.pem", .status = ORDSIG_KEY_REFUSED,
         .reason = "no KeyInfo certificate is the pinned certificate"},
        {.what = "two pinned, the first signs", .document = "leaf1",
         .keys = {{pinned, "leaf1.crt.pem"}, {pinned, "leaf2.crt.pem"}}, .xmlsec1 = nullptr, .status = ORDSIG_OK,
         .key = "leaf1", .keyIndex = 0},
        {.what = "two pinned, the second signs", .document = "leaf2",
         .keys = {{pinned, "leaf1.crt.pem"}, {pinned, "leaf2.crt.pem"}}, .xmlsec1 = nullptr, .status = ORDSIG_OK,
         .key = "leaf2", .keyIndex = 1},
        // xmlsec1's --pubkey-cert-pem reads the first certificate of a file.
        {.what = "a PEM bundle, its third signs", .document = "leaf3", .keys = {{pinned, "three.pem"}},
         .xmlsec1 = nullptr, .status = ORDSIG_OK, .key = "leaf3", .keyIndex = 2},
        {.what = "a subject with escapes and UTF-8", .document = "escaped", .keys = {{pinned, "escaped.crt.pem"}},
         .xmlsec1 = "--pubkey-cert-pem escaped.crt.pem", .status = ORDSIG_OK, .key = "escaped", .keyIndex = 0},
        {.what = "an expired pinned certificate", .document = "expired", .keys = {{pinned, "expired.crt.pem"}},
         .xmlsec1 = "--pubkey-cert-pem expired.crt.pem", .status = ORDSIG_OK, .key = "expired", .keyIndex = 0,
         .expired = true},
        // xmlsec1 checks no dates of a key it was given.
        {.what = "an expired pinned certificate, dates checked", .document = "expired",
         .keys = {{pinned, "expired.crt.pem"}}, .xmlsec1 = nullptr, .status = ORDSIG_KEY_REFUSED,
         .reason = "is outside its validity", .flags = ORDSIG_KEYS_CHECK_PINNED_VALIDITY},
        // xmlsec1 looks an X509IssuerSerial up among the certificates of its
        // X509 store, which then need a chain to a trusted one.
        {.what = "X509IssuerSerial picks the second of three", .document = "serial_leaf2",
         .keys = {{pinned, "three.pem"}}, .xmlsec1 = nullptr, .status = ORDSIG_OK, .key = "leaf2", .keyIndex = 1},
        {.what = "X509IssuerSerial names a pinned certificate that did not sign", .document = "serial_leaf3",
         .keys = {{pinned, "three.pem"}}, .xmlsec1 = nullptr, .status = ORDSIG_INVALID,
         .reason = "does not verify with this key"},
        // XML Signature 1.1 4.5.4: every certificate of an X509Data relates
        // to the validation key, as its own or on its chain; xmlsec1 takes
        // the document as it is.
        {.what = "an unrelated extra certificate", .document = "extra", .keys = {{pinned, "leaf1.crt.pem"}},
         .xmlsec1 = nullptr, .status = ORDSIG_KEY_REFUSED, .reason = "KeyInfo certificate 3 ('CN=Other Leaf"},
        // xmlsec1 refuses too, but because it verifies with the KeyValue's
        // key, taken from the document.
        {.what = "a KeyValue of another key", .document = "key_value", .keys = {{pinned, "leaf1.crt.pem"}},
         .xmlsec1 = "--pubkey-cert-pem leaf1.crt.pem", .status = ORDSIG_KEY_REFUSED,
         .reason = "KeyValue 1 is another key"},
        {.what = "an HMAC secret", .document = "hmac_other", .keys = {{hmac, "hmac_other.bin"}},
         .xmlsec1 = "--hmackey hmac_other.bin", .status = ORDSIG_OK, .keyIndex = 0},
        {.what = "two HMAC secrets, the first signs", .document = "hmac",
         .keys = {{hmac, "hmac.bin"}, {hmac, "hmac_other.bin"}}, .xmlsec1 = nullptr, .status = ORDSIG_OK,
         .keyIndex = 0},
        {.what = "two HMAC secrets, the second signs", .document = "hmac_other",
         .keys = {{hmac, "hmac.bin"}, {hmac, "hmac_other.bin"}}, .xmlsec1 = nullptr, .status = ORDSIG_OK,
         .keyIndex = 1},
        {.what = "an HMAC secret that did not sign", .document = "hmac_other", .keys = {{hmac, "hmac.bin"}},
         .xmlsec1 = "--hmackey hmac.bin", .status = ORDSIG_INVALID, .reason = "HMAC-SHA256 value does not match"},
    };
    for (const Case &c : cases)
        check(c);
}

// KeyInfo certificates under trusted CAs, chains built at the verification
// time. xmlsec1 reads one certificate from each --trusted-pem file.
TEST(DocumentTrust, TrustedCasBesideXmlsec1) {
    REQUIRE_ORACLES();
    using enum Add;
    const std::vector<const char *> chain1 = {"leaf1", "inter", "ca"};
    const Case cases[] = {
        {.what = "leaf, then intermediate", .document = "chain", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_OK, .key = "leaf1", .chain = chain1},
        {.what = "intermediate, then leaf", .document = "chain_reversed", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_OK, .key = "leaf1", .chain = chain1},
        {.what = "leaf and intermediate in two X509Data", .document = "chain_split", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_OK, .key = "leaf1", .chain = chain1},
        {.what = "no intermediate", .document = "leaf1", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_UNTRUSTED,
         .reason = "unable to get local issuer certificate"},
        {.what = "the intermediate from the key set", .document = "leaf1",
         .keys = {{cas, "ca.crt.pem"}, {untrusted, "inter.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem --untrusted-pem inter.crt.pem", .status = ORDSIG_OK, .key = "leaf1",
         .chain = chain1},
        {.what = "another root", .document = "chain", .keys = {{cas, "ca2.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca2.crt.pem", .status = ORDSIG_UNTRUSTED,
         .reason = "unable to get local issuer certificate"},
        {.what = "a bundle of roots, its second", .document = "other2", .keys = {{cas, "roots.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem --trusted-pem ca2.crt.pem", .status = ORDSIG_OK, .key = "other2",
         .chain = {"other2", "ca2"}},
        {.what = "a folder of roots", .document = "chain", .keys = {{cas, "cafolder"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem --trusted-der ca2.crt.der", .status = ORDSIG_OK, .key = "leaf1",
         .chain = chain1},
        {.what = "a subject with escapes and UTF-8", .document = "escaped", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_OK, .key = "escaped",
         .chain = {"escaped", "inter", "ca"}},
        {.what = "expired", .document = "expired", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_UNTRUSTED, .reason = "certificate has expired"},
        {.what = "expired, inside its validity", .document = "expired", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_OK, .key = "expired",
         .chain = {"expired", "inter", "ca"}, .time = kJuly2021},
        {.what = "not yet valid", .document = "future", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_UNTRUSTED, .reason = "certificate is not yet valid"},
        // xmlsec1 1.2 takes no CRL option: it reads the KeyInfo's X509CRL
        // (which the layer ignores: its CRLs are the caller's) and checks
        // the CRL's signature against its trusted certificates only, so the
        // intermediate is one of them there.
        {.what = "revoked", .document = "revoked", .keys = {{cas, "ca.crt.pem"}, {crl, "inter.crl.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem --trusted-pem inter.crt.pem", .status = ORDSIG_UNTRUSTED,
         .reason = "certificate revoked"},
        {.what = "not revoked", .document = "not_revoked", .keys = {{cas, "ca.crt.pem"}, {crl, "inter.crl.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem --trusted-pem inter.crt.pem", .status = ORDSIG_OK, .key = "leaf1",
         .chain = chain1},
        // RFC 5280 4.2.1.3: a key that verifies signatures on anything but
        // certificates and CRLs has digitalSignature or nonRepudiation;
        // xmlsec1 reads no key usage.
        {.what = "key usage keyEncipherment only", .document = "encipher", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = nullptr, .status = ORDSIG_UNTRUSTED,
         .reason = "key usage without digitalSignature or nonRepudiation"},
        // XML Signature 1.1 4.5.4, as for pinned keys; xmlsec1 verifies.
        {.what = "an unrelated extra certificate", .document = "extra", .keys = {{cas, "roots.pem"}},
         .xmlsec1 = nullptr, .status = ORDSIG_KEY_REFUSED, .reason = "KeyInfo certificate 3 ('CN=Other Leaf"},
        // xmlsec1 refuses too: it verifies with the KeyValue's key, which
        // comes first.
        {.what = "a KeyValue of another key", .document = "key_value", .keys = {{cas, "ca.crt.pem"}},
         .xmlsec1 = "--trusted-pem ca.crt.pem", .status = ORDSIG_KEY_REFUSED, .reason = "KeyValue 1 is another key"},
    };
    for (const Case &c : cases)
        check(c);
}

} // namespace
