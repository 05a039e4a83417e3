#include "engine/StemSlot.h"

#include "engine/DryTrack.h"
#include "engine/GrainWindowMath.h"
#include "engine/StemRenderBlock.h"
#include "engine/FxSimdAvx.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The per-sample steps of a block, organised for speed. The block runs in passes of up to 256 samples. One loop
// over a pass runs the smoothers, gates, auto-pan, playhead, the dry track's envelope and movement and the few
// events of the grain voices (starts and ends) with all state in locals; the dry track's plain reads follow four
// samples at a time; then every grain voice renders its stretches of the pass in a tight loop of its own, four
// samples at a time, in voice order, so that each output sample sums the voices in the same order as a
// sample-by-sample loop would. Every value is computed with the same operations in the same order as
// renderSamplesReference computes it, so both give the same output, sample for sample. Where the processor has
// AVX, the voices, the window's curves and the dry reads run eight samples at a time with the same operations on
// every lane.
namespace ostrel
{
namespace
{
constexpr float pif = 3.14159265358979323846f;


constexpr int passLength = 256;     // samples per pass; the per-sample values of a pass live on the stack
constexpr int segmentCapacity = 160; // voice stretches per pass; a pass ends early before it could overflow
constexpr long long never = LLONG_MAX;

// One stretch of samples of a pass that a voice plays without starting or ending a grain: the voice's grain at
// the first sample. Plain fields without initialisers, so that the stack array of a pass costs nothing to set up.
struct GrainStretch
{
    double position, increment;
    int age, length, attackSamples, decaySamples, releaseStart;
    float attackCurve, sustain, amplitude, gainLeft, gainRight;
    int begin, end; // samples of the pass; end -1 while the grain plays on
    int next;       // the voice's next stretch in the pass, -1 for none
};

// Permitted samples until an idle voice's countdown, decremented once per permitted sample, reaches 0 or below.
long long decrementsToStart (double countdown) noexcept
{
    if (countdown != countdown)
        return never; // a NaN countdown never runs out
    if (! (countdown > 0.0))
        return 1;
    if (countdown >= 4.0e15)
        return never;
    return (long long) std::ceil (countdown);
}

// The count reached after k more permitted samples.
long long countAfter (long long now, long long k) noexcept
{
    return k == never ? never : now + k;
}

// countdown - m, as m single decrements of 1 would leave it.
double decremented (double countdown, long long m) noexcept
{
    if (countdown != countdown)
        return countdown;
    if (std::abs (countdown) < 4.0e15)
        return countdown - (double) m; // every single decrement is exact here, so one subtraction gives the same
    for (long long k = 0; k < m; ++k)
        countdown -= 1.0;
    return countdown;
}

//==============================================================================
// Window phases of a grain; each is the grain window's formula for the ages that fall into it (grainWindow,
// GrainVoice.cpp, with the same operations). The raised cosines and the cubic falls run four samples at a time, or
// eight where the processor has AVX, with the scalar formula's operations on every lane.
forcedinline float windowFraction (int age, int from, float denominator) noexcept
{
    return std::clamp ((float) (age - from) / denominator, 0.0f, 1.0f);
}

// The curves of the phases that run in lanes, with the phase's level (the sustain where it has one).
enum class WindowCurve
{
    attackCosine,  // 0.5 - 0.5 cos (pi t)
    releaseCosine, // level (0.5 cos (pi t) + 0.5)
    decayCube,     // level + (1 - level) u^3, u = 1 - t
    releaseCube    // level u^3
};

#if OSTREL_FX_SSE2
// The curve at four ages from `age` on; t is windowFraction on each lane (ages after `from`, never NaN: the
// denominator is at least 1, so the clamp by min and max gives what std::clamp gives).
template <WindowCurve curve>
forcedinline __m128 curveFour (int age, int from, float denominator, float level) noexcept
{
    const __m128 ages = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (age - from), _mm_setr_epi32 (0, 1, 2, 3)));
    const __m128 t = _mm_min_ps (_mm_max_ps (_mm_div_ps (ages, _mm_set1_ps (denominator)), _mm_setzero_ps()),
                                 _mm_set1_ps (1.0f));
    const __m128 half = _mm_set1_ps (0.5f);
    if constexpr (curve == WindowCurve::attackCosine)
        return _mm_sub_ps (half, _mm_mul_ps (half, windowCosineFour (_mm_mul_ps (_mm_set1_ps (pif), t))));
    else if constexpr (curve == WindowCurve::releaseCosine)
    {
        const __m128 cosine = windowCosineFour (_mm_mul_ps (_mm_set1_ps (pif), t));
        return _mm_mul_ps (_mm_set1_ps (level), _mm_add_ps (_mm_mul_ps (half, cosine), half));
    }
    else
    {
        const __m128 u = _mm_sub_ps (_mm_set1_ps (1.0f), t);
        const float scale = curve == WindowCurve::decayCube ? 1.0f - level : level;
        const __m128 cube = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_set1_ps (scale), u), u), u);
        return curve == WindowCurve::decayCube ? _mm_add_ps (_mm_set1_ps (level), cube) : cube;
    }
}
#endif

#if OSTREL_FX_AVX
// curveFour at eight ages.
template <WindowCurve curve>
OSTREL_FX_AVX_TARGET forcedinline __m256 curveEight (int age, int from, float denominator, float level) noexcept
{
    const int a = age - from;
    const __m256 ages = _mm256_cvtepi32_ps (_mm256_setr_epi32 (a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7));
    const __m256 t = _mm256_min_ps (_mm256_max_ps (_mm256_div_ps (ages, _mm256_set1_ps (denominator)),
                                                   _mm256_setzero_ps()),
                                    _mm256_set1_ps (1.0f));
    const __m256 half = _mm256_set1_ps (0.5f);
    if constexpr (curve == WindowCurve::attackCosine)
        return _mm256_sub_ps (half, _mm256_mul_ps (half, windowCosineEight (_mm256_mul_ps (_mm256_set1_ps (pif), t))));
    else if constexpr (curve == WindowCurve::releaseCosine)
    {
        const __m256 cosine = windowCosineEight (_mm256_mul_ps (_mm256_set1_ps (pif), t));
        return _mm256_mul_ps (_mm256_set1_ps (level), _mm256_add_ps (_mm256_mul_ps (half, cosine), half));
    }
    else
    {
        const __m256 u = _mm256_sub_ps (_mm256_set1_ps (1.0f), t);
        const float scale = curve == WindowCurve::decayCube ? 1.0f - level : level;
        const __m256 cube = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (scale), u), u), u);
        return curve == WindowCurve::decayCube ? _mm256_add_ps (_mm256_set1_ps (level), cube) : cube;
    }
}

// The whole eights of count samples of the curve; returns how many.
template <WindowCurve curve>
OSTREL_FX_AVX_TARGET int fillCurveEight (int age, int count, int from, float denominator, float level,
                                         float* out) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps (out + k, curveEight<curve> (age + k, from, denominator, level));
    return k;
}
#endif

