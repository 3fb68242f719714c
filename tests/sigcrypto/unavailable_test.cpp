// The build without libcrypto: every call says so.
#include "sigcrypto/signature_value.h"

#include <gtest/gtest.h>

namespace {

using namespace ordel::sigcrypto;

TEST(WithoutOpenSSL, EveryCallIsNotAvailable) {
    if (signature_values_available())
        GTEST_SKIP() << "this build verifies signature values";
    const unsigned char bytes[] = {1, 2, 3};
    KeySet keys;
    std::size_t added = 5;
    KeyInfoHints hints;
    hints.retrievalMethod = true;
    const Verified verified =
        verify_with_keys(keys, hints, {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", bytes, bytes});
    const Result results[] = {
        keys.add_key_file(KeyFormat::certificate, "key.pem", added),
        keys.add_key_bytes(KeyFormat::hmac_secret, bytes, added),
        keys.add_trusted_cas("cas.pem", added),
        keys.add_untrusted("intermediates.pem", added),
        keys.add_crl("ca.crl", added),
        verified.result,
    };
    for (const Result &result : results) {
        EXPECT_EQ(result.status, Status::not_available);
        EXPECT_EQ(result.reason, "signature values are not available in this build (built without OpenSSL)");
    }
    EXPECT_EQ(added, 0u);
    EXPECT_TRUE(verified.retrieval_method_ignored);
    EXPECT_EQ(verified.key_index, -1);
    EXPECT_TRUE(keys.empty());
    EXPECT_STREQ(status_name(Status::not_available), "not_available");
}

} // namespace
