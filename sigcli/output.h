// What a run writes besides the reports' own text: the report of a
// document in the chosen form, and errors, which go to standard error as
// one short line each and, in JSON mode, to standard output as "error"
// objects too.
#pragma once

#include <string>

#include "report/model.h"

namespace ordelsig_cli {

// The block of one document, text or JSON lines.
std::string render(const DocumentReport &report, bool json);

// The summary of a batch, text or JSON.
std::string render_summary(const Summary &summary, bool json);

// "ordelsig: FILE: REASON" on standard error for a document that could not
// be read or checked (both escaped as the report escapes them: they may
// hold anything).
void note_document_error(const DocumentReport &report);

// An error of the run (an option, a key, the file list): a line on
// standard error, and an "error" object on standard output in JSON mode.
void note_run_error(const std::string &reason, bool json);

// Writes all of text to standard output; false when it cannot.
bool write_out(const std::string &text);

}  // namespace ordelsig_cli