// count samples of a phase's curve from age on: eights where wide, then fours, then the scalar formula.
template <WindowCurve curve, class Phase>
inline void fillCurve (const Phase& phase, int age, int count, int from, float denominator, float level, float* out,
                       [[maybe_unused]] bool wide) noexcept
{
    int k = 0;
#if OSTREL_FX_AVX
    if (wide)
        k = fillCurveEight<curve> (age, count, from, denominator, level, out);
#endif
#if OSTREL_FX_SSE2
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (out + k, curveFour<curve> (age + k, from, denominator, level));
#endif
    for (; k < count; ++k)
        out[k] = phase (age + k);
}

struct AttackWindow
{
    float denominator, curve;
    float operator() (int age) const noexcept
    {
        const float t = windowFraction (age, 0, denominator);
        return curve > 1.8f ? windowPower (t, curve) : 0.5f - 0.5f * windowCosine (pif * t);
    }

    void fill (int age, int count, float* out, bool wide) const noexcept
    {
        if (curve > 1.8f)
            for (int k = 0; k < count; ++k)
                out[k] = (*this) (age + k);
        else
            fillCurve<WindowCurve::attackCosine> (*this, age, count, 0, denominator, 0.0f, out, wide);
    }
};

struct DecayWindow
{
    int attack;
    float denominator, sustain;
    float operator() (int age) const noexcept
    {
        const float t = windowFraction (age, attack, denominator);
        const float u = 1.0f - t;
        return sustain + (1.0f - sustain) * u * u * u;
    }

    void fill (int age, int count, float* out, bool wide) const noexcept
    {
        fillCurve<WindowCurve::decayCube> (*this, age, count, attack, denominator, sustain, out, wide);
    }
};

struct ConstantWindow
{
    float value;
    void fill (int, int count, float* out, bool) const noexcept { std::fill_n (out, count, value); }
};

struct ReleaseWindow
{
    int releaseStart;
    float denominator, sustain;
    float operator() (int age) const noexcept
    {
        const float t = windowFraction (age, releaseStart, denominator);
        if (sustain >= 0.75f)
            return sustain * (0.5f * windowCosine (pif * t) + 0.5f);
        const float u = 1.0f - t;
        return sustain * u * u * u;
    }

    void fill (int age, int count, float* out, bool wide) const noexcept
    {
        if (sustain >= 0.75f)
            fillCurve<WindowCurve::releaseCosine> (*this, age, count, releaseStart, denominator, sustain, out, wide);
        else
            fillCurve<WindowCurve::releaseCube> (*this, age, count, releaseStart, denominator, sustain, out, wide);
    }
};

// Read state of a voice while it renders a stretch.
struct GrainHead
{
    double position, increment;
    int age;
};

struct GrainSource
{
    const float* left;
    const float* right;
    int length;
    double lo, hi;
};

template <class Window>
inline void fillPhase (const Window& window, int age, int count, float* out, bool wide) noexcept
{
    window.fill (age, count, out, wide);
}

// The window of a grain for count samples from age on, phase after phase; wide runs the eight-float loops.
void fillWindow (const GrainStretch& v, int age, int count, float* out, bool wide) noexcept
{
    int done = 0;
    while (done < count)
    {
        const int left = count - done;
        const int a = age + done;
        int run = left;

        if (v.length < 2)
            fillPhase (ConstantWindow { 0.0f }, a, run, out + done, wide);
        else if (a < v.attackSamples)
        {
            run = (int) std::min ((long long) left, (long long) v.attackSamples - a);
            fillPhase (AttackWindow { (float) std::max (v.attackSamples, 1), v.attackCurve }, a, run, out + done, wide);
        }
        else if (v.decaySamples > 0 && a < v.attackSamples + v.decaySamples)
        {
            run = (int) std::min ((long long) left, (long long) v.attackSamples + v.decaySamples - a);
            fillPhase (DecayWindow { v.attackSamples, (float) v.decaySamples, v.sustain }, a, run, out + done, wide);
        }
        else if (a < v.releaseStart)
        {
            run = (int) std::min ((long long) left, (long long) v.releaseStart - a);
            fillPhase (ConstantWindow { v.sustain }, a, run, out + done, wide);
        }
        else
        {
            fillPhase (ReleaseWindow { v.releaseStart, (float) std::max (v.length - v.releaseStart, 1), v.sustain }, a,
                       run, out + done, wide);
        }
        done += run;
    }
}

// One step of the read head, reflecting at the region edges.
forcedinline void advanceHead (double& position, double& increment, double lo, double hi) noexcept
{
    position += increment;
    if (position >= hi)
    {
        position = hi;
        increment = -std::abs (increment);
    }
    else if (position <= lo)
    {
        position = lo;
        increment = std::abs (increment);
    }
}

#if OSTREL_FX_SSE2
// Read indices and fractions of four positions (two per argument), formed as the scalar read forms them.
forcedinline __m128 splitPositions (__m128d first, __m128d second, int* index) noexcept
{
    const __m128i a = _mm_cvttpd_epi32 (first), b = _mm_cvttpd_epi32 (second);
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (index), a);
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (index + 2), b);
    return _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (first, _mm_cvtepi32_pd (a))),
                          _mm_cvtpd_ps (_mm_sub_pd (second, _mm_cvtepi32_pd (b))));
}

// Four four-point reads of one channel: each sample's points are one unaligned load, transposed into four vectors;
// the interpolation then runs the scalar formula's operations lane by lane. Needs index - 1 .. index + 2 inside
// the channel.
forcedinline __m128 interpolateFour (const float* data, const int* index, __m128 f) noexcept
{
    __m128 p0 = _mm_loadu_ps (data + index[0] - 1), p1 = _mm_loadu_ps (data + index[1] - 1),
           p2 = _mm_loadu_ps (data + index[2] - 1), p3 = _mm_loadu_ps (data + index[3] - 1);
    _MM_TRANSPOSE4_PS (p0, p1, p2, p3);

    const __m128 half = _mm_set1_ps (0.5f), oneAndHalf = _mm_set1_ps (1.5f), twoAndHalf = _mm_set1_ps (2.5f),
                 two = _mm_set1_ps (2.0f);
    const __m128 a = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (p3, p0), half), _mm_mul_ps (_mm_sub_ps (p1, p2), oneAndHalf));
    const __m128 b = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (p0, _mm_mul_ps (twoAndHalf, p1)), _mm_mul_ps (two, p2)),
                                 _mm_mul_ps (half, p3));
    const __m128 c = _mm_mul_ps (_mm_sub_ps (p2, p0), half);
    return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (a, f), b), f), c), f), p1);
}
#endif

// The head positions of the next four samples; afterwards the head stands after them. While the head moves away
// from one edge, only the other edge can reflect it (reaching the edge it leaves sets what it already has), and
// positions only move on, so the fourth step alone shows whether any of the four reaches the edge ahead.
forcedinline void advanceFour (double& position, double& increment, double lo, double hi, double* p) noexcept
{
    p[0] = position;
    if (increment > 0.0)
    {
        const double a = position + increment, b = a + increment, c = b + increment, d = c + increment;
        if (d < hi)
        {
            p[1] = a;
            p[2] = b;
            p[3] = c;
            position = d;
            return;
        }
    }
    else if (increment < 0.0)
    {
        const double a = position + increment, b = a + increment, c = b + increment, d = c + increment;
        if (d > lo)
        {
            p[1] = a;
            p[2] = b;
            p[3] = c;
            position = d;
            return;
        }
    }

    for (int q = 1; q < 4; ++q)
    {
        advanceHead (position, increment, lo, hi);
        p[q] = position;
    }
    advanceHead (position, increment, lo, hi);
}

