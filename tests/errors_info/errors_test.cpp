#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>

#include "ordelcore.h"
#include "base/last_error.h"

namespace {

std::string last_error() {
    std::string text(static_cast<std::size_t>(ORDEL_Err_LastError(nullptr, 0)), '\0');
    // The extra byte takes the NUL, which the capacity passed below does not count.
    std::string buffer(text.size() + 1, '#');
    const int n = ORDEL_Err_LastError(buffer.data(), static_cast<int>(text.size()));
    return buffer.substr(0, static_cast<std::size_t>(n));
}

TEST(ErrorLookup, TableAndSign) {
    struct Row {
        int code;
        const char *message;
    };
    // The sign of a code is ignored: 5 and -5 give the same message, so a negative function result
    // can be looked up as it is.
    const Row rows[] = {
        {0, "OK, success, no error"},
        {-1, "Cannot open input file"},
        {2, "Cannot create output file"},
        {3, "File read error"},
        {-4, "File write error"},
        {5, "No data found to process"},
        {-5, "No data found to process"},
        {-6, "Not enough room in output buffer"},
        {-7, "Parameter is wrong or missing"},
        {-8, "Invalid option"},
        {-9, "Invalid XML structure"},
        {-10, "Internal error with XML parser"},
        {-11, "Unable to encode"},
        {999, "Woops! You have found a bug."},
        {-999, "Woops! You have found a bug."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        const int length = static_cast<int>(std::strlen(row.message));
        EXPECT_EQ(ORDEL_Err_ErrorLookup(nullptr, 100, row.code), length);
        char buffer[64];
        // 63 characters plus the NUL fill the buffer exactly, and the longest message here has 32,
        // so nothing is cut.
        EXPECT_EQ(ORDEL_Err_ErrorLookup(buffer, 63, row.code), length);
        EXPECT_STREQ(buffer, row.message);
    }
}

TEST(ErrorLookup, UnknownCodesStoreNothing) {
    // These sit just outside the table's entries. INT_MIN has no positive counterpart in int, so
    // dropping its sign by plain negation would overflow.
    for (int code : {12, 998, 1000, -1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(code);
        char buffer[8] = "#######";
        EXPECT_EQ(ORDEL_Err_ErrorLookup(buffer, 7, code), 0);
        EXPECT_STREQ(buffer, "#######");
        EXPECT_EQ(ORDEL_Err_ErrorLookup(nullptr, 0, code), 0);
    }
}

TEST(ErrorLookup, CapacityCutsWithoutCountingTheNul) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // Ten characters go to indexes 0 to 9 and the NUL to index 10, so index 11 must keep its
    // filler. The result is the number stored, not the full 24.
    EXPECT_EQ(ORDEL_Err_ErrorLookup(buffer, 10, -5), 10);
    EXPECT_STREQ(buffer, "No data fo");
    EXPECT_EQ(buffer[11], '#');
    EXPECT_EQ(ORDEL_Err_ErrorLookup(buffer, 24, 5), 24);
    EXPECT_STREQ(buffer, "No data found to process");
    std::memset(buffer, '#', sizeof buffer);
    // A capacity of zero or less makes the call a length query even when a buffer is given, and
    // the buffer stays untouched.
    EXPECT_EQ(ORDEL_Err_ErrorLookup(buffer, 0, 5), 24);
    EXPECT_EQ(ORDEL_Err_ErrorLookup(buffer, -3, 5), 24);
    EXPECT_EQ(buffer[0], '#');
}

TEST(LastError, MessagesJoinAndReadingDoesNotEmpty) {
    error_clear();
    EXPECT_EQ(ORDEL_Err_LastError(nullptr, 0), 0);
    error_append("Error opening file '%s'", "missing.xml");
    error_append("Error: %s (Line: %d)", "Invalid token", 3);
    const std::string expected = "Error opening file 'missing.xml'; Error: Invalid token (Line: 3)";
    EXPECT_EQ(last_error(), expected);
    EXPECT_EQ(error_length(), static_cast<int>(expected.size()));
    EXPECT_STREQ(error_text(), expected.c_str());

    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // Two rounds show that a short read neither consumes the text nor shortens it for the next
    // reader.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(ORDEL_Err_LastError(buffer, 5), 5);
        EXPECT_STREQ(buffer, "Error");
        EXPECT_EQ(buffer[6], '#');
    }
    EXPECT_EQ(ORDEL_Err_LastError(buffer, 0), static_cast<int>(expected.size()));
    error_clear();
    EXPECT_EQ(last_error(), "");
}

TEST(LastError, TextIsCutAtLimitWithMark) {
    const std::string a(4000, 'a');
    const std::string b(100, 'b');
    struct Case {
        const char *name;
        std::string first;  // appended first (may be empty: nothing appended)
        std::string second;
        std::string expected;
    };
    // The text holds 4072 characters, the mark included. In the first row 4000 + 2 + 67 + 3 =
    // 4072. In the second the separator fills the text to 4072, so the mark overwrites it and the
    // last c. A text of exactly 4072 gets no mark.
    const Case cases[] = {
        {"second message cut", a, b, a + "; " + std::string(67, 'b') + "..."},
        {"separator fills the text", std::string(4070, 'c'), "dd", std::string(4069, 'c') + "..."},
        {"single message too long", "", std::string(5000, 'e'), std::string(4069, 'e') + "..."},
        {"single message exactly the limit", "", std::string(4072, 'f'), std::string(4072, 'f')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        error_clear();
        if (!c.first.empty())
            error_append("%s", c.first.c_str());
        error_append("%s", c.second.c_str());
        const std::string text = last_error();
        EXPECT_EQ(text.size(), c.expected.size());
        EXPECT_EQ(text, c.expected);
    }

    // Once full, every further message leaves the text as it is.
    error_clear();
    error_append("%s", std::string(4072, 'g').c_str());
    // The first message past the limit still changes a full text: the last three of the 4072
    // characters become the mark. After that nothing changes.
    error_append("more");
    const std::string full = last_error();
    EXPECT_EQ(full, std::string(4069, 'g') + "...");
    error_append("still more");
    EXPECT_EQ(last_error(), full);
    error_clear();
}

TEST(LastError, AppendTextCutsWithoutMark) {
    error_clear();
    error_append_text(std::string(4070, 'x').c_str());
    // Joined without a separator: 4070 + 2 reaches the limit and the "!" is dropped. The null
    // pointer below adds nothing.
    error_append_text("yz!");
    EXPECT_EQ(last_error(), std::string(4070, 'x') + "yz");
    error_append_text(nullptr);
    EXPECT_EQ(error_length(), 4072);
    error_clear();
}

TEST(LastError, EachThreadHasItsOwnText) {
    error_clear();
    error_append("main thread");
    // Reports through pointers to the main thread's locals, which may be read only after the
    // joins. On a mismatch the wrong text is left in seen, so the final comparison fails and shows
    // it.
    auto worker = [](const char *name, std::string *seen, bool *startedEmpty) {
        *startedEmpty = ORDEL_Err_LastError(nullptr, 0) == 0;
        for (int round = 0; round < 2000; ++round) {
            error_clear();
            error_append("%s %d", name, round);
            error_append("%s", name);
            const std::string expected = std::string(name) + " " + std::to_string(round) + "; " + name;
            if (last_error() != expected) {
                *seen = last_error();
                return;
            }
        }
        *seen = last_error();
    };
    std::string seenA, seenB;
    bool emptyA = false, emptyB = false;
    std::thread a(worker, "alpha", &seenA, &emptyA);
    std::thread b(worker, "beta", &seenB, &emptyB);
    a.join();
    b.join();
    EXPECT_TRUE(emptyA);
    EXPECT_TRUE(emptyB);
    EXPECT_EQ(seenA, "alpha 1999; alpha");
    EXPECT_EQ(seenB, "beta 1999; beta");
    // The workers cleared their own text thousands of times, and this thread's message must have
    // survived.
    EXPECT_EQ(last_error(), "main thread");
    error_clear();
}

}  // namespace
