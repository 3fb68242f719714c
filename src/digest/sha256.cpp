// SHA-256 (FIPS 180-4, section 6.2).
#include "digest/digest.h"


#include "digest/blocks.h"
#include "digest/byte_order.h"
#include "digest/compress.h"
#include "digest/sse2_lanes.h"

#if defined(__SSE2__)
#define SHA256_VECTOR_SCHEDULE 1
#else
#define SHA256_VECTOR_SCHEDULE 0
#endif

using namespace digest_detail;

namespace {

inline uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Nested rotations: where a rotation overwrites its operand (x86 without
// BMI2), three side by side need two more copies, and these rounds are
// bound by the number of instructions more than by their chain.
inline uint32_t big_sigma0(uint32_t x) { return rotr32(rotr32(rotr32(x, 9) ^ x, 11) ^ x, 2); }
inline uint32_t big_sigma1(uint32_t x) { return rotr32(rotr32(rotr32(x, 14) ^ x, 5) ^ x, 6); }
// Where rotations do not overwrite their operand (BMI2), the three
// rotations side by side cost no more and shorten the chain.
inline uint32_t big_sigma0_spread(uint32_t x) { return rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22); }
inline uint32_t big_sigma1_spread(uint32_t x) { return rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25); }
inline uint32_t small_sigma0(uint32_t x) { return rotr32(rotr32(x, 11) ^ x, 7) ^ (x >> 3); }
inline uint32_t small_sigma1(uint32_t x) { return rotr32(rotr32(x, 2) ^ x, 17) ^ (x >> 10); }

// W[t] for t >= 16 in a ring of sixteen locals: w_i holds W[t-16] and
// becomes W[t] (W[t-2], W[t-7], W[t-15] sit at i+14, i+9, i+1 modulo 16).
#define SCHEDULE(i, i2, i7, i15) (w##i += small_sigma1(w##i2) + w##i7 + small_sigma0(w##i15))

// One round; the caller rotates the names of the working variables, so the
// new 'a' is written into the old 'h'. Maj(a, b, c) is ((a^b) & (b^c)) ^ b,
// and this round's a^b is the next round's b^c, so 'bc' carries it over.
// The rounds name the big sigmas through these, so that one body can be
// built with either form.
#define BIG_SIGMA0(x) big_sigma0(x)
#define BIG_SIGMA1(x) big_sigma1(x)

#define ROUND(a, b, c, d, e, f, g, h, k, w) ROUND_WK(a, b, c, d, e, f, g, h, (k) + (w))
// The same with the schedule word and round constant already summed.
#define ROUND_WK(a, b, c, d, e, f, g, h, wk)  \
    do {                                      \
        h += (wk);                            \
        h += ch(e, f, g);                     \
        h += BIG_SIGMA1(e);                   \
        d += h;                               \
        const uint32_t ab = a ^ b;            \
        h += (ab & bc) ^ b;                   \
        h += BIG_SIGMA0(a);                   \
        bc = ab;                              \
    } while (0)

}  // namespace