#if OSTREL_FX_AVX
// The four points of eight reads: lane k of pn holds data[index[k] - 1 + n].
struct PointsEight
{
    __m256 p0, p1, p2, p3;
};

// The points of two samples' reads, one in each half.
OSTREL_FX_AVX_TARGET forcedinline __m256 loadPointPair (const float* low, const float* high) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (low)), _mm_loadu_ps (high), 1);
}

// Any eight indices: samples 0-3 in the low half, 4-7 in the high half, each half transposed as interpolateFour
// transposes its four.
OSTREL_FX_AVX_TARGET forcedinline PointsEight gatherPointsEight (const float* data, const int* index) noexcept
{
    const __m256 r0 = loadPointPair (data + index[0] - 1, data + index[4] - 1),
                 r1 = loadPointPair (data + index[1] - 1, data + index[5] - 1),
                 r2 = loadPointPair (data + index[2] - 1, data + index[6] - 1),
                 r3 = loadPointPair (data + index[3] - 1, data + index[7] - 1);
    const __m256d t0 = _mm256_castps_pd (_mm256_unpacklo_ps (r0, r1)),
                  t1 = _mm256_castps_pd (_mm256_unpackhi_ps (r0, r1)),
                  t2 = _mm256_castps_pd (_mm256_unpacklo_ps (r2, r3)),
                  t3 = _mm256_castps_pd (_mm256_unpackhi_ps (r2, r3));
    return { _mm256_castpd_ps (_mm256_unpacklo_pd (t0, t2)), _mm256_castpd_ps (_mm256_unpackhi_pd (t0, t2)),
             _mm256_castpd_ps (_mm256_unpacklo_pd (t1, t3)), _mm256_castpd_ps (_mm256_unpackhi_pd (t1, t3)) };
}

// Eight indices that run first, first + 1, ... (rising) or first, first - 1, ... (falling): their points are
// four plain loads, reversed when falling. Every load reaches only points the eight reads use.
OSTREL_FX_AVX_TARGET forcedinline __m256 reversedEight (__m256 v) noexcept
{
    return _mm256_permute_ps (_mm256_permute2f128_ps (v, v, 1), _MM_SHUFFLE (0, 1, 2, 3));
}

OSTREL_FX_AVX_TARGET forcedinline PointsEight runOfPointsEight (const float* data, int first, bool rising) noexcept
{
    if (rising)
        return { _mm256_loadu_ps (data + first - 1), _mm256_loadu_ps (data + first), _mm256_loadu_ps (data + first + 1),
                 _mm256_loadu_ps (data + first + 2) };
    return { reversedEight (_mm256_loadu_ps (data + first - 8)), reversedEight (_mm256_loadu_ps (data + first - 7)),
             reversedEight (_mm256_loadu_ps (data + first - 6)), reversedEight (_mm256_loadu_ps (data + first - 5)) };
}

// interpolateFour's formula on eight lanes.
OSTREL_FX_AVX_TARGET forcedinline __m256 catmullRomEight (const PointsEight& q, __m256 f) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f), oneAndHalf = _mm256_set1_ps (1.5f), twoAndHalf = _mm256_set1_ps (2.5f),
                 two = _mm256_set1_ps (2.0f);
    const __m256 a = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (q.p3, q.p0), half),
                                    _mm256_mul_ps (_mm256_sub_ps (q.p1, q.p2), oneAndHalf));
    const __m256 b = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (q.p0, _mm256_mul_ps (twoAndHalf, q.p1)),
                                                   _mm256_mul_ps (two, q.p2)),
                                    _mm256_mul_ps (half, q.p3));
    const __m256 c = _mm256_mul_ps (_mm256_sub_ps (q.p2, q.p0), half);
    return _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (a, f), b), f), c),
                                         f),
                          q.p1);
}

OSTREL_FX_AVX_TARGET forcedinline __m256 interpolateEight (const float* data, const int* index, __m256 f) noexcept
{
    return catmullRomEight (gatherPointsEight (data, index), f);
}

// splitPositions on eight positions, in two vectors of four; the indices also as two vectors of four.
OSTREL_FX_AVX_TARGET forcedinline __m256 splitPositionsEight (__m256d first, __m256d second, int* index, __m128i& low,
                                                             __m128i& high) noexcept
{
    low = _mm256_cvttpd_epi32 (first);
    high = _mm256_cvttpd_epi32 (second);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (index), low);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (index + 4), high);
    const __m128 fl = _mm256_cvtpd_ps (_mm256_sub_pd (first, _mm256_cvtepi32_pd (low)));
    const __m128 fh = _mm256_cvtpd_ps (_mm256_sub_pd (second, _mm256_cvtepi32_pd (high)));
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (fl), fh, 1);
}

OSTREL_FX_AVX_TARGET forcedinline __m256 splitPositionsEight (const double* p, int* index) noexcept
{
    __m128i low, high;
    return splitPositionsEight (_mm256_loadu_pd (p), _mm256_loadu_pd (p + 4), index, low, high);
}

// Whether eight indices run by `step` (1 or -1) from the first.
OSTREL_FX_AVX_TARGET forcedinline bool indicesRun (__m128i low, __m128i high, int first, int step) noexcept
{
    const __m128i start = _mm_set1_epi32 (first);
    const __m128i lowRun = _mm_add_epi32 (start, _mm_setr_epi32 (0, step, 2 * step, 3 * step));
    const __m128i highRun = _mm_add_epi32 (start, _mm_setr_epi32 (4 * step, 5 * step, 6 * step, 7 * step));
    return _mm_movemask_epi8 (_mm_and_si128 (_mm_cmpeq_epi32 (low, lowRun), _mm_cmpeq_epi32 (high, highRun)))
           == 0xffff;
}

