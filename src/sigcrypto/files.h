// The caller's files: read whole under a size limit, and the certificate
// files of a folder.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ordel::sigcrypto {

// Keys and certificates are small; the limits bound what a wrong path (a
// device, a huge file) can make the caller spend. CA bundles and CRLs of
// real CAs are larger.
inline constexpr std::size_t kMaxKeyFile = std::size_t{1} << 20;
inline constexpr std::size_t kMaxBundleFile = std::size_t{32} << 20;

// The bytes of one file, wiped when they go: a file may hold an HMAC key,
// and growing leaves no copy of it behind either.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { wipe(); }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    // "" when read, else the reason (naming the file). Throws std::bad_alloc.
    [[nodiscard]] std::string read(const char *path, std::size_t limit);
    [[nodiscard]] std::span<const unsigned char> bytes() const noexcept { return {data_.get(), size_}; }

private:
    void wipe() noexcept;

    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Whether the path names a folder (false for a file, or when it cannot be
// read: reading it as a file then says why).
[[nodiscard]] bool is_folder(const char *path) noexcept;

// The *.pem and *.crt files of a folder (not of its subfolders), in name
// order; "" in `reason` when the folder could be listed.
[[nodiscard]] std::vector<std::string> certificate_files(const char *path, std::string &reason);

} // namespace ordel::sigcrypto
