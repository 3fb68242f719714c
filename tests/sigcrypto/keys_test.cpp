// The caller's key from its file, and KeyInfo certificates held against it.
#include "material.h"

#include <gtest/gtest.h>

#ifdef SIGTEST_ERROR_QUEUE
#include <openssl/err.h>
#endif

#include <fstream>
#include <string>

namespace {

using ordel::sigcrypto::Key;
using ordel::sigcrypto::KeyFormat;
using ordel::sigcrypto::Result;
using ordel::sigcrypto::Status;
using sigtest::Bytes;

// Rows name a file that is absent, too large or of another kind than the format asked for. A
// private key or a certificate is refused as a public key, although the public key could be
// derived from either, and an Ed25519 key parses but is turned down for its type.
TEST(KeyFile, WhatIsNotTheNamedKindIsRefused) {
    REQUIRE_MATERIAL();
    {
        // One byte past 1 MiB: (1 << 20) + 1 = 1048577. The inner block closes the stream, so the
        // whole file is on disk before the loader opens it. The content is no PEM either, so the
        // expected reason shows that the size is judged first.
        std::ofstream big(sigtest::path("big.pem"), std::ios::binary);
        big << std::string((1u << 20) + 1, 'A');
    }
    struct Case {
        KeyFormat format;
        const char *file;
        const char *reason;
    } cases[] = {
        {KeyFormat::certificate, "missing.pem", "cannot open"},
        {KeyFormat::certificate, "rsa.pub.pem", "no PEM certificate"},
        {KeyFormat::certificate, "rsa.pub.der", "not a PEM or DER X.509 certificate"},
        {KeyFormat::certificate, "data", "not a PEM or DER X.509 certificate"},
        {KeyFormat::certificate, "big.pem", "larger than a key can be"},
        {KeyFormat::public_key, "rsa.key", "no PEM public key"},
        {KeyFormat::public_key, "rsa.crt.der", "not a PEM or DER public key"},
        {KeyFormat::public_key, "empty.bin", "not a PEM or DER public key"},
        {KeyFormat::public_key, "ed25519.pub.pem", "unsupported key type: ED25519"},
        {KeyFormat::hmac_secret, "empty.bin", "the HMAC key is empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A new key for each row, so the emptiness check below speaks of this load alone.
        Key key;
        const Result result = ordel::sigcrypto::load_key_file(c.format, sigtest::path(c.file).c_str(), key);
        EXPECT_EQ(result.status, Status::key_error);
        // The row holds only a part of the reason, so the text around it may change without
        // breaking the test.
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_NE(result.reason.find(c.file), std::string::npos) << "names the file: " << result.reason;
        EXPECT_TRUE(key.empty());
    }
}

// The final verification proves two things at once: the refused load neither cleared nor replaced
// the key, and the move handed it over intact.
TEST(KeyFile, FailedLoadKeepsTheKeyAndMovesCarryIt) {
    REQUIRE_MATERIAL();
    const std::string method = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    const Bytes value = sigtest::openssl_sign("sha256", "rsa.key");
    Key key = sigtest::load(KeyFormat::public_key, "rsa.pub.pem");
    // rsa.key holds the private key, which the public_key format refuses, while key still holds
    // rsa.pub.pem.
    EXPECT_FALSE(ordel::sigcrypto::load_key_file(KeyFormat::public_key, sigtest::path("rsa.key").c_str(), key).ok());
    Key moved = std::move(key);
    // An emptied source is part of what Key promises here, not just an unspecified moved-from
    // state.
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(ordel::sigcrypto::verify_signature_value(moved, {method, sigtest::data(), value}).status,
              Status::valid);
}

// A caller's certificate matches only that same certificate, while a caller's public key matches
// any certificate that carries it, so rsa_again passes for rsa.pub.pem but not for rsa.crt.pem. An
// HMAC secret matches none. A readable certificate with the wrong key is certificate_mismatch;
// bytes that are not exactly one DER certificate are key_error.
TEST(KeyInfoCertificate, OnlyTheCallersKeyMatches) {
    REQUIRE_MATERIAL();
    struct Case {
        KeyFormat format;
        const char *caller;
        const char *inside;  // the DER certificate found in KeyInfo
        const char *suffix;  // bytes after it
        Status status;
    } cases[] = {
        {KeyFormat::certificate, "rsa.crt.pem", "rsa.crt.der", "", Status::valid},
        {KeyFormat::certificate, "rsa.crt.der", "rsa.crt.der", "", Status::valid},
        {KeyFormat::certificate, "rsa.crt.pem", "rsa_other.crt.der", "", Status::certificate_mismatch},
        // Same key, another certificate: the caller named a certificate.
        {KeyFormat::certificate, "rsa.crt.pem", "rsa_again.crt.der", "", Status::certificate_mismatch},
        {KeyFormat::public_key, "rsa.pub.pem", "rsa.crt.der", "", Status::valid},
        {KeyFormat::public_key, "rsa.pub.der", "rsa_again.crt.der", "", Status::valid},
        {KeyFormat::public_key, "rsa.pub.pem", "rsa_other.crt.der", "", Status::certificate_mismatch},
        {KeyFormat::public_key, "p256.pub.pem", "p256.crt.der", "", Status::valid},
        {KeyFormat::public_key, "p256_other.pub.pem", "p256.crt.der", "", Status::certificate_mismatch},
        {KeyFormat::public_key, "p384.pub.pem", "rsa.crt.der", "", Status::certificate_mismatch},
        {KeyFormat::hmac_secret, "hmac.bin", "rsa.crt.der", "", Status::certificate_mismatch},
        {KeyFormat::certificate, "rsa.crt.pem", "rsa.crt.der", "x", Status::key_error},
        {KeyFormat::public_key, "rsa.pub.pem", "rsa.pub.der", "", Status::key_error},
        {KeyFormat::public_key, "rsa.pub.pem", "empty.bin", "", Status::key_error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " against " + c.inside + c.suffix);
        const Key key = sigtest::load(c.format, c.caller);
        Bytes inside = sigtest::read_bytes(sigtest::path(c.inside));
        // An empty suffix appends nothing; "x" adds one byte after a complete certificate, which
        // must be refused rather than ignored.
        inside.insert(inside.end(), c.suffix, c.suffix + std::char_traits<char>::length(c.suffix));
        const Result result = ordel::sigcrypto::check_keyinfo_certificate(key, inside);
        EXPECT_EQ(result.status, c.status) << result.reason;
        // A reason is given exactly when the status is not valid.
        EXPECT_EQ(result.reason.empty(), c.status == Status::valid) << result.reason;
    }
}

#ifdef SIGTEST_ERROR_QUEUE
// Failures inside the module leave nothing in the caller's error queue of
// libcrypto, where the caller's next TLS or crypto call would find it.
TEST(KeyFile, FailuresLeaveTheCallersErrorQueueAlone) {
    REQUIRE_MATERIAL();
    // The queue belongs to the thread and outlives a test, so entries left by earlier ones must go
    // first or the last check would count them.
    ERR_clear_error();
    Key key;
    EXPECT_FALSE(ordel::sigcrypto::load_key_file(KeyFormat::public_key, sigtest::path("rsa.crt.der").c_str(), key).ok());
    EXPECT_FALSE(ordel::sigcrypto::load_key_file(KeyFormat::certificate, sigtest::path("rsa.pub.pem").c_str(), key).ok());
    key = sigtest::load(KeyFormat::certificate, "rsa.crt.pem");
    // 2048 / 8 = 256 bytes, the length of a real signature by this key, so the length alone does
    // not rule the value out.
    const Bytes bad(256, 0xff);
    EXPECT_EQ(ordel::sigcrypto::verify_signature_value(
                  key, {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", sigtest::data(), bad}).status,
              Status::invalid);
    EXPECT_FALSE(ordel::sigcrypto::check_keyinfo_certificate(key, sigtest::read_bytes(sigtest::path("rsa.pub.der"))).ok());
    // Peeking returns the oldest entry, or 0 for an empty queue, so one check at the end covers
    // all the calls above.
    EXPECT_EQ(ERR_peek_error(), 0u);
}
#endif

} // namespace
