// What a document's KeyInfo says about a key. The document cannot bring its
// own key: at most it names one of the caller's, or a certificate that the
// caller's CAs vouch for.
#include "sigcrypto/keyinfo.h"

#include "sigcrypto/decode.h"
#include "sigcrypto/facts.h"
#include "sigcrypto/names.h"
#include "sigcrypto/wall.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <span>
#include <string_view>

namespace ordel::sigcrypto {
namespace {

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *p) const noexcept { EVP_PKEY_CTX_free(p); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD *p) const noexcept { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
    void operator()(OSSL_PARAM *p) const noexcept { OSSL_PARAM_free(p); }
};

// The NamedCurve URIs of the curves the methods take (RFC 6931 2.3.6 and
// XML Signature 1.1 4.5.2.3.1: "urn:oid:" and the curve's OID).
struct NamedCurve {
    std::string_view uri;
    const char *group;
};
constexpr std::array kNamedCurves = {
    NamedCurve{"urn:oid:1.2.840.10045.3.1.7", "prime256v1"},
    NamedCurve{"urn:oid:1.3.132.0.34", "secp384r1"},
    NamedCurve{"urn:oid:1.3.132.0.35", "secp521r1"},
};

Result refuse(std::string reason) { return Result{Status::key_error, std::move(reason)}; }

std::span<const unsigned char> as_bytes(const std::string &s) {
    return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

std::string numbered(const char *what, std::size_t i) { return std::string(what) + " " + std::to_string(i + 1); }

PkeyPtr public_key_from(const char *type, const OSSL_PARAM *params) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (context == nullptr)
        throw std::bad_alloc();
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM *>(params)) != 1)
        return nullptr;
    return PkeyPtr(key);
}

Result rsa_key_value(const KeyInfoHints::RsaKeyValue &value, std::size_t i, PkeyPtr &out) {
    const std::string what = numbered("RSAKeyValue", i);
    if (value.modulus.empty() || value.exponent.empty() || value.modulus.size() > INT_MAX / 2 ||
        value.exponent.size() > INT_MAX / 2)
        return refuse(what + " lacks its Modulus or Exponent");
    const BnPtr n(BN_bin2bn(as_bytes(value.modulus).data(), static_cast<int>(value.modulus.size()), nullptr));
    const BnPtr e(BN_bin2bn(as_bytes(value.exponent).data(), static_cast<int>(value.exponent.size()), nullptr));
    const std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
    if (n == nullptr || e == nullptr || build == nullptr ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        throw std::bad_alloc();
    const std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    if (params == nullptr)
        throw std::bad_alloc();
    out = public_key_from("RSA", params.get());
    if (out == nullptr)
        return refuse(crypto_reason((what + " is not an RSA public key").c_str()));
    return {};
}

Result ec_key_value(const KeyInfoHints::EcKeyValue &value, std::size_t i, PkeyPtr &out) {
    const std::string what = numbered("ECKeyValue", i);
    const auto curve = std::ranges::find(kNamedCurves, std::string_view(value.curveUri), &NamedCurve::uri);
    if (curve == kNamedCurves.end())
        return refuse(what + ": unsupported NamedCurve '" + reason_text(value.curveUri) + "'");
    std::string point = value.publicKey;
    const std::array params = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(curve->group), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end(),
    };
    out = point.empty() ? nullptr : public_key_from("EC", params.data());
    if (out == nullptr)
        return refuse(what + ": PublicKey is not a point of " + std::string(curve->uri.substr(8)));
    return {};
}

bool same_bytes(const ASN1_OCTET_STRING *octets, const std::string &bytes) {
    return octets != nullptr && static_cast<std::size_t>(ASN1_STRING_length(octets)) == bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), ASN1_STRING_get0_data(octets),
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

