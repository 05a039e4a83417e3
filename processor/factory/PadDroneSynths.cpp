// Sustained factory stems: analog pad, formant choir, brass swells, bowed cello, bowed metal.
#include "processor/factory/FactoryStemFiles.h"
#include "processor/factory/FactorySynthesis.h"

namespace ostrel
{
using namespace synth;

// Synthesizes five sustained stems by stepping oscillator phases one sample at a time, then mixing
// the partials to stereo under slow envelopes. Phases and filter states live outside the sample
// loop, because resetting them mid-stem would click. Several envelopes fade to zero at a fixed
// time, 10 or 10.5 s, and turn negative after it, so those times and the stem lengths must change
// together. The render functions at the end supply the lengths and pass each fill to
// renderSynthesizedStem.
void fillWarmAnalogPad (juce::AudioBuffer<float>& buffer)
{
    static constexpr double notes[5] { 146.832, 220.0, 293.665, 349.228, 440.0 };
    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    double phaseL[5][3] {}, phaseR[5][3] {};
    float lowL = 0.0f, lowR = 0.0f;

    // The voices' detune wobble sin (k + h + 0.65 t) only depends on k + h (0..6): one sine and cosine of
    // 0.65 t per sample and the constant offsets give all seven.
    double offsetSin[7], offsetCos[7];
    for (int m = 0; m < 7; ++m)
    {
        offsetSin[m] = std::sin ((double) m);
        offsetCos[m] = std::cos ((double) m);
    }

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // The base stays within 0 to 1, which the fractional exponent needs, since a negative base
        // would give NaN.
        const double swell = std::pow (0.5 + 0.5 * std::sin (0.88 * t - 1.1), 1.45);
        const float amp = (float) ((0.36 + 0.64 * swell) * std::min (t / 0.55, 1.0) * std::min ((10.5 - t) / 0.75, 1.0));

        const double wobbleS = std::sin (0.65 * t), wobbleC = std::cos (0.65 * t);
        float sumL = 0.0f, sumR = 0.0f;

        for (int h = 0; h < 5; ++h)
        {
            const float w = (float) (0.65 + 0.35 * std::sin ((0.17 * h + 0.42) * t + h));
            const float gain = w * 0.082f;

            for (int k = 0; k < 3; ++k)
            {
                const int m = k + h;
                // Uses sin (a + m) = sin a cos m + cos a sin m. The index k + h peaks at 2 + 4 =
                // 6, so another note or voice needs larger offset tables.
                const double wobble = wobbleS * offsetCos[m] + wobbleC * offsetSin[m];
                // The three voices sit at -0.0014, 0 and +0.0014, about 2.4 cents apart. The right
                // channel uses 2 - c, so a voice that is flat on the left is equally sharp on the
                // right, which widens the pad without shifting its pitch.
                const double c = 1.0 + (k - 1) * 0.0014 + 0.0003 * wobble;
                advancePhase (phaseL[h][k], notes[h] * c / rate);
                advancePhase (phaseR[h][k], notes[h] * (2.0 - c) / rate);

                const Harmonics<3> l (twoPi * phaseL[h][k]);
                const Harmonics<3> r (twoPi * phaseR[h][k]);
                sumL += gain * (float) (l.sin[0] + 0.35 * l.sin[1] + 0.15 * l.sin[2]);
                sumR += gain * (float) (r.sin[0] + 0.35 * r.sin[1] + 0.15 * r.sin[2]);
            }
        }

        // The cutoff follows loudness, from 680 Hz at silence to 2280 Hz at full level, so the pad
        // brightens as it swells.
        const float coefficient = (float) onePoleCoefficient (680.0 + 1600.0 * amp);
        lowL += (sumL - lowL) * coefficient;
        lowR += (sumR - lowR) * coefficient;

        outL[i] = amp * lowL;
        outR[i] = amp * lowR;
    }
}

