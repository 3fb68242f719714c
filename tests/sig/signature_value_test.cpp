// Signature values through the layer and the program: documents signed here
// by the openssl program, with keys it made, over the canonical SignedInfo
// that libxml2 makes of the node-set (nodeset_oracle.c); the reference's
// digest from the same oracle and openssl dgst. Every method in a table, then
// each refusal with its reason.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "material.h"
#include "nodeset_oracle.h"
#include "ordelsig.h"

namespace {

using sigtest::Bytes;

// The three namespaces are prefixes: the tests append a method's name to get its identifier, as in
// kMore + "rsa-sha256".
const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";
const std::string kMore = "http://www.w3.org/2001/04/xmldsig-more#";
const std::string kPss = "http://www.w3.org/2007/05/xmldsig-more#";
const std::string kInclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
// Ends in '#', unlike kInclusive. The form with comments is therefore kExclusive + "WithComments"
// but kInclusive + "#WithComments"; both results end in "#WithComments", which make_document looks
// for.
const std::string kExclusive = "http://www.w3.org/2001/10/xml-exc-c14n#";

// The signed assertion beside its signature. The response's namespaces and
// xml:lang reach the SignedInfo only in the inclusive forms; the comment in
// it only in the WithComments forms. Elements in document order: Response 1,
// Assertion 2, Subject 3, Signature 4, SignedInfo 5.
constexpr char kTemplate[] =
    "<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\" "
    "xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" xml:lang=\"en\" ID=\"_r1\">\n"
    "  <saml:Assertion ID=\"_a1\"><saml:Subject>alice@example.org</saml:Subject></saml:Assertion>\n"
    "  <ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">\n"
    "    <ds:SignedInfo>\n"
    "      <!-- signed by the test -->\n"
    "      <ds:CanonicalizationMethod Algorithm=\"@C14N@\"/>\n"
    "      <ds:SignatureMethod Algorithm=\"@METHOD@\">@HMAC@</ds:SignatureMethod>\n"
    "      <ds:Reference URI=\"#_a1\">\n"
    "        <ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>\n"
    "        <ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>\n"
    "        <ds:DigestValue>@DIGEST@</ds:DigestValue>\n"
    "      </ds:Reference>\n"
    "    </ds:SignedInfo>\n"
    "    <ds:SignatureValue>@VALUE@</ds:SignatureValue>@KEYINFO@\n"
    "  </ds:Signature>\n"
    "</samlp:Response>\n";
// The oracle finds an element by its number in document order, counted from 1, so an element added
// to the template before or inside these shifts them. The elements filled in for @HMAC@ and
// @KEYINFO@ come after the start of SignedInfo and leave both numbers valid.
constexpr int kAssertion = 2;
constexpr int kSignedInfo = 5;

// Fills the first occurrence of a slot; the template has each slot once. The function returns
// nothing because the assertion can only leave a void function. The value goes in as it stands, so
// it must already be valid XML content.
void put(std::string &text, const std::string &slot, const std::string &value) {
    const size_t at = text.find(slot);
    ASSERT_NE(at, std::string::npos) << slot;
    text.replace(at, slot.size(), value);
}

// Canonicalizes the element numbered apex with its subtree and returns the bytes. A negative
// length is a failure of the oracle and fails the test, and the result is then an empty string.
std::string oracle_c14n(const std::string &xml, int apex, bool exclusive, bool comments) {
    char *out = nullptr;
    const int n = nodeset_c14n(xml.data(), static_cast<int>(xml.size()), apex, 0, exclusive, comments, nullptr, &out);
    EXPECT_GE(n, 0) << "the oracle failed";
    std::string bytes(out != nullptr && n > 0 ? out : "", n > 0 ? static_cast<size_t>(n) : 0);
    // The oracle allocates the buffer and the caller releases it, after the copy above. free
    // accepts the null that is left when nothing was made.
    std::free(out);
    return bytes;
}

// Runs in the directory of the test keys, so commands can use bare file names, and returns the
// standard output alone. A command that fails shows up as an empty or wrong value further on.
std::string shell_out(const std::string &command) {
    FILE *p = popen(("cd '" + sigtest::material_dir() + "' && " + command).c_str(), "r");
    std::string out;
    if (p == nullptr)
        return out;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
        out.append(chunk, n);
    pclose(p);
    return out;
}

// Passes the bytes through a file because they may hold any value, zero included. The file name is
// fixed and overwritten by each call, so the result has to be read before the next one. -A puts
// the whole text on one line.
std::string base64(const Bytes &bytes) {
    sigtest::write_bytes(sigtest::path("b64.in"), bytes);
    return shell_out("openssl base64 -A -in b64.in");
}

std::string der_base64(const std::string &pem) {
    return shell_out("openssl x509 -in " + pem + " -outform DER | openssl base64 -A");
}

// The text for the @KEYINFO@ slot, which lies after SignatureValue and outside SignedInfo.
// Different certificates can thus go into a document without changing the bytes that are signed.
std::string keyinfo(const std::string &certificatePem) {
    return "\n    <ds:KeyInfo><ds:X509Data><ds:X509Certificate>" + der_base64(certificatePem) +
           "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>";
}

// Selects the openssl options in sign() and the conversion its output needs afterwards.
enum class Kind { pkcs1, pss, ecdsa, hmac };

// How openssl makes one value. half is the size of the curve's numbers, 32 bytes for P-256 and 48
// for P-384, whatever the hash. hmacBits of 0 leaves the HMAC at its full length.
struct Signer {
    Kind kind;
    std::string hash;  // openssl's name
    std::string key;   // the file openssl signs with
    size_t half = 0;   // ECDSA: bytes of r and of s
    int hmacBits = 0;  // HMAC: the value cut to this many bits
};

// openssl's value over the SignedInfo bytes, as XML Signature carries it.
Bytes sign(const Signer &s, const std::string &signedInfo) {
    sigtest::write_bytes(sigtest::path("si.bin"), Bytes(signedInfo.begin(), signedInfo.end()));
    // Removes the value of the previous call. If openssl then fails, no older signature is left to
    // be read below and taken for the new one.
    std::remove(sigtest::path("value.bin").c_str());
    std::string options;
    if (s.kind == Kind::pss) {
        // RSASSA-PSS without parameters: MGF1 with the same hash, the salt as
        // long as the hash output.
        const std::string salt = s.hash == "sha1" ? "20" : s.hash == "sha224" ? "28" : s.hash == "sha256" ? "32"
                               : s.hash == "sha384" ? "48" : "64";
        // The salt length and the MGF1 hash are given explicitly, since the method's identifier
        // fixes both and the document has no place to state others. For sha256 the salt is 32
        // bytes.
        options = "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + salt + " -sigopt rsa_mgf1_md:" + s.hash;
    }
    if (s.kind == Kind::hmac)
        options = "-mac HMAC -macopt hexkey:" + sigtest::hex(sigtest::read_bytes(sigtest::path(s.key))) + " -binary";
    else
        options = "-sign " + s.key + " " + options;
    // An HMAC key is passed as hex text because the key file may hold bytes a command line cannot
    // carry; -binary then asks for raw bytes instead of a printed digest. The other kinds sign
    // with the key file directly.
    EXPECT_TRUE(sigtest::sh("openssl dgst -" + s.hash + " " + options + " -out value.bin si.bin")) << s.key;
    Bytes value = sigtest::read_bytes(sigtest::path("value.bin"));
    // openssl writes an ECDSA value as a DER sequence of two integers of varying length. XML
    // Signature wants r and s side by side at a fixed width, so a P-256 value is always 2 * 32 =
    // 64 bytes.
    if (s.kind == Kind::ecdsa)
        return sigtest::der_to_raw(value, s.half);
    // Truncation keeps the leading bytes: 80 bits leave 10 of the 20 bytes of HMAC-SHA1. The
    // division drops a remainder, so hmacBits is given as a multiple of 8.
    if (s.kind == Kind::hmac && s.hmacBits > 0)
        value.resize(static_cast<size_t>(s.hmacBits / 8));
    return value;
}

// The finished document with the canonical SignedInfo its value was made over, so a test can
// compare the layer's bytes with those signed.
struct Made {
    std::string xml;
    std::string signedInfo;  // the oracle's
};

// A signed document: the reference's digest, then the SignedInfo and its
// value, each from the oracle and openssl. hmacText: the content of
// HMACOutputLength, or "" for none.
Made make_document(const std::string &method, const std::string &c14n, const Signer &signer,
                   const std::string &hmacText = "", const std::string &keyInfo = "") {
    // Computed once and shared by all documents. That works because the assertion contains no
    // slot: its canonical form is the same in the raw template as in each filled document.
    // Exclusive form without comments and SHA-256 are what the template's Reference states.
    static const std::string digest = [] {
        const std::string assertion = oracle_c14n(kTemplate, kAssertion, true, false);
        sigtest::write_bytes(sigtest::path("assertion.bin"), Bytes(assertion.begin(), assertion.end()));
        return shell_out("openssl dgst -sha256 -binary assertion.bin | openssl base64 -A");
    }();
    // The order from here on matters. Each slot inside SignedInfo has to be filled before its
    // canonical form is made, as a later change would no longer match the value.
    Made m{kTemplate, {}};
    put(m.xml, "@C14N@", c14n);
    put(m.xml, "@METHOD@", method);
    put(m.xml, "@HMAC@", hmacText.empty() ? "" : "<ds:HMACOutputLength>" + hmacText + "</ds:HMACOutputLength>");
    put(m.xml, "@DIGEST@", digest);
    put(m.xml, "@KEYINFO@", keyInfo);
    // The two flags follow from the identifier itself: the prefix tells exclusive from inclusive,
    // and the ending tells whether comments stay. An identifier of neither family would be
    // canonicalized as inclusive without comments.
    m.signedInfo = oracle_c14n(m.xml, kSignedInfo, c14n.starts_with(kExclusive), c14n.ends_with("#WithComments"));
    // The value goes in last. SignatureValue lies outside SignedInfo, so filling it does not
    // disturb the bytes just signed.
    put(m.xml, "@VALUE@", base64(sign(signer, m.signedInfo)));
    return m;
}

// Owns a loaded key for one scope. key is declared before rc because rc's initializer stores the
// pointer through &key; the other way round, the null initializer would erase it.
struct Key {
    ORDSIG_Key *key = nullptr;
    int rc;
    Key(const std::string &file, int format) : rc(ORDSIG_LoadKeyFile(&key, sigtest::path(file).c_str(), format)) {}
    ~Key() { ORDSIG_FreeKey(key); }
};

struct Doc {
    std::string xml;  // kept: the layer reads it where it is
    ORDSIG_Document *doc = nullptr;
    // Opens in the body, when xml already has its final storage, because the layer keeps reading
    // from there. Opening is expected to succeed for all documents of these tests, unlike key
    // loading, whose code is kept for the caller.
    explicit Doc(std::string text) : xml(std::move(text)) {
        EXPECT_EQ(ORDSIG_OpenMemory(&doc, xml.data(), static_cast<int>(xml.size()), 0), 0);
    }
    ~Doc() { ORDSIG_Free(doc); }
};

// Reads a text of the first signature, the only one in these documents. An error and an empty
// field both come back as an empty string.
std::string text(const ORDSIG_Document *doc, int ref, int field) {
    const int n = ORDSIG_GetText(nullptr, 0, doc, 0, ref, field);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) {
        EXPECT_EQ(ORDSIG_GetText(s.data(), n, doc, 0, ref, field), n);
    }
    return s;
}

