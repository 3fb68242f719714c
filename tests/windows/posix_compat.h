// Scratch-folder calls of POSIX that the tests use, for the Windows builds
// (force-included into the test sources there).
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// A new folder named after the template, whose last six 'X' are replaced.
inline char *mkdtemp(char *pattern) {
    const size_t size = strlen(pattern) + 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char *tail = pattern + size - 7;
        memcpy(tail, "XXXXXX", 6);
        if (_mktemp_s(pattern, size) != 0)
            return nullptr;
        if (_mkdir(pattern) == 0)
            return pattern;
    }
    return nullptr;
}

// Permissions do not exist there; the folder is made.
inline int mkdir(const char *path, int /*mode*/) { return _mkdir(path); }
#endif
