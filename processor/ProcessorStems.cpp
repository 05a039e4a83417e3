#include "processor/PluginProcessor.h"

#include "engine/ModuleClipboard.h"
#include "processor/SpinFlag.h"
#include "processor/factory/FactoryStemKeys.h"

#include <cmath>

using ostrel::StemSlot;
using ostrel::StemListSnapshot;

namespace
{
constexpr double maxStemSeconds = 1500.0;

// A stem of a decoded file. A factory stem takes its key analysis from the factory stems' cache when that holds
// this file, and leaves its analysis there otherwise; other files are analysed.
std::shared_ptr<StemSlot> makeStem (const juce::File& file, std::shared_ptr<juce::AudioBuffer<float>> sample,
                                    double fileRate, int id)
{
    const ostrel::FactoryStemKeyLookup keys (file, *sample, fileRate);
    auto stem = std::make_shared<StemSlot> (file, std::move (sample), fileRate, id, keys.cachedKey());
    if (keys.cachedKey() == nullptr)
        keys.store (stem->detectedKey);
    return stem;
}

// Frames a compressed file is read in once its full-length read has failed: one MP3 frame of the low sample
// rates, so at most that much decoded audio is lost at the end.
constexpr int decoderStepFrames = 576;

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format.startsWith ("WAV") || format.startsWith ("AIFF");
}

// A header can claim any length. Uncompressed data must fit in the file; a compressed stream is allowed a
// generous ratio to its file size. Anything else is a truncated or hostile file.
bool lengthFitsFile (const juce::AudioFormatReader& reader, juce::int64 frames, juce::int64 fileSize)
{
    const auto channels = (juce::int64) reader.numChannels;

    if (isUncompressed (reader))
    {
        const juce::int64 bytesPerFrame = channels * std::max (1, (int) reader.bitsPerSample / 8);
        return frames <= fileSize / bytesPerFrame;
    }

    return frames * channels <= fileSize * 128;
}

// Float files can hold NaN or infinite samples; a stem plays them as silence, since one of them would pass
// through every filter, effect and the master chain of the render path.
void silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }
}
} // namespace

int OstrelAudioProcessor::readUntilDecoderStops (const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    // A fresh reader read front to back, never seeking: seeking in a file whose length was misreported lands in
    // the wrong place.
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return 0;

    const int frames = buffer.getNumSamples();
    const bool stereo = buffer.getNumChannels() > 1;
    int decoded = 0;
    while (decoded < frames)
    {
        const int n = std::min (decoderStepFrames, frames - decoded);
        if (! reader->read (&buffer, decoded, n, decoded, true, stereo))
            break;
        decoded += n;
    }
    return decoded;
}

