#include "signed_output.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "keys.h"

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace ordelsig_cli {

namespace {

#ifdef _WIN32
std::wstring wide(const std::string &utf8) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(units > 0 ? static_cast<size_t>(units) : 1, L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), units);
    w.resize(std::char_traits<wchar_t>::length(w.c_str()));
    return w;
}
int create_exclusive(const std::string &path) {
    return _wopen(wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int write_some(int fd, const char *bytes, size_t count) {
    return _write(fd, bytes, static_cast<unsigned>(count > 0x40000000u ? 0x40000000u : count));
}
bool sync_and_close(int fd) {
    const bool synced = _commit(fd) == 0;
    return _close(fd) == 0 && synced;
}
void remove_file(const std::string &path) { _wunlink(wide(path).c_str()); }
bool replace_file(const std::string &from, const std::string &to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
constexpr const char *SEPARATORS = "/\\";
#else
int create_exclusive(const std::string &path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // the umask applies
}
ssize_t write_some(int fd, const char *bytes, size_t count) { return write(fd, bytes, count); }
bool sync_and_close(int fd) {
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}
void remove_file(const std::string &path) { unlink(path.c_str()); }
bool replace_file(const std::string &from, const std::string &to) { return rename(from.c_str(), to.c_str()) == 0; }
constexpr const char *SEPARATORS = "/";
#endif

// A name beside the target that no one else is likely to pick: the open
// is exclusive all the same, and a taken name is tried again.
std::string temporary_name(const std::string &target, std::mt19937_64 &random) {
    const size_t slash = target.find_last_of(SEPARATORS);
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
    return folder + "." + base + suffix + ".tmp";
}

struct Sink {
    int fd;
    long long bytes = 0;
    int error = 0;  // errno of a failed write
};

int write_all(void *user, const char *bytes, size_t count) {
    auto *sink = static_cast<Sink *>(user);
    sink->bytes += static_cast<long long>(count);
    while (count > 0) {
        const auto n = write_some(sink->fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink->error = n < 0 ? errno : ENOSPC;
            return 1;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

bool write_signed_output(ORDSIG_Document *doc, int sig, int ref, const char *path, long long *bytes,
                         std::string *error) {
    const std::string target = path;
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_name(target, random);
        fd = create_exclusive(temporary);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = "cannot create a file beside '" + target + "': " + std::strerror(errno);
        return false;
    }
    Sink sink{fd};
    // The library hands the bytes over only for a signature it verified on
    // this handle, and fails when they no longer hash to the digest.
    const int rc = ORDSIG_WriteSignedData(doc, sig, ref, write_all, &sink);
    const std::string reason = rc < 0 ? last_error() : "";
    const bool closed = sync_and_close(fd);
    if (rc < 0 || !closed || !replace_file(temporary, target)) {
        const int why = errno;
        remove_file(temporary);
        if (sink.error != 0)
            *error = "cannot write '" + temporary + "': " + std::strerror(sink.error);
        else if (rc < 0)
            *error = reason;
        else
            *error = "cannot write '" + target + "': " + std::strerror(why);
        return false;
    }
    *bytes = sink.bytes;
    return true;
}

}  // namespace ordelsig_cli
