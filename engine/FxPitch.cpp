// Pitch effects of the FX rack: Halo Shimmer with Sub Abyss, Crystals and Harmonic Bloom.
#include "engine/FxPitch.h"

#include "engine/FxKeyResonators.h"
#include "engine/FxSimd.h"

#include <algorithm>
#include <cmath>

namespace ostrel::fx
{
void ResonatorBank::clear() noexcept
{
    s1.fill (0.0f);
    s2.fill (0.0f);
}

void ResonatorBank::resetCoefficients() noexcept
{
    for (size_t lane = 0; lane < 8; ++lane)
        setCoefficients (lane, {});
}

void ResonatorBank::setCoefficients (size_t lane, const SvfCoefficients& c) noexcept
{
    c1[lane] = c.c1;
    c2[lane] = c.c2;
    c3[lane] = c.c3;
}

void ResonatorBank::process (const float (&excitation)[2], std::array<float, 8>& bandpass) noexcept
{
    // SvfState::process on every lane, four lanes (one side) at a time.
    const Float4 two = Float4::fill (2.0f);
    for (size_t side = 0; side < 2; ++side)
    {
        const size_t lane = 4 * side;
        const Float4 a1 = Float4::load (&c1[lane]), a2 = Float4::load (&c2[lane]), a3 = Float4::load (&c3[lane]);
        const Float4 z1 = Float4::load (&s1[lane]), z2 = Float4::load (&s2[lane]);
        const Float4 e = Float4::fill (excitation[side]) - z2;
        const Float4 bp = a1 * z1 + a2 * e;
        const Float4 lp = z2 + a2 * z1 + a3 * e;
        (two * bp - z1).flushDenormal().store (&s1[lane]);
        (two * lp - z2).flushDenormal().store (&s2[lane]);
        bp.store (&bandpass[lane]);
    }
}

//==============================================================================
void HaloAndSubAbyss::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (0.18, sampleRate, 1024));
}

void HaloAndSubAbyss::reset() noexcept
{
    clearLines (lines);
    write = 0;
    phases = { 0.0, 0.27, 0.13 };
    resonatorHz = {};
    resonators.resetCoefficients();
    resonators.clear();
    wet = {};
    subPhase = 0.0;
    subLow = {};
    run = {};
}

void HaloAndSubAbyss::beginBlock (const RackContext& c, bool tuneResonators) noexcept
{
    subCoeff = onePoleCoefficient (210.0, c.sampleRate);
    const double pitchWindow = (double) (lines[0].length - 12);
    steps = { 1.0 / pitchWindow, 1.0017 / pitchWindow, 1.9977 / pitchWindow, 0.5 / pitchWindow };

    if (tuneResonators)
    {
        const auto notes = keyResonatorTargets (c.keyRoot, c.tuningHz, c.keyMinor);
        const double cap = 0.43 * c.sampleRate;
        for (size_t n = 0; n < 4; ++n)
        {
            resonatorHz[n] = glideResonator (resonatorHz[n], notes[n]);
            resonators.setCoefficients (n, makeSvfCoefficients (0.9977 * resonatorHz[n], 0.048, cap, c.sampleRate));
            resonators.setCoefficients (4 + n, makeSvfCoefficients (1.0023 * resonatorHz[n], 0.048, cap, c.sampleRate));
        }
    }
}

namespace
{
// The gains of Halo Shimmer and Sub Abyss, which both paths below share.
constexpr float excitationOctave = 0.95f, excitationDry = 0.65f, excitationTwelfth = 0.25f, excitationDrive = 2.4f;
constexpr float noteGains[2][4] { { 1.05f, 0.62f, 0.88f, 0.72f }, { 0.95f, 0.72f, 0.8f, 0.82f } };
constexpr float rungGain = 0.048f, rungTrim = 1.15f, wetOctave = 0.28f, haloWet = 0.58f, haloDry = 0.65f;
constexpr float subDrive = 2.2f, subWet = 1.55f, subDry = 0.5f;
constexpr double upReach = 4.0, downReach = 2.0; // the shortest delays of the up and down readers
constexpr float activeAmount = 0.0005f;

// Halo Shimmer's readers take the delay (1 - p) window + 4 at tap phase p, Sub Abyss's p window + 2.
double upDelay (double p, double window) noexcept { return (1.0 - p) * window + upReach; }
double downDelay (double p, double window) noexcept { return p * window + downReach; }
} // namespace

