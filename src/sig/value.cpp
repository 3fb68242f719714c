// A signature checked as a whole: its structure and the caller's policy,
// the value over its canonical SignedInfo with a trusted key (src/sigcrypto
// does the cryptography), then every reference. Core validation needs both;
// the value comes first because it is cheap and a wrong value must not cost
// a pass over a large document per reference.
#include <new>
#include <span>
#include <string>

#include "digest/base64.h"
#include "ordelcore.h"
#include "base/last_error.h"
#include "ordelsig.h"
#include "digest/digest.h"
#include "sig/key_set.h"
#include "sig/structure.h"
#include "sig/model.h"
#include "sigcrypto/signature_value.h"
#include "sigcrypto/wall.h"
#include "sig/collector.h"

namespace sc = ordel::sigcrypto;

namespace {

// The span borrows the string's storage, so the string has to outlive it and stay unmodified while
// the span is in use.
std::span<const unsigned char> as_bytes(const std::string &s) {
    return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

int record(SigSignature &s, int status, std::string reason) {
    s.reason = std::move(reason);
    return s.status = status;
}

// A module outcome that is not about this signature becomes an error of the
// call; any other one a status.
int from_module(SigSignature &s, const sc::Result &r) {
    switch (r.status) {
    case sc::Status::valid: return record(s, ORDSIG_OK, "");
    case sc::Status::invalid: return record(s, ORDSIG_INVALID, r.reason);
    case sc::Status::unsupported_method: return record(s, ORDSIG_UNSUPPORTED, r.reason);
    case sc::Status::untrusted: return record(s, ORDSIG_UNTRUSTED, r.reason);
    case sc::Status::key_mismatch:
    case sc::Status::bad_output_length:
    case sc::Status::certificate_mismatch:
    // The caller's keys were usable when loaded: what cannot be read is the
    // document's certificate.
    case sc::Status::key_error: return record(s, ORDSIG_KEY_REFUSED, r.reason);
    case sc::Status::not_available:
        error_append("%s", r.reason.c_str());
        return -ORDSIG_UNAVAILABLE_ERROR;
    case sc::Status::out_of_memory:
        return out_of_memory_joined();
    case sc::Status::crypto_error: break;
    }
    error_append("%s", r.reason.c_str());
    return -INTERNAL_ERROR;
}

// SAML core 5.4: one Reference, to the element that holds the Signature (or
// the whole document when that is the document element), transformed by
// enveloped-signature and exclusive canonicalization only. Empty when the
// signature keeps to it, else why not.
std::string saml_profile_breach(const SigDocument &doc, const SigSignature &s) {
    if (s.signedInfoReferences != 1)
        return "the SAML profile takes exactly one Reference, not " + std::to_string(s.signedInfoReferences);
    const SigReference &r = s.references[0];
    if (!r.hasUri)
        return "the SAML profile takes a Reference with a URI";
    if (r.uri.empty()) {
        if (s.parentOrdinal != doc.root.ordinal)
            return "the SAML profile takes URI \"\" only for a Signature in the document element";
    } else {
        const std::optional<IdTable::Entry> found =
            r.uri[0] == '#' ? doc.ids.find(std::string_view(r.uri).substr(1)) : std::nullopt;
        if (!found || found->elements != 1 || found->ordinal != s.parentOrdinal)
            return "the SAML profile takes a Reference to the element that holds the Signature, not \"" +
                   sc::reason_text(r.uri) + "\"";
    }
    for (const SigTransform &t : r.transforms)
        if (t.algorithm != ENVELOPED_SIGNATURE && t.algorithm != EXC_C14N && t.algorithm != EXC_C14N_WITH_COMMENTS)
            return "the SAML profile does not take the transform \"" + sc::reason_text(t.algorithm) + "\"";
    return {};
}

bool refuses_sha1(const SigDocument &doc, const SigSignature &s) {
    if ((doc.flags & ORDSIG_OPT_REFUSE_SHA1) == 0)
        return false;
    if (uses_sha1(s.signatureMethod))
        return true;
    for (int i = 0; i < s.signedInfoReferences; ++i)
        if (uses_sha1(s.references[static_cast<size_t>(i)].digestMethod))
            return true;
    return false;
}

std::string reference_failure(int index, const SigReference &r) {
    return "reference " + std::to_string(index + 1) + " (URI \"" + sc::reason_text(r.uri) + "\"): " +
           (r.reason.empty() ? std::string(ORDSIG_StatusName(r.status)) : r.reason);
}

std::span<const unsigned char> bytes_of(const std::string &s) {
    return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// A XAdES signature's signed properties: covered by a SignedProperties
// reference of this SignedInfo that checked ok, and, where they name the
// signing certificate, naming the one that verified (its digest, and its
// issuer and serial where given). Empty when they hold, else why not; the
// status for it in *status.
std::string xades_breach(const SigSignature &s, int *status) {
    const SigXades &x = s.xades;
    bool covered = false;
    for (int i = 0; i < s.signedInfoReferences && !covered; ++i) {
        const SigReference &r = s.references[static_cast<size_t>(i)];
        covered = r.type == XADES_SIGNED_PROPERTIES_TYPE && r.status == ORDSIG_OK &&
                  r.covered.ordinal == x.signedPropertiesOrdinal;
    }
    *status = ORDSIG_REFERENCE_FAILED;
    if (!covered)
        return "the XAdES SignedProperties are not covered by a SignedProperties reference";
    if (!x.hasSigningCertificate)
        return {};
    *status = ORDSIG_KEY_REFUSED;
    if (s.key.certificate.empty())
        return "the XAdES SigningCertificate names a certificate, and the key that verified has none";
    for (const XadesCert &c : x.certs) {
        const DigestAlgorithm *digest = find_digest(c.digestMethod);
        std::string stated;
        if (digest == nullptr || !base64_decode(c.digestValue, &stated))
            continue;
        DigestContext context;
        digest_init(&context, digest->kind);
        digest_update(&context, s.key.certificate.data(), s.key.certificate.size());
        unsigned char value[DIGEST_MAX_SIZE];
        const int size = digest_final(value, &context);
        if (stated != std::string_view(reinterpret_cast<const char *>(value), static_cast<size_t>(size)))
            continue;
        sc::Result named;
        if (!c.issuerSerialV2.empty()) {
            std::string der;
            if (!base64_decode(c.issuerSerialV2, &der))
                return "the XAdES IssuerSerialV2 is not base64";
            named = sc::issuer_serial_v2_matches(bytes_of(s.key.certificate), bytes_of(der));
        } else if (!c.issuerName.empty() || !c.serial.empty()) {
            named = sc::issuer_serial_matches(bytes_of(s.key.certificate), c.issuerName, c.serial);
        }
        if (named.ok())
            return {};
        if (named.status == sc::Status::out_of_memory)
            throw std::bad_alloc();
        return named.reason;
    }
    return "the XAdES SigningCertificate does not name the certificate that verified";
}

}  // namespace

int sig_write_signed_info(const SigDocument &doc, int sig, BytesFn write, void *user) {
    const SigSignature &s = doc.signatures[static_cast<size_t>(sig)];
    const C14nAlgorithm *method = find_c14n(s.c14nMethod);
    if (method == nullptr || s.signedInfoOrdinal == 0) {
        error_append("Canonicalization method '%s' not supported", sc::reason_text(s.c14nMethod).c_str());
        return -BAD_FLAG_ERROR;
    }
    C14nChoice choice;
    choice.exclusive = method->exclusive;
    choice.withComments = method->withComments;
    choice.version11 = method->version11;
    if (method->exclusive && !s.c14nPrefixes.empty())
        choice.prefixList = s.c14nPrefixes.c_str();
    // Made by the scan already, when it could tell.
    if (const std::string *bytes = doc.speculated_bytes(s.signedInfoOrdinal, 0, choice))
        return bytes->empty() || write(user, bytes->data(), bytes->size()) ? 0 : -WRITE_ERROR;
    return sig_canonicalize(doc, s.signedInfoOrdinal, 0, choice, write, user);
}

int sig_verify_signature(SigDocument *doc, int sig, const ORDSIG_KeySet &keys) {
    SigSignature &s = doc->signatures[static_cast<size_t>(sig)];
    s.verified = false;
    s.key = SigKeyReport{};
    for (SigReference &r : s.references) {
        r.status = ORDSIG_NOT_CHECKED;
        r.reason.clear();
        r.kept = false;
        r.keptBytes.clear();
    }
    if (s.refusal != 0)
        return record(s, s.refusal, s.refusalReason);
    if (refuses_sha1(*doc, s))
        return record(s, ORDSIG_POLICY, "SHA-1 refused");
    if ((doc->flags & ORDSIG_OPT_SAML_PROFILE) != 0)
        if (std::string breach = saml_profile_breach(*doc, s); !breach.empty())
            return record(s, ORDSIG_POLICY, std::move(breach));
    if (find_c14n(s.c14nMethod) == nullptr)
        return record(s, ORDSIG_UNSUPPORTED, "unsupported canonicalization method \"" + sc::reason_text(s.c14nMethod) + "\"");

    s.keyInfo.certificates.clear();
    for (const std::string &text : s.certificates) {
        std::string der;
        if (!base64_decode(text, &der))
            return record(s, ORDSIG_KEY_REFUSED, "a KeyInfo certificate is not base64");
        s.keyInfo.certificates.push_back(std::move(der));
    }
    std::string value;
    if (!base64_decode(s.signatureValue, &value))
        return record(s, ORDSIG_INVALID, "SignatureValue is not base64");
    Collector signedInfo;
    if (const int rc = sig_write_signed_info(*doc, sig, collect, &signedInfo); rc < 0) {
        if (signedInfo.noMemory) {
            error_clear();
            return out_of_memory_joined();
        }
        return rc;
    }
    sc::VerifyRequest request;
    request.method = s.signatureMethod;
    request.signed_info = as_bytes(signedInfo.bytes);
    request.value = as_bytes(value);
    if (s.hasHmacOutput)
        request.hmac_output_length = s.hmacOutputText;
    if (const sc::Result r = verify_with_key_set(keys, s.keyInfo, request, &s.key); !r.ok())
        return from_module(s, r);

    // The value is good: every reference is checked and recorded (those in
    // the document share their passes); the first that is not ok decides.
    if (const int rc = sig_check_references(doc, sig, s.signedInfoReferences,
                                            (doc->flags & ORDSIG_OPT_KEEP_SIGNED_DATA) != 0);
        rc < 0)
        return rc;
    int failed = -1;
    for (int i = 0; i < s.signedInfoReferences && failed < 0; ++i)
        if (s.references[static_cast<size_t>(i)].status != ORDSIG_OK)
            failed = i;
    if (failed >= 0)
        return record(s, ORDSIG_REFERENCE_FAILED, reference_failure(failed, s.references[static_cast<size_t>(failed)]));
    if (s.xades.signedPropertiesOrdinal != 0) {
        int status = 0;
        if (std::string breach = xades_breach(s, &status); !breach.empty())
            return record(s, status, std::move(breach));
    }
    s.verified = true;
    return record(s, ORDSIG_OK, "");
}
