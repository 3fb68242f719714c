// The URI arithmetic of Canonical XML 1.1's xml:base fix-up, against the
// recommendation's own examples (section 2.4 and the table of appendix A)
// and RFC 3986 section 5.4, whose examples the changed algorithm must still
// meet when the base is absolute; and the fold of many values against the
// joins one by one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "c14n/xml_base.h"
#include "ordelcore.h"

namespace {

std::string joined(const char *base, const char *reference) {
    ByteBuffer out;
    bytebuf_init(&out, 16);
    EXPECT_TRUE(join_uri_references(&out, base, reference));
    std::string text(out.data, static_cast<size_t>(out.length));
    EXPECT_EQ(out.data[out.length], '\0');
    bytebuf_release(&out);
    return text;
}

std::string without_dot_segments(const char *path) {
    ByteBuffer out;
    bytebuf_init(&out, 16);
    EXPECT_TRUE(remove_dot_segments_c14n11(&out, path));
    std::string text(out.data != nullptr ? out.data : "", static_cast<size_t>(out.length));
    bytebuf_release(&out);
    return text;
}

TEST(XmlBase, JoinUriReferences) {
    const struct {
        const char *base, *reference, *expected;
    } rows[] = {
        // Canonical XML 1.1 section 2.4.
        {"abc/", "../", ""},
        {"../", "../", "../../"},
        {"..", "..", "../../"},
        // Relative bases stay relative; an empty one adds nothing.
        {"foo/bar", "../x", "x"},
        {"a/b/", "c/./d/../e", "a/b/c/e"},
        {"", "x/./y", "x/y"},
        {"a/b/", "", "a/b/"},
        {"..", "", "../"},
        {"a/b?q", "", "a/b?q"},
        {"a/b?q", "?r", "a/b?r"},
        {"a/b", "/c/../d", "/d"},
        {"a/b", "//h/p/../q", "//h/q"},
        // RFC 3986 section 5.4.1, base http://a/b/c/d;p?q.
        {"http://a/b/c/d;p?q", "g:h", "g:h"},
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
        {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x"},
        {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "..", "http://a/b/"},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "../..", "http://a/"},
        {"http://a/b/c/d;p?q", "../../g", "http://a/g"},
        // RFC 3986 section 5.4.2.
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g"},
        {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
        {"http://a/b/c/d;p?q", "g?y/../x", "http://a/b/c/g?y/../x"},
        {"http://a/b/c/d;p?q", "http:g", "http:g"},
        // Section 2.4 drops the reference's fragment, where RFC 3986 keeps it
        // ("#s" and "g#s" there).
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", "g?y#s", "http://a/b/c/g?y"},
        // Runs of '/' become one.
        {"http://a/b//c/", "d//e", "http://a/b/c/d/e"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.base) + " + " + row.reference);
        EXPECT_EQ(joined(row.base, row.reference), row.expected);
    }
}

// Appendix A of the recommendation, "example results of the modified Remove
// Dot Segments algorithm", row for row.
TEST(XmlBase, RemoveDotSegmentsAppendixA) {
    const struct {
        const char *path, *expected;
    } rows[] = {
        {"no/.././/pseudo-netpath/seg/file.ext", "pseudo-netpath/seg/file.ext"},
        {"no/..//.///pseudo-netpath/seg/file.ext", "pseudo-netpath/seg/file.ext"},
        {"yes/no//..//.///pseudo-netpath/seg/file.ext", "yes/pseudo-netpath/seg/file.ext"},
        {"no/../yes", "yes"},
        {"no/../yes/", "yes/"},
        {"no/../yes/no/..", "yes/"},
        {"../../no/../..", "../../../"},
        {"no/../..", "../"},
        {"no/..", ""},
        {"no/../", ""},
        {"/a/b/c/./../../g", "/a/g"},
        {"mid/content=5/../6", "mid/6"},
        {"../../..", "../../../"},
        {"no/../../", "../"},
        {"..yes/..no/..no/..no/../../../..yes", "..yes/..yes"},
        {"..yes/..no/..no/..no/../../../..yes/", "..yes/..yes/"},
        {"../..", "../../"},
        {"../../../", "../../../"},
        {".", ""},
        {"./", ""},
        {"./.", ""},
        {"//no/..", "/"},
        {"../../no/..", "../../"},
        {"../../no/../", "../../"},
        {"yes/no/../", "yes/"},
        {"yes/no/no/../..", "yes/"},
        {"yes/no/no/no/../../..", "yes/"},
        {"yes/no/../yes/no/no/../..", "yes/yes/"},
        {"yes/no/no/no/../../../yes", "yes/yes"},
        {"yes/no/no/no/../../../yes/", "yes/yes/"},
        {"/no/../", "/"},
        {"/yes/no/../", "/yes/"},
        {"/yes/no/no/../..", "/yes/"},
        {"/yes/no/no/no/../../..", "/yes/"},
        {"../../..no/..", "../../"},
        {"../../..no/../", "../../"},
        {"..yes/..no/../", "..yes/"},
        {"..yes/..no/..no/../..", "..yes/"},
        {"..yes/...no/..no/..no/../../..", "..yes/"},
        {"..yes/..no/../..yes/..no/..no/../..", "..yes/..yes/"},
        {"/..no/../", "/"},
        {"/..yes/..no/../", "/..yes/"},
        {"/..yes/..no/..no/../..", "/..yes/"},
        {"/..yes/..no/..no/..no/../../..", "/..yes/"},
        {"/", "/"},
        {"/.", "/"},
        {"/./", "/"},
        {"/./.", "/"},
        {"/././", "/"},
        {"/..", "/"},
        {"/../..", "/"},
        {"/../../..", "/"},
        {"//..", "/"},
        {"//..//..", "/"},
        {"//..//..//..", "/"},
        {"/./..", "/"},
        {"/./.././..", "/"},
        {"/./.././.././..", "/"},
        {"..", "../"},
        {"../", "../"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(without_dot_segments(row.path), row.expected);
    }
}

// The fold gives what join-URI-References gives one step after the other,
// over chains of values that reach each of its paths: relative values held
// as segments, cancelled to nothing, with queries, fragments, a ':' in the
// first segment, absolute paths, authorities and schemes.
TEST(XmlBase, FoldEqualsTheJoinsOneByOne) {
    const char *const pieces[] = {"",    "..",  ".",  "a",   "b/",  "../", "./x", "/r/", "//h/p", "s:q/",
                                  "?q",  "#f",  "x?y", "a//b", "c/..", "k:l", "../..", "..z", "/..", "?"};
    constexpr int PIECES = static_cast<int>(sizeof pieces / sizeof pieces[0]);
    std::mt19937 rng(20261221);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> values(static_cast<size_t>(1 + pick(6)));  // innermost first
        for (std::string &v : values)
            for (int k = pick(3); k >= 0; --k)
                v += pieces[pick(PIECES)];
        std::string stepwise = values[0];
        for (size_t i = 1; i < values.size(); ++i)
            stepwise = joined(values[i].c_str(), stepwise.c_str());
        XmlBaseFold fold;
        bool ok = fold.start(values[0]);
        for (size_t i = 1; i < values.size(); ++i)
            ok = ok && fold.join_outer(values[i]);
        ByteBuffer out;
        bytebuf_init(&out, 16);
        ok = ok && fold.finish(&out);
        ASSERT_TRUE(ok);
        const std::string folded(out.data, static_cast<size_t>(out.length));
        bytebuf_release(&out);
        std::string chain;
        for (const std::string &v : values)
            chain += " [" + v + "]";
        ASSERT_EQ(folded, stepwise) << "innermost first:" << chain;
    }
}

// Every step of the fold costs its base's length: a hundred thousand nested
// values give their joined value in a short run, not in time quadratic in
// the depth.
TEST(XmlBase, DeeplyNestedValuesJoinInOneShortRun) {
    const int depth = 100000;
    std::string doc;
    for (int i = 0; i < depth; ++i)
        doc += "<e xml:base=\"a/\">";
    doc += "<z/>";
    for (int i = 0; i < depth; ++i)
        doc += "</e>";
    std::string expected = "<z xml:base=\"";
    for (int i = 0; i < depth; ++i)
        expected += "a/";
    expected += "\"></z>";
    const uint32_t options = C14N_SEL_SUBSET_BYTAG | C14N_OPT_C14N11;
    std::string out(expected.size() + 1, '\0');
    EXPECT_EQ(C14N_String2String(out.data(), static_cast<int>(expected.size()), doc.data(), static_cast<int>(doc.size()),
                                 "z", nullptr, options),
              static_cast<int>(expected.size()));
    out.resize(expected.size());
    EXPECT_EQ(out, expected);
}

}  // namespace
