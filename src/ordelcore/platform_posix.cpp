#include "ordelcore/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__GLIBC__)
#include <link.h>
#endif
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // A library opened by a relative name is reported as it was named.
    if (name[0] && name[0] != '/' && realpath(name, resolved))
        return copy_path(buf, size, resolved);
    return copy_path(buf, size, name);
}

std::FILE *platform_fopen(const char *path, const char *mode) {
    return std::fopen(path, mode);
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
