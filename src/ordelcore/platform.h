// The few services the system needs from the operating system, one
// implementation per platform (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

// "Linux64", "Win32", ... : what the library was built for.
const char *platform_name();

// Full path of the loaded ordelcore library file into buf (at most size - 1
// bytes and a NUL); returns the full length of the path, 0 if unknown.
int platform_module_path(char *buf, int size);

// fopen for a file name in UTF-8, the system's own text. On Windows the name
// goes through UTF-16, so that names outside the ANSI code page open too; a
// name that is not valid UTF-8 is taken in the ANSI code page as before.
std::FILE *platform_fopen(const char *path, const char *mode);

// The same for reading ("rb"), but only a regular file: a folder, a FIFO, a
// device or a socket gives null at once, without a read and without waiting
// for a writer. The type is checked before the open and again on what was
// opened, so a name swapped in between does not get through.
std::FILE *platform_fopen_regular(const char *path);

// Fills buf with size bytes from the system's random source; false when it
// gave none (the caller then has to do with what it can gather itself).
bool platform_random_bytes(void *buf, std::size_t size);