// Fetches the layer's message for the last failure, by length first and then by content. Read it
// right after the failing call, before another call can replace it.
std::string last_error() {
    const int n = ORDSIG_LastError(nullptr, 0);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        (void)ORDSIG_LastError(s.data(), n);
    return s;
}

// One method with both sides of its key: signer holds what openssl signs with, key and format what
// the layer verifies with. hmacText is the number the document states, separate from
// signer.hmacBits, the length the value is really cut to.
struct MethodCase {
    std::string method;
    std::string c14n;
    Signer signer;
    int format;
    const char *key;  // the file the layer loads
    std::string hmacText = "";
};

// For each method the test makes a document, compares the canonical bytes, loads the key and
// verifies. The rows vary key form and canonicalization along with the method, so that each of
// them occurs with several methods.
TEST(SignatureValues, EveryMethodVerifiesOverTheOraclesSignedInfo) {
    REQUIRE_MATERIAL();
    const int cert = ORDSIG_KEY_CERTIFICATE, pub = ORDSIG_KEY_PUBLIC, secret = ORDSIG_KEY_HMAC_SECRET;
    const std::string inc = kInclusive, incC = kInclusive + "#WithComments", exc = kExclusive,
                      excC = kExclusive + "WithComments";
    // In the ECDSA rows half follows the curve, not the hash: ecdsa-sha512 with the P-384 key has
    // 48, although the hash has 64 bytes. In the last row the stated length is " 256\n", which has
    // to be read as 256.
    const MethodCase cases[] = {
        {kDsig + "rsa-sha1", exc, {Kind::pkcs1, "sha1", "rsa.key"}, cert, "rsa.crt.pem"},
        {kMore + "rsa-sha224", inc, {Kind::pkcs1, "sha224", "rsa.key"}, cert, "rsa.crt.der"},
        {kMore + "rsa-sha256", excC, {Kind::pkcs1, "sha256", "rsa.key"}, pub, "rsa.pub.pem"},
        {kMore + "rsa-sha384", incC, {Kind::pkcs1, "sha384", "rsa.key"}, pub, "rsa.pub.der"},
        {kMore + "rsa-sha512", exc, {Kind::pkcs1, "sha512", "rsa.key"}, pub, "rsa.pub.pem"},
        {kPss + "sha1-rsa-MGF1", inc, {Kind::pss, "sha1", "rsa.key"}, pub, "rsa.pub.pem"},
        {kPss + "sha224-rsa-MGF1", exc, {Kind::pss, "sha224", "rsa.key"}, pub, "rsa.pub.pem"},
        {kPss + "sha256-rsa-MGF1", incC, {Kind::pss, "sha256", "rsa.key"}, cert, "rsa.crt.pem"},
        {kPss + "sha384-rsa-MGF1", excC, {Kind::pss, "sha384", "rsa.key"}, pub, "rsa.pub.pem"},
        {kPss + "sha512-rsa-MGF1", exc, {Kind::pss, "sha512", "rsa.key"}, pub, "rsa.pub.pem"},
        {kMore + "ecdsa-sha1", inc, {Kind::ecdsa, "sha1", "p256.key", 32}, pub, "p256.pub.pem"},
        {kMore + "ecdsa-sha224", exc, {Kind::ecdsa, "sha224", "p256.key", 32}, cert, "p256.crt.pem"},
        {kMore + "ecdsa-sha256", excC, {Kind::ecdsa, "sha256", "p256.key", 32}, cert, "p256.crt.der"},
        {kMore + "ecdsa-sha384", incC, {Kind::ecdsa, "sha384", "p384.key", 48}, pub, "p384.pub.pem"},
        {kMore + "ecdsa-sha512", exc, {Kind::ecdsa, "sha512", "p384.key", 48}, cert, "p384.crt.pem"},
        {kDsig + "hmac-sha1", exc, {Kind::hmac, "sha1", "hmac.bin"}, secret, "hmac.bin"},
        {kMore + "hmac-sha224", inc, {Kind::hmac, "sha224", "hmac.bin"}, secret, "hmac.bin"},
        {kMore + "hmac-sha256", excC, {Kind::hmac, "sha256", "hmac.bin"}, secret, "hmac.bin"},
        {kMore + "hmac-sha384", incC, {Kind::hmac, "sha384", "hmac.bin"}, secret, "hmac.bin"},
        {kMore + "hmac-sha512", exc, {Kind::hmac, "sha512", "hmac.bin"}, secret, "hmac.bin"},
        // Truncated values at the shortest lengths allowed: 80 bits for SHA-1,
        // half the output above that; spaces around the number are XML's.
        {kDsig + "hmac-sha1", inc, {Kind::hmac, "sha1", "hmac.bin", 0, 80}, secret, "hmac.bin", "80"},
        {kMore + "hmac-sha512", exc, {Kind::hmac, "sha512", "hmac.bin", 0, 256}, secret, "hmac.bin", " 256\n"},
    };
    for (const MethodCase &c : cases) {
        SCOPED_TRACE(c.method + " over " + c.c14n + " with " + c.key);
        const Made m = make_document(c.method, c.c14n, c.signer, c.hmacText);
        Doc d(m.xml);
        ASSERT_NE(d.doc, nullptr);
        // The bytes signed are the ones the layer makes.
        std::string made(m.signedInfo.size() + 1, '\0');
        // Comparing the canonical bytes before the value separates two kinds of failure: a
        // difference in canonicalization shows here, and what fails later lies in the key or the
        // value check.
        ASSERT_EQ(ORDSIG_SignedInfo(made.data(), static_cast<int>(m.signedInfo.size()), d.doc, 0),
                  static_cast<int>(m.signedInfo.size()));
        made.pop_back();
        EXPECT_EQ(made, m.signedInfo);
        Key k(c.key, c.format);
        ASSERT_EQ(k.rc, 0) << last_error();
        // -1 stands for a signature not verified yet. The call below stores its status and reason
        // in the document, where the later queries find them.
        EXPECT_EQ(ORDSIG_GetNumber(d.doc, 0, 0, ORDSIG_SIG_STATUS), -1);
        // No CheckReference call comes before this one. VerifySignature checks the references
        // itself, which is why the reference's status below is already ORDSIG_REF_OK.
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.key), ORDSIG_SIG_VALID) << text(d.doc, 0, ORDSIG_SIG_REASON);
        EXPECT_EQ(ORDSIG_GetNumber(d.doc, 0, 0, ORDSIG_SIG_STATUS), ORDSIG_SIG_VALID);
        EXPECT_EQ(text(d.doc, 0, ORDSIG_SIG_REASON), "");
        // What it covers: the assertion on line 2, and it alone.
        EXPECT_EQ(ORDSIG_GetNumber(d.doc, 0, 0, ORDSIG_REF_STATUS), ORDSIG_REF_OK);
        EXPECT_EQ(text(d.doc, 0, ORDSIG_REF_COVERED_ELEMENT), "saml:Assertion");
        EXPECT_EQ(ORDSIG_GetNumber(d.doc, 0, 0, ORDSIG_REF_LINE), 2);
    }
}

