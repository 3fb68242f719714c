// SHA-1, SHA-256, SHA-384 and SHA-512 (FIPS 180-4) with an incremental
// interface, shared by ordelcore and filesum. The caller owns the context:
// init, update any number of times (a count of 0 is allowed, and then bytes
// may be null), final once. Final writes the digest and wipes the context;
// it must be initialised again before any further use. Nothing allocates.
#pragma once

#include <cstdint>

struct Sha1Context {
    uint32_t state[5];
    uint32_t countLow;   // message bits, modulo 2^32
    uint32_t countHigh;
    unsigned char block[64];
};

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
void sha256_update(Sha256Context *ctx, const void *bytes, uint32_t count);
void sha256_final(unsigned char out[32], Sha256Context *ctx);

void sha512_init(Sha512Context *ctx);
void sha384_init(Sha512Context *ctx);
void sha512_update(Sha512Context *ctx, const void *bytes, uint32_t count);
int sha512_final(unsigned char out[64], Sha512Context *ctx);  // returns 64
int sha384_final(unsigned char out[48], Sha512Context *ctx);  // returns 48
