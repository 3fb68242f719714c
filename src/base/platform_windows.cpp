// rand_s is declared only on request.
#define _CRT_RAND_S
#include "base/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"

const char *platform_name() {
    return sizeof(void *) == 8 ? "Win64" : "Win32";
}

int platform_module_path(char *buf, int size) {
    // The module that holds this function is the library, whatever program
    // loaded it.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&platform_module_path), &module))
        module = nullptr;
    char path[MAX_PATH + 1];
    DWORD length = module ? GetModuleFileNameA(module, path, MAX_PATH) : 0;
    if (length >= MAX_PATH)  // cut by the system: only the cut part is known
        length = MAX_PATH;
    path[length] = '\0';
    if (buf && size > 0) {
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
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// Names are UTF-8; one that is not is taken in the ANSI code page, as the
// C library would.
bool is_utf8_name(const char *path) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0) > 0;
}

// The UTF-16 form of a UTF-8 name (ordel_malloc), or null.
wchar_t *wide_name(const char *path) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0)
        return nullptr;
    wchar_t *wide = static_cast<wchar_t *>(ordel_malloc(sizeof(wchar_t) * static_cast<size_t>(units)));
    if (wide != nullptr && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units) != units) {
        ordel_free(wide);
        wide = nullptr;
    }
    return wide;
}

std::FILE *open_file(const char *path, const char *mode, bool regularOnly) {
    if (!is_utf8_name(path)) {
        if (regularOnly && !attributes_regular(GetFileAttributesA(path)))
            return nullptr;
        return std::fopen(path, mode);
    }
    wchar_t wideMode[8] = {};
    for (int i = 0; i < 7 && mode[i] != '\0'; ++i)
        wideMode[i] = static_cast<wchar_t>(static_cast<unsigned char>(mode[i]));
    // Most names fit on the stack, so opening a file needs no memory of
    // the heap; the long form of a path may not.
    wchar_t small[MAX_PATH + 1];
    wchar_t *wide = small;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, small, MAX_PATH + 1) <= 0 &&
        (wide = wide_name(path)) == nullptr)
        return nullptr;
    std::FILE *file = nullptr;
    if (!regularOnly || attributes_regular(GetFileAttributesW(wide)))
        file = _wfopen(wide, wideMode);
    if (wide != small)
        ordel_free(wide);
    return file;
}

}  // namespace

std::FILE *platform_fopen(const char *path, const char *mode) {
    return open_file(path, mode, false);
}

std::FILE *platform_fopen_regular(const char *path) {
    std::FILE *file = open_file(path, "rb", true);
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
        const std::size_t n = size < sizeof word ? size : sizeof word;
        std::memcpy(p, &word, n);
        p += n;
        size -= n;
    }
    return true;
}

// ---- the output file of C14N_File2File --------------------------------------

namespace {

void free_names(OutputFile *out) {
    ordel_free(out->tempPath);
    ordel_free(out->finalPath);
    out->tempPath = out->finalPath = nullptr;
}

// The volume serial number and file index that name a file, through a
// handle opened for no access.
bool identity_of(HANDLE h, BY_HANDLE_FILE_INFORMATION *info) {
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info) != 0;
}

}  // namespace

bool platform_is_folder(const char *path) {
    wchar_t *wide = wide_name(path);
    if (wide == nullptr)
        return false;
    const DWORD attributes = GetFileAttributesW(wide);
    ordel_free(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

char *platform_real_path(const char *path) {
    wchar_t *wide = wide_name(path);
    if (wide == nullptr)
        return nullptr;
    const HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ordel_free(wide);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    char *result = nullptr;
    const DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, VOLUME_NAME_DOS);
    wchar_t *full = n > 0 ? static_cast<wchar_t *>(ordel_malloc(sizeof(wchar_t) * (n + 1))) : nullptr;
    if (full != nullptr && GetFinalPathNameByHandleW(h, full, n + 1, VOLUME_NAME_DOS) > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, full, -1, nullptr, 0, nullptr, nullptr);
        result = bytes > 0 ? static_cast<char *>(ordel_malloc(static_cast<size_t>(bytes))) : nullptr;
        if (result != nullptr && WideCharToMultiByte(CP_UTF8, 0, full, -1, result, bytes, nullptr, nullptr) <= 0) {
            ordel_free(result);
            result = nullptr;
        }
    }
    ordel_free(full);
    CloseHandle(h);
    return result;
}

