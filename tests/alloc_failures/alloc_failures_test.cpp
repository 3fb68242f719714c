// Every allocation of a call fails in turn (once, and from then on), for a
// set of documents that reach the namespace scopes, the DTD reader and the
// growth of its tables, entity expansion, subsets, exclusions, prefix lists
// and the digest targets. Each
// failure must end in a documented result: the parser's "Out of memory"
// (-9, or -5 while a selected element had not been met yet), the run's own
// "Out of memory" (-10) or "Error creating XML parser" (-10); never the end
// of the process. A failure that is absorbed
// must leave the result exactly as without it: success with another text
// is a shortened or corrupted result. Leaks show under the sanitizers.
#include <gtest/gtest.h>


#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ordelcore.h"
#include "../last_error.h"
#include "case_names.h"
#include "base/memory.h"

namespace {

// TextToFile: the document text is written to a file first, then
// C14N_File2File runs on it.
enum class Target { String, File, StringDigest, FileDigest, FileToFile, TextToFile };

struct Case {
    const char *label;
    Target target;
    const char *document;  // the text, or a file name in data/ for file targets
    uint32_t options;
    const char *selector;
    const char *prefixList;
};

const std::string DATA = std::string(ORDEL_TEST_SOURCE_DIR) + "/alloc_failures/data/";

std::string long_text(size_t n, char c) { return std::string(n, c); }

const std::string NAMESPACES =
    "<?pi before?><!-- c --><r xmlns=\"urn:d\" xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" xml:lang=\"en\">"
    "<p:e q:a=\"1\" a=\"2\"><q:f xmlns=\"\" p:z=\"&lt;&amp;&gt;\"/></p:e>"
    "<e xmlns:p=\"urn:p2\"><p:g xml:space=\"preserve\"> t </p:g></e><![CDATA[<x>]]></r><?pi after?>";
const std::string INTERNAL_DTD =
    "<!DOCTYPE doc [\n<!ENTITY e \"entity &amp; text\">\n<!ENTITY nested \"<i a='&e;'>&e;</i>\">\n"
    "<!ENTITY % pe \"<!ENTITY viaPE 'from a parameter entity'>\">\n%pe;\n"
    "<!ATTLIST doc def CDATA \"default\" tok NMTOKENS \"  a   b  \">\n<!ELEMENT doc ANY>\n]>\n"
    "<doc><item Id=\"x1\">&e; &nested; &viaPE;</item><item Id=\"x2\" v=\"&e;\"/></doc>";
// Sizes past the first steps of every container: text over 4096 bytes, a
// value over a pool block, more than 16 attributes and 16 open elements.
const std::string GROWTH = [] {
    std::string d = "<a v=\"" + long_text(300, 'v') + "\"";
    for (int i = 0; i < 20; ++i)
        d += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    d += ">";
    for (int i = 0; i < 20; ++i)
        d += "<n" + std::to_string(i) + " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\">";
    d += long_text(5000, 't');
    for (int i = 19; i >= 0; --i)
        d += "</n" + std::to_string(i) + ">";
    return d + "</a>";
}();

// Constructs past the size at which they reach the run in pieces: a
// whitespace run that flatten takes back and one that text follows, long
// text, comments and processing instructions, before and inside the root.
const std::string PIECES = [] {
    std::string e;
    for (int i = 0; i < 3000; ++i)
        e += "\xC3\xA9";
    return "<?pi " + long_text(5000, 'd') + "?><!--" + long_text(5000, 'c') + "--><r>" + long_text(9000, ' ') +
           "<e/>" + long_text(6000, '\n') + "x&amp;" + e + "<!--" + e + "--><?q " + e + "?></r>";
}();

// Enough declarations that the DTD's tables grow: 300 entities (the entity
// table starts with 64 buckets) and 20 attributes of one element.
const std::string MANY_DECLARATIONS = [] {
    std::string d = "<!DOCTYPE doc [\n";
    for (int i = 0; i < 300; ++i)
        d += "<!ENTITY e" + std::to_string(i) + " \"v" + std::to_string(i) + "\">\n";
    d += "<!ATTLIST doc";
    for (int i = 0; i < 20; ++i)
        d += " a" + std::to_string(i) + " CDATA \"" + std::to_string(i) + "\"";
    return d + ">\n]>\n<doc>&e0;&e150;&e299;</doc>";
}();

// Fails at its end, with elements, scopes and an entity's stream open.
const std::string MALFORMED = INTERNAL_DTD.substr(0, INTERNAL_DTD.size() - 6) + "<x xmlns:p=\"urn:p\">&nested;";

const Case CASES[] = {
    {"namespaces, inclusive, from a file", Target::File, "ns.xml", 0, nullptr, nullptr},
    {"namespaces, exclusive with a prefix list", Target::String, NAMESPACES.c_str(),
     C14N_OPT_EXCLUSIVE | C14N_OPT_WITH_COMMENTS, nullptr, "#default p"},
    {"namespaces, subset by tag", Target::String, NAMESPACES.c_str(), C14N_SEL_SUBSET_BYTAG, "e", nullptr},
    {"Canonical XML 1.1 subset, xml:base joined", Target::String,
     "<a xml:base='http://h/a/' xml:lang='en'><b xml:base='../b/'><c xml:base='c/./d'/></b></a>",
     C14N_SEL_SUBSET_BYTAG | C14N_OPT_C14N11, "c", nullptr},
    {"internal DTD, entities and defaults", Target::String, INTERNAL_DTD.c_str(), 0, nullptr, nullptr},
    {"internal DTD, excluded by Id", Target::String, INTERNAL_DTD.c_str(), C14N_SEL_EXCLUDE_BYID, "x2", nullptr},
    {"external DTD and entity", Target::File, "doc.xml", C14N_OPT_FLATTEN, nullptr, nullptr},
    {"external DTD, subset by Id, exclusive", Target::File, "doc.xml",
     C14N_SEL_SUBSET_BYID | C14N_OPT_EXCLUSIVE, "i1", "p"},
    {"growth of every container", Target::String, GROWTH.c_str(), 0, nullptr, nullptr},
    {"growth of the DTD tables", Target::String, MANY_DECLARATIONS.c_str(), C14N_OPT_NO_EXTERNAL, nullptr,
     nullptr},
    {"SHA-256 digest from memory", Target::StringDigest, INTERNAL_DTD.c_str(), C14N_DIG_SHA256, nullptr, nullptr},
    {"SHA-1 digest from a file", Target::FileDigest, "doc.xml", 0, nullptr, nullptr},
    {"file to file", Target::FileToFile, "doc.xml", C14N_OPT_WITH_COMMENTS, nullptr, nullptr},
    {"malformed after a DTD", Target::String, MALFORMED.c_str(), C14N_OPT_EXCLUSIVE, nullptr, nullptr},
    {"pieces into a string, flatten", Target::String, PIECES.c_str(), C14N_OPT_FLATTEN | C14N_OPT_WITH_COMMENTS,
     nullptr, nullptr},
    {"pieces into a digest, flatten", Target::StringDigest, PIECES.c_str(), C14N_OPT_FLATTEN, nullptr, nullptr},
    {"pieces into a file, flatten", Target::TextToFile, PIECES.c_str(), C14N_OPT_FLATTEN | C14N_OPT_WITH_COMMENTS,
     nullptr, nullptr},
};

struct Outcome {
    int code = 0;
    std::string text;
    std::string lastError;
};

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One call with a buffer large enough for any of the documents.
Outcome call(const Case &c) {
    Outcome o;
    std::string buffer(1 << 16, '\0');
    const int capacity = static_cast<int>(buffer.size()) - 1;
    const std::string path = DATA + c.document;
    const std::string outPath = testing::TempDir() + "alloc_failures_out.xml";
    const int length = static_cast<int>(std::char_traits<char>::length(c.document));
    switch (c.target) {
    case Target::String:
        o.code = C14N_String2String(buffer.data(), capacity, c.document, length, c.selector, c.prefixList, c.options);
        break;
    case Target::File:
        o.code = C14N_File2String(buffer.data(), capacity, path.c_str(), c.selector, c.prefixList, c.options);
        break;
    case Target::StringDigest:
        o.code = C14N_String2Digest(buffer.data(), capacity, c.document, length, c.selector, c.prefixList, c.options);
        break;
    case Target::FileDigest:
        o.code = C14N_File2Digest(buffer.data(), capacity, path.c_str(), c.selector, c.prefixList, c.options);
        break;
    case Target::FileToFile:
    case Target::TextToFile: {
        std::string input = path;
        if (c.target == Target::TextToFile) {
            input = testing::TempDir() + "alloc_failures_in.xml";
            std::ofstream(input, std::ios::binary) << c.document;
        }
        std::remove(outPath.c_str());
        o.code = C14N_File2File(outPath.c_str(), input.c_str(), c.selector, c.prefixList, c.options);
        o.text = read_file(outPath);
        break;
    }
    }
    if (c.target != Target::FileToFile && c.target != Target::TextToFile && o.code >= 0)
        o.text.assign(buffer.data(), static_cast<size_t>(o.code));
    o.lastError = last_error();
    return o;
}

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// The documented outcomes of a failed allocation, given the outcome without
// one.
void check_failure_outcome(const Case &c, const Outcome &clean, const Outcome &o) {
    const bool selection = (c.options & 0xFFu) != 0;
    if (o.code == clean.code && o.code >= 0) {
        // absorbed: the same result, byte for byte
        EXPECT_EQ(o.text, clean.text) << "a failed allocation gave a different canonical text";
        return;
    }
    if (o.code == clean.code && o.lastError == clean.lastError)
        return;  // absorbed on the way to the same error
    switch (-o.code) {
    case BAD_XML_ERROR:
        EXPECT_TRUE(contains(o.lastError, "Error: Out of memory")) << o.lastError;
        break;
    case NO_DATA_ERROR:
        EXPECT_TRUE(selection && contains(o.lastError, "Out of memory")) << o.lastError;
        break;
    case PARSER_FAILED_ERROR:
        EXPECT_TRUE(contains(o.lastError, "Out of memory") ||
                    contains(o.lastError, "Error creating XML parser"))
            << o.lastError;
        break;
    default:
        ADD_FAILURE() << "result " << o.code << " (" << o.lastError << ")";
    }
    // A failed File2File leaves no output file either.
    EXPECT_TRUE(o.text.empty());
}

class AllocationFailures : public testing::TestWithParam<Case> {};

TEST_P(AllocationFailures, EveryFailureEndsInADocumentedResult) {
    const Case &c = GetParam();
    const long before = ordel_alloc_calls();
    const Outcome clean = call(c);
    const long allocations = ordel_alloc_calls() - before;
    const bool malformed = c.document == MALFORMED.c_str();
    ASSERT_EQ(clean.code < 0, malformed) << clean.code << ": " << clean.lastError;
    ASSERT_GT(allocations, 0);

    int failedCalls = 0;
    for (const bool persistent : {false, true}) {
        for (long n = 0; n < allocations; ++n) {
            SCOPED_TRACE((persistent ? "allocations from " : "allocation ") + std::to_string(n) +
                         " of " + std::to_string(allocations) + " failing");
            Outcome o;
            {
                ScopedAllocFailure plan(n, persistent);
                o = call(c);
            }
            check_failure_outcome(c, clean, o);
            failedCalls += o.code < 0 && o.lastError != clean.lastError;
            if (HasFailure())
                return;  // one report per case is enough
        }
    }
    EXPECT_GT(failedCalls, allocations / 2) << "the injected failures were hardly noticed";
    // And nothing is left behind: the next call is as the first.
    const Outcome again = call(c);
    EXPECT_EQ(again.code, clean.code);
    EXPECT_EQ(again.text, clean.text);
}

INSTANTIATE_TEST_SUITE_P(Documents, AllocationFailures, testing::ValuesIn(CASES), case_name<Case>);

}  // namespace
