// Lack of memory anywhere in a run ends it with an error, never with a
// shortened canonical form reported as a success.
#include <gtest/gtest.h>

#include <string>

#include "ordelcore.h"
#include "base/memory.h"

namespace {

const std::string SAMPLE = std::string(ORDEL_TEST_SOURCE_DIR) + "/c14n/cases/invoice.xml";

std::string canonical(uint32_t options, const char *selector) {
    const int n = C14N_File2String(nullptr, 0, SAMPLE.c_str(), selector, nullptr, options);
    std::string out(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    EXPECT_EQ(C14N_File2String(out.data(), n, SAMPLE.c_str(), selector, nullptr, options), n);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::string last_error() {
    std::string s(4100, '\0');
    s.resize(static_cast<size_t>(ORDEL_Err_LastError(s.data(), 4096)));
    return s;
}

// Fails the 1st, 2nd, ... allocation of a run (once, and from there on) until
// a run makes fewer allocations than the failure point.
TEST(OutOfMemory, EveryFailedAllocationEndsTheRunWithAnError) {
    struct Row {
        uint32_t options;
        const char *selector;
    };
    const Row rows[] = {
        {0, nullptr},
        {C14N_OPT_EXCLUSIVE | C14N_OPT_WITH_COMMENTS, nullptr},
        {C14N_SEL_SUBSET_BYTAG, "ds:SignedInfo"},
        {C14N_SEL_EXCLUDE_BYID | C14N_OPT_EXCLUSIVE, "Id=sig-1"},
    };
    for (const Row &row : rows) {
        const std::string expected = canonical(row.options, row.selector);
        ASSERT_FALSE(expected.empty());
        for (bool persistent : {false, true}) {
            for (long n = 0;; ++n) {
                SCOPED_TRACE("options " + std::to_string(row.options) + ", allocation " +
                             std::to_string(n) + (persistent ? " onwards" : ""));
                std::string out(expected.size() + 1, '\0');
                int rc;
                long calls;
                {
                    const long before = ordel_alloc_calls();
                    ScopedAllocFailure failure(n, persistent);
                    rc = C14N_File2String(out.data(), static_cast<int>(expected.size()),
                                          SAMPLE.c_str(), row.selector, nullptr, row.options);
                    calls = ordel_alloc_calls() - before;
                }
                if (calls <= n) {
                    // The failure point lies beyond the run: it must have worked.
                    ASSERT_EQ(rc, static_cast<int>(expected.size()));
                    break;
                }
                if (rc >= 0) {
                    // A failure the run could absorb: the text must be whole.
                    ASSERT_EQ(out.substr(0, static_cast<size_t>(rc)), expected);
                    continue;
                }
                // -5: the parser ran out before the selected element (the
                // selection decides first)
                EXPECT_TRUE(rc == -PARSER_FAILED_ERROR || rc == -BAD_XML_ERROR ||
                            (rc == -NO_DATA_ERROR && row.selector != nullptr))
                    << rc;
                const std::string text = last_error();
                EXPECT_TRUE(text.find("Out of memory") != std::string::npos ||
                            text == "Error creating XML parser")
                    << text;
            }
        }
    }
}

}  // namespace
