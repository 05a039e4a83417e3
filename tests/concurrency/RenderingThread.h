#pragma once

#include "processor/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace ostrel::test
{
// A host's audio thread: renders blocks of the given size without MIDI until stopped, counting the blocks and the
// output samples that are not finite. `onBlock`, when given, sees every rendered block on that thread.
class RenderingThread
{
public:
    RenderingThread (OstrelAudioProcessor& p, int blockSize,
                     std::function<void (const juce::AudioBuffer<float>&)> onBlock = {})
        : thread ([this, &p, blockSize, onBlock]
                  {
                      juce::AudioBuffer<float> buffer (2, blockSize);
                      juce::MidiBuffer midi;
                      while (running.load())
                      {
                          p.processBlock (buffer, midi);
                          for (int c = 0; c < buffer.getNumChannels(); ++c)
                              for (int i = 0; i < buffer.getNumSamples(); ++i)
                                  if (! std::isfinite (buffer.getSample (c, i)))
                                      nonFiniteSamples.fetch_add (1);
                          if (onBlock)
                              onBlock (buffer);
                          blocks.fetch_add (1);
                      }
                  })
    {
    }

    ~RenderingThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFiniteSamples { 0 };

private:
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace ostrel::test
