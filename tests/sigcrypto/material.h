// Keys and signatures made by the openssl program at test time, in one
// scratch folder per test program.
#pragma once

#include "sigcrypto/signature_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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

// The output of `command` run inside the folder (its standard output only).
std::string run(const std::string &command);
// The value of the "name=value" line an openssl command prints, without its
// line end (and nothing else cut: a subject may end in an escaped space).
std::string printed(const std::string &command);
// The bytes of hexadecimal digits; other characters (openssl's colons, line
// ends) are passed over, and an odd count is read as if led by a 0.
Bytes from_hex(const std::string &hex);
// A hexadecimal number in decimal, by long division (serials pass 64 bits).
std::string decimal(const std::string &hex);

// Adds the keys of a file, expecting them to load; the number added.
std::size_t add(ordel::sigcrypto::KeySet &keys, ordel::sigcrypto::KeyFormat format, const std::string &file);
// A key set of one file's keys.
ordel::sigcrypto::KeySet load(ordel::sigcrypto::KeyFormat format, const std::string &file);

// The bytes of a file as KeyInfoHints holds them.
std::string text_of(const std::string &file);

ordel::sigcrypto::Verified verify(const ordel::sigcrypto::KeySet &keys, const std::string &method, const Bytes &value,
                                  const ordel::sigcrypto::KeyInfoHints &hints = {}, const Bytes &data = sigtest::data(),
                                  std::optional<std::string_view> output_length = std::nullopt);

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

// The same, and the xmlsec1 program.
#define REQUIRE_XMLSEC1()                                               \
    do {                                                                \
        REQUIRE_MATERIAL();                                             \
        if (!sigtest::sh("xmlsec1 --version"))                          \
            GTEST_SKIP() << "the xmlsec1 program is not installed";     \
    } while (0)
