#pragma once

#include "engine/StemSlot.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>

// The stem's control table: one row for every stored setting of a stem, in the order the "Stem" tree holds them,
// then the eight FX slot amounts. A row says where the value lives, its tree key, its default and range and its
// module; the 37 rows that are controls (StemControlId) also carry the mapping to and from the normalized 0..1
// value that LFOs, MIDI and the cards use, the card's label and the card's value text.
//
// The table is what the state trees, the module clipboard, the normalized control view, the render block's
// modulation and the stem's defaults read. Whatever the readers do beyond a row (version gates, migrations, the
// scan speed's absolute value, the input gain's clamp) stays explicit beside them.
//
// For a card widget: `const auto& row = stemControlRow (id);` gives `row.label`, `row.normalizedDefault()`,
// `row.loadNormalized (stem)` / `row.storeNormalized (stem, v)` and `stemControlValueText (stem, id, bpm)`; the
// FX slot rows take their slot's effect name as label (`stemControlLabel`).
namespace ostrel
{
// How a value is stored: bool, int or float atomics.
enum class StemValueKind { Flag, Choice, Number };

// What a row is: a control with its own LFO (a StemControlId), a module's power flag, or any other setting.
enum class StemParameterRole { Control, Power, Setting };

// A control's fixed mapping between its stored value and the normalized value 0..1.
struct ControlMapping
{
    float (*toNormalized) (float stored) noexcept;
    float (*fromNormalized) (float normalized) noexcept;
};

namespace controlMappings
{
    inline float same (float x) noexcept { return x; }
    inline float clampedUnit (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
    inline float volumeToUnit (float volume) noexcept { return volume / 1.25f; }
    inline float unitToVolume (float v) noexcept { return v * 1.25f; }
    inline float centsToUnit (float cents) noexcept { return (cents + 50.0f) * 0.01f; }
    inline float unitToCents (float v) noexcept { return v * 100.0f - 50.0f; }
    inline float bipolarToUnit (float x) noexcept { return (x + 1.0f) * 0.5f; }
    inline float unitToBipolar (float v) noexcept { return 2.0f * v - 1.0f; }
    inline float gainToUnit (float db) noexcept { return ((db < -24.0f ? -24.0f : (db > 24.0f ? 24.0f : db)) + 24.0f) / 48.0f; }
    inline float unitToGain (float v) noexcept { return 48.0f * v - 24.0f; }

    constexpr ControlMapping identity { same, same };
    constexpr ControlMapping clamped { clampedUnit, same }; // shows the value held to 0..1, stores it as given
    constexpr ControlMapping volume { volumeToUnit, unitToVolume };
    constexpr ControlMapping cents { centsToUnit, unitToCents };
    constexpr ControlMapping bipolar { bipolarToUnit, unitToBipolar };
    constexpr ControlMapping gain { gainToUnit, unitToGain };
} // namespace controlMappings

// What a value text reads besides the value itself: whether grains follow the tempo, the grain speed (both shape
// GRAIN SPEED's and GRAIN SIZE's texts) and the session's tempo (the processor's effectiveBpm).
struct ValueTextContext
{
    bool grainTempoSync = false;
    float grainSpeed = 0.0f;
    float bpm = 120.0f;
};

// A card's value text for a stored value.
using ValueTextFormatter = juce::String (*) (float stored, const ValueTextContext& context);

// The card texts of every control (the card rules: p = round (100 x) "%", n = round (100 x), hz, formatSeconds
// and formatRate).
namespace valueTexts
{
    juce::String percent (float x, const ValueTextContext&);
    juce::String clampedPercent (float x, const ValueTextContext&);
    juce::String plain (float x, const ValueTextContext&);
    juce::String volume (float volume, const ValueTextContext&);
    juce::String cents (float cents, const ValueTextContext&);
    juce::String gain (float db, const ValueTextContext&);
    juce::String grainCount (float amount, const ValueTextContext&);
    juce::String grainRate (float speed, const ValueTextContext&);
    juce::String grainSize (float length, const ValueTextContext&);
    juce::String filterCutoff (float cutoff, const ValueTextContext&);
    juce::String noiseFrequency (float cutoff, const ValueTextContext&);
    juce::String panRate (float speed, const ValueTextContext&);
    juce::String grainAttack (float x, const ValueTextContext&);
    juce::String grainDecay (float x, const ValueTextContext&);
    juce::String grainRelease (float x, const ValueTextContext&);
    juce::String trackAttack (float x, const ValueTextContext&);
    juce::String trackDecay (float x, const ValueTextContext&);
    juce::String trackRelease (float x, const ValueTextContext&);

