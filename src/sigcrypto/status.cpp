#include "sigcrypto/status.h"

#include <array>

namespace ordel::sigcrypto {

const char *status_name(Status status) noexcept {
    static constexpr std::array kNames = {
        "valid",     "invalid",   "unsupported_method", "key_mismatch",  "bad_output_length", "certificate_mismatch",
        "untrusted", "key_error", "not_available",      "out_of_memory", "crypto_error",
    };
    static_assert(kNames.size() == static_cast<std::size_t>(Status::crypto_error) + 1);
    const auto i = static_cast<std::size_t>(status);
    return i < kNames.size() ? kNames[i] : "unknown";
}

} // namespace ordel::sigcrypto
