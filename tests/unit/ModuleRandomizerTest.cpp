/*
 * Checks the module and rack randomizer against a reference that works out the expected snapshot
 * from the style tables. RefDice wraps a copy of the generator taken before the roll; refModule
 * and refRack then make the same draws in the same order and write the results into a snapshot of
 * the stem captured beforehand. Afterwards the snapshots must match and both generators must give
 * the same next number, so the order and count of draws are part of the contract. The later tests
 * check single rules directly, such as the style thresholds, gain steps, locks and unknown types.
 */
#include "engine/ModuleRandomizer.h"
#include "engine/StemSlot.h"

#include "unit/StemSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ostrel;
using ostrel::test::StemSnapshot;
using ostrel::test::lfoKey;

namespace
{
// The reference: the rolls worked out from the style tables with a twin generator, written independently of the
// randomizer so a wrong order, range or count of draws shows up as a difference.
struct RefDice
{
    juce::Random rng;

    float r() { return rng.nextFloat(); }
    // One draw, scaled from lo up to hi.
    float u (float lo, float hi)
    {
        const float x = r();
        return lo + x * (hi - lo);
    }
    // One draw when the chance misses, two when it hits. With p = 0.45 and the range 0.12 to 0.28,
    // draws of 0.3 and 0.5 give 0.20, while a first draw of 0.6 gives 0 and leaves the second draw
    // unmade.
    float chance (float p, float lo, float hi) { return r() < p ? u (lo, hi) : 0.0f; }
    // One draw moves the value by up to spread either way, and 0.5 means no move. From 0.8 with
    // spread 0.12, a draw of 0.75 gives 0.86. The clamp also pulls in a value that was outside the
    // limits before the nudge.
    float nudge (double current, float spread, float lo, float hi)
    {
        const float x = r();
        return std::clamp ((float) current + (2.0f * x - 1.0f) * spread, lo, hi);
    }
    int index (int n) { return rng.nextInt (n); }
};

// A setting rolled afresh between lo and hi, whatever its current value is.
struct UniformRow
{
    const char* key;
    float lo, hi;
};

// A setting moved from its current value by at most spread, then held between lo and hi.
struct NudgeRow
{
    const char* key;
    float spread, lo, hi;
};

// The rows are drawn from top to bottom, so their order in a table is the order of draws. Swapping
// two rows gives both settings different numbers.
void uniformRows (StemSnapshot& e, RefDice& d, std::initializer_list<UniformRow> rows)
{
    for (const auto& row : rows)
        e[row.key] = d.u (row.lo, row.hi);
}

// Reads the current value from the snapshot, so the snapshot must still hold the state from before
// the roll for these keys.
void nudgeRows (StemSnapshot& e, RefDice& d, std::initializer_list<NudgeRow> rows)
{
    for (const auto& row : rows)
        e[row.key] = d.nudge (e[row.key], row.spread, row.lo, row.hi);
}

// Counted by lfoRoll whenever the reference runs, including in the rack test. The module test
// therefore resets both before it relies on them.
int lfosSwitchedOn = 0;
int lfoRollsDeclined = 0;

// A declined roll costs one draw, an accepted one four: the chance, the shape, the rate and the
// depth. A draw exactly equal to p still switches the LFO on. When declined, the LFO keeps what
// refModule left there, which is switched off for a style roll.
void lfoRoll (StemSnapshot& e, RefDice& d, int id, float p, float depthLo, float depthHi)
{
    if (d.r() > p)
    {
        ++lfoRollsDeclined;
        return;
    }
    ++lfosSwitchedOn;
    e[lfoKey (id, "shape")] = d.r() < 0.62f ? 1 : 0; // drift, else sine
    e[lfoKey (id, "rate")] = d.u (0.10f, 0.44f);
    e[lfoKey (id, "depth")] = d.u (depthLo, depthHi);
    e[lfoKey (id, "enabled")] = 1;
}

// Control ids by module type. A style roll switches off the LFOs of these controls before it rolls
// new ones.
const std::vector<int> moduleIds[7] {
    { 2, 3, 4, 5, 6, 35 }, { 0, 36, 30, 1 }, { 7, 8, 9, 10, 26, 27, 28, 29 }, { 19, 20, 21 },
    { 11, 12, 13, 14 }, { 15, 16, 17, 18, 31, 32, 33, 34 }, { 22, 23, 24, 25 } };
const char* const powerKeys[7] { "grainEnabled", "pitchEnabled", "effectsEnabled", "filterEnabled",
                                 "movementEnabled", "envelopeEnabled", "noiseEnabled" };

// Effect types of the four lists the FX style roll picks from, in type order.
const std::vector<int> fxLists[4] { { 1, 2, 3, 4, 5, 6, 14 }, { 9, 10, 16 }, { 11, 17, 18, 19, 20, 21 },
                                    { 0, 7, 8, 12, 13, 15 } };

// The values are passed straight to the randomizer as its style argument. The first three also
// index the per-style range tables below, so their numbers matter.
constexpr int ambient = 0, rhythmic = 1, experimental = 2, nudge = 3, allStyles = 4;

// One draw picks the style: 44% ambient, 30% experimental, 26% rhythmic. The middle band belongs
// to experimental, so the order differs from that of the style numbers.
int refResolve (RefDice& d)
{
    const float x = d.r();
    return x < 0.44f ? ambient : (x < 0.74f ? experimental : rhythmic);
}

void refGrain (StemSnapshot& e, RefDice& d, int flavor, bool lfos)
{
    // Six draws for the continuous values. Tempo sync is a switch, so a nudge neither draws for it
    // nor changes it.
    if (flavor == nudge)
    {
        nudgeRows (e, d, { { "grainAmount", 0.15f, 0.12f, 0.92f }, { "grainSpeed", 0.24f, -0.8f, 0.8f },
                           { "grainLength", 0.16f, 0.15f, 0.95f }, { "scatter", 0.18f, 0.0f, 1.0f },
                           { "grainJitter", 0.16f, 0.0f, 0.9f }, { "reverseChance", 0.15f, 0.0f, 1.0f } });
        return;
    }
    if (flavor == ambient)
    {
        // Ambient always turns tempo sync off, without a draw. Rhythmic draws for it before
        // anything else, and experimental leaves it as it was.
        e["grainTempoSync"] = 0;
        uniformRows (e, d, { { "grainAmount", 0.30f, 0.78f }, { "grainSpeed", -0.58f, 0.16f },
                             { "grainLength", 0.52f, 0.92f }, { "scatter", 0.20f, 0.85f },
                             { "grainJitter", 0.14f, 0.65f } });
        // The number passed to index must equal the length of the list. A draw of 2 picks 0.35.
        e["reverseChance"] = std::vector<float> { 0.0f, 0.18f, 0.35f, 0.5f }[(size_t) d.index (4)];
        if (lfos)
        {
            lfoRoll (e, d, 6, 0.45f, 0.18f, 0.36f);
            lfoRoll (e, d, 3, 0.30f, 0.14f, 0.28f);
        }
    }
    else if (flavor == rhythmic)
    {
        e["grainTempoSync"] = d.r() < 0.7f ? 1 : 0;
        uniformRows (e, d, { { "grainAmount", 0.16f, 0.55f }, { "grainSpeed", -0.05f, 0.68f },
                             { "grainLength", 0.18f, 0.54f }, { "scatter", 0.12f, 0.72f },
                             { "grainJitter", 0.0f, 0.30f } });
        e["reverseChance"] = d.r() < 0.65f ? 0.0f : 0.25f;
        if (lfos)
            lfoRoll (e, d, 4, 0.35f, 0.14f, 0.28f);
    }
    else
    {
        uniformRows (e, d, { { "grainAmount", 0.20f, 0.92f }, { "grainSpeed", -0.75f, 0.82f },
                             { "grainLength", 0.16f, 0.94f }, { "scatter", 0.35f, 1.0f },
                             { "grainJitter", 0.10f, 0.92f } });
        e["reverseChance"] = std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }[(size_t) d.index (5)];
        if (lfos)
            lfoRoll (e, d, 6, 0.50f, 0.22f, 0.45f);
    }
}

