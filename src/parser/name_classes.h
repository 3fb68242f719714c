// The XML 1.0 name characters above U+007F (name_classes.cpp); the ASCII
// ones are bits of char_tables.h.
#pragma once

// For a complete 2- or 3-byte UTF-8 sequence; 4-byte characters are never
// part of a name.
[[nodiscard]] bool is_name_start_utf8(const unsigned char *p, int length);
[[nodiscard]] bool is_name_char_utf8(const unsigned char *p, int length);
// The same by code point (for tests and for checks outside the hot path).
[[nodiscard]] bool is_name_start_code(unsigned cp);
[[nodiscard]] bool is_name_char_code(unsigned cp);
