#pragma once

#include "engine/FxSimd.h"
#include "engine/FxSimdAvx.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// Small signal-processing building blocks shared by every effect of the FX rack.
namespace ostrel::fx
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double pi = 3.1415926535897932384626433832795;

// sin and cos of 2 pi x, for |x| below 2^40, to within 3e-9 of the true values (below a float's resolution). Several times faster
// than the library's functions, which matters where an effect needs them every sample.
struct SinCos
{
    double sin, cos;
};

inline SinCos sinCosTwoPi (double x) noexcept
{
    // x = (q + f) / 4 with an integer q and |f| <= 1/2: the angle is q quarter turns plus r = f pi / 2.
    const double y = 4.0 * x;
    const double q = (double) (long long) (y + (y >= 0.0 ? 0.5 : -0.5));
    const double r = (y - q) * (pi / 2.0);
    const double r2 = r * r;
    const double r4 = r2 * r2;
    // Taylor series to r^9 and r^10, grouped in pairs so that fewer steps wait for each other.
    const double s = r * ((1.0 - r2 * (1.0 / 6.0)) + r4 * ((1.0 / 120.0 - r2 * (1.0 / 5040.0)) + r4 * (1.0 / 362880.0)));
    const double c = (1.0 - 0.5 * r2)
                     + r4 * ((1.0 / 24.0 - r2 * (1.0 / 720.0)) + r4 * (1.0 / 40320.0 - r2 * (1.0 / 3628800.0)));
    // Quarter turns: (sin, cos) becomes (c, -s), (-s, -c), (-c, s). Selected without branches, which the
    // compiler turns into masks.
    const auto n = (long long) q;
    const bool odd = (n & 1) != 0;
    const double sinAbs = odd ? c : s, cosAbs = odd ? s : c;
    return { (n & 2) != 0 ? -sinAbs : sinAbs, ((n + 1) & 2) != 0 ? -cosAbs : cosAbs };
}

inline double cosTwoPi (double x) noexcept { return sinCosTwoPi (x).cos; }

// sinCosTwoPi of `count` values at once, for |x| below 2^28, with the same result for each; two at a time where
// SSE2 is at hand.
inline void sinCosTwoPiMany (const double* x, int count, double* sines, double* cosines) noexcept
{
    int k = 0;
#if OSTREL_FX_SSE2
    const __m128d half = _mm_set1_pd (0.5), minusHalf = _mm_set1_pd (-0.5), zero = _mm_setzero_pd();
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128i one = _mm_set1_epi32 (1), two = _mm_set1_epi32 (2);
    for (; k + 2 <= count; k += 2)
    {
        const __m128d y = _mm_mul_pd (_mm_set1_pd (4.0), _mm_loadu_pd (x + k));
        const __m128d up = _mm_cmpge_pd (y, zero);
        const __m128d rounding = _mm_or_pd (_mm_and_pd (up, half), _mm_andnot_pd (up, minusHalf));
        // The nearest whole number of quarter turns: an int32 within this range, as the scalar long long.
        const __m128i n = _mm_cvttpd_epi32 (_mm_add_pd (y, rounding));
        const __m128d q = _mm_cvtepi32_pd (n);
        const __m128d r = _mm_mul_pd (_mm_sub_pd (y, q), _mm_set1_pd (pi / 2.0));
        const __m128d r2 = _mm_mul_pd (r, r);
        const __m128d r4 = _mm_mul_pd (r2, r2);
        const auto c = [] (double v) { return _mm_set1_pd (v); };
        const __m128d s = _mm_mul_pd (
            r, _mm_add_pd (_mm_sub_pd (c (1.0), _mm_mul_pd (r2, c (1.0 / 6.0))),
                           _mm_mul_pd (r4, _mm_add_pd (_mm_sub_pd (c (1.0 / 120.0), _mm_mul_pd (r2, c (1.0 / 5040.0))),
                                                       _mm_mul_pd (r4, c (1.0 / 362880.0))))));
        const __m128d co = _mm_add_pd (
            _mm_sub_pd (c (1.0), _mm_mul_pd (c (0.5), r2)),
            _mm_mul_pd (r4, _mm_add_pd (_mm_sub_pd (c (1.0 / 24.0), _mm_mul_pd (r2, c (1.0 / 720.0))),
                                        _mm_mul_pd (r4, _mm_sub_pd (c (1.0 / 40320.0), _mm_mul_pd (r2, c (1.0 / 3628800.0)))))));

        // Quarter turns as in sinCosTwoPi: each int32 lane widened to a 64-bit mask.
        const auto laneMask = [] (__m128i bits) {
            const __m128i set = _mm_cmpeq_epi32 (bits, _mm_setzero_si128());
            return _mm_castsi128_pd (_mm_shuffle_epi32 (_mm_andnot_si128 (set, _mm_set1_epi32 (-1)),
                                                        _MM_SHUFFLE (1, 1, 0, 0)));
        };
        const __m128d odd = laneMask (_mm_and_si128 (n, one));
        const __m128d sinAbs = _mm_or_pd (_mm_and_pd (odd, co), _mm_andnot_pd (odd, s));
        const __m128d cosAbs = _mm_or_pd (_mm_and_pd (odd, s), _mm_andnot_pd (odd, co));
        const __m128d flipSin = laneMask (_mm_and_si128 (n, two));
        const __m128d flipCos = laneMask (_mm_and_si128 (_mm_add_epi32 (n, one), two));
        _mm_storeu_pd (sines + k, _mm_xor_pd (sinAbs, _mm_and_pd (flipSin, signBit)));
        _mm_storeu_pd (cosines + k, _mm_xor_pd (cosAbs, _mm_and_pd (flipCos, signBit)));
    }
#endif
    for (; k < count; ++k)
    {
        const auto sc = sinCosTwoPi (x[k]);
        sines[k] = sc.sin;
        cosines[k] = sc.cos;
    }
}

