/*
 * Generates two channels of procedural noise and adds them to the caller's buffers. Each block
 * first turns the controls into filter coefficients, decay factors and event chances, then every
 * sample draws one random number per channel and builds pink, brown and event signals from it.
 * Pops, thumps and the noise bed meet in one resonant tone filter, and a smoothed level scales the
 * result. State carries over between blocks in the members, so prepare comes before the first
 * block if the rate is not 48 kHz.
 */
#include "engine/CreativeNoiseDsp.h"

#include "engine/StemTypes.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
constexpr float pi = 3.14159265358979323846f;
constexpr float twoPi = 2.0f * pi;
constexpr float silentLevel = 0.0005f;

// One trapezoidal state-variable step; returns band and low outputs.
inline void svfStep (float input, float a1, float a2, float a3, float& ic1, float& ic2, float& band, float& low) noexcept
{
    // Both outputs need the old integrator states, so ic1 and ic2 are updated only after band and
    // low are formed.
    const float d = input - ic2;
    band = a1 * ic1 + a2 * d;
    low = ic2 + a2 * ic1 + a3 * d;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
}

inline float signedBy (float magnitude, float signSource) noexcept
{
    return signSource > 0.0f ? magnitude : -magnitude;
}
} // namespace

NoiseEventChances noiseEventChances (int type, float crackle, float shape, double sampleRate) noexcept
{
    const float c = type == NoiseType::Vinyl ? std::max (crackle, 0.18f) : crackle;
    const float s = (float) (48000.0 / sampleRate);
    NoiseEventChances chances;
    chances.crackle = c;
    // The squared term dominates at high crackle: 0.5 at 48 kHz gives 0.0001 + 0.002125 = 0.002225
    // per sample, and half that at 96 kHz.
    chances.pop = (0.0002f * c + 0.0085f * c * c) * s;
    chances.thump = 0.0014f * c * c * s;
    chances.burst = (0.035f * shape + 0.004f) * s;
    return chances;
}

void CreativeNoiseDsp::prepare (double newSampleRate, std::uint32_t seedA, std::uint32_t seedB) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // A zero xorshift state would stay zero for ever and make the noise silent.
    laneState[0] = seedA != 0 ? seedA : 1234567u;
    laneState[1] = seedB != 0 ? seedB : 7654321u;
    reset();
}

void CreativeNoiseDsp::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        pinkState[ch][0] = pinkState[ch][1] = pinkState[ch][2] = 0.0f;
        brownState[ch] = 0.0f;
        popLevel[ch] = 0.0f;
        thumpLevel[ch] = 0.0f;
        thumpIc1[ch] = thumpIc2[ch] = 0.0f;
        toneIc1[ch] = toneIc2[ch] = 0.0f;
    }
    // Starting from zero makes the next audible block fade in.
    smoothedLevel = 0.0f;
}

