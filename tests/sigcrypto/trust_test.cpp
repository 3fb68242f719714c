// Which key of a set a value verifies under, and whether that key is trusted:
// pinned keys picked by the KeyInfo's hints, certificates of the KeyInfo held
// against the key, chains under trusted CAs. Values are made by the openssl
// program; chain verdicts are those of `openssl verify` on the same files.
#include "material.h"

#include <gtest/gtest.h>

#ifdef SIGTEST_ERROR_QUEUE
#include <openssl/err.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;
using ordel::sigcrypto::KeyFormat;
using ordel::sigcrypto::KeyInfoHints;
using ordel::sigcrypto::KeySet;
using ordel::sigcrypto::Status;
using ordel::sigcrypto::Verified;
using sigtest::Bytes;
using sigtest::decimal;
using sigtest::from_hex;
using sigtest::printed;

const std::string kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const std::string kEcdsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
const std::string kHmacSha256 = "http://www.w3.org/2001/04/xmldsig-more#hmac-sha256";

// 2030-01-01T00:00:00Z: inside the validity of the PKI's good leaves, after
// the expired one, before the one not yet valid.
constexpr std::int64_t kT0 = 1893456000;

const KeyFormat kCert = KeyFormat::certificate, kPub = KeyFormat::public_key, kSecret = KeyFormat::hmac_secret;

std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

std::string subject(const std::string &file) {
    return printed("openssl x509 -in " + file + " -noout -subject -nameopt RFC2253");
}

std::string as_text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

KeyInfoHints::IssuerSerial issuer_serial(const std::string &file) {
    return {printed("openssl x509 -in " + file + " -noout -issuer -nameopt RFC2253"),
            decimal(printed("openssl x509 -in " + file + " -noout -serial"))};
}

KeyInfoHints certificates(std::initializer_list<const char *> files) {
    KeyInfoHints hints;
    for (const char *file : files)
        hints.certificates.push_back(sigtest::text_of(file));
    return hints;
}

Bytes rsa_value(const std::string &key) { return sigtest::openssl_sign("sha256", key); }
Bytes ec_value(const std::string &key) { return sigtest::der_to_raw(sigtest::openssl_sign("sha256", key), 32); }

// What `openssl dgst -verify` says of an RSA-SHA256 value.
bool openssl_verifies(const std::string &public_key, const Bytes &value) {
    sigtest::write_bytes(sigtest::path("value.bin"), value);
    return sigtest::sh("openssl dgst -sha256 -verify " + public_key + " -signature value.bin data");
}

TEST(PinnedKeys, KeyInfoCertificateMustBeThePinnedOne) {
    REQUIRE_MATERIAL();
    struct Case {
        KeyFormat format;
        const char *pinned;
        const char *inside; // the DER certificate found in KeyInfo
        const char *suffix; // bytes after it
        Status status;
    } cases[] = {
        {kCert, "rsa.crt.pem", "rsa.crt.der", "", Status::valid},
        {kCert, "rsa.crt.der", "rsa.crt.der", "", Status::valid},
        {kCert, "rsa.crt.pem", "rsa_other.crt.der", "", Status::certificate_mismatch},
        // Same key, another certificate: the caller pinned a certificate.
        {kCert, "rsa.crt.pem", "rsa_again.crt.der", "", Status::certificate_mismatch},
        {kPub, "rsa.pub.pem", "rsa.crt.der", "", Status::valid},
        {kPub, "rsa.pub.der", "rsa_again.crt.der", "", Status::valid},
        {kPub, "rsa.pub.pem", "rsa_other.crt.der", "", Status::certificate_mismatch},
        {kSecret, "hmac.bin", "rsa.crt.der", "", Status::certificate_mismatch},
        {kCert, "rsa.crt.pem", "rsa.crt.der", "x", Status::key_error},
        {kPub, "rsa.pub.pem", "rsa.pub.der", "", Status::key_error},
        {kPub, "rsa.pub.pem", "empty.bin", "", Status::key_error},
    };
    const Bytes rsa = rsa_value("rsa.key");
    const Bytes mac = sigtest::openssl_hmac("sha256", "hmac.bin");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pinned) + " against " + c.inside + c.suffix);
        const KeySet keys = sigtest::load(c.format, c.pinned);
        KeyInfoHints hints;
        hints.certificates.push_back(sigtest::text_of(c.inside) + c.suffix);
        const bool secret = c.format == kSecret;
        const Verified v = sigtest::verify(keys, secret ? kHmacSha256 : kRsaSha256, secret ? mac : rsa, hints);
        EXPECT_EQ(v.result.status, c.status) << v.result.reason;
        EXPECT_EQ(v.result.reason.empty(), c.status == Status::valid) << v.result.reason;
        EXPECT_EQ(v.certificate_index, c.status == Status::valid ? 0 : -1);
    }
    // The same for EC keys.
    const Bytes ec = ec_value("p256.key");
    EXPECT_EQ(sigtest::verify(sigtest::load(kPub, "p256.pub.pem"), kEcdsaSha256, ec, certificates({"p256.crt.der"}))
                  .result.status,
              Status::valid);
    EXPECT_EQ(sigtest::verify(sigtest::load(kPub, "p256_other.pub.pem"), kEcdsaSha256, ec,
                              certificates({"p256.crt.der"}))
                  .result.status,
              Status::certificate_mismatch);
}

