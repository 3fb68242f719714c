// filesum run as a user runs it: arguments, standard input, and the exact
// bytes of standard output, standard error and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The result of one run. The status stays -1 if the program could not be started or waited for.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Deterministic bytes that are not periodic within a block.
std::string generated(size_t n)
{
    std::string s(n, '\0');
    // The seed depends on n, so inputs of different lengths differ in content too, while a given
    // length repeats its bytes on each call. A state of zero would stay zero through the shifts
    // below.
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u + 99u;
    for (auto &c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Gives each test a fresh folder tree. filesum runs inside work_, while the captured streams go to
// io_, so that wildcards tried in work_ cannot match them.
class Filesum : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/filesum_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        work_ = root_ / "work";
        io_ = root_ / "io";
        fs::create_directory(work_);
        fs::create_directory(io_);
    }

    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs filesum in the work folder with stdin read from stdinPath (empty
    // input by default) and stdout written to stdoutPath (captured by default).
    Outcome run(const std::vector<std::string> &args, const std::string &stdinPath = "/dev/null",
                const std::string &stdoutPath = "")
    {
        const fs::path outPath = stdoutPath.empty() ? io_ / "stdout" : fs::path(stdoutPath);
        const fs::path errPath = io_ / "stderr";
        // The pointers refer to the strings in args, which live until run returns. The array is
        // built before the fork, so the child has little left to do but system calls.
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("filesum"));
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);

        const pid_t pid = fork();
        if (pid == 0) {
            // The files are opened before chdir, so a relative stdinPath or stdoutPath is taken
            // from the test's own folder, not from work_.
            const int in = open(stdinPath.c_str(), O_RDONLY);
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                chdir(work_.c_str()) != 0)
                _exit(126);
            // No shell is involved, so wildcards and leading dashes arrive unchanged. This comes
            // after chdir, so a relative FILESUM_PROGRAM would be looked up from work_.
            execv(FILESUM_PROGRAM, argv.data());
            // Reached only if execv failed. _exit skips the exit handlers and the flush of output
            // buffers copied from the parent, which would print test output twice.
            _exit(127);
        }
        Outcome result;
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            ADD_FAILURE() << "could not run " << FILESUM_PROGRAM;
            return result;
        }
        // A death by signal is folded into the number as shells do it: signal 11 gives 139, which
        // no test expects.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // With a stdoutPath of the caller's own, out stays empty: reading back a device such as
        // /dev/full would never end.
        if (stdoutPath.empty())
            result.out = read_file(outPath);
        result.err = read_file(errPath);
        return result;
    }

    // Runs filesum with the given bytes as standard input.
    Outcome run_stdin(const std::vector<std::string> &args, const std::string &input)
    {
        // A file instead of a pipe means the test need not feed the input while it waits for the
        // child.
        const fs::path in = io_ / "stdin";
        write_file(in, input);
        return run(args, in.string());
    }

    // Returns the full path for the reference tools, while filesum is given the bare name because
    // it runs in work_.
    fs::path work(const std::string &name, const std::string &bytes)
    {
        write_file(work_ / name, bytes);
        return work_ / name;
    }

    // First word of the output of an independent tool run on a file.
    std::string oracle(const std::string &command, const fs::path &path)
    {
        // The single quotes hold as long as the path contains none itself.
        const std::string cmd = command + " '" + path.string() + "'";
        FILE *p = popen(cmd.c_str(), "r");
        if (p == nullptr)
            return "popen failed";
        char line[256] = {};
        const bool got = std::fgets(line, sizeof line, p) != nullptr;
        pclose(p);
        std::string s = got ? line : "";
        // Cuts "digest  name" down to the digest. base64 -w0 prints neither a space nor a line
        // break, so there the whole text is kept.
        return s.substr(0, s.find_first_of(" \n"));
    }

    // base64 (by coreutils) of the binary digest whose hex is given.
    std::string base64_of_hex(const std::string &hex)
    {
        std::string bytes;
        // Takes two digits at a time: "a9" becomes the byte 169. An odd last digit would be
        // ignored.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        const fs::path bin = io_ / "digest.bin";
        write_file(bin, bytes);
        return oracle("base64 -w0", bin);
    }

    // work_ and io_ lie under root_, so removing root_ clears everything.
    fs::path root_, work_, io_;
};

bool have_tools()
{
    // The && chain makes the exit status zero only if all four tools are found.
    return std::system("command -v md5sum >/dev/null && command -v sha1sum >/dev/null && command -v sha256sum >/dev/null && command -v base64 >/dev/null 2>&1") == 0;
}