// Works on a copy and changes the first occurrence only. A pattern that is not found fails the
// test but leaves the text unchanged, as replacing at npos would throw.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The document's value with its first byte changed.
std::string flip_value(const std::string &xml) {
    // 19 is the length of "<ds:SignatureValue>", so at is the position of the first base64
    // character.
    const size_t at = xml.find("<ds:SignatureValue>") + 19;
    std::string out = xml;
    // 'A' becomes 'B' and any other character becomes 'A', so the value always changes and always
    // stays valid base64 of the same length. The failure is then that of verification, not of
    // decoding.
    out[at] = out[at] == 'A' ? 'B' : 'A';
    return out;
}

// A document, the key to verify it with, and the status and reason that must follow. The first two
// rows of the table are accepted with an empty reason; they show that a matching KeyInfo
// certificate is no obstacle.
struct RefusedCase {
    const char *name;
    std::string xml;
    int format;
    const char *key;
    int status;
    std::string reason;  // the whole reason, or its start when it ends with '*'
};

TEST(SignatureValues, RefusedWithTheirReason) {
    REQUIRE_MATERIAL();
    const int cert = ORDSIG_KEY_CERTIFICATE, pub = ORDSIG_KEY_PUBLIC, secret = ORDSIG_KEY_HMAC_SECRET;
    const Signer rsa{Kind::pkcs1, "sha256", "rsa.key"};
    const Signer p256{Kind::ecdsa, "sha256", "p256.key", 32};
    const Signer hmac{Kind::hmac, "sha256", "hmac.bin"};
    const std::string rsa256 = kMore + "rsa-sha256", hmac256 = kMore + "hmac-sha256";
    // The base documents. good, ec and mac carry no KeyInfo; own carries the signer's certificate,
    // another the certificate of a different key, and again a second certificate of the same key.
    // again thus passes for a caller who gives the public key but not for one who gives the
    // certificate rsa.crt.pem.
    const Made good = make_document(rsa256, kExclusive, rsa);
    const Made ec = make_document(kMore + "ecdsa-sha256", kExclusive, p256);
    const Made mac = make_document(hmac256, kExclusive, hmac);
    const Made own = make_document(rsa256, kExclusive, rsa, "", keyinfo("rsa.crt.pem"));
    const Made another = make_document(rsa256, kExclusive, rsa, "", keyinfo("rsa_other.crt.pem"));
    const Made again = make_document(rsa256, kExclusive, rsa, "", keyinfo("rsa_again.crt.pem"));
    // Half of the 256 bits of SHA-256 is 128, so 120 is refused although it is well above the 80
    // bits that suffice for SHA-1.
    const std::string halfHmac = "HMACOutputLength '120' is below the 128 bits HMAC-SHA256 needs";
    // The value comes before the references: "tampered SignedInfo" also breaks the digest, yet is
    // reported as INVALID, and REFERENCE_FAILED needs a good value. Length 84 for HMAC-SHA1 passes
    // the minimum of 80 but is 10.5 bytes, and 264 exceeds the 256 bits of the hash; both are
    // refused before any value is compared. In the canonicalization row the first match is
    // CanonicalizationMethod, which precedes the Transform with the same identifier.
    const RefusedCase cases[] = {
        {"the caller's own certificate in KeyInfo", own.xml, cert, "rsa.crt.pem", ORDSIG_SIG_VALID, ""},
        {"a certificate of the caller's public key", again.xml, pub, "rsa.pub.pem", ORDSIG_SIG_VALID, ""},
        {"tampered value", flip_value(good.xml), cert, "rsa.crt.pem", ORDSIG_SIG_INVALID,
         "RSA-SHA256 value does not verify with this key"},
        {"tampered ECDSA value", flip_value(ec.xml), pub, "p256.pub.pem", ORDSIG_SIG_INVALID, "ECDSA-SHA256 *"},
        {"tampered HMAC value", flip_value(mac.xml), secret, "hmac.bin", ORDSIG_SIG_INVALID, "HMAC-SHA256 *"},
        // A changed DigestValue changes the SignedInfo that was signed.
        {"tampered SignedInfo", replaced(good.xml, "<ds:DigestValue>", "<ds:DigestValue>AAAA"), cert,
         "rsa.crt.pem", ORDSIG_SIG_INVALID, "RSA-SHA256 value does not verify with this key"},
        {"tampered reference, good value", replaced(good.xml, "alice@", "mallory@"), cert, "rsa.crt.pem",
         ORDSIG_SIG_REFERENCE_FAILED, "reference \"#_a1\": digest MISMATCH"},
        {"wrong RSA key", good.xml, cert, "rsa_other.crt.pem", ORDSIG_SIG_INVALID,
         "RSA-SHA256 value does not verify with this key"},
        {"wrong EC key", ec.xml, pub, "p256_other.pub.pem", ORDSIG_SIG_INVALID, "ECDSA-SHA256 *"},
        {"wrong HMAC key", mac.xml, secret, "hmac_other.bin", ORDSIG_SIG_INVALID, "HMAC-SHA256 *"},
        {"KeyInfo with another certificate", another.xml, cert, "rsa.crt.pem", ORDSIG_SIG_KEY_REFUSED,
         "the KeyInfo certificate is not the caller's certificate"},
        {"KeyInfo with another key's certificate", another.xml, pub, "rsa.pub.pem", ORDSIG_SIG_KEY_REFUSED,
         "the KeyInfo certificate holds another public key than the caller's"},
        // The caller's key, but not the caller's certificate.
        {"KeyInfo with another certificate of the key", again.xml, cert, "rsa.crt.pem", ORDSIG_SIG_KEY_REFUSED,
         "the KeyInfo certificate is not the caller's certificate"},
        {"KeyInfo certificate and an HMAC key", own.xml, secret, "hmac.bin", ORDSIG_SIG_KEY_REFUSED,
         "an HMAC secret key matches no certificate"},
        {"KeyInfo certificate not base64", replaced(own.xml, "<ds:X509Certificate>", "<ds:X509Certificate>*"), cert,
         "rsa.crt.pem", ORDSIG_SIG_KEY_REFUSED, "a KeyInfo certificate is not base64"},
        {"short HMACOutputLength", make_document(hmac256, kExclusive, {Kind::hmac, "sha256", "hmac.bin", 0, 64}, "64").xml,
         secret, "hmac.bin", ORDSIG_SIG_KEY_REFUSED,
         "HMACOutputLength '64' is below the 128 bits HMAC-SHA256 needs"},
        {"HMACOutputLength below half the hash",
         make_document(hmac256, kExclusive, {Kind::hmac, "sha256", "hmac.bin", 0, 120}, "120").xml, secret,
         "hmac.bin", ORDSIG_SIG_KEY_REFUSED, halfHmac},
        {"HMACOutputLength not whole bytes",
         make_document(kDsig + "hmac-sha1", kExclusive, {Kind::hmac, "sha1", "hmac.bin", 0, 88}, "84").xml, secret,
         "hmac.bin", ORDSIG_SIG_KEY_REFUSED, "HMACOutputLength '84' is not a whole number of bytes"},
        {"HMACOutputLength longer than the hash", make_document(hmac256, kExclusive, hmac, "264").xml, secret,
         "hmac.bin", ORDSIG_SIG_KEY_REFUSED, "HMACOutputLength '264' is longer than the 256 bits of HMAC-SHA256"},
        {"method that does not fit the key", good.xml, pub, "p256.pub.pem", ORDSIG_SIG_KEY_REFUSED,
         "RSA-SHA256 does not take an EC public key"},
        {"public-key method and an HMAC key", good.xml, secret, "hmac.bin", ORDSIG_SIG_KEY_REFUSED,
         "RSA-SHA256 needs a public key, not an HMAC secret key"},
        {"unsupported signature method", replaced(good.xml, rsa256, kDsig + "dsa-sha1"), cert, "rsa.crt.pem",
         ORDSIG_SIG_UNSUPPORTED, "unsupported method: http://www.w3.org/2000/09/xmldsig#dsa-sha1"},
        {"unsupported canonicalization", replaced(good.xml, kExclusive + "\"", "http://www.w3.org/2006/12/xml-c14n11\""),
         cert, "rsa.crt.pem", ORDSIG_SIG_UNSUPPORTED, "unsupported method: http://www.w3.org/2006/12/xml-c14n11"},
        {"SignatureValue not base64", replaced(good.xml, "<ds:SignatureValue>", "<ds:SignatureValue>*"), cert,
         "rsa.crt.pem", ORDSIG_SIG_INVALID, "SignatureValue is not base64"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        Doc d(c.xml);
        ASSERT_NE(d.doc, nullptr);
        Key k(c.key, c.format);
        // The key itself has to load even in the refused cases, so that the refusal comes from the
        // document and the key together and not from a bad file.
        ASSERT_EQ(k.rc, 0) << last_error();
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.key), c.status);
        // A refusal is stored like a success, so a later query gives the same status as the call.
        EXPECT_EQ(ORDSIG_GetNumber(d.doc, 0, 0, ORDSIG_SIG_STATUS), c.status);
        const std::string reason = text(d.doc, 0, ORDSIG_SIG_REASON);
        // With a final '*' only the text before it is compared: "ECDSA-SHA256 *" accepts any
        // reason that starts with "ECDSA-SHA256 ". The other reasons must match in full.
        if (c.reason.ends_with('*'))
            EXPECT_TRUE(reason.starts_with(c.reason.substr(0, c.reason.size() - 1))) << reason;
        else
            EXPECT_EQ(reason, c.reason);
    }
}

