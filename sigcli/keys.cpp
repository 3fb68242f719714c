#include "keys.h"

namespace ordelsig_cli {

std::string last_error() {
    const int n = ORDSIG_LastError(nullptr, 0);
    if (n <= 0)
        return "no reason given";
    std::string text(static_cast<size_t>(n), '\0');
    if (ORDSIG_LastError(text.data(), n) < 0)
        return "no reason given";
    return text;
}

KeySetPtr load_keys(const Options &o, std::string *error) {
    if (!o.keyed())
        return nullptr;
    if (!ORDSIG_SignatureValuesAvailable()) {
        *error = "this build checks no signature value (it was built without libcrypto)";
        return nullptr;
    }
    ORDSIG_KeySet *raw = nullptr;
    if (ORDSIG_NewKeySet(&raw) < 0) {
        *error = last_error();
        return nullptr;
    }
    KeySetPtr keys(raw);
    for (const TrustSource &t : o.trust) {
        int rc = 0;
        switch (t.kind) {
        case TrustKind::certificate: rc = ORDSIG_AddKeyFile(raw, t.path, ORDSIG_KEY_CERTIFICATE); break;
        case TrustKind::publicKey: rc = ORDSIG_AddKeyFile(raw, t.path, ORDSIG_KEY_PUBLIC); break;
        case TrustKind::hmacKey: rc = ORDSIG_AddKeyFile(raw, t.path, ORDSIG_KEY_HMAC_SECRET); break;
        case TrustKind::trustedCa: rc = ORDSIG_AddTrustedCAs(raw, t.path); break;
        case TrustKind::untrusted: rc = ORDSIG_AddUntrusted(raw, t.path); break;
        case TrustKind::crl: rc = ORDSIG_AddCrl(raw, t.path); break;
        }
        if (rc < 0) {
            *error = last_error();
            return nullptr;
        }
        // A CA folder or bundle without a certificate trusts nothing: a
        // mistyped path must not pass for a trust setting.
        if (rc == 0 && t.kind != TrustKind::crl && t.kind != TrustKind::untrusted) {
            *error = std::string("'") + t.path + "' holds no certificate or key";
            return nullptr;
        }
    }
    if (o.hasTime && ORDSIG_SetVerificationTime(raw, o.time) < 0) {
        *error = last_error();
        return nullptr;
    }
    if (o.checkPinnedValidity && ORDSIG_SetKeyFlags(raw, ORDSIG_KEYS_CHECK_PINNED_VALIDITY) < 0) {
        *error = last_error();
        return nullptr;
    }
    return keys;
}

}  // namespace ordelsig_cli
