// The RealtimeSanitizer build checks what it should: processBlock is a real-time context, so anything unsafe
// reached from it (here a host's play head that allocates) stops the process with a report. Without this, a build
// that lost its sanitizer flags or the processor's attribute would pass every other test in silence.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)

namespace
{
void* volatile hostScratch = nullptr;

struct AllocatingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        hostScratch = std::malloc (64);
        std::free (hostScratch);
        return PositionInfo {};
    }
};
} // namespace

TEST (RealtimeSanitizer, ReportsWhatProcessBlockReaches)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    auto render = []
    {
        OstrelAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        processor.hostSyncEnabled = true;
        AllocatingPlayHead playHead;
        processor.setPlayHead (&playHead);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    };
    EXPECT_DEATH (render(), "unsafe function .malloc. in real-time context");
}

 #endif
#endif
