// What the verification files share (the libcrypto build).
#pragma once

#include "sigcrypto/key_parts.h"
#include "sigcrypto/methods.h"

namespace ordel::sigcrypto {

// HMAC over the data with the secret key, truncated as HMACOutputLength
// says. The key fits the method.
[[nodiscard]] Result verify_hmac(const Method &method, const KeyParts &key, const VerifyRequest &request);

} // namespace ordel::sigcrypto