// The unchecked loop of playGrain eight samples at a time, for the whole eights of count; returns how many. The
// head moves as in the four-sample loop (two of its steps per eight), and every lane's gain, read and sum are the
// four-sample loop's operations. A voice at unit pitch (increment +1 or -1) mostly reads eight neighbouring
// indices: where they are (checked on the indices themselves, so a position that rounds at a power of two or turns
// at an edge takes the general read), the points come from plain loads instead of eight gathered ones.
template <bool stereo, bool unit>
OSTREL_FX_AVX_TARGET int playGrainEight (const float* window, double& position, double& increment, int count,
                                         float amplitude, float gainLeft, float gainRight, const float* gains,
                                         float* sumL, float* sumR, const GrainSource& src) noexcept
{
    const __m256 amp = _mm256_set1_ps (amplitude), gl = _mm256_set1_ps (gainLeft), gr = _mm256_set1_ps (gainRight);
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const bool rising = increment > 0.0;
        double p[8];
        advanceFour (position, increment, src.lo, src.hi, p);
        advanceFour (position, increment, src.lo, src.hi, p + 4);
        // The positions go into the vectors from registers: one wide load of four doubles just stored one by one
        // would wait for the stores to reach the cache.
        int index[8];
        __m128i low, high;
        const __m256 f = splitPositionsEight (_mm256_setr_pd (p[0], p[1], p[2], p[3]),
                                              _mm256_setr_pd (p[4], p[5], p[6], p[7]), index, low, high);
        const __m256 gain = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (window + j), amp),
                                           _mm256_loadu_ps (gains + j));

        __m256 l, r;
        if (unit && indicesRun (low, high, index[0], rising ? 1 : -1))
        {
            l = catmullRomEight (runOfPointsEight (src.left, index[0], rising), f);
            r = stereo ? catmullRomEight (runOfPointsEight (src.right, index[0], rising), f) : l;
        }
        else
        {
            l = interpolateEight (src.left, index, f);
            r = stereo ? interpolateEight (src.right, index, f) : l;
        }
        _mm256_storeu_ps (sumL + j, _mm256_add_ps (_mm256_loadu_ps (sumL + j),
                                                   _mm256_mul_ps (_mm256_mul_ps (l, gain), gl)));
        _mm256_storeu_ps (sumR + j, _mm256_add_ps (_mm256_loadu_ps (sumR + j),
                                                   _mm256_mul_ps (_mm256_mul_ps (r, gain), gr)));
    }
    return j;
}
#endif

// count samples of one voice with the given window values, added into sumL/sumR. Unchecked reads need the head
// inside [lo, hi] with 2 <= lo and hi <= length - 4, where every four-point read lies inside the sample.
template <bool checked, bool stereo>
void playGrain (const float* window, GrainHead& h, int count, float amplitude, float gainLeft, float gainRight,
                const float* gains, float* sumL, float* sumR, const GrainSource& src,
                [[maybe_unused]] bool wide) noexcept
{
    double position = h.position, increment = h.increment;
    const double lo = src.lo, hi = src.hi;
    int j = 0;

#if OSTREL_FX_SSE2
    if constexpr (! checked)
    {
    #if OSTREL_FX_AVX
        if (wide && std::abs (increment) == 1.0)
            j = playGrainEight<stereo, true> (window, position, increment, count, amplitude, gainLeft, gainRight,
                                              gains, sumL, sumR, src);
        else if (wide)
            j = playGrainEight<stereo, false> (window, position, increment, count, amplitude, gainLeft, gainRight,
                                               gains, sumL, sumR, src);
    #endif
        const __m128 amp = _mm_set1_ps (amplitude), gl = _mm_set1_ps (gainLeft), gr = _mm_set1_ps (gainRight);

        for (; j + 4 <= count; j += 4)
        {
            double p[4];
            advanceFour (position, increment, lo, hi, p);
            int index[4];
            const __m128 f = splitPositions (_mm_set_pd (p[1], p[0]), _mm_set_pd (p[3], p[2]), index);
            const __m128 gain = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (window + j), amp), _mm_loadu_ps (gains + j));

            const __m128 l = interpolateFour (src.left, index, f);
            const __m128 r = stereo ? interpolateFour (src.right, index, f) : l;
            _mm_storeu_ps (sumL + j, _mm_add_ps (_mm_loadu_ps (sumL + j), _mm_mul_ps (_mm_mul_ps (l, gain), gl)));
            _mm_storeu_ps (sumR + j, _mm_add_ps (_mm_loadu_ps (sumR + j), _mm_mul_ps (_mm_mul_ps (r, gain), gr)));
        }
    }
#endif

    for (; j < count; ++j)
    {
        const float gain = window[j] * amplitude * gains[j];
        float l, r;
        if constexpr (checked)
        {
            readCatmullRomStereo (src.left, src.right, src.length, position, l, r);
        }
        else
        {
            const int index = (int) position;
            const float f = (float) (position - (double) index);
            l = catmullRomAt (src.left, index, f);
            r = stereo ? catmullRomAt (src.right, index, f) : l;
        }
        sumL[j] += l * gain * gainLeft;
        sumR[j] += r * gain * gainRight;
        advanceHead (position, increment, lo, hi);
    }

    h.position = position;
    h.increment = increment;
    h.age += count;
}

// Plays one stretch; returns the head after it.
GrainHead playStretch (const GrainStretch& v, int count, const float* gains, float* sumL, float* sumR,
                       const GrainSource& src, bool wide) noexcept
{
    float window[passLength];
    fillWindow (v, v.age, count, window, wide);

    GrainHead h { v.position, v.increment, v.age };
    const bool inside = src.left != nullptr && src.right != nullptr && src.length >= 8 && src.lo >= 2.0
                        && src.hi <= (double) src.length - 4.0 && h.position >= src.lo && h.position <= src.hi
                        && std::isfinite (h.increment);

    if (! inside)
        playGrain<true, true> (window, h, count, v.amplitude, v.gainLeft, v.gainRight, gains, sumL, sumR, src, wide);
    else if (src.right != src.left)
        playGrain<false, true> (window, h, count, v.amplitude, v.gainLeft, v.gainRight, gains, sumL, sumR, src, wide);
    else
        playGrain<false, false> (window, h, count, v.amplitude, v.gainLeft, v.gainRight, gains, sumL, sumR, src, wide);
    return h;
}

// The dry track's plain reads of samples from..to of a pass, one at a time.
void readDrySamples (const StemRenderBlock& b, int from, int to, const double* position, const float* gain,
                     const unsigned char* read, const float* panL, const float* panR, float* outL,
                     float* outR) noexcept
{
    for (int q = from; q < to; ++q)
        if (read[q] != 0)
        {
            float l, r;
            readCatmullRomStereo (b.left, b.right, b.sampleLength, position[q], l, r);
            outL[q] = l * gain[q] * panL[q];
            outR[q] = r * gain[q] * panR[q];
        }
}

