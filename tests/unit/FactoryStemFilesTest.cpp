#include "FactoryTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using ostrel::test::requireFolder;
using ostrel::test::ScopedTempHome;

namespace
{
struct ExpectedStem
{
    const char* name;
    int samples;
};

const ExpectedStem expectedStems[ostrel::numFactoryStems] {
    { "01 Warm Analog Pad (Dm).wav", 504000 },       { "02 Felt Upright Piano (Cm).wav", 480000 },
    { "03 Vocal Formant Choir (Em).wav", 504000 },   { "04 Plucked Harp Arpeggio (G).wav", 460800 },
    { "05 CS-80 Brass Swell (Dm).wav", 480000 },     { "06 Bowed Tape Cello (A5).wav", 480000 },
    { "07 Glass Harmonics (F).wav", 480000 },        { "08 Prepared Piano Impacts (F#m).wav", 460800 },
    { "09 Modal Vibraphone Bells (Am).wav", 460800 }, { "10 Bowed Metal Resonance.wav", 480000 },
    { "11 Modular & Shortwave Blips (F#).wav", 460800 }, { "12 Wooden Marimba Grid (Dm).wav", 384000 },
    { "13 Muted Synth Pluck Arp (Am).wav", 384000 }, { "14 Syncopated Chord Stabs (Cm).wav", 384000 },
    { "15 Dusty Foley & Tape Clicks.wav", 384000 },  { "16 Rain & Vinyl Air.wav", 480000 },
};

// Writes a file of the given size, last modified an hour ago (as a stem left by an earlier release would be).
void writeBytes (const juce::File& file, int size)
{
    requireFolder (file.getParentDirectory());
    juce::MemoryBlock data ((size_t) size, true);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 7 + 3);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
}

std::vector<int> allStems()
{
    std::vector<int> v;
    for (int i = 0; i < ostrel::numFactoryStems; ++i)
        v.push_back (i);
    return v;
}

int countPartials (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.partial").size();
}
} // namespace

// Every stem, synthesized once serially and once on parallel threads in another fresh folder: the files are
// byte for byte the same and have the shipped format, length, exact silent ends and limited peaks.
TEST (FactoryStemFiles, SerialAndParallelSynthesisWriteIdenticalValidFiles)
{
    ScopedTempHome serialHome;
    for (int i = 0; i < ostrel::numFactoryStems; ++i)
        ostrel::getFactoryStemFile (i);
    const auto serialFolder = serialHome.stemsFolder();

    ScopedTempHome parallelHome;
    ostrel::prepareFactoryStemFiles (allStems());
    const auto parallelFolder = parallelHome.stemsFolder();

    for (int i = 0; i < ostrel::numFactoryStems; ++i)
    {
        SCOPED_TRACE (expectedStems[i].name);
        const auto a = serialFolder.getChildFile (expectedStems[i].name);
        const auto b = parallelFolder.getChildFile (expectedStems[i].name);
        ASSERT_TRUE (a.existsAsFile());
        ASSERT_TRUE (b.existsAsFile());
        EXPECT_TRUE (a.hasIdenticalContentTo (b));

        auto reader = ostrel::test::openWav (b);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_FALSE (reader->usesFloatingPointData);
        ASSERT_EQ (reader->lengthInSamples, (juce::int64) expectedStems[i].samples);

        juce::AudioBuffer<float> audio (2, expectedStems[i].samples);
        ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (audio.getSample (ch, 0), 0.0f);
            EXPECT_EQ (audio.getSample (ch, audio.getNumSamples() - 1), 0.0f);
            const auto range = audio.findMinMax (ch, 0, audio.getNumSamples());
            EXPECT_LE (std::max (-range.getStart(), range.getEnd()), 0.98f);
            EXPECT_GT (audio.getMagnitude (ch, 0, audio.getNumSamples()), 0.05f); // audible, not silence
        }
    }

    EXPECT_EQ (countPartials (serialFolder), 0);
    EXPECT_EQ (countPartials (parallelFolder), 0);
    EXPECT_EQ (parallelFolder.getChildFile (".ostrel_stems_version").loadFileAsString(), juce::String ("2.1"));
}

