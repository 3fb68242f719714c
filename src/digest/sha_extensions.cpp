// SHA-1 and SHA-256 block compression with the x86 SHA extensions, and the
// run-time choice among the forms of the compression functions. Only the
// functions that need an extension are compiled for it (target attributes),
// so the rest of the build stays baseline x86-64 and runs on any CPU.
#include "digest/compress.h"

#include <atomic>

#if ORDEL_DIGEST_SHA_NI
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Relaxed is enough: the flag selects between two paths that give the same
// result, so a late view of a change is harmless.
std::atomic<bool> forcePortable{false};
std::atomic<bool> forceBaseline{false};

#if ORDEL_DIGEST_SHA_NI
bool cpu_has_sha_extensions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

// AVX needs the system to save the vector registers across task switches
// (OSXSAVE, and XCR0 with the SSE and AVX state bits).
bool cpu_has_avx_bmi()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return false;
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u)
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & bit_BMI) != 0 && (ebx & bit_BMI2) != 0;
}
#endif

}  // namespace

bool digest_hardware_available()
{
#if ORDEL_DIGEST_SHA_NI
    // CPUID is slow (a hypervisor may trap it), so it is asked once; the
    // answer never changes while the process runs.
    static const bool available = cpu_has_sha_extensions();
    return available;
#else
    return false;
#endif
}

void digest_force_portable(bool on)
{
    forcePortable.store(on, std::memory_order_relaxed);
}

void digest_force_baseline(bool on)
{
    forceBaseline.store(on, std::memory_order_relaxed);
}

namespace digest_detail {

bool sha_extensions_in_use()
{
    return digest_hardware_available() && !forcePortable.load(std::memory_order_relaxed) &&
           !forceBaseline.load(std::memory_order_relaxed);
}

bool avx_bmi_available()
{
#if ORDEL_DIGEST_AVX_BMI
    static const bool available = cpu_has_avx_bmi();
    return available;
#else
    return false;
#endif
}

bool avx_bmi_in_use()
{
    return avx_bmi_available() && !forceBaseline.load(std::memory_order_relaxed);
}

#if ORDEL_DIGEST_SHA_NI

#define ORDEL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// SHA-256: the state lives as ABEF and CDGH, the order the round
// instruction wants; each rnds2 does two rounds with W+K from the low half.
// Schedule step for group i (rounds 4i..4i+3): msg1 starts the words of
// group i+3 from groups i-1 and i, msg2 finishes those of group i+1.
#define SHA256_ROUNDS4(cur, k_hi, k_lo)                                  \
    do {                                                                 \
        __m128i wk = _mm_add_epi32(cur, _mm_set_epi64x(k_hi, k_lo));     \
        state1 = _mm_sha256rnds2_epu32(state1, state0, wk);              \
        wk = _mm_shuffle_epi32(wk, 0x0e);                                \
        state0 = _mm_sha256rnds2_epu32(state0, state1, wk);              \
    } while (0)

#define SHA256_FINISH_NEXT(cur, prev, next)                              \
    do {                                                                 \
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4));       \
        next = _mm_sha256msg2_epu32(next, cur);                          \
    } while (0)

#define SHA256_START(prev, cur) (prev = _mm_sha256msg1_epu32(prev, cur))

// Rounds of group i >= 3 while the schedule still runs: finish group i+1
// and start group i+3 (which overwrites group i-1's words).
#define SHA256_GROUP(cur, prev, next, k_hi, k_lo) \
    do {                                          \
        SHA256_ROUNDS4(cur, k_hi, k_lo);          \
        SHA256_FINISH_NEXT(cur, prev, next);      \
        SHA256_START(prev, cur);                  \
    } while (0)

ORDEL_SHA_TARGET
void sha256_compress_sha_ni(uint32_t state[8], const unsigned char *data, size_t blockCount)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));  // DCBA
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4));  // HGFE
    tmp = _mm_shuffle_epi32(tmp, 0xb1);        // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1b);  // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xf0);     // CDGH

    for (; blockCount != 0; --blockCount, data += 64) {
        const __m128i abefSaved = state0;
        const __m128i cdghSaved = state1;
        const __m128i *in = reinterpret_cast<const __m128i *>(data);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);

        SHA256_ROUNDS4(m0, 0xe9b5dba5b5c0fbcfll, 0x71374491428a2f98ll);
        SHA256_ROUNDS4(m1, 0xab1c5ed5923f82a4ll, 0x59f111f13956c25bll);
        SHA256_START(m0, m1);
        SHA256_ROUNDS4(m2, 0x550c7dc3243185bell, 0x12835b01d807aa98ll);
        SHA256_START(m1, m2);
        SHA256_GROUP(m3, m2, m0, 0xc19bf1749bdc06a7ll, 0x80deb1fe72be5d74ll);
        SHA256_GROUP(m0, m3, m1, 0x240ca1cc0fc19dc6ll, 0xefbe4786e49b69c1ll);
        SHA256_GROUP(m1, m0, m2, 0x76f988da5cb0a9dcll, 0x4a7484aa2de92c6fll);
        SHA256_GROUP(m2, m1, m3, 0xbf597fc7b00327c8ll, 0xa831c66d983e5152ll);
        SHA256_GROUP(m3, m2, m0, 0x1429296706ca6351ll, 0xd5a79147c6e00bf3ll);
        SHA256_GROUP(m0, m3, m1, 0x53380d134d2c6dfcll, 0x2e1b213827b70a85ll);
        SHA256_GROUP(m1, m0, m2, 0x92722c8581c2c92ell, 0x766a0abb650a7354ll);
        SHA256_GROUP(m2, m1, m3, 0xc76c51a3c24b8b70ll, 0xa81a664ba2bfe8a1ll);
        SHA256_GROUP(m3, m2, m0, 0x106aa070f40e3585ll, 0xd6990624d192e819ll);
        SHA256_GROUP(m0, m3, m1, 0x34b0bcb52748774cll, 0x1e376c0819a4c116ll);
        // Groups 13 and 14 only finish the last words; nothing is left to start.
        SHA256_ROUNDS4(m1, 0x682e6ff35b9cca4fll, 0x4ed8aa4a391c0cb3ll);
        SHA256_FINISH_NEXT(m1, m0, m2);
        SHA256_ROUNDS4(m2, 0x8cc7020884c87814ll, 0x78a5636f748f82eell);
        SHA256_FINISH_NEXT(m2, m1, m3);
        SHA256_ROUNDS4(m3, 0xc67178f2bef9a3f7ll, 0xa4506ceb90befffall);

        state0 = _mm_add_epi32(state0, abefSaved);
        state1 = _mm_add_epi32(state1, cdghSaved);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1b);     // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xb1);  // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xf0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), state1);
}

