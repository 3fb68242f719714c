#include "base/platform.h"

#include "base/memory.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__GLIBC__)
#include <link.h>
#endif
#include <time.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

const char *platform_name() {
#if defined(__linux__)
    return sizeof(void *) == 8 ? "Linux64" : "Linux32";
#elif defined(__APPLE__)
    return sizeof(void *) == 8 ? "macOS64" : "macOS32";
#else
    return sizeof(void *) == 8 ? "Posix64" : "Posix32";
#endif
}

namespace {

int copy_path(char *buf, int size, const char *path) {
    const std::size_t length = std::strlen(path);
    if (buf && size > 0) {
        const std::size_t take = length < static_cast<std::size_t>(size - 1) ? length : static_cast<std::size_t>(size - 1);
        std::memcpy(buf, path, take);
        buf[take] = '\0';
    }
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

}  // namespace

int platform_module_path(char *buf, int size) {
    // Any function of the library names the file it was loaded from.
    Dl_info info;
    char resolved[PATH_MAX + 1];
#if defined(__GLIBC__)
    link_map *map = nullptr;
    if (!dladdr1(reinterpret_cast<void *>(&platform_module_path), &info,
                 reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP))
        return copy_path(buf, size, "");
    // Linked into the program itself: the loader knows it only by an empty
    // name (or argv[0]), the kernel by its full path.
    if (!map || !map->l_name || !map->l_name[0]) {
        const ssize_t n = readlink("/proc/self/exe", resolved, PATH_MAX);
        if (n > 0) {
            resolved[n] = '\0';
            return copy_path(buf, size, resolved);
        }
    }
#else
    if (!dladdr(reinterpret_cast<void *>(&platform_module_path), &info))
        return copy_path(buf, size, "");
#endif
    const char *name = info.dli_fname ? info.dli_fname : "";
    // The loader reports the name it opened, perhaps relative or through the
    // program's run path (bin/../lib/...): its folder is given by its
    // normalized full path, the file by the name it was loaded as (the
    // soname link, as callers have always seen it).
    const std::string loaded(name);
    const size_t slash = loaded.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : loaded.substr(0, slash);
    if (name[0] && realpath(folder.c_str(), resolved)) {
        std::string full(resolved);
        if (full.back() != '/')
            full += '/';
        full += loaded.substr(slash == std::string::npos ? 0 : slash + 1);
        return copy_path(buf, size, full.c_str());
    }
    return copy_path(buf, size, name);
}

std::FILE *platform_fopen(const char *path, const char *mode) {
    return std::fopen(path, mode);
}

// ---- the output file of C14N_File2File --------------------------------------

namespace {

char *copy_string(const char *s, size_t n) {
    char *copy = static_cast<char *>(ordel_malloc(n + 1));
    if (copy != nullptr) {
        std::memcpy(copy, s, n);
        copy[n] = '\0';
    }
    return copy;
}

void free_names(OutputFile *out) {
    ordel_free(out->tempPath);
    ordel_free(out->finalPath);
    out->tempPath = out->finalPath = nullptr;
}

// A new file in the folder of finalPath, created with O_EXCL so that it can
// be no other file; the mode is what fopen would give a new file (0666 less
// the umask) or, over an existing file, that file's permissions. The file
// descriptor, -1 when no file can be made, -2 without memory.
int create_beside(OutputFile *out, const struct stat *existing) {
    const char *slash = std::strrchr(out->finalPath, '/');
    const size_t folder = slash != nullptr ? static_cast<size_t>(slash - out->finalPath) + 1 : 0;
    constexpr char NAME[] = ".ordelcore-XXXXXXXXXXXXXXXX.tmp";
    char *temp = static_cast<char *>(ordel_malloc(folder + sizeof NAME));
    if (temp == nullptr)
        return -2;
    std::memcpy(temp, out->finalPath, folder);
    static std::atomic<unsigned> counter{0};
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                    (static_cast<uint64_t>(getpid()) << 40) ^ reinterpret_cast<uintptr_t>(temp);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // splitmix64 over the seed and a counter: a different name each try.
        uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
        std::snprintf(temp + folder, sizeof NAME, ".ordelcore-%016llx.tmp", static_cast<unsigned long long>(x));
        const int fd = open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (existing != nullptr)
                (void)fchmod(fd, existing->st_mode & 07777);
            out->tempPath = temp;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    ordel_free(temp);
    return -1;
}

}  // namespace

int output_open(OutputFile *out, const char *path, std::FILE *input) {
    *out = OutputFile{};
    struct stat target {};
    const bool exists = stat(path, &target) == 0;
    struct stat in {};
    if (exists && input != nullptr && fstat(fileno(input), &in) == 0 && in.st_dev == target.st_dev &&
        in.st_ino == target.st_ino)
        return OUTPUT_IS_INPUT;
    if (exists && !S_ISREG(target.st_mode)) {
        out->file = std::fopen(path, "wb");
        return out->file != nullptr ? OUTPUT_OPENED : OUTPUT_FAILED;
    }
    // Through a symbolic link fopen would write the file it names: so is the
    // new file moved over that one, not over the link.
    struct stat link {};
    char resolved[PATH_MAX + 1];
    const char *name = path;
    if (exists && lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && realpath(path, resolved) != nullptr)
        name = resolved;
    out->finalPath = copy_string(name, std::strlen(name));
    if (out->finalPath == nullptr)
        return OUTPUT_NO_MEMORY;
    const int fd = create_beside(out, exists ? &target : nullptr);
    if (fd == -2) {
        free_names(out);
        return OUTPUT_NO_MEMORY;
    }
    if (fd >= 0 && (out->file = fdopen(fd, "wb")) == nullptr) {
        close(fd);
        unlink(out->tempPath);
    }
    if (out->file == nullptr) {
        free_names(out);
        return OUTPUT_FAILED;
    }
    return OUTPUT_OPENED;
}

bool output_commit(OutputFile *out) {
    const bool ok = out->tempPath == nullptr || rename(out->tempPath, out->finalPath) == 0;
    if (!ok)
        unlink(out->tempPath);
    free_names(out);
    return ok;
}

void output_discard(OutputFile *out) {
    if (out->tempPath != nullptr)
        unlink(out->tempPath);
    free_names(out);
}

bool output_truncate(std::FILE *file, long long offset) {
    return std::fflush(file) == 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           ftruncate(fileno(file), static_cast<off_t>(offset)) == 0;
}

std::FILE *platform_fopen_regular(const char *path) {
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    // O_NONBLOCK: should a FIFO take the name's place after the stat, its
    // open returns at once instead of waiting for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE *file = fdopen(fd, "rb");
    if (file == nullptr)
        close(fd);
    return file;
}

bool platform_is_folder(const char *path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

char *platform_real_path(const char *path) {
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return nullptr;
    const size_t n = std::strlen(resolved) + 1;
    char *copy = static_cast<char *>(ordel_malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, resolved, n);
    std::free(resolved);
    return copy;
}

bool platform_file_identity(std::FILE *file, FileIdentity *out) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0)
        return false;
    out->regular = S_ISREG(status.st_mode);
    out->device = static_cast<unsigned long long>(status.st_dev);
    out->index = static_cast<unsigned long long>(status.st_ino);
    out->size = static_cast<long long>(status.st_size);
    out->modified = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    return true;
}

bool platform_random_bytes(void *buf, std::size_t size) {
    // getentropy takes at most 256 bytes a call and reads no file.
    auto *p = static_cast<unsigned char *>(buf);
    while (size > 0) {
        const std::size_t n = size < 256 ? size : 256;
        if (getentropy(p, n) != 0)
            return false;
        p += n;
        size -= n;
    }
    return true;
}
