// Runs the W3C XML Conformance Test Suite (xmlconf/tests.tsv) and the
// canonicalization cases (c14n/cases.tsv) of a conformance folder through the
// library and compares every outcome with the committed lists
// expected-xmlconf.tsv and expected-c14n.tsv. Any change fails the test, an
// improvement too, so that the lists always tell the truth.
//
// The folder is ORDEL_CONFORMANCE_DIR, or the environment variable of that
// name. With ORDEL_CONFORMANCE_UPDATE=1 the lists are written anew from the
// actual outcomes (keeping the reasons of outcomes that did not change).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ordelcore.h"

namespace {

// The environment variable wins over the path built into the test, but an empty one counts as
// unset.
std::string conformance_dir() {
    if (const char *env = std::getenv("ORDEL_CONFORMANCE_DIR"); env != nullptr && *env != '\0')
        return env;
    return ORDEL_CONFORMANCE_DIR;
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Keeps empty fields, since columns are found by position. getline gives no field after a final
// separator, so that one is added by hand: "a\t" becomes "a" and "". An empty line gives no
// fields.
std::vector<std::string> split(const std::string &line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs from the folder of a file and back, so that relative system
// identifiers of the document resolve there.
class InFolderOf {
public:
    // Splits the path into a folder to enter and a plain name to open there. A path without a
    // slash stays in the current folder. A failed chdir is recorded as a test failure but does not
    // stop the construction.
    explicit InFolderOf(const std::string &path) {
        if (getcwd(saved_, sizeof saved_) == nullptr)
            saved_[0] = '\0';
        const size_t slash = path.rfind('/');
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        if (slash != std::string::npos && chdir(path.substr(0, slash).c_str()) != 0)
            ADD_FAILURE() << "cannot enter the folder of " << path;
    }
    // Later paths may be relative to the old folder, so being unable to return ends the whole
    // program instead of letting later tests run in the wrong place. An empty saved_ means that
    // there is no known folder to return to.
    ~InFolderOf() {
        if (saved_[0] != '\0' && chdir(saved_) != 0)
            std::abort();
    }
    // A copy would change the folder back a second time when destroyed, so copying is ruled out.
    InFolderOf(const InFolderOf &) = delete;
    InFolderOf &operator=(const InFolderOf &) = delete;
    // Points into name_ and is valid as long as this object lives.
    const char *name() const { return name_.c_str(); }

private:
    char saved_[PATH_MAX];
    std::string name_;
};

// The canonical form of a file, run in its folder, or the negative result.
struct Canonical {
    int code = 0;
    std::string text;
};

// Asks the library twice: first with no buffer to learn the length or the error, then with a
// buffer of that length. The folder guard lives to the end of the function, so both calls resolve
// relative names alike.
Canonical canonicalize(const std::string &path, const char *selector, const char *prefixList,
                       uint32_t options) {
    InFolderOf folder(path);
    Canonical c;
    c.code = C14N_File2String(nullptr, 0, folder.name(), selector, prefixList, options);
    if (c.code < 0)
        return c;
    // One byte more than the length passed below leaves room for a terminating NUL; the resize at
    // the end drops it again.
    c.text.assign(static_cast<size_t>(c.code) + 1, '\0');
    const int filled = C14N_File2String(c.text.data(), c.code, folder.name(), selector, prefixList, options);
    if (filled != c.code) {
        // Two calls on the same input must agree. If they do not, the code is made negative, so
        // callers that test for a value below 0 see a failure and do not use the text.
        c.code = filled < 0 ? filled : -INTERNAL_ERROR;
        return c;
    }
    c.text.resize(static_cast<size_t>(c.code));
    return c;
}

// ---- the expected lists ------------------------------------------------------

struct Expected {
    std::string result;
    std::string reason;
};

// id TAB result [TAB reason]; lines starting with '#' are comments.
std::map<std::string, Expected> read_expected(const std::string &path) {
    std::map<std::string, Expected> list;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() < 2) {
            ADD_FAILURE() << path << ": bad line: " << line;
            continue;
        }
        // A later line with the same id replaces an earlier one. The reason is optional and stays
        // empty when there is no third field.
        list[f[0]] = {f[1], f.size() > 2 ? f[2] : ""};
    }
    return list;
}

// Writes the outcomes in the order they were run. A reason is carried over if the result is the
// same as before; for a changed result it is dropped, because it explained the old one.
void write_expected(const std::string &path, const std::string &header,
                    const std::vector<std::pair<std::string, std::string>> &actual,
                    const std::map<std::string, Expected> &old) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header;
    for (const auto &[id, result] : actual) {
        out << id << '\t' << result;
        const auto it = old.find(id);
        if (it != old.end() && it->second.result == result && !it->second.reason.empty())
            out << '\t' << it->second.reason;
        out << '\n';
    }
}

