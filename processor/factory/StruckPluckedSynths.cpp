// Melodic factory stems of struck and plucked notes: felt piano, harp, glass, prepared piano, vibraphone.
#include "processor/factory/FactoryStemFiles.h"
#include "processor/factory/FactorySynthesis.h"

namespace ostrel
{
using namespace synth;

namespace
{
// Start in seconds. There is no duration: the fill functions using this type give all their notes
// one fixed length in samples.
struct Note
{
    double start, hz;
    float velocity, pan;
};

// Like Note, but every note carries its own duration in seconds.
struct TimedNote
{
    double start, duration, hz;
    float velocity, pan;
};

// Truncates to the sample at or just before the given time.
int startSample (double seconds) noexcept { return (int) (seconds * rate); }

// Runs `voice (tau, sample offset)` for every sample of a note that fits into the buffer and adds its mono
// value with the note's pan gains.
template <typename Voice>
void addNote (juce::AudioBuffer<float>& buffer, double start, int length, float pan, Voice&& voice)
{
    const int first = startSample (start);
    const int count = clippedLength (first, length, buffer.getNumSamples());
    const auto gains = constantPowerPan (pan);
    // Both pointers are moved to the note's first sample, so the loop can index from 0.
    auto* outL = buffer.getWritePointer (0) + first;
    auto* outR = buffer.getWritePointer (1) + first;

    for (int j = 0; j < count; ++j)
    {
        // Called once per sample and in order. The voices rely on this, since they advance their
        // decays and noise filters on each call; a skipped or repeated call would shift the
        // envelope against tau.
        const float x = voice (j / rate);
        outL[j] += x * gains.left;
        outR[j] += x * gains.right;
    }
}
} // namespace

// Each note is a set of decaying partials plus a filtered noise burst for the hammer. The lambda
// holds its state by reference in locals of the loop body, so every note starts with fresh decays
// and a silent noise filter.
void fillFeltUprightPiano (juce::AudioBuffer<float>& buffer)
{
    // Chords are rolled, with their notes about 60 ms apart, as at 0.18, 0.24 and 0.3 s. The last
    // note to finish starts at 8.95 s and ends at 9.95 s.
    static constexpr TimedNote notes[] {
        { 0.18, 2.9, 130.813, 0.74f, -0.28f }, { 0.24, 2.8, 196.0, 0.62f, -0.08f }, { 0.3, 2.7, 311.127, 0.66f, 0.2f },
        { 1.05, 2.1, 293.665, 0.56f, 0.12f }, { 1.78, 1.9, 391.995, 0.54f, 0.34f }, { 2.6, 2.8, 65.406, 0.68f, -0.32f },
        { 2.66, 2.7, 196.0, 0.58f, -0.1f }, { 2.72, 2.6, 233.082, 0.64f, 0.18f }, { 3.5, 2.0, 311.127, 0.58f, 0.3f },
        { 4.2, 1.7, 261.626, 0.6f, 0.04f }, { 5.05, 2.8, 130.813, 0.72f, -0.3f }, { 5.12, 2.7, 196.0, 0.6f, -0.1f },
        { 5.18, 2.6, 261.626, 0.64f, 0.16f }, { 5.9, 2.1, 391.995, 0.58f, 0.32f }, { 6.6, 1.8, 293.665, 0.54f, 0.08f },
        { 7.45, 2.4, 130.813, 0.7f, -0.26f }, { 7.52, 2.3, 196.0, 0.58f, -0.06f }, { 7.58, 2.3, 233.082, 0.6f, 0.18f },
        { 8.35, 1.5, 311.127, 0.54f, 0.26f }, { 8.95, 1.0, 261.626, 0.56f, 0.0f },
    };
    // Sine and cosine of three fixed phase offsets, worked out once on the first call instead of
    // per sample. Entries 0, 1 and 2 belong to p2, p3 and p4, which therefore do not start in
    // phase with the fundamental.
    static const double offSin[3] { std::sin (0.3), std::sin (0.9), std::sin (1.4) };
    static const double offCos[3] { std::cos (0.3), std::cos (0.9), std::cos (1.4) };

    // One generator with a fixed seed serves all notes in table order, so the noise repeats from
    // render to render. Reordering notes or changing a length shifts the noise of the notes after
    // it.
    Lcg random (1367130551u);
    for (const auto& note : notes)
    {
        const double omega = twoPi * note.hz;
        float noise = 0.0f; // the hammer noise restarts with every note
        DecayStep hammerDecay (105.0), fast (1.15), slow (0.42), d2 (2.2), d3 (3.6), d4 (5.4);

        addNote (buffer, note.start, (int) (note.duration * rate), note.pan, [&] (double tau)
        {
            // A one-pole low-pass on the random values: a draw of 1.0 moves a noise of 0 only to
            // 0.045, which leaves a dull thud. The factor applies per sample, so the colour
            // depends on the sample rate.
            noise += (u23 (random.draw()) - noise) * 0.045f;
            const double a = std::min (tau / 0.009, 1.0);
            // Not multiplied by the attack ramp, so the hammer is heard while the tone is still
            // rising over its 9 ms.
            const double hammer = hammerDecay.next() * noise * 0.22;
            const Harmonics<4> h (omega * tau);
            // The second sine lies 0.025 % higher, about 0.065 Hz at 261.626 Hz, so the pair
            // drifts slowly in and out of phase. The fast and slow decays are weighted to add up
            // to 1 at the start: a quick drop, then a long tail.
            const double p1 = (h.sin[0] + 0.42 * std::sin (1.00025 * omega * tau))
                              * (0.72 * fast.next() + 0.28 * slow.next()) * a * 0.54;
            const double p2 = h.shifted (2, offSin[0], offCos[0]) * d2.next() * a * 0.22;
            const double p3 = h.shifted (3, offSin[1], offCos[1]) * d3.next() * a * 0.08;
            const double p4 = h.shifted (4, offSin[2], offCos[2]) * d4.next() * a * 0.03;
            return (float) (p1 + p2 + p3 + p4 + hammer) * note.velocity * 0.56f;
        });
    }
}

// Five harmonics with a short noise burst as the pluck. All notes share one length and overlap
// freely, as strings left to ring.
void fillPluckedHarpArpeggio (juce::AudioBuffer<float>& buffer)
{
    static constexpr Note notes[] {
        { 0.12, 97.999, 0.78f, -0.35f }, { 0.48, 146.832, 0.7f, -0.2f }, { 0.84, 196.0, 0.68f, 0.05f },
        { 1.2, 220.0, 0.66f, 0.25f }, { 1.56, 293.665, 0.72f, 0.4f }, { 1.92, 391.995, 0.68f, 0.28f },
        { 2.28, 440.0, 0.64f, -0.15f }, { 2.76, 587.33, 0.7f, -0.36f }, { 3.24, 391.995, 0.66f, 0.18f },
        { 3.72, 293.665, 0.64f, -0.25f }, { 4.2, 220.0, 0.62f, 0.34f }, { 4.68, 196.0, 0.7f, -0.1f },
        { 5.16, 97.999, 0.76f, -0.32f }, { 5.52, 196.0, 0.66f, 0.12f }, { 5.88, 293.665, 0.7f, 0.36f },
        { 6.24, 391.995, 0.68f, -0.22f }, { 6.6, 587.33, 0.72f, 0.28f }, { 7.08, 783.991, 0.58f, -0.34f },
        { 7.56, 587.33, 0.62f, 0.15f }, { 8.04, 391.995, 0.66f, -0.18f }, { 8.52, 196.0, 0.72f, 0.0f },
    };

    // Fixed seed and one running sequence, so the order and the lengths of the notes decide which
    // random values each pluck receives.
    Lcg random (610839777u);
    for (const auto& note : notes)
    {
        const double omega = twoPi * note.hz;
        float noise = 0.0f; // the pluck noise restarts with every note
        // The decay rate rises with each harmonic, so a note begins bright and ends close to a
        // plain sine.
        DecayStep pluckDecay (140.0), d1 (1.35), d2 (2.5), d3 (4.1), d4 (6.4), d5 (9.5);

        addNote (buffer, note.start, 139200, note.pan, [&] (double tau)
        {
            // The factor is about three times that of the piano's hammer noise, which lets more
            // treble through and gives a sharper click.
            noise += (u23 (random.draw()) - noise) * 0.14f;
            const double a = std::min (tau / 0.0025, 1.0);
            const double pluck = pluckDecay.next() * noise * 0.18;
            const Harmonics<5> h (omega * tau);
            const double partials = 0.58 * h.sin[0] * d1.next() + 0.28 * h.sin[1] * d2.next()
                                    + 0.14 * h.sin[2] * d3.next() + 0.07 * h.sin[3] * d4.next()
                                    + 0.03 * h.sin[4] * d5.next();
            // The 2.5 ms ramp shapes only the harmonics; the pluck noise bypasses it and marks the
            // onset.
            return (float) (a * partials + pluck) * note.velocity * 0.56f;
        });
    }
}

void fillGlassHarmonics (juce::AudioBuffer<float>& buffer)
{
    // Carries no velocity: all glass notes sound at the same level and differ only in time, pitch
    // and pan.
    struct GlassNote
    {
        double start, hz;
        float pan;
    };
    static constexpr GlassNote notes[] {
        { 0.25, 349.228, -0.42f }, { 1.45, 523.251, 0.38f }, { 2.75, 698.456, -0.28f }, { 4.05, 783.991, 0.45f },
        { 5.35, 523.251, -0.35f }, { 6.65, 1046.5, 0.3f }, { 7.85, 391.995, -0.22f }, { 8.65, 698.456, 0.05f },
    };

    for (const auto& note : notes)
    {
        const double omega = twoPi * note.hz;
        // The second decay multiplies the first for the two upper harmonics, so they fade sooner
        // than the fundamental and leave it ringing alone.
        DecayStep levelDecay (1.55), upper (3.9);

        addNote (buffer, note.start, 139200, note.pan, [&] (double tau)
        {
            // The 22 ms rise is the slowest attack in this group of stems, so the notes swell in
            // without a strike.
            const double a = std::min (tau / 0.022, 1.0);
            const double level = levelDecay.next() * a * 0.34;
            const double e = upper.next();
            const Harmonics<3> h (omega * tau);
            return (float) ((h.sin[0] + 0.26 * e * h.sin[1] + 0.12 * e * h.sin[2]) * level);
        });
    }
}

// Mixes three layers per note: a harmonic body, a noise thump and short metallic partials. There
// is no attack ramp; the sines start at zero by themselves and the noise filter builds up from
// zero.
void fillPreparedPianoImpacts (juce::AudioBuffer<float>& buffer)
{
    static constexpr Note notes[] {
        { 0.15, 92.499, 0.7f, -0.35f }, { 1.15, 138.591, 0.8f, 0.3f }, { 1.95, 184.997, 0.6f, -0.15f },
        { 3.05, 220.0, 0.82f, 0.4f }, { 4.1, 138.591, 0.72f, -0.38f }, { 5.15, 277.183, 0.85f, 0.22f },
        { 6.1, 164.814, 0.64f, -0.28f }, { 7.25, 184.997, 0.76f, 0.34f }, { 8.2, 92.499, 0.8f, 0.0f },
    };

    Lcg random (3405691582u);
    for (const auto& note : notes)
    {
        const double omega = twoPi * note.hz;
        float noise = 0.0f; // the thump noise restarts with every note
        // The b decays belong to the body and the m decays to the metal. The metal has the much
        // larger rates, so it colours only the strike.
        DecayStep b1 (3.4), b2 (4.8), b3 (6.2), thumpDecay (70.0), m4 (14.0), m6 (28.0), m7 (55.0);

        addNote (buffer, note.start, 100800, note.pan, [&] (double tau)
        {
            noise += (u23 (random.draw()) - noise) * 0.06f;
            const Harmonics<6> h (omega * tau);
            const double body = 0.46 * h.sin[0] * b1.next() + 0.22 * h.sin[1] * b2.next() + 0.14 * h.sin[2] * b3.next();
            const double thump = thumpDecay.next() * noise * 0.42;
            // The 7.4 multiple is no whole harmonic, at 220 Hz it lies at 1628 Hz, and this gives
            // the clang. It needs its own sine because Harmonics supplies whole multiples only.
            const double metal = 0.26 * h.sin[3] * m4.next() + 0.22 * h.sin[5] * m6.next()
                                 + 0.18 * std::sin (7.4 * omega * tau) * m7.next();
            // The velocity scales only the metallic partials.
            return (float) (thump + body + note.velocity * metal) * 0.68f;
        });
    }
}

// Has its own mixing loop because addNote scales one mono value by fixed gains, while the tremolo
// here differs between left and right at every sample.
void fillModalVibraphoneBells (juce::AudioBuffer<float>& buffer)
{
    static constexpr Note notes[] {
        { 0.18, 220.0, 0.72f, -0.36f }, { 1.0, 329.628, 0.68f, 0.28f }, { 1.85, 391.995, 0.64f, -0.22f },
        { 2.75, 523.251, 0.7f, 0.4f }, { 3.85, 440.0, 0.68f, -0.3f }, { 4.9, 659.255, 0.62f, 0.34f },
        { 6.0, 523.251, 0.66f, -0.24f }, { 7.1, 329.628, 0.7f, 0.18f }, { 8.15, 220.0, 0.66f, 0.0f },
    };

    const int n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    for (const auto& note : notes)
    {
        const double omega = twoPi * note.hz;
        const auto gains = constantPowerPan (note.pan);
        const int first = startSample (note.start);
        // The length is in samples and is cut where the buffer ends, which matters for late notes
        // such as the one at 8.15 s.
        const int count = clippedLength (first, 148800, n);
        DecayStep d1 (1.15), d4 (4.2), d10 (28.0);

        for (int j = 0; j < count; ++j)
        {
            const double tau = j / rate;
            const double a = std::min (tau / 0.006, 1.0);
            const Harmonics<10> h (omega * tau);
            // Fundamental, fourth and tenth harmonic. The tenth has by far the largest decay rate,
            // so it is heard as the mallet's tap.
            const float x = (float) ((h.sin[0] * d1.next() + 0.22 * h.sin[3] * d4.next() + 0.08 * h.sin[9] * d10.next())
                                     * a * note.velocity * 0.48);
            // The tremolo runs on the file's clock, so overlapping notes shimmer together.
            const double u = twoPi * 4.4 * (note.start + tau);
            // Sine on the left and cosine on the right put the channels a quarter cycle apart, so
            // the sound moves sideways as it pulses. Each factor swings between 0.4 and 1.0, about
            // 4.4 times a second.
            outL[first + j] += x * (float) (0.7 + 0.3 * std::sin (u)) * gains.left;
            outR[first + j] += x * (float) (0.7 + 0.3 * std::cos (u)) * gains.right;
        }
    }
}

// The fill function has to match the numbered stem entry, which supplies the buffer length. The
// numbers used here are not consecutive.
void renderFeltUprightPiano (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (1).numSamples, fillFeltUprightPiano); }
void renderPluckedHarpArpeggio (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (3).numSamples, fillPluckedHarpArpeggio); }
void renderGlassHarmonics (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (6).numSamples, fillGlassHarmonics); }
void renderPreparedPianoImpacts (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (7).numSamples, fillPreparedPianoImpacts); }
void renderModalVibraphoneBells (const juce::File& f) { renderSynthesizedStem (f, getFactoryStemInfo (8).numSamples, fillModalVibraphoneBells); }
} // namespace ostrel
