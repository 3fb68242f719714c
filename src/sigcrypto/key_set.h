// The keys a caller trusts: what verify_with_keys (signature_value.h)
// verifies with.
//
// - Pinned keys, each trusted by itself: certificates, RSA or EC public keys,
//   HMAC secrets. Numbered from 0 in the order they were added.
// - Trusted CA anchors: under them, a certificate from the document's
//   KeyInfo is a key when libcrypto builds a chain from it to one of them.
// - Untrusted intermediates that may complete such a chain (or link a pinned
//   certificate to the issuers a KeyInfo carries), trusted for nothing.
// - CRLs, checked for the leaf of a chain under the anchors.
// - The verification time (default: the time of each verification) and
//   flags.
//
// Every adder is all or nothing: on a result other than valid the set is as
// it was and `added` is 0. Files are read whole (keys and certificates at most
// 1 MiB, CA bundles, intermediates and CRLs at most 32 MiB); a reason from a
// file starts with its path. Nothing here prompts for a password.
//
// A filled set is immutable in use: any number of threads may verify with it
// at once; adding or setting while another thread verifies is not allowed.
// Secret keys are wiped when the set is destroyed.
#pragma once

#include "sigcrypto/status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace ordel::sigcrypto {

// What a key file or buffer holds.
enum class KeyFormat {
    certificate, // X.509 certificates: PEM (every CERTIFICATE block of a bundle) or DER (one)
    public_key,  // one SubjectPublicKeyInfo, PEM ("BEGIN PUBLIC KEY") or DER
    hmac_secret, // the raw bytes of one HMAC key, all of them
};

// Flags of KeySet::set_flags.
inline constexpr unsigned kCheckPinnedValidity = 0x1u; // a pinned certificate outside its validity at the
                                                       // verification time is refused (key_error)
inline constexpr unsigned kKnownKeyFlags = kCheckPinnedValidity;

struct KeySetParts; // defined by the implementation

class KeySet {
public:
    KeySet() noexcept;
    ~KeySet();
    KeySet(KeySet &&) noexcept;
    KeySet &operator=(KeySet &&) noexcept;
    KeySet(const KeySet &) = delete;
    KeySet &operator=(const KeySet &) = delete;

    // Pinned keys from a file or from bytes (copied). A public key must be
    // RSA (or RSA-PSS) or EC; an HMAC key must not be empty; a certificate of
    // another key type refuses its whole file.
    [[nodiscard]] Result add_key_file(KeyFormat format, const char *path, std::size_t &added) noexcept;
    [[nodiscard]] Result add_key_bytes(KeyFormat format, std::span<const unsigned char> bytes,
                                       std::size_t &added) noexcept;

    // Trusted anchors: a PEM bundle (or one DER certificate), or a folder
    // whose *.pem and *.crt files (PEM or DER) are each read, in name order.
    // A folder without any such certificate is refused.
    [[nodiscard]] Result add_trusted_cas(const char *path, std::size_t &added) noexcept;
    // Intermediates: a PEM bundle or one DER certificate.
    [[nodiscard]] Result add_untrusted(const char *path, std::size_t &added) noexcept;
    // CRLs: PEM (every X509 CRL block) or DER (one). Once a CRL is added,
    // every chain under the anchors needs a current CRL from its leaf's
    // issuer (libcrypto's X509_V_FLAG_CRL_CHECK).
    [[nodiscard]] Result add_crl(const char *path, std::size_t &added) noexcept;

    // UNIX seconds; nullopt: the time of each verification.
    void set_verification_time(std::optional<std::int64_t> time) noexcept { time_ = time; }
    [[nodiscard]] std::optional<std::int64_t> verification_time() const noexcept { return time_; }
    // kCheckPinnedValidity or 0; other bits are the caller's to refuse.
    void set_flags(unsigned flags) noexcept { flags_ = flags; }
    [[nodiscard]] unsigned flags() const noexcept { return flags_; }

    // Pinned keys (certificates, public keys, HMAC keys).
    [[nodiscard]] std::size_t key_count() const noexcept;
    [[nodiscard]] bool has_trusted_cas() const noexcept;
    // Nothing to verify with: no pinned key and no anchor.
    [[nodiscard]] bool empty() const noexcept { return key_count() == 0 && !has_trusted_cas(); }

    [[nodiscard]] const KeySetParts *parts() const noexcept { return parts_.get(); }

private:
    KeySetParts &own_parts(); // made on first use

    std::unique_ptr<KeySetParts> parts_;
    std::optional<std::int64_t> time_;
    unsigned flags_ = 0;
};

} // namespace ordel::sigcrypto
