#pragma once

#include "engine/FxTypes.h"

namespace ostrel
{
// The eight-slot creative effects rack of one stem.
class FxRackDsp
{
public:
    void prepare (double sampleRate, int blockSize);
    void reset() noexcept;
    void process (float* left, float* right, int numSamples, bool enabled, const FxSlot* slots, int slotCount,
                  int keyRoot, float tuningHz, bool keyMinor, float bpm, double beatPosition, bool playing) noexcept;
};
} // namespace ostrel
