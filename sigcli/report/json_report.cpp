#include "report/json_report.h"

#include "report/escape.h"
#include "report/utc_time.h"

namespace ordelsig_cli {

namespace {

// One object, built member by member.
class Object {
public:
    explicit Object(const char *type) {
        out_ = "{\"format\":" + std::to_string(JSON_FORMAT) + ",\"type\":\"";
        out_ += type;
        out_ += '"';
    }
    Object &text(const char *name, std::string_view value) {
        key(name);
        append_json_string(out_, value);
        return *this;
    }
        Object &number(const char *name, long long value) {
        key(name);
        out_ += std::to_string(value);
        return *this;
    }
    Object &boolean(const char *name, bool value) {
        key(name);
        out_ += value ? "true" : "false";
        return *this;
    }
    Object &null(const char *name) {
        key(name);
        out_ += "null";
        return *this;
    }
    // A member whose value is JSON already.
    Object &raw(const char *name, const std::string &json) {
        key(name);
        out_ += json;
        return *this;
    }
    std::string line() const { return out_ + "}\n"; }
    std::string value() const { return out_ + "}"; }

    // A nested object: no format and type of its own.
    static Object nested() { return Object(); }

private:
    Object() : out_("{") {}
    void key(const char *name) {
        if (out_.size() > 1)
            out_ += ',';
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }
    std::string out_;
};

std::string array(const std::vector<std::string> &items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        append_json_string(out, items[i]);
    }
    return out + "]";
}

std::string key_value(const KeyReport &k) {
    Object o = Object::nested();
    o.text("name", k.name).text("fingerprint", k.fingerprint).raw("chain", array(k.chain));
    if (k.hasValidity)
        o.text("not_before", format_utc_time(k.notBefore)).text("not_after", format_utc_time(k.notAfter));
    else
        o.null("not_before").null("not_after");
    o.boolean("expired", k.expired);
    return o.value();
}

std::string signature_line(const DocumentReport &d, const SignatureReport &s) {
    Object o("signature");
    o.text("file", d.file).number("signature", s.number).text("status", status_word(s.statusName));
    o.text("reason", s.reason).boolean("value_checked", d.keyed);
    o.text("element", s.at.name).text("path", s.at.path);
    o.number("ordinal", s.at.ordinal).number("offset", s.at.offset).number("line", s.at.line);
    o.text("id", s.id).text("canonicalization", s.c14nMethod).text("prefixes", s.c14nPrefixes);
    o.boolean("canonicalization_supported", s.c14nSupported).text("method", s.signatureMethod);
    if (s.hasHmacOutputLength)
        o.number("hmac_output_length", s.hmacOutputLength);
    else
        o.null("hmac_output_length");
    o.boolean("weak", s.weak);
    if (s.key.present)
        o.raw("key", key_value(s.key));
    else
        o.null("key");
    return o.line();
}

std::string reference_line(const DocumentReport &d, const SignatureReport &s, const ReferenceReport &r) {
    Object o("reference");
    o.text("file", d.file).number("signature", s.number).number("reference", r.number);
    o.number("manifest", r.manifest).boolean("core", r.manifest == 0);
    o.text("status", status_word(r.statusName)).text("reason", r.reason);
    o.text("uri", r.uri).text("reference_type", r.type).text("id", r.id);
    o.raw("transforms", array(r.transforms)).text("digest_method", r.digestMethod);
    o.text("stated_digest", r.stated);
    if (r.computed.empty())
        o.null("computed_digest");
    else
        o.text("computed_digest", r.computed);
    if (r.covers.present) {
        Object c = Object::nested();
        c.text("name", r.covers.name).text("namespace", r.covers.ns).text("path", r.covers.path);
        c.number("ordinal", r.covers.ordinal).number("offset", r.covers.offset).number("line", r.covers.line);
        o.raw("covers", c.value());
    } else {
        o.null("covers");
    }
    return o.line();
}

}  // namespace

const char *outcome_word(Outcome outcome) {
    switch (outcome) {
    case Outcome::valid: return "valid";
    case Outcome::invalid: return "invalid";
    case Outcome::notChecked: return "not_checked";
    default: return "error";
    }
}

std::string json_report(const DocumentReport &d) {
    Object doc("document");
    doc.text("file", d.file).text("result", outcome_word(d.outcome));
    doc.number("signatures", static_cast<long long>(d.signatures.size())).boolean("keys", d.keyed);
    if (d.signedOutput.requested) {
        const SignedOutputReport &so = d.signedOutput;
        Object o = Object::nested();
        o.text("file", so.file).number("signature", so.signature).number("reference", so.reference);
        o.boolean("written", so.written).number("bytes", so.bytes).text("reason", so.reason);
        doc.raw("signed_output", o.value());
    }
    std::string out = doc.line();
    for (const SignatureReport &s : d.signatures) {
        out += signature_line(d, s);
        for (const ReferenceReport &r : s.references)
            out += reference_line(d, s, r);
    }
    if (d.outcome == Outcome::error)
        out += json_error(&d.file, d.error);
    return out;
}

std::string json_summary(const Summary &s) {
    Object o("summary");
    o.number("documents", s.documents).number("valid", s.valid).number("invalid", s.invalid);
    o.number("not_checked", s.notChecked).number("unreadable", s.unreadable).number("exit_status", s.exitStatus);
    return o.line();
}

std::string json_error(const std::string *file, std::string_view reason) {
    Object o("error");
    if (file != nullptr)
        o.text("file", *file);
    o.text("reason", reason);
    return o.line();
}

}  // namespace ordelsig_cli
