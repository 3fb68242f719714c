// SHA-1 (FIPS 180-4, section 6.1).
#include "digest/digest.h"


#include "digest/blocks.h"
#include "digest/byte_order.h"
#include "digest/compress.h"
#include "digest/sse2_lanes.h"

#if defined(__SSE2__)
// With SSE2 the baseline form is sha1_vector_blocks. Without it, baseline forwards to the scalar
// form, so the callers further down need not know which one was built.
#define SHA1_VECTOR_SCHEDULE 1
#else
#define SHA1_VECTOR_SCHEDULE 0
#endif

using namespace digest_detail;

namespace {

// Takes the bit of y where x has a 1 and the bit of z where x has a 0. With x = 0xf0, y = 0xaa and
// z = 0x55, y ^ z is 0xff, the mask leaves 0xf0, and XOR with z gives 0xa5.
inline uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
// A result bit is set when at least two of the three inputs have it. For x = 1100, y = 1010 and z
// = 0110 in binary, x & y gives 1000 and z & (x | y) gives 0110, together 1110.
inline uint32_t maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }

// W[t] for t >= 16, kept in sixteen locals used as a ring: w_i holds
// W[t-16] and is overwritten with W[t] (W[t-3], W[t-8], W[t-14] sit at
// i+13, i+8, i+2 modulo 16).
#define SCHEDULE(i, i3, i8, i14) (w##i = rotl32(w##i3 ^ w##i8 ^ w##i14 ^ w##i, 1))

// One round; the caller rotates the names of the working variables instead
// of moving their values. The new 'a' waits on the old one only through
// rotl(a, 5) and the last addition: everything else is summed first.
#define ROUND(a, b, c, d, e, f, k, w) \
    do {                              \
        e += (k) + (w);               \
        e += f(b, c, d);              \
        e += rotl32(a, 5);            \
        b = rotl32(b, 30);            \
    } while (0)
// The same with the schedule word and round constant already summed.
#define ROUND_WK(a, b, c, d, e, f, wk) \
    do {                               \
        e += (wk);                     \
        e += f(b, c, d);               \
        e += rotl32(a, 5);             \
        b = rotl32(b, 30);             \
    } while (0)

}  // namespace

