// The JSON report: one object a line, each with "format":1 (the version of
// this layout) and "type" first. A document gives one "document" object
// (its "result"), then a "signature" object for each signature, each
// followed by a "reference" object for each of its references; every one
// carries "file". man/ordelsig.1 lists the members.
#pragma once

#include <string>
#include <string_view>

#include "report/model.h"

namespace ordelsig_cli {

constexpr int JSON_FORMAT = 1;

std::string json_report(const DocumentReport &report);
std::string json_summary(const Summary &summary);
// {"format":1,"type":"error",["file":FILE,]"reason":REASON}; file may be
// null for an error of the run (a key, an option).
std::string json_error(const std::string *file, std::string_view reason);

// The word of an outcome in "result".
const char *outcome_word(Outcome outcome);

}  // namespace ordelsig_cli
