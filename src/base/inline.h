// Inlining hints, one spelling for the whole library. Used only where a
// measurement showed the compiler's own choice to cost: small functions of
// the per-byte and per-attribute paths kept inline, rare paths kept out of
// the loops that call them.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ORDEL_ALWAYS_INLINE [[gnu::always_inline]] inline
#define ORDEL_NOINLINE [[gnu::noinline]]
#elif defined(_MSC_VER)
#define ORDEL_ALWAYS_INLINE __forceinline
#define ORDEL_NOINLINE __declspec(noinline)
#else
#define ORDEL_ALWAYS_INLINE inline
#define ORDEL_NOINLINE
#endif