// The certificates beside the pinned one may only be its issuers, in any
// order; the set's intermediates may link them.
TEST(PinnedKeys, OtherKeyInfoCertificatesMustBeItsIssuers) {
    REQUIRE_MATERIAL();
    struct Case {
        KeyFormat format;
        const char *pinned;
        std::vector<const char *> keyinfo;
        const char *untrusted;
        Status status;
        int certificate_index;
        const char *reason;
    } cases[] = {
        {kCert, "leaf1.crt.pem", {"leaf1.crt.der", "inter.crt.der"}, nullptr, Status::valid, 0, nullptr},
        {kCert, "leaf1.crt.pem", {"inter.crt.der", "leaf1.crt.der"}, nullptr, Status::valid, 1, nullptr},
        {kCert, "leaf1.crt.pem", {"ca.crt.der", "leaf1.crt.der", "inter.crt.der"}, nullptr, Status::valid, 1, nullptr},
        {kPub, "leaf1.pub.pem", {"inter.crt.der", "leaf1.crt.der", "ca.crt.der"}, nullptr, Status::valid, 1, nullptr},
        // The root without the intermediate: linked by the set's, or not at all.
        {kCert, "leaf1.crt.pem", {"leaf1.crt.der", "ca.crt.der"}, "inter.crt.pem", Status::valid, 0, nullptr},
        {kCert, "leaf1.crt.pem", {"leaf1.crt.der", "ca.crt.der"}, nullptr, Status::certificate_mismatch, -1,
         "KeyInfo certificate 2 ('CN=Test Root CA,O=Ordel Test,C=DE') is neither the key's certificate nor an issuer"},
        {kCert, "leaf1.crt.pem", {"leaf1.crt.der", "inter.crt.der", "other2.crt.der"}, nullptr,
         Status::certificate_mismatch, -1, "KeyInfo certificate 3 ('CN=Other Leaf"},
        // Another leaf of the same issuer is not on the chain.
        {kCert, "leaf1.crt.pem", {"leaf2.crt.der", "leaf1.crt.der"}, nullptr, Status::certificate_mismatch, -1,
         "KeyInfo certificate 1 ('CN=Leaf Two"},
        {kCert, "leaf1.crt.pem", {"inter.crt.der"}, nullptr, Status::certificate_mismatch, -1,
         "no KeyInfo certificate is the pinned certificate 'CN=Leaf One,O=Ordel Test,C=DE'"},
        {kPub, "leaf1.pub.pem", {"inter.crt.der"}, nullptr, Status::certificate_mismatch, -1,
         "no KeyInfo certificate carries the pinned public key"},
    };
    const Bytes value = rsa_value("leaf1.key");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pinned) + " against " + c.keyinfo.front() + " ... (" +
                     std::to_string(c.keyinfo.size()) + ")");
        KeySet keys = sigtest::load(c.format, c.pinned);
        if (c.untrusted != nullptr) {
            std::size_t added = 0;
            ASSERT_TRUE(keys.add_untrusted(sigtest::path(c.untrusted).c_str(), added).ok());
        }
        KeyInfoHints hints;
        for (const char *file : c.keyinfo)
            hints.certificates.push_back(sigtest::text_of(file));
        const Verified v = sigtest::verify(keys, kRsaSha256, value, hints);
        EXPECT_EQ(v.result.status, c.status) << v.result.reason;
        EXPECT_EQ(v.certificate_index, c.certificate_index);
        if (c.reason != nullptr) {
            EXPECT_NE(v.result.reason.find(c.reason), std::string::npos) << v.result.reason;
        }
    }
}

