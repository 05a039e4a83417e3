/*
 * Tests the WAV recorder at two levels: the writer's queue on its own, and the whole processor
 * recording what processBlock puts out. The queue tests push noise into a RecordingWriter whose
 * background thread is not started, drain it by hand or by destroying it, and compare the WAV in
 * memory with the stretches it took. The processor tests prepare a processor, switch to a scoped
 * home folder, start a take, render blocks, end the take and read the files back. A file is read
 * only after its writer has been closed, since closing writes out what is still queued.
 */
#include "processor/PluginProcessor.h"

#include "processor/MidiActionFlags.h"

#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <thread>

using namespace ostrel;

namespace
{
// Both the block size given to prepareToPlay and the default length of a rendered block, so the
// expected file lengths below are multiples of 512.
constexpr int blockFrames = 512;

// One buffer serves all blocks and is not cleared in between, so each block's output is the next
// one's input. Callers therefore check frame counts, not sample values.
void render (OstrelAudioProcessor& p, int blocks, int channels = 2, int frames = blockFrames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
        p.processBlock (buffer, midi);
}

// The pattern takes in any file, so a size check also catches strays left beside the takes. The
// search returns files in no promised order, hence the sort by path.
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

// Gives the default WavInfo, with valid false, when no reader can be made. The reader takes over
// the stream, and the true argument has the format delete it if opening fails.
WavInfo readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    // A complete file's header agrees with its size: the data chunk covers the rest of the file.
    const auto dataBytes = reader->lengthInSamples * reader->numChannels * (reader->bitsPerSample / 8);
    // 44 bytes is the smallest WAV header: 12 for RIFF, 24 for the format chunk and 8 for the data
    // chunk's header. Five stereo 24-bit blocks are 2560 * 2 * 3 = 15360 bytes, so their file
    // needs at least 15404. Further chunks may make it longer, hence the >=.
    return { file.getSize() >= dataBytes + 44, (int) reader->numChannels, (int) reader->bitsPerSample,
             reader->sampleRate, reader->lengthInSamples };
}

std::unique_ptr<OstrelAudioProcessor> preparedProcessor (bool standalone = true, double rate = 48000.0)
{
    auto p = test::makeProcessor (standalone);
    p->prepareToPlay (rate, blockFrames);
    return p;
}

// One step of a 24-bit sample, 1 / 2^23. A sample written and read back may be off by up to this
// much, whichever way the conversion rounds.
constexpr float step24 = 1.0f / 8388608.0f;

// Takes over the reader and loads the whole file into memory. A null reader or a failed read gives
// an empty buffer, which worstDifference then reports as infinity against any non-empty one.
juce::AudioBuffer<float> readAll (std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> out ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&out, 0, out.getNumSamples(), 0, true, true))
        return {};
    return out;
}

// The largest difference between two buffers of the same shape; infinity when the shapes differ.
float worstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Returning infinity makes a single EXPECT_LE fail for lost frames as well as for wrong
    // values, and it keeps the loops below from indexing past the smaller buffer.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

// A 24-bit stereo WAV file in memory, the recorder's format.
struct MemoryWav
{
    std::unique_ptr<juce::AudioFormatWriter> makeWriter()
    {
        // The stream writes into data, so this MemoryWav has to outlive the writer. The stream
        // trims the block to its real length when it is destroyed.
        auto stream = std::make_unique<juce::MemoryOutputStream> (data, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        // A writer that was created owns the stream from here on. If creation failed, the
        // unique_ptr still holds it and deletes it.
        if (writer != nullptr)
            stream.release();
        return writer;
    }

    // Call this after the writer is gone. The input stream reads data in place, without a copy.
    juce::AudioBuffer<float> read() const
    {
        return readAll (std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (
            new juce::MemoryInputStream (data, false), true)));
    }

    juce::MemoryBlock data;
};

