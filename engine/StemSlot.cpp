/*
 * Sets up a stem from its loaded sample, guards its custom name with a spin lock and formats times
 * and rates as text. Construction runs in a fixed order: table defaults first, then the random
 * seeds, then what the audio itself decides. The detected key replaces the default root, the
 * 200-bin overview yields the trimmed loop region, and that region yields the starting playhead
 * and dry read position. Each of these steps reads what the one before it stored, so they cannot
 * be swapped freely.
 */
#include "engine/StemSlot.h"

#include "engine/StemParameters.h"

#include <cmath>

namespace ostrel
{
namespace
{
// The framework string's hash: h = 31 h + c over the code points, 32-bit.
std::uint32_t nameHash (const juce::String& s) noexcept
{
    std::uint32_t h = 0;
    // Unsigned arithmetic wraps at 32 bits, which the hash relies on; "ab" gives 31 * 97 + 98 =
    // 3105.
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        h = 31u * h + (std::uint32_t) p.getAndAdvance();
    return h;
}

// Fills the bins with raw levels first and scales them in a second pass, once the largest is
// known. The sample needs at least one channel if it has frames, because levels are divided by the
// channel count.
void computeOverview (const juce::AudioBuffer<float>& sample, float* bins, int numBins)
{
    const juce::int64 n = sample.getNumSamples();
    const int channels = sample.getNumChannels();
    // This floor avoids a division by zero and keeps near silence from being scaled up to full
    // height.
    float largest = 0.001f;

    for (int i = 0; i < numBins; ++i)
    {
        // The product needs 64 bits: with 200 bins it would pass the 32-bit range at about 10.7
        // million frames.
        const juce::int64 begin = (juce::int64) i * n / numBins;
        juce::int64 end = (juce::int64) (i + 1) * n / numBins;
        // With fewer frames than bins, neighbours share a frame: 100 frames in 200 bins put frame
        // 0 in bins 0 and 1.
        if (end < begin + 1)
            end = begin + 1;
        // Reads at most 127 frames per bin however long the sample is, so a short peak between two
        // reads can be missed.
        const juce::int64 step = std::max<juce::int64> ((end - begin) / 64, 1);

        double sumSquares = 0.0;
        int count = 0;
        float peak = 0.0f;

        for (juce::int64 f = begin; f < end && f < n; f += step)
        {
            float v = 0.0f;
            for (int c = 0; c < channels; ++c)
                v += std::abs (sample.getSample (c, (int) f));
            v /= (float) channels;
            sumSquares += (double) v * v;
            ++count;
            peak = std::max (peak, v);
        }

        const float value = count > 0 ? 0.45f * (float) std::sqrt (sumSquares / count) + 0.55f * peak : 0.0f;
        bins[i] = value;
        largest = std::max (largest, value);
    }

    // The power lifts quiet parts (half the largest level shows as about 0.58). Silent bins end at
    // 0.06, below the thresholds that the region trim and the playhead search use.
    for (int i = 0; i < numBins; ++i)
        bins[i] = juce::jlimit (0.06f, 1.0f, std::pow (bins[i] / largest, 0.78f));
}
} // namespace

void computeWaveformOverview (const juce::AudioBuffer<float>& sample, float* bins) { computeOverview (sample, bins, 200); }
void computeRowOverview (const juce::AudioBuffer<float>& sample, float* bins) { computeOverview (sample, bins, 48); }

void resetDisplayFrames (StemDisplayFrame* frames, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        auto& f = frames[i];
        f.playheadNorm = 0.0f;
        f.envelopeLevel = 1.0f;
        f.meter = 0.0f;
        f.dotCount = 0;
        for (auto& d : f.dots)
            d = GrainDot { 0.5f, 0.5f, 0.4f, 0.0f };
    }
}

