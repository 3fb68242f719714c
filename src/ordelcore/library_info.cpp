#include <climits>
#include <cstring>

#include "ordelcore.h"
#include "base/last_error.h"
#include "ordelcore/errors.h"
#include "base/platform.h"

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

namespace {

constexpr char kCompileTime[] = __DATE__ " " __TIME__;
// Eleven characters of date, a space and eight of time make 20; sizeof also counts the NUL.
static_assert(sizeof kCompileTime - 1 == 20);

int copy_fixed(char *output, int capacity, const char *text) {
    return copy_text(output, capacity, text, static_cast<int>(std::strlen(text)));
}

bool is_surrogate(ORDEL_WCHAR16 unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

}  // namespace

extern "C" ORDEL_API int ORDEL_CALL ORDEL_Gen_Version(void) {
    return ORDEL_VERSION;
}

extern "C" ORDEL_API int ORDEL_CALL ORDEL_Gen_CompileTime(char *output, int capacity) {
    error_clear();
    return copy_fixed(output, capacity, kCompileTime);
}

extern "C" ORDEL_API int ORDEL_CALL ORDEL_Gen_Platform(char *output, int capacity) {
    error_clear();
    return copy_fixed(output, capacity, platform_name());
}

extern "C" ORDEL_API int ORDEL_CALL ORDEL_Gen_ModuleName(char *output, int capacity, int /*reserved*/) {
    error_clear();
    char path[PATH_MAX + 1];
    const int length = platform_module_path(path, sizeof path);
    if (output && capacity > 0) {
        // Only the first PATH_MAX characters of a longer path are known.
        int take = length < capacity ? length : capacity;
        if (take > PATH_MAX)
            take = PATH_MAX;
        std::memcpy(output, path, static_cast<std::size_t>(take));
        output[take] = '\0';
    }
    // The full length, even when less was copied: a path of 30 characters with capacity 10 stores
    // 10 and returns 30, where copy_text would return 10.
    return length;
}

extern "C" ORDEL_API int ORDEL_CALL ORDEL_Utf8FromWide(char *output, int capacity, const ORDEL_WCHAR16 *wide) {
    if (!wide || wide[0] == 0) {
        if (output)
            output[0] = '\0';
        return 0;
    }
    // Each unit is encoded on its own, so a surrogate (half of a character
    // outside the Basic Multilingual Plane) cannot be converted.
    long long needed = 0;
    for (const ORDEL_WCHAR16 *unit = wide; *unit; ++unit) {
        if (is_surrogate(*unit))
            return -ENCODING_ERROR;
        needed += *unit < 0x80 ? 1 : *unit < 0x800 ? 2 : 3;
        // Checked after each unit, so the total passes INT_MAX by at most 3 and the casts to int
        // below keep the value.
        if (needed > INT_MAX)
            return -ENCODING_ERROR;
    }
    if (!output || capacity <= 0)
        return static_cast<int>(needed);
    // No partial text is written; needed leaves out the NUL, so output must hold needed + 1 bytes.
    if (capacity < needed)
        return -SHORT_BUF_ERROR;
    auto *out = reinterpret_cast<unsigned char *>(output);
    for (const ORDEL_WCHAR16 *unit = wide; *unit; ++unit) {
        // The unit 0x20AC, for example, is above 0x7FF and becomes the three bytes E2 82 AC.
        const unsigned c = *unit;
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *out = '\0';
    return static_cast<int>(needed);
}
