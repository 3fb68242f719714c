// SHA-512 and SHA-384 (FIPS 180-4, sections 6.4 and 6.5).
#include "digest/digest.h"

#include <cstring>

#include "digest/blocks.h"
#include "digest/byte_order.h"
#include "digest/compress.h"
#include "digest/sse2_lanes.h"

#if defined(__SSE2__)
#define SHA512_VECTOR_SCHEDULE 1
#else
#define SHA512_VECTOR_SCHEDULE 0
#endif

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
// Nested rotations: where a rotation overwrites its operand (x86 without
// BMI2), three side by side need two more copies, and these rounds are
// bound by the number of instructions more than by their chain.
inline uint64_t big_sigma0(uint64_t x) { return rotr64(rotr64(rotr64(x, 5) ^ x, 6) ^ x, 28); }
inline uint64_t big_sigma1(uint64_t x) { return rotr64(rotr64(rotr64(x, 23) ^ x, 4) ^ x, 14); }
// Where rotations do not overwrite their operand (BMI2), the three
// rotations side by side cost no more and shorten the chain.
inline uint64_t big_sigma0_spread(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t big_sigma1_spread(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
inline uint64_t small_sigma0(uint64_t x) { return rotr64(rotr64(x, 7) ^ x, 1) ^ (x >> 7); }
inline uint64_t small_sigma1(uint64_t x) { return rotr64(rotr64(x, 42) ^ x, 19) ^ (x >> 6); }

// One round, with wk the sum of its schedule word and round constant. The
// caller rotates the names of the working variables, so the new 'a' is
// written into the old 'h'. Maj(a, b, c) is ((a^b) & (b^c)) ^ b, and this
// round's a^b is the next round's b^c, so 'bc' carries it over.
// The rounds name the big sigmas through these, so that one body can be
// built with either form.
#define BIG_SIGMA0(x) big_sigma0(x)
#define BIG_SIGMA1(x) big_sigma1(x)

#define ROUND(a, b, c, d, e, f, g, h, wk)                                   \
    do {                                                                    \
        h += (wk) + ch(e, f, g) + BIG_SIGMA1(e);                            \
        d += h;                                                             \
        const uint64_t ab = a ^ b;                                          \
        h += BIG_SIGMA0(a) + ((ab & bc) ^ b);                               \
        bc = ab;                                                            \
    } while (0)

// The schedule word of round t + i: read from the block in the first
// sixteen rounds, then extended in place (w[i] still holds W[t+i-16]).
#define LOAD(i) (w[i] = load_be64(data + 8 * (i)))
#define EXTEND(i) \
    (w[i] += small_sigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + small_sigma0(w[((i) + 1) & 15]))

// Sixteen rounds from round t on, with the ring index i of each a constant;
// word(i) runs before round t + i, wk(i) is its W+K, and after(i) runs
// after it.
#define SIXTEEN_ROUNDS(word, wk, after)                       \
    word(0);  ROUND(a, b, c, d, e, f, g, h, wk(0)); after(0); \
    word(1);  ROUND(h, a, b, c, d, e, f, g, wk(1)); after(1); \
    word(2);  ROUND(g, h, a, b, c, d, e, f, wk(2)); after(2); \
    word(3);  ROUND(f, g, h, a, b, c, d, e, wk(3)); after(3); \
    word(4);  ROUND(e, f, g, h, a, b, c, d, wk(4)); after(4); \
    word(5);  ROUND(d, e, f, g, h, a, b, c, wk(5)); after(5); \
    word(6);  ROUND(c, d, e, f, g, h, a, b, wk(6)); after(6); \
    word(7);  ROUND(b, c, d, e, f, g, h, a, wk(7)); after(7); \
    word(8);  ROUND(a, b, c, d, e, f, g, h, wk(8)); after(8); \
    word(9);  ROUND(h, a, b, c, d, e, f, g, wk(9)); after(9); \
    word(10); ROUND(g, h, a, b, c, d, e, f, wk(10)); after(10); \
    word(11); ROUND(f, g, h, a, b, c, d, e, wk(11)); after(11); \
    word(12); ROUND(e, f, g, h, a, b, c, d, wk(12)); after(12); \
    word(13); ROUND(d, e, f, g, h, a, b, c, wk(13)); after(13); \
    word(14); ROUND(c, d, e, f, g, h, a, b, wk(14)); after(14); \
    word(15); ROUND(b, c, d, e, f, g, h, a, wk(15)); after(15)

#define RING_WK(i) (kRoundConstants[t + (i)] + w[i])
#define NOTHING(i) ((void)0)

}  // namespace

// The schedule in a ring of sixteen words in memory, every word computed
// in the general registers.
// Deliberately unrolled by hand, as in the other bodies of sha1.cpp,
// sha256.cpp and sha512.cpp: with every round written out, each ring index
// and round constant is a constant and the state stays in registers; a loop
// shared by the bodies would index the ring at run time.
void digest_detail::sha512_compress_scalar(uint64_t state[8], const unsigned char *data, size_t blockCount)
{
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; blockCount != 0; --blockCount, data += 128) {
        const uint64_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
        uint64_t w[16];  // W[t-16 .. t-1] as a ring
        uint64_t bc = b ^ c;
        // Sixteen rounds per pass keep every ring index a constant.
        int t = 0;
        SIXTEEN_ROUNDS(LOAD, RING_WK, NOTHING);
        for (t = 16; t < 80; t += 16) {
            SIXTEEN_ROUNDS(EXTEND, RING_WK, NOTHING);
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


#if SHA512_VECTOR_SCHEDULE

namespace {

// sigma0 = rotr 1 ^ rotr 8 ^ shr 7 and sigma1 = rotr 19 ^ rotr 61 ^ shr 6,
// with the right and the left shifts each nested into one chain: SSE2
// shifts overwrite their operand, so every separate shift costs a copy.
inline __m128i lanes_small_sigma0(__m128i x)
{
    __m128i right = _mm_xor_si128(_mm_srli_epi64(x, 1), x);      // x>>1 ^ x
    right = _mm_xor_si128(_mm_srli_epi64(right, 6), x);          // x>>7 ^ x>>6 ^ x
    right = _mm_srli_epi64(right, 1);                            // x>>8 ^ x>>7 ^ x>>1
    const __m128i left = _mm_slli_epi64(_mm_xor_si128(_mm_slli_epi64(x, 7), x), 56);  // x<<63 ^ x<<56
    return _mm_xor_si128(right, left);
}
inline __m128i lanes_small_sigma1(__m128i x)
{
    __m128i right = _mm_xor_si128(_mm_srli_epi64(x, 42), x);     // x>>42 ^ x
    right = _mm_xor_si128(_mm_srli_epi64(right, 13), x);         // x>>55 ^ x>>13 ^ x
    right = _mm_srli_epi64(right, 6);                            // x>>61 ^ x>>19 ^ x>>6
    const __m128i left = _mm_slli_epi64(_mm_xor_si128(_mm_slli_epi64(x, 42), x), 3);  // x<<45 ^ x<<3
    return _mm_xor_si128(right, left);
}

// W[t] and W[t+1] from x0 = W[t-16..t-15], x1 = W[t-14..t-13],
// x4 = W[t-8..t-7], x5 = W[t-6..t-5] and x7 = W[t-2..t-1]. Neither word
// needs the other, so both lanes are finished at once.
inline __m128i next_pair(__m128i x0, __m128i x1, __m128i x4, __m128i x5, __m128i x7)
{
    return _mm_add_epi64(_mm_add_epi64(x0, lanes_small_sigma0(straddle64(x0, x1))),
                         _mm_add_epi64(straddle64(x4, x5), lanes_small_sigma1(x7)));
}

inline void store_wk(uint64_t *at, __m128i words, const uint64_t *constants)
{
    store_lanes(at, _mm_add_epi64(words, _mm_loadu_si128(reinterpret_cast<const __m128i *>(constants))));
}

}  // namespace

// After the odd round of pair p: the pair of words sixteen rounds ahead and
// its W+K into the ring. The eight pairs W[t-16 .. t-1] are named locals,
// so they stay in SSE2 registers; xp is the oldest, and the others are
// the pairs p+1, p+4, p+5 and p+7 of the ring. The empty asm keeps the ring
// of W+K in memory, where the rounds take each word as the operand of an
// addition (not lane by lane out of the registers).
#define PAIR_AHEAD(p, xp, xp1, xp4, xp5, xp7)                                \
    do {                                                                     \
        xp = next_pair(xp, xp1, xp4, xp5, xp7);                              \
        store_wk(wk + 2 * (p), xp, kRoundConstants + t + 16 + 2 * (p));      \
        __asm__("" : : "r"(wk) : "memory");                                  \
    } while (0)

// Sixteen rounds from the ring, each pair of them followed by the pair of
// words sixteen rounds ahead.
#define SIXTEEN_ROUNDS_AHEAD()                                                          \
    ROUND(a, b, c, d, e, f, g, h, wk[0]);  ROUND(h, a, b, c, d, e, f, g, wk[1]);        \
    PAIR_AHEAD(0, x0, x1, x4, x5, x7);                                                  \
    ROUND(g, h, a, b, c, d, e, f, wk[2]);  ROUND(f, g, h, a, b, c, d, e, wk[3]);        \
    PAIR_AHEAD(1, x1, x2, x5, x6, x0);                                                  \
    ROUND(e, f, g, h, a, b, c, d, wk[4]);  ROUND(d, e, f, g, h, a, b, c, wk[5]);        \
    PAIR_AHEAD(2, x2, x3, x6, x7, x1);                                                  \
    ROUND(c, d, e, f, g, h, a, b, wk[6]);  ROUND(b, c, d, e, f, g, h, a, wk[7]);        \
    PAIR_AHEAD(3, x3, x4, x7, x0, x2);                                                  \
    ROUND(a, b, c, d, e, f, g, h, wk[8]);  ROUND(h, a, b, c, d, e, f, g, wk[9]);        \
    PAIR_AHEAD(4, x4, x5, x0, x1, x3);                                                  \
    ROUND(g, h, a, b, c, d, e, f, wk[10]); ROUND(f, g, h, a, b, c, d, e, wk[11]);       \
    PAIR_AHEAD(5, x5, x6, x1, x2, x4);                                                  \
    ROUND(e, f, g, h, a, b, c, d, wk[12]); ROUND(d, e, f, g, h, a, b, c, wk[13]);       \
    PAIR_AHEAD(6, x6, x7, x2, x3, x5);                                                  \
    ROUND(c, d, e, f, g, h, a, b, wk[14]); ROUND(b, c, d, e, f, g, h, a, wk[15]);       \
    PAIR_AHEAD(7, x7, x0, x3, x4, x6)
#define RING(i) (wk[i])

// The vector body takes the big sigmas in the form its build suits.
#undef BIG_SIGMA0
#undef BIG_SIGMA1
#define BIG_SIGMA0(x) (kSpread ? big_sigma0_spread(x) : big_sigma0(x))
#define BIG_SIGMA1(x) (kSpread ? big_sigma1_spread(x) : big_sigma1(x))

namespace {

// On x86 the message schedule runs two words at a time in SSE2 registers,
// beside the rounds in the general registers; the rounds read the sum of
// word and constant from a ring of sixteen.
// Deliberately unrolled by hand, as in the other bodies of sha1.cpp,
// sha256.cpp and sha512.cpp: with every round written out, each ring index
// and round constant is a constant and the state stays in registers; a loop
// shared by the bodies would index the ring at run time.
template <bool kSpread>
ORDEL_ALWAYS_INLINE void sha512_vector_blocks(uint64_t state[8], const unsigned char *data, size_t blockCount)
{
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint64_t wk[16];
    for (; blockCount != 0; --blockCount, data += 128) {
        const uint64_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
        uint64_t bc = b ^ c;
        __m128i x0 = load_be64x2(data), x1 = load_be64x2(data + 16), x2 = load_be64x2(data + 32),
                x3 = load_be64x2(data + 48), x4 = load_be64x2(data + 64), x5 = load_be64x2(data + 80),
                x6 = load_be64x2(data + 96), x7 = load_be64x2(data + 112);
        store_wk(wk, x0, kRoundConstants);
        store_wk(wk + 2, x1, kRoundConstants + 2);
        store_wk(wk + 4, x2, kRoundConstants + 4);
        store_wk(wk + 6, x3, kRoundConstants + 6);
        store_wk(wk + 8, x4, kRoundConstants + 8);
        store_wk(wk + 10, x5, kRoundConstants + 10);
        store_wk(wk + 12, x6, kRoundConstants + 12);
        store_wk(wk + 14, x7, kRoundConstants + 14);
        __asm__("" : : "r"(wk) : "memory");
        int t = 0;
        for (; t < 64; t += 16) {
            SIXTEEN_ROUNDS_AHEAD();
        }
        SIXTEEN_ROUNDS(NOTHING, RING, NOTHING);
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

}  // namespace

void digest_detail::sha512_compress_baseline(uint64_t state[8], const unsigned char *data, size_t blockCount)
{
    sha512_vector_blocks<false>(state, data, blockCount);
}

#if ORDEL_DIGEST_AVX_BMI
// The same code once more for CPUs with AVX and BMI2: three-operand vector
// instructions and rotations without a copy take out many moves.
ORDEL_DIGEST_AVX_BMI_TARGET
void digest_detail::sha512_compress_avx_bmi(uint64_t state[8], const unsigned char *data, size_t blockCount)
{
    sha512_vector_blocks<true>(state, data, blockCount);
}
#endif

#undef RING
#undef SIXTEEN_ROUNDS_AHEAD
#undef PAIR_AHEAD

#else

void digest_detail::sha512_compress_baseline(uint64_t state[8], const unsigned char *data, size_t blockCount)
{
    sha512_compress_scalar(state, data, blockCount);
}

#endif  // SHA512_VECTOR_SCHEDULE

#undef SIXTEEN_ROUNDS
#undef RING_WK
#undef NOTHING
#undef EXTEND
#undef LOAD
#undef ROUND
#undef BIG_SIGMA0
#undef BIG_SIGMA1

// The same dispatch in sha1.cpp, sha256.cpp and sha512.cpp, deliberately:
// each picks its own word size's bodies, and a shared template would hide
// which CPU path a digest takes from the one file that holds them.
void digest_detail::sha512_compress_portable(uint64_t state[8], const unsigned char *data, size_t blockCount)
{
#if ORDEL_DIGEST_AVX_BMI
    if (avx_bmi_in_use()) {
        sha512_compress_avx_bmi(state, data, blockCount);
        return;
    }
#endif
    sha512_compress_baseline(state, data, blockCount);
}

namespace {

void sha512_compress(uint64_t state[8], const unsigned char *data, size_t blockCount)
{
    sha512_compress_portable(state, data, blockCount);
}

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
    update_blocks<Sha512Context, sha512_compress>(ctx, bytes, count);
}

int sha512_final(unsigned char out[64], Sha512Context *ctx)
{
    finish_blocks<Sha512Context, sha512_compress>(ctx, out, 8);
    return 64;
}

int sha384_final(unsigned char out[48], Sha512Context *ctx)
{
    finish_blocks<Sha512Context, sha512_compress>(ctx, out, 6);
    return 48;
}
