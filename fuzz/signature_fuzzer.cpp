// The signature layer on any document, opened twice: with the defaults (a
// DTD allowed) and with tight limits, SAML's profile and SHA-1 refused, so
// that small inputs reach the limits and the policies, and nothing made in
// the first pass (every run in the second). Every reference is
// checked, the canonical SignedInfo goes through the buffer protocol, and
// every signature is verified with one key set holding an HMAC key and a
// P-256 public key. Properties: statuses are within their range and named;
// the recorded status is the returned one; a reason is given exactly when
// the status is not ok; without keys there is no verdict; the verified data
// are refused until a verification gave ok, and then they are the bytes the
// reference check hashed, and they hash to its computed digest; and what
// the first pass makes on the way is what runs of their own make.
#include <cstring>
#include <string>
#include <string_view>

#include "digest/base64.h"
#include "digest/digest.h"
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

// Bounds the work of one input: a mutated document may hold many
// signatures, each with up to the limit of references.
constexpr int kMaxSignatures = 8;

struct Keys {
    ORDSIG_KeySet *set = nullptr;
    ORDSIG_KeySet *empty = nullptr;
    Keys() {
        FUZZ_CHECK(ORDSIG_NewKeySet(&set) == 0 && ORDSIG_NewKeySet(&empty) == 0, "key sets");
        FUZZ_CHECK(ORDSIG_AddKeyMemory(set, reinterpret_cast<const unsigned char *>(kHmacKey), sizeof kHmacKey - 1,
                                       ORDSIG_KEY_HMAC_SECRET) == 1,
                   "the HMAC key");
        // A build without libcrypto has no public keys (nor values to check).
        const int ec = ORDSIG_AddKeyMemory(set, reinterpret_cast<const unsigned char *>(kEcPublicKey),
                                           sizeof kEcPublicKey - 1, ORDSIG_KEY_PUBLIC);
        FUZZ_CHECK(ec == 1 || ec == -ORDSIG_UNAVAILABLE_ERROR, "the EC key: %d", ec);
    }
    ~Keys() {
        ORDSIG_FreeKeySet(set);
        ORDSIG_FreeKeySet(empty);
    }
};

bool is_status(int rc) { return rc >= ORDSIG_OK && rc <= ORDSIG_SIGNS_NOTHING; }

long long number(const ORDSIG_Document *doc, int s, int r, int field) {
    long long value = -1;
    const int rc = ORDSIG_GetNumber(doc, s, r, field, &value);
    FUZZ_CHECK(rc == 0 || rc == 1, "field %#x of %d/%d: %d", field, s, r, rc);
    FUZZ_CHECK(rc == 1 || value == 0, "absent field %#x set to %lld", field, value);
    return value;
}

std::string text(const ORDSIG_Document *doc, int s, int r, int field) {
    const int n = ORDSIG_GetText(nullptr, 0, doc, s, r, field);
    FUZZ_CHECK(n >= 0 || n == -PARSER_FAILED_ERROR, "text field %#x: %d", field, n);
    if (n <= 0)
        return "";
    std::string t(static_cast<size_t>(n) + 1, '\0');
    FUZZ_CHECK(ORDSIG_GetText(t.data(), n, doc, s, r, field) == n, "text field %#x length", field);
    t.resize(static_cast<size_t>(n));
    return t;
}

int append(void *user, const char *bytes, size_t count) {
    static_cast<std::string *>(user)->append(bytes, count);
    return 0;
}

// The digest of a DigestMethod this layer computes, base64; "" for another.
std::string digest_base64(const std::string &method, const std::string &bytes) {
    static constexpr struct {
        std::string_view uri;
        DigestKind kind;
    } kMethods[] = {
        {"http://www.w3.org/2000/09/xmldsig#sha1", DigestKind::Sha1},
        {"http://www.w3.org/2001/04/xmldsig-more#sha224", DigestKind::Sha224},
        {"http://www.w3.org/2001/04/xmlenc#sha256", DigestKind::Sha256},
        {"http://www.w3.org/2001/04/xmldsig-more#sha384", DigestKind::Sha384},
        {"http://www.w3.org/2001/04/xmlenc#sha512", DigestKind::Sha512},
    };
    for (const auto &m : kMethods) {
        if (m.uri != method)
            continue;
        DigestContext ctx;
        digest_init(&ctx, m.kind);
        digest_update(&ctx, bytes.data(), bytes.size());
        unsigned char out[DIGEST_MAX_SIZE];
        const int n = digest_final(out, &ctx);
        char b64[2 * DIGEST_MAX_SIZE];
        const int len = base64_encode(b64, out, n, static_cast<int>(sizeof b64));
        return std::string(b64, static_cast<size_t>(len > 0 ? len : 0));
    }
    return "";
}

