#include "processor/factory/FactoryStemFiles.h"

#include "processor/CreateFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace ostrel
{
namespace
{
const std::array<FactoryStemInfo, numFactoryStems> factoryStems { {
    { "01 Warm Analog Pad (Dm).wav", 504000, fillWarmAnalogPad, renderWarmAnalogPad },
    { "02 Felt Upright Piano (Cm).wav", 480000, fillFeltUprightPiano, renderFeltUprightPiano },
    { "03 Vocal Formant Choir (Em).wav", 504000, fillVocalFormantChoir, renderVocalFormantChoir },
    { "04 Plucked Harp Arpeggio (G).wav", 460800, fillPluckedHarpArpeggio, renderPluckedHarpArpeggio },
    { "05 CS-80 Brass Swell (Dm).wav", 480000, fillBrassSwell, renderBrassSwell },
    { "06 Bowed Tape Cello (A5).wav", 480000, fillBowedTapeCello, renderBowedTapeCello },
    { "07 Glass Harmonics (F).wav", 480000, fillGlassHarmonics, renderGlassHarmonics },
    { "08 Prepared Piano Impacts (F#m).wav", 460800, fillPreparedPianoImpacts, renderPreparedPianoImpacts },
    { "09 Modal Vibraphone Bells (Am).wav", 460800, fillModalVibraphoneBells, renderModalVibraphoneBells },
    { "10 Bowed Metal Resonance.wav", 480000, fillBowedMetalResonance, renderBowedMetalResonance },
    { "11 Modular & Shortwave Blips (F#).wav", 460800, fillModularShortwaveBlips, renderModularShortwaveBlips },
    { "12 Wooden Marimba Grid (Dm).wav", 384000, fillWoodenMarimbaGrid, renderWoodenMarimbaGrid },
    { "13 Muted Synth Pluck Arp (Am).wav", 384000, fillMutedSynthPluckArp, renderMutedSynthPluckArp },
    { "14 Syncopated Chord Stabs (Cm).wav", 384000, fillSyncopatedChordStabs, renderSyncopatedChordStabs },
    { "15 Dusty Foley & Tape Clicks.wav", 384000, fillDustyFoleyTapeClicks, renderDustyFoleyTapeClicks },
    { "16 Rain & Vinyl Air.wav", 480000, fillRainVinylAir, renderRainVinylAir },
} };

constexpr double stemSampleRate = 48000.0;

// Folder checks of this process are serialized; folders listed here were refreshed in this process although
// their marker could not be written, so their stems are not deleted again on every request.
std::mutex folderMutex;
juce::StringArray foldersRefreshedWithoutMarker;

bool markerIsCurrent (const juce::File& folder)
{
    return folder.getChildFile (factoryStemsMarkerName).loadFileAsString().trim() == factoryStemsVersion;
}

// Temporary files of an interrupted write: hidden, never "*.wav", named after their stem.
juce::String partialWildcard (const juce::String& stemName) { return "." + stemName + ".*.partial"; }

void removeAbandonedPartials (const juce::File& folder, const juce::String& stemName)
{
    // A live writer finishes in seconds; anything this old was left behind by a process that died.
    const auto cutoff = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, partialWildcard (stemName)))
        if (f.getLastModificationTime() < cutoff)
            f.deleteFile();
}

bool needsSynthesis (const juce::File& file)
{
    return ! file.existsAsFile() || file.getSize() <= minimumValidStemBytes;
}

// Synthesis is skipped where its result could not be stored: no folder, or a folder in the file's place.
bool canBeWritten (const juce::File& file)
{
    return file.getParentDirectory().isDirectory() && ! file.isDirectory();
}

int normalizedStemIndex (int index) noexcept { return index >= 1 && index < numFactoryStems ? index : 0; }
} // namespace

const FactoryStemInfo& getFactoryStemInfo (int index) noexcept
{
    return factoryStems[(size_t) normalizedStemIndex (index)];
}

juce::File factoryStemsFolderPath()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Ostrel")
        .getChildFile ("Silt Harbor")
        .getChildFile ("Factory Stems");
}

bool isFactoryStemFile (const juce::File& file)
{
    if (file.getParentDirectory() != factoryStemsFolderPath())
        return false;
    for (const auto& stem : factoryStems)
        if (file.getFileName() == stem.fileName)
            return true;
    return false;
}

