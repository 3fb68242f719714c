// C14N_String2String under every option the input's header asks for. Beside
// "no crash, no leak" it checks that the file and memory entry points agree,
// that a length query matches the filled call, and that the canonical form
// of a whole document is a fixed point: canonicalizing it again (inclusive
// or exclusive, as it was made) gives the same bytes.
#include "fuzz_support.h"

namespace {

constexpr uint32_t RECANONICAL_MASK = C14N_OPT_EXCLUSIVE | C14N_OPT_WITH_COMMENTS;

void check_fixed_point(const fuzz::Request &r, uint32_t options) {
    const fuzz::Outcome first = fuzz::string_to_string(r.document, r, options);
    if (first.code < 0)
        return;
    // The prefix list stays: it changes which declarations an exclusive
    // form carries.
    const fuzz::Outcome again = fuzz::string_to_string(first.text, r, options & RECANONICAL_MASK);
    FUZZ_CHECK(again == first, "canonical form %s\ncanonicalized again %s",
               fuzz::describe(first).c_str(), fuzz::describe(again).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::init_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::init_scratch();
    const fuzz::Request r = fuzz::parse_request(data, size);
    const char *path = fuzz::write_scratch(r.document);

    const fuzz::Outcome memory = fuzz::string_to_string(r.document, r, r.options);
    const fuzz::Outcome file = fuzz::file_to_string(path, r, r.options);
    FUZZ_CHECK(memory == file, "String2String %s\nFile2String %s", fuzz::describe(memory).c_str(),
               fuzz::describe(file).c_str());

    if (r.whole_document()) {
        const uint32_t kept =
            r.options & (C14N_OPT_WITH_COMMENTS | C14N_OPT_FLATTEN | C14N_OPT_NO_EXTERNAL | C14N_OPT_NO_DOCTYPE);
        check_fixed_point(r, kept);
        check_fixed_point(r, kept | C14N_OPT_EXCLUSIVE);
    }
    return 0;
}
