#pragma once

#include "engine/StemSlot.h"

#include "TestHelpers.h"

#include <algorithm>
#include <memory>

// Small helpers shared by the stem render tests.
namespace ostrel::test
{
// A prepared stem over the sample with the whole sample as its region. Stems made with the same id get the same
// seeds, so two of them render identically.
inline std::shared_ptr<StemSlot> makeRenderStem (std::shared_ptr<juce::AudioBuffer<float>> sample,
                                                 double fileRate = 48000.0, int blockSize = 512, int id = 0,
                                                 double processRate = 48000.0)
{
    auto stem = std::make_shared<StemSlot> (juce::File ("/tmp/render-test.wav"), std::move (sample), fileRate, id);
    stem->regionStart = 0.0f;
    stem->regionEnd = 1.0f;
    stem->prepare (processRate, blockSize);
    return stem;
}

// One second of a stereo 220 Hz sine at 48 kHz (or the given length).
inline std::shared_ptr<StemSlot> makeSineStem (int frames = 48000, int blockSize = 512, int id = 0)
{
    return makeRenderStem (makeSine (2, frames, 48000.0, 220.0), 48000.0, blockSize, id);
}

struct RenderArgs
{
    bool playing = true;
    bool anySoloed = false;
    float tuningHz = 440.0f;
    float bpm = 120.0f;
    bool raw = false;
};

// Renders total samples in blocks of blockSize; returns the stem's output with its post-FX share added.
inline juce::AudioBuffer<float> render (StemSlot& stem, int total, int blockSize, const RenderArgs& a = {})
{
    juce::AudioBuffer<float> result (2, total);
    result.clear();
    juce::AudioBuffer<float> out (2, blockSize), postFx (2, blockSize);

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        out.clear();
        postFx.clear();
        stem.process (out, postFx, n, a.playing, a.anySoloed, a.tuningHz, 0, false, a.bpm, 0.0, a.raw);
        for (int c = 0; c < 2; ++c)
        {
            result.copyFrom (c, start, out, c, 0, n);
            result.addFrom (c, start, postFx, c, 0, n);
        }
    }
    return result;
}

inline float peakOf (const juce::AudioBuffer<float>& b, int start, int length)
{
    return std::max (b.getMagnitude (0, start, length), b.getMagnitude (1, start, length));
}
} // namespace ostrel::test