// Compares outcomes with the list, reporting every difference at once; or
// rewrites the list under ORDEL_CONFORMANCE_UPDATE.
void check_against_list(const std::string &listName, const std::string &header,
                        const std::vector<std::pair<std::string, std::string>> &actual) {
    const std::string path = std::string(ORDEL_TEST_SOURCE_DIR) + "/conformance/" + listName;
    // Has to be read before write_expected, which truncates the same file and needs the old
    // reasons.
    const std::map<std::string, Expected> expected = read_expected(path);
    if (const char *update = std::getenv("ORDEL_CONFORMANCE_UPDATE"); update && *update == '1') {
        write_expected(path, header, actual, expected);
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    std::ostringstream changes;
    int changed = 0;
    // Remembers which ids were run, so the second loop can find entries of the list that no longer
    // have a test.
    std::map<std::string, bool> seen;
    for (const auto &[id, result] : actual) {
        seen[id] = true;
        const auto it = expected.find(id);
        if (it == expected.end()) {
            changes << "  " << id << ": new, " << result << "\n";
            ++changed;
        } else if (it->second.result != result) {
            changes << "  " << id << ": expected " << it->second.result << ", now " << result
                    << (it->second.reason.empty() ? "" : " (listed because: " + it->second.reason + ")")
                    << "\n";
            ++changed;
        }
    }
    for (const auto &[id, e] : expected) {
        if (!seen.count(id)) {
            changes << "  " << id << ": listed but not run\n";
            ++changed;
        }
    }
    EXPECT_EQ(changed, 0) << "outcomes that differ from " << listName
                          << " (rerun with ORDEL_CONFORMANCE_UPDATE=1 to accept them):\n"
                          << changes.str();
}

// ---- XML conformance suite --------------------------------------------------

// Which tests a non-validating XML 1.0 (second edition names) parser with
// namespace processing is measured by.
bool applicable(const std::vector<std::string> &f) {
    const std::string &type = f[1], &version = f[3], &recommendation = f[4], &edition = f[6];
    if (type == "error")
        return false;  // the parser may or may not report these
    if (version == "1.1")
        return false;
    if (recommendation.rfind("XML1.0", 0) != 0 && recommendation.rfind("NS1.0", 0) != 0)
        return false;
    // A "-" sets no limit on the edition; otherwise the list has to contain a 2, so "1 2 3 4" is
    // kept and "5" is left out.
    if (edition != "-" && edition.find('2') == std::string::npos)
        return false;
    return true;
}

// Each pair holds the successes and the number of tests they are measured against. These figures
// are printed for information; the comparison with the list decides whether the test passes.
struct Score {
    int accepted = 0, acceptable = 0;
    int rejected = 0, rejectable = 0;
    int equal = 0, comparable = 0;
};

// accepted | rejected | out-differs | out-rejected (the out/ file itself
// was refused)
std::string run_xmlconf_test(const std::string &root, const std::vector<std::string> &f, Score &score) {
    // For a not-wf test, refusal is the good outcome, and the return value records what happened,
    // not whether it was right. Other types should be accepted.
    const std::string &type = f[1];
    const std::string input = root + "/" + f[7];
    const Canonical in = canonicalize(input, nullptr, nullptr, 0);
    if (type == "not-wf") {
        ++score.rejectable;
        score.rejected += in.code < 0;
        return in.code < 0 ? "rejected" : "accepted";
    }
    ++score.acceptable;
    if (in.code < 0)
        return "rejected";
    ++score.accepted;
    // The ninth column, the out/ file, may be absent, "-" or empty. Without it, acceptance is the
    // whole result and comparable is not raised.
    if (f.size() < 9 || f[8] == "-" || f[8].empty())
        return "accepted";
    ++score.comparable;
    // The out/ file is canonicalized as well, so two canonical forms are compared and differences
    // in notation that canonicalization removes do not count.
    const Canonical out = canonicalize(root + "/" + f[8], nullptr, nullptr, 0);
    if (out.code < 0)
        return "out-rejected";
    if (out.text != in.text)
        return "out-differs";
    ++score.equal;
    return "accepted";
}

TEST(Conformance, XmlConformanceSuiteAsListed) {
    const std::string root = conformance_dir() + "/xmlconf";
    if (!exists(root + "/tests.tsv"))
        GTEST_SKIP() << "no conformance suite at " << root;
    std::ifstream in(root + "/tests.tsv");
    std::string line;
    Score score;
    std::vector<std::pair<std::string, std::string>> actual;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split(line, '\t');
        // Eight fields are needed because applicable() reads up to f[6] and the run uses f[7] as
        // the input path.
        if (f.size() < 8 || f[0].empty() || f[0][0] == '#')
            continue;
        if (!applicable(f))
            continue;
        actual.emplace_back(f[0], run_xmlconf_test(root, f, score));
    }
    std::printf("XML conformance: valid/invalid accepted %d/%d, not-wf rejected %d/%d, "
                "canonical forms equal to out/ %d/%d\n",
                score.accepted, score.acceptable, score.rejected, score.rejectable, score.equal,
                score.comparable);
    check_against_list("expected-xmlconf.tsv",
                       "# Expected outcome of each applicable test of xmlconf/tests.tsv:\n"
                       "# accepted (well-formed and, where an out/ file exists, the same canonical\n"
                       "# form), rejected, out-differs, out-rejected; then the reason for each\n"
                       "# outcome that is not the one the suite asks for.\n",
                       actual);
}

