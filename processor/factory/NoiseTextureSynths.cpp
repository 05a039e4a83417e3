// Keyless factory stems driven by seeded noise: shortwave blips, foley groove, rain and vinyl.
#include "processor/factory/FactoryStemFiles.h"
#include "processor/factory/FactorySynthesis.h"

namespace ostrel
{
using namespace synth;

// Synthesizes three keyless stems straight into stereo buffers, one fill function per stem, each
// with its own fixed seed. The first two add their sounds into channels 0 and 1 and so need a
// buffer of zeros, while the rain overwrites every sample. Noise depends on the order and number
// of draws, so adding, removing or reordering a draw changes what follows it. The render functions
// at the end pair each fill with its stem's length and hand both to renderSynthesizedStem.
void fillModularShortwaveBlips (juce::AudioBuffer<float>& buffer)
{
    static constexpr double pitches[8] { 184.997, 220, 277.183, 329.628, 369.994, 554.365, 739.989, 1108.73 };
    static constexpr double ratios[3] { 2.0, 3.0, 1.5 };

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);
    Lcg random (324478056u);

    for (int b = 0; b < 26; ++b)
    {
        // All four draws happen before clipping, so a blip past the buffer's end still uses them
        // and the later sequence stays put.
        const auto r1 = random.draw(), r2 = random.draw(), r3 = random.draw(), r4 = random.draw();
        // Starts lie 0.35 s apart plus up to 0.14 s of jitter, so blip 2 begins between 0.85 and
        // 0.99 s. Blips last 0.18 to 0.5 s and can overlap, which is why they are summed.
        const int first = (int) ((0.15 + 0.35 * b + 0.14 * u24 (r1)) * rate);
        const int length = (int) ((0.18 + 0.32 * u24 (r2)) * rate);
        const double f = pitches[r2 & 7u];
        const double depth = 1.0 + 2.4 * u24 (r3);
        const double ratio = ratios[b % 3];
        const auto gains = constantPowerPan (1.5 * u24 (r4) - 0.75);
        DecayStep envDecay (12.0), indexDecay (28.0);

        const int count = clippedLength (first, length, n);
        for (int j = 0; j < count; ++j)
        {
            const double tau = j / rate;
            const double env = envDecay.next() * std::min (tau / 0.004, 1.0);
            // The modulation index decays faster than the level (28 against 12 per second), so a
            // blip starts bright and thins towards a plain sine.
            const double index = depth * indexDecay.next();
            const float y = (float) (std::sin (twoPi * f * tau + index * std::sin (twoPi * ratio * f * tau)) * env * 0.42);
            outL[first + j] += y * gains.left;
            outR[first + j] += y * gains.right;
        }
    }

    // Shortwave bed under the blips; the generator continues where the blips left it.
    float noiseL = 0.0f, noiseR = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        noiseL += (u23 (random.draw()) - noiseL) * 0.12f;
        noiseR += (u23 (random.draw()) - noiseR) * 0.12f;
        // Both sines must be high: the first opens for about 0.18 s every 0.84 s, and the second
        // lets those beeps through for about 1.7 s of every 3.7 s.
        const bool beeping = std::sin (7.5 * t) > 0.78 && std::sin (1.7 * t) > 0.1;
        const float beep = beeping ? (float) (0.09 * std::sin (twoPi * 739.989 * t)) : 0.0f;
        outL[i] += 0.03f * noiseL + beep;
        outR[i] += 0.03f * noiseR + 0.85f * beep;
    }
}

