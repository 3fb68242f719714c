// The outcomes of this module, each with a one-line English reason.
#pragma once

#include <string>

namespace ordel::sigcrypto {

enum class Status {
    valid,                // the value is a signature of the data by a trusted key
    invalid,              // it is not: tampered value or data, another key, wrong length
    unsupported_method,   // a SignatureMethod URI this module does not know
    key_mismatch,         // the method fits no key at hand (type, curve, size)
    bad_output_length,    // HMACOutputLength refused (too short, not whole bytes, too long)
    certificate_mismatch, // the KeyInfo names another key than every trusted one that fits
    untrusted,            // the key that verified has no chain to a trusted CA (expired, not yet
                          // valid, unknown issuer, revoked, a key usage without digitalSignature)
    key_error,            // a key or certificate that cannot be read, or a pinned certificate
                          // refused for its dates (kCheckPinnedValidity)
    not_available,        // this build has no libcrypto
    out_of_memory,
    crypto_error,         // libcrypto failed in a way that says nothing about the value
};

// A stable lower-case name for each status ("valid", "unsupported_method" ...),
// for machine-readable output.
[[nodiscard]] const char *status_name(Status status) noexcept;

struct Result {
    Status status = Status::valid;
    std::string reason; // one line, empty when valid

    [[nodiscard]] bool ok() const noexcept { return status == Status::valid; }
};

} // namespace ordel::sigcrypto
