/*
 * Flattens a stem into a map from setting name to double, compares such maps, and fills a stem
 * with values worth comparing. A test primes a stem, captures it, runs an operation and captures
 * again; expectSnapshot then reports each unexpected difference, while changedKeys returns the
 * differing names as a set. Both see only what captureStem puts into the map, so a setting left
 * out there can change unnoticed. primeStem draws its values in a fixed order from one seeded
 * generator, so the same seed gives the same values and a draw added in the middle shifts those
 * after it.
 */
#pragma once

// Every user setting of a stem flattened into named numbers, so tests can state which ones an operation changed
// and check that all others stayed.

#include "engine/StemSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace ostrel::test
{
using StemSnapshot = std::map<std::string, double>;

// Builds names such as "lfo5.rate". Tests make their ignore sets with it too, so both sides stay
// in step if the format changes.
inline std::string lfoKey (int id, const char* field)
{
    return "lfo" + std::to_string (id) + "." + field;
}

inline StemSnapshot captureStem (const StemSlot& s)
{
    StemSnapshot m;
    // A key used twice overwrites the first value without any sign, so each setting needs a name
    // of its own.
    const auto put = [&m] (const char* key, double v) { m[key] = v; };
    put ("muted", s.muted); put ("soloed", s.soloed); put ("trackDryWet", s.trackDryWet);
    put ("pitchEnabled", s.pitchEnabled); put ("inputGainDb", s.inputGainDb); put ("volume", s.volume);
    put ("octave", s.octave); put ("detuneCents", s.detuneCents); put ("rootKey", s.rootKey);
    put ("targetKey", s.targetKey);
    put ("grainEnabled", s.grainEnabled); put ("grainTempoSync", s.grainTempoSync); put ("grainAmount", s.grainAmount);
    put ("grainLength", s.grainLength); put ("grainSpeed", s.grainSpeed); put ("reverseChance", s.reverseChance);
    put ("scatter", s.scatter); put ("grainJitter", s.grainJitter);
    put ("effectsEnabled", s.effectsEnabled); put ("numFxSlots", s.numFxSlots);
    // All eight slots are captured, whatever numFxSlots says, so a change in an inactive slot
    // shows as well.
    for (size_t i = 0; i < 8; ++i)
    {
        m["fxType" + std::to_string (i)] = s.fxTypes[i];
        m["fxAmount" + std::to_string (i)] = s.fxAmounts[i];
    }
    put ("movementEnabled", s.movementEnabled); put ("scanSpeed", s.scanSpeed); put ("autoPan", s.autoPan);
    put ("panSpeed", s.panSpeed); put ("stereoSpread", s.stereoSpread);
    put ("envelopeEnabled", s.envelopeEnabled); put ("adsrTarget", s.adsrTarget); put ("grainAttack", s.grainAttack);
    put ("grainDecay", s.grainDecay); put ("grainSustain", s.grainSustain); put ("grainRelease", s.grainRelease);
    put ("trackAttack", s.trackAttack); put ("trackDecay", s.trackDecay); put ("trackSustain", s.trackSustain);
    put ("trackRelease", s.trackRelease);
    put ("filterEnabled", s.filterEnabled); put ("filterMode", s.filterMode); put ("filterCutoff", s.filterCutoff);
    put ("filterResonance", s.filterResonance); put ("filterDrive", s.filterDrive);
    put ("noiseEnabled", s.noiseEnabled); put ("noiseBypassFx", s.noiseBypassFx); put ("noiseType", s.noiseType);
    put ("noiseLevel", s.noiseLevel); put ("noiseCrackle", s.noiseCrackle); put ("noiseCutoff", s.noiseCutoff);
    put ("noiseShape", s.noiseShape);
    put ("loopMode", s.loopMode); put ("regionStart", s.regionStart); put ("regionEnd", s.regionEnd);
    put ("playheadNorm", s.playheadNorm);
    for (int id = 0; id < numStemControls; ++id)
    {
        const auto& lfo = s.lfos[(size_t) id];
        m[lfoKey (id, "enabled")] = lfo.enabled;
        m[lfoKey (id, "sync")] = lfo.sync;
        m[lfoKey (id, "shape")] = lfo.shape;
        m[lfoKey (id, "rate")] = lfo.rate;
        m[lfoKey (id, "depth")] = lfo.depth;
        m[lfoKey (id, "output")] = lfo.output;
    }
    // changedKeys walks only the later snapshot, so a card removed from the order is not reported
    // under its own key; the size makes the loss visible.
    m["orderSize"] = (double) s.moduleOrder.size();
    for (size_t i = 0; i < s.moduleOrder.size(); ++i)
    {
        m["order" + std::to_string (i) + ".type"] = s.moduleOrder[i].type;
        m["order" + std::to_string (i) + ".collapsed"] = s.moduleOrder[i].collapsed;
    }
    return m;
}

// Compares every key of `expected`; floats are stored as float, so a small tolerance covers widening.
inline void expectSnapshot (const StemSnapshot& actual, const StemSnapshot& expected, const std::string& context,
                            const std::set<std::string>& ignore = {})
{
    // The loop below looks only for expected keys, so this is what catches extra ones. Ignored
    // keys count here too.
    EXPECT_EQ (actual.size(), expected.size()) << context;
    for (const auto& [key, want] : expected)
    {
        if (ignore.count (key) != 0)
            continue;
        const auto it = actual.find (key);
        if (it == actual.end())
        {
            // The failure does not end the test, so the loop has to move on here; the iterator
            // points at no entry.
            ADD_FAILURE() << context << ": missing " << key;
            continue;
        }
        // The tolerance is absolute. Near 14, the largest gain that primeStem sets, neighbouring
        // floats are already about 0.95e-6 apart.
        EXPECT_NEAR (it->second, want, 1.0e-6) << context << ": " << key;
    }
}

// Keys of the snapshot whose values differ.
inline std::set<std::string> changedKeys (const StemSnapshot& before, const StemSnapshot& after)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : after)
    {
        const auto it = before.find (key);
        // A key that the earlier snapshot lacks counts as changed. The end test must come first,
        // since the second half reads through the iterator.
        if (it == before.end() || std::abs (it->second - value) > 1.0e-9)
            keys.insert (key);
    }
    return keys;
}

