// Rhythmic factory loops of four bars at 120 BPM: marimba pattern, muted pluck arpeggio, chord stabs.
#include "processor/factory/FactoryStemFiles.h"
#include "processor/factory/FactorySynthesis.h"

namespace ostrel
{
using namespace synth;

// Adds decaying notes on a grid of 64 steps, 0.125 s apart: four passes of the 16-step pattern, 8
// s in all. Notes are mixed in with +=, so the buffer has to be silent on entry.
void fillWoodenMarimbaGrid (juce::AudioBuffer<float>& buffer)
{
    static constexpr double pattern[16] { 146.832, 0, 293.665, 220, 0, 349.228, 293.665, 0,
                                          220, 440, 0, 391.995, 293.665, 0, 523.251, 440 };
    // Zeros stand at the same places as the rests in the pattern. Both tables are read with the
    // same step index, so they have to be edited together.
    static constexpr float velocities[16] { 0.86f, 0, 0.62f, 0.74f, 0, 0.78f, 0.56f, 0,
                                            0.68f, 0.82f, 0, 0.72f, 0.64f, 0, 0.76f, 0.6f };
    // A count of samples, while the step times are scaled by rate. A change of rate would alter
    // how long a note lasts in seconds.
    constexpr int noteLength = 22080;

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    for (int a = 0; a < 64; ++a)
    {
        const int step = a % 16;
        // Not const, because step 14 changes in the second half: at a = 46 and a = 62 its 523.251
        // Hz becomes 587.33 Hz.
        double f = pattern[step];
        if (f <= 1.0)
            continue;
        // The last two passes lift the top note.
        if (a >= 32 && step == 14)
            f = 587.33;

        const int first = (int) (a * 0.125 * rate);
        // The pan follows the running index a, not the step, so the passes differ: step 0 sits in
        // the centre at a = 0 and near 0.41 at a = 16. It stays within ±0.42.
        const auto gains = constantPowerPan (0.42f * std::sin (0.9f * (float) a));
        const float velocity = velocities[step];
        const double omega = twoPi * f;
        DecayStep d1 (7.4), d4 (26.0), d8 (95.0);

        const int count = clippedLength (first, noteLength, n);
        for (int j = 0; j < count; ++j)
        {
            const double tau = j / rate;
            // A linear rise over 3 ms, 0.5 at 1.5 ms, keeps the onset free of a click.
            const double att = std::min (tau / 0.003, 1.0);
            const Harmonics<8> h (omega * tau);
            // Fundamental, fourth and eighth harmonic. The higher ones have the larger decay
            // rates, so the tone darkens as it rings. Each decay has to advance exactly once per
            // sample.
            const float x = (float) ((h.sin[0] * d1.next() + 0.3 * h.sin[3] * d4.next() + 0.12 * h.sin[7] * d8.next()) * att)
                            * velocity * 0.62f;
            outL[first + j] += x * gains.left;
            outR[first + j] += x * gains.right;
        }
    }
}

// One continuous voice per channel instead of separate notes. It assigns every sample, so earlier
// buffer content is overwritten.
void fillMutedSynthPluckArp (juce::AudioBuffer<float>& buffer)
{
    static constexpr double pitches[16] { 110, 164.814, 220, 261.626, 329.628, 220, 391.995, 261.626,
                                          110, 164.814, 261.626, 329.628, 440, 329.628, 261.626, 164.814 };
    static constexpr float accents[16] { 0.92f, 0.55f, 0.68f, 0.85f, 0.62f, 0.52f, 0.88f, 0.58f,
                                         0.85f, 0.54f, 0.72f, 0.64f, 0.9f, 0.6f, 0.76f, 0.55f };

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    // Oscillators and filters run on through the whole file; only the envelope and the sweep restart per step.
    double phaseL = 0.0, phaseR = 0.0;
    float lowL = 0.0f, lowR = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // At t = 1.3 s, 8t = 10.4 gives e = 10, which began at 1.25 s, so tau = 0.05 s. Past 8 s
        // the clamp holds step 63 and tau keeps growing, so the last note just dies away.
        const int e = std::clamp ((int) (8.0 * t), 0, 63);
        const int s = e % 16;
        const double tau = t - 0.125 * e;
        const double f = pitches[s];
        const float accent = accents[s];

        // Phases count cycles and are accumulated, so a change of pitch causes no jump in the
        // waveform. The detuning of 0.08 % each way puts 220 Hz at 219.824 left and 220.176 right,
        // which widens the sound.
        advancePhase (phaseL, f * 0.9992 / rate);
        advancePhase (phaseR, f * 1.0008 / rate);
        const Harmonics<7> hl (twoPi * phaseL);
        const Harmonics<7> hr (twoPi * phaseR);
        double sawL = 0.0, sawR = 0.0;
        for (int j = 0; j < 7; ++j)
        {
            sawL += hl.sin[j] / (j + 1);
            sawR += hr.sin[j] / (j + 1);
        }

        const float env = (float) (std::min (tau / 0.003, 1.0) * std::exp (-18.5 * tau));
        // The sweep starts higher on accented steps: accent 0.92 opens at 3904 Hz and has fallen
        // to about 420 Hz when the step ends.
        const double fc = 280.0 + std::exp (-26.0 * tau) * (1600.0 + 2200.0 * accent);
        const float coefficient = (float) onePoleCoefficient (fc);
        lowL += ((float) sawL - lowL) * coefficient;
        lowR += ((float) sawR - lowR) * coefficient;

        outL[i] = env * lowL * accent * 0.44f;
        outR[i] = env * lowR * accent * 0.44f;
    }
}

