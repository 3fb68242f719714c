// SignatureValue checks against signatures and HMACs that the openssl program
// made with keys it made: every method on its good value, on a changed value,
// on changed data and with another key; then each refusal with its reason.
#include "material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ordel::sigcrypto::KeyFormat;
using ordel::sigcrypto::KeySet;
using ordel::sigcrypto::Result;
using ordel::sigcrypto::Status;
using sigtest::Bytes;

// The tests feed verify(), a thin wrapper over the library's one verifying call, with a key loaded
// from a file and a value that is either openssl's output or built by hand, then check the
// Result's status and often its reason. Nearly all are tables: a row holds a method URI, its input
// and the expected outcome, and SCOPED_TRACE names the row when it fails. REQUIRE_MATERIAL comes
// first in each test because it makes the key files, or skips the test where they cannot exist.
// Most reasons are matched by a fragment, so a change to the library's wording breaks only the
// rows that quote it.
const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";
const std::string kMore = "http://www.w3.org/2001/04/xmldsig-more#";
const std::string kPss = "http://www.w3.org/2007/05/xmldsig-more#";

// Picks the openssl recipe in oracle_value. The library is never given it and has to work out the
// algorithm from the method URI alone.
enum class Kind { pkcs1, pss, ecdsa, hmac };

// The value openssl makes for a method, as XML Signature carries it.
Bytes oracle_value(Kind kind, const std::string &hash, const std::string &signer, std::size_t half = 0) {
    // Each case returns by itself except hmac, which breaks out to the return below. With no
    // default label, a compiler can still warn when a new Kind has no case.
    switch (kind) {
    // No options are needed: PKCS #1 v1.5 is the padding openssl uses for an RSA key unless told
    // otherwise.
    case Kind::pkcs1: return sigtest::openssl_sign(hash, signer);
    case Kind::pss: {
        // RSASSA-PSS without parameters: MGF1 with the same hash, salt as
        // long as the hash output.
        const std::string salt = hash == "sha1" ? "20" : hash == "sha224" ? "28" : hash == "sha256" ? "32"
                               : hash == "sha384" ? "48" : "64";
        // For sha384 the options end up as saltlen:48 and mgf1_md:sha384. The salt table falls
        // through to 64 for any name it does not list, so a new hash needs its own entry there.
        return sigtest::openssl_sign(hash, signer,
                                     "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + salt +
                                         " -sigopt rsa_mgf1_md:" + hash);
    }
    // DER integers vary in length, since a leading zero byte is dropped or added as the number
    // requires, while XML Signature wants fixed halves. With half = 32 the result is 64 bytes. The
    // default of 0 suits only the other kinds, so ECDSA callers must pass the size.
    case Kind::ecdsa: return sigtest::der_to_raw(sigtest::openssl_sign(hash, signer), half);
    case Kind::hmac: break;
    }
    return sigtest::openssl_hmac(hash, signer);
}

// A key set of one key, and no KeyInfo.
Result verify(const KeySet &key, const std::string &method, const Bytes &value, const Bytes &data = sigtest::data(),
              std::optional<std::string_view> output_length = std::nullopt) {
    return sigtest::verify(key, method, value, {}, data, output_length).result;
}

// One row of the method table. For the public-key methods signer is the private key and key its
// public half or certificate; for HMAC both name the same secret file.
struct MethodCase {
    std::string method;
    Kind kind;
    const char *hash;
    const char *signer;      // the file openssl signs with
    KeyFormat format;
    const char *key;         // the file the module loads
    const char *other;       // another key of the same kind and size, or nullptr
    // Set by the curve and not by the hash: a P-521 coordinate takes (521 + 7) / 8 = 66 bytes,
    // with SHA-256 as well as with SHA-512.
    std::size_t half;        // ECDSA: bytes of r and of s
};

