#include "processor/PluginProcessor.h"

#include "processor/CreateFolder.h"
#include "processor/SpinFlag.h"

namespace
{
constexpr int streamBufferBytes = 32768;
constexpr int writerQueueFrames = 65536;

// A take never replaces an earlier one: a second start within the same second gets "_2", "_3" ...
juce::File nextRecordingFile (const juce::File& folder)
{
    const auto stem = "SiltHarbor_" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    auto file = folder.getChildFile (stem + ".wav");
    for (int n = 2; file.exists() && n < 10000; ++n)
        file = folder.getChildFile (stem + "_" + juce::String (n) + ".wav");
    return file.exists() ? juce::File() : file;
}
} // namespace

juce::File OstrelAudioProcessor::getRecordingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Ostrel")
        .getChildFile ("Silt Harbor")
        .getChildFile ("Recordings");
}

bool OstrelAudioProcessor::startRecording()
{
    stopRecording();

    const auto folder = getRecordingsFolder();
    if (ostrel::createFolder (folder).failed())
        return false;

    const auto file = nextRecordingFile (folder);
    if (file.getFullPathName().isEmpty())
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return false;
    }
    stream.release(); // the writer owns the stream now

    recordedSamples.store (0);
    auto threaded = std::make_unique<ostrel::RecordingWriter> (std::move (writer), recorderThread, writerQueueFrames);

    const ostrel::ScopedSpinFlag lock (writerLock); // held only for two pointer stores
    threadedWriter = std::move (threaded);
    activeWriter.store (threadedWriter.get());
    return true;
}

void OstrelAudioProcessor::stopRecording()
{
    {
        const ostrel::ScopedSpinFlag lock (writerLock); // held only for two pointer stores
        activeWriter.store (nullptr);
    }

    // From here the audio thread no longer touches the writer; deleting it writes out the queue and
    // closes the file.
    threadedWriter.reset();
}

double OstrelAudioProcessor::getRecordedSeconds() const
{
    return sampleRate > 0.0 ? (double) recordedSamples.load() / sampleRate : 0.0;
}

// Lock-free: the writer only copies the block into its queue; its background thread polls for it.
void OstrelAudioProcessor::feedRecorder (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (! ostrel::tryAcquireSpinFlag (writerLock))
        return;

    if (auto* writer = activeWriter.load(); writer != nullptr && buffer.getNumChannels() > 0 && numSamples > 0)
    {
        // A mono output is recorded on both channels.
        const float* channels[2] { buffer.getReadPointer (0),
                                   buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0) };

        // Frames the queue could not take are lost from the file, so they are not counted either.
        if (writer->write (channels, numSamples))
            recordedSamples.fetch_add (numSamples);
    }

    ostrel::releaseSpinFlag (writerLock);
}
