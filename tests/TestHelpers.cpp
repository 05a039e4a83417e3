/*
 * Points the process at a test home, then gives tests scratch folders, audio buffers and WAV
 * files. Scratch folders are created under HOME, so the home must be prepared before the first of
 * them is built. Folder failures end the program's start through a return value, but a running
 * test through an exception.
 */
#include "TestHelpers.h"

#include "processor/CreateFolder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ostrel::test
{
bool prepareTestHome()
{
    // Run outside CTest as well without writing into the real home folder.
    if (std::getenv ("OSTREL_TEST_KEEP_HOME") == nullptr && std::getenv ("CTEST_INTERACTIVE_DEBUG_MODE") == nullptr)
    {
        const char* home = std::getenv ("HOME");
        // A home such as /build/test-home is kept, while /home/me is replaced. The replacement's
        // own name contains "test-home", so child processes keep it too.
        if (home == nullptr || ! juce::String (home).contains ("test-home"))
        {
            auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ostrel-test-home");
            setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        }
    }

    // Many test processes start together on a new build folder and all create the same home and its folders.
    const juce::File home (std::getenv ("HOME"));
    for (const auto& dir : { home, home.getChildFile ("tmp") })
    {
        if (const auto r = createFolder (dir); r.failed())
        {
            std::fprintf (stderr, "Could not create the test folder %s: %s\n", dir.getFullPathName().toRawUTF8(),
                          r.getErrorMessage().toRawUTF8());
            return false;
        }
    }
    return true;
}

void requireFolder (const juce::File& dir)
{
    const auto result = createFolder (dir);
    if (result.failed() || ! dir.isDirectory())
        throw std::runtime_error (("Could not create the folder " + dir.getFullPathName() + ": "
                                   + result.getErrorMessage()).toStdString());
}

TempFolder::TempFolder()
{
    // Test processes run side by side in one home folder, so the name must be unique across processes.
    dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
              .getChildFile ("tmp")
              .getChildFile ("t" + juce::Uuid().toString());
    // If this throws, the destructor does not run, so nothing is deleted.
    requireFolder (dir);
}

TempFolder::~TempFolder()
{
    dir.deleteRecursively();
}

std::shared_ptr<juce::AudioBuffer<float>> makeBuffer (int channels, int frames, const std::function<float (int, int)>& f)
{
    // Calls f channel by channel with rising frames: (0,0), (0,1), then (1,0), (1,1) for a 2 by 2
    // buffer. A function that keeps state depends on this order.
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b->setSample (c, i, f (c, i));
    return b;
}

std::shared_ptr<juce::AudioBuffer<float>> makeSine (int channels, int frames, double sampleRate, double hz, float amp)
{
    // The channel is ignored, so all channels are equal. At 48000 Hz, a 12000 Hz sine gives 0 at
    // frame 0 and amp at frame 1.
    return makeBuffer (channels, frames, [=] (int, int i)
                       { return amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate); });
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    // An output stream on an existing file starts at its end, so old content would stay in front.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it has been created; until then the unique_ptr frees it
    // on failure.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace ostrel::test