void HaloAndSubAbyss::beginRun (int index) noexcept
{
    // After a pause the lines hold old input: never replay it.
    if (run.resumes (index) && run.holdsContent)
    {
        clearLines (lines);
        resonators.clear();
        subLow = {};
    }
    run.holdsContent = true;
}

void HaloAndSubAbyss::process (float& left, float& right, float haloAmount, float subAmount,
                               const RackContext& c) noexcept
{
    const float ah = haloAmount;
    const float as = subAmount;
    auto& lineL = lines[0];
    auto& lineR = lines[1];
    const double window = (double) (lineL.length - 12);

    beginRun (c.sampleIndex);

    lineL[write] = left;
    lineR[write] = right;

    if (ah > activeAmount)
    {
        advancePhase (phases[0], steps[0]);
        advancePhase (phases[1], steps[1]);
        advancePhase (phases[2], steps[2]);

        // The delay shrinks as the phase grows, so these readers run faster than the writing. The two twelfth
        // readers share their phase and so their crossfade weight.
        const auto upReader = [this, window] (const FxDelayLine& line, double phase, float weight) {
            return crossfadeTwoTap (phase, weight, [&] (double p) {
                return line.readWithin (write, upDelay (p, window));
            });
        };
        const float twelfthWeight = crossfadeWeight (phases[2]);
        const float octL = upReader (lineL, phases[0], crossfadeWeight (phases[0]));
        const float octR = upReader (lineR, phases[1], crossfadeWeight (phases[1]));
        const float twelfthR = upReader (lineR, phases[2], twelfthWeight);
        const float twelfthL = upReader (lineL, phases[2], twelfthWeight);

        const float excitation[2] {
            sc ((excitationOctave * octL + excitationDry * left + excitationTwelfth * twelfthR) * excitationDrive),
            sc ((excitationOctave * octR + excitationDry * right + excitationTwelfth * twelfthL) * excitationDrive)
        };
        std::array<float, 8> bandpass;
        resonators.process (excitation, bandpass);
        const float octaves[2] { octL, octR };
        float* channels[2] { &left, &right };
        for (size_t side = 0; side < 2; ++side)
        {
            float rung = 0.0f;
            for (size_t n = 0; n < 4; ++n)
                rung += noteGains[side][n] * bandpass[4 * side + n];
            const float w = rung * rungGain * rungTrim + wetOctave * octaves[side];
            wet[side] = w;
            float& x = *channels[side];
            x = haloWet * ah * w + (1.0f - haloDry * ah) * x;
        }
    }
    else
    {
        wet = {};
    }

    if (as > activeAmount)
    {
        advancePhase (subPhase, steps[3]);
        // The delay grows at half the speed of time: the reading runs an octave down. It reads what was written
        // above, before Halo Shimmer changed the signal.
        const float weight = crossfadeWeight (subPhase);
        const auto downReader = [this, window, weight] (const FxDelayLine& line) {
            return crossfadeTwoTap (subPhase, weight, [&] (double p) {
                return line.readWithin (write, downDelay (p, window));
            });
        };
        const float readings[2] { downReader (lineL), downReader (lineR) };
        float* channels[2] { &left, &right };
        for (size_t side = 0; side < 2; ++side)
        {
            const float low = flushDenormal (onePole (subLow[side], sc (subDrive * readings[side]), subCoeff));
            subLow[side] = low;
            float& x = *channels[side];
            x = subWet * as * low + (1.0f - subDry * as) * x;
        }
    }

    advancePosition (write, lineL.length);
}

