#include "engine/StemSlot.h"

namespace ostrel
{
namespace
{
// The parameter behind each identity-mapped control.
std::atomic<float>* identityField (StemSlot& s, int id) noexcept
{
    switch (id)
    {
        case 2:  return &s.grainAmount;
        case 3:  return &s.grainLength;
        case 5:  return &s.reverseChance;
        case 6:  return &s.scatter;
        case 11: return &s.scanSpeed;
        case 12: return &s.autoPan;
        case 13: return &s.panSpeed;
        case 14: return &s.stereoSpread;
        case 15: return &s.grainAttack;
        case 16: return &s.grainDecay;
        case 17: return &s.grainSustain;
        case 18: return &s.grainRelease;
        case 19: return &s.filterCutoff;
        case 20: return &s.filterResonance;
        case 21: return &s.filterDrive;
        case 22: return &s.noiseLevel;
        case 23: return &s.noiseCrackle;
        case 24: return &s.noiseCutoff;
        case 25: return &s.noiseShape;
        case 30: return &s.trackDryWet;
        case 31: return &s.trackAttack;
        case 32: return &s.trackDecay;
        case 33: return &s.trackSustain;
        case 34: return &s.trackRelease;
        case 35: return &s.grainJitter;
        default: break;
    }

    for (size_t slot = 0; slot < fxSlotControlIds.size(); ++slot)
        if (fxSlotControlIds[slot] == id)
            return &s.fxAmounts[slot];

    return nullptr;
}
} // namespace

float normalizedControlValue (const StemSlot& stem, int id) noexcept
{
    switch (id)
    {
        case StemControlId::Volume:     return stem.volume.load() / 1.25f;
        case StemControlId::Detune:     return (stem.detuneCents.load() + 50.0f) * 0.01f;
        case StemControlId::GrainSpeed: return (stem.grainSpeed.load() + 1.0f) * 0.5f;
        case StemControlId::ScanSpeed:  return juce::jlimit (0.0f, 1.0f, stem.scanSpeed.load());
        case StemControlId::InputGain:  return (juce::jlimit (-24.0f, 24.0f, stem.inputGainDb.load()) + 24.0f) / 48.0f;
        default: break;
    }

    if (auto* field = identityField (const_cast<StemSlot&> (stem), id))
        return field->load();
    return 0.0f;
}

void applyNormalizedControlValue (StemSlot& stem, int id, float v) noexcept
{
    switch (id)
    {
        case StemControlId::Volume:     stem.volume.store (v * 1.25f); return;
        case StemControlId::Detune:     stem.detuneCents.store (v * 100.0f - 50.0f); return;
        case StemControlId::GrainSpeed: stem.grainSpeed.store (2.0f * v - 1.0f); return;
        case StemControlId::InputGain:  stem.inputGainDb.store (48.0f * v - 24.0f); return;
        default: break;
    }

    if (auto* field = identityField (stem, id))
        field->store (v);
}
} // namespace ostrel
