// The last-error text, one per thread.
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

// The buffer rule of the text-returning utilities: copies min(length,
// capacity) bytes and a NUL and returns their number; a null buffer or a
// capacity of 0 or less only asks for the length.
int copy_text(char *output, int capacity, const char *text, int length);

