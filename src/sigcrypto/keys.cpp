// Filling a key set: pinned keys (certificates, public keys, HMAC secrets),
// trusted anchors, intermediates and CRLs, each adder all or nothing.
#include "sigcrypto/decode.h"
#include "sigcrypto/facts.h"
#include "sigcrypto/files.h"
#include "sigcrypto/key_parts.h"
#include "sigcrypto/wall.h"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <array>
#include <new>
#include <string_view>

namespace ordel::sigcrypto {
namespace {

// The curves the ECDSA methods take (XML Signature 1.1 names P-256, P-384
// and P-521), with the byte length of each one's order.
struct Curve {
    int nid;
    const char *name;
    // Rounded up to whole bytes: 521 bits need 66, since 65 bytes hold only 520. An r||s value for
    // that curve is therefore 132 bytes.
    std::size_t order_bytes;
};
constexpr std::array kCurves = {
    Curve{NID_X9_62_prime256v1, "P-256", 32},
    Curve{NID_secp384r1, "P-384", 48},
    Curve{NID_secp521r1, "P-521", 66},
};

Result refuse(std::string reason) { return Result{Status::key_error, std::move(reason)}; }

Result with_path(Result result, const char *path) {
    if (!result.ok())
        result.reason = std::string(path) + ": " + result.reason;
    return result;
}

// A pinned key from a certificate. Here and for anchors and intermediates,
// libcrypto caches a certificate's extensions now, while one thread fills
// the set, so that verifying threads only read them.
Result pin_certificate(X509Ptr certificate, KeyParts &parts) {
    parts.certificate_der = certificate_der(certificate.get());
    parts.pkey.reset(X509_get_pubkey(certificate.get()));
    if (parts.pkey == nullptr)
        return refuse(crypto_reason("the certificate's public key does not decode"));
    if (Result r = classify(parts); !r.ok())
        return r;
    (void)X509_check_purpose(certificate.get(), -1, 0);
    parts.facts = certificate_facts(certificate.get());
    parts.fingerprint = fingerprint(parts.certificate_der);
    parts.certificate = std::move(certificate);
    return {};
}

Result read_pinned(KeyFormat format, std::span<const unsigned char> bytes, std::vector<KeyParts> &made) {
    switch (format) {
    case KeyFormat::certificate: {
        std::vector<X509Ptr> certificates;
        if (Result r = decode_certificates(bytes, certificates); !r.ok())
            return r;
        for (std::size_t i = 0; i < certificates.size(); ++i) {
            KeyParts parts;
            if (Result r = pin_certificate(std::move(certificates[i]), parts); !r.ok()) {
                if (certificates.size() > 1)
                    r.reason = "certificate " + std::to_string(i + 1) + " of the bundle: " + r.reason;
                return r;
            }
            made.push_back(std::move(parts));
        }
        return {};
    }
    case KeyFormat::public_key: {
        KeyParts parts;
        if (Result r = decode_public_key(bytes, parts.pkey); !r.ok())
            return r;
        if (Result r = classify(parts); !r.ok())
            return r;
        parts.fingerprint = key_fingerprint(parts.pkey.get());
        made.push_back(std::move(parts));
        return {};
    }
    case KeyFormat::hmac_secret: {
        if (bytes.empty())
            return refuse("the HMAC key is empty");
        KeyParts parts;
        parts.kind = KeyKind::hmac;
        parts.secret = SecretBytes(bytes);
        made.push_back(std::move(parts));
        return {};
    }
    }
    return refuse("unknown key format");
}

// The certificates of a bundle file, or of every *.pem / *.crt of a folder.
Result read_certificate_files(const char *path, std::vector<X509Ptr> &out) {
    std::vector<std::string> files;
    const bool folder = is_folder(path);
    if (folder) {
        std::string reason;
        files = certificate_files(path, reason);
        if (!reason.empty())
            return refuse(std::move(reason));
        if (files.empty())
            return refuse(std::string("no certificate file (*.pem, *.crt) in the folder '") + path + "'");
    } else {
        files.emplace_back(path);
    }
    for (const std::string &file : files) {
        FileBytes bytes;
        if (std::string reason = bytes.read(file.c_str(), kMaxBundleFile); !reason.empty())
            return refuse(std::move(reason));
        std::vector<X509Ptr> certificates;
        if (Result r = decode_certificates(bytes.bytes(), certificates); !r.ok())
            return with_path(std::move(r), file.c_str());
        for (X509Ptr &certificate : certificates)
            out.push_back(std::move(certificate));
    }
    return {};
}

X509_STORE &own_store(KeySetParts &parts) {
    if (parts.store == nullptr) {
        parts.store.reset(X509_STORE_new());
        if (parts.store == nullptr)
            throw std::bad_alloc();
    }
    return *parts.store;
}

} // namespace

std::string crypto_reason(const char *fallback) {
    // Peeking leaves the error in the queue; the caller's ErrorMark removes it later. With no
    // error queued, or no text for its code, the result is the fallback alone.
    const unsigned long code = ERR_peek_last_error();
    const char *text = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return std::string(fallback) + (text != nullptr ? std::string(": ") + text : std::string());
}

const char *kind_name(KeyKind kind) noexcept {
    switch (kind) {
    case KeyKind::rsa: return "an RSA public key";
    case KeyKind::rsa_pss: return "an RSA-PSS public key";
    case KeyKind::ec: return "an EC public key";
    case KeyKind::hmac: break;
    }
    return "an HMAC secret key";
}

// The key's kind, and for EC its curve; other key types are refused here.
Result classify(KeyParts &parts) {
    EVP_PKEY *pkey = parts.pkey.get();
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA:
        parts.kind = KeyKind::rsa;
        return {};
    case EVP_PKEY_RSA_PSS:
        parts.kind = KeyKind::rsa_pss;
        return {};
    case EVP_PKEY_EC: {
        parts.kind = KeyKind::ec;
        std::array<char, 80> name{};
        std::size_t length = 0;
        // Fails for a key given by explicit parameters instead of a named group, and such a key is
        // refused.
        if (EVP_PKEY_get_group_name(pkey, name.data(), name.size(), &length) != 1)
            return refuse("EC key without a named curve");
        parts.curve.assign(name.data(), length);
        // The group name may be libcrypto's short name, such as "prime256v1", or a NIST name, such
        // as "P-256". The second lookup covers the NIST form, so both reach the same table entry.
        int nid = OBJ_sn2nid(parts.curve.c_str());
        if (nid == NID_undef)
            nid = EC_curve_nist2nid(parts.curve.c_str());
        // A match replaces the name with the table's spelling and sets the order length. Another
        // named curve, such as secp256k1, still loads, but keeps libcrypto's name and order_bytes
        // 0.
        for (const Curve &curve : kCurves)
            if (curve.nid == nid) {
                parts.curve = curve.name;
                parts.order_bytes = curve.order_bytes;
            }
        return {};
    }
    default: {
        const char *type = EVP_PKEY_get0_type_name(pkey);
        return refuse(std::string("unsupported key type: ") + (type != nullptr ? type : "unknown"));
    }
    }
}

