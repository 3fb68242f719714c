// What the hashes share around their compression functions (FIPS 180-4
// sections 5.1 and 6): the message goes in whole blocks and the bytes of an
// unfinished block wait in the context (update_blocks, also MD5's); for the
// SHA functions the last block is padded with 0x80, zeros and the message
// length in bits, big-endian (finish_blocks).
// Context: a state array, the bit count in countLow/countHigh (the block's
// length field, two words of the count's width) and a block buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "digest/byte_order.h"

namespace digest_detail {

template <typename Context, auto Compress>
inline void update_blocks(Context *ctx, const void *bytes, uint32_t count) {
    using Word = decltype(ctx->countLow);
    constexpr uint32_t SIZE = sizeof ctx->block;
    if (count == 0)
        return;  // bytes may be null then
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    const uint32_t buffered = static_cast<uint32_t>((ctx->countLow >> 3) & (SIZE - 1));

    const Word low = ctx->countLow + (static_cast<Word>(count) << 3);
    if (low < ctx->countLow)
        ++ctx->countHigh;
    ctx->countLow = low;
    if constexpr (sizeof(Word) == 4)
        ctx->countHigh += count >> 29;  // the bits the shift took off

    if (buffered != 0) {
        const uint32_t room = SIZE - buffered;
        if (count < room) {
            std::memcpy(ctx->block + buffered, in, count);
            return;
        }
        std::memcpy(ctx->block + buffered, in, room);
        Compress(ctx->state, ctx->block, 1);
        in += room;
        count -= room;
    }
    // Whole blocks are hashed where they lie; copying them through the
    // block buffer first would give the same digest at a higher cost.
    if (count >= SIZE) {
        Compress(ctx->state, in, count / SIZE);
        in += count & ~(SIZE - 1);
        count &= SIZE - 1;
    }
    if (count != 0)
        std::memcpy(ctx->block, in, count);
}

// Pads and hashes the last block, writes the first `words` words of the
// state big-endian to out and wipes the context.
template <typename Context, auto Compress>
inline void finish_blocks(Context *ctx, unsigned char *out, int words) {
    using Word = decltype(ctx->countLow);
    constexpr uint32_t SIZE = sizeof ctx->block;
    constexpr uint32_t LENGTH_AT = SIZE - 2 * sizeof(Word);
    const uint32_t buffered = static_cast<uint32_t>((ctx->countLow >> 3) & (SIZE - 1));
    ctx->block[buffered] = 0x80;
    if (buffered < LENGTH_AT) {
        std::memset(ctx->block + buffered + 1, 0, LENGTH_AT - 1 - buffered);
    } else {
        std::memset(ctx->block + buffered + 1, 0, SIZE - 1 - buffered);
        Compress(ctx->state, ctx->block, 1);
        std::memset(ctx->block, 0, LENGTH_AT);
    }
    if constexpr (sizeof(Word) == 4) {
        store_be32(ctx->block + LENGTH_AT, ctx->countHigh);
        store_be32(ctx->block + LENGTH_AT + 4, ctx->countLow);
    } else {
        store_be64(ctx->block + LENGTH_AT, ctx->countHigh);
        store_be64(ctx->block + LENGTH_AT + 8, ctx->countLow);
    }
    Compress(ctx->state, ctx->block, 1);
    for (int i = 0; i < words; ++i) {
        if constexpr (sizeof ctx->state[0] == 4)
            store_be32(out + 4 * i, ctx->state[i]);
        else
            store_be64(out + 8 * i, ctx->state[i]);
    }
    wipe(ctx, sizeof *ctx);
}

}  // namespace digest_detail
