// The text report: a block of lines per document, each line starting with
// a word the program writes, document text only inside double quotes
// (escape.h). The block of one document:
//
//   file "NAME": N signatures
//   signature S: ...                facts of signature S, one a line
//   reference S.R: ...              facts of its reference R, then its verdict
//   manifest S.R: ...               a Manifest's reference (outside core validation)
//   signature S: valid | INVALID: STATUS, reason "..." | NOT CHECKED: ...
//   signed-output "FILE": ...
//   error: "..."
//   result: valid | invalid | not checked | error
//
// A verdict is a line that starts "signature S: " or "reference S.R: " or
// "manifest S.R: " followed by one of the verdict words (valid, INVALID,
// NOT CHECKED, ok, FAILED, not checked), or a line that starts "result: " or
// "summary: ". No document text can start a line, so none can make one.
#pragma once

#include <string>

#include "report/model.h"

namespace ordelsig_cli {

std::string text_report(const DocumentReport &report);

// "summary: N documents: A valid, B invalid, C unreadable" (and ", D not
// checked" when no key was given).
std::string text_summary(const Summary &summary);

// The word of an outcome on the result line.
const char *outcome_text(Outcome outcome);

}  // namespace ordelsig_cli