// Every round and every schedule step written out, the schedule in a ring
// of sixteen locals.
// Deliberately unrolled by hand, as in the other bodies of sha1.cpp,
// sha256.cpp and sha512.cpp: with every round written out, each ring index
// and round constant is a constant and the state stays in registers; a loop
// shared by the bodies would index the ring at run time.
void digest_detail::sha256_compress_scalar(uint32_t state[8], const unsigned char *data, size_t blockCount)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; blockCount != 0; --blockCount, data += 64) {
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
        uint32_t bc = b ^ c;
        uint32_t w0 = load_be32(data), w1 = load_be32(data + 4), w2 = load_be32(data + 8),
                 w3 = load_be32(data + 12), w4 = load_be32(data + 16), w5 = load_be32(data + 20),
                 w6 = load_be32(data + 24), w7 = load_be32(data + 28), w8 = load_be32(data + 32),
                 w9 = load_be32(data + 36), w10 = load_be32(data + 40), w11 = load_be32(data + 44),
                 w12 = load_be32(data + 48), w13 = load_be32(data + 52), w14 = load_be32(data + 56),
                 w15 = load_be32(data + 60);

        ROUND(a, b, c, d, e, f, g, h, 0x428a2f98u, w0);
        ROUND(h, a, b, c, d, e, f, g, 0x71374491u, w1);
        ROUND(g, h, a, b, c, d, e, f, 0xb5c0fbcfu, w2);
        ROUND(f, g, h, a, b, c, d, e, 0xe9b5dba5u, w3);
        ROUND(e, f, g, h, a, b, c, d, 0x3956c25bu, w4);
        ROUND(d, e, f, g, h, a, b, c, 0x59f111f1u, w5);
        ROUND(c, d, e, f, g, h, a, b, 0x923f82a4u, w6);
        ROUND(b, c, d, e, f, g, h, a, 0xab1c5ed5u, w7);
        ROUND(a, b, c, d, e, f, g, h, 0xd807aa98u, w8);
        ROUND(h, a, b, c, d, e, f, g, 0x12835b01u, w9);
        ROUND(g, h, a, b, c, d, e, f, 0x243185beu, w10);
        ROUND(f, g, h, a, b, c, d, e, 0x550c7dc3u, w11);
        ROUND(e, f, g, h, a, b, c, d, 0x72be5d74u, w12);
        ROUND(d, e, f, g, h, a, b, c, 0x80deb1feu, w13);
        ROUND(c, d, e, f, g, h, a, b, 0x9bdc06a7u, w14);
        ROUND(b, c, d, e, f, g, h, a, 0xc19bf174u, w15);
        ROUND(a, b, c, d, e, f, g, h, 0xe49b69c1u, SCHEDULE(0, 14, 9, 1));
        ROUND(h, a, b, c, d, e, f, g, 0xefbe4786u, SCHEDULE(1, 15, 10, 2));
        ROUND(g, h, a, b, c, d, e, f, 0x0fc19dc6u, SCHEDULE(2, 0, 11, 3));
        ROUND(f, g, h, a, b, c, d, e, 0x240ca1ccu, SCHEDULE(3, 1, 12, 4));
        ROUND(e, f, g, h, a, b, c, d, 0x2de92c6fu, SCHEDULE(4, 2, 13, 5));
        ROUND(d, e, f, g, h, a, b, c, 0x4a7484aau, SCHEDULE(5, 3, 14, 6));
        ROUND(c, d, e, f, g, h, a, b, 0x5cb0a9dcu, SCHEDULE(6, 4, 15, 7));
        ROUND(b, c, d, e, f, g, h, a, 0x76f988dau, SCHEDULE(7, 5, 0, 8));
        ROUND(a, b, c, d, e, f, g, h, 0x983e5152u, SCHEDULE(8, 6, 1, 9));
        ROUND(h, a, b, c, d, e, f, g, 0xa831c66du, SCHEDULE(9, 7, 2, 10));
        ROUND(g, h, a, b, c, d, e, f, 0xb00327c8u, SCHEDULE(10, 8, 3, 11));
        ROUND(f, g, h, a, b, c, d, e, 0xbf597fc7u, SCHEDULE(11, 9, 4, 12));
        ROUND(e, f, g, h, a, b, c, d, 0xc6e00bf3u, SCHEDULE(12, 10, 5, 13));
        ROUND(d, e, f, g, h, a, b, c, 0xd5a79147u, SCHEDULE(13, 11, 6, 14));
        ROUND(c, d, e, f, g, h, a, b, 0x06ca6351u, SCHEDULE(14, 12, 7, 15));
        ROUND(b, c, d, e, f, g, h, a, 0x14292967u, SCHEDULE(15, 13, 8, 0));
        ROUND(a, b, c, d, e, f, g, h, 0x27b70a85u, SCHEDULE(0, 14, 9, 1));
        ROUND(h, a, b, c, d, e, f, g, 0x2e1b2138u, SCHEDULE(1, 15, 10, 2));
        ROUND(g, h, a, b, c, d, e, f, 0x4d2c6dfcu, SCHEDULE(2, 0, 11, 3));
        ROUND(f, g, h, a, b, c, d, e, 0x53380d13u, SCHEDULE(3, 1, 12, 4));
        ROUND(e, f, g, h, a, b, c, d, 0x650a7354u, SCHEDULE(4, 2, 13, 5));
        ROUND(d, e, f, g, h, a, b, c, 0x766a0abbu, SCHEDULE(5, 3, 14, 6));
        ROUND(c, d, e, f, g, h, a, b, 0x81c2c92eu, SCHEDULE(6, 4, 15, 7));
        ROUND(b, c, d, e, f, g, h, a, 0x92722c85u, SCHEDULE(7, 5, 0, 8));
        ROUND(a, b, c, d, e, f, g, h, 0xa2bfe8a1u, SCHEDULE(8, 6, 1, 9));
        ROUND(h, a, b, c, d, e, f, g, 0xa81a664bu, SCHEDULE(9, 7, 2, 10));
        ROUND(g, h, a, b, c, d, e, f, 0xc24b8b70u, SCHEDULE(10, 8, 3, 11));
        ROUND(f, g, h, a, b, c, d, e, 0xc76c51a3u, SCHEDULE(11, 9, 4, 12));
        ROUND(e, f, g, h, a, b, c, d, 0xd192e819u, SCHEDULE(12, 10, 5, 13));
        ROUND(d, e, f, g, h, a, b, c, 0xd6990624u, SCHEDULE(13, 11, 6, 14));
        ROUND(c, d, e, f, g, h, a, b, 0xf40e3585u, SCHEDULE(14, 12, 7, 15));
        ROUND(b, c, d, e, f, g, h, a, 0x106aa070u, SCHEDULE(15, 13, 8, 0));
        ROUND(a, b, c, d, e, f, g, h, 0x19a4c116u, SCHEDULE(0, 14, 9, 1));
        ROUND(h, a, b, c, d, e, f, g, 0x1e376c08u, SCHEDULE(1, 15, 10, 2));
        ROUND(g, h, a, b, c, d, e, f, 0x2748774cu, SCHEDULE(2, 0, 11, 3));
        ROUND(f, g, h, a, b, c, d, e, 0x34b0bcb5u, SCHEDULE(3, 1, 12, 4));
        ROUND(e, f, g, h, a, b, c, d, 0x391c0cb3u, SCHEDULE(4, 2, 13, 5));
        ROUND(d, e, f, g, h, a, b, c, 0x4ed8aa4au, SCHEDULE(5, 3, 14, 6));
        ROUND(c, d, e, f, g, h, a, b, 0x5b9cca4fu, SCHEDULE(6, 4, 15, 7));
        ROUND(b, c, d, e, f, g, h, a, 0x682e6ff3u, SCHEDULE(7, 5, 0, 8));
        ROUND(a, b, c, d, e, f, g, h, 0x748f82eeu, SCHEDULE(8, 6, 1, 9));
        ROUND(h, a, b, c, d, e, f, g, 0x78a5636fu, SCHEDULE(9, 7, 2, 10));
        ROUND(g, h, a, b, c, d, e, f, 0x84c87814u, SCHEDULE(10, 8, 3, 11));
        ROUND(f, g, h, a, b, c, d, e, 0x8cc70208u, SCHEDULE(11, 9, 4, 12));
        ROUND(e, f, g, h, a, b, c, d, 0x90befffau, SCHEDULE(12, 10, 5, 13));
        ROUND(d, e, f, g, h, a, b, c, 0xa4506cebu, SCHEDULE(13, 11, 6, 14));
        ROUND(c, d, e, f, g, h, a, b, 0xbef9a3f7u, SCHEDULE(14, 12, 7, 15));
        ROUND(b, c, d, e, f, g, h, a, 0xc67178f2u, SCHEDULE(15, 13, 8, 0));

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


#if SHA256_VECTOR_SCHEDULE

namespace {

// The vector schedule adds the round constants four at a time.
constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

inline __m128i round_constants(int t) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(kRoundConstants + t)); }

