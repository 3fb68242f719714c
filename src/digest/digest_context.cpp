// The run-time choice of digest over the fixed-algorithm functions.
#include "digest/digest.h"

// The stored kind settles which union member is live, and update and final switch on it again.
// SHA-224 lives in sha256 and SHA-384 in sha512.
void digest_init(DigestContext *ctx, DigestKind kind) {
    ctx->kind = kind;
    switch (kind) {
    case DigestKind::Sha1: sha1_init(&ctx->sha1); break;
    case DigestKind::Sha224: sha224_init(&ctx->sha256); break;
    case DigestKind::Sha256: sha256_init(&ctx->sha256); break;
    case DigestKind::Sha384: sha384_init(&ctx->sha512); break;
    case DigestKind::Sha512: sha512_init(&ctx->sha512); break;
    }
}

void digest_update(DigestContext *ctx, const void *bytes, size_t count) {
    // The block functions count in 32 bits; a larger piece goes in parts.
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    // 2^30 fits in 32 bits and is a multiple of both block sizes, 64 and 128, so splitting leaves
    // the block buffer's fill unchanged between pieces.
    constexpr size_t PIECE = size_t{1} << 30;
    // An empty update still makes one pass with n = 0, which update_blocks ignores. A count of
    // 2^31 + 5 takes three passes: 2^30, 2^30 and 5.
    do {
        const uint32_t n = static_cast<uint32_t>(count < PIECE ? count : PIECE);
        switch (ctx->kind) {
        case DigestKind::Sha1: sha1_update(&ctx->sha1, in, n); break;
        case DigestKind::Sha224:
        case DigestKind::Sha256: sha256_update(&ctx->sha256, in, n); break;
        case DigestKind::Sha384:
        case DigestKind::Sha512: sha512_update(&ctx->sha512, in, n); break;
        }
        if (n != 0)
            in += n;
        count -= n;
    } while (count > 0);
}

int digest_final(unsigned char out[DIGEST_MAX_SIZE], DigestContext *ctx) {
    switch (ctx->kind) {
    case DigestKind::Sha1: sha1_final(out, &ctx->sha1); return 20;
    case DigestKind::Sha224: return sha224_final(out, &ctx->sha256);
    case DigestKind::Sha256: sha256_final(out, &ctx->sha256); return 32;
    case DigestKind::Sha384: return sha384_final(out, &ctx->sha512);
    case DigestKind::Sha512: return sha512_final(out, &ctx->sha512);
    }
    // Reached only when kind holds none of the enumerators; out is then left unwritten.
    return 0;
}
