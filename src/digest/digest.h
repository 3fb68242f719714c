// SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4) with an incremental
// interface, shared by ordelcore and filesum. The caller owns the context:
// init, update any number of times (a count of 0 is allowed, and then bytes
// may be null), final once. Final writes the digest and wipes the context;
// it must be initialised again before any further use. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha1Context {
    uint32_t state[5];
    uint32_t countLow;   // message bits, modulo 2^32
    uint32_t countHigh;
    unsigned char block[64];
};

// Also serves SHA-224.
struct Sha256Context {
    uint32_t state[8];
    uint32_t countLow;
    uint32_t countHigh;
    unsigned char block[64];
};

// Also serves SHA-384.
struct Sha512Context {
    uint64_t state[8];
    uint64_t countLow;   // message bits, modulo 2^64
    uint64_t countHigh;
    unsigned char block[128];
};

void sha1_init(Sha1Context *ctx);
void sha1_update(Sha1Context *ctx, const void *bytes, uint32_t count);
void sha1_final(unsigned char out[20], Sha1Context *ctx);

void sha256_init(Sha256Context *ctx);
void sha224_init(Sha256Context *ctx);
void sha256_update(Sha256Context *ctx, const void *bytes, uint32_t count);
void sha256_final(unsigned char out[32], Sha256Context *ctx);
int sha224_final(unsigned char out[28], Sha256Context *ctx);  // returns 28

void sha512_init(Sha512Context *ctx);
void sha384_init(Sha512Context *ctx);
void sha512_update(Sha512Context *ctx, const void *bytes, uint32_t count);
int sha512_final(unsigned char out[64], Sha512Context *ctx);  // returns 64
int sha384_final(unsigned char out[48], Sha512Context *ctx);  // returns 48

// One digest chosen at run time, for callers that hash a stream of unknown
// length with an algorithm named by their input.
enum class DigestKind { Sha1, Sha224, Sha256, Sha384, Sha512 };

struct DigestContext {
    DigestKind kind;
    union {
        Sha1Context sha1;
        Sha256Context sha256;
        Sha512Context sha512;
    };
};

inline constexpr int DIGEST_MAX_SIZE = 64;

void digest_init(DigestContext *ctx, DigestKind kind);
void digest_update(DigestContext *ctx, const void *bytes, size_t count);
// Writes the digest, wipes the context and returns the digest's size.
int digest_final(unsigned char out[DIGEST_MAX_SIZE], DigestContext *ctx);
