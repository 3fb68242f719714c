// The Windows deliverables as a Windows caller meets them: ordelcore.dll
// loaded by name, ordel.exe and filesum.exe started with a wide command line,
// their output taken byte for byte, and the fatal stop's message box.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ordelcore.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::wstring widen(const std::string &utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

fs::path utf8_path(const std::string &utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const fs::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quoted(const std::wstring &arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

struct Outcome {
    DWORD status = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// A handle that child processes inherit, closed with its owner.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr)
            CloseHandle(h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

HANDLE inheritable_file(const fs::path &path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A scratch folder of the test's own.
class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("ordel-win-" + std::to_string(GetCurrentProcessId()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts program with the arguments as one wide command line in the
    // scratch folder; standard input, output and error are files, so the
    // bytes are what the program wrote, after its runtime's translation.
    Outcome run(const char *program, const std::vector<std::string> &args,
                const std::string &input = {}) const {
        write_file(dir_ / "stdin.bin", input);
        Outcome got;
        {
            Handle in(inheritable_file(dir_ / "stdin.bin", false));
            Handle out(inheritable_file(dir_ / "stdout.bin", true));
            Handle err(inheritable_file(dir_ / "stderr.bin", true));
            std::wstring line = quoted(widen(program));
            for (const std::string &arg : args)
                line += L" " + quoted(widen(arg));
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = in.h;
            startup.hStdOutput = out.h;
            startup.hStdError = err.h;
            PROCESS_INFORMATION process{};
            if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                dir_.wstring().c_str(), &startup, &process)) {
                ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
                return got;
            }
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &got.status);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        got.out = read_file(dir_ / "stdout.bin");
        got.err = read_file(dir_ / "stderr.bin");
        return got;
    }

    fs::path dir_;
};

std::string library_text(int (*fn)(char *, int)) {
    std::string text(static_cast<size_t>(fn(nullptr, 0)) + 1, '\0');
    text.resize(static_cast<size_t>(fn(text.data(), static_cast<int>(text.size()) - 1)));
    return text;
}

std::string module_name() {
    std::string text(static_cast<size_t>(ORDEL_Gen_ModuleName(nullptr, 0, 0)) + 1, '\0');
    text.resize(static_cast<size_t>(ORDEL_Gen_ModuleName(text.data(), static_cast<int>(text.size()) - 1, 0)));
    return text;
}

std::string ends_at_last_backslash(const std::string &path) {
    return path.substr(path.rfind('\\') + 1);
}

const char *const kPlatform = sizeof(void *) == 8 ? "Win64" : "Win32";

// --- the library, loaded by name ------------------------------------------

TEST(WindowsLibrary, PlatformAndModuleAreTheDllItself) {
    EXPECT_EQ(library_text(ORDEL_Gen_Platform), kPlatform);

    // The library's own file, not the program that loaded it.
    const HMODULE dll = GetModuleHandleA("ordelcore.dll");
    ASSERT_NE(dll, nullptr);
    char expected[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(dll, expected, MAX_PATH);
    ASSERT_GT(n, 0u);
    char program[MAX_PATH + 1];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    const std::string module = module_name();
    EXPECT_EQ(module, std::string(expected, n));
    EXPECT_NE(module, program);
    EXPECT_EQ(ends_at_last_backslash(module), "ordelcore.dll");
}

TEST(WindowsLibrary, ExportsAreFoundByTheirPlainNames) {
    // cdecl names without decoration on both architectures.
    const HMODULE dll = GetModuleHandleA("ordelcore.dll");
    ASSERT_NE(dll, nullptr);
    for (const char *name : {"C14N_File2File", "C14N_File2String", "C14N_String2String",
                             "C14N_File2Digest", "C14N_String2Digest", "ORDEL_Err_ErrorLookup",
                             "ORDEL_Err_LastError", "ORDEL_Gen_Version", "ORDEL_Gen_CompileTime",
                             "ORDEL_Gen_Platform", "ORDEL_Gen_ModuleName", "ORDEL_Utf8FromWide"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(reinterpret_cast<void *>(GetProcAddress(dll, name)), nullptr);
    }
    using VersionFn = int(__cdecl *)(void);
    const auto version = reinterpret_cast<VersionFn>(
        reinterpret_cast<void *>(GetProcAddress(dll, "ORDEL_Gen_Version")));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 30100);
}

TEST(WindowsLibrary, WideTextFromTheSystemConverts) {
    // wchar_t is the library's 16-bit unit here.
    const wchar_t *wide = L"A\u00E9\u20AC";
    char out[8];
    EXPECT_EQ(ORDEL_Utf8FromWide(out, 7, wide), 6);
    EXPECT_STREQ(out, "A\xC3\xA9\xE2\x82\xAC");
}

// --- ordel ------------------------------------------------------------------

// Canonical bytes leave the program as they are: a line feed stays one byte,
// a carriage return only appears as the character reference.
TEST_F(WindowsProgram, OrdelWritesCanonicalBytesWithoutLineEndTranslation) {
    const std::string document = "<a>\r\n <b>x&#13;\ny</b>\n</a>\n";
    const std::string canonical = "<a>\n <b>x&#xD;\ny</b>\n</a>";
    write_file(dir_ / "doc.xml", document);

    Outcome got = run(ORDEL_PROGRAM, {"doc.xml"});
    EXPECT_EQ(got.status, 0u) << got.err;
    EXPECT_EQ(got.out, canonical);

    got = run(ORDEL_PROGRAM, {document});
    EXPECT_EQ(got.status, 0u) << got.err;
    EXPECT_EQ(got.out, canonical);

    got = run(ORDEL_PROGRAM, {"-o", "out.xml", "doc.xml"});
    EXPECT_EQ(got.status, 0u) << got.err;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(dir_ / "out.xml"), canonical);

    // The library called in this process gives the same bytes.
    const std::string path = (dir_ / "doc.xml").string();
    std::string direct(static_cast<size_t>(C14N_File2String(nullptr, 0, path.c_str(), nullptr, nullptr, 0)) + 1, '\0');
    direct.resize(static_cast<size_t>(
        C14N_File2String(direct.data(), static_cast<int>(direct.size()) - 1, path.c_str(), nullptr, nullptr, 0)));
    EXPECT_EQ(direct, canonical);
}

// Text lines (digest, messages) follow the console's text convention; the
// digest itself is the library's.
TEST_F(WindowsProgram, OrdelDigestLineAndFile) {
    write_file(dir_ / "doc.xml", "<a>\n<b/></a>");
    const std::string path = (dir_ / "doc.xml").string();
    char digest[89];
    ASSERT_EQ(C14N_File2Digest(digest, 88, path.c_str(), nullptr, nullptr, C14N_DIG_SHA256), 44);

    Outcome got = run(ORDEL_PROGRAM, {"-d", "-2", "doc.xml"});
    EXPECT_EQ(got.status, 0u) << got.err;
    EXPECT_EQ(got.out, std::string(digest) + "\r\n");

    got = run(ORDEL_PROGRAM, {"-d", "-2", "-o", "digest.txt", "doc.xml"});
    EXPECT_EQ(got.status, 0u) << got.err;
    EXPECT_EQ(read_file(dir_ / "digest.txt"), digest);
}

// The wide command line reaches the program as UTF-8, also outside the
// Basic Multilingual Plane (a surrogate pair in UTF-16).
TEST_F(WindowsProgram, OrdelReadsUtf8Arguments) {
    const std::string element = "\xC3\xA9l\xC3\xA9ment";  // élément
    const std::string text = "\xE2\x82\xAC \xF0\x9D\x84\x9E";  // euro sign, G clef
    const std::string document = "<r><" + element + " a=\"\xC3\xBC\">" + text + "</" + element + "></r>";
    struct Row {
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {{document}, document},
        {{"-s", element, document}, "<" + element + " a=\"\xC3\xBC\">" + text + "</" + element + ">"},
        {{"-x", element, document}, "<r></r>"},
        {{"--verbose", "-k", "-s", element, "<" + element + "/>"},
         "Action=0x2\r\nNameOrId=[" + element + "]\r\nC14N_String2String('<" + element +
             "/>') returns " + std::to_string(5 + 2 * element.size()) + "\r\nOK\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.front() + " ...");
        const Outcome got = run(ORDEL_PROGRAM, row.args);
        EXPECT_EQ(got.status, 0u) << got.out << got.err;
        EXPECT_EQ(got.out, row.out);
    }
}

// File names among the UTF-8 arguments open by their UTF-16 form, also
// outside the ANSI code page (Greek, CJK), for input, output and entities.
TEST_F(WindowsProgram, OrdelAndTheLibraryOpenFilesByUtf8Names) {
    const std::string input = "\xCE\xB4\xCE\xBF\xCE\xBA-\xE6\x96\x87.xml";  // δοκ-文.xml
    const std::string output = "\xCE\xAD\xCE\xBE-\xE5\x87\xBA.xml";         // έξ-出.xml
    const std::string entity = "\xCF\x87.txt";                                  // χ.txt
    write_file(dir_ / utf8_path(entity), "text");
    write_file(dir_ / utf8_path(input), "<!DOCTYPE a [<!ENTITY e SYSTEM '" + entity + "'>]><a>&e;</a>");

    Outcome got = run(ORDEL_PROGRAM, {input});
    EXPECT_EQ(got.status, 0u) << got.out;
    EXPECT_EQ(got.out, "<a>text</a>");

    got = run(ORDEL_PROGRAM, {"-o", output, input});
    EXPECT_EQ(got.status, 0u) << got.out;
    EXPECT_EQ(read_file(dir_ / utf8_path(output)), "<a>text</a>");

    const std::string path = utf8_of(dir_ / utf8_path(input));
    const std::string copy = utf8_of(dir_ / utf8_path(output));
    char text[32];
    EXPECT_EQ(C14N_File2String(text, 31, path.c_str(), nullptr, nullptr, 0), 11);
    EXPECT_STREQ(text, "<a>text</a>");
    EXPECT_EQ(C14N_File2File(copy.c_str(), path.c_str(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(read_file(dir_ / utf8_path(output)), "<a>text</a>");
}

TEST_F(WindowsProgram, OrdelNamesTheLibraryItRunsWith) {
    Outcome got = run(ORDEL_PROGRAM, {"-L"});
    EXPECT_EQ(got.status, 0u);
    EXPECT_NE(got.out.find("\r\n  Platform: " + std::string(kPlatform) + "\r\n"), std::string::npos) << got.out;
    // The DLL beside the program, by its full path.
    const size_t at = got.out.find("  Module:   ");
    ASSERT_NE(at, std::string::npos) << got.out;
    const std::string module = got.out.substr(at + 12, got.out.find("\r\n", at) - at - 12);
    EXPECT_EQ(module.substr(1, 2), ":\\") << module;
    EXPECT_EQ(ends_at_last_backslash(module), "ordelcore.dll");

    got = run(ORDEL_PROGRAM, {"-v"});
    EXPECT_EQ(got.status, 0u);
    EXPECT_NE(got.out.find("\r\n--Using core 'ordelcore.dll' version 30100 ("), std::string::npos) << got.out;
}

TEST_F(WindowsProgram, OrdelReportsLibraryErrorsWithTheirText) {
    const Outcome got = run(ORDEL_PROGRAM, {"missing.xml"});
    EXPECT_EQ(got.status, 1u);
    EXPECT_EQ(got.out, "Error code -1: Cannot open input file:\r\nError opening file 'missing.xml'\r\n");
}

// --- filesum ----------------------------------------------------------------

std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// SHA-1 in hex: "one", "two" (independently computed).
constexpr char kSha1One[] = "fe05bcdcdc4928012781a5f1a2a77cbb5398e106";
constexpr char kSha1Two[] = "ad782ecdac770fc6eb9a62e44f90873fb97fb26b";

TEST_F(WindowsProgram, FilesumOperandsAreExpandedByTheRuntime) {
    write_file(dir_ / "w1.txt", "one");
    write_file(dir_ / "w2.txt", "two");
    write_file(dir_ / "other.dat", "other");
    const std::vector<std::string> both = sorted_lines(std::string(kSha1One) + "  w1.txt\r\n" +
                                                      kSha1Two + "  w2.txt\r\n");
    for (const char *pattern : {"w*.txt", "w?.txt", "*.txt"}) {
        SCOPED_TRACE(pattern);
        const Outcome got = run(FILESUM_PROGRAM, {"-x", pattern});
        EXPECT_EQ(got.status, 0u) << got.err;
        EXPECT_EQ(sorted_lines(got.out), both);
    }
    // One match is one name, shown only with -f.
    Outcome got = run(FILESUM_PROGRAM, {"-x", "*1.txt"});
    EXPECT_EQ(got.out, std::string(kSha1One) + "\r\n");

    // A pattern that matches nothing is left as it is.
    got = run(FILESUM_PROGRAM, {"-x", "none*.txt"});
    EXPECT_EQ(got.status, 1u);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "ERROR: cannot open file 'none*.txt'\r\n");
}

TEST_F(WindowsProgram, FilesumReadsFilesInBinaryMode) {
    // CR LF pairs and a Ctrl-Z byte would change the digest in text mode.
    write_file(dir_ / "raw.bin", std::string("a\r\nb\x1A\r\nc", 8));
    const Outcome got = run(FILESUM_PROGRAM, {"-x", "raw.bin"});
    EXPECT_EQ(got.status, 0u) << got.err;
    EXPECT_EQ(got.out, "7badb32a5ce408caa4e339fec47ad8536f9cfdb9\r\n");
}

}  // namespace
