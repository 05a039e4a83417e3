// The factory snapshots' master settings and the starter session: which stems it plays and their hand-set values.
#include "processor/factory/FactoryPresets.h"

#include "engine/StemSlot.h"
#include "processor/factory/FactoryStemFiles.h"

namespace ostrel
{
// Rows follow the member order of FactoryPresetInfo, so "Glacial Horizon" reads as category 0, 68
// bpm, 440 Hz, volume 0.85 and F major. A surplus row does not compile, but a missing one would
// leave a zeroed entry with a null name.
const std::array<FactoryPresetInfo, numFactoryPresets> factoryPresets { {
    { "Cathedral Choir Cloud", 0, 76.0f, 440.0f, 0.85f, 4, true },
    { "Midnight Felt & Rain", 0, 72.0f, 440.0f, 0.86f, 0, false },
    { "Glacial Horizon", 0, 68.0f, 440.0f, 0.85f, 5, false },
    { "Blade Runner Brass", 0, 80.0f, 440.0f, 0.84f, 2, true },
    { "Suspended Memory", 0, 74.0f, 440.0f, 0.85f, 7, false },
    { "Deep Ocean Submersion", 0, 64.0f, 440.0f, 0.86f, 2, true },
    { "432 Hz Sanctuary", 0, 70.0f, 432.0f, 0.85f, 9, true },
    { "Reverse Crystal Lattice", 1, 88.0f, 440.0f, 0.85f, 6, true },
    { "Disintegrating 16mm Reel", 1, 78.0f, 440.0f, 0.85f, 2, true },
    { "Metallic Pendulum", 1, 84.0f, 440.0f, 0.84f, 9, true },
    { "Micro-Glitch Specimen", 1, 116.0f, 440.0f, 0.84f, 6, true },
    { "Ghost Radio Transmission", 1, 82.0f, 440.0f, 0.85f, 4, true },
    { "Berlin School Sequencer", 2, 118.0f, 440.0f, 0.85f, 2, true },
    { "Polyrhythmic Kalimba", 2, 114.0f, 440.0f, 0.85f, 2, true },
    { "Hypnotic Sidechain Cloud", 2, 122.0f, 440.0f, 0.85f, 0, true },
    { "Chopper Pulse Engine", 2, 124.0f, 440.0f, 0.84f, 9, true },
    { "Syncopated Pluck Matrix", 2, 110.0f, 440.0f, 0.85f, 7, false },
    { "Cinematic Tension Ostinato", 2, 128.0f, 440.0f, 0.85f, 6, true },
} };

const std::array<const char*, 3> factoryPresetCategoryNames { "Ambient & Cinematic", "Experimental & Textural",
                                                              "Rhythmic & Pulsing" };

namespace
{
// Zero-based rows of the stem table, so 6 is the file whose name starts with "07". The order sets
// the list positions that starterValues and applyStarterValues use.
constexpr int starterStems[4] { 0, 6, 5, 15 };

// Hand-set values of the starter session, by list position.
struct StarterValues
{
    float volume;
    int targetKey;
    float scatter;
    float autoPan; // below 0: unchanged
    float stereoSpread;
};
constexpr StarterValues starterValues[4] {
    { 0.76f, 2, 0.35f, -1.0f, 0.35f },
    { 0.68f, 2, 0.5f, 0.45f, 0.5f },
    { 0.72f, 2, 0.25f, -1.0f, 0.3f },
    { 0.4f, -1, 0.4f, 0.35f, 0.45f },
};
} // namespace

void applyStarterValues (StemSlot& stem, int position)
{
    if (position < 0 || position >= (int) std::size (starterValues))
        return;

    const auto& v = starterValues[position];
    stem.volume.store (v.volume);
    stem.targetKey.store (v.targetKey);
    stem.scatter.store (v.scatter);
    // Zero is a real value and gets written; only the negative entries at positions 0 and 2 keep
    // the stem's current autoPan.
    if (v.autoPan >= 0.0f)
        stem.autoPan.store (v.autoPan);
    stem.stereoSpread.store (v.stereoSpread);

    // Only the slots named here are set. Position 3 takes the default branch and gets no effect
    // from this function.
    switch (position)
    {
        case 0:
            stem.setFxSlot (1, FxType::Blossom, 0.28f);
            break;
        case 1:
            stem.setFxSlot (3, FxType::Drift, 0.3f);
            stem.setFxSlot (1, FxType::Blossom, 0.32f);
            break;
        case 2:
            stem.setFxSlot (0, FxType::Noir, 0.3f);
            stem.setFxSlot (2, FxType::Mist, 0.25f);
            break;
        default:
            break;
    }
}

juce::Array<juce::File> getStarterStemFiles()
{
    // Done first so that missing stems are synthesized in parallel; the loop below would otherwise
    // render them one after another.
    prepareFactoryStemFiles ({ std::begin (starterStems), std::end (starterStems) });

    juce::Array<juce::File> files;
    for (const int stem : starterStems)
    {
        const auto file = getFactoryStemFile (stem);
        // Later files move up when one is left out, so an index in the result equals the starter
        // position only when all four files exist.
        if (file.existsAsFile())
            files.add (file);
    }
    return files;
}
} // namespace ostrel
