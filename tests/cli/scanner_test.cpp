// The option scanner on its own: the sequence of results, option arguments
// and the index where the operands start.
#include "options.h"
#include "../scratch_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using ordel_cli::ArgKind;
using ordel_cli::LongOption;
using ordel_cli::OptionScanner;

namespace {

// A colon after a letter means that the option takes an argument, so i and o need one while d, k
// and 3 stand alone and can be joined in one word.
constexpr char kShort[] = "dk3i:o:";

// Flattens a whole scan into text so that a table row can state it: {"-ko", "out.txt"} gives "k
// o=out.txt end@3", where index 0 is the program name.
struct ScanResult {
    std::string trace;   // "k o=out.txt end@3": each result, then where operands start
    std::string errors;  // what the scanner wrote
    int flag = 0;
};

ScanResult scan(std::vector<std::string> args) {
    ScanResult result;
    const LongOption table[] = {
        {"output", ArgKind::required, nullptr, 'o'},
        {"input", ArgKind::required, nullptr, 'i'},
        {"sha386", ArgKind::none, nullptr, '3'},
        {"sha384", ArgKind::none, nullptr, '3'},
        {"sha256", ArgKind::none, nullptr, '2'},
        {"check", ArgKind::none, nullptr, 'k'},
        {"verbose", ArgKind::none, &result.flag, 1},
        {"c14n11", ArgKind::none, nullptr, '1', true},
        {nullptr, ArgKind::none, nullptr, 0},
    };
    args.insert(args.begin(), "ordel");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    OptionScanner scanner;
    scanner.errors = scratch_file();
    if (scanner.errors == nullptr) {
        ADD_FAILURE() << "no scratch file";
        return result;
    }
    for (int call = 0; call < 20; ++call) {
        int longIndex = 99;
        const int got = ordel_cli::scanner_next(scanner, argc, argv.data(), kShort, table, &longIndex);
        if (!result.trace.empty())
            result.trace += ' ';
        if (got == -1) {
            result.trace += "end@" + std::to_string(scanner.index);
            EXPECT_EQ(longIndex, -1);
            break;
        }
        if (got == 0)
            result.trace += "flag";
        else
            result.trace += static_cast<char>(got);
        if (scanner.optionArgument)
            result.trace += std::string("=") + scanner.optionArgument;
    }
    std::rewind(scanner.errors);
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, scanner.errors)) > 0)
        result.errors.append(buffer, n);
    std::fclose(scanner.errors);
    return result;
}

struct ScanCase {
    std::vector<std::string> args;
    const char *trace;
    const char *errors;
};

TEST(OptionScanner, ResultsArgumentsAndOperandIndex) {
    const ScanCase cases[] = {
        // short options: attached, separate, clusters
        {{"-oout.txt"}, "o=out.txt end@2", ""},
        {{"-o", "out.txt", "in.xml"}, "o=out.txt end@3", ""},
        {{"-o", "-x"}, "o=-x end@3", ""},
        {{"-o"}, "? end@2", "option requires an argument '-o'\n"},
        {{"-kd", "f.xml"}, "k d end@2", ""},
        {{"-ko", "out.txt"}, "k o=out.txt end@3", ""},
        {{"-kdoout", "x"}, "k d o=out end@2", ""},
        {{"-z"}, "? end@2", "illegal option '-z'\n"},
        {{"-:"}, "? end@2", "illegal option '-:'\n"},
        {{"-zd"}, "? d end@2", "illegal option '-z'\n"},
        {{"-d-", "x"}, "d end@1", ""},
        // long options: '=', separate argument, prefixes
        {{"--output=x"}, "o=x end@2", ""},
        {{"--output", "x"}, "o=x end@3", ""},
        {{"--output", "--check"}, "o=--check end@3", ""},
        {{"--output="}, "o= end@2", ""},
        {{"--out=a=b"}, "o=a=b end@2", ""},
        {{"--output"}, "? end@2", "this long option needs an argument --output\n"},
        {{"--check=1"}, "? end@2", "this long option does not take an argument --check=1\n"},
        {{"--foo=bar"}, "? end@2", "illegal long option --foo=bar\n"},
        {{"--outputs"}, "? end@2", "illegal long option --outputs\n"},
        {{"--=x"}, "? end@2", "illegal long option --=x\n"},
        {{"--in", "a"}, "i=a end@3", ""},
        {{"--ch"}, "k end@2", ""},
        {{"--s"}, "? end@2", "ambiguous long option --s\n"},
        {{"--sha"}, "? end@2", "ambiguous long option --sha\n"},
        // two names of one option share a prefix without ambiguity
        {{"--sha38"}, "3 end@2", ""},
        {{"--sha3"}, "3 end@2", ""},
        {{"--sha384", "--sha386"}, "3 3 end@3", ""},
        {{"--verb"}, "flag end@2", ""},
        // an option taken only by its whole name leaves the prefixes as they were
        {{"--c14n11"}, "1 end@2", ""},
        {{"--c"}, "k end@2", ""},
        {{"--c14n"}, "? end@2", "illegal long option --c14n\n"},
        // where the options end
        {{"--", "-d"}, "end@2", ""},
        {{"-", "-d"}, "end@1", ""},
        {{"file.xml", "-d"}, "end@1", ""},
        {{"-d", "file.xml", "-k"}, "d end@2", ""},
        {{}, "end@1", ""},
    };
    for (const ScanCase &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + ' ';
        SCOPED_TRACE(joined);
        const ScanResult result = scan(c.args);
        EXPECT_EQ(result.trace, c.trace);
        EXPECT_EQ(result.errors, c.errors);
    }
}

TEST(OptionScanner, FlagOptionStoresItsValueAndLongIndexIsReported) {
    EXPECT_EQ(scan({"--verbose"}).flag, 1);
    EXPECT_EQ(scan({"-d"}).flag, 0);

    // Kept in a string because argv needs writable characters, which a literal does not offer.
    std::string check = "--check";
    char program[] = "ordel";
    char *argv[] = {program, check.data(), nullptr};
    OptionScanner scanner;
    // Starts outside the table, so the 1 expected below, the row of "check", must come from the
    // scanner.
    int longIndex = -7;
    const LongOption table[] = {{"output", ArgKind::required, nullptr, 'o'},
                                {"check", ArgKind::none, nullptr, 'k'},
                                {nullptr, ArgKind::none, nullptr, 0}};
    EXPECT_EQ(ordel_cli::scanner_next(scanner, 2, argv, kShort, table, &longIndex), 'k');
    EXPECT_EQ(longIndex, 1);
}

} // namespace
