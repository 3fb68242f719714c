// MD5 (RFC 1321) for filesum, in the shape of the SHA operations of
// digest/digest.h: init, update any number of times, final once.
#pragma once

#include <cstdint>

struct Md5Context {
    uint32_t state[4];  // A, B, C, D
    uint32_t countLow;  // message bits modulo 2^64
    uint32_t countHigh;
    unsigned char block[64];
};

void md5_init(Md5Context *ctx);
void md5_update(Md5Context *ctx, const void *bytes, uint32_t count);
// Writes the 16-byte digest and wipes the context.
void md5_final(Md5Context *ctx, unsigned char out[16]);