#if OSTREL_FX_AVX
// Each int32 lane of `bits` widened to a 64-bit mask: all ones where it is not zero.
OSTREL_FX_AVX_TARGET inline __m256d wideLaneMask (__m128i bits) noexcept
{
    const __m128i set = _mm_xor_si128 (_mm_cmpeq_epi32 (bits, _mm_setzero_si128()), _mm_set1_epi32 (-1));
    const __m128 low = _mm_castsi128_ps (_mm_unpacklo_epi32 (set, set)), high = _mm_castsi128_ps (_mm_unpackhi_epi32 (set, set));
    return _mm256_castps_pd (_mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1));
}

// sinCosTwoPiMany four values at a time (only where avxAvailable()): the same operations on each value.
OSTREL_FX_AVX_TARGET inline void sinCosTwoPiManyWide (const double* x, int count, double* sines, double* cosines) noexcept
{
    int k = 0;
    const __m256d half = _mm256_set1_pd (0.5), minusHalf = _mm256_set1_pd (-0.5), zero = _mm256_setzero_pd();
    const __m256d signBit = _mm256_set1_pd (-0.0);
    const __m128i one = _mm_set1_epi32 (1), two = _mm_set1_epi32 (2);
    for (; k + 4 <= count; k += 4)
    {
        const __m256d y = _mm256_mul_pd (_mm256_set1_pd (4.0), _mm256_loadu_pd (x + k));
        const __m256d up = _mm256_cmp_pd (y, zero, _CMP_GE_OS);
        const __m256d rounding = _mm256_or_pd (_mm256_and_pd (up, half), _mm256_andnot_pd (up, minusHalf));
        const __m128i n = _mm256_cvttpd_epi32 (_mm256_add_pd (y, rounding));
        const __m256d q = _mm256_cvtepi32_pd (n);
        const __m256d r = _mm256_mul_pd (_mm256_sub_pd (y, q), _mm256_set1_pd (pi / 2.0));
        const __m256d r2 = _mm256_mul_pd (r, r);
        const __m256d r4 = _mm256_mul_pd (r2, r2);
        const __m256d s = _mm256_mul_pd (
            r, _mm256_add_pd (
                   _mm256_sub_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (r2, _mm256_set1_pd (1.0 / 6.0))),
                   _mm256_mul_pd (r4, _mm256_add_pd (_mm256_sub_pd (_mm256_set1_pd (1.0 / 120.0),
                                                                    _mm256_mul_pd (r2, _mm256_set1_pd (1.0 / 5040.0))),
                                                     _mm256_mul_pd (r4, _mm256_set1_pd (1.0 / 362880.0))))));
        const __m256d co = _mm256_add_pd (
            _mm256_sub_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (_mm256_set1_pd (0.5), r2)),
            _mm256_mul_pd (r4, _mm256_add_pd (
                                   _mm256_sub_pd (_mm256_set1_pd (1.0 / 24.0), _mm256_mul_pd (r2, _mm256_set1_pd (1.0 / 720.0))),
                                   _mm256_mul_pd (r4, _mm256_sub_pd (_mm256_set1_pd (1.0 / 40320.0),
                                                                     _mm256_mul_pd (r2, _mm256_set1_pd (1.0 / 3628800.0)))))));

        // Quarter turns as in sinCosTwoPi.
        const __m256d odd = wideLaneMask (_mm_and_si128 (n, one));
        const __m256d sinAbs = _mm256_or_pd (_mm256_and_pd (odd, co), _mm256_andnot_pd (odd, s));
        const __m256d cosAbs = _mm256_or_pd (_mm256_and_pd (odd, s), _mm256_andnot_pd (odd, co));
        const __m256d flipSin = wideLaneMask (_mm_and_si128 (n, two));
        const __m256d flipCos = wideLaneMask (_mm_and_si128 (_mm_add_epi32 (n, one), two));
        _mm256_storeu_pd (sines + k, _mm256_xor_pd (sinAbs, _mm256_and_pd (flipSin, signBit)));
        _mm256_storeu_pd (cosines + k, _mm256_xor_pd (cosAbs, _mm256_and_pd (flipCos, signBit)));
    }
    sinCosTwoPiMany (x + k, count - k, sines + k, cosines + k);
}
#endif

