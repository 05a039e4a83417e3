#pragma once

#include "engine/FxFastMath.h"
#include "engine/FxSimdAvx.h"

// The curves of the grain window without a library call per sample: its raised cosine and its power attack are
// evaluated in double precision, well below a float's resolution, and rounded once to float. The result is the
// float nearest the true value except where that value lies within about 1e-15 of the midpoint between two
// floats (and then it is one of the two), so it differs from the library's cosf and powf, which are not always
// correctly rounded either, by at most one unit in the last place, and rarely. It is the same on every machine.
namespace ostrel
{
namespace windowmath
{
    // pi / 2 in two parts: x - piOverTwoHigh is exact for a float x in [0, pi], and the low part carries the rest.
    constexpr double piOverTwoHigh = 1.5707963267948966192;   // the double nearest pi / 2
    constexpr double piOverTwoLow = 6.1232339957367658e-17;   // pi / 2 - piOverTwoHigh

    // Taylor coefficients of sin y to y^19: the first term left out is below 2.6e-16 for |y| <= pi / 2.
    constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0,
                     s11 = -1.0 / 39916800.0, s13 = 1.0 / 6227020800.0, s15 = -1.0 / 1307674368000.0,
                     s17 = 1.0 / 355687428096000.0, s19 = -1.0 / 121645100408832000.0;
} // namespace windowmath

// cos x for a float x in [0, pi] (the grain window's angles): -sin (x - pi / 2) by its series.
inline float windowCosine (float x) noexcept
{
    using namespace windowmath;
    const double y = ((double) x - piOverTwoHigh) - piOverTwoLow;
    const double y2 = y * y;
    const double p = ((((((((s19 * y2 + s17) * y2 + s15) * y2 + s13) * y2 + s11) * y2 + s9) * y2 + s7) * y2 + s5) * y2
                      + s3) * y2;
    return (float) -(y + y * p);
}

// t^curve for t in [0, 1] and a positive curve.
inline float windowPower (float t, float curve) noexcept
{
    return (float) fx::fastPow ((double) t, (double) curve);
}

#if OSTREL_FX_SSE2
// windowCosine on two lanes of doubles, with the same operations in the same order.
inline __m128d windowCosineLanes (__m128d x) noexcept
{
    using namespace windowmath;
    const __m128d y = _mm_sub_pd (_mm_sub_pd (x, _mm_set1_pd (piOverTwoHigh)), _mm_set1_pd (piOverTwoLow));
    const __m128d y2 = _mm_mul_pd (y, y);
    __m128d p = _mm_set1_pd (s19);
    for (const double c : { s17, s15, s13, s11, s9, s7, s5, s3 })
        p = _mm_add_pd (_mm_mul_pd (p, y2), _mm_set1_pd (c));
    p = _mm_mul_pd (p, y2);
    return _mm_xor_pd (_mm_add_pd (y, _mm_mul_pd (y, p)), _mm_set1_pd (-0.0)); // the negation
}

// windowCosine on four floats.
inline __m128 windowCosineFour (__m128 x) noexcept
{
    const __m128d low = windowCosineLanes (_mm_cvtps_pd (x));
    const __m128d high = windowCosineLanes (_mm_cvtps_pd (_mm_movehl_ps (x, x)));
    return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
}
#endif

#if OSTREL_FX_AVX
// windowCosine on four lanes of doubles, with the same operations in the same order.
OSTREL_FX_AVX_TARGET inline __m256d windowCosineWideLanes (__m256d x) noexcept
{
    using namespace windowmath;
    const __m256d y = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_set1_pd (piOverTwoHigh)), _mm256_set1_pd (piOverTwoLow));
    const __m256d y2 = _mm256_mul_pd (y, y);
    __m256d p = _mm256_set1_pd (s19);
    for (const double c : { s17, s15, s13, s11, s9, s7, s5, s3 })
        p = _mm256_add_pd (_mm256_mul_pd (p, y2), _mm256_set1_pd (c));
    p = _mm256_mul_pd (p, y2);
    return _mm256_xor_pd (_mm256_add_pd (y, _mm256_mul_pd (y, p)), _mm256_set1_pd (-0.0)); // the negation
}

// windowCosine on eight floats.
OSTREL_FX_AVX_TARGET inline __m256 windowCosineEight (__m256 x) noexcept
{
    const __m128 low = _mm256_cvtpd_ps (windowCosineWideLanes (_mm256_cvtps_pd (_mm256_castps256_ps128 (x))));
    const __m128 high = _mm256_cvtpd_ps (windowCosineWideLanes (_mm256_cvtps_pd (_mm256_extractf128_ps (x, 1))));
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
}
#endif
} // namespace ostrel
