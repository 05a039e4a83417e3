// The key analysis of factory stems is kept beside them and counts only for the very file it was computed from.
#include "processor/PluginProcessor.h"
#include "processor/factory/FactoryStemFiles.h"
#include "processor/factory/FactoryStemKeys.h"

#include "FactoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using ostrel::FactoryStemKeyLookup;
using ostrel::KeyDetectionResult;
using ostrel::test::ScopedTempHome;
using ostrel::test::UniqueFolder;

namespace
{
::testing::AssertionResult sameBits (const KeyDetectionResult& a, const KeyDetectionResult& b)
{
    if (a.root != b.root || a.minor != b.minor || std::memcmp (&a.confidence, &b.confidence, sizeof (float)) != 0
        || std::memcmp (a.profile.data(), b.profile.data(), sizeof (a.profile)) != 0)
        return ::testing::AssertionFailure() << "root " << a.root << " vs " << b.root << ", minor " << a.minor << " vs "
                                             << b.minor << ", confidence " << a.confidence << " vs " << b.confidence;
    return ::testing::AssertionSuccess();
}

struct Decoded
{
    std::unique_ptr<juce::AudioBuffer<float>> sample;
    double rate = 0.0;
};

Decoded decode (const juce::File& file)
{
    Decoded d;
    auto reader = ostrel::test::openWav (file);
    if (reader == nullptr)
        return d;
    d.sample = std::make_unique<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (d.sample.get(), 0, d.sample->getNumSamples(), 0, true, true);
    d.rate = reader->sampleRate;
    return d;
}

// An analysis no stem gives, to tell a stored one from a computed one.
KeyDetectionResult unlikelyKey (const KeyDetectionResult& real)
{
    auto key = real;
    key.root = (real.root + 5) % 12;
    key.minor = ! real.minor;
    key.confidence = 0.015625f;
    key.profile[3] = 0.1234567f;
    return key;
}

void store (const juce::File& file, const KeyDetectionResult& key)
{
    const auto d = decode (file);
    ASSERT_NE (d.sample, nullptr);
    FactoryStemKeyLookup (file, *d.sample, d.rate).store (key);
}

std::shared_ptr<ostrel::StemSlot> stemOf (const OstrelAudioProcessor& p, const juce::File& file)
{
    for (int i = 0; i < p.getNumStems(); ++i)
        if (auto stem = p.getStem (i); stem != nullptr && stem->sourceFile == file)
            return stem;
    return nullptr;
}
} // namespace

TEST (FactoryStemKeys, ProcessorKeepsTheAnalysisAndTakesItBackOnlyForTheSameFile)
{
    ScopedTempHome home;
    juce::Array<juce::File> files;
    {
        // The first start analyses snapshot 0's stems and keeps what the analysis gave, bit for bit.
        OstrelAudioProcessor p;
        ASSERT_EQ (p.getNumStems(), 4);
        for (int i = 0; i < 4; ++i)
        {
            const auto stem = p.getStem (i);
            ASSERT_NE (stem, nullptr);
            files.add (stem->sourceFile);
            const auto analysed = ostrel::analyzeStemKey (*stem->sampleBuffer, stem->fileSampleRate);
            EXPECT_TRUE (sameBits (stem->detectedKey, analysed));
            const FactoryStemKeyLookup lookup (stem->sourceFile, *stem->sampleBuffer, stem->fileSampleRate);
            ASSERT_NE (lookup.cachedKey(), nullptr) << stem->sourceFile.getFileName();
            EXPECT_TRUE (sameBits (*lookup.cachedKey(), analysed));
        }
    }

    // A kept analysis is taken instead of analysing: a different one stored for the first file comes back. The
    // second file is changed after its entry was stored (one byte of its audio, the same size): it is analysed.
    const auto before = decode (files[0]);
    ASSERT_NE (before.sample, nullptr);
    const auto stored = unlikelyKey (ostrel::analyzeStemKey (*before.sample, before.rate));
    store (files[0], stored);
    store (files[1], stored);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (files[1].loadFileAsData (bytes));
        static_cast<char*> (bytes.getData())[bytes.getSize() / 2] ^= 0x10;
        ASSERT_TRUE (files[1].replaceWithData (bytes.getData(), bytes.getSize()));
    }
    const auto changed = decode (files[1]);
    ASSERT_NE (changed.sample, nullptr);

    // A user's copy of the first file elsewhere is no factory stem: analysed, and nothing is kept beside it.
    UniqueFolder elsewhere;
    const auto copy = elsewhere.dir.getChildFile (files[0].getFileName());
    ASSERT_TRUE (files[0].copyFileTo (copy));

    OstrelAudioProcessor q;
    ASSERT_TRUE (q.addStemFromFile (copy));
    const auto first = stemOf (q, files[0]), second = stemOf (q, files[1]), user = stemOf (q, copy);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    ASSERT_NE (user, nullptr);
    EXPECT_TRUE (sameBits (first->detectedKey, stored));
    const auto reanalysed = ostrel::analyzeStemKey (*changed.sample, changed.rate);
    EXPECT_TRUE (sameBits (second->detectedKey, reanalysed));
    EXPECT_TRUE (sameBits (user->detectedKey, ostrel::analyzeStemKey (*before.sample, before.rate)));
    EXPECT_FALSE (elsewhere.dir.getChildFile (ostrel::factoryStemKeysName).exists());

    // The changed file's new analysis replaced its entry.
    const FactoryStemKeyLookup lookup (files[1], *changed.sample, changed.rate);
    ASSERT_NE (lookup.cachedKey(), nullptr);
    EXPECT_TRUE (sameBits (*lookup.cachedKey(), reanalysed));
}

TEST (FactoryStemKeys, MalformedEntriesAreIgnored)
{
    ScopedTempHome home;
    const auto file = ostrel::getFactoryStemFile (3);
    const auto d = decode (file);
    ASSERT_NE (d.sample, nullptr);
    KeyDetectionResult key;
    key.root = 7;
    key.minor = false;
    key.confidence = 0.5f;
    FactoryStemKeyLookup (file, *d.sample, d.rate).store (key);
    const auto cache = file.getSiblingFile (ostrel::factoryStemKeysName);
    const auto line = cache.loadFileAsString().trim();
    ASSERT_TRUE (sameBits (*FactoryStemKeyLookup (file, *d.sample, d.rate).cachedKey(), key));

    auto fields = juce::StringArray::fromTokens (line, "\t", "");
    ASSERT_EQ (fields.size(), 7);
    const auto with = [&] (int index, const juce::String& value) {
        auto changed = fields;
        changed.set (index, value);
        return changed.joinIntoString ("\t");
    };
    const juce::String malformed[] {
        with (1, juce::String (file.getSize() + 1)), // another size
        with (2, "0000000000000000"),                // another hash
        with (3, "12"),                              // no pitch class
        with (3, "7x"),
        with (4, "2"),
        with (5, "7fc00000"),                        // NaN confidence
        with (5, "3f800001"),                        // above 1
        with (6, fields[6].upToLastOccurrenceOf (" ", false, false)), // 11 profile values
        with (6, fields[6].replaceSection (0, 8, "7f800000")),        // infinite profile value
        with (6, fields[6].replaceSection (0, 1, "g")),
        line.upToLastOccurrenceOf ("\t", false, false), // a field short
        line + "\textra",
    };
    for (const auto& text : malformed)
    {
        SCOPED_TRACE (text.toStdString());
        ASSERT_TRUE (cache.replaceWithText (text + "\n"));
        EXPECT_EQ (FactoryStemKeyLookup (file, *d.sample, d.rate).cachedKey(), nullptr);
    }
}
