// A signature checked as a whole: the value over its canonical SignedInfo
// with the caller's key (src/sigcrypto does the cryptography), then every
// reference. Core validation needs both; the value comes first because it is
// cheap and a wrong key should not cost a pass over a large document.
#include <span>
#include <string>

#include "ordelcore.h"
#include "ordelcore/errors.h"
#include "ordelsig.h"
#include "sig/model.h"
#include "sigcrypto/signature_value.h"
#include "sigcrypto/wall.h"

namespace sc = ordel::sigcrypto;

namespace {

// The span borrows the string's storage, so the string has to outlive it and stay unmodified while
// the span is in use.
std::span<const unsigned char> as_bytes(const std::string &s) {
    return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// Returns the status it stores, so a caller can end with one return statement. Errors of the call
// bypass this function, which leaves the signature's status at the -1 that sig_verify_signature
// set.
int settle(SigSignature &s, int status, std::string reason) {
    s.reason = std::move(reason);
    return s.status = status;
}

// A module outcome that is not about this signature becomes an error of the
// call; any other one a status.
int from_module(SigSignature &s, const sc::Result &r) {
    switch (r.status) {
    case sc::Status::valid: return settle(s, ORDSIG_SIG_VALID, "");
    case sc::Status::invalid: return settle(s, ORDSIG_SIG_INVALID, r.reason);
    case sc::Status::unsupported_method: return settle(s, ORDSIG_SIG_UNSUPPORTED, r.reason);
    case sc::Status::key_mismatch:
    case sc::Status::bad_output_length:
    case sc::Status::certificate_mismatch:
    // The caller's key was usable when loaded: what cannot be read is the
    // document's certificate.
    case sc::Status::key_error: return settle(s, ORDSIG_SIG_KEY_REFUSED, r.reason);
    case sc::Status::not_available:
        error_append_text(r.reason.c_str());
        return -ORDSIG_UNAVAILABLE_ERROR;
    case sc::Status::out_of_memory:
        error_append_text("Out of memory");
        return -PARSER_FAILED_ERROR;
    // Leaves the switch for the shared tail, which also answers for a status value outside the
    // enumerators.
    case sc::Status::crypto_error: break;
    }
    error_append_text(r.reason.c_str());
    return -INTERNAL_ERROR;
}

// Meant for a reference whose status is not ORDSIG_REF_OK: the default branch would describe a
// good one as not found.
std::string reference_failure(const SigReference &r) {
    std::string what;
    switch (r.status) {
    case ORDSIG_REF_MISMATCH: what = "digest MISMATCH"; break;
    case ORDSIG_REF_UNSUPPORTED: what = "unsupported: " + sc::shown(r.unsupported); break;
    case ORDSIG_REF_AMBIGUOUS: what = "ambiguous Id"; break;
    default: what = "not found"; break;
    }
    return "reference \"" + sc::shown(r.uri) + "\": " + what;
}

}  // namespace

// The index is not range-checked here; the caller must pass one that exists in doc.signatures.
int sig_write_signed_info(const SigDocument &doc, int sig, BytesFn write, void *user) {
    const SigSignature &s = doc.signatures[static_cast<size_t>(sig)];
    const C14nAlgorithm *method = find_c14n(s.c14nMethod);
    if (method == nullptr || s.signedInfoOrdinal == 0) {
        error_append("Canonicalization method '%s' not supported", s.c14nMethod.c_str());
        return -BAD_FLAG_ERROR;
    }
    C14nChoice choice;
    choice.exclusive = method->exclusive;
    choice.withComments = method->withComments;
    // A prefix list has a meaning only in exclusive canonicalization, so one given with an
    // inclusive method is ignored.
    if (method->exclusive && !s.c14nPrefixes.empty())
        choice.prefixList = s.c14nPrefixes.c_str();
    return sig_canonicalize(doc, s.signedInfoOrdinal, 0, choice, write, user);
}

int sig_verify_signature(SigDocument *doc, int sig, const sc::Key &key) {
    SigSignature &s = doc->signatures[static_cast<size_t>(sig)];
    s.status = -1;
    s.reason.clear();
    // sig_write_signed_info makes the same test but reports an error of the call. Testing first
    // turns an unsupported method into a status of this signature.
    if (find_c14n(s.c14nMethod) == nullptr || s.signedInfoOrdinal == 0)
        return settle(s, ORDSIG_SIG_UNSUPPORTED, "unsupported method: " + sc::shown(s.c14nMethod));

    // Each certificate has to pass: with two in KeyInfo and only the first matching, the signature
    // is refused. With none, the caller's key is used without this check.
    for (size_t i = 0; i < s.certificates.size(); ++i) {
        std::string der;
        if (!sig_base64_decode(s.certificates[i], &der))
            return settle(s, ORDSIG_SIG_KEY_REFUSED, "a KeyInfo certificate is not base64");
        if (const sc::Result r = sc::check_keyinfo_certificate(key, as_bytes(der)); !r.ok())
            return from_module(s, r);
    }

    std::string value;
    if (!sig_base64_decode(s.signatureValue, &value))
        return settle(s, ORDSIG_SIG_INVALID, "SignatureValue is not base64");
    std::string signedInfo;
    if (const int rc = sig_write_signed_info(*doc, sig, append_to_string, &signedInfo); rc < 0)
        return rc;
    sc::VerifyRequest request;
    request.method = s.signatureMethod;
    request.signed_info = as_bytes(signedInfo);
    request.value = as_bytes(value);
    // The text goes on unparsed, and output_length applies the rules to it. Without the element
    // the optional stays empty and the full hash length is expected.
    if (s.hasHmacOutput)
        request.hmac_output_length = s.hmacOutputText;
    if (const sc::Result r = sc::verify_signature_value(key, request); !r.ok())
        return from_module(s, r);

    // Without references the value covers SignedInfo alone and no content, so a matching value is
    // not enough.
    if (s.references.empty())
        return settle(s, ORDSIG_SIG_REFERENCE_FAILED, "no reference");
    for (size_t i = 0; i < s.references.size(); ++i) {
        SigReference &r = s.references[i];
        // A negative status means not checked yet; a result from an earlier check is reused. The
        // status is read again after the call, because that is where the check leaves its outcome.
        if (r.status < 0) {
            if (const int rc = sig_check_reference(doc, sig, static_cast<int>(i), nullptr, nullptr); rc < 0)
                return rc;
        }
        // The first failing reference decides, and those after it are not checked by this call.
        if (r.status != ORDSIG_REF_OK)
            return settle(s, ORDSIG_SIG_REFERENCE_FAILED, reference_failure(r));
    }
    return settle(s, ORDSIG_SIG_VALID, "");
}
