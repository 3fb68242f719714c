// The C wall of the signature layer: arguments checked, the last-error text
// emptied, and nothing thrown inside passes (a lack of memory becomes -10).
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "digest/base64.h"
#include "base/last_error.h"
#include "base/memory.h"
#include "base/platform.h"
#include "ordelsig.h"
#include "sig/key_set.h"
#include "sig/model.h"
#include "sig/collector.h"

static_assert(ORDSIG_VERSION == ORDSIG_VERSION_MAJOR * 10000 + ORDSIG_VERSION_MINOR * 100 + ORDSIG_VERSION_PATCH);

// A handle holds the model that the scan fills once at opening; the getters read it, while the
// reference and value checks write their outcomes back into it. A getter asked for an outcome
// before its check has run therefore reports the model's starting value, not an error. Indexes
// from the caller are tested against this model before anything is looked up.
struct ORDSIG_Document {
    SigDocument doc;
};

namespace {

// The caller-buffer rule (deliver_to_caller); this header also refuses a
// negative capacity (-7) and a result past INT_MAX bytes (-6).
int copy_out(void *buf, int cap, const std::string &bytes, bool text) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        error_append("%s", "Result too large");
        return -SHORT_BUF_ERROR;
    }
    const int n = static_cast<int>(bytes.size());
    if (buf != nullptr && cap < 0)
        return -BAD_PARAM_ERROR;
    return deliver_to_caller(buf, cap, bytes.data(), n, text);
}

int no_memory() {
    error_clear();
    return out_of_memory_joined();
}

// Runs body; a lack of memory anywhere in it is -10.
template <class Body>
int guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
}

// Indexes count from 0. The pointer leads into the handle's own vector, so it must not be used
// after ORDSIG_Free.
const SigSignature *signature_at(const ORDSIG_Document *doc, int sig) {
    if (doc == nullptr || sig < 0 || static_cast<size_t>(sig) >= doc->doc.signatures.size())
        return nullptr;
    return &doc->doc.signatures[static_cast<size_t>(sig)];
}

// One null answer covers a null document, a bad signature index and a bad reference index, so
// callers need no separate tests.
const SigReference *reference_at(const ORDSIG_Document *doc, int sig, int ref) {
    const SigSignature *s = signature_at(doc, sig);
    if (s == nullptr || ref < 0 || static_cast<size_t>(ref) >= s->references.size())
        return nullptr;
    return &s->references[static_cast<size_t>(ref)];
}

// Field ranges: 0xKGNN, K the getter (1 text, 2 number, 3 bytes), G the
// object (1 signature, 2 reference).
constexpr int field_kind(int field) { return field >> 12; }
constexpr int field_object(int field) { return (field >> 8) & 0xF; }

int open_document(ORDSIG_Document **out, ORDSIG_Document *made, const ORDSIG_Options *options) {
    if (options != nullptr) {
        if (options->maxDepth < 0 || options->maxReferences < 0 || options->maxTransforms < 0) {
            delete made;
            return -BAD_PARAM_ERROR;
        }
        made->doc.flags = options->flags;
        if (options->maxDepth > 0)
            made->doc.limits.maxDepth = options->maxDepth;
        if (options->maxReferences > 0)
            made->doc.limits.maxReferences = options->maxReferences;
        if (options->maxTransforms > 0)
            made->doc.limits.maxTransforms = options->maxTransforms;
    }
    const int rc = guarded([&] { return sig_scan(&made->doc); });
    if (rc != 0) {
        delete made;
        return rc;
    }
    *out = made;
    return 0;
}

// Carries the caller's function and its user pointer through the single void pointer of a BytesFn.
// It lives on the entry point's stack and is valid only during that call.
struct CallerTap {
    ORDSIG_WriteFn write;
    void *user;
};

// The two callback kinds report success in opposite ways: 0 from the caller's function becomes
// true for the run, and a 1 becomes false.
bool call_tap(void *user, const char *bytes, size_t n) {
    const CallerTap *t = static_cast<const CallerTap *>(user);
    return t->write(t->user, bytes, n) == 0;
}

// One algorithm a line: a line end inside one (a character reference in the
// document) must not make it two.
std::string transforms_text(const SigReference &r) {
    // The last line is ended too: transforms a and b give "a\nb\n", and a reference without
    // transforms gives an empty text.
    std::string text;
    for (const SigTransform &t : r.transforms) {
        for (char c : t.algorithm)
            text += c == '\n' || c == '\r' ? '?' : c;
        text += '\n';
    }
    return text;
}

std::string lines_text(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : lines) {
        for (char c : l)
            text += c == '\n' || c == '\r' ? '?' : c;
        text += '\n';
    }
    return text;
}

