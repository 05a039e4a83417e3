#pragma once

// Helpers for the session, snapshot file, transport and recorder tests.

#include "processor/PluginProcessor.h"

#include "TestHelpers.h"

#include <cstdlib>
#include <memory>

namespace ostrel::test
{
// Points HOME (and with it the music folder) at a fresh folder for the life of the object, so tests that
// write presets or recordings see only their own files.
struct ScopedHome
{
    ScopedHome()
    {
        const char* current = std::getenv ("HOME");
        previous = current != nullptr ? juce::String (current) : juce::String();
        // Unique across test processes that share the test home and run side by side.
        dir = juce::File (previous).getChildFile ("tmp").getChildFile ("home-" + juce::Uuid().toString());
        requireFolder (dir);
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        dir.deleteRecursively();
    }

    juce::File music() const { return dir.getChildFile ("Music"); }

    juce::String previous;
    juce::File dir;
};

// A processor of the given run mode with the session the constructor opened taken away: no stems, the initial
// master values, no factory snapshot and no clean point.
inline std::unique_ptr<OstrelAudioProcessor> makeProcessor (bool standalone = false)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                             : juce::AudioProcessor::wrapperType_Undefined);
    auto p = std::make_unique<OstrelAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p->clearStems();
    p->masterTuningHz = 440.0f;
    p->masterVolume = 0.85f;
    p->internalBpm = 120.0f;
    p->effectiveBpm = 120.0f;
    p->presetBpm = 76.0f;
    p->factoryPresetIdx = -1;
    p->currentSessionFile = juce::File();
    p->cleanText = {};
    p->savedState.reset();
    return p;
}

// A short stereo sine written as a WAV file into the folder.
inline juce::File writeStemFile (const juce::File& folder, const juce::String& name, double hz = 220.0,
                                 int frames = 24000)
{
    auto file = folder.getChildFile (name);
    writeWav (file, *makeSine (2, frames, 48000.0, hz), 48000.0);
    return file;
}

inline juce::MemoryBlock stateOf (OstrelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline juce::ValueTree stateTreeOf (OstrelAudioProcessor& p)
{
    const auto block = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}
} // namespace ostrel::test
