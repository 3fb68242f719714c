// Many documents: the names from the operands, then from --files-from read
// line by line as the workers need them; -j workers, each checking one
// document at a time; each document's report written whole and in the
// order of the names; a summary at the end. Memory follows the number of
// workers: at most a few documents per worker are named, running or waiting
// to be written at any time, however long the list.
#pragma once

#include "check.h"
#include "options.h"

namespace ordelsig_cli {

// The run's exit status: the worst of the documents' (exit_status.h), or 2
// when the list cannot be read or standard output cannot be written.
int run_batch(const Options &options, const CheckSettings &settings);

}  // namespace ordelsig_cli