// Each of several pinned keys verifies its own values: found by trying
// each, or picked by an identifier of the KeyInfo.
TEST(PinnedKeys, HintsPickAmongSeveral) {
    REQUIRE_MATERIAL();
    KeySet keys;
    ASSERT_EQ(sigtest::add(keys, kCert, "three.pem"), 3u);
    const char *const leaves[] = {"leaf1", "leaf2", "leaf3"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(leaves[i]);
        const std::string file = std::string(leaves[i]) + ".crt.pem";
        const Bytes value = rsa_value(std::string(leaves[i]) + ".key");
        ASSERT_TRUE(openssl_verifies(std::string(leaves[i]) + ".pub.pem", value));

        KeyInfoHints by_issuer_serial;
        by_issuer_serial.issuerSerials.push_back(issuer_serial(file));
        KeyInfoHints by_ski;
        by_ski.skis.push_back(as_text(from_hex(
            trimmed(sigtest::run("openssl x509 -in " + file + " -noout -ext subjectKeyIdentifier | tail -1")))));
        KeyInfoHints by_subject;
        by_subject.subjectNames.push_back(subject(file));
        KeyInfoHints by_key_value;
        by_key_value.rsaKeyValues.push_back(
            {as_text(from_hex(printed("openssl x509 -in " + file + " -noout -modulus"))), as_text(from_hex("010001"))});
        for (const KeyInfoHints &hints : {KeyInfoHints{}, by_issuer_serial, by_ski, by_subject, by_key_value}) {
            const Verified v = sigtest::verify(keys, kRsaSha256, value, hints);
            EXPECT_EQ(v.result.status, Status::valid) << v.result.reason;
            EXPECT_EQ(v.key_index, i);
            EXPECT_EQ(v.key_name, subject(file));
        }
        // Naming another of the three: only that one is tried.
        KeyInfoHints other;
        other.issuerSerials.push_back(issuer_serial(std::string(leaves[(i + 1) % 3]) + ".crt.pem"));
        const Verified wrong = sigtest::verify(keys, kRsaSha256, value, other);
        EXPECT_EQ(wrong.result.status, Status::invalid);
        EXPECT_EQ(wrong.result.reason, "RSA-SHA256 value does not verify with this key");
    }
}

// X509IssuerName as other toolkits write it names the same issuer (RFC 4514
// with X.520's caseIgnoreMatch); a text that names no certificate at hand is
// ignored, and then every key is tried.
TEST(PinnedKeys, IssuerNameSpellings) {
    REQUIRE_MATERIAL();
    KeySet keys;
    ASSERT_EQ(sigtest::add(keys, kCert, "three.pem"), 3u);
    const Bytes value = rsa_value("leaf1.key");
    const std::string serial2 = issuer_serial("leaf2.crt.pem").serial;
    ASSERT_EQ(issuer_serial("leaf2.crt.pem").issuer, "CN=Test Intermediate CA,O=Ordel Test,C=DE");
    struct Case {
        const char *issuer;
        bool names_leaf2; // then only leaf 2 is tried, and the value (by leaf 1) is invalid
    } cases[] = {
        {"CN=Test Intermediate CA,O=Ordel Test,C=DE", true},
        {"CN=Test Intermediate CA, O=Ordel Test, C=DE", true},
        {" cn=test intermediate ca,o=ORDEL TEST,c=de\n", true},
        {"CN=Test  Intermediate CA;O=Ordel Test;C=DE", true},
        {"CN=\"Test Intermediate CA\",O=Ordel Test,C=DE", true},
        {"CN=Test\\20Intermediate\\ CA,O=Ordel \\54est,C=DE", true},
        {"2.5.4.3=Test Intermediate CA,OID.2.5.4.10=Ordel Test,countryName=DE", true},
        {"CN=#0C145465737420496E7465726D656469617465204341,O=Ordel Test,C=DE", true},
        // The RDNs in the other order, another issuer, not a name.
        {"C=DE,O=Ordel Test,CN=Test Intermediate CA", false},
        {"CN=Test Root CA,O=Ordel Test,C=DE", false},
        {"CN=Test Intermediate CA,O=Ordel Test", false},
        {"Test Intermediate CA", false},
        {"CN=Test Intermediate CA,", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.issuer);
        KeyInfoHints hints;
        hints.issuerSerials.push_back({c.issuer, serial2});
        const Verified v = sigtest::verify(keys, kRsaSha256, value, hints);
        EXPECT_EQ(v.result.status, c.names_leaf2 ? Status::invalid : Status::valid) << v.result.reason;
    }
    // The serial counts too, as decimal text.
    KeyInfoHints hints;
    hints.issuerSerials.push_back({"CN=Test Intermediate CA,O=Ordel Test,C=DE", serial2 + "0"});
    EXPECT_EQ(sigtest::verify(keys, kRsaSha256, value, hints).result.status, Status::valid);
    hints.issuerSerials.back().serial = " \n" + serial2 + " ";
    EXPECT_EQ(sigtest::verify(keys, kRsaSha256, value, hints).result.status, Status::invalid);
}

