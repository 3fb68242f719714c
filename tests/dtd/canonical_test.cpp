// Canonical forms of documents with DTDs: defaults and normalization,
// entity references, external subsets and entities read from fixture files
// beside the document, encodings, failures to open a needed file, the
// expansion limits, the recommendation's examples, and agreement with
// xmllint --c14n where it applies the DTD the same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../canonical.h"
#include "ordelcore.h"

namespace {

const std::string DATA = std::string(ORDEL_TEST_SOURCE_DIR) + "/dtd/data/";

// Runs a block in another current folder and comes back.
class InFolder {
public:
    explicit InFolder(const std::string &folder) {
        if (getcwd(saved_, sizeof saved_) == nullptr) saved_[0] = 0;
        ok_ = chdir(folder.c_str()) == 0;
    }
    ~InFolder() {
        if (saved_[0]) (void)!chdir(saved_);
    }
    bool ok() const { return ok_; }

private:
    char saved_[4096];
    bool ok_;
};

struct Case {
    const char *label;
    const char *doc;
    uint32_t options;
    const char *expected;
    bool oracle = true;  // xmllint reads the document the same way
};

const std::vector<Case> &inline_cases() {
    static const std::vector<Case> cases = {
        {"defaults after written attributes, sorted",
         "<!DOCTYPE e [<!ATTLIST e b CDATA '2' a CDATA '1' c CDATA 'no'>]><e c='3'/>", 0,
         "<e a=\"1\" b=\"2\" c=\"3\"></e>"},
        {"non-CDATA values collapse spaces only",
         "<!DOCTYPE e [<!ATTLIST e a NMTOKENS #IMPLIED id ID #IMPLIED c CDATA #IMPLIED>]>"
         "<e a=' x&#9;y   z ' id='  i  ' c='  k  '/>",
         0, "<e a=\"x&#x9;y z\" c=\"  k  \" id=\"i\"></e>"},
        {"defaulted namespace declarations",
         "<!DOCTYPE r [<!ATTLIST r xmlns CDATA 'urn:d' xmlns:p CDATA 'urn:p' p:a CDATA 'v'>]><r><p:x/></r>", 0,
         "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:a=\"v\"><p:x></p:x></r>"},
        {"defaulted namespace declarations, exclusive",
         "<!DOCTYPE r [<!ATTLIST r xmlns CDATA 'urn:d' xmlns:p CDATA 'urn:p' p:a CDATA 'v'>]><r><p:x/></r>",
         C14N_OPT_EXCLUSIVE, "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:a=\"v\"><p:x></p:x></r>"},
        {"entity with markup in content",
         "<!DOCTYPE r [<!ENTITY e '<x b=\"2\" a=\"1\">t &amp; u</x>'>]><r>[&e;]</r>", 0,
         "<r>[<x a=\"1\" b=\"2\">t &amp; u</x>]</r>"},
        {"entities in attribute values",
         "<!DOCTYPE r [<!ENTITY lf 'x&#10;y'><!ENTITY nl 'x\ny'><!ENTITY q '&quot;&lt;'>]>"
         "<r a='&lf;' b='&nl;' c='&q;'/>",
         0, "<r a=\"x y\" b=\"x y\" c=\"&quot;&lt;\"></r>"},
        {"parameter entities build the DTD",
         "<!DOCTYPE r [<!ENTITY % d '<!ATTLIST r a CDATA \"pe\">'>%d;<!ENTITY % t 'CDATA'>"
         "<!ATTLIST r b %t; \"t\">]><r/>",
         0, "<r a=\"pe\" b=\"t\"></r>", false},  // xmllint refuses a reference inside a declaration here
        {"selection by a defaulted Id",
         "<!DOCTYPE r [<!ATTLIST s Id ID 'x'>]><r><s>in</s></r>", C14N_SEL_SUBSET_BYID, "<s Id=\"x\">in</s>"},
    };
    return cases;
}

TEST(Canonical, InlineDocuments) {
    for (const Case &c : inline_cases()) {
        SCOPED_TRACE(c.label);
        const Result r = canonicalize(c.doc, c.options, c.options == C14N_SEL_SUBSET_BYID ? "Id=x" : nullptr);
        ASSERT_GE(r.code, 0) << r.text;
        EXPECT_EQ(r.text, c.expected);
    }
}

// The document type declaration is not part of the canonical form
// (Canonical XML 1.0 section 2.1), its comments and processing instructions
// included. The parser reports those of the internal subset like any other;
// the canonicalizer does not yet tell them apart.
TEST(Canonical, InternalSubsetCommentsAndPisAreNotWritten) {
    const std::string doc = "<!DOCTYPE r [<!-- c --><?p d?>]><!-- after --><r/>";
    EXPECT_EQ(canonicalize(doc, C14N_OPT_WITH_COMMENTS).text, "<!-- after -->\n<r></r>");
    EXPECT_EQ(canonicalize(doc).text, "<r></r>");
}

// The external subset and external entities are found beside the file that
// declares them, wherever the call is made from.
TEST(Canonical, ExternalFilesBesideTheirDeclarations) {
    const std::string expected = read_file(DATA + "doc.out");
    ASSERT_FALSE(expected.empty());
    {
        InFolder here(DATA);
        ASSERT_TRUE(here.ok());
        EXPECT_EQ(canonicalize_file("doc.xml").text, expected);
    }
    EXPECT_EQ(canonicalize_file(DATA + "doc.xml").text, expected);
    {
        InFolder elsewhere("/");
        ASSERT_TRUE(elsewhere.ok());
        EXPECT_EQ(canonicalize_file(DATA + "doc.xml").text, expected);
        EXPECT_EQ(canonicalize_file(DATA + "sub/../doc.xml").text, expected);
    }
    // A document in memory resolves against the current folder.
    {
        InFolder here(DATA);
        ASSERT_TRUE(here.ok());
        EXPECT_EQ(canonicalize(read_file("doc.xml")).text, expected);
    }
}

TEST(Canonical, Latin1DocumentWithDtd) {
    const Result r = canonicalize_file(DATA + "latin1.xml");
    ASSERT_GE(r.code, 0) << r.text;
    EXPECT_EQ(r.text, "<r a=\"\xC3\xA0 caf\xC3\xA9\">caf\xC3\xA9 \xC3\xBC</r>");
}

// A canonical form silently missing its DTD would give a wrong digest.
TEST(Canonical, MissingExternalFileFailsTheCall) {
    struct Row {
        const char *file;
        const char *missing;
    };
    for (const Row &row : {Row{"missing-dtd.xml", "no-such.dtd"}, Row{"missing-entity.xml", "no-such.ent"}}) {
        SCOPED_TRACE(row.file);
        const Result r = canonicalize_file(DATA + row.file);
        EXPECT_EQ(r.code, -OPEN_ERROR);
        EXPECT_EQ(r.text.rfind("Error opening file '" + DATA + row.missing + "'", 0), 0u) << r.text;
        char digest[100];
        EXPECT_EQ(C14N_File2Digest(digest, 99, (DATA + row.file).c_str(), nullptr, nullptr, C14N_DIG_SHA256),
                  -OPEN_ERROR);
    }
    // An over-long system identifier cannot be opened either.
    const std::string doc = "<!DOCTYPE r SYSTEM '" + std::string(5000, 'x') + "'><r/>";
    EXPECT_EQ(canonicalize(doc).code, -OPEN_ERROR);
}

std::string billion_laughs(const char *body) {
    std::string doc = "<!DOCTYPE lolz [<!ENTITY lol0 'lol'>";
    for (int i = 1; i <= 9; ++i) {
        doc += "<!ENTITY lol" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k) doc += "&lol" + std::to_string(i - 1) + ";";
        doc += "'>";
    }
    return doc + "]>" + body;
}

