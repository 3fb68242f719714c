// The ordel command: scans the options, calls ordelcore once or twice and
// prints the canonical text, its digest, "OK" or an error report.
#pragma once

namespace ordel_cli {

// argv holds argc UTF-8 strings (argv[0] is the program). Returns the exit
// status: 0 on success and after help, examples, version and library
// details; 1 after any failure. May throw std::bad_alloc.
[[nodiscard]] int run_command(int argc, char **argv);

} // namespace ordel_cli
