#pragma once

#include "engine/Realtime.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>

namespace ostrel
{
// Carries a recording from the audio thread to its file. The audio thread only copies each block into a
// lock-free queue; a client on a background time-slice thread polls that queue and hands what it finds to the
// file writer. Nothing wakes the background thread, since waking a thread takes a mutex.
//
// One producer (the audio thread, through write) and one consumer (the background thread, and the destructor once
// the client is off that thread).
class RecordingWriter : public juce::TimeSliceClient
{
public:
    static constexpr int numChannels = 2;
    // How long the background thread waits before looking at an empty queue again.
    static constexpr int pollIntervalMs = 4;

    // Message thread. Takes the file writer (two channels) and registers on `thread`; queueFrames frames fit in
    // the queue at once.
    RecordingWriter (std::unique_ptr<juce::AudioFormatWriter> fileWriter, juce::TimeSliceThread& thread,
                     int queueFrames);

    // Message thread, once the audio thread can no longer reach this object: leaves the background thread, writes
    // out everything still queued and deletes the file writer, which completes and closes the file.
    ~RecordingWriter() override;

    // Audio thread. Queues the block when all of its frames fit and returns true; otherwise queues nothing and
    // returns false. channels holds numChannels pointers to numSamples samples each.
    bool write (const float* const* channels, int numSamples) noexcept OSTREL_NONBLOCKING;

    // Background thread: writes out what is queued; asks to be called again at once after writing, or after
    // pollIntervalMs when the queue was empty.
    int useTimeSlice() override;

    int getQueueFrames() const noexcept { return fifo.getTotalSize() - 1; }

private:
    // Consumer side: writes every queued frame to the file; returns how many there were.
    int drainQueue();
    void writeToFile (int start, int numFrames);

    std::unique_ptr<juce::AudioFormatWriter> fileWriter;
    juce::TimeSliceThread& thread;
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> storage;
    // Taken once at construction, so neither side touches the buffer object's own state afterwards.
    std::array<float*, numChannels> queue {};

    JUCE_DECLARE_NON_COPYABLE (RecordingWriter)
};
} // namespace ostrel
