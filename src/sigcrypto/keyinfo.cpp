// Whether a certificate from the document's KeyInfo is the caller's key. The
// document cannot bring its own key: at most it names the one the caller gave.
#include "sigcrypto/key_parts.h"
#include "sigcrypto/wall.h"

#include <algorithm>
#include <climits>

namespace ordel::sigcrypto {

Result check_keyinfo_certificate(const Key &key, std::span<const unsigned char> der) noexcept {
    return guarded([&] {
        if (key.empty())
            return Result{Status::key_error, "no key loaded"};
        const KeyParts &parts = *key.parts();
        if (parts.kind == KeyKind::hmac)
            return Result{Status::certificate_mismatch, "an HMAC secret key matches no certificate"};

        const ErrorMark mark;
        X509Ptr certificate;
        const unsigned char *p = der.data();
        if (!der.empty() && der.size() <= static_cast<std::size_t>(LONG_MAX))
            certificate.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        if (certificate == nullptr || p != der.data() + der.size())
            return Result{Status::key_error, "the KeyInfo certificate is not one DER X.509 certificate"};

        if (!parts.certificate.empty()) {
            // The caller named a certificate: only that one, not another one
            // for the same key (its subject, validity and issuer may differ).
            if (std::ranges::equal(parts.certificate, der))
                return Result{};
            return Result{Status::certificate_mismatch, "the KeyInfo certificate is not the caller's certificate"};
        }
        const EVP_PKEY *inside = X509_get0_pubkey(certificate.get());
        if (inside != nullptr && EVP_PKEY_eq(inside, parts.pkey.get()) == 1)
            return Result{};
        return Result{Status::certificate_mismatch, "the KeyInfo certificate holds another public key than the caller's"};
    });
}

} // namespace ordel::sigcrypto
