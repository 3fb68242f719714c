// Provisional key set: each key tried in turn.
#include "sig/key_set.h"

#include <new>
#include <span>
#include <string>

#include "ordelcore/errors.h"
#include "ordelsig.h"

namespace sc = ordel::sigcrypto;

sc::Result verify_with_key_set(const ORDSIG_KeySet &keys, const sc::KeyInfoHints &hints,
                               const sc::VerifyRequest &request, SigKeyReport *report) {
    sc::Result last{sc::Status::invalid, "no key"};
    for (size_t i = 0; i < keys.keys.size(); ++i) {
        const sc::Key &key = keys.keys[i];
        sc::Result r;
        for (const std::string &der : hints.certificates) {
            r = sc::check_keyinfo_certificate(
                key, std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(der.data()), der.size()));
            if (!r.ok())
                break;
        }
        if (r.ok())
            r = sc::verify_signature_value(key, request);
        if (r.ok()) {
            report->index = static_cast<int>(i);
            report->name = "key " + std::to_string(i + 1);
            return r;
        }
        last = r;
    }
    return last;
}

namespace {

int no_memory() {
    error_append_text("Out of memory");
    return -PARSER_FAILED_ERROR;
}

int refused(const sc::Result &r) {
    if (r.status == sc::Status::out_of_memory)
        return no_memory();
    error_append_text(r.reason.c_str());
    return r.status == sc::Status::not_available ? -ORDSIG_UNAVAILABLE_ERROR : -BAD_PARAM_ERROR;
}

bool key_format(int format, sc::KeyFormat *out) {
    switch (format) {
    case ORDSIG_KEY_CERTIFICATE: *out = sc::KeyFormat::certificate; return true;
    case ORDSIG_KEY_PUBLIC: *out = sc::KeyFormat::public_key; return true;
    case ORDSIG_KEY_HMAC_SECRET: *out = sc::KeyFormat::hmac_secret; return true;
    default: return false;
    }
}

template <class Load>
int add_key(ORDSIG_KeySet *keys, Load load) {
    try {
        sc::Key key;
        const sc::Result r = load(key);
        if (!r.ok())
            return refused(r);
        keys->keys.push_back(std::move(key));
        return 1;
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
}

}  // namespace

extern "C" {

ORDSIG_API int ORDSIG_NewKeySet(ORDSIG_KeySet **keys) {
    error_clear();
    if (keys == nullptr)
        return -BAD_PARAM_ERROR;
    *keys = new (std::nothrow) ORDSIG_KeySet;
    return *keys != nullptr ? 0 : no_memory();
}

ORDSIG_API void ORDSIG_FreeKeySet(ORDSIG_KeySet *keys) { delete keys; }

ORDSIG_API int ORDSIG_AddKeyFile(ORDSIG_KeySet *keys, const char *path, int format) {
    error_clear();
    sc::KeyFormat f;
    if (keys == nullptr || path == nullptr || !key_format(format, &f))
        return -BAD_PARAM_ERROR;
    return add_key(keys, [&](sc::Key &k) { return sc::load_key_file(f, path, k); });
}

ORDSIG_API int ORDSIG_AddKeyMemory(ORDSIG_KeySet *keys, const unsigned char *bytes, int count, int format) {
    error_clear();
    sc::KeyFormat f;
    if (keys == nullptr || bytes == nullptr || count < 0 || !key_format(format, &f))
        return -BAD_PARAM_ERROR;
    const std::span<const unsigned char> span(bytes, static_cast<size_t>(count));
    return add_key(keys, [&](sc::Key &k) { return sc::load_key_bytes(f, span, k); });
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

ORDSIG_API int ORDSIG_AddTrustedCAs(ORDSIG_KeySet *, const char *) { error_clear(); return -BAD_PARAM_ERROR; }
ORDSIG_API int ORDSIG_AddUntrusted(ORDSIG_KeySet *, const char *) { error_clear(); return -BAD_PARAM_ERROR; }
ORDSIG_API int ORDSIG_AddCrl(ORDSIG_KeySet *, const char *) { error_clear(); return -BAD_PARAM_ERROR; }
ORDSIG_API int ORDSIG_SetVerificationTime(ORDSIG_KeySet *, long long) { error_clear(); return -BAD_PARAM_ERROR; }
ORDSIG_API int ORDSIG_SetKeyFlags(ORDSIG_KeySet *, unsigned) { error_clear(); return -BAD_PARAM_ERROR; }

ORDSIG_API int ORDSIG_KeyCount(const ORDSIG_KeySet *keys) {
    error_clear();
    return keys != nullptr ? static_cast<int>(keys->keys.size()) : -BAD_PARAM_ERROR;
}

ORDSIG_API int ORDSIG_SignatureValuesAvailable(void) {
    error_clear();
    return sc::signature_values_available() ? 1 : 0;
}

}  // extern "C"
