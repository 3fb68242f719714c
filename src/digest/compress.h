// Block compression functions behind the SHA-1 and SHA-256 update code, and
// the choice between the x86 SHA extensions and the portable C++ rounds.
// Both give the same chaining value for the same blocks; the portable code
// is the fallback wherever the extensions are missing.
#pragma once

#include <cstddef>
#include <cstdint>

// x86-64 only: the 32-bit x86 builds keep to the portable code. Defining
// ORDEL_DIGEST_SHA_NI=0 builds without the extension code anywhere.
#ifndef ORDEL_DIGEST_SHA_NI
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORDEL_DIGEST_SHA_NI 1
#else
#define ORDEL_DIGEST_SHA_NI 0
#endif
#endif

namespace digest_detail {

void sha1_compress_portable(uint32_t state[5], const unsigned char *data, size_t blockCount);
// The portable SHA-1 rounds with the schedule in general registers: the
// portable code itself where SSE2 is missing, kept callable everywhere so
// that it stays tested.
void sha1_compress_scalar(uint32_t state[5], const unsigned char *data, size_t blockCount);
void sha256_compress_portable(uint32_t state[8], const unsigned char *data, size_t blockCount);
// The portable SHA-256 rounds with the schedule in general registers; it is
// the portable code itself where SSE2 is missing, and is kept callable
// everywhere so that it stays tested.
void sha256_compress_scalar(uint32_t state[8], const unsigned char *data, size_t blockCount);

// SHA-512 has no hardware path; its portable code has the same two forms
// as SHA-256's.
void sha512_compress_portable(uint64_t state[8], const unsigned char *data, size_t blockCount);
void sha512_compress_scalar(uint64_t state[8], const unsigned char *data, size_t blockCount);

#if ORDEL_DIGEST_SHA_NI
void sha1_compress_sha_ni(uint32_t state[5], const unsigned char *data, size_t blockCount);
void sha256_compress_sha_ni(uint32_t state[8], const unsigned char *data, size_t blockCount);
#endif

// True when the SHA extensions are to be used: the CPU has them (with
// SSSE3 and SSE4.1) and the portable code is not forced.
[[nodiscard]] bool sha_extensions_in_use();

}  // namespace digest_detail

// Whether this CPU has the SHA extensions this build can use.
[[nodiscard]] bool digest_hardware_available();

// Makes SHA-1 and SHA-256 use the portable code even where the extensions
// exist (true), or lets them choose again (false). For tests and benchmarks
// that compare both paths; process-wide, so set it before hashing starts.
void digest_force_portable(bool on);
