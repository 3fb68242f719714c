// The fixed texts of ordel: help, examples and the parts of the version
// text. Printed byte for byte; scripts and users compare against them.
#pragma once

namespace ordel_cli::texts {

// The name is also typed out inside kHelp, kExamples and kTryHelp, so changing this constant alone
// leaves the old name in those texts.
inline constexpr char kProgramName[] = "ordel";
inline constexpr char kProgramTitle[] = "ordel (Plainform)";
inline constexpr char kProgramVersion[] = "3.1.0.1";
inline constexpr char kLibraryName[] = "ordelcore";

// The program's own build date and time, in the library's 20-character form
// ("Apr  5 2022 17:43:16").
inline constexpr char kBuildStamp[] = __DATE__ " " __TIME__;
// __DATE__ has 11 characters, since a day below 10 is padded with a space, and __TIME__ has 8: 11
// + 1 + 8 = 20, and sizeof adds the terminating NUL.
static_assert(sizeof kBuildStamp == 21);

// This line, kCopyrightLine, kDisclaimer and kWebPageLine have no line break at the end, so the
// printing code has to supply it; kHelp, kExamples, kTryHelp and kUsageError bring their own.
inline constexpr char kAuthorLine[] = "Written by the ordelcore developers.";
inline constexpr char kCopyrightLine[] =
    "Copyright (c) 2026 the ordelcore developers. MIT License: see the file LICENSE.";
inline constexpr char kDisclaimer[] =
    "Use this product at your own risk. Provided 'as is'. There is NO warranty;\n"
    "not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.";
inline constexpr char kWebPageLine[] =
    "For documentation and updates see the web page of the ordelcore project.";

// Adjacent literals join with nothing between them, so each line needs its own \n. Option
// descriptions start after 31 printed characters; the --prefix-list line looks shifted in the
// source because each escaped quote prints as one character. Options precede INFILE because
// scanner_next stops at the first operand: in `ordel file.xml -d` the -d is not scanned as an
// option. A new long name can make an abbreviation ambiguous: of the names listed, --exa fits only
// --examples, while --exc fits --exclude-bytag, --exclude-byid and --exclusive.
inline constexpr char kHelp[] =
    "Usage: ordel [OPTION]... [INFILE]\n"
    "Performs the C14N transformation of a straightforward XML document.\n"
    "  -o, --output=OUTFILE         output to OUTFILE [default=stdout]\n"
    "  -i, --input=INFILE           input from INFILE (optional option)\n"
    "  -x, --exclude-bytag=TAGNAME  omit (exclude) element with name TAGNAME\n"
    "  -s, --subset-bytag=TAGNAME   make subset for element with name TAGNAME\n"
    "     To specify the N'th element write as `TAGNAME[N]` for N=1,2,3,...\n"
    "  -X, --exclude-byid=IDVALUE   omit (exclude) element with Id=\"IDVALUE\"\n"
    "  -S, --subset-byid=IDVALUE    make subset for element with Id=\"IDVALUE\"\n"
    "     For an IDNAME other than `Id` write as `IDNAME=IDVALUE` (no quotes)\n"
    "  -c, --with-comments          include comments (#WithComments)\n"
    "  -e, --exclusive              use exclusive c14n [default=inclusive]\n"
    "  -p, --prefix-list=\"LIST\"     space-separated list of namespace prefixes\n"
    "     to be handled as per inclusive c14n (exclusive c14n only)\n"
    "  -d, --digest-value           output base64-encoded digest value, not XML\n"
    "  -2, --sha256                 use SHA-256 algorithm with -d [default=SHA-1]\n"
    "  -3, --sha384                 use SHA-384 algorithm with -d [default=SHA-1]\n"
    "  -5, --sha512                 use SHA-512 algorithm with -d [default=SHA-1]\n"
    "  -f, --flatten                flatten XML-remove all whitespace between tags\n"
    "  -k, --check                  check input is valid XML\n"
    "  -@, --stdin                  read input from stdin [default=INFILE]\n"
    "  -v, --version                print program version and exit\n"
    "  -L, --libinfo                print details of core library and exit\n"
    "  -h, --help                   print this help and exit\n"
    "  -E, --examples               print examples and exit\n"
    "The options `-x|-X|-s|-S` are mutually exclusive.\n"
    "INFILE must be specified unless `--stdin` option is used.\n"
    "INFILE may be a quoted XML string \"<a><b/></a>\" instead of a filename.\n"
    "By default the entire input XML document is transformed and output to stdout.\n"
    "Exit status is 0 on success, or 1 if error (also if no matching data found).\n"
    "\n"
    "For examples type `ordel --examples`\n"
    "\n";

// The double quotes matter to the shell: in a POSIX shell, bare angle brackets would be
// redirections and [3] a file name pattern. The last example shows that canonical XML writes an
// empty element as a start tag and an end tag.
inline constexpr char kExamples[] =
    "Examples:\n"
    "ordel -o out.txt file.xml\n"
    "  computes C14N transformation of entire XML document `file.xml`\n"
    "  and writes result to file `out.txt`.\n"
    "ordel -x \"ds:Signature\" file.xml\n"
    "  computes C14N transformation of XML document EXCLUDING the first\n"
    "  element with tag name `ds:Signature`.\n"
    "ordel -s \"ds:SignedInfo\" file.xml\n"
    "  computes C14N transformation of subset with tag name `ds:SignedInfo`.\n"
    "ordel -S \"ref123\" file.xml\n"
    "  computes C14N transformation of subset with Id=\"ref123\".\n"
    "ordel -S \"myId=ref456\" file.xml\n"
    "  computes C14N transformation of subset with myId=\"ref456\".\n"
    "ordel -s \"elemName[3]\" file.xml\n"
    "  computes C14N transformation of subset for the 3rd element found \n"
    "  with tag name `elemName`.\n"
    "ordel -d file.xml\n"
    "  computes C14N transformation of entire XML document `file.xml`\n"
    "  and outputs resulting digest value using default SHA-1 algorithm.\n"
    "ordel -d --sha256 file.xml\n"
    "  computes C14N transformation of entire XML document `file.xml`\n"
    "  and outputs resulting digest value using SHA-256 algorithm.\n"
    "ordel \"<a><b/></a>\"\n"
    "  accepts XML data as a quoted string. In this case the output is\n"
    "  <a><b></b></a>\n";

// The quoting here is a backtick and an apostrophe, unlike the paired backticks in kHelp; the text
// is compared byte for byte, so the two styles must not be unified.
inline constexpr char kTryHelp[] = "Try `ordel --help' for more information.\n";
// Refers to --stdin by its long name, which has to stay in step with the entry in kHelp.
inline constexpr char kUsageError[] =
    "Usage error: Must specify an input file or use --stdin option.\n";

} // namespace ordel_cli::texts
