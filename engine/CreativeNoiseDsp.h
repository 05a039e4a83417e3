#pragma once

#include <cstdint>

namespace ostrel
{
// Tape, vinyl, rain and static noise added to a stem.
class CreativeNoiseDsp
{
public:
    void prepare (double sampleRate, std::uint32_t seedA, std::uint32_t seedB);
    void reset() noexcept;
    void process (float* left, float* right, int numSamples, bool enabled, bool audible, int type,
                  float level, float crackle, float cutoff, float shape) noexcept;
};
} // namespace ostrel