#if OSTREL_FX_AVX
// readDry's lanes eight samples at a time, for the whole eights of count; returns how many. An eight in which a
// sample is not read, or read outside the unclamped range, takes the reads one at a time, as the four-sample loop
// does with its four.
OSTREL_FX_AVX_TARGET int readDryEight (const StemRenderBlock& b, int count, const double* position, const float* gain,
                                    const unsigned char* read, const float* panL, const float* panR, float* outL,
                                    float* outR) noexcept
{
    const bool stereo = b.right != b.left;
    const __m256d first = _mm256_set1_pd (1.0), last = _mm256_set1_pd ((double) b.sampleLength - 3.0);
    constexpr std::uint64_t allRead = 0x0101010101010101ull;
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        std::uint64_t flags;
        std::memcpy (&flags, read + k, 8);
        const __m256d pa = _mm256_loadu_pd (position + k), pb = _mm256_loadu_pd (position + k + 4);
        const int inside = _mm256_movemask_pd (_mm256_and_pd (_mm256_cmp_pd (pa, first, _CMP_GE_OQ),
                                                              _mm256_cmp_pd (pa, last, _CMP_LE_OQ)))
                           & _mm256_movemask_pd (_mm256_and_pd (_mm256_cmp_pd (pb, first, _CMP_GE_OQ),
                                                                _mm256_cmp_pd (pb, last, _CMP_LE_OQ)));
        if (flags != allRead || inside != 15)
        {
            readDrySamples (b, k, k + 8, position, gain, read, panL, panR, outL, outR);
            continue;
        }

        int index[8];
        const __m256 f = splitPositionsEight (position + k, index);
        const __m256 g = _mm256_loadu_ps (gain + k);
        const __m256 l = interpolateEight (b.left, index, f);
        const __m256 r = stereo ? interpolateEight (b.right, index, f) : l;
        _mm256_storeu_ps (outL + k, _mm256_mul_ps (_mm256_mul_ps (l, g), _mm256_loadu_ps (panL + k)));
        _mm256_storeu_ps (outR + k, _mm256_mul_ps (_mm256_mul_ps (r, g), _mm256_loadu_ps (panR + k)));
    }
    return k;
}
#endif

// The dry track's plain reads of a pass: where read[k] is set, out = interpolation at position[k] * gain[k] * pan.
void readDry (const StemRenderBlock& b, int count, const double* position, const float* gain,
              const unsigned char* read, const float* panL, const float* panR, float* outL, float* outR,
              [[maybe_unused]] bool wide) noexcept
{
    const bool stereo = b.right != b.left;
    int k = 0;

#if OSTREL_FX_SSE2
    if (b.left != nullptr && b.right != nullptr && b.sampleLength >= 8)
    {
    #if OSTREL_FX_AVX
        if (wide)
            k = readDryEight (b, count, position, gain, read, panL, panR, outL, outR);
    #endif
        // Positions from 1 to length - 3 read four points inside the sample without any clamping.
        const __m128d first = _mm_set1_pd (1.0), last = _mm_set1_pd ((double) b.sampleLength - 3.0);
        for (; k + 4 <= count; k += 4)
        {
            std::uint32_t flags;
            std::memcpy (&flags, read + k, 4);
            const __m128d pa = _mm_loadu_pd (position + k), pb = _mm_loadu_pd (position + k + 2);
            const int inside = _mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (pa, first), _mm_cmple_pd (pa, last)))
                               & _mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (pb, first), _mm_cmple_pd (pb, last)));
            if (flags != 0x01010101u || inside != 3)
            {
                readDrySamples (b, k, k + 4, position, gain, read, panL, panR, outL, outR);
                continue;
            }

            int index[4];
            const __m128 f = splitPositions (pa, pb, index);
            const __m128 g = _mm_loadu_ps (gain + k);
            const __m128 l = interpolateFour (b.left, index, f);
            const __m128 r = stereo ? interpolateFour (b.right, index, f) : l;
            _mm_storeu_ps (outL + k, _mm_mul_ps (_mm_mul_ps (l, g), _mm_loadu_ps (panL + k)));
            _mm_storeu_ps (outR + k, _mm_mul_ps (_mm_mul_ps (r, g), _mm_loadu_ps (panR + k)));
        }
    }
#endif

    readDrySamples (b, k, count, position, gain, read, panL, panR, outL, outR);
}

// The head positions touched by the message thread (state tree) keep such a write made during the block: the
// block's own result is stored only when the value is still the one this block last stored.
void publishShared (double& target, double expected, double value) noexcept
{
    std::atomic_ref<double> (target).compare_exchange_strong (expected, value, std::memory_order_relaxed);
}

//==============================================================================
// The block loop's parts. Each step is a function of the values it reads and the state it moves on; all of them
// are called from renderSamples once per sample (or pass) and are written to be inlined there, so that the state
// stays in registers.

// Block constants of the per-sample steps.
struct LoopConstants
{
    double sr;
    bool audible;
    int mode, count;
    double s, e, width;
    float gateTarget, envelopeStep, periodJitter, dryBoost;
    double fileRate;
    // Beyond these the dry envelope's own tests come out the same way, with margin for rounding: from sustainFrom
    // samples on the envelope holds its sustain, and at releaseFrom samples from the edge ahead or more it is not
    // faded towards that edge.
    double sustainFrom, releaseFrom;
    double headScale;
    bool playheadFollowsDry, dryIntoWet;
    double dryStepForward;
    GrainSource source;
};

LoopConstants loopConstants (const StemRenderBlock& b, double sr, double fileSampleRate) noexcept
{
    LoopConstants c;
    c.sr = sr;
    c.audible = b.audible;
    c.mode = b.loopMode;
    c.count = b.grainCount;
    c.s = b.s;
    c.e = b.e;
    c.width = c.e - c.s; // in double, as the scan computes it
    c.gateTarget = b.audible ? 1.0f : 0.0f;
    c.envelopeStep = (float) (1.0 / b.envelopeAttackSamples);
    c.periodJitter = b.jitter * (float) b.period * 0.25f;
    c.dryBoost = b.grainOn ? 1.15f : 1.0f;
    c.fileRate = std::max (fileSampleRate, 1.0);
    c.sustainFrom = (b.attack + b.decay) * sr * (1.0 + 1.0e-9);
    c.releaseFrom = b.release * c.fileRate * (1.0 + 1.0e-9);
    c.headScale = std::max (b.n, 1.0);
    c.playheadFollowsDry = (b.audible && ! b.grainOn) || b.rawAudioBypass || b.dryWet < 0.2f;
    c.dryIntoWet = ! b.grainOn && ! b.rawAudioBypass;
    c.dryStepForward = b.dryIncrement;
    c.source = GrainSource { b.left, b.right, b.sampleLength, b.lo, b.hi };
    return c;
}

// The stem's render state that the per-sample steps carry from sample to sample, in locals for the block.
struct LoopState
{
    float gain, volume;   // gainSmoothed, volumeSmoothed
    float gate, envelope; // grainGate, grainEnvelope
    float panLeft, panRight;
    int panCountdown;
    double panPhase;
    double playhead, playheadAtStart, playheadStored;
    float scanDirection;
    double jumpIn;
    double dry, dryAtStart, dryPrevious;
    float crossfade, dryDirection, dryGate, dryLevel;
    double dryTime;
    int dryStage;
};

LoopState loadLoopState (const StemSlot& stem) noexcept
{
    LoopState st;
    st.gain = stem.gainSmoothed;
    st.volume = stem.volumeSmoothed;
    st.gate = stem.grainGate;
    st.envelope = stem.grainEnvelope;
    st.panLeft = stem.panGainLeft;
    st.panRight = stem.panGainRight;
    st.panCountdown = stem.panUpdateCountdown;
    st.panPhase = stem.panPhase;
    st.playheadAtStart = loadShared (stem.playheadNorm);
    st.playheadStored = st.playheadAtStart;
    st.playhead = st.playheadAtStart;
    st.scanDirection = stem.scanDirection;
    st.jumpIn = stem.jumpCountdown;
    st.dryAtStart = loadShared (stem.dryPosition);
    st.dry = st.dryAtStart;
    st.dryPrevious = stem.dryPreviousPosition;
    st.crossfade = stem.dryCrossfade;
    st.dryDirection = stem.dryDirection;
    st.dryGate = stem.dryGate;
    st.dryLevel = stem.dryEnvLevel;
    st.dryTime = stem.dryEnvTime;
    st.dryStage = stem.dryEnvStage;
    return st;
}