// A generator whose first draws are already well spread: small seeds of a linear congruential generator start
// with a run of tiny values.
inline juce::Random seededRandom (juce::int64 seed)
{
    // Adding 1 keeps seed 0 from yielding 0, and the unsigned product wraps where a signed one
    // would overflow.
    return juce::Random ((juce::int64) (((std::uint64_t) seed + 1) * 0x2545F4914F6CDD1DULL));
}

// Gives every setting of the stem a seed-dependent value away from the defaults, power flags off and every LFO
// on and moving, so that any roll or copy shows in the snapshot.
inline void primeStem (StemSlot& s, juce::int64 seed)
{
    auto r = seededRandom (seed * 7919 + 13);
    const auto u = [&r] (float lo, float hi) { return lo + r.nextFloat() * (hi - lo); };

    s.muted = r.nextBool(); s.soloed = r.nextBool();
    s.trackDryWet = u (0, 1); s.inputGainDb = u (-14, 14); s.volume = u (0.2f, 1.2f);
    // Gives octaves -2 to 2. rootKey, the region and the playhead are not set anywhere in this
    // function, so a test that needs them moved does it after priming.
    s.octave = r.nextInt (5) - 2; s.detuneCents = u (-7, 7); s.targetKey = r.nextInt (12);
    s.grainTempoSync = r.nextBool(); s.grainAmount = u (0, 1); s.grainLength = u (0, 1); s.grainSpeed = u (-1, 1);
    s.reverseChance = u (0, 1); s.scatter = u (0, 1); s.grainJitter = u (0, 1);
    s.numFxSlots = (int) (seed % 10); // 0 and 9 lie outside 1..8 on purpose
    // The amounts lie on both sides of 0.01 and are rotated by the seed: with seed 6 slot 0 takes
    // entry 6 (0.0), slot 1 entry 7 (0.6) and slot 2 entry 0 again.
    static constexpr float amounts[] { 0.0f, 0.005f, 0.01f, 0.3f, 0.9f, 0.02f, 0.0f, 0.6f };
    for (size_t i = 0; i < 8; ++i)
    {
        s.fxTypes[i] = r.nextInt (22);
        s.fxAmounts[i] = amounts[(i + (size_t) seed) % 8];
    }
    s.scanSpeed = u (0, 1); s.autoPan = u (0, 1); s.panSpeed = u (0, 1); s.stereoSpread = u (0, 1);
    s.adsrTarget = 1;
    for (auto* f : { &s.grainAttack, &s.grainDecay, &s.grainSustain, &s.grainRelease, &s.trackAttack, &s.trackDecay,
                     &s.trackSustain, &s.trackRelease })
        f->store (u (0, 1));
    s.filterMode = (int) (seed % 4); // 3 is no known mode
    s.filterCutoff = u (0, 1); s.filterResonance = u (0, 1); s.filterDrive = u (0, 1);
    s.noiseBypassFx = r.nextBool(); s.noiseType = r.nextInt (4);
    s.noiseLevel = u (0, 1); s.noiseCrackle = u (0, 1); s.noiseCutoff = u (0, 1); s.noiseShape = u (0, 1);
    s.loopMode = 3;

    // Turns off every module type, so a test that wants one running sets its flag afterwards, as
    // the round trip does with noiseEnabled.
    for (int type = 0; type < numRackModuleTypes; ++type)
        s.setModuleEnabled (type, false);
    for (auto& entry : s.moduleOrder)
        entry.collapsed = true;

    for (int id = 0; id < numStemControls; ++id)
    {
        auto& lfo = s.lfos[(size_t) id];
        lfo.enabled = true;
        lfo.sync = (id % 2) == 1;
        lfo.shape = 3;
        lfo.rate = u (0, 1);
        lfo.depth = u (0, 1);
        // Not zero, so that a reader which resets this run state can be told from one that leaves
        // it alone.
        lfo.output = 0.2f;
    }
}
} // namespace ostrel::test
