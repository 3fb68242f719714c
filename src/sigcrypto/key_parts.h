// What a Key holds (the libcrypto build).
#pragma once

#include "sigcrypto/signature_value.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstddef>
#include <memory>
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
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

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

struct KeyParts {
    KeyKind kind = KeyKind::hmac;
    PkeyPtr pkey;                             // the public kinds
    std::vector<unsigned char> certificate;   // its DER, when the key came as a certificate
    std::string curve;                        // EC: "P-256" ..., or libcrypto's name of another group
    std::size_t order_bytes = 0;              // EC: half of r||s; 0 for a curve no method takes
    SecretBytes secret;                       // HMAC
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

// "RSA public key", "EC public key", "HMAC secret key" ...
[[nodiscard]] const char *kind_name(KeyKind kind) noexcept;

} // namespace ordel::sigcrypto
