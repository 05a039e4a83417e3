#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

namespace ostrel
{
struct StemListSnapshot;

// Learned MIDI mappings, learn mode and the dispatch of incoming MIDI.
class MidiMappingEngine
{
public:
    MidiMappingEngine();
    ~MidiMappingEngine();

    // Keep mappings on their tracks when the stem list changes.
    void remapStemIndices (int fromIndex, int toIndex);
    void remapStemIndicesForInsert (int insertedIndex);
    void remapStemIndicesForRemove (int removedIndex);

    // Pending tempo request from MIDI, 0..1, or -1 when none; taken by exchange on the audio thread.
    std::atomic<float> tempoRequest { -1.0f };
};
} // namespace ostrel
