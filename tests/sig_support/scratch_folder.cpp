#include "scratch_folder.h"

#include <cstdlib>
#include <fstream>

namespace sigsupport {

ScratchFolder::ScratchFolder(const std::string &name, const ScratchFiles &files, const std::string &script) {
    std::string pattern = "/tmp/ordel-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        dir_ = "failed";
        return;
    }
    made_ = pattern;
    for (const auto &[file, bytes] : files)
        std::ofstream(made_ + "/" + file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(made_ + "/make-keys.sh") << script;
    dir_ = std::system(("cd '" + made_ + "' && sh make-keys.sh >/dev/null 2>&1").c_str()) == 0 ? made_ : "failed";
}

ScratchFolder::~ScratchFolder() {
    if (!made_.empty())
        (void)std::system(("rm -rf '" + made_ + "'").c_str());
}

}  // namespace sigsupport
