// SHA-512 and SHA-384 (FIPS 180-4, sections 6.4 and 6.5).
#include "digest/digest.h"

#include <cstring>

#include "digest/byte_order.h"

using namespace digest_detail;

namespace {

constexpr uint64_t kRoundConstants[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

constexpr uint64_t kSha512Initial[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

constexpr uint64_t kSha384Initial[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
};

inline uint64_t ch(uint64_t x, uint64_t y, uint64_t z) { return z ^ (x & (y ^ z)); }
// Nested rotations need fewer spare registers than independent ones.
inline uint64_t big_sigma0(uint64_t x) { return rotr64(rotr64(rotr64(x, 5) ^ x, 6) ^ x, 28); }
inline uint64_t big_sigma1(uint64_t x) { return rotr64(rotr64(rotr64(x, 23) ^ x, 4) ^ x, 14); }
inline uint64_t small_sigma0(uint64_t x) { return rotr64(rotr64(x, 7) ^ x, 1) ^ (x >> 7); }
inline uint64_t small_sigma1(uint64_t x) { return rotr64(rotr64(x, 42) ^ x, 19) ^ (x >> 6); }

// Round t + i, with i the round's place in the ring of sixteen schedule
// words. The caller rotates the names of the working variables, so the new
// 'a' is written into the old 'h'. Maj(a, b, c) is ((a^b) & (b^c)) ^ b, and
// this round's a^b is the next round's b^c, so 'bc' carries it over.
#define ROUND(a, b, c, d, e, f, g, h, i)                                    \
    do {                                                                    \
        h += kRoundConstants[t + i] + w[i] + ch(e, f, g) + big_sigma1(e);   \
        d += h;                                                             \
        const uint64_t ab = a ^ b;                                          \
        h += big_sigma0(a) + ((ab & bc) ^ b);                               \
        bc = ab;                                                            \
    } while (0)

// The schedule word of round t + i: read from the block in the first
// sixteen rounds, then extended in place (w[i] still holds W[t+i-16]).
#define LOAD(i) (w[i] = load_be64(data + 8 * (i)))
#define EXTEND(i) \
    (w[i] += small_sigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + small_sigma0(w[((i) + 1) & 15]))

#define SIXTEEN_ROUNDS(word)                       \
    word(0);  ROUND(a, b, c, d, e, f, g, h, 0);    \
    word(1);  ROUND(h, a, b, c, d, e, f, g, 1);    \
    word(2);  ROUND(g, h, a, b, c, d, e, f, 2);    \
    word(3);  ROUND(f, g, h, a, b, c, d, e, 3);    \
    word(4);  ROUND(e, f, g, h, a, b, c, d, 4);    \
    word(5);  ROUND(d, e, f, g, h, a, b, c, 5);    \
    word(6);  ROUND(c, d, e, f, g, h, a, b, 6);    \
    word(7);  ROUND(b, c, d, e, f, g, h, a, 7);    \
    word(8);  ROUND(a, b, c, d, e, f, g, h, 8);    \
    word(9);  ROUND(h, a, b, c, d, e, f, g, 9);    \
    word(10); ROUND(g, h, a, b, c, d, e, f, 10);   \
    word(11); ROUND(f, g, h, a, b, c, d, e, 11);   \
    word(12); ROUND(e, f, g, h, a, b, c, d, 12);   \
    word(13); ROUND(d, e, f, g, h, a, b, c, 13);   \
    word(14); ROUND(c, d, e, f, g, h, a, b, 14);   \
    word(15); ROUND(b, c, d, e, f, g, h, a, 15)

void sha512_compress(uint64_t state[8], const unsigned char *data, size_t blockCount)
{
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; blockCount != 0; --blockCount, data += 128) {
        const uint64_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
        uint64_t w[16];  // W[t-16 .. t-1] as a ring
        uint64_t bc = b ^ c;
        // Sixteen rounds per pass keep every ring index a constant.
        int t = 0;
        SIXTEEN_ROUNDS(LOAD);
        for (t = 16; t < 80; t += 16) {
            SIXTEEN_ROUNDS(EXTEND);
        }
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
        f += f0;
        g += g0;
        h += h0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
    state[5] = f;
    state[6] = g;
    state[7] = h;
}

#undef SIXTEEN_ROUNDS
#undef EXTEND
#undef LOAD
#undef ROUND

}  // namespace

void sha512_init(Sha512Context *ctx)
{
    std::memcpy(ctx->state, kSha512Initial, sizeof ctx->state);
    ctx->countLow = 0;
    ctx->countHigh = 0;
}

void sha384_init(Sha512Context *ctx)
{
    std::memcpy(ctx->state, kSha384Initial, sizeof ctx->state);
    ctx->countLow = 0;
    ctx->countHigh = 0;
}

void sha512_update(Sha512Context *ctx, const void *bytes, uint32_t count)
{
    if (count == 0)
        return;  // bytes may be null then
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    const uint32_t buffered = static_cast<uint32_t>((ctx->countLow >> 3) & 127);

    const uint64_t low = ctx->countLow + (uint64_t(count) << 3);
    if (low < ctx->countLow)
        ++ctx->countHigh;
    ctx->countLow = low;

    uint32_t rest = count;
    if (buffered != 0) {
        const uint32_t room = 128 - buffered;
        if (rest < room) {
            std::memcpy(ctx->block + buffered, in, rest);
            return;
        }
        std::memcpy(ctx->block + buffered, in, room);
        sha512_compress(ctx->state, ctx->block, 1);
        in += room;
        rest -= room;
    }
    // Whole blocks are hashed where they lie; copying them through the
    // block buffer first would give the same digest at a higher cost.
    if (rest >= 128) {
        sha512_compress(ctx->state, in, rest / 128);
        in += rest & ~uint32_t(127);
        rest &= 127;
    }
    if (rest != 0)
        std::memcpy(ctx->block, in, rest);
}

int sha512_final(unsigned char out[64], Sha512Context *ctx)
{
    const uint32_t buffered = static_cast<uint32_t>((ctx->countLow >> 3) & 127);
    ctx->block[buffered] = 0x80;
    if (buffered < 112) {
        std::memset(ctx->block + buffered + 1, 0, 111 - buffered);
    } else {
        std::memset(ctx->block + buffered + 1, 0, 127 - buffered);
        sha512_compress(ctx->state, ctx->block, 1);
        std::memset(ctx->block, 0, 112);
    }
    store_be64(ctx->block + 112, ctx->countHigh);
    store_be64(ctx->block + 120, ctx->countLow);
    sha512_compress(ctx->state, ctx->block, 1);
    for (int i = 0; i < 8; ++i)
        store_be64(out + 8 * i, ctx->state[i]);
    wipe(ctx, sizeof *ctx);
    return 64;
}

int sha384_final(unsigned char out[48], Sha512Context *ctx)
{
    unsigned char full[64];
    sha512_final(full, ctx);
    std::memcpy(out, full, 48);
    wipe(full, sizeof full);
    return 48;
}
