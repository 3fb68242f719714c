// The parser's heap access: the library's one allocation point, where the
// tests make the N-th allocation fail.
#pragma once

#include <cstddef>

#include "base/memory.h"

[[nodiscard]] inline void *parser_malloc(size_t n) { return ordel_malloc(n); }
[[nodiscard]] inline void *parser_calloc(size_t count, size_t size) { return ordel_calloc(count, size); }
[[nodiscard]] inline void *parser_realloc(void *p, size_t n) { return ordel_realloc(p, n); }
inline void parser_mfree(void *p) { ordel_free(p); }
