// The build without libcrypto: every call says so and changes nothing.
#include "sigcrypto/wall.h"

namespace ordel::sigcrypto {
namespace {

// The text is too long for the usual short-string buffer, so building it may allocate. Callers
// therefore pass the function itself to guarded, which turns a bad_alloc here into out_of_memory
// instead of letting it leave a noexcept function.
Result unavailable() {
    return Result{Status::not_available, "signature values are not available in this build (built without OpenSSL)"};
}

} // namespace

Result load_key_file(KeyFormat, const char *, Key &) noexcept { return guarded(unavailable); }

Result load_key_bytes(KeyFormat, std::span<const unsigned char>, Key &) noexcept { return guarded(unavailable); }

Result verify_signature_value(const Key &, const VerifyRequest &) noexcept { return guarded(unavailable); }

Result check_keyinfo_certificate(const Key &, std::span<const unsigned char>) noexcept {
    return guarded(unavailable);
}

bool signature_values_available() noexcept { return false; }

} // namespace ordel::sigcrypto
