// Certificates, public keys and CRLs from the bytes of a file, PEM or DER.
#pragma once

#include "sigcrypto/key_parts.h"

#include <span>
#include <vector>

namespace ordel::sigcrypto {

// Every CERTIFICATE block of PEM text (other blocks are skipped), or the one
// certificate that DER bytes are. key_error when there is none, or when one
// of them does not decode (then `out` is left empty).
[[nodiscard]] Result decode_certificates(std::span<const unsigned char> bytes, std::vector<X509Ptr> &out);

// The first PUBLIC KEY block of PEM text, or a DER SubjectPublicKeyInfo.
[[nodiscard]] Result decode_public_key(std::span<const unsigned char> bytes, PkeyPtr &out);

// Every X509 CRL block of PEM text, or the one CRL that DER bytes are.
[[nodiscard]] Result decode_crls(std::span<const unsigned char> bytes, std::vector<CrlPtr> &out);

// Exactly one DER certificate and nothing after it, or null.
[[nodiscard]] X509Ptr decode_der_certificate(std::span<const unsigned char> bytes);

// The DER encoding of a certificate. Throws std::bad_alloc.
[[nodiscard]] std::vector<unsigned char> certificate_der(X509 *certificate);

} // namespace ordel::sigcrypto