void storeLoopState (StemSlot& stem, StemRenderBlock& b, const LoopState& st) noexcept
{
    stem.gainSmoothed = st.gain;
    stem.volumeSmoothed = st.volume;
    stem.grainGate = st.gate;
    stem.grainEnvelope = st.envelope;
    b.grainLevel = b.envOn ? st.envelope : st.gate;
    stem.panGainLeft = st.panLeft;
    stem.panGainRight = st.panRight;
    stem.panUpdateCountdown = st.panCountdown;
    stem.panPhase = st.panPhase;
    stem.scanDirection = st.scanDirection;
    stem.jumpCountdown = st.jumpIn;
    stem.dryPreviousPosition = st.dryPrevious;
    stem.dryCrossfade = st.crossfade;
    stem.dryDirection = st.dryDirection;
    stem.dryGate = st.dryGate;
    stem.dryEnvLevel = st.dryLevel;
    stem.dryEnvTime = st.dryTime;
    stem.dryEnvStage = st.dryStage;
    publishShared (stem.playheadNorm, st.playheadStored, st.playhead);
    publishShared (stem.dryPosition, st.dryAtStart, st.dry);
}

// Voice events: an active voice ends on a known sample; an idle voice below the count starts after a known number
// of permitted samples (samples in which grains may start).
struct VoiceSchedule
{
    long long endAt[maxGrainVoices], startAt[maxGrainVoices], countedFrom[maxGrainVoices];
    long long permitted = 0;
    long long nextEnd = never, nextStart = never;

    VoiceSchedule (const std::array<GrainVoice, maxGrainVoices>& grains, int count) noexcept
    {
        for (int v = 0; v < maxGrainVoices; ++v)
        {
            const auto& voice = grains[(size_t) v];
            endAt[v] = startAt[v] = never;
            countedFrom[v] = 0;
            if (voice.active)
                endAt[v] = std::max ((long long) voice.length - voice.age - 1, 0LL);
            else if (v < count)
                startAt[v] = decrementsToStart (voice.countdown);
        }
        findNext();
    }

    void findNext() noexcept
    {
        nextEnd = nextStart = never;
        for (int v = 0; v < maxGrainVoices; ++v)
        {
            nextEnd = std::min (nextEnd, endAt[v]);
            nextStart = std::min (nextStart, startAt[v]);
        }
    }

    // Whether a voice starts or ends a grain on sample i.
    bool due (long long i, bool spawnPermitted) const noexcept
    {
        return i >= nextEnd || (spawnPermitted && permitted >= nextStart);
    }
};

// The per-sample values of a pass and the stretches in which each voice plays without starting or ending a grain,
// chained per voice.
struct PassBuffers
{
    GrainStretch stretches[segmentCapacity];
    int firstStretch[maxGrainVoices], lastStretch[maxGrainVoices];
    int used = 0;
    float gains[passLength], volumes[passLength], levels[passLength], pansL[passLength], pansR[passLength];
    double dryAt[passLength];
    float dryGains[passLength];
    unsigned char dryRead[passLength];

    // A stretch of voice v from sample `at` of the pass on, with the voice's grain as it is now.
    void open (const GrainVoice& voice, int v, int at) noexcept
    {
        auto& st = stretches[used];
        st.position = voice.position;
        st.increment = voice.increment;
        st.age = voice.age;
        st.length = voice.length;
        st.attackSamples = voice.attackSamples;
        st.decaySamples = voice.decaySamples;
        st.releaseStart = voice.releaseStart;
        st.attackCurve = voice.attackCurve;
        st.sustain = voice.sustain;
        st.amplitude = voice.amplitude;
        st.gainLeft = voice.gainLeft;
        st.gainRight = voice.gainRight;
        st.begin = at;
        st.end = -1;
        st.next = -1;
        if (lastStretch[v] >= 0)
            stretches[lastStretch[v]].next = used;
        else
            firstStretch[v] = used;
        lastStretch[v] = used++;
    }

    // A new pass: every playing voice opens a stretch at its first sample.
    void beginPass (const std::array<GrainVoice, maxGrainVoices>& grains) noexcept
    {
        used = 0;
        for (int v = 0; v < maxGrainVoices; ++v)
        {
            firstStretch[v] = lastStretch[v] = -1;
            if (grains[(size_t) v].active)
                open (grains[(size_t) v], v, 0);
        }
    }

    // A pass ends early before a sample could need more stretches than are left.
    bool hasRoom() const noexcept { return used + maxGrainVoices <= segmentCapacity; }
};

// One step of the smoothers, the grain gate and the grain envelope.
struct Levels
{
    float gain, volume, gate, envelope;
};

forcedinline Levels nextLevels (const Levels& now, const StemRenderBlock& b, const LoopConstants& c) noexcept
{
    Levels next;
    next.gain = now.gain + (b.targetGain - now.gain) * 0.002f;
    next.volume = now.volume + (b.volumeTarget - now.volume) * 0.0015f;
    next.gate = now.gate + (c.gateTarget - now.gate) * (c.gateTarget > now.gate ? b.gateAttack : b.gateRelease);
    if (b.envOn)
        next.envelope = c.audible ? std::min (now.envelope + c.envelopeStep, 1.0f) : now.envelope * b.envelopeRelease;
    else
        next.envelope = next.gate;
    return next;
}

// The smoothers, the grain gate and envelope of one sample; returns the grain level.
forcedinline float stepLevels (LoopState& st, PassBuffers& pass, int j, const StemRenderBlock& b,
                         const LoopConstants& c) noexcept
{
    const Levels next = nextLevels ({ st.gain, st.volume, st.gate, st.envelope }, b, c);
    st.gain = next.gain;
    st.volume = next.volume;
    st.gate = next.gate;
    st.envelope = next.envelope;
    pass.gains[j] = st.gain;
    pass.volumes[j] = st.volume;
    const float level = b.envOn ? st.envelope : st.gate;
    pass.levels[j] = level;
    return level;
}

inline bool sameBits (float a, float b) noexcept
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}

// True when a step leaves the smoothers, the gate and the envelope exactly as they are (finite): they then rest
// there for the rest of the block, whose targets and coefficients do not change.
inline bool levelsAtRest (const LoopState& st, const StemRenderBlock& b, const LoopConstants& c) noexcept
{
    const Levels now { st.gain, st.volume, st.gate, st.envelope };
    const Levels next = nextLevels (now, b, c);
    return std::isfinite (now.gain) && std::isfinite (now.volume) && std::isfinite (now.gate)
           && std::isfinite (now.envelope) && sameBits (next.gain, now.gain) && sameBits (next.volume, now.volume)
           && sameBits (next.gate, now.gate) && sameBits (next.envelope, now.envelope);
}