// A second, independent signer: xmlsec1 canonicalizes and signs the template
// with the same keys, and its values verify here (ECDSA among them: the
// raw r||s of XML Signature 1.1 as another implementation writes it).
TEST(SignatureValues, SignedByXmlsec1) {
    REQUIRE_MATERIAL();
    if (!sigtest::sh("xmlsec1 --version"))
        GTEST_SKIP() << "xmlsec1 not found";
    // signer holds the xmlsec1 options that name the signing key, while key and format name the
    // file the layer verifies with.
    struct Case {
        std::string method, c14n, signer;
        int format;
        const char *key;
    } cases[] = {
        {kDsig + "rsa-sha1", kInclusive, "--privkey-pem rsa.key", ORDSIG_KEY_CERTIFICATE, "rsa.crt.pem"},
        {kMore + "rsa-sha512", kExclusive, "--privkey-pem rsa.key", ORDSIG_KEY_PUBLIC, "rsa.pub.pem"},
        {kMore + "ecdsa-sha256", kExclusive + "WithComments", "--privkey-pem p256.key", ORDSIG_KEY_PUBLIC,
         "p256.pub.pem"},
        {kMore + "ecdsa-sha384", kInclusive, "--privkey-pem p384.key", ORDSIG_KEY_CERTIFICATE, "p384.crt.pem"},
        {kMore + "hmac-sha256", kExclusive, "--hmackey hmac.bin", ORDSIG_KEY_HMAC_SECRET, "hmac.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        std::string xml = kTemplate;
        put(xml, "@C14N@", c.c14n);
        put(xml, "@METHOD@", c.method);
        put(xml, "@HMAC@", "");
        // DigestValue and SignatureValue stay empty for xmlsec1 to fill, so neither the digest nor
        // the canonical form comes from the oracle used elsewhere in these tests.
        put(xml, "@DIGEST@", "");
        put(xml, "@VALUE@", "");
        put(xml, "@KEYINFO@", "");
        sigtest::write_bytes(sigtest::path("template.xml"), Bytes(xml.begin(), xml.end()));
        // Without this, a failed run could leave the document of the previous method in place to
        // be verified again.
        std::remove(sigtest::path("signed.xml").c_str());
        // xmlsec1 has to be told that ID is an identifier on saml:Assertion, as the document has
        // no DTD; otherwise it could not resolve "#_a1".
        ASSERT_TRUE(sigtest::sh("xmlsec1 --sign " + c.signer +
                                " --id-attr:ID urn:oasis:names:tc:SAML:2.0:assertion:Assertion"
                                " --output signed.xml template.xml"));
        const Bytes signedXml = sigtest::read_bytes(sigtest::path("signed.xml"));
        Doc d(std::string(signedXml.begin(), signedXml.end()));
        ASSERT_NE(d.doc, nullptr);
        Key k(c.key, c.format);
        ASSERT_EQ(k.rc, 0) << last_error();
        // ORDSIG_SIG_VALID requires the digest as well as the value to check, so both of the
        // signer's computations are confirmed at once.
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.key), ORDSIG_SIG_VALID) << text(d.doc, 0, ORDSIG_SIG_REASON);
    }
}

