// gen_docs KIND AMOUNT FILE: writes one benchmark document (see gen_docs.h).
// KIND is record, attributes, text or deep; AMOUNT is the size in bytes for
// the first three and the nesting depth for deep, with an optional decimal
// suffix k, M or G (10^3, 10^6, 10^9).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gen_docs.h"

namespace {

bool parse_amount(const char *text, uint64_t *amount) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return false;
    uint64_t scale = 1;
    if (*end == 'k' || *end == 'K') scale = 1000, ++end;
    else if (*end == 'M') scale = 1000000, ++end;
    else if (*end == 'G') scale = 1000000000, ++end;
    if (*end != '\0')
        return false;
    *amount = n * scale;
    return true;
}

struct FileCloser {
    void operator()(FILE *f) const noexcept { std::fclose(f); }
};

}  // namespace

int main(int argc, char **argv) {
    benchgen::Kind kind;
    uint64_t amount = 0;
    if (argc != 4 || !benchgen::parse_kind(argv[1], &kind) || !parse_amount(argv[2], &amount)) {
        std::fprintf(stderr, "usage: gen_docs record|attributes|text|deep SIZE|DEPTH FILE\n");
        return 2;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(argv[3], "wb"));
    if (!file) {
        std::fprintf(stderr, "gen_docs: cannot create %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    bool ok = true;
    auto write = [&](std::string_view piece) {
        if (ok && std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size())
            ok = false;
    };
    benchgen::generate(kind, amount, write);
    if (std::fflush(file.get()) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "gen_docs: write to %s failed\n", argv[3]);
        return 1;
    }
    return 0;
}
