// Documents from outside, the DTD side: what a document may make the library
// read (the option bits C14N_OPT_NO_EXTERNAL and C14N_OPT_NO_DOCTYPE, and
// the refusal of anything but a regular file whatever the bits), and how
// much it may make out of little (attribute defaults count against the
// expansion budget). The canonical forms expected here are xmllint --c14n's
// for the same files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ordelcore.h"
#include "../last_error.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = 0;
    std::string text;       // the canonical form when code >= 0
    std::string lastError;
    std::string printed;    // what the call wrote to standard output
};

// One C14N_File2String call with room for the result (a length query
// would read a pipe twice).
Outcome canonicalize(const std::string &path, uint32_t options, size_t room = 4096) {
    Outcome o;
    std::string buffer(room + 1, '\0');
    testing::internal::CaptureStdout();
    o.code = C14N_File2String(buffer.data(), static_cast<int>(buffer.size()) - 1, path.c_str(), nullptr, nullptr,
                              options);
    o.printed = testing::internal::GetCapturedStdout();
    o.lastError = last_error();
    if (o.code >= 0)
        o.text.assign(buffer.data(), static_cast<size_t>(o.code));
    return o;
}

void write_file(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What a call should give: the canonical form, or (for a negative code) a
// part of the last-error text.
struct Expected {
    int code;  // 0 for success
    const char *text;
};

void expect_outcome(const Outcome &o, const Expected &e, const std::string &dir) {
    const std::string text = replaced(e.text, "@DIR@", dir);
    if (e.code == 0) {
        EXPECT_EQ(o.code, static_cast<int>(text.size())) << o.lastError;
        EXPECT_EQ(o.text, text);
    } else {
        EXPECT_EQ(o.code, e.code) << o.text;
        EXPECT_NE(o.lastError.find(text), std::string::npos) << o.lastError;
    }
}

// A folder of its own with the files the documents name: doc/ holds the
// documents, its parent the files they reach by relative paths.
class UntrustedDtd : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::error_code ignored;
        // A name of its own, so parallel runs do not share the folder.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("untrusted_dtd_" + std::to_string(stamp));
        fs::remove_all(dir_, ignored);
        fs::create_directories(dir_ / "doc");
        write_file(dir_ / "secret.txt", "secret");
        write_file(dir_ / "ext.dtd", "<!ATTLIST a v CDATA \"dtd\">");
        // An external parameter entity that reads a file into an ATTLIST
        // default: the route a sender takes to smuggle a file into a value.
        write_file(dir_ / "chain.ent",
                   "<!ENTITY % s SYSTEM \"secret.txt\"><!ENTITY % d \"<!ATTLIST a v CDATA '%s;'>\">%d;");
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    static std::string dir() { return dir_.generic_string(); }
    static std::string document(const std::string &name, const std::string &text) {
        const fs::path path = dir_ / "doc" / name;
        write_file(path, replaced(text, "@DIR@", dir()));
        return path.generic_string();
    }

    static fs::path dir_;
};

fs::path UntrustedDtd::dir_;

