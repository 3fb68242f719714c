#include "sigcrypto/files.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace ordel::sigcrypto {

void FileBytes::wipe() noexcept {
    if (data_)
        OPENSSL_cleanse(data_.get(), size_);
}

std::string FileBytes::read(const char *path, std::size_t limit) {
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return std::string("cannot open '") + path + "': " + std::strerror(errno);
    struct Closer {
        std::FILE *file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    // One byte past the limit tells a file of the limit's size from a longer one.
    while (size_ <= limit) {
        if (size_ == capacity_) {
            const std::size_t grown = std::min(std::max<std::size_t>(capacity_ * 2, 64 * 1024), limit + 1);
            auto larger = std::make_unique<unsigned char[]>(grown);
            if (size_ != 0)
                std::memcpy(larger.get(), data_.get(), size_);
            wipe();
            data_ = std::move(larger);
            capacity_ = grown;
        }
        const std::size_t got = std::fread(data_.get() + size_, 1, capacity_ - size_, file);
        size_ += got;
        if (got == 0)
            break;
    }
    if (std::ferror(file) != 0)
        return std::string("cannot read '") + path + "'";
    if (size_ > limit)
        return std::string("'") + path + "' is larger than such a file can be (" + std::to_string(limit >> 20) +
               " MiB)";
    return {};
}

bool is_folder(const char *path) noexcept {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::vector<std::string> certificate_files(const char *path, std::string &reason) {
    std::vector<std::string> files;
    std::error_code error;
    std::filesystem::directory_iterator it(path, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path &name = it->path();
        const std::filesystem::path extension = name.extension();
        std::error_code kind;
        if ((extension == ".pem" || extension == ".crt") && it->is_regular_file(kind))
            files.push_back(name.string());
    }
    if (error) {
        reason = std::string("cannot list the folder '") + path + "': " + error.message();
        return {};
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace ordel::sigcrypto
