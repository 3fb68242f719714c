#include "base/keyed_hash.h"

#include <bit>
#include <chrono>
#include <cstring>

#include "base/platform.h"

namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void absorb(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Words are read little-endian, so the hash is the published one on every
// target.
uint64_t load_word(const unsigned char *p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

uint64_t load_tail(const unsigned char *p, size_t n) {
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i)
        word |= static_cast<uint64_t>(p[i]) << (8 * i);
    return word;
}

HashKey draw_key() {
    HashKey key{};
    if (platform_random_bytes(&key, sizeof key))
        return key;
    int onStack = 0;
    const auto now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k0 = mix64(now ^ reinterpret_cast<uintptr_t>(&onStack));
    key.k1 = mix64(ticks ^ mix64(reinterpret_cast<uintptr_t>(&draw_key)));
    return key;
}

}  // namespace

uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

const HashKey &process_hash_key() {
    static const HashKey key = draw_key();
    return key;
}

uint64_t keyed_hash(const HashKey &key, const void *bytes, size_t n) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
               key.k1 ^ 0x7465646279746573ull};
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        s.absorb(load_word(p + i));
    s.absorb(load_tail(p + i, n - i) | static_cast<uint64_t>(n) << 56);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}