// Compared byte for byte, so a change to the program's help text must be repeated here.
const std::string kUsage =
    "Usage: filesum [-2|-m] [-x] [-h|v] [FILE]...\n"
    "Compute the digest value for each FILE.\n"
    "With no file, read standard input.\n"
    " -2    use SHA-256 digest algorithm (default=SHA-1)\n"
    " -m    use MD5 digest algorithm (default=SHA-1)\n"
    " -x    display digest in hex encoding (default=base64)\n"
    " -h    display this help and exit\n"
    " -v    output version information and exit\n";

// The space after "even" belongs to the expected bytes.
const std::string kVersion =
    "filesum 1.0.0\n"
    "\n"
    "Copyright (c) 2026 the ordelcore developers. MIT License: see the file LICENSE.\n"
    "Written by the ordelcore developers.\n"
    "\n"
    "This is free software. There is NO warranty; not even \n"
    "for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n"
    "\n";

// Follows the message for an illegal option, but not those for files.
const std::string kTry = "Try `filesum -h` for more information.\n";

// Digests of "abc".
const std::string kAbcSha1 = "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=";
// The same 20 bytes as the base64 form above: a9 99 3e splits into the six-bit values 42, 25, 36
// and 62, which are "qZk+".
const std::string kAbcSha1Hex = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kAbcMd5 = "kAFQmDzST7DWlj99KOF/cg==";
const std::string kAbcMd5Hex = "900150983cd24fb0d6963f7d28e17f72";
const std::string kAbcSha256 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
// Digest of the empty message.
const std::string kEmptySha1 = "2jmj7l5rSw0yVb/vlWAYkK/YBwk=";

