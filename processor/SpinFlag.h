#pragma once

#include <atomic>
#include <thread>

// The locks that the message thread and the audio thread share (the stem list's snapshot flag, the recorder's
// writer lock, the MIDI engine's lock) are atomic ints, 1 while held. The audio thread only ever tries one, once per
// block; the message thread waits for one, yielding its time slice after a few tries, since the audio thread holds
// a flag for one block's work at most.
namespace ostrel
{
inline bool tryAcquireSpinFlag (std::atomic<int>& flag) noexcept
{
    int expected = 0;
    return flag.compare_exchange_strong (expected, 1, std::memory_order_acquire);
}

inline void acquireSpinFlag (std::atomic<int>& flag) noexcept
{
    for (int attempt = 0; ! tryAcquireSpinFlag (flag); ++attempt)
        if (attempt >= 20)
            std::this_thread::yield();
}

inline void releaseSpinFlag (std::atomic<int>& flag) noexcept
{
    flag.store (0, std::memory_order_release);
}

// Holds a flag for a scope (message thread).
class ScopedSpinFlag
{
public:
    explicit ScopedSpinFlag (std::atomic<int>& f) noexcept : flag (f) { acquireSpinFlag (flag); }
    ~ScopedSpinFlag() { releaseSpinFlag (flag); }

    ScopedSpinFlag (const ScopedSpinFlag&) = delete;
    ScopedSpinFlag& operator= (const ScopedSpinFlag&) = delete;

private:
    std::atomic<int>& flag;
};
} // namespace ostrel
