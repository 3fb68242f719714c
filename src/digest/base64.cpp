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