TEST (FactoryStemFiles, FileHoldsTheFinishedSoundAtTwentyFourBits)
{
    ScopedTempHome home;
    const auto file = ostrel::getFactoryStemFile (15);
    const auto sound = ostrel::synthesizeFactoryStem (15);

    auto reader = ostrel::test::openWav (file);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (2, sound.getNumSamples());
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));

    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sound.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (audio.getSample (ch, i) - sound.getSample (ch, i)));
    EXPECT_LE (worst, 1.5f / 8388608.0f);
}

// A marker is current when its trimmed text is exactly the version; a stale or missing one removes the
// product's own stems and nothing else, and is then rewritten.
TEST (FactoryStemFiles, MarkerDecidesWhetherFactoryStemsAreKept)
{
    struct Case
    {
        const char* label;
        bool writeMarker;
        const char* text;
        bool current;
    };
    const Case cases[] {
        { "exact", true, "2.1", true },
        { "line end", true, "2.1\n", true },
        { "spaces", true, " 2.1 ", true },
        { "older release", true, "2.0", false },
        { "longer number", true, "2.10", false },
        { "empty", true, "", false },
        { "missing", false, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedTempHome home;
        const auto folder = home.stemsFolder();
        requireFolder (folder);
        if (c.writeMarker)
        {
            ASSERT_TRUE (folder.getChildFile (".ostrel_stems_version").replaceWithText (c.text, false, false, nullptr));
        }

        const auto factoryStem = folder.getChildFile ("05 CS-80 Brass Swell (Dm).wav");
        const auto userWav = folder.getChildFile ("My Field Recording.wav");
        const auto nestedWav = folder.getChildFile ("Takes").getChildFile ("take 1.wav");
        const auto otherFile = folder.getChildFile ("notes.txt");
        for (const auto& f : { factoryStem, userWav, nestedWav, otherFile })
            writeBytes (f, 9000);
        // A stem another instance wrote after this check began is already of the current release.
        const auto newerStem = folder.getChildFile ("12 Wooden Marimba Grid (Dm).wav");
        writeBytes (newerStem, 9000);
        ASSERT_TRUE (newerStem.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (5)));

        EXPECT_EQ (ostrel::getFactoryStemsFolder(), folder);

        EXPECT_EQ (factoryStem.existsAsFile(), c.current);
        EXPECT_TRUE (newerStem.existsAsFile());
        EXPECT_TRUE (userWav.existsAsFile());
        EXPECT_TRUE (nestedWav.existsAsFile());
        EXPECT_TRUE (otherFile.existsAsFile());
        if (! c.current)
        {
            EXPECT_EQ (folder.getChildFile (".ostrel_stems_version").loadFileAsString(), juce::String ("2.1"));
        }
    }
}

TEST (FactoryStemFiles, FilesOfAtMost8192BytesAreSynthesizedAgain)
{
    ScopedTempHome home;
    const auto folder = ostrel::getFactoryStemsFolder();
    const auto foley = folder.getChildFile ("15 Dusty Foley & Tape Clicks.wav");
    const auto rain = folder.getChildFile ("16 Rain & Vinyl Air.wav");
    writeBytes (foley, 8192);
    writeBytes (rain, 8193);

    EXPECT_EQ (ostrel::getFactoryStemFile (14), foley);
    EXPECT_EQ (ostrel::getFactoryStemFile (15), rain);

    EXPECT_GT (foley.getSize(), 384000 * 6); // a real stem now
    EXPECT_EQ (rain.getSize(), 8193);        // kept as the user left it
}

