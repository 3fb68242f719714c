// MD5 (RFC 1321, section 3).
#include "md5.h"

#include <cstddef>
#include <cstring>

#include "digest/blocks.h"
#include "digest/byte_order.h"

using namespace digest_detail;

namespace {

// Each step's chain runs through b: the parts that do not need this step's
// b are formed first (c ^ d, c & ~d, ~d), so that b meets as few
// operations as possible. G's two terms have no bit in common, so their
// OR is a sum, and the sum lets the part without b be added early.
#define STEP_F(a, b, c, d, x, t, s)          \
    do {                                     \
        a += (x) + (t);                      \
        a += d ^ (b & (c ^ d));              \
        a = rotl32(a, s) + b;                \
    } while (0)
// Takes b where d has a 1 bit and c where it has a 0. Since no bit position is set in both terms,
// adding them separately to a never carries differently from adding their OR.
#define STEP_G(a, b, c, d, x, t, s)          \
    do {                                     \
        a += (x) + (t) + (c & ~d);           \
        a += b & d;                          \
        a = rotl32(a, s) + b;                \
    } while (0)
// The parity of b, c and d; c ^ d is formed first so that b, the value the previous step has just
// produced, enters last.
#define STEP_H(a, b, c, d, x, t, s)          \
    do {                                     \
        a += (x) + (t);                      \
        a += b ^ (c ^ d);                    \
        a = rotl32(a, s) + b;                \
    } while (0)
#define STEP_I(a, b, c, d, x, t, s)          \
    do {                                     \
        a += (x) + (t);                      \
        a += c ^ (b | ~d);                   \
        a = rotl32(a, s) + b;                \
    } while (0)
// Pastes the round letter onto STEP_, so STEP(F, ...) becomes STEP_F(...). The arguments named a
// to d must be plain uint32_t variables: a is assigned, the others are read more than once, and
// the sums rely on wrapping modulo 2^32.
#define STEP(fn, a, b, c, d, x, t, s) STEP_##fn(a, b, c, d, x, t, s)

// Folds blockCount whole 64-byte blocks into state. The data must hold 64 * blockCount bytes;
// padding is md5_final's work. A count of zero leaves state as it was.
void md5_compress(uint32_t state[4], const unsigned char *data, size_t blockCount)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blockCount != 0; --blockCount, data += 64) {
        // The values at the start of the block, needed again after the 64 steps have overwritten a
        // to d.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        // Words are little-endian whatever the host: bytes 61 62 63 80 load as 0x80636261.
        const uint32_t x0 = load_le32(data), x1 = load_le32(data + 4), x2 = load_le32(data + 8),
                       x3 = load_le32(data + 12), x4 = load_le32(data + 16), x5 = load_le32(data + 20),
                       x6 = load_le32(data + 24), x7 = load_le32(data + 28), x8 = load_le32(data + 32),
                       x9 = load_le32(data + 36), x10 = load_le32(data + 40), x11 = load_le32(data + 44),
                       x12 = load_le32(data + 48), x13 = load_le32(data + 52), x14 = load_le32(data + 56),
                       x15 = load_le32(data + 60);

        // Round 1 uses the words in order. Instead of moving values between variables, each call
        // shifts the argument names by one: the first step writes a, and the next passes a in the
        // b position. After four steps the names line up again.
        STEP(F, a, b, c, d, x0, 0xd76aa478u, 7);
        STEP(F, d, a, b, c, x1, 0xe8c7b756u, 12);
        STEP(F, c, d, a, b, x2, 0x242070dbu, 17);
        STEP(F, b, c, d, a, x3, 0xc1bdceeeu, 22);
        STEP(F, a, b, c, d, x4, 0xf57c0fafu, 7);
        STEP(F, d, a, b, c, x5, 0x4787c62au, 12);
        STEP(F, c, d, a, b, x6, 0xa8304613u, 17);
        STEP(F, b, c, d, a, x7, 0xfd469501u, 22);
        STEP(F, a, b, c, d, x8, 0x698098d8u, 7);
        STEP(F, d, a, b, c, x9, 0x8b44f7afu, 12);
        STEP(F, c, d, a, b, x10, 0xffff5bb1u, 17);
        STEP(F, b, c, d, a, x11, 0x895cd7beu, 22);
        STEP(F, a, b, c, d, x12, 0x6b901122u, 7);
        STEP(F, d, a, b, c, x13, 0xfd987193u, 12);
        STEP(F, c, d, a, b, x14, 0xa679438eu, 17);
        STEP(F, b, c, d, a, x15, 0x49b40821u, 22);

        // Round 2 takes word (5i + 1) mod 16 at its step i: 1, 6, 11, then 16 mod 16 = 0.
        STEP(G, a, b, c, d, x1, 0xf61e2562u, 5);
        STEP(G, d, a, b, c, x6, 0xc040b340u, 9);
        STEP(G, c, d, a, b, x11, 0x265e5a51u, 14);
        STEP(G, b, c, d, a, x0, 0xe9b6c7aau, 20);
        STEP(G, a, b, c, d, x5, 0xd62f105du, 5);
        STEP(G, d, a, b, c, x10, 0x02441453u, 9);
        STEP(G, c, d, a, b, x15, 0xd8a1e681u, 14);
        STEP(G, b, c, d, a, x4, 0xe7d3fbc8u, 20);
        STEP(G, a, b, c, d, x9, 0x21e1cde6u, 5);
        STEP(G, d, a, b, c, x14, 0xc33707d6u, 9);
        STEP(G, c, d, a, b, x3, 0xf4d50d87u, 14);
        STEP(G, b, c, d, a, x8, 0x455a14edu, 20);
        STEP(G, a, b, c, d, x13, 0xa9e3e905u, 5);
        STEP(G, d, a, b, c, x2, 0xfcefa3f8u, 9);
        STEP(G, c, d, a, b, x7, 0x676f02d9u, 14);
        STEP(G, b, c, d, a, x12, 0x8d2a4c8au, 20);

        // Round 3 takes word (3i + 5) mod 16: 5, 8, 11, 14, then 17 mod 16 = 1.
        STEP(H, a, b, c, d, x5, 0xfffa3942u, 4);
        STEP(H, d, a, b, c, x8, 0x8771f681u, 11);
        STEP(H, c, d, a, b, x11, 0x6d9d6122u, 16);
        STEP(H, b, c, d, a, x14, 0xfde5380cu, 23);
        STEP(H, a, b, c, d, x1, 0xa4beea44u, 4);
        STEP(H, d, a, b, c, x4, 0x4bdecfa9u, 11);
        STEP(H, c, d, a, b, x7, 0xf6bb4b60u, 16);
        STEP(H, b, c, d, a, x10, 0xbebfbc70u, 23);
        STEP(H, a, b, c, d, x13, 0x289b7ec6u, 4);
        STEP(H, d, a, b, c, x0, 0xeaa127fau, 11);
        STEP(H, c, d, a, b, x3, 0xd4ef3085u, 16);
        STEP(H, b, c, d, a, x6, 0x04881d05u, 23);
        STEP(H, a, b, c, d, x9, 0xd9d4d039u, 4);
        STEP(H, d, a, b, c, x12, 0xe6db99e5u, 11);
        STEP(H, c, d, a, b, x15, 0x1fa27cf8u, 16);
        STEP(H, b, c, d, a, x2, 0xc4ac5665u, 23);

        // Round 4 takes word 7i mod 16: 0, 7, 14, then 21 mod 16 = 5.
        STEP(I, a, b, c, d, x0, 0xf4292244u, 6);
        STEP(I, d, a, b, c, x7, 0x432aff97u, 10);
        STEP(I, c, d, a, b, x14, 0xab9423a7u, 15);
        STEP(I, b, c, d, a, x5, 0xfc93a039u, 21);
        STEP(I, a, b, c, d, x12, 0x655b59c3u, 6);
        STEP(I, d, a, b, c, x3, 0x8f0ccc92u, 10);
        STEP(I, c, d, a, b, x10, 0xffeff47du, 15);
        STEP(I, b, c, d, a, x1, 0x85845dd1u, 21);
        STEP(I, a, b, c, d, x8, 0x6fa87e4fu, 6);
        STEP(I, d, a, b, c, x15, 0xfe2ce6e0u, 10);
        STEP(I, c, d, a, b, x6, 0xa3014314u, 15);
        STEP(I, b, c, d, a, x13, 0x4e0811a1u, 21);
        STEP(I, a, b, c, d, x4, 0xf7537e82u, 6);
        STEP(I, d, a, b, c, x11, 0xbd3af235u, 10);
        STEP(I, c, d, a, b, x2, 0x2ad7d2bbu, 15);
        STEP(I, b, c, d, a, x9, 0xeb86d391u, 21);
        // Adding the starting values chains the blocks, and keeps the steps from simply being run
        // backwards to the earlier state.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef STEP
#undef STEP_F
#undef STEP_G
#undef STEP_H
#undef STEP_I

}  // namespace