void CreativeNoiseDsp::process (float* left, float* right, int numSamples, bool enabled, bool audible, int type,
                                float level, float crackle, float cutoff, float shape) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    const float target = enabled && audible ? level : 0.0f;
    // Both must be low: a muted stem keeps running until its fade-out has ended. A skipped block
    // leaves the generators, filters and rain phase where they are.
    if (target < silentLevel && smoothedLevel < silentLevel)
        return;

    const float sr = (float) sampleRate;

    // Tone filter.
    smoothedCutoff += (cutoff - smoothedCutoff) * 0.18f;
    // Exponential map from 60 Hz to 18 kHz, with 0.5 giving about 1039 Hz. The cap below half the
    // sample rate keeps the tangent finite and positive.
    const float fc = std::min (60.0f * std::pow (300.0f, std::clamp (smoothedCutoff, 0.0f, 1.0f)), 0.44f * sr);
    const float g = std::tan (pi * fc / sr);
    const float sh = std::clamp (shape, 0.0f, 1.0f);
    const float q = std::pow (sh, 0.85f);
    // Damping falls from 1.38 at shape 0 to 0.26 at shape 1, so resonance rises but the damping
    // stays positive.
    const float k = 1.38f - 1.12f * q;
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = a1 * g;
    const float a3 = a2 * g;
    // Shape 0 passes the low output alone; shape 1 mixes about 0.98 of the band with 0.15 of the
    // low.
    const float bandGain = std::max (k, 0.85f) * 1.15f * sh;
    const float lowGain = 1.0f - 0.85f * sh;

    // Thump band-pass at 850 Hz.
    const float gT = std::tan (pi * 850.0f / sr);
    const float b1 = 1.0f / (1.0f + gT * (gT + 0.85f));
    const float b2 = b1 * gT;
    const float b3 = b2 * gT;

    // Time constant of 0.7 ms, or 33.6 samples at 48 kHz, which keeps about 0.971 of the pop per
    // sample.
    const float popDecay = std::exp (-1.0f / std::max (0.0007f * sr, 1.0f));
    const float thumpDecay = std::exp (-1.0f / std::max (0.0028f * sr, 1.0f));
    const float fall = std::exp (-1.0f / std::max (0.7f * sr, 64.0f));

    const auto chances = noiseEventChances (type, crackle, sh, sampleRate);
    const bool crackles = chances.crackle > 0.002f;
    // Radians per sample, for one swell cycle in about 4.35 seconds.
    const float rainStep = 1.4451327f / sr;

    // The per-sample state lives in locals during the loop so that it can stay in registers (the output buffers
    // could otherwise alias the members and force a reload after every store).
    struct Lane
    {
        std::uint32_t rng;
        float p0, p1, p2, brown, pop, thump, thumpS1, thumpS2, toneS1, toneS2;
    };
    Lane lane[2];
    for (int ch = 0; ch < 2; ++ch)
        lane[ch] = { laneState[ch], pinkState[ch][0], pinkState[ch][1], pinkState[ch][2], brownState[ch],
                     popLevel[ch], thumpLevel[ch], thumpIc1[ch], thumpIc2[ch], toneIc1[ch], toneIc2[ch] };
    float follower = smoothedLevel;
    float phase = rainPhase;
    const float fallStep = 1.0f - fall;

    for (int i = 0; i < numSamples; ++i)
    {
        follower += (target - follower) * (target > follower ? 0.0015f : fallStep);
        // Squaring makes the fade gentler near silence; a settled level of 0.5 gives a gain of
        // 0.105.
        const float gain = follower * follower * 0.42f;

        float w[2], u[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            // Both lanes are drawn before either is used, because each channel also reads the
            // other lane's value.
            w[ch] = bipolarFromRandom (xorshift32 (lane[ch].rng));
            u[ch] = (w[ch] + 1.0f) * 0.5f;
        }

        phase += rainStep;
        if (phase > twoPi)
            phase -= twoPi;

        float character[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            Lane& n = lane[ch];
            n.p0 = 0.99765f * n.p0 + 0.099046f * w[ch];
            n.p1 = 0.963f * n.p1 + 0.2965164f * w[ch];
            n.p2 = 0.57f * n.p2 + 1.0526913f * w[ch];
            const float pink = (n.p0 + n.p1 + n.p2 + 0.1848f * w[ch]) * 0.22f;
            // The leak alone would let a long run of one sign build up to about 2.33, so the clamp
            // does real work.
            n.brown = std::clamp (0.988f * n.brown + 0.028f * w[ch], -1.0f, 1.0f);

            if (type == NoiseType::Tape)
                character[ch] = 0.65f * pink + 0.35f * n.brown;
            else if (type == NoiseType::Vinyl)
                character[ch] = 0.3f * pink + 0.55f * n.brown;
            else if (type == NoiseType::Rain)
            {
                const float swell = ch == 0 ? 0.72f + 0.28f * std::sin (phase)
                                            : 0.72f + 0.28f * std::cos (0.89f * phase);
                character[ch] = swell * (0.055f * w[ch] + 0.78f * pink);
            }
            else
            {
                // Each channel's burst takes its sign from the other lane.
                const float burst = chances.burst > u[ch] ? signedBy (0.85f, w[1 - ch]) : 0.0f;
                character[ch] = 0.25f * pink + burst;
            }
        }

        if (crackles)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const int other = 1 - ch;
                // An event fires when u[ch] is near 0, where w[ch] is near -1, so size and sign
                // come from the other lane. With w[other] at -0.2, u is 0.4 and the pop is -0.61.
                if (chances.pop > u[ch])
                {
                    const float pop = 0.65f * u[other] + 0.35f;
                    lane[ch].pop = w[other] < 0.0f ? -pop : pop;
                }
                if (chances.thump > u[ch])
                    lane[ch].thump = 0.6f * u[other] + 0.7f;
            }
        }

        float out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            Lane& n = lane[ch];
            // Events overwrite these levels instead of adding to them, so rapid triggers cannot
            // pile up.
            n.pop *= popDecay;
            n.thump *= thumpDecay;

            float thumpBand, thumpLow;
            // The thump level shapes white noise, and only the band output goes on to the tone
            // filter.
            svfStep (n.thump * w[ch], b1, b2, b3, n.thumpS1, n.thumpS2, thumpBand, thumpLow);

            float band, low;
            svfStep (0.75f * n.pop + character[ch] + 1.35f * thumpBand, a1, a2, a3, n.toneS1, n.toneS2, band, low);
            out[ch] = (bandGain * band + lowGain * low) * gain;
        }
        // Adding rather than assigning keeps the stem's signal, and lets a shared buffer receive
        // both channels.
        left[i] += out[0];
        right[i] += out[1];
    }

    // Without this write-back the next block would repeat the same random sequence and restart the
    // filters from old states.
    for (int ch = 0; ch < 2; ++ch)
    {
        const Lane& n = lane[ch];
        laneState[ch] = n.rng;
        pinkState[ch][0] = n.p0;
        pinkState[ch][1] = n.p1;
        pinkState[ch][2] = n.p2;
        brownState[ch] = n.brown;
        popLevel[ch] = n.pop;
        thumpLevel[ch] = n.thump;
        thumpIc1[ch] = n.thumpS1;
        thumpIc2[ch] = n.thumpS2;
        toneIc1[ch] = n.toneS1;
        toneIc2[ch] = n.toneS2;
    }
    smoothedLevel = follower;
    rainPhase = phase;
}
} // namespace ostrel