// A locked setting is skipped together with its draw, so a lock also shifts the numbers that later
// settings receive.
void refPitch (StemSnapshot& e, RefDice& d, int flavor, const RandomizeLocks& locks, bool lfos)
{
    if (flavor == nudge)
    {
        if (! locks.volGain)
            nudgeRows (e, d, { { "volume", 0.12f, 0.45f, 0.96f }, { "inputGainDb", 1.5f, -12.0f, 12.0f } });
        if (! locks.dryWet)
            nudgeRows (e, d, { { "trackDryWet", 0.15f, 0.35f, 1.0f } });
        // Detune has no lock, so it moves in any case. The octave is a discrete setting and is
        // left out of a nudge.
        nudgeRows (e, d, { { "detuneCents", 2.5f, -5.0f, 5.0f } });
        return;
    }

    if (! locks.volGain)
    {
        e["volume"] = d.u (0.52f, 0.90f);
        // Doubling, rounding and halving puts the gain on half-decibel steps: a draw that gives
        // 1.3 becomes 2.6, rounds to 3 and ends as 1.5.
        e["inputGainDb"] = 0.5f * std::round (2.0f * d.u (-3.0f, 3.0f));
    }
    if (! locks.dryWet)
    {
        // Indexed by style: ambient, rhythmic, experimental. The dry/wet LFO below sits inside the
        // same lock, so locking dry/wet saves its chance draw too.
        const float lo[3] { 0.65f, 0.45f, 0.55f }, hi[3] { 1.0f, 0.95f, 1.0f };
        e["trackDryWet"] = d.u (lo[flavor], hi[flavor]);
        if (lfos)
            lfoRoll (e, d, 30, 0.25f, 0.15f, 0.30f);
    }
    // In 65% of rolls detune is exactly 0 and takes one draw. Otherwise a second draw picks a
    // value that is rounded to a whole cent.
    e["detuneCents"] = d.r() < 0.65f ? 0.0f : std::round (d.u (-4.5f, 4.5f));
    if (! locks.octave)
    {
        // One draw decides the octave: ambient stays at 0 in 80%, goes up in 12% and down in 8%.
        // Rhythmic goes up in 14% and never down; experimental stays in 50%, goes up in 26% and
        // down in 24%.
        const float t = d.r();
        if (flavor == ambient)
            e["octave"] = t < 0.8f ? 0 : (t < 0.92f ? 1 : -1);
        else if (flavor == rhythmic)
            e["octave"] = t < 0.86f ? 0 : 1;
        else
            e["octave"] = t < 0.5f ? 0 : (t < 0.76f ? 1 : -1);
    }
}

