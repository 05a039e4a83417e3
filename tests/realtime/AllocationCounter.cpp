// This executable replaces the global operator new and delete (and, on glibc, malloc and friends, which JUCE's
// buffers use) with counting versions; only the thread that marks itself is counted, so other threads (recorder,
// timers) may do as they like. A library the tests load with dlopen allocates through these too.
#include "realtime/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ostrel::test::allocation
{
// Every allocation function here calls noteAllocation and every release calls noteFree before
// passing the request to a raw allocator. Those two helpers add to process-wide totals, but only
// while the calling thread's own flag is set. A test therefore clears the totals, raises the flag
// around the code it measures and reads the totals afterwards. The OSTREL_RAW_ macros pick the raw
// allocator: glibc's __libc_ functions where malloc itself is replaced below, the standard
// functions elsewhere.
thread_local bool countThisThread = false;
std::atomic<long> allocations { 0 };
std::atomic<long> frees { 0 };

namespace
{
void noteAllocation() noexcept
{
    // Relaxed order is enough, because the total guards no other data and only its value matters.
    if (countThisThread)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void noteFree (void* p) noexcept
{
    // Freeing null releases nothing, so counting it would report a free with no matching
    // allocation.
    if (p != nullptr && countThisThread)
        frees.fetch_add (1, std::memory_order_relaxed);
}
} // namespace
} // namespace ostrel::test::allocation

using ostrel::test::allocation::noteAllocation;
using ostrel::test::allocation::noteFree;

#if OSTREL_COUNT_MALLOC
extern "C"
{
// The replacements below must call these glibc entry points; calling malloc from inside malloc
// would recurse without end.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}

void* calloc (size_t count, size_t n)
{
    noteAllocation();
    return __libc_calloc (count, n);
}

void* realloc (void* p, size_t n)
{
    // Counts as one allocation and no free, whether the block grows in place, moves or is
    // released.
    noteAllocation();
    return __libc_realloc (p, n);
}

void* memalign (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, n);
    // Failure is the return value here, and *out is written only on success.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}
}
#define OSTREL_RAW_ALLOC(n) __libc_malloc (n)
#define OSTREL_RAW_ALIGNED(a, n) __libc_memalign (a, n)
#define OSTREL_RAW_FREE(p) __libc_free (p)
#else
#define OSTREL_RAW_ALLOC(n) std::malloc (n)
// std::aligned_alloc is given a multiple of the alignment: n = 100 with a = 64 becomes 163 / 64 *
// 64 = 128.
#define OSTREL_RAW_ALIGNED(a, n) std::aligned_alloc (a, ((n) + (a) - 1) / (a) * (a))
#define OSTREL_RAW_FREE(p) std::free (p)
#endif

namespace
{
// The operator new family counts once even where malloc is counted too: it calls the raw allocator.
void* allocate (std::size_t n, std::size_t alignment = 0) noexcept
{
    noteAllocation();
    // operator new must not return null for size 0, yet malloc (0) may, and allocateOrThrow would
    // take that for a failure.
    if (n == 0)
        n = 1;
    // Plain malloc already satisfies alignments up to max_align_t, including the default 0; where
    // that is 16, a request for 64 takes the aligned path.
    return alignment > alignof (std::max_align_t) ? OSTREL_RAW_ALIGNED (alignment, n) : OSTREL_RAW_ALLOC (n);
}

void* allocateOrThrow (std::size_t n, std::size_t alignment = 0)
{
    if (void* p = allocate (n, alignment))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    noteFree (p);
    // Memory from both raw paths is freed by the same function, so one release serves plain and
    // aligned blocks.
    OSTREL_RAW_FREE (p);
}
} // namespace

void* operator new (std::size_t n) { return allocateOrThrow (n); }
void* operator new[] (std::size_t n) { return allocateOrThrow (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, (std::size_t) a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
// The size and alignment passed to these forms are dropped, as the raw free needs neither.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