juce::File getFactoryStemsFolder()
{
    const auto folder = factoryStemsFolderPath();
    createFolder (folder);

    const std::lock_guard<std::mutex> lock (folderMutex);
    const auto checked = juce::Time::getCurrentTime();
    if (markerIsCurrent (folder) || foldersRefreshedWithoutMarker.contains (folder.getFullPathName()))
        return folder;

    // Only the product's own stems are replaced; other audio the user keeps here stays. A stem written after
    // the check began comes from another instance that has just refreshed the folder, and is kept (a time
    // far ahead of the clock is not trusted for that).
    for (const auto& stem : factoryStems)
    {
        const auto file = folder.getChildFile (stem.fileName);
        const auto written = file.getLastModificationTime();
        const bool justWritten = written >= checked && written < checked + juce::RelativeTime::minutes (10);
        if (file.existsAsFile() && ! justWritten)
            file.deleteFile();
        removeAbandonedPartials (folder, stem.fileName);
    }

    const auto marker = folder.getChildFile (factoryStemsMarkerName);
    if (! marker.replaceWithText (factoryStemsVersion, false, false, nullptr) || ! markerIsCurrent (folder))
        foldersRefreshedWithoutMarker.add (folder.getFullPathName());

    return folder;
}

juce::File getFactoryStemFile (int index)
{
    const auto folder = getFactoryStemsFolder();
    const auto& stem = getFactoryStemInfo (index);
    const auto file = folder.getChildFile (stem.fileName);

    if (needsSynthesis (file) && canBeWritten (file))
    {
        removeAbandonedPartials (folder, stem.fileName);
        stem.render (file);
    }

    return file;
}

void prepareFactoryStemFiles (const std::vector<int>& indices)
{
    const auto folder = getFactoryStemsFolder();

    std::vector<int> missing;
    for (const int index : indices)
    {
        const int stem = normalizedStemIndex (index);
        const auto file = folder.getChildFile (factoryStems[(size_t) stem].fileName);
        if (std::find (missing.begin(), missing.end(), stem) == missing.end() && needsSynthesis (file)
            && canBeWritten (file))
            missing.push_back (stem);
    }

    // Each synthesizer owns its buffer, generator and file, so running them side by side changes no byte.
    std::atomic<size_t> next { 0 };
    auto work = [&]
    {
        for (size_t k = next++; k < missing.size(); k = next++)
        {
            const auto& stem = factoryStems[(size_t) missing[k]];
            removeAbandonedPartials (folder, stem.fileName);
            stem.render (folder.getChildFile (stem.fileName));
        }
    };

    const size_t threads = std::min<size_t> (missing.size(), std::max (1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i)
    {
        try
        {
            helpers.emplace_back (work);
        }
        catch (...)
        {
            break; // no more threads: the calling thread does the rest
        }
    }

    work();
    for (auto& t : helpers)
        t.join();
}

//==============================================================================
void finishSynthesizedStem (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int fadeIn = std::min (n / 4, 1920);
    const int fadeOut = std::min (n / 3, 12000);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int j = 0; j < n; ++j)
        {
            float gain = j < fadeIn ? (float) j / (float) fadeIn : 1.0f;
            if (j >= n - fadeOut)
                gain *= (float) (n - j - 1) / (float) fadeOut;

            float x = gain * data[j];
            if (x > 0.88f)
                x = 0.88f + 0.1f * std::tanh (4.0f * (x - 0.88f));
            else if (x < -0.88f)
                x = -0.88f + 0.1f * std::tanh (4.0f * (x + 0.88f));
            data[j] = x;
        }
    }
}

void writeSynthesizedStem (const juce::File& file, juce::AudioBuffer<float>& buffer, double sampleRate)
{
    finishSynthesizedStem (buffer);

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // Written beside the target and moved over it only when complete: an interrupted write leaves a hidden
    // partial file, never a short stem under the real name.
    const auto partial = file.getSiblingFile ("." + file.getFileName() + "."
                                              + juce::String::toHexString (juce::Random().nextInt64()) + ".partial");
    juce::TemporaryFile temp (file, partial);

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 32768);
        if (! stream->openedOk())
            return;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 24, {}, 0));
        if (writer == nullptr)
            return;
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return;
    } // the writer closes the file here

    // A full disk can cut the data short without an error on the way; only a complete file replaces the stem.
    const juce::int64 dataBytes = (juce::int64) n * channels * 3;
    if (temp.getFile().getSize() < dataBytes + 44)
        return;

    temp.getFile().replaceFileIn (file);
}

void renderSynthesizedStem (const juce::File& file, int numSamples, FactoryStemFill fill)
{
    // Running out of memory for the buffer means this stem is not produced; callers see a missing file.
    try
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        fill (buffer);
        writeSynthesizedStem (file, buffer, stemSampleRate);
    }
    catch (...)
    {
    }
}

juce::AudioBuffer<float> synthesizeFactoryStem (int index)
{
    const auto& stem = getFactoryStemInfo (index);
    juce::AudioBuffer<float> buffer (2, stem.numSamples);
    buffer.clear();
    stem.fill (buffer);
    finishSynthesizedStem (buffer);
    return buffer;
}
} // namespace ostrel
