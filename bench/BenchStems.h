#pragma once

// Stem files for the benchmarks, written once into the bench home folder and reused by later runs.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace ostrel::bench
{
// A 48 kHz stereo 24-bit sine of the given length, `hz` on the left and `hz + rightOffsetHz` on the right.
inline juce::File sineStemFile (const juce::String& name, int frames, double hz, double rightOffsetHz, float amplitude)
{
    auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    if (file.existsAsFile())
        return file;

    juce::AudioBuffer<float> sine (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            sine.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (hz + rightOffsetHz * c) * i / 48000.0));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (sine, 0, frames);
    }
    return file;
}
} // namespace ostrel::bench
