// ordel run as a user runs it: arguments, standard input, standard output,
// standard error and exit status, compared byte for byte. The program runs
// in tests/cli/data, so fixtures are named by their plain file names.
#include <ordelcore.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Describes one run of the program for run(). Tests fill it by position, as in run({args, {}, {},
// "/dev/full"}), so the order of the fields matters: swapping two of them would quietly change
// what existing calls mean. A non-empty stdinPath takes precedence over stdinText.
struct Invocation {
    std::vector<std::string> args{};
    std::string stdinText{};   // fed on standard input
    std::string stdinPath{};   // or this file (a directory gives a read error)
    // When this is set, run() leaves Outcome::out empty, so such a test can check standard error
    // and the status but not the output text.
    std::string stdoutPath{};  // standard output goes here instead of being kept
    // Applied in the child after the fork, replacing values of the same name, so the environment
    // of the test program and of later runs stays as it was.
    std::vector<std::pair<std::string, std::string>> env{};  // set for the run
};

// What run() collected. A status of -1 means that the fork or the wait failed, because exit
// statuses and signals map to values from 0 up.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// Reads in binary, so the bytes are compared untouched. A file that cannot be opened gives an
// empty string and no error, so a test that depends on a fixture has to check that the text is not
// empty.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the file or replaces its content. The temporary stream is closed at the end of the
// statement, so the text is written out before the caller starts a program that reads it.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool file_exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// One scratch directory per test program for captured streams and outputs.
const std::string &scratch_dir() {
    // A static local is initialized on the first call, so later calls share the same directory.
    // mkdtemp fills in the X characters inside pattern and returns a pointer to that local array,
    // hence the copy into a string before the lambda ends. If it fails, /tmp itself is used.
    static const std::string dir = [] {
        char pattern[] = "/tmp/ordel-cli-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

// The result is an absolute path, which keeps its meaning after the child has changed its folder.
// The same name gives the same file again, so a later use overwrites an earlier one.
std::string scratch(const std::string &name) { return scratch_dir() + "/" + name; }

// Runs the program once and waits for it to end. The output streams go to files, not pipes, so a
// large output cannot block the child while the parent waits. The next run reuses the scratch
// files, so their text is copied into the Outcome before returning.
Outcome run(const Invocation &call) {
    const std::string inPath = call.stdinPath.empty() ? scratch("stdin") : call.stdinPath;
    if (call.stdinPath.empty())
        write_file(inPath, call.stdinText);
    const std::string outPath = call.stdoutPath.empty() ? scratch("stdout") : call.stdoutPath;
    const std::string errPath = scratch("stderr");

    std::vector<std::string> args = call.args;
    args.insert(args.begin(), "ordel");
    std::vector<char *> argv;
    // argv holds pointers into the strings of args, so args must not be changed after this loop.
    // The program name has to be inserted before it for the same reason.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The streams are opened before chdir, so a relative stdinPath or stdoutPath would refer
        // to the folder of the test program, while file names in the arguments refer to
        // CLI_DATA_DIR.
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 126 tells a failed setup from 127, a failed execv. _exit ends the child without
        // running exit handlers or flushing stdio buffers that were copied from the test program
        // by the fork.
        if (in < 0 || out < 0 || err < 0 || ::chdir(CLI_DATA_DIR) != 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (const auto &[name, value] : call.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(ORDEL_PROGRAM, argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return outcome;
    // A signal is mapped as shells do it, to 128 plus its number: SIGABRT, 6 on Linux, gives 134,
    // so a crash is not mistaken for the statuses 0 and 1 that the tests expect.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Output sent to a path of the caller is not read back. For /dev/full this matters, because
    // reading that device gives zero bytes without end.
    if (call.stdoutPath.empty())
        outcome.out = read_file(outPath);
    outcome.err = read_file(errPath);
    return outcome;
}

// The brackets show where one argument ends and the next begins: {"-s", "item[2]"} becomes "ordel
// [-s] [item[2]]".
std::string describe(const std::vector<std::string> &args) {
    std::string text = "ordel";
    for (const std::string &arg : args)
        text += " [" + arg + "]";
    return text;
}

// Fetches a text that depends on the build, such as the compile time, from the library linked into
// this test, so it can be compared with what the program prints. A zero or negative result gives
// an empty string.
std::string library_text(int (*get)(char *, int)) {
    char buffer[600] = {};
    const int length = get(buffer, sizeof buffer - 1);
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The library as the loader finds it (by its soname), in its folder's
// normalized full path.
const std::string kLibraryFile =
    (std::filesystem::canonical(std::filesystem::path(ORDEL_LIBRARY_FILE).parent_path()) / ORDEL_LIBRARY_SONAME).string();
// Derived from kLibraryFile, so it has to stay below it: globals of one file are initialized in
// the order of their definitions.
const std::string kLibraryFileName = std::filesystem::path(kLibraryFile).filename().string();

// Ends the standard error text of both option errors and the missing-input error, after the
// message line.
constexpr char kTry[] = "Try `ordel --help' for more information.\n";

// The canonical form of data/doc.xml, inclusive, without comments.
const std::string kDocC14n =
    "<doc xmlns=\"urn:d\" xmlns:p=\"urn:p\">\n"
    "  <item Id=\"i1\" p:a=\"1\">one</item>\n"
    "  <item myId=\"m2\">two</item>\n"
    "  <p:item Id=\"i3\"><b x=\"y\"></b></p:item>\n"
    "</doc>";

// --- texts -----------------------------------------------------------------

TEST(OrdelTexts, HelpAndExamplesAreExact) {
    const std::string help = read_file(CLI_DATA_DIR "/help.txt");
    const std::string examples = read_file(CLI_DATA_DIR "/examples.txt");
    // A missing fixture reads as empty text, which would match a program that prints nothing, so
    // the test stops here in that case.
    ASSERT_FALSE(help.empty());
    ASSERT_FALSE(examples.empty());
    const struct {
        std::vector<std::string> args;
        // Refers to one of the two strings above, which outlive the table, so the long texts are
        // not copied into the rows.
        const std::string &expected;
    } cases[] = {
        {{"-h"}, help},
        {{"--help"}, help},
        {{"--he"}, help},
        {{"-h", "-z"}, help},         // acts at once: later options are not scanned
        {{"-d", "-o", "x", "-h"}, help},
        {{"-kh"}, help},
        {{"-E"}, examples},
        {{"--examples"}, examples},
        {{"--exa", "doc.xml"}, examples},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.args));
        const Outcome got = run({c.args});
        EXPECT_EQ(got.out, c.expected);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);
    }
}

// The option -z that follows is illegal, so an empty standard error and status 0 show that the
// version option acts before the rest of the line is scanned.
TEST(OrdelTexts, VersionNamesProgramBuildAndLibrary) {
    // "--vers" is the shortest prefix that works here, since "--ver" also begins "--verbose" and
    // is refused as ambiguous.
    for (const char *option : {"-v", "--version", "--vers"}) {
        SCOPED_TRACE(option);
        const Outcome got = run({{option, "-z"}});
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);

        std::vector<std::string> lines;
        std::istringstream in(got.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // The checks below index the lines up to 9, so a wrong count has to end the test. A final
        // empty line is counted too, as getline returns it when its newline is present.
        ASSERT_EQ(lines.size(), 10u) << got.out;
        // The build time changes, so its shape is matched and not its value. The day is a blank or
        // a digit followed by a digit, because __DATE__ pads days below 10 with a blank, as in
        // "Jan  5 2026".
        EXPECT_TRUE(std::regex_match(
            lines[0], std::regex(R"(ordel \(Plainform\) v3\.1\.0\.1 \([A-Z][a-z]{2} [ 123]\d \d{4} \d\d:\d\d:\d\d\))")))
            << lines[0];
        EXPECT_EQ(lines[1], "Written by the ordelcore developers.");
        EXPECT_EQ(lines[2], "--Using core '" + kLibraryFileName + "' version 30100 (" +
                                library_text(ORDEL_Gen_CompileTime) + ")");
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(lines[4], "Copyright (c) 2026 the ordelcore developers. MIT License: see the file LICENSE.");
        EXPECT_EQ(lines[5], "Use this product at your own risk. Provided 'as is'. There is NO warranty;");
        EXPECT_EQ(lines[6], "not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.");
        EXPECT_EQ(lines[7], "");
        EXPECT_FALSE(lines[8].empty());
        EXPECT_EQ(lines[9], "");
    }
}

TEST(OrdelTexts, LibraryDetails) {
    for (const char *option : {"-L", "--libinfo", "--lib"}) {
        SCOPED_TRACE(option);
        const Outcome got = run({{option}});
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);
        // regex_match must cover the whole output, and a dot does not match a newline, so each
        // group is held to its own line and extra lines make the match fail.
        const std::regex shape(
            "Library ordelcore:\n  Version:  30100\n  Module:   (.*)\n  Platform: (.*)\n  Compiled: (.*)\n");
        // The groups point into got.out, so got has to stay alive and unchanged while parts is
        // used.
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(got.out, parts, shape)) << got.out;
        EXPECT_EQ(parts[1], kLibraryFile);
        EXPECT_EQ(parts[2], library_text(ORDEL_Gen_Platform));
        EXPECT_EQ(parts[3], library_text(ORDEL_Gen_CompileTime));
    }
}

// Found through a path with ".." (as an installed ordel finds it by
// bin/../lib), the library is shown by its normalized full path.
TEST(OrdelTexts, LibraryDetailsShowTheNormalizedPath) {
    namespace fs = std::filesystem;
    // The two folders are siblings in the scratch directory. bin stays empty but must exist,
    // because the system resolves "bin/../lib" by entering bin first.
    const fs::path lib = fs::path(scratch("lib"));
    fs::create_directories(lib);
    fs::create_directories(scratch("bin"));
    // create_symlink fails when the name is taken, for instance if the test is repeated in the
    // same process. Removing a name that does not exist is not an error.
    fs::remove(lib / ORDEL_LIBRARY_SONAME);
    fs::create_symlink(kLibraryFile, lib / ORDEL_LIBRARY_SONAME);

    Invocation call{{"-L"}};
    call.env = {{"LD_LIBRARY_PATH", scratch("bin") + "/../lib"}};
    const Outcome got = run(call);
    EXPECT_EQ(got.status, 0) << got.err;
    // The folder alone is made canonical and the soname is then appended. Resolving the whole path
    // would follow the symbolic link and give the folder of the real library instead of the one
    // the loader searched.
    const std::string shown = (fs::canonical(lib) / ORDEL_LIBRARY_SONAME).string();
    EXPECT_NE(got.out.find("\n  Module:   " + shown + "\n"), std::string::npos) << got.out;
}

// --- errors found before the library is called ------------------------------

TEST(OrdelArguments, OptionAndUsageErrorsGoToStandardError) {
    // In the last rows every word is used up by options: in "-o out.txt" the file name is the
    // argument of -o, so no input is left. "-d:" accepts d first and then refuses the colon within
    // the same word, which is why the message names '-:'.
    const std::string usage = "Usage error: Must specify an input file or use --stdin option.\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-z", "doc.xml"}, "illegal option '-z'\n"},
        {{"-z", "-v"}, "illegal option '-z'\n"},
        {{"-d:", "doc.xml"}, "illegal option '-:'\n"},
        {{"-o"}, "option requires an argument '-o'\n"},
        {{"-kx"}, "option requires an argument '-x'\n"},
        {{"--output"}, "this long option needs an argument --output\n"},
        {{"--prefix-list"}, "this long option needs an argument --prefix-list\n"},
        {{"--check=1", "doc.xml"}, "this long option does not take an argument --check=1\n"},
        {{"--foo=bar"}, "illegal long option --foo=bar\n"},
        {{"--outputs", "x"}, "illegal long option --outputs\n"},
        {{"--sha", "doc.xml"}, "ambiguous long option --sha\n"},
        {{"--ex", "a"}, "ambiguous long option --ex\n"},
        {{"--e"}, "ambiguous long option --e\n"},
        {{"--s", "a"}, "ambiguous long option --s\n"},
        {{"--ver"}, "ambiguous long option --ver\n"},
        {{}, usage},
        {{"-d", "-k", "--verbose", "-o", "out.txt"}, usage},
        {{"--"}, usage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.args));
        const Outcome got = run({c.args});
        // Exactly one message is expected, so the program stops at the first bad option; in {"-z",
        // "-v"} the version text must not appear.
        EXPECT_EQ(got.err, c.err + kTry);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.status, 1);
    }
}