// Offers consecutive stretches of a seeded noise signal to a writer and keeps the stretches it took, in order.
struct QueueFeeder
{
    // The fixed seed gives the same noise on each run, within about -0.9 to 0.9 so that nothing
    // clips. Noise makes a shifted, repeated or channel-swapped stretch show up in the comparison.
    explicit QueueFeeder (ostrel::RecordingWriter& w) : writer (w)
    {
        juce::Random random (42);
        for (int c = 0; c < source.getNumChannels(); ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, random.nextFloat() * 1.8f - 0.9f);
    }

    // The position moves on even when the writer refuses, so a refused stretch is skipped and not
    // offered again. If part of it reached the file, the comparison with accepted would fail. All
    // offers of one test together must stay within the 65536 frames of the source.
    bool offer (int frames)
    {
        const float* channels[2] { source.getReadPointer (0, position), source.getReadPointer (1, position) };
        const bool taken = writer.write (channels, frames);
        if (taken)
        {
            // The third argument keeps the frames collected so far while the buffer grows.
            accepted.setSize (2, acceptedFrames + frames, true);
            for (int c = 0; c < 2; ++c)
                accepted.copyFrom (c, acceptedFrames, source, c, position, frames);
            acceptedFrames += frames;
        }
        position += frames;
        return taken;
    }

    // Only offer() uses the writer, so accepted can still be read once the writer has been
    // destroyed.
    ostrel::RecordingWriter& writer;
    juce::AudioBuffer<float> source { 2, 1 << 16 };
    juce::AudioBuffer<float> accepted { 2, 0 };
    int position = 0, acceptedFrames = 0;
};

// Records `blocks` blocks of a playing stem (pausing a millisecond after each when `paced`) and checks that no
// block was dropped and that the file holds the output, within 24-bit quantization.
void recordAPlayingStemAndCompare (int blocks, bool paced)
{
    auto p = preparedProcessor (true);
    test::TempFolder folder;
    ASSERT_TRUE (p->addStemFromFile (test::writeStemFile (folder.dir, "tone.wav", 330.0, 48000)));
    p->setTransportState (1);
    test::ScopedHome home;

    ASSERT_TRUE (p->startRecording());
    juce::AudioBuffer<float> out (2, blocks * blockFrames);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    int dropped = 0;
    for (int b = 0; b < blocks; ++b)
    {
        // The counter moves by a whole block when the queue takes it, so comparing it around each
        // call finds a dropped block where it happens.
        const auto before = p->recordedSamples.load();
        p->processBlock (buffer, midi);
        dropped += p->recordedSamples.load() == before + blockFrames ? 0 : 1;
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * blockFrames, buffer, c, 0, blockFrames);
        // A block lasts about 10.7 ms at 48 kHz, so a pause of 1 ms holds the rendering to roughly
        // ten times real time.
        if (paced)
            juce::Thread::sleep (1);
    }
    p->stopRecording();
    EXPECT_EQ (dropped, 0);
    // Two silent buffers would also compare as equal, so without this the check at the end could
    // pass on nothing.
    ASSERT_GT (out.getMagnitude (0, out.getNumSamples()), 0.01f); // the stem sounds

    const auto files = recordings();
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (readWav (files[0]).valid);
    const auto recorded = readAll (std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (files[0].createInputStream().release(), true)));
    EXPECT_EQ (recorded.getNumSamples(), out.getNumSamples());
    EXPECT_LE (worstDifference (recorded, out), step24);
}
} // namespace

