// The canonical form of a document through the public entry points, with the
// length query first, and the files a test reads (tests/c14n, tests/dtd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "last_error.h"
#include "ordelcore.h"

struct Result {
    int code;
    std::string text;  // the canonical form, or the last-error text after a failure
};

inline Result canonicalize(const std::string &doc, uint32_t options = 0, const char *selector = nullptr,
                           const char *prefixList = nullptr) {
    const int n = C14N_String2String(nullptr, 0, doc.data(), static_cast<int>(doc.size()), selector, prefixList,
                                     options);
    if (n < 0) return {n, last_error()};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    const int m = C14N_String2String(out.data(), n, doc.data(), static_cast<int>(doc.size()), selector, prefixList,
                                     options);
    out.resize(static_cast<size_t>(n));
    return {m, out};
}

inline Result canonicalize_file(const std::string &path, uint32_t options = 0, const char *selector = nullptr,
                                const char *prefixList = nullptr) {
    const int n = C14N_File2String(nullptr, 0, path.c_str(), selector, prefixList, options);
    if (n < 0) return {n, last_error()};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    const int m = C14N_File2String(out.data(), n, path.c_str(), selector, prefixList, options);
    out.resize(static_cast<size_t>(n));
    return {m, out};
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string &path) { return std::ifstream(path).good(); }
