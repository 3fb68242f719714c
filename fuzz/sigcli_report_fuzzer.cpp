// ordelsig's reports with any bytes as document text. An input is a shape
// (two bytes: which parts a document has, which statuses) and then the texts,
// separated by NUL bytes, in the order of kSlots. Properties: every line of
// the text report starts with one of the program's words; the only verdict
// lines are the program's, one per signature and reference, with the word its
// status gives, and one result line, the last; quoting is printable, valid
// UTF-8 and undone exactly; each JSON line parses and starts with the format.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "ordelsig.h"
#include "report/escape.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace {

using ordelsig_cli::DocumentReport;
using ordelsig_cli::Outcome;
using ordelsig_cli::ReferenceReport;
using ordelsig_cli::SignatureReport;

// The status names of ordelsig.h, by number.
constexpr const char *kStatusNames[] = {"ok",        "not_checked", "mismatch",    "unsupported",
                                        "ambiguous_id", "not_found", "malformed", "limit",
                                        "policy",    "invalid",     "key_refused", "untrusted",
                                        "reference_failed", "signs_nothing"};
constexpr int kStatuses = sizeof kStatusNames / sizeof kStatusNames[0];

// The texts an input fills, in this order.
enum Slot {
    kFile, kSigElement, kSigPath, kSigId, kC14n, kPrefixes, kMethod, kSigReason, kKeyName, kFingerprint, kChain,
    kUri, kType, kRefId, kDigestMethod, kStated, kComputed, kRefReason, kTransform, kCoversName, kCoversNs,
    kCoversPath, kOutputFile, kOutputReason, kError, kSlotCount
};

struct Input {
    unsigned shape = 0, statuses = 0;
    std::vector<std::string> texts = std::vector<std::string>(kSlotCount);
};

Input parse(const uint8_t *data, size_t size) {
    Input in;
    if (size > 0)
        in.shape = data[0];
    if (size > 1)
        in.statuses = data[1];
    size_t slot = 0;
    for (size_t i = 2; i < size && slot < kSlotCount; ++i) {
        if (data[i] == 0)
            ++slot;
        else
            in.texts[slot] += static_cast<char>(data[i]);
    }
    return in;
}

ReferenceReport reference(const Input &in, int number, int manifest, int status) {
    const auto &t = in.texts;
    ReferenceReport r;
    r.number = number;
    r.manifest = manifest;
    r.status = status;
    r.statusName = kStatusNames[status];
    r.uri = t[kUri], r.type = t[kType], r.id = t[kRefId], r.digestMethod = t[kDigestMethod];
    r.stated = t[kStated], r.computed = t[kComputed], r.reason = t[kRefReason];
    r.transforms = {t[kTransform], t[kTransform] + t[kUri]};
    r.covers.present = (in.shape & 0x40) != 0;
    r.covers.name = t[kCoversName], r.covers.ns = t[kCoversNs], r.covers.path = t[kCoversPath];
    r.covers.ordinal = 3, r.covers.offset = 120, r.covers.line = 4;
    return r;
}

DocumentReport document(const Input &in) {
    const auto &t = in.texts;
    DocumentReport d;
    d.file = t[kFile];
    d.keyed = (in.shape & 0x01) != 0;
    const int sigStatus = d.keyed ? static_cast<int>(in.statuses & 15) % kStatuses : ORDSIG_NOT_CHECKED;
    const int refStatus = static_cast<int>(in.statuses >> 4) % kStatuses;
    const int signatures = (in.shape & 0x02) != 0 ? 2 : 1;
    for (int s = 1; s <= signatures; ++s) {
        SignatureReport sig;
        sig.number = s;
        sig.status = sigStatus;
        sig.statusName = kStatusNames[sigStatus];
        sig.at = {true, t[kSigElement], "", t[kSigPath], 10, 300, 12};
        sig.id = t[kSigId], sig.c14nMethod = t[kC14n], sig.c14nPrefixes = t[kPrefixes];
        sig.signatureMethod = t[kMethod], sig.reason = t[kSigReason];
        sig.c14nSupported = (in.shape & 0x80) == 0;
        sig.weak = (in.shape & 0x80) != 0;
        sig.hasHmacOutputLength = (in.shape & 0x80) != 0;
        sig.hmacOutputLength = 160;
        if ((in.shape & 0x08) != 0) {
            sig.key = {true, t[kKeyName], t[kFingerprint], {t[kChain], t[kKeyName]}, true, -62167219200, 253402300799,
                       (in.shape & 0x80) != 0};
        }
        sig.references.push_back(reference(in, 1, 0, refStatus));
        sig.references.push_back(reference(in, 2, 0, ORDSIG_OK));
        if ((in.shape & 0x04) != 0)
            sig.references.push_back(reference(in, 3, 1, refStatus));
        d.signatures.push_back(std::move(sig));
    }
    if ((in.shape & 0x20) != 0) {
        d.signedOutput = {true, t[kOutputFile], 1, 1, sigStatus == ORDSIG_OK, 42, t[kOutputReason]};
    }
    d.outcome = static_cast<Outcome>((in.shape >> 4) & 3);
    d.error = t[kError];
    return d;
}

