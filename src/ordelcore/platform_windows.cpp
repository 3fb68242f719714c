// rand_s is declared only on request.
#define _CRT_RAND_S
#include "ordelcore/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <cstdlib>
#include <cstring>

// The width comes from the library's own pointer size, so a 32-bit build reports Win32 on a 64-bit
// system too.
const char *platform_name() {
    return sizeof(void *) == 8 ? "Win64" : "Win32";
}

int platform_module_path(char *buf, int size) {
    // The module that holds this function is the library, whatever program
    // loaded it.
    HMODULE module = nullptr;
    // FROM_ADDRESS makes the third argument an address inside the module instead of a name, hence
    // the cast. UNCHANGED_REFCOUNT takes no reference, so there is nothing to release afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&platform_module_path), &module))
        module = nullptr;
    char path[MAX_PATH + 1];
    DWORD length = module ? GetModuleFileNameA(module, path, MAX_PATH) : 0;
    if (length >= MAX_PATH)  // cut by the system: only the cut part is known
        length = MAX_PATH;
    // The array has MAX_PATH + 1 elements, so this index is in range even for a cut path; a failed
    // lookup leaves length 0 and an empty string.
    path[length] = '\0';
    if (buf && size > 0) {
        // With size 10 and a path of 25 bytes, 9 bytes and a NUL are stored and 25 is returned, so
        // a result of size or more tells the caller that the text was cut.
        const DWORD take = length < static_cast<DWORD>(size - 1) ? length : static_cast<DWORD>(size - 1);
        std::memcpy(buf, path, take);
        buf[take] = '\0';
    }
    return static_cast<int>(length);
}

namespace {

// A file that is not on disk (a console, a printer port, a pipe) or a
// folder or device by its attributes.
bool is_regular(std::FILE *file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

bool attributes_regular(DWORD attributes) {
    // A name whose attributes cannot be read, such as one that does not exist, counts as not
    // regular and is refused before any open.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

std::FILE *open_file(const char *path, const char *mode, bool regularOnly) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) {
        if (regularOnly && !attributes_regular(GetFileAttributesA(path)))
            return nullptr;
        return std::fopen(path, mode);
    }
    wchar_t wideMode[8] = {};
    for (int i = 0; i < 7 && mode[i] != '\0'; ++i)
        wideMode[i] = static_cast<wchar_t>(static_cast<unsigned char>(mode[i]));
    // Most names fit on the stack; the long form of a path may not.
    wchar_t small[MAX_PATH + 1];
    wchar_t *wide = units <= MAX_PATH + 1 ? small
                                          : static_cast<wchar_t *>(std::malloc(sizeof(wchar_t) * units));
    if (wide == nullptr)
        return nullptr;
    std::FILE *file = nullptr;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units) == units &&
        (!regularOnly || attributes_regular(GetFileAttributesW(wide))))
        file = _wfopen(wide, wideMode);
    if (wide != small)
        std::free(wide);
    return file;
}

}  // namespace

std::FILE *platform_fopen(const char *path, const char *mode) {
    return open_file(path, mode, false);
}

std::FILE *platform_fopen_regular(const char *path) {
    std::FILE *file = open_file(path, "rb", true);
    // The attributes were read by name before the open; this looks at what was really opened, so a
    // pipe or console that got past the first check is closed again.
    if (file != nullptr && !is_regular(file)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool platform_random_bytes(void *buf, std::size_t size) {
    auto *p = static_cast<unsigned char *>(buf);
    while (size > 0) {
        unsigned int word = 0;
        if (rand_s(&word) != 0)
            return false;
        // Each word supplies up to four bytes: a request for 10 takes three words, used as 4, 4
        // and 2. On a false return the front of buf may already be overwritten.
        const std::size_t n = size < sizeof word ? size : sizeof word;
        std::memcpy(p, &word, n);
        p += n;
        size -= n;
    }
    return true;
}
