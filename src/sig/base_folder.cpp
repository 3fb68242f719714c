#include "sig/base_folder.h"

#include <cstdio>
#include <memory>

#include "ordelcore.h"
#include "base/last_error.h"
#include "base/memory.h"
#include "base/platform.h"
#include "base/hex.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool folder_relative_path(std::string_view uri, std::string *relative, std::string *why) {
    relative->clear();
    const size_t colon = uri.find(':');
    if (colon != std::string_view::npos && uri.substr(0, colon).find('/') == std::string_view::npos) {
        *why = "a URI with a scheme is not read";
        return false;
    }
    if (uri.empty() || is_separator(uri[0])) {
        *why = "an absolute path is not read";
        return false;
    }
    if (uri.find_first_of("?#") != std::string_view::npos) {
        *why = "a URI with a query or fragment is not read";
        return false;
    }
    std::string decoded;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%') {
            const int hi = i + 2 < uri.size() ? hex_value(uri[i + 1]) : -1;
            const int lo = hi >= 0 ? hex_value(uri[i + 2]) : -1;
            if (lo < 0) {
                *why = "a bad percent escape";
                return false;
            }
            decoded += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            decoded += uri[i];
        }
    }
    // Segment by segment: none may climb out, none may be empty, a
    // backslash or NUL would name something else on some systems.
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos)
            end = decoded.size();
        const std::string_view segment = std::string_view(decoded).substr(start, end - start);
        if (segment.empty() || segment == ".." || segment.find_first_of(std::string_view("\\\0:", 3)) !=
                                                       std::string_view::npos) {
            *why = "a path that is empty, climbs out of the folder or names a device";
            return false;
        }
        if (segment != ".") {
            if (!relative->empty())
                *relative += '/';
            *relative += segment;
        }
        start = end + 1;
    }
    if (relative->empty()) {
        *why = "a path that names the folder itself";
        return false;
    }
    return true;
}

int read_from_folder(const std::string &folder, const std::string &relative, BytesFn write, void *user) {
    const std::string full = folder + "/" + relative;
    // A symbolic link inside the folder may lead anywhere: what counts is
    // where the name ends up.
    std::unique_ptr<char, OrdelFree> real(platform_real_path(full.c_str()));
    if (!real)
        return 1;
    const std::string_view resolved(real.get());
    if (resolved.size() <= folder.size() || resolved.substr(0, folder.size()) != folder ||
        !is_separator(resolved[folder.size()]))
        return 1;
    std::FILE *file = platform_fopen_regular(real.get());
    if (file == nullptr)
        return 1;
    char chunk[65536];
    size_t got;
    int rc = 0;
    while (rc == 0 && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        if (!write(user, chunk, got))
            rc = -WRITE_ERROR;
    if (rc == 0 && std::ferror(file)) {
        error_append("Error reading file '%s'", full.c_str());
        rc = -READ_ERROR;
    }
    std::fclose(file);
    return rc;
}
