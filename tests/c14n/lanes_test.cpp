// Lanes: runs of their own selections and options over one parse, each with
// its own bytes and result, a lane that fails or ends leaving the others
// running. Expected bytes from python3-lxml's canonicalization of the same
// document (the whole document, and each subset's element), and for subsets
// under xml: attributes from libxml2's canonicalization of the node-set
// (lxml's of an element drops what the element inherits).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c14n/lane.h"
#include "c14n/owners.h"

namespace {

constexpr char kDocument[] = "<r xmlns=\"urn:d\" xmlns:a=\"urn:a\"><a:x Id=\"k\"><y a:b=\"1\"/><!--in--></a:x>"
                             "<z>t &amp; u</z><!--c--></r>";

bool refuse(void *, const char *, size_t) { return false; }

struct LaneCase {
    const char *label;
    int subset;  // ordinal, 0 for the whole document
    uint32_t options;
    bool failingSink;
    int result;
    const char *bytes;  // when result is 0
};

// Runs the lanes over text: each lane's result and bytes.
void run_lanes(const std::string &text, const std::vector<LaneCase> &cases, std::vector<int> *results,
               std::vector<std::string> *bytes) {
    std::vector<SinkPtr> sinks;
    std::vector<C14nLane> lanes(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        sinks.push_back(make_sink());
        ASSERT_TRUE(sinks.back());
        if (cases[i].failingSink)
            sink_init_callback(sinks.back().get(), refuse, nullptr);
        else
            sink_init_buffer(sinks.back().get(), 1 << 20);
        lanes[i].sink = sinks.back().get();
        lanes[i].sel.subsetOrdinal = cases[i].subset;
        lanes[i].options = C14N_OPT_NO_EXTERNAL | cases[i].options;
    }
    MemorySource memory{text.data(), static_cast<int>(text.size()), 0};
    InputSource input = memory_source(&memory);
    ASSERT_EQ(c14n_run_lanes(&input, lanes.data(), static_cast<int>(lanes.size())), 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        results->push_back(lanes[i].result);
        const ByteBuffer &b = sinks[i]->buffer;
        bytes->push_back(cases[i].failingSink || b.data == nullptr ? std::string()
                                                                   : std::string(b.data, static_cast<size_t>(b.length)));
    }
}

TEST(Lanes, EachLaneItsOwnBytesAndResult) {
    const char *whole = "<r xmlns=\"urn:d\" xmlns:a=\"urn:a\"><a:x Id=\"k\"><y a:b=\"1\"></y><!--in--></a:x>"
                        "<z>t &amp; u</z><!--c--></r>";
    const char *xExclusive = "<a:x xmlns:a=\"urn:a\" Id=\"k\"><y xmlns=\"urn:d\" a:b=\"1\"></y></a:x>";
    const char *xInclusive = "<a:x xmlns=\"urn:d\" xmlns:a=\"urn:a\" Id=\"k\"><y a:b=\"1\"></y></a:x>";
    const char *z = "<z xmlns=\"urn:d\">t &amp; u</z>";
    // Elements in order: r 1, a:x 2, y 3, z 4.
    const std::vector<LaneCase> cases = {
        {"whole, comments", 0, C14N_OPT_WITH_COMMENTS, false, 0, whole},
        {"a:x exclusive", 2, C14N_OPT_EXCLUSIVE, false, 0, xExclusive},
        {"a:x inclusive", 2, 0, false, 0, xInclusive},
        {"z exclusive", 4, C14N_OPT_EXCLUSIVE, false, 0, z},
        {"a sink that refuses", 0, 0, true, -WRITE_ERROR, nullptr},
        {"no element 99", 99, 0, false, -NO_DATA_ERROR, nullptr},
        {"options that conflict", 0, C14N_OPT_EXCLUSIVE | C14N_OPT_C14N11, false, -BAD_FLAG_ERROR, nullptr},
    };
    // The same lanes over the document cut before its end tag: the subsets
    // end before it breaks, the whole document does not.
    std::string cut = kDocument;
    cut.resize(cut.size() - 4);
    for (const std::string &text : {std::string(kDocument), cut}) {
        SCOPED_TRACE(text.size() == cut.size() ? "cut" : "whole");
        std::vector<int> results;
        std::vector<std::string> bytes;
        run_lanes(text, cases, &results, &bytes);
        ASSERT_EQ(results.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].label);
            const bool broken = text.size() == cut.size() && i == 0;
            EXPECT_EQ(results[i], broken ? -BAD_XML_ERROR : cases[i].result);
            if (cases[i].result == 0 && !broken) {
                EXPECT_EQ(bytes[i], cases[i].bytes);
            }
        }
    }
}

