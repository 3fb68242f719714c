// Signature values through the layer: documents signed here by the openssl
// program, with keys it made, over the canonical SignedInfo that libxml2
// makes of the node-set (signed_documents.h). Every method in a table, then
// each refusal with its reason, then the key sets.
#include <gtest/gtest.h>

#include <string>

#include "handles.h"
#include "material.h"
#include "ordelsig.h"
#include "signed_documents.h"

namespace {

using namespace sigtest;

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

TEST(SignatureValues, EveryMethodVerifiesOverTheOraclesSignedInfo) {
    REQUIRE_MATERIAL();
    const int cert = ORDSIG_KEY_CERTIFICATE, pub = ORDSIG_KEY_PUBLIC, secret = ORDSIG_KEY_HMAC_SECRET;
    const std::string inc = kInclusive, incC = kInclusive + "#WithComments", exc = kExclusive,
                      excC = kExclusive + "WithComments";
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
        Doc d = Doc::memory(m.xml);
        ASSERT_NE(d.doc, nullptr);
        // The bytes signed are the ones the layer makes.
        std::string made(m.signedInfo.size() + 1, '\0');
        ASSERT_EQ(ORDSIG_SignedInfo(made.data(), static_cast<int>(m.signedInfo.size()), d.doc, 0),
                  static_cast<int>(m.signedInfo.size()));
        made.pop_back();
        EXPECT_EQ(made, m.signedInfo);
        Keys k(path(c.key), c.format);
        ASSERT_EQ(k.rc, 0) << sig_last_error();
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_STATUS), present(ORDSIG_NOT_CHECKED));
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_KEY_INDEX), ABSENT);
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.set), ORDSIG_OK) << text(d.doc, 0, 0, ORDSIG_SIG_REASON);
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_STATUS), present(ORDSIG_OK));
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_KEY_INDEX), present(0));
        EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_SIG_REASON), "");
        // What it covers: the assertion on line 2, and it alone.
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_REF_STATUS), present(ORDSIG_OK));
        EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_REF_ELEMENT), "saml:Assertion");
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_REF_ELEMENT_LINE), present(2));
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_REF_ELEMENT_ORDINAL), present(kAssertion));
    }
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
    const Made good = make_document(rsa256, kExclusive, rsa);
    const Made ec = make_document(kMore + "ecdsa-sha256", kExclusive, p256);
    const Made mac = make_document(hmac256, kExclusive, hmac);
    const Made own = make_document(rsa256, kExclusive, rsa, "", keyinfo("rsa.crt.pem"));
    const Made another = make_document(rsa256, kExclusive, rsa, "", keyinfo("rsa_other.crt.pem"));
    const Made again = make_document(rsa256, kExclusive, rsa, "", keyinfo("rsa_again.crt.pem"));
    const std::string halfHmac = "HMACOutputLength '120' is below the 128 bits HMAC-SHA256 needs";
    const RefusedCase cases[] = {
        {"the caller's own certificate in KeyInfo", own.xml, cert, "rsa.crt.pem", ORDSIG_OK, ""},
        {"a certificate of the caller's public key", again.xml, pub, "rsa.pub.pem", ORDSIG_OK, ""},
        {"tampered value", flip_value(good.xml), cert, "rsa.crt.pem", ORDSIG_INVALID,
         "RSA-SHA256 value does not verify with this key"},
        {"tampered ECDSA value", flip_value(ec.xml), pub, "p256.pub.pem", ORDSIG_INVALID, "ECDSA-SHA256 *"},
        {"tampered HMAC value", flip_value(mac.xml), secret, "hmac.bin", ORDSIG_INVALID, "HMAC-SHA256 *"},
        // A changed DigestValue changes the SignedInfo that was signed.
        {"tampered SignedInfo", replaced(good.xml, "<ds:DigestValue>", "<ds:DigestValue>AAAA"), cert,
         "rsa.crt.pem", ORDSIG_INVALID, "RSA-SHA256 value does not verify with this key"},
        {"tampered reference, good value", replaced(good.xml, "alice@", "mallory@"), cert, "rsa.crt.pem",
         ORDSIG_REFERENCE_FAILED, "reference 1 (URI \"#_a1\"): digest mismatch"},
        {"wrong RSA key", good.xml, cert, "rsa_other.crt.pem", ORDSIG_INVALID,
         "RSA-SHA256 value does not verify with this key"},
        {"wrong EC key", ec.xml, pub, "p256_other.pub.pem", ORDSIG_INVALID, "ECDSA-SHA256 *"},
        {"wrong HMAC key", mac.xml, secret, "hmac_other.bin", ORDSIG_INVALID, "HMAC-SHA256 *"},
        {"KeyInfo with another certificate", another.xml, cert, "rsa.crt.pem", ORDSIG_KEY_REFUSED,
         "no KeyInfo certificate is the pinned certificate 'CN=rsa'"},
        {"KeyInfo with another key's certificate", another.xml, pub, "rsa.pub.pem", ORDSIG_KEY_REFUSED,
         "no KeyInfo certificate carries the pinned public key"},
        // The caller's key, but not the caller's certificate.
        {"KeyInfo with another certificate of the key", again.xml, cert, "rsa.crt.pem", ORDSIG_KEY_REFUSED,
         "no KeyInfo certificate is the pinned certificate 'CN=rsa'"},
        // The method is held against the key before the KeyInfo.
        {"KeyInfo certificate and an HMAC key", own.xml, secret, "hmac.bin", ORDSIG_KEY_REFUSED,
         "RSA-SHA256 needs a public key, not an HMAC secret key"},
        {"KeyInfo certificate not base64", replaced(own.xml, "<ds:X509Certificate>", "<ds:X509Certificate>*"), cert,
         "rsa.crt.pem", ORDSIG_KEY_REFUSED, "a KeyInfo certificate is not base64"},
        {"short HMACOutputLength", make_document(hmac256, kExclusive, {Kind::hmac, "sha256", "hmac.bin", 0, 64}, "64").xml,
         secret, "hmac.bin", ORDSIG_KEY_REFUSED,
         "HMACOutputLength '64' is below the 128 bits HMAC-SHA256 needs"},
        {"HMACOutputLength below half the hash",
         make_document(hmac256, kExclusive, {Kind::hmac, "sha256", "hmac.bin", 0, 120}, "120").xml, secret,
         "hmac.bin", ORDSIG_KEY_REFUSED, halfHmac},
        {"HMACOutputLength not whole bytes",
         make_document(kDsig + "hmac-sha1", kExclusive, {Kind::hmac, "sha1", "hmac.bin", 0, 88}, "84").xml, secret,
         "hmac.bin", ORDSIG_KEY_REFUSED, "HMACOutputLength '84' is not a whole number of bytes"},
        {"HMACOutputLength longer than the hash", make_document(hmac256, kExclusive, hmac, "264").xml, secret,
         "hmac.bin", ORDSIG_KEY_REFUSED, "HMACOutputLength '264' is longer than the 256 bits of HMAC-SHA256"},
        {"method that does not fit the key", good.xml, pub, "p256.pub.pem", ORDSIG_KEY_REFUSED,
         "RSA-SHA256 does not take an EC public key"},
        {"public-key method and an HMAC key", good.xml, secret, "hmac.bin", ORDSIG_KEY_REFUSED,
         "RSA-SHA256 needs a public key, not an HMAC secret key"},
        {"unsupported signature method", replaced(good.xml, rsa256, kDsig + "dsa-sha1"), cert, "rsa.crt.pem",
         ORDSIG_UNSUPPORTED, "unsupported method: http://www.w3.org/2000/09/xmldsig#dsa-sha1"},
        {"unsupported canonicalization", replaced(good.xml, kExclusive + "\"", "urn:example:no-such-canonicalization\""),
         cert, "rsa.crt.pem", ORDSIG_UNSUPPORTED,
         "unsupported canonicalization method \"urn:example:no-such-canonicalization\""},
        {"SignatureValue not base64", replaced(good.xml, "<ds:SignatureValue>", "<ds:SignatureValue>*"), cert,
         "rsa.crt.pem", ORDSIG_INVALID, "SignatureValue is not base64"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        Doc d = Doc::memory(c.xml);
        ASSERT_NE(d.doc, nullptr);
        Keys k(path(c.key), c.format);
        ASSERT_EQ(k.rc, 0) << sig_last_error();
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.set), c.status);
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_STATUS), present(c.status));
        const std::string reason = text(d.doc, 0, 0, ORDSIG_SIG_REASON);
        if (c.reason.ends_with('*'))
            EXPECT_TRUE(reason.starts_with(c.reason.substr(0, c.reason.size() - 1))) << reason;
        else
            EXPECT_EQ(reason, c.reason);
        // References are checked only under a good value.
        const int refStatus = c.status == ORDSIG_OK               ? ORDSIG_OK
                              : c.status == ORDSIG_REFERENCE_FAILED ? ORDSIG_MISMATCH
                                                                    : ORDSIG_NOT_CHECKED;
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_REF_STATUS), present(refStatus));
        // The key is known once it verified the value.
        EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_KEY_INDEX), refStatus != ORDSIG_NOT_CHECKED ? present(0) : ABSENT);
    }
}