//==============================================================================
namespace
{
// A pass runs in segments: the inputs of a segment go into the lines first, then the readers of all its samples
// read side by side. That gives the readings of sample by sample as long as no reader sees a cell that a later
// sample of its segment writes. Sample j's later writes land 1 .. segmentLength - 1 cells after its own, which is
// length - 1 down to length - segmentLength + 1 cells behind it. The up readers' delays lie within 4 .. window + 4
// = length - 8 and their interpolation reaches one cell newer, so they read cells 3 .. length - 8 behind; Sub
// Abyss's delays lie within 2 .. window + 2 = length - 10 (cells 1 .. length - 10). The bounds are whole numbers,
// so rounding keeps delays and positions within them, and a position that rounds up to the line's length reads
// cell 0, which lies the delay behind. So a segment of up to 8 samples is safe: its later writes stay at length -
// 7 and beyond. (The segment also divides a pass, so its vector steps never reach past a pass's end.)
constexpr int segmentLength = 8;
static_assert (passLength % segmentLength == 0 && std::tuple_size_v<HaloAndSubAbyss::Segment> == segmentLength);

// The lanes of a segment past its last sample (in a pass's last, short segment) hold phase 0 and write position
// 0, so every step below runs over the whole segment on valid cells; only the segment's samples are kept.

// crossfadeWeight for `lanes` phases, two at a time in lanes with the same double operations; a phase outside
// 0..1 (never one that advancePhase leaves) takes the scalar function.
void crossfadeWeights (const double* phases, int lanes, float* weights) noexcept
{
    int j = 0;
#if OSTREL_FX_SSE2
    const __m128d zero = _mm_setzero_pd(), half = _mm_set1_pd (0.5), one = _mm_set1_pd (1.0);
    const __m128d piLanes = _mm_set1_pd (pi);
    const __m128d c3 = _mm_set1_pd (1.0 / 6.0), c5 = _mm_set1_pd (1.0 / 120.0), c7 = _mm_set1_pd (1.0 / 5040.0);
    const __m128d c9 = _mm_set1_pd (1.0 / 362880.0), c11 = _mm_set1_pd (1.0 / 39916800.0);
    const __m128d c13 = _mm_set1_pd (1.0 / 6227020800.0);
    for (; j + 2 <= lanes; j += 2)
    {
        const __m128d p = _mm_loadu_pd (phases + j);
        if (_mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (p, zero), _mm_cmplt_pd (p, one))) != 3)
        {
            weights[j] = crossfadeWeight (phases[j]);
            weights[j + 1] = crossfadeWeight (phases[j + 1]);
            continue;
        }
        const __m128d lower = _mm_cmplt_pd (p, half);
        const __m128d folded = _mm_or_pd (_mm_and_pd (lower, p), _mm_andnot_pd (lower, _mm_sub_pd (one, p)));
        const __m128d x = _mm_mul_pd (piLanes, folded), x2 = _mm_mul_pd (x, x), x4 = _mm_mul_pd (x2, x2);
        const __m128d inner = _mm_add_pd (_mm_sub_pd (c9, _mm_mul_pd (x2, c11)), _mm_mul_pd (x4, c13));
        const __m128d middle = _mm_add_pd (_mm_sub_pd (c5, _mm_mul_pd (x2, c7)), _mm_mul_pd (x4, inner));
        const __m128d outer = _mm_add_pd (_mm_sub_pd (one, _mm_mul_pd (x2, c3)), _mm_mul_pd (x4, middle));
        const __m128d sine = _mm_mul_pd (x, outer);
        _mm_storel_pi (reinterpret_cast<__m64*> (weights + j), _mm_cvtpd_ps (_mm_mul_pd (sine, sine)));
    }
#endif
    for (; j < lanes; ++j)
        weights[j] = crossfadeWeight (phases[j]);
}

// Where the two taps of a crossfading reader fall for each sample of a segment, as FxDelayLine::readWithin finds
// them: tap A at the sample's phase, tap B half a cycle on (as crossfadeTwoTap), each the reader's delay behind the
// sample's write position; per tap its cell, the next cell and the fraction between them. Readers that share a
// phase share their taps' places, on either line.
template <int lanes>
struct TapPlaces
{
    alignas (16) int cell[2][(size_t) lanes];
    alignas (16) int next[2][(size_t) lanes];
    alignas (16) float frac[2][(size_t) lanes];

