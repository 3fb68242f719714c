// Shared pieces of the fuzz targets: the option header read from the first
// bytes of an input, the scratch folder where an input is also written as a
// file, and the property check that ends the process on a violation (so
// that libFuzzer and the replay program both report it as a finding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ordelcore.h"

// A property that does not hold: print what was compared and abort.
#define FUZZ_CHECK(condition, ...)                                              \
    do {                                                                        \
        if (!(condition)) [[unlikely]] {                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__,      \
                         __LINE__, #condition);                                 \
            std::fprintf(stderr, __VA_ARGS__);                                  \
            std::fputc('\n', stderr);                                           \
            std::abort();                                                       \
        }                                                                       \
    } while (0)

namespace fuzz {

// The call an input asks for. Inputs start with three lines that are easy to
// write by hand and that a mutator changes freely:
//   line 1: option letters: S subset, X exclude (by tag, or by Id with I),
//           B a selection byte the entry points refuse, E exclusive,
//           C comments, F flatten, 2/3/5 the SHA-256/384/512 digest field,
//           N no external resources, D no DOCTYPE; anything else is ignored;
//   line 2: the selector ("TAG[N]", "IDNAME=VALUE"); empty means none given;
//   line 3: the InclusiveNamespaces prefix list; empty means none given;
// and the rest is the document. An input without three line ends is all
// document, canonicalized whole and inclusive.
struct Request {
    uint32_t options = 0;
    std::string selector;
    std::string prefixList;
    bool hasSelector = false;
    bool hasPrefixList = false;
    std::string_view document;

    const char *selector_arg() const { return hasSelector ? selector.c_str() : nullptr; }
    const char *prefix_arg() const { return hasPrefixList ? prefixList.c_str() : nullptr; }
    bool whole_document() const { return (options & 0xFFu) == C14N_SEL_ENTIRE; }
};

Request parse_request(const uint8_t *data, size_t size);

// Sets up the scratch folder (once per process): a fresh temporary folder,
// made the current folder, holding links to the fixture files that the
// corpus documents name as external entities and DTDs. Relative system
// identifiers then resolve the same way for a document given as a file in
// this folder and for one given in memory.
void init_scratch();
// Writes bytes to the scratch file and returns its name (relative, so that
// it resolves like the document in memory).
const char *write_scratch(std::string_view bytes);

// Result of one call: the length of the text (or a negative code) and the
// text.
struct Outcome {
    int code = 0;
    std::string text;
    bool operator==(const Outcome &) const = default;
};

// C14N_String2String with the buffer protocol checked: a length query, a
// call with one byte too little room (-6, buffer untouched) and the filled
// call, which must return the queried length and store text and NUL.
Outcome string_to_string(std::string_view document, const Request &r, uint32_t options);
Outcome file_to_string(const char *path, const Request &r, uint32_t options);
Outcome string_to_digest(std::string_view document, const Request &r, uint32_t options);
Outcome file_to_digest(const char *path, const Request &r, uint32_t options);

// "code N: text" for messages, the text escaped.
std::string describe(const Outcome &o);
// Bytes below 0x20 (but LF) and 0x7F as \xHH, so that messages show CR,
// TAB and the like.
std::string escaped(std::string_view text);

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
