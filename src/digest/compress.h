// Block compression functions behind the SHA update code, and the choice
// among their forms. Every form gives the same chaining value for the same
// blocks:
//   sha_ni    the x86 SHA extensions (SHA-1 and SHA-256), where the CPU has them;
//   portable  the portable C++ rounds; on x86 their message schedule runs in
//             SSE2 beside them, and on CPUs with AVX and BMI2 the same code
//             runs compiled once more for those (avx_bmi), else as baseline;
//   scalar    the portable rounds with the schedule in general registers,
//             the baseline form where SSE2 is missing.
// The portable code is the fallback wherever the extensions are missing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/inline.h"

// x86-64 only: the 32-bit x86 builds keep to the portable code. Defining
// ORDEL_DIGEST_SHA_NI=0 builds without the extension code anywhere.
#ifndef ORDEL_DIGEST_SHA_NI
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORDEL_DIGEST_SHA_NI 1
#else
#define ORDEL_DIGEST_SHA_NI 0
#endif
#endif

// The second build of the portable code, for CPUs with AVX and BMI2.
#ifndef ORDEL_DIGEST_AVX_BMI
#if ORDEL_DIGEST_SHA_NI && defined(__SSE2__)
#define ORDEL_DIGEST_AVX_BMI 1
#else
#define ORDEL_DIGEST_AVX_BMI 0
#endif
#endif

// The body shared by the builds of one compression function is inlined into
// each (ORDEL_ALWAYS_INLINE), so that each is compiled for its own
// instruction set.
#define ORDEL_DIGEST_AVX_BMI_TARGET __attribute__((target("avx,bmi,bmi2")))

namespace digest_detail {

void sha1_compress_portable(uint32_t state[5], const unsigned char *data, size_t blockCount);
void sha1_compress_baseline(uint32_t state[5], const unsigned char *data, size_t blockCount);
void sha1_compress_scalar(uint32_t state[5], const unsigned char *data, size_t blockCount);

void sha256_compress_portable(uint32_t state[8], const unsigned char *data, size_t blockCount);
void sha256_compress_baseline(uint32_t state[8], const unsigned char *data, size_t blockCount);
void sha256_compress_scalar(uint32_t state[8], const unsigned char *data, size_t blockCount);

// SHA-512 (and SHA-384) has no hardware path.
void sha512_compress_portable(uint64_t state[8], const unsigned char *data, size_t blockCount);
void sha512_compress_baseline(uint64_t state[8], const unsigned char *data, size_t blockCount);
void sha512_compress_scalar(uint64_t state[8], const unsigned char *data, size_t blockCount);

#if ORDEL_DIGEST_AVX_BMI
void sha1_compress_avx_bmi(uint32_t state[5], const unsigned char *data, size_t blockCount);
void sha256_compress_avx_bmi(uint32_t state[8], const unsigned char *data, size_t blockCount);
void sha512_compress_avx_bmi(uint64_t state[8], const unsigned char *data, size_t blockCount);
#endif

#if ORDEL_DIGEST_SHA_NI
void sha1_compress_sha_ni(uint32_t state[5], const unsigned char *data, size_t blockCount);
void sha256_compress_sha_ni(uint32_t state[8], const unsigned char *data, size_t blockCount);
#endif

// True when the SHA extensions are to be used: the CPU has them (with
// SSSE3 and SSE4.1) and neither the portable nor the baseline code is forced.
[[nodiscard]] bool sha_extensions_in_use();

// True when the AVX and BMI2 build of the portable code is to be used: the
// CPU and the system support it and the baseline code is not forced.
[[nodiscard]] bool avx_bmi_in_use();

// Whether this CPU can run the AVX and BMI2 build.
[[nodiscard]] bool avx_bmi_available();

}  // namespace digest_detail

// Whether this CPU has the SHA extensions this build can use.
[[nodiscard]] bool digest_hardware_available();

// Makes SHA-1 and SHA-256 use the portable code even where the extensions
// exist (true), or lets them choose again (false). For tests and benchmarks
// that compare the paths; process-wide, so set it before hashing starts.
void digest_force_portable(bool on);

// Makes every digest use the baseline build of the portable code, the one
// any CPU of the architecture runs (true), or lets them choose again (false).
void digest_force_baseline(bool on);
