// Documents from outside, on the canonicalizer's side: many bindings at an
// apex and a long prefix list, long constructs that reach files and digests
// in pieces, selector numbers, line numbers past 2^31, and File2File that
// loses nothing. Expected canonical bytes come from python3-lxml (libxml2's
// canonicalizer) and digests from openssl; without them those rows report
// themselves skipped.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "c14n/c14n.h"
#include "ordelcore.h"
#include "../last_error.h"
#include "base/memory.h"
#include "parser/input_stream.h"
#include "parser/parser.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr uint32_t FLAT = C14N_OPT_FLATTEN;
constexpr uint32_t COMMENTS = C14N_OPT_WITH_COMMENTS;
constexpr uint32_t EXC = C14N_OPT_EXCLUSIVE;

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// ---- rows 8 and 9: the parser's pieces ----------------------------------------

// What the parser hands on: pieces of bounded size, in the order of the
// text, the kind of a whitespace run decided by the event that ends it.
struct PieceTrace {
    std::string log;  // one letter per event: c characters, w whitespace, P piece, C comment, I instruction
    std::string text;
    int longest = 0;
    void add(char kind, const char *bytes, int n) {
        log += kind;
        text.append(bytes, static_cast<size_t>(n));
        if (n > longest)
            longest = n;
    }
};

PieceTrace *trace_of(void *user) { return static_cast<PieceTrace *>(user); }

PieceTrace parse_in_pieces(const std::string &doc) {
    PieceTrace trace;
    XmlParser *parser = nullptr;
    EXPECT_NE(parser_create(&parser), nullptr);
    parser->flags |= PF_PIECES;
    parser->userData = &trace;
    parser->events.onCharacters = [](void *u, const char *t, int n) { return trace_of(u)->add('c', t, n), HANDLER_GO_ON; };
    parser->events.onWhitespace = [](void *u, const char *t, int n) { return trace_of(u)->add('w', t, n), HANDLER_GO_ON; };
    parser->events.onComment = [](void *u, const char *t, int n) { return trace_of(u)->add('C', t, n), HANDLER_GO_ON; };
    parser->events.onProcessingInstruction = [](void *u, const char *, const char *d) {
        return trace_of(u)->add('I', d, static_cast<int>(std::strlen(d))), HANDLER_GO_ON;
    };
    parser->events.onPiece = [](void *u, int, const char *, const char *t, int n) { return trace_of(u)->add('P', t, n), HANDLER_GO_ON; };
    MemorySource memory{doc.data(), static_cast<int>(doc.size()), 0};
    EXPECT_EQ(parser_parse(parser, read_memory_chunk, &memory), 1);
    parser_free(parser);
    return trace;
}

// Squeezes runs of one letter, so that the log shows the protocol.
std::string shape(const std::string &log) {
    std::string out;
    for (char c : log)
        if (out.empty() || out.back() != c)
            out += c;
    return out;
}