void refFx (StemSnapshot& e, RefDice& d, int flavor, bool lfos)
{
    const auto amountKey = [] (int i) { return "fxAmount" + std::to_string (i); };
    if (flavor == nudge)
    {
        // Only slots within the count are nudged. The clamp keeps the loop inside the eight slots.
        const int active = std::clamp ((int) e["numFxSlots"], 1, 8);
        for (int i = 0; i < active; ++i)
        {
            // One draw is made for each active slot and used in two ways. It moves an audible
            // amount, or it serves as the 25% chance for a silent slot, and only a hit there costs
            // a second draw. At 0.2 a silent slot wakes up; at 0.6 it stays silent.
            const float x = d.r();
            const float a = (float) e[amountKey (i)];
            if (a > 0.01f)
                e[amountKey (i)] = std::clamp (a + (2.0f * x - 1.0f) * 0.13f, 0.06f, 0.68f);
            else if (x < 0.25f)
                e[amountKey (i)] = d.u (0.12f, 0.28f);
        }
        return;
    }

    // A style roll always ends with four slots, one type from each list. The four type draws come
    // before any amount draw. Slots 4 to 7 are silenced but keep their types.
    e["numFxSlots"] = 4;
    for (int i = 0; i < 4; ++i)
        e["fxType" + std::to_string (i)] = fxLists[i][(size_t) d.index ((int) fxLists[i].size())];
    for (int i = 4; i < 8; ++i)
        e[amountKey (i)] = 0;

    if (flavor == ambient)
    {
        // The styles differ in which slots are certain and which may stay at 0. The chance slots
        // take one or two draws, so the total number varies from roll to roll.
        e[amountKey (0)] = d.u (0.24f, 0.56f);
        e[amountKey (1)] = d.u (0.16f, 0.44f);
        e[amountKey (2)] = d.chance (0.45f, 0.12f, 0.28f);
        e[amountKey (3)] = d.chance (0.5f, 0.10f, 0.30f);
    }
    else if (flavor == rhythmic)
    {
        e[amountKey (0)] = d.u (0.14f, 0.38f);
        e[amountKey (1)] = d.chance (0.6f, 0.14f, 0.38f);
        e[amountKey (2)] = d.u (0.28f, 0.62f);
        e[amountKey (3)] = d.chance (0.55f, 0.14f, 0.36f);
    }
    else
    {
        e[amountKey (0)] = d.u (0.20f, 0.58f);
        e[amountKey (1)] = d.u (0.18f, 0.52f);
        e[amountKey (2)] = d.chance (0.7f, 0.20f, 0.56f);
        e[amountKey (3)] = d.u (0.20f, 0.55f);
    }
    if (lfos)
    {
        lfoRoll (e, d, 7, 0.38f, 0.14f, 0.30f);
        lfoRoll (e, d, 9, 0.28f, 0.14f, 0.28f);
    }
}

