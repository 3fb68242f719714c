// filesum: prints the SHA-1 (default), SHA-256 or MD5 digest of each named
// file, or of standard input, in base64 (default) or lowercase hex.
#include <errno.h>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <glob.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "digest/base64.h"
#include "digest/digest.h"
#include "md5.h"

#ifdef _WIN32
// The C runtime expands '*' and '?' in the operands before main (MinGW-w64's
// switch for it); the program sees only the matching names.
extern "C" {
int _dowildcard = -1;
}
#endif

namespace {

constexpr char kProgramName[] = "filesum";
constexpr char kVersion[] = "1.0.0";
constexpr char kOptionLetters[] = "hfx2mv";

constexpr char kUsageText[] =
    "Usage: %s [-2|-m] [-x] [-h|v] [FILE]...\n"
    "Compute the digest value for each FILE.\n"
    "With no file, read standard input.\n"
    " -2    use SHA-256 digest algorithm (default=SHA-1)\n"
    " -m    use MD5 digest algorithm (default=SHA-1)\n"
    " -x    display digest in hex encoding (default=base64)\n"
    " -h    display this help and exit\n"
    " -v    output version information and exit\n";

constexpr char kVersionText[] =
    "%s %s\n"
    "\n"
    "Copyright (c) 2026 the ordelcore developers. MIT License: see the file LICENSE.\n"
    "Written by the ordelcore developers.\n"
    "\n"
    "This is free software. There is NO warranty; not even \n"
    "for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n"
    "\n";

// Large reads keep the per-call cost small next to hashing; any size gives
// the same digest.
constexpr size_t kReadBlock = 128 * 1024;

enum class Algorithm { Sha1 = 0, Md5 = 1, Sha256 = 2 };

struct Settings {
    Algorithm algorithm = Algorithm::Sha1;
    bool hexOutput = false;
    bool showNames = false;
};

// The classic single-letter scanner: clusters such as -xf, "--" ends the
// options, and a lone "-" or a word without '-' is the first operand.
class OptionScanner {
public:
    OptionScanner(int argc, char **argv) : argc_(argc), argv_(argv) {}

    // The next option letter, '?' after reporting an illegal one, -1 at the
    // end of the options.
    int next()
    {
        if (pos_ == 1) {
            if (index_ >= argc_ || argv_[index_][0] != '-' || argv_[index_][1] == '\0')
                return -1;
            if (std::strcmp(argv_[index_], "--") == 0) {
                ++index_;
                return -1;
            }
        }
        const char c = argv_[index_][pos_];
        const bool known = c != ':' && std::strchr(kOptionLetters, c) != nullptr;
        if (argv_[index_][++pos_] == '\0') {
            ++index_;
            pos_ = 1;
        }
        if (!known) {
            std::fprintf(stderr, "ERROR: %s %c\n", "illegal option -- ", c);
            return '?';
        }
        return c;
    }

    // First argument after the options.
    int operandIndex() const { return index_; }

private:
    int argc_;
    char **argv_;
    int index_ = 1;
    int pos_ = 1;
};

// Operands that still hold '*' or '?' (quoted, or passed without a shell)
// are expanded here, sorted; one that matches nothing stays as it is.
// Only those two are wildcards, so '[' and '\' are escaped for glob(3).
[[nodiscard]] bool expand_operand(const char *operand, std::vector<std::string> &names)
{
#ifdef _WIN32
    // Already expanded by the runtime; what is left matched nothing.
    names.emplace_back(operand);
    return true;
#else
    if (std::strpbrk(operand, "*?") == nullptr) {
        names.emplace_back(operand);
        return true;
    }
    std::string pattern;
    for (const char *p = operand; *p != '\0'; ++p) {
        if (*p == '[' || *p == '\\')
            pattern += '\\';
        pattern += *p;
    }
    glob_t matches;
    const int rc = glob(pattern.c_str(), 0, nullptr, &matches);
    if (rc == GLOB_NOSPACE) {
        globfree(&matches);
        return false;
    }
    if (rc != 0 || matches.gl_pathc == 0) {
        names.emplace_back(operand);
    } else {
        for (size_t i = 0; i < matches.gl_pathc; ++i)
            names.emplace_back(matches.gl_pathv[i]);
    }
    globfree(&matches);
    return true;
#endif
}

union AnyContext {
    Sha1Context sha1;
    Sha256Context sha256;
    Md5Context md5;
};

// Digest of everything the descriptor delivers up to its end; returns the
// digest length, or -1 when a read fails (the bytes before the failure are
// not a digest of the input, so none is given).
[[nodiscard]] int stream_digest(int fd, Algorithm algorithm, unsigned char out[32])
{
    AnyContext ctx;
    switch (algorithm) {
    case Algorithm::Sha1: sha1_init(&ctx.sha1); break;
    case Algorithm::Md5: md5_init(&ctx.md5); break;
    case Algorithm::Sha256: sha256_init(&ctx.sha256); break;
    }

    unsigned char buffer[kReadBlock];
    bool failed = false;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        const uint32_t n = static_cast<uint32_t>(got);
        switch (algorithm) {
        case Algorithm::Sha1: sha1_update(&ctx.sha1, buffer, n); break;
        case Algorithm::Md5: md5_update(&ctx.md5, buffer, n); break;
        case Algorithm::Sha256: sha256_update(&ctx.sha256, buffer, n); break;
        }
    }

