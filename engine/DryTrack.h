#pragma once

namespace ostrel
{
// Envelope times of the dry track: lo + (hi - lo) * clamp (x, 0, 1)^2.1 seconds.
float curvedTimeSeconds (float x, float lo, float hi) noexcept;
} // namespace ostrel