KeySetParts &KeySet::own_parts() {
    if (parts_ == nullptr)
        parts_ = std::make_unique<KeySetParts>();
    return *parts_;
}

std::size_t KeySet::key_count() const noexcept { return parts_ != nullptr ? parts_->keys.size() : 0; }

bool KeySet::has_trusted_cas() const noexcept { return parts_ != nullptr && parts_->anchors != 0; }

Result KeySet::add_key_bytes(KeyFormat format, std::span<const unsigned char> bytes, std::size_t &added) noexcept {
    added = 0;
    return guarded([&] {
        if (bytes.size() > kMaxKeyFile)
            return refuse("larger than a key can be (1 MiB)");
        const ErrorMark mark;
        std::vector<KeyParts> made;
        if (Result r = read_pinned(format, bytes, made); !r.ok())
            return r;
        std::vector<KeyParts> &keys = own_parts().keys;
        keys.reserve(keys.size() + made.size()); // the moves below do not throw
        for (KeyParts &parts : made)
            keys.push_back(std::move(parts));
        added = made.size();
        return Result{};
    });
}

Result KeySet::add_key_file(KeyFormat format, const char *path, std::size_t &added) noexcept {
    added = 0;
    return guarded([&] {
        if (path == nullptr)
            return refuse("no key file named");
        FileBytes file;
        if (std::string reason = file.read(path, kMaxKeyFile); !reason.empty())
            return refuse(std::move(reason));
        return with_path(add_key_bytes(format, file.bytes(), added), path);
    });
}

Result KeySet::add_trusted_cas(const char *path, std::size_t &added) noexcept {
    added = 0;
    return guarded([&] {
        if (path == nullptr)
            return refuse("no CA file or folder named");
        const ErrorMark mark;
        std::vector<X509Ptr> certificates;
        if (Result r = read_certificate_files(path, certificates); !r.ok())
            return r;
        KeySetParts &parts = own_parts();
        X509_STORE &store = own_store(parts);
        // Only a lack of memory fails here (a certificate already in the
        // store is taken as added).
        for (X509Ptr &certificate : certificates) {
            (void)X509_check_purpose(certificate.get(), -1, 0);
            if (X509_STORE_add_cert(&store, certificate.get()) != 1)
                throw std::bad_alloc();
        }
        parts.anchors += certificates.size();
        added = certificates.size();
        return Result{};
    });
}

Result KeySet::add_untrusted(const char *path, std::size_t &added) noexcept {
    added = 0;
    return guarded([&] {
        if (path == nullptr)
            return refuse("no certificate file named");
        const ErrorMark mark;
        FileBytes file;
        if (std::string reason = file.read(path, kMaxBundleFile); !reason.empty())
            return refuse(std::move(reason));
        std::vector<X509Ptr> certificates;
        if (Result r = decode_certificates(file.bytes(), certificates); !r.ok())
            return with_path(std::move(r), path);
        std::vector<X509Ptr> &untrusted = own_parts().untrusted;
        untrusted.reserve(untrusted.size() + certificates.size());
        for (X509Ptr &certificate : certificates) {
            (void)X509_check_purpose(certificate.get(), -1, 0);
            untrusted.push_back(std::move(certificate));
        }
        added = certificates.size();
        return Result{};
    });
}

Result KeySet::add_crl(const char *path, std::size_t &added) noexcept {
    added = 0;
    return guarded([&] {
        if (path == nullptr)
            return refuse("no CRL file named");
        const ErrorMark mark;
        FileBytes file;
        if (std::string reason = file.read(path, kMaxBundleFile); !reason.empty())
            return refuse(std::move(reason));
        std::vector<CrlPtr> crls;
        if (Result r = decode_crls(file.bytes(), crls); !r.ok())
            return with_path(std::move(r), path);
        KeySetParts &parts = own_parts();
        X509_STORE &store = own_store(parts);
        for (CrlPtr &crl : crls)
            if (X509_STORE_add_crl(&store, crl.get()) != 1)
                throw std::bad_alloc();
        parts.crls += crls.size();
        added = crls.size();
        return Result{};
    });
}

} // namespace ordel::sigcrypto
