#include "processor/PluginProcessor.h"

#include "processor/MidiActionFlags.h"

#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace ostrel;

namespace
{
constexpr int blockFrames = 512;

void render (OstrelAudioProcessor& p, int blocks, int channels = 2, int frames = blockFrames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
        p.processBlock (buffer, midi);
}

juce::Array<juce::File> recordings()
{
    auto files = OstrelAudioProcessor::getRecordingsFolder().findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    return files;
}

struct WavInfo
{
    bool valid = false;
    int channels = 0;
    int bits = 0;
    double rate = 0.0;
    juce::int64 frames = 0;
};

WavInfo readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    // A complete file's header agrees with its size: the data chunk covers the rest of the file.
    const auto dataBytes = reader->lengthInSamples * reader->numChannels * (reader->bitsPerSample / 8);
    return { file.getSize() >= dataBytes + 44, (int) reader->numChannels, (int) reader->bitsPerSample,
             reader->sampleRate, reader->lengthInSamples };
}

std::unique_ptr<OstrelAudioProcessor> preparedProcessor (bool standalone = true, double rate = 48000.0)
{
    auto p = test::makeProcessor (standalone);
    p->prepareToPlay (rate, blockFrames);
    return p;
}
} // namespace

TEST (Recorder, RecordingWhileRenderingGivesACompleteWav)
{
    auto p = preparedProcessor (true, 44100.0);
    test::ScopedHome home; // after the processor: its start-up session stays in the shared test home

    ASSERT_TRUE (p->startRecording());
    EXPECT_NE (p->activeWriter.load(), nullptr);
    render (*p, 100);
    EXPECT_DOUBLE_EQ (p->getRecordedSeconds(), 100.0 * blockFrames / 44100.0);
    p->stopRecording();
    EXPECT_EQ (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->threadedWriter, nullptr);

    const auto files = recordings();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getParentDirectory(), home.music().getChildFile ("Ostrel/Silt Harbor/Recordings"));
    EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(),
                                   std::regex (R"(SiltHarbor_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.wav)")))
        << files[0].getFileName();

    const auto info = readWav (files[0]);
    EXPECT_TRUE (info.valid);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.bits, 24);
    EXPECT_DOUBLE_EQ (info.rate, 44100.0);
    EXPECT_EQ (info.frames, 100 * blockFrames);

    // Blocks after the stop are not recorded, and stopping again changes nothing.
    render (*p, 3);
    p->stopRecording();
    EXPECT_EQ (readWav (files[0]).frames, 100 * blockFrames);
}

TEST (Recorder, TheFileHoldsTheOutput)
{
    auto p = preparedProcessor (true);
    test::TempFolder folder;
    ASSERT_TRUE (p->addStemFromFile (test::writeStemFile (folder.dir, "tone.wav", 330.0, 48000)));
    p->setTransportState (1);
    test::ScopedHome home;

    ASSERT_TRUE (p->startRecording());
    juce::AudioBuffer<float> out (2, 20 * blockFrames);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        p->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * blockFrames, buffer, c, 0, blockFrames);
    }
    p->stopRecording();
    ASSERT_GT (out.getMagnitude (0, out.getNumSamples()), 0.01f); // the stem sounds

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (recordings()[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, out.getNumSamples());
    juce::AudioBuffer<float> recorded (2, out.getNumSamples());
    ASSERT_TRUE (reader->read (&recorded, 0, out.getNumSamples(), 0, true, true));
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (recorded.getSample (c, i) - out.getSample (c, i)));
    EXPECT_LT (worst, 2.0f / 8388608.0f); // 24-bit quantization only
}

TEST (Recorder, DeletingTheProcessorWhileRecordingClosesTheFile)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    ASSERT_TRUE (p->startRecording());
    render (*p, 40);
    p.reset();
    const auto files = recordings();
    ASSERT_EQ (files.size(), 1);
    const auto info = readWav (files[0]);
    EXPECT_TRUE (info.valid);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.frames, 40 * blockFrames);
}

TEST (Recorder, ReleaseResourcesClosesTheFile)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    ASSERT_TRUE (p->startRecording());
    render (*p, 10);
    p->releaseResources();
    EXPECT_EQ (p->activeWriter.load(), nullptr);
    ASSERT_EQ (recordings().size(), 1);
    EXPECT_EQ (readWav (recordings()[0]).frames, 10 * blockFrames);
}

