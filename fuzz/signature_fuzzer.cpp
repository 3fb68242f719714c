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
    ORDSIG_Key *hmac = nullptr;
    ORDSIG_Key *ec = nullptr;
    Keys() {
        (void)ORDSIG_LoadKeyMemory(&hmac, reinterpret_cast<const unsigned char *>(kHmacKey), sizeof kHmacKey - 1,
                                   ORDSIG_KEY_HMAC_SECRET);
        (void)ORDSIG_LoadKeyMemory(&ec, reinterpret_cast<const unsigned char *>(kEcPublicKey),
                                   sizeof kEcPublicKey - 1, ORDSIG_KEY_PUBLIC);
    }
    ~Keys() {
        ORDSIG_FreeKey(hmac);
        ORDSIG_FreeKey(ec);
    }
};

void check_signed_info(ORDSIG_Document *doc, int s) {
    const int n = ORDSIG_SignedInfo(nullptr, 0, doc, s);
    if (n < 0)
        return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    const int filled = ORDSIG_SignedInfo(text.data(), n, doc, s);
    FUZZ_CHECK(filled == n, "SignedInfo length %d, then %d", n, filled);
}

void verify(ORDSIG_Document *doc, int s, const ORDSIG_Key *key) {
    if (key == nullptr)
        return;
    const int rc = ORDSIG_VerifySignature(doc, s, key);
    FUZZ_CHECK(rc < 0 || rc <= ORDSIG_SIG_REFERENCE_FAILED, "status %d", rc);
    FUZZ_CHECK(ORDSIG_GetNumber(doc, s, 0, ORDSIG_SIG_STATUS) == (rc < 0 ? -1 : rc), "recorded %d, returned %d",
               ORDSIG_GetNumber(doc, s, 0, ORDSIG_SIG_STATUS), rc);
    if (rc != ORDSIG_SIG_VALID)
        return;
    const int refs = ORDSIG_GetNumber(doc, s, 0, ORDSIG_SIG_REFERENCES);
    FUZZ_CHECK(refs > 0, "a valid signature without references");
    for (int r = 0; r < refs; ++r)
        FUZZ_CHECK(ORDSIG_GetNumber(doc, s, r, ORDSIG_REF_STATUS) == ORDSIG_REF_OK, "valid, reference %d not ok",
                   r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Keys keys;
    if (size > (1u << 20))
        return 0;
    ORDSIG_Document *doc = nullptr;
    if (ORDSIG_OpenMemory(&doc, reinterpret_cast<const char *>(data), static_cast<int>(size),
                          ORDSIG_OPT_ALLOW_DTD) != 0)
        return 0;
    const int count = ORDSIG_SignatureCount(doc);
    for (int s = 0; s < count; ++s) {
        const int refs = ORDSIG_GetNumber(doc, s, 0, ORDSIG_SIG_REFERENCES);
        for (int r = 0; r < refs; ++r) {
            const int rc = ORDSIG_CheckReference(doc, s, r, nullptr, nullptr);
            FUZZ_CHECK(rc < 0 || rc <= ORDSIG_REF_NOT_FOUND, "reference status %d", rc);
        }
        check_signed_info(doc, s);
        verify(doc, s, keys.hmac);
        verify(doc, s, keys.ec);
    }
    ORDSIG_Free(doc);
    return 0;
}
