/*
 * Runs the stem list operations of the processor and checks that the list, the selection, the id
 * counter, the generation counter and the published snapshot stay in step. An edit changes the
 * list and publishes a copy of it; processBlock takes that copy over as audioSnapshot, and
 * replaced copies wait in retiredSnapshots. An operation that fails must leave all of this as it
 * was, whether the cause is a bad index, an unreadable file or a lack of memory. The audio files
 * are generated on the spot, some of them byte by byte, so that their headers can claim things
 * their data does not hold.
 */
#include "processor/PluginProcessor.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

#if JUCE_LINUX
 #include <sys/resource.h>
#endif

using namespace ostrel;

namespace
{
// GoogleTest builds a new fixture for each test, so ids, counters and files do not carry over from
// one to the next.
struct StemListFixture : ::testing::Test
{
    void SetUp() override
    {
        // The tests count from an empty list, so any stems a new processor comes with are dropped
        // first.
        processor.clearStems();
        sine = folder.dir.getChildFile ("sine.wav");
        ASSERT_TRUE (test::writeWav (sine, *test::makeSine (2, 48000, 48000.0, 440.0), 48000.0));
    }

    // Each channel carries the same wave at its own level, 0.1 for the first, 0.2 for the second
    // and so on, so a test can tell the channels apart after loading. EXPECT is used because
    // ASSERT works only in functions returning void.
    juce::File writeFile (const juce::String& name, int channels, int frames, double rate = 48000.0)
    {
        auto f = folder.dir.getChildFile (name);
        EXPECT_TRUE (test::writeWav (f, *test::makeBuffer (channels, frames, [] (int c, int i)
                                                          { return 0.1f * (float) (c + 1) * std::sin ((float) i * 0.01f); }),
                                     rate));
        return f;
    }

    juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto f = folder.dir.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }

    // Returns void because ASSERT needs it. A failed add ends this helper only; the calling test
    // goes on.
    void addStems (int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (processor.addStemFromFile (sine));
    }

    // Declared before the processor, so it outlives the processor and its stems.
    test::TempFolder folder;
    OstrelAudioProcessor processor;
    juce::File sine;
};

// A RIFF/WAVE header whose fields the test chooses, followed by a few data bytes.
juce::MemoryBlock craftedWav (std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::uint32_t dataBytes,
                              int bytesPresent)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes for WAVE, 24 for the format chunk
    // with its header and 8 for the data header make 36, plus the data. With the huge length the
    // sum wraps at 32 bits. JUCE's writeInt is little-endian, as the format requires.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    // Format tag 1 is plain PCM.
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * channels * bits / 8));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    // The claimed size is independent of the bytes written below, which is what lets a test
    // describe a file that ends too early.
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < bytesPresent; ++i)
        out.writeByte ((char) (i * 7));
    return out.getMemoryBlock();
}
} // namespace

// The first stem added to an empty list is selected and hands its detected key to the session. One
// add is one step of the generation counter, and an index outside the list gives a null stem.
TEST_F (StemListFixture, AddingSelectsPublishesAndSetsTheSessionKey)
{
    const auto generation = processor.stemsGeneration.load();
    ASSERT_TRUE (processor.addStemFromFile (sine));
    EXPECT_EQ (processor.getNumStems(), 1);
    EXPECT_EQ (processor.selectedStemIndex.load(), 0);
    EXPECT_EQ (processor.stemsGeneration.load(), generation + 1);

    auto stem = processor.getStem (0);
    ASSERT_NE (stem, nullptr);
    EXPECT_EQ (processor.keyRoot.load(), stem->detectedKey.root);
    EXPECT_EQ (processor.keyMinor.load(), stem->detectedKey.minor);
    EXPECT_EQ (processor.publishedSnapshot->stems.size(), 1u);
    EXPECT_EQ (processor.getStem (1), nullptr);
    EXPECT_EQ (processor.getStem (-1), nullptr);
}