TEST(SignatureValue, EveryMethodVerifiesItsValueAndNothingElse) {
    REQUIRE_MATERIAL();
    const KeyFormat cert = KeyFormat::certificate, pub = KeyFormat::public_key, secret = KeyFormat::hmac_secret;
    const MethodCase cases[] = {
        {kDsig + "rsa-sha1", Kind::pkcs1, "sha1", "rsa.key", cert, "rsa.crt.pem", "rsa_other.pub.pem", 0},
        {kMore + "rsa-sha224", Kind::pkcs1, "sha224", "rsa.key", cert, "rsa.crt.der", "rsa_other.pub.pem", 0},
        {kMore + "rsa-sha256", Kind::pkcs1, "sha256", "rsa.key", pub, "rsa.pub.pem", "rsa_other.pub.der", 0},
        {kMore + "rsa-sha384", Kind::pkcs1, "sha384", "rsa.key", pub, "rsa.pub.der", "rsa_other.pub.pem", 0},
        {kMore + "rsa-sha512", Kind::pkcs1, "sha512", "rsa.key", pub, "rsa.pub.pem", "rsa_other.pub.pem", 0},
        {kPss + "sha1-rsa-MGF1", Kind::pss, "sha1", "rsa.key", pub, "rsa.pub.pem", "rsa_other.pub.pem", 0},
        {kPss + "sha224-rsa-MGF1", Kind::pss, "sha224", "rsa.key", pub, "rsa.pub.pem", "rsa_other.pub.pem", 0},
        {kPss + "sha256-rsa-MGF1", Kind::pss, "sha256", "rsa.key", cert, "rsa.crt.pem", "rsa_other.pub.pem", 0},
        {kPss + "sha384-rsa-MGF1", Kind::pss, "sha384", "rsa.key", pub, "rsa.pub.pem", "rsa_other.pub.pem", 0},
        {kPss + "sha512-rsa-MGF1", Kind::pss, "sha512", "rsa.key", pub, "rsa.pub.pem", "rsa_other.pub.pem", 0},
        // A key whose algorithm is RSA-PSS itself.
        {kPss + "sha256-rsa-MGF1", Kind::pss, "sha256", "rsapss.key", pub, "rsapss.pub.pem", nullptr, 0},
        {kMore + "ecdsa-sha256", Kind::ecdsa, "sha256", "p256.key", cert, "p256.crt.pem", "p256_other.pub.pem", 32},
        {kMore + "ecdsa-sha1", Kind::ecdsa, "sha1", "p256.key", pub, "p256.pub.der", "p256_other.pub.pem", 32},
        {kMore + "ecdsa-sha384", Kind::ecdsa, "sha384", "p384.key", pub, "p384.pub.pem", "p384_other.pub.pem", 48},
        {kMore + "ecdsa-sha224", Kind::ecdsa, "sha224", "p384.key", cert, "p384.crt.der", "p384_other.pub.pem", 48},
        {kMore + "ecdsa-sha512", Kind::ecdsa, "sha512", "p521.key", pub, "p521.pub.pem", "p521_other.pub.pem", 66},
        {kMore + "ecdsa-sha256", Kind::ecdsa, "sha256", "p521.key", pub, "p521.pub.pem", "p521_other.pub.pem", 66},
        {kDsig + "hmac-sha1", Kind::hmac, "sha1", "hmac.bin", secret, "hmac.bin", "hmac_other.bin", 0},
        {kMore + "hmac-sha224", Kind::hmac, "sha224", "hmac.bin", secret, "hmac.bin", "hmac_other.bin", 0},
        {kMore + "hmac-sha256", Kind::hmac, "sha256", "hmac.bin", secret, "hmac.bin", "hmac_other.bin", 0},
        {kMore + "hmac-sha384", Kind::hmac, "sha384", "hmac.bin", secret, "hmac.bin", "hmac_other.bin", 0},
        {kMore + "hmac-sha512", Kind::hmac, "sha512", "hmac.bin", secret, "hmac.bin", "hmac_other.bin", 0},
    };
    for (const MethodCase &c : cases) {
        SCOPED_TRACE(c.method + " with " + c.key);
        const Bytes value = oracle_value(c.kind, c.hash, c.signer, c.half);
        ASSERT_FALSE(value.empty());
        const KeySet key = sigtest::load(c.format, c.key);

        const Result good = verify(key, c.method, value);
        EXPECT_EQ(good.status, Status::valid) << good.reason;
        EXPECT_EQ(good.reason, "");

        for (const std::size_t at : {std::size_t{0}, value.size() / 2, value.size() - 1}) {
            Bytes changed = value;
            changed[at] ^= 0x01;
            EXPECT_EQ(verify(key, c.method, changed).status, Status::invalid) << "value bit at " << at;
        }
        Bytes data = sigtest::data();
        data[data.size() / 2] ^= 0x20;
        const Result tampered = verify(key, c.method, value, data);
        EXPECT_EQ(tampered.status, Status::invalid);
        EXPECT_NE(tampered.reason.find("does not"), std::string::npos) << tampered.reason;

        if (c.other != nullptr) {
            const KeySet other = sigtest::load(c.format == secret ? secret : KeyFormat::public_key, c.other);
            const Result wrong = verify(other, c.method, value);
            EXPECT_EQ(wrong.status, Status::invalid) << wrong.reason;
        }
    }
}

