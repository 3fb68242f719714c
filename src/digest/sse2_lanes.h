// SSE2 helpers for the message schedules of the portable digest code on
// x86 (SSE2 is part of every x86-64 CPU). Lanes are 32 or 64 bits wide;
// SSE2 has no byte shuffle and no rotation, so both are built from shifts.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace digest_detail {

// Each 32-bit lane rotated; the two halves have no bit in common, so they
// are joined by an OR.
inline __m128i lanes32_rotr(__m128i x, int n) { return _mm_or_si128(_mm_srli_epi32(x, n), _mm_slli_epi32(x, 32 - n)); }
inline __m128i lanes32_rotl(__m128i x, int n) { return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n)); }
inline __m128i lanes64_rotr(__m128i x, int n) { return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n)); }

// Sixteen bytes as four big-endian 32-bit words.
inline __m128i load_be32x4(const unsigned char *p)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xb1), 0xb1);
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// Sixteen bytes as two big-endian 64-bit words.
inline __m128i load_be64x2(const unsigned char *p)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0x1b), 0x1b);
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// The upper 64 bits of x, then the lower 64 bits of y.
inline __m128i straddle64(__m128i x, __m128i y)
{
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(y), 1));
}

inline void store_lanes(void *at, __m128i x) { _mm_storeu_si128(static_cast<__m128i *>(at), x); }

}  // namespace digest_detail

#endif  // __SSE2__
