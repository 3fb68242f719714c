#pragma once

// Standard base64 (RFC 4648, with padding, no line breaks) of byteCount bytes
// into text, NUL-terminated. capacity counts the buffer's bytes including the
// NUL; returns the number of characters written. Groups of four characters
// are written only while one more byte is left for the NUL, so a buffer too
// small for the whole text holds the leading whole groups; with a capacity
// of 0 (or less) nothing is written and the result is 0.
int base64_encode(char *text, const unsigned char *bytes, int byteCount, int capacity);

#include <string>
#include <string_view>

// Base64 text as XML carries it (RFC 4648 with padding; spaces, tabs and
// line ends anywhere ignored) to bytes; false, bytes emptied, when it is not
// base64: another character, data after the padding, a short last group.
[[nodiscard]] bool base64_decode(std::string_view text, std::string *bytes);
// The text without the white space that base64 in XML may carry.
[[nodiscard]] std::string base64_without_spaces(std::string_view text);