// The queue is checked without its background thread running: only the test drains it.
TEST (RecorderQueue, TakesWholeBlocksUpToItsSizeAndTheDestructorWritesThemOut)
{
    MemoryWav file;
    // Declared before the writer, and so destroyed after it: the writer registers with this thread
    // when it is made and takes itself off when it is destroyed.
    juce::TimeSliceThread idle ("idle");
    auto writer = std::make_unique<ostrel::RecordingWriter> (file.makeWriter(), idle, 4096);
    EXPECT_EQ (writer->getQueueFrames(), 4096);
    EXPECT_TRUE (idle.contains (writer.get()));
    QueueFeeder feed (*writer);

    struct Offer { int frames; bool taken; };
    // 1000 and 3000 leave 96 frames free, so 97 is refused whole and 96 fits exactly. The full
    // queue then refuses a single frame but accepts an empty block, and 5000 is more than it could
    // hold even when empty.
    const Offer offers[] { { 1000, true }, { 3000, true }, { 97, false }, { 96, true }, { 1, false }, { 0, true },
                           { 5000, false } };
    for (const auto& o : offers)
        EXPECT_EQ (feed.offer (o.frames), o.taken) << o.frames;
    ASSERT_EQ (feed.acceptedFrames, 4096);

    // Kept only as a key for the lookup after the writer is gone; it is not dereferenced.
    const auto* client = writer.get();
    writer.reset();
    EXPECT_FALSE (idle.contains (client));
    const auto written = file.read();
    EXPECT_EQ (written.getNumSamples(), 4096);
    EXPECT_LE (worstDifference (written, feed.accepted), step24);
}

TEST (RecorderQueue, TheBackgroundSliceDrainsItAcrossTheRingsEnd)
{
    MemoryWav file;
    juce::TimeSliceThread idle ("idle");
    auto writer = std::make_unique<ostrel::RecordingWriter> (file.makeWriter(), idle, 1000);
    QueueFeeder feed (*writer);

    // An empty queue asks for a short wait; one that held frames asks to be called again at once.
    EXPECT_EQ (writer->useTimeSlice(), ostrel::RecordingWriter::pollIntervalMs);
    // A time slice client that returned zero on an empty queue would be called again without rest,
    // and a negative value would take it off the thread.
    EXPECT_GT (ostrel::RecordingWriter::pollIntervalMs, 0);
    EXPECT_TRUE (feed.offer (700));
    EXPECT_EQ (writer->useTimeSlice(), 0);
    EXPECT_EQ (writer->useTimeSlice(), ostrel::RecordingWriter::pollIntervalMs);

    // The next blocks wrap around the end of the ring; once drained the whole size is free again.
    EXPECT_TRUE (feed.offer (600));
    // With 600 of 1000 frames waiting, 400 are free. 500 is refused whole, 400 fills the queue,
    // and then one more frame is too many.
    EXPECT_FALSE (feed.offer (500));
    EXPECT_TRUE (feed.offer (400));
    EXPECT_FALSE (feed.offer (1));
    // This one slice has to empty both parts of the wrapped queue, because the next offer needs
    // all 1000 frames.
    EXPECT_EQ (writer->useTimeSlice(), 0);
    EXPECT_TRUE (feed.offer (1000));
    EXPECT_TRUE (feed.offer (0));
    writer.reset();

    // 700 + 600 + 400 + 1000 frames were taken. The last 1000 are still queued at the reset, so
    // the destructor has to write them.
    ASSERT_EQ (feed.acceptedFrames, 2700);
    const auto written = file.read();
    EXPECT_EQ (written.getNumSamples(), 2700);
    EXPECT_LE (worstDifference (written, feed.accepted), step24);
}

TEST (Recorder, RecordingWhileRenderingGivesACompleteWav)
{
    // A rate other than the helper's default, so a fixed 48000 in the time display or the header
    // would show.
    auto p = preparedProcessor (true, 44100.0);
    test::ScopedHome home; // after the processor: its start-up session stays in the shared test home

    ASSERT_TRUE (p->startRecording());
    // The tests read a non-null activeWriter as "a take is running" and null as idle.
    EXPECT_NE (p->activeWriter.load(), nullptr);
    render (*p, 100);
    EXPECT_DOUBLE_EQ (p->getRecordedSeconds(), 100.0 * blockFrames / 44100.0);
    p->stopRecording();
    EXPECT_EQ (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->threadedWriter, nullptr);

    const auto files = recordings();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getParentDirectory(), home.music().getChildFile ("Ostrel/Silt Harbor/Recordings"));
    // The pattern must match the whole name, so a first take has nothing between the seconds and
    // the extension.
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