void fillVocalFormantChoir (juce::AudioBuffer<float>& buffer)
{
    static constexpr double voices[6] { 82.407, 123.471, 164.814, 196.0, 246.942, 329.628 };
    static constexpr double pans[6] { -0.14, 0.18, -0.42, 0.44, -0.3, 0.32 };
    static constexpr double weights[5] { 1.0, 0.56, 0.38, 0.24, 0.14 };

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    PanGains panGains[6];
    for (int j = 0; j < 6; ++j)
        panGains[j] = constantPowerPan (pans[j]);

    Lcg random (2587589649u);
    double phaseL[6] {}, phaseR[6] {};
    Svf formant1L, formant2L, formant1R, formant2R;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double swell = std::sin (0.62 * t + 0.4);
        // Squaring the sine keeps the swell positive and gives two peaks per cycle; the level
        // never drops below 0.42 outside the fades.
        const float amp = (float) ((0.42 + 0.58 * swell * swell) * std::min (t / 0.85, 1.0)
                                   * std::min ((10.5 - t) / 0.9, 1.0));
        // The first formant moves between 360 and 710 Hz and the second between 780 and 1170 Hz,
        // so they never cross.
        const double f1 = 360.0 + 350.0 * (0.5 + 0.5 * std::sin (0.72 * t - 0.8));
        const double f2 = 780.0 + 390.0 * (0.5 + 0.5 * std::cos (0.53 * t));

        // The same breath enters both channels with opposite sign. It passes through identical
        // linear filters, so it cancels in a mono sum.
        const float breath = 0.015f * u23 (random.draw());
        float sumL = breath, sumR = -breath;

        for (int j = 0; j < 6; ++j)
        {
            const double fv = voices[j] * (1.0 + 0.0012 * std::sin (twoPi * (4.6 + 0.22 * j) * t + 1.1 * j));
            // The 0.2 percent offset between channels makes them drift slowly: at 82.407 Hz they
            // slip one full cycle in about 6 s.
            advancePhase (phaseL[j], 0.999 * fv / rate);
            advancePhase (phaseR[j], 1.001 * fv / rate);

            const Harmonics<5> l (twoPi * phaseL[j]);
            const Harmonics<5> r (twoPi * phaseR[j]);
            double waveL = 0.0, waveR = 0.0;
            for (int k = 0; k < 5; ++k)
            {
                waveL += weights[k] * l.sin[k];
                waveR += weights[k] * r.sin[k];
            }
            sumL += 0.078f * (float) waveL * panGains[j].left;
            sumR += 0.078f * (float) waveR * panGains[j].right;
        }

        // Coefficients must be set before processing because the formants move every sample. Both
        // filters read the same sum in parallel, and their small damping values let the band
        // outputs peak at about 4.5 and 5.6 times the input.
        formant1L.setup (f1, 0.22);
        formant1R.setup (f1, 0.22);
        formant2L.setup (f2, 0.18);
        formant2R.setup (f2, 0.18);
        formant1L.process (sumL);
        formant2L.process (sumL);
        formant1R.process (sumR);
        formant2R.process (sumR);

        outL[i] = (0.68f * (float) formant1L.band + 0.42f * (float) formant2L.band + 0.22f * sumL) * amp * 1.15f;
        outR[i] = (0.68f * (float) formant1R.band + 0.42f * (float) formant2R.band + 0.22f * sumR) * amp * 1.15f;
    }
}

void fillBrassSwell (juce::AudioBuffer<float>& buffer)
{
    static constexpr double chords[2][4] { { 73.416, 146.832, 220.0, 349.228 }, { 146.832, 220.0, 261.626, 440.0 } };

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    // The phases run on across the chord change.
    double phaseL[4] {}, phaseR[4] {};
    Svf filterL, filterR;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const int chord = t < 5.0 ? 0 : 1;
        // Time restarts with the second chord, so its fades, brightness arc and pitch scoop all
        // begin again.
        const double d = chord == 0 ? t : t - 5.0;
        // Reaches zero just as d reaches 5, which hides the jump in pitch between the chords.
        const float amp = (float) (std::min (d / 0.65, 1.0) * std::min ((5.0 - d) / 0.55, 1.0));
        // The clamp keeps the sine from going negative, where this fractional power would return
        // NaN.
        const double brightness = std::pow (std::sin (pi * std::clamp (d / 5.0, 0.0, 1.0)), 1.35);
        // Each chord starts about 4 cents flat and glides up to pitch within a few tenths of a
        // second.
        const double scoop = 1.0 - 0.0024 * std::exp (-11.0 * d);

        float sumL = 0.0f, sumR = 0.0f;
        for (int l = 0; l < 4; ++l)
        {
            const double f = chords[chord][l];
            const double m = 1.0 + 0.0012 * std::sin (twoPi * (0.52 + 0.17 * l) * t + l);
            advancePhase (phaseL[l], scoop * f * m / rate);
            advancePhase (phaseR[l], scoop * f * (2.0 - m) / rate);

            const Harmonics<8> hl (twoPi * phaseL[l]);
            const Harmonics<8> hr (twoPi * phaseR[l]);
            double sawL = 0.0, sawR = 0.0;
            for (int j = 0; j < 8; ++j)
            {
                // Eight harmonics weighted 1/n approximate a sawtooth. The highest, 8 x 440 = 3520
                // Hz, lies far below half the sample rate, so nothing aliases.
                sawL += hl.sin[j] / (j + 1);
                sawR += hr.sin[j] / (j + 1);
            }
            sumL += 0.11f * (float) sawL;
            sumR += 0.11f * (float) sawR;
        }

        const double fc = 260.0 + 3140.0 * brightness;
        filterL.setup (fc, 1.15);
        filterR.setup (fc, 1.15);
        filterL.process (sumL);
        filterR.process (sumR);

        // Saturation comes before the amplitude, so the fades change the loudness but not the
        // amount of distortion.
        outL[i] = (float) std::tanh (1.35 * (float) filterL.low) * amp * 0.68f;
        outR[i] = (float) std::tanh (1.35 * (float) filterR.low) * amp * 0.68f;
    }
}

