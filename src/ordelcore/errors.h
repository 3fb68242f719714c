// The C wall's own text rule: the last-error text itself is base/last_error.h.
#pragma once

// The buffer rule of the text-returning utilities: copies min(length,
// capacity) bytes and a NUL and returns their number; a null buffer or a
// capacity of 0 or less only asks for the length. Unlike the canonical
// texts' rule (deliver_to_caller, -6), these texts are cut as designed.
int copy_text(char *output, int capacity, const char *text, int length);
