// Signature values: the cryptographic check of an XML signature, and which
// of the caller's keys it is by.
//
// What it does. Given the caller's key set (key_set.h), what the signature's
// KeyInfo says (key_info.h), the SignatureMethod URI, the SignatureValue
// (already base64-decoded) and the canonical bytes of its SignedInfo, it says
// whether the value is a signature of those bytes by a key the caller trusts,
// and which one. Supported: RSA PKCS#1 v1.5 and RSA-PSS with SHA-1, SHA-224,
// SHA-256, SHA-384, SHA-512; ECDSA over P-256, P-384, P-521 with the same
// five hashes (the value is the raw r||s of XML Signature 1.1); HMAC with the
// same five hashes and an optional HMACOutputLength.
//
// What it does not do: parse XML, decode base64, canonicalize, or follow a
// RetrievalMethod.
//
// Trust. KeyInfo is a hint, never trust. A trusted key is a pinned key of the
// set, or, only when the set has trusted CAs, a KeyInfo certificate from
// which libcrypto's X509_verify_cert builds a chain to one of them at the
// verification time (the set's intermediates and the other KeyInfo
// certificates may complete it; CRLs are checked for the leaf when the set
// has any), whose key usage, when the extension is there, allows
// digitalSignature or nonRepudiation. Pinned keys are trusted as they are:
// not chain-checked, their key usage not read, their dates checked only with
// kCheckPinnedValidity (and reported in any case).
//
// Selection. The hints pick among the trusted keys that fit the method; each
// picked key is tried once, those a hint names positively first; with no
// usable hint every trusted key that fits is tried. A key is not picked when
// the KeyInfo contradicts it:
//  - certificates: one of them must be the key's certificate (for a pinned
//    certificate: the same certificate byte for byte; for a pinned public
//    key: one that carries that key), and each other one must be an issuer
//    on that certificate's chain (for a pinned key: reached by issuer name
//    and signature through the KeyInfo certificates and the set's
//    intermediates; under CAs: part of the chain libcrypto built);
//  - a KeyValue (RSA or EC) must be the key's public key;
//  - an X509IssuerSerial, X509SKI or X509SubjectName that names a
//    certificate at hand (a pinned one or a KeyInfo one) must name one that
//    carries the key; one that names no certificate at hand is ignored (it
//    cannot make a key trusted either way);
//  - an HMAC key has no certificate and no public key: any certificate,
//    KeyValue or identifier naming a certificate at hand contradicts it.
// KeyName never contradicts: it only puts first a pinned certificate whose
// subject, or the subject's commonName, is that text.
//
// Interface rules.
// - Nothing throws out of these functions (all are noexcept); every outcome
//   is a Status with a one-line English reason. Status::valid is the only
//   outcome that means "signed by a trusted key".
// - Refusals come before arithmetic: an unknown method, a method that fits
//   no key, or a refused HMACOutputLength never reaches libcrypto.
// - Views and spans passed in are read during the call only; nothing keeps
//   them, and the result holds copies.
// - The library writes to no stream and leaves libcrypto's per-thread error
//   queue as it found it.
// - Built without libcrypto (no OpenSSL at build time, and the MinGW builds),
//   every function returns Status::not_available and
//   signature_values_available() returns false; nothing else changes.
#pragma once

#include "sigcrypto/key_info.h"
#include "sigcrypto/key_set.h"
#include "sigcrypto/status.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordel::sigcrypto {

struct VerifyRequest {
    std::string_view method;                       // SignatureMethod's Algorithm URI, as written
    std::span<const unsigned char> signed_info;    // the canonical SignedInfo bytes
    std::span<const unsigned char> value;          // SignatureValue, base64-decoded
    // The character content of SignatureMethod/HMACOutputLength when the
    // element is present (surrounding XML white space allowed), else nullopt.
    std::optional<std::string_view> hmac_output_length = std::nullopt;
};

// The outcome, and the key the value verified under. The key's fields are
// set when the status is valid, and also when that key was refused after it
// verified the value (untrusted; key_error for a pinned certificate's dates;
// certificate_mismatch against the chain built under CAs); else they are
// empty and both indexes -1.
struct Verified {
    Result result;

    int key_index = -1;         // the pinned key, from 0 in the set; -1 for a KeyInfo certificate under a CA
    int certificate_index = -1; // the KeyInfo certificate that is the key's (or carries the pinned public
                                // key), from 0; -1 when none
    bool under_ca = false;      // the key is KeyInfo certificate certificate_index, trusted by its chain
    std::string key_name;       // its certificate's subject (RFC 4514 form), or "public key N" /
                                // "HMAC key N" with N = key_index + 1
    std::string fingerprint;    // SHA-256 of its certificate's DER, or of the public key's
                                // SubjectPublicKeyInfo, upper-case hex with colons; "" for HMAC
    std::vector<std::string> chain; // under a CA: the chain's subjects, leaf first, anchor last
    std::optional<std::int64_t> not_before, not_after; // its certificate's validity, UNIX time
    bool expired = false;       // the verification time is outside that validity

    std::string certificate_der; // the certificate of the key that verified (pinned, or from KeyInfo); "" for
                                 // a bare public key that no KeyInfo certificate carries, and for HMAC
    bool retrieval_method_ignored = false; // the KeyInfo had a RetrievalMethod (never followed)
    std::int64_t verification_time = 0;    // the time the checks used, UNIX seconds

    [[nodiscard]] bool ok() const noexcept { return result.ok(); }
};

// The check of one SignatureValue against the key set (see the rules above).
// Keys of RSA below 1024 bits and EC keys on curves other than P-256, P-384,
// P-521 fit no method.
[[nodiscard]] Verified verify_with_keys(const KeySet &keys, const KeyInfoHints &hints,
                                        const VerifyRequest &request) noexcept;

// The content of an HMACOutputLength element read as xsd:integer (XML white
// space around it, an optional sign, digits): the number the check uses,
// or nullopt for a text that is none (refused by the check). Saturates far
// above any hash length.
[[nodiscard]] std::optional<unsigned long> hmac_output_length_value(std::string_view content) noexcept;

// Whether the DER certificate is the one a XAdES SigningCertificate entry
// names by issuer and serial: the X509IssuerName text (RFC 4514) and the
// decimal X509SerialNumber of the first form, or the DER IssuerSerial
// (RFC 5035: the issuer as one directoryName, the serial) of
// SigningCertificateV2. valid when it is, certificate_mismatch when not,
// key_error when the texts or bytes name no issuer and serial.
[[nodiscard]] Result issuer_serial_matches(std::span<const unsigned char> certificate, std::string_view issuer,
                                           std::string_view serial) noexcept;
[[nodiscard]] Result issuer_serial_v2_matches(std::span<const unsigned char> certificate,
                                              std::span<const unsigned char> issuerSerial) noexcept;

// false in a build without libcrypto.
[[nodiscard]] bool signature_values_available() noexcept;

} // namespace ordel::sigcrypto
