#pragma once

#include "engine/KeyDetection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>

namespace ostrel
{
// The file in the factory stems folder that keeps the key analysis of the factory stems beside them.
inline constexpr const char* factoryStemKeysName = ".ostrel_stem_keys";

// The key analysis of a factory stem file, kept in the factory stems folder so that a start does not analyse the
// same stems again. An entry counts only for the file it was computed from: the same name, file size and content
// (stemContentHash of the decoded audio). Any other file (a user's own, a factory file changed in any way) finds
// nothing and is analysed as before. Message thread (loading stems).
class FactoryStemKeyLookup
{
public:
    FactoryStemKeyLookup (const juce::File& file, const juce::AudioBuffer<float>& sample, double sampleRate);

    // The stored analysis of this file; null when there is none.
    const KeyDetectionResult* cachedKey() const noexcept { return found ? &key : nullptr; }

    // Keeps the analysis for this file when it is a factory stem, in place of the file's earlier entry.
    void store (const KeyDetectionResult& analysed) const;

private:
    juce::File file;
    bool factoryStem = false;
    juce::int64 fileSize = 0;
    std::uint64_t contentHash = 0;
    bool found = false;
    KeyDetectionResult key;
};

// A 64-bit hash of the sample's channel count, length, every sample's bits and the rate.
std::uint64_t stemContentHash (const juce::AudioBuffer<float>& sample, double sampleRate) noexcept;
} // namespace ostrel
