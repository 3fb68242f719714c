// The C wall of the signature layer: arguments checked, the last-error text
// emptied, and nothing thrown inside passes (a lack of memory becomes -10).
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "ordelcore/errors.h"
#include "ordelsig.h"
#include "sig/model.h"
#include "sigcrypto/signature_value.h"

// A handle holds the model that the scan fills once at opening; the getters read it, while the
// reference and value checks write their outcomes back into it. A getter asked for an outcome
// before its check has run therefore reports the model's starting value, not an error. Indexes
// from the caller are tested against this model before anything is looked up.
struct ORDSIG_Document {
    SigDocument doc;
};

struct ORDSIG_Key {
    ordel::sigcrypto::Key key;
};

namespace {

// The buffer rule of this header: a length query, -6 when the bytes do not
// fit (no partial copy), else the bytes and, for a text, a NUL after them.
int deliver(void *buf, int cap, const std::string &bytes, bool text) {
    const int n = static_cast<int>(bytes.size());
    // This comes before the sign test, so a null buffer with a negative cap is still a length
    // query. For a 28-character text it returns 28, the NUL not counted; an empty value gives 0.
    if (buf == nullptr || cap == 0)
        return n;
    if (cap < 0)
        return -BAD_PARAM_ERROR;
    if (n > cap)
        return -SHORT_BUF_ERROR;
    std::memcpy(buf, bytes.data(), bytes.size());
    if (text)
        static_cast<char *>(buf)[n] = '\0';
    return n;
}

int deliver_text(char *buf, int cap, const std::string &text) { return deliver(buf, cap, text, true); }
int deliver_bytes(unsigned char *buf, int cap, const std::string &bytes) { return deliver(buf, cap, bytes, false); }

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

int no_memory() {
    error_append_text("Out of memory");
    return -PARSER_FAILED_ERROR;
}

// Takes ownership of made: the caller gets it through out only when the scan succeeds, otherwise
// it is deleted here. The options and the source must be set before the call, because the scan
// reads them.
int open_document(ORDSIG_Document **out, ORDSIG_Document *made) {
    int rc;
    try {
        rc = sig_scan(&made->doc);
    } catch (const std::bad_alloc &) {
        // Caught here rather than in the entry points, so that a scan that ran out of memory still
        // passes through the delete below.
        rc = no_memory();
    }
    if (rc != 0) {
        delete made;
        return rc;
    }
    *out = made;
    return 0;
}

int write_signed_info(ORDSIG_Document *doc, int sig, BytesFn write, void *user) {
    if (signature_at(doc, sig) == nullptr)
        return -BAD_PARAM_ERROR;
    return sig_write_signed_info(doc->doc, sig, write, user);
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

// A key the module refused to load: its reason, and the code of the header.
int key_refused(const ordel::sigcrypto::Result &r) {
    using ordel::sigcrypto::Status;
    // Tested first so that a lack of memory in the key module gives the same text and code as one
    // found in this layer.
    if (r.status == Status::out_of_memory)
        return no_memory();
    error_append_text(r.reason.c_str());
    return r.status == Status::not_available ? -ORDSIG_UNAVAILABLE_ERROR : -BAD_PARAM_ERROR;
}

// On false, out is left unset; the loaders return at once in that case and never read it.
bool key_format(int format, ordel::sigcrypto::KeyFormat *out) {
    using ordel::sigcrypto::KeyFormat;
    switch (format) {
    case ORDSIG_KEY_CERTIFICATE: *out = KeyFormat::certificate; return true;
    case ORDSIG_KEY_PUBLIC: *out = KeyFormat::public_key; return true;
    case ORDSIG_KEY_HMAC_SECRET: *out = KeyFormat::hmac_secret; return true;
    default: return false;
    }
}

// The loaders share the rest: a handle made only for a key that loaded.
template <class Load>
int load_key(ORDSIG_Key **out, Load load) {
    ORDSIG_Key *made = new (std::nothrow) ORDSIG_Key;
    if (made == nullptr)
        return no_memory();
    // The key is loaded in place inside the handle. The result is held apart from it, so the
    // reason can still be reported after the handle is deleted.
    const ordel::sigcrypto::Result r = load(made->key);
    if (!r.ok()) {
        delete made;
        return key_refused(r);
    }
    *out = made;
    return 0;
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

}  // namespace

extern "C" {

// The path is copied, but the file is opened again by later canonicalization runs, so it must stay
// in place while the handle is in use. After the argument test *doc is null on failure; when an
// argument is refused it is left as it was.
ORDSIG_API int ORDSIG_OpenFile(ORDSIG_Document **doc, const char *path, unsigned options) {
    error_clear();
    if (doc == nullptr || path == nullptr)
        return -BAD_PARAM_ERROR;
    *doc = nullptr;
    ORDSIG_Document *made = new (std::nothrow) ORDSIG_Document;
    if (made == nullptr)
        return no_memory();
    try {
        made->doc.path = path;
    } catch (const std::bad_alloc &) {
        // open_document has not taken the handle over yet, so a failed copy of the path must free
        // it here.
        delete made;
        return no_memory();
    }
    made->doc.allowDtd = (options & ORDSIG_OPT_ALLOW_DTD) != 0;
    return open_document(doc, made);
}

// The text is borrowed, not copied: later checks read it again, so the caller must keep it in
// place and unchanged until the handle is freed.
ORDSIG_API int ORDSIG_OpenMemory(ORDSIG_Document **doc, const char *xml, int xmlLen, unsigned options) {
    error_clear();
    if (doc == nullptr || xml == nullptr || xmlLen < 0)
        return -BAD_PARAM_ERROR;
    *doc = nullptr;
    ORDSIG_Document *made = new (std::nothrow) ORDSIG_Document;
    if (made == nullptr)
        return no_memory();
    // A non-null memory pointer is what makes the scan and the later runs read from memory instead
    // of opening path.
    made->doc.memory = xml;
    made->doc.memoryLength = xmlLen;
    made->doc.allowDtd = (options & ORDSIG_OPT_ALLOW_DTD) != 0;
    return open_document(doc, made);
}

ORDSIG_API void ORDSIG_Free(ORDSIG_Document *doc) { delete doc; }

// A document without signatures opens normally and gives 0. The last-error text is left as it is.
ORDSIG_API int ORDSIG_SignatureCount(const ORDSIG_Document *doc) {
    return doc != nullptr ? static_cast<int>(doc->doc.signatures.size()) : -BAD_PARAM_ERROR;
}

ORDSIG_API int ORDSIG_CheckReference(ORDSIG_Document *doc, int sig, int ref, ORDSIG_WriteFn write, void *user) {
    error_clear();
    // sig_check_reference uses both indexes without testing them, so this test must come first.
    if (reference_at(doc, sig, ref) == nullptr)
        return -BAD_PARAM_ERROR;
    CallerTap tap{write, user};
    try {
        // A null write must become a null tap, which the hashing step skips; call_tap would call
        // through the null pointer.
        return sig_check_reference(&doc->doc, sig, ref, write != nullptr ? call_tap : nullptr, &tap);
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
}

ORDSIG_API int ORDSIG_WriteSignedInfo(ORDSIG_Document *doc, int sig, ORDSIG_WriteFn write, void *user) {
    error_clear();
    // The bytes are this function's only output, so the callback is required here, unlike in
    // ORDSIG_CheckReference.
    if (write == nullptr)
        return -BAD_PARAM_ERROR;
    CallerTap tap{write, user};
    try {
        return write_signed_info(doc, sig, call_tap, &tap);
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
}

// The whole canonical text is built before its length is known, so a length query followed by a
// fetch canonicalizes the SignedInfo twice.
ORDSIG_API int ORDSIG_SignedInfo(char *buf, int cap, ORDSIG_Document *doc, int sig) {
    error_clear();
    try {
        std::string text;
        const int rc = write_signed_info(doc, sig, append_to_string, &text);
        return rc != 0 ? rc : deliver_text(buf, cap, text);
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
}

ORDSIG_API int ORDSIG_GetText(char *buf, int cap, const ORDSIG_Document *doc, int sig, int ref, int field) {
    error_clear();
    const SigSignature *s = signature_at(doc, sig);
    if (s == nullptr)
        return -BAD_PARAM_ERROR;
    try {
        // Signature fields are answered before ref is looked at, so ORDSIG_SIG_ID works with ref
        // -1, even in a signature without references.
        switch (field) {
        case ORDSIG_SIG_ID: return deliver_text(buf, cap, s->id);
        case ORDSIG_SIG_C14N_METHOD: return deliver_text(buf, cap, s->c14nMethod);
        case ORDSIG_SIG_C14N_PREFIXES: return deliver_text(buf, cap, s->c14nPrefixes);
        case ORDSIG_SIG_SIGNATURE_METHOD: return deliver_text(buf, cap, s->signatureMethod);
        case ORDSIG_SIG_ELEMENT: return deliver_text(buf, cap, s->qName);
        case ORDSIG_SIG_REASON: return deliver_text(buf, cap, s->reason);
        default: break;
        }
        const SigReference *r = reference_at(doc, sig, ref);
        if (r == nullptr)
            return -BAD_PARAM_ERROR;
        switch (field) {
        case ORDSIG_REF_URI: return deliver_text(buf, cap, r->uri);
        case ORDSIG_REF_DIGEST_METHOD: return deliver_text(buf, cap, r->digestMethod);
        case ORDSIG_REF_STATED_DIGEST: return deliver_text(buf, cap, r->digestValue);
        // Empty until a check has hashed the reference, and emptied again when a new check starts;
        // an unsupported or unresolved reference leaves it so.
        case ORDSIG_REF_COMPUTED_DIGEST: return deliver_text(buf, cap, r->computed);
        case ORDSIG_REF_COVERED_ELEMENT: return deliver_text(buf, cap, r->coveredName);
        case ORDSIG_REF_UNSUPPORTED_URI: return deliver_text(buf, cap, r->unsupported);
        case ORDSIG_REF_TRANSFORMS: return deliver_text(buf, cap, transforms_text(*r));
        default: return -BAD_PARAM_ERROR;
        }
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
}

ORDSIG_API int ORDSIG_GetNumber(const ORDSIG_Document *doc, int sig, int ref, int field) {
    const SigSignature *s = signature_at(doc, sig);
    if (s == nullptr)
        return -BAD_PARAM_ERROR;
    switch (field) {
    case ORDSIG_SIG_LINE: return s->line;
    case ORDSIG_SIG_REFERENCES: return static_cast<int>(s->references.size());
    case ORDSIG_SIG_CERTIFICATES: return static_cast<int>(s->certificates.size());
    // -1 when the signature has no such element, and 0 when its content is not a number of one to
    // eight digits: "128" gives 128, "12x" gives 0.
    case ORDSIG_SIG_HMAC_OUTPUT_LENGTH: return s->hmacOutputLength;
    // Looked up on each call by exact comparison of the URI, so a missing or empty method gives 0.
    case ORDSIG_SIG_C14N_SUPPORTED: return find_c14n(s->c14nMethod) != nullptr ? 1 : 0;
    case ORDSIG_SIG_STATUS: return s->status;
    default: break;
    }
    const SigReference *r = reference_at(doc, sig, ref);
    if (r == nullptr)
        return -BAD_PARAM_ERROR;
    switch (field) {
    // The line of the element the reference covers, not of the Reference tag; 0 until a check has
    // resolved the URI.
    case ORDSIG_REF_LINE: return r->coveredLine;
    case ORDSIG_REF_STATUS: return r->status;
    default: return -BAD_PARAM_ERROR;
    }
}

// The field decides what index means: a certificate, a reference, or nothing for the signature
// value. Each branch only picks the stored base64 text; decoding and delivery are shared below.
ORDSIG_API int ORDSIG_GetBytes(unsigned char *buf, int cap, const ORDSIG_Document *doc, int sig, int index,
                               int field) {
    error_clear();
    const SigSignature *s = signature_at(doc, sig);
    if (s == nullptr)
        return -BAD_PARAM_ERROR;
    try {
        const std::string *text = nullptr;
        if (field == ORDSIG_SIG_SIGNATURE_VALUE) {
            text = &s->signatureValue;
        } else if (field == ORDSIG_SIG_CERTIFICATE) {
            if (index < 0 || static_cast<size_t>(index) >= s->certificates.size())
                return -BAD_PARAM_ERROR;
            text = &s->certificates[static_cast<size_t>(index)];
        } else if (field == ORDSIG_REF_STATED_DIGEST_BYTES) {
            const SigReference *r = reference_at(doc, sig, index);
            if (r == nullptr)
                return -BAD_PARAM_ERROR;
            text = &r->digestValue;
        } else {
            return -BAD_PARAM_ERROR;
        }
        std::string bytes;
        // "AQID" gives the three bytes 1, 2, 3 and "AQI=" the first two; "AQI" is refused because
        // its group is not full. Empty text decodes to no bytes and returns 0. A length query
        // decodes as well, so it reports bad base64 too.
        if (!sig_base64_decode(*text, &bytes)) {
            error_append_text("Value is not base64");
            return -BAD_XML_ERROR;
        }
        return deliver_bytes(buf, cap, bytes);
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
}

ORDSIG_API int ORDSIG_LoadKeyFile(ORDSIG_Key **key, const char *path, int format) {
    error_clear();
    ordel::sigcrypto::KeyFormat f;
    if (key == nullptr || path == nullptr || !key_format(format, &f))
        return -BAD_PARAM_ERROR;
    *key = nullptr;
    // The lambda refers to f and path on this stack frame, which holds because load_key calls it
    // before returning.
    return load_key(key, [&](ordel::sigcrypto::Key &k) { return ordel::sigcrypto::load_key_file(f, path, k); });
}

ORDSIG_API int ORDSIG_LoadKeyMemory(ORDSIG_Key **key, const unsigned char *bytes, int count, int format) {
    error_clear();
    ordel::sigcrypto::KeyFormat f;
    if (key == nullptr || bytes == nullptr || count < 0 || !key_format(format, &f))
        return -BAD_PARAM_ERROR;
    *key = nullptr;
    // The cast relies on the test of count above, since a negative count would turn into a huge
    // size. A count of 0 passes as an empty span and is left to the loader to judge.
    const std::span<const unsigned char> span(bytes, static_cast<size_t>(count));
    return load_key(key, [&](ordel::sigcrypto::Key &k) { return ordel::sigcrypto::load_key_bytes(f, span, k); });
}

ORDSIG_API void ORDSIG_FreeKey(ORDSIG_Key *key) { delete key; }

ORDSIG_API int ORDSIG_SignatureValuesAvailable(void) {
    return ordel::sigcrypto::signature_values_available() ? 1 : 0;
}

ORDSIG_API int ORDSIG_VerifySignature(ORDSIG_Document *doc, int sig, const ORDSIG_Key *key) {
    error_clear();
    // The key pointer is tested before it is followed, and a handle whose key is empty is refused
    // like a null one.
    if (signature_at(doc, sig) == nullptr || key == nullptr || key->key.empty())
        return -BAD_PARAM_ERROR;
    try {
        // The status is also recorded in the signature, where ORDSIG_GetNumber and ORDSIG_GetText
        // read it and its reason later.
        return sig_verify_signature(&doc->doc, sig, key->key);
    } catch (const std::bad_alloc &) {
        return no_memory();
    }
}

// Does not call error_clear, which would empty the text it is asked for; a length query can thus
// be followed by a fetch. No handle is needed, so it also serves after a failed open.
ORDSIG_API int ORDSIG_LastError(char *buf, int cap) {
    try {
        return deliver_text(buf, cap, std::string(error_text(), static_cast<size_t>(error_length())));
    } catch (const std::bad_alloc &) {
        // Returns the code directly, because no_memory would append to the text being read.
        return -PARSER_FAILED_ERROR;
    }
}

ORDSIG_API int ORDSIG_Version(void) { return ORDSIG_VERSION; }

}  // extern "C"