    // f Hz as the cards show it: from 1000 up f / 1000 with one decimal and "kHz", below as round (f) and "Hz".
    juce::String hertz (float hz);
} // namespace valueTexts

constexpr int noModule = -1;

// One stored setting of a stem.
struct StemParameter
{
    const char* key; // attribute key in the "Stem" tree and the "ModuleClip"; null for the FX slot amounts
    StemValueKind kind;
    StemParameterRole role;
    std::atomic<bool> StemSlot::* flag;     // the member for a Flag
    std::atomic<int> StemSlot::* choice;    // for a Choice
    std::atomic<float> StemSlot::* number;  // for a Number (null for the FX slot amounts)
    int fxSlot;                             // 0..7 for an FX slot amount (an element of fxAmounts), else -1
    float defaultValue;                     // the new stem's value (rootKey: the detected key's root replaces it)
    float minimum, maximum;                 // the range the editor and the randomizer produce
    int module;                             // RackModuleType, or noModule (mute, solo, root key, the loop)
    bool inModuleClip;                      // a property of its module's "ModuleClip"
    int controlId;                          // StemControlId for a control, else -1
    ControlMapping mapping;                 // controls only
    const char* label;                      // the card's label; empty for the FX slots (their effect's name)
    ValueTextFormatter valueText;           // controls only

    bool isControl() const noexcept { return role == StemParameterRole::Control; }

    // The stored value of a stem, as a float for every kind (true = 1).
    float load (const StemSlot& stem) const noexcept
    {
        switch (kind)
        {
            case StemValueKind::Flag:   return (stem.*flag).load() ? 1.0f : 0.0f;
            case StemValueKind::Choice: return (float) (stem.*choice).load();
            case StemValueKind::Number: break;
        }
        return numberField (stem).load();
    }

    // Stores a value given as a float (a Flag takes anything but 0 as true, a Choice the nearest integer).
    void store (StemSlot& stem, float value) const noexcept
    {
        switch (kind)
        {
            case StemValueKind::Flag:   (stem.*flag).store (value != 0.0f); return;
            case StemValueKind::Choice: (stem.*choice).store ((int) std::lround (value)); return;
            case StemValueKind::Number: break;
        }
        numberField (stem).store (value);
    }

    // Controls: the normalized view of the stored value, and storing a normalized value back.
    float toNormalized (float stored) const noexcept { return mapping.toNormalized (stored); }
    float fromNormalized (float normalized) const noexcept { return mapping.fromNormalized (normalized); }
    float normalizedDefault() const noexcept { return toNormalized (defaultValue); }
    float loadNormalized (const StemSlot& stem) const noexcept { return toNormalized (numberField (stem).load()); }
    void storeNormalized (StemSlot& stem, float v) const noexcept { numberField (stem).store (fromNormalized (v)); }

    // The float atomic of a Number row (an element of fxAmounts for the FX slots).
    const std::atomic<float>& numberField (const StemSlot& stem) const noexcept
    {
        return number != nullptr ? stem.*number : stem.fxAmounts[(size_t) fxSlot];
    }
    std::atomic<float>& numberField (StemSlot& stem) const noexcept
    {
        return number != nullptr ? stem.*number : stem.fxAmounts[(size_t) fxSlot];
    }
};

namespace stemParameterRows
{
    using S = StemSlot;
    using Role = StemParameterRole;