// --- canonical text and digests --------------------------------------------

struct RunCase {
    std::vector<std::string> args;
    std::string stdinText;
    std::string out;
    int status;
};

// Runs the cases in order and compares output, status and standard error. The last must be empty
// even where status 1 is expected, because failures of the library are reported on standard
// output.
void expect_runs(const std::vector<RunCase> &cases) {
    for (const RunCase &c : cases) {
        SCOPED_TRACE(describe(c.args) + (c.stdinText.empty() ? "" : " < " + c.stdinText));
        Invocation call{c.args, c.stdinText, {}, {}};
        const Outcome got = run(call);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, c.status);
    }
}

// Text whose first character is '<' is taken as the document, other text as a file name. The rows
// also fix the precedence: -i wins over an operand, and an operand wins over standard input. In
// "-d-" the second dash ends the options without moving past the word, so "-d-" itself becomes the
// input name.
TEST(OrdelRun, InputKindsAndWhereOptionsEnd) {
    expect_runs({
        {{"<a><b/></a>"}, "", "<a><b></b></a>", 0},
        {{"doc.xml"}, "", kDocC14n, 0},
        {{"-i", "doc.xml", "other.xml"}, "", kDocC14n, 0},
        {{"--input=<a><b/></a>", "doc.xml"}, "", "<a><b></b></a>", 0},
        {{"doc.xml", "-d"}, "", kDocC14n, 0},              // options after the operand are operands
        {{"doc.xml", "-z"}, "", kDocC14n, 0},
        {{"--", "-a.xml"}, "", "<neg></neg>", 0},
        {{"-d-", "doc.xml"}, "", "Error code -1: Cannot open input file:\nError opening file '-d-'\n", 1},
        {{"-@"}, "<a><b/></a>", "<a><b></b></a>", 0},
        {{"--stdin"}, "doc.xml", kDocC14n, 0},             // no '<': a file name
        {{"-@", "<x/>"}, "<a/>", "<x></x>", 0},            // an operand wins over standard input
        {{"-@", "-i", "<x/>"}, "<a/>", "<x></x>", 0},
    });
}

