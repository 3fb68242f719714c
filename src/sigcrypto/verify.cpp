// The check of a SignatureValue under one key: whether the method fits the
// key, and the public-key verification by libcrypto.
#include "sigcrypto/verify.h"
#include "sigcrypto/wall.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <vector>

namespace ordel::sigcrypto {
namespace {

// Public factorings have reached 829-bit moduli; below 1024 bits a value
// proves nothing about who made it.
constexpr int kMinRsaBits = 1024;

struct MdCtxFree {
    void operator()(EVP_MD_CTX *p) const noexcept { EVP_MD_CTX_free(p); }
};
struct EcdsaSigFree {
    void operator()(ECDSA_SIG *p) const noexcept { ECDSA_SIG_free(p); }
};

Result mismatch(const Method &method, const std::string &why) {
    return Result{Status::key_mismatch, std::string(method.name) + " " + why};
}

// Whether libcrypto's digest name `name` is the method's hash.
bool same_digest(const char *name, const char *hash) {
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    const bool same = md != nullptr && EVP_MD_is_a(md, hash) == 1;
    EVP_MD_free(md);
    return same;
}

// An RSA-PSS key may carry restrictions (its hash, its MGF1 hash, a least
// salt length): a method outside them does not fit, rather than failing
// inside libcrypto.
Result check_pss_restrictions(const Method &method, const KeyParts &key) {
    EVP_PKEY *pkey = key.pkey.get();
    char name[80];
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_RSA_DIGEST, name, sizeof name, &length) == 1 &&
        !same_digest(name, method.hash))
        return mismatch(method, std::string("does not take an RSA-PSS key restricted to ") + name);
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_RSA_MGF1_DIGEST, name, sizeof name, &length) == 1 &&
        !same_digest(name, method.hash))
        return mismatch(method, std::string("does not take an RSA-PSS key restricted to MGF1 with ") + name);
    int salt = 0;
    if (EVP_PKEY_get_int_param(pkey, OSSL_PKEY_PARAM_RSA_PSS_SALTLEN, &salt) == 1 && salt > 0 &&
        static_cast<unsigned>(salt) > method.hash_bytes)
        return mismatch(method, "does not take an RSA-PSS key that needs a salt of " + std::to_string(salt) + " bytes");
    return {};
}

} // namespace

Result check_fit(const Method &method, const KeyParts &key) {
    const bool secret = key.kind == KeyKind::hmac;
    if (method.family == Family::hmac)
        return secret ? Result{} : mismatch(method, std::string("needs a secret key, not ") + kind_name(key.kind));
    if (secret)
        return mismatch(method, "needs a public key, not an HMAC secret key");
    switch (method.family) {
    case Family::rsa_pkcs1:
    case Family::rsa_pss: {
        // An RSA-PSS key is restricted to PSS by its own algorithm identifier.
        const bool fits = key.kind == KeyKind::rsa || (key.kind == KeyKind::rsa_pss && method.family == Family::rsa_pss);
        if (!fits)
            return mismatch(method, std::string("does not take ") + kind_name(key.kind));
        const int bits = EVP_PKEY_get_bits(key.pkey.get());
        if (bits < kMinRsaBits)
            return mismatch(method, "refuses an RSA key of " + std::to_string(bits) + " bits (at least " +
                                        std::to_string(kMinRsaBits) + ")");
        if (key.kind == KeyKind::rsa_pss) {
            const ErrorMark mark;
            return check_pss_restrictions(method, key);
        }
        return {};
    }
    case Family::ecdsa:
        if (key.kind != KeyKind::ec)
            return mismatch(method, std::string("does not take ") + kind_name(key.kind));
        if (key.order_bytes == 0)
            return mismatch(method, "refuses the curve " + key.curve + " (it takes P-256, P-384, P-521)");
        return {};
    case Family::hmac: break;
    }
    return {};
}

