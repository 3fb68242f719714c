// Hostile documents: each must end with its documented result, within
// memory proportional to its size and without a long run. Memory is read as
// the peak resident set of the call over what was resident before it (the
// high-water mark is reset first), and the library's own allocation count
// (ordel_alloc_calls) shows the heap traffic. Under a sanitizer, whose
// shadow memory and quarantine hide the library's own use, the sizes are
// scaled down and only the results are checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ordelcore.h"
#include "../last_error.h"
#include "base/memory.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORDEL_HOSTILE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORDEL_HOSTILE_SANITIZED 1
#endif
#endif

namespace {

#ifdef ORDEL_HOSTILE_SANITIZED
constexpr long SCALE = 10;  // sizes divided by this
constexpr bool MEASURE_MEMORY = false;
#else
constexpr long SCALE = 1;
constexpr bool MEASURE_MEMORY = true;
#endif

// Peak resident memory of the process in bytes, from /proc.
long status_kb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return -1;
}

bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

struct Measured {
    int result = 0;
    std::string lastError;
    long peakBytes = -1;   // resident set growth during the call; -1 unknown
    long allocations = 0;  // the library's allocation calls
    double seconds = 0;
};

// A length query (the canonical text is still collected inside) over the
// document in memory.
Measured run(const std::string &doc, uint32_t options = 0) {
    Measured m;
    const bool peakKnown = MEASURE_MEMORY && reset_peak();
    const long before = status_kb("VmRSS:");
    const long calls = ordel_alloc_calls();
    const auto start = std::chrono::steady_clock::now();
    m.result = C14N_String2String(nullptr, 0, doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, options);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.allocations = ordel_alloc_calls() - calls;
    if (peakKnown && before >= 0)
        m.peakBytes = (status_kb("VmHWM:") - before) * 1024;
    m.lastError = last_error();
    return m;
}

void report(const char *what, size_t inputBytes, const Measured &m) {
    std::printf("%s: input %zu bytes, result %d, peak +%ld KiB (%.1f x input), %ld allocations, %.2f s\n",
                what, inputBytes, m.result, m.peakBytes / 1024,
                m.peakBytes < 0 ? 0.0 : static_cast<double>(m.peakBytes) / static_cast<double>(inputBytes),
                m.allocations, m.seconds);
}

// Memory within factor times the input (the input itself is the caller's).
void expect_proportional(const Measured &m, size_t inputBytes, double factor) {
    if (m.peakBytes < 0)
        return;
    EXPECT_LE(static_cast<double>(m.peakBytes), factor * static_cast<double>(inputBytes) + 8.0 * 1024 * 1024)
        << "peak " << m.peakBytes << " bytes for an input of " << inputBytes;
}

TEST(Hostile, AMillionNestedElements) {
    const long depth = 1000000 / SCALE;
    std::string doc;
    doc.reserve(static_cast<size_t>(depth) * 7);
    for (long i = 0; i < depth; ++i)
        doc += "<a>";
    for (long i = 0; i < depth; ++i)
        doc += "</a>";
    for (const uint32_t options : {0u, C14N_OPT_EXCLUSIVE}) {
        const Measured m = run(doc, options);
        report(options ? "nested elements, exclusive" : "nested elements", doc.size(), m);
        EXPECT_EQ(m.result, static_cast<int>(doc.size()));
        expect_proportional(m, doc.size(), 60);
    }
}

TEST(Hostile, OneElementWithAHundredThousandAttributes) {
    const long count = 100000 / SCALE;
    std::string doc = "<a";
    for (long i = 0; i < count; ++i)
        doc += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    doc += "/>";
    const Measured m = run(doc);
    report("attributes", doc.size(), m);
    EXPECT_EQ(m.result, static_cast<int>(doc.size()) + 3);  // "/>" becomes "></a>"
    expect_proportional(m, doc.size(), 60);
    // a duplicate far from its twin is still found
    std::string dup = "<a";
    for (long i = 0; i < count / 4; ++i)
        dup += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    dup += " a7=\"again\"/>";
    EXPECT_EQ(run(dup).result, -BAD_XML_ERROR);
}

TEST(Hostile, AHundredMegabyteAttributeValue) {
    const size_t size = 100u * 1024 * 1024 / SCALE;
    std::string doc = "<a v=\"";
    doc.append(size, 'x');
    doc += "\">t</a>";
    const Measured m = run(doc);
    report("attribute value", doc.size(), m);
    EXPECT_EQ(m.result, static_cast<int>(doc.size()));
    expect_proportional(m, doc.size(), 6);
}

// Constructs that never end: the whole rest of the input is read into one
// buffer, and the end of the input is the error.
TEST(Hostile, ACommentThatNeverEnds) {
    const size_t size = 20u * 1024 * 1024 / SCALE;
    const char *const openings[] = {"<a><!--", "<a><![CDATA[", "<a><?pi ", "<a v=\"", "<a><b "};
    for (const char *opening : openings) {
        SCOPED_TRACE(opening);
        std::string doc = opening;
        doc.append(size, opening[std::strlen(opening) - 1] == ' ' ? 'x' : '.');
        const Measured m = run(doc, C14N_OPT_WITH_COMMENTS);
        report(opening, doc.size(), m);
        EXPECT_EQ(m.result, -BAD_XML_ERROR);
        EXPECT_NE(m.lastError.find("Error: "), std::string::npos) << m.lastError;
        expect_proportional(m, doc.size(), 6);
    }
}

