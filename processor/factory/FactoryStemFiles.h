#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace ostrel
{
constexpr int numFactoryStems = 16;

// Version of the synthesized stem set; a folder whose marker reads otherwise is refreshed.
inline constexpr const char* factoryStemsVersion = "2.1";
inline constexpr const char* factoryStemsMarkerName = ".ostrel_stems_version";

// A file no larger than this is treated as missing or truncated and synthesized again.
constexpr juce::int64 minimumValidStemBytes = 8192;

// A synthesizer's sound: adds its stem into a cleared stereo buffer of the stem's length.
using FactoryStemFill = void (*) (juce::AudioBuffer<float>& buffer);
// A synthesizer: renders its stem into the given file.
using FactoryStemRenderer = void (*) (const juce::File& file);

struct FactoryStemInfo
{
    const char* fileName;
    int numSamples;
    FactoryStemFill fill;
    FactoryStemRenderer render;
};

// Row of the stem table; any index outside 1..15 gives stem 0.
const FactoryStemInfo& getFactoryStemInfo (int index) noexcept;

// Where the stems live: user music / "Ostrel" / "Silt Harbor" / "Factory Stems"; neither created nor checked.
juce::File factoryStemsFolderPath();

// Whether the file is one of the factory stems in that folder (by its place and name only).
bool isFactoryStemFile (const juce::File& file);

// The folder the stems live in (factoryStemsFolderPath). Created if missing;
// when its version marker is not current, the factory stem files in it are deleted and the marker rewritten.
juce::File getFactoryStemsFolder();

// The file of factory stem `index`, synthesized first when missing or too small. The file may not exist
// afterwards (an unwritable folder); callers check.
juce::File getFactoryStemFile (int index);

// Makes sure the files of all the given stems exist, synthesizing the missing ones on parallel threads. Each
// file is identical to what a serial synthesis writes.
void prepareFactoryStemFiles (const std::vector<int>& indices);

// Applies the finishing fades and the soft limit to the buffer in place, then writes it as a stereo 24-bit WAV
// file. The file is written under a temporary name and moved into place only when complete.
void writeSynthesizedStem (const juce::File& file, juce::AudioBuffer<float>& buffer, double sampleRate);

// The stem's sound in a fresh buffer, finished as it is written (no file involved).
juce::AudioBuffer<float> synthesizeFactoryStem (int index);

// Fills a fresh cleared stereo buffer of numSamples with `fill` and writes it to the file at 48 kHz.
void renderSynthesizedStem (const juce::File& file, int numSamples, FactoryStemFill fill);

// The finishing step alone (fade-in of up to 40 ms, fade-out of up to 250 ms to an exact 0, soft limit at 0.88
// that never exceeds 0.98).
void finishSynthesizedStem (juce::AudioBuffer<float>& buffer) noexcept;

//==============================================================================
// The sixteen synthesizers' sounds.
void fillWarmAnalogPad (juce::AudioBuffer<float>& buffer);
void fillVocalFormantChoir (juce::AudioBuffer<float>& buffer);
void fillBrassSwell (juce::AudioBuffer<float>& buffer);
void fillBowedTapeCello (juce::AudioBuffer<float>& buffer);
void fillBowedMetalResonance (juce::AudioBuffer<float>& buffer);

void fillFeltUprightPiano (juce::AudioBuffer<float>& buffer);
void fillPluckedHarpArpeggio (juce::AudioBuffer<float>& buffer);
void fillGlassHarmonics (juce::AudioBuffer<float>& buffer);
void fillPreparedPianoImpacts (juce::AudioBuffer<float>& buffer);
void fillModalVibraphoneBells (juce::AudioBuffer<float>& buffer);

void fillWoodenMarimbaGrid (juce::AudioBuffer<float>& buffer);
void fillMutedSynthPluckArp (juce::AudioBuffer<float>& buffer);
void fillSyncopatedChordStabs (juce::AudioBuffer<float>& buffer);

void fillModularShortwaveBlips (juce::AudioBuffer<float>& buffer);
void fillDustyFoleyTapeClicks (juce::AudioBuffer<float>& buffer);
void fillRainVinylAir (juce::AudioBuffer<float>& buffer);

// The sixteen synthesizers.
void renderWarmAnalogPad (const juce::File& file);
void renderVocalFormantChoir (const juce::File& file);
void renderBrassSwell (const juce::File& file);
void renderBowedTapeCello (const juce::File& file);
void renderBowedMetalResonance (const juce::File& file);

void renderFeltUprightPiano (const juce::File& file);
void renderPluckedHarpArpeggio (const juce::File& file);
void renderGlassHarmonics (const juce::File& file);
void renderPreparedPianoImpacts (const juce::File& file);
void renderModalVibraphoneBells (const juce::File& file);

void renderWoodenMarimbaGrid (const juce::File& file);
void renderMutedSynthPluckArp (const juce::File& file);
void renderSyncopatedChordStabs (const juce::File& file);

void renderModularShortwaveBlips (const juce::File& file);
void renderDustyFoleyTapeClicks (const juce::File& file);
void renderRainVinylAir (const juce::File& file);
} // namespace ostrel