// The quoted text read back: the inverse of append_quoted.
bool unquote(std::string_view q, std::string *out) {
    if (q.size() < 2 || q.front() != '"' || q.back() != '"')
        return false;
    out->clear();
    for (size_t i = 1; i + 1 < q.size(); ++i) {
        if (q[i] != '\\') {
            *out += q[i];
            continue;
        }
        if (++i + 1 >= q.size())
            return false;
        switch (q[i]) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'x': {
            constexpr std::string_view hex = "0123456789ABCDEF";
            if (i + 3 > q.size() - 1 || hex.find(q[i + 1]) == hex.npos || hex.find(q[i + 2]) == hex.npos)
                return false;
            *out += static_cast<char>(hex.find(q[i + 1]) * 16 + hex.find(q[i + 2]));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Printable ASCII or valid UTF-8 without a control character, line ends
// apart.
void check_printable(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7f), "byte 0x%02x at %zu", c, i);
        const size_t n = ordelsig_cli::utf8_sequence_length(std::string_view(text).substr(i));
        FUZZ_CHECK(n > 0, "not UTF-8 at %zu", i);
        const auto next = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
        FUZZ_CHECK(!(n == 2 && c == 0xc2 && next(1) < 0xa0), "a C1 control at %zu", i);
        FUZZ_CHECK(!(n == 3 && c == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9)),
                   "a line or paragraph separator at %zu", i);
        i += n;
    }
}

// The number N or N.N and ": " at the start of rest; what follows, or
// npos.
size_t after_numbering(std::string_view rest, bool dotted) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
            ++i;
        return i > from;
    };
    if (!digits())
        return std::string_view::npos;
    if (dotted && (i >= rest.size() || rest[i++] != '.' || !digits()))
        return std::string_view::npos;
    if (rest.substr(i, 2) != ": ")
        return std::string_view::npos;
    return i + 2;
}

constexpr std::string_view kVerdictWords[] = {"valid", "INVALID", "NOT CHECKED", "ok", "FAILED", "not checked"};

std::string verdict_word(std::string_view text) {
    for (std::string_view w : kVerdictWords)
        if (text.substr(0, w.size()) == w && (text.size() == w.size() || text[w.size()] == ':'))
            return std::string(w);
    return "";
}

std::string expected_signature_verdict(const DocumentReport &d, const SignatureReport &s) {
    if (!d.keyed)
        return "NOT CHECKED";
    return s.status == ORDSIG_OK ? "valid" : "INVALID";
}

std::string expected_reference_verdict(const ReferenceReport &r) {
    return r.status == ORDSIG_OK ? "ok" : r.status == ORDSIG_NOT_CHECKED ? "not checked" : "FAILED";
}