    // Up: the delay (1 - p) window + 4 of Halo Shimmer's readers, else Sub Abyss's p window + 2.
    template <bool up>
    void locate (const int* writes, const double* phases, int length,
                 double window) noexcept
    {
        int j = 0;
#if OSTREL_FX_SSE2
        const __m128d half = _mm_set1_pd (0.5), one = _mm_set1_pd (1.0), zero = _mm_setzero_pd();
        const __m128d windowLanes = _mm_set1_pd (window), lengthLanes = _mm_set1_pd ((double) length);
        const __m128d reach = _mm_set1_pd (up ? upReach : downReach);
        const __m128i lastCell = _mm_set1_epi32 (length - 1), lengthCells = _mm_set1_epi32 (length);
        const __m128i below = _mm_setzero_si128(), step = _mm_set1_epi32 (1);
        for (; j < lanes; j += 2)
        {
            const __m128d p = _mm_loadu_pd (phases + j);
            const __m128d shifted = _mm_add_pd (p, half);
            const __m128d wraps = _mm_cmpge_pd (shifted, one);
            const __m128d tapPhases[2] { p, _mm_or_pd (_mm_and_pd (wraps, _mm_sub_pd (shifted, one)),
                                                        _mm_andnot_pd (wraps, shifted)) };
            const __m128d write = _mm_cvtepi32_pd (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (writes + j)));
            for (size_t tap = 0; tap < 2; ++tap)
            {
                const __m128d t = tapPhases[tap];
                const __m128d delay = up ? _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, t), windowLanes), reach)
                                         : _mm_add_pd (_mm_mul_pd (t, windowLanes), reach);
                const __m128d behind = _mm_sub_pd (write, delay);
                const __m128d before = _mm_cmplt_pd (behind, zero);
                const __m128d position = _mm_or_pd (_mm_and_pd (before, _mm_add_pd (behind, lengthLanes)),
                                                    _mm_andnot_pd (before, behind));
                __m128i i = _mm_cvttpd_epi32 (position);
                i = _mm_andnot_si128 (_mm_or_si128 (_mm_cmplt_epi32 (i, below), _mm_cmpgt_epi32 (i, lastCell)), i);
                __m128i after = _mm_add_epi32 (i, step);
                after = _mm_andnot_si128 (_mm_cmpeq_epi32 (after, lengthCells), after);
                _mm_storel_epi64 (reinterpret_cast<__m128i*> (&cell[tap][j]), i);
                _mm_storel_epi64 (reinterpret_cast<__m128i*> (&next[tap][j]), after);
                _mm_storel_pi (reinterpret_cast<__m64*> (&frac[tap][j]),
                               _mm_cvtpd_ps (_mm_sub_pd (position, _mm_cvtepi32_pd (i))));
            }
        }
#endif
        for (; j < lanes; ++j)
            place (j, writes[j], phases[j], length,
                   [window] (double p) { return up ? upDelay (p, window) : downDelay (p, window); });
    }

    // The places of a reader whose delay at tap phase p is delayOf (p), for lanes 0 .. n - 1.
    template <typename DelayOf>
    void locateEach (const int* writes, const double* phases, int n, int length, DelayOf&& delayOf) noexcept
    {
        for (int j = 0; j < n; ++j)
            place (j, writes[j], phases[j], length, delayOf);
    }

    // Lane j's places, as crossfadeTwoTap and FxDelayLine::readWithin find them.
    template <typename DelayOf>
    void place (int j, int write, double phase, int length, DelayOf&& delayOf) noexcept
    {
        double phaseB = phase + 0.5;
        if (phaseB >= 1.0)
            phaseB -= 1.0;
        const double tapPhases[2] { phase, phaseB };
        for (size_t tap = 0; tap < 2; ++tap)
        {
            double position = (double) write - delayOf (tapPhases[tap]);
            if (position < 0.0)
                position += (double) length;
            int i = (int) position;
            if ((unsigned) i >= (unsigned) length)
                i = 0;
            cell[tap][j] = i;
            next[tap][j] = i + 1 >= length ? 0 : i + 1;
            frac[tap][j] = (float) (position - (double) i);
        }
    }

    // Lane j's crossfaded reading of `line`, as crossfadeTwoTap with the weight given.
    float readAt (const FxDelayLine& line, const float* weights, int j) const noexcept
    {
        const float* cells = line.data();
        float taps[2];
        for (size_t tap = 0; tap < 2; ++tap)
        {
            const float a = cells[cell[tap][j]];
            taps[tap] = a + (cells[next[tap][j]] - a) * frac[tap][j];
        }
        return weights[j] * taps[0] + (1.0f - weights[j]) * taps[1];
    }

    // The crossfaded reading of `line` for each lane: weight * tap A + (1 - weight) * tap B, each tap between its
    // cells as FxDelayLine::interpolate.
    void read (const FxDelayLine& line, const float* weights, float* out) const noexcept
    {
        const float* cells = line.data();
        const auto tap = [this, cells] (size_t t, int j) {
            const int* c = &cell[t][j];
            const int* d = &next[t][j];
            const Float4 a = Float4::of (cells[c[0]], cells[c[1]], cells[c[2]], cells[c[3]]);
            const Float4 b = Float4::of (cells[d[0]], cells[d[1]], cells[d[2]], cells[d[3]]);
            return a + (b - a) * Float4::load (&frac[t][j]);
        };
        for (int j = 0; j < lanes; j += 4)
        {
            const Float4 w = Float4::load (weights + j);
            (w * tap (0, j) + (Float4::fill (1.0f) - w) * tap (1, j)).store (out + j);
        }
    }
};

