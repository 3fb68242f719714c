// Run scanning: the first byte at or after p that ends a run of ordinary
// bytes, i.e. whose entry in a 256-entry class table has a bit of `stop`.
// Where SSE2 is there, sixteen bytes are tested at once against a superset of
// the stop bytes (Stops, and with Low every byte below 0x20 or from 0x80 on);
// the table decides each candidate, so the result is the table's alone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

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

// memcpy for the short pieces the parser and the canonicalizer move most
// (names, words, small values): fixed-size moves that read and write only the
// n bytes, no library call; longer pieces go to memcpy.
#if defined(__GNUC__) && !defined(__clang__)
// Inlined where n is known to be small, GCC checks the branches that n never
// takes against the source array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
inline void copy_bytes(char *dest, const char *src, size_t n) {
    if (n >= 8) {
        if (n > 16) {
            std::memcpy(dest, src, n);
            return;
        }
        unsigned long long head, tail;
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        std::memcpy(dest, &head, 8);
        std::memcpy(dest + n - 8, &tail, 8);
    } else if (n >= 4) {
        unsigned head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        std::memcpy(dest, &head, 4);
        std::memcpy(dest + n - 4, &tail, 4);
    } else if (n > 0) {
        dest[0] = src[0];
        dest[n / 2] = src[n / 2];
        dest[n - 1] = src[n - 1];
    }
}
// memcmp(a, b, n) == 0 the same way, for an end tag's name against its
// element's.
inline bool same_bytes(const char *a, const char *b, size_t n) {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        unsigned long long ah, at, bh, bt;
        std::memcpy(&ah, a, 8);
        std::memcpy(&at, a + n - 8, 8);
        std::memcpy(&bh, b, 8);
        std::memcpy(&bt, b + n - 8, 8);
        return ((ah ^ bh) | (at ^ bt)) == 0;
    }
    if (n >= 4) {
        unsigned ah, at, bh, bt;
        std::memcpy(&ah, a, 4);
        std::memcpy(&at, a + n - 4, 4);
        std::memcpy(&bh, b, 4);
        std::memcpy(&bt, b + n - 4, 4);
        return ((ah ^ bh) | (at ^ bt)) == 0;
    }
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
