#include "report/text_report.h"

#include "ordelsig.h"
#include "report/escape.h"
#include "report/utc_time.h"

namespace ordelsig_cli {

namespace {

// Appends " NAME " and the quoted value.
void field(std::string &out, const char *name, const std::string &value) {
    out += ' ';
    out += name;
    out += ' ';
    append_quoted(out, value);
}

void number(std::string &out, const char *name, long long value) {
    out += ' ';
    out += name;
    out += ' ';
    out += std::to_string(value);
}

// The start of a line about signature s, or about reference r of it
// ("reference S.R: " or "manifest S.R: ").
std::string signature_prefix(const SignatureReport &s) { return "signature " + std::to_string(s.number) + ":"; }

std::string reference_prefix(const SignatureReport &s, const ReferenceReport &r) {
    return (r.manifest == 0 ? "reference " : "manifest ") + std::to_string(s.number) + "." +
           std::to_string(r.number) + ":";
}

void locator(std::string &out, const Locator &at, bool withNamespace) {
    if (withNamespace)
        field(out, "namespace", at.ns);
    field(out, "path", at.path);
    number(out, "ordinal", at.ordinal);
    number(out, "offset", at.offset);
    number(out, "line", at.line);
}

void reference_block(std::string &out, const SignatureReport &s, const ReferenceReport &r) {
    const std::string p = reference_prefix(s, r);
    if (r.manifest != 0)
        out += p + " outside core validation: a reference of Manifest " + std::to_string(r.manifest) +
               ", which the signature's verdict does not cover\n";
    out += p;
    field(out, "uri", r.uri);
    if (!r.type.empty())
        field(out, "type", r.type);
    if (!r.id.empty())
        field(out, "id", r.id);
    out += '\n';
    out += p;
    if (r.covers.present) {
        field(out, "covers", r.covers.name);
        locator(out, r.covers, true);
    } else {
        out += " covers no element";
    }
    out += '\n';
    for (const std::string &t : r.transforms) {
        out += p;
        field(out, "transform", t);
        out += '\n';
    }
    out += p;
    field(out, "digest", r.digestMethod);
    field(out, "stated", r.stated);
    if (r.computed.empty())
        out += " computed none";
    else
        field(out, "computed", r.computed);
    out += '\n';
    out += p;
    if (r.status == ORDSIG_OK) {
        out += " ok\n";
    } else if (r.status == ORDSIG_NOT_CHECKED) {
        out += " not checked\n";
    } else {
        out += " FAILED: ";
        out += status_word(r.statusName);
        if (!r.reason.empty()) {
            out += ',';
            field(out, "reason", r.reason);
        }
        out += '\n';
    }
}

void key_lines(std::string &out, const std::string &p, const KeyReport &k) {
    if (!k.present)
        return;
    out += p;
    field(out, "key", k.name);
    if (!k.fingerprint.empty())
        field(out, "fingerprint", k.fingerprint);
    out += '\n';
    for (const std::string &subject : k.chain) {
        out += p;
        field(out, "chain", subject);
        out += '\n';
    }
    if (k.hasValidity)
        out += p + " certificate valid from " + format_utc_time(k.notBefore) + " until " +
               format_utc_time(k.notAfter) + "\n";
    if (k.expired)
        out += p + " certificate EXPIRED: the verification time is outside its validity\n";
}

void signature_block(std::string &out, const SignatureReport &s, bool keyed) {
    const std::string p = signature_prefix(s);
    out += p;
    field(out, "element", s.at.name);
    locator(out, s.at, false);
    out += '\n';
    if (!s.id.empty()) {
        out += p;
        field(out, "id", s.id);
        out += '\n';
    }
    out += p;
    field(out, "canonicalization", s.c14nMethod);
    if (!s.c14nPrefixes.empty())
        field(out, "prefixes", s.c14nPrefixes);
    if (!s.c14nSupported)
        out += " not supported";
    out += '\n';
    out += p;
    field(out, "method", s.signatureMethod);
    if (s.hasHmacOutputLength)
        number(out, "hmac-output-length", s.hmacOutputLength);
    out += '\n';
    if (s.weak)
        out += p + " weak: SHA-1 in its SignatureMethod or a DigestMethod\n";
    for (const ReferenceReport &r : s.references)
        reference_block(out, s, r);
    key_lines(out, p, s.key);
    out += p;
    if (!keyed) {
        out += " NOT CHECKED: no key given, the signature value was not checked\n";
    } else if (s.status == ORDSIG_OK) {
        out += " valid\n";
    } else {
        out += " INVALID: ";
        out += status_word(s.statusName);
        if (!s.reason.empty()) {
            out += ',';
            field(out, "reason", s.reason);
        }
        out += '\n';
    }
}

void signed_output_line(std::string &out, const SignedOutputReport &o) {
    if (!o.requested)
        return;
    out += "signed-output ";
    append_quoted(out, o.file);
    if (o.written) {
        out += ": written, the bytes of reference " + std::to_string(o.signature) + "." +
               std::to_string(o.reference) + ", " + std::to_string(o.bytes) + " bytes\n";
    } else {
        out += ": NOT written";
        if (!o.reason.empty()) {
            out += ',';
            field(out, "reason", o.reason);
        }
        out += '\n';
    }
}

}  // namespace

const char *outcome_text(Outcome outcome) {
    switch (outcome) {
    case Outcome::valid: return "valid";
    case Outcome::invalid: return "invalid";
    case Outcome::notChecked: return "not checked";
    default: return "error";
    }
}

std::string text_report(const DocumentReport &report) {
    std::string out = "file ";
    append_quoted(out, report.file);
    const size_t count = report.signatures.size();
    if (report.outcome == Outcome::error && count == 0)
        out += '\n';
    else if (count == 0)
        out += ": no signature\n";
    else
        out += ": " + std::to_string(count) + (count == 1 ? " signature\n" : " signatures\n");
    for (const SignatureReport &s : report.signatures)
        signature_block(out, s, report.keyed);
    signed_output_line(out, report.signedOutput);
    if (report.outcome == Outcome::error) {
        out += "error: ";
        append_quoted(out, report.error);
        out += '\n';
    }
    out += "result: ";
    out += outcome_text(report.outcome);
    out += '\n';
    return out;
}

std::string text_summary(const Summary &summary) {
    std::string out = "summary: " + std::to_string(summary.documents) +
                      (summary.documents == 1 ? " document: " : " documents: ") + std::to_string(summary.valid) +
                      " valid, " + std::to_string(summary.invalid) + " invalid, " +
                      std::to_string(summary.unreadable) + " unreadable";
    if (!summary.keyed)
        out += ", " + std::to_string(summary.notChecked) + " not checked";
    return out + "\n";
}

}  // namespace ordelsig_cli
