// One document checked: opened with the run's options, each signature
// verified with the run's keys (or, without keys, its references checked
// as a diagnosis), and everything the reports show collected from the
// library into a DocumentReport.
#pragma once

#include <cstdio>
#include <string>

#include "options.h"
#include "ordelsig.h"
#include "report/model.h"

namespace ordelsig_cli {

struct CheckSettings {
    ORDSIG_Options open{};
    const ORDSIG_KeySet *keys = nullptr;  // null: no key given
    const char *baseDir = nullptr;        // null: nothing outside a document is read
    // One document only (options.cpp refuses them in batch mode):
    const char *signedOutput = nullptr;
    ReferenceNumber signedRef;
    ReferenceNumber preDigest;
    int signedInfo = 0;
    std::FILE *dump = nullptr;  // where -p and -s write
};

CheckSettings settings_from(const Options &options, const ORDSIG_KeySet *keys);

// Checks the file name, or, when memory is not null, the document in it
// (named name in the report). Never throws but std::bad_alloc.
DocumentReport check_document(const std::string &name, const std::string *memory, const CheckSettings &settings);

}  // namespace ordelsig_cli
