#include "engine/StemParameters.h"

// The normalized 0..1 view of the 37 controls, through their rows of the control table.
namespace ostrel
{
float normalizedControlValue (const StemSlot& stem, int id) noexcept
{
    if (id < 0 || id >= numStemControls)
        return 0.0f;
    return stemControlRow (id).loadNormalized (stem);
}

void applyNormalizedControlValue (StemSlot& stem, int id, float v) noexcept
{
    if (id >= 0 && id < numStemControls)
        stemControlRow (id).storeNormalized (stem, v);
}
} // namespace ostrel
