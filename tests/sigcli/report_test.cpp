// The report unit's two rules of reading and writing: the quoting of
// document text (as the man page states it) and the UTC times of --time
// and of certificate dates (UNIX times from GNU date -u -d TEXT +%s).
#include <gtest/gtest.h>

#include <string>

#include "report/escape.h"
#include "report/utc_time.h"

namespace {

TEST(Quoting, EscapesWhatCouldEndOrTurnALine) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"plain text: 1.2", "\"plain text: 1.2\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\x00\x1b[2K\x7f", 6), "\"\\x00\\x1B[2K\\x7F\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91\""},
        // Not UTF-8: a lone continuation byte, an overlong '/', a surrogate,
        // past U+10FFFF, a cut sequence.
        {"\x80 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82", "\"\\x80 \\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xE2\\x82\""},
        // NEL, the line and paragraph separators, a right-to-left override.
        {"\xc2\x85|\xe2\x80\xa8|\xe2\x80\xa9|\xe2\x80\xae", "\"\\xC2\\x85|\\xE2\\x80\\xA8|\\xE2\\x80\\xA9|\\xE2\\x80\\xAE\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(ordelsig_cli::quoted(c.text), c.quoted);
    }
    std::string json;
    ordelsig_cli::append_json_string(json, std::string("\"\\\n\x01\x7f\xe2\x80\xa8\xff\xc3\xa9", 11));
    EXPECT_EQ(json, "\"\\\"\\\\\\n\\u0001\\u007F\\u2028\\uFFFD\xc3\xa9\"");
}

TEST(UtcTime, ReadAndWritten) {
    const struct {
        const char *text;
        long long unixTime;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"2000-03-01T00:00:00Z", 951868800},
        {"1969-12-31T23:59:59Z", -1},
        {"1900-03-01T12:00:00Z", -2203848000},
        {"2038-01-19T03:14:08Z", 2147483648},
        {"0000-01-01T00:00:00Z", -62167219200},
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        long long t = 0;
        EXPECT_TRUE(ordelsig_cli::parse_utc_time(c.text, &t));
        EXPECT_EQ(t, c.unixTime);
        EXPECT_EQ(ordelsig_cli::format_utc_time(c.unixTime), c.text);
    }
    long long t = 0;
    for (const char *bad : {"1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-00-10T00:00:00Z",
                            "2024-06-01T12:00:00z", "2024-06-01t12:00:00Z", "2024-06-01T12:00:0Z"})
        EXPECT_FALSE(ordelsig_cli::parse_utc_time(bad, &t)) << bad;
}

} // namespace
