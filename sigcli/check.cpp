#include "check.h"

#include <memory>
#include <vector>

#include "keys.h"
#include "signed_output.h"

namespace ordelsig_cli {

namespace {

struct DocumentFree {
    void operator()(ORDSIG_Document *doc) const { ORDSIG_Free(doc); }
};
using DocumentPtr = std::unique_ptr<ORDSIG_Document, DocumentFree>;

std::string text(const ORDSIG_Document *doc, int sig, int ref, int field) {
    const int n = ORDSIG_GetText(nullptr, 0, doc, sig, ref, field);
    if (n <= 0)
        return {};
    std::string value(static_cast<size_t>(n), '\0');
    if (ORDSIG_GetText(value.data(), n, doc, sig, ref, field) != n)
        return {};
    return value;
}

// The field's value, 0 when absent; *present says which.
long long number(const ORDSIG_Document *doc, int sig, int ref, int field, bool *present = nullptr) {
    long long value = 0;
    const int rc = ORDSIG_GetNumber(doc, sig, ref, field, &value);
    if (present != nullptr)
        *present = rc == 1;
    return rc == 1 ? value : 0;
}

// The lines of a text of lines (LF after each, or between them).
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string status_name(long long status) {
    const char *name = ORDSIG_StatusName(static_cast<int>(status));
    return name != nullptr ? name : "";
}

ReferenceReport collect_reference(const ORDSIG_Document *doc, int s, int r) {
    ReferenceReport rr;
    rr.number = r + 1;
    rr.manifest = static_cast<int>(number(doc, s, r, ORDSIG_REF_MANIFEST));
    rr.status = static_cast<int>(number(doc, s, r, ORDSIG_REF_STATUS));
    rr.statusName = status_name(rr.status);
    rr.uri = text(doc, s, r, ORDSIG_REF_URI);
    rr.type = text(doc, s, r, ORDSIG_REF_TYPE);
    rr.id = text(doc, s, r, ORDSIG_REF_ID);
    rr.digestMethod = text(doc, s, r, ORDSIG_REF_DIGEST_METHOD);
    rr.stated = text(doc, s, r, ORDSIG_REF_STATED_DIGEST);
    rr.computed = text(doc, s, r, ORDSIG_REF_COMPUTED_DIGEST);
    rr.reason = text(doc, s, r, ORDSIG_REF_REASON);
    rr.transforms = lines_of(text(doc, s, r, ORDSIG_REF_TRANSFORMS));
    Locator &at = rr.covers;
    at.ordinal = number(doc, s, r, ORDSIG_REF_ELEMENT_ORDINAL, &at.present);
    if (at.present) {
        at.name = text(doc, s, r, ORDSIG_REF_ELEMENT);
        at.ns = text(doc, s, r, ORDSIG_REF_ELEMENT_NAMESPACE);
        at.path = text(doc, s, r, ORDSIG_REF_ELEMENT_PATH);
        at.offset = number(doc, s, r, ORDSIG_REF_ELEMENT_OFFSET);
        at.line = number(doc, s, r, ORDSIG_REF_ELEMENT_LINE);
    }
    return rr;
}

// The key that verified: one of the key set (it has an index), or under
// trusted CAs the KeyInfo certificate that chains to one (it has a name and
// a chain, no index).
KeyReport collect_key(const ORDSIG_Document *doc, int s) {
    KeyReport k;
    (void)number(doc, s, 0, ORDSIG_SIG_KEY_INDEX, &k.present);
    k.name = text(doc, s, 0, ORDSIG_SIG_KEY_NAME);
    k.fingerprint = text(doc, s, 0, ORDSIG_SIG_KEY_FINGERPRINT);
    k.chain = lines_of(text(doc, s, 0, ORDSIG_SIG_CHAIN));
    k.present = k.present || !k.name.empty() || !k.chain.empty();
    if (!k.present)
        return k;
    bool after = false;
    k.notBefore = number(doc, s, 0, ORDSIG_SIG_KEY_NOT_BEFORE, &k.hasValidity);
    k.notAfter = number(doc, s, 0, ORDSIG_SIG_KEY_NOT_AFTER, &after);
    k.hasValidity = k.hasValidity && after;
    k.expired = number(doc, s, 0, ORDSIG_SIG_KEY_EXPIRED) == 1;
    return k;
}

SignatureReport collect_signature(const ORDSIG_Document *doc, int s, int allRefs) {
    SignatureReport sr;
    sr.number = s + 1;
    sr.status = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_STATUS));
    sr.statusName = status_name(sr.status);
    sr.at.present = true;
    sr.at.name = text(doc, s, 0, ORDSIG_SIG_ELEMENT);
    sr.at.path = text(doc, s, 0, ORDSIG_SIG_PATH);
    sr.at.ordinal = number(doc, s, 0, ORDSIG_SIG_ORDINAL);
    sr.at.offset = number(doc, s, 0, ORDSIG_SIG_OFFSET);
    sr.at.line = number(doc, s, 0, ORDSIG_SIG_LINE);
    sr.id = text(doc, s, 0, ORDSIG_SIG_ID);
    sr.c14nMethod = text(doc, s, 0, ORDSIG_SIG_C14N_METHOD);
    sr.c14nPrefixes = text(doc, s, 0, ORDSIG_SIG_C14N_PREFIXES);
    sr.signatureMethod = text(doc, s, 0, ORDSIG_SIG_SIGNATURE_METHOD);
    sr.reason = text(doc, s, 0, ORDSIG_SIG_REASON);
    sr.c14nSupported = number(doc, s, 0, ORDSIG_SIG_C14N_SUPPORTED) == 1;
    sr.weak = number(doc, s, 0, ORDSIG_SIG_WEAK) == 1;
    sr.hmacOutputLength = number(doc, s, 0, ORDSIG_SIG_HMAC_OUTPUT_LENGTH, &sr.hasHmacOutputLength);
    sr.key = collect_key(doc, s);
    for (int r = 0; r < allRefs; ++r)
        sr.references.push_back(collect_reference(doc, s, r));
    return sr;
}

