#pragma once

namespace ostrel
{
// Trapezoidal state-variable filter with drive, run on a stem's wet signal.
class AnalogFilterDsp
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void process (float* left, float* right, int numSamples, bool enabled, int mode,
                  float cutoff, float resonance, float drive) noexcept;
};
} // namespace ostrel