TEST(UntrustedRun, PiecesAreBoundedAndEndWithTheirEvent) {
    const std::string ws(1 << 20, ' ');
    const std::string text = repeat("ab\xC3\xA9", 1 << 18);
    struct Row {
        const char *label;
        std::string doc;
        std::string content;  // all text delivered, in order
        const char *shape;
    };
    const Row rows[] = {
        {"whitespace run", "<r>" + ws + "</r>", ws, "Pw"},
        {"whitespace, then text", "<r>" + ws + "x</r>", ws + "x", "Pc"},
        {"text", "<r>" + text + "</r>", text, "c"},
        {"comment", "<r><!--" + text + "--></r>", text, "PC"},
        {"instruction", "<r><?p " + text + "?></r>", text, "PI"},
        {"short ones stay whole", "<r> <!--c--><?p d?>x</r>", " cdx", "wCIc"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const PieceTrace t = parse_in_pieces(row.doc);
        EXPECT_EQ(shape(t.log), row.shape);
        EXPECT_EQ(t.text, row.content);
        EXPECT_LE(t.longest, 8192);
    }
}

// ---- row 11: selector numbers -------------------------------------------------

TEST(UntrustedRun, SelectorNumbersAreReadWhole) {
    const std::string doc = "<r><a>1</a><a>2</a></r>";
    struct Row {
        const char *selector;
        int result;
        const char *text;
    };
    const Row rows[] = {
        {"a[2]", 0, "<a>2</a>"},          {"a[ +2]", 0, "<a>2</a>"},   {"a", 0, "<a>1</a>"},
        {"a[4294967297]", -5, ""},        {"a[2147483648]", -5, ""},   {"a[99999999999999999999]", -5, ""},
        {"a[2]x", -5, ""},                {"a[1e1]", -5, ""},          {"a[2 ]", -5, ""},
        {"a[0]", -5, ""},                 {"a[-1]", -5, ""},           {"a[]", -5, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.selector);
        char out[64] = {};
        EXPECT_EQ(C14N_String2String(out, 63, doc.data(), static_cast<int>(doc.size()), row.selector, nullptr,
                                     C14N_SEL_SUBSET_BYTAG),
                  row.result == 0 ? static_cast<int>(std::strlen(row.text)) : row.result);
        EXPECT_STREQ(out, row.text);
    }
}

// ---- row 12: line numbers -------------------------------------------------------

// The start handler moves the line count near its end; the rest of the
// document counts past it through one way of reading line ends each, and
// ends in an error that shows the line.
TEST(UntrustedRun, LineNumbersStopAtIntMax) {
    struct Row {
        const char *label;
        std::string rest;  // after "<r>"
    };
    const Row rows[] = {
        {"text", repeat("x\n", 8) + "</q>"},
        {"text of line ends only", std::string(8, '\n') + "</q>"},
        {"carriage returns", repeat("\r\n\r", 4) + "</q>"},
        {"attribute values", "<a v='" + repeat("\n", 8) + "' w=\"\r\n\r\n\r\n\r\n\"/></q>"},
        {"between attributes", "<a" + repeat("\n", 8) + "v='1'/></q>"},
        {"after a name", "<a\n/><b\n\n\n\n\n\n\n></b></q>"},
        {"comment and CDATA", "<!--" + repeat("\n", 4) + "--><![CDATA[" + repeat("\n", 4) + "]]></q>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const std::string doc = "<r>" + row.rest;
        XmlParser *parser = nullptr;
        ASSERT_NE(parser_create(&parser), nullptr);
        parser->userData = parser;
        parser->events.onStartElement = [](void *u, const char *, const char *, const char *qName, AttributeList *) {
            if (std::strcmp(qName, "r") == 0)
                static_cast<XmlParser *>(u)->input->pos->line = INT_MAX - 4;
            return HANDLER_GO_ON;
        };
        parser->events.onError = [](XmlParser *) { return 0; };
        MemorySource memory{doc.data(), static_cast<int>(doc.size()), 0};
        EXPECT_EQ(parser_parse(parser, read_memory_chunk, &memory), 0);
        EXPECT_EQ(parser->errorCode, XERR_TAG_MISMATCH);
        EXPECT_EQ(parser->errorLine, INT_MAX);
        parser_free(parser);
    }
}

// ---- what needs POSIX files and the oracles ---------------------------------

#ifndef _WIN32

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A folder of its own for each test, removed with what is left in it.
class Folder {
public:
    Folder() {
        std::string pattern = testing::TempDir() + "untrusted_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            dir_ = pattern;
    }
    ~Folder() {
        for (const std::string &name : names())
            std::remove(path(name).c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }

private:
    std::string dir_;
};

// Runs a command with a file as its standard input; its output, or false
// when it did not run or failed.
bool run_command(const std::string &command, std::string *out) {
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    return pclose(p) == 0;
}

// The canonical form by python3-lxml. Flatten is done on the tree: every
// whitespace-only text inside the document element goes (the documents
// here have no CDATA sections, which lxml would merge into text).
const char *const LXML_SCRIPT = R"PY(
import sys
from lxml import etree
path, exclusive, comments, flatten, subset, prefixes = sys.argv[1:7]
doc = etree.parse(path, etree.XMLParser(huge_tree=True))
root = doc.getroot()
if flatten == '1':
    ws = lambda t: t is not None and t.strip(' \t\r\n') == ''
    for e in root.iter():
        if ws(e.text):
            e.text = None
        if e is not root and ws(e.tail):
            e.tail = None
node = doc if subset == '' else root.find(subset)
ns = prefixes.split() if prefixes else None
sys.stdout.buffer.write(etree.tostring(node, method='c14n', exclusive=exclusive == '1',
                                       with_comments=comments == '1', inclusive_ns_prefixes=ns))
)PY";

bool lxml_available() {
    static const bool available = std::system("/usr/bin/python3 -c 'import lxml.etree' >/dev/null 2>&1") == 0;
    return available;
}

bool openssl_available() {
    static const bool available = std::system("openssl version >/dev/null 2>&1") == 0;
    return available;
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

bool lxml_c14n(const Folder &folder, const std::string &doc, uint32_t options, const std::string &subset,
               const std::string &prefixes, std::string *out) {
    const std::string input = folder.path("oracle_in.xml");
    const std::string script = folder.path("oracle.py");
    write_file(input, doc);
    write_file(script, LXML_SCRIPT);
    return run_command("/usr/bin/python3 " + script + " " + input + " " + ((options & EXC) ? "1" : "0") + " " +
                           ((options & COMMENTS) ? "1" : "0") + " " + ((options & FLAT) ? "1" : "0") + " " +
                           quoted(subset) + " " + quoted(prefixes),
                       out);
}

// base64 of the SHA-256 digest of the bytes, by openssl.
bool openssl_sha256(const Folder &folder, const std::string &bytes, std::string *out) {
    const std::string input = folder.path("digest_in.bin");
    write_file(input, bytes);
    if (!run_command("openssl dgst -sha256 -binary < " + input + " | openssl base64 -A", out))
        return false;
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r'))
        out->pop_back();
    return true;
}

std::string string_to_string(const std::string &doc, uint32_t options, const char *selector = nullptr,
                             const char *prefixes = nullptr, int *rc = nullptr) {
    const int n = C14N_String2String(nullptr, 0, doc.data(), static_cast<int>(doc.size()), selector, prefixes, options);
    if (rc != nullptr)
        *rc = n;
    if (n < 0)
        return "error " + std::to_string(n) + ": " + last_error();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(C14N_String2String(out.data(), n, doc.data(), static_cast<int>(doc.size()), selector, prefixes, options), n);
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---- row 6 and 7: many bindings ---------------------------------------------

// Far past the size at which the scope stacks and the prefix set are
// hashed; the lookups must still find exactly what a scan would.
TEST(UntrustedRun, ManyBindingsAsTheOracleHasThem) {
    if (!lxml_available())
        GTEST_SKIP() << "python3-lxml not installed";
    Folder folder;
    std::string decls, redecl, list;
    for (int i = 0; i < 300; ++i) {
        decls += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
        if (i % 7 == 0)  // the apex declares some again, some with another value
            redecl += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i % 2 ? i : i + 1) + "\"";
        if (i % 3 == 0)
            list += " p" + std::to_string(i);
    }
    list += " #default q1 q2";
    const std::string doc = "<r xmlns=\"urn:d\"" + decls + "><x><c" + redecl + " p5:a=\"1\"><p9:d p11:b=\"2\"/></c></x></r>";
    struct Row {
        const char *label;
        uint32_t options;
        const char *selector;
        std::string prefixes;
    };
    const Row rows[] = {
        {"inclusive apex", C14N_SEL_SUBSET_BYTAG, "c", ""},
        {"inclusive, whole document", 0, nullptr, ""},
        {"exclusive apex with a long prefix list", C14N_SEL_SUBSET_BYTAG | EXC, "c", list},
        {"exclusive, whole document, long prefix list", EXC, nullptr, list},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        std::string expected;
        ASSERT_TRUE(lxml_c14n(folder, doc, row.options, row.selector ? ".//{urn:d}c" : "", row.prefixes, &expected));
        EXPECT_EQ(string_to_string(doc, row.options, row.selector, row.prefixes.empty() ? nullptr : row.prefixes.c_str()),
                  expected);
    }
}

// ---- rows 8 and 9: long constructs in pieces ----------------------------------

// Whitespace with every kind of its characters, a CR from a reference
// included; 40,000 characters pass the sink's stage, so that the bytes taken
// back under flatten have left it.
const std::string WS = repeat(" \n\t&#13;  \n", 4000);
const std::string LONG_TEXT = repeat("a&amp;b&lt;c&gt;\"d&#13;\xC3\xA9", 3000);
const std::string LONG_COMMENT = repeat("c-\xC3\xA9 ", 3000);
const std::string LONG_PI_DATA = repeat("d?\xC3\xA9>", 3000) + " ";

struct PieceRow {
    const char *label;
    std::string doc;
    uint32_t options;
};

std::vector<PieceRow> piece_rows() {
    return {
        // The threshold falls inside the two-byte character.
        {"text across the piece size", "<r>" + std::string(4089, 'a') + "\xC3\xA9" + std::string(9000, 'b') + "</r>", 0},
        {"text with escapes", "<r>" + LONG_TEXT + "</r>", 0},
        {"whitespace run kept", "<r><a/>" + WS + "<b/></r>", 0},
        {"flatten: whitespace run dropped", "<r><a/>" + WS + "<b/>" + WS + "</r>", FLAT},
        {"flatten: whitespace run that text follows", "<r><a/>" + WS + "x" + WS + "</r>", FLAT},
        {"whitespace outside the document element", repeat(" \n\t", 3000) + "<r/>" + std::string(9000, ' '), 0},
        {"comments before, in and after the root", "<!--" + LONG_COMMENT + "--><r><!--" + LONG_COMMENT + "--></r><!--" +
                                                         LONG_COMMENT + "-->",
         COMMENTS},
        {"comments dropped", "<!--" + LONG_COMMENT + "--><r>x<!--" + LONG_COMMENT + "-->y</r>", 0},
        {"processing instructions", "<?p " + LONG_PI_DATA + "?><r><?q " + LONG_PI_DATA + "?></r><?s " + LONG_PI_DATA + "?>",
         0},
        {"subset of a long element, exclusive", "<r xmlns:p=\"urn:p\"><p:c>" + LONG_TEXT + "<!--" + LONG_COMMENT +
                                                    "--></p:c><c/></r>",
         C14N_SEL_SUBSET_BYTAG | EXC | COMMENTS},
    };
}

TEST(UntrustedRun, LongConstructsGiveTheOraclesBytesOnEveryTarget) {
    if (!lxml_available() || !openssl_available())
        GTEST_SKIP() << "python3-lxml or openssl not installed";
    Folder folder;
    const std::string input = folder.path("in.xml");
    const std::string output = folder.path("out.xml");
    for (const PieceRow &row : piece_rows()) {
        SCOPED_TRACE(row.label);
        const char *selector = (row.options & 0xFF) != 0 ? "p:c" : nullptr;
        std::string expected, digest;
        ASSERT_TRUE(lxml_c14n(folder, row.doc, row.options, selector ? "{urn:p}c" : "", "", &expected));
        ASSERT_TRUE(openssl_sha256(folder, expected, &digest));

        EXPECT_EQ(string_to_string(row.doc, row.options, selector), expected) << "String2String";
        write_file(input, row.doc);
        EXPECT_EQ(C14N_File2File(output.c_str(), input.c_str(), selector, nullptr, row.options), 0);
        EXPECT_EQ(read_file(output), expected) << "File2File";
        char value[89] = {};
        const uint32_t sha256 = row.options | C14N_DIG_SHA256;
        EXPECT_EQ(C14N_File2Digest(value, 88, input.c_str(), selector, nullptr, sha256), 44);
        EXPECT_EQ(std::string(value), digest) << "File2Digest";
        EXPECT_EQ(C14N_String2Digest(value, 88, row.doc.data(), static_cast<int>(row.doc.size()), selector, nullptr,
                                     sha256),
                  44);
        EXPECT_EQ(std::string(value), digest) << "String2Digest";
    }
}

// An output that is not a regular file is written directly; one that cannot
// be cut back holds a whitespace run that flatten may still drop.
TEST(UntrustedRun, FlattenIntoAFifo) {
    if (!lxml_available())
        GTEST_SKIP() << "python3-lxml not installed";
    Folder folder;
    const std::string input = folder.path("in.xml");
    const std::string fifo = folder.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string doc = "<r><a/>" + WS + "<b/>" + WS + "x</r>";
    write_file(input, doc);
    std::string expected, received;
    ASSERT_TRUE(lxml_c14n(folder, doc, FLAT, "", "", &expected));
    std::thread reader([&] { received = read_file(fifo); });
    EXPECT_EQ(C14N_File2File(fifo.c_str(), input.c_str(), nullptr, nullptr, FLAT), 0);
    reader.join();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(C14N_File2File("/dev/null", input.c_str(), nullptr, nullptr, FLAT), 0);
}

// Memory by depth: a construct ten times as long costs no more allocations
// (the library's own count, which is deterministic), on the file target and
// the digest.
TEST(UntrustedRun, LongConstructsCostNoMoreAllocations) {
    Folder folder;
    const std::string input = folder.path("in.xml");
    const std::string output = folder.path("out.xml");
    const auto calls = [&](size_t n, uint32_t options, bool digest) {
        write_file(input, "<r>" + std::string(n, ' ') + "<!--" + std::string(n, 'c') + "--><?p " +
                              std::string(n, 'd') + "?>" + repeat("t&amp;", n / 5) + "</r>");
        const long before = ordel_alloc_calls();
        char value[89];
        const int rc = digest ? C14N_File2Digest(value, 88, input.c_str(), nullptr, nullptr, options)
                              : C14N_File2File(output.c_str(), input.c_str(), nullptr, nullptr, options);
        EXPECT_GE(rc, 0);
        return ordel_alloc_calls() - before;
    };
    for (const uint32_t options : {0u, FLAT | COMMENTS}) {
        for (const bool digest : {false, true}) {
            SCOPED_TRACE(std::to_string(options) + (digest ? " digest" : " file"));
            EXPECT_EQ(calls(1 << 20, options, digest), calls(1 << 17, options, digest));
        }
    }
}

// ---- row 13: File2File loses nothing -------------------------------------------

TEST(UntrustedRun, OutputThatIsTheInputIsRefused) {
    Folder folder;
    const std::string input = folder.path("a.xml");
    const std::string doc = "<a><b/></a>";
    write_file(input, doc);
    ASSERT_EQ(symlink(input.c_str(), folder.path("link.xml").c_str()), 0);
    ASSERT_EQ(link(input.c_str(), folder.path("hard.xml").c_str()), 0);
    const std::string others[] = {input, folder.path("./a.xml"), folder.path("link.xml"), folder.path("hard.xml")};
    for (const std::string &out : others) {
        SCOPED_TRACE(out);
        EXPECT_EQ(C14N_File2File(out.c_str(), input.c_str(), nullptr, nullptr, 0), -2);
        EXPECT_EQ(last_error(), "Error creating file '" + out + "'; The output file is the input file");
        EXPECT_EQ(read_file(input), doc);
    }
    EXPECT_EQ(folder.names().size(), 3u) << "no file was made";
}

TEST(UntrustedRun, OutputIsReplacedOnlyOnSuccess) {
    Folder folder;
    const std::string input = folder.path("in.xml");
    const std::string out = folder.path("out.xml");
    struct Row {
        const char *label;
        std::string doc;
        uint32_t options;
        const char *selector;
        int result;
        const char *after;  // the output file afterwards
    };
    const Row rows[] = {
        {"not well-formed", "<a><b>text</b><c>", 0, nullptr, -9, "earlier"},
        {"cut off in a long text", "<a>" + std::string(100000, 't'), 0, nullptr, -9, "earlier"},
        {"subset that breaks off", "<a><b>x", C14N_SEL_SUBSET_BYTAG, "b", -9, "earlier"},
        {"success", "<a><b/></a>", 0, nullptr, 0, "<a><b></b></a>"},
        // The canonical form is complete when only the selection was not met.
        {"exclusion not met", "<a><b/></a>", C14N_SEL_EXCLUDE_BYTAG, "zz", -5, "<a><b></b></a>"},
        {"subset not met", "<a><b/></a>", C14N_SEL_SUBSET_BYTAG, "zz", -5, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        write_file(input, row.doc);
        write_file(out, "earlier");
        EXPECT_EQ(C14N_File2File(out.c_str(), input.c_str(), row.selector, nullptr, row.options), row.result);
        EXPECT_EQ(read_file(out), row.after);
        EXPECT_EQ(folder.names().size(), 2u) << "a temporary file was left";
    }
}

TEST(UntrustedRun, NewOutputFileModes) {
    Folder folder;
    const std::string input = folder.path("in.xml");
    write_file(input, "<a/>");
    const mode_t mask = umask(027);
    const std::string fresh = folder.path("new.xml");
    EXPECT_EQ(C14N_File2File(fresh.c_str(), input.c_str(), nullptr, nullptr, 0), 0);
    const std::string kept = folder.path("kept.xml");
    write_file(kept, "old");
    ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
    EXPECT_EQ(C14N_File2File(kept.c_str(), input.c_str(), nullptr, nullptr, 0), 0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "as fopen: 0666 less the umask";
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u) << "an existing file keeps its permissions";
    EXPECT_EQ(read_file(kept), "<a></a>");

    // Through a symbolic link the file it names is replaced, not the link.
    const std::string linkPath = folder.path("link.xml");
    ASSERT_EQ(symlink(kept.c_str(), linkPath.c_str()), 0);
    write_file(input, "<b/>");
    EXPECT_EQ(C14N_File2File(linkPath.c_str(), input.c_str(), nullptr, nullptr, 0), 0);
    struct stat ls {};
    ASSERT_EQ(lstat(linkPath.c_str(), &ls), 0);
    EXPECT_TRUE(S_ISLNK(ls.st_mode));
    EXPECT_EQ(read_file(kept), "<b></b>");
}

#endif  // _WIN32

}  // namespace