TEST(OrdelRun, OptionsReachTheLibrary) {
    const std::string doc = kDocC14n;
    expect_runs({
        {{"-c", "doc.xml"}, "",
         "<!-- head -->\n<doc xmlns=\"urn:d\" xmlns:p=\"urn:p\">\n  <item Id=\"i1\" p:a=\"1\">one</item>\n"
         "  <item myId=\"m2\">two<!-- inner --></item>\n  <p:item Id=\"i3\"><b x=\"y\"></b></p:item>\n</doc>",
         0},
        {{"-e", "doc.xml"}, "",
         "<doc xmlns=\"urn:d\">\n  <item xmlns:p=\"urn:p\" Id=\"i1\" p:a=\"1\">one</item>\n"
         "  <item myId=\"m2\">two</item>\n  <p:item xmlns:p=\"urn:p\" Id=\"i3\"><b x=\"y\"></b></p:item>\n</doc>",
         0},
        {{"--exclusive", "--prefix-list=p", "doc.xml"}, "", doc, 0},
        {{"-ep", "p", "doc.xml"}, "", doc, 0},
        {{"--exclus", "--prefix", "p", "--in", "doc.xml"}, "", doc, 0},
        {{"-f", "doc.xml"}, "",
         "<doc xmlns=\"urn:d\" xmlns:p=\"urn:p\"><item Id=\"i1\" p:a=\"1\">one</item><item myId=\"m2\">two</item>"
         "<p:item Id=\"i3\"><b x=\"y\"></b></p:item></doc>",
         0},
        {{"-s", "item[2]", "doc.xml"}, "", "<item xmlns=\"urn:d\" xmlns:p=\"urn:p\" myId=\"m2\">two</item>", 0},
        {{"--subset-bytag=item[2]", "doc.xml"}, "", "<item xmlns=\"urn:d\" xmlns:p=\"urn:p\" myId=\"m2\">two</item>", 0},
        {{"-S", "myId=m2", "doc.xml"}, "", "<item xmlns=\"urn:d\" xmlns:p=\"urn:p\" myId=\"m2\">two</item>", 0},
        {{"-S", "i3", "doc.xml"}, "", "<p:item xmlns=\"urn:d\" xmlns:p=\"urn:p\" Id=\"i3\"><b x=\"y\"></b></p:item>", 0},
        {{"-eS", "i3", "doc.xml"}, "", "<p:item xmlns:p=\"urn:p\" Id=\"i3\"><b xmlns=\"urn:d\" x=\"y\"></b></p:item>", 0},
        {{"-x", "p:item", "doc.xml"}, "",
         "<doc xmlns=\"urn:d\" xmlns:p=\"urn:p\">\n  <item Id=\"i1\" p:a=\"1\">one</item>\n"
         "  <item myId=\"m2\">two</item>\n  \n</doc>",
         0},
        {{"--exclude-byid", "i1", "doc.xml"}, "",
         "<doc xmlns=\"urn:d\" xmlns:p=\"urn:p\">\n  \n  <item myId=\"m2\">two</item>\n"
         "  <p:item Id=\"i3\"><b x=\"y\"></b></p:item>\n</doc>",
         0},
        {{"-x", "zz", "-s", "item", "doc.xml"}, "", "<item xmlns=\"urn:d\" xmlns:p=\"urn:p\" Id=\"i1\" p:a=\"1\">one</item>", 0},
        {{"-x", "doc", "doc.xml"}, "", "", 0},  // an empty canonical form writes nothing
        {{"-2", "-3", "-5", "doc.xml"}, "", doc, 0},  // digest choice without -d changes nothing
        // Canonical XML 1.1: the apex keeps its xml:base relative to its
        // place, and inherits no xml:id.
        {{"--c14n11", "-s", "c", "<a xml:base='x/' xml:id='i'><c xml:base='../y'/></a>"}, "",
         "<c xml:base=\"y\"></c>", 0},
        {{"-s", "c", "<a xml:base='x/' xml:id='i'><c xml:base='../y'/></a>"}, "",
         "<c xml:base=\"../y\" xml:id=\"i\"></c>", 0},
        {{"--c14n11", "-e", "doc.xml"}, "", "Error code -8: Invalid option\n", 1},
        {{"--c", "doc.xml"}, "", "OK\n", 0},
    });
}

