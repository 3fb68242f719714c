// What a key set holds (the libcrypto build), and the owners of libcrypto's
// objects that the module's files share.
#pragma once

#include "sigcrypto/key_set.h"
#include "sigcrypto/status.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ordel::sigcrypto {

struct PkeyFree {
    void operator()(EVP_PKEY *p) const noexcept { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509 *p) const noexcept { X509_free(p); }
};
struct StoreFree {
    void operator()(X509_STORE *p) const noexcept { X509_STORE_free(p); }
};
struct BnFree {
    void operator()(BIGNUM *p) const noexcept { BN_free(p); }
};
struct NameFree {
    void operator()(X509_NAME *p) const noexcept { X509_NAME_free(p); }
};
struct CrlFree {
    void operator()(X509_CRL *p) const noexcept { X509_CRL_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using NamePtr = std::unique_ptr<X509_NAME, NameFree>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

// Bytes that are wiped before their memory goes back.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const unsigned char> bytes)
        : data_(std::make_unique<unsigned char[]>(bytes.size())), size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    ~SecretBytes() { wipe(); }
    SecretBytes(SecretBytes &&other) noexcept
        : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
    SecretBytes &operator=(SecretBytes &&other) noexcept {
        if (this != &other) {
            wipe();
            data_ = std::move(other.data_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    [[nodiscard]] const unsigned char *data() const noexcept { return data_.get(); }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

private:
    void wipe() noexcept {
        if (data_)
            OPENSSL_cleanse(data_.get(), size_);
    }

    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
};

enum class KeyKind { rsa, rsa_pss, ec, hmac };

// What a certificate says about itself, for the result.
struct CertificateFacts {
    std::string subject; // one line, RFC 4514 form
    std::optional<std::int64_t> not_before, not_after;
};

// One key: a pinned key of a set, or the key of a KeyInfo certificate while
// it is checked under the set's CAs.
struct KeyParts {
    KeyKind kind = KeyKind::hmac;
    PkeyPtr pkey;                // the public kinds
    X509Ptr certificate;         // when the key came as a certificate
    std::vector<unsigned char> certificate_der;
    std::string curve;           // EC: "P-256" ..., or libcrypto's name of another group
    std::size_t order_bytes = 0; // EC: half of r||s; 0 for a curve no method takes
    SecretBytes secret;          // HMAC
    std::string fingerprint;     // SHA-256 of the certificate, else of the public key; "" for HMAC
    CertificateFacts facts;      // when a certificate
};

struct KeySetParts {
    std::vector<KeyParts> keys;      // the pinned keys, in the order added
    StorePtr store;                  // anchors and CRLs; null until one is added
    std::size_t anchors = 0;
    std::size_t crls = 0;
    std::vector<X509Ptr> untrusted;  // intermediates
};

// libcrypto's error queue of this thread as it was at construction, again at
// destruction: what this module causes stays inside.
class ErrorMark {
public:
    ErrorMark() noexcept { ERR_set_mark(); }
    ~ErrorMark() { ERR_pop_to_mark(); }
    ErrorMark(const ErrorMark &) = delete;
    ErrorMark &operator=(const ErrorMark &) = delete;
};

// The reason of libcrypto's latest error since the mark, or `fallback`.
[[nodiscard]] std::string crypto_reason(const char *fallback);

// "an RSA public key", "an EC public key", "an HMAC secret key" ...
[[nodiscard]] const char *kind_name(KeyKind kind) noexcept;

// The key's kind, and for EC its curve, from parts.pkey; other key types
// are refused (key_error).
[[nodiscard]] Result classify(KeyParts &parts);

} // namespace ordel::sigcrypto
