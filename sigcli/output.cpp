#include "output.h"

#include <cstdio>

#include "report/escape.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace ordelsig_cli {

std::string render(const DocumentReport &report, bool json) {
    return json ? json_report(report) : text_report(report);
}

std::string render_summary(const Summary &summary, bool json) {
    return json ? json_summary(summary) : text_summary(summary);
}

void note_document_error(const DocumentReport &report) {
    if (report.outcome != Outcome::error)
        return;
    const std::string line = "ordelsig: " + escaped(report.file) + ": " + escaped(report.error) + "\n";
    std::fputs(line.c_str(), stderr);
}

void note_run_error(const std::string &reason, bool json) {
    const std::string line = "ordelsig: " + escaped(reason) + "\n";
    std::fputs(line.c_str(), stderr);
    if (json)
        (void)write_out(json_error(nullptr, reason));
}

bool write_out(const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace ordelsig_cli