// ---- canonicalization cases ------------------------------------------------

// The ordel options of cases.tsv as an OptionsWord, selector and prefix list.
struct CaseOptions {
    // hasSelector and hasPrefixList keep an option with an empty value apart from one that was not
    // given; the caller passes a null pointer for the latter.
    uint32_t options = 0;
    std::string selector, prefixList;
    bool hasSelector = false, hasPrefixList = false;
};

// Translates the words from left to right. "-e -p p" sets the exclusive flag and the prefix list
// "p". Options with a value consume the next word, and empty words from doubled blanks are
// skipped.
CaseOptions read_case_options(const std::string &text) {
    CaseOptions c;
    const std::vector<std::string> words = split(text, ' ');
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        const std::string next = i + 1 < words.size() ? words[i + 1] : "";
        if (w == "-c") c.options |= C14N_OPT_WITH_COMMENTS;
        else if (w == "-e") c.options |= C14N_OPT_EXCLUSIVE;
        else if (w == "-f") c.options |= C14N_OPT_FLATTEN;
        else if (w == "-p") { c.prefixList = next; c.hasPrefixList = true; ++i; }
        else if (w == "-s" || w == "-x" || w == "-S" || w == "-X") {
            // The kind of selection sits in the low byte, which is cleared first so that a later
            // selector replaces an earlier one instead of mixing with it. The flags above that
            // byte are kept.
            c.options = (c.options & ~0xFFu) |
                        (w == "-s" ? C14N_SEL_SUBSET_BYTAG : w == "-x" ? C14N_SEL_EXCLUDE_BYTAG
                         : w == "-S" ? C14N_SEL_SUBSET_BYID : C14N_SEL_EXCLUDE_BYID);
            c.selector = next;
            c.hasSelector = true;
            ++i;
        } else if (!w.empty()) {
            ADD_FAILURE() << "unknown option in cases.tsv: " << w;
        }
    }
    return c;
}

TEST(Conformance, CanonicalizationCasesAsListed) {
    const std::string root = conformance_dir() + "/c14n";
    if (!exists(root + "/cases.tsv"))
        GTEST_SKIP() << "no canonicalization cases at " << root;
    std::ifstream in(root + "/cases.tsv");
    std::string line;
    int equal = 0, total = 0;
    std::vector<std::pair<std::string, std::string>> actual;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() < 2)
            continue;
        const std::string options = f.size() > 2 ? f[2] : "";
        const CaseOptions c = read_case_options(options);
        const Canonical out = canonicalize(root + "/" + f[0], c.hasSelector ? c.selector.c_str() : nullptr,
                                           c.hasPrefixList ? c.prefixList.c_str() : nullptr, c.options);
        // Read as it is, without canonicalizing, so the library has to produce these exact bytes.
        const std::string expected = read_file(root + "/" + f[1]);
        std::string result = out.code < 0 ? "error " + std::to_string(out.code)
                             : out.text == expected ? "equal" : "differs";
        ++total;
        equal += result == "equal";
        // The options are part of the id, so one pair of files can be listed several times with
        // different options without the entries colliding, as in "a.xml -> b.xml (-c)".
        actual.emplace_back(f[0] + " -> " + f[1] + (options.empty() ? "" : " (" + options + ")"), result);
    }
    std::printf("canonicalization cases: %d/%d equal to the expected output\n", equal, total);
    check_against_list("expected-c14n.tsv",
                       "# Expected outcome of each case of c14n/cases.tsv: equal (byte for byte),\n"
                       "# differs, or error with the library's result; then the reason for each\n"
                       "# case that is not equal.\n",
                       actual);
}

}  // namespace