inline __m128i lanes_small_sigma0(__m128i x)
{
    return _mm_xor_si128(_mm_xor_si128(lanes32_rotr(x, 7), lanes32_rotr(x, 18)), _mm_srli_epi32(x, 3));
}
inline __m128i lanes_small_sigma1(__m128i x)
{
    return _mm_xor_si128(_mm_xor_si128(lanes32_rotr(x, 17), lanes32_rotr(x, 19)), _mm_srli_epi32(x, 10));
}

// W[t..t+3] from W[t-16..t-1], held as four groups of four (x0 oldest).
// W[t+2] and W[t+3] need sigma1 of W[t] and W[t+1], so the upper two
// lanes are finished after the lower two.
inline __m128i next_words(__m128i x0, __m128i x1, __m128i x2, __m128i x3)
{
    const __m128i w15 = _mm_or_si128(_mm_srli_si128(x0, 4), _mm_slli_si128(x1, 12));  // W[t-15..t-12]
    const __m128i w7 = _mm_or_si128(_mm_srli_si128(x2, 4), _mm_slli_si128(x3, 12));   // W[t-7..t-4]
    __m128i v = _mm_add_epi32(_mm_add_epi32(x0, w7), lanes_small_sigma0(w15));
    v = _mm_add_epi32(v, _mm_srli_si128(lanes_small_sigma1(x3), 8));
    return _mm_add_epi32(v, _mm_slli_si128(lanes_small_sigma1(v), 8));
}

}  // namespace

