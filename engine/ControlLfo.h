#pragma once

#include "engine/Realtime.h"
#include "engine/StemTypes.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ostrel
{
// Tempo divisions of a synced LFO, selected by round (rate x 9).
extern const std::array<TempoDivision, 10> lfoSyncDivisions;

// The row of lfoSyncDivisions a synced rate selects (the rate clamped to 0..1).
int lfoSyncRow (float rate) noexcept;
// The frequency in Hz of a free-running rate (clamped to 0..1): one cycle in 45 s at 0 up to 2.5 Hz at 1.
double freeLfoFrequencyHz (float rate) noexcept;

// One control's LFO. The first five fields are persisted settings written by the message thread;
// the rest is run state owned by the audio thread once the stem is published.
struct ControlLfo
{
    static constexpr float defaultRate = 0.34f;
    static constexpr float defaultDepth = 0.35f;

    std::atomic<bool> enabled { false };
    std::atomic<bool> sync { false };
    std::atomic<int> shape { 0 };
    std::atomic<float> rate { defaultRate };
    std::atomic<float> depth { defaultDepth };
    std::atomic<float> output { 0.0f };

    double phase = 0.0;
    float randomPrevious = 0.0f;
    float randomNext = 0.0f;
    std::uint32_t rngState = 1;

    // Frequency in Hz for the current settings at the given tempo.
    double frequencyHz (float bpm) const noexcept;

    // Advances by dt seconds and returns the modulated base value in 0..1.
    float modulate (float base, double dt, float bpm) noexcept OSTREL_NONBLOCKING;

    // "LFO" element of the state and clipboard trees: "id", "enabled", "sync", "shape", "rate", "depth".
    juce::ValueTree writeState (const juce::String& id) const;
    // Reads the five settings; absent ones take their defaults, nothing is clamped.
    void readState (const juce::ValueTree& lfo);
};

// Reads a "TrackLFOs" element into the 37 LFOs: every LFO is switched off and unsynced first (shape, rate
// and depth stay), then each child with an id 0..36 is applied, later children overriding earlier ones.
// An invalid tree only switches them off.
void readTrackLfos (ControlLfo* lfos, const juce::ValueTree& trackLfos);
} // namespace ostrel
