// The C wall of the key set: arguments checked, the last-error text emptied
// first, a refusal's reason (with the file's name) left in it; nothing is
// thrown here (the module's calls are noexcept, the handle is made without
// throwing).
#include "sig/key_set.h"

#include <climits>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "base/last_error.h"
#include "ordelsig.h"

namespace sc = ordel::sigcrypto;

sc::Result verify_with_key_set(const ORDSIG_KeySet &keys, const sc::KeyInfoHints &hints,
                               const sc::VerifyRequest &request, SigKeyReport *report) {
    sc::Verified v = sc::verify_with_keys(keys.keys, hints, request);
    SigKeyReport described;
    if (v.key_index >= 0 || v.under_ca) {
        described.index = v.key_index;
        described.name = std::move(v.key_name);
        described.fingerprint = std::move(v.fingerprint);
        described.chain = std::move(v.chain);
        described.hasValidity = v.not_before.has_value() && v.not_after.has_value();
        described.notBefore = v.not_before.value_or(0);
        described.notAfter = v.not_after.value_or(0);
        described.expired = v.expired;
        described.certificate = std::move(v.certificate_der);
        if (described.certificate.empty() && v.certificate_index >= 0 &&
            static_cast<size_t>(v.certificate_index) < hints.certificates.size())
            described.certificate = hints.certificates[static_cast<size_t>(v.certificate_index)];
    }
    *report = std::move(described);
    return std::move(v.result);
}

namespace {

// A refusal of the module as the header's code, its reason kept.
int refused(const sc::Result &r) {
    switch (r.status) {
    case sc::Status::out_of_memory: return out_of_memory_joined();
    case sc::Status::not_available: error_append("%s", r.reason.c_str()); return -ORDSIG_UNAVAILABLE_ERROR;
    case sc::Status::crypto_error: error_append("%s", r.reason.c_str()); return -INTERNAL_ERROR;
    default: error_append("%s", r.reason.c_str()); return -BAD_PARAM_ERROR;
    }
}

int added_or_refused(const sc::Result &r, std::size_t added) {
    if (!r.ok())
        return refused(r);
    return added > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(added);
}

bool key_format(int format, sc::KeyFormat *out) {
    switch (format) {
    case ORDSIG_KEY_CERTIFICATE: *out = sc::KeyFormat::certificate; return true;
    case ORDSIG_KEY_PUBLIC: *out = sc::KeyFormat::public_key; return true;
    case ORDSIG_KEY_HMAC_SECRET: *out = sc::KeyFormat::hmac_secret; return true;
    default: return false;
    }
}

int wrong(const char *what) {
    error_append("%s", what);
    return -BAD_PARAM_ERROR;
}

// The adders of trust material: one shape.
template <class Add>
int add_material(ORDSIG_KeySet *keys, const char *path, Add add) {
    error_clear();
    if (keys == nullptr || path == nullptr)
        return wrong("A key set and a path are needed");
    std::size_t added = 0;
    const sc::Result r = add(keys->keys, path, added);
    return added_or_refused(r, added);
}

}  // namespace

extern "C" {

ORDSIG_API int ORDSIG_NewKeySet(ORDSIG_KeySet **keys) {
    error_clear();
    if (keys == nullptr)
        return -BAD_PARAM_ERROR;
    *keys = new (std::nothrow) ORDSIG_KeySet;
    if (*keys == nullptr) {
        return out_of_memory_joined();
    }
    return 0;
}

ORDSIG_API void ORDSIG_FreeKeySet(ORDSIG_KeySet *keys) { delete keys; }

ORDSIG_API int ORDSIG_AddKeyFile(ORDSIG_KeySet *keys, const char *path, int format) {
    error_clear();
    sc::KeyFormat f;
    if (keys == nullptr || path == nullptr)
        return wrong("A key set and a path are needed");
    if (!key_format(format, &f))
        return wrong("Unknown key format (ORDSIG_KEY_CERTIFICATE, ORDSIG_KEY_PUBLIC, ORDSIG_KEY_HMAC_SECRET)");
    std::size_t added = 0;
    const sc::Result r = keys->keys.add_key_file(f, path, added);
    return added_or_refused(r, added);
}

ORDSIG_API int ORDSIG_AddKeyMemory(ORDSIG_KeySet *keys, const unsigned char *bytes, int count, int format) {
    error_clear();
    sc::KeyFormat f;
    if (keys == nullptr || count < 0 || (bytes == nullptr && count != 0))
        return wrong("A key set and bytes are needed");
    if (!key_format(format, &f))
        return wrong("Unknown key format (ORDSIG_KEY_CERTIFICATE, ORDSIG_KEY_PUBLIC, ORDSIG_KEY_HMAC_SECRET)");
    std::size_t added = 0;
    const std::span<const unsigned char> span(bytes, static_cast<std::size_t>(count));
    const sc::Result r = keys->keys.add_key_bytes(f, span, added);
    return added_or_refused(r, added);
}

ORDSIG_API int ORDSIG_LoadKeyFile(ORDSIG_KeySet **keys, const char *path, int format) {
    if (const int rc = ORDSIG_NewKeySet(keys); rc != 0)
        return rc;
    const int rc = ORDSIG_AddKeyFile(*keys, path, format);
    if (rc < 0) {
        ORDSIG_FreeKeySet(*keys);
        *keys = nullptr;
        return rc;
    }
    return 0;
}

ORDSIG_API int ORDSIG_AddTrustedCAs(ORDSIG_KeySet *keys, const char *path) {
    return add_material(keys, path, [](sc::KeySet &k, const char *p, std::size_t &n) { return k.add_trusted_cas(p, n); });
}

ORDSIG_API int ORDSIG_AddUntrusted(ORDSIG_KeySet *keys, const char *path) {
    return add_material(keys, path, [](sc::KeySet &k, const char *p, std::size_t &n) { return k.add_untrusted(p, n); });
}

ORDSIG_API int ORDSIG_AddCrl(ORDSIG_KeySet *keys, const char *path) {
    return add_material(keys, path, [](sc::KeySet &k, const char *p, std::size_t &n) { return k.add_crl(p, n); });
}

ORDSIG_API int ORDSIG_SetVerificationTime(ORDSIG_KeySet *keys, long long unixTime) {
    error_clear();
    if (keys == nullptr)
        return -BAD_PARAM_ERROR;
    if (unixTime < 0)
        return wrong("A verification time before 1970 is refused");
    keys->keys.set_verification_time(unixTime);
    return 0;
}

ORDSIG_API int ORDSIG_SetKeyFlags(ORDSIG_KeySet *keys, unsigned flags) {
    error_clear();
    if (keys == nullptr)
        return -BAD_PARAM_ERROR;
    static_assert(ORDSIG_KEYS_CHECK_PINNED_VALIDITY == sc::kCheckPinnedValidity);
    if ((flags & ~sc::kKnownKeyFlags) != 0)
        return wrong("Unknown key flags");
    keys->keys.set_flags(flags);
    return 0;
}

ORDSIG_API int ORDSIG_KeyCount(const ORDSIG_KeySet *keys) {
    error_clear();
    if (keys == nullptr)
        return -BAD_PARAM_ERROR;
    const std::size_t count = keys->keys.key_count();
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

ORDSIG_API int ORDSIG_SignatureValuesAvailable(void) {
    error_clear();
    return sc::signature_values_available() ? 1 : 0;
}

}  // extern "C"
