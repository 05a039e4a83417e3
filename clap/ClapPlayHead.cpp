/*
 * Answers JUCE's position queries from a copy of the host's transport that setBlock takes for each
 * block. getPosition fills in only what the transport's flags declare valid, and moves the beat
 * position on by sliceOffset frames.
 */
#include "clap/ClapPlayHead.h"

namespace ostrel::clap
{
void ClapPlayHead::setBlock (const clap_event_transport* transport, double sampleRate) noexcept
{
    hasTransport = transport != nullptr;
    if (hasTransport)
        current = *transport;
    // Zero, negative and NaN rates all fail the comparison and take the fallback, which keeps the
    // division in getPosition finite.
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    sliceOffset = 0;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ClapPlayHead::getPosition() const
{
    if (! hasTransport)
        return {};

    PositionInfo info;
    const auto flags = current.flags;
    info.setIsPlaying ((flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    info.setIsRecording ((flags & CLAP_TRANSPORT_IS_RECORDING) != 0);

    const bool hasTempo = (flags & CLAP_TRANSPORT_HAS_TEMPO) != 0;
    if (hasTempo)
        info.setBpm (current.tempo);

    if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        double beats = (double) current.song_pos_beats / (double) CLAP_BEATTIME_FACTOR;
        // At 120 BPM and 48000 Hz, an offset of 24000 frames is half a second and adds one beat.
        if (hasTempo && sliceOffset > 0 && std::isfinite (current.tempo))
            beats += (double) sliceOffset / rate * current.tempo / 60.0;
        info.setPpqPosition (beats);
        info.setPpqPositionOfLastBarStart ((double) current.bar_start / (double) CLAP_BEATTIME_FACTOR);
    }

    if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && current.tsig_num > 0 && current.tsig_denom > 0)
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) current.tsig_num, (int) current.tsig_denom });

    return info;
}
} // namespace ostrel::clap
