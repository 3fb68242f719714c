#pragma once

// Standard base64 (RFC 4648, with padding, no line breaks) of byteCount bytes
// into text, NUL-terminated. capacity counts the buffer's bytes including the
// NUL; returns the number of characters written.
int base64_encode(char *text, const unsigned char *bytes, int byteCount, int capacity);
