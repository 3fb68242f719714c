// Filling a key set from files: what each adder takes, counts and refuses.
#include "material.h"

#include <gtest/gtest.h>

#ifdef SIGTEST_ERROR_QUEUE
#include <openssl/err.h>
#endif

#include <fstream>
#include <string>

namespace {

using ordel::sigcrypto::KeyFormat;
using ordel::sigcrypto::KeySet;
using ordel::sigcrypto::Result;
using ordel::sigcrypto::Status;
using sigtest::Bytes;

void write_text(const std::string &file, const std::string &text) {
    std::ofstream(sigtest::path(file), std::ios::binary) << text;
}

TEST(KeyFile, WhatIsNotTheNamedKindIsRefused) {
    REQUIRE_MATERIAL();
    write_text("big.pem", std::string((1u << 20) + 1, 'A'));
    // A bundle with a certificate of a key no method takes, and one with a
    // damaged block: the whole file is refused.
    ASSERT_TRUE(sigtest::sh("cat leaf1.crt.pem ed25519.crt.pem > mixed.pem"));
    ASSERT_TRUE(sigtest::sh("cat leaf1.crt.pem > damaged.pem && sed 's/^M/*/' leaf2.crt.pem >> damaged.pem"));
    struct Case {
        KeyFormat format;
        const char *file;
        const char *reason;
    } cases[] = {
        {KeyFormat::certificate, "missing.pem", "cannot open"},
        {KeyFormat::certificate, "rsa.pub.pem", "no PEM certificate"},
        {KeyFormat::certificate, "rsa.pub.der", "not a PEM or DER X.509 certificate"},
        {KeyFormat::certificate, "data", "not a PEM or DER X.509 certificate"},
        {KeyFormat::certificate, "big.pem", "larger than such a file can be (1 MiB)"},
        {KeyFormat::certificate, "mixed.pem", "certificate 2 of the bundle: unsupported key type: ED25519"},
        {KeyFormat::certificate, "damaged.pem", "certificate 2 of the PEM text does not decode"},
        {KeyFormat::public_key, "rsa.key", "no PEM public key"},
        {KeyFormat::public_key, "rsa.crt.der", "not a PEM or DER public key"},
        {KeyFormat::public_key, "empty.bin", "not a PEM or DER public key"},
        {KeyFormat::public_key, "ed25519.pub.pem", "unsupported key type: ED25519"},
        {KeyFormat::hmac_secret, "empty.bin", "the HMAC key is empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        KeySet keys = sigtest::load(KeyFormat::public_key, "rsa.pub.pem");
        std::size_t added = 7;
        const Result result = keys.add_key_file(c.format, sigtest::path(c.file).c_str(), added);
        EXPECT_EQ(result.status, Status::key_error);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_NE(result.reason.find(c.file), std::string::npos) << "names the file: " << result.reason;
        EXPECT_EQ(added, 0u);
        EXPECT_EQ(keys.key_count(), 1u) << "the set is as it was";
    }
}

TEST(KeyFile, BundlesAddEachCertificateAndMovesCarryTheSet) {
    REQUIRE_MATERIAL();
    KeySet keys;
    EXPECT_TRUE(keys.empty());
    struct Case {
        KeyFormat format;
        const char *file;
        std::size_t added;
    } cases[] = {
        {KeyFormat::certificate, "three.pem", 3},
        {KeyFormat::certificate, "leaf1.crt.der", 1},
        {KeyFormat::public_key, "rsa.pub.der", 1},
        {KeyFormat::hmac_secret, "hmac.bin", 1},
        // Every CERTIFICATE block, other blocks skipped.
        {KeyFormat::certificate, "with-key.pem", 2},
    };
    ASSERT_TRUE(sigtest::sh("cat rsa.key leaf2.crt.pem rsa.pub.pem leaf3.crt.pem > with-key.pem"));
    std::size_t total = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(sigtest::add(keys, c.format, c.file), c.added);
        total += c.added;
        EXPECT_EQ(keys.key_count(), total);
    }
    EXPECT_FALSE(keys.empty());
    KeySet moved = std::move(keys);
    EXPECT_EQ(moved.key_count(), total);
    const ordel::sigcrypto::Verified v =
        sigtest::verify(moved, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", sigtest::openssl_sign("sha256", "leaf3.key"));
    EXPECT_EQ(v.result.status, Status::valid) << v.result.reason;
    EXPECT_EQ(v.key_index, 2) << "the first leaf3 is the third certificate of three.pem";

    // From memory as from a file.
    KeySet memory;
    std::size_t added = 0;
    const Bytes bundle = sigtest::read_bytes(sigtest::path("three.pem"));
    ASSERT_TRUE(memory.add_key_bytes(KeyFormat::certificate, bundle, added).ok());
    EXPECT_EQ(added, 3u);
}

TEST(TrustMaterial, AnchorsIntermediatesAndCrls) {
    REQUIRE_MATERIAL();
    ASSERT_TRUE(sigtest::sh("mkdir -p nocerts && echo x > nocerts/readme.txt"));
    ASSERT_TRUE(sigtest::sh("mkdir -p badfolder && cp ca.crt.pem badfolder/a.pem && echo junk > badfolder/b.crt"));
    using Adder = Result (KeySet::*)(const char *, std::size_t &) noexcept;
    const Adder cas = &KeySet::add_trusted_cas, untrusted = &KeySet::add_untrusted, crl = &KeySet::add_crl;
    struct Case {
        Adder add;
        const char *path;
        std::size_t added; // 0: refused
        const char *reason;
    } cases[] = {
        {cas, "roots.pem", 2, nullptr},
        {cas, "ca2.crt.der", 1, nullptr},
        {cas, "cafolder", 2, nullptr}, // root.pem and second.crt (DER); notes.txt is not read
        {cas, "nocerts", 0, "no certificate file (*.pem, *.crt) in the folder"},
        {cas, "badfolder", 0, "badfolder/b.crt: not a PEM or DER X.509 certificate"},
        {cas, "missing", 0, "cannot open"},
        {cas, "inter.crl.pem", 0, "no PEM certificate"},
        {untrusted, "inter.crt.pem", 1, nullptr},
        {untrusted, "three.pem", 3, nullptr},
        {untrusted, "hmac.bin", 0, "not a PEM or DER X.509 certificate"},
        {crl, "inter.crl.pem", 1, nullptr},
        {crl, "inter.crl.der", 1, nullptr},
        {crl, "ca.crt.pem", 0, "no PEM CRL"},
        {crl, "data", 0, "not a PEM or DER X.509 CRL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        KeySet keys;
        std::size_t added = 9;
        const Result result = (keys.*c.add)(sigtest::path(c.path).c_str(), added);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(result.ok(), c.added != 0) << result.reason;
        if (c.reason != nullptr) {
            EXPECT_EQ(result.status, Status::key_error);
            EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        }
        // Only anchors make a set that can verify.
        EXPECT_EQ(keys.has_trusted_cas(), c.add == cas && c.added != 0);
        EXPECT_EQ(keys.empty(), !keys.has_trusted_cas());
        EXPECT_EQ(keys.key_count(), 0u);
    }
}

#ifdef SIGTEST_ERROR_QUEUE
// Failures inside the module leave nothing in the caller's error queue of
// libcrypto, where the caller's next TLS or crypto call would find it.
TEST(KeyFile, FailuresLeaveTheCallersErrorQueueAlone) {
    REQUIRE_MATERIAL();
    ERR_clear_error();
    KeySet keys;
    std::size_t added = 0;
    EXPECT_FALSE(keys.add_key_file(KeyFormat::public_key, sigtest::path("rsa.crt.der").c_str(), added).ok());
    EXPECT_FALSE(keys.add_key_file(KeyFormat::certificate, sigtest::path("rsa.pub.pem").c_str(), added).ok());
    EXPECT_FALSE(keys.add_crl(sigtest::path("ca.crt.pem").c_str(), added).ok());
    EXPECT_FALSE(keys.add_trusted_cas(sigtest::path("data").c_str(), added).ok());
    EXPECT_TRUE(keys.add_key_file(KeyFormat::certificate, sigtest::path("three.pem").c_str(), added).ok());
    const Bytes bad(256, 0xff);
    EXPECT_EQ(sigtest::verify(keys, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", bad).result.status,
              Status::invalid);
    EXPECT_EQ(ERR_peek_error(), 0u);
}
#endif

} // namespace
