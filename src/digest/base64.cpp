// Base64 (RFC 4648, section 4) of short byte strings such as digests.
#include "digest/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int base64_encode(char *text, const unsigned char *bytes, int byteCount, int capacity)
{
    // Without room for even the NUL there is nothing that may be written.
    if (text == nullptr || capacity <= 0)
        return 0;
    if (bytes == nullptr || byteCount < 0)
        byteCount = 0;

    char *out = text;
    int n = capacity;
    // A group of 4 is written only while it leaves room for the NUL, so a
    // short buffer ends on a whole group.
    while (byteCount > 2 && n >= 5) {
        const unsigned v = (unsigned(bytes[0]) << 16) | (unsigned(bytes[1]) << 8) | bytes[2];
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
        bytes += 3;
        byteCount -= 3;
        out += 4;
        n -= 4;
    }
    if (byteCount == 1 && n > 4) {
        out[0] = kAlphabet[bytes[0] >> 2];
        out[1] = kAlphabet[(bytes[0] & 3) << 4];
        out[2] = '=';
        out[3] = '=';
        out += 4;
    } else if (byteCount == 2 && n > 4) {
        const unsigned v = (unsigned(bytes[0]) << 8) | bytes[1];
        out[0] = kAlphabet[v >> 10];
        out[1] = kAlphabet[(v >> 4) & 63];
        out[2] = kAlphabet[(v << 2) & 63];
        out[3] = '=';
        out += 4;
    }
    *out = '\0';
    return static_cast<int>(out - text);
}

namespace {

bool is_base64_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of a character of the alphabet, -1 for any other.
int alphabet_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

bool base64_decode(std::string_view text, std::string *bytes)
{
    bytes->clear();
    bytes->reserve(text.size() / 4 * 3 + 3);
    unsigned bits = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (is_base64_space(c))
            continue;
        if (c == '=') {
            ++padding;
            ++count;
            continue;
        }
        const int v = alphabet_value(c);
        if (v < 0 || padding != 0) {
            bytes->clear();
            return false;
        }
        bits = (bits << 6) | static_cast<unsigned>(v);
        if (++count % 4 == 0) {
            bytes->push_back(static_cast<char>(bits >> 16));
            bytes->push_back(static_cast<char>(bits >> 8));
            bytes->push_back(static_cast<char>(bits));
            bits = 0;
        }
    }
    if (count % 4 != 0 || padding > 2) {
        bytes->clear();
        return false;
    }
    if (padding > 0) {
        // The last group carried 4 - padding characters.
        bits <<= 6 * padding;
        bytes->push_back(static_cast<char>(bits >> 16));
        if (padding == 1)
            bytes->push_back(static_cast<char>(bits >> 8));
    }
    return true;
}

std::string base64_without_spaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_base64_space(text[i])) {
            out.append(text.data() + start, i - start);
            start = i + 1;
        }
    }
    out.append(text.data() + start, text.size() - start);
    return out;
}
