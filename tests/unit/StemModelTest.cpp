/*
 * Checks a StemSlot built on a generated sine: its starting values, the conversion between stored
 * settings and the 0..1 control scale, the grouping of controls into rack modules, and a module's
 * power flag. normalizedControlValue reads a setting as 0..1 and applyNormalizedControlValue
 * writes one from 0..1, so their ranges must stay inverse to each other. Tests that need a stem
 * make their own, so no settings carry over between tests.
 */
#include "engine/StemSlot.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace
{
std::shared_ptr<StemSlot> makeStem (int frames = 48000, int id = 0)
{
    return std::make_shared<StemSlot> (juce::File ("/tmp/pad.wav"), test::makeSine (2, frames, 48000.0, 220.0), 48000.0, id);
}
} // namespace

TEST (StemModel, NewStemHasTheDefaults)
{
    auto s = makeStem();
    EXPECT_FALSE (s->muted.load());
    EXPECT_FALSE (s->soloed.load());
    EXPECT_FLOAT_EQ (s->trackDryWet.load(), 1.0f);
    EXPECT_FLOAT_EQ (s->volume.load(), 0.78f);
    EXPECT_EQ (s->targetKey.load(), -1);
    EXPECT_FLOAT_EQ (s->grainAmount.load(), 0.35f);
    EXPECT_FLOAT_EQ (s->grainLength.load(), 0.52f);
    EXPECT_EQ (s->numFxSlots.load(), 4);
    // All eight slots are checked although numFxSlots starts at 4, so slots 4 to 7 have to hold
    // these defaults as well.
    const int types[] { 0, 1, 2, 3, 4, 9, 7, 12 };
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (s->fxTypes[i].load(), types[i]);
        EXPECT_FLOAT_EQ (s->fxAmounts[i].load(), 0.0f);
    }
    EXPECT_FLOAT_EQ (s->scanSpeed.load(), 0.25f);
    EXPECT_FLOAT_EQ (s->panSpeed.load(), 0.38f);
    EXPECT_FLOAT_EQ (s->grainAttack.load(), 0.16f);
    EXPECT_FLOAT_EQ (s->trackRelease.load(), 0.15f);
    EXPECT_FLOAT_EQ (s->filterCutoff.load(), 1.0f);
    EXPECT_FALSE (s->noiseEnabled.load());
    EXPECT_TRUE (s->noiseBypassFx.load());
    EXPECT_EQ (s->noiseType.load(), 1);
    EXPECT_FLOAT_EQ (s->noiseCutoff.load(), 0.68f);
    EXPECT_EQ (s->loopMode.load(), 1);
    for (const auto& lfo : s->lfos)
    {
        EXPECT_FALSE (lfo.enabled.load());
        EXPECT_FLOAT_EQ (lfo.rate.load(), 0.34f);
        EXPECT_FLOAT_EQ (lfo.depth.load(), 0.35f);
    }
    EXPECT_FLOAT_EQ (s->pendingSeek.load(), -1.0f);
    EXPECT_EQ (s->moduleOrder.size(), 7u);
}

TEST (StemModel, NormalizedControlValues)
{
    auto s = makeStem();
    struct Case { const char* what; std::function<void (StemSlot&)> set; int id; float expected; };
    // Expected values follow from each range: volume 0.78 / 1.25 = 0.624, gain (0 + 24) / 48 =
    // 0.5. Stored values beyond a range are clamped on reading, so 40 dB gives 1 just as 24 dB
    // does, and a scan of -0.3 gives 0.
    const Case cases[] {
        { "volume 1.25", [] (StemSlot& x) { x.volume = 1.25f; }, 0, 1.0f },
        { "volume default", [] (StemSlot& x) { x.volume = 0.78f; }, 0, 0.624f },
        { "gain 0 dB", [] (StemSlot& x) { x.inputGainDb = 0.0f; }, 36, 0.5f },
        { "gain 24 dB", [] (StemSlot& x) { x.inputGainDb = 24.0f; }, 36, 1.0f },
        { "gain 40 dB", [] (StemSlot& x) { x.inputGainDb = 40.0f; }, 36, 1.0f },
        { "detune -50", [] (StemSlot& x) { x.detuneCents = -50.0f; }, 1, 0.0f },
        { "speed 0", [] (StemSlot& x) { x.grainSpeed = 0.0f; }, 4, 0.5f },
        { "scan negative", [] (StemSlot& x) { x.scanSpeed = -0.3f; }, 11, 0.0f },
        { "fx slot 7", [] (StemSlot& x) { x.fxAmounts[7] = 0.4f; }, 29, 0.4f },
        { "dry/wet", [] (StemSlot& x) { x.trackDryWet = 0.3f; }, 30, 0.3f },
        { "jitter", [] (StemSlot& x) { x.grainJitter = 0.7f; }, 35, 0.7f },
    };

    for (const auto& c : cases)
    {
        // The cases share one stem, which works because each writes the setting its id reads right
        // before the check.
        c.set (*s);
        EXPECT_NEAR (normalizedControlValue (*s, c.id), c.expected, 1e-6f) << c.what;
    }
    // Ids 37 and -1 name no setting and must read as 0.
    EXPECT_FLOAT_EQ (normalizedControlValue (*s, 37), 0.0f);
    EXPECT_FLOAT_EQ (normalizedControlValue (*s, -1), 0.0f);
}

TEST (StemModel, ApplyNormalizedControlValues)
{
    auto s = makeStem();
    // The inverse mapping: 0 * 48 - 24 = -24 dB, and below 1 * 1.25 = 1.25 for volume.
    applyNormalizedControlValue (*s, 36, 0.0f);
    EXPECT_FLOAT_EQ (s->inputGainDb.load(), -24.0f);
    applyNormalizedControlValue (*s, 0, 1.0f);
    EXPECT_FLOAT_EQ (s->volume.load(), 1.25f);
    // With the count at 4, id 29 still has to reach slot 7: writing a control does not depend on
    // how many slots are in use.
    ASSERT_EQ (s->numFxSlots.load(), 4);
    applyNormalizedControlValue (*s, 29, 0.6f);
    EXPECT_FLOAT_EQ (s->fxAmounts[7].load(), 0.6f);
    applyNormalizedControlValue (*s, 1, 1.0f);
    EXPECT_FLOAT_EQ (s->detuneCents.load(), 50.0f);
    applyNormalizedControlValue (*s, 4, 0.0f);
    EXPECT_FLOAT_EQ (s->grainSpeed.load(), -1.0f);

    // Every id maps back to the value it was given (within the representable range).
    for (int id = 0; id < numStemControls; ++id)
    {
        applyNormalizedControlValue (*s, id, 0.25f);
        EXPECT_NEAR (normalizedControlValue (*s, id), 0.25f, 1e-6f) << "id " << id;
    }
}

TEST (StemModel, EveryControlBelongsToExactlyOneModule)
{
    int owner[numStemControls];
    std::fill (std::begin (owner), std::end (owner), -1);
    for (int type = 0; type < numRackModuleTypes; ++type)
        for (int id : getModuleControlIds (type))
        {
            // These stop the test before a bad id can index outside owner.
            ASSERT_GE (id, 0);
            ASSERT_LT (id, numStemControls);
            // An owner other than -1 means an earlier module, or this one, has already listed the
            // id.
            EXPECT_EQ (owner[id], -1) << "id " << id << " listed twice";
            owner[id] = type;
        }
    for (int id = 0; id < numStemControls; ++id)
        EXPECT_NE (owner[id], -1) << "id " << id << " has no module";
}

TEST (StemModel, PowerFlagToggleLeavesSettingsAlone)
{
    auto s = makeStem();
    s->filterCutoff = 0.3f;
    s->filterResonance = 0.6f;
    // Switching a module off may change its flag alone, so that switching it on again brings back
    // the same sound.
    s->setModuleEnabled (AnalogFilter, false);
    EXPECT_FALSE (s->filterEnabled.load());
    EXPECT_FLOAT_EQ (s->filterCutoff.load(), 0.3f);
    EXPECT_FLOAT_EQ (s->filterResonance.load(), 0.6f);
}
