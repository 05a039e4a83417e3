// The stem's control table as the cards read it: one row per control with its default, mapping, label and value
// text, and the module clips' reading of numbers that are not finite.
#include "engine/StemParameters.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace ostrel;

namespace
{
std::shared_ptr<StemSlot> makeStem()
{
    return std::make_shared<StemSlot> (juce::File ("/tmp/table.wav"), test::makeSine (2, 48000, 48000.0, 220.0),
                                       48000.0, 0);
}
} // namespace

TEST (StemParameters, EveryControlHasOneRowOfItsModuleWithItsCardDefault)
{
    std::set<const StemParameter*> rows;
    for (int id = 0; id < numStemControls; ++id)
    {
        const auto& row = stemControlRow (id);
        EXPECT_EQ (row.controlId, id);
        EXPECT_TRUE (row.isControl()) << id;
        rows.insert (&row);

        // The module the rack lists the control under.
        const auto ids = getModuleControlIds (row.module);
        EXPECT_NE (std::find (ids.begin(), ids.end(), id), ids.end()) << id;
    }
    EXPECT_EQ ((int) rows.size(), numStemControls);

    // The cards' defaults in normalized form, and a new stem holds every row's default.
    EXPECT_FLOAT_EQ (stemControlRow (StemControlId::Volume).normalizedDefault(), 0.624f);
    EXPECT_FLOAT_EQ (stemControlRow (StemControlId::InputGain).normalizedDefault(), 0.5f);
    EXPECT_FLOAT_EQ (stemControlRow (StemControlId::Detune).normalizedDefault(), 0.5f);
    EXPECT_FLOAT_EQ (stemControlRow (StemControlId::GrainSpeed).normalizedDefault(), 0.5f);
    const auto stem = makeStem();
    for (const auto& row : stemParameterTable)
    {
        if (row.choice != &StemSlot::rootKey && row.number != &StemSlot::regionStart
            && row.number != &StemSlot::regionEnd) // the constructor sets these from the sample
        {
            EXPECT_EQ (row.load (*stem), row.defaultValue) << (row.key != nullptr ? row.key : "fx slot");
        }
    }

    // Every key names one row; the FX slots have none.
    for (const auto& row : stemParameterTable)
    {
        if (row.key != nullptr)
        {
            EXPECT_EQ (findStemParameter (row.key), &row);
        }
    }
    EXPECT_EQ (findStemParameter ("fxNoir"), nullptr);
}

TEST (StemParameters, LabelsAndValueTexts)
{
    auto stem = makeStem();
    using namespace StemControlId;

    struct Case
    {
        int id;
        float stored;
        const char* text;
    };
    const Case cases[] {
        { GrainAmount, 0.0f, "1" },          { GrainAmount, 1.0f, "24" },
        { InputGain, -0.04f, "0.0dB" },      { InputGain, -9.94f, "-9.9dB" },     { InputGain, 3.5f, "+3.5dB" },
        { InputGain, -12.6f, "-13dB" },      { InputGain, 24.0f, "+24dB" },       { InputGain, 30.0f, "+24dB" },
        { Detune, 12.2f, "+12c" },           { Detune, 0.0f, "0c" },              { Detune, -7.0f, "-7c" },
        { FilterCutoff, 0.0f, "20Hz" },      { FilterCutoff, 0.5f, "632Hz" },     { FilterCutoff, 1.0f, "20.0kHz" },
        { NoiseCutoff, 0.0f, "60Hz" },       { NoiseCutoff, 1.0f, "18.0kHz" },
        { Volume, 0.78f, "62" },             { TrackDryWet, 0.364f, "36%" },      { FilterResonance, 0.42f, "42" },
        { ScanSpeed, -0.4f, "0%" },          { FxAmount5, 1.7f, "100%" },
        { PanSpeed, 0.5f, "2.0s" },          { GrainAttack, 0.0f, "1ms" },        { TrackAttack, 0.0f, "2ms" },
        { TrackRelease, 1.0f, "8.0s" },
    };
    for (const auto& c : cases)
    {
        stemControlRow (c.id).numberField (*stem).store (c.stored);
        EXPECT_EQ (stemControlValueText (*stem, c.id, 120.0f), juce::String (c.text)) << c.id << " at " << c.stored;
    }

    // Grain speed and size follow the tempo divisions when grains are synced.
    stem->grainSpeed = 0.0f;
    stem->grainLength = 0.0f;
    EXPECT_EQ (stemControlValueText (*stem, GrainSpeed, 120.0f), juce::String ("2.1Hz")); // 0.16 x 175^0.5 Hz
    stem->grainTempoSync = true;
    stem->grainSpeed = 2.0f * 8.0f / 9.0f - 1.0f; // division 8, "1/16"
    EXPECT_EQ (stemControlValueText (*stem, GrainSpeed, 120.0f), juce::String ("1/16"));
    // A sixteenth at 120 BPM starts eight grains a second: 0.14 s / 8 of size 0.
    EXPECT_EQ (stemControlValueText (*stem, GrainLength, 120.0f), juce::String ("18ms"));
    EXPECT_EQ (stemControlValueText (*stem, GrainLength, 60.0f), juce::String ("35ms"));

    EXPECT_EQ (stemControlLabel (*stem, GrainLength), juce::String ("GRAIN SIZE"));
    EXPECT_EQ (stemControlLabel (*stem, TrackDryWet), juce::String ("DRY/WET"));
    stem->fxTypes[2] = FxType::HaloShimmer;
    EXPECT_EQ (stemControlLabel (*stem, FxAmount2), juce::String ("Halo Shimmer"));
}

TEST (StemParameters, ClipNumbersThatAreNotFiniteTakeTheirDefaults)
{
    // A clip's numbers pass the same test as a state's: one that is not finite as a float never reaches the stem.
    auto stem = makeStem();
    juce::ValueTree clip ("ModuleClip");
    clip.setProperty ("modType", (int) AnalogFilter, nullptr);
    clip.setProperty ("filterCutoff", std::numeric_limits<double>::quiet_NaN(), nullptr);
    clip.setProperty ("filterResonance", 1.0e308, nullptr);
    clip.setProperty ("filterDrive", 0.4, nullptr);
    ASSERT_TRUE (stem->readModuleClip (clip));
    EXPECT_FLOAT_EQ (stem->filterCutoff.load(), 1.0f);
    EXPECT_FLOAT_EQ (stem->filterResonance.load(), 0.0f);
    EXPECT_FLOAT_EQ (stem->filterDrive.load(), 0.4f);

    juce::ValueTree fx ("ModuleClip");
    fx.setProperty ("modType", (int) CreativeFxRack, nullptr);
    juce::ValueTree slot ("Slot");
    slot.setProperty ("type", 3, nullptr);
    slot.setProperty ("amount", std::numeric_limits<double>::infinity(), nullptr);
    fx.appendChild (slot, nullptr);
    ASSERT_TRUE (stem->readModuleClip (fx));
    EXPECT_EQ (stem->fxTypes[0].load(), 3);
    EXPECT_FLOAT_EQ (stem->fxAmounts[0].load(), 0.0f);
}