const std::string *signature_text(const SigSignature &s, int field, std::string *made) {
    switch (field) {
    case ORDSIG_SIG_ID: return &s.id;
    case ORDSIG_SIG_C14N_METHOD: return &s.c14nMethod;
    case ORDSIG_SIG_C14N_PREFIXES: return &s.c14nPrefixes;
    case ORDSIG_SIG_SIGNATURE_METHOD: return &s.signatureMethod;
    case ORDSIG_SIG_ELEMENT: return &s.where.qName;
    case ORDSIG_SIG_PATH: return &s.where.path;
    case ORDSIG_SIG_REASON: return &s.reason;
    case ORDSIG_SIG_KEY_NAME: return &s.key.name;
    case ORDSIG_SIG_KEY_FINGERPRINT: return &s.key.fingerprint;
    case ORDSIG_SIG_CHAIN: *made = lines_text(s.key.chain); return made;
    case ORDSIG_SIG_SIGNING_TIME: return &s.xades.signingTime;
    default: return nullptr;
    }
}

const std::string *reference_text(const SigReference &r, int field, std::string *made) {
    switch (field) {
    case ORDSIG_REF_URI: return &r.uri;
    case ORDSIG_REF_TYPE: return &r.type;
    case ORDSIG_REF_ID: return &r.id;
    case ORDSIG_REF_DIGEST_METHOD: return &r.digestMethod;
    case ORDSIG_REF_STATED_DIGEST: return &r.digestValue;
    case ORDSIG_REF_COMPUTED_DIGEST: return &r.computed;
    case ORDSIG_REF_TRANSFORMS: *made = transforms_text(r); return made;
    case ORDSIG_REF_REASON: return &r.reason;
    case ORDSIG_REF_ELEMENT: return &r.covered.qName;
    case ORDSIG_REF_ELEMENT_NAMESPACE: return &r.covered.nsUri;
    case ORDSIG_REF_ELEMENT_PATH: return &r.covered.path;
    default: return nullptr;
    }
}

// A number field: 1 present, 0 absent, -7 not a field of this kind.
int signature_number(const SigSignature &s, int field, long long *v) {
    switch (field) {
    case ORDSIG_SIG_STATUS: *v = s.status; return 1;
    case ORDSIG_SIG_ORDINAL: *v = s.where.ordinal; return 1;
    case ORDSIG_SIG_OFFSET: *v = s.where.offset; return 1;
    case ORDSIG_SIG_LINE: *v = s.where.line; return 1;
    case ORDSIG_SIG_REFERENCES: *v = s.signedInfoReferences; return 1;
    case ORDSIG_SIG_ALL_REFERENCES: *v = static_cast<long long>(s.references.size()); return 1;
    case ORDSIG_SIG_CERTIFICATES: *v = static_cast<long long>(s.certificates.size()); return 1;
    case ORDSIG_SIG_HMAC_OUTPUT_LENGTH: {
        if (!s.hasHmacOutput)
            return 0;
        const std::optional<unsigned long> bits = ordel::sigcrypto::hmac_output_length_value(s.hmacOutputText);
        if (!bits)
            return 0;
        *v = static_cast<long long>(*bits);
        return 1;
    }
    case ORDSIG_SIG_C14N_SUPPORTED: *v = find_c14n(s.c14nMethod) != nullptr ? 1 : 0; return 1;
    case ORDSIG_SIG_WEAK: *v = s.weak ? 1 : 0; return 1;
    case ORDSIG_SIG_XADES: *v = s.xades.signedPropertiesOrdinal != 0 ? 1 : 0; return 1;
    case ORDSIG_SIG_KEY_INDEX:
        if (s.key.index < 0)
            return 0;
        *v = s.key.index;
        return 1;
    case ORDSIG_SIG_KEY_NOT_BEFORE:
    case ORDSIG_SIG_KEY_NOT_AFTER:
    case ORDSIG_SIG_KEY_EXPIRED:
        if (!s.key.hasValidity)
            return 0;
        *v = field == ORDSIG_SIG_KEY_NOT_BEFORE ? s.key.notBefore
             : field == ORDSIG_SIG_KEY_NOT_AFTER ? s.key.notAfter
                                                  : (s.key.expired ? 1 : 0);
        return 1;
    default: return -BAD_PARAM_ERROR;
    }
}

int reference_number(const SigReference &r, int field, long long *v) {
    const bool found = r.covered.ordinal > 0;
    switch (field) {
    case ORDSIG_REF_STATUS: *v = r.status; return 1;
    case ORDSIG_REF_ELEMENT_ORDINAL: *v = r.covered.ordinal; return found ? 1 : 0;
    case ORDSIG_REF_ELEMENT_OFFSET: *v = r.covered.offset; return found ? 1 : 0;
    case ORDSIG_REF_ELEMENT_LINE: *v = r.covered.line; return found ? 1 : 0;
    case ORDSIG_REF_MANIFEST: *v = r.manifest; return 1;
    case ORDSIG_REF_COVERS_MANIFEST: *v = r.coversManifest; return 1;
    case ORDSIG_REF_WHOLE_DOCUMENT: *v = r.wholeDocument ? 1 : 0; return 1;
    default: return -BAD_PARAM_ERROR;
    }
}

}  // namespace

