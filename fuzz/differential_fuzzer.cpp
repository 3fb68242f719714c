// Whole-document canonical forms (inclusive and exclusive, with and without
// comments) compared byte for byte with libxml2's xmlC14NDocDumpMemory.
//
// The input drives a generator of documents without a DTD: every byte picks
// the next choice (names, namespace declarations, attributes, text pieces,
// comments, instructions, nesting). The generator only writes shapes on
// which the two canonicalizers must agree; the shapes where they part ways
// by design are left out by construction:
//   - namespace URIs with characters that the attribute escapes change
//     (libxml2 writes '&' in a declaration as "&#38;", not "&amp;");
//   - relative namespace URIs (libxml2's canonicalizer refuses documents
//     with them; ours canonicalizes them as written);
//   - an empty xmlns:p="" (a namespace error here, accepted by libxml2);
//   - two attributes with the same namespace name and local name (accepted
//     here, which checks qualified names only; their order in the canonical
//     form then follows the document);
//   - xml:space values other than "default" and "preserve" (refused here);
//   - names outside the name classes shared by XML 1.0's second and fifth
//     editions (ours follows the second, libxml2 the fifth);
//   - a DOCTYPE (attribute defaults and entities: the DTD reader's own tests
//     compare those);
//   - text or markup outside the document element other than comments,
//     instructions and line ends (the same in both, but kept out of the
//     generator for shorter inputs).
// Where libxml2 refuses a generated document the input is not compared.
#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