TEST_F(Filesum, EmptyInputGivesTheDigestOfTheEmptyMessage)
{
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, kEmptySha1 + "\n"},
        {{"-m"}, "1B2M2Y8AsgTpgAmY7PhCfg==\n"},
        {{"-2"}, "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\n"},
        {{"-x"}, "da39a3ee5e6b4b0d3255bfef95601890afd80709\n"},
        {{"-x", "-m"}, "d41d8cd98f00b204e9800998ecf8427e\n"},
        {{"-2x"}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"},
        // Standard input has no name to show.
        {{"-f"}, kEmptySha1 + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // A single named file also prints the digest alone, without its name.
    work("empty", "");
    EXPECT_EQ(run({"empty"}).out, kEmptySha1 + "\n");
}

TEST_F(Filesum, DigestsAgreeWithCoreutilsAcrossPaddingAndReadBoundaries)
{
    if (!have_tools())
        GTEST_SKIP() << "md5sum, sha1sum, sha256sum or base64 missing";
    // -f chooses no algorithm but turns names on, so it runs the default SHA-1 and is paired with
    // sha1sum.
    const struct {
        const char *option;
        const char *tool;
    } algorithms[] = {{"-m", "md5sum"}, {"-f", "sha1sum"}, {"-2", "sha256sum"}};
    // The 64-byte block's padding edges, and sizes that straddle filesum's reads.
    const size_t sizes[] = {1, 55, 56, 63, 64, 65, 119, 120, 128, 131072, 131073, 300001};
    // Padding adds one byte and an 8-byte length: 55 + 9 = 64 still fits one block, while 56
    // spills into a second. 119 and 120 repeat this one block later.
    for (size_t n : sizes) {
        const fs::path file = work("m", generated(n));
        for (const auto &a : algorithms) {
            SCOPED_TRACE(std::to_string(n) + " bytes " + a.tool);
            const std::string hex = oracle(a.tool, file);
            Outcome r = run({a.option, "-x", "m"});
            // Only the -f runs print two spaces and the name. Standard input has none, so that
            // check below expects the bare digest for all three.
            EXPECT_EQ(r.out, hex + (a.option[1] == 'f' ? "  m\n" : "\n"));
            EXPECT_EQ(r.status, 0);
            r = run({a.option, "m"});
            EXPECT_EQ(r.out, base64_of_hex(hex) + (a.option[1] == 'f' ? "  m\n" : "\n"));
            // The same bytes through standard input.
            r = run_stdin({a.option, "-x"}, generated(n));
            EXPECT_EQ(r.out, hex + "\n");
        }
    }
}

TEST_F(Filesum, OptionsOrderAndNames)
{
    work("a.txt", "abc");
    work("b.txt", "");
    // This name sorts before a.txt, because '-' comes before the letters. "*.txt" matches it, but
    // "?.txt" does not, since ? stands for one character.
    work("-a.txt", "abc");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-x", "-m", "a.txt"}, kAbcMd5Hex + "\n"},
        {{"-f", "a.txt"}, kAbcSha1 + "  a.txt\n"},
        {{"-xf", "a.txt"}, kAbcSha1Hex + "  a.txt\n"},
        {{"a.txt", "b.txt"}, kAbcSha1 + "  a.txt\n" + kEmptySha1 + "  b.txt\n"},
        // The last algorithm option counts.
        {{"-2", "-m", "a.txt"}, kAbcMd5 + "\n"},
        {{"-m", "-2", "a.txt"}, kAbcSha256 + "\n"},
        {{"-m2m", "a.txt"}, kAbcMd5 + "\n"},
        // "--" ends the options, so a name may begin with '-'.
        {{"--", "-a.txt"}, kAbcSha1 + "\n"},
        {{"-x", "--", "-a.txt", "a.txt"}, kAbcSha1Hex + "  -a.txt\n" + kAbcSha1Hex + "  a.txt\n"},
        // Wildcards not expanded by a shell: sorted matches, and names shown.
        {{"*.txt"}, kAbcSha1 + "  -a.txt\n" + kAbcSha1 + "  a.txt\n" + kEmptySha1 + "  b.txt\n"},
        {{"-m", "?.txt"}, kAbcMd5 + "  a.txt\n" + "1B2M2Y8AsgTpgAmY7PhCfg==  b.txt\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Filesum, ErrorsStopTheRunWithStatusOne)
{
    work("good.txt", "abc");
    work("good2.txt", "abc");
    fs::create_directory(work_ / "folder");
    // Standard output is compared too, as an error must not take back digests already printed.
    // Options are handled from left to right, so in "-z -h" the bad option wins before the help is
    // reached.
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-z"}, "", "ERROR: illegal option --  z\n" + kTry},
        {{"-:"}, "", "ERROR: illegal option --  :\n" + kTry},
        {{"-xz", "good.txt"}, "", "ERROR: illegal option --  z\n" + kTry},
        {{"-z", "-h"}, "", "ERROR: illegal option --  z\n" + kTry},
        // The first missing file ends the run; digests before it stand.
        {{"good.txt", "missing.txt", "good2.txt"}, kAbcSha1 + "  good.txt\n",
         "ERROR: cannot open file 'missing.txt'\n"},
        {{"missing.txt"}, "", "ERROR: cannot open file 'missing.txt'\n"},
        // A lone "-" names a file, not standard input.
        {{"-"}, "", "ERROR: cannot open file '-'\n"},
        // Options end at the first file name.
        {{"-x", "good.txt", "-m"}, kAbcSha1Hex + "  good.txt\n", "ERROR: cannot open file '-m'\n"},
        // A pattern that matches nothing stays as it was.
        {{"nothing*.bin"}, "", "ERROR: cannot open file 'nothing*.bin'\n"},
        // A read failure is not the end of the input: no digest for it.
        {{"folder"}, "", "ERROR: cannot read file 'folder'\n"},
        {{"good.txt", "folder", "good2.txt"}, kAbcSha1 + "  good.txt\n", "ERROR: cannot read file 'folder'\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }

    // A folder can be opened for reading but not read, so the shell-like redirection succeeds and
    // the failure appears in filesum's first read. Standard input is named '-' in the message.
    const Outcome fromFolder = run({}, (work_ / "folder").string());
    EXPECT_EQ(fromFolder.out, "");
    EXPECT_EQ(fromFolder.err, "ERROR: cannot read file '-'\n");
    EXPECT_EQ(fromFolder.status, 1);

    if (fs::exists("/dev/full")) {
        // Writes to /dev/full fail for lack of space. A line this short may sit in a buffer until
        // it is flushed, so a failure at that late point must count as well.
        const Outcome full = run({"good.txt"}, "/dev/null", "/dev/full");
        EXPECT_EQ(full.err, "ERROR: cannot write to standard output\n");
        EXPECT_EQ(full.status, 1);
    }
}

TEST_F(Filesum, UsageAndVersionTexts)
{
    // The first of -h and -v ends the run with status 0: a later bad option is not examined and a
    // missing file is not opened. Options before it, such as -x or -m, have no effect on the text.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-h"}, kUsage},
        {{"-h", "-z"}, kUsage},
        {{"-xh", "missing.txt"}, kUsage},
        {{"-hv"}, kUsage},
        {{"-v"}, kVersion},
        {{"-mv"}, kVersion},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace
