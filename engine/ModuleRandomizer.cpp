/*
 * Rolls new settings for one module or for the whole rack of a StemSlot, either in a style or as a
 * nudge around the current values. randomizeRack settles the style once and calls
 * randomizeModuleSettings for the unlocked modules, which clears old LFOs, switches the module on
 * and passes it to the roll function of its type. All random values come from the caller's
 * juce::Random, so for a given seed an added, dropped or moved draw changes what follows it.
 * Settings are stored one by one, so another thread can see a roll that is half done.
 */
#include "engine/ModuleRandomizer.h"

#include "engine/FxTypes.h"
#include "engine/StemSlot.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ostrel
{
RandomizeFlavor resolveAllStyles (float r) noexcept
{
    if (r < 0.44f)
        return AmbientCloud;
    if (r < 0.74f)
        return Experimental;
    return RhythmicTextural;
}

namespace
{
// Every value a roll produces comes through these, one draw per call unless stated.
struct Dice
{
    juce::Random& random;

    float r() { return random.nextFloat(); }

    float uniform (float lo, float hi) { return lo + r() * (hi - lo); }

    // One draw; below p a second draw gives the value, otherwise it is 0.
    float chance (float p, float lo, float hi) { return r() < p ? uniform (lo, hi) : 0.0f; }

    float nudge (float current, float spread, float lo, float hi)
    {
        // Maps the draw to an offset between -spread and +spread: current 0.5, spread 0.15 and a
        // draw of 0.9 give 0.5 + 0.8 * 0.15 = 0.62. A value that starts outside the window is
        // pulled to its edge, however small the spread.
        return std::clamp (current + (2.0f * r() - 1.0f) * spread, lo, hi);
    }

    template <typename T>
    T pick (std::initializer_list<T> values)
    {
        // The list must not be empty, because nextInt needs a bound above 0.
        return values.begin()[random.nextInt ((int) values.size())];
    }
};

void nudgeField (Dice& dice, std::atomic<float>& field, float spread, float lo, float hi)
{
    // The load and the store are separate steps, so a value written by another thread in between
    // is overwritten.
    field.store (dice.nudge (field.load(), spread, lo, hi));
}

// Switches a control's LFO on with a random drifting or sine movement, or leaves it alone when the first draw
// is above p. Rolls only happen for the three styles with LFOs allowed; the callers check that.
void rollLfo (StemSlot& s, Dice& dice, int id, float p, float depthLo, float depthHi)
{
    // Uses one draw when the LFO is left alone and four when it is switched on.
    if (dice.r() > p)
        return;

    auto& lfo = s.lfos[(size_t) id];
    lfo.shape.store (dice.r() < 0.62f ? LfoShape::SmoothRandom : LfoShape::Sine);
    lfo.rate.store (dice.uniform (0.10f, 0.44f));
    lfo.depth.store (dice.uniform (depthLo, depthHi));
    // Switched on last, once shape, rate and depth hold their new values.
    lfo.enabled.store (true);
}

// Protects the LFO of a locked control from being cleared; the value of the control is guarded by
// the same locks in rollPitchAndMix.
bool lockedControl (int id, const RandomizeLocks& locks) noexcept
{
    if (locks.volGain && (id == StemControlId::Volume || id == StemControlId::InputGain))
        return true;
    return locks.dryWet && id == StemControlId::TrackDryWet;
}

void rollGrain (StemSlot& s, Dice& dice, int flavor, bool lfos)
{
    // A nudge moves only the continuous settings; tempo sync stays as it is.
    if (flavor == GentleNudge)
    {
        nudgeField (dice, s.grainAmount, 0.15f, 0.12f, 0.92f);
        nudgeField (dice, s.grainSpeed, 0.24f, -0.8f, 0.8f);
        nudgeField (dice, s.grainLength, 0.16f, 0.15f, 0.95f);
        nudgeField (dice, s.scatter, 0.18f, 0.0f, 1.0f);
        nudgeField (dice, s.grainJitter, 0.16f, 0.0f, 0.9f);
        nudgeField (dice, s.reverseChance, 0.15f, 0.0f, 1.0f);
        return;
    }

    if (flavor == AmbientCloud)
    {
        s.grainTempoSync.store (false);
        s.grainAmount.store (dice.uniform (0.30f, 0.78f));
        s.grainSpeed.store (dice.uniform (-0.58f, 0.16f));
        s.grainLength.store (dice.uniform (0.52f, 0.92f));
        s.scatter.store (dice.uniform (0.20f, 0.85f));
        s.grainJitter.store (dice.uniform (0.14f, 0.65f));
        // The four values are equally likely, so a quarter of the ambient rolls have no reversed
        // grains.
        s.reverseChance.store (dice.pick ({ 0.0f, 0.18f, 0.35f, 0.5f }));
        if (lfos)
        {
            rollLfo (s, dice, StemControlId::Scatter, 0.45f, 0.18f, 0.36f);
            rollLfo (s, dice, StemControlId::GrainLength, 0.30f, 0.14f, 0.28f);
        }
    }
    else if (flavor == RhythmicTextural)
    {
        s.grainTempoSync.store (dice.r() < 0.7f);
        s.grainAmount.store (dice.uniform (0.16f, 0.55f));
        s.grainSpeed.store (dice.uniform (-0.05f, 0.68f));
        s.grainLength.store (dice.uniform (0.18f, 0.54f));
        s.scatter.store (dice.uniform (0.12f, 0.72f));
        s.grainJitter.store (dice.uniform (0.0f, 0.30f));
        s.reverseChance.store (dice.r() < 0.65f ? 0.0f : 0.25f);
        if (lfos)
            rollLfo (s, dice, StemControlId::GrainSpeed, 0.35f, 0.14f, 0.28f);
    }
    else
    {
        // The experimental style leaves tempo sync at its current setting, unlike the two styles
        // above.
        s.grainAmount.store (dice.uniform (0.20f, 0.92f));
        s.grainSpeed.store (dice.uniform (-0.75f, 0.82f));
        s.grainLength.store (dice.uniform (0.16f, 0.94f));
        s.scatter.store (dice.uniform (0.35f, 1.0f));
        s.grainJitter.store (dice.uniform (0.10f, 0.92f));
        s.reverseChance.store (dice.pick ({ 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }));
        if (lfos)
            rollLfo (s, dice, StemControlId::Scatter, 0.50f, 0.22f, 0.45f);
    }
}

void rollPitchAndMix (StemSlot& s, Dice& dice, int flavor, const RandomizeLocks& locks, bool lfos)
{
    const bool nudge = flavor == GentleNudge;

    // A lock skips the draws as well as the stores, so with the same seed the later settings of a
    // locked roll differ from those of an unlocked one.
    if (! locks.volGain)
    {
        if (nudge)
        {
            nudgeField (dice, s.volume, 0.12f, 0.45f, 0.96f);
            nudgeField (dice, s.inputGainDb, 1.5f, -12.0f, 12.0f);
        }
        else
        {
            s.volume.store (dice.uniform (0.52f, 0.90f));
            // Whole half-decibel steps between -3 and 3 dB.
            s.inputGainDb.store (std::round (dice.uniform (-3.0f, 3.0f) * 2.0f) * 0.5f);
        }
    }

    if (! locks.dryWet)
    {
        if (nudge)
            nudgeField (dice, s.trackDryWet, 0.15f, 0.35f, 1.0f);
        else if (flavor == AmbientCloud)
            s.trackDryWet.store (dice.uniform (0.65f, 1.0f));
        else if (flavor == RhythmicTextural)
            s.trackDryWet.store (dice.uniform (0.45f, 0.95f));
        else
            s.trackDryWet.store (dice.uniform (0.55f, 1.0f));

        // Sits inside the lock test because the LFO of a locked dry/wet control must stay
        // untouched too.
        if (! nudge && lfos)
            rollLfo (s, dice, StemControlId::TrackDryWet, 0.25f, 0.15f, 0.30f);
    }

    // No lock covers the detune. A style roll leaves it at 0 in 65 % of cases and otherwise rounds
    // to whole cents, so 2.7 becomes 3.
    if (nudge)
        nudgeField (dice, s.detuneCents, 2.5f, -5.0f, 5.0f);
    else
        s.detuneCents.store (dice.r() < 0.65f ? 0.0f : std::round (dice.uniform (-4.5f, 4.5f)));

    // The octave is a whole number with no small step around its current value, so a nudge leaves
    // it alone.
    if (nudge || locks.octave)
        return;

    // One draw is compared with all thresholds: in the ambient style 0.85 gives one octave up and
    // 0.95 one down. The rhythmic style never goes down.
    const float t = dice.r();
    int octave = 0;
    if (flavor == AmbientCloud)
        octave = t < 0.8f ? 0 : (t < 0.92f ? 1 : -1);
    else if (flavor == RhythmicTextural)
        octave = t < 0.86f ? 0 : 1;
    else
        octave = t < 0.5f ? 0 : (t < 0.76f ? 1 : -1);
    s.octave.store (octave);
}

// The effect types of each category list the style rolls pick from, in table order.
struct FxCategoryLists
{
    // The list index is also the slot index in rollFxRack, so this order decides which category
    // each of the first four slots draws from.
    std::vector<int> lists[4];

    FxCategoryLists()
    {
        for (int type = 0; type < numFxTypes; ++type)
        {
            // The last list takes whatever matches none of the three names, so a renamed category
            // would move its effects there without an error.
            const juce::String category (getEffectTypeInfo (type).category);
            const size_t list = category == "Space & Ethereal"   ? 0
                              : category == "Motion & Color"     ? 1
                              : category == "Rhythmic & Pulse"   ? 2
                                                                 : 3;
            lists[list].push_back (type);
        }
    }
};

void rollFxRack (StemSlot& s, Dice& dice, int flavor, bool lfos)
{
    if (flavor == GentleNudge)
    {
        const int active = std::clamp (s.numFxSlots.load(), 1, maxFxSlots);
        for (size_t i = 0; i < (size_t) active; ++i)
        {
            // The same draw decides and sets the offset: amount 0.30 and r = 0.9 give 0.30 + 0.8 *
            // 0.13 = 0.404. The lower limit of 0.06 keeps a running slot above the 0.01 threshold,
            // so nudges cannot switch it off. A slot at or below the threshold starts in a quarter
            // of cases, with a second draw for its amount.
            const float r = dice.r();
            const float amount = s.fxAmounts[i].load();
            if (amount > 0.01f)
                s.fxAmounts[i].store (std::clamp (amount + (2.0f * r - 1.0f) * 0.13f, 0.06f, 0.68f));
            else if (r < 0.25f)
                s.fxAmounts[i].store (dice.uniform (0.12f, 0.28f));
        }
        return;
    }

    // Built on the first style roll and then kept; that first call allocates the lists.
    static const FxCategoryLists categories;
    // Stands in for a category without effects, where nextInt would get a bound of 0.
    static constexpr int fallbackTypes[4] { 0, 3, 17, 4 };

    s.numFxSlots.store (4);
    for (size_t slot = 0; slot < 4; ++slot)
    {
        const auto& list = categories.lists[slot];
        s.fxTypes[slot].store (list.empty() ? fallbackTypes[slot] : list[(size_t) dice.random.nextInt ((int) list.size())]);
    }
    // The slots past the fourth are inactive now, and their amounts are cleared so that raising
    // the slot count later does not bring old ones back.
    for (size_t slot = 4; slot < maxFxSlots; ++slot)
        s.fxAmounts[slot].store (0.0f);

    // Slots left to chance can come out at 0: the last two in the ambient style, the second and
    // fourth in the rhythmic one, and just the third in the experimental one.
    float amounts[4];
    if (flavor == AmbientCloud)
    {
        amounts[0] = dice.uniform (0.24f, 0.56f);
        amounts[1] = dice.uniform (0.16f, 0.44f);
        amounts[2] = dice.chance (0.45f, 0.12f, 0.28f);
        amounts[3] = dice.chance (0.5f, 0.10f, 0.30f);
    }
    else if (flavor == RhythmicTextural)
    {
        amounts[0] = dice.uniform (0.14f, 0.38f);
        amounts[1] = dice.chance (0.6f, 0.14f, 0.38f);
        amounts[2] = dice.uniform (0.28f, 0.62f);
        amounts[3] = dice.chance (0.55f, 0.14f, 0.36f);
    }
    else
    {
        amounts[0] = dice.uniform (0.20f, 0.58f);
        amounts[1] = dice.uniform (0.18f, 0.52f);
        amounts[2] = dice.chance (0.7f, 0.20f, 0.56f);
        amounts[3] = dice.uniform (0.20f, 0.55f);
    }
    for (size_t slot = 0; slot < 4; ++slot)
        s.fxAmounts[slot].store (amounts[slot]);

    if (lfos)
    {
        // Only these two amount controls can get an LFO here; the others were switched off in
        // randomizeModuleSettings.
        rollLfo (s, dice, StemControlId::FxAmount0, 0.38f, 0.14f, 0.30f);
        rollLfo (s, dice, StemControlId::FxAmount2, 0.28f, 0.14f, 0.28f);
    }
}

void rollFilter (StemSlot& s, Dice& dice, int flavor, bool lfos)
{
    if (flavor == GentleNudge)
    {
        // The cutoff window follows the current mode, which a nudge does not change: a low-pass
        // stays at 0.44 or above, a high-pass at 0.44 or below, and a band-pass may use 0.12 to
        // 0.98.
        const int mode = s.filterMode.load();
        const float lo = mode == FilterMode::LowPass ? 0.44f : 0.12f;
        const float hi = mode == FilterMode::HighPass ? 0.44f : 0.98f;
        nudgeField (dice, s.filterCutoff, 0.13f, lo, hi);
        nudgeField (dice, s.filterResonance, 0.12f, 0.0f, 0.58f);
        nudgeField (dice, s.filterDrive, 0.12f, 0.0f, 0.55f);
        return;
    }

    // A draw of 0.7 gives low-pass in the ambient style and band-pass in the others; ambient never
    // gives high-pass.
    const float t = dice.r();
    int mode = FilterMode::LowPass;
    if (flavor == AmbientCloud)
        mode = t < 0.82f ? FilterMode::LowPass : FilterMode::BandPass;
    else
        mode = t < 0.64f ? FilterMode::LowPass : (t < 0.84f ? FilterMode::BandPass : FilterMode::HighPass);
    s.filterMode.store (mode);

    // The mode has to be settled first, because each one has its own cutoff range.
    if (mode == FilterMode::LowPass)
        s.filterCutoff.store (dice.uniform (0.50f, 0.96f));
    else if (mode == FilterMode::BandPass)
        s.filterCutoff.store (dice.uniform (0.38f, 0.74f));
    else
        s.filterCutoff.store (dice.uniform (0.10f, 0.36f));

    // Only the chosen side of the conditional is evaluated, so either style costs one draw.
    s.filterResonance.store (flavor == Experimental ? dice.uniform (0.12f, 0.56f) : dice.uniform (0.04f, 0.38f));
    s.filterDrive.store (dice.uniform (0.05f, 0.44f));

    if (lfos)
        rollLfo (s, dice, StemControlId::FilterCutoff, 0.42f, 0.14f, 0.30f);
}

void rollMovement (StemSlot& s, Dice& dice, int flavor, bool lfos)
{
    if (flavor == GentleNudge)
    {
        nudgeField (dice, s.scanSpeed, 0.12f, 0.03f, 0.85f);
        nudgeField (dice, s.autoPan, 0.16f, 0.0f, 0.8f);
        nudgeField (dice, s.panSpeed, 0.15f, 0.08f, 0.8f);
        nudgeField (dice, s.stereoSpread, 0.16f, 0.1f, 0.9f);
        return;
    }

    // Each style takes one draw here and one for the pan speed below, so the style changes the
    // ranges but not the number of draws.
    if (flavor == AmbientCloud)
        s.scanSpeed.store (dice.uniform (0.05f, 0.34f));
    else if (flavor == RhythmicTextural)
        s.scanSpeed.store (dice.uniform (0.18f, 0.58f));
    else
        s.scanSpeed.store (dice.uniform (0.02f, 0.82f));

    s.autoPan.store (dice.uniform (0.12f, 0.68f));
    s.panSpeed.store (flavor == AmbientCloud ? dice.uniform (0.10f, 0.45f) : dice.uniform (0.24f, 0.72f));
    s.stereoSpread.store (dice.uniform (0.24f, 0.85f));

    if (lfos)
        rollLfo (s, dice, StemControlId::StereoSpread, 0.32f, 0.16f, 0.32f);
}

void rollEnvelope (StemSlot& s, Dice& dice, int flavor)
{
    // Per field: the range of each style (ambient, rhythmic, experimental) and the nudge's spread and window.
    struct Row
    {
        // A pointer to member lets one static table serve all slots.
        std::atomic<float> StemSlot::* field;
        float styles[3][2];
        float spread, lo, hi;
    };
    static const Row rows[] {
        { &StemSlot::grainAttack,  { { 0.20f, 0.62f }, { 0.01f, 0.20f }, { 0.02f, 0.75f } }, 0.12f, 0.01f, 0.85f },
        { &StemSlot::grainDecay,   { { 0.32f, 0.72f }, { 0.16f, 0.50f }, { 0.15f, 0.75f } }, 0.14f, 0.10f, 0.85f },
        { &StemSlot::grainSustain, { { 0.68f, 1.0f },  { 0.15f, 0.78f }, { 0.12f, 1.0f } },  0.15f, 0.15f, 1.0f },
        { &StemSlot::grainRelease, { { 0.34f, 0.78f }, { 0.08f, 0.38f }, { 0.12f, 0.82f } }, 0.14f, 0.08f, 0.85f },
        { &StemSlot::trackAttack,  { { 0.06f, 0.38f }, { 0.0f, 0.14f },  { 0.0f, 0.52f } },  0.10f, 0.0f,  0.65f },
        { &StemSlot::trackDecay,   { { 0.25f, 0.60f }, { 0.15f, 0.48f }, { 0.15f, 0.68f } }, 0.12f, 0.10f, 0.75f },
        { &StemSlot::trackSustain, { { 0.72f, 1.0f },  { 0.35f, 0.92f }, { 0.25f, 1.0f } },  0.14f, 0.25f, 1.0f },
        { &StemSlot::trackRelease, { { 0.16f, 0.48f }, { 0.06f, 0.28f }, { 0.10f, 0.62f } }, 0.12f, 0.08f, 0.70f },
    };

    for (const auto& row : rows)
    {
        auto& field = s.*(row.field);
        // Outside a nudge the flavor is the row index into styles, so the three styles must have
        // the values 0, 1 and 2 in the order of the columns. AllStyles has to be resolved before
        // this point, or the index would leave the array.
        if (flavor == GentleNudge)
            nudgeField (dice, field, row.spread, row.lo, row.hi);
        else
            field.store (dice.uniform (row.styles[flavor][0], row.styles[flavor][1]));
    }
}

void rollNoise (StemSlot& s, Dice& dice, int flavor)
{
    // The card shows again; a rack that lacked the module gets it appended and switched on.
    s.addModule (CreativeNoise, true);

    // A nudge keeps the noise type and the FX bypass, which have no values in between.
    if (flavor == GentleNudge)
    {
        nudgeField (dice, s.noiseLevel, 0.10f, 0.08f, 0.55f);
        nudgeField (dice, s.noiseCrackle, 0.14f, 0.05f, 0.75f);
        nudgeField (dice, s.noiseCutoff, 0.14f, 0.30f, 0.90f);
        nudgeField (dice, s.noiseShape, 0.12f, 0.05f, 0.70f);
        return;
    }

    // Gives a type from 0 to 3.
    s.noiseType.store (dice.random.nextInt (4));
    s.noiseBypassFx.store (dice.r() < 0.65f);
    s.noiseLevel.store (dice.uniform (0.15f, 0.42f));
    s.noiseCrackle.store (dice.uniform (0.14f, 0.58f));
    s.noiseCutoff.store (dice.uniform (0.42f, 0.86f));
    s.noiseShape.store (dice.uniform (0.10f, 0.52f));
}

int sanitisedFlavor (int flavor) noexcept
{
    // Relies on AmbientCloud being the lowest value and AllStyles the highest. A negative flavor
    // becomes AmbientCloud; one that is too large becomes AllStyles and is then resolved by a
    // draw.
    return std::clamp (flavor, (int) AmbientCloud, (int) AllStyles);
}
} // namespace

// Rolls one module in a fixed order: style, LFO clearing, power, then values. The clearing has to
// precede the roll function, which may switch LFOs on again.
void StemSlot::randomizeModuleSettings (int type, int flavor, juce::Random& random, const RandomizeLocks& locks,
                                        bool allowLfos)
{
    if (type < 0 || type >= numRackModuleTypes)
        return;

    Dice dice { random };
    flavor = sanitisedFlavor (flavor);
    // Costs a draw only for AllStyles; randomizeRack passes a style that is already resolved.
    if (flavor == AllStyles)
        flavor = resolveAllStyles (dice.r());

    const bool nudge = flavor == GentleNudge;
    if (! nudge)
    {
        // The output is set to 0 along with the switch, so no old modulation value stays behind. A
        // nudge skips this loop and keeps the LFOs running.
        for (const int id : getModuleControlIds (type))
        {
            if (lockedControl (id, locks))
                continue;
            lfos[(size_t) id].enabled.store (false);
            lfos[(size_t) id].output.store (0.0f);
        }
    }

    // Applies to nudges too, so a module that was off comes on with either kind of roll.
    setModuleEnabled (type, true);

    const bool lfoRolls = allowLfos && ! nudge;
    switch (type)
    {
        case GrainEngine:    rollGrain (*this, dice, flavor, lfoRolls); break;
        case PitchAndMix:    rollPitchAndMix (*this, dice, flavor, locks, lfoRolls); break;
        case CreativeFxRack: rollFxRack (*this, dice, flavor, lfoRolls); break;
        case AnalogFilter:   rollFilter (*this, dice, flavor, lfoRolls); break;
        case Movement:       rollMovement (*this, dice, flavor, lfoRolls); break;
        case AdsrEnvelope:   rollEnvelope (*this, dice, flavor); break;
        case CreativeNoise:  rollNoise (*this, dice, flavor); break;
        default: break;
    }
}

void StemSlot::randomizeRack (int flavor, juce::Random& random, const RandomizeLocks& locks)
{
    Dice dice { random };
    flavor = sanitisedFlavor (flavor);
    // Resolved once for the whole rack; passing AllStyles on would let each module draw a style of
    // its own.
    if (flavor == AllStyles)
        flavor = resolveAllStyles (dice.r());

    // Bit n stands for module type n: a mask of 5 locks types 0 and 2.
    const auto locked = [&locks] (int type) { return (locks.lockedMods & (1 << type)) != 0; };

    // The order is fixed rather than taken from the cards, so moving a card does not change what a
    // seed produces. Noise is left out because it follows its own rules below.
    static constexpr int rackOrder[] { PitchAndMix, GrainEngine, Movement, AdsrEnvelope, CreativeFxRack, AnalogFilter };
    for (const int type : rackOrder)
        if (! locked (type))
            randomizeModuleSettings (type, flavor, random, locks, type != AdsrEnvelope);

    if (flavor == GentleNudge)
    {
        // A nudge only touches noise that is already playing, and never the loop mode.
        if (! locked (CreativeNoise) && noiseEnabled.load())
            randomizeModuleSettings (CreativeNoise, GentleNudge, random, locks, false);
        return;
    }

    if (! locked (CreativeNoise))
    {
        if (dice.r() < 0.38f)
        {
            randomizeModuleSettings (CreativeNoise, flavor, random, locks, false);
            // Replaces the level rollNoise has just stored, from 0.15 to 0.42, with one from a
            // lower range, so it has to follow the call.
            noiseLevel.store (dice.uniform (0.12f, 0.32f));
        }
        else
        {
            // In the other 62 % of cases only the power goes off; the noise settings and the card
            // stay.
            noiseEnabled.store (false);
        }
    }

    // The Movement lock also covers the loop mode, which changes only here and not when Movement
    // is rolled on its own.
    if (locked (Movement))
        return;

    // The two named styles choose among three modes with equal chance; the experimental style
    // draws any value from 0 to 4.
    if (flavor == AmbientCloud)
        loopMode.store (dice.pick<int> ({ LoopMode::Pendulum, LoopMode::Forward, LoopMode::Reverse }));
    else if (flavor == RhythmicTextural)
        loopMode.store (dice.pick<int> ({ LoopMode::Forward, LoopMode::Pendulum, LoopMode::Random }));
    else
        loopMode.store (random.nextInt (5));
}
} // namespace ostrel