void refFilter (StemSnapshot& e, RefDice& d, int flavor, bool lfos)
{
    if (flavor == nudge)
    {
        // The mode is kept and decides how far the cutoff may travel: 0.44 to 0.98 in mode 0, 0.12
        // to 0.44 in mode 1, and 0.12 to 0.98 in mode 2.
        const int mode = (int) e["filterMode"];
        const float lo = mode == 0 ? 0.44f : 0.12f;
        const float hi = mode == 1 ? 0.44f : 0.98f;
        nudgeRows (e, d, { { "filterCutoff", 0.13f, lo, hi }, { "filterResonance", 0.12f, 0.0f, 0.58f },
                           { "filterDrive", 0.12f, 0.0f, 0.55f } });
        return;
    }

    const float t = d.r();
    // Ambient gives mode 0 in 82% and mode 2 otherwise, never mode 1. The other styles give 64%
    // mode 0, 20% mode 2 and 16% mode 1. The mode has to be known before the cutoff, whose range
    // depends on it.
    const int mode = flavor == ambient ? (t < 0.82f ? 0 : 2) : (t < 0.64f ? 0 : (t < 0.84f ? 2 : 1));
    e["filterMode"] = mode;
    if (mode == 0)
        e["filterCutoff"] = d.u (0.50f, 0.96f);
    else if (mode == 2)
        e["filterCutoff"] = d.u (0.38f, 0.74f);
    else
        e["filterCutoff"] = d.u (0.10f, 0.36f);
    e["filterResonance"] = flavor == experimental ? d.u (0.12f, 0.56f) : d.u (0.04f, 0.38f);
    e["filterDrive"] = d.u (0.05f, 0.44f);
    if (lfos)
        lfoRoll (e, d, 19, 0.42f, 0.14f, 0.30f);
}

void refMovement (StemSnapshot& e, RefDice& d, int flavor, bool lfos)
{
    if (flavor == nudge)
    {
        nudgeRows (e, d, { { "scanSpeed", 0.12f, 0.03f, 0.85f }, { "autoPan", 0.16f, 0.0f, 0.8f },
                           { "panSpeed", 0.15f, 0.08f, 0.8f }, { "stereoSpread", 0.16f, 0.1f, 0.9f } });
        return;
    }
    // Both pairs of limits are indexed by style. The loop mode is not rolled here although the
    // Movement lock governs it; only a rack roll changes it.
    const float scanLo[3] { 0.05f, 0.18f, 0.02f }, scanHi[3] { 0.34f, 0.58f, 0.82f };
    e["scanSpeed"] = d.u (scanLo[flavor], scanHi[flavor]);
    e["autoPan"] = d.u (0.12f, 0.68f);
    e["panSpeed"] = flavor == ambient ? d.u (0.10f, 0.45f) : d.u (0.24f, 0.72f);
    e["stereoSpread"] = d.u (0.24f, 0.85f);
    if (lfos)
        lfoRoll (e, d, 14, 0.32f, 0.16f, 0.32f);
}

// Eight draws in the same order for any style. There is no LFO roll for this module, so allowing
// LFOs makes no difference to the draws.
void refEnvelope (StemSnapshot& e, RefDice& d, int flavor)
{
    if (flavor == nudge)
    {
        nudgeRows (e, d, { { "grainAttack", 0.12f, 0.01f, 0.85f }, { "grainDecay", 0.14f, 0.10f, 0.85f },
                           { "grainSustain", 0.15f, 0.15f, 1.0f }, { "grainRelease", 0.14f, 0.08f, 0.85f },
                           { "trackAttack", 0.10f, 0.0f, 0.65f }, { "trackDecay", 0.12f, 0.10f, 0.75f },
                           { "trackSustain", 0.14f, 0.25f, 1.0f }, { "trackRelease", 0.12f, 0.08f, 0.70f } });
        return;
    }
    if (flavor == ambient)
        uniformRows (e, d, { { "grainAttack", 0.20f, 0.62f }, { "grainDecay", 0.32f, 0.72f },
                             { "grainSustain", 0.68f, 1.0f }, { "grainRelease", 0.34f, 0.78f },
                             { "trackAttack", 0.06f, 0.38f }, { "trackDecay", 0.25f, 0.60f },
                             { "trackSustain", 0.72f, 1.0f }, { "trackRelease", 0.16f, 0.48f } });
    else if (flavor == rhythmic)
        uniformRows (e, d, { { "grainAttack", 0.01f, 0.20f }, { "grainDecay", 0.16f, 0.50f },
                             { "grainSustain", 0.15f, 0.78f }, { "grainRelease", 0.08f, 0.38f },
                             { "trackAttack", 0.0f, 0.14f }, { "trackDecay", 0.15f, 0.48f },
                             { "trackSustain", 0.35f, 0.92f }, { "trackRelease", 0.06f, 0.28f } });
    else
        uniformRows (e, d, { { "grainAttack", 0.02f, 0.75f }, { "grainDecay", 0.15f, 0.75f },
                             { "grainSustain", 0.12f, 1.0f }, { "grainRelease", 0.12f, 0.82f },
                             { "trackAttack", 0.0f, 0.52f }, { "trackDecay", 0.15f, 0.68f },
                             { "trackSustain", 0.25f, 1.0f }, { "trackRelease", 0.10f, 0.62f } });
}

