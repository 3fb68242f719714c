// The locating pass: the element of an ordinal found again, its Id checked
// and its locator made (offset, line, name, namespace, path), so that the
// scan keeps no strings for the elements that nothing may reference.
#pragma once

#include <string_view>

#include "sig/model.h"

// 0 with *out filled, 1 when the element of ordinal does not carry the Id id
// (or there is none), or a negated error code.
[[nodiscard]] int sig_locate(const SigDocument &doc, int ordinal, std::string_view id, Locator *out);
