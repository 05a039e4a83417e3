#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// OSTREL_FX_SSE2 may be set to 0 from outside to build the plain version on x86 too.
#if ! defined(OSTREL_FX_SSE2)
    #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
        #define OSTREL_FX_SSE2 1
    #else
        #define OSTREL_FX_SSE2 0
    #endif
#endif
#if OSTREL_FX_SSE2
    #include <emmintrin.h>
#endif

// Four floats processed together, for effects that run four or eight independent lanes (parallel delay lines,
// resonator banks). Every operation is the same IEEE operation as on a single float, so a lane gives exactly what
// the scalar code gives. SSE2 where the compiler targets it (every x86-64 build), plain loops elsewhere.
namespace ostrel::fx
{
struct Float4
{
#if OSTREL_FX_SSE2
    __m128 v;

    static Float4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }
    static Float4 fill (float x) noexcept { return { _mm_set1_ps (x) }; }
    static Float4 of (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

    // Lanes (a0 a0 a2 a2), (a1 a1 a3 a3), (a0 a1 a0 a1), (a2 a3 a2 a3).
    Float4 evenLanes() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)) }; }
    Float4 oddLanes() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)) }; }
    Float4 lowPair() const noexcept { return { _mm_movelh_ps (v, v) }; }
    Float4 highPair() const noexcept { return { _mm_movehl_ps (v, v) }; }
    // Lanes (a1 a0 a3 a2): each pair's two lanes trade places.
    Float4 pairsSwapped() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1)) }; }

    // x with every lane of magnitude below 1e-20 set to +0 (NaN lanes kept), as flushDenormal.
    Float4 flushDenormal() const noexcept
    {
        const __m128 magnitude = _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        return { _mm_andnot_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (1.0e-20f)), v) };
    }

    // |x| on every lane, as std::abs.
    Float4 abs() const noexcept { return { _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))) }; }

    // std::max (a, b) on every lane: b where a < b, else a (so a NaN b leaves a).
    static Float4 maxOf (Float4 a, Float4 b) noexcept
    {
        const __m128 less = _mm_cmplt_ps (a.v, b.v);
        return { _mm_or_ps (_mm_and_ps (less, b.v), _mm_andnot_ps (less, a.v)) };
    }

    // std::min (a, b) on every lane: b where b < a, else a (so a NaN b leaves a).
    static Float4 minOf (Float4 a, Float4 b) noexcept
    {
        const __m128 less = _mm_cmplt_ps (b.v, a.v);
        return { _mm_or_ps (_mm_and_ps (less, b.v), _mm_andnot_ps (less, a.v)) };
    }

    // The lanes one after the other, as a float array.
    float lane (int i) const noexcept
    {
        alignas (16) float x[4];
        _mm_store_ps (x, v);
        return x[i];
    }

    // sc on every lane.
    Float4 softClip() const noexcept
    {
        const __m128 x2 = _mm_mul_ps (v, v);
        const __m128 curve = _mm_div_ps (_mm_mul_ps (_mm_add_ps (x2, _mm_set1_ps (27.0f)), v),
                                         _mm_add_ps (_mm_mul_ps (_mm_set1_ps (9.0f), x2), _mm_set1_ps (27.0f)));
        const __m128 low = _mm_cmple_ps (v, _mm_set1_ps (-3.0f));
        const __m128 high = _mm_cmpge_ps (v, _mm_set1_ps (3.0f));
        const __m128 clipped = _mm_or_ps (_mm_and_ps (low, _mm_set1_ps (-1.0f)), _mm_and_ps (high, _mm_set1_ps (1.0f)));
        return { _mm_or_ps (_mm_andnot_ps (_mm_or_ps (low, high), curve), clipped) };
    }

    // True when any lane is other than +0 or -0.
    bool anyNonZero() const noexcept { return _mm_movemask_ps (_mm_cmpneq_ps (v, _mm_setzero_ps())) != 0; }

    // Rows a..d become columns: lane j of a becomes lane 0 of the j-th result.
    static void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept { _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v); }
#else
    float v[4];

    static Float4 load (const float* p) noexcept { Float4 r; std::memcpy (r.v, p, sizeof (r.v)); return r; }
    void store (float* p) const noexcept { std::memcpy (p, v, sizeof (v)); }
    static Float4 fill (float x) noexcept { return { { x, x, x, x } }; }
    static Float4 of (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }

    template <typename Op>
    static Float4 lanes (Float4 a, Float4 b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }
    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return lanes (a, b, [] (float x, float y) { return x + y; }); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return lanes (a, b, [] (float x, float y) { return x - y; }); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return lanes (a, b, [] (float x, float y) { return x * y; }); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return lanes (a, b, [] (float x, float y) { return x / y; }); }

    Float4 evenLanes() const noexcept { return { { v[0], v[0], v[2], v[2] } }; }
    Float4 oddLanes() const noexcept { return { { v[1], v[1], v[3], v[3] } }; }
    Float4 lowPair() const noexcept { return { { v[0], v[1], v[0], v[1] } }; }
    Float4 highPair() const noexcept { return { { v[2], v[3], v[2], v[3] } }; }
    Float4 pairsSwapped() const noexcept { return { { v[1], v[0], v[3], v[2] } }; }

    Float4 flushDenormal() const noexcept
    {
        Float4 r = *this;
        for (float& x : r.v)
            x = (x < 0.0f ? -x : x) < 1.0e-20f ? 0.0f : x;
        return r;
    }

    Float4 abs() const noexcept
    {
        Float4 r = *this;
        for (float& x : r.v)
            x = std::fabs (x);
        return r;
    }

    static Float4 maxOf (Float4 a, Float4 b) noexcept
    {
        return lanes (a, b, [] (float x, float y) { return x < y ? y : x; });
    }

    static Float4 minOf (Float4 a, Float4 b) noexcept
    {
        return lanes (a, b, [] (float x, float y) { return y < x ? y : x; });
    }

    float lane (int i) const noexcept { return v[i]; }

    Float4 softClip() const noexcept
    {
        Float4 r = *this;
        for (float& x : r.v)
        {
            const float x2 = x * x;
            const float curve = (x2 + 27.0f) * x / (9.0f * x2 + 27.0f);
            x = x <= -3.0f ? -1.0f : (x >= 3.0f ? 1.0f : curve);
        }
        return r;
    }

    bool anyNonZero() const noexcept { return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f || v[3] != 0.0f; }

    static void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
    {
        Float4* rows[4] { &a, &b, &c, &d };
        float m[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = rows[i]->v[j];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                rows[i]->v[j] = m[j][i];
    }
#endif
};
} // namespace ostrel::fx