    constexpr StemParameter flag (const char* key, std::atomic<bool> S::* member, bool fallback, int module,
                                  Role role = Role::Setting, bool inClip = true)
    {
        return { key, StemValueKind::Flag, role, member, nullptr, nullptr, -1, fallback ? 1.0f : 0.0f, 0.0f, 1.0f,
                 module, inClip && role != Role::Power, -1, {}, "", nullptr };
    }

    constexpr StemParameter power (const char* key, std::atomic<bool> S::* member, bool fallback, int module)
    {
        return flag (key, member, fallback, module, Role::Power, false);
    }

    constexpr StemParameter choice (const char* key, std::atomic<int> S::* member, int fallback, int lo, int hi,
                                    int module, bool inClip = true)
    {
        return { key, StemValueKind::Choice, Role::Setting, nullptr, member, nullptr, -1, (float) fallback,
                 (float) lo, (float) hi, module, inClip, -1, {}, "", nullptr };
    }

    constexpr StemParameter number (const char* key, std::atomic<float> S::* member, float fallback, int module)
    {
        return { key, StemValueKind::Number, Role::Setting, nullptr, nullptr, member, -1, fallback, 0.0f, 1.0f,
                 module, false, -1, {}, "", nullptr };
    }

    constexpr StemParameter control (int id, const char* key, std::atomic<float> S::* member, float fallback,
                                     float lo, float hi, int module, ControlMapping mapping, const char* label,
                                     ValueTextFormatter text)
    {
        return { key, StemValueKind::Number, Role::Control, nullptr, nullptr, member, -1, fallback, lo, hi, module,
                 true, id, mapping, label, text };
    }

    constexpr StemParameter fxAmount (int id, int slot)
    {
        return { nullptr, StemValueKind::Number, Role::Control, nullptr, nullptr, nullptr, slot, 0.0f, 0.0f, 1.0f,
                 CreativeFxRack, false, id, controlMappings::identity, "", valueTexts::clampedPercent };
    }

    using namespace StemControlId;
    namespace m = controlMappings;
    namespace t = valueTexts;