void refNoise (StemSnapshot& e, RefDice& d, int flavor)
{
    // The noise card shows again, or is appended when the rack lacks it.
    const int size = (int) e["orderSize"];
    // The card is opened or appended before the draws and for a nudge as well. It costs no draw.
    bool found = false;
    for (int i = 0; i < size; ++i)
        if ((int) e["order" + std::to_string (i) + ".type"] == 6)
        {
            e["order" + std::to_string (i) + ".collapsed"] = 0;
            found = true;
        }
    if (! found)
    {
        // The new card goes to the index equal to the old size, so the size may only be raised
        // afterwards.
        e["order" + std::to_string (size) + ".type"] = 6;
        e["order" + std::to_string (size) + ".collapsed"] = 0;
        e["orderSize"] = size + 1;
    }

    if (flavor == nudge)
    {
        nudgeRows (e, d, { { "noiseLevel", 0.10f, 0.08f, 0.55f }, { "noiseCrackle", 0.14f, 0.05f, 0.75f },
                           { "noiseCutoff", 0.14f, 0.30f, 0.90f }, { "noiseShape", 0.12f, 0.05f, 0.70f } });
        return;
    }
    e["noiseType"] = d.index (4);
    e["noiseBypassFx"] = d.r() < 0.65f ? 1 : 0;
    uniformRows (e, d, { { "noiseLevel", 0.15f, 0.42f }, { "noiseCrackle", 0.14f, 0.58f },
                         { "noiseCutoff", 0.42f, 0.86f }, { "noiseShape", 0.10f, 0.52f } });
}

// A locked setting protects its control's LFO as well: 0 and 36 go with the volume lock, 30 with
// the dry/wet lock. The octave lock protects no LFO.
bool controlLocked (int id, const RandomizeLocks& locks)
{
    return (locks.volGain && (id == 0 || id == 36)) || (locks.dryWet && id == 30);
}

// One module roll with an already resolved style.
void refModule (StemSnapshot& e, RefDice& d, int type, int flavor, const RandomizeLocks& locks, bool allowLfos)
{
    // A style roll first switches off the LFOs of the unlocked controls and zeroes their output,
    // even when new LFOs are not allowed. This must come before the roll, which may switch some on
    // again. A nudge leaves them alone.
    if (flavor != nudge)
        for (const int id : moduleIds[type])
            if (! controlLocked (id, locks))
            {
                e[lfoKey (id, "enabled")] = 0;
                e[lfoKey (id, "output")] = 0;
            }
    // Any roll of a module, a nudge included, powers it on.
    e[powerKeys[type]] = 1;

    const bool lfos = allowLfos && flavor != nudge;
    switch (type)
    {
        case 0: refGrain (e, d, flavor, lfos); break;
        case 1: refPitch (e, d, flavor, locks, lfos); break;
        case 2: refFx (e, d, flavor, lfos); break;
        case 3: refFilter (e, d, flavor, lfos); break;
        case 4: refMovement (e, d, flavor, lfos); break;
        case 5: refEnvelope (e, d, flavor); break;
        default: refNoise (e, d, flavor); break;
    }
}

void refRack (StemSnapshot& e, RefDice& d, int flavor, const RandomizeLocks& locks)
{
    // Resolved once for the whole rack, so all modules share the style. The draw is made even when
    // every module is locked.
    if (flavor == allStyles)
        flavor = refResolve (d);
    // Bit number type of the mask: 0x50 locks types 4 and 6.
    const auto locked = [&] (int type) { return (locks.lockedMods >> type) & 1; };

    // The draw order is fixed: pitch, grain, movement, envelope, effects, filter. It follows
    // neither the type numbers nor the card order, and a locked module makes no draws.
    for (const int type : { 1, 0, 4, 5, 2, 3 })
        if (! locked (type))
            refModule (e, d, type, flavor, locks, type != 5);

    // A nudge never wakes noise that is off, and it ends before the loop mode is touched.
    if (flavor == nudge)
    {
        if (! locked (6) && e["noiseEnabled"] != 0)
            refModule (e, d, 6, nudge, locks, false);
        return;
    }
    if (! locked (6))
    {
        // Noise joins in 38% of style rolls. Its level is then drawn a second time from a narrower
        // range and replaces the first, yet both draws count. Otherwise only the power flag is
        // cleared, and the card and its settings stay.
        if (d.r() < 0.38f)
        {
            refModule (e, d, 6, flavor, locks, false);
            e["noiseLevel"] = d.u (0.12f, 0.32f);
        }
        else
        {
            e["noiseEnabled"] = 0;
        }
    }
    // The Movement lock also covers the loop mode, so in that case the roll ends without this last
    // draw.
    if (locked (4))
        return;
    // Ambient picks from 1, 0 and 2, rhythmic from 0, 1 and 4, and experimental from all of 0 to
    // 4.
    if (flavor == ambient)
        e["loopMode"] = std::vector<int> { 1, 0, 2 }[(size_t) d.index (3)];
    else if (flavor == rhythmic)
        e["loopMode"] = std::vector<int> { 0, 1, 4 }[(size_t) d.index (3)];
    else
        e["loopMode"] = d.index (5);
}