TEST(Canonical, ExpansionLimits) {
    const std::string attacks[] = {
        billion_laughs("<lolz>&lol9;</lolz>"),
        billion_laughs("<lolz a='&lol9;'/>"),
    };
    for (const std::string &doc : attacks) {
        const Result r = canonicalize(doc);
        EXPECT_EQ(r.code, -BAD_XML_ERROR);
        EXPECT_NE(r.text.find("Entity expansion limit exceeded"), std::string::npos) << r.text;
        char digest[100];
        EXPECT_EQ(C14N_String2Digest(digest, 99, doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0),
                  -BAD_XML_ERROR);
    }
    // A chain of distinct entities nested deeper than the limit.
    std::string chain = "<!DOCTYPE r [";
    for (int i = 0; i < 200; ++i)
        chain += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i + 1) + ";'>";
    chain += "<!ENTITY e200 'x'>]><r>&e0;</r>";
    const Result r = canonicalize(chain);
    EXPECT_EQ(r.code, -BAD_XML_ERROR);
    EXPECT_NE(r.text.find("Entity expansion limit exceeded"), std::string::npos) << r.text;
}

TEST(Canonical, ManyEntitiesAreAccepted) {
    // About 4 MB of replacement text from 1000 entities used 100 times each.
    std::string doc = "<!DOCTYPE r [";
    std::string body;
    for (int i = 0; i < 1000; ++i) {
        doc += "<!ENTITY e" + std::to_string(i) + " '" + std::string(40, static_cast<char>('a' + i % 26)) + "'>";
        for (int k = 0; k < 100; ++k) body += "&e" + std::to_string(i) + ";";
    }
    doc += "]><r>" + body + "</r>";
    const Result r = canonicalize(doc);
    ASSERT_GE(r.code, 0) << r.text;
    EXPECT_EQ(r.text.size(), 1000u * 100 * 40 + 7);
}

