// The exported functions' contract: argument checks and their order, the
// selection byte, the selector split, the buffer protocol and the emptied
// last-error text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "c14n/c14n.h"
#include "ordelcore.h"

namespace {

// Canonical form writes an empty element as a start tag and an end tag, so these 11 bytes grow to
// 14. That is the length the tests below expect.
constexpr char DOC[] = "<a><b/></a>";
constexpr int DOC_LEN = sizeof DOC - 1;
constexpr char MISSING[] = "/nonexistent-folder/missing.xml";

int last_error_length() { return ORDEL_Err_LastError(nullptr, 0); }

// The count that comes back becomes the string's length, which drops the unused NUL bytes, so the
// result can be compared with a plain message.
std::string last_error() {
    std::string s(4100, '\0');
    s.resize(static_cast<size_t>(ORDEL_Err_LastError(s.data(), 4096)));
    return s;
}

TEST(CopyBounded, CopiesWhatFitsAndReturnsTheFullLength) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // The capacity includes the NUL: 4 leaves room for three characters, while the return value 10
    // still tells the caller how long the source is.
    EXPECT_EQ(copy_bounded(buf, "abcdefghij", 4), 10);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(copy_bounded(buf, "ab", 8), 2);
    EXPECT_STREQ(buf, "ab");
    // Refilled so that the 'x' checked below proves that capacity 0 stores nothing, not even a
    // NUL.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(copy_bounded(buf, "ab", 0), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(copy_bounded(nullptr, "ab", 4), 0);
    EXPECT_EQ(copy_bounded(buf, nullptr, 4), 0);
    // With room for the NUL alone the text becomes empty, yet the full length 2 is returned.
    EXPECT_EQ(copy_bounded(buf, "ab", 1), 2);
    EXPECT_STREQ(buf, "");
}

