#include "engine/FxRackDsp.h"

// PLACEHOLDER: the FX rack lands with its own work.
namespace ostrel
{
void FxRackDsp::prepare (double, int) {}
void FxRackDsp::reset() noexcept {}
void FxRackDsp::process (float*, float*, int, bool, const FxSlot*, int, int, float, bool, float, double, bool) noexcept {}
} // namespace ostrel