TEST(PinnedKeys, KeyValueMustBeTheKeyThatVerifies) {
    REQUIRE_MATERIAL();
    const std::string modulus = as_text(from_hex(printed("openssl rsa -pubin -in leaf1.pub.pem -noout -modulus")));
    const std::string other = as_text(from_hex(printed("openssl rsa -pubin -in leaf2.pub.pem -noout -modulus")));
    const std::string exponent = as_text(from_hex("010001"));
    const Bytes value = rsa_value("leaf1.key");
    const KeySet leaf1 = sigtest::load(kCert, "leaf1.crt.pem");

    KeyInfoHints same;
    same.rsaKeyValues.push_back({"\0\0"s + modulus, exponent}); // leading zero octets are the same integer
    EXPECT_EQ(sigtest::verify(leaf1, kRsaSha256, value, same).result.status, Status::valid);
    KeyInfoHints another;
    another.rsaKeyValues.push_back({other, exponent});
    const Verified v = sigtest::verify(leaf1, kRsaSha256, value, another);
    EXPECT_EQ(v.result.status, Status::certificate_mismatch);
    EXPECT_EQ(v.result.reason, "KeyValue 1 is another key");
    KeyInfoHints empty;
    empty.rsaKeyValues.push_back({"", exponent});
    EXPECT_EQ(sigtest::verify(leaf1, kRsaSha256, value, empty).result.status, Status::key_error);

    // dsig11:ECKeyValue: the point from the SubjectPublicKeyInfo openssl wrote.
    const Bytes spki = sigtest::read_bytes(sigtest::path("ecleaf.pub.der"));
    ASSERT_EQ(spki.size(), 91u);
    const std::string point(spki.end() - 65, spki.end());
    const std::string p256 = "urn:oid:1.2.840.10045.3.1.7";
    const KeySet ec = sigtest::load(kPub, "ecleaf.pub.pem");
    const Bytes ec_signed = ec_value("ecleaf.key");
    struct Case {
        std::string curve;
        std::string point;
        Status status;
    } cases[] = {
        {p256, point, Status::valid},
        {p256, std::string(point.begin(), point.end() - 1) + char(point.back() ^ 1), Status::key_error},
        {p256, point.substr(1), Status::key_error},
        {"urn:oid:1.3.132.0.34", point, Status::key_error},
        {"urn:oid:1.3.132.0.10", point, Status::key_error},
    };
    for (const Case &c : cases) {
        KeyInfoHints hints;
        hints.ecKeyValues.push_back({c.curve, c.point});
        const Verified r = sigtest::verify(ec, kEcdsaSha256, ec_signed, hints);
        EXPECT_EQ(r.result.status, c.status) << c.curve << ": " << r.result.reason;
    }
    const Bytes other_spki = sigtest::read_bytes(sigtest::path("p256_other.pub.der"));
    KeyInfoHints other_point;
    other_point.ecKeyValues.push_back({p256, std::string(other_spki.end() - 65, other_spki.end())});
    EXPECT_EQ(sigtest::verify(ec, kEcdsaSha256, ec_signed, other_point).result.status, Status::certificate_mismatch);
}

// KeyName only orders the keys tried: a pinned certificate whose subject or
// commonName it is goes first.
TEST(PinnedKeys, KeyNamePutsACertificateFirstAndRefusesNothing) {
    REQUIRE_MATERIAL();
    KeySet keys;
    sigtest::add(keys, kPub, "leaf1.pub.pem");
    sigtest::add(keys, kCert, "leaf1.crt.pem");
    const Bytes value = rsa_value("leaf1.key");
    struct Case {
        const char *name;
        int key_index;
    } cases[] = {{nullptr, 0}, {"Leaf One", 1}, {" CN=Leaf One,O=Ordel Test,C=DE ", 1}, {"leaf one", 0}, {"nobody", 0}};
    for (const Case &c : cases) {
        KeyInfoHints hints;
        if (c.name != nullptr)
            hints.keyNames.push_back(c.name);
        const Verified v = sigtest::verify(keys, kRsaSha256, value, hints);
        EXPECT_EQ(v.result.status, Status::valid) << v.result.reason;
        EXPECT_EQ(v.key_index, c.key_index) << (c.name ? c.name : "no KeyName");
    }
}