// A reference checked before keeps its status; one failed before fails the
// signature without a second run.
TEST(SignatureValues, ReferencesCheckedBeforeCount) {
    REQUIRE_MATERIAL();
    const Made m = make_document(kMore + "rsa-sha256", kExclusive, {Kind::pkcs1, "sha256", "rsa.key"});
    // Only the assertion's text is changed. The SignedInfo stays as it was signed, so the value is
    // good and the reference alone fails.
    Doc d(replaced(m.xml, "alice@", "mallory@"));
    Key k("rsa.pub.pem", ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(k.rc, 0);
    // Checks the reference on its own first, leaving MISMATCH stored in the document for the
    // verification that follows.
    EXPECT_EQ(ORDSIG_CheckReference(d.doc, 0, 0, nullptr, nullptr), ORDSIG_REF_MISMATCH);
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.key), ORDSIG_SIG_REFERENCE_FAILED);
    // And the status and reason are those of the last check.
    Key other("rsa_other.pub.pem", ORDSIG_KEY_PUBLIC);
    // With a key that does not fit, the value fails first and decides the status, although the
    // reference is still marked as a mismatch.
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, other.key), ORDSIG_SIG_INVALID);
    EXPECT_EQ(text(d.doc, 0, ORDSIG_SIG_REASON), "RSA-SHA256 value does not verify with this key");
}

