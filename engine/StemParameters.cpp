// The value texts of the stem's control table and its lookups.
#include "engine/StemParameters.h"

#include "engine/DryTrack.h"
#include "engine/GrainVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel
{
namespace
{
float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }

// The grain speed control's normalized value, which the grain rate and length take.
float normalizedSpeed (float speed) noexcept { return clamp01 ((speed + 1.0f) / 2.0f); }
} // namespace

namespace valueTexts
{
juce::String hertz (float hz)
{
    // The unit is chosen before rounding, so 999.7 reads "1000Hz" while 1000 reads "1.0kHz".
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 1) + "kHz";
    return juce::String ((int) std::lround (hz)) + "Hz";
}

juce::String percent (float x, const ValueTextContext&) { return juce::String ((int) std::lround (x * 100.0f)) + "%"; }
juce::String clampedPercent (float x, const ValueTextContext& c) { return percent (clamp01 (x), c); }
juce::String plain (float x, const ValueTextContext&) { return juce::String ((int) std::lround (x * 100.0f)); }

juce::String volume (float v, const ValueTextContext&)
{
    // A share of the 1.25 maximum, not the gain itself: the default 0.78 gives 62.4 and reads
    // "62", a volume of 1 reads "80".
    return juce::String ((int) std::lround (v / 1.25f * 100.0f));
}

juce::String cents (float c, const ValueTextContext&)
{
    // Rounding comes before the sign test, so 0.4 reads "0c" and not "+0c"; a negative number
    // brings its own minus.
    const int k = (int) std::lround (c);
    return (k > 0 ? "+" : "") + juce::String (k) + "c";
}

juce::String gain (float db, const ValueTextContext&)
{
    const float g = std::clamp (db, -24.0f, 24.0f);
    // Values this small round to zero at one decimal and would still carry a sign.
    if (std::abs (g) < 0.05f)
        return "0.0dB";
    // One decimal below 10 dB, whole numbers from there: 6.5 reads "+6.5dB", -12.4 reads "-12dB".
    const juce::String number = std::abs (g) < 10.0f ? juce::String (g, 1) : juce::String ((int) std::lround (g));
    return (g > 0.0f ? "+" : "") + number + "dB";
}

juce::String grainCount (float amount, const ValueTextContext&) { return juce::String (grainCountFromAmount (amount)); }

juce::String grainRate (float speed, const ValueTextContext& c)
{
    const float s = normalizedSpeed (speed);
    // With tempo sync, s picks one of ten divisions: the default speed 0 gives s = 0.5, and 4.5
    // rounds away from zero to index 5.
    if (c.grainTempoSync)
        return grainSyncDivisions[(size_t) std::clamp ((int) std::lround (s * 9.0f), 0, 9)].label;
    // The free rate runs exponentially from 0.16 Hz at s = 0 to 28 Hz at s = 1, with about 2.1 Hz
    // in the middle.
    return formatRate (0.16f * std::pow (175.0f, s));
}

juce::String grainSize (float length, const ValueTextContext& c)
{
    // Speed, sync and tempo shape the duration too, so this text can change while the length stays
    // put.
    return formatSeconds (grainDurationSeconds (normalizedSpeed (c.grainSpeed), length, c.grainTempoSync, c.bpm));
}

juce::String filterCutoff (float cutoff, const ValueTextContext&) { return hertz (filterCutoffHz (cutoff)); }
// Spans 60 Hz to 18 kHz; the default 0.68 reads "2.9kHz".
juce::String noiseFrequency (float cutoff, const ValueTextContext&) { return hertz (60.0f * std::pow (300.0f, clamp01 (cutoff))); }
juce::String panRate (float speed, const ValueTextContext&) { return formatRate (0.05f * std::pow (100.0f, clamp01 (speed))); }

// The three grain times start at 1, 12 and 4 ms and share a top of 2.5 s.
juce::String grainAttack (float x, const ValueTextContext&) { return formatSeconds (0.001f * std::pow (2500.0f, clamp01 (x))); }
juce::String grainDecay (float x, const ValueTextContext&) { return formatSeconds (0.012f * std::pow (208.33333f, clamp01 (x))); }
juce::String grainRelease (float x, const ValueTextContext&) { return formatSeconds (0.004f * std::pow (625.0f, clamp01 (x))); }

// The dry track's times are the ones it plays (curvedTimeSeconds).
juce::String trackAttack (float x, const ValueTextContext&) { return formatSeconds (curvedTimeSeconds (x, 0.002f, 8.0f)); }
juce::String trackDecay (float x, const ValueTextContext&) { return formatSeconds (curvedTimeSeconds (x, 0.025f, 8.0f)); }
juce::String trackRelease (float x, const ValueTextContext&) { return formatSeconds (curvedTimeSeconds (x, 0.01f, 8.0f)); }
} // namespace valueTexts

const StemParameter* findStemParameter (const juce::String& key) noexcept
{
    // The FX slot amounts have no key, so this lookup cannot find them.
    for (const auto& row : stemParameterTable)
        if (row.key != nullptr && key == row.key)
            return &row;
    return nullptr;
}

juce::String stemControlLabel (const StemSlot& stem, int id)
{
    // The id must be 0..36, since the row lookup does not check it.
    const auto& row = stemControlRow (id);
    if (row.fxSlot >= 0)
        return getEffectTypeInfo (stem.fxTypes[(size_t) row.fxSlot].load()).name;
    return row.label;
}

juce::String stemControlValueText (const StemSlot& stem, int id, float bpm)
{
    const auto& row = stemControlRow (id);
    // Built from the stored grain speed, not a modulated one, for every control, though only the
    // grain texts read it.
    const ValueTextContext context { stem.grainTempoSync.load(), stem.grainSpeed.load(), bpm };
    return row.valueText (row.numberField (stem).load(), context);
}
} // namespace ostrel