// Soft clip: a smooth saturation that reaches +-1 at +-3 and stays there.
inline float sc (float x) noexcept
{
    if (x <= -3.0f)
        return -1.0f;
    if (x >= 3.0f)
        return 1.0f;
    const float x2 = x * x;
    return (x2 + 27.0f) * x / (9.0f * x2 + 27.0f);
}

// Values this small are set to zero so that decaying feedback never reaches denormal floats.
inline float flushDenormal (float x) noexcept
{
    return std::abs (x) < 1.0e-20f ? 0.0f : x;
}

// flushDenormal as a bit mask, which the compiler can apply to several lanes at once: all bits cleared (+0)
// where |x| < 1e-20, kept elsewhere (NaN too). The same result as flushDenormal.
inline float flushDenormalMasked (float x) noexcept
{
    const auto keep = (std::uint32_t) -(std::int32_t) ! (std::abs (x) < 1.0e-20f);
    return std::bit_cast<float> (std::bit_cast<std::uint32_t> (x) & keep);
}

inline void flushDenormal (float& x, float& y) noexcept
{
    x = flushDenormal (x);
    y = flushDenormal (y);
}

// Coefficient of a one-pole lowpass at `hz`.
inline float onePoleCoefficient (double hz, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * hz / sampleRate));
}

// Coefficient of a one-pole smoother with time constant `seconds`.
inline float smootherCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// One step of a one-pole lowpass; the state is also the output.
inline float onePole (float& state, float x, float coefficient) noexcept
{
    state += (x - state) * coefficient;
    return state;
}

// Trapezoidal state-variable filter.
struct SvfCoefficients
{
    float c1 = 1.0f, c2 = 0.0f, c3 = 0.0f;
};

// Coefficients at `hz` (limited to `capHz`) with damping `damping`.
inline SvfCoefficients makeSvfCoefficients (double hz, double damping, double capHz, double sampleRate) noexcept
{
    const double g = std::tan (pi * std::min (hz, capHz) / sampleRate);
    const double c1 = 1.0 / (1.0 + g * (g + damping));
    const double c2 = g * c1;
    return { (float) c1, (float) c2, (float) (g * c2) };
}

struct SvfOutput
{
    float bandpass, lowpass;
};

struct SvfState
{
    float s1 = 0.0f, s2 = 0.0f;

    SvfOutput process (float x, const SvfCoefficients& c) noexcept
    {
        const float e = x - s2;
        const float bp = c.c1 * s1 + c.c2 * e;
        const float lp = s2 + c.c2 * s1 + c.c3 * e;
        s1 = flushDenormal (2.0f * bp - s1);
        s2 = flushDenormal (2.0f * lp - s2);
        return { bp, lp };
    }

    void clear() noexcept { s1 = s2 = 0.0f; }
};

// Advances a circular write position by one sample.
inline void advancePosition (int& position, int length) noexcept
{
    if (++position >= length)
        position = 0;
}

constexpr int pageFloats = 1024;     // a 4 KB memory page
constexpr int cacheLineFloats = 16;  // a 64-byte cache line