TEST(OrdelRun, DigestsCheckModeAndVerboseEcho) {
    expect_runs({
        {{"-d", "doc.xml"}, "", "gWlsdCMYxf+mAydCVAI/i20GIQo=\n", 0},
        {{"-d", "<a><b/></a>"}, "", "pshvo2YfXeURuWyEjlD4P260QNg=\n", 0},
        {{"-d2", "<a><b/></a>"}, "", "1ckx8vJs155WNaVLxzDv9vrvwZNloGavSCWnSkEPzpY=\n", 0},
        {{"--digest-value", "--sha256", "<a><b/></a>"}, "", "1ckx8vJs155WNaVLxzDv9vrvwZNloGavSCWnSkEPzpY=\n", 0},
        {{"-d3", "<a><b/></a>"}, "", "0XBwIW3dePlbyMdOlRF0lPCjxDA/SJOhuz9x/4wo0lDF6m2xbBpI1CLQ/e/KhkbP\n", 0},
        {{"-d", "--sha384", "<a><b/></a>"}, "", "0XBwIW3dePlbyMdOlRF0lPCjxDA/SJOhuz9x/4wo0lDF6m2xbBpI1CLQ/e/KhkbP\n", 0},
        {{"-d", "--sha386", "<a><b/></a>"}, "", "0XBwIW3dePlbyMdOlRF0lPCjxDA/SJOhuz9x/4wo0lDF6m2xbBpI1CLQ/e/KhkbP\n", 0},
        {{"-d", "--sha38", "<a><b/></a>"}, "", "0XBwIW3dePlbyMdOlRF0lPCjxDA/SJOhuz9x/4wo0lDF6m2xbBpI1CLQ/e/KhkbP\n", 0},
        {{"-d5", "<a><b/></a>"}, "",
         "59EgCFhfOkGiX/L+N/u0qo5/hVeMhgoZvhfAuPkTNKfOT4yRETuQfAzINUNQhW32yuWkXcX5uIfjEvB4n555sw==\n", 0},
        {{"-d", "-@"}, "<a><b/></a>", "pshvo2YfXeURuWyEjlD4P260QNg=\n", 0},
        {{"-k", "doc.xml"}, "", "OK\n", 0},
        {{"-d", "-k", "doc.xml"}, "", "OK\n", 0},
        {{"--check", "-d", "<a/>"}, "", "OK\n", 0},
        {{"--verbose", "doc.xml"}, "",
         "Action=0\nNameOrId=[ENTIRE]\nC14N_File2String('doc.xml') returns 147\n" + kDocC14n, 0},
        {{"--verb", "-S", "ref1", "-c", "-e", "-f", "-d", "<a Id='ref1'><b/></a>"}, "",
         "Action=0x10912\nNameOrId=[ref1]\nC14N_String2Digest('<a Id='ref1'><b/></a>') returns 28\n"
         "fb9dBoslhMcobjXlP3LpckJMiZw=\n",
         0},
        {{"--verbose", "-x", "a", "-s", "b", "-p", "x y", "-k5", "<a><b/></a>"}, "",
         "Action=0x2\nNameOrId=[b]\nPrefixList=[x y]\nC14N_String2String('<a><b/></a>') returns 7\nOK\n", 0},
        {{"--verbose", "--with-comments", "--flatten", "--exclude-bytag", "zz", "-k", "<a/>"}, "",
         "Action=0x10801\nNameOrId=[zz]\nC14N_String2String('<a/>') returns -5\n"
         "Error code -5: No data found to process\n",
         1},
        {{"--c14n11", "--verbose", "-k", "<a/>"}, "",
         "Action=0x80000\nNameOrId=[ENTIRE]\nC14N_String2String('<a/>') returns 7\nOK\n", 0},
        {{"--subset-byid=x", "--verbose", "-k", "<a Id='x'/>"}, "",
         "Action=0x12\nNameOrId=[x]\nC14N_String2String('<a Id='x'/>') returns 14\nOK\n", 0},
        {{"-d", "--sha512", "<a><b/></a>"}, "",
         "59EgCFhfOkGiX/L+N/u0qo5/hVeMhgoZvhfAuPkTNKfOT4yRETuQfAzINUNQhW32yuWkXcX5uIfjEvB4n555sw==\n", 0},
        {{"--verbose", "-d", "-o", "/nonexistent-dir/out", "<a><b></a>"}, "",
         "Action=0\nNameOrId=[ENTIRE]\nC14N_String2Digest('<a><b></a>') returns -9\n"
         "Error code -9: Invalid XML structure:\nError: Expected 'b', found 'a' (Line: 1)\n",
         1},
    });
}