void check_text(const DocumentReport &d) {
    const std::string text = ordelsig_cli::text_report(d);
    check_printable(text);
    FUZZ_CHECK(!text.empty() && text.back() == '\n', "the report does not end a line");
    std::vector<std::string> expected, found;
    for (const SignatureReport &s : d.signatures) {
        for (const ReferenceReport &r : s.references)
            expected.push_back((r.manifest != 0 ? "manifest " : "reference ") + std::to_string(s.number) + "." +
                               std::to_string(r.number) + ": " + expected_reference_verdict(r));
        expected.push_back("signature " + std::to_string(s.number) + ": " + expected_signature_verdict(d, s));
    }
    expected.push_back(std::string("result: ") + ordelsig_cli::outcome_text(d.outcome));
    size_t start = 0;
    std::string last;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        last = line;
        struct Kind {
            std::string_view word;
            bool numbered, dotted;
        };
        constexpr Kind kinds[] = {{"file \"", false, false},      {"signature ", true, false},
                                  {"reference ", true, true},     {"manifest ", true, true},
                                  {"signed-output \"", false, false}, {"error: \"", false, false},
                                  {"result: ", false, false}};
        bool known = false;
        for (const Kind &k : kinds) {
            if (line.compare(0, k.word.size(), k.word) != 0)
                continue;
            known = true;
            if (k.word == "result: ") {
                found.push_back(line);
            } else if (k.numbered) {
                const size_t at = after_numbering(std::string_view(line).substr(k.word.size()), k.dotted);
                FUZZ_CHECK(at != std::string_view::npos, "no numbering: %s", fuzz::escaped(line).c_str());
                const size_t word = k.word.size() + at;
                const std::string v = verdict_word(std::string_view(line).substr(word));
                if (!v.empty())
                    found.push_back(line.substr(0, word) + v);
            }
            break;
        }
        FUZZ_CHECK(known, "a line the program does not write: %s", fuzz::escaped(line).c_str());
    }
    FUZZ_CHECK(found == expected, "%zu verdict lines, %zu expected; last: %s", found.size(), expected.size(),
               fuzz::escaped(found.empty() ? "" : found.back()).c_str());
    FUZZ_CHECK(last.rfind("result: ", 0) == 0, "the last line is no result: %s", fuzz::escaped(last).c_str());
}

// A JSON value at text[i] (RFC 8259), whitespace-free as the report writes
// it; i moves past it.
bool json_value(std::string_view s, size_t &i, int depth);

bool json_string(std::string_view s, size_t &i) {
    if (i >= s.size() || s[i] != '"')
        return false;
    for (++i; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c == '\\') {
            if (++i >= s.size())
                return false;
            if (s[i] == 'u') {
                for (int k = 1; k <= 4; ++k)
                    if (i + k >= s.size() || std::string_view("0123456789abcdefABCDEF").find(s[i + k]) ==
                                                 std::string_view::npos)
                        return false;
                i += 5;
            } else if (std::string_view("\"\\/bfnrt").find(s[i]) != std::string_view::npos) {
                ++i;
            } else {
                return false;
            }
            continue;
        }
        const size_t n = ordelsig_cli::utf8_sequence_length(s.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return false;
}

bool json_value(std::string_view s, size_t &i, int depth) {
    if (i >= s.size() || depth > 8)
        return false;
    const char c = s[i];
    if (c == '"')
        return json_string(s, i);
    if (c == '{' || c == '[') {
        const char close = c == '{' ? '}' : ']';
        if (++i < s.size() && s[i] == close)
            return ++i, true;
        for (;;) {
            if (c == '{') {
                if (!json_string(s, i) || i >= s.size() || s[i++] != ':')
                    return false;
            }
            if (!json_value(s, i, depth + 1) || i >= s.size())
                return false;
            if (s[i] == close)
                return ++i, true;
            if (s[i++] != ',')
                return false;
        }
    }
    for (std::string_view word : {"true", "false", "null"})
        if (s.substr(i, word.size()) == word)
            return i += word.size(), true;
    const size_t from = i;
    if (i < s.size() && s[i] == '-')
        ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    return i > from && s[i - 1] != '-';
}

void check_json(const DocumentReport &d) {
    const std::string json = ordelsig_cli::json_report(d);
    size_t start = 0;
    while (start < json.size()) {
        const size_t end = json.find('\n', start);
        FUZZ_CHECK(end != std::string::npos, "a JSON line without its end");
        const std::string_view line = std::string_view(json).substr(start, end - start);
        size_t i = 0;
        FUZZ_CHECK(json_value(line, i, 0) && i == line.size() && line.front() == '{', "not one JSON object: %s",
                   fuzz::escaped(std::string(line)).c_str());
        FUZZ_CHECK(line.substr(0, 20) == "{\"format\":1,\"type\":\"", "no format first: %s",
                   fuzz::escaped(std::string(line)).c_str());
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 16))
        return 0;
    const Input in = parse(data, size);
    for (const std::string &text : in.texts) {
        const std::string q = ordelsig_cli::quoted(text);
        std::string back;
        FUZZ_CHECK(unquote(q, &back) && back == text, "quoting is not undone: %s", fuzz::escaped(q).c_str());
        check_printable(q);
    }
    const DocumentReport d = document(in);
    check_text(d);
    check_json(d);
    return 0;
}
