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

// The output file of C14N_File2File. A regular file, or a name that does not
// exist yet, is written to a new file beside it (same folder, a name no other
// file has) and moved over the name only by output_commit, so that a failed
// run leaves the earlier file as it was. Anything else (a device, a FIFO) is
// written directly.
struct OutputFile {
    std::FILE *file = nullptr;
    char *tempPath = nullptr;   // the file written, while it is a temporary one
    char *finalPath = nullptr;  // the name it is moved to (a link resolved)
};

enum : int {
    OUTPUT_OPENED = 0,
    OUTPUT_FAILED = 1,         // cannot be created
    OUTPUT_IS_INPUT = 2,       // names the file open as input, by identity
    OUTPUT_NO_MEMORY = 3,
};

// Opens the output for path; input is the open input file, compared by
// device and file number. Nothing is created or truncated unless the result
// is OUTPUT_OPENED.
[[nodiscard]] int output_open(OutputFile *out, const char *path, std::FILE *input);
// Moves a temporary file over its name (the file must be closed); true also
// for a direct output. Frees the names.
[[nodiscard]] bool output_commit(OutputFile *out);
// Removes a temporary file (closed) and frees the names.
void output_discard(OutputFile *out);
// Drops everything written to a temporary output after offset, and goes on
// writing there.
[[nodiscard]] bool output_truncate(std::FILE *file, long long offset);
// The same for reading ("rb"), but only a regular file: a folder, a FIFO, a
// device or a socket gives null at once, without a read and without waiting
// for a writer. The type is checked before the open and again on what was
// opened, so a name swapped in between does not get through.
std::FILE *platform_fopen_regular(const char *path);

// What says that an open file is still the one read before: its kind, its
// identity on the system and its size and modification time.
struct FileIdentity {
    bool regular = false;
    unsigned long long device = 0;
    unsigned long long index = 0;
    long long size = 0;
    long long modified = 0;  // in the system's own unit
    bool operator==(const FileIdentity &) const = default;
};
// false when the system cannot tell.
[[nodiscard]] bool platform_file_identity(std::FILE *file, FileIdentity *out);

// Whether path names an existing folder.
[[nodiscard]] bool platform_is_folder(const char *path);

// The absolute name of an existing file or folder with every symbolic link
// resolved, from ordel_malloc (the caller frees it), or null.
[[nodiscard]] char *platform_real_path(const char *path);

// Fills buf with size bytes from the system's random source; false when it
// gave none (the caller then has to do with what it can gather itself).
bool platform_random_bytes(void *buf, std::size_t size);
