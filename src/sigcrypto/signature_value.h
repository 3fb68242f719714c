// Signature values: the cryptographic check of an XML signature.
//
// What it does. Given a key the caller trusts, the SignatureMethod URI of a
// signature, its SignatureValue (already base64-decoded) and the canonical
// bytes of its SignedInfo, it says whether the value is a signature of those
// bytes by that key. Supported: RSA PKCS#1 v1.5 and RSA-PSS with SHA-1,
// SHA-224, SHA-256, SHA-384, SHA-512; ECDSA over P-256, P-384, P-521 with the
// same five hashes (the value is the raw r||s of XML Signature 1.1); HMAC
// with the same five hashes and an optional HMACOutputLength. It also checks
// that a certificate found in a document's KeyInfo is the caller's own: a key
// that travels inside the document is never trusted by itself.
//
// What it does not do: parse XML, decode base64, canonicalize, follow
// certificate chains, or decide trust. The caller names the key; that is the
// whole trust decision.
//
// Use. Load the caller's key once (load_key_file). For each signature:
// every X509Certificate of its KeyInfo through check_keyinfo_certificate
// (a certificate that is not the caller's makes the signature fail), then
// verify_signature_value with the method URI, the canonical SignedInfo, the
// decoded SignatureValue and any HMACOutputLength text.
//
// Interface rules.
// - Nothing throws out of these functions (all are noexcept); every outcome
//   is a Status with a one-line English reason. Status::valid is the only
//   outcome that means "signed by this key".
// - Refusals come before arithmetic: an unknown method, a method that does
//   not fit the key, or a refused HMACOutputLength never reaches libcrypto.
// - Views and spans passed in are read during the call only; nothing keeps
//   them.
// - A loaded Key is immutable and may be shared by threads that verify at the
//   same time. A secret key is wiped when its Key is destroyed.
// - The library writes to no stream and leaves libcrypto's per-thread error
//   queue as it found it.
// - Built without libcrypto (no OpenSSL at build time, and the MinGW builds),
//   every function returns Status::not_available and
//   signature_values_available() returns false; nothing else changes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordel::sigcrypto {

enum class Status {
    valid,                // the value is a signature of the data by the key
    invalid,              // it is not: tampered value or data, another key, wrong length
    unsupported_method,   // a SignatureMethod URI this module does not know
    key_mismatch,         // the method does not fit the key (type, curve, size)
    bad_output_length,    // HMACOutputLength refused (too short, not whole bytes, too long)
    certificate_mismatch, // a KeyInfo certificate is not the caller's key
    untrusted,            // no chain from the certificate to a trusted CA
    key_error,            // a key or certificate that cannot be read or is not usable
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

// What the key file holds.
enum class KeyFormat {
    certificate, // an X.509 certificate, PEM or DER (of a PEM file, the first one)
    public_key,  // a SubjectPublicKeyInfo, PEM ("BEGIN PUBLIC KEY") or DER
    hmac_secret, // the raw bytes of an HMAC key, all of the file
};

struct KeyParts; // defined by the implementation

// The caller's key. Move-only; empty until a load succeeds.
class Key {
public:
    Key() noexcept;
    ~Key();
    Key(Key &&) noexcept;
    Key &operator=(Key &&) noexcept;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    [[nodiscard]] bool empty() const noexcept { return parts_ == nullptr; }
    [[nodiscard]] const KeyParts *parts() const noexcept { return parts_.get(); }

    // For the loaders only.
    explicit Key(std::unique_ptr<KeyParts> parts) noexcept;

private:
    std::unique_ptr<KeyParts> parts_;
};

// Reads the file the caller names (at most 1 MiB) and leaves the key in
// `key` when the result is valid; on any other result `key` is unchanged.
// A public key must be RSA (or RSA-PSS) or EC; an HMAC key must not be empty.
[[nodiscard]] Result load_key_file(KeyFormat format, const char *path, Key &key) noexcept;

// The same from bytes in memory.
[[nodiscard]] Result load_key_bytes(KeyFormat format, std::span<const unsigned char> bytes,
                                    Key &key) noexcept;

struct VerifyRequest {
    std::string_view method;                       // SignatureMethod's Algorithm URI, as written
    std::span<const unsigned char> signed_info;    // the canonical SignedInfo bytes
    std::span<const unsigned char> value;          // SignatureValue, base64-decoded
    // The character content of SignatureMethod/HMACOutputLength when the
    // element is present (surrounding XML white space allowed), else nullopt.
    std::optional<std::string_view> hmac_output_length = std::nullopt;
};

// The check of one SignatureValue. Keys of RSA below 1024 bits and EC keys
// on curves other than P-256, P-384, P-521 do not fit any method.
[[nodiscard]] Result verify_signature_value(const Key &key, const VerifyRequest &request) noexcept;

// Whether the DER certificate from a KeyInfo/X509Data/X509Certificate is the
// caller's: the same certificate byte for byte when the caller gave one, the
// same public key when the caller gave a bare public key. valid when it is,
// certificate_mismatch when it is not, key_error when the bytes are not one
// DER certificate. An HMAC key matches no certificate.
[[nodiscard]] Result check_keyinfo_certificate(const Key &key,
                                               std::span<const unsigned char> der) noexcept;

// The content of an HMACOutputLength element read as xsd:integer (XML white
// space around it, an optional sign, digits): the number the check uses,
// or nullopt for a text that is none (refused by the check). Saturates far
// above any hash length.
[[nodiscard]] std::optional<unsigned long> hmac_output_length_value(std::string_view content) noexcept;

// What a document's KeyInfo says of the key (provisional shape; the trust
// module defines it).
struct KeyInfoHints {
    std::vector<std::string> certificates;  // DER
    std::vector<std::string> keyNames;
    struct IssuerSerial {
        std::string issuer;
        std::string serial;
    };
    std::vector<IssuerSerial> issuerSerials;
    std::vector<std::string> skis;
    std::vector<std::string> subjectNames;
    struct RsaKeyValue {
        std::string modulus;
        std::string exponent;
    };
    std::vector<RsaKeyValue> rsaKeyValues;
    struct EcKeyValue {
        std::string curveUri;
        std::string publicKey;
    };
    std::vector<EcKeyValue> ecKeyValues;
    bool retrievalMethod = false;
};

// false in a build without libcrypto.
[[nodiscard]] bool signature_values_available() noexcept;

} // namespace ordel::sigcrypto