// Stores the first n lanes of a segment's values at `to`.
void storeLanes (const float* lanes, int n, float* to) noexcept
{
    for (int j = 0; j < n; ++j)
        to[j] = lanes[j];
}
} // namespace

void HaloAndSubAbyss::processPass (PassSignal& signal, PassSignal& wetOut, int from, int count, float haloAmount,
                                   float subAmount) noexcept
{
    if (count <= 0)
        return;
    // As process at the pass's first sample; every later one continues the run.
    beginRun (from);
    run.lastIndex = from + count - 1;

    const int length = lines[0].length;
    for (int start = 0; start < count; start += segmentLength)
    {
        const int n = std::min (segmentLength, count - start);
        Segment writes {};
        for (int j = 0; j < n; ++j)
        {
            writes[(size_t) j] = write;
            lines[0][write] = signal[0][(size_t) (start + j)];
            lines[1][write] = signal[1][(size_t) (start + j)];
            advancePosition (write, length);
        }

        if (haloAmount > activeAmount)
        {
            runHaloSegment (signal, wetOut, start, n, writes, haloAmount);
        }
        else
        {
            wet = {};
            for (auto& side : wetOut)
                std::fill_n (side.begin() + start, n, 0.0f);
        }

        if (subAmount > activeAmount)
            runSubSegment (signal, start, n, writes, subAmount);
    }
}

void HaloAndSubAbyss::runHaloSegment (PassSignal& signal, PassSignal& wetOut, int start, int n,
                                      const Segment& writes, float ah) noexcept
{
    constexpr int m = segmentLength;
    const int length = lines[0].length;
    const double window = (double) (length - 12);

    alignas (16) double phaseOf[3][m] {};
    alignas (16) float weightOf[3][m];
    for (int j = 0; j < n; ++j)
        for (size_t r = 0; r < 3; ++r)
        {
            advancePhase (phases[r], steps[r]);
            phaseOf[r][j] = phases[r];
        }
    for (size_t r = 0; r < 3; ++r)
        crossfadeWeights (phaseOf[r], m, weightOf[r]);

    // Per side: its octave reader and the other side's twelfth reader; the two twelfth readers share phase 2.
    alignas (16) float octave[2][m], twelfth[2][m];
    TapPlaces<m> places;
    for (size_t side = 0; side < 2; ++side)
    {
        places.locate<true> (writes.data(), phaseOf[side], length, window);
        places.read (lines[side], weightOf[side], octave[side]);
    }
    places.locate<true> (writes.data(), phaseOf[2], length, window);
    places.read (lines[1], weightOf[2], twelfth[0]);
    places.read (lines[0], weightOf[2], twelfth[1]);

    // The excitations side by side over the segment, the resonators sample by sample; each sample leaves its
    // notes' weighted bandpass, a row per sample.
    alignas (16) float excitation[2][m];
    for (size_t side = 0; side < 2; ++side)
        for (int j = 0; j < m; j += 4)
        {
            const Float4 sum = Float4::fill (excitationOctave) * Float4::load (&octave[side][j])
                               + Float4::fill (excitationDry) * Float4::load (&signal[side][(size_t) (start + j)])
                               + Float4::fill (excitationTwelfth) * Float4::load (&twelfth[side][j]);
            (sum * Float4::fill (excitationDrive)).softClip().store (&excitation[side][j]);
        }
    alignas (16) float rows[2][m][4] {};
    for (int j = 0; j < n; ++j)
    {
        const float e[2] { excitation[0][j], excitation[1][j] };
        std::array<float, 8> bandpass;
        resonators.process (e, bandpass);
        for (size_t side = 0; side < 2; ++side)
            (Float4::load (noteGains[side]) * Float4::load (&bandpass[4 * side])).store (rows[side][j]);
    }

    // Four samples' rows turned into columns add up each sample's notes in the order of process.
    const Float4 wetGain = Float4::fill (haloWet * ah), dryGain = Float4::fill (1.0f - haloDry * ah);
    for (size_t side = 0; side < 2; ++side)
    {
        alignas (16) float w[m], x[m];
        for (int j = 0; j < m; j += 4)
        {
            Float4 n0 = Float4::load (rows[side][j]), n1 = Float4::load (rows[side][j + 1]);
            Float4 n2 = Float4::load (rows[side][j + 2]), n3 = Float4::load (rows[side][j + 3]);
            Float4::transpose (n0, n1, n2, n3);
            const Float4 rung = Float4::fill (0.0f) + n0 + n1 + n2 + n3;
            const Float4 out = rung * Float4::fill (rungGain) * Float4::fill (rungTrim)
                               + Float4::fill (wetOctave) * Float4::load (&octave[side][j]);
            out.store (&w[j]);
            (wetGain * out + dryGain * Float4::load (&signal[side][(size_t) (start + j)])).store (&x[j]);
        }
        storeLanes (w, n, &wetOut[side][(size_t) start]);
        storeLanes (x, n, &signal[side][(size_t) start]);
        wet[side] = w[n - 1];
    }
}

