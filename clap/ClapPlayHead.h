#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ostrel::clap
{
// The host's transport as the processor's play head. A block without transport gives no position, which the
// processor treats as a stopped host. Set and read on the audio thread only; nothing here allocates.
class ClapPlayHead : public juce::AudioPlayHead
{
public:
    // The transport of the block about to run (null: none); copied, so the host's struct may go.
    void setBlock (const clap_event_transport* transport, double sampleRate) noexcept;

    // The slice of the block about to run starts this many frames in: the beat position moves on with it.
    void setSliceOffset (std::uint32_t frames) noexcept { sliceOffset = frames; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    clap_event_transport current {};
    bool hasTransport = false;
    double rate = 48000.0;
    std::uint32_t sliceOffset = 0;
};
} // namespace ostrel::clap
