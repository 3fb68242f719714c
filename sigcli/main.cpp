// ordelsig: verifies the XML signatures of documents with the keys the
// caller trusts, and reports what was verified where no document text can
// pass for a verdict. Without a key it checks the references only, as a
// diagnosis, and never exits 0.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "batch.h"
#include "check.h"
#include "exit_status.h"
#include "keys.h"
#include "options.h"
#include "output.h"
#include "platform_cli.h"

namespace ordelsig_cli {

namespace {

bool read_all(std::FILE *in, std::string *text) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text->append(chunk, got);
    return !std::ferror(in);
}

struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// One document, named by the only operand or standard input.
int run_single(const Options &o, CheckSettings settings) {
    const std::string name = o.files.empty() ? "-" : o.files[0];
    std::string memory;
    const bool fromStdin = name == "-";
    if (fromStdin) {
        ordel_cli::stdin_binary();
        if (!read_all(stdin, &memory)) {
            DocumentReport r;
            r.file = name;
            r.keyed = settings.keys != nullptr;
            r.error = "cannot read standard input";
            note_document_error(r);
            (void)write_out(render(r, o.json));
            return EXIT_ERROR;
        }
    }
    // -p and -s write to --output, or to standard output instead of the
    // report (the exit status still tells the verdict).
    const bool dumping = o.preDigest.signature != 0 || o.signedInfo != 0;
    const bool dumpToStdout = dumping && (o.output == nullptr || std::strcmp(o.output, "-") == 0);
    std::unique_ptr<std::FILE, FileClose> dump;
    if (dumping && !dumpToStdout) {
        dump.reset(ordel_cli::open_file(o.output, "wb"));
        if (dump == nullptr) {
            note_run_error(std::string("cannot create '") + o.output + "'", o.json);
            return EXIT_ERROR;
        }
    }
    const ordel_cli::StdoutBinary binary;
    (void)binary;
    settings.dump = dumpToStdout ? stdout : dump.get();
    const DocumentReport report = check_document(name, fromStdin ? &memory : nullptr, settings);
    note_document_error(report);
    int status = exit_status(report.outcome);
    if (!dumpToStdout && !write_out(render(report, o.json)))
        status = EXIT_ERROR;
    if (std::fflush(stdout) != 0) {
        std::fputs("ordelsig: cannot write standard output\n", stderr);
        status = EXIT_ERROR;
    }
    if (dump != nullptr && std::fclose(dump.release()) != 0) {
        note_run_error(std::string("cannot write '") + o.output + "'", o.json);
        status = EXIT_ERROR;
    }
    return status;
}

int run(int argc, char **argv) {
    Options o;
    std::string error;
    switch (parse_arguments(argc, argv, &o, &error)) {
    case Parsed::done: return std::fflush(stdout) == 0 ? EXIT_VALID : EXIT_ERROR;
    case Parsed::error:
        note_run_error(error, json_requested(argc, argv));
        std::fputs("Try 'ordelsig --help'.\n", stderr);
        return EXIT_ERROR;
    case Parsed::run: break;
    }
    const KeySetPtr keys = load_keys(o, &error);
    if (o.keyed() && keys == nullptr) {
        note_run_error(error, o.json);
        return EXIT_ERROR;
    }
    const CheckSettings settings = settings_from(o, keys.get());
    return o.batch() ? run_batch(o, settings) : run_single(o, settings);
}

}  // namespace

}  // namespace ordelsig_cli

int main(int argc, char **argv) {
    try {
        ordel_cli::CommandLine args(argc, argv);
        if (!args.ok()) {
            std::fputs("ordelsig: cannot read the command line\n", stderr);
            return ordelsig_cli::EXIT_ERROR;
        }
        ordel_cli::console_output_utf8();
        return ordelsig_cli::run(args.count(), args.values());
    } catch (const std::bad_alloc &) {
        std::fputs("ordelsig: out of memory\n", stderr);
        return ordelsig_cli::EXIT_ERROR;
    }
}