// Each verification starts afresh: a reference checked before is checked
// again, and a later value failure leaves the references not checked.
TEST(SignatureValues, ReferencesFollowTheLastVerification) {
    REQUIRE_MATERIAL();
    const Made m = make_document(kMore + "rsa-sha256", kExclusive, {Kind::pkcs1, "sha256", "rsa.key"});
    Doc d = Doc::memory(replaced(m.xml, "alice@", "mallory@"));
    Keys k(path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(k.rc, 0);
    EXPECT_EQ(ORDSIG_CheckReference(d.doc, 0, 0, nullptr, nullptr), ORDSIG_MISMATCH);
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.set), ORDSIG_REFERENCE_FAILED);
    EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_REF_STATUS), present(ORDSIG_MISMATCH));
    Keys other(path("rsa_other.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(other.rc, 0);
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, other.set), ORDSIG_INVALID);
    EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_SIG_REASON), "RSA-SHA256 value does not verify with this key");
    EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_REF_STATUS), present(ORDSIG_NOT_CHECKED));
    EXPECT_EQ(text(d.doc, 0, 0, ORDSIG_REF_REASON), "");

    // The untampered document: a reference found failing by a diagnosis is
    // no verdict; the verification checks it again.
    Doc good = Doc::memory(m.xml);
    EXPECT_EQ(ORDSIG_VerifySignature(good.doc, 0, other.set), ORDSIG_INVALID);
    EXPECT_EQ(ORDSIG_VerifySignature(good.doc, 0, k.set), ORDSIG_OK);
    EXPECT_EQ(number(good.doc, 0, 0, ORDSIG_REF_STATUS), present(ORDSIG_OK));
}