void HaloAndSubAbyss::runSubSegment (PassSignal& signal, int start, int n, const Segment& writes,
                                     float as) noexcept
{
    constexpr int m = segmentLength;
    const int length = lines[0].length;
    const double window = (double) (length - 12);

    alignas (16) double phaseOf[m] {};
    alignas (16) float weightOf[m];
    for (int j = 0; j < n; ++j)
    {
        advancePhase (subPhase, steps[3]);
        phaseOf[j] = subPhase;
    }
    crossfadeWeights (phaseOf, m, weightOf);

    // Both sides' readers share their phase and so their taps' places.
    TapPlaces<m> places;
    places.locate<false> (writes.data(), phaseOf, length, window);
    alignas (16) float reading[2][m], drive[2][m], low[2][m] {};
    for (size_t side = 0; side < 2; ++side)
    {
        places.read (lines[side], weightOf, reading[side]);
        for (int j = 0; j < m; j += 4)
            (Float4::fill (subDrive) * Float4::load (&reading[side][j])).softClip().store (&drive[side][j]);
    }
    for (int j = 0; j < n; ++j)
        for (size_t side = 0; side < 2; ++side)
        {
            subLow[side] = flushDenormal (onePole (subLow[side], drive[side][j], subCoeff));
            low[side][j] = subLow[side];
        }
    const Float4 wetGain = Float4::fill (subWet * as), dryGain = Float4::fill (1.0f - subDry * as);
    for (size_t side = 0; side < 2; ++side)
    {
        alignas (16) float x[m];
        for (int j = 0; j < m; j += 4)
            (wetGain * Float4::load (&low[side][j]) + dryGain * Float4::load (&signal[side][(size_t) (start + j)]))
                .store (&x[j]);
        storeLanes (x, n, &signal[side][(size_t) start]);
    }
}

//==============================================================================
namespace
{
// A pitched echo over a stretch that PitchedEcho::canRunStretch allows, as PitchedEcho::run and mixEchoes sample by
// sample. The readers' phases, weights and tap places depend on nothing the stretch writes, so they are worked out
// for the whole stretch first; the loop then keeps run's order in every sample: the pair goes in, the readers read
// (what this sample and those before it wrote), the readings are lowpassed and the echoes mixed in.
template <typename DelayOf>
void runPitchedEchoStretch (PitchedEcho& echo, HaloAndSubAbyss::PassSignal& signal, int from, int count,
                            float feedback, float gain, float a, float wet, float dry, DelayOf&& delayOf,
                            HaloAndSubAbyss::PassSignal& outs) noexcept
{
    // As beginRun in each sample: the run continues throughout, so nothing is cleared.
    echo.tail.run.resumes (from);
    echo.tail.run.lastIndex = from + count - 1;
    echo.tail.run.holdsContent = true;
    echo.settleSkipped();

    constexpr int m = passLength;
    const int length = echo.lines[0].length;
    int writes[m];
    alignas (16) double phaseOf[2][m] {};
    alignas (16) float weightOf[2][m];
    for (int k = 0, position = echo.write; k < count; ++k)
    {
        writes[k] = position;
        advancePosition (position, length);
        echo.advanceReaders();
        phaseOf[0][k] = echo.phases[0];
        phaseOf[1][k] = echo.phases[1];
    }
    TapPlaces<m> places[2];
    for (size_t side = 0; side < 2; ++side)
    {
        crossfadeWeights (phaseOf[side], count, weightOf[side]);
        places[side].locateEach (writes, phaseOf[side], count, length,
                                 [&delayOf, side] (double p) { return delayOf ((int) side, p); });
    }

    const bool mixes = a > activeAmount;
    for (int k = 0; k < count; ++k)
    {
        float& left = signal[0][(size_t) k];
        float& right = signal[1][(size_t) k];
        const bool wroteZero = echo.writePair (left, right, feedback, gain);
        const float readL = places[0].readAt (echo.lines[0], weightOf[0], k);
        const float readR = places[1].readAt (echo.lines[1], weightOf[1], k);
        echo.finishRun (readL, readR, echo.coeff, wroteZero);
        if (mixes)
            echo.mixEchoes (left, right, a, wet, dry);
        outs[0][(size_t) k] = echo.out[0];
        outs[1][(size_t) k] = echo.out[1];
    }
}
} // namespace