// The block buffer stays unset, because a zero count already means that it holds no bytes.
void md5_init(Md5Context *ctx)
{
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    ctx->countLow = 0;
    ctx->countHigh = 0;
}

// The count is in bytes, while the context counts bits. md5_final also sends its padding and
// length through here.
void md5_update(Md5Context *ctx, const void *bytes, uint32_t count)
{
    update_blocks<Md5Context, md5_compress>(ctx, bytes, count);
}

void md5_final(Md5Context *ctx, unsigned char out[16])
{
    // One 0x80, zeros up to 56 modulo 64, then the bit count as it was
    // before padding, least significant byte first.
    static constexpr unsigned char kPadding[64] = {0x80};
    // Saved before the padding goes in, since md5_update would advance the count.
    unsigned char length[8];
    store_le32(length, ctx->countLow);
    store_le32(length + 4, ctx->countHigh);
    // Bits to bytes, then the position within a block. The low word is enough, as 2^32 bits is a
    // whole number of blocks.
    const uint32_t buffered = (ctx->countLow >> 3) & 63;
    // With 3 bytes buffered, 53 of padding and 8 of length make 64. With 60 there is no room for
    // the length, so 60 more run into a second block: 60 + 60 + 8 = 128. The most ever needed is
    // 64, at 56 buffered, which is the size of kPadding.
    md5_update(ctx, kPadding, buffered < 56 ? 56 - buffered : 120 - buffered);
    // These 8 bytes fill the last block exactly, so state is final once this returns.
    md5_update(ctx, length, 8);
    for (int k = 0; k < 4; ++k)
        store_le32(out + 4 * k, ctx->state[k]);
    // Must follow the loop above, which still reads state. The context needs md5_init before it is
    // used again.
    wipe(ctx, sizeof *ctx);
}
