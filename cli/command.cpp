#include "command.h"

#include "options.h"
#include "platform_cli.h"
#include "texts.h"

#include <ordelcore.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ordel_cli {

namespace {

// A colon after a letter means that the option takes an argument. The letters must agree with the
// rows of long_options and the cases in run_command. Verbose has no letter and exists only as a
// long option.
constexpr char kShortOptions[] = "d@235EefkcLhvi:o:s:S:x:X:p:";

// Longest base64 digest text (SHA-512); the buffer holds it and a NUL.
constexpr int kDigestCapacity = 88;
// The longest error report, as the library's last-error text can be.
constexpr int kMessageCapacity = 4073;

// Bits cleared from the Action value that verbose mode prints.
constexpr uint32_t kDigestField = 0xF000u;

// What the long options without a short form return.
constexpr int kOptionC14n11 = 0x100;

struct Settings {
    const char *input = nullptr;
    const char *outputFile = nullptr;
    uint32_t selection = C14N_SEL_ENTIRE;
    const char *selector = nullptr;
    const char *prefixList = nullptr;
    uint32_t withComments = 0;
    uint32_t exclusive = 0;
    uint32_t flatten = 0;
    uint32_t c14n11 = 0;
    // Applies when a digest is asked for without naming an algorithm.
    uint32_t digestAlgorithm = C14N_DIG_SHA1;
    bool digestMode = false;
    bool checkMode = false;
    bool readStdin = false;
    int verbose = 0;
};

// The order of the rows decides what an abbreviation means. "sha384" is the
// name the help text prints; "sha386" is kept for callers that use it. The
// extension "c14n11" is taken only whole, so that "--c" stays "--check".
std::array<LongOption, 24> long_options(int *verbose) {
    return {{
        {"output", ArgKind::required, nullptr, 'o'},
        {"input", ArgKind::required, nullptr, 'i'},
        {"exclude-bytag", ArgKind::required, nullptr, 'x'},
        {"exclude-byid", ArgKind::required, nullptr, 'X'},
        {"subset-bytag", ArgKind::required, nullptr, 's'},
        {"subset-byid", ArgKind::required, nullptr, 'S'},
        {"digest-value", ArgKind::none, nullptr, 'd'},
        {"sha256", ArgKind::none, nullptr, '2'},
        {"sha386", ArgKind::none, nullptr, '3'},
        {"sha384", ArgKind::none, nullptr, '3'},
        {"sha512", ArgKind::none, nullptr, '5'},
        {"flatten", ArgKind::none, nullptr, 'f'},
        {"check", ArgKind::none, nullptr, 'k'},
        {"stdin", ArgKind::none, nullptr, '@'},
        {"verbose", ArgKind::none, verbose, 1},
        {"help", ArgKind::none, nullptr, 'h'},
        {"version", ArgKind::none, nullptr, 'v'},
        {"examples", ArgKind::none, nullptr, 'E'},
        {"libinfo", ArgKind::none, nullptr, 'L'},
        {"with-comments", ArgKind::none, nullptr, 'c'},
        {"exclusive", ArgKind::none, nullptr, 'e'},
        {"prefix-list", ArgKind::required, nullptr, 'p'},
        {"c14n11", ArgKind::none, nullptr, kOptionC14n11, true},
        {nullptr, ArgKind::none, nullptr, 0},
    }};
}

void fatal_error(const char *text) { std::fprintf(stderr, "FATAL ERROR: %s\n", text); }

// Text that grows up to a fixed number of characters; the rest is cut.
class BoundedText {
public:
    void append(const char *text, std::size_t length) {
        // length_ never exceeds kMessageCapacity, so this cannot wrap below zero. With 4070
        // characters held, room is 3 and only the first 3 of a longer text are copied.
        const std::size_t room = sizeof text_ - 1 - length_;
        if (length > room)
            length = room;
        std::memcpy(text_ + length_, text, length);
        length_ += length;
        // Ends the text after every append, so data() can be used as a C string; size() leaves the
        // NUL out.
        text_[length_] = '\0';
    }
    void append(const char *text) { append(text, std::strlen(text)); }
    [[nodiscard]] const char *data() const { return text_; }
    [[nodiscard]] std::size_t size() const { return length_; }

private:
    char text_[kMessageCapacity + 1] = {};
    std::size_t length_ = 0;
};

// "Error code -1: Cannot open input file:" and, on the next line, what the
// library said about its last call.
void print_error_report(std::FILE *out, long code) {
    // The code is printed with the sign the caller passed. Either library text may be empty, and
    // then its separator is left out too.
    auto report = std::make_unique<BoundedText>();
    char number[32];
    std::snprintf(number, sizeof number, "Error code %ld", code);
    report->append(number);

    auto buffer = std::make_unique<char[]>(kMessageCapacity + 1);
    int length = ORDEL_Err_ErrorLookup(buffer.get(), kMessageCapacity, static_cast<int>(code));
    if (length > 0) {
        report->append(": ");
        report->append(buffer.get(), static_cast<std::size_t>(length));
    }
    // The buffer can be used again because the report already holds a copy of the first text.
    length = ORDEL_Err_LastError(buffer.get(), kMessageCapacity);
    if (length > 0) {
        report->append(":\n");
        report->append(buffer.get(), static_cast<std::size_t>(length));
    }
    std::fwrite(report->data(), 1, report->size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// Writes the result bytes to standard output. Returns 0 or WRITE_ERROR.
[[nodiscard]] int write_stdout(const char *data, std::size_t length, bool binary) {
    // Sends out earlier printf output, such as the verbose lines, before the stream's mode may
    // change.
    std::fflush(stdout);
    bool ok;
    if (binary) {
        // The guard lasts until the end of this block, so the flush has to happen inside it; bytes
        // still buffered afterwards would be written in the restored mode.
        [[maybe_unused]] StdoutBinary binaryMode;
        ok = std::fwrite(data, 1, length, stdout) == length && std::fflush(stdout) == 0;
    } else {
        // Only text results get a line end. Canonical bytes go out exactly as they are, since an
        // added newline would change them.
        ok = std::fwrite(data, 1, length, stdout) == length && std::fputc('\n', stdout) != EOF &&
             std::fflush(stdout) == 0;
    }
    // The error flag also catches a failure from earlier output to the same stream.
    return ok && !std::ferror(stdout) ? 0 : WRITE_ERROR;
}

// Creates or truncates the file and writes exactly the given bytes.
// Returns 0, CREATE_ERROR or WRITE_ERROR.
[[nodiscard]] int write_output_file(const char *path, const char *data, std::size_t length) {
    std::FILE *file = open_file(path, "wb");
    if (!file)
        return CREATE_ERROR;
    bool ok = std::fwrite(data, 1, length, file) == length;
    // fclose stands first in the condition so that the file is closed even when the write has
    // failed.
    ok = std::fclose(file) == 0 && ok;  // the close flushes: a full disk shows here
    return ok ? 0 : WRITE_ERROR;
}

// Delivers a result to the output file or to standard output; reports a
// failure and returns the exit status.
[[nodiscard]] int deliver(const Settings &settings, const char *data, std::size_t length,
                          bool binary) {
    // With an output file the binary flag plays no part: the bytes are written as they are, so a
    // digest in a file has no newline, while on standard output it gets one.
    if (settings.outputFile) {
        const int code = write_output_file(settings.outputFile, data, length);
        if (code != 0) {
            print_error_report(stdout, code);
            return 1;
        }
        return 0;
    }
    if (write_stdout(data, length, binary) != 0) {
        // Standard output is what failed, so the report goes where it can
        // still be seen.
        print_error_report(stderr, WRITE_ERROR);
        return 1;
    }
    return 0;
}

// Reads all of standard input. Returns false when memory runs out; a read
// error is left in ferror(stdin).
[[nodiscard]] bool read_stdin(std::vector<char> &text) {
    // Must come before the first read, or a platform that tells text from binary could alter the
    // bytes.
    stdin_binary();
    try {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
            text.insert(text.end(), chunk, chunk + got);
        // The NUL lets the text be printed as a C string and keeps the vector from being empty.
        // Empty input gives size 1, and the caller subtracts 1 to get length 0.
        text.push_back('\0');
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The document to work on: a file name, or XML text when it holds a '<'.
struct Input {
    // Points into the arguments or into the standard input buffer, which has to outlive it.
    const char *text = nullptr;
    std::size_t length = 0;  // bytes of text, for XML text
    bool isXml = false;
};

int print_library_details() {
    std::printf("Library %s:\n", texts::kLibraryName);
    std::printf("  Version:  %05ld\n", static_cast<long>(ORDEL_Gen_Version()));

    struct InfoLine {
        const char *format;
        int (*get)(char *, int);
    };
    // The lambdas give the three library functions one signature, so a single loop can serve them.
    static constexpr InfoLine kLines[] = {
        {"  Module:   %s\n", [](char *out, int capacity) { return ORDEL_Gen_ModuleName(out, capacity, 0); }},
        {"  Platform: %s\n", [](char *out, int capacity) { return ORDEL_Gen_Platform(out, capacity); }},
        {"  Compiled: %s\n", [](char *out, int capacity) { return ORDEL_Gen_CompileTime(out, capacity); }},
    };
    for (const InfoLine &line : kLines) {
        // The first call, without a buffer, asks for the length; the second fills a buffer with
        // one byte more for the NUL. A line with no text or an error is skipped.
        const int length = line.get(nullptr, 0);
        if (length <= 0)
            continue;
        auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
        line.get(buffer.get(), length);
        std::printf(line.format, buffer.get());
    }
    return 0;
}

int print_version() {
    std::printf("%s v%s (%s)\n", texts::kProgramTitle, texts::kProgramVersion, texts::kBuildStamp);

    char module[512] = {};
    // On failure the name becomes an empty string, so the lines below still print.
    if (ORDEL_Gen_ModuleName(module, 511, 0) <= 0)
        module[0] = '\0';
    const char *separator = std::strrchr(module, kPathSeparator);
    // Without a separator the whole name is the file name.
    const char *moduleFile = separator ? separator + 1 : module;
    char compiled[64] = {};
    if (ORDEL_Gen_CompileTime(compiled, 61) <= 0)
        compiled[0] = '\0';

    std::printf("%s\n", texts::kAuthorLine);
    std::printf("--Using core '%s' version %05ld (%s)\n\n", moduleFile,
                static_cast<long>(ORDEL_Gen_Version()), compiled);
    std::printf("%s\n%s\n\n%s\n\n", texts::kCopyrightLine, texts::kDisclaimer,
                texts::kWebPageLine);
    return 0;
}

// The library's result is either a negative error code or the number of digest characters, for
// example 44 for SHA-256, and that number is the length delivered.
int digest_path(const Settings &settings, const Input &input, uint32_t options) {
    char digest[kDigestCapacity + 1] = {};
    const int result =
        input.isXml
            ? C14N_String2Digest(digest, kDigestCapacity, input.text, static_cast<int>(input.length),
                                 settings.selector, settings.prefixList, options)
            : C14N_File2Digest(digest, kDigestCapacity, input.text, settings.selector,
                               settings.prefixList, options);
    // Printed before the result is tested, so verbose mode shows failing codes as well.
    if (settings.verbose)
        std::printf("%s('%s') returns %ld\n",
                    input.isXml ? "C14N_String2Digest" : "C14N_File2Digest", input.text,
                    static_cast<long>(result));
    if (result < 0) {
        print_error_report(stdout, result);
        return 1;
    }
    return deliver(settings, digest, static_cast<std::size_t>(result), false);
}

int canonical_text_path(const Settings &settings, const Input &input, uint32_t options) {
    // One function for both the sizing and the filling call, so that they cannot drift apart in
    // their arguments.
    auto canonicalize = [&](char *out, int capacity) {
        return input.isXml ? C14N_String2String(out, capacity, input.text,
                                                 static_cast<int>(input.length), settings.selector,
                                                 settings.prefixList, options)
                           : C14N_File2String(out, capacity, input.text, settings.selector,
                                              settings.prefixList, options);
    };

    // This sizing pass processes the document and already reveals its errors, which is why check
    // mode can stop after it.
    const int length = canonicalize(nullptr, 0);
    if (settings.verbose)
        std::printf("%s('%s') returns %ld\n",
                    input.isXml ? "C14N_String2String" : "C14N_File2String", input.text,
                    static_cast<long>(length));
    if (length < 0) {
        print_error_report(stdout, length);
        return 1;
    }
    // The OK goes to standard output even when an output file is set, and that file is not
    // touched.
    if (settings.checkMode) {
        static constexpr char kOk[] = "OK";
        if (write_stdout(kOk, sizeof kOk - 1, false) != 0) {
            print_error_report(stderr, WRITE_ERROR);
            return 1;
        }
        return 0;
    }

    // The size depends on the document, so a failed allocation is turned into a message and status
    // 1 instead of an exception.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(length) + 1]);
    if (!text) {
        fatal_error("Out of memory.");
        return 1;
    }
    // The document is read again; the result may differ only if the file
    // changed in between, and then only its own length counts.
    const int written = canonicalize(text.get(), length);
    if (written < 0) {
        print_error_report(stdout, written);
        return 1;
    }
    // Uses the second call's length, and passes true so that no newline is added.
    return deliver(settings, text.get(), static_cast<std::size_t>(written), true);
}

} // namespace

int run_command(int argc, char **argv) {
    Settings settings;
    const auto longOptions = long_options(&settings.verbose);
    OptionScanner scanner;

    for (;;) {
        const int option =
            scanner_next(scanner, argc, argv, kShortOptions, longOptions.data(), nullptr);
        if (option == -1)
            break;
        const char *argument = scanner.optionArgument;
        switch (option) {
        case 0: break;  // a flag option; the scanner has set it
        case 'o': settings.outputFile = argument; break;
        case 'i': settings.input = argument; break;
        case 'x': settings.selection = C14N_SEL_EXCLUDE_BYTAG; settings.selector = argument; break;
        case 's': settings.selection = C14N_SEL_SUBSET_BYTAG; settings.selector = argument; break;
        case 'X': settings.selection = C14N_SEL_EXCLUDE_BYID; settings.selector = argument; break;
        case 'S': settings.selection = C14N_SEL_SUBSET_BYID; settings.selector = argument; break;
        case 'p': settings.prefixList = argument; break;
        case 'c': settings.withComments = C14N_OPT_WITH_COMMENTS; break;
        case 'e': settings.exclusive = C14N_OPT_EXCLUSIVE; break;
        case 'f': settings.flatten = C14N_OPT_FLATTEN; break;
        case kOptionC14n11: settings.c14n11 = C14N_OPT_C14N11; break;
        case 'd': settings.digestMode = true; break;
        case '2': settings.digestAlgorithm = C14N_DIG_SHA256; break;
        case '3': settings.digestAlgorithm = C14N_DIG_SHA384; break;
        case '5': settings.digestAlgorithm = C14N_DIG_SHA512; break;
        case 'k': settings.checkMode = true; break;
        case '@': settings.readStdin = true; break;
        case 'h': std::fputs(texts::kHelp, stdout); return 0;
        case 'E': std::fputs(texts::kExamples, stdout); return 0;
        case 'v': return print_version();
        case 'L': return print_library_details();
        default:  // '?': the scanner has said what is wrong
            std::fputs(texts::kTryHelp, stderr);
            return 1;
        }
    }

    Input input;
    std::vector<char> stdinText;
    if (settings.input || scanner.index < argc) {
        input.text = settings.input ? settings.input : argv[scanner.index];
        input.length = std::strlen(input.text);
        input.isXml = std::strchr(input.text, '<') != nullptr;
    } else if (settings.readStdin) {
        if (!read_stdin(stdinText)) {
            fatal_error("Out of memory.");
            return 1;
        }
        if (std::ferror(stdin)) {
            // Canonicalizing half a document would look like success.
            print_error_report(stdout, READ_ERROR);
            return 1;
        }
        input.text = stdinText.data();
        input.length = stdinText.size() - 1;
        input.isXml = std::memchr(input.text, '<', input.length) != nullptr;
    } else {
        std::fputs(texts::kUsageError, stderr);
        std::fputs(texts::kTryHelp, stderr);
        return 1;
    }
    if (input.isXml && input.length > static_cast<std::size_t>(INT_MAX)) {
        print_error_report(stdout, -BAD_PARAM_ERROR);
        return 1;
    }

    const uint32_t options =
        settings.selection | settings.withComments | settings.exclusive | settings.flatten | settings.c14n11;
    if (settings.verbose) {
        std::printf("Action=%#x\n", static_cast<unsigned>(options & ~kDigestField));
        std::printf("NameOrId=[%s]\n", settings.selector ? settings.selector : "ENTIRE");
        if (settings.prefixList)
            std::printf("PrefixList=[%s]\n", settings.prefixList);
    }

    if (settings.digestMode && !settings.checkMode)
        return digest_path(settings, input, options | settings.digestAlgorithm);
    return canonical_text_path(settings, input, options);
}

} // namespace ordel_cli