//==============================================================================
StemSlot::StemSlot (const juce::File& file, std::shared_ptr<juce::AudioBuffer<float>> sample, double rate, int id,
                    const KeyDetectionResult* knownKey)
    : sourceFile (file),
      fileDisplayName (file.getFileName()),
      sampleBuffer (std::move (sample)),
      fileSampleRate (rate > 1000.0 ? rate : 48000.0),
      stemId (id)
{
    // Must come before the sample is analysed, which overwrites the root key and the loop region.
    for (const auto& row : stemParameterTable)
        row.store (*this, row.defaultValue);
    for (auto& v : modulatedValues)
        v.store (0.0f);
    resetDisplayFrames (displayFrames, 2);

    resetRackLayout();

    const std::uint32_t h = nameHash (fileDisplayName);
    // The id separates stems made from the same file name, while the same name and id always give
    // the same seed. Zero is replaced because a xorshift generator never leaves it.
    randomState = (h + (std::uint32_t) id * 2654435761u) ^ 0x9E3779B9u;
    if (randomState == 0)
        randomState = 1337;

    for (int i = 0; i < numStemControls; ++i)
    {
        // Counting from i + 1 keeps the first LFO from simply taking over the stem's own seed.
        std::uint32_t seed = randomState ^ ((std::uint32_t) (i + 1) * 0x9E3779B9u);
        if (seed == 0)
            seed = 0x13579BDFu;

        auto& lfo = lfos[(size_t) i];
        lfo.phase = (double) (seed & 0xFFFFu) / 65536.0;
        const std::uint32_t s1 = xorshift32 (seed);
        lfo.randomPrevious = bipolarFromRandom (s1);
        const std::uint32_t s2 = xorshift32 (seed);
        // The generator resumes from the number behind randomNext, so the next draw continues the
        // sequence.
        lfo.rngState = s2;
        lfo.randomNext = bipolarFromRandom (s2);
    }

    // About a third of a turn per id, so stems 0, 1 and 2 pan from 0, 2.09 and 4.18 radians.
    panPhase = std::fmod ((double) id * 2.09, juce::MathConstants<double>::twoPi);
    playheadNorm = 0.0;

    const int frames = sampleBuffer != nullptr ? sampleBuffer->getNumSamples() : 0;
    if (frames > 0 && sampleBuffer->getNumChannels() > 0)
    {
        lengthSeconds = (double) frames / fileSampleRate;
        detectedKey = knownKey != nullptr ? *knownKey : analyzeStemKey (*sampleBuffer, fileSampleRate);
        rootKey.store (detectedKey.root);

        computeWaveformOverview (*sampleBuffer, waveformOverview);
        computeRowOverview (*sampleBuffer, rowOverview);

        // Trim silent edges into the loop region.
        int first = 196;
        for (int b = 0; b < 196; ++b)
            if (waveformOverview[b] > 0.08f) { first = b; break; }

        int last = first + 4;
        // The region spans at least five bins; last stays at first + 4 if nothing later is
        // audible.
        for (int b = 199; b > first + 4; --b)
            if (waveformOverview[b] > 0.08f) { last = b; break; }
        if (first + 4 >= 199)
            last = 199;

        // Silence is cut only when it reaches past about 7% of the sample, and 1.5 bins are left
        // as margin: first = 20 gives 18.5 / 200 = 0.0925.
        const double start = first > 14 ? std::max (0.0, (first - 1.5) / 200.0) : 0.0;
        const double end = last < 185 ? std::min (1.0, (last + 1.5) / 200.0) : 1.0;
        // Too narrow a result keeps the full range. A silent sample has first = 196 and last =
        // 199, so 1 - 0.9725 = 0.0275 fails here.
        if (end - start >= 0.04)
        {
            regionStart.store ((float) start);
            regionEnd.store ((float) end);
        }

        playheadNorm = findFirstAudiblePosition (regionStart.load(), regionEnd.load());
        const double n4 = (double) frames - 4.0;
        // The upper limit is at least 4, which keeps the limits in order for tiny samples: 5
        // frames make n4 = 1.
        dryPosition = juce::jlimit (2.0, std::max (n4, 4.0), n4 * playheadNorm);
    }
    else
    {
        std::fill (std::begin (waveformOverview), std::end (waveformOverview), 0.1f);
        std::fill (std::begin (rowOverview), std::end (rowOverview), 0.1f);
    }
}

StemSlot::~StemSlot() = default;

// Returns a normalized position within start..end, or start if no bin there is audible; start must
// not exceed end.
double StemSlot::findFirstAudiblePosition (double start, double end) const noexcept
{
    const int i = juce::jlimit (0, 199, (int) std::floor (start * 200.0));
    // The end is exclusive: 0.5 gives bin 99, not 100.
    const int c = (int) std::ceil (end * 200.0) - 1;
    const int lastBin = c >= i ? std::min (c, 199) : i;

    for (int k = i; k <= lastBin; ++k)
        if (waveformOverview[k] > 0.085f)
            return juce::jlimit (start, end, (k + 0.25) / 200.0);

    return start;
}

//==============================================================================
juce::String StemSlot::getCustomName() const
{
    const juce::SpinLock::ScopedLockType sl (nameLock);
    return customName;
}

juce::String StemSlot::getDisplayName() const
{
    const juce::SpinLock::ScopedLockType sl (nameLock);
    return customName.isNotEmpty() ? customName : fileDisplayName;
}

bool StemSlot::hasCustomName() const
{
    const juce::SpinLock::ScopedLockType sl (nameLock);
    return customName.isNotEmpty();
}

void StemSlot::setCustomName (const juce::String& name)
{
    // Cleaned before locking, so the lock covers only the assignment. A blank name becomes empty,
    // which brings the file name back in getDisplayName.
    const auto cleaned = name.trim().substring (0, 64);
    const juce::SpinLock::ScopedLockType sl (nameLock);
    customName = cleaned;
}

//==============================================================================
juce::String formatSeconds (float seconds)
{
    // Short times never read "0ms"; the least shown is "1ms".
    if (seconds < 1.0f)
        return juce::String (std::max (1, (int) std::round (seconds * 1000.0f))) + "ms";
    return juce::String (seconds, seconds < 3.0f ? 2 : 1) + "s";
}

juce::String formatRate (float hz)
{
    // Slow rates read as their period: 0.25 Hz gives "4.0s". The 0.01 floor caps this at 100 s and
    // covers zero and negative rates.
    if (hz < 1.0f)
        return juce::String (1.0f / std::max (hz, 0.01f), 1) + "s";
    if (hz < 10.0f)
        return juce::String (hz, 1) + "Hz";
    return juce::String ((int) std::round (hz)) + "Hz";
}
} // namespace ostrel
