// Which trusted key a signature value is by: the pinned keys the KeyInfo
// does not contradict, then (under trusted CAs) the KeyInfo certificates
// whose chain libcrypto builds. Each key is tried once; the first that
// verifies and is trusted decides.
#include "sigcrypto/facts.h"
#include "sigcrypto/keyinfo.h"
#include "sigcrypto/verify.h"
#include "sigcrypto/wall.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <new>

namespace ordel::sigcrypto {
namespace {

struct StoreCtxFree {
    void operator()(X509_STORE_CTX *p) const noexcept { X509_STORE_CTX_free(p); }
};
struct StackFree {
    void operator()(STACK_OF(X509) *p) const noexcept { sk_X509_free(p); }
};
struct ChainFree {
    void operator()(STACK_OF(X509) *p) const noexcept { sk_X509_pop_free(p, X509_free); }
};

std::span<const unsigned char> as_bytes(const std::string &s) {
    return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

std::string date(std::optional<std::int64_t> time) {
    if (!time)
        return "?";
    std::time_t t = static_cast<std::time_t>(*time);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &t);
#else
    gmtime_r(&t, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The failures seen on the way, so that the one that says most is reported
// when no key verifies: a key that verified but was refused, then a value
// that verified under no key tried, then a KeyInfo that contradicted every
// key that fits, then a method that fits no key.
class Failures {
public:
    void refused(Verified v) {
        if (!refused_)
            refused_ = std::move(v);
    }
    void invalid(Result r) {
        if (tried_++ == 0)
            invalid_ = std::move(r);
    }
    void contradiction(std::string reason, bool named) {
        // A key the KeyInfo names says more about what went wrong than one
        // it does not mention.
        if (contradiction_.empty() || (named && !named_contradiction_)) {
            contradiction_ = std::move(reason);
            named_contradiction_ = named;
        }
    }
    void misfit(Result r) {
        if (misfit_.ok())
            misfit_ = std::move(r);
    }

    Verified verdict(const Method &method, Verified base, bool no_certificate_for_cas) {
        if (refused_)
            return std::move(*refused_);
        if (tried_ == 1)
            base.result = std::move(invalid_);
        else if (tried_ > 1)
            base.result = Result{Status::invalid, std::string(method.name) + " value does not verify with any of the " +
                                                      std::to_string(tried_) + " keys tried"};
        else if (!contradiction_.empty())
            base.result = Result{Status::certificate_mismatch, std::move(contradiction_)};
        else if (!misfit_.ok())
            base.result = std::move(misfit_);
        else if (no_certificate_for_cas)
            base.result = Result{Status::untrusted, "the KeyInfo holds no certificate to check under the trusted CAs"};
        else
            base.result = Result{Status::key_mismatch, std::string(method.name) + " fits no key of the set"};
        return base;
    }

private:
    std::optional<Verified> refused_;
    Result invalid_;
    int tried_ = 0;
    std::string contradiction_;
    bool named_contradiction_ = false;
    Result misfit_;
};

Verified pinned_result(const Verified &base, const KeyParts &key, std::size_t index, int carrier) {
    Verified v = base;
    v.key_index = static_cast<int>(index);
    v.certificate_index = carrier;
    const std::string n = std::to_string(index + 1);
    if (key.certificate != nullptr) {
        v.key_name = key.facts.subject.empty() ? "certificate " + n : key.facts.subject;
        v.certificate_der.assign(key.certificate_der.begin(), key.certificate_der.end());
        v.not_before = key.facts.not_before;
        v.not_after = key.facts.not_after;
        v.expired = outside_validity(key.facts, v.verification_time);
    } else {
        v.key_name = (key.kind == KeyKind::hmac ? "HMAC key " : "public key ") + n;
    }
    v.fingerprint = key.fingerprint;
    return v;
}

// A value under the set's CAs: the chain, then the leaf's key usage. The
// chain's subjects go to `v` when libcrypto built one.
Result check_chain(const KeySetParts &set, KeyInfo &info, std::size_t leaf, Verified &v) {
    X509 *certificate = info.certificates()[leaf].get();
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> context(X509_STORE_CTX_new());
    if (untrusted == nullptr || context == nullptr)
        throw std::bad_alloc();
    for (const X509Ptr &c : set.untrusted)
        if (sk_X509_push(untrusted.get(), c.get()) <= 0)
            throw std::bad_alloc();
    for (std::size_t j = 0; j < info.certificates().size(); ++j)
        if (j != leaf && sk_X509_push(untrusted.get(), info.certificates()[j].get()) <= 0)
            throw std::bad_alloc();
    if (X509_STORE_CTX_init(context.get(), set.store.get(), certificate, untrusted.get()) != 1)
        throw std::bad_alloc();
    X509_STORE_CTX_set_time(context.get(), 0, static_cast<std::time_t>(v.verification_time));
    if (set.crls != 0)
        X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_CRL_CHECK);

    const bool built = X509_verify_cert(context.get()) == 1;
    const std::unique_ptr<STACK_OF(X509), ChainFree> chain(X509_STORE_CTX_get1_chain(context.get()));
    if (!built) {
        const int error = X509_STORE_CTX_get_error(context.get());
        X509 *at = X509_STORE_CTX_get_current_cert(context.get());
        return Result{Status::untrusted, std::string("no chain to a trusted CA: ") +
                                             X509_verify_cert_error_string(error) + " (certificate '" +
                                             (at != nullptr ? reason_text(one_line(X509_get_subject_name(at))) : "?") + "')"};
    }
    if (chain != nullptr)
        for (int k = 0; k < sk_X509_num(chain.get()); ++k)
            v.chain.push_back(one_line(X509_get_subject_name(sk_X509_value(chain.get(), k))));

    // Without the extension any use is allowed (RFC 5280 4.2.1.3). Signing
    // certificates of documents often carry nonRepudiation alone.
    const std::uint32_t usage = X509_get_key_usage(certificate);
    if (usage != UINT32_MAX && (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) == 0)
        return Result{Status::untrusted, "the certificate '" + reason_text(v.key_name) +
                                             "' has a key usage without digitalSignature or nonRepudiation"};
    if (chain == nullptr)
        throw std::bad_alloc();
    return info.on_chain(leaf, chain.get());
}

Verified verify(const KeySet &keys, const KeyInfoHints &hints, const VerifyRequest &request) {
    Verified base;
    base.retrieval_method_ignored = hints.retrievalMethod;
    base.verification_time = keys.verification_time().value_or(static_cast<std::int64_t>(std::time(nullptr)));
    const auto fail = [&](Result r) {
        Verified v = base;
        v.result = std::move(r);
        return v;
    };
    const Method *method = find_method(request.method);
    if (method == nullptr)
        return fail(Result{Status::unsupported_method, "unsupported method: " + reason_text(request.method)});
    if (request.hmac_output_length && method->family != Family::hmac)
        return fail(Result{Status::bad_output_length,
                           "HMACOutputLength belongs to HMAC methods, not " + std::string(method->name)});
    unsigned hmac_bits = 0;
    if (method->family == Family::hmac)
        if (Result r = hmac_output_bits(*method, request.hmac_output_length, hmac_bits); !r.ok())
            return fail(std::move(r));
    if (keys.empty())
        return fail(Result{Status::key_error, "the key set holds no key and no trusted CA"});
    const KeySetParts &set = *keys.parts();

    const ErrorMark mark;
    KeyInfo info;
    if (Result r = info.read(hints, &set); !r.ok())
        return fail(std::move(r));

    Failures failures;
    struct Pick {
        std::size_t index;
        KeyInfo::Agreement agreement;
    };
    std::vector<Pick> picks;
    for (std::size_t i = 0; i < set.keys.size(); ++i) {
        if (Result fit = check_fit(*method, set.keys[i]); !fit.ok()) {
            failures.misfit(std::move(fit));
            continue;
        }
        KeyInfo::Agreement a = info.agree_pinned(set.keys[i], set.untrusted);
        if (!a.agrees)
            failures.contradiction(std::move(a.reason), a.named);
        else
            picks.push_back(Pick{i, std::move(a)});
    }
    std::stable_partition(picks.begin(), picks.end(), [](const Pick &p) { return p.agreement.named; });

    std::vector<const EVP_PKEY *> failed_keys;
    for (const Pick &pick : picks) {
        const KeyParts &key = set.keys[pick.index];
        Result r = verify_value(*method, key, hmac_bits, request);
        if (r.status == Status::invalid) {
            failures.invalid(std::move(r));
            if (key.pkey != nullptr)
                failed_keys.push_back(key.pkey.get());
            continue;
        }
        if (!r.ok())
            return fail(std::move(r));
        Verified v = pinned_result(base, key, pick.index, pick.agreement.carrier);
        if ((keys.flags() & kCheckPinnedValidity) != 0 && key.certificate != nullptr && v.expired) {
            v.result = Result{Status::key_error, "the pinned certificate '" + v.key_name + "' is outside its validity (" +
                                                     date(v.not_before) + " to " + date(v.not_after) + ") at " +
                                                     date(v.verification_time)};
            failures.refused(std::move(v));
            continue;
        }
        return v;
    }

    if (keys.has_trusted_cas()) {
        for (std::size_t j = 0; j < info.certificates().size(); ++j) {
            X509 *certificate = info.certificates()[j].get();
            // A pinned certificate was decided above.
            if (std::ranges::any_of(set.keys, [&](const KeyParts &k) {
                    return k.certificate != nullptr && X509_cmp(k.certificate.get(), certificate) == 0;
                }))
                continue;
            KeyParts leaf;
            leaf.pkey.reset(X509_get_pubkey(certificate));
            if (leaf.pkey == nullptr) {
                failures.misfit(Result{Status::key_mismatch, "the public key of KeyInfo certificate " +
                                                                 std::to_string(j + 1) + " does not decode"});
                continue;
            }
            Result fit = classify(leaf);
            if (fit.ok())
                fit = check_fit(*method, leaf);
            if (!fit.ok()) {
                failures.misfit(Result{Status::key_mismatch,
                                       "KeyInfo certificate " + std::to_string(j + 1) + ": " + fit.reason});
                continue;
            }
            // A key that failed above fails again.
            if (std::ranges::any_of(failed_keys, [&](const EVP_PKEY *k) { return EVP_PKEY_eq(k, leaf.pkey.get()) == 1; }))
                continue;
            KeyInfo::Agreement a = info.agree_leaf(j);
            if (!a.agrees) {
                failures.contradiction(std::move(a.reason), a.named);
                continue;
            }
            Result r = verify_value(*method, leaf, hmac_bits, request);
            if (r.status == Status::invalid) {
                failures.invalid(std::move(r));
                continue;
            }
            if (!r.ok())
                return fail(std::move(r));

            Verified v = base;
            v.certificate_index = static_cast<int>(j);
            v.under_ca = true;
            leaf.facts = certificate_facts(certificate);
            v.key_name = leaf.facts.subject.empty() ? "KeyInfo certificate " + std::to_string(j + 1) : leaf.facts.subject;
            v.fingerprint = fingerprint(as_bytes(hints.certificates[j]));
            v.certificate_der = hints.certificates[j];
            v.not_before = leaf.facts.not_before;
            v.not_after = leaf.facts.not_after;
            v.expired = outside_validity(leaf.facts, v.verification_time);
            if (Result chain = check_chain(set, info, j, v); !chain.ok()) {
                v.result = std::move(chain);
                failures.refused(std::move(v));
                continue;
            }
            return v;
        }
    }
    return failures.verdict(*method, std::move(base), keys.has_trusted_cas() && info.certificates().empty());
}

} // namespace

Verified verify_with_keys(const KeySet &keys, const KeyInfoHints &hints, const VerifyRequest &request) noexcept {
    return guarded([&] { return verify(keys, hints, request); });
}

} // namespace ordel::sigcrypto
