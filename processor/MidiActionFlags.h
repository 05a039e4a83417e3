#pragma once

#include <cstdint>

namespace ostrel
{
// Actions that MIDI raises on the audio thread and the message thread carries out. The mapping engine ORs these
// bits into its atomic `actionFlags` word; handleAsyncUpdate takes the whole word by exchanging it with 0.
namespace MidiActionFlags
{
    enum Flag : std::int32_t
    {
        TransportToggle = 1 << 0, // toggle between playing and paused
        TransportPlay   = 1 << 1, // play
        TransportPause  = 1 << 2, // toggle between playing and paused
        TransportStop   = 1 << 3, // stop (and stop a recording)
        WavRecord       = 1 << 4, // start or stop recording (standalone program only)
        RandomizeAll    = 1 << 5, // randomize with the stored randomizer settings
        RandomizeModule = 1 << 6, // randomize one module; stem and module are in the engine's pending fields
        TapTempo        = 1 << 7  // one tap of tap tempo
    };
}
} // namespace ostrel
