#pragma once

#include "engine/FxSimd.h"

// Eight floats processed together where the processor has AVX, chosen while the program runs: the build targets
// plain x86-64, so only the functions marked OSTREL_FX_AVX_TARGET are compiled for AVX, and callers take them only
// when avxAvailable() says so. Every operation is the same IEEE operation as Float4's on the same lane (no fused
// multiply-add: AVX alone has none, so the compiler cannot contract a product and a sum), so an eight-lane path
// gives exactly the bits of the four-lane one. Other compilers build without these paths.
#if OSTREL_FX_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    #define OSTREL_FX_AVX 1
    #define OSTREL_FX_AVX_TARGET __attribute__ ((target ("avx")))
    #include <immintrin.h>
#else
    #define OSTREL_FX_AVX 0
    #define OSTREL_FX_AVX_TARGET
#endif

namespace ostrel::fx
{
// Whether this processor (and the system, which must save the wider registers) runs AVX code. A read of what the
// runtime found at start-up: no lock, safe on any thread.
inline bool avxAvailable() noexcept
{
#if OSTREL_FX_AVX
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

#if OSTREL_FX_AVX
// Eight floats as two halves of four. The shuffles (evenLanes .. highPair) act on each half as Float4's do on
// its four lanes.
struct Float8
{
    __m256 v;

    OSTREL_FX_AVX_TARGET static Float8 load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    OSTREL_FX_AVX_TARGET void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }
    OSTREL_FX_AVX_TARGET static Float8 fill (float x) noexcept { return { _mm256_set1_ps (x) }; }
    // Stores lanes 0 .. count - 1 (count 0 to 8) and leaves the memory after them untouched.
    OSTREL_FX_AVX_TARGET void storeFirst (float* p, int count) const noexcept
    {
        if (count >= 8)
        {
            store (p);
            return;
        }
        alignas (32) static constexpr int lanesUpTo[16] { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
        _mm256_maskstore_ps (p, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (lanesUpTo + 8 - count)), v);
    }
    // The same four lanes in both halves.
    OSTREL_FX_AVX_TARGET static Float8 twice (float a, float b, float c, float d) noexcept
    {
        return { _mm256_setr_ps (a, b, c, d, a, b, c, d) };
    }

    OSTREL_FX_AVX_TARGET friend Float8 operator+ (Float8 a, Float8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
    OSTREL_FX_AVX_TARGET friend Float8 operator- (Float8 a, Float8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
    OSTREL_FX_AVX_TARGET friend Float8 operator* (Float8 a, Float8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }

    // In each half: (a0 a0 a2 a2), (a1 a1 a3 a3), (a0 a1 a0 a1), (a2 a3 a2 a3).
    OSTREL_FX_AVX_TARGET Float8 evenLanes() const noexcept { return { _mm256_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)) }; }
    OSTREL_FX_AVX_TARGET Float8 oddLanes() const noexcept { return { _mm256_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)) }; }
    OSTREL_FX_AVX_TARGET Float8 lowPair() const noexcept { return { _mm256_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 1, 0)) }; }
    OSTREL_FX_AVX_TARGET Float8 highPair() const noexcept { return { _mm256_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 3, 2)) }; }

    // The first half in both halves; the second half in both halves.
    OSTREL_FX_AVX_TARGET Float8 firstHalfTwice() const noexcept { return { _mm256_permute2f128_ps (v, v, 0x00) }; }
    OSTREL_FX_AVX_TARGET Float8 secondHalfTwice() const noexcept { return { _mm256_permute2f128_ps (v, v, 0x11) }; }
    // The first half of `a` and the second half of `b`.
    OSTREL_FX_AVX_TARGET static Float8 halvesOf (Float8 a, Float8 b) noexcept { return { _mm256_blend_ps (a.v, b.v, 0xf0) }; }

    // Rows r[0..7] become columns: lane j of r[i] becomes lane i of r[j].
    OSTREL_FX_AVX_TARGET static void transpose (Float8 (&r)[8]) noexcept
    {
        const __m256 t0 = _mm256_unpacklo_ps (r[0].v, r[1].v), t1 = _mm256_unpackhi_ps (r[0].v, r[1].v);
        const __m256 t2 = _mm256_unpacklo_ps (r[2].v, r[3].v), t3 = _mm256_unpackhi_ps (r[2].v, r[3].v);
        const __m256 t4 = _mm256_unpacklo_ps (r[4].v, r[5].v), t5 = _mm256_unpackhi_ps (r[4].v, r[5].v);
        const __m256 t6 = _mm256_unpacklo_ps (r[6].v, r[7].v), t7 = _mm256_unpackhi_ps (r[6].v, r[7].v);
        const __m256 s0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
        r[0].v = _mm256_permute2f128_ps (s0, s4, 0x20);
        r[1].v = _mm256_permute2f128_ps (s1, s5, 0x20);
        r[2].v = _mm256_permute2f128_ps (s2, s6, 0x20);
        r[3].v = _mm256_permute2f128_ps (s3, s7, 0x20);
        r[4].v = _mm256_permute2f128_ps (s0, s4, 0x31);
        r[5].v = _mm256_permute2f128_ps (s1, s5, 0x31);
        r[6].v = _mm256_permute2f128_ps (s2, s6, 0x31);
        r[7].v = _mm256_permute2f128_ps (s3, s7, 0x31);
    }

    // As Float4::flushDenormal on every lane: +0 where the magnitude is below 1e-20 (a NaN compares false and stays).
    OSTREL_FX_AVX_TARGET Float8 flushDenormal() const noexcept
    {
        const __m256 magnitude = _mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
        return { _mm256_andnot_ps (_mm256_cmp_ps (magnitude, _mm256_set1_ps (1.0e-20f), _CMP_LT_OS), v) };
    }

    OSTREL_FX_AVX_TARGET Float8 abs() const noexcept
    {
        return { _mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))) };
    }

    // As Float4::softClip on every lane.
    OSTREL_FX_AVX_TARGET Float8 softClip() const noexcept
    {
        const __m256 x2 = _mm256_mul_ps (v, v);
        const __m256 curve = _mm256_div_ps (_mm256_mul_ps (_mm256_add_ps (x2, _mm256_set1_ps (27.0f)), v),
                                            _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (9.0f), x2), _mm256_set1_ps (27.0f)));
        const __m256 low = _mm256_cmp_ps (v, _mm256_set1_ps (-3.0f), _CMP_LE_OS);
        const __m256 high = _mm256_cmp_ps (v, _mm256_set1_ps (3.0f), _CMP_GE_OS);
        const __m256 clipped = _mm256_or_ps (_mm256_and_ps (low, _mm256_set1_ps (-1.0f)),
                                             _mm256_and_ps (high, _mm256_set1_ps (1.0f)));
        return { _mm256_or_ps (_mm256_andnot_ps (_mm256_or_ps (low, high), curve), clipped) };
    }
};
#endif
} // namespace ostrel::fx
