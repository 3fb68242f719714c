#include "shell.h"

#include <cstdio>

namespace sigsupport {

ShellRun shell(const std::string &command) {
    ShellRun r;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return r;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        r.out.append(chunk, n);
    r.status = pclose(pipe);
    return r;
}

}  // namespace sigsupport