TEST (FactoryStemFiles, IndicesOutsideTheTableMeanThePad)
{
    ScopedTempHome home;
    const auto pad = ostrel::getFactoryStemFile (16);
    EXPECT_EQ (pad.getFileName(), juce::String ("01 Warm Analog Pad (Dm).wav"));
    ASSERT_TRUE (pad.existsAsFile());
    EXPECT_GT (pad.getSize(), 8192);

    // Later requests reuse the file instead of writing it again.
    const auto written = pad.getLastModificationTime();
    EXPECT_TRUE (pad.setLastModificationTime (written - juce::RelativeTime::hours (1)));
    const auto before = pad.getLastModificationTime();
    EXPECT_EQ (ostrel::getFactoryStemFile (-1), pad);
    EXPECT_EQ (ostrel::getFactoryStemFile (0), pad);
    EXPECT_EQ (pad.getLastModificationTime(), before);

    // The other stems are left alone until asked for.
    EXPECT_EQ (home.stemsFolder().findChildFiles (juce::File::findFiles, false, "*.wav").size(), 1);
}

// With a marker that cannot be written, stale stems are removed once; later requests keep what was made.
TEST (FactoryStemFiles, UnwritableMarkerDoesNotDeleteStemsOnEveryRequest)
{
    ScopedTempHome home;
    const auto folder = home.stemsFolder();
    const auto markerPath = folder.getChildFile (".ostrel_stems_version");
    writeBytes (markerPath.getChildFile ("blocker"), 10); // a folder where the marker should be
    const auto staleStem = folder.getChildFile ("16 Rain & Vinyl Air.wav");
    writeBytes (staleStem, 9000);

    const auto rain = ostrel::getFactoryStemFile (15);
    ASSERT_TRUE (rain.existsAsFile());
    EXPECT_GT (rain.getSize(), 480000 * 6); // the stale file was replaced by a synthesized one

    // Mark the file so that a deletion and re-synthesis would show.
    writeBytes (rain, 9001);
    for (int i = 0; i < 3; ++i)
    {
        ostrel::getFactoryStemFile (15);
        ostrel::getFactoryStemFile (14);
    }
    EXPECT_EQ (rain.getSize(), 9001);
    EXPECT_TRUE (markerPath.isDirectory());
}

// Temporary files of a write that died are cleaned up; one that is still being written is not touched.
TEST (FactoryStemFiles, AbandonedPartialFilesAreRemovedAndNeverUsed)
{
    ScopedTempHome home;
    const auto folder = ostrel::getFactoryStemsFolder();
    const auto abandoned = folder.getChildFile (".16 Rain & Vinyl Air.wav.0badf00d.partial");
    const auto live = folder.getChildFile (".16 Rain & Vinyl Air.wav.5eed.partial");
    writeBytes (abandoned, 20000); // an hour old
    writeBytes (live, 20000);
    ASSERT_TRUE (live.setLastModificationTime (juce::Time::getCurrentTime()));

    const auto rain = ostrel::getFactoryStemFile (15);
    EXPECT_TRUE (rain.existsAsFile());
    EXPECT_FALSE (abandoned.exists());
    EXPECT_TRUE (live.exists());
    EXPECT_EQ (countPartials (folder), 1);
}