// What the result says of the key, against openssl's view of the same file.
TEST(PinnedKeys, ResultDescribesTheKey) {
    REQUIRE_MATERIAL();
    KeySet keys;
    sigtest::add(keys, kCert, "leaf1.crt.pem");
    sigtest::add(keys, kPub, "rsa.pub.pem");
    sigtest::add(keys, kSecret, "hmac.bin");
    keys.set_verification_time(kT0);

    KeyInfoHints hints;
    hints.retrievalMethod = true;
    const Verified cert = sigtest::verify(keys, kRsaSha256, rsa_value("leaf1.key"), hints);
    ASSERT_EQ(cert.result.status, Status::valid) << cert.result.reason;
    EXPECT_EQ(cert.key_index, 0);
    EXPECT_EQ(cert.key_name, subject("leaf1.crt.pem"));
    EXPECT_EQ(cert.fingerprint, printed("openssl x509 -in leaf1.crt.pem -noout -fingerprint -sha256"));
    EXPECT_EQ(cert.not_before, std::stoll(sigtest::run("date -u +%s -d \"$(openssl x509 -in leaf1.crt.pem -noout "
                                                       "-startdate | cut -d= -f2)\"")));
    EXPECT_EQ(cert.not_after, std::stoll(sigtest::run("date -u +%s -d \"$(openssl x509 -in leaf1.crt.pem -noout "
                                                      "-enddate | cut -d= -f2)\"")));
    EXPECT_FALSE(cert.expired);
    EXPECT_FALSE(cert.under_ca);
    EXPECT_TRUE(cert.chain.empty());
    EXPECT_TRUE(cert.retrieval_method_ignored);
    EXPECT_EQ(cert.verification_time, kT0);

    const Verified pub = sigtest::verify(keys, kRsaSha256, rsa_value("rsa.key"));
    ASSERT_EQ(pub.result.status, Status::valid) << pub.result.reason;
    EXPECT_EQ(pub.key_index, 1);
    EXPECT_EQ(pub.key_name, "public key 2");
    std::string digest = printed("openssl pkey -pubin -in rsa.pub.pem -outform DER | openssl dgst -sha256 -c");
    digest = digest.substr(digest.find_first_not_of(' '));
    std::ranges::transform(digest, digest.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(pub.fingerprint, digest);
    EXPECT_FALSE(pub.not_before.has_value());
    EXPECT_FALSE(pub.retrieval_method_ignored);

    const Verified mac = sigtest::verify(keys, kHmacSha256, sigtest::openssl_hmac("sha256", "hmac.bin"));
    ASSERT_EQ(mac.result.status, Status::valid) << mac.result.reason;
    EXPECT_EQ(mac.key_index, 2);
    EXPECT_EQ(mac.key_name, "HMAC key 3");
    EXPECT_EQ(mac.fingerprint, "");

    // A value by none of them: no key described.
    const Verified none = sigtest::verify(keys, kRsaSha256, rsa_value("rsa_other.key"));
    EXPECT_EQ(none.result.status, Status::invalid);
    EXPECT_EQ(none.result.reason, "RSA-SHA256 value does not verify with any of the 2 keys tried");
    EXPECT_EQ(none.key_index, -1);
    EXPECT_EQ(none.key_name, "");
}

// A pinned certificate is trusted whatever its dates, unless the caller asks
// for them to be checked; they are reported either way.
TEST(PinnedKeys, ValidityIsCheckedOnlyWithTheFlag) {
    REQUIRE_MATERIAL();
    struct Case {
        const char *pinned;
        const char *signer;
        std::int64_t time;
        unsigned flags;
        Status status;
        bool expired;
    } cases[] = {
        {"expired.crt.pem", "expired.key", kT0, 0, Status::valid, true},
        {"expired.crt.pem", "expired.key", kT0, ordel::sigcrypto::kCheckPinnedValidity, Status::key_error, true},
        {"expired.crt.pem", "expired.key", 1625097600 /* 2021-07-01 */, ordel::sigcrypto::kCheckPinnedValidity,
         Status::valid, false},
        {"future.crt.pem", "future.key", kT0, ordel::sigcrypto::kCheckPinnedValidity, Status::key_error, true},
        {"leaf1.crt.pem", "leaf1.key", kT0, ordel::sigcrypto::kCheckPinnedValidity, Status::valid, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pinned) + " at " + std::to_string(c.time) + " flags " + std::to_string(c.flags));
        KeySet keys = sigtest::load(kCert, c.pinned);
        keys.set_verification_time(c.time);
        keys.set_flags(c.flags);
        const Verified v = sigtest::verify(keys, kRsaSha256, rsa_value(c.signer));
        EXPECT_EQ(v.result.status, c.status) << v.result.reason;
        EXPECT_EQ(v.expired, c.expired);
        EXPECT_EQ(v.key_index, 0) << "the key that verified is described";
        if (c.status == Status::key_error) {
            EXPECT_NE(v.result.reason.find("is outside its validity"), std::string::npos) << v.result.reason;
        }
    }
    // Openssl agrees on the dates: the expired leaf is expired at kT0.
    EXPECT_FALSE(sigtest::sh("openssl x509 -in expired.crt.pem -noout -checkend 0"));
    const Verified at = sigtest::verify(sigtest::load(kCert, "expired.crt.pem"), kRsaSha256, rsa_value("expired.key"));
    EXPECT_TRUE(at.expired) << "the default time is now";
    EXPECT_EQ(*at.not_after, 1640995200); // 2022-01-01T00:00:00Z
}

