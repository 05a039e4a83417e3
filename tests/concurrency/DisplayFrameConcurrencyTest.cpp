#include "processor/PluginProcessor.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ostrel;

// The editor copies a stem's display frame while the audio thread publishes the next one. Under ThreadSanitizer
// this proves the copy races with no write; in any build every copy must be a frame the writer could have made:
// a dot count the frame can hold, dots inside the region and loud enough to be drawn, the playhead in the region.
TEST (DisplayFrameConcurrency, CopyingFramesWhileRendering)
{
    test::TempFolder folder;
    const auto file = folder.dir.getChildFile ("a.wav");
    ASSERT_TRUE (test::writeWav (file, *test::makeSine (2, 48000, 48000.0, 220.0), 48000.0));

    OstrelAudioProcessor processor;
    processor.clearStems();
    processor.prepareToPlay (48000.0, 128);
    ASSERT_TRUE (processor.addStemFromFile (file));
    auto stem = processor.getStem (0);
    ASSERT_NE (stem, nullptr);
    constexpr float regionStart = 0.2f, regionEnd = 0.7f;
    stem->regionStart = regionStart;
    stem->regionEnd = regionEnd;
    stem->grainAmount = 1.0f;
    processor.previewPlay = true;

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (running.load())
        {
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    // The frames published before the first block still show the stem's initial playhead.
    while (blocks.load() < 4)
        std::this_thread::yield();

    int copies = 0, framesWithDots = 0, badFrames = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const auto frame = stem->getDisplayFrame();
        ++copies;
        bool good = frame.dotCount >= 0 && frame.dotCount <= (int) frame.dots.size()
                    && frame.playheadNorm >= regionStart && frame.playheadNorm <= regionEnd;
        for (int i = 0; good && i < frame.dotCount; ++i)
        {
            const auto& d = frame.dots[(size_t) i];
            good = d.position >= regionStart && d.position <= regionEnd && d.amplitude >= 0.02f && d.amplitude <= 1.0f;
        }
        badFrames += good ? 0 : 1;
        framesWithDots += frame.dotCount > 0 ? 1 : 0;
    }

    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (framesWithDots, 0) << "the stem drew no grains, so the dots were never exercised";
    EXPECT_EQ (badFrames, 0) << "of " << copies << " copies";
}
