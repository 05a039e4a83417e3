#pragma once

#include <atomic>
#include <type_traits>

// Plain fields of a stem that two threads touch: the playhead and the dry read position (set by the state tree on
// the message thread while the audio thread renders) and the display frames (written by the audio thread, copied
// by the editor). Every access to them goes through these relaxed atomic accesses, a plain move on common
// hardware, so a reader sees a stale value at worst but never a data race. The fields themselves stay plain, so
// the structs that hold them copy freely.
namespace ostrel
{
template <typename T>
T loadShared (const T& field) noexcept
{
    return std::atomic_ref<T> (const_cast<T&> (field)).load (std::memory_order_relaxed);
}

template <typename T>
void storeShared (T& field, std::type_identity_t<T> value) noexcept
{
    std::atomic_ref<T> (field).store (value, std::memory_order_relaxed);
}
} // namespace ostrel