// declarationsPerElement on each of `declaring` nested elements, then
// `below` more nested elements without declarations that use one prefix.
std::string namespace_document(long declaring, long declarationsPerElement, long below) {
    std::string doc;
    long k = 0;
    for (long e = 0; e < declaring; ++e) {
        doc += "<d";
        for (long i = 0; i < declarationsPerElement; ++i, ++k)
            doc += " xmlns:p" + std::to_string(k) + "=\"urn:x:" + std::to_string(k) + "\"";
        doc += ">";
    }
    for (long i = 0; i < below; ++i)
        doc += "<p7:e a=\"" + std::to_string(i) + "\">";
    for (long i = 0; i < below; ++i)
        doc += "</p7:e>";
    for (long e = 0; e < declaring; ++e)
        doc += "</d>";
    return doc;
}

// The declarations in scope are those of every open ancestor: no element
// may pay for the whole scope again. Name tables have a fixed number of
// buckets, so many declarations on one tag cost about n * n / buckets
// comparisons: that shape stays small here, and
// DISABLED_CostOfNamespaceScopes gives its figures at 10^5.
TEST(Hostile, ManyNamespaceDeclarationsInScope) {
    struct Shape {
        const char *label;
        long declaring, perElement, below;
    };
    const Shape shapes[] = {
        {"12500 declarations on the root, 10000 levels below", 1, 12500 / SCALE, 10000 / SCALE},
        {"100000 declarations over 1000 levels, 1000 levels below", 1000 / SCALE, 100, 1000 / SCALE},
    };
    for (const Shape &shape : shapes) {
        for (const uint32_t options : {0u, C14N_OPT_EXCLUSIVE}) {
            SCOPED_TRACE(shape.label);
            const std::string doc = namespace_document(shape.declaring, shape.perElement, shape.below);
            const Measured m = run(doc, options);
            report(shape.label, doc.size(), m);
            EXPECT_GT(m.result, 0) << m.lastError;
            expect_proportional(m, doc.size(), 60);
            // Inclusive forms repeat no declaration below the root.
            if (options == 0) {
                EXPECT_LT(m.result, static_cast<int>(doc.size()) + 64);
            }
        }
    }
}

// Entity attacks end with "Entity expansion limit exceeded" (or the
// recursion error) soon, whatever the document would expand to.
TEST(Hostile, EntityAttacks) {
    std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>";
    // one large entity referenced many times (quadratic blow-up)
    std::string quadratic = "<!DOCTYPE q [<!ENTITY big \"" + std::string(100000, 'x') + "\">]><q>";
    for (int i = 0; i < 20000; ++i)
        quadratic += "&big;";
    quadratic += "</q>";
    // parameter entities doubling inside the DTD
    std::string pe = "<!DOCTYPE p [<!ENTITY % p0 \"<!-- ---------------------------------------- -->\">";
    for (int i = 1; i <= 30; ++i)
        pe += "<!ENTITY % p" + std::to_string(i) + " \"%p" + std::to_string(i - 1) + ";%p" +
              std::to_string(i - 1) + ";\">";
    pe += "%p30;]><p/>";
    // entities nested deeper than the nesting limit
    std::string deep = "<!DOCTYPE d [<!ENTITY e0 \"x\">";
    for (int i = 1; i <= 100; ++i)
        deep += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    deep += "]><d>&e100;</d>";
    struct Row {
        const char *label;
        std::string doc;
        const char *message;
    };
    const Row rows[] = {
        {"billion laughs in content", laughs + "<l>&l9;</l>", "Entity expansion limit exceeded"},
        {"billion laughs in an attribute value", laughs + "<l a=\"&l9;\"/>", "Entity expansion limit exceeded"},
        {"one large entity referenced 20000 times", quadratic, "Entity expansion limit exceeded"},
        {"parameter entities doubling 30 times", pe, "Entity expansion limit exceeded"},
        {"entities nested 100 deep", deep, "Entity expansion limit exceeded"},
        {"entities referring to each other", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>",
         "Recursive reference in entity"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // the same limit as in content; slow under a sanitizer
        if (SCALE > 1 && row.doc.find("<l a=") != std::string::npos)
            continue;
        const Measured m = run(row.doc);
        report(row.label, row.doc.size(), m);
        EXPECT_EQ(m.result, -BAD_XML_ERROR);
        EXPECT_NE(m.lastError.find(row.message), std::string::npos) << m.lastError;
        // bounded by the limits, not by the expansion
        if (m.peakBytes >= 0) {
            EXPECT_LT(m.peakBytes, 64L * 1024 * 1024);
        }
    }
}

// Not a check: figures for the record (run with
// --gtest_also_run_disabled_tests).
TEST(Hostile, DISABLED_CostOfNamespaceScopes) {
    for (const long n : {12500L, 25000L, 50000L, 100000L}) {
        const std::string doc = namespace_document(1, n, 100);
        const Measured m = run(doc, 0);
        std::printf("%ld declarations on one tag, 100 levels below: ", n);
        report("", doc.size(), m);
    }
    for (const long declaring : {125L, 250L, 500L, 1000L}) {
        const std::string doc = namespace_document(declaring, 100, 100);
        const Measured m = run(doc, 0);
        std::printf("100 declarations on each of %ld nested elements: ", declaring);
        report("", doc.size(), m);
    }
}

}  // namespace