// Twenty blocks, 10240 frames, run without pauses. None may be dropped, so the queue must hold
// whatever the recorder thread has not yet written.
TEST (Recorder, TheFileHoldsTheOutput)
{
    recordAPlayingStemAndCompare (20, false);
}

TEST (Recorder, DeletingTheProcessorWhileRecordingClosesTheFile)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    ASSERT_TRUE (p->startRecording());
    render (*p, 40);
    // Deleted here and not at the end of the scope, because the file must be read after the
    // destructor has drained the queue and completed the header.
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

// File names are stamped to the second and both takes usually start within the same one, so the
// second start must find a name of its own.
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
    // Sorted by length, so the test does not depend on which of the two names sorts first.
    juce::Array<juce::int64> lengths { readWav (files[0]).frames, readWav (files[1]).frames };
    lengths.sort();
    EXPECT_EQ (lengths[0], 5 * blockFrames);
    EXPECT_EQ (lengths[1], 7 * blockFrames);
}

TEST (Recorder, StopWhileIdleDoesNothing)
{
    auto p = preparedProcessor();
    test::ScopedHome home;
    // An arbitrary marker: an idle stop must leave the last take's count alone.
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
    // Only blocks the queue took are counted: four mono blocks of 512 make 2048.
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
    // A plain file in the folder's place makes creating the folder fail, which in turn makes
    // startRecording fail.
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
    // Sets the flags directly and runs the handler on the spot, so no MIDI input or message loop
    // is needed.
    const auto raise = [&p] (int flags)
    {
        p->midiEngine.actionFlags = flags;
        p->handleAsyncUpdate();
    };

    raise (MidiActionFlags::WavRecord);
    EXPECT_NE (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->transportState.load(), 1);
    render (*p, 2);
    // The record action toggles the take. Starting also starts the transport, but ending the take
    // this way leaves it running; the stop action further down ends both.
    raise (MidiActionFlags::WavRecord);
    EXPECT_EQ (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->transportState.load(), 1);

    raise (MidiActionFlags::WavRecord);
    ASSERT_NE (p->activeWriter.load(), nullptr);
    raise (MidiActionFlags::TransportStop);
    EXPECT_EQ (p->activeWriter.load(), nullptr);
    EXPECT_EQ (p->transportState.load(), 0);
    // The second take had no block rendered into it and still leaves a file.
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
        // How many blocks fit into the pause varies from run to run, so the files are checked
        // against the counter and not against fixed lengths.
        juce::Thread::sleep (5);
        p->stopRecording();
        // After the stop returns the audio thread has finished any block it was handing over.
        counted.push_back (p->recordedSamples.load());
    }
    // The thread uses the processor and must have ended before the processor is destroyed.
    running = false;
    audio.join();

    const auto files = recordings();
    ASSERT_EQ (files.size(), 12);
    std::int64_t totalCounted = 0, totalWritten = 0;
    // Several takes can share a second in their names, so file i need not be take i. Only the
    // totals are compared.
    for (int i = 0; i < 12; ++i)
    {
        const auto info = readWav (files[i]);
        EXPECT_TRUE (info.valid);
        // A block is taken whole or not at all, so a remainder would mean one was split at a start
        // or stop.
        EXPECT_EQ (info.frames % blockFrames, 0);
        totalWritten += info.frames;
        totalCounted += counted[(size_t) i];
    }
    EXPECT_EQ (totalWritten, totalCounted);
    // Two totals of zero would agree as well.
    EXPECT_GT (totalWritten, 0);
}

// The integer division gives 562 blocks, which is 287744 frames.
TEST (Recorder, ALongRecordingLandsEveryFrameInTheFile)
{
    // Six seconds, several times the queue, rendered at no more than about ten times real time so the recorder
    // thread keeps up; the queue wraps inside blocks.
    recordAPlayingStemAndCompare (6 * 48000 / blockFrames, true);
}