TEST(SignatureValues, KeysAndArguments) {
    REQUIRE_MATERIAL();
    ORDSIG_Key *key = nullptr;
    // 0 is none of the key formats, so the call is refused whatever the file holds.
    EXPECT_EQ(ORDSIG_LoadKeyFile(&key, sigtest::path("rsa.crt.pem").c_str(), 0), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_LoadKeyFile(nullptr, sigtest::path("rsa.crt.pem").c_str(), ORDSIG_KEY_PUBLIC), -BAD_PARAM_ERROR);
    // The reason names the file.
    const std::string missing = sigtest::path("no-such.pem");
    EXPECT_EQ(ORDSIG_LoadKeyFile(&key, missing.c_str(), ORDSIG_KEY_CERTIFICATE), -BAD_PARAM_ERROR);
    // A failed load leaves the pointer null, so the attempts in this test can share one variable
    // with nothing to free between them.
    EXPECT_EQ(key, nullptr);
    EXPECT_NE(last_error().find(missing), std::string::npos) << last_error();
    // A public key is no certificate.
    EXPECT_EQ(ORDSIG_LoadKeyFile(&key, sigtest::path("rsa.pub.pem").c_str(), ORDSIG_KEY_CERTIFICATE),
              -BAD_PARAM_ERROR);
    // An HMAC secret of no bytes is refused when it is loaded, before any document is involved.
    EXPECT_EQ(ORDSIG_LoadKeyFile(&key, sigtest::path("empty.bin").c_str(), ORDSIG_KEY_HMAC_SECRET), -BAD_PARAM_ERROR);
    // From memory: the bytes of the HMAC key file.
    const Bytes secret = sigtest::read_bytes(sigtest::path("hmac.bin"));
    ASSERT_EQ(ORDSIG_LoadKeyMemory(&key, secret.data(), static_cast<int>(secret.size()), ORDSIG_KEY_HMAC_SECRET), 0);
    const Made m = make_document(kMore + "hmac-sha256", kExclusive, {Kind::hmac, "sha256", "hmac.bin"});
    Doc d(m.xml);
    // The secret given from memory verifies a value openssl made with the same bytes read from the
    // file, so both ways of loading give the same key.
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, key), ORDSIG_SIG_VALID);
    // The document has one signature, with index 0, so index 1 is refused as a wrong argument.
    // That is a negative error code, not one of the signature statuses.
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 1, key), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, nullptr), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_VerifySignature(nullptr, 0, key), -BAD_PARAM_ERROR);
    ORDSIG_FreeKey(key);
    // Freeing a null key is allowed, as the Key wrapper needs when its load has failed.
    ORDSIG_FreeKey(nullptr);
}