namespace {

// EVP_DigestVerify over the data; padding set for the RSA families.
Result digest_verify(const Method &method, const KeyParts &key, std::span<const unsigned char> value,
                     std::span<const unsigned char> data) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (context == nullptr)
        throw std::bad_alloc();
    // Filled in by the init call and owned by the digest context, so it must not be freed here.
    EVP_PKEY_CTX *pkey_context = nullptr;
    if (EVP_DigestVerifyInit_ex(context.get(), &pkey_context, method.hash, nullptr, nullptr, key.pkey.get(),
                                nullptr) != 1)
        return Result{Status::crypto_error, crypto_reason("cannot start the verification")};
    bool set = true;
    // Padding can be set only after the init call, which creates pkey_context. ECDSA has none to
    // set, so `set` stays true for it.
    if (method.family == Family::rsa_pkcs1) {
        set = EVP_PKEY_CTX_set_rsa_padding(pkey_context, RSA_PKCS1_PADDING) == 1;
    } else if (method.family == Family::rsa_pss) {
        // Fixed, not RSA_PSS_SALTLEN_AUTO: a value with another salt length
        // or another mask hash is not of this method.
        set = EVP_PKEY_CTX_set_rsa_padding(pkey_context, RSA_PKCS1_PSS_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md_name(pkey_context, method.hash, nullptr) == 1 &&
              EVP_PKEY_CTX_set_rsa_pss_saltlen(pkey_context, static_cast<int>(method.hash_bytes)) == 1;
    }
    if (!set)
        return Result{Status::crypto_error, crypto_reason("cannot set the padding")};
    // libcrypto reads the data pointer even for no bytes.
    static constexpr unsigned char kNothing = 0;
    const unsigned char *bytes = data.empty() ? &kNothing : data.data();
    if (EVP_DigestVerify(context.get(), value.data(), value.size(), bytes, data.size()) == 1)
        return {};
    return Result{Status::invalid, std::string(method.name) + " value does not verify with this key"};
}

Result verify_rsa(const Method &method, const KeyParts &key, const VerifyRequest &request) {
    // PKCS#1 I2OSP: the value has exactly the modulus' length.
    const auto modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key.pkey.get()));
    // No padding or trimming is done: with a 2048-bit key the value must have 256 bytes, and one
    // of 255 that lost a leading zero is invalid.
    if (request.value.size() != modulus)
        return Result{Status::invalid, std::string(method.name) + " value of " + std::to_string(request.value.size()) +
                                           " bytes; the key's modulus has " + std::to_string(modulus)};
    return digest_verify(method, key, request.value, request.signed_info);
}

// r||s (each half the order's length) to the DER SEQUENCE libcrypto takes.
Result verify_ecdsa(const Method &method, const KeyParts &key, const VerifyRequest &request) {
    const std::size_t half = key.order_bytes;
    // On P-256, whose order takes 32 bytes, the value must have 64. The check also keeps both
    // reads below inside the value.
    if (request.value.size() != 2 * half)
        return Result{Status::invalid, std::string(method.name) + " value of " + std::to_string(request.value.size()) +
                                           " bytes; on " + key.curve + " r||s has " + std::to_string(2 * half)};
    std::unique_ptr<BIGNUM, BnFree> r(BN_bin2bn(request.value.data(), static_cast<int>(half), nullptr));
    std::unique_ptr<BIGNUM, BnFree> s(BN_bin2bn(request.value.data() + half, static_cast<int>(half), nullptr));
    std::unique_ptr<ECDSA_SIG, EcdsaSigFree> pair(ECDSA_SIG_new());
    // One test covers the three allocations; guarded turns the throw into out_of_memory, and
    // whatever was allocated is freed on the way out.
    if (r == nullptr || s == nullptr || pair == nullptr)
        throw std::bad_alloc();
    // On success the pair takes over r and s; on failure they still belong to the unique_ptrs,
    // which free them.
    if (ECDSA_SIG_set0(pair.get(), r.get(), s.get()) != 1)
        return Result{Status::crypto_error, crypto_reason("cannot hold r and s")};
    // The pair now frees both numbers, so keeping them here as well would free them twice.
    r.release();
    s.release();
    // With a null output this only measures. The length varies with the numbers, since DER drops
    // leading zero bytes and adds one where the top bit is set.
    const int length = i2d_ECDSA_SIG(pair.get(), nullptr);
    if (length <= 0)
        return Result{Status::crypto_error, crypto_reason("cannot encode r and s")};
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    // i2d_ECDSA_SIG moves the pointer past what it wrote, so it gets a copy and `der` still gives
    // the start.
    unsigned char *out = der.data();
    i2d_ECDSA_SIG(pair.get(), &out);
    return digest_verify(method, key, der, request.signed_info);
}

} // namespace

Result verify_value(const Method &method, const KeyParts &key, unsigned hmac_bits, const VerifyRequest &request) {
    switch (method.family) {
    case Family::hmac: return verify_hmac(method, key, hmac_bits, request);
    case Family::ecdsa: return verify_ecdsa(method, key, request);
    case Family::rsa_pkcs1:
    case Family::rsa_pss: break;
    }
    return verify_rsa(method, key, request);
}

// The build without libcrypto defines the same function as false, so only one of the two files may
// be linked.
bool signature_values_available() noexcept { return true; }

} // namespace ordel::sigcrypto