// A circular delay line. Its memory is sized on the message thread; reads and writes never allocate.
struct FxDelayLine
{
    std::vector<float> storage; // the cells start at `offset`
    int offset = 0;
    int length = 0;

    // Sizes the line to `samples` (reusing memory where it suffices) and clears it. Message thread.
    void setLength (int samples)
    {
        // The rack's many lines often advance in step from the same index. Were their cells to start at the same
        // place within a memory page, those accesses would compete for the same few cache sets; so each line
        // starts at its own cache line within the page.
        static std::atomic<int> linesPlaced { 0 };
        const int wanted = (linesPlaced.fetch_add (1) * 37 % (pageFloats / cacheLineFloats)) * cacheLineFloats;
        length = std::max (samples, 1);
        storage.resize ((size_t) (length + pageFloats));
        const auto address = (std::uintptr_t) storage.data() / sizeof (float);
        offset = (int) (((std::uintptr_t) wanted + pageFloats - address % pageFloats) % pageFloats);
        clear();
    }

    void clear() noexcept { std::fill (storage.begin(), storage.end(), 0.0f); }
    bool empty() const noexcept { return length <= 0; }

    float* data() noexcept { return storage.data() + offset; }
    const float* data() const noexcept { return storage.data() + offset; }
    float& operator[] (int index) noexcept { return storage[(size_t) (offset + index)]; }
    float operator[] (int index) const noexcept { return storage[(size_t) (offset + index)]; }

    // Linear interpolation at an absolute position; any position is wrapped into the line.
    float readAt (double position) const noexcept
    {
        const double len = (double) length;
        if (position < 0.0)
        {
            position += len;
            if (position < 0.0)
                position = std::fmod (position, len) + len;
        }
        else if (position >= len)
        {
            position = std::fmod (position, len);
        }
        return interpolate (position);
    }

    // Linear interpolation `delay` samples behind `writePosition`.
    float read (int writePosition, double delay) const noexcept
    {
        return readAt ((double) writePosition - delay);
    }

    // As read, for 0 <= writePosition < length and 0 <= delay < length, where one wrap is all a position needs.
    float readWithin (int writePosition, double delay) const noexcept
    {
        return interpolate (wrapOnce (writePosition, delay));
    }

    // The position `delay` behind `writePosition` as readWithin forms it (within 0..length).
    double wrapOnce (int writePosition, double delay) const noexcept
    {
        double position = (double) writePosition - delay;
        if (position < 0.0)
            position += (double) length;
        return position;
    }

    // The readings at `count` positions (each within 0..length, as wrapOnce leaves them), the same as one
    // readWithin after the other but faster: indices and fractions are worked out for the positions together, and
    // positions that step through consecutive cells read them as a block. With `wideLanes` (only where
    // avxAvailable()) eight lanes at a time, with the same operations on each value.
    void interpolateMany (const double* positions, int count, float* out,
                          [[maybe_unused]] bool wideLanes = false) const noexcept
    {
        for (int done = 0; done < count; done += interpolationChunk)
        {
            const int n = std::min (interpolationChunk, count - done);
#if OSTREL_FX_AVX
            if (wideLanes)
            {
                interpolateChunkWide (positions + done, n, out + done);
                continue;
            }
#endif
            interpolateChunk (positions + done, n, out + done);
        }
    }

private:
    static constexpr int interpolationChunk = 128;

    // Cells and fractions of positions [from, n) as interpolate forms them: the index truncated, and 0 where that
    // falls outside the line.
    void cellsOf (const double* positions, int from, int n, int* index, float* frac) const noexcept
    {
        for (int k = from; k < n; ++k)
        {
            const int i = (int) positions[k];
            index[k] = (unsigned) i >= (unsigned) length ? 0 : i; // as interpolate
            frac[k] = (float) (positions[k] - (double) index[k]);
        }
    }

    // Whether the n cells step one by one from index[0] without reaching the last cell (whose next cell is 0).
    bool stepsThroughCells (const int* index, int n) const noexcept
    {
        bool consecutive = index[n - 1] + 1 < length;
        int k = 0;
#if OSTREL_FX_SSE2
        const __m128i first = _mm_add_epi32 (_mm_set1_epi32 (index[0]), _mm_setr_epi32 (0, 1, 2, 3));
        __m128i same = _mm_set1_epi32 (-1);
        for (; k + 4 <= n; k += 4)
            same = _mm_and_si128 (same, _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (index + k)),
                                                        _mm_add_epi32 (first, _mm_set1_epi32 (k))));
        consecutive = consecutive && _mm_movemask_epi8 (same) == 0xffff;
