// The check of a value under one key (the libcrypto build).
#pragma once

#include "sigcrypto/key_parts.h"
#include "sigcrypto/methods.h"
#include "sigcrypto/signature_value.h"

#include <optional>
#include <string_view>

namespace ordel::sigcrypto {

// valid when the method can take the key (family, RSA size, curve), else
// key_mismatch with the reason.
[[nodiscard]] Result check_fit(const Method &method, const KeyParts &key);

// The bits of an HMAC value that count: all of the hash, or as many as
// HMACOutputLength says once its rules allow it (bad_output_length else).
[[nodiscard]] Result hmac_output_bits(const Method &method, std::optional<std::string_view> content, unsigned &bits);

// The value of the request under a key that fits the method: valid, invalid
// (with the reason), or crypto_error. hmac_bits is for HMAC methods.
[[nodiscard]] Result verify_value(const Method &method, const KeyParts &key, unsigned hmac_bits,
                                  const VerifyRequest &request);

// HMAC over the data with the secret key, truncated to `bits`.
[[nodiscard]] Result verify_hmac(const Method &method, const KeyParts &key, unsigned bits,
                                 const VerifyRequest &request);

} // namespace ordel::sigcrypto
