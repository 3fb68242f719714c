// The key set of a run, made from the trust options, shared read-only by
// every worker once filled (the library allows that).
#pragma once

#include <memory>
#include <string>

#include "options.h"
#include "ordelsig.h"

namespace ordelsig_cli {

struct KeySetFree {
    void operator()(ORDSIG_KeySet *keys) const { ORDSIG_FreeKeySet(keys); }
};
using KeySetPtr = std::unique_ptr<ORDSIG_KeySet, KeySetFree>;

// The keys of the options, in their order, or null with the reason in
// *error (a file that cannot be read or holds no usable key, a build that
// checks no signature value). Without a key option: null and no error.
KeySetPtr load_keys(const Options &options, std::string *error);

// The library's messages of the last failed call on this thread.
std::string last_error();

}  // namespace ordelsig_cli