extern "C" {

ORDSIG_API int ORDSIG_OpenFile(ORDSIG_Document **doc, const char *path, const ORDSIG_Options *options) {
    error_clear();
    if (doc == nullptr || path == nullptr || path[0] == '\0')
        return -BAD_PARAM_ERROR;
    *doc = nullptr;
    return guarded([&] {
        ORDSIG_Document *made = new ORDSIG_Document;
        try {
            made->doc.path = path;
        } catch (...) {
            delete made;
            throw;
        }
        return open_document(doc, made, options);
    });
}

ORDSIG_API int ORDSIG_OpenMemory(ORDSIG_Document **doc, const char *xml, size_t xmlLen,
                                 const ORDSIG_Options *options) {
    error_clear();
    if (doc == nullptr || xml == nullptr)
        return -BAD_PARAM_ERROR;
    *doc = nullptr;
    if (xmlLen > static_cast<size_t>(INT_MAX)) {
        error_append("%s", "Document too large for memory input (2 GiB at most)");
        return -BAD_PARAM_ERROR;
    }
    return guarded([&] {
        ORDSIG_Document *made = new ORDSIG_Document;
        made->doc.memory = xml;
        made->doc.memoryLength = xmlLen;
        return open_document(doc, made, options);
    });
}

ORDSIG_API void ORDSIG_Free(ORDSIG_Document *doc) { delete doc; }

ORDSIG_API int ORDSIG_SignatureCount(const ORDSIG_Document *doc) {
    error_clear();
    return doc != nullptr ? static_cast<int>(doc->doc.signatures.size()) : -BAD_PARAM_ERROR;
}

ORDSIG_API const char *ORDSIG_StatusName(int status) {
    error_clear();
    static constexpr const char *NAMES[] = {
        "ok",    "not_checked", "mismatch",    "unsupported", "ambiguous_id",     "not_found",     "malformed",
        "limit", "policy",      "invalid",     "key_refused", "untrusted",        "reference_failed", "signs_nothing",
    };
    if (status < 0 || status >= static_cast<int>(sizeof NAMES / sizeof NAMES[0]))
        return nullptr;
    return NAMES[status];
}

ORDSIG_API int ORDSIG_CheckReference(ORDSIG_Document *doc, int sig, int ref, ORDSIG_WriteFn write, void *user) {
    error_clear();
    if (reference_at(doc, sig, ref) == nullptr)
        return -BAD_PARAM_ERROR;
    CallerTap tap{write, user};
    return guarded([&] {
        return sig_check_reference(&doc->doc, sig, ref, write != nullptr ? call_tap : nullptr, &tap);
    });
}

ORDSIG_API int ORDSIG_WriteSignedInfo(ORDSIG_Document *doc, int sig, ORDSIG_WriteFn write, void *user) {
    error_clear();
    if (write == nullptr || signature_at(doc, sig) == nullptr)
        return -BAD_PARAM_ERROR;
    CallerTap tap{write, user};
    return guarded([&] { return sig_write_signed_info(doc->doc, sig, call_tap, &tap); });
}

ORDSIG_API int ORDSIG_SignedInfo(char *buf, int cap, ORDSIG_Document *doc, int sig) {
    error_clear();
    if (signature_at(doc, sig) == nullptr)
        return -BAD_PARAM_ERROR;
    return guarded([&] {
        Collector c;
        const int rc = sig_write_signed_info(doc->doc, sig, collect, &c);
        if (c.noMemory)
            return no_memory();
        return rc != 0 ? rc : copy_out(buf, cap, c.bytes, true);
    });
}

ORDSIG_API int ORDSIG_GetText(char *buf, int cap, const ORDSIG_Document *doc, int sig, int ref, int field) {
    error_clear();
    const SigSignature *s = signature_at(doc, sig);
    if (s == nullptr || field_kind(field) != 1)
        return -BAD_PARAM_ERROR;
    return guarded([&] {
        std::string made;
        const std::string *text = nullptr;
        if (field_object(field) == 1) {
            text = signature_text(*s, field, &made);
        } else if (const SigReference *r = reference_at(doc, sig, ref)) {
            text = reference_text(*r, field, &made);
        }
        return text != nullptr ? copy_out(buf, cap, *text, true) : -BAD_PARAM_ERROR;
    });
}

ORDSIG_API int ORDSIG_GetNumber(const ORDSIG_Document *doc, int sig, int ref, int field, long long *value) {
    error_clear();
    if (field == ORDSIG_DOC_PASSES && doc != nullptr && value != nullptr) {
        *value = doc->doc.passes;
        return 1;
    }
    const SigSignature *s = signature_at(doc, sig);
    if (s == nullptr || value == nullptr || field_kind(field) != 2)
        return -BAD_PARAM_ERROR;
    *value = 0;
    long long v = 0;
    int rc = -BAD_PARAM_ERROR;
    if (field_object(field) == 1)
        rc = signature_number(*s, field, &v);
    else if (const SigReference *r = reference_at(doc, sig, ref))
        rc = reference_number(*r, field, &v);
    if (rc == 1)
        *value = v;
    return rc;
}

ORDSIG_API int ORDSIG_GetBytes(unsigned char *buf, int cap, const ORDSIG_Document *doc, int sig, int index,
                               int field) {
    error_clear();
    const SigSignature *s = signature_at(doc, sig);
    if (s == nullptr || field_kind(field) != 3)
        return -BAD_PARAM_ERROR;
    return guarded([&] {
        const std::string *text = nullptr;
        if (field == ORDSIG_SIG_CERTIFICATE) {
            if (index < 0 || static_cast<size_t>(index) >= s->certificates.size())
                return -BAD_PARAM_ERROR;
            text = &s->certificates[static_cast<size_t>(index)];
        } else if (field == ORDSIG_SIG_SIGNATURE_VALUE) {
            text = &s->signatureValue;
        } else if (field == ORDSIG_REF_STATED_DIGEST_BYTES) {
            const SigReference *r = reference_at(doc, sig, index);
            if (r == nullptr)
                return -BAD_PARAM_ERROR;
            text = &r->digestValue;
        } else {
            return -BAD_PARAM_ERROR;
        }
        std::string bytes;
        if (!base64_decode(*text, &bytes)) {
            error_append("%s", "Value is not base64");
            return -BAD_XML_ERROR;
        }
        return copy_out(buf, cap, bytes, false);
    });
}

ORDSIG_API int ORDSIG_VerifySignature(ORDSIG_Document *doc, int sig, const ORDSIG_KeySet *keys) {
    error_clear();
    if (signature_at(doc, sig) == nullptr || keys == nullptr || keys->keys.empty()) {
        error_append("%s", "A signature is verified with at least one trusted key");
        return -BAD_PARAM_ERROR;
    }
    return guarded([&] { return sig_verify_signature(&doc->doc, sig, *keys); });
}

ORDSIG_API int ORDSIG_WriteSignedData(ORDSIG_Document *doc, int sig, int ref, ORDSIG_WriteFn write, void *user) {
    error_clear();
    if (reference_at(doc, sig, ref) == nullptr || write == nullptr)
        return -BAD_PARAM_ERROR;
    CallerTap tap{write, user};
    return guarded([&] { return sig_signed_data(&doc->doc, sig, ref, call_tap, &tap); });
}

ORDSIG_API int ORDSIG_SignedData(unsigned char *buf, int cap, ORDSIG_Document *doc, int sig, int ref) {
    error_clear();
    if (reference_at(doc, sig, ref) == nullptr)
        return -BAD_PARAM_ERROR;
    return guarded([&] {
        Collector c;
        const int rc = sig_signed_data(&doc->doc, sig, ref, collect, &c);
        if (c.noMemory)
            return no_memory();
        return rc != 0 ? rc : copy_out(buf, cap, c.bytes, false);
    });
}

ORDSIG_API int ORDSIG_SetResolver(ORDSIG_Document *doc, ORDSIG_ResolveFn resolve, void *user) {
    error_clear();
    if (doc == nullptr)
        return -BAD_PARAM_ERROR;
    doc->doc.resolve = resolve;
    doc->doc.resolveUser = user;
    return 0;
}

ORDSIG_API int ORDSIG_SetBaseFolder(ORDSIG_Document *doc, const char *dir) {
    error_clear();
    if (doc == nullptr || dir == nullptr || dir[0] == '\0')
        return -BAD_PARAM_ERROR;
    return guarded([&] {
        std::unique_ptr<char, OrdelFree> real(platform_is_folder(dir) ? platform_real_path(dir) : nullptr);
        if (!real) {
            error_append("Error opening folder '%s'", dir);
            return -OPEN_ERROR;
        }
        doc->doc.baseFolder = real.get();
        return 0;
    });
}

ORDSIG_API int ORDSIG_LastError(char *buf, int cap) {
    // The one call that reads the last error rather than clearing it.
    try {
        return copy_out(buf, cap, std::string(error_text(), static_cast<size_t>(error_length())), true);
    } catch (const std::bad_alloc &) {
        return -PARSER_FAILED_ERROR;
    }
}

ORDSIG_API int ORDSIG_Version(void) {
    error_clear();
    return ORDSIG_VERSION;
}

}  // extern "C"