// Without a key a signature counts as nothing; its references can still
// show that it cannot be valid.
bool references_hold(const SignatureReport &s) {
    bool any = false;
    for (const ReferenceReport &r : s.references) {
        if (r.manifest != 0)
            continue;
        any = true;
        if (r.status != ORDSIG_OK)
            return false;
    }
    return any && s.c14nSupported;
}

Outcome outcome_of(const DocumentReport &d) {
    if (d.signatures.empty())
        return Outcome::invalid;
    for (const SignatureReport &s : d.signatures) {
        if (d.keyed ? s.status != ORDSIG_OK : !references_hold(s))
            return Outcome::invalid;
    }
    return d.keyed ? Outcome::valid : Outcome::notChecked;
}

int write_to_file(void *user, const char *bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<std::FILE *>(user)) == count ? 0 : 1;
}

// True when signature sig (from 1) has a reference ref (from 1), among all
// its references.
bool has_reference(const ORDSIG_Document *doc, int count, ReferenceNumber n) {
    return n.signature <= count && n.reference <= number(doc, n.signature - 1, 0, ORDSIG_SIG_ALL_REFERENCES);
}

class Checker {
public:
    Checker(DocumentReport &report, const CheckSettings &settings) : d_(report), set_(settings) {}

    // False with d_.error set when the document cannot be checked.
    bool run(ORDSIG_Document *doc) {
        const int count = ORDSIG_SignatureCount(doc);
        if (count < 0)
            return fail(last_error());
        if (!requests_exist(doc, count))
            return false;
        for (int s = 0; s < count; ++s) {
            const int core = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_REFERENCES));
            const int all = static_cast<int>(number(doc, s, 0, ORDSIG_SIG_ALL_REFERENCES));
            // With keys the value is checked first, then the SignedInfo's
            // references (the library does both, in that order). Manifest
            // references are outside that check: each is recomputed here.
            if (set_.keys != nullptr) {
                if (ORDSIG_VerifySignature(doc, s, set_.keys) < 0)
                    return fail("signature " + std::to_string(s + 1) + ": " + last_error());
            }
            for (int r = set_.keys != nullptr ? core : 0; r < all; ++r)
                if (ORDSIG_CheckReference(doc, s, r, nullptr, nullptr) < 0)
                    return fail("reference " + std::to_string(s + 1) + "." + std::to_string(r + 1) + ": " +
                                last_error());
            d_.signatures.push_back(collect_signature(doc, s, all));
        }
        d_.outcome = outcome_of(d_);
        return signed_output(doc) && dumps(doc);
    }