// The selection follows the stem and not the index: s1 is selected at 1, and when s0 moves from
// the front to the end, s1 slides to 0 and the index goes with it.
TEST_F (StemListFixture, MoveKeepsTheSelectedStemSelected)
{
    addStems (3);
    auto s0 = processor.getStem (0), s1 = processor.getStem (1), s2 = processor.getStem (2);
    processor.setSelectedStem (1);
    ASSERT_TRUE (processor.moveStem (0, 2));
    EXPECT_EQ (processor.getStem (0), s1);
    EXPECT_EQ (processor.getStem (1), s2);
    EXPECT_EQ (processor.getStem (2), s0);
    EXPECT_EQ (processor.selectedStemIndex.load(), 0);

    // A move onto itself, past the end or from a negative index is refused.
    EXPECT_FALSE (processor.moveStem (1, 1));
    EXPECT_FALSE (processor.moveStem (0, 3));
    EXPECT_FALSE (processor.moveStem (-1, 0));
}

TEST_F (StemListFixture, RemoveAndClearClampTheSelection)
{
    addStems (3);
    processor.setSelectedStem (2);
    // The selected stem was the last one, so the selection falls back to the new last index, 1.
    processor.removeStem (2);
    EXPECT_EQ (processor.getNumStems(), 2);
    EXPECT_EQ (processor.selectedStemIndex.load(), 1);

    const auto generation = processor.stemsGeneration.load();
    // An index outside the list must not publish anything, hence the unchanged counter.
    processor.removeStem (5);
    EXPECT_EQ (processor.stemsGeneration.load(), generation);

    processor.removeStem (0);
    processor.removeStem (0);
    EXPECT_EQ (processor.getNumStems(), 0);
    EXPECT_EQ (processor.selectedStemIndex.load(), 0);

    processor.clearStems();
    // Two removals and one clear. The clear counts as a change although the list was already
    // empty.
    EXPECT_EQ (processor.stemsGeneration.load(), generation + 3);

    // An empty list has no valid index, and the selection rests at 0.
    processor.setSelectedStem (4);
    EXPECT_EQ (processor.selectedStemIndex.load(), 0);
}

TEST_F (StemListFixture, SetSelectedStemClamps)
{
    addStems (2);
    processor.setSelectedStem (9);
    EXPECT_EQ (processor.selectedStemIndex.load(), 1);
    processor.setSelectedStem (-3);
    EXPECT_EQ (processor.selectedStemIndex.load(), 0);
}

// The copy goes directly after its source and becomes the selected stem. It shares the sample
// buffer, so no audio is read or copied again, but it has an id of its own.
TEST_F (StemListFixture, DuplicateSharesTheSampleAndNamesTheCopy)
{
    addStems (2);
    auto source = processor.getStem (0);
    source->setCustomName ("Pad");
    source->filterCutoff = 0.3f;
    ASSERT_TRUE (processor.duplicateStem (0));
    ASSERT_EQ (processor.getNumStems(), 3);
    auto copy = processor.getStem (1);
    EXPECT_EQ (copy->getCustomName(), juce::String ("Pad Copy"));
    EXPECT_EQ (copy->sampleBuffer, source->sampleBuffer);
    EXPECT_NE (copy->stemId, source->stemId);
    EXPECT_EQ (processor.selectedStemIndex.load(), 1);

    // Index 2 is now the second of the two original stems, pushed along by the first copy. It has
    // no custom name, so its copy gets none either.
    ASSERT_TRUE (processor.duplicateStem (2));
    EXPECT_FALSE (processor.getStem (3)->hasCustomName());
    EXPECT_FALSE (processor.duplicateStem (7));
}

