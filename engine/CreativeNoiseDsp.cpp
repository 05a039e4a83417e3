#include "engine/CreativeNoiseDsp.h"

// PLACEHOLDER: noise lands with its own work.
namespace ostrel
{
void CreativeNoiseDsp::prepare (double, std::uint32_t, std::uint32_t) {}
void CreativeNoiseDsp::reset() noexcept {}
void CreativeNoiseDsp::process (float*, float*, int, bool, bool, int, float, float, float, float) noexcept {}
} // namespace ostrel
