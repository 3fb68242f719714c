// The locating pass: the element of an ordinal found again, its Id checked
// and its locator made (offset, line, name, namespace, path), so that the
// scan keeps no strings for the elements that nothing may reference. The
// runs of a verification's references share its parse.
#pragma once

#include <string>
#include <vector>

#include "c14n/lane.h"
#include "sig/model.h"

// One element to find in a locating pass of several.
struct LocateTarget {
    int ordinal = 0;
    std::string id;
    Locator where;       // filled when found
    bool found = false;  // the element of ordinal carries the Id id
};

// The elements of several targets found in one pass, which ends at the last
// of them, and when lanes are given (lane.h: n of them, at most
// C14N_MAX_LANES, all with C14N_OPT_NO_EXTERNAL), their runs over the same
// parse, which then goes on while one runs; each lane's result is in it. 0,
// or a negated error code (the targets and lanes then say nothing).
[[nodiscard]] int sig_locate_many(const SigDocument &doc, std::vector<LocateTarget> *targets,
                                  C14nLane *lanes = nullptr, int n = 0);
