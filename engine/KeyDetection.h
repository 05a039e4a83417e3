#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace ostrel
{
struct KeyDetectionResult
{
    int root = 2;
    bool minor = true;
    float confidence = 0.0f;
    std::array<float, 12> profile { 0, 0, 1.0f, 0, 0, 0.5f, 0, 0.7f, 0, 0.5f, 0, 0 };
};

// Key of a 12-bin pitch-class energy profile (index 0 = C). Pure.
KeyDetectionResult detectKey (const double chroma[12]) noexcept;

// Key of a sample: a chroma over at most 16 Hann-windowed frames of 4096 samples, through detectKey. Shorter
// samples (below 2048 frames), no channels or a rate of 1000 Hz or less give the default result.
KeyDetectionResult analyzeStemKey (const juce::AudioBuffer<float>& sample, double sampleRate);
} // namespace ostrel