// Covers plain, digest and check mode, which report alike. A single "-" is an ordinary file name
// here and does not select standard input. The codes -1 and -9 come with a second line of detail,
// while -5 stands alone.
TEST(OrdelRun, LibraryFailuresAreReportedOnStandardOutput) {
    expect_runs({
        {{"missing.xml"}, "", "Error code -1: Cannot open input file:\nError opening file 'missing.xml'\n", 1},
        {{"-d", "missing.xml"}, "", "Error code -1: Cannot open input file:\nError opening file 'missing.xml'\n", 1},
        {{"-k", "-"}, "<a/>", "Error code -1: Cannot open input file:\nError opening file '-'\n", 1},
        {{"<a><b></a>"}, "", "Error code -9: Invalid XML structure:\nError: Expected 'b', found 'a' (Line: 1)\n", 1},
        {{"-k", "<a><b></a>"}, "", "Error code -9: Invalid XML structure:\nError: Expected 'b', found 'a' (Line: 1)\n", 1},
        {{"-s", "zz", "doc.xml"}, "", "Error code -5: No data found to process\n", 1},
        {{"-d", "-S", "nothing", "doc.xml"}, "", "Error code -5: No data found to process\n", 1},
        {{"-s", "item[0]", "doc.xml"}, "", "Error code -5: No data found to process\n", 1},
    });
}

