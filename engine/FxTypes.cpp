#include "engine/StemSlot.h"

// PLACEHOLDER: FX types and chains land with the FX rack.
namespace ostrel
{
void StemSlot::setFxSlot (int, int, float) noexcept {}
void StemSlot::applyFxChainPreset (int) noexcept {}
} // namespace ostrel