TEST(HmacKeys, EachSecretIsTriedAndNoneHasACertificate) {
    REQUIRE_MATERIAL();
    KeySet keys;
    sigtest::add(keys, kPub, "rsa.pub.pem");
    sigtest::add(keys, kSecret, "hmac.bin");
    sigtest::add(keys, kSecret, "hmac_other.bin");
    const Bytes by_other = sigtest::openssl_hmac("sha256", "hmac_other.bin");
    const Verified v = sigtest::verify(keys, kHmacSha256, by_other);
    ASSERT_EQ(v.result.status, Status::valid) << v.result.reason;
    EXPECT_EQ(v.key_index, 2);
    EXPECT_EQ(v.key_name, "HMAC key 3");

    Bytes changed = by_other;
    changed[0] ^= 1;
    EXPECT_EQ(sigtest::verify(keys, kHmacSha256, changed).result.reason,
              "HMAC-SHA256 value does not verify with any of the 2 keys tried");
    const Verified with_certificate = sigtest::verify(keys, kHmacSha256, by_other, certificates({"rsa.crt.der"}));
    EXPECT_EQ(with_certificate.result.status, Status::certificate_mismatch);
    EXPECT_EQ(with_certificate.result.reason, "an HMAC key matches no KeyInfo certificate");
    // An identifier that names a certificate at hand names a public key.
    KeySet mixed;
    sigtest::add(mixed, kCert, "leaf1.crt.pem");
    sigtest::add(mixed, kSecret, "hmac_other.bin");
    KeyInfoHints named;
    named.subjectNames.push_back(subject("leaf1.crt.pem"));
    EXPECT_EQ(sigtest::verify(mixed, kHmacSha256, by_other, named).result.status, Status::certificate_mismatch);
    // A method that fits no key of the set.
    EXPECT_EQ(sigtest::verify(sigtest::load(kPub, "rsa.pub.pem"), kHmacSha256, by_other).result.status,
              Status::key_mismatch);
}

