// The locating pass: the element of an ordinal found again, its Id checked
// and its locator made (offset, line, name, namespace, path), so that the
// scan keeps no strings for the elements that nothing may reference.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sig/model.h"

// 0 with *out filled, 1 when the element of ordinal does not carry the Id id
// (or there is none), or a negated error code.
[[nodiscard]] int sig_locate(const SigDocument &doc, int ordinal, std::string_view id, Locator *out);

// One element to find in a locating pass of several.
struct LocateTarget {
    int ordinal = 0;
    std::string id;
    Locator where;       // filled when found
    bool found = false;  // the element of ordinal carries the Id id
};

// The elements of several targets found in one pass, which ends at the last
// of them. 0, or a negated error code (the targets then say nothing).
[[nodiscard]] int sig_locate_many(const SigDocument &doc, std::vector<LocateTarget> *targets);
