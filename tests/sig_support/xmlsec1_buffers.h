// The buffers that `xmlsec1 --verify --store-references` (PreDigest data)
// and `--store-signatures` (PreSigned data) print, each as
// "== NAME - start buffer:\n" BYTES "\n== NAME - end buffer\n".
#pragma once

#include <string>
#include <vector>

namespace sigsupport {

// The bytes of every buffer called name in out, in order; a buffer without
// its end line ends the list.
std::vector<std::string> xmlsec1_buffers(const std::string &out, const std::string &name);

}  // namespace sigsupport