// Auto-pan for `count` samples of a pass into its pan gains: the gains hold between the updates every 8 samples.
inline void fillAutoPan (LoopState& st, PassBuffers& pass, int count, const StemRenderBlock& b) noexcept
{
    for (int j = 0; j < count;)
    {
        // Samples in which the countdown only counts down (it updates the gains on the step that takes it to 0).
        const int keep = std::min (std::max (st.panCountdown - 1, 0), count - j);
        std::fill_n (pass.pansL + j, keep, st.panLeft);
        std::fill_n (pass.pansR + j, keep, st.panRight);
        st.panCountdown -= keep;
        j += keep;
        if (j < count)
        {
            stepAutoPanGains (st.panCountdown, st.panPhase, st.panLeft, st.panRight, b.panDepth, b.panPhaseStep);
            pass.pansL[j] = st.panLeft;
            pass.pansR[j] = st.panRight;
            ++j;
        }
    }
}

// Playhead movement: the scan, or in Random mode a jump now and then, which the dry track follows with a
// crossfade. Without the spawn permission the playhead only stays inside the region.
forcedinline void movePlayhead (LoopState& st, std::uint32_t& randomState, bool spawnPermitted, const StemRenderBlock& b,
                          const LoopConstants& c, int mode) noexcept
{
    if (! spawnPermitted)
    {
        st.playhead = std::clamp (st.playhead, c.s, c.e);
        return;
    }
    if (scanPlayhead (st.playhead, st.scanDirection, mode, c.s, c.e, c.width, b.scanIncrement))
        return;
    if (! (b.jumpRate > 0.0))
        return;

    st.jumpIn -= 1.0;
    if (st.jumpIn <= 0.0)
    {
        const float r1 = nextUnitRandom (randomState);
        st.dryPrevious = st.dry;
        st.playhead = c.s + r1 * c.width;
        st.dry = std::clamp (b.n * st.playhead, b.lo, b.hi);
        st.crossfade = 0.0f;
        st.dryTime = 0.0;
        const float r2 = nextUnitRandom (randomState);
        st.jumpIn = std::max ((0.9 * r2 + 0.55) * b.jumpInterval, 256.0);
    }
}

// Grain starts and ends due on sample i (sample j of the pass), in voice order (their random draws keep that
// order). A voice that starts opens a stretch; one whose grain ends closes its stretch and waits for the gap,
// varied by the jitter.
inline void startAndEndGrains (StemSlot& stem, VoiceSchedule& vs, PassBuffers& pass, LoopState& st, long long i,
                               int j, bool spawnPermitted, const StemRenderBlock& b, const LoopConstants& c) noexcept
{
    for (int v = 0; v < maxGrainVoices; ++v)
    {
        auto& voice = stem.grains[(size_t) v];
        if (! voice.active)
        {
            if (! (v < c.count && spawnPermitted && vs.permitted >= vs.startAt[v]))
                continue;
            voice.countdown = decremented (voice.countdown, vs.permitted - vs.countedFrom[v]);
            vs.countedFrom[v] = vs.permitted;
            if (st.playhead != st.playheadStored)
            {
                storeShared (stem.playheadNorm, st.playhead); // the grain starts from the playhead of this sample
                st.playheadStored = st.playhead;
            }
            stem.spawnGrain (v, b.tuningHz, b.bpm, b.lo, b.hi);
            if (! voice.active)
            {
                vs.startAt[v] = vs.permitted + 1; // tried again on the next permitted sample
                continue;
            }
            pass.open (voice, v, j);
            vs.startAt[v] = never;
            vs.endAt[v] = i + std::max ((long long) voice.length - voice.age - 1, 0LL);
        }

        if (vs.endAt[v] > i)
            continue;

        pass.stretches[pass.lastStretch[v]].end = j + 1;
        vs.endAt[v] = never;
        voice.active = false;
        voice.countdown = b.gap;
        if (b.jitter > 0.002f)
        {
            const float r1 = nextUnitRandom (stem.randomState);
            const float r2 = nextUnitRandom (stem.randomState);
            voice.countdown = std::max (((1.45 * r1 - 0.65) * b.jitter + 1.0) * b.gap + r2 * c.periodJitter, 0.0);
        }
        vs.countedFrom[v] = vs.permitted;
        vs.startAt[v] = v < c.count ? countAfter (vs.permitted, decrementsToStart (voice.countdown)) : never;
    }
    vs.findNext();
}

// The dry track's gate and envelope of one sample: the attack, decay and sustain with the release into the region
// edge ahead while audible, the release otherwise.
forcedinline void stepDryEnvelope (LoopState& st, const StemRenderBlock& b, const LoopConstants& c, int mode) noexcept
{
    if (! c.audible)
    {
        releaseDryEnvelope (st.dryGate, st.dryLevel, st.dryStage, b.dryGateCoeff, b.releaseCoeff);
        return;
    }

    st.dryGate += (1.0f - st.dryGate) * b.dryGateCoeff;

    double target = st.dryTime >= c.sustainFrom ? b.sustain
                                                : dryEnvelopeTarget (st.dryTime / c.sr, b.attack, b.decay, b.sustain);

    if (b.release > 0.018)
    {
        const bool backwards = mode == LoopMode::Reverse || (mode == LoopMode::Pendulum && st.dryDirection < 0.0f);
        const double distance = std::max (backwards ? st.dry - b.lo : b.hi - st.dry, 0.0);
        if (! (distance >= c.releaseFrom))
            applyDryRelease (target, distance, c.fileRate, b.release);
    }

    st.dryTime += 1.0;
    st.dryLevel += ((float) target - st.dryLevel) * b.levelCoeff;
}

// The dry track's head of one sample: its gain, the crossfade after a jump (read here), or a plain read left to
// the pass's read step, which gets the position and the gain; then the head moves on and the playhead follows it
// where the grains do not dominate the mix. Writes the crossfaded sample, or zeros, into the dry output.
forcedinline void stepDryHead (LoopState& st, PassBuffers& pass, int j, float* outL, float* outR, const StemRenderBlock& b,
                         const LoopConstants& c, int mode) noexcept
{
    const float dLevelUsed = b.envOn ? st.dryLevel : st.dryGate;
    float left = 0.0f, right = 0.0f;
    pass.dryRead[j] = 0;
    if (dLevelUsed > 0.0001f || c.audible)
    {
        const double step = mode == LoopMode::Reverse    ? -c.dryStepForward
                            : mode == LoopMode::Pendulum ? st.dryDirection * c.dryStepForward
                                                 : c.dryStepForward;

        const float gain = st.volume * st.gain * c.dryBoost * dLevelUsed * dryEdgeGain (st.dry, b.lo, b.hi, b.edgeFade);

        if (st.crossfade < 1.0f)
        {
            float l, r;
            readCatmullRomStereo (b.left, b.right, b.sampleLength, st.dry, l, r);
            const double from = std::clamp (st.dryPrevious, b.lo, b.hi);
            float fromL, fromR;
            readCatmullRomStereo (b.left, b.right, b.sampleLength, from, fromL, fromR);
            blendDryCrossfade (l, r, fromL, fromR, st.crossfade);
            st.dryPrevious = std::clamp (st.dryPrevious + step, b.lo, b.hi);
            st.crossfade = std::min (st.crossfade + b.crossfadeStep, 1.0f);
            left = l * gain * pass.pansL[j];
            right = r * gain * pass.pansR[j];
        }
        else
        {
            pass.dryAt[j] = st.dry;
            pass.dryGains[j] = gain;
            pass.dryRead[j] = 1;
        }

        if (c.audible || dLevelUsed > 0.0002f)
        {
            if (advanceDryPosition (st.dry, st.dryDirection, step, mode, b.lo, b.hi, b.span))
                restartDryEnvelope (st.dryTime, st.dryLevel, st.dryStage, c.audible, b.attack);
        }

        if (c.playheadFollowsDry)
            st.playhead = std::clamp (st.dry / c.headScale, c.s, c.e);
    }

    outL[j] = left;
    outR[j] = right;
}

