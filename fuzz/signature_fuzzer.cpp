// The signature layer on any document (a DTD allowed): every reference
// checked, the canonical SignedInfo through the buffer protocol, every
// signature verified with an HMAC key and with a P-256 public key. Properties:
// results are the header's; a valid signature has every reference ok; the
// recorded status is the returned one; a length query and the filled call
// agree.
#include <string>

#include "fuzz_support.h"
#include "ordelsig.h"

namespace {

// The keys of the corpus's signed seeds (made by xmlsec1 --sign).
constexpr char kHmacKey[] = "fuzz key";
constexpr char kEcPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAElDAlltwlCe08JkrizkCXffyUuHtR\n"
    "p6mQlrTi4sz6+ACyKoxJ1tfh92ffWNts5FEyfjH3R5oCgBelfCP5tZiH9A==\n"
    "-----END PUBLIC KEY-----\n";

struct Keys {
    ORDSIG_KeySet *hmac = nullptr;
    ORDSIG_KeySet *ec = nullptr;
    Keys() {
        (void)ORDSIG_NewKeySet(&hmac);
        (void)ORDSIG_NewKeySet(&ec);
        (void)ORDSIG_AddKeyMemory(hmac, reinterpret_cast<const unsigned char *>(kHmacKey), sizeof kHmacKey - 1,
                                   ORDSIG_KEY_HMAC_SECRET);
        (void)ORDSIG_AddKeyMemory(ec, reinterpret_cast<const unsigned char *>(kEcPublicKey),
                                   sizeof kEcPublicKey - 1, ORDSIG_KEY_PUBLIC);
    }
    ~Keys() {
        ORDSIG_FreeKeySet(hmac);
        ORDSIG_FreeKeySet(ec);
    }
};

long long number(const ORDSIG_Document *doc, int s, int r, int field) {
    long long v = 0;
    (void)ORDSIG_GetNumber(doc, s, r, field, &v);
    return v;
}

void check_signed_info(ORDSIG_Document *doc, int s) {
    const int n = ORDSIG_SignedInfo(nullptr, 0, doc, s);
    if (n < 0)
        return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    const int filled = ORDSIG_SignedInfo(text.data(), n, doc, s);
    FUZZ_CHECK(filled == n, "SignedInfo length %d, then %d", n, filled);
}

void verify(ORDSIG_Document *doc, int s, const ORDSIG_KeySet *key) {
    if (key == nullptr)
        return;
    const int rc = ORDSIG_VerifySignature(doc, s, key);
    FUZZ_CHECK(rc < 0 || ORDSIG_StatusName(rc) != nullptr, "status %d", rc);
    if (rc >= 0)
        FUZZ_CHECK(number(doc, s, 0, ORDSIG_SIG_STATUS) == rc, "recorded %lld, returned %d",
                   number(doc, s, 0, ORDSIG_SIG_STATUS), rc);
    if (rc != ORDSIG_OK) {
        FUZZ_CHECK(ORDSIG_SignedData(nullptr, 0, doc, s, 0) < 0, "signed data of a signature not valid");
        return;
    }
    const int refs = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_REFERENCES));
    FUZZ_CHECK(refs > 0, "a valid signature without references");
    for (int r = 0; r < refs; ++r)
        FUZZ_CHECK(number(doc, s, r, ORDSIG_REF_STATUS) == ORDSIG_OK, "valid, reference %d not ok",
                   r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Keys keys;
    if (size > (1u << 20))
        return 0;
    ORDSIG_Document *doc = nullptr;
    const ORDSIG_Options options{ORDSIG_OPT_ALLOW_DTD, 0, 0, 0};
    if (ORDSIG_OpenMemory(&doc, reinterpret_cast<const char *>(data), size, &options) != 0)
        return 0;
    const int count = ORDSIG_SignatureCount(doc);
    for (int s = 0; s < count; ++s) {
        const int refs = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_ALL_REFERENCES));
        for (int r = 0; r < refs; ++r) {
            const int rc = ORDSIG_CheckReference(doc, s, r, nullptr, nullptr);
            FUZZ_CHECK(rc < 0 || ORDSIG_StatusName(rc) != nullptr, "reference status %d", rc);
        }
        check_signed_info(doc, s);
        verify(doc, s, keys.hmac);
        verify(doc, s, keys.ec);
    }
    ORDSIG_Free(doc);
    return 0;
}
