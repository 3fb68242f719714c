// The build without libcrypto: every call says so.
#include "sigcrypto/signature_value.h"

#include <gtest/gtest.h>

namespace {

using namespace ordel::sigcrypto;

// Passes small dummy inputs to both key loaders, the signature check and the certificate check,
// and expects the same status and reason from each.
TEST(WithoutOpenSSL, EveryCallIsNotAvailable) {
    if (signature_values_available())
        GTEST_SKIP() << "this build verifies signature values";
    const unsigned char bytes[] = {1, 2, 3};
    Key key;
    // The test makes no key.pem, so an answer about a missing file instead of not_available would
    // show up as a failure.
    const Result results[] = {
        load_key_file(KeyFormat::certificate, "key.pem", key),
        load_key_bytes(KeyFormat::hmac_secret, bytes, key),
        verify_signature_value(key, {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", bytes, bytes}),
        check_keyinfo_certificate(key, bytes),
    };
    for (const Result &result : results) {
        EXPECT_EQ(result.status, Status::not_available);
        EXPECT_EQ(result.reason, "signature values are not available in this build (built without OpenSSL)");
    }
    EXPECT_TRUE(key.empty());
    EXPECT_STREQ(status_name(Status::not_available), "not_available");
}

} // namespace
