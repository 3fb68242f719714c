// UTF-8 input in long text runs, where the transcoder takes sixteen bytes at
// a time: every sequence keeps its bytes and every malformed one is refused,
// wherever it falls in a block of sixteen.
#include <gtest/gtest.h>

#include <string>

#include "trace.h"

namespace {

TEST(Transcode, SequencesAtEveryOffsetOfABlock) {
    const char *const valid[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xE6\x97\xA5\xE6\x9C\xAC",
                                 "\xF0\x9F\x98\x80", "\xC3\xA9x\xC3\xA9\xE2\x82\xAC\xDF\xBF\xEF\xBF\xBD"};
    const char *const invalid[] = {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xC3\x28", "\xE2\x28\xA1",
                                   "\xE2\x82\x28", "\x80", "\xBF", "\xFF"};
    for (int lead = 0; lead < 20; ++lead) {
        SCOPED_TRACE(lead);
        const std::string before(static_cast<size_t>(lead), 'x');
        const std::string after(40, 'y');
        for (const char *seq : valid) {
            SCOPED_TRACE(seq);
            const std::string content = before + seq + after + seq;
            EXPECT_EQ(trace("<a>" + content + "</a>"),
                      "startDocument; start a; chars(" + content + "); end a; endDocument");
        }
        for (const char *seq : invalid) {
            SCOPED_TRACE(testing::PrintToString(std::string(seq)));
            EXPECT_EQ(trace_parse("<a>" + before + seq + after + "</a>").errorCode, XERR_ENCODING);
        }
    }
}

}  // namespace