TEST(KeySets, FilesMemoryAndArguments) {
    REQUIRE_MATERIAL();
    ORDSIG_KeySet *keys = nullptr;
    EXPECT_EQ(ORDSIG_LoadKeyFile(&keys, path("rsa.crt.pem").c_str(), 0), -BAD_PARAM_ERROR);
    EXPECT_EQ(keys, nullptr);
    EXPECT_EQ(ORDSIG_LoadKeyFile(nullptr, path("rsa.crt.pem").c_str(), ORDSIG_KEY_PUBLIC), -BAD_PARAM_ERROR);
    // The reason names the file.
    const std::string missing = path("no-such.pem");
    EXPECT_EQ(ORDSIG_LoadKeyFile(&keys, missing.c_str(), ORDSIG_KEY_CERTIFICATE), -BAD_PARAM_ERROR);
    EXPECT_EQ(keys, nullptr);
    EXPECT_NE(sig_last_error().find(missing), std::string::npos) << sig_last_error();
    // A public key is no certificate; an empty file no secret.
    EXPECT_EQ(ORDSIG_LoadKeyFile(&keys, path("rsa.pub.pem").c_str(), ORDSIG_KEY_CERTIFICATE), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_LoadKeyFile(&keys, path("empty.bin").c_str(), ORDSIG_KEY_HMAC_SECRET), -BAD_PARAM_ERROR);
    EXPECT_EQ(keys, nullptr);

    // From memory: the bytes of the HMAC key file.
    ASSERT_EQ(ORDSIG_NewKeySet(&keys), 0);
    const Bytes secret = read_bytes(path("hmac.bin"));
    ASSERT_EQ(ORDSIG_AddKeyMemory(keys, secret.data(), static_cast<int>(secret.size()), ORDSIG_KEY_HMAC_SECRET), 1);
    EXPECT_EQ(ORDSIG_AddKeyMemory(keys, secret.data(), -1, ORDSIG_KEY_HMAC_SECRET), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_AddKeyMemory(nullptr, secret.data(), 8, ORDSIG_KEY_HMAC_SECRET), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_KeyCount(keys), 1);
    const Made m = make_document(kMore + "hmac-sha256", kExclusive, {Kind::hmac, "sha256", "hmac.bin"});
    Doc d = Doc::memory(m.xml);
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, keys), ORDSIG_OK);
    EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 1, keys), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_VerifySignature(nullptr, 0, keys), -BAD_PARAM_ERROR);
    ORDSIG_FreeKeySet(keys);

    // A PEM bundle adds each certificate; the one that verifies is reported.
    ASSERT_TRUE(sh("cat rsa_other.crt.pem p256.crt.pem > bundle.pem"));
    ASSERT_EQ(ORDSIG_NewKeySet(&keys), 0);
    EXPECT_EQ(ORDSIG_AddKeyFile(keys, path("bundle.pem").c_str(), ORDSIG_KEY_CERTIFICATE), 2);
    EXPECT_EQ(ORDSIG_AddKeyFile(keys, path("rsa.pub.pem").c_str(), ORDSIG_KEY_PUBLIC), 1);
    EXPECT_EQ(ORDSIG_KeyCount(keys), 3);
    const Made ec = make_document(kMore + "ecdsa-sha256", kExclusive, {Kind::ecdsa, "sha256", "p256.key", 32});
    Doc e = Doc::memory(ec.xml);
    EXPECT_EQ(ORDSIG_VerifySignature(e.doc, 0, keys), ORDSIG_OK) << text(e.doc, 0, 0, ORDSIG_SIG_REASON);
    EXPECT_EQ(number(e.doc, 0, 0, ORDSIG_SIG_KEY_INDEX), present(1));
    const Made r = make_document(kMore + "rsa-sha256", kExclusive, {Kind::pkcs1, "sha256", "rsa.key"});
    Doc rd = Doc::memory(r.xml);
    EXPECT_EQ(ORDSIG_VerifySignature(rd.doc, 0, keys), ORDSIG_OK) << text(rd.doc, 0, 0, ORDSIG_SIG_REASON);
    EXPECT_EQ(number(rd.doc, 0, 0, ORDSIG_SIG_KEY_INDEX), present(2));
    ORDSIG_FreeKeySet(keys);
}

}  // namespace