// Lanes wait parked for their element, told only of the tags that declare
// a namespace or carry an xml: attribute: what each apex inherits, and what
// closes before it, as a run of its own has it.
TEST(Lanes, ParkedLanesKeepWhatTheirAncestorsDeclare) {
    const std::string doc = "<r xml:lang=\"en\" xmlns=\"urn:d\"><p xmlns:q=\"urn:q\" xml:space=\"preserve\"><q:s/></p>"
                            "<t xmlns:a=\"urn:a2\"><v><a:u a:k=\"1\"/></v></t><w xmlns=\"\">x</w></r>";
    // Elements in order: r 1, p 2, q:s 3, t 4, v 5, a:u 6, w 7; inclusive
    // then exclusive.
    const std::vector<LaneCase> cases = {
        {"p", 2, 0, false, 0, "<p xmlns=\"urn:d\" xmlns:q=\"urn:q\" xml:lang=\"en\" xml:space=\"preserve\"><q:s></q:s></p>"},
        {"p exclusive", 2, C14N_OPT_EXCLUSIVE, false, 0,
         "<p xmlns=\"urn:d\" xml:space=\"preserve\"><q:s xmlns:q=\"urn:q\"></q:s></p>"},
        {"q:s", 3, 0, false, 0, "<q:s xmlns=\"urn:d\" xmlns:q=\"urn:q\" xml:lang=\"en\" xml:space=\"preserve\"></q:s>"},
        {"q:s exclusive", 3, C14N_OPT_EXCLUSIVE, false, 0, "<q:s xmlns:q=\"urn:q\"></q:s>"},
        {"v", 5, 0, false, 0, "<v xmlns=\"urn:d\" xmlns:a=\"urn:a2\" xml:lang=\"en\"><a:u a:k=\"1\"></a:u></v>"},
        {"a:u", 6, 0, false, 0, "<a:u xmlns=\"urn:d\" xmlns:a=\"urn:a2\" xml:lang=\"en\" a:k=\"1\"></a:u>"},
        {"a:u exclusive", 6, C14N_OPT_EXCLUSIVE, false, 0, "<a:u xmlns:a=\"urn:a2\" a:k=\"1\"></a:u>"},
        {"w", 7, 0, false, 0, "<w xml:lang=\"en\">x</w>"},
        {"w exclusive", 7, C14N_OPT_EXCLUSIVE, false, 0, "<w>x</w>"},
        {"w again", 7, 0, false, 0, "<w xml:lang=\"en\">x</w>"},
        {"no element 8", 8, 0, false, -NO_DATA_ERROR, nullptr},
    };
    std::vector<int> results;
    std::vector<std::string> bytes;
    run_lanes(doc, cases, &results, &bytes);
    ASSERT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(results[i], cases[i].result);
        if (cases[i].result == 0) {
            EXPECT_EQ(bytes[i], cases[i].bytes);
        }
    }
}

TEST(Lanes, RefusedWholeWhenTheyCannotShareTheParse) {
    OutputSink *none = nullptr;
    struct Case {
        const char *label;
        int count;
        uint32_t first, second;
        int result;
    } cases[] = {
        {"no lane", 0, C14N_OPT_NO_EXTERNAL, C14N_OPT_NO_EXTERNAL, -BAD_PARAM_ERROR},
        {"more than the most", C14N_MAX_LANES + 1, C14N_OPT_NO_EXTERNAL, C14N_OPT_NO_EXTERNAL, -BAD_PARAM_ERROR},
        {"external entities read", 2, C14N_OPT_NO_EXTERNAL, 0, -BAD_FLAG_ERROR},
        {"DOCTYPE policies apart", 2, C14N_OPT_NO_EXTERNAL, C14N_OPT_NO_EXTERNAL | C14N_OPT_NO_DOCTYPE,
         -BAD_FLAG_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<C14nLane> lanes(C14N_MAX_LANES + 1);
        for (C14nLane &lane : lanes) {
            lane.sink = none;
            lane.options = c.second;
            lane.result = 12345;
        }
        lanes[0].options = c.first;
        MemorySource memory{kDocument, static_cast<int>(sizeof kDocument - 1), 0};
        InputSource input = memory_source(&memory);
        EXPECT_EQ(c14n_run_lanes(&input, lanes.data(), c.count), c.result);
        EXPECT_EQ(lanes[0].result, 12345) << "no lane ran";
    }
}

}  // namespace