// Odd seeds yield a rack without the noise card, so both branches of the card handling in refNoise
// are exercised.
std::unique_ptr<StemSlot> primedStem (juce::int64 seed)
{
    auto s = std::make_unique<StemSlot> (juce::File ("/tmp/cloud.wav"), nullptr, 48000.0, (int) seed);
    test::primeStem (*s, seed);
    if (seed % 2 == 1) // a rack that lacks the noise card
        s->moduleOrder.erase (std::remove_if (s->moduleOrder.begin(), s->moduleOrder.end(),
                                              [] (const RackModuleEntry& m) { return m.type == CreativeNoise; }),
                              s->moduleOrder.end());
    return s;
}

// No lock, all three settings locked, volume alone, and the other two without volume. No module is
// locked, as that mask is only consulted in a rack roll.
const RandomizeLocks lockVariants[] { {}, { true, true, true, 0 }, { true, false, false, 0 }, { false, true, true, 0 } };

// Both generators must stand at the same place after the roll: the roll made exactly the reference's draws.
void expectSameDrawCount (juce::Random& made, RefDice& ref, const std::string& context)
{
    EXPECT_EQ (made.nextInt(), ref.rng.nextInt()) << context << ": number of draws";
}
} // namespace

// Runs 7 modules with 5 styles, LFOs allowed or not, 4 lock sets and 10 seeds, which makes 2800
// rolls compared with the reference.
TEST (ModuleRandomizer, EveryModuleRollMakesTheTableDrawsInOrder)
{
    lfosSwitchedOn = lfoRollsDeclined = 0;
    for (int type = 0; type < 7; ++type)
        for (int flavor = 0; flavor <= allStyles; ++flavor)
            for (const bool allowLfos : { true, false })
                for (const auto& locks : lockVariants)
                    for (juce::int64 seed = 1; seed <= 10; ++seed)
                    {
                        const std::string context = "type " + std::to_string (type) + " flavor " + std::to_string (flavor)
                                                    + " lfos " + std::to_string (allowLfos) + " volGain "
                                                    + std::to_string (locks.volGain) + " seed " + std::to_string (seed);
                        auto stem = primedStem (seed);
                        auto expected = test::captureStem (*stem);

                        auto random = test::seededRandom (seed * 31 + type);
                        // The twin must be copied before the roll; afterwards the generator has
                        // already moved on and the reference would see other numbers.
                        RefDice ref { random };
                        stem->randomizeModuleSettings (type, flavor, random, locks, allowLfos);

                        // When all styles are allowed, a single module roll also spends its first
                        // draw on the style, so the reference resolves it before anything else.
                        const int resolved = flavor == allStyles ? refResolve (ref) : flavor;
                        refModule (expected, ref, type, resolved, locks, allowLfos);
                        test::expectSnapshot (test::captureStem (*stem), expected, context);
                        expectSameDrawCount (random, ref, context);
                        // Stops at the first mismatch, since the remaining combinations would
                        // mostly repeat the same message.
                        if (HasFailure())
                            return;
                    }

    // The seeds reach both sides of every LFO chance.
    EXPECT_GT (lfosSwitchedOn, 50);
    EXPECT_GT (lfoRollsDeclined, 50);
}

TEST (ModuleRandomizer, RackRollOrderLocksNoiseAndLoopMode)
{
    // No lock, all seven, all but noise, Movement alone, noise alone, pitch with effects, and
    // noise with Movement. The sets separate the noise draw from the loop mode draw.
    const int lockSets[] { 0, 0x7F, 0x3F, 1 << Movement, 1 << CreativeNoise, 1 << PitchAndMix | 1 << CreativeFxRack, 0x40 | 0x10 };
    for (int flavor = 0; flavor <= allStyles; ++flavor)
        for (const int mods : lockSets)
            for (juce::int64 seed = 1; seed <= 12; ++seed)
            {
                const std::string context = "flavor " + std::to_string (flavor) + " mods " + std::to_string (mods)
                                            + " seed " + std::to_string (seed);
                auto stem = primedStem (seed);
                // Off for seeds 3, 6, 9 and 12, so a nudge meets noise in both states.
                stem->noiseEnabled = seed % 3 != 0; // a nudge only moves noise that is already on
                const auto before = test::captureStem (*stem);
                auto expected = before;

                // The three setting locks follow different remainders of the seed, so they occur
                // in varying combinations next to the module mask.
                RandomizeLocks locks { seed % 2 == 0, seed % 4 == 1, seed % 5 == 2, mods };
                auto random = test::seededRandom (seed * 977 + mods);
                RefDice ref { random };
                stem->randomizeRack (flavor, random, locks);
                refRack (expected, ref, flavor, locks);

                const auto after = test::captureStem (*stem);
                test::expectSnapshot (after, expected, context);
                expectSameDrawCount (random, ref, context);
                // With all modules locked nothing may change, for any style. The generator may
                // still have advanced by the style draw, which the comparison above accounts for.
                if (mods == 0x7F)
                {
                    EXPECT_TRUE (test::changedKeys (before, after).empty()) << context;
                }
                if (HasFailure())
                    return;
            }
}

