#include "engine/AnalogFilterDsp.h"

// PLACEHOLDER: filter lands with its own work.
namespace ostrel
{
void AnalogFilterDsp::prepare (double) {}
void AnalogFilterDsp::reset() noexcept {}
void AnalogFilterDsp::process (float*, float*, int, bool, int, float, float, float) noexcept {}
} // namespace ostrel