bool options_of(const std::string &text, uint32_t *options, std::string *selector, std::string *prefixes) {
    std::istringstream words(text);
    std::string w;
    *options = 0;
    while (words >> w) {
        if (w == "-c") *options |= C14N_OPT_WITH_COMMENTS;
        else if (w == "-e") *options |= C14N_OPT_EXCLUSIVE;
        else if (w == "-s") {
            *options |= C14N_SEL_SUBSET_BYTAG;
            words >> *selector;
        } else if (w == "-p") {
            words >> *prefixes;
        } else {
            return false;
        }
    }
    return true;
}

// The cases of the conformance index whose documents have a DTD (those
// for which `only` says yes), each run in its own folder so that relative
// system identifiers find their files. The number of cases run.
int run_conformance_cases(bool (*only)(const std::string &input)) {
    const std::string dir = std::string(ORDEL_CONFORMANCE_DIR) + "/c14n/";
    std::ifstream index(dir + "cases.tsv");
    std::string line;
    int run = 0;
    while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string input, expected, options;
        std::getline(fields, input, '\t');
        std::getline(fields, expected, '\t');
        std::getline(fields, options, '\t');
        if (!only(input) || read_file(dir + input).find("<!DOCTYPE") == std::string::npos) continue;
        SCOPED_TRACE(input + " [" + options + "]");
        uint32_t word = 0;
        std::string selector, prefixes;
        EXPECT_TRUE(options_of(options, &word, &selector, &prefixes));
        const size_t slash = input.rfind('/');
        InFolder folder(dir + input.substr(0, slash));
        EXPECT_TRUE(folder.ok());
        const Result r = canonicalize_file(input.substr(slash + 1), word, selector.empty() ? nullptr : selector.c_str(),
                                   prefixes.empty() ? nullptr : prefixes.c_str());
        EXPECT_GE(r.code, 0) << r.text;
        EXPECT_EQ(r.text, read_file(dir + expected));
        ++run;
    }
    return run;
}

bool conformance_present() { return exists(std::string(ORDEL_CONFORMANCE_DIR) + "/c14n/cases.tsv"); }

TEST(Conformance, CasesWithDtd) {
    if (!conformance_present()) GTEST_SKIP() << "no conformance material";
    EXPECT_GE(run_conformance_cases([](const std::string &) { return true; }), 7);
}

// xmllint --c14n applies DTD defaults and replaces entities as this library
// does; both canonical forms must agree byte for byte.
TEST(Oracle, AgreesWithXmllint) {
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    char folder[] = "/tmp/ordel-dtd-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/doc.xml";
    std::vector<std::string> docs;
    for (const Case &c : inline_cases())
        if (c.options == 0 && c.oracle) docs.push_back(c.doc);
    docs.push_back(read_file(DATA + "latin1.xml"));
    for (const std::string &doc : docs) {
        SCOPED_TRACE(doc);
        std::ofstream(path, std::ios::binary) << doc;
        FILE *pipe = popen(("xmllint --c14n " + path + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string theirs;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) theirs.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0);
        EXPECT_EQ(canonicalize_file(path).text, theirs);
    }
    std::remove(path.c_str());
    rmdir(folder);
}

}  // namespace