TEST (ModuleRandomizer, AllStylesThresholds)
{
    // The largest floats below the two limits. The limits themselves belong to the next style:
    // 0.44 is already experimental and 0.74 already rhythmic.
    const float below44 = std::nextafter (0.44f, 0.0f), below74 = std::nextafter (0.74f, 0.0f);
    EXPECT_EQ (resolveAllStyles (0.0f), AmbientCloud);
    EXPECT_EQ (resolveAllStyles (below44), AmbientCloud);
    EXPECT_EQ (resolveAllStyles (0.44f), Experimental);
    EXPECT_EQ (resolveAllStyles (0.5f), Experimental);
    EXPECT_EQ (resolveAllStyles (below74), Experimental);
    EXPECT_EQ (resolveAllStyles (0.74f), RhythmicTextural);
    EXPECT_EQ (resolveAllStyles (std::nextafter (1.0f, 0.0f)), RhythmicTextural);
}

TEST (ModuleRandomizer, AllStylesInARackRollGivesEveryModuleTheSameStyle)
{
    // With the style fixed by the first draw, the rack roll equals a roll of that style from the next draw on.
    for (juce::int64 seed = 1; seed <= 30; ++seed)
    {
        auto a = primedStem (seed);
        auto b = primedStem (seed);
        auto ra = test::seededRandom (seed), rb = test::seededRandom (seed);
        // Takes the first number from the second generator, just as the all-styles roll does
        // inside, so both stand at the same place when the modules are rolled.
        const auto style = resolveAllStyles (rb.nextFloat());
        a->randomizeRack (AllStyles, ra, {});
        b->randomizeRack (style, rb, {});
        test::expectSnapshot (test::captureStem (*a), test::captureStem (*b), "seed " + std::to_string (seed));
    }
}

TEST (ModuleRandomizer, InputGainLandsOnHalfDecibelsWithinThreeDb)
{
    std::set<double> seen;
    for (const int flavor : { 0, 1, 2, 4 })
        for (juce::int64 seed = 0; seed < 150; ++seed)
        {
            StemSlot s (juce::File ("/tmp/a.wav"), nullptr, 48000.0, 0);
            // Starts outside the allowed range and off the half-decibel grid, so a roll that left
            // the gain alone would fail.
            s.inputGainDb = 17.3f;
            auto random = test::seededRandom (seed);
            s.randomizeModuleSettings (PitchAndMix, flavor, random, {}, true);
            const double gain = s.inputGainDb.load();
            EXPECT_GE (gain, -3.0);
            EXPECT_LE (gain, 3.0);
            EXPECT_DOUBLE_EQ (gain * 2.0, std::round (gain * 2.0)) << gain;
            seen.insert (gain);
        }
    // From -3 to 3 in steps of 0.5 makes 13 values. The two ends are rarer, because 3 only comes
    // from a draw of 2.75 or more, so the test needs many seeds to see them all.
    EXPECT_EQ (seen.size(), 13u); // -3, -2.5, ... 3 all occur
}

