#include "report/escape.h"

namespace ordelsig_cli {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

void append_hex_byte(std::string &out, unsigned char byte) {
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 15];
}

// Bytes copied as they are inside a quoted text: printable ASCII but the
// two that the quoting itself uses.
constexpr bool plain_in_text(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// The code point of a valid sequence of n bytes.
unsigned decode(std::string_view s, size_t n) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    switch (n) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1fu) << 6 | (b(1) & 0x3fu);
    case 3: return (b(0) & 0x0fu) << 12 | (b(1) & 0x3fu) << 6 | (b(2) & 0x3fu);
    default: return (b(0) & 0x07u) << 18 | (b(1) & 0x3fu) << 12 | (b(2) & 0x3fu) << 6 | (b(3) & 0x3fu);
    }
}

// Characters above ASCII that a terminal or an editor may take as a line
// end, or that reorder what is shown (a verdict spelled backwards would
// read forwards).
constexpr bool shown_escaped(unsigned cp) {
    return (cp >= 0x80 && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 || cp == 0x061c || cp == 0x200e ||
           cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string_view status_word(std::string_view name) {
    if (name.empty())
        return "unknown";
    for (char c : name)
        if ((c < 'a' || c > 'z') && c != '_')
            return "unknown";
    return name;
}

size_t utf8_sequence_length(std::string_view s) {
    if (s.empty())
        return 0;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return 1;
    size_t n;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        n = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        n = 3;
        if (lead == 0xe0)
            low = 0xa0;  // no overlong form
        if (lead == 0xed)
            high = 0x9f;  // no surrogate
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        n = 4;
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < n || b(1) < low || b(1) > high)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if ((b(i) & 0xc0) != 0x80)
            return 0;
    return n;
}

namespace {

// Appends the bytes from i that need no escape in either form; the position
// of the first that does, or the end.
size_t append_plain_run(std::string &out, std::string_view text, size_t i) {
    size_t run = i;
    while (run < text.size() && plain_in_text(static_cast<unsigned char>(text[run])))
        ++run;
    out.append(text, i, run - i);
    return run;
}

// The escapes both forms write alike; false for any other byte.
bool append_short_escape(std::string &out, unsigned char c) {
    switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default: return false;
    }
}

void append_escaped(std::string &out, std::string_view text) {
    size_t i = 0;
    while ((i = append_plain_run(out, text, i)) < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (append_short_escape(out, c)) {
            ++i;
            continue;
        }
        const size_t n = c >= 0x80 ? utf8_sequence_length(text.substr(i)) : 0;
        if (n == 0) {  // a control byte, DEL, or a byte of no valid sequence
            append_hex_byte(out, c);
            ++i;
        } else if (shown_escaped(decode(text.substr(i), n))) {
            for (size_t k = 0; k < n; ++k)
                append_hex_byte(out, static_cast<unsigned char>(text[i + k]));
            i += n;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
}

}  // namespace

void append_quoted(std::string &out, std::string_view text) {
    out += '"';
    append_escaped(out, text);
    out += '"';
}

std::string escaped(std::string_view text) {
    std::string out;
    append_escaped(out, text);
    return out;
}

std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

void append_json_string(std::string &out, std::string_view text) {
    out += '"';
    size_t i = 0;
    while ((i = append_plain_run(out, text, i)) < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (append_short_escape(out, c)) {
            ++i;
            continue;
        }
        switch (c) {
        case '\b': out += "\\b"; ++i; continue;
        case '\f': out += "\\f"; ++i; continue;
        default: break;
        }
        if (c < 0x80) {  // another control character, or DEL
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 15];
            ++i;
            continue;
        }
        const size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) {
            out += "\\uFFFD";
            ++i;
            continue;
        }
        const unsigned cp = decode(text.substr(i), n);
        if (cp == 0x2028 || cp == 0x2029)
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        else
            out.append(text, i, n);
        i += n;
    }
    out += '"';
}

}  // namespace ordelsig_cli