void check_signed_info(ORDSIG_Document *doc, int s) {
    const int n = ORDSIG_SignedInfo(nullptr, 0, doc, s);
    if (n < 0)
        return;
    std::string bytes;
    FUZZ_CHECK(ORDSIG_WriteSignedInfo(doc, s, append, &bytes) == 0, "SignedInfo by the write form");
    FUZZ_CHECK(bytes.size() == static_cast<size_t>(n), "SignedInfo length %d, written %zu", n, bytes.size());
    if (n > 0) {
        std::string small(static_cast<size_t>(n), '\0');
        FUZZ_CHECK(ORDSIG_SignedInfo(small.data(), n - 1, doc, s) == -SHORT_BUF_ERROR, "SignedInfo short buffer");
    }
    std::string filled(static_cast<size_t>(n) + 1, '\0');
    FUZZ_CHECK(ORDSIG_SignedInfo(filled.data(), n, doc, s) == n, "SignedInfo filled length");
    FUZZ_CHECK(std::memcmp(filled.data(), bytes.data(), static_cast<size_t>(n)) == 0, "SignedInfo bytes");
}

// The verified data of reference r, or the refusal: only for a signature
// verified ok, and for a Manifest's reference only once it checked ok.
void check_signed_data(ORDSIG_Document *doc, int s, int r, bool verified) {
    const int n = ORDSIG_SignedData(nullptr, 0, doc, s, r);
    const bool manifest = number(doc, s, r, ORDSIG_REF_MANIFEST) != 0;
    const bool allowed = verified && (!manifest || number(doc, s, r, ORDSIG_REF_STATUS) == ORDSIG_OK);
    if (!allowed) {
        FUZZ_CHECK(n == -ORDSIG_NOT_VERIFIED_ERROR, "signed data of %d/%d without a verification: %d", s, r, n);
        return;
    }
    FUZZ_CHECK(n >= 0 || n == -PARSER_FAILED_ERROR, "signed data of %d/%d after ok: %d", s, r, n);
    if (n < 0)
        return;
    std::string data(static_cast<size_t>(n), '\0');
    FUZZ_CHECK(ORDSIG_SignedData(reinterpret_cast<unsigned char *>(data.data()), n, doc, s, r) == n,
               "signed data filled length");
    std::string written;
    FUZZ_CHECK(ORDSIG_WriteSignedData(doc, s, r, append, &written) == 0 && written == data,
               "signed data by the write form");
    // The bytes the diagnosis hashes, and its digest.
    std::string hashed;
    FUZZ_CHECK(ORDSIG_CheckReference(doc, s, r, append, &hashed) == ORDSIG_OK, "verified, reference %d not ok", r);
    FUZZ_CHECK(hashed == data, "signed data of %d/%d differ from the bytes hashed", s, r);
    const std::string digest = digest_base64(text(doc, s, r, ORDSIG_REF_DIGEST_METHOD), data);
    const std::string computed = text(doc, s, r, ORDSIG_REF_COMPUTED_DIGEST);
    FUZZ_CHECK(digest.empty() || digest == computed, "signed data hash to %s, computed %s", digest.c_str(),
               computed.c_str());
}

void verify(ORDSIG_Document *doc, int s, const Keys &keys) {
    FUZZ_CHECK(ORDSIG_VerifySignature(doc, s, nullptr) == -BAD_PARAM_ERROR, "a verdict without keys");
    FUZZ_CHECK(ORDSIG_VerifySignature(doc, s, keys.empty) == -BAD_PARAM_ERROR, "a verdict with no key");
    const int rc = ORDSIG_VerifySignature(doc, s, keys.set);
    FUZZ_CHECK(is_status(rc) || rc == -PARSER_FAILED_ERROR || rc == -ORDSIG_UNAVAILABLE_ERROR || rc == -999,
               "verification result %d", rc);
    if (rc < 0)
        return;
    FUZZ_CHECK(ORDSIG_StatusName(rc) != nullptr, "status %d without a name", rc);
    FUZZ_CHECK(number(doc, s, 0, ORDSIG_SIG_STATUS) == rc, "recorded %lld, returned %d",
               number(doc, s, 0, ORDSIG_SIG_STATUS), rc);
    FUZZ_CHECK(text(doc, s, 0, ORDSIG_SIG_REASON).empty() == (rc == ORDSIG_OK), "status %d, reason \"%s\"", rc,
               text(doc, s, 0, ORDSIG_SIG_REASON).c_str());
    const int refs = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_REFERENCES));
    const int all = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_ALL_REFERENCES));
    FUZZ_CHECK(rc != ORDSIG_OK || refs > 0, "a valid signature without references");
    for (int r = 0; r < refs; ++r) {
        const long long status = number(doc, s, r, ORDSIG_REF_STATUS);
        FUZZ_CHECK(rc != ORDSIG_OK || status == ORDSIG_OK, "valid, reference %d is %lld", r, status);
    }
    for (int r = 0; r < all; ++r)
        check_signed_data(doc, s, r, rc == ORDSIG_OK);
}

