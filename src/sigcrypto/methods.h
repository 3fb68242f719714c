// The SignatureMethod URIs this module verifies, as data.
#pragma once

#include <string_view>

namespace ordel::sigcrypto {

enum class Family { rsa_pkcs1, rsa_pss, ecdsa, hmac };

struct Method {
    std::string_view uri;
    std::string_view name;      // for reasons: "RSA-SHA256", "HMAC-SHA1" ...
    Family family;
    const char *hash;           // libcrypto's digest name
    unsigned hash_bytes;        // its output length; PSS salt length too
};

// The row whose URI is exactly `uri` (URIs compare as strings, no case
// folding or trimming), or nullptr.
[[nodiscard]] const Method *find_method(std::string_view uri) noexcept;

} // namespace ordel::sigcrypto
