#include "xmlsec1_buffers.h"

namespace sigsupport {

std::vector<std::string> xmlsec1_buffers(const std::string &out, const std::string &name) {
    std::vector<std::string> found;
    const std::string start = "== " + name + " - start buffer:\n", end = "\n== " + name + " - end buffer\n";
    for (size_t at = out.find(start); at != std::string::npos; at = out.find(start, at)) {
        at += start.size();
        const size_t stop = out.find(end, at);
        if (stop == std::string::npos)
            break;
        found.push_back(out.substr(at, stop - at));
        at = stop;
    }
    return found;
}

}  // namespace sigsupport