bool same_serial(const BIGNUM *serial, const X509 *certificate) {
    const BnPtr own(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
    if (own == nullptr)
        throw std::bad_alloc();
    return BN_cmp(serial, own.get()) == 0;
}

// A KeyInfo certificate's subject as a reason shows it: the document chose it.
std::string subject_of(X509 *certificate) { return reason_text(one_line(X509_get_subject_name(certificate))); }

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

Result KeyInfo::read(const KeyInfoHints &hints, const KeySetParts *set) {
    if (hints.certificates.size() > kMaxKeyInfoCertificates)
        return refuse("more than " + std::to_string(kMaxKeyInfoCertificates) + " KeyInfo certificates");
    for (std::size_t i = 0; i < hints.certificates.size(); ++i) {
        X509Ptr certificate = decode_der_certificate(as_bytes(hints.certificates[i]));
        if (certificate == nullptr)
            return refuse(numbered("KeyInfo certificate", i) + " is not one DER X.509 certificate");
        (void)X509_check_purpose(certificate.get(), -1, 0);
        certificates_.push_back(std::move(certificate));
    }
    for (std::size_t i = 0; i < hints.rsaKeyValues.size(); ++i) {
        PkeyPtr key;
        if (Result r = rsa_key_value(hints.rsaKeyValues[i], i, key); !r.ok())
            return r;
        key_values_.push_back(std::move(key));
    }
    for (std::size_t i = 0; i < hints.ecKeyValues.size(); ++i) {
        PkeyPtr key;
        if (Result r = ec_key_value(hints.ecKeyValues[i], i, key); !r.ok())
            return r;
        key_values_.push_back(std::move(key));
    }

    // The certificates at hand an identifier can name.
    std::vector<X509 *> known;
    if (set != nullptr)
        for (const KeyParts &key : set->keys)
            if (key.certificate != nullptr)
                known.push_back(key.certificate.get());
    for (const X509Ptr &certificate : certificates_)
        known.push_back(certificate.get());
    const auto resolve = [&](std::string what, auto names) {
        Identifier identifier{std::move(what), {}};
        for (X509 *certificate : known)
            if (names(certificate))
                identifier.keys.push_back(X509_get0_pubkey(certificate));
        if (!identifier.keys.empty())
            identifiers_.push_back(std::move(identifier));
    };
    for (std::size_t i = 0; i < hints.issuerSerials.size(); ++i) {
        const NamePtr issuer = parse_name(hints.issuerSerials[i].issuer);
        const BnPtr serial = parse_serial(hints.issuerSerials[i].serial);
        if (issuer != nullptr && serial != nullptr)
            resolve(numbered("X509IssuerSerial", i), [&](X509 *c) {
                return X509_NAME_cmp(issuer.get(), X509_get_issuer_name(c)) == 0 && same_serial(serial.get(), c);
            });
    }
    for (std::size_t i = 0; i < hints.skis.size(); ++i)
        resolve(numbered("X509SKI", i),
                [&](X509 *c) { return same_bytes(X509_get0_subject_key_id(c), hints.skis[i]); });
    for (std::size_t i = 0; i < hints.subjectNames.size(); ++i)
        if (const NamePtr subject = parse_name(hints.subjectNames[i]))
            resolve(numbered("X509SubjectName", i),
                    [&](X509 *c) { return X509_NAME_cmp(subject.get(), X509_get_subject_name(c)) == 0; });

    for (const std::string &name : hints.keyNames)
        key_names_.emplace_back(trimmed(name));
    return {};
}

KeyInfo::Agreement KeyInfo::agree_key(const EVP_PKEY *key) const {
    Agreement a;
    for (std::size_t i = 0; i < key_values_.size(); ++i) {
        if (key == nullptr || EVP_PKEY_eq(key_values_[i].get(), key) != 1)
            return Agreement{false, a.named, -1, numbered("KeyValue", i) + " is another key"};
        a.named = true;
    }
    for (const Identifier &identifier : identifiers_) {
        const bool names_it = key != nullptr && std::ranges::any_of(identifier.keys, [&](const EVP_PKEY *k) {
                                  return EVP_PKEY_eq(k, key) == 1;
                              });
        if (!names_it)
            return Agreement{false, a.named, -1, identifier.what + " names a certificate of another key"};
        a.named = true;
    }
    return a;
}

bool KeyInfo::issued_by(X509 *subject, X509 *issuer) {
    const std::pair<const X509 *, const X509 *> pair(subject, issuer);
    if (const auto known = issued_.find(pair); known != issued_.end())
        return known->second;
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    const bool issued =
        X509_check_issued(issuer, subject) == X509_V_OK && key != nullptr && X509_verify(subject, key) == 1;
    issued_.emplace(pair, issued);
    return issued;
}

// Up from `start` by issuer name and signature, through the KeyInfo
// certificates and the set's intermediates, to a self-issued certificate or
// one whose issuer is not at hand; each certificate used once.
void KeyInfo::mark_chain(X509 *start, const std::vector<X509Ptr> &untrusted, std::vector<bool> &reached) {
    std::vector<X509 *> pool;
    for (const X509Ptr &certificate : certificates_)
        pool.push_back(certificate.get());
    for (const X509Ptr &certificate : untrusted)
        pool.push_back(certificate.get());
    std::vector<bool> used(pool.size(), false);
    X509 *current = start;
    for (std::size_t step = 0; step < pool.size(); ++step) {
        std::size_t found = pool.size();
        for (std::size_t p = 0; p < pool.size() && found == pool.size(); ++p)
            if (!used[p] && pool[p] != current && issued_by(current, pool[p]))
                found = p;
        if (found == pool.size())
            return;
        used[found] = true;
        if (found < certificates_.size())
            reached[found] = true;
        if ((X509_get_extension_flags(pool[found]) & EXFLAG_SI) != 0)
            return;
        current = pool[found];
    }
}

KeyInfo::Agreement KeyInfo::agree_pinned(const KeyParts &key, const std::vector<X509Ptr> &untrusted) {
    Agreement a = agree_key(key.pkey.get());
    if (!a.agrees)
        return a;
    if (key.certificate != nullptr) {
        const std::string cn = common_name(X509_get_subject_name(key.certificate.get()));
        for (const std::string &name : key_names_)
            if (name == key.facts.subject || (!cn.empty() && name == cn))
                a.named = true;
    }
    if (certificates_.empty())
        return a;
    if (key.kind == KeyKind::hmac)
        return Agreement{false, a.named, -1, "an HMAC key matches no KeyInfo certificate"};

    std::vector<bool> carrier(certificates_.size(), false);
    for (std::size_t j = 0; j < certificates_.size(); ++j) {
        X509 *certificate = certificates_[j].get();
        carrier[j] = key.certificate != nullptr ? X509_cmp(certificate, key.certificate.get()) == 0
                                                : EVP_PKEY_eq(X509_get0_pubkey(certificate), key.pkey.get()) == 1;
        if (carrier[j] && a.carrier < 0)
            a.carrier = static_cast<int>(j);
    }
    if (a.carrier < 0)
        return Agreement{false, a.named, -1,
                         key.certificate != nullptr
                             ? "no KeyInfo certificate is the pinned certificate '" + key.facts.subject + "'"
                             : std::string("no KeyInfo certificate carries the pinned public key")};
    a.named = true;

    std::vector<bool> reached(certificates_.size(), false);
    if (key.certificate != nullptr) {
        mark_chain(key.certificate.get(), untrusted, reached);
    } else {
        for (std::size_t j = 0; j < certificates_.size(); ++j)
            if (carrier[j])
                mark_chain(certificates_[j].get(), untrusted, reached);
    }
    for (std::size_t j = 0; j < certificates_.size(); ++j)
        if (!carrier[j] && !reached[j])
            return Agreement{false, true, -1,
                             numbered("KeyInfo certificate", j) + " ('" + subject_of(certificates_[j].get()) +
                                 "') is neither the key's certificate nor an issuer on its chain"};
    return a;
}

KeyInfo::Agreement KeyInfo::agree_leaf(std::size_t leaf) const {
    X509 *certificate = certificates_[leaf].get();
    Agreement a = agree_key(X509_get0_pubkey(certificate));
    if (!a.agrees)
        return a;
    const std::string subject = subject_of(certificate);
    const std::string cn = common_name(X509_get_subject_name(certificate));
    for (const std::string &name : key_names_)
        if (name == subject || (!cn.empty() && name == cn))
            a.named = true;
    a.carrier = static_cast<int>(leaf);
    return a;
}

Result KeyInfo::on_chain(std::size_t leaf, STACK_OF(X509) *chain) const {
    for (std::size_t j = 0; j < certificates_.size(); ++j) {
        if (j == leaf)
            continue;
        bool found = false;
        for (int k = 0; k < sk_X509_num(chain) && !found; ++k)
            found = X509_cmp(sk_X509_value(chain, k), certificates_[j].get()) == 0;
        if (!found)
            return Result{Status::certificate_mismatch,
                          numbered("KeyInfo certificate", j) + " ('" + subject_of(certificates_[j].get()) +
                              "') is not on the chain of the certificate that verified"};
    }
    return {};
}

} // namespace ordel::sigcrypto