void fillSyncopatedChordStabs (juce::AudioBuffer<float>& buffer)
{
    static constexpr double chordA[5] { 130.813, 196, 233.082, 293.665, 311.127 };
    static constexpr double chordB[5] { 130.813, 196, 233.082, 311.127, 391.995 };
    struct Stab
    {
        double start, length;
        // Points to exactly five frequencies, the count the inner loop reads. The chord tables are
        // static so that their addresses can be used in the constexpr stab table.
        const double* chord;
        double peak;
        float pan;
    };
    static constexpr Stab stabs[] {
        { 0.0, 0.42, chordA, 2800, -0.18f }, { 0.75, 0.36, chordA, 2100, 0.22f }, { 1.5, 0.55, chordB, 3200, -0.1f },
        { 2.75, 0.38, chordA, 1900, 0.26f }, { 3.375, 0.45, chordB, 2500, -0.2f }, { 4.0, 0.44, chordA, 2900, 0.15f },
        { 4.75, 0.36, chordB, 2200, -0.24f }, { 5.5, 0.58, chordA, 3400, 0.12f }, { 6.75, 0.4, chordB, 2400, -0.16f },
        { 7.25, 0.55, chordA, 2800, 0.08f },
    };

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    for (const auto& stab : stabs)
    {
        const int first = (int) (stab.start * rate);
        const int count = clippedLength (first, (int) (stab.length * rate), n);
        const auto gains = constantPowerPan (stab.pan);
        // The filter starts from zero for every stab, so no stab depends on the one before it.
        float lowL = 0.0f, lowR = 0.0f;

        for (int j = 0; j < count; ++j)
        {
            const double tau = j / rate;
            const float env = (float) (std::exp (-6.8 * tau) * std::min (tau / 0.005, 1.0));

            float sumL = 0.0f, sumR = 0.0f;
            for (int k = 0; k < 5; ++k)
            {
                const Harmonics<3> l (twoPi * stab.chord[k] * 0.9992 * tau);
                const Harmonics<3> r (twoPi * stab.chord[k] * 1.0008 * tau);
                sumL += (float) ((l.sin[0] + 0.42 * l.sin[1] + 0.22 * l.sin[2]) * 0.16);
                sumR += (float) ((r.sin[0] + 0.42 * r.sin[1] + 0.22 * r.sin[2]) * 0.16);
            }

            // Here peak is the height of the sweep in Hz above the 240 Hz floor: 2800 opens at
            // 3040 Hz and is near 930 Hz after 0.1 s.
            const float coefficient = (float) onePoleCoefficient (240.0 + std::exp (-14.0 * tau) * stab.peak);
            lowL += (sumL - lowL) * coefficient;
            lowR += (sumR - lowR) * coefficient;

            outL[first + j] += env * lowL * 0.95f * gains.left;
            outR[first + j] += env * lowR * 0.95f * gains.right;
        }
    }
}

// The number selects the stem entry that supplies the length, so each number has to stay paired
// with its fill function.
void renderWoodenMarimbaGrid (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (11).numSamples, fillWoodenMarimbaGrid); }
void renderMutedSynthPluckArp (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (12).numSamples, fillMutedSynthPluckArp); }
void renderSyncopatedChordStabs (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (13).numSamples, fillSyncopatedChordStabs); }
} // namespace ostrel
