// --signed-output: the verified bytes of one reference written whole or not
// at all. They go into a new file beside the target (same folder, created
// exclusively), which is renamed over the target once every byte is written
// and synced; on any failure it is removed, so nothing is left at the
// target and a file already there stays as it was.
#pragma once

#include <string>

#include "ordelsig.h"

namespace ordelsig_cli {

// sig and ref from 0, as the library counts. True when written, with the
// number of bytes; false with the reason.
bool write_signed_output(ORDSIG_Document *doc, int sig, int ref, const char *path, long long *bytes,
                         std::string *error);

}  // namespace ordelsig_cli
