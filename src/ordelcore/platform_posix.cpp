#include "ordelcore/platform.h"

#include <dlfcn.h>
#if defined(__GLIBC__)
#include <link.h>
#endif
#include <unistd.h>

#include <climits>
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