#endif
        for (; k < n; ++k)
            consecutive = consecutive && index[k] == index[0] + k;
        return consecutive;
    }

    // Readings [from, n) from consecutive cells starting at `cells`.
    static void interpolateStepping (const float* cells, const float* frac, int from, int n, float* out) noexcept
    {
        for (int j = from; j < n; ++j)
            out[j] = cells[j] + (cells[j + 1] - cells[j]) * frac[j];
    }

    // Readings at any cells.
    void interpolateScattered (const int* index, const float* frac, int n, float* out) const noexcept
    {
        const float* cells = data();
        for (int j = 0; j < n; ++j)
        {
            const int i = index[j];
            const int next = i + 1 >= length ? 0 : i + 1;
            const float a = cells[i];
            out[j] = a + (cells[next] - a) * frac[j];
        }
    }

    void interpolateChunk (const double* positions, int n, float* out) const noexcept
    {
        int index[interpolationChunk];
        float frac[interpolationChunk];
        int k = 0;
#if OSTREL_FX_SSE2
        // Indices as interpolate forms them: truncated, and 0 where that falls outside the line.
        const __m128i lastCell = _mm_set1_epi32 (length - 1), zero = _mm_setzero_si128();
        for (; k + 4 <= n; k += 4)
        {
            const __m128d p0 = _mm_loadu_pd (positions + k), p1 = _mm_loadu_pd (positions + k + 2);
            __m128i i = _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (p0), _mm_cvttpd_epi32 (p1));
            i = _mm_andnot_si128 (_mm_or_si128 (_mm_cmplt_epi32 (i, zero), _mm_cmpgt_epi32 (i, lastCell)), i);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (index + k), i);
            const __m128 f0 = _mm_cvtpd_ps (_mm_sub_pd (p0, _mm_cvtepi32_pd (i)));
            const __m128 f1 = _mm_cvtpd_ps (_mm_sub_pd (p1, _mm_cvtepi32_pd (_mm_srli_si128 (i, 8))));
            _mm_storeu_ps (frac + k, _mm_movelh_ps (f0, f1));
        }
#endif
        cellsOf (positions, k, n, index, frac);
        if (stepsThroughCells (index, n))
            interpolateStepping (data() + index[0], frac, 0, n, out);
        else
            interpolateScattered (index, frac, n, out);
    }

#if OSTREL_FX_AVX
    // interpolateChunk four positions and eight readings at a time: the same conversions, subtractions and
    // interpolations on each value.
    OSTREL_FX_AVX_TARGET void interpolateChunkWide (const double* positions, int n, float* out) const noexcept
    {
        int index[interpolationChunk];
        float frac[interpolationChunk];
        int k = 0;
        const __m128i lastCell = _mm_set1_epi32 (length - 1), zero = _mm_setzero_si128();
        for (; k + 4 <= n; k += 4)
        {
            const __m256d p = _mm256_loadu_pd (positions + k);
            __m128i i = _mm256_cvttpd_epi32 (p);
            i = _mm_andnot_si128 (_mm_or_si128 (_mm_cmplt_epi32 (i, zero), _mm_cmpgt_epi32 (i, lastCell)), i);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (index + k), i);
            _mm_storeu_ps (frac + k, _mm256_cvtpd_ps (_mm256_sub_pd (p, _mm256_cvtepi32_pd (i))));
        }
        cellsOf (positions, k, n, index, frac);
        if (! stepsThroughCells (index, n))
        {
            interpolateScattered (index, frac, n, out);
            return;
        }
        const float* cells = data() + index[0];
        int j = 0;
        for (; j + 8 <= n; j += 8)
        {
            const __m256 a = _mm256_loadu_ps (cells + j), b = _mm256_loadu_ps (cells + j + 1);
            _mm256_storeu_ps (out + j, _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), _mm256_loadu_ps (frac + j))));
        }
        interpolateStepping (cells, frac, j, n, out);
    }
#endif

    // Between the cells around a position within 0..length.
    float interpolate (double position) const noexcept
    {
        int i = (int) position;
        if ((unsigned) i >= (unsigned) length) // rounding at the wrap (and a NaN position, never a valid one)
            i = 0;
        const float frac = (float) (position - (double) i);
        const int next = i + 1 >= length ? 0 : i + 1;
        const float* cells = data();
        const float a = cells[i];
        return a + (cells[next] - a) * frac;
    }
};