// Every round and every schedule step written out, the schedule in a ring
// of sixteen locals.
// Deliberately unrolled by hand, as in the other bodies of sha1.cpp,
// sha256.cpp and sha512.cpp: with every round written out, each ring index
// and round constant is a constant and the state stays in registers; a loop
// shared by the bodies would index the ring at run time.
void digest_detail::sha1_compress_scalar(uint32_t state[5], const unsigned char *data, size_t blockCount)
{
    // The chaining value stays in locals across all blocks and is stored once after the loop, so a
    // blockCount of 0 leaves state as it was.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; blockCount != 0; --blockCount, data += 64) {
        // The value before this block is needed again after round 79, when it is added to the
        // result of the rounds.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
        // The words are assembled byte by byte, so data needs no particular alignment and the
        // host's byte order does not matter.
        uint32_t w0 = load_be32(data), w1 = load_be32(data + 4), w2 = load_be32(data + 8),
                 w3 = load_be32(data + 12), w4 = load_be32(data + 16), w5 = load_be32(data + 20),
                 w6 = load_be32(data + 24), w7 = load_be32(data + 28), w8 = load_be32(data + 32),
                 w9 = load_be32(data + 36), w10 = load_be32(data + 40), w11 = load_be32(data + 44),
                 w12 = load_be32(data + 48), w13 = load_be32(data + 52), w14 = load_be32(data + 56),
                 w15 = load_be32(data + 60);

        // Rounds 0 to 15 take the message words as loaded. Each round writes its new 'a' into the
        // variable passed as e, so the next round lists the names shifted by one place.
        ROUND(a, b, c, d, e, ch, 0x5a827999u, w0);
        // The variable e now holds the newest value and therefore comes first, while the old a
        // takes the place of b. After five rounds the names are back where they started.
        ROUND(e, a, b, c, d, ch, 0x5a827999u, w1);
        ROUND(d, e, a, b, c, ch, 0x5a827999u, w2);
        ROUND(c, d, e, a, b, ch, 0x5a827999u, w3);
        ROUND(b, c, d, e, a, ch, 0x5a827999u, w4);
        ROUND(a, b, c, d, e, ch, 0x5a827999u, w5);
        ROUND(e, a, b, c, d, ch, 0x5a827999u, w6);
        ROUND(d, e, a, b, c, ch, 0x5a827999u, w7);
        ROUND(c, d, e, a, b, ch, 0x5a827999u, w8);
        ROUND(b, c, d, e, a, ch, 0x5a827999u, w9);
        ROUND(a, b, c, d, e, ch, 0x5a827999u, w10);
        ROUND(e, a, b, c, d, ch, 0x5a827999u, w11);
        ROUND(d, e, a, b, c, ch, 0x5a827999u, w12);
        ROUND(c, d, e, a, b, ch, 0x5a827999u, w13);
        ROUND(b, c, d, e, a, ch, 0x5a827999u, w14);
        ROUND(a, b, c, d, e, ch, 0x5a827999u, w15);
        // Round 16 is the first to need a computed word: w0 becomes rotl(W[13] ^ W[8] ^ W[2] ^
        // W[0], 1). SCHEDULE is an assignment, which works as a macro argument because ROUND uses
        // its w exactly once; a second use would compute from the word already replaced.
        ROUND(e, a, b, c, d, ch, 0x5a827999u, SCHEDULE(0, 13, 8, 2));
        ROUND(d, e, a, b, c, ch, 0x5a827999u, SCHEDULE(1, 14, 9, 3));
        ROUND(c, d, e, a, b, ch, 0x5a827999u, SCHEDULE(2, 15, 10, 4));
        ROUND(b, c, d, e, a, ch, 0x5a827999u, SCHEDULE(3, 0, 11, 5));
        // Rounds 20 to 39 change to parity and the second constant. The ring carries on
        // regardless: W[20] goes to w4, formed from W[17], W[12], W[6] and W[4] in w1, w12, w6 and
        // w4.
        ROUND(a, b, c, d, e, parity, 0x6ed9eba1u, SCHEDULE(4, 1, 12, 6));
        ROUND(e, a, b, c, d, parity, 0x6ed9eba1u, SCHEDULE(5, 2, 13, 7));
        ROUND(d, e, a, b, c, parity, 0x6ed9eba1u, SCHEDULE(6, 3, 14, 8));
        ROUND(c, d, e, a, b, parity, 0x6ed9eba1u, SCHEDULE(7, 4, 15, 9));
        ROUND(b, c, d, e, a, parity, 0x6ed9eba1u, SCHEDULE(8, 5, 0, 10));
        ROUND(a, b, c, d, e, parity, 0x6ed9eba1u, SCHEDULE(9, 6, 1, 11));
        ROUND(e, a, b, c, d, parity, 0x6ed9eba1u, SCHEDULE(10, 7, 2, 12));
        ROUND(d, e, a, b, c, parity, 0x6ed9eba1u, SCHEDULE(11, 8, 3, 13));
        ROUND(c, d, e, a, b, parity, 0x6ed9eba1u, SCHEDULE(12, 9, 4, 14));
        ROUND(b, c, d, e, a, parity, 0x6ed9eba1u, SCHEDULE(13, 10, 5, 15));
        ROUND(a, b, c, d, e, parity, 0x6ed9eba1u, SCHEDULE(14, 11, 6, 0));
        ROUND(e, a, b, c, d, parity, 0x6ed9eba1u, SCHEDULE(15, 12, 7, 1));
        ROUND(d, e, a, b, c, parity, 0x6ed9eba1u, SCHEDULE(0, 13, 8, 2));
        ROUND(c, d, e, a, b, parity, 0x6ed9eba1u, SCHEDULE(1, 14, 9, 3));
        ROUND(b, c, d, e, a, parity, 0x6ed9eba1u, SCHEDULE(2, 15, 10, 4));
        ROUND(a, b, c, d, e, parity, 0x6ed9eba1u, SCHEDULE(3, 0, 11, 5));
        ROUND(e, a, b, c, d, parity, 0x6ed9eba1u, SCHEDULE(4, 1, 12, 6));
        ROUND(d, e, a, b, c, parity, 0x6ed9eba1u, SCHEDULE(5, 2, 13, 7));
        ROUND(c, d, e, a, b, parity, 0x6ed9eba1u, SCHEDULE(6, 3, 14, 8));
        ROUND(b, c, d, e, a, parity, 0x6ed9eba1u, SCHEDULE(7, 4, 15, 9));
        // Rounds 40 to 59 use maj and the third constant. Ring slots are the round number modulo
        // 16, so round 40 writes w8.
        ROUND(a, b, c, d, e, maj, 0x8f1bbcdcu, SCHEDULE(8, 5, 0, 10));
        ROUND(e, a, b, c, d, maj, 0x8f1bbcdcu, SCHEDULE(9, 6, 1, 11));
        ROUND(d, e, a, b, c, maj, 0x8f1bbcdcu, SCHEDULE(10, 7, 2, 12));
        ROUND(c, d, e, a, b, maj, 0x8f1bbcdcu, SCHEDULE(11, 8, 3, 13));
        ROUND(b, c, d, e, a, maj, 0x8f1bbcdcu, SCHEDULE(12, 9, 4, 14));
        ROUND(a, b, c, d, e, maj, 0x8f1bbcdcu, SCHEDULE(13, 10, 5, 15));
        ROUND(e, a, b, c, d, maj, 0x8f1bbcdcu, SCHEDULE(14, 11, 6, 0));
        ROUND(d, e, a, b, c, maj, 0x8f1bbcdcu, SCHEDULE(15, 12, 7, 1));
        ROUND(c, d, e, a, b, maj, 0x8f1bbcdcu, SCHEDULE(0, 13, 8, 2));
        ROUND(b, c, d, e, a, maj, 0x8f1bbcdcu, SCHEDULE(1, 14, 9, 3));
        ROUND(a, b, c, d, e, maj, 0x8f1bbcdcu, SCHEDULE(2, 15, 10, 4));
        ROUND(e, a, b, c, d, maj, 0x8f1bbcdcu, SCHEDULE(3, 0, 11, 5));
        ROUND(d, e, a, b, c, maj, 0x8f1bbcdcu, SCHEDULE(4, 1, 12, 6));
        ROUND(c, d, e, a, b, maj, 0x8f1bbcdcu, SCHEDULE(5, 2, 13, 7));
        ROUND(b, c, d, e, a, maj, 0x8f1bbcdcu, SCHEDULE(6, 3, 14, 8));
        ROUND(a, b, c, d, e, maj, 0x8f1bbcdcu, SCHEDULE(7, 4, 15, 9));
        ROUND(e, a, b, c, d, maj, 0x8f1bbcdcu, SCHEDULE(8, 5, 0, 10));
        ROUND(d, e, a, b, c, maj, 0x8f1bbcdcu, SCHEDULE(9, 6, 1, 11));
        ROUND(c, d, e, a, b, maj, 0x8f1bbcdcu, SCHEDULE(10, 7, 2, 12));
        ROUND(b, c, d, e, a, maj, 0x8f1bbcdcu, SCHEDULE(11, 8, 3, 13));
        // Rounds 60 to 79 return to parity but with the fourth constant.
        ROUND(a, b, c, d, e, parity, 0xca62c1d6u, SCHEDULE(12, 9, 4, 14));
        ROUND(e, a, b, c, d, parity, 0xca62c1d6u, SCHEDULE(13, 10, 5, 15));
        ROUND(d, e, a, b, c, parity, 0xca62c1d6u, SCHEDULE(14, 11, 6, 0));
        ROUND(c, d, e, a, b, parity, 0xca62c1d6u, SCHEDULE(15, 12, 7, 1));
        ROUND(b, c, d, e, a, parity, 0xca62c1d6u, SCHEDULE(0, 13, 8, 2));
        ROUND(a, b, c, d, e, parity, 0xca62c1d6u, SCHEDULE(1, 14, 9, 3));
        ROUND(e, a, b, c, d, parity, 0xca62c1d6u, SCHEDULE(2, 15, 10, 4));
        ROUND(d, e, a, b, c, parity, 0xca62c1d6u, SCHEDULE(3, 0, 11, 5));
        ROUND(c, d, e, a, b, parity, 0xca62c1d6u, SCHEDULE(4, 1, 12, 6));
        ROUND(b, c, d, e, a, parity, 0xca62c1d6u, SCHEDULE(5, 2, 13, 7));
        ROUND(a, b, c, d, e, parity, 0xca62c1d6u, SCHEDULE(6, 3, 14, 8));
        ROUND(e, a, b, c, d, parity, 0xca62c1d6u, SCHEDULE(7, 4, 15, 9));
        ROUND(d, e, a, b, c, parity, 0xca62c1d6u, SCHEDULE(8, 5, 0, 10));
        ROUND(c, d, e, a, b, parity, 0xca62c1d6u, SCHEDULE(9, 6, 1, 11));
        ROUND(b, c, d, e, a, parity, 0xca62c1d6u, SCHEDULE(10, 7, 2, 12));
        ROUND(a, b, c, d, e, parity, 0xca62c1d6u, SCHEDULE(11, 8, 3, 13));
        ROUND(e, a, b, c, d, parity, 0xca62c1d6u, SCHEDULE(12, 9, 4, 14));
        ROUND(d, e, a, b, c, parity, 0xca62c1d6u, SCHEDULE(13, 10, 5, 15));
        ROUND(c, d, e, a, b, parity, 0xca62c1d6u, SCHEDULE(14, 11, 6, 0));
        ROUND(b, c, d, e, a, parity, 0xca62c1d6u, SCHEDULE(15, 12, 7, 1));

        // Eighty rounds are sixteen full turns of the five names, so a to e are in their own order
        // again and can be added to the saved values directly. The sums wrap modulo 2^32, as SHA-1
        // requires.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}


#if SHA1_VECTOR_SCHEDULE

namespace {

// W[t..t+3] from W[t-16..t-1], held as four groups of four (x0 oldest).
// W[t+3] needs W[t] itself: its lane is formed without it, and since the
// rotation distributes over XOR, rotl(W[t], 1) is XORed in afterwards.
inline __m128i next_words(__m128i x0, __m128i x1, __m128i x2, __m128i x3)
{
    // For t = 16 the lanes need W[13], W[14], W[15] and W[16] as their W[t-3] terms. Shifting x3
    // down by four bytes supplies the first three and puts zero in the last lane, where W[16] is
    // still unknown.
    __m128i v = _mm_xor_si128(_mm_xor_si128(x0, straddle64(x0, x1)),  // W[t-16], W[t-14]
                              _mm_xor_si128(x2, _mm_srli_si128(x3, 4)));  // W[t-8], W[t-3]
    // Lanes 0 to 2 are final after this rotation; only lane 3 still lacks a term.
    v = lanes32_rotl(v, 1);
    // The shift by 12 bytes moves the finished lane 0 to lane 3 and clears the others, so only
    // lane 3 changes. For t = 16 it turns rotl(W[11] ^ W[5] ^ W[3], 1) into W[19] by adding
    // rotl(W[16], 1).
    return _mm_xor_si128(v, lanes32_rotl(_mm_slli_si128(v, 12), 1));
}

}  // namespace

// The group of four words four groups ahead, computed while the rounds of
// the current group run, with their round constants into the ring the
// rounds read from. The empty asm keeps the ring in memory, where the
// rounds take each word as the operand of an addition (not lane by lane
// out of the vector registers).
#define SCHEDULE4(x0, x1, x2, x3, k, at)                  \
    do {                                                  \
        x0 = next_words(x0, x1, x2, x3);                  \
        store_lanes(at, _mm_add_epi32(x0, k));            \
        __asm__("" : : "r"(at) : "memory");               \
    } while (0)

namespace {

// On x86 the message schedule runs four words at a time in SSE2 registers,
// beside the rounds in the general registers, and reaches them (with the
// round constant added) through a ring of sixteen words.
// Deliberately unrolled by hand, as in the other bodies of sha1.cpp,
// sha256.cpp and sha512.cpp: with every round written out, each ring index
// and round constant is a constant and the state stays in registers; a loop
// shared by the bodies would index the ring at run time.
ORDEL_ALWAYS_INLINE void sha1_vector_blocks(uint32_t state[5], const unsigned char *data, size_t blockCount)
{
    // As in the scalar form, state is read once before the blocks and written once after them.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // The round constants of rounds 0-19, 20-39, 40-59 and 60-79, added to
    // four schedule words at a time.
    const __m128i kK0 = _mm_set1_epi32(0x5a827999), kK1 = _mm_set1_epi32(0x6ed9eba1),
                  kK2 = _mm_set1_epi32(static_cast<int>(0x8f1bbcdcu)), kK3 = _mm_set1_epi32(static_cast<int>(0xca62c1d6u));
    // Slot i serves the rounds whose number is i modulo 16. A group of four slots may be refilled
    // only after its four rounds have read it, which fixes where each SCHEDULE4 stands among the
    // rounds.
    uint32_t wk[16];  // W+K of the next sixteen rounds
    for (; blockCount != 0; --blockCount, data += 64) {
        // Kept for the addition at the end of the block, since the rounds overwrite all five
        // variables.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
        __m128i x0 = load_be32x4(data), x1 = load_be32x4(data + 16), x2 = load_be32x4(data + 32),
                x3 = load_be32x4(data + 48);
        // All sixteen message words belong to rounds 0 to 15, so they all get the first constant.
        store_lanes(wk, _mm_add_epi32(x0, kK0));
        store_lanes(wk + 4, _mm_add_epi32(x1, kK0));
        store_lanes(wk + 8, _mm_add_epi32(x2, kK0));
        store_lanes(wk + 12, _mm_add_epi32(x3, kK0));
        // The asm emits no instruction, but the compiler must assume that it reads and changes
        // memory, so the stores above are really made and the rounds load their sums from wk.
        __asm__("" : : "r"(wk) : "memory");

        // The names rotate from round to round just as in the scalar form. The round constant is
        // already in wk, so only the function still changes between the groups of twenty rounds.
        ROUND_WK(a, b, c, d, e, ch, wk[0]);
        ROUND_WK(e, a, b, c, d, ch, wk[1]);
        ROUND_WK(d, e, a, b, c, ch, wk[2]);
        ROUND_WK(c, d, e, a, b, ch, wk[3]);
        // Rounds 0 to 3 have used wk[0..3], so those slots can take W[16..19]. x0, the oldest
        // group, is replaced and becomes the newest.
        SCHEDULE4(x0, x1, x2, x3, kK0, wk + 0);
        ROUND_WK(b, c, d, e, a, ch, wk[4]);
        ROUND_WK(a, b, c, d, e, ch, wk[5]);
        ROUND_WK(e, a, b, c, d, ch, wk[6]);
        ROUND_WK(d, e, a, b, c, ch, wk[7]);
        // The oldest group is now x1, so the vector names shift by one place. This call makes
        // W[20..23] for rounds 20 to 23, hence the second constant although the rounds around it
        // still use ch.
        SCHEDULE4(x1, x2, x3, x0, kK1, wk + 4);
        ROUND_WK(c, d, e, a, b, ch, wk[8]);
        ROUND_WK(b, c, d, e, a, ch, wk[9]);
        ROUND_WK(a, b, c, d, e, ch, wk[10]);
        ROUND_WK(e, a, b, c, d, ch, wk[11]);
        SCHEDULE4(x2, x3, x0, x1, kK1, wk + 8);
        ROUND_WK(d, e, a, b, c, ch, wk[12]);
        ROUND_WK(c, d, e, a, b, ch, wk[13]);
        ROUND_WK(b, c, d, e, a, ch, wk[14]);
        ROUND_WK(a, b, c, d, e, ch, wk[15]);
        SCHEDULE4(x3, x0, x1, x2, kK1, wk + 12);
        // Round 16 starts the second pass through the ring and reads the sums stored after round
        // 3.
        ROUND_WK(e, a, b, c, d, ch, wk[0]);
        ROUND_WK(d, e, a, b, c, ch, wk[1]);
        ROUND_WK(c, d, e, a, b, ch, wk[2]);
        ROUND_WK(b, c, d, e, a, ch, wk[3]);
        SCHEDULE4(x0, x1, x2, x3, kK1, wk + 0);
        // The function changes to parity at round 20, four SCHEDULE4 calls after the constant
        // changed. Moving either switch alone would pair rounds with the wrong constant.
        ROUND_WK(a, b, c, d, e, parity, wk[4]);
        ROUND_WK(e, a, b, c, d, parity, wk[5]);
        ROUND_WK(d, e, a, b, c, parity, wk[6]);
        ROUND_WK(c, d, e, a, b, parity, wk[7]);
        SCHEDULE4(x1, x2, x3, x0, kK1, wk + 4);
        ROUND_WK(b, c, d, e, a, parity, wk[8]);
        ROUND_WK(a, b, c, d, e, parity, wk[9]);
        ROUND_WK(e, a, b, c, d, parity, wk[10]);
        ROUND_WK(d, e, a, b, c, parity, wk[11]);
        // These are W[40..43], so the third constant starts here, after round 27, twelve rounds
        // before it is used.
        SCHEDULE4(x2, x3, x0, x1, kK2, wk + 8);
        ROUND_WK(c, d, e, a, b, parity, wk[12]);
        ROUND_WK(b, c, d, e, a, parity, wk[13]);
        ROUND_WK(a, b, c, d, e, parity, wk[14]);
        ROUND_WK(e, a, b, c, d, parity, wk[15]);
        SCHEDULE4(x3, x0, x1, x2, kK2, wk + 12);
        ROUND_WK(d, e, a, b, c, parity, wk[0]);
        ROUND_WK(c, d, e, a, b, parity, wk[1]);
        ROUND_WK(b, c, d, e, a, parity, wk[2]);
        ROUND_WK(a, b, c, d, e, parity, wk[3]);
        SCHEDULE4(x0, x1, x2, x3, kK2, wk + 0);
        ROUND_WK(e, a, b, c, d, parity, wk[4]);
        ROUND_WK(d, e, a, b, c, parity, wk[5]);
        ROUND_WK(c, d, e, a, b, parity, wk[6]);
        ROUND_WK(b, c, d, e, a, parity, wk[7]);
        SCHEDULE4(x1, x2, x3, x0, kK2, wk + 4);
        // Round 40 is the first with maj, and wk[8] holds the first sum made with the third
        // constant.
        ROUND_WK(a, b, c, d, e, maj, wk[8]);
        ROUND_WK(e, a, b, c, d, maj, wk[9]);
        ROUND_WK(d, e, a, b, c, maj, wk[10]);
        ROUND_WK(c, d, e, a, b, maj, wk[11]);
        SCHEDULE4(x2, x3, x0, x1, kK2, wk + 8);
        ROUND_WK(b, c, d, e, a, maj, wk[12]);
        ROUND_WK(a, b, c, d, e, maj, wk[13]);
        ROUND_WK(e, a, b, c, d, maj, wk[14]);
        ROUND_WK(d, e, a, b, c, maj, wk[15]);
        // W[60..63] are made here after round 47 and take the fourth constant; rounds 48 to 59
        // still read sums with the third.
        SCHEDULE4(x3, x0, x1, x2, kK3, wk + 12);
        ROUND_WK(c, d, e, a, b, maj, wk[0]);
        ROUND_WK(b, c, d, e, a, maj, wk[1]);
        ROUND_WK(a, b, c, d, e, maj, wk[2]);
        ROUND_WK(e, a, b, c, d, maj, wk[3]);
        SCHEDULE4(x0, x1, x2, x3, kK3, wk + 0);
        ROUND_WK(d, e, a, b, c, maj, wk[4]);
        ROUND_WK(c, d, e, a, b, maj, wk[5]);
        ROUND_WK(b, c, d, e, a, maj, wk[6]);
        ROUND_WK(a, b, c, d, e, maj, wk[7]);
        SCHEDULE4(x1, x2, x3, x0, kK3, wk + 4);
        ROUND_WK(e, a, b, c, d, maj, wk[8]);
        ROUND_WK(d, e, a, b, c, maj, wk[9]);
        ROUND_WK(c, d, e, a, b, maj, wk[10]);
        ROUND_WK(b, c, d, e, a, maj, wk[11]);
        SCHEDULE4(x2, x3, x0, x1, kK3, wk + 8);
        // Round 60 returns to parity, reading the first sums with the fourth constant.
        ROUND_WK(a, b, c, d, e, parity, wk[12]);
        ROUND_WK(e, a, b, c, d, parity, wk[13]);
        ROUND_WK(d, e, a, b, c, parity, wk[14]);
        ROUND_WK(c, d, e, a, b, parity, wk[15]);
        // This is the sixteenth and last call and makes W[76..79]. Sixteen groups of four are the
        // 64 words beyond those of the message itself.
        SCHEDULE4(x3, x0, x1, x2, kK3, wk + 12);
        // Rounds 64 to 79 read the ring once from start to end with no refill, because no later
        // round needs another word.
        ROUND_WK(b, c, d, e, a, parity, wk[0]);
        ROUND_WK(a, b, c, d, e, parity, wk[1]);
        ROUND_WK(e, a, b, c, d, parity, wk[2]);
        ROUND_WK(d, e, a, b, c, parity, wk[3]);
        ROUND_WK(c, d, e, a, b, parity, wk[4]);
        ROUND_WK(b, c, d, e, a, parity, wk[5]);
        ROUND_WK(a, b, c, d, e, parity, wk[6]);
        ROUND_WK(e, a, b, c, d, parity, wk[7]);
        ROUND_WK(d, e, a, b, c, parity, wk[8]);
        ROUND_WK(c, d, e, a, b, parity, wk[9]);
        ROUND_WK(b, c, d, e, a, parity, wk[10]);
        ROUND_WK(a, b, c, d, e, parity, wk[11]);
        ROUND_WK(e, a, b, c, d, parity, wk[12]);
        ROUND_WK(d, e, a, b, c, parity, wk[13]);
        ROUND_WK(c, d, e, a, b, parity, wk[14]);
        ROUND_WK(b, c, d, e, a, parity, wk[15]);

        // The names have come full circle after 80 rounds, so each variable is added to its own
        // saved value, modulo 2^32.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}

}  // namespace

// The shared body is compiled here with the instruction set of the build itself, without the AVX
// and BMI2 target.
void digest_detail::sha1_compress_baseline(uint32_t state[5], const unsigned char *data, size_t blockCount)
{
    sha1_vector_blocks(state, data, blockCount);
}

#if ORDEL_DIGEST_AVX_BMI
// The same code once more for CPUs with AVX and BMI2: three-operand vector
// instructions and rotations without a copy take out many moves.
ORDEL_DIGEST_AVX_BMI_TARGET
void digest_detail::sha1_compress_avx_bmi(uint32_t state[5], const unsigned char *data, size_t blockCount)
{
    // The body inlined here may use AVX and BMI2 instructions, which fault on a CPU without them.
    // A caller must therefore check first, as sha1_compress_portable does with avx_bmi_in_use.
    sha1_vector_blocks(state, data, blockCount);
}
#endif

#undef SCHEDULE4

#else

// Without SSE2 the name still exists, so sha1_compress_portable can call it in either build.
void digest_detail::sha1_compress_baseline(uint32_t state[5], const unsigned char *data, size_t blockCount)
{
    sha1_compress_scalar(state, data, blockCount);
}

#endif  // SHA1_VECTOR_SCHEDULE

#undef ROUND_WK
#undef ROUND
#undef SCHEDULE

// The same dispatch in sha1.cpp, sha256.cpp and sha512.cpp, deliberately:
// each picks its own word size's bodies, and a shared template would hide
// which CPU path a digest takes from the one file that holds them.
void digest_detail::sha1_compress_portable(uint32_t state[5], const unsigned char *data, size_t blockCount)
{
#if ORDEL_DIGEST_AVX_BMI
    if (avx_bmi_in_use()) {
        sha1_compress_avx_bmi(state, data, blockCount);
        return;
    }
#endif
    sha1_compress_baseline(state, data, blockCount);
}

namespace {

// This is the function given to update_blocks and finish_blocks as their template argument. It
// tries the SHA extensions first and leaves the choice between the AVX and BMI2 build and the
// baseline to sha1_compress_portable.
void sha1_compress(uint32_t state[5], const unsigned char *data, size_t blockCount)
{
#if ORDEL_DIGEST_SHA_NI
    if (sha_extensions_in_use()) {
        sha1_compress_sha_ni(state, data, blockCount);
        return;
    }
#endif
    sha1_compress_portable(state, data, blockCount);
}

}  // namespace

void sha1_init(Sha1Context *ctx)
{
    // These five words are the initial hash value the standard prescribes for SHA-1; changing one
    // changes every digest.
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xc3d2e1f0u;
    // The count also tells how full the block buffer is, so zero means empty and block itself
    // needs no clearing. After 70 bytes countLow is 560; 560 >> 3 is 70, and 70 & 63 gives 6
    // waiting bytes.
    ctx->countLow = 0;
    ctx->countHigh = 0;
}

void sha1_update(Sha1Context *ctx, const void *bytes, uint32_t count)
{
    // On a new context, 100 bytes hash one block in place and leave 36 waiting. Another 30 bytes
    // first fill the remaining 28 places, that block is hashed, and 2 bytes wait.
    update_blocks<Sha1Context, sha1_compress>(ctx, bytes, count);
}

void sha1_final(unsigned char out[20], Sha1Context *ctx)
{
    // Five state words make the 20 bytes of out. With 55 bytes waiting, the 0x80 and the 8-byte
    // length just fit into the same block; with 56 a second block is hashed to hold the length.
    finish_blocks<Sha1Context, sha1_compress>(ctx, out, 5);
}