    // clang-format off
    inline constexpr std::array table {
        // Mix (PITCH & MIX)
        flag    ("muted", &S::muted, false, PitchAndMix, Role::Setting, false),
        flag    ("soloed", &S::soloed, false, PitchAndMix, Role::Setting, false),
        control (TrackDryWet, "trackDryWet", &S::trackDryWet, 1.0f, 0.0f, 1.0f, PitchAndMix, m::identity, "DRY/WET", t::percent),
        power   ("pitchEnabled", &S::pitchEnabled, true, PitchAndMix),
        control (InputGain, "inputGainDb", &S::inputGainDb, 0.0f, -24.0f, 24.0f, PitchAndMix, m::gain, "GAIN", t::gain),
        control (Volume, "volume", &S::volume, 0.78f, 0.0f, 1.25f, PitchAndMix, m::volume, "VOLUME", t::volume),
        choice  ("octave", &S::octave, 0, -2, 2, PitchAndMix),
        control (Detune, "detuneCents", &S::detuneCents, 0.0f, -50.0f, 50.0f, PitchAndMix, m::cents, "DETUNE", t::cents),
        choice  ("rootKey", &S::rootKey, 2, 0, 11, PitchAndMix, false),
        choice  ("targetKey", &S::targetKey, -1, -1, 11, PitchAndMix),

        // Grain engine
        power   ("grainEnabled", &S::grainEnabled, true, GrainEngine),
        flag    ("grainTempoSync", &S::grainTempoSync, false, GrainEngine),
        control (GrainAmount, "grainAmount", &S::grainAmount, 0.35f, 0.0f, 1.0f, GrainEngine, m::identity, "GRAINS", t::grainCount),
        control (GrainLength, "grainLength", &S::grainLength, 0.52f, 0.0f, 1.0f, GrainEngine, m::identity, "GRAIN SIZE", t::grainSize),
        control (GrainSpeed, "grainSpeed", &S::grainSpeed, 0.0f, -1.0f, 1.0f, GrainEngine, m::bipolar, "GRAIN SPEED", t::grainRate),
        control (ReverseChance, "reverseChance", &S::reverseChance, 0.0f, 0.0f, 1.0f, GrainEngine, m::identity, "REVERSE", t::percent),
        control (Scatter, "scatter", &S::scatter, 0.0f, 0.0f, 1.0f, GrainEngine, m::identity, "SCATTER", t::percent),
        control (GrainJitter, "grainJitter", &S::grainJitter, 0.0f, 0.0f, 1.0f, GrainEngine, m::identity, "JITTER", t::percent),

        // Movement, and the FX rack's power flag, which the tree writes here
        power   ("movementEnabled", &S::movementEnabled, true, Movement),
        control (ScanSpeed, "scanSpeed", &S::scanSpeed, 0.25f, 0.0f, 1.0f, Movement, m::clamped, "PLAYHEAD", t::clampedPercent),
        control (AutoPan, "autoPan", &S::autoPan, 0.0f, 0.0f, 1.0f, Movement, m::identity, "AUTO-PAN", t::percent),
        control (PanSpeed, "panSpeed", &S::panSpeed, 0.38f, 0.0f, 1.0f, Movement, m::identity, "PAN SPEED", t::panRate),
        control (StereoSpread, "stereoSpread", &S::stereoSpread, 0.25f, 0.0f, 1.0f, Movement, m::identity, "SPREAD", t::percent),
        power   ("effectsEnabled", &S::effectsEnabled, true, CreativeFxRack),

        // ADSR envelope: the grains' view, then the dry track's
        power   ("envelopeEnabled", &S::envelopeEnabled, true, AdsrEnvelope),
        choice  ("adsrTarget", &S::adsrTarget, 0, 0, 1, AdsrEnvelope),
        control (GrainAttack, "grainAttack", &S::grainAttack, 0.16f, 0.0f, 1.0f, AdsrEnvelope, m::identity, "ATTACK", t::grainAttack),
        control (GrainDecay, "grainDecay", &S::grainDecay, 0.35f, 0.0f, 1.0f, AdsrEnvelope, m::identity, "DECAY", t::grainDecay),
        control (GrainSustain, "grainSustain", &S::grainSustain, 1.0f, 0.0f, 1.0f, AdsrEnvelope, m::identity, "SUSTAIN", t::percent),
        control (GrainRelease, "grainRelease", &S::grainRelease, 0.28f, 0.0f, 1.0f, AdsrEnvelope, m::identity, "RELEASE", t::grainRelease),
        control (TrackAttack, "trackAttack", &S::trackAttack, 0.0f, 0.0f, 1.0f, AdsrEnvelope, m::identity, "ATTACK", t::trackAttack),
        control (TrackDecay, "trackDecay", &S::trackDecay, 0.35f, 0.0f, 1.0f, AdsrEnvelope, m::identity, "DECAY", t::trackDecay),
        control (TrackSustain, "trackSustain", &S::trackSustain, 1.0f, 0.0f, 1.0f, AdsrEnvelope, m::identity, "SUSTAIN", t::percent),
        control (TrackRelease, "trackRelease", &S::trackRelease, 0.15f, 0.0f, 1.0f, AdsrEnvelope, m::identity, "RELEASE", t::trackRelease),

        // Analog filter
        power   ("filterEnabled", &S::filterEnabled, true, AnalogFilter),
        choice  ("filterMode", &S::filterMode, 0, 0, 2, AnalogFilter),
        control (FilterCutoff, "filterCutoff", &S::filterCutoff, 1.0f, 0.0f, 1.0f, AnalogFilter, m::identity, "CUTOFF", t::filterCutoff),
        control (FilterResonance, "filterResonance", &S::filterResonance, 0.0f, 0.0f, 1.0f, AnalogFilter, m::identity, "RESO", t::plain),
        control (FilterDrive, "filterDrive", &S::filterDrive, 0.0f, 0.0f, 1.0f, AnalogFilter, m::identity, "WARMTH", t::plain),

        // Creative noise
        power   ("noiseEnabled", &S::noiseEnabled, false, CreativeNoise),
        flag    ("noiseBypassFx", &S::noiseBypassFx, true, CreativeNoise),
        choice  ("noiseType", &S::noiseType, 1, 0, 3, CreativeNoise),
        control (NoiseLevel, "noiseLevel", &S::noiseLevel, 0.45f, 0.0f, 1.0f, CreativeNoise, m::identity, "LEVEL", t::plain),
        control (NoiseCrackle, "noiseCrackle", &S::noiseCrackle, 0.38f, 0.0f, 1.0f, CreativeNoise, m::identity, "CRACKLE", t::plain),
        control (NoiseCutoff, "noiseCutoff", &S::noiseCutoff, 0.68f, 0.0f, 1.0f, CreativeNoise, m::identity, "FREQ", t::noiseFrequency),
        control (NoiseShape, "noiseShape", &S::noiseShape, 0.22f, 0.0f, 1.0f, CreativeNoise, m::identity, "SHAPE", t::plain),

        // Loop
        choice  ("loopMode", &S::loopMode, 1, 0, 4, noModule, false),
        number  ("regionStart", &S::regionStart, 0.0f, noModule),
        number  ("regionEnd", &S::regionEnd, 1.0f, noModule),

        // The FX slot amounts, stored in the "FxRack" children
        fxAmount (FxAmount0, 0), fxAmount (FxAmount1, 1), fxAmount (FxAmount2, 2), fxAmount (FxAmount3, 3),
        fxAmount (FxAmount4, 4), fxAmount (FxAmount5, 5), fxAmount (FxAmount6, 6), fxAmount (FxAmount7, 7),
    };
    // clang-format on