bool OstrelAudioProcessor::decodeStemFile (const juce::File& file, std::shared_ptr<juce::AudioBuffer<float>>& sample,
                                           double& fileRate)
{
    if (! file.existsAsFile())
        return false;

    // A reader that throws (a hostile header can make a codec misbehave) or a buffer too large to
    // allocate is a failed load, never an escaped exception.
    try
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
        if (reader == nullptr)
            return false;

        const double rate = reader->sampleRate;
        const juce::int64 length = reader->lengthInSamples;
        // Rates outside what audio hardware runs at come from broken headers.
        if (length <= 0 || ! std::isfinite (rate) || rate < 1.0 || rate > 768000.0 || reader->numChannels < 1)
            return false;

        const double maxFrames = std::min (rate * maxStemSeconds, (double) std::numeric_limits<int>::max());
        const juce::int64 frames64 = std::min (length, (juce::int64) maxFrames);
        if (frames64 <= 0 || ! lengthFitsFile (*reader, frames64, file.getSize()))
            return false;

        const int frames = (int) frames64;
        const int channels = (int) juce::jlimit (1u, 2u, reader->numChannels);

        auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
        if (! reader->read (buffer.get(), 0, frames, 0, true, channels > 1))
        {
            // A decoder may stop before the length its reader reported (JUCE 7.0.5's MP3 reader reports twice the
            // length of MPEG-2 and 2.5 files, 8 to 24 kHz); what it decoded is kept, as any player would.
            // Uncompressed data was checked against the file size above, so a failed read there is a failed load.
            const int decoded = isUncompressed (*reader) ? 0 : readUntilDecoderStops (file, *buffer);
            if (decoded <= 0)
                return false;
            buffer->setSize (channels, decoded, true, false, false);
        }
        silenceNonFiniteSamples (*buffer);

        sample = std::move (buffer);
        fileRate = rate;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

template <typename Undo>
bool OstrelAudioProcessor::publishOrUndo (Undo&& undo)
{
    try
    {
        publishStemsSnapshot();
        return true;
    }
    catch (const std::exception&)
    {
        undo();
        return false;
    }
}

bool OstrelAudioProcessor::addStemFromFile (const juce::File& file)
{
    return addStem (file, {});
}

bool OstrelAudioProcessor::addStem (const juce::File& file, const juce::ValueTree& stemState)
{
    if (getNumStems() >= maxStemsPerSession)
        return false;

    std::shared_ptr<juce::AudioBuffer<float>> sample;
    double fileRate = 0.0;
    if (! decodeStemFile (file, sample, fileRate))
        return false;

    // Building and preparing a stem allocates a few megabytes; when memory runs out the add fails and the list
    // stays as it was.
    try
    {
        const int id = nextStemId;
        auto stem = makeStem (file, std::move (sample), fileRate, id);
        stem->prepare (sampleRate, blockSize);
        // Settled before the audio thread can see the stem: it never plays a half-applied tree.
        stem->readState (stemState);

        const juce::ScopedLock sl (stemsLock);
        if ((int) stems.size() >= maxStemsPerSession)
            return false;
        stems.push_back (std::move (stem));
        if (! publishOrUndo ([this] { stems.pop_back(); }))
            return false;
        nextStemId = id + 1;
        selectedStemIndex.store ((int) stems.size() - 1);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool OstrelAudioProcessor::replaceStemFile (int index, const juce::File& file)
{
    std::shared_ptr<juce::AudioBuffer<float>> sample;
    double fileRate = 0.0;
    if (! decodeStemFile (file, sample, fileRate))
        return false;

    const juce::ScopedLock sl (stemsLock);
    if (index < 0 || index >= (int) stems.size() || stems[(size_t) index] == nullptr)
        return false;

    try
    {
        auto& old = *stems[(size_t) index];
        const auto rack = old.writeTrackModulesClip();
        const bool wasMuted = old.muted.load();
        const bool wasSoloed = old.soloed.load();
        const auto name = old.getCustomName();

        auto stem = makeStem (file, std::move (sample), fileRate, old.stemId);
        stem->prepare (sampleRate, blockSize);
        stem->readTrackModulesClip (rack);
        stem->muted.store (wasMuted);
        stem->soloed.store (wasSoloed);
        if (name.isNotEmpty())
            stem->setCustomName (name);

        std::swap (stems[(size_t) index], stem);
        return publishOrUndo ([&] { std::swap (stems[(size_t) index], stem); });
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool OstrelAudioProcessor::duplicateStem (int index)
{
    const juce::ScopedLock sl (stemsLock);
    if (index < 0 || index >= (int) stems.size() || stems[(size_t) index] == nullptr
        || (int) stems.size() >= maxStemsPerSession)
        return false;

    try
    {
        const auto& source = *stems[(size_t) index];
        const int id = nextStemId;
        auto copy = std::make_shared<StemSlot> (source.sourceFile, source.sampleBuffer, source.fileSampleRate, id);
        copy->prepare (sampleRate, blockSize);
        copy->readState (source.writeState());

        const auto name = source.getCustomName();
        if (name.isNotEmpty())
            copy->setCustomName (name + " Copy");

        stems.insert (stems.begin() + index + 1, std::move (copy));
        if (! publishOrUndo ([&] { stems.erase (stems.begin() + index + 1); }))
            return false;
        nextStemId = id + 1;
        midiEngine.remapStemIndicesForInsert (index + 1);
        selectedStemIndex.store (index + 1);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool OstrelAudioProcessor::moveStem (int fromIndex, int toIndex)
{
    const juce::ScopedLock sl (stemsLock);
    const int n = (int) stems.size();
    if (fromIndex < 0 || fromIndex >= n || toIndex < 0 || toIndex >= n || fromIndex == toIndex)
        return false;

    auto stem = stems[(size_t) fromIndex];
    stems.erase (stems.begin() + fromIndex);
    stems.insert (stems.begin() + toIndex, std::move (stem));

    int s = selectedStemIndex.load();
    if (s == fromIndex)
        s = toIndex;
    else if (fromIndex < toIndex && fromIndex < s && s <= toIndex)
        --s;
    else if (toIndex < fromIndex && toIndex <= s && s < fromIndex)
        ++s;
    selectedStemIndex.store (juce::jlimit (0, n - 1, s));

    midiEngine.remapStemIndices (fromIndex, toIndex);
    publishStemsSnapshot();
    return true;
}

void OstrelAudioProcessor::removeStem (int index)
{
    const juce::ScopedLock sl (stemsLock);
    if (index < 0 || index >= (int) stems.size())
        return;

    stems.erase (stems.begin() + index);
    midiEngine.remapStemIndicesForRemove (index);
    const int remaining = (int) stems.size();
    selectedStemIndex.store (remaining == 0 ? 0 : juce::jlimit (0, remaining - 1, selectedStemIndex.load()));
    publishStemsSnapshot();
}

void OstrelAudioProcessor::clearStems()
{
    const juce::ScopedLock sl (stemsLock);
    stems.clear();
    missingStems.clear();
    stemsOverLimit = 0;
    selectedStemIndex.store (0);
    publishStemsSnapshot();
}

int OstrelAudioProcessor::getNumStems() const
{
    const juce::ScopedLock sl (stemsLock);
    return (int) stems.size();
}

std::shared_ptr<StemSlot> OstrelAudioProcessor::getStem (int index) const
{
    const juce::ScopedLock sl (stemsLock);
    if (index < 0 || index >= (int) stems.size())
        return nullptr;
    return stems[(size_t) index];
}

void OstrelAudioProcessor::setSelectedStem (int index)
{
    int n;
    {
        const juce::ScopedLock sl (stemsLock);
        n = (int) stems.size();
    }
    selectedStemIndex.store (n == 0 || index < 0 ? 0 : std::min (index, n - 1));
}

void OstrelAudioProcessor::publishStemsSnapshot()
{
    releaseRetiredSnapshots();

    // Everything that allocates comes before the flag is taken: a failure throws with the published list and
    // the flag as they were.
    auto snapshot = std::make_shared<StemListSnapshot>();
    snapshot->stems = stems;
    retiredSnapshots.reserve (retiredSnapshots.size() + 1);

    if (! stems.empty())
    {
        double sum[12] {};
        for (const auto& stem : stems)
        {
            if (stem == nullptr)
                continue;
            const double c = stem->detectedKey.confidence;
            for (int k = 0; k < 12; ++k)
                sum[k] += (double) stem->detectedKey.profile[(size_t) k] * (c * c + 0.25);
        }

        const auto key = ostrel::detectKey (sum);
        keyRoot.store (key.root);
        keyMinor.store (key.minor);
    }

    {
        const ostrel::ScopedSpinFlag flag (snapshotFlag);
        if (publishedSnapshot != nullptr)
            retiredSnapshots.push_back (publishedSnapshot);
        publishedSnapshot = std::move (snapshot);
    }

    stemsGeneration.fetch_add (1);
}

void OstrelAudioProcessor::releaseRetiredSnapshots()
{
    // A retired snapshot that only this list holds can be freed here, on the message thread; the
    // audio thread's copy keeps its use count at 2 or more while it still plays it.
    retiredSnapshots.erase (std::remove_if (retiredSnapshots.begin(), retiredSnapshots.end(),
                                            [] (const std::shared_ptr<StemListSnapshot>& s)
                                            { return s == nullptr || s.use_count() < 2; }),
                            retiredSnapshots.end());
}