// Without libcrypto in the build a key is refused with its own code.
TEST(SignatureValues, BuildSaysWhetherItChecksValues) {
    // The array also holds the literal's terminating zero. The call below passes 8, the characters
    // of "a secret" alone, so the zero is not part of the key.
    const unsigned char secret[] = "a secret";
    ORDSIG_Key *key = nullptr;
    const int rc = ORDSIG_LoadKeyMemory(&key, secret, 8, ORDSIG_KEY_HMAC_SECRET);
    if (ORDSIG_SignatureValuesAvailable() == 1) {
        EXPECT_EQ(rc, 0);
        EXPECT_NE(key, nullptr);
    } else {
        EXPECT_EQ(rc, -ORDSIG_UNAVAILABLE_ERROR);
        EXPECT_EQ(key, nullptr);
        EXPECT_NE(last_error().find("not available in this build"), std::string::npos) << last_error();
    }
    // Runs in both branches; in the one without libcrypto the pointer is null.
    ORDSIG_FreeKey(key);
}

// ---- the program ------------------------------------------------------------

struct Ran {
    int status;
    std::string out;
};

// Unlike shell_out, merges standard error into the output, because the messages about unusable
// keys are checked as well. The program starts in the directory of the test keys, so the arguments
// can name keys and documents without a path.
Ran run(const std::string &args) {
    FILE *p = popen(("cd '" + sigtest::material_dir() + "' && '" + ORDELSIG_PROGRAM + "' " + args + " 2>&1").c_str(),
                    "r");
    Ran r{-1, {}};
    if (p == nullptr)
        return r;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
        r.out.append(chunk, n);
    // pclose waits for the program and returns its wait status, from which the exit status is
    // taken; -1 stands for a program that did not exit normally.
    const int w = pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return r;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Covers the three outcomes with a key: 0 for a valid signature, 1 for one that fails or uses an
// unsupported method, and 2 when the key or the options cannot be used.
TEST(Program, WithAKey) {
    REQUIRE_MATERIAL();
    const Made good = make_document(kMore + "ecdsa-sha384", kInclusive, {Kind::ecdsa, "sha384", "p384.key", 48});
    sigtest::write_bytes(sigtest::path("good.xml"), Bytes(good.xml.begin(), good.xml.end()));
    const std::string tampered = replaced(good.xml, "alice@", "mallory@");
    sigtest::write_bytes(sigtest::path("tampered.xml"), Bytes(tampered.begin(), tampered.end()));
    // The method is exchanged after signing, so the value would not verify either. The method is
    // reported as unsupported, without a verdict on the value.
    const std::string md5 = replaced(good.xml, kMore + "ecdsa-sha384", kMore + "rsa-md5");
    sigtest::write_bytes(sigtest::path("md5.xml"), Bytes(md5.begin(), md5.end()));

    const Ran valid = run("--pubkey p384.pub.pem good.xml");
    EXPECT_EQ(valid.status, 0) << valid.out;
    // The signature's line follows the lines of its references, so the report has to end its
    // reference part with "ok" directly before it.
    EXPECT_TRUE(has(valid.out, "    result:     ok\n  signature valid\n")) << valid.out;
    EXPECT_EQ(run("--cert=p384.crt.pem good.xml").status, 0);
    EXPECT_EQ(run("--cert p384.crt.pem - < good.xml").status, 0);

    const Ran wrongKey = run("--pubkey p384_other.pub.pem good.xml");
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_TRUE(has(wrongKey.out, "  signature INVALID: ECDSA-SHA384 ")) << wrongKey.out;
    // The document's text was changed, not its SignedInfo, and the key is the right one; the
    // report therefore names the failed reference rather than the value.
    const Ran badRef = run("--pubkey p384.pub.pem tampered.xml");
    EXPECT_EQ(badRef.status, 1);
    EXPECT_TRUE(has(badRef.out, "  signature INVALID: reference \"#_a1\": digest MISMATCH\n")) << badRef.out;
    const Ran unsupported = run("--pubkey p384.pub.pem md5.xml");
    EXPECT_EQ(unsupported.status, 1);
    EXPECT_TRUE(has(unsupported.out, "\n  unsupported method: http://www.w3.org/2001/04/xmldsig-more#rsa-md5\n"))
        << unsupported.out;
    // Without a key, the references alone decide, as before.
    EXPECT_EQ(run("md5.xml").status, 0);
    // Without a key the report does not mention the signature's validity at all, so a passing
    // digest cannot be read as a verified signature.
    EXPECT_FALSE(has(run("good.xml").out, "signature valid"));

    // JSON: the per-reference objects, then one per signature.
    const Ran json = run("--json --pubkey p384.pub.pem tampered.xml");
    EXPECT_EQ(json.status, 1);
    // The reason quotes the URI, so its quotation marks have to be escaped inside the JSON string.
    // status is the short word for programs, result the same sentence as in the text report.
    EXPECT_TRUE(has(json.out, "\"result\":\"MISMATCH\"}\n{\"signature\":1,\"status\":\"reference_failed\","
                              "\"result\":\"signature INVALID: reference \\\"#_a1\\\": digest MISMATCH\"}\n"))
        << json.out;
    EXPECT_TRUE(has(run("--json --pubkey p384.pub.pem good.xml").out,
                    "{\"signature\":1,\"status\":\"valid\",\"result\":\"signature valid\"}\n"));

    // Unusable keys and two keys: status 2, the reason names the file.
    const Ran missing = run("--cert no-such.pem good.xml");
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(has(missing.out, "no-such.pem")) << missing.out;
    // An empty secret is refused when the key is loaded, and the program gives up before reporting
    // on the document.
    EXPECT_EQ(run("--hmac-key empty.bin good.xml").status, 2);
    // Both files belong to the same key and each would verify the document alone; giving two keys
    // is refused as such. The last case offers an XML document as a certificate.
    EXPECT_EQ(run("--cert p384.crt.pem --pubkey p384.pub.pem good.xml").status, 2);
    EXPECT_EQ(run("--cert good.xml good.xml").status, 2);
}

}  // namespace