TEST(TagSelector, SplitsNameAndOccurrence) {
    struct Row {
        const char *text;
        const char *name;
        int n;
    };
    // The bracket counts as an occurrence only if a whole number of at least 1 stands in it; a
    // leading blank or plus sign is accepted. A refused number still costs the text its closing
    // bracket and what follows: "a[0]" becomes "a[0" with occurrence 1. Without a closing bracket
    // after the opening one the text stays whole.
    const Row rows[] = {
        {"b", "b", 1},           {"b[2]", "b", 2},       {"b[2]tail", "b[2", 1},
        {"b]2[", "b]2[", 1},     {"a[0]", "a[0", 1},     {"b[x]", "b[x", 1},
        {"b[-1]", "b[-1", 1},    {"b[ 3]", "b", 3},      {"b[+4]", "b", 4},
        {"b[5", "b[5", 1},       {"ds:Sig[12]", "ds:Sig", 12}, {"", "", 1},
        {"b[7x]", "b[7x", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        char text[64];
        // The parser cuts the text in place, so it needs a writable copy, not the literal.
        std::strcpy(text, row.text);
        EXPECT_EQ(parse_tag_selector(text), row.n);
        EXPECT_STREQ(text, row.name);
    }
}

TEST(IdSelector, SplitsAtTheFirstEqualsSign) {
    struct Row {
        const char *text;
        const char *name;
        const char *value;
    };
    // Without an equals sign the whole text is the value and the name defaults to "Id", even for
    // empty text. An equals sign in first place gives an empty name instead, not the default.
    const Row rows[] = {
        {"ref1", "Id", "ref1"},  {"myId=ref1", "myId", "ref1"}, {"Id=", "Id", ""},
        {"a=b=c", "a", "b=c"},   {"=x", "", "x"},               {"", "Id", ""},
        {"wsu:Id=x", "wsu:Id", "x"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        char text[64];
        char name[513];
        std::strcpy(text, row.text);
        // The name goes to the second buffer, and the value replaces the selector in the first.
        parse_id_selector(text, name);
        EXPECT_STREQ(name, row.name);
        EXPECT_STREQ(text, row.value);
    }
}

// Bad arguments and bad selection bytes fail before anything is read: the
// input path names no file, yet the result is -7 or -8, not -1.
TEST(EntryPoints, ArgumentChecksComeFirstAndInOrder) {
    char out[64];
    struct Row {
        const char *label;
        int result;
        int expected;
    };
    const Row rows[] = {
        {"File2File no input", C14N_File2File("out.xml", nullptr, nullptr, nullptr, 0), -7},
        {"File2File no output", C14N_File2File(nullptr, MISSING, nullptr, nullptr, 0), -7},
        {"File2File bad flag", C14N_File2File("/nonexistent-folder/o", MISSING, "a", nullptr, 0x03), -8},
        {"File2String negative capacity", C14N_File2String(out, -1, MISSING, nullptr, nullptr, 0), -7},
        {"File2String no input", C14N_File2String(out, 10, nullptr, nullptr, nullptr, 0), -7},
        {"File2String no selector", C14N_File2String(out, 10, MISSING, nullptr, nullptr, 0x02), -7},
        {"File2String -7 before -8", C14N_File2String(out, -1, MISSING, nullptr, nullptr, 0x13), -7},
        {"File2String 0x10", C14N_File2String(out, 10, MISSING, "a", nullptr, 0x10), -8},
        {"File2String 0x03", C14N_File2String(out, 10, MISSING, "a", nullptr, 0x03), -8},
        {"File2String 0x13", C14N_File2String(out, 10, MISSING, "a", nullptr, 0x13), -8},
        {"String2String no data", C14N_String2String(out, 10, nullptr, 3, nullptr, nullptr, 0), -7},
        {"String2String negative length", C14N_String2String(out, 10, DOC, -1, nullptr, nullptr, 0), -7},
        {"String2String negative capacity", C14N_String2String(out, -5, DOC, DOC_LEN, nullptr, nullptr, 0), -7},
        {"String2String no id selector", C14N_String2String(out, 10, DOC, DOC_LEN, nullptr, nullptr, 0x12), -7},
        {"String2String 0xFF", C14N_String2String(out, 10, DOC, DOC_LEN, "a", nullptr, 0xFF), -8},
        {"File2Digest negative capacity", C14N_File2Digest(out, -1, MISSING, nullptr, nullptr, 0), -7},
        {"File2Digest bad flag", C14N_File2Digest(out, 60, MISSING, "x", nullptr, 0x04), -8},
        {"String2Digest no data", C14N_String2Digest(out, 60, nullptr, 0, nullptr, nullptr, 0), -7},
        {"String2Digest bad flag", C14N_String2Digest(out, 60, DOC, DOC_LEN, "x", nullptr, 0x21), -8},
        {"String2Digest no selector", C14N_String2Digest(out, 60, DOC, DOC_LEN, nullptr, nullptr, 0x11), -7},
        // Canonical XML 1.1 has no exclusive form.
        {"File2File 1.1 exclusive",
         C14N_File2File("/nonexistent-folder/o", MISSING, nullptr, nullptr, C14N_OPT_C14N11 | C14N_OPT_EXCLUSIVE), -8},
        {"File2String 1.1 exclusive",
         C14N_File2String(out, 10, MISSING, "a", nullptr, C14N_OPT_C14N11 | C14N_OPT_EXCLUSIVE | 0x02), -8},
        {"String2Digest 1.1 exclusive",
         C14N_String2Digest(out, 60, DOC, DOC_LEN, nullptr, nullptr, C14N_OPT_C14N11 | C14N_OPT_EXCLUSIVE), -8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.result, row.expected);
    }
    // Each of those calls also left the last-error text empty.
    EXPECT_EQ(C14N_String2String(out, 10, DOC, DOC_LEN, "a", nullptr, 0x03), -8);
    EXPECT_EQ(last_error_length(), 0);
}

TEST(EntryPoints, SelectorIsNotReadWithoutSelection) {
    char out[32];
    EXPECT_EQ(C14N_String2String(out, 31, DOC, DOC_LEN, nullptr, nullptr, 0), 14);
    // A selector with an unclosed bracket does no harm here: selection byte 0 means that it is not
    // looked at.
    EXPECT_EQ(C14N_String2String(out, 31, DOC, DOC_LEN, "zzz[", "ignored", 0), 14);
    EXPECT_STREQ(out, "<a><b></b></a>");
}

TEST(EntryPoints, BufferProtocol) {
    EXPECT_EQ(C14N_String2String(nullptr, 0, DOC, DOC_LEN, nullptr, nullptr, 0), 14);
    // A null buffer makes the call a length query whatever the capacity says.
    EXPECT_EQ(C14N_String2String(nullptr, 50, DOC, DOC_LEN, nullptr, nullptr, 0), 14);

    char buf[20];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(C14N_String2String(buf, 0, DOC, DOC_LEN, nullptr, nullptr, 0), 14);
    EXPECT_EQ(buf[0], '#') << "a length query stores nothing";
    // One byte short of the 14 needed. The capacity does not count the NUL, so 14 is enough below,
    // but the buffer must then have 15 bytes.
    EXPECT_EQ(C14N_String2String(buf, 13, DOC, DOC_LEN, nullptr, nullptr, 0), -6);
    for (char c : buf)
        EXPECT_EQ(c, '#') << "-6 leaves the buffer untouched";
    EXPECT_EQ(C14N_String2String(buf, 14, DOC, DOC_LEN, nullptr, nullptr, 0), 14);
    EXPECT_EQ(std::string(buf, 14), "<a><b></b></a>");
    EXPECT_EQ(buf[14], '\0');
    EXPECT_EQ(buf[15], '#') << "nothing is written after the NUL";

    // The same protocol for digests.
    char digest[40];
    std::memset(digest, '#', sizeof digest);
    EXPECT_EQ(C14N_String2Digest(nullptr, 0, DOC, DOC_LEN, nullptr, nullptr, 0), 28);
    EXPECT_EQ(C14N_String2Digest(digest, 27, DOC, DOC_LEN, nullptr, nullptr, 0), -6);
    EXPECT_EQ(digest[0], '#');
    EXPECT_EQ(C14N_String2Digest(digest, 28, DOC, DOC_LEN, nullptr, nullptr, 0), 28);
    EXPECT_EQ(digest[28], '\0');
}

TEST(EntryPoints, AcceptedOptionWords) {
    char out[64];
    const char doc[] = "<a Id='x'><b>t</b></a>";
    const int len = sizeof doc - 1;
    EXPECT_EQ(C14N_String2String(out, 63, doc, len, "b", nullptr, 0x102), 8);
    EXPECT_STREQ(out, "<b>t</b>");
    EXPECT_EQ(C14N_String2String(out, 63, doc, len, "x", nullptr, 0x1812), 22);
    // The digest field 0x1000 selects SHA-1.
    EXPECT_EQ(C14N_String2Digest(out, 63, doc, len, "x", nullptr, 0x1812), 28);
    // 1.1 is inclusive, with comments or without.
    EXPECT_EQ(C14N_String2String(out, 63, doc, len, "x", nullptr, C14N_OPT_C14N11 | 0x812), 22);
}

TEST(EntryPoints, LongSelectorIsCutTo512Bytes) {
    const std::string name(512, 'n');
    const std::string doc = "<r><" + name + ">t</" + name + "></r>";
    // The element's name is exactly the first 512 bytes of the selector, so it is found only if
    // the 88 extra bytes are dropped.
    const std::string selector = name + std::string(88, 'z');  // 600 bytes
    std::string out(2000, '\0');
    const int n = C14N_String2String(out.data(), 1999, doc.data(), static_cast<int>(doc.size()),
                                     selector.c_str(), nullptr, C14N_SEL_SUBSET_BYTAG);
    // Stops here on an error code, because a negative count cast to size_t would make the
    // substring below meaningless.
    ASSERT_GT(n, 0);
    EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), "<" + name + ">t</" + name + ">");
}

TEST(EntryPoints, LastErrorTextIsEmptiedByEveryCall) {
    char out[64];
    EXPECT_EQ(C14N_File2String(out, 63, MISSING, nullptr, nullptr, 0), -1);
    EXPECT_EQ(last_error(), std::string("Error opening file '") + MISSING + "'");
    EXPECT_EQ(C14N_String2String(out, 63, DOC, DOC_LEN, nullptr, nullptr, 0), 14);
    EXPECT_EQ(last_error_length(), 0);
    // Sets the text again, so that the next check shows a refused call emptying it too, not just a
    // successful one.
    EXPECT_EQ(C14N_File2String(out, 63, MISSING, nullptr, nullptr, 0), -1);
    EXPECT_EQ(C14N_String2String(out, -1, DOC, DOC_LEN, nullptr, nullptr, 0), -7);
    EXPECT_EQ(last_error_length(), 0);
}

}  // namespace
