#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ordelcore.h"
#include "base/last_error.h"

namespace {

using TextFn = int (*)(char *, int);

// Returns the text up to the first NUL. If the callee wrote none, the '#' filler stays in the
// returned string and the caller's comparison fails. The spare 8 bytes keep the overrun check
// inside the buffer.
std::string call_text(TextFn fn, int capacity, int *result) {
    std::string buffer(static_cast<std::size_t>(capacity) + 8, '#');
    *result = fn(buffer.data(), capacity);
    EXPECT_EQ(buffer[static_cast<std::size_t>(capacity) + 1], '#') << "wrote past capacity + 1";
    return buffer.substr(0, buffer.find('\0'));
}

TEST(LibraryInfo, Version) {
    EXPECT_EQ(ORDEL_Gen_Version(), 30100);
    EXPECT_EQ(ORDEL_Gen_Version(), ORDEL_VERSION);
    char text[16];
    std::snprintf(text, sizeof text, "%05ld", static_cast<long>(ORDEL_Gen_Version()));
    EXPECT_STREQ(text, "30100");
}

TEST(LibraryInfo, CompileTimeIsTwentyCharacters) {
    EXPECT_EQ(ORDEL_Gen_CompileTime(nullptr, 100), 20);
    int result = 0;
    const std::string full = call_text(ORDEL_Gen_CompileTime, 100, &result);
    EXPECT_EQ(result, 20);
    // The layout is "Mmm dd yyyy hh:mm:ss", 3+1+2+1+4+1+8 = 20 characters. The day may start with
    // a space, as in the compiler's __DATE__.
    EXPECT_TRUE(std::regex_match(full, std::regex("[A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << full;
    EXPECT_EQ(call_text(ORDEL_Gen_CompileTime, 19, &result), full.substr(0, 19));
    EXPECT_EQ(result, 19);
}

TEST(LibraryInfo, PlatformNamesThisBuild) {
#ifdef _WIN32
    const std::string expected = sizeof(void *) == 8 ? "Win64" : "Win32";
#else
    const std::string expected = sizeof(void *) == 8 ? "Linux64" : "Linux32";
#endif
    const int size = static_cast<int>(expected.size());
    EXPECT_EQ(ORDEL_Gen_Platform(nullptr, 0), size);
    // With a null buffer the capacity is ignored, so 3 does not shorten the answer.
    EXPECT_EQ(ORDEL_Gen_Platform(nullptr, 3), size);
    int result = 0;
    EXPECT_EQ(call_text(ORDEL_Gen_Platform, size, &result), expected);
    EXPECT_EQ(result, size);
    EXPECT_EQ(call_text(ORDEL_Gen_Platform, 2, &result), expected.substr(0, 2));
    EXPECT_EQ(result, 2);
}

TEST(LibraryInfo, ModuleNameIsTheLoadedFile) {
    // Linked statically here, the library's file is this test program.
#ifdef _WIN32
    char exe[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
#else
    char exe[PATH_MAX + 1];
    // readlink adds no NUL and returns -1 on failure, so the length is asserted before it is used
    // as an index.
    const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
#endif
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const int length = ORDEL_Gen_ModuleName(nullptr, 0, 0);
    EXPECT_EQ(length, static_cast<int>(n));

    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    EXPECT_EQ(ORDEL_Gen_ModuleName(buffer.data(), length, 0), length);
    EXPECT_STREQ(buffer.data(), exe);

    char shortBuffer[8];
    std::memset(shortBuffer, '#', sizeof shortBuffer);
    // Four characters and a NUL are stored, yet the result is the full length, which tells the
    // caller that the name was cut. The last argument does not change the outcome: 12345 behaves
    // like 0 above.
    EXPECT_EQ(ORDEL_Gen_ModuleName(shortBuffer, 4, 12345), length);
    EXPECT_EQ(std::string(shortBuffer), std::string(exe, 4));
    EXPECT_EQ(shortBuffer[5], '#');
}

TEST(LibraryInfo, WhichFunctionsEmptyTheLastError) {
    char buffer[64];
    struct Row {
        const char *name;
        bool empties;
        void (*call)(char *);
    };
    // Lambdas without captures convert to the plain function pointer in Row.
    const Row rows[] = {
        {"CompileTime", true, [](char *b) { (void)ORDEL_Gen_CompileTime(b, 10); }},
        {"Platform", true, [](char *b) { (void)ORDEL_Gen_Platform(b, 10); }},
        {"ModuleName", true, [](char *b) { (void)ORDEL_Gen_ModuleName(b, 10, 0); }},
        {"Version", false, [](char *) { (void)ORDEL_Gen_Version(); }},
        {"Utf8FromWide", false, [](char *b) {
             const ORDEL_WCHAR16 text[] = {'a', 0};
             (void)ORDEL_Utf8FromWide(b, 10, text);
         }},
        {"ErrorLookup", false, [](char *b) { (void)ORDEL_Err_ErrorLookup(b, 10, 5); }},
        {"LastError", false, [](char *b) { (void)ORDEL_Err_LastError(b, 10); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        error_clear();
        error_append("earlier failure");
        row.call(buffer);
        // "earlier failure" has 15 characters, so 15 means the call left the text alone.
        EXPECT_EQ(ORDEL_Err_LastError(nullptr, 0), row.empties ? 0 : 15);
    }
    error_clear();
}

std::string hex(const std::string &bytes) {
    std::string out;
    char two[4];
    // The bytes must be unsigned: a negative char would be widened to int and print as FFFFFFC2
    // instead of C2.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out;
}

TEST(Utf8FromWide, EncodesEachUnit) {
    struct Row {
        std::u16string text;
        const char *hexBytes;
    };
    // The rows sit on both sides of each change in length: 7F/80 and 7FF/800. For U+00E9 the top
    // bits give C0 + 3 = C3 and the low six bits 80 + 29 = A9.
    const Row rows[] = {
        {u"A", "41"},
        {u"\u007F", "7F"},
        {u"\u0080", "C280"},
        {u"\u00E9", "C3A9"},
        {u"\u07FF", "DFBF"},
        {u"\u0800", "E0A080"},
        {u"\u20AC", "E282AC"},
        {u"\uFFFF", "EFBFBF"},
        {u"a\u00E9\u20AC", "61C3A9E282AC"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hexBytes);
        // The cast holds only while ORDEL_WCHAR16 is as wide as char16_t.
        const auto *wide = reinterpret_cast<const ORDEL_WCHAR16 *>(row.text.c_str());
        const int needed = ORDEL_Utf8FromWide(nullptr, 0, wide);
        // Two hex digits stand for one byte: "C3A9" has four digits, so two bytes are needed.
        EXPECT_EQ(needed * 2, static_cast<int>(std::strlen(row.hexBytes)));
        std::string buffer(static_cast<std::size_t>(needed) + 4, '#');
        EXPECT_EQ(ORDEL_Utf8FromWide(buffer.data(), needed, wide), needed);
        EXPECT_EQ(hex(buffer.substr(0, static_cast<std::size_t>(needed))), row.hexBytes);
        EXPECT_EQ(buffer[static_cast<std::size_t>(needed)], '\0');
        EXPECT_EQ(buffer[static_cast<std::size_t>(needed) + 1], '#');
    }
}

TEST(Utf8FromWide, ShortBufferStoresNothing) {
    const std::u16string text = u"a\u00E9\u20AC";
    const auto *wide = reinterpret_cast<const ORDEL_WCHAR16 *>(text.c_str());
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The text needs 1 + 2 + 3 = 6 bytes. With room for 5 it is refused whole rather than cut, so
    // no partial character is ever stored.
    EXPECT_EQ(ORDEL_Utf8FromWide(buffer, 5, wide), -SHORT_BUF_ERROR);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(ORDEL_Utf8FromWide(buffer, 6, wide), 6);
    EXPECT_EQ(buffer[6], '\0');
    EXPECT_EQ(buffer[7], '#');
}

TEST(Utf8FromWide, SurrogatesCannotBeEncoded) {
    // This is a well-formed pair, yet it is refused like the lone halves: units are encoded one by
    // one and never joined.
    const ORDEL_WCHAR16 pair[] = {'x', 0xD83D, 0xDE00, 0};
    const ORDEL_WCHAR16 lowAlone[] = {0xDC00, 0};
    const ORDEL_WCHAR16 highLast[] = {'a', 'b', 0xDBFF, 0};
    for (const ORDEL_WCHAR16 *wide : {pair, lowAlone, highLast}) {
        char buffer[16] = "untouched";
        EXPECT_EQ(ORDEL_Utf8FromWide(nullptr, 0, wide), -ENCODING_ERROR);
        // Even where encodable units come first, as in highLast, the buffer keeps its old content.
        EXPECT_EQ(ORDEL_Utf8FromWide(buffer, 15, wide), -ENCODING_ERROR);
        EXPECT_STREQ(buffer, "untouched");
    }
}

TEST(Utf8FromWide, EmptyOrNullInput) {
    const ORDEL_WCHAR16 empty[] = {0};
    // Empty input writes the NUL even at capacity 0 or -1, so a non-null buffer must have room for
    // one byte whatever capacity is passed.
    for (int capacity : {0, -1, 10}) {
        SCOPED_TRACE(capacity);
        char buffer[4] = "abc";
        EXPECT_EQ(ORDEL_Utf8FromWide(buffer, capacity, empty), 0);
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(buffer[1], 'b');
    }
    char buffer[4] = "abc";
    EXPECT_EQ(ORDEL_Utf8FromWide(buffer, 3, nullptr), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(ORDEL_Utf8FromWide(nullptr, 3, empty), 0);
}

}  // namespace
