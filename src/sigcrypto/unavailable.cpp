// The build without libcrypto: every call says so and changes nothing.
#include "sigcrypto/signature_value.h"
#include "sigcrypto/wall.h"

namespace ordel::sigcrypto {
namespace {

// The text is too long for the usual short-string buffer, so building it may allocate. Callers
// therefore pass the function itself to guarded, which turns a bad_alloc here into out_of_memory
// instead of letting it leave a noexcept function.
Result unavailable() {
    return Result{Status::not_available, "signature values are not available in this build (built without OpenSSL)"};
}

Result unavailable(std::size_t &added) {
    added = 0;
    return guarded([] { return unavailable(); });
}

} // namespace

Result KeySet::add_key_file(KeyFormat, const char *, std::size_t &added) noexcept { return unavailable(added); }

Result KeySet::add_key_bytes(KeyFormat, std::span<const unsigned char>, std::size_t &added) noexcept {
    return unavailable(added);
}

Result KeySet::add_trusted_cas(const char *, std::size_t &added) noexcept { return unavailable(added); }

Result KeySet::add_untrusted(const char *, std::size_t &added) noexcept { return unavailable(added); }

Result KeySet::add_crl(const char *, std::size_t &added) noexcept { return unavailable(added); }

std::size_t KeySet::key_count() const noexcept { return 0; }

bool KeySet::has_trusted_cas() const noexcept { return false; }

Verified verify_with_keys(const KeySet &, const KeyInfoHints &hints, const VerifyRequest &) noexcept {
    return guarded([&] {
        Verified v;
        v.result = unavailable();
        v.retrieval_method_ignored = hints.retrievalMethod;
        return v;
    });
}

bool signature_values_available() noexcept { return false; }

Result issuer_serial_matches(std::span<const unsigned char>, std::string_view, std::string_view) noexcept {
    return guarded([] { return unavailable(); });
}

Result issuer_serial_v2_matches(std::span<const unsigned char>, std::span<const unsigned char>) noexcept {
    return guarded([] { return unavailable(); });
}

} // namespace ordel::sigcrypto