// The group of four words four groups ahead, computed while the rounds of
// the current group run, with their round constants into the ring the
// rounds read from. The empty asm keeps the ring in memory, where the
// rounds take each word as the operand of an addition (not lane by lane
// out of the vector registers).
#define SCHEDULE4(x0, x1, x2, x3, t, at)                              \
    do {                                                              \
        x0 = next_words(x0, x1, x2, x3);                              \
        store_lanes(at, _mm_add_epi32(x0, round_constants(t)));       \
        __asm__("" : : "r"(at) : "memory");                           \
    } while (0)

// The vector body takes the big sigmas in the form its build suits.
#undef BIG_SIGMA0
#undef BIG_SIGMA1
#define BIG_SIGMA0(x) (kSpread ? big_sigma0_spread(x) : big_sigma0(x))
#define BIG_SIGMA1(x) (kSpread ? big_sigma1_spread(x) : big_sigma1(x))

namespace {

// On x86 the message schedule runs four words at a time in SSE2 registers,
// beside the rounds in the general registers, and reaches them (with the
// round constant added) through a ring of sixteen words.
// Deliberately unrolled by hand, as in the other bodies of sha1.cpp,
// sha256.cpp and sha512.cpp: with every round written out, each ring index
// and round constant is a constant and the state stays in registers; a loop
// shared by the bodies would index the ring at run time.
template <bool kSpread>
ORDEL_ALWAYS_INLINE void sha256_vector_blocks(uint32_t state[8], const unsigned char *data, size_t blockCount)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint32_t wk[16];  // W+K of the next sixteen rounds
    for (; blockCount != 0; --blockCount, data += 64) {
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
        uint32_t bc = b ^ c;
        __m128i x0 = load_be32x4(data), x1 = load_be32x4(data + 16), x2 = load_be32x4(data + 32),
                x3 = load_be32x4(data + 48);
        store_lanes(wk, _mm_add_epi32(x0, round_constants(0)));
        store_lanes(wk + 4, _mm_add_epi32(x1, round_constants(4)));
        store_lanes(wk + 8, _mm_add_epi32(x2, round_constants(8)));
        store_lanes(wk + 12, _mm_add_epi32(x3, round_constants(12)));
        __asm__("" : : "r"(wk) : "memory");

        ROUND_WK(a, b, c, d, e, f, g, h, wk[0]);
        ROUND_WK(h, a, b, c, d, e, f, g, wk[1]);
        ROUND_WK(g, h, a, b, c, d, e, f, wk[2]);
        ROUND_WK(f, g, h, a, b, c, d, e, wk[3]);
        SCHEDULE4(x0, x1, x2, x3, 16, wk + 0);
        ROUND_WK(e, f, g, h, a, b, c, d, wk[4]);
        ROUND_WK(d, e, f, g, h, a, b, c, wk[5]);
        ROUND_WK(c, d, e, f, g, h, a, b, wk[6]);
        ROUND_WK(b, c, d, e, f, g, h, a, wk[7]);
        SCHEDULE4(x1, x2, x3, x0, 20, wk + 4);
        ROUND_WK(a, b, c, d, e, f, g, h, wk[8]);
        ROUND_WK(h, a, b, c, d, e, f, g, wk[9]);
        ROUND_WK(g, h, a, b, c, d, e, f, wk[10]);
        ROUND_WK(f, g, h, a, b, c, d, e, wk[11]);
        SCHEDULE4(x2, x3, x0, x1, 24, wk + 8);
        ROUND_WK(e, f, g, h, a, b, c, d, wk[12]);
        ROUND_WK(d, e, f, g, h, a, b, c, wk[13]);
        ROUND_WK(c, d, e, f, g, h, a, b, wk[14]);
        ROUND_WK(b, c, d, e, f, g, h, a, wk[15]);
        SCHEDULE4(x3, x0, x1, x2, 28, wk + 12);
        ROUND_WK(a, b, c, d, e, f, g, h, wk[0]);
        ROUND_WK(h, a, b, c, d, e, f, g, wk[1]);
        ROUND_WK(g, h, a, b, c, d, e, f, wk[2]);
        ROUND_WK(f, g, h, a, b, c, d, e, wk[3]);
        SCHEDULE4(x0, x1, x2, x3, 32, wk + 0);
        ROUND_WK(e, f, g, h, a, b, c, d, wk[4]);
        ROUND_WK(d, e, f, g, h, a, b, c, wk[5]);
        ROUND_WK(c, d, e, f, g, h, a, b, wk[6]);
        ROUND_WK(b, c, d, e, f, g, h, a, wk[7]);
        SCHEDULE4(x1, x2, x3, x0, 36, wk + 4);
        ROUND_WK(a, b, c, d, e, f, g, h, wk[8]);
        ROUND_WK(h, a, b, c, d, e, f, g, wk[9]);
        ROUND_WK(g, h, a, b, c, d, e, f, wk[10]);
        ROUND_WK(f, g, h, a, b, c, d, e, wk[11]);
        SCHEDULE4(x2, x3, x0, x1, 40, wk + 8);
        ROUND_WK(e, f, g, h, a, b, c, d, wk[12]);
        ROUND_WK(d, e, f, g, h, a, b, c, wk[13]);
        ROUND_WK(c, d, e, f, g, h, a, b, wk[14]);
        ROUND_WK(b, c, d, e, f, g, h, a, wk[15]);
        SCHEDULE4(x3, x0, x1, x2, 44, wk + 12);
        ROUND_WK(a, b, c, d, e, f, g, h, wk[0]);
        ROUND_WK(h, a, b, c, d, e, f, g, wk[1]);
        ROUND_WK(g, h, a, b, c, d, e, f, wk[2]);
        ROUND_WK(f, g, h, a, b, c, d, e, wk[3]);
        SCHEDULE4(x0, x1, x2, x3, 48, wk + 0);
        ROUND_WK(e, f, g, h, a, b, c, d, wk[4]);
        ROUND_WK(d, e, f, g, h, a, b, c, wk[5]);
        ROUND_WK(c, d, e, f, g, h, a, b, wk[6]);
        ROUND_WK(b, c, d, e, f, g, h, a, wk[7]);
        SCHEDULE4(x1, x2, x3, x0, 52, wk + 4);
        ROUND_WK(a, b, c, d, e, f, g, h, wk[8]);
        ROUND_WK(h, a, b, c, d, e, f, g, wk[9]);
        ROUND_WK(g, h, a, b, c, d, e, f, wk[10]);
        ROUND_WK(f, g, h, a, b, c, d, e, wk[11]);
        SCHEDULE4(x2, x3, x0, x1, 56, wk + 8);
        ROUND_WK(e, f, g, h, a, b, c, d, wk[12]);
        ROUND_WK(d, e, f, g, h, a, b, c, wk[13]);
        ROUND_WK(c, d, e, f, g, h, a, b, wk[14]);
        ROUND_WK(b, c, d, e, f, g, h, a, wk[15]);
        SCHEDULE4(x3, x0, x1, x2, 60, wk + 12);
        ROUND_WK(a, b, c, d, e, f, g, h, wk[0]);
        ROUND_WK(h, a, b, c, d, e, f, g, wk[1]);
        ROUND_WK(g, h, a, b, c, d, e, f, wk[2]);
        ROUND_WK(f, g, h, a, b, c, d, e, wk[3]);
        ROUND_WK(e, f, g, h, a, b, c, d, wk[4]);
        ROUND_WK(d, e, f, g, h, a, b, c, wk[5]);
        ROUND_WK(c, d, e, f, g, h, a, b, wk[6]);
        ROUND_WK(b, c, d, e, f, g, h, a, wk[7]);
        ROUND_WK(a, b, c, d, e, f, g, h, wk[8]);
        ROUND_WK(h, a, b, c, d, e, f, g, wk[9]);
        ROUND_WK(g, h, a, b, c, d, e, f, wk[10]);
        ROUND_WK(f, g, h, a, b, c, d, e, wk[11]);
        ROUND_WK(e, f, g, h, a, b, c, d, wk[12]);
        ROUND_WK(d, e, f, g, h, a, b, c, wk[13]);
        ROUND_WK(c, d, e, f, g, h, a, b, wk[14]);
        ROUND_WK(b, c, d, e, f, g, h, a, wk[15]);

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

void digest_detail::sha256_compress_baseline(uint32_t state[8], const unsigned char *data, size_t blockCount)
{
    sha256_vector_blocks<false>(state, data, blockCount);
}

#if ORDEL_DIGEST_AVX_BMI
// The same code once more for CPUs with AVX and BMI2: three-operand vector
// instructions and rotations without a copy take out many moves.
ORDEL_DIGEST_AVX_BMI_TARGET
void digest_detail::sha256_compress_avx_bmi(uint32_t state[8], const unsigned char *data, size_t blockCount)
{
    sha256_vector_blocks<true>(state, data, blockCount);
}
#endif

#undef SCHEDULE4

#endif  // SHA256_VECTOR_SCHEDULE

#undef ROUND_WK
#undef ROUND
#undef BIG_SIGMA0
#undef BIG_SIGMA1
#undef SCHEDULE

// The same dispatch in sha1.cpp, sha256.cpp and sha512.cpp, deliberately:
// each picks its own word size's bodies, and a shared template would hide
// which CPU path a digest takes from the one file that holds them.
void digest_detail::sha256_compress_portable(uint32_t state[8], const unsigned char *data, size_t blockCount)
{
#if ORDEL_DIGEST_AVX_BMI
    if (avx_bmi_in_use()) {
        sha256_compress_avx_bmi(state, data, blockCount);
        return;
    }
#endif
    sha256_compress_baseline(state, data, blockCount);
}

namespace {

void sha256_compress(uint32_t state[8], const unsigned char *data, size_t blockCount)
{
#if ORDEL_DIGEST_SHA_NI
    if (sha_extensions_in_use()) {
        sha256_compress_sha_ni(state, data, blockCount);
        return;
    }
#endif
    sha256_compress_portable(state, data, blockCount);
}

}  // namespace

#if !SHA256_VECTOR_SCHEDULE
void digest_detail::sha256_compress_baseline(uint32_t state[8], const unsigned char *data, size_t blockCount)
{
    sha256_compress_scalar(state, data, blockCount);
}
#endif

void sha256_init(Sha256Context *ctx)
{
    ctx->state[0] = 0x6a09e667u;
    ctx->state[1] = 0xbb67ae85u;
    ctx->state[2] = 0x3c6ef372u;
    ctx->state[3] = 0xa54ff53au;
    ctx->state[4] = 0x510e527fu;
    ctx->state[5] = 0x9b05688cu;
    ctx->state[6] = 0x1f83d9abu;
    ctx->state[7] = 0x5be0cd19u;
    ctx->countLow = 0;
    ctx->countHigh = 0;
}

void sha224_init(Sha256Context *ctx)
{
    ctx->state[0] = 0xc1059ed8u;
    ctx->state[1] = 0x367cd507u;
    ctx->state[2] = 0x3070dd17u;
    ctx->state[3] = 0xf70e5939u;
    ctx->state[4] = 0xffc00b31u;
    ctx->state[5] = 0x68581511u;
    ctx->state[6] = 0x64f98fa7u;
    ctx->state[7] = 0xbefa4fa4u;
    ctx->countLow = 0;
    ctx->countHigh = 0;
}

void sha256_update(Sha256Context *ctx, const void *bytes, uint32_t count)
{
    update_blocks<Sha256Context, sha256_compress>(ctx, bytes, count);
}

void sha256_final(unsigned char out[32], Sha256Context *ctx)
{
    finish_blocks<Sha256Context, sha256_compress>(ctx, out, 8);
}

int sha224_final(unsigned char out[28], Sha256Context *ctx)
{
    finish_blocks<Sha256Context, sha256_compress>(ctx, out, 7);
    return 28;
}
