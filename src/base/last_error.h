// The last-error text, one per thread, and the two reports that every layer
// shares: "Out of memory" and the caller-buffer rule.
#pragma once

#include <cstdarg>

inline constexpr int LAST_ERROR_MAX = 4072;

void error_clear();
// printf-style; joined to earlier messages with "; "; a text that would pass
// LAST_ERROR_MAX characters is cut and ends with "...".
void error_append(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends without formatting and without a cut mark.
void error_append_text(const char *text);
const char *error_text();
int error_length();
// Forgets what was appended since the text had this length (a failure of
// work that was only tried, such as a speculative run).
void error_truncate(int length);

// Appends "Out of memory" and returns -10 (PARSER_FAILED_ERROR), the design's
// answer to memory that runs out. The core appends it as it is; the signature
// layer joins it to earlier messages (out_of_memory_joined), as all its
// texts are.
int out_of_memory();
[[nodiscard]] int out_of_memory_joined();

// The caller-buffer rule of the entry points that return bytes: a null
// buffer or a capacity of 0 asks for the length; a capacity below the length
// is -6 (SHORT_BUF_ERROR) and nothing is copied; else the bytes and, for a
// text, a NUL after them (the capacity counts the bytes, not the NUL).
[[nodiscard]] int deliver_to_caller(void *output, int capacity, const void *bytes, int length, bool text);