//==============================================================================
void Crystals::prepare (double sampleRate)
{
    PitchedEcho::prepare (1.25, sampleRate, 1024);
}

void Crystals::reset() noexcept
{
    PitchedEcho::reset();
    phases = { 0.0, 0.37 };
}

void Crystals::beginBlock (const RackContext& c) noexcept
{
    coeff = onePoleCoefficient (6800.0, c.sampleRate);
    // Reader spans follow the tempo once per block. The left reader reads backwards at double speed, the right
    // one at triple speed.
    span = std::clamp (c.samplesPerBeat, 512.0, (double) (lines[0].length - 16));
    rightSpan = 0.75 * span;
    steps = { 3.0 / span, 4.0 / rightSpan };
}

void Crystals::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    // The delays grow faster than time passes.
    const double spans[2] { span, rightSpan };
    run (left, right, 0.38f * a + 0.35f, inputGain (a), c.sampleIndex,
         [&spans] (int side, double p) { return p * spans[side] + 4.0; });

    if (a > 0.0005f)
        mixEchoes (left, right, a, 1.28f, 0.8f);
}

void Crystals::runStretch (HaloAndSubAbyss::PassSignal& signal, int from, int count, float a,
                           HaloAndSubAbyss::PassSignal& outs) noexcept
{
    const double spans[2] { span, rightSpan };
    runPitchedEchoStretch (*this, signal, from, count, 0.38f * a + 0.35f, inputGain (a), a, 1.28f, 0.8f,
                           [&spans] (int side, double p) { return p * spans[side] + 4.0; }, outs);
}

//==============================================================================
void HarmonicBloom::prepare (double sampleRate)
{
    PitchedEcho::prepare (1.15, sampleRate, 1024);
}

void HarmonicBloom::reset() noexcept
{
    PitchedEcho::reset();
    phases = { 0.0, 0.33 };
}

void HarmonicBloom::beginBlock (const RackContext& c) noexcept
{
    coeff = onePoleCoefficient (3400.0, c.sampleRate);
    // The readers run a fifth up over a span that follows the tempo once per block.
    span = std::clamp (0.75 * c.samplesPerBeat, 512.0, (double) (lines[0].length - 16));
    window = std::max (0.5 * span, 512.0);
    steps = { 0.498307 / window, 0.5005 / window };
}

void HarmonicBloom::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    // The readers sit a third and a half of the span behind, and the window's sweep runs them a fifth up.
    const double offsets[2] { 0.333333 * span, 0.5 * span };
    const double readerWindow = window;
    run (left, right, 0.34f * a + 0.28f, inputGain (a), c.sampleIndex,
         [&offsets, readerWindow] (int side, double p) { return (1.0 - p) * readerWindow + offsets[side]; });

    if (a > 0.0005f)
        mixEchoes (left, right, a, 0.92f, 0.45f);
}

void HarmonicBloom::runStretch (HaloAndSubAbyss::PassSignal& signal, int from, int count, float a,
                                HaloAndSubAbyss::PassSignal& outs) noexcept
{
    const double offsets[2] { 0.333333 * span, 0.5 * span };
    const double readerWindow = window;
    runPitchedEchoStretch (*this, signal, from, count, 0.34f * a + 0.28f, inputGain (a), a, 0.92f, 0.45f,
                           [&offsets, readerWindow] (int side, double p) { return (1.0 - p) * readerWindow + offsets[side]; },
                           outs);
}
} // namespace ostrel::fx
