/*
 * Brings the processor up, fits it to the host's sample rate and block size, and shuts it down;
 * the output soft clipper and the plug-in entry point sit here too. Construction ends with a
 * session loaded at the default rate and block size. prepareToPlay then stores the host's values
 * first, because the load meter, MIDI carry buffer, post-effects bus and stems are all sized from
 * them.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

#include <cmath>

namespace
{
// Events a busy mapping lock can hold back until the next block: ample for a few blocks of dense controller
// streams.
int carriedMidiCapacity (int blockSize) noexcept
{
    // Blocks up to 512 samples get the 1024 floor; 2048 samples give 4096 events.
    return std::max (1024, 2 * blockSize);
}
} // namespace

OstrelAudioProcessor::OstrelAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    formatManager.registerBasicFormats();
    recorderThread.startThread (juce::Thread::Priority::normal);

    // Both pointers start on the same empty snapshot, so neither is null before the first stem is
    // published.
    publishedSnapshot = std::make_shared<ostrel::StemListSnapshot>();
    audioSnapshot = publishedSnapshot;
    midiEngine.prepareCarriedMidi (carriedMidiCapacity (blockSize));

    // Every new instance opens on the first factory snapshot; the starter stems stand in when it cannot load.
    if (! loadFactoryPreset (0))
    {
        loadStarterStems();
        markClean();
    }

    midiActionPoller.startTimer (20);
}

OstrelAudioProcessor::~OstrelAudioProcessor()
{
    // The timer goes first: its callback can start an async update, which the next line then
    // cancels.
    midiActionPoller.stopTimer();
    cancelPendingUpdate();
    stopRecording();
    recorderThread.stopThread (2000);
}

//==============================================================================
void OstrelAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // A NaN fails the comparison and falls back too.
    sampleRate = newSampleRate > 8000.0 ? newSampleRate : 48000.0;
    blockSize = std::max (maximumExpectedSamplesPerBlock, 64);
    loadMeasurer.reset (sampleRate, blockSize);
    midiEngine.prepareCarriedMidi (carriedMidiCapacity (blockSize));

    // An unchanged size keeps the bus and its contents.
    if (postFxBus.getNumChannels() != 2 || postFxBus.getNumSamples() != blockSize)
    {
        postFxBus.setSize (2, blockSize, false, true, false);
        postFxBus.clear();
    }

    const juce::ScopedLock sl (stemsLock);
    for (auto& stem : stems)
        if (stem != nullptr)
            stem->prepare (sampleRate, blockSize);
}

void OstrelAudioProcessor::releaseResources()
{
    stopRecording();
}

bool OstrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

juce::AudioProcessorEditor* OstrelAudioProcessor::createEditor()
{
    return new OstrelAudioProcessorEditor (*this);
}

float OstrelAudioProcessor::softClip (float x) noexcept
{
    const float m = std::abs (x);
    if (m <= 0.75f)
        return x;

    // The curve leaves the knee with slope 1 and flattens at 0.98, reached at magnitude 1.44 (t =
    // 3); an input of 1.0 gives about 0.937.
    const float t = (m - 0.75f) / 0.23f;
    const float c = t < -3.0f ? -1.0f : (t > 3.0f ? 1.0f : t * (t * t + 27.0f) / (9.0f * t * t + 27.0f));
    const float y = 0.75f + 0.23f * c;
    return x >= 0.0f ? y : -y;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstrelAudioProcessor();
}