// The stem's own name only ever holds a complete file: a reader polling during writes never sees it short.
TEST (FactoryStemFiles, StemAppearsOnlyWhenComplete)
{
    ScopedTempHome home;
    const auto folder = home.stemsFolder();
    requireFolder (folder);
    const auto target = folder.getChildFile ("07 Glass Harmonics (F).wav");

    juce::AudioBuffer<float> source (2, 480000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, 0.5f * (float) std::sin (0.01 * i + ch));

    // The writer waits (boundedly) after each round until the watcher has seen the finished file, so every
    // round is observed at least once whatever the scheduling.
    std::atomic<bool> done { false };
    std::atomic<int> written { 0 }, acknowledged { 0 };
    std::thread writer ([&]
    {
        for (int round = 0; round < 4; ++round)
        {
            target.deleteFile();
            juce::AudioBuffer<float> copy (source);
            ostrel::writeSynthesizedStem (target, copy, 48000.0);
            written = round + 1;
            for (int wait = 0; wait < 1000 && acknowledged.load() < round + 1; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        done = true;
    });

    std::set<juce::int64> seenSizes;
    while (! done)
    {
        const int round = written.load();
        if (const auto size = target.getSize(); size > 0)
        {
            seenSizes.insert (size);
            acknowledged = round;
        }
    }
    writer.join();

    ASSERT_TRUE (target.existsAsFile());
    EXPECT_FALSE (seenSizes.empty());
    for (const auto size : seenSizes)
        EXPECT_EQ (size, target.getSize());
    EXPECT_EQ (countPartials (folder), 0);

    // A folder that does not exist cannot be written to: nothing appears, nothing is left behind.
    const auto nowhere = folder.getChildFile ("missing").getChildFile ("stem.wav");
    juce::AudioBuffer<float> copy (source);
    ostrel::writeSynthesizedStem (nowhere, copy, 48000.0);
    EXPECT_FALSE (nowhere.exists());
}

TEST (FactoryStemFiles, FinishingFadesAndSoftLimit)
{
    // Long buffer: 1920-sample fade-in, 12000-sample fade-out to an exact 0.
    const int n = 384000;
    juce::AudioBuffer<float> buffer (2, n);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch == 0 ? 0.5f : -0.5f, n);
    ostrel::finishSynthesizedStem (buffer);

    struct Point
    {
        int sample;
        float gain;
    };
    const Point points[] {
        { 0, 0.0f }, { 960, 0.5f }, { 1919, 1919.0f / 1920.0f }, { 1920, 1.0f }, { n - 12001, 1.0f },
        { n - 12000, 11999.0f / 12000.0f }, { n - 6000, 5999.0f / 12000.0f }, { n - 1, 0.0f },
    };
    for (const auto& p : points)
    {
        EXPECT_FLOAT_EQ (buffer.getSample (0, p.sample), 0.5f * p.gain) << p.sample;
        EXPECT_FLOAT_EQ (buffer.getSample (1, p.sample), -0.5f * p.gain) << p.sample;
    }

    // Short buffer: the fades shrink to a quarter and a third of its length.
    juce::AudioBuffer<float> shortBuffer (1, 12);
    juce::FloatVectorOperations::fill (shortBuffer.getWritePointer (0), 0.8f, 12);
    ostrel::finishSynthesizedStem (shortBuffer);
    const float expectedShort[12] { 0.0f, 0.8f / 3.0f, 1.6f / 3.0f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f,
                                    0.8f * 0.75f, 0.8f * 0.5f, 0.8f * 0.25f, 0.0f };
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ (shortBuffer.getSample (0, i), expectedShort[i]) << i;

    // Soft limit above 0.88 in magnitude, never beyond 0.98; smaller values pass unchanged.
    const float inputs[] { 0.5f, 0.88f, 0.9f, 1.2f, 3.0f, 100.0f, -0.7f, -0.95f, -40.0f };
    juce::AudioBuffer<float> loud (1, 20000);
    loud.clear();
    for (size_t k = 0; k < std::size (inputs); ++k)
        loud.setSample (0, 4000 + (int) k, inputs[k]);
    ostrel::finishSynthesizedStem (loud);
    for (size_t k = 0; k < std::size (inputs); ++k)
    {
        const float x = inputs[k];
        const float expected = x > 0.88f ? 0.88f + 0.1f * std::tanh (4.0f * (x - 0.88f))
                             : x < -0.88f ? -0.88f + 0.1f * std::tanh (4.0f * (x + 0.88f))
                                          : x;
        const float y = loud.getSample (0, 4000 + (int) k);
        EXPECT_FLOAT_EQ (y, expected) << x;
        EXPECT_LE (std::abs (y), 0.98f);
    }
}