// Replacing builds a new stem object for the other file and carries over the id, the mute and solo
// flags and the custom name. The selection on stem 0 is not disturbed by a change to stem 1.
TEST_F (StemListFixture, ReplaceKeepsIdentityFlagsNameAndPosition)
{
    addStems (2);
    processor.setSelectedStem (0);
    auto old = processor.getStem (1);
    old->muted = true;
    old->soloed = true;
    old->setCustomName ("Lead");

    // Mono at 44100 Hz, unlike the stereo 48000 Hz sine, so the rate check below proves that the
    // new file was read.
    const auto other = writeFile ("other.wav", 1, 24000, 44100.0);
    ASSERT_TRUE (processor.replaceStemFile (1, other));
    auto replaced = processor.getStem (1);
    EXPECT_NE (replaced, old);
    EXPECT_TRUE (replaced->muted.load());
    EXPECT_TRUE (replaced->soloed.load());
    EXPECT_EQ (replaced->getCustomName(), juce::String ("Lead"));
    EXPECT_EQ (replaced->stemId, old->stemId);
    EXPECT_EQ (replaced->sourceFile, other);
    EXPECT_DOUBLE_EQ (replaced->fileSampleRate, 44100.0);
    EXPECT_EQ (processor.selectedStemIndex.load(), 0);

    const int nextId = processor.nextStemId;
    // A bad index fails without using up an id, so the next stem added is numbered as if the call
    // had not happened.
    EXPECT_FALSE (processor.replaceStemFile (5, other));
    EXPECT_EQ (processor.nextStemId, nextId);
}

TEST_F (StemListFixture, ChannelsBeyondTwoAreDroppedAndStereoStaysDistinct)
{
    ASSERT_TRUE (processor.addStemFromFile (writeFile ("three.wav", 3, 4800)));
    auto three = processor.getStem (0);
    EXPECT_EQ (three->sampleBuffer->getNumChannels(), 2);
    EXPECT_EQ (three->sampleBuffer->getNumSamples(), 4800);
    // Left carries 0.1 x, right 0.2 x the same wave.
    EXPECT_NEAR (three->sampleBuffer->getSample (1, 100), 2.0f * three->sampleBuffer->getSample (0, 100), 1e-4f);

    ASSERT_TRUE (processor.addStemFromFile (writeFile ("mono.wav", 1, 4800)));
    EXPECT_EQ (processor.getStem (1)->sampleBuffer->getNumChannels(), 1);
}

// Each file is tried for both adding and replacing, and neither may touch the list, the counters
// or the stem already there. The cases range from a missing path and plain text to headers that
// contradict their data, a valid file without frames, and a folder.
TEST_F (StemListFixture, BadFilesFailAndChangeNothing)
{
    addStems (1);
    const auto generation = processor.stemsGeneration.load();
    const int nextId = processor.nextStemId;

    juce::MemoryBlock text;
    text.append ("not audio at all, just words", 28);
    // Stereo at 16 bits is 4 bytes a frame, so 4 * 48000 bytes would be 48000 frames.
    auto truncated = craftedWav (48000, 2, 16, 4 * 48000, 64);     // claims a second, holds 64 bytes
    auto hugeHeader = craftedWav (0xFFFFFFF0u, 2, 16, 0xFFFFFFF0u, 64); // absurd rate and length
    // The data is complete here and only the rate is wrong. With a rate of zero no length in
    // seconds could be worked out.
    auto zeroRate = craftedWav (0, 1, 16, 200, 200);

    const juce::File files[] {
        folder.dir.getChildFile ("missing.wav"),
        writeBytes ("empty.wav", {}),
        writeBytes ("text.wav", text),
        writeBytes ("truncated.wav", truncated),
        writeBytes ("huge.wav", hugeHeader),
        writeBytes ("zerorate.wav", zeroRate),
        writeFile ("zero.wav", 2, 0),
        folder.dir,
    };

    for (const auto& f : files)
    {
        EXPECT_FALSE (processor.addStemFromFile (f)) << f.getFileName();
        EXPECT_FALSE (processor.replaceStemFile (0, f)) << f.getFileName();
    }

    EXPECT_EQ (processor.getNumStems(), 1);
    EXPECT_EQ (processor.stemsGeneration.load(), generation);
    EXPECT_EQ (processor.nextStemId, nextId);
    EXPECT_EQ (processor.getStem (0)->sourceFile, sine);
}

