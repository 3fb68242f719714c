// Run scanning: the first byte at or after p that ends a run of ordinary
// bytes, i.e. whose entry in a 256-entry class table has a bit of `stop`.
// Where SSE2 is there, sixteen bytes are tested at once against a superset of
// the stop bytes (Stops, and with Low every byte below 0x20 or from 0x80 on);
// the table decides each candidate, so the result is the table's alone.
#pragma once

#include <bit>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORDEL_SCAN_SSE2 1
#endif

template <bool Low, char... Stops>
inline const unsigned char *scan_run(const unsigned char *p, const unsigned char *end,
                                     const unsigned char *table, unsigned char stop) {
#ifdef ORDEL_SCAN_SSE2
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // A signed compare: bytes from 0x80 on are negative.
        __m128i m = Low ? _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)) : _mm_setzero_si128();
        ((m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
        if (bits == 0) {
            p += 16;
            continue;
        }
        p += std::countr_zero(bits);
        if (table[*p] & stop) return p;
        ++p;
    }
#endif
    while (p < end && !(table[*p] & stop)) ++p;
    return p;
}