private:
    bool fail(std::string reason) {
        d_.error = std::move(reason);
        return false;
    }

    bool requests_exist(const ORDSIG_Document *doc, int count) {
        const auto missing = [&](ReferenceNumber n) {
            return fail("there is no reference " + std::to_string(n.signature) + "." + std::to_string(n.reference));
        };
        if (set_.signedOutput != nullptr && !has_reference(doc, count, set_.signedRef))
            return missing(set_.signedRef);
        if (set_.preDigest.signature != 0 && !has_reference(doc, count, set_.preDigest))
            return missing(set_.preDigest);
        if (set_.signedInfo > count)
            return fail("there is no signature " + std::to_string(set_.signedInfo));
        return true;
    }

    bool signed_output(ORDSIG_Document *doc) {
        if (set_.signedOutput == nullptr)
            return true;
        SignedOutputReport &o = d_.signedOutput;
        o.requested = true;
        o.file = set_.signedOutput;
        o.signature = set_.signedRef.signature;
        o.reference = set_.signedRef.reference;
        if (d_.outcome != Outcome::valid) {
            o.reason = "not every signature of the document is valid";
            return true;
        }
        std::string error;
        o.written = write_signed_output(doc, o.signature - 1, o.reference - 1, set_.signedOutput, &o.bytes, &error);
        if (!o.written) {
            o.reason = error;
            return fail("--signed-output: " + error);
        }
        return true;
    }

    // -s and -p, after everything else: the bytes of -p are recomputed
    // whatever the signature value, so they come last and count for nothing.
    bool dumps(ORDSIG_Document *doc) {
        if (set_.signedInfo > 0 && ORDSIG_WriteSignedInfo(doc, set_.signedInfo - 1, write_to_file, set_.dump) < 0)
            return fail("signature " + std::to_string(set_.signedInfo) + ": no canonical SignedInfo: " +
                        last_error());
        const ReferenceNumber p = set_.preDigest;
        if (p.signature > 0 &&
            ORDSIG_CheckReference(doc, p.signature - 1, p.reference - 1, write_to_file, set_.dump) < 0)
            return fail("reference " + std::to_string(p.signature) + "." + std::to_string(p.reference) + ": " +
                        last_error());
        return true;
    }

    DocumentReport &d_;
    const CheckSettings &set_;
};

}  // namespace

CheckSettings settings_from(const Options &o, const ORDSIG_KeySet *keys) {
    CheckSettings s;
    s.open.flags = (o.allowDtd ? ORDSIG_OPT_ALLOW_DTD : 0u) | (o.saml ? ORDSIG_OPT_SAML_PROFILE : 0u) |
                   (o.refuseSha1 ? ORDSIG_OPT_REFUSE_SHA1 : 0u);
    s.open.maxDepth = o.maxDepth;
    s.open.maxReferences = o.maxReferences;
    s.open.maxTransforms = o.maxTransforms;
    s.keys = keys;
    s.baseDir = o.baseDir;
    s.signedOutput = o.signedOutput;
    s.signedRef = o.signedRef;
    s.preDigest = o.preDigest;
    s.signedInfo = o.signedInfo;
    return s;
}

DocumentReport check_document(const std::string &name, const std::string *memory, const CheckSettings &set) {
    DocumentReport d;
    d.file = name;
    d.keyed = set.keys != nullptr;
    ORDSIG_Document *raw = nullptr;
    const int rc = memory != nullptr ? ORDSIG_OpenMemory(&raw, memory->data(), memory->size(), &set.open)
                                     : ORDSIG_OpenFile(&raw, name.c_str(), &set.open);
    if (rc < 0) {
        d.error = last_error();
        return d;
    }
    DocumentPtr doc(raw);
    if (set.baseDir != nullptr && ORDSIG_SetBaseFolder(doc.get(), set.baseDir) < 0) {
        d.error = last_error();
        return d;
    }
    if (!Checker(d, set).run(doc.get()))
        d.outcome = Outcome::error;
    return d;
}

}  // namespace ordelsig_cli