TEST_F(UntrustedDtd, OptionBitsDecideWhatADocumentMayRead) {
    struct Case {
        const char *label;
        const char *document;
        Expected plain, noExternal, noDoctype;
    };
    constexpr Expected NO_DOCTYPE{-BAD_XML_ERROR, "Error: DOCTYPE not allowed (Line: 1)"};
    const Case cases[] = {
        {"general entity, absolute path", "<!DOCTYPE a [<!ENTITY x SYSTEM \"@DIR@/secret.txt\">]><a>&x;</a>",
         {0, "<a>secret</a>"}, {-BAD_XML_ERROR, "External entity not allowed: '@DIR@/secret.txt'"}, NO_DOCTYPE},
        {"general entity, relative path", "<!DOCTYPE a [<!ENTITY x SYSTEM \"../secret.txt\">]><a>&x;</a>",
         {0, "<a>secret</a>"}, {-BAD_XML_ERROR, "External entity not allowed: '../secret.txt'"}, NO_DOCTYPE},
        {"parameter entity into an ATTLIST default", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"../chain.ent\">%p;]><a/>",
         {0, "<a v=\"secret\"></a>"}, {-BAD_XML_ERROR, "External entity not allowed: '../chain.ent'"}, NO_DOCTYPE},
        {"external DTD subset", "<!DOCTYPE a SYSTEM \"../ext.dtd\"><a/>",
         {0, "<a v=\"dtd\"></a>"}, {-BAD_XML_ERROR, "External entity not allowed: '../ext.dtd'"}, NO_DOCTYPE},
        // Refused before the open: the missing file is not even looked for.
        {"missing file", "<!DOCTYPE a [<!ENTITY x SYSTEM \"missing.txt\">]><a>&x;</a>",
         {-OPEN_ERROR, "Error opening file '@DIR@/doc/missing.txt'"},
         {-BAD_XML_ERROR, "Error: External entity not allowed: 'missing.txt' (Line: 1)"}, NO_DOCTYPE},
        {"declared, never referenced", "<!DOCTYPE a [<!ENTITY x SYSTEM \"missing.txt\">]><a/>",
         {0, "<a></a>"}, {0, "<a></a>"}, NO_DOCTYPE},
        {"internal subset only", "<!DOCTYPE a [<!ENTITY x \"in\"><!ATTLIST a v CDATA \"d\">]><a>&x;</a>",
         {0, "<a v=\"d\">in</a>"}, {0, "<a v=\"d\">in</a>"}, NO_DOCTYPE},
        {"no DOCTYPE", "<a>t</a>", {0, "<a>t</a>"}, {0, "<a>t</a>"}, {0, "<a>t</a>"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = document("bits" + std::to_string(n++) + ".xml", c.document);
        const struct {
            uint32_t options;
            const Expected &expected;
        } runs[] = {
            {0, c.plain},
            {C14N_OPT_NO_EXTERNAL, c.noExternal},
            {C14N_OPT_NO_DOCTYPE, c.noDoctype},
            {C14N_OPT_NO_DOCTYPE | C14N_OPT_NO_EXTERNAL, c.noDoctype},
        };
        for (const auto &run : runs) {
            SCOPED_TRACE("options " + std::to_string(run.options));
            expect_outcome(canonicalize(path, run.options), run.expected, dir());
        }
        // With a selection a refusal is still -9, also before the selected
        // element began (where other parse errors give -5).
        SCOPED_TRACE("subset of a, exclusive, NO_EXTERNAL");
        std::string buffer(4096, '\0');
        Outcome o;
        o.code = C14N_File2String(buffer.data(), 4095, path.c_str(), "a", nullptr,
                                  C14N_SEL_SUBSET_BYTAG | C14N_OPT_EXCLUSIVE | C14N_OPT_NO_EXTERNAL);
        o.lastError = last_error();
        if (o.code >= 0)
            o.text.assign(buffer.data(), static_cast<size_t>(o.code));
        expect_outcome(o, c.noExternal, dir());
    }
}

#ifndef _WIN32

// Standard input replaced by a pipe whose writing end stays open: a read of
// /dev/stdin would wait for ever.
class StdinPipe {
public:
    StdinPipe() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        saved_ = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        writer_ = fds[1];
    }
    ~StdinPipe() {
        if (saved_ >= 0) {
            dup2(saved_, 0);
            close(saved_);
        }
        if (writer_ >= 0)
            close(writer_);
    }
    bool ok() const { return writer_ >= 0 && saved_ >= 0; }
    int writer() const { return writer_; }
    void close_writer() {
        close(writer_);
        writer_ = -1;
    }

private:
    int saved_ = -1;
    int writer_ = -1;
};

TEST_F(UntrustedDtd, OnlyRegularFilesAreOpenedForASystemIdentifier) {
    const std::string fifo = dir() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    StdinPipe input;
    ASSERT_TRUE(input.ok());
    const std::string names[] = {fifo, dir(), "/dev/zero", "/dev/null", "/dev/stdin"};
    const char *forms[] = {
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"@PATH@\">]><a>&x;</a>",
        "<!DOCTYPE a SYSTEM \"@PATH@\"><a/>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"@PATH@\">%p;]><a/>",
    };
    int n = 0;
    for (const std::string &name : names) {
        for (const char *form : forms) {
            SCOPED_TRACE(name + " in " + form);
            const std::string path = document("special" + std::to_string(n++) + ".xml", replaced(form, "@PATH@", name));
            const Outcome o = canonicalize(path, 0);
            EXPECT_EQ(o.code, -OPEN_ERROR);
            EXPECT_EQ(o.lastError.rfind("Error opening file '" + name + "'", 0), 0u) << o.lastError;
            EXPECT_EQ(o.printed, "error opening file '" + name + "'!\n");
            // With the bit the name is not even looked at.
            const Outcome refused = canonicalize(path, C14N_OPT_NO_EXTERNAL);
            EXPECT_EQ(refused.code, -BAD_XML_ERROR);
            EXPECT_NE(refused.lastError.find("External entity not allowed: '" + name + "'"), std::string::npos)
                << refused.lastError;
        }
    }
}

TEST_F(UntrustedDtd, TheDocumentItselfMayStillBeAPipe) {
    StdinPipe input;
    ASSERT_TRUE(input.ok());
    const std::string doc = "<a b='1'/>";
    ASSERT_EQ(write(input.writer(), doc.data(), doc.size()), static_cast<ssize_t>(doc.size()));
    input.close_writer();
    const Outcome o = canonicalize("/dev/stdin", 0);
    EXPECT_EQ(o.text, "<a b=\"1\"></a>") << o.lastError;
}

#endif  // _WIN32

// An entity used in an ATTLIST default is expanded once, but the default
// goes into every tag of the element.
TEST_F(UntrustedDtd, AttributeDefaultsCountAgainstTheExpansionBudget) {
    const std::string value(80000, 'a');  // what &e; stands for
    auto make = [](int elements) {
        std::string d = "<!DOCTYPE r [\n<!ENTITY a \"aaaaaaaaaa\">\n";
        const char *levels[] = {"b", "a", "c", "b", "d", "c", "e", "d"};
        const int fanOut[] = {10, 10, 10, 8};
        for (int i = 0; i < 4; ++i) {
            d += std::string("<!ENTITY ") + levels[2 * i] + " \"";
            for (int k = 0; k < fanOut[i]; ++k)
                d += std::string("&") + levels[2 * i + 1] + ";";
            d += "\">\n";
        }
        d += "<!ATTLIST x v CDATA \"&e;\">\n]>\n<r>";
        for (int i = 0; i < elements; ++i)
            d += "<x/>";
        return d + "</r>";
    };
    struct Case {
        int elements;
        bool refused;
    };
    for (const Case c : {Case{20000, true}, Case{50, false}}) {
        SCOPED_TRACE(std::to_string(c.elements) + " elements");
        const std::string doc = make(c.elements);
        const std::string path = document("defaults" + std::to_string(c.elements) + ".xml", doc);
        const Outcome o = canonicalize(path, 0, size_t{8} << 20);
        if (c.refused) {
            EXPECT_LT(doc.size(), 90000u);
            EXPECT_EQ(o.code, -BAD_XML_ERROR);
            EXPECT_NE(o.lastError.find("Error: Entity expansion limit exceeded"), std::string::npos) << o.lastError;
            continue;
        }
        std::string expected = "<r>";
        for (int i = 0; i < c.elements; ++i)
            expected += "<x v=\"" + value + "\"></x>";
        expected += "</r>";
        EXPECT_EQ(o.code, static_cast<int>(expected.size())) << o.lastError;
        EXPECT_TRUE(o.text == expected);
    }
}

}  // namespace
