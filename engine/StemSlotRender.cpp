#include "engine/StemSlot.h"

// PLACEHOLDER: the render block lands with its own work.
namespace ostrel
{
void StemSlot::prepare (double sampleRate, int maxBlockSize)
{
    processSampleRate = sampleRate > 8000.0 ? sampleRate : 48000.0;
    const int block = std::max (maxBlockSize, 64);
    wetBuffer.setSize (2, block, false, true, true);
    dryBuffer.setSize (2, block, false, true, true);
    wetBuffer.clear();
    dryBuffer.clear();
}

void StemSlot::resetPlayback() noexcept {}
void StemSlot::requestSeek (float) noexcept {}
void StemSlot::process (juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, int, bool, bool, float, int, bool, float,
                        double, bool) noexcept {}
bool StemSlot::isSounding() const noexcept { return false; }
StemDisplayFrame StemSlot::getDisplayFrame() const noexcept { return displayFrames[front.load()]; }
} // namespace ostrel