// Lays out 64 sixteenth steps of 0.125 s, four bars or 8 s. Odd steps come 14 ms late for swing,
// so step 1 starts near sample 6672 instead of 6000.
void fillDustyFoleyTapeClicks (juce::AudioBuffer<float>& buffer)
{
    constexpr int kickLength = 7680, clickLength = 3120, tickLength = 3600;

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);
    Lcg random (2309737967u);

    for (int a = 0; a < 64; ++a)
    {
        const int c = a % 16;
        const bool odd = (a % 2) != 0;
        const int first = (int) ((0.125 * a + (odd ? 0.014 : 0.0)) * rate);

        if (c == 0 || c == 6 || c == 10)
        {
            DecayStep decay (22.0), sweep (48.0);
            const int count = clippedLength (first, kickLength, n);
            for (int j = 0; j < count; ++j)
            {
                const double tau = j / rate;
                // The swept frequency is multiplied by tau, not accumulated, so the heard pitch
                // starts at 147 Hz, passes 52 Hz near 21 ms, dips to about 39 Hz and settles back
                // at 52 Hz.
                const float y = (float) (std::sin (twoPi * (52.0 + 95.0 * sweep.next()) * tau) * decay.next() * 0.48);
                outL[first + j] += y;
                outR[first + j] += y;
            }
        }

        float clickGain = 0.0f, clickPan = 0.0f;
        if (c == 4 || c == 12)
        {
            clickGain = 0.56f;
            clickPan = 0.12f;
        }
        else if (c == 7 || c == 15)
        {
            clickGain = 0.34f;
            clickPan = c == 7 ? -0.45f : 0.45f;
        }

        // Steps without a click draw no noise, so moving a click in the pattern also changes the
        // noise of later clicks and ticks.
        if (clickGain > 0.0f)
        {
            const auto gains = constantPowerPan (clickPan);
            DecayStep tone (85.0), burst (180.0);
            const int count = clippedLength (first, clickLength, n);
            for (int j = 0; j < count; ++j)
            {
                const double tau = j / rate;
                const float noise = u23 (random.draw());
                const double body = (std::sin (twoPi * 820.0 * tau) + 0.65 * std::sin (twoPi * 1490.0 * tau)) * tone.next();
                const float y = (float) (body + 0.45 * burst.next() * noise) * clickGain;
                outL[first + j] += y * gains.left;
                outR[first + j] += y * gains.right;
            }
        }

        float tickGain = 0.0f;
        if (! odd)
            tickGain = c % 4 == 2 ? 0.24f : 0.12f;
        else if (c == 3 || c == 11)
            tickGain = 0.12f;

        if (tickGain > 0.0f)
        {
            const auto gains = constantPowerPan (odd ? 0.32f : -0.32f);
            DecayStep decay (46.0);
            float previous = 0.0f;
            const int count = clippedLength (first, tickLength, n);
            for (int j = 0; j < count; ++j)
            {
                const double tau = j / rate;
                const float w = u23 (random.draw());
                // Subtracting 0.82 of the previous raw sample thins the lows: a constant input
                // keeps 0.18 of its level, while one alternating in sign gains 1.82.
                const float y = (float) ((w - 0.82f * previous) * decay.next() * std::min (tau / 0.008, 1.0)) * tickGain;
                previous = w;
                outL[first + j] += y * gains.left;
                outR[first + j] += y * gains.right;
            }
        }
    }
}

void fillRainVinylAir (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);
    Lcg random (305419896u);

    float fastL = 0.0f, fastR = 0.0f, slowL = 0.0f, slowR = 0.0f, crackleL = 0.0f, crackleR = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // The fade-out reaches zero at 10 s (sample 480000) and would turn negative beyond it, so
        // a longer stem needs a new end time here.
        const float env = (float) (std::min (t / 0.6, 1.0) * std::min ((10.0 - t) / 0.6, 1.0));
        const auto r1 = random.draw();
        const auto r2 = random.draw();
        const float noiseL = u23 (r1), noiseR = u23 (r2);

        fastL += (noiseL - fastL) * 0.06f;
        fastR += (noiseR - fastR) * 0.06f;
        // The slow filter follows the fast one, and their difference in the output is a band of
        // noise without the rumble.
        slowL += (fastL - slowL) * 0.005f;
        slowR += (fastR - slowR) * 0.005f;

        const auto k = r2 & 0x1FFFu;
        // The two ends of the 13-bit range fire different channels, so one draw never fires both.
        // The level is set, not added, so repeated hits cannot build up; it halves in about 115
        // samples.
        if (k < 3)
            crackleL = 0.25f;
        else if (k > 8188)
            crackleR = 0.25f;
        crackleL *= 0.994f;
        crackleR *= 0.994f;

        outL[i] = (noiseL * crackleL * 0.16f + (fastL - slowL) * 0.22f) * env;
        outR[i] = (noiseR * crackleR * 0.16f + (fastR - slowR) * 0.22f) * env;
    }
}

void renderModularShortwaveBlips (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (10).numSamples, fillModularShortwaveBlips); }
void renderDustyFoleyTapeClicks (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (14).numSamples, fillDustyFoleyTapeClicks); }
void renderRainVinylAir (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (15).numSamples, fillRainVinylAir); }
} // namespace ostrel