class Choices {
public:
    Choices(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // A choice in 0 ... n-1; 0 once the input is used up, so every input
    // gives a finite document.
    int pick(int n) {
        if (at_ >= size_ || n <= 1)
            return 0;
        return data_[at_++] % n;
    }
    bool more() const { return at_ < size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

const char *const URIS[] = {"http://example.org/a", "http://example.org/b", "urn:x-test:c",
                            "http://www.w3.org/2000/09/xmldsig#", "http://example.org/a?q=1",
                            "urn:\xC3\xA9"};
const char *const PREFIXES[] = {"p", "q", "ds", "\xC3\xA9t"};
const char *const LOCALS[] = {"a", "b", "Signature", "x-y.z", "_u", "\xC3\xA9l\xC3\xA8ve", "n1"};
const char *const VALUE_PIECES[] = {
    "v", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "'", "&#9;", "&#10;", "&#13;", "&#x20AC;",
    "\t", "\n", "\r\n", "\r", " ", "  ", ">", "\xC3\xA9", "\xF0\x9F\x98\x80", "&#x10FFFF;", "]]>"};
const char *const TEXT_PIECES[] = {
    "t", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "\"", "'", "&#13;", "&#xD;", "\r\n", "\r",
    "\n", "\t", " ", "]]&gt;", ">", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "&#x85;", "&#x2028;"};
const char *const CDATA_BODIES[] = {"", " ", "x < y & z > w", "\r\n", "]]", "]>", "&amp;"};
const char *const COMMENT_BODIES[] = {"", " c ", "a-b", "\r\n multi \r line", "<&>", "\xC3\xA9"};
const char *const PI_TARGETS[] = {"pi", "x-y", "xml-stylesheet", "t\xC3\xA9"};
const char *const PI_DATA[] = {"", " data", "   spaced  data  ", " a&b<c", " \r\nx", " ?"};

class Generator {
public:
    explicit Generator(Choices &c) : c_(c) {}

    std::string document() {
        if (c_.pick(4) == 0)
            out_ += c_.pick(2) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               : "<?xml version='1.0' standalone='yes'?>\n";
        misc();
        std::vector<std::pair<std::string, std::string>> scope;
        element(scope, 0);
        misc();
        return out_;
    }

private:
    template <typename T, size_t N>
    const T &one(const T (&items)[N]) {
        return items[c_.pick(static_cast<int>(N))];
    }

    void misc() {
        for (int i = c_.pick(3); i > 0; --i) {
            switch (c_.pick(3)) {
            case 0: comment(); break;
            case 1: pi(); break;
            default: out_ += c_.pick(2) ? "\n" : "\r\n";
            }
        }
    }
    void comment() { out_ += std::string("<!--") + one(COMMENT_BODIES) + "-->"; }
    void pi() { out_ += std::string("<?") + one(PI_TARGETS) + one(PI_DATA) + "?>"; }

    std::string value(const char *const *pieces, int count) {
        std::string v;
        for (int i = c_.pick(5); i > 0; --i)
            v += pieces[c_.pick(count)];
        return v;
    }

    static bool bound(const std::vector<std::pair<std::string, std::string>> &scope,
                      const std::string &prefix) {
        for (const auto &[p, uri] : scope)
            if (p == prefix)
                return !uri.empty();
        return false;
    }

    void element(std::vector<std::pair<std::string, std::string>> scope, int depth) {
        std::vector<std::string> items;
        std::vector<std::string> declared;
        for (int i = c_.pick(4); i > 0; --i) {
            const bool isDefault = c_.pick(4) == 0;
            const std::string prefix = isDefault ? "" : one(PREFIXES);
            if (std::find(declared.begin(), declared.end(), prefix) != declared.end())
                continue;
            declared.push_back(prefix);
            // the default namespace may be undeclared; a prefix may not
            const std::string uri = isDefault && c_.pick(3) == 0 ? "" : one(URIS);
            items.push_back((isDefault ? " xmlns" : " xmlns:" + prefix) + "=\"" + uri + "\"");
            scope.insert(scope.begin(), {prefix, uri});
        }
        std::vector<std::string> prefixes;
        for (const char *p : PREFIXES)
            if (bound(scope, p))
                prefixes.emplace_back(p);
        std::string name = one(LOCALS);
        if (!prefixes.empty() && c_.pick(2))
            name = prefixes[static_cast<size_t>(c_.pick(static_cast<int>(prefixes.size())))] + ":" + name;

        // attributes: no two with the same qualified or expanded name
        std::vector<std::string> seen;
        for (int i = c_.pick(5); i > 0; --i) {
            std::string qName, expanded, v;
            const int kind = c_.pick(8);
            if (kind < 3 || prefixes.empty()) {
                qName = expanded = one(LOCALS);
            } else if (kind < 6) {
                const std::string p = prefixes[static_cast<size_t>(c_.pick(static_cast<int>(prefixes.size())))];
                const std::string local = one(LOCALS);
                qName = p + ":" + local;
                std::string uri;
                for (const auto &[sp, su] : scope)
                    if (sp == p) {
                        uri = su;
                        break;
                    }
                expanded = "{" + uri + "}" + local;
            } else if (kind == 6) {
                qName = expanded = c_.pick(2) ? "xml:lang" : "xml:base";
            } else {
                qName = expanded = "xml:space";
            }
            if (std::find(seen.begin(), seen.end(), qName) != seen.end() ||
                std::find(seen.begin(), seen.end(), expanded) != seen.end())
                continue;
            seen.push_back(qName);
            seen.push_back(expanded);
            if (qName == "xml:space")
                v = c_.pick(2) ? "preserve" : "default";
            else
                v = value(VALUE_PIECES, static_cast<int>(std::size(VALUE_PIECES)));
            const bool single = c_.pick(2) != 0;
            std::string quotedValue;
            for (char ch : v) {
                if (ch == '<')
                    quotedValue += "&lt;";
                else if (ch == (single ? '\'' : '"'))
                    quotedValue += single ? "&apos;" : "&quot;";
                else
                    quotedValue += ch;
            }
            items.push_back(" " + qName + "=" + (single ? "'" : "\"") + quotedValue + (single ? "'" : "\""));
        }
        // the order in the tag must not matter: rotate by a choice
        if (!items.empty()) {
            const int r = c_.pick(static_cast<int>(items.size()));
            std::rotate(items.begin(), items.begin() + r, items.end());
        }
        out_ += "<" + name;
        for (const std::string &item : items)
            out_ += item;
        if (c_.pick(3) == 0 && c_.pick(2) == 0) {
            out_ += " />";
            return;
        }
        out_ += c_.pick(8) == 0 ? " >" : ">";
        if (depth < 12) {
            for (int i = c_.pick(6); i > 0 && c_.more(); --i) {
                switch (c_.pick(8)) {
                case 0: case 1: element(scope, depth + 1); break;
                case 2: case 3:
                    out_ += value(TEXT_PIECES, static_cast<int>(std::size(TEXT_PIECES)));
                    break;
                case 4: out_ += std::string("<![CDATA[") + one(CDATA_BODIES) + "]]>"; break;
                case 5: comment(); break;
                case 6: pi(); break;
                default: out_ += c_.pick(2) ? "\n  " : " \t ";
                }
            }
        }
        out_ += "</" + name + (c_.pick(8) == 0 ? " >" : ">");
    }

    Choices &c_;
    std::string out_;
};

void silent(void *, const char *, ...) {}

struct LibxmlOnce {
    LibxmlOnce() {
        xmlInitParser();
        // libxml2 reports refusals on stderr unless told otherwise.
        xmlSetGenericErrorFunc(nullptr, silent);
    }
};

std::optional<std::string> libxml2_c14n(const std::string &doc, bool exclusive, bool comments) {
    static LibxmlOnce once;
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "doc.xml", nullptr,
                                XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                    XML_PARSE_NOWARNING);
    if (d == nullptr)
        return std::nullopt;
    xmlChar *out = nullptr;
    const int n = xmlC14NDocDumpMemory(d, nullptr, exclusive ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0,
                                       nullptr, comments ? 1 : 0, &out);
    std::optional<std::string> result;
    if (n >= 0 && out != nullptr)
        result = std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n));
    else if (n == 0)
        result = std::string();
    xmlFree(out);
    xmlFreeDoc(d);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Choices choices(data, size);
    Generator generator(choices);
    const std::string doc = generator.document();
    const fuzz::Request whole;
    for (const bool exclusive : {false, true}) {
        for (const bool comments : {false, true}) {
            const std::optional<std::string> expected = libxml2_c14n(doc, exclusive, comments);
            if (!expected)
                continue;
            const uint32_t options = (exclusive ? C14N_OPT_EXCLUSIVE : 0) |
                                     (comments ? C14N_OPT_WITH_COMMENTS : 0);
            const fuzz::Outcome ours = fuzz::string_to_string(doc, whole, options);
            FUZZ_CHECK(ours.code >= 0 && ours.text == *expected,
                       "document:\n%s\noptions 0x%x\nours    %s\nlibxml2 \"%s\"", fuzz::escaped(doc).c_str(),
                       options, fuzz::describe(ours).c_str(), fuzz::escaped(*expected).c_str());
        }
    }
    return 0;
}
