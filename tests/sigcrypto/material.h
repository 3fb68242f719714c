// Keys and signatures made by the openssl program at test time, in one
// scratch folder per test program.
#pragma once

#include "sigcrypto/signature_value.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ordel::sigcrypto {
// Test messages show the status by its name.
inline void PrintTo(Status status, std::ostream *out) { *out << status_name(status); }
} // namespace ordel::sigcrypto

namespace sigtest {

using Bytes = std::vector<unsigned char>;

// The folder with the keys (made on first use); "" when openssl is missing.
// A present openssl that fails to make them fails the calling test.
const std::string &material_dir();

std::string path(const std::string &name);
Bytes read_bytes(const std::string &file);
void write_bytes(const std::string &file, const Bytes &bytes);
std::string hex(const Bytes &bytes);

// Runs `command` inside the folder; true when it exits 0.
bool sh(const std::string &command);

// The bytes every signature here is made over.
const Bytes &data();

// `openssl dgst -HASH -sign KEY [options]` over data(): DER for ECDSA.
Bytes openssl_sign(const std::string &hash, const std::string &key, const std::string &options = "");
// The HMAC of data() by `openssl dgst -HASH -mac HMAC`, with the key file's bytes.
Bytes openssl_hmac(const std::string &hash, const std::string &key_file);
// An ECDSA-Sig-Value (DER SEQUENCE of two INTEGERs) as the r||s of XML
// Signature 1.1, each half `half` bytes.
Bytes der_to_raw(const Bytes &der, std::size_t half);

ordel::sigcrypto::Key load(ordel::sigcrypto::KeyFormat format, const std::string &file);

} // namespace sigtest

// The first line of a test that needs libcrypto in the module and openssl
// on the machine.
#define REQUIRE_MATERIAL()                                                                \
    do {                                                                                  \
        if (!ordel::sigcrypto::signature_values_available())                              \
            GTEST_SKIP() << "built without OpenSSL";                                      \
        if (sigtest::material_dir().empty())                                              \
            GTEST_SKIP() << "the openssl program is not installed";                       \
        ASSERT_NE(sigtest::material_dir(), "failed") << "openssl could not make the keys"; \
    } while (0)