// Every voice renders its stretches of the pass (`done` samples into sumL/sumR), voice after voice, and keeps the
// head where its last stretch left it.
void renderGrainStretches (std::array<GrainVoice, maxGrainVoices>& grains, const PassBuffers& pass, int done,
                           float* sumL, float* sumR, const GrainSource& source, bool wide) noexcept
{
    for (int v = 0; v < maxGrainVoices; ++v)
    {
        GrainHead head {};
        bool any = false;
        for (int k = pass.firstStretch[v]; k >= 0; k = pass.stretches[k].next)
        {
            const auto& st = pass.stretches[k];
            const int end = st.end < 0 ? done : st.end;
            head = playStretch (st, end - st.begin, pass.gains + st.begin, sumL + st.begin, sumR + st.begin, source,
                                wide);
            any = true;
        }
        if (any)
        {
            auto& voice = grains[(size_t) v];
            voice.position = head.position;
            voice.increment = head.increment;
            voice.age = head.age;
        }
    }
}

// The cloud's gain, level and pan over the summed voices of a pass.
inline void applyGrainGains (const PassBuffers& pass, int done, float grainScale, float* sumL, float* sumR) noexcept
{
    for (int k = 0; k < done; ++k)
    {
        const float grainGain = grainScale * pass.volumes[k] * pass.levels[k];
        sumL[k] = grainGain * sumL[k] * pass.pansL[k];
        sumR[k] = grainGain * sumR[k] * pass.pansR[k];
    }
}
} // namespace

//==============================================================================
void StemSlot::renderSamples (StemRenderBlock& b, float* wetL, float* wetR, float* dryL, float* dryR) noexcept
{
    const int numSamples = b.numSamples;
    const LoopConstants c = loopConstants (b, processSampleRate, fileSampleRate);
    LoopState st = loadLoopState (*this);
    VoiceSchedule vs (grains, c.count);
    PassBuffers pass;
    const bool wide = wideGrainLoops && fx::avxAvailable();

    for (int passStart = 0; passStart < numSamples;)
    {
        const int passEnd = std::min (passStart + passLength, numSamples);
        const int planned = passEnd - passStart;
        pass.beginPass (grains);

        // Auto-pan depends on nothing else of the sample, so it runs ahead over the pass (and again over fewer
        // samples should the pass end early).
        const LoopState panFrom = st;
        fillAutoPan (st, pass, planned, b);

        // Smoothers, gate and envelope at rest: their values fill the pass, and the loop leaves them out.
        const bool levelsRest = levelsAtRest (st, b, c);
        const float restingLevel = b.envOn ? st.envelope : st.gate;
        if (levelsRest)
        {
            std::fill_n (pass.gains, planned, st.gain);
            std::fill_n (pass.volumes, planned, st.volume);
            std::fill_n (pass.levels, planned, restingLevel);
        }

        // One loop over the pass for everything but the plain reads.
        // The loop is built once per loop mode, so that each copy runs only its mode's movement; a mode outside
        // the known ones keeps it as a value.
        const auto runSteps = [&] (auto levelsResting, auto modeConstant)
        {
            constexpr int fixedMode = decltype (modeConstant)::value;
            const int mode = fixedMode >= 0 ? fixedMode : c.mode;
            int j = 0;
            for (; passStart + j < passEnd && pass.hasRoom(); ++j)
            {
                const int i = passStart + j;
                float level = restingLevel;
                if constexpr (! decltype (levelsResting)::value)
                    level = stepLevels (st, pass, j, b, c);

                // Playhead movement; it also permits grain starts.
                const bool spawnPermitted = c.audible || level > 0.0003f;
                movePlayhead (st, randomState, spawnPermitted, b, c, mode);
                if (spawnPermitted)
                    ++vs.permitted;
                if (vs.due (i, spawnPermitted))
                    startAndEndGrains (*this, vs, pass, st, i, j, spawnPermitted, b, c);

                stepDryEnvelope (st, b, c, mode);
                stepDryHead (st, pass, j, dryL + passStart, dryR + passStart, b, c, mode);
            }
            return j;
        };
        const auto runInMode = [&] (auto levelsResting)
        {
            using namespace LoopMode;
            switch (c.mode)
            {
                case Forward:  return runSteps (levelsResting, std::integral_constant<int, Forward> {});
                case Pendulum: return runSteps (levelsResting, std::integral_constant<int, Pendulum> {});
                case Reverse:  return runSteps (levelsResting, std::integral_constant<int, Reverse> {});
                case Freeze:   return runSteps (levelsResting, std::integral_constant<int, Freeze> {});
                case Random:   return runSteps (levelsResting, std::integral_constant<int, Random> {});
                default:       return runSteps (levelsResting, std::integral_constant<int, -1> {});
            }
        };
        const int done = levelsRest ? runInMode (std::true_type {}) : runInMode (std::false_type {});
        if (done < planned)
        {
            st.panCountdown = panFrom.panCountdown;
            st.panPhase = panFrom.panPhase;
            st.panLeft = panFrom.panLeft;
            st.panRight = panFrom.panRight;
            fillAutoPan (st, pass, done, b);
        }

        // The dry track's plain reads, then the voices.
        readDry (b, done, pass.dryAt, pass.dryGains, pass.dryRead, pass.pansL, pass.pansR, dryL + passStart,
                 dryR + passStart, wide);
        if (c.dryIntoWet)
        {
            std::copy (dryL + passStart, dryL + passStart + done, wetL + passStart);
            std::copy (dryR + passStart, dryR + passStart + done, wetR + passStart);
        }
        if (b.grainOn)
        {
            renderGrainStretches (grains, pass, done, wetL + passStart, wetR + passStart, c.source, wide);
            applyGrainGains (pass, done, b.grainScale, wetL + passStart, wetR + passStart);
        }

        passStart += done;
    }

    // Idle voices below the count have counted down over the block's permitted samples.
    for (int v = 0; v < c.count && v < maxGrainVoices; ++v)
    {
        auto& voice = grains[(size_t) v];
        if (! voice.active)
            voice.countdown = decremented (voice.countdown, vs.permitted - vs.countedFrom[v]);
    }

    storeLoopState (*this, b, st);
}
} // namespace ostrel
