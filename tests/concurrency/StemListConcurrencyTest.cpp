#include "processor/PluginProcessor.h"

#include "TestHelpers.h"
#include "concurrency/RenderingThread.h"

#include <gtest/gtest.h>

using namespace ostrel;

// The audio thread renders while the message thread edits the list in every way it can. Run under
// ThreadSanitizer by the test command; under a plain build it still catches crashes and use-after-free.
TEST (StemListConcurrency, EditingWhileRendering)
{
    test::TempFolder folder;
    const auto a = folder.dir.getChildFile ("a.wav");
    const auto b = folder.dir.getChildFile ("b.wav");
    ASSERT_TRUE (test::writeWav (a, *test::makeSine (2, 24000, 48000.0, 220.0), 48000.0));
    ASSERT_TRUE (test::writeWav (b, *test::makeSine (1, 12000, 48000.0, 330.0), 48000.0));

    OstrelAudioProcessor processor;
    processor.clearStems();
    processor.prepareToPlay (48000.0, 256);
    processor.transportState = 1;

    test::RenderingThread audio (processor, 256);

    juce::Random rng (1234);
    // Three seconds of edits, and in any case enough of them while blocks run: a sanitizer on a loaded machine
    // slows both sides down. The last limit only keeps a hang from holding the test for ever.
    constexpr int enoughOperations = 50;
    const auto start = juce::Time::getMillisecondCounter();
    int operations = 0;
    const auto editedLongEnough = [&]
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        return elapsed >= 120000
               || (elapsed >= 3000 && operations > enoughOperations && audio.blocks.load() > 50);
    };

    while (! editedLongEnough())
    {
        const int n = processor.getNumStems();
        switch (rng.nextInt (7))
        {
            case 0: processor.addStemFromFile (rng.nextBool() ? a : b); break;
            case 1: if (n > 0) processor.replaceStemFile (rng.nextInt (n), rng.nextBool() ? a : b); break;
            case 2: if (n > 0 && n < 12) processor.duplicateStem (rng.nextInt (n)); break;
            case 3: if (n > 1) processor.moveStem (rng.nextInt (n), rng.nextInt (n)); break;
            case 4: if (n > 0) processor.removeStem (rng.nextInt (n)); break;
            case 5: if (n > 0) if (auto s = processor.getStem (rng.nextInt (n))) s->muted = ! s->muted.load(); break;
            case 6: if (rng.nextInt (20) == 0) processor.clearStems(); break;
        }
        ++operations;
        EXPECT_LE (processor.retiredSnapshots.size(), 2u);
    }

    audio.stop();

    EXPECT_EQ (audio.nonFiniteSamples.load(), 0);
    EXPECT_GT (audio.blocks.load(), 50);
    EXPECT_GT (operations, enoughOperations);
}