void fillBowedTapeCello (juce::AudioBuffer<float>& buffer)
{
    static constexpr double freqs[4] { 55.0, 110.0, 164.814, 220.0 };

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    Lcg random (1997615957u);
    double phase[4] {};
    float noise = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double swell = std::sin (0.68 * t);
        const float amp = (float) ((0.38 + 0.62 * swell * swell) * std::min (2.0 * t, 1.0)
                                   * std::min ((10.0 - t) / 0.7, 1.0));
        // Vibrato depth grows over the first 1.2 s. One factor scales all four oscillators, so
        // their intervals stay fixed.
        const double vibrato = 1.0 + 0.0014 * std::sin (twoPi * 4.5 * t) * std::min (t / 1.2, 1.0);
        for (int k = 0; k < 4; ++k)
            advancePhase (phase[k], vibrato * freqs[k] / rate);

        noise += (u23 (random.draw()) - noise) * 0.08f;

        const Harmonics<4> x (twoPi * phase[1]);
        const Harmonics<2> y (twoPi * phase[2]);
        const float sub = 0.32f * (float) std::sin (twoPi * phase[0]);
        const float body = 0.26f * (float) (x.sin[0] + 0.46 * x.sin[1] + 0.22 * x.sin[2] + 0.1 * x.sin[3]);
        const float fifth = 0.14f * (float) (y.sin[0] + 0.28 * y.sin[1]);
        const float high = 0.12f * (float) (0.5 + 0.5 * std::sin (0.9 * t)) * (float) std::sin (twoPi * phase[3]);
        // The bow noise is scaled by amp here and again in the output, so it follows the square of
        // the level: at amp 0.5 it falls to a quarter.
        const float bow = 0.022f * noise * amp;
        const float wobble = 0.14f * (float) std::sin (0.85 * t);

        // Both channels share the same phases, so the width comes from gains alone. The body and
        // fifth gains each add up to 2 across the channels, which keeps their mono level steady.
        outL[i] = ((1.0f + wobble) * body + sub + 0.82f * fifth + high + bow) * amp;
        outR[i] = ((1.0f - wobble) * body + sub + 1.18f * fifth + 0.85f * high - bow) * amp;
    }
}

void fillBowedMetalResonance (juce::AudioBuffer<float>& buffer)
{
    static constexpr double partials[8] { 187.3, 263.8, 391.4, 547.9, 783.2, 1129.6, 1613.5, 2287.1 };

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    double phase[8] {};

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        float sumL = 0.0f, sumR = 0.0f;

        for (int j = 0; j < 8; ++j)
        {
            // Each partial swells twice. The main peaks climb from 1.1 s for the lowest to 8.45 s
            // for the highest, while the weaker ones run the other way, from 9.2 s down to 3.6 s.
            const double first = (t - (1.1 + 1.05 * j)) / 1.65;
            const double second = (t - (9.2 - 0.8 * j)) / 1.4;
            const double envelope = std::exp (-first * first) + 0.35 * std::exp (-second * second);
            // The phase advances even while a partial is inaudible, so it returns without a jump.
            advancePhase (phase[j], partials[j] * (1.0 + 0.0045 * std::sin (twoPi * (0.3 + 0.06 * j) * t + j)) / rate);

            const Harmonics<2> h (twoPi * phase[j]);
            const float v = (float) ((h.sin[0] + 0.18 * h.sin[1]) * envelope * 0.14);
            // Each partial drifts within 0.65 of centre, offset by 1.3 radians from its neighbour
            // so that they do not move together.
            const auto pan = constantPowerPan (0.65 * std::sin (1.3 * j + 0.45 * t));
            sumL += v * pan.left;
            sumR += v * pan.right;
        }

        outL[i] = sumL;
        outR[i] = sumR;
    }
}

// The index must belong to the same stem as the fill function, because it decides how many samples
// the fixed fade times have to fit.
void renderWarmAnalogPad (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (0).numSamples, fillWarmAnalogPad); }
void renderVocalFormantChoir (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (2).numSamples, fillVocalFormantChoir); }
void renderBrassSwell (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (4).numSamples, fillBrassSwell); }
void renderBowedTapeCello (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (5).numSamples, fillBowedTapeCello); }
void renderBowedMetalResonance (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (9).numSamples, fillBowedMetalResonance); }
} // namespace ostrel