TEST_F (StemListFixture, RetiredSnapshotsStayBounded)
{
    // The audio thread holds the current snapshot; repeated publishes keep at most two retired.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
    {
        addStems (1);
        EXPECT_LE (processor.retiredSnapshots.size(), 2u);
        // The block runs after adds 0, 3, 6 and 9 only. In between, the audio side still holds an
        // older snapshot while newer ones are published, the case in which retired copies could
        // pile up.
        if (i % 3 == 0)
            processor.processBlock (buffer, midi);
    }
    processor.clearStems();
    EXPECT_LE (processor.retiredSnapshots.size(), 2u);
}

TEST_F (StemListFixture, PrepareToPlayPreparesEveryStem)
{
    addStems (2);
    processor.prepareToPlay (44100.0, 1024);
    for (int i = 0; i < 2; ++i)
    {
        auto s = processor.getStem (i);
        EXPECT_DOUBLE_EQ (s->processSampleRate, 44100.0);
        // The buffers must hold at least one full block, so that processing need not allocate on
        // the audio thread.
        EXPECT_GE (s->wetBuffer.getNumSamples(), 1024);
        EXPECT_GE (s->dryBuffer.getNumSamples(), 1024);
    }

    // Stems created later get the stored values at creation.
    addStems (1);
    EXPECT_DOUBLE_EQ (processor.getStem (2)->processSampleRate, 44100.0);
}

#if JUCE_LINUX
namespace
{
// The process's current address-space size, from /proc.
std::uint64_t addressSpaceBytes()
{
    // The kernel reports VmSize in kB, hence the factor of 1024. Without such a line the result is
    // 0, which the cap below takes as a failure.
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmSize:"))
            return (std::uint64_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024u;
    return 0;
}

// Caps the address space a little above what the process uses now, for its own lifetime.
struct ScopedAddressSpaceCap
{
    explicit ScopedAddressSpaceCap (std::uint64_t headroom)
    {
        // The old limits are read before anything is changed, since the destructor puts them back.
        ok = ::getrlimit (RLIMIT_AS, &previous) == 0 && addressSpaceBytes() > 0;
        if (ok)
        {
            // Only the soft limit is lowered. The hard limit stays, so the process may raise the
            // soft one again without special rights.
            rlimit capped = previous;
            capped.rlim_cur = (rlim_t) (addressSpaceBytes() + headroom);
            ok = ::setrlimit (RLIMIT_AS, &capped) == 0;
        }
    }
    ~ScopedAddressSpaceCap() { ::setrlimit (RLIMIT_AS, &previous); }

    rlimit previous {};
    bool ok = false;
};
} // namespace

// Building a stem takes a few megabytes. When memory runs out, an add, a duplicate or a replace fails and leaves
// the list, its published copy and the id counter as they were; once memory is back, adding works again.
// Several processors take the stems, so memory runs out whatever the process had already freed for reuse.
TEST_F (StemListFixture, RunningOutOfMemoryFailsTheAddNeverTheProcess)
{
    // The processors are built and prepared, and each given one stem, while memory is still
    // plentiful. Under the cap only list operations remain.
    std::vector<std::unique_ptr<OstrelAudioProcessor>> processors;
    for (int i = 0; i < 4; ++i)
    {
        processors.push_back (std::make_unique<OstrelAudioProcessor>());
        processors.back()->clearStems();
        processors.back()->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (processors.back()->addStemFromFile (sine));
    }

    // Results are merely counted while the cap holds and checked after it is gone, because
    // reporting a failed expectation needs memory itself.
    int failures = 0, usedIds = 0, inconsistent = 0;
    // Starts at 1 for the stem each processor already has.
    std::vector<int> added (processors.size(), 1);
    {
        ScopedAddressSpaceCap cap (48u << 20);
        ASSERT_TRUE (cap.ok);
        for (size_t k = 0; k < processors.size() && failures < 3; ++k)
        {
            auto& p = *processors[k];
            // Takes add, duplicate and replace in turn and goes on to the next processor when the
            // list is full. Three failures are enough to end both loops.
            for (int op = 0; p.getNumStems() < OstrelAudioProcessor::maxStemsPerSession && failures < 3; op = (op + 1) % 3)
            {
                const int before = p.nextStemId;
                const bool done = op == 0 ? p.addStemFromFile (sine)
                                  : op == 1 ? p.duplicateStem (0)
                                            : p.replaceStemFile (0, sine);
                // A replace leaves the number of stems as it was, so only operations 0 and 1
                // count.
                if (done && op != 2)
                    ++added[k];
                if (! done)
                {
                    ++failures;
                    // The id counter may move only when the operation succeeds.
                    usedIds += p.nextStemId != before ? 1 : 0;
                }
                // Compared after every operation, successful or not: the published copy has to
                // hold the same stems in the same order as the list.
                inconsistent += p.publishedSnapshot->stems == p.stems ? 0 : 1;
            }
        }
    }

    // Guards against a test that passes without having tested anything, should 48 MiB suffice for
    // every stem.
    EXPECT_GE (failures, 1) << "memory never ran out";
    EXPECT_EQ (usedIds, 0) << "a failed add used up an id";
    EXPECT_EQ (inconsistent, 0) << "the published list differs from the list";

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (size_t k = 0; k < processors.size(); ++k)
    {
        auto& p = *processors[k];
        EXPECT_EQ (p.getNumStems(), added[k]);
        // A full list would refuse the add for a reason that has nothing to do with memory.
        if (p.getNumStems() < OstrelAudioProcessor::maxStemsPerSession)
        {
            EXPECT_TRUE (p.addStemFromFile (sine));
            ++added[k];
        }
        p.previewPlay = true;
        // One block makes the audio side take over the latest published list, so its size shows
        // that publishing works again after the failures.
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.audioSnapshot->stems.size(), (size_t) added[k]);
    }
}
#endif

