// What the result reports about a key: its certificate's subject on one
// line, SHA-256 fingerprints, validity as UNIX time.
#pragma once

#include "sigcrypto/key_parts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ordel::sigcrypto {

// RFC 4514 form ("CN=leaf,O=Example,C=DE"), UTF-8 left as it is and control
// characters escaped, so that a name from a document stays on one line.
[[nodiscard]] std::string one_line(const X509_NAME *name);

// SHA-256 of the bytes as upper-case hex pairs joined by colons.
[[nodiscard]] std::string fingerprint(std::span<const unsigned char> bytes);

// The fingerprint of a public key's SubjectPublicKeyInfo.
[[nodiscard]] std::string key_fingerprint(EVP_PKEY *key);

// nullopt for a time libcrypto cannot read.
[[nodiscard]] std::optional<std::int64_t> unix_time(const ASN1_TIME *time);

[[nodiscard]] CertificateFacts certificate_facts(X509 *certificate);

// Whether `time` is outside [not_before, not_after]; a bound that could not
// be read counts as outside.
[[nodiscard]] bool outside_validity(const CertificateFacts &facts, std::int64_t time) noexcept;

} // namespace ordel::sigcrypto
