// The option scanner of ordel: clustered short options (-kd), short options
// with attached or separate arguments (-oout.txt, -o out.txt), long options
// with '=' or a separate argument, abbreviated to any unambiguous prefix.
// Arguments are never reordered: the first operand ends the scan.
#pragma once

#include <cstdio>

namespace ordel_cli {

enum class ArgKind : int { none = 0, required = 1 };

struct LongOption {
    const char *name;      // without the leading "--"; null ends the table
    ArgKind argKind;
    int *flag;             // when set, recognizing the option stores value here
    int value;             // returned when flag is null (the short letter)
    // Recognized only by its whole name: an option added beside the designed
    // ones, which must not make their abbreviations ambiguous.
    bool wholeNameOnly = false;
};

// State of one pass over one argument vector. Start with the defaults and
// call scanner_next until it returns -1; operands then start at index.
struct OptionScanner {
    int index = 1;                     // next argument to examine
    const char *optionArgument = nullptr;  // argument of the option just returned
    const char *clusterPos = nullptr;  // next letter inside a cluster; null: at end
    std::FILE *errors = stderr;        // where option errors are written
};

// Returns an option letter (short option, or the value of a long option
// without flag), 0 for a long option with a flag (its value stored), '?'
// after writing an error message, or -1 at the end of the options.
// optionArgument points into argv and lives as long as argv does.
// When longIndex is given it receives the table index of a recognized long
// option, -1 otherwise.
[[nodiscard]] int scanner_next(OptionScanner &scanner, int argc, char *const *argv,
                               const char *shortOptions, const LongOption *longOptions,
                               int *longIndex);

} // namespace ordel_cli
