// HMAC values and the rules for HMACOutputLength.
#include "sigcrypto/verify.h"
#include "sigcrypto/wall.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace ordel::sigcrypto {
namespace {

// XML Signature 1.1 (after the 2009 truncation attack): a length below 80
// bits or below half the hash output is refused.
constexpr unsigned kMinOutputBits = 80;

// The element's content as an xsd:integer, then the rules; `bits` is set
// when the result is valid.
Result output_length(const Method &method, std::string_view content, unsigned &bits) {
    const std::string quoted = "HMACOutputLength '" + reason_text(content, 40) + "'";
    const std::optional<unsigned long> read = hmac_output_length_value(content);
    if (!read)
        return Result{Status::bad_output_length, quoted + " is not a whole number"};
    const unsigned long value = *read;
    const unsigned full = method.hash_bytes * 8;
    const unsigned minimum = std::max(kMinOutputBits, full / 2);
    if (value < minimum)
        return Result{Status::bad_output_length,
                      quoted + " is below the " + std::to_string(minimum) + " bits " + std::string(method.name) + " needs"};
    if (value > full)
        return Result{Status::bad_output_length,
                      quoted + " is longer than the " + std::to_string(full) + " bits of " + std::string(method.name)};
    if (value % 8 != 0)
        return Result{Status::bad_output_length, quoted + " is not a whole number of bytes"};
    bits = static_cast<unsigned>(value);
    return {};
}

} // namespace

Result hmac_output_bits(const Method &method, std::optional<std::string_view> content, unsigned &bits) {
    bits = method.hash_bytes * 8;
    return content ? output_length(method, *content, bits) : Result{};
}

Result verify_hmac(const Method &method, const KeyParts &key, unsigned bits, const VerifyRequest &request) {
    const std::size_t expected = bits / 8;
    if (request.value.size() != expected)
        return Result{Status::invalid, std::string(method.name) + " value of " + std::to_string(request.value.size()) +
                                           " bytes; " + std::to_string(expected) + " expected"};

    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    std::size_t mac_length = 0;
    static constexpr unsigned char kNothing = 0;
    const unsigned char *data = request.signed_info.empty() ? &kNothing : request.signed_info.data();
    const bool made = EVP_Q_mac(nullptr, "HMAC", nullptr, method.hash, nullptr, key.secret.data(), key.secret.size(),
                                data, request.signed_info.size(), mac.data(), mac.size(), &mac_length) != nullptr;
    // Only the truncated prefix counts, compared in constant time.
    const bool same = made && mac_length >= expected && CRYPTO_memcmp(mac.data(), request.value.data(), expected) == 0;
    OPENSSL_cleanse(mac.data(), mac.size());
    if (!made)
        return Result{Status::crypto_error, crypto_reason("cannot compute the HMAC")};
    if (!same)
        return Result{Status::invalid, std::string(method.name) + " value does not match with this key"};
    return {};
}

} // namespace ordel::sigcrypto
