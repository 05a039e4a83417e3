#pragma once

#include <atomic>

// Under RealtimeSanitizer the malloc family stays the sanitizer's, which reports it on the audio thread itself.
#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)
  #define OSTREL_RTSAN_ON 1
 #endif
#endif

// 1 when malloc and friends are counted, not only operator new and delete.
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__) \
    && ! defined(OSTREL_RTSAN_ON)
 #define OSTREL_COUNT_MALLOC 1
#else
 #define OSTREL_COUNT_MALLOC 0
#endif

namespace ostrel::test::allocation
{
// Allocations and frees made by threads inside a CountingScope.
extern std::atomic<long> allocations;
extern std::atomic<long> frees;
extern thread_local bool countThisThread;

// Counts the allocations and frees of the calling thread while it lives.
struct CountingScope
{
    CountingScope() noexcept { countThisThread = true; }
    ~CountingScope() { countThisThread = false; }
};
} // namespace ostrel::test::allocation
