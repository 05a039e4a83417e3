#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace ostrel::test
{
// Points HOME at the build's test home (unless told to keep it) and creates it; false, with a message on
// stderr, when it cannot be created. Every test main calls it first.
bool prepareTestHome();

// Creates the folder and any missing parents, safe against test processes creating the same parents at the
// same moment. Throws with the reason when the folder is not there afterwards, so the test that needs it fails
// at once and says why, instead of a later step failing for no visible reason.
void requireFolder (const juce::File& dir);

// A fresh folder under the test home, deleted when the object goes.
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File dir;
};

// Builds a buffer of the given shape with value f(channel, frame).
std::shared_ptr<juce::AudioBuffer<float>> makeBuffer (int channels, int frames,
                                                      const std::function<float (int, int)>& f);

// A sine at the given frequency and amplitude.
std::shared_ptr<juce::AudioBuffer<float>> makeSine (int channels, int frames, double sampleRate, double hz, float amp = 0.5f);

// The file's bytes (empty when it cannot be read).
juce::MemoryBlock bytesOf (const juce::File& file);

// Writes a buffer as a WAV file, 24-bit integer or 32-bit float (which keeps any value, NaN included); false on
// failure.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample = 24);
} // namespace ostrel::test