namespace
{
// An MPEG audio layer III file of silent frames, written byte by byte: no CRC, no main data. MPEG-1 frames hold
// 1152 samples, MPEG-2 and 2.5 frames (8 to 24 kHz) 576. `xingFrames` above 0 puts a VBR header claiming that many
// frames into the first one.
juce::MemoryBlock silentMp3 (int version, int rate, int kbps, bool stereo, int frames, std::uint32_t xingFrames = 0)
{
    // The two version bits of the frame header: 3 is MPEG-1, 2 is MPEG-2 and 0 is MPEG-2.5, which
    // callers pass as 25.
    const int versionBits = version == 1 ? 3 : version == 2 ? 2 : 0;
    static const int rates[3][3] { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };
    const auto& versionRates = rates[version == 1 ? 0 : version == 2 ? 1 : 2];
    // The position in the row is the code written to the header, so the rate must be one that the
    // chosen version has.
    const int rateIndex = (int) (std::find (std::begin (versionRates), std::end (versionRates), rate) - versionRates);
    static const int mpeg1Rates[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int mpeg2Rates[] { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    const int* table = version == 1 ? mpeg1Rates : mpeg2Rates;
    // Code 0 means a free bit rate and is skipped. The requested rate must be in the table, since
    // finding it is what ends the loop.
    int bitrateIndex = 1;
    while (table[bitrateIndex] != kbps)
        ++bitrateIndex;

    // A frame's bytes are its samples divided by 8, times the bit rate, divided by the sample
    // rate: 144 * 128000 / 44100 gives 417, and 72 * 32000 / 16000 gives 144. Rounding down
    // matches the padding bit, which stays 0.
    const int frameBytes = (version == 1 ? 144 : 72) * kbps * 1000 / rate;
    // The length of the side information depends on version and channel mode. It also decides
    // where the Xing header goes, directly after the side information.
    const int sideInfo = version == 1 ? (stereo ? 32 : 17) : (stereo ? 17 : 9);
    juce::MemoryOutputStream out;
    for (int f = 0; f < frames; ++f)
    {
        // From the top: eleven sync bits, the version, layer III, the bit saying there is no CRC,
        // then the two codes. Channel mode 0 is stereo and 3 is mono.
        const auto header = 0xFFE00000u | ((std::uint32_t) versionBits << 19) | (1u << 17) | (1u << 16)
                            | ((std::uint32_t) bitrateIndex << 12) | ((std::uint32_t) rateIndex << 10)
                            | ((stereo ? 0u : 3u) << 6);
        // Filled with zeros, so the side information announces no main data and the decoder has
        // only silence to produce.
        juce::MemoryBlock frame ((size_t) frameBytes, true);
        auto* bytes = static_cast<juce::uint8*> (frame.getData());
        for (int i = 0; i < 4; ++i)
            bytes[i] = (juce::uint8) (header >> (24 - 8 * i));
        if (f == 0 && xingFrames > 0)
        {
            std::memcpy (bytes + 4 + sideInfo, "Xing", 4);
            // The flags are a 32-bit big-endian number, so the value 1 belongs in the last of its
            // four bytes. The count after it is written with its top byte first as well.
            bytes[4 + sideInfo + 7] = 1; // flags: the frame count follows
            for (int i = 0; i < 4; ++i)
                bytes[4 + sideInfo + 8 + i] = (juce::uint8) (xingFrames >> (24 - 8 * i));
        }
        out.write (frame.getData(), frame.getSize());
    }
    return out.getMemoryBlock();
}
} // namespace

// MP3 files at every sample rate load. At 8 to 24 kHz JUCE's reader reports twice the real length, so the decoder
// stops early: what it decoded is kept (its last frame or two may be the decoder's own). A header claiming far
// more audio than the file can hold is still refused.
TEST_F (StemListFixture, Mp3FilesOfEveryRateLoadWhatTheDecoderGives)
{
    struct Case { int version; int rate; int kbps; bool stereo; std::uint32_t xing; bool loads; };
    const Case cases[] {
        { 1, 44100, 128, false, 0, true }, { 1, 48000, 64, true, 0, true },   { 2, 16000, 32, false, 0, true },
        { 2, 22050, 64, true, 0, true },   { 2, 24000, 24, false, 0, true },  { 25, 8000, 16, false, 0, true },
        { 25, 11025, 32, true, 0, true },  { 25, 12000, 8, false, 0, true },  { 2, 16000, 32, false, 0x7fffffff, false },
    };
    // For MPEG-1 this makes 120 * 1152 = 138240 samples, for the lower rates 120 * 576 = 69120.
    // The checks allow 1152 either way, which is one long frame or two short ones.
    constexpr int frames = 120;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("MPEG-" + std::string (c.version == 25 ? "2.5" : std::to_string (c.version)) + " "
                      + std::to_string (c.rate) + " Hz" + (c.stereo ? " stereo" : "") + (c.xing > 0 ? " lying" : ""));
        // The same file name is written anew for each case, while stems from earlier cases stay in
        // the list. That is why the count is taken before the add and the newest stem is read from
        // the end.
        const auto file = writeBytes ("low.mp3", silentMp3 (c.version, c.rate, c.kbps, c.stereo, frames, c.xing));
        const int before = processor.getNumStems();
        // An ASSERT, because the lines below read the last stem as the one just loaded. The lying
        // case claims 0x7fffffff frames in a file of 120.
        ASSERT_EQ (processor.addStemFromFile (file), c.loads);
        if (! c.loads)
        {
            EXPECT_EQ (processor.getNumStems(), before);
            continue;
        }

        const auto stem = processor.getStem (processor.getNumStems() - 1);
        const int samplesPerFrame = c.version == 1 ? 1152 : 576;
        EXPECT_DOUBLE_EQ (stem->fileSampleRate, (double) c.rate);
        EXPECT_EQ (stem->sampleBuffer->getNumChannels(), c.stereo ? 2 : 1);
        EXPECT_GE (stem->sampleBuffer->getNumSamples(), frames * samplesPerFrame - 1152);
        EXPECT_LE (stem->sampleBuffer->getNumSamples(), frames * samplesPerFrame + 1152);
    }
}