// --- output files and write failures ---------------------------------------

TEST(OrdelOutput, FilesHoldExactlyTheResult) {
    // The path must be absolute, because the program runs in the data folder and not in that of
    // the test.
    const std::string out = scratch("out.txt");
    const struct {
        std::vector<std::string> args;
        std::string file;
    } cases[] = {
        {{"-o", out, "doc.xml"}, kDocC14n},
        {{"--output=" + out, "<a><b/></a>"}, "<a><b></b></a>"},
        {{"-do" + out, "<a><b/></a>"}, "pshvo2YfXeURuWyEjlD4P260QNg="},  // no newline after a digest
        {{"-d5", "--out", out, "<a><b/></a>"},
         "59EgCFhfOkGiX/L+N/u0qo5/hVeMhgoZvhfAuPkTNKfOT4yRETuQfAzINUNQhW32yuWkXcX5uIfjEvB4n555sw=="},
        {{"-x", "doc", "-o", out, "doc.xml"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.args));
        // The old text is longer than the results, so a file that was overwritten without being
        // truncated would keep a tail and fail. It also shows that the empty result of "-x doc"
        // really empties the file.
        write_file(out, "old content that is longer than any result above ....................................");
        const Outcome got = run({c.args});
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(read_file(out), c.file);
    }
}