#undef SHA256_GROUP
#undef SHA256_START
#undef SHA256_FINISH_NEXT
#undef SHA256_ROUNDS4

// SHA-1: ABCD in one register (A in the top lane), E carried separately;
// rnds4 does four rounds with function 'fn' (0 to 3, one per twenty
// rounds). Group j takes E (plus its message words) from eIn and leaves
// the E of the next group in eOut. The schedule step finishes group j+1
// (msg2), adds group j into group j+2 and starts group j+3 (msg1).
#define SHA1_ROUNDS4(eIn, eOut, cur, fn)                  \
    do {                                                  \
        eIn = _mm_sha1nexte_epu32(eIn, cur);              \
        eOut = abcd;                                      \
        abcd = _mm_sha1rnds4_epu32(abcd, eIn, fn);        \
    } while (0)

#define SHA1_GROUP(eIn, eOut, cur, next, next2, next3, fn) \
    do {                                                   \
        eIn = _mm_sha1nexte_epu32(eIn, cur);               \
        eOut = abcd;                                       \
        next = _mm_sha1msg2_epu32(next, cur);              \
        abcd = _mm_sha1rnds4_epu32(abcd, eIn, fn);         \
        next3 = _mm_sha1msg1_epu32(next3, cur);            \
        next2 = _mm_xor_si128(next2, cur);                 \
    } while (0)

ORDEL_SHA_TARGET
void sha1_compress_sha_ni(uint32_t state[5], const unsigned char *data, size_t blockCount)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1b);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;

    for (; blockCount != 0; --blockCount, data += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        const __m128i *in = reinterpret_cast<const __m128i *>(data);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);

        // Rounds 0-3: E is added directly, there is no previous E to rotate.
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        // Rounds 4-15: the schedule starts.
        SHA1_ROUNDS4(e1, e0, m1, 0);
        m0 = _mm_sha1msg1_epu32(m0, m1);
        SHA1_ROUNDS4(e0, e1, m2, 0);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);
        SHA1_GROUP(e1, e0, m3, m0, m1, m2, 0);
        // Rounds 16-67: the full schedule step in every group.
        SHA1_GROUP(e0, e1, m0, m1, m2, m3, 0);
        SHA1_GROUP(e1, e0, m1, m2, m3, m0, 1);
        SHA1_GROUP(e0, e1, m2, m3, m0, m1, 1);
        SHA1_GROUP(e1, e0, m3, m0, m1, m2, 1);
        SHA1_GROUP(e0, e1, m0, m1, m2, m3, 1);
        SHA1_GROUP(e1, e0, m1, m2, m3, m0, 1);
        SHA1_GROUP(e0, e1, m2, m3, m0, m1, 2);
        SHA1_GROUP(e1, e0, m3, m0, m1, m2, 2);
        SHA1_GROUP(e0, e1, m0, m1, m2, m3, 2);
        SHA1_GROUP(e1, e0, m1, m2, m3, m0, 2);
        SHA1_GROUP(e0, e1, m2, m3, m0, m1, 2);
        SHA1_GROUP(e1, e0, m3, m0, m1, m2, 3);
        SHA1_GROUP(e0, e1, m0, m1, m2, m3, 3);
        // Rounds 68-79: only the last words are left to finish.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        m2 = _mm_sha1msg2_epu32(m2, m1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        m3 = _mm_xor_si128(m3, m1);
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        m3 = _mm_sha1msg2_epu32(m3, m2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
        SHA1_ROUNDS4(e1, e0, m3, 3);

        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }

    abcd = _mm_shuffle_epi32(abcd, 0x1b);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), abcd);
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA1_GROUP
#undef SHA1_ROUNDS4
#undef ORDEL_SHA_TARGET

#endif  // ORDEL_DIGEST_SHA_NI

}  // namespace digest_detail