    // Finishing also wipes the context.
    int length = 0;
    switch (algorithm) {
    case Algorithm::Sha1: sha1_final(out, &ctx.sha1); length = 20; break;
    case Algorithm::Md5: md5_final(&ctx.md5, out); length = 16; break;
    case Algorithm::Sha256: sha256_final(out, &ctx.sha256); length = 32; break;
    }
    return failed ? -1 : length;
}

void print_digest(const unsigned char *digest, int length, const Settings &settings, const char *name)
{
    char text[2 * 32 + 1];
    if (settings.hexOutput) {
        static constexpr char kHexDigits[] = "0123456789abcdef";
        for (int i = 0; i < length; ++i) {
            text[2 * i] = kHexDigits[digest[i] >> 4];
            text[2 * i + 1] = kHexDigits[digest[i] & 15];
        }
        text[2 * length] = '\0';
    } else {
        base64_encode(text, digest, length, 45);
    }
    std::fputs(text, stdout);
    if (settings.showNames && name != nullptr) {
        std::fputs("  ", stdout);
        std::fputs(name, stdout);
    }
    std::fputc('\n', stdout);
}

// Writes an error line after whatever digests are already printed, so the
// two streams stay in order when they go to the same place.
void report_error(const char *format, const char *name)
{
    std::fflush(stdout);
    std::fprintf(stderr, format, name);
}

// A digest list that did not reach its reader is a failure.
[[nodiscard]] int finish(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ERROR: cannot write to standard output\n");
        return 1;
    }
    return status;
}

[[nodiscard]] bool digest_one(int fd, const char *errorName, const char *shownName, const Settings &settings)
{
    unsigned char digest[32];
    const int length = stream_digest(fd, settings.algorithm, digest);
    if (length < 0) {
        report_error("ERROR: cannot read file '%s'\n", errorName);
        return false;
    }
    print_digest(digest, length, settings, shownName);
    return true;
}

int run(int argc, char **argv)
{
    Settings settings;
    OptionScanner scanner(argc, argv);
    for (int c; (c = scanner.next()) != -1;) {
        switch (c) {
        case 'h':
            std::printf(kUsageText, kProgramName);
            return finish(0);
        case 'v':
            std::printf(kVersionText, kProgramName, kVersion);
            return finish(0);
        case 'f': settings.showNames = true; break;
        case 'x': settings.hexOutput = true; break;
        case '2': settings.algorithm = Algorithm::Sha256; break;
        case 'm': settings.algorithm = Algorithm::Md5; break;
        default:
            std::fprintf(stderr, "Try `%s -h` for more information.\n", kProgramName);
            return 1;
        }
    }

    std::vector<std::string> names;
    for (int i = scanner.operandIndex(); i < argc; ++i) {
        if (!expand_operand(argv[i], names)) {
            std::fprintf(stderr, "ERROR: out of memory\n");
            return 1;
        }
    }

    if (names.empty()) {
#ifdef _WIN32
        // The digest is of the bytes: no CR LF translation, no end at Ctrl-Z.
        _setmode(STDIN_FILENO, _O_BINARY);
#endif
        if (!digest_one(STDIN_FILENO, "-", nullptr, settings))
            return finish(1);
        return finish(0);
    }

    if (names.size() >= 2)
        settings.showNames = true;
    for (const std::string &name : names) {
        int fd;
        do {
#ifdef _WIN32
            // Binary: no CR LF translation, no end at a Ctrl-Z byte.
            fd = _open(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
            fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
#endif
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            report_error("ERROR: cannot open file '%s'\n", name.c_str());
            return finish(1);
        }
#ifndef _WIN32
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        const bool ok = digest_one(fd, name.c_str(), name.c_str(), settings);
        close(fd);
        if (!ok)
            return finish(1);
    }
    return finish(0);
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR: out of memory\n");
        return 1;
    }
}