// Certificates of the KeyInfo under trusted CAs: the module's verdict against
// `openssl verify -attime T -purpose smimesign -CAfile ... -untrusted ...` of
// the signer's certificate (the S/MIME signing purpose refuses a key usage
// without digitalSignature and nonRepudiation, this module's rule for leaves
// without an extended key usage, which these are).
TEST(TrustedCas, ChainVerdictsAgreeWithOpensslVerify) {
    REQUIRE_MATERIAL();
    struct Case {
        const char *what;
        const char *cas;
        const char *untrusted;   // of the set
        const char *crl;
        std::vector<const char *> keyinfo; // certificate names (NAME.crt.der)
        const char *signer;      // NAME: NAME.key signs, NAME.crt.pem is the leaf openssl verifies
        std::int64_t time;
        Status status;
        const char *reason;      // for untrusted: what openssl verify says
    } cases[] = {
        {"leaf then intermediate", "ca.crt.pem", nullptr, nullptr, {"leaf1", "inter"}, "leaf1", kT0, Status::valid,
         nullptr},
        {"intermediate then leaf", "ca.crt.pem", nullptr, nullptr, {"inter", "leaf1"}, "leaf1", kT0, Status::valid,
         nullptr},
        {"the whole chain", "roots.pem", nullptr, nullptr, {"ca", "inter", "leaf1"}, "leaf1", kT0, Status::valid,
         nullptr},
        {"intermediate from the set", "ca.crt.pem", "inter.crt.pem", nullptr, {"leaf1"}, "leaf1", kT0,
         Status::valid, nullptr},
        {"no intermediate", "ca.crt.pem", nullptr, nullptr, {"leaf1"}, "leaf1", kT0, Status::untrusted,
         "unable to get local issuer certificate"},
        {"another root", "ca2.crt.pem", nullptr, nullptr, {"leaf1", "inter"}, "leaf1", kT0, Status::untrusted,
         "unable to get local issuer certificate"},
        {"under the second root", "roots.pem", nullptr, nullptr, {"other2"}, "other2", kT0, Status::valid, nullptr},
        {"expired", "ca.crt.pem", nullptr, nullptr, {"expired", "inter"}, "expired", kT0, Status::untrusted,
         "certificate has expired"},
        {"expired, inside its time", "ca.crt.pem", nullptr, nullptr, {"expired", "inter"}, "expired",
         1625097600 /* 2021-07-01 */, Status::valid, nullptr},
        {"not yet valid", "ca.crt.pem", nullptr, nullptr, {"future", "inter"}, "future", kT0, Status::untrusted,
         "certificate is not yet valid"},
        {"revoked", "ca.crt.pem", "inter.crt.pem", "inter.crl.pem", {"revoked"}, "revoked", kT0, Status::untrusted,
         "certificate revoked"},
        {"not revoked", "ca.crt.pem", nullptr, "inter.crl.der", {"leaf1", "inter"}, "leaf1", kT0, Status::valid,
         nullptr},
        {"no CRL of its issuer", "roots.pem", nullptr, "inter.crl.pem", {"other2"}, "other2", kT0, Status::untrusted,
         "unable to get certificate CRL"},
        {"key usage keyEncipherment", "ca.crt.pem", nullptr, nullptr, {"encipher", "inter"}, "encipher", kT0,
         Status::untrusted, "unsuitable certificate purpose"},
        {"key usage nonRepudiation", "ca.crt.pem", nullptr, nullptr, {"nonrep", "inter"}, "nonrep", kT0,
         Status::valid, nullptr},
        {"EC leaf", "ca.crt.pem", nullptr, nullptr, {"ecleaf", "inter"}, "ecleaf", kT0, Status::valid, nullptr},
        // The chain holds, but the KeyInfo carries a certificate off it.
        {"unrelated extra certificate", "roots.pem", nullptr, nullptr, {"leaf1", "inter", "other2"}, "leaf1", kT0,
         Status::certificate_mismatch, nullptr},
        {"another leaf's value", "ca.crt.pem", nullptr, nullptr, {"leaf1", "inter"}, "leaf2", kT0, Status::invalid,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KeySet keys;
        std::size_t added = 0;
        ASSERT_TRUE(keys.add_trusted_cas(sigtest::path(c.cas).c_str(), added).ok());
        if (c.untrusted != nullptr) {
            ASSERT_TRUE(keys.add_untrusted(sigtest::path(c.untrusted).c_str(), added).ok());
        }
        if (c.crl != nullptr) {
            ASSERT_TRUE(keys.add_crl(sigtest::path(c.crl).c_str(), added).ok());
        }
        keys.set_verification_time(c.time);

        KeyInfoHints hints;
        std::string others = c.untrusted != nullptr ? c.untrusted : "";
        int leaf = -1;
        for (const char *name : c.keyinfo) {
            if (std::string(name) == c.signer)
                leaf = static_cast<int>(hints.certificates.size());
            else
                others += std::string(others.empty() ? "" : " ") + name + ".crt.pem";
            hints.certificates.push_back(sigtest::text_of(std::string(name) + ".crt.der"));
        }
        const bool ec = std::string(c.signer) == "ecleaf";
        const Bytes value = ec ? ec_value("ecleaf.key") : rsa_value(std::string(c.signer) + ".key");
        const Verified v = sigtest::verify(keys, ec ? kEcdsaSha256 : kRsaSha256, value, hints);
        EXPECT_EQ(v.result.status, c.status) << v.result.reason;

        // openssl's verdict on the chain of the signer's certificate.
        if (c.status != Status::invalid) {
            std::string command = "openssl verify -attime " + std::to_string(c.time) +
                                  " -purpose smimesign -CAfile " + c.cas;
            if (!others.empty())
                command = "cat " + others + " > others.pem && " + command + " -untrusted others.pem";
            // openssl verify reads PEM CRLs only.
            if (c.crl != nullptr)
                command = "openssl crl -in " + std::string(c.crl) + " -inform " +
                          (std::string(c.crl).ends_with(".der") ? "DER" : "PEM") + " -out crl.pem && " + command +
                          " -crl_check -CRLfile crl.pem";
            const std::string said = sigtest::run(command + " " + c.signer + ".crt.pem 2>&1");
            const bool chain = said.find(": OK") != std::string::npos;
            EXPECT_EQ(chain, c.status != Status::untrusted) << said;
            if (c.reason != nullptr) {
                EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            }
        }
        if (c.status == Status::untrusted) {
            // This module says why in libcrypto's words, or in its own for
            // the key usage.
            const bool usage = std::string(c.reason) == "unsuitable certificate purpose";
            const std::string why = usage ? "key usage without digitalSignature or nonRepudiation" : c.reason;
            EXPECT_NE(v.result.reason.find(why), std::string::npos) << v.result.reason;
        }
        if (c.status == Status::valid || c.status == Status::untrusted) {
            EXPECT_TRUE(v.under_ca);
            EXPECT_EQ(v.key_index, -1);
            EXPECT_EQ(v.certificate_index, leaf);
            EXPECT_EQ(v.key_name, subject(std::string(c.signer) + ".crt.pem"));
        }
    }
}

TEST(TrustedCas, ResultHasTheChainAndPinnedKeysStillCount) {
    REQUIRE_MATERIAL();
    KeySet keys;
    std::size_t added = 0;
    ASSERT_TRUE(keys.add_trusted_cas(sigtest::path("cafolder").c_str(), added).ok());
    EXPECT_EQ(added, 2u);
    sigtest::add(keys, kCert, "leaf2.crt.pem");
    keys.set_verification_time(kT0);

    const Verified v = sigtest::verify(keys, kRsaSha256, rsa_value("leaf1.key"), certificates({"inter.crt.der", "leaf1.crt.der"}));
    ASSERT_EQ(v.result.status, Status::valid) << v.result.reason;
    const std::vector<std::string> chain = {subject("leaf1.crt.pem"), subject("inter.crt.pem"), subject("ca.crt.pem")};
    EXPECT_EQ(v.chain, chain);
    EXPECT_EQ(v.fingerprint, printed("openssl x509 -in leaf1.crt.pem -noout -fingerprint -sha256"));
    EXPECT_EQ(v.certificate_index, 1);

    // The pinned leaf verifies its own value without any chain; its KeyInfo
    // certificate is then the pinned one.
    const Verified pinned = sigtest::verify(keys, kRsaSha256, rsa_value("leaf2.key"), certificates({"leaf2.crt.der"}));
    ASSERT_EQ(pinned.result.status, Status::valid) << pinned.result.reason;
    EXPECT_EQ(pinned.key_index, 0);
    EXPECT_FALSE(pinned.under_ca);
    // Without a certificate there is nothing to build a chain from.
    const Verified bare = sigtest::verify(keys, kRsaSha256, rsa_value("leaf1.key"));
    EXPECT_EQ(bare.result.status, Status::invalid) << "the pinned key was tried";
    KeySet only_cas;
    ASSERT_TRUE(only_cas.add_trusted_cas(sigtest::path("ca.crt.pem").c_str(), added).ok());
    EXPECT_EQ(sigtest::verify(only_cas, kRsaSha256, rsa_value("leaf1.key")).result.status, Status::untrusted);
}

TEST(TrustedCas, OneSetServesThreadsAtOnce) {
    REQUIRE_MATERIAL();
    KeySet keys;
    std::size_t added = 0;
    ASSERT_TRUE(keys.add_trusted_cas(sigtest::path("ca.crt.pem").c_str(), added).ok());
    ASSERT_TRUE(keys.add_crl(sigtest::path("inter.crl.pem").c_str(), added).ok());
    sigtest::add(keys, kCert, "three.pem");
    keys.set_verification_time(kT0);
    const Bytes good = rsa_value("leaf1.key");
    const Bytes revoked = rsa_value("revoked.key");
    const Bytes pinned = rsa_value("leaf3.key");
    const KeyInfoHints chain = certificates({"leaf1.crt.der", "inter.crt.der"});
    const KeyInfoHints bad = certificates({"revoked.crt.der", "inter.crt.der"});
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                wrong[t] += sigtest::verify(keys, kRsaSha256, good, chain).result.status != Status::valid;
                wrong[t] += sigtest::verify(keys, kRsaSha256, revoked, bad).result.status != Status::untrusted;
                wrong[t] += sigtest::verify(keys, kRsaSha256, pinned).key_index != 2;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(KeyInfoCertificates, UnreadableOnesAndTooManyAreRefused) {
    REQUIRE_MATERIAL();
    const KeySet keys = sigtest::load(kCert, "leaf1.crt.pem");
    const Bytes value = rsa_value("leaf1.key");
    KeyInfoHints garbage = certificates({"leaf1.crt.der"});
    garbage.certificates.push_back("not DER");
    const Verified v = sigtest::verify(keys, kRsaSha256, value, garbage);
    EXPECT_EQ(v.result.status, Status::key_error);
    EXPECT_EQ(v.result.reason, "KeyInfo certificate 2 is not one DER X.509 certificate");
    KeyInfoHints many;
    many.certificates.assign(17, sigtest::text_of("leaf1.crt.der"));
    EXPECT_EQ(sigtest::verify(keys, kRsaSha256, value, many).result.reason, "more than 16 KeyInfo certificates");
    many.certificates.resize(16);
    EXPECT_EQ(sigtest::verify(keys, kRsaSha256, value, many).result.status, Status::valid);
}

#ifdef SIGTEST_ERROR_QUEUE
// Failed chains, refused KeyInfos and failed values leave nothing in the
// caller's error queue of libcrypto, and what the caller had stays there.
TEST(TrustedCas, FailuresLeaveTheCallersErrorQueueAlone) {
    REQUIRE_MATERIAL();
    KeySet keys;
    std::size_t added = 0;
    ASSERT_TRUE(keys.add_trusted_cas(sigtest::path("ca.crt.pem").c_str(), added).ok());
    ASSERT_TRUE(keys.add_crl(sigtest::path("inter.crl.pem").c_str(), added).ok());
    sigtest::add(keys, kCert, "leaf2.crt.pem");
    ERR_clear_error();
    ERR_raise(ERR_LIB_USER, 42);
    const Bytes revoked = rsa_value("revoked.key");
    EXPECT_EQ(sigtest::verify(keys, kRsaSha256, revoked, certificates({"revoked.crt.der", "inter.crt.der"})).result.status,
              Status::untrusted);
    EXPECT_EQ(sigtest::verify(keys, kRsaSha256, revoked, certificates({"revoked.crt.der"})).result.status,
              Status::untrusted);
    KeyInfoHints bad_point;
    bad_point.ecKeyValues.push_back({"urn:oid:1.2.840.10045.3.1.7", "\x04xyz"});
    EXPECT_EQ(sigtest::verify(keys, kRsaSha256, revoked, bad_point).result.status, Status::key_error);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42);
    EXPECT_EQ(ERR_peek_error(), 0u);
}
#endif

} // namespace