// Values of the right length that another method's rules made: PSS is
// checked with its fixed salt length and mask hash, and the two RSA
// paddings are not interchangeable.
TEST(SignatureValue, RsaValuesOfOtherParametersAreInvalid) {
    REQUIRE_MATERIAL();
    const KeySet key = sigtest::load(KeyFormat::public_key, "rsa.pub.pem");
    struct Case {
        std::string method;
        std::string options;
    } cases[] = {
        {kPss + "sha256-rsa-MGF1", "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:0 -sigopt rsa_mgf1_md:sha256"},
        {kPss + "sha256-rsa-MGF1", "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20 -sigopt rsa_mgf1_md:sha256"},
        {kPss + "sha256-rsa-MGF1", "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha1"},
        {kPss + "sha256-rsa-MGF1", ""},
        {kMore + "rsa-sha256", "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method + " " + c.options);
        const Bytes value = sigtest::openssl_sign("sha256", "rsa.key", c.options);
        ASSERT_EQ(value.size(), 256u);
        EXPECT_EQ(verify(key, c.method, value).status, Status::invalid);
    }
    // The same hash under another name of the family.
    const Bytes sha256 = sigtest::openssl_sign("sha256", "rsa.key");
    EXPECT_EQ(verify(key, kMore + "rsa-sha512", sha256).status, Status::invalid);
}

TEST(SignatureValue, EcdsaValueMustBeRawRAndSOfTheCurvesLength) {
    REQUIRE_MATERIAL();
    const KeySet key = sigtest::load(KeyFormat::public_key, "p256.pub.pem");
    const std::string method = kMore + "ecdsa-sha256";
    const Bytes der = sigtest::openssl_sign("sha256", "p256.key");
    const Bytes raw = sigtest::der_to_raw(der, 32);
    ASSERT_EQ(verify(key, method, raw).status, Status::valid);

    Bytes longer = raw;
    longer.insert(longer.begin(), 0);
    Bytes swapped(raw.begin() + 32, raw.end());
    swapped.insert(swapped.end(), raw.begin(), raw.begin() + 32);
    struct Case {
        const char *what;
        Bytes value;
        const char *reason; // nullptr: the arithmetic says no
    } cases[] = {
        {"the DER form openssl writes", der, "bytes; on P-256 r||s has 64"},
        {"one byte short", Bytes(raw.begin(), raw.end() - 1), "value of 63 bytes"},
        {"a leading zero", longer, "value of 65 bytes"},
        {"empty", Bytes{}, "value of 0 bytes"},
        {"s then r", swapped, nullptr},
        {"zeros", Bytes(64, 0), nullptr},
        {"all ones (above the order)", Bytes(64, 0xff), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = verify(key, method, c.value);
        EXPECT_EQ(result.status, Status::invalid);
        if (c.reason != nullptr) {
            EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        }
    }
}

TEST(SignatureValue, MethodThatDoesNotFitTheKeyIsRefused) {
    REQUIRE_MATERIAL();
    const Bytes value(64, 0x5a); // never reaches the arithmetic
    struct Case {
        std::string method;
        KeyFormat format;
        const char *key;
        const char *reason;
    } cases[] = {
        {kMore + "rsa-sha256", KeyFormat::public_key, "p256.pub.pem", "RSA-SHA256 does not take an EC public key"},
        {kPss + "sha256-rsa-MGF1", KeyFormat::certificate, "p384.crt.pem", "does not take an EC public key"},
        {kMore + "ecdsa-sha256", KeyFormat::public_key, "rsa.pub.pem", "ECDSA-SHA256 does not take an RSA public key"},
        {kMore + "hmac-sha256", KeyFormat::public_key, "rsa.pub.pem", "HMAC-SHA256 needs a secret key"},
        {kDsig + "hmac-sha1", KeyFormat::certificate, "p256.crt.pem", "needs a secret key, not an EC public key"},
        {kMore + "rsa-sha256", KeyFormat::hmac_secret, "hmac.bin", "needs a public key"},
        {kMore + "ecdsa-sha256", KeyFormat::hmac_secret, "hmac.bin", "needs a public key"},
        {kMore + "ecdsa-sha256", KeyFormat::public_key, "k256.pub.pem", "refuses the curve secp256k1"},
        {kMore + "rsa-sha256", KeyFormat::public_key, "rsa512.pub.pem", "refuses an RSA key of 512 bits"},
        {kPss + "sha1-rsa-MGF1", KeyFormat::public_key, "rsa512.pub.pem", "refuses an RSA key of 512 bits"},
        {kMore + "rsa-sha256", KeyFormat::public_key, "rsapss.pub.pem", "does not take an RSA-PSS public key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method + " with " + c.key);
        const KeySet key = sigtest::load(c.format, c.key);
        const Result result = verify(key, c.method, value);
        EXPECT_EQ(result.status, Status::key_mismatch);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    }
}

TEST(SignatureValue, UnknownMethodIsUnsupportedByItsUri) {
    REQUIRE_MATERIAL();
    const KeySet key = sigtest::load(KeyFormat::public_key, "rsa.pub.pem");
    const Bytes value = sigtest::openssl_sign("sha256", "rsa.key");
    const std::string cases[] = {
        kDsig + "dsa-sha1",
        kMore + "rsa-md5",
        kPss + "rsa-pss",              // PSS with parameters in child elements
        kPss + "sha3-256-rsa-MGF1",
        kMore + "rsa-sha256 ",         // URIs are compared as written
        "HTTP://WWW.W3.ORG/2001/04/XMLDSIG-MORE#RSA-SHA256",
        "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256#",
        "",
    };
    for (const std::string &method : cases) {
        SCOPED_TRACE(method);
        const Result result = verify(key, method, value);
        EXPECT_EQ(result.status, Status::unsupported_method);
        EXPECT_EQ(result.reason, "unsupported method: " + method);
    }
    // Document text stays on one line of the reason.
    const Result crafted = verify(key, kMore + "rsa-sha256\nsignature valid", value);
    EXPECT_EQ(crafted.reason, "unsupported method: " + kMore + "rsa-sha256?signature valid");
    // Unknown comes first, even without a key.
    EXPECT_EQ(verify(KeySet{}, kDsig + "dsa-sha1", value).status, Status::unsupported_method);
    EXPECT_EQ(verify(KeySet{}, kMore + "rsa-sha256", value).status, Status::key_error);
}

TEST(SignatureValue, HmacOutputLengthTruncatesAndShortOnesAreRefused) {
    REQUIRE_MATERIAL();
    const KeySet key = sigtest::load(KeyFormat::hmac_secret, "hmac.bin");
    struct Case {
        const char *hash;
        std::string method;
        const char *length;      // the element's content
        Status status;
        std::size_t value_bytes; // the prefix of openssl's HMAC given as the value
        const char *reason;
    } cases[] = {
        {"sha256", kMore + "hmac-sha256", "128", Status::valid, 16, nullptr},
        {"sha256", kMore + "hmac-sha256", "256", Status::valid, 32, nullptr},
        {"sha256", kMore + "hmac-sha256", " \n\t160\r\n", Status::valid, 20, nullptr},
        {"sha256", kMore + "hmac-sha256", "+0192", Status::valid, 24, nullptr},
        {"sha1", kDsig + "hmac-sha1", "80", Status::valid, 10, nullptr},
        {"sha512", kMore + "hmac-sha512", "256", Status::valid, 32, nullptr},
        // The whole HMAC where a prefix is asked for, and the reverse.
        {"sha256", kMore + "hmac-sha256", "128", Status::invalid, 32, "32 bytes; 16 expected"},
        {"sha256", kMore + "hmac-sha256", nullptr, Status::invalid, 16, "16 bytes; 32 expected"},
        // Truncation attack: below 80 bits, or below half the hash.
        {"sha1", kDsig + "hmac-sha1", "72", Status::bad_output_length, 9, "below the 80 bits"},
        {"sha1", kDsig + "hmac-sha1", "0", Status::bad_output_length, 0, "below the 80 bits"},
        {"sha256", kMore + "hmac-sha256", "120", Status::bad_output_length, 15, "below the 128 bits"},
        {"sha256", kMore + "hmac-sha256", "80", Status::bad_output_length, 10, "below the 128 bits"},
        {"sha512", kMore + "hmac-sha512", "248", Status::bad_output_length, 31, "below the 256 bits"},
        {"sha256", kMore + "hmac-sha256", "-128", Status::bad_output_length, 16, "below"},
        {"sha256", kMore + "hmac-sha256", "132", Status::bad_output_length, 16, "not a whole number of bytes"},
        {"sha256", kMore + "hmac-sha256", "264", Status::bad_output_length, 32, "longer than the 256 bits"},
        {"sha256", kMore + "hmac-sha256", "99999999999999999999999999", Status::bad_output_length, 32, "longer"},
        {"sha256", kMore + "hmac-sha256", "", Status::bad_output_length, 32, "not a whole number"},
        {"sha256", kMore + "hmac-sha256", "12 8", Status::bad_output_length, 16, "not a whole number"},
        {"sha256", kMore + "hmac-sha256", "0x80", Status::bad_output_length, 16, "not a whole number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method + " HMACOutputLength " + (c.length ? "'" + std::string(c.length) + "'" : "absent"));
        const Bytes full = sigtest::openssl_hmac(c.hash, "hmac.bin");
        const Bytes value(full.begin(), full.begin() + static_cast<long>(c.value_bytes));
        const auto length = c.length ? std::optional<std::string_view>(c.length) : std::nullopt;
        const Result result = verify(key, c.method, value, sigtest::data(), length);
        EXPECT_EQ(result.status, c.status) << result.reason;
        if (c.reason != nullptr) {
            EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        }
        if (c.status == Status::valid) {
            Bytes changed = value;
            changed.back() ^= 0x80;
            EXPECT_EQ(verify(key, c.method, changed, sigtest::data(), length).status, Status::invalid);
        }
    }
    // The element belongs to HMAC methods only.
    const KeySet rsa = sigtest::load(KeyFormat::public_key, "rsa.pub.pem");
    const Result misplaced = verify(rsa, kMore + "rsa-sha256", sigtest::openssl_sign("sha256", "rsa.key"),
                                    sigtest::data(), "256");
    EXPECT_EQ(misplaced.status, Status::bad_output_length);
    EXPECT_NE(misplaced.reason.find("belongs to HMAC methods"), std::string::npos) << misplaced.reason;
}

} // namespace