void check_document(std::string_view xml, const ORDSIG_Options &options, const Keys &keys) {
    ORDSIG_Document *doc = nullptr;
    const int opened = ORDSIG_OpenMemory(&doc, xml.data(), xml.size(), &options);
    FUZZ_CHECK(opened == 0 || opened == -BAD_XML_ERROR || opened == -PARSER_FAILED_ERROR, "open: %d", opened);
    if (opened != 0)
        return;
    const int count = ORDSIG_SignatureCount(doc);
    FUZZ_CHECK(count >= 0, "signature count %d", count);
    for (int s = 0; s < count && s < kMaxSignatures; ++s) {
        // The Open checks the structure and the limits: no other status
        // before a check.
        const long long before = number(doc, s, 0, ORDSIG_SIG_STATUS);
        FUZZ_CHECK(before == ORDSIG_NOT_CHECKED || before == ORDSIG_MALFORMED || before == ORDSIG_LIMIT,
                   "status %lld before any check", before);
        const int refs = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_REFERENCES));
        const int all = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_ALL_REFERENCES));
        FUZZ_CHECK(refs >= 0 && all >= refs, "references %d of %d", refs, all);
        for (int r = 0; r < all; ++r) {
            check_signed_data(doc, s, r, false);
            const int rc = ORDSIG_CheckReference(doc, s, r, nullptr, nullptr);
            FUZZ_CHECK(is_status(rc) || rc == -PARSER_FAILED_ERROR, "reference status %d", rc);
            if (rc >= 0) {
                FUZZ_CHECK(number(doc, s, r, ORDSIG_REF_STATUS) == rc, "reference recorded %lld, returned %d",
                           number(doc, s, r, ORDSIG_REF_STATUS), rc);
                FUZZ_CHECK(text(doc, s, r, ORDSIG_REF_REASON).empty() == (rc == ORDSIG_OK),
                           "reference status %d, reason \"%s\"", rc, text(doc, s, r, ORDSIG_REF_REASON).c_str());
            }
            // A reference check is a diagnosis: still no signed data.
            check_signed_data(doc, s, r, false);
        }
        check_signed_info(doc, s);
        verify(doc, s, keys);
    }
    ORDSIG_Free(doc);
}

// The forms the first pass makes on the way are those of runs of their own:
// with and without them, every reference checks to the same status and
// digest, and each SignedInfo has the same bytes.
void compare_passes(std::string_view xml) {
    const ORDSIG_Options made{ORDSIG_OPT_ALLOW_DTD, 0, 0, 0};
    const ORDSIG_Options later{ORDSIG_OPT_ALLOW_DTD | ORDSIG_OPT_TWO_PASSES, 0, 0, 0};
    ORDSIG_Document *one = nullptr, *two = nullptr;
    const int a = ORDSIG_OpenMemory(&one, xml.data(), xml.size(), &made);
    const int b = ORDSIG_OpenMemory(&two, xml.data(), xml.size(), &later);
    FUZZ_CHECK(a == b, "open %d with the first pass's forms, %d without", a, b);
    const int count = a == 0 ? ORDSIG_SignatureCount(one) : 0;
    FUZZ_CHECK(a != 0 || count == ORDSIG_SignatureCount(two), "signature counts differ");
    for (int s = 0; s < count && s < kMaxSignatures; ++s) {
        const int all = static_cast<int>(number(one, s, 0, ORDSIG_SIG_ALL_REFERENCES));
        for (int r = 0; r < all; ++r) {
            const int x = ORDSIG_CheckReference(one, s, r, nullptr, nullptr);
            const int y = ORDSIG_CheckReference(two, s, r, nullptr, nullptr);
            FUZZ_CHECK(x == y, "reference %d/%d: %d with the first pass's forms, %d without", s, r, x, y);
            FUZZ_CHECK(x < 0 || text(one, s, r, ORDSIG_REF_COMPUTED_DIGEST) == text(two, s, r, ORDSIG_REF_COMPUTED_DIGEST),
                       "reference %d/%d: the digests differ", s, r);
        }
        std::string first, own;
        const int x = ORDSIG_WriteSignedInfo(one, s, append, &first);
        const int y = ORDSIG_WriteSignedInfo(two, s, append, &own);
        FUZZ_CHECK(x == y && first == own, "SignedInfo %d: %d and %d, the bytes %s", s, x, y,
                   first == own ? "alike" : "differ");
    }
    ORDSIG_Free(one);
    ORDSIG_Free(two);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Keys keys;
    if (size > (1u << 20))
        return 0;
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    check_document(xml, ORDSIG_Options{ORDSIG_OPT_ALLOW_DTD, 0, 0, 0}, keys);
    check_document(xml,
                   ORDSIG_Options{ORDSIG_OPT_ALLOW_DTD | ORDSIG_OPT_SAML_PROFILE | ORDSIG_OPT_REFUSE_SHA1 |
                                      ORDSIG_OPT_TWO_PASSES,
                                  16, 1, 1},
                   keys);
    compare_passes(xml);
    return 0;
}