// Every line of a group at once.
template <size_t N>
void setLengths (std::array<FxDelayLine, N>& lines, int samples)
{
    for (auto& line : lines)
        line.setLength (samples);
}

template <size_t N>
void clearLines (std::array<FxDelayLine, N>& lines) noexcept
{
    for (auto& line : lines)
        line.clear();
}

// Crossfading two-tap reader with phase `phase` (0..1): tap A reads at `phase`, tap B half a cycle later; each
// tap is silent where its read point jumps. `readTap` maps a tap phase to a sample. `weight` is tap A's weight,
// crossfadeWeight (phase), which readers sharing a phase compute once.
inline float crossfadeWeight (double phase) noexcept
{
    // 0.5 - 0.5 cos (2 pi p) = sin^2 (pi p), symmetric about p = 1/2. Folded to 0..1/2, the angle stays within
    // 0..pi/2, where the series to x^13 is within 1e-11 of the sine, so no range reduction is needed; and the
    // weight is exactly 0 at p = 0.
    if (! (phase >= 0.0 && phase < 1.0))
        return (float) (0.5 - 0.5 * cosTwoPi (phase));
    const double x = pi * (phase < 0.5 ? phase : 1.0 - phase), x2 = x * x, x4 = x2 * x2;
    const double sine = x * ((1.0 - x2 * (1.0 / 6.0)) + x4 * ((1.0 / 120.0 - x2 * (1.0 / 5040.0))
                        + x4 * ((1.0 / 362880.0 - x2 * (1.0 / 39916800.0)) + x4 * (1.0 / 6227020800.0))));
    return (float) (sine * sine);
}

template <typename ReadTap>
inline float crossfadeTwoTap (double phase, float weight, ReadTap&& readTap) noexcept
{
    double phaseB = phase + 0.5;
    if (phaseB >= 1.0)
        phaseB -= 1.0;
    return weight * readTap (phase) + (1.0f - weight) * readTap (phaseB);
}

template <typename ReadTap>
inline float crossfadeTwoTap (double phase, ReadTap&& readTap) noexcept
{
    return crossfadeTwoTap (phase, crossfadeWeight (phase), readTap);
}

// Adds `increment` to a phase in cycles and wraps it once at 1.
inline void advancePhase (double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}

// Moves a circular position on by `count` samples at once (count >= 0).
inline void advancePositionBy (int& position, int count, int length) noexcept
{
    if (count > 0 && length > 0)
        position = (int) (((long long) position + count) % length);
}

// Knows when an effect's delay lines and filter states hold nothing but zeros, so that the effect can skip the
// samples in which its work would only move zeros around. Every run of the effect writes one value into each of
// its lines and advances their positions by one; a run that writes only zeros and leaves every filter state at
// zero extends the zero run. Once the zero run reaches the length of the effect's longest line, every cell has
// been overwritten with zero.
struct SilenceTracker
{
    int zeroRun = 0;
    int longestLine = 0;
    int pendingAdvance = 0; // skipped samples whose position advance is still owed
    long long skipped = 0;  // samples skipped since construction (a reset keeps the count)

    bool silent() const noexcept { return zeroRun >= longestLine; }
    void markSilent() noexcept { zeroRun = longestLine; }
    void noteRun (bool onlyZeros) noexcept { zeroRun = onlyZeros ? std::min (zeroRun + 1, longestLine) : 0; }

    // A sample skipped while silent: the effect owes its lines one position advance.
    void noteSkip() noexcept { noteSkips (1); }
    void noteSkips (int count) noexcept
    {
        pendingAdvance += count;
        skipped += count;
    }

    // Returns the owed advance and clears it.
    int takePending() noexcept
    {
        const int n = pendingAdvance;
        pendingAdvance = 0;
        return n;
    }

    // After the effect's lines and states have been cleared.
    void reset() noexcept
    {
        pendingAdvance = 0;
        markSilent();
    }
};

// Delay-line length in samples for `seconds` at `sampleRate`, rounded and raised to `minimum`.
inline int delayLengthSamples (double seconds, double sampleRate, int minimum) noexcept
{
    return std::max ((int) std::lround (seconds * sampleRate), minimum);
}
} // namespace ostrel::fx