TEST(OrdelOutput, FileIsLeftAloneWhenNothingIsWritten) {
    const std::string out = scratch("kept.txt");
    write_file(out, "keep");
    // The input fails before there is a result, so the output file must be neither truncated nor
    // replaced.
    Outcome got = run({{"-o", out, "missing.xml"}});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(read_file(out), "keep");

    // The file has to be gone before the second run, or the check below could not tell that check
    // mode creates none even though -o is given.
    std::remove(out.c_str());
    got = run({{"-k", "-d", "-o", out, "doc.xml"}});
    EXPECT_EQ(got.out, "OK\n");
    EXPECT_EQ(got.status, 0);
    EXPECT_FALSE(file_exists(out));
}

TEST(OrdelOutput, CreateAndWriteFailures) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-o", "/nonexistent-dir/out.txt", "doc.xml"}, "Error code 2: Cannot create output file\n"},
        {{"-d", "-o", "/nonexistent-dir/out.txt", "doc.xml"}, "Error code 2: Cannot create output file\n"},
        {{"-o", "/dev/full", "doc.xml"}, "Error code 4: File write error\n"},
        {{"-d", "-o", "/dev/full", "doc.xml"}, "Error code 4: File write error\n"},
    };
    // Some rows and the loop below need a device on which writes fail for lack of space. Without
    // it the whole test is skipped, including the rows with a missing folder.
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.args));
        const Outcome got = run({c.args});
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 1);
    }

    // When standard output itself fails, the report goes to standard error.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"doc.xml"}, {"-d", "doc.xml"}, {"-k", "doc.xml"}}) {
        SCOPED_TRACE(describe(args) + " > /dev/full");
        // The fourth field sends standard output to the full device, so got.out stays empty and
        // the failure has to show in standard error and the status.
        const Outcome got = run({args, {}, {}, "/dev/full"});
        EXPECT_EQ(got.err, "Error code 4: File write error\n");
        EXPECT_EQ(got.status, 1);
    }
}

// The input comes to about 269,000 bytes, so a reader that stops after one small buffer would lose
// elements. Each empty element is expected back as a start and end tag with its number, which also
// reveals lost or reordered parts.
TEST(OrdelInput, LargeStandardInputIsReadWhole) {
    std::string body;
    for (int i = 0; i < 20000; ++i)
        body += "<i n=\"" + std::to_string(i) + "\"/>";
    const Outcome got = run({{"-@"}, "<r>" + body + "</r>", {}, {}});
    std::string expected = "<r>";
    for (int i = 0; i < 20000; ++i)
        expected += "<i n=\"" + std::to_string(i) + "\"></i>";
    EXPECT_EQ(got.out, expected + "</r>");
    EXPECT_EQ(got.status, 0);
}

// The explicit length 9 counts four characters, the NUL and four more; without it the string would
// end at the NUL. rfind with position 0 tests how the output begins, so the parser's detail line
// is left open.
TEST(OrdelInput, NulInStandardInputIsPartOfTheDocument) {
    // Cutting the text at the NUL would accept a document that is not
    // well-formed.
    const Outcome got = run({{"-@"}, std::string("<a/>\0<b/>", 9), {}, {}});
    EXPECT_EQ(got.out.rfind("Error code -9: Invalid XML structure:\n", 0), 0u) << got.out;
    EXPECT_EQ(got.status, 1);
}

TEST(OrdelInput, UnreadableStandardInputIsAnError) {
    // Reading a directory fails; the program must not canonicalize what it got.
    const Outcome got = run({{"-@"}, {}, "/", {}});
    // No canonical text may come before the message. The code is printed as a positive number,
    // unlike library results such as -1 or -9.
    EXPECT_EQ(got.out, "Error code 3: File read error\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 1);
}

} // namespace