    // Row index of every control id, found in the table once at compile time.
    constexpr std::array<int, numStemControls> controlRowIndex = [] {
        std::array<int, numStemControls> index {};
        for (auto& i : index)
            i = -1;
        for (int r = 0; r < (int) table.size(); ++r)
            if (table[(size_t) r].controlId >= 0)
                index[(size_t) table[(size_t) r].controlId] = r;
        return index;
    }();

    // The controls that the render block passes through their LFOs in one loop: all but the FX slots, whose
    // number varies.
    constexpr auto modulatedRowIndex = [] {
        std::array<int, numStemControls - maxFxSlots> index {};
        size_t n = 0;
        for (int r = 0; r < (int) table.size(); ++r)
            if (table[(size_t) r].controlId >= 0 && table[(size_t) r].fxSlot < 0)
                index[n++] = r;
        return index;
    }();
} // namespace stemParameterRows

inline constexpr const auto& stemParameterTable = stemParameterRows::table;

// The row of control id 0..36.
inline const StemParameter& stemControlRow (int id) noexcept
{
    return stemParameterTable[(size_t) stemParameterRows::controlRowIndex[(size_t) id]];
}

// The row of a tree key, or null.
const StemParameter* findStemParameter (const juce::String& key) noexcept;

// A control's label on the card: the row's, or for an FX slot the name of the effect in that slot.
juce::String stemControlLabel (const StemSlot& stem, int id);

// A control's value text for the stem's present value, at the session's tempo `bpm`.
juce::String stemControlValueText (const StemSlot& stem, int id, float bpm);
} // namespace ostrel
