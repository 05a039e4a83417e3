#include "processor/RecordingWriter.h"

#include <algorithm>

namespace ostrel
{
// The FIFO keeps one slot free to tell full from empty, so it gets one more slot than the frames it must hold.
RecordingWriter::RecordingWriter (std::unique_ptr<juce::AudioFormatWriter> writer, juce::TimeSliceThread& t,
                                  int queueFrames)
    : fileWriter (std::move (writer)),
      thread (t),
      fifo (std::max (1, queueFrames) + 1),
      storage (numChannels, fifo.getTotalSize())
{
    jassert (fileWriter != nullptr && (int) fileWriter->getNumChannels() == numChannels);
    for (int c = 0; c < numChannels; ++c)
        queue[(size_t) c] = storage.getWritePointer (c);

    thread.addTimeSliceClient (this);
}

RecordingWriter::~RecordingWriter()
{
    // Returns only after a useTimeSlice call in progress has finished, and none starts afterwards: from here on
    // this thread is the queue's only reader.
    thread.removeTimeSliceClient (this);
    drainQueue();
    fileWriter.reset();
}

bool RecordingWriter::write (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return numSamples == 0;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    if (size1 + size2 < numSamples)
        return false;

    for (int c = 0; c < numChannels; ++c)
    {
        float* dest = queue[(size_t) c];
        std::copy (channels[c], channels[c] + size1, dest + start1);
        std::copy (channels[c] + size1, channels[c] + numSamples, dest + start2);
    }
    fifo.finishedWrite (numSamples);
    return true;
}

int RecordingWriter::useTimeSlice()
{
    return drainQueue() > 0 ? 0 : pollIntervalMs;
}

int RecordingWriter::drainQueue()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    writeToFile (start1, size1);
    writeToFile (start2, size2);
    // A failed file write still consumes the frames: the queue must keep moving for the audio thread.
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void RecordingWriter::writeToFile (int start, int numFrames)
{
    if (numFrames <= 0)
        return;

    const float* channels[numChannels + 1] {};
    for (int c = 0; c < numChannels; ++c)
        channels[c] = queue[(size_t) c] + start;
    fileWriter->writeFromFloatArrays (channels, numChannels, numFrames);
}
} // namespace ostrel
