/*
 * Turns raw fuzz bytes into a canonicalization request and runs the library's string and file
 * calls on it under a strict check of their buffer handling. A target first calls init_scratch,
 * which moves the process into a temporary folder, then parse_request, and write_scratch where a
 * file is needed. The four call wrappers differ only in the library function they hand to
 * checked_call, which makes the Outcome that targets compare. The folder path is the one piece of
 * shared state, and it also tells whether the setup has been done.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace fuzz {

namespace {

// Relative on purpose: it names a file in the scratch folder only after init_scratch has changed
// into it.
constexpr const char *SCRATCH_NAME = "input.xml";

// Empty means that no scratch folder is set up; init_scratch and remove_scratch both test for
// that.
std::string scratchDir;

// Runs at exit. The folder has to be emptied first because rmdir refuses one with entries; unlink
// takes away the fixture links themselves, not the files they point to.
void remove_scratch() {
    if (scratchDir.empty())
        return;
    if (DIR *d = opendir(scratchDir.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((scratchDir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(scratchDir.c_str());
}

// Runs one string call twice more around the length query: short by one
// (must give -6 and leave the buffer alone) and exact (must fill it).
template <typename Call>
Outcome checked_call(Call call) {
    Outcome o;
    const int length = call(nullptr, 0);
    o.code = length;
    // An error code is a complete result: the text stays empty and no buffer is tried.
    if (length < 0)
        return o;
    // Two bytes more than the text: one for the NUL and one as a guard. For length 5 the text
    // takes bytes 0 to 4, the NUL goes to byte 5, which the capacity of 5 does not count, and byte
    // 6 must still hold the filler.
    std::string buffer(static_cast<size_t>(length) + 2, '\x7f');
    if (length > 0) {
        const int shortCall = call(buffer.data(), length - 1);
        FUZZ_CHECK(shortCall == -SHORT_BUF_ERROR, "capacity %d gave %d", length - 1, shortCall);
        FUZZ_CHECK(buffer.find_first_not_of('\x7f') == std::string::npos,
                   "a refused call wrote into the buffer");
    }
    const int filled = call(buffer.data(), length);
    FUZZ_CHECK(filled == length, "the length query gave %d, the filled call %d", length, filled);
    // An empty result cannot be stored: a capacity of 0 is a length query.
    if (length == 0) {
        FUZZ_CHECK(buffer[0] == '\x7f', "a length query wrote into the buffer");
        return o;
    }
    FUZZ_CHECK(buffer[static_cast<size_t>(length)] == '\0', "no NUL after the text");
    FUZZ_CHECK(buffer[static_cast<size_t>(length) + 1] == '\x7f', "a byte past the capacity changed");
    o.text.assign(buffer.data(), static_cast<size_t>(length));
    FUZZ_CHECK(o.text.find('\0') == std::string::npos, "a NUL inside the canonical text");
    return o;
}

}  // namespace

// Splits the input at its first three line ends. "SE\n\n\n<a/>" has them at 2, 3 and 4: the
// letters are "SE", the selector and the prefix list are empty, and the document starts at 5. The
// document is a view into data, so a Request must not outlive the input bytes.
Request parse_request(const uint8_t *data, size_t size) {
    Request r;
    const std::string_view all(reinterpret_cast<const char *>(data), size);
    size_t lineEnds[3];
    size_t at = 0;
    for (size_t &end : lineEnds) {
        end = all.find('\n', at);
        // With fewer than three line ends nothing counts as a header: the lines already passed
        // stay part of the document and the options stay 0.
        if (end == std::string_view::npos) {
            r.document = all;
            return r;
        }
        at = end + 1;
    }
    const std::string_view letters = all.substr(0, lineEnds[0]);
    r.selector = std::string(all.substr(lineEnds[0] + 1, lineEnds[1] - lineEnds[0] - 1));
    r.prefixList = std::string(all.substr(lineEnds[1] + 1, lineEnds[2] - lineEnds[1] - 1));
    // Decided before the cut at a NUL below, so a line that begins with a NUL reaches the library
    // as an empty string rather than as a null pointer.
    r.hasSelector = !r.selector.empty();
    r.hasPrefixList = !r.prefixList.empty();
    r.document = all.substr(lineEnds[2] + 1);
    // Kept apart until all letters are read, so that their order does not matter: "IS" and "SI"
    // both give 0x12. Of several mode letters the last one wins.
    uint32_t mode = 0, byId = 0;
    for (char c : letters) {
        switch (c) {
        case 'S': mode = 2; break;
        case 'X': mode = 1; break;
        case 'B': mode = 3; break;
        case 'I': byId = 0x10; break;
        case 'E': r.options |= C14N_OPT_EXCLUSIVE; break;
        case 'C': r.options |= C14N_OPT_WITH_COMMENTS; break;
        case 'F': r.options |= C14N_OPT_FLATTEN; break;
        case 'N': r.options |= C14N_OPT_NO_EXTERNAL; break;
        case 'D': r.options |= C14N_OPT_NO_DOCTYPE; break;
        // The digest is a field, not a flag: the old value is cleared first, so the last digit
        // wins instead of being mixed with an earlier one.
        case '2': r.options = (r.options & ~0xF000u) | C14N_DIG_SHA256; break;
        case '3': r.options = (r.options & ~0xF000u) | C14N_DIG_SHA384; break;
        case '5': r.options = (r.options & ~0xF000u) | C14N_DIG_SHA512; break;
        default: break;
        }
    }
    if (mode != 0)
        r.options |= mode | byId;
    // Selector and prefix list reach the library as C strings.
    r.selector = r.selector.substr(0, r.selector.find('\0'));
    r.prefixList = r.prefixList.substr(0, r.prefixList.find('\0'));
    return r;
}

void init_scratch() {
    if (!scratchDir.empty())
        return;
    // mkdtemp replaces the X characters in place and returns this same array, so it must be
    // writable and is still needed for the chdir below.
    char pattern[] = "/tmp/ordel-fuzz-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (dir == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    scratchDir = dir;
    std::atexit(remove_scratch);
#ifdef ORDEL_FUZZ_FIXTURES
    if (DIR *d = opendir(ORDEL_FUZZ_FIXTURES)) {
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string from = std::string(ORDEL_FUZZ_FIXTURES) + "/" + e->d_name;
            // A link target is looked up from the folder that holds the link, so the fixture path
            // has to be absolute. A link that fails is only reported.
            const std::string to = scratchDir + "/" + e->d_name;
            if (symlink(from.c_str(), to.c_str()) != 0)
                std::perror(to.c_str());
        }
        closedir(d);
    }
#endif
    if (chdir(dir) != 0) {
        std::perror("chdir");
        std::exit(2);
    }
}

const char *write_scratch(std::string_view bytes) {
    FILE *f = std::fopen(SCRATCH_NAME, "wb");
    if (f == nullptr) {
        // Something else on the machine removed the scratch folder (a /tmp
        // cleaner): make a new one rather than report the library.
        scratchDir.clear();
        // Clearing the path is what lets init_scratch run a second time.
        init_scratch();
        f = std::fopen(SCRATCH_NAME, "wb");
    }
    FUZZ_CHECK(f != nullptr, "cannot write the scratch file");
    // The close is checked too, since buffered bytes may reach the disk only then; the library
    // must find the complete file.
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0,
               "cannot write the scratch file");
    return SCRATCH_NAME;
}

// The options come as a separate argument, so a caller can repeat one request with other flags.
// The document goes with its length because a view has no NUL at its end.
Outcome string_to_string(std::string_view document, const Request &r, uint32_t options) {
    return checked_call([&](char *out, int capacity) {
        return C14N_String2String(out, capacity, document.data(), static_cast<int>(document.size()),
                                  r.selector_arg(), r.prefix_arg(), options);
    });
}

Outcome file_to_string(const char *path, const Request &r, uint32_t options) {
    return checked_call([&](char *out, int capacity) {
        return C14N_File2String(out, capacity, path, r.selector_arg(), r.prefix_arg(), options);
    });
}

Outcome string_to_digest(std::string_view document, const Request &r, uint32_t options) {
    return checked_call([&](char *out, int capacity) {
        return C14N_String2Digest(out, capacity, document.data(), static_cast<int>(document.size()),
                                  r.selector_arg(), r.prefix_arg(), options);
    });
}

Outcome file_to_digest(const char *path, const Request &r, uint32_t options) {
    return checked_call([&](char *out, int capacity) {
        return C14N_File2Digest(out, capacity, path, r.selector_arg(), r.prefix_arg(), options);
    });
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Made unsigned before the comparison: where char is signed, a UTF-8 byte such as 0xC3
        // would be negative and be escaped as a control character.
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\n') || b == 0x7F) {
            // Room for four characters and the NUL, as in \x0D.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string describe(const Outcome &o) {
    return "code " + std::to_string(o.code) + ": \"" + escaped(o.text) + "\"";
}

}  // namespace fuzz
