// The scratch folder of one test program: /tmp/ordel-NAME-XXXXXX with the
// files given, then what `sh SCRIPT` (a script of the program's own, kept
// in the folder as make-keys.sh) made in it. Removed when the object goes,
// so a function-local static lives as long as the program.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sigsupport {

using ScratchFiles = std::vector<std::pair<std::string, std::string>>;  // name, bytes

class ScratchFolder {
public:
    // A folder that is not made: dir() is "" (the tools it needs are missing).
    ScratchFolder() = default;
    ScratchFolder(const std::string &name, const ScratchFiles &files, const std::string &script);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // The folder; "" when not made, "failed" when the folder or the script
    // failed.
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    std::string made_;  // the folder to remove
};

}  // namespace sigsupport