TEST (ModuleRandomizer, FxStyleRollFillsFourSlotsOneTypePerCategory)
{
    // Gathers the types seen in each slot over 360 rolls. Comparing the set sizes with the lists
    // at the end shows that no entry is out of reach.
    std::set<int> picked[4];
    for (const int flavor : { 0, 1, 2 })
        for (juce::int64 seed = 0; seed < 120; ++seed)
        {
            StemSlot s (juce::File ("/tmp/a.wav"), nullptr, 48000.0, 0);
            // Slots 4 to 7 start with types 17 down to 14 at amount 0.9. After the roll the types
            // must still be there and the amounts must be 0.
            for (int i = 0; i < 8; ++i)
                s.setFxSlot (i, 21 - i, 0.9f);
            auto random = test::seededRandom (seed);
            s.randomizeModuleSettings (CreativeFxRack, flavor, random, {}, true);

            EXPECT_EQ (s.numFxSlots.load(), 4);
            for (size_t slot = 0; slot < 4; ++slot)
            {
                const int type = s.fxTypes[slot].load();
                const auto& list = fxLists[slot];
                EXPECT_NE (std::find (list.begin(), list.end(), type), list.end()) << "slot " << slot << " type " << type;
                picked[slot].insert (type);
            }
            for (size_t slot = 4; slot < 8; ++slot)
            {
                EXPECT_EQ (s.fxTypes[slot].load(), 21 - (int) slot);
                EXPECT_EQ (s.fxAmounts[slot].load(), 0.0f);
            }
        }
    for (size_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ (picked[slot].size(), fxLists[slot].size()) << "every type of list " << slot << " can be picked";
}

// Nudges the whole rack and then each module on its own, with LFOs allowed. Switches, modes, types
// and LFO states must come through both.
TEST (ModuleRandomizer, NudgeKeepsDiscreteSettingsAndLfoSwitches)
{
    const char* const fixedKeys[] { "fxType0", "fxType1", "fxType2", "fxType3", "fxType4", "fxType5", "fxType6",
                                    "fxType7", "numFxSlots", "filterMode", "octave", "noiseType", "noiseBypassFx",
                                    "grainTempoSync", "loopMode", "targetKey", "adsrTarget" };
    for (juce::int64 seed = 1; seed <= 20; ++seed)
    {
        auto s = primedStem (seed);
        // A mix of LFOs on and off, so that switching one either way would be noticed.
        for (int id = 0; id < numStemControls; ++id)
            s->lfos[(size_t) id].enabled = id % 3 == 0;
        // Noise has to be on, or the rack nudge would pass over it.
        s->noiseEnabled = true;
        const auto before = test::captureStem (*s);
        auto random = test::seededRandom (seed);
        s->randomizeRack (GentleNudge, random, {});
        for (int type = 0; type < 7; ++type)
            s->randomizeModuleSettings (type, GentleNudge, random, {}, true);
        const auto after = test::captureStem (*s);

        for (const char* key : fixedKeys)
            EXPECT_EQ (after.at (key), before.at (key)) << key;
        for (int id = 0; id < numStemControls; ++id)
            EXPECT_EQ (after.at (lfoKey (id, "enabled")), before.at (lfoKey (id, "enabled"))) << id;
        EXPECT_GT (test::changedKeys (before, after).size(), 20u) << "the nudge moved the continuous values";
    }
}

TEST (ModuleRandomizer, RollSwitchesModuleOnAndRackRollCanSwitchNoiseOff)
{
    StemSlot s (juce::File ("/tmp/a.wav"), nullptr, 48000.0, 0);
    s.grainEnabled = false;
    auto random = test::seededRandom (5);
    s.randomizeModuleSettings (GrainEngine, AmbientCloud, random, {}, false);
    EXPECT_TRUE (s.grainEnabled.load());

    bool switchedOff = false;
    // About 62% of style rolls switch noise off, so a few seeds are enough. The flag is set again
    // before each roll, so finding it off can only be the work of that roll.
    for (juce::int64 seed = 0; seed < 20 && ! switchedOff; ++seed)
    {
        s.noiseEnabled = true;
        auto r = test::seededRandom (seed);
        s.randomizeRack (Experimental, r, {});
        switchedOff = ! s.noiseEnabled.load();
    }
    EXPECT_TRUE (switchedOff);
}

TEST (ModuleRandomizer, VolumeLockKeepsLevelsButClearsTheOtherMixLfos)
{
    auto s = primedStem (4);
    const auto before = test::captureStem (*s);
    auto random = test::seededRandom (11);
    // New LFOs are not allowed here, since a roll could otherwise switch control 30 on again after
    // it was cleared and blur the check.
    s->randomizeModuleSettings (PitchAndMix, Experimental, random, { true, false, false, 0 }, false);
    const auto after = test::captureStem (*s);

    for (const auto& key : { std::string ("volume"), std::string ("inputGainDb"), lfoKey (0, "enabled"),
                             lfoKey (36, "enabled"), lfoKey (0, "output"), lfoKey (36, "output") })
        EXPECT_EQ (after.at (key), before.at (key)) << key;
    // The pitch module's controls that the volume lock does not cover: their LFOs are switched off
    // and their outputs zeroed.
    for (const int id : { 1, 30 })
    {
        EXPECT_EQ (after.at (lfoKey (id, "enabled")), 0.0) << id;
        EXPECT_EQ (after.at (lfoKey (id, "output")), 0.0) << id;
    }
}

// An unknown type must return before anything is drawn, even the style draw for AllStyles. The
// twin generator, which was never used, must therefore still give the same next number.
TEST (ModuleRandomizer, UnknownModuleMakesNoDraw)
{
    auto s = primedStem (2);
    const auto before = test::captureStem (*s);
    auto random = test::seededRandom (3), twin = test::seededRandom (3);
    s->randomizeModuleSettings (7, AllStyles, random, {}, true);
    s->randomizeModuleSettings (-1, AmbientCloud, random, {}, true);
    EXPECT_TRUE (test::changedKeys (before, test::captureStem (*s)).empty());
    EXPECT_EQ (random.nextInt(), twin.nextInt());
}
