// What ordel needs from the operating system: its arguments as UTF-8
// strings, a UTF-8 console, and standard output without newline
// translation while canonical bytes are written.
#pragma once

#include <cstdio>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <shellapi.h>
#  include <fcntl.h>
#  include <io.h>
#  include <string>
#  include <vector>
#  ifdef _MSC_VER
#    pragma comment(lib, "shell32.lib")
#  endif
#endif

namespace ordel_cli {

#ifdef _WIN32

// The C runtime's argv is in the ANSI code page; the wide command line is
// the only lossless source, so it is split and converted here. May throw
// std::bad_alloc.
class CommandLine {
public:
    CommandLine(int, char **) {
        int count = 0;
        LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
        if (!wide)
            return;
        struct WideFree {
            LPWSTR *p;
            ~WideFree() { LocalFree(p); }
        } wideOwner{wide};
        storage_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // The count includes the NUL because the length -1 is given.
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string &arg = storage_.emplace_back(bytes > 0 ? bytes : 1, '\0');
            if (bytes > 0)
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
            arg.resize(std::char_traits<char>::length(arg.c_str()));
        }
        for (std::string &arg : storage_)
            pointers_.push_back(arg.data());
        pointers_.push_back(nullptr);
        ok_ = true;
    }
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] int count() const { return static_cast<int>(storage_.size()); }
    [[nodiscard]] char **values() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char *> pointers_;
    bool ok_ = false;
};

inline void console_output_utf8() { SetConsoleOutputCP(65001); }

// The arguments are UTF-8, so a file name from them opens through UTF-16
// (fopen would read it in the ANSI code page).
inline std::FILE *open_file(const char *path, const char *mode) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0)
        return std::fopen(path, mode);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units);
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(wide.c_str(), wideMode.c_str());
}

// The parser reads the document's own bytes (it normalizes line ends
// itself); text mode would also end the input at a Ctrl-Z byte.
inline void stdin_binary() { _setmode(_fileno(stdin), _O_BINARY); }

// Standard output in binary mode for the lifetime of the object.
class StdoutBinary {
public:
    StdoutBinary() {
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
    }
    ~StdoutBinary() {
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_TEXT);
    }
    StdoutBinary(const StdoutBinary &) = delete;
    StdoutBinary &operator=(const StdoutBinary &) = delete;
};

#else

// POSIX hands the arguments over as they are; ordel takes them as UTF-8.
class CommandLine {
public:
    CommandLine(int argc, char **argv) : argc_(argc), argv_(argv) {}
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    [[nodiscard]] bool ok() const { return true; }
    [[nodiscard]] int count() const { return argc_; }
    [[nodiscard]] char **values() { return argv_; }

private:
    int argc_;
    char **argv_;
};

inline void console_output_utf8() {}
inline void stdin_binary() {}

inline std::FILE *open_file(const char *path, const char *mode) { return std::fopen(path, mode); }


// Standard output has no text mode to leave.
class StdoutBinary {
public:
    StdoutBinary() = default;
    StdoutBinary(const StdoutBinary &) = delete;
    StdoutBinary &operator=(const StdoutBinary &) = delete;
};

#endif

// Separator before the file name in the path of a loaded module.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

} // namespace ordel_cli
