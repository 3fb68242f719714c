// The document's KeyInfo held against a key: whether it contradicts the key,
// or names it (the rules are in signature_value.h, "Selection").
#pragma once

#include "sigcrypto/key_info.h"
#include "sigcrypto/key_parts.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ordel::sigcrypto {

// Real KeyInfos carry a certificate and a few issuers; the cap bounds the
// issuer searches a crafted one can ask for.
inline constexpr std::size_t kMaxKeyInfoCertificates = 16;

// The KeyInfo of one verification as libcrypto objects.
class KeyInfo {
public:
    // key_error when a certificate or a KeyValue cannot be read, or there
    // are more certificates than kMaxKeyInfoCertificates. The identifiers
    // are resolved against the set's pinned certificates and the KeyInfo's.
    [[nodiscard]] Result read(const KeyInfoHints &hints, const KeySetParts *set);

    [[nodiscard]] const std::vector<X509Ptr> &certificates() const noexcept { return certificates_; }

    // What the KeyInfo says of a key.
    struct Agreement {
        bool agrees = true;
        bool named = false;   // a hint names the key (certificate, KeyValue, identifier, KeyName)
        int carrier = -1;     // the KeyInfo certificate that is the key's (or carries it)
        std::string reason;   // when it does not agree
    };

    // Of a pinned key (certificate, public key or HMAC secret); the set's
    // intermediates may link its certificate to the KeyInfo's issuers.
    [[nodiscard]] Agreement agree_pinned(const KeyParts &key, const std::vector<X509Ptr> &untrusted);

    // Of KeyInfo certificate `leaf` as a key under CAs: its KeyValues and
    // identifiers (the other certificates are held against the chain built
    // for it, by on_chain).
    [[nodiscard]] Agreement agree_leaf(std::size_t leaf) const;

    // certificate_mismatch when a KeyInfo certificate other than `leaf` is
    // not in the chain.
    [[nodiscard]] Result on_chain(std::size_t leaf, STACK_OF(X509) *chain) const;

private:
    struct Identifier {
        std::string what;                    // "X509IssuerSerial 1" ...
        std::vector<const EVP_PKEY *> keys;  // of the certificates at hand it names
    };

    [[nodiscard]] Agreement agree_key(const EVP_PKEY *key) const;
    [[nodiscard]] bool issued_by(X509 *subject, X509 *issuer);
    void mark_chain(X509 *start, const std::vector<X509Ptr> &untrusted, std::vector<bool> &reached);

    std::vector<X509Ptr> certificates_;
    std::vector<PkeyPtr> key_values_;
    std::vector<Identifier> identifiers_;
    std::vector<std::string> key_names_;
    // Issuer checks are signature checks: each pair once per verification.
    std::map<std::pair<const X509 *, const X509 *>, bool> issued_;
};

} // namespace ordel::sigcrypto