bool platform_file_identity(std::FILE *file, FileIdentity *out) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info;
    if (!identity_of(h, &info))
        return false;
    out->regular = GetFileType(h) == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    out->device = info.dwVolumeSerialNumber;
    out->index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out->size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    out->modified = static_cast<long long>((static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                           info.ftLastWriteTime.dwLowDateTime);
    return true;
}

int output_open(OutputFile *out, const char *path, std::FILE *input) {
    *out = OutputFile{};
    if (!is_utf8_name(path)) {
        // An ANSI name is written directly, as before there were temporary
        // files: their names are made and moved as UTF-16.
        out->file = platform_fopen(path, "wb");
        return out->file != nullptr ? OUTPUT_OPENED : OUTPUT_FAILED;
    }
    wchar_t *wide = wide_name(path);
    if (wide == nullptr)
        return OUTPUT_NO_MEMORY;
    HANDLE target = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool exists = target != INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION t{}, in{};
    const bool known = identity_of(target, &t);
    const DWORD type = exists ? GetFileType(target) : FILE_TYPE_DISK;
    if (exists)
        CloseHandle(target);
    if (known && input != nullptr &&
        identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input))), &in) &&
        in.dwVolumeSerialNumber == t.dwVolumeSerialNumber && in.nFileIndexHigh == t.nFileIndexHigh &&
        in.nFileIndexLow == t.nFileIndexLow) {
        ordel_free(wide);
        return OUTPUT_IS_INPUT;
    }
    if (type != FILE_TYPE_DISK || (known && (t.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        ordel_free(wide);
        out->file = platform_fopen(path, "wb");
        return out->file != nullptr ? OUTPUT_OPENED : OUTPUT_FAILED;
    }
    ordel_free(wide);
    const size_t n = std::strlen(path);
    size_t folder = 0;
    for (size_t i = 0; i < n; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            folder = i + 1;
    constexpr char NAME[] = ".ordelcore-XXXXXXXXXXXXXXXX.tmp";
    out->finalPath = static_cast<char *>(ordel_malloc(n + 1));
    out->tempPath = static_cast<char *>(ordel_malloc(folder + sizeof NAME));
    if (out->finalPath == nullptr || out->tempPath == nullptr) {
        free_names(out);
        return OUTPUT_NO_MEMORY;
    }
    std::memcpy(out->finalPath, path, n + 1);
    std::memcpy(out->tempPath, path, folder);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    static volatile LONG counter = 0;
    const unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) ^
                                    (static_cast<unsigned long long>(GetCurrentProcessId()) << 40);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long x = seed + 0x9E3779B97F4A7C15ull * static_cast<unsigned long long>(InterlockedIncrement(&counter));
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
        std::snprintf(out->tempPath + folder, sizeof NAME, ".ordelcore-%016llx.tmp", x);
        wchar_t *temp = wide_name(out->tempPath);
        if (temp == nullptr)
            break;
        // CREATE_NEW: the name is no other file's.
        HANDLE h = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        ordel_free(temp);
        if (h != INVALID_HANDLE_VALUE) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
            } else if ((out->file = _fdopen(fd, "wb")) == nullptr) {
                _close(fd);
            }
            if (out->file != nullptr)
                return OUTPUT_OPENED;
            output_discard(out);
            return OUTPUT_FAILED;
        }
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    free_names(out);
    return OUTPUT_FAILED;
}

bool output_commit(OutputFile *out) {
    bool ok = true;
    if (out->tempPath != nullptr) {
        wchar_t *from = wide_name(out->tempPath);
        wchar_t *to = wide_name(out->finalPath);
        ok = from != nullptr && to != nullptr && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
        if (!ok && from != nullptr)
            DeleteFileW(from);
        ordel_free(from);
        ordel_free(to);
    }
    free_names(out);
    return ok;
}

void output_discard(OutputFile *out) {
    if (out->tempPath != nullptr) {
        if (wchar_t *temp = wide_name(out->tempPath)) {
            DeleteFileW(temp);
            ordel_free(temp);
        }
    }
    free_names(out);
}

bool output_truncate(std::FILE *file, long long offset) {
    return std::fflush(file) == 0 && _fseeki64(file, offset, SEEK_SET) == 0 && _chsize_s(_fileno(file), offset) == 0;
}