TEST (Recorder, ARestartNeverReplacesTheEarlierTake)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    ASSERT_TRUE (p->startRecording());
    render (*p, 5);
    ASSERT_TRUE (p->startRecording()); // closes the first take, starts counting again
    EXPECT_EQ (p->getRecordedSeconds(), 0.0);
    render (*p, 7);
    p->stopRecording();

    const auto files = recordings();
    ASSERT_EQ (files.size(), 2);
    juce::Array<juce::int64> lengths { readWav (files[0]).frames, readWav (files[1]).frames };
    lengths.sort();
    EXPECT_EQ (lengths[0], 5 * blockFrames);
    EXPECT_EQ (lengths[1], 7 * blockFrames);
}

TEST (Recorder, StopWhileIdleDoesNothing)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    p->recordedSamples = 1234;
    p->stopRecording();
    EXPECT_EQ (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->recordedSamples.load(), 1234);
    EXPECT_TRUE (recordings().isEmpty());
    EXPECT_FALSE (OstrelAudioProcessor::getRecordingsFolder().exists());
}

TEST (Recorder, MonoOutputAndOversizedBlocks)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    ASSERT_TRUE (p->startRecording());
    render (*p, 4, 1); // a mono output is written to both channels
    render (*p, 1, 2, 70000); // more than the writer's queue holds: dropped, and not counted
    EXPECT_EQ (p->recordedSamples.load(), 4 * blockFrames);
    p->stopRecording();

    const auto info = readWav (recordings()[0]);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.frames, 4 * blockFrames);
}

TEST (Recorder, FailedStartStaysIdle)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    const auto folder = OstrelAudioProcessor::getRecordingsFolder();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));
    EXPECT_FALSE (p->startRecording());
    EXPECT_EQ (p->activeWriter.load(), nullptr);

    // Raised from MIDI: a failed start leaves the transport alone.
    p->midiEngine.actionFlags = MidiActionFlags::WavRecord;
    p->handleAsyncUpdate();
    EXPECT_EQ (p->transportState.load(), 0);
    EXPECT_EQ (p->activeWriter.load(), nullptr);
}

TEST (Recorder, MidiRecordAndStopActions)
{
    auto p = preparedProcessor (true);
    auto plugin = preparedProcessor (false);
    test::ScopedHome home;
    const auto raise = [&p] (int flags)
    {
        p->midiEngine.actionFlags = flags;
        p->handleAsyncUpdate();
    };

    raise (MidiActionFlags::WavRecord);
    EXPECT_NE (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->transportState.load(), 1);
    render (*p, 2);
    raise (MidiActionFlags::WavRecord);
    EXPECT_EQ (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->transportState.load(), 1);

    raise (MidiActionFlags::WavRecord);
    ASSERT_NE (p->activeWriter.load(), nullptr);
    raise (MidiActionFlags::TransportStop);
    EXPECT_EQ (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->transportState.load(), 0);
    EXPECT_EQ (recordings().size(), 2);

    // A plug-in does not record from MIDI.
    plugin->midiEngine.actionFlags = MidiActionFlags::WavRecord;
    plugin->handleAsyncUpdate();
    EXPECT_EQ (plugin->activeWriter.load(), nullptr);
    EXPECT_EQ (plugin->transportState.load(), 0);
    EXPECT_EQ (recordings().size(), 2);
}

TEST (Recorder, TakesStartAndStopWhileTheAudioThreadRuns)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockFrames);
        juce::MidiBuffer midi;
        while (running.load())
            p->processBlock (buffer, midi);
    });

    std::vector<std::int64_t> counted;
    for (int take = 0; take < 12; ++take)
    {
        ASSERT_TRUE (p->startRecording());
        juce::Thread::sleep (5);
        p->stopRecording();
        // After the stop returns the audio thread has finished any block it was handing over.
        counted.push_back (p->recordedSamples.load());
    }
    running = false;
    audio.join();

    const auto files = recordings();
    ASSERT_EQ (files.size(), 12);
    std::int64_t totalCounted = 0, totalWritten = 0;
    for (int i = 0; i < 12; ++i)
    {
        const auto info = readWav (files[i]);
        EXPECT_TRUE (info.valid);
        EXPECT_EQ (info.frames % blockFrames, 0);
        totalWritten += info.frames;
        totalCounted += counted[(size_t) i];
    }
    EXPECT_EQ (totalWritten, totalCounted);
    EXPECT_GT (totalWritten, 0);
}
