// A shell command run for a test (POSIX popen): what it wrote to standard
// output and how it ended. Redirections, the folder to run in and what to do
// with standard error are the caller's words in the command.
#pragma once

#include <string>

namespace sigsupport {

struct ShellRun {
    int status = -1;  // pclose's wait status; -1 when the shell could not start
    std::string out;
    bool ok() const { return status == 0; }
};

ShellRun shell(const std::string &command);

}  // namespace sigsupport
