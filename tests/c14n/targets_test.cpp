// The five targets: identical bytes from the three text targets, digests
// equal to openssl's of the same text, file errors, read errors and external
// entities.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <filesystem>
#endif
#include <fstream>
#include <sstream>
#include <string>

#include "c14n/c14n.h"
#include "ordelcore.h"

namespace {

// Binary mode keeps CR and LF as stored, so later comparisons are byte for byte. A file that
// cannot be opened gives an empty string and no error, so a test that relies on the content has to
// check for emptiness itself.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The returned count is used as the message length and cuts the zero bytes off the end. The buffer
// is four bytes larger than the capacity passed, so a terminator placed after 4096 characters
// still falls inside it.
std::string last_error() {
    std::string s(4100, '\0');
    s.resize(static_cast<size_t>(ORDEL_Err_LastError(s.data(), 4096)));
    return s;
}

// A folder of its own for each test, removed at the end.
class TargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/c14n-targets-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern has to be a writable array and dir_ can
        // only be set afterwards. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
#ifdef _WIN32
        std::error_code error;
        // The overload with an error code does not throw, so a folder that cannot be removed shows
        // up as a failed expectation.
        std::filesystem::remove_all(dir_, error);
        EXPECT_FALSE(error) << error.message();
#else
        const std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
#endif
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// Makes two calls: a null buffer with capacity 0 asks for the length, then the same run is
// repeated with exactly that capacity. The string has one more byte than the capacity because the
// terminator is not counted in it. A negative result becomes text such as "error -5", so a
// comparison with the expected form fails and shows the code.
std::string file_to_string(const std::string &file, uint32_t options, const char *selector = nullptr) {
    const int n = C14N_File2String(nullptr, 0, file.c_str(), selector, nullptr, options);
    if (n < 0)
        return "error " + std::to_string(n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(C14N_File2String(out.data(), n, file.c_str(), selector, nullptr, options), n);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The same two calls for a document in memory. The length is passed explicitly, so the input ends
// at doc.size() and not at a zero byte.
std::string string_to_string(const std::string &doc, uint32_t options, const char *selector = nullptr) {
    const int n = C14N_String2String(nullptr, 0, doc.data(), static_cast<int>(doc.size()), selector,
                                     nullptr, options);
    if (n < 0)
        return "error " + std::to_string(n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(C14N_String2String(out.data(), n, doc.data(), static_cast<int>(doc.size()), selector,
                                 nullptr, options),
              n);
    out.resize(static_cast<size_t>(n));
    return out;
}

// openssl's base64 digest of a file's bytes.
std::string openssl_digest(const std::string &file, const char *algorithm) {
    // base64 wraps its output at 76 characters by default, which would put a line feed into the 88
    // characters of a SHA-512 digest; -w0 turns that off. The -binary switch makes openssl emit
    // raw digest bytes instead of hexadecimal text.
    const std::string command =
        std::string("openssl dgst -") + algorithm + " -binary '" + file + "' | base64 -w0";
    FILE *p = popen(command.c_str(), "r");
    // An empty result cannot match a digest, so a pipe that does not open makes the caller's
    // comparison fail.
    if (p == nullptr)
        return "";
    char buf[256];
    std::string out;
    while (fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    pclose(p);
    return out;
}

const std::string SAMPLE = std::string(ORDEL_TEST_SOURCE_DIR) + "/c14n/cases/invoice.xml";

TEST_F(TargetTest, ThreeTextTargetsGiveTheSameBytes) {
    const std::string doc = read_file(SAMPLE);
    ASSERT_FALSE(doc.empty());
    // These words cover no options, comments, exclusive form, several options together, and both
    // selection modes.
    const uint32_t words[] = {0,
                              C14N_OPT_WITH_COMMENTS,
                              C14N_OPT_EXCLUSIVE,
                              C14N_OPT_EXCLUSIVE | C14N_OPT_WITH_COMMENTS | C14N_OPT_FLATTEN,
                              C14N_SEL_SUBSET_BYTAG | C14N_OPT_EXCLUSIVE,
                              C14N_SEL_EXCLUDE_BYTAG};
    for (uint32_t options : words) {
        SCOPED_TRACE(options);
        // The low byte is treated as the selection mode: when it is zero no selector is passed,
        // otherwise the element to keep or leave out has to be named.
        const char *selector = (options & 0xFF) != 0 ? "ds:SignedInfo" : nullptr;
        const std::string out = path("out.xml");
        // This has to be an ASSERT: out.xml is reused in each round, so after a failed run the
        // text of the previous round would be read as the reference.
        ASSERT_EQ(C14N_File2File(out.c_str(), SAMPLE.c_str(), selector, nullptr, options), 0);
        const std::string fromFile = read_file(out);
        EXPECT_EQ(file_to_string(SAMPLE, options, selector), fromFile);
        EXPECT_EQ(string_to_string(doc, options, selector), fromFile);
        EXPECT_FALSE(fromFile.empty());
    }
}

TEST_F(TargetTest, DigestsEqualOpensslOfTheText) {
    // The expected values come from the command line tool, so without it the test is skipped, not
    // failed.
    if (std::system("openssl version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl not available";
    const std::string doc = read_file(SAMPLE);
    struct Row {
        uint32_t field;
        const char *algorithm;
        int length;
    };
    // The lengths follow from base64, which writes 4 characters for every 3 bytes begun: 20 bytes
    // of SHA-1 give 28, 32 give 44, 48 give 64 and 64 give 88. The last three rows pin down that
    // the fields 0x1000, 0x4000 and 0xF000 give SHA-1, just as 0 does.
    const Row rows[] = {{0x0000, "sha1", 28},   {0x2000, "sha256", 44}, {0x3000, "sha384", 64},
                        {0x5000, "sha512", 88}, {0x1000, "sha1", 28},   {0x4000, "sha1", 28},
                        {0xF000, "sha1", 28}};
    for (uint32_t base : {0u, static_cast<uint32_t>(C14N_OPT_EXCLUSIVE | C14N_SEL_SUBSET_BYTAG)}) {
        const char *selector = base != 0 ? "ds:SignedInfo" : nullptr;
        const std::string text = path("text.xml");
        // The text is written once per base without a digest field. The digests below are taken
        // with the same base plus a field, so they have to match openssl's digest of this file.
        ASSERT_EQ(C14N_File2File(text.c_str(), SAMPLE.c_str(), selector, nullptr, base), 0);
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.algorithm) + " field " + std::to_string(row.field));
            const std::string expected = openssl_digest(text, row.algorithm);
            // The capacity of 99 leaves one byte for the terminator, and the longest digest, 88
            // characters, fits.
            char fromFile[100], fromMemory[100];
            EXPECT_EQ(C14N_File2Digest(fromFile, 99, SAMPLE.c_str(), selector, nullptr,
                                       base | row.field),
                      row.length);
            EXPECT_EQ(C14N_String2Digest(fromMemory, 99, doc.data(), static_cast<int>(doc.size()),
                                         selector, nullptr, base | row.field),
                      row.length);
            EXPECT_EQ(fromFile, expected);
            EXPECT_EQ(fromMemory, expected);
        }
    }
}

TEST_F(TargetTest, DigestOfAnEmptyCanonicalForm) {
    char out[40];
    const char doc[] = "<a><b/></a>";
    // Leaving out the document element leaves no text at all, yet the call succeeds and returns
    // the full 28 characters of a SHA-1 digest in base64. The length is sizeof doc - 1 because the
    // array's terminator would otherwise count as input after the end tag.
    EXPECT_EQ(C14N_String2Digest(out, 39, doc, sizeof doc - 1, "a", nullptr, C14N_SEL_EXCLUDE_BYTAG), 28);
    EXPECT_STREQ(out, "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
}

TEST_F(TargetTest, FileErrors) {
    const std::string missing = path("missing.xml");
    const std::string input = path("in.xml");
    write_file(input, "<a/>");

    // Input before output: only the input is reported.
    EXPECT_EQ(C14N_File2File(path("no/such/out.xml").c_str(), missing.c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(last_error(), "Error opening file '" + missing + "'");
    // Folders missing from the output path must not be created on the way to the error.
    EXPECT_NE(access(path("no").c_str(), F_OK), 0);

    // The output path is the same as before but the input can now be read, so the missing parent
    // folder decides the result.
    EXPECT_EQ(C14N_File2File(path("no/such/out.xml").c_str(), input.c_str(), nullptr, nullptr, 0), -2);
    EXPECT_EQ(last_error(), "Error creating file '" + path("no/such/out.xml") + "'");

    char buf[40];
    EXPECT_EQ(C14N_File2String(buf, 39, missing.c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(C14N_File2Digest(buf, 39, missing.c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(last_error(), "Error opening file '" + missing + "'");
}

TEST_F(TargetTest, FailedRunsLeaveTheEarlierFile) {
    const std::string input = path("in.xml");
    const std::string out = path("out.xml");
    // The elements c and a are never closed, so the error appears only at the end of the input,
    // after b has been handled. The file from before must survive even that late failure.
    write_file(input, "<a><b>text</b><c>");
    write_file(out, "earlier");
    EXPECT_EQ(C14N_File2File(out.c_str(), input.c_str(), nullptr, nullptr, 0), -9);
    EXPECT_EQ(read_file(out), "earlier");

    // Exclude mode without a match: -5, and the whole form is in the file.
    write_file(input, "<a><b>text</b></a>");
    // With no match there is nothing to leave out, so the text equals the whole canonical form.
    // The negative result alone therefore does not mean that the output file is unchanged.
    EXPECT_EQ(C14N_File2File(out.c_str(), input.c_str(), "zz", nullptr, C14N_SEL_EXCLUDE_BYTAG), -5);
    EXPECT_EQ(read_file(out), "<a><b>text</b></a>");

    char buf[40] = "untouched";
    // The string target differs from the file target here: the same -5 leaves the caller's buffer
    // as it was.
    EXPECT_EQ(C14N_File2String(buf, 39, input.c_str(), "zz", nullptr, C14N_SEL_EXCLUDE_BYTAG), -5);
    EXPECT_STREQ(buf, "untouched");
}

TEST_F(TargetTest, ShortMemoryInputEndsWhereTheLengthSays) {
    char buf[40];
    // Four characters are "<a><", so the input stops inside a tag and does not parse, although the
    // literal goes on.
    EXPECT_EQ(C14N_String2String(buf, 39, "<a></a>", 4, nullptr, nullptr, 0), -9);
    // Seven characters are exactly "<a></a>". The text behind them would make the document
    // malformed if it were read.
    EXPECT_EQ(C14N_String2String(buf, 39, "<a></a>trailing", 7, nullptr, nullptr, 0), 7);
}

// A full disk is a write error, not a success with a short file.
TEST_F(TargetTest, FailedWriteIsReported) {
    // The device can be opened for writing but refuses each write as if the disk were full.
    // Systems without it skip the test.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const std::string input = path("in.xml");
    write_file(input, "<a>" + std::string(100000, 'x') + "</a>");
    EXPECT_EQ(C14N_File2File("/dev/full", input.c_str(), nullptr, nullptr, 0), -4);
    // rfind with position 0 tests for a prefix, so the message may go on with more detail. The
    // short run below compares the whole message.
    EXPECT_EQ(last_error().rfind("Error writing file '/dev/full'", 0), 0u) << last_error();
    // Also when everything fits in the staging area and fails only at the end.
    write_file(input, "<a/>");
    EXPECT_EQ(C14N_File2File("/dev/full", input.c_str(), nullptr, nullptr, 0), -4);
    EXPECT_EQ(last_error(), "Error writing file '/dev/full'");
}

// A read error is not the end of the input: a folder opens as a stream, but
// reading it fails.
TEST_F(TargetTest, ReadErrorStopsTheParse) {
#ifdef _WIN32
    GTEST_SKIP() << "a folder does not open as a stream on Windows";
#endif
    char buf[40];
    // The code is the same -9 as for a malformed document; only the text "I/O error" in the
    // message tells the two apart.
    EXPECT_EQ(C14N_File2String(buf, 39, dir_.c_str(), nullptr, nullptr, 0), -9);
    EXPECT_NE(last_error().find("I/O error"), std::string::npos) << last_error();
}

TEST(Readers, MemoryChunks) {
    const char data[] = "abcdefgh";
    // The length is 8, without the literal's terminator. Each call continues where the last one
    // stopped, so the order of the calls below matters: 3 and 3 bytes leave 2 for the third.
    MemorySource m{data, 8, 0};
    char dest[8];
    int got = -1;
    EXPECT_EQ(read_memory_chunk(dest, 3, &got, &m), 0);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(read_memory_chunk(dest, 3, &got, &m), 0);
    EXPECT_EQ(got, 3);
    // The last piece is marked last, also when it fills the request.
    EXPECT_EQ(read_memory_chunk(dest, 2, &got, &m), 1);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(std::string(dest, 2), "gh");
    // Reading past the end is allowed: it reports the last piece again, with zero bytes.
    EXPECT_EQ(read_memory_chunk(dest, 2, &got, &m), 1);
    EXPECT_EQ(got, 0);

    // An empty source is finished at its first call, with no separate error.
    MemorySource empty{data, 0, 0};
    EXPECT_EQ(read_memory_chunk(dest, 4, &got, &empty), 1);
    EXPECT_EQ(got, 0);
}

TEST_F(TargetTest, FileChunks) {
    const std::string file = path("f");
    write_file(file, "0123456789");
    FILE *f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char dest[8];
    int got = -1;
    EXPECT_EQ(read_file_chunk(dest, 4, &got, f), 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(read_file_chunk(dest, 4, &got, f), 0);
    // Ten bytes in requests of four give 4, 4 and 2. The short third read is what marks the end.
    EXPECT_EQ(read_file_chunk(dest, 4, &got, f), 1);
    EXPECT_EQ(got, 2);
    std::fclose(f);

#ifdef _WIN32
    return;  // a folder does not open as a stream there
#endif
    FILE *folder = std::fopen(dir_.c_str(), "rb");
    ASSERT_NE(folder, nullptr);
    // A failed read gives a negative value and not 1, so it cannot be mistaken for the last piece
    // of a file.
    EXPECT_EQ(read_file_chunk(dest, 4, &got, folder), -36);
    std::fclose(folder);
}

// External entities and the external subset: relative system identifiers are
// found beside the file that declares them.
TEST_F(TargetTest, ExternalEntitiesBesideTheirFiles) {
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    // The entity inner is declared in the DTD, so its identifier is looked up in sub. The entity w
    // is declared in doc.xml, so world.txt is looked up one level higher.
    write_file(path("sub/doc.dtd"), "<!ENTITY inner SYSTEM 'inner.txt'><!ATTLIST doc d CDATA 'v'>");
    write_file(path("sub/inner.txt"), "inner text");
    write_file(path("world.txt"), "world");
    write_file(path("doc.xml"),
               "<!DOCTYPE doc SYSTEM 'sub/doc.dtd' [<!ENTITY w SYSTEM 'world.txt'>]>"
               "<doc>&w; &inner;</doc>");
    // The attribute d appears only because its default in the external subset was read. The two
    // words show that each entity was found beside its own declaring file.
    EXPECT_EQ(file_to_string(path("doc.xml"), 0), "<doc d=\"v\">world inner text</doc>");

    // Absolute identifiers are used as they are.
    write_file(path("abs.xml"), "<!DOCTYPE doc [<!ENTITY w SYSTEM '" + path("world.txt") +
                                    "'>]><doc>&w;</doc>");
    EXPECT_EQ(file_to_string(path("abs.xml"), 0), "<doc>world</doc>");
}

TEST_F(TargetTest, MissingExternalFileStopsTheRun) {
    write_file(path("doc.xml"), "<!DOCTYPE doc SYSTEM 'none.dtd'><doc/>");
    char buf[40];
    // The message about the missing file goes to standard output, so it is captured both to
    // compare it and to keep it out of the test log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(C14N_File2String(buf, 39, path("doc.xml").c_str(), nullptr, nullptr, 0), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string resolved = path("none.dtd");
    EXPECT_EQ(printed, "error opening file '" + resolved + "'!\n");
    // The comparison stops before the line number, so the exact position reported by the parser is
    // left open.
    EXPECT_EQ(last_error().rfind("Error opening file '" + resolved + "'; Error: Parsing aborted (Line: ", 0), 0u)
        << last_error();

    // A selection not met decides first.
    testing::internal::CaptureStdout();
    // Parsing stops at the DTD before the element doc is reached, so the selection stays unmet and
    // -5 takes the place of -1.
    EXPECT_EQ(C14N_File2String(buf, 39, path("doc.xml").c_str(), "doc", nullptr, C14N_SEL_SUBSET_BYTAG), -5);
    // The text is dropped, but the call is needed: googletest allows one capture of standard
    // output at a time, and another one starts below.
    testing::internal::GetCapturedStdout();

    // A path longer than the path buffer counts as a file that cannot be
    // opened.
    const std::string id(300, 'n');
    const std::string doc = "<!DOCTYPE doc SYSTEM '" + id + "'><doc/>";
    testing::internal::CaptureStdout();
    // A document in memory has no folder of its own, so the identifier is expected in the message
    // exactly as written.
    EXPECT_EQ(C14N_String2String(buf, 39, doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error opening file '" + id + "'!\n");
}

}  // namespace

// A canonical form many times the sink's stage: the length query, the exact
// capacity, one byte short, more room than needed, and a run that fails after
// the caller's capacity was passed (its error wins over -6).
TEST(BufferTargets, LargeTextsAndTheCallersCapacity) {
    std::string doc = "<r>";
    std::string expected = "<r>";
    for (int i = 0; i < 20000; ++i) {
        // Each line makes the canonicalizer work: the attributes change order, the single quotes
        // become double quotes and CR LF shrinks to LF, so the output is shorter than the input.
        doc += "<e b='2' a='1'>x &amp; y</e>\r\n";
        expected += "<e a=\"1\" b=\"2\">x &amp; y</e>\n";  // CR LF is read as LF
    }
    doc += "</r>";
    expected += "</r>";
    const int length = static_cast<int>(expected.size());
    const int docLength = static_cast<int>(doc.size());
    // Guards the purpose of the test: if the stage grows so much that the text no longer spans it
    // many times, this fails instead of testing less.
    ASSERT_GT(length, 10 * SINK_STAGE_SIZE);

    EXPECT_EQ(C14N_String2String(nullptr, 0, doc.data(), docLength, nullptr, nullptr, 0), length);
    // Twice the length is what the largest capacity below needs: 2 * length - 1 characters and the
    // terminator.
    std::string out(static_cast<size_t>(length) * 2, '#');
    struct Row {
        int capacity;
        int result;
    };
    // The capacity leaves out the terminator: length is just enough and stores length + 1 bytes,
    // while length - 1 gives -6.
    for (const Row row : {Row{length, length}, Row{length - 1, -6}, Row{2 * length - 1, length},
                          Row{100, -6}}) {
        SCOPED_TRACE(row.capacity);
        // Refilled for each row, so that text from an earlier successful row cannot hide or fake a
        // write.
        std::fill(out.begin(), out.end(), '#');
        ASSERT_EQ(C14N_String2String(out.data(), row.capacity, doc.data(), docLength, nullptr,
                                     nullptr, 0),
                  row.result);
        if (row.result < 0) {
            EXPECT_EQ(out.find_first_not_of('#'), std::string::npos) << "-6 stores nothing";
        } else {
            EXPECT_EQ(out.compare(0, expected.size(), expected), 0);
            EXPECT_EQ(out[expected.size()], '\0');
        }
    }

    // The last four characters, "</r>", are replaced by a tag that does not match. The error is
    // thus found at the very end, long after a capacity of 100 has been exceeded.
    const std::string broken = doc.substr(0, doc.size() - 4) + "</x>";
    EXPECT_EQ(C14N_String2String(out.data(), 100, broken.data(), static_cast<int>(broken.size()),
                                 nullptr, nullptr, 0),
              -9);
    EXPECT_EQ(C14N_String2String(nullptr, 0, broken.data(), static_cast<int>(broken.size()), nullptr,
                                 nullptr, 0),
              -9);
}
