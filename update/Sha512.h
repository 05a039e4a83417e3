#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel
{
// SHA-512 as published in FIPS 180-4, fed in pieces (JUCE 7 has none). Any thread; one object per digest.
class Sha512
{
public:
    static constexpr size_t digestBytes = 64;
    using Digest = std::array<std::uint8_t, digestBytes>;

    Sha512() noexcept { reset(); }

    void reset() noexcept;
    void update (const void* data, size_t numBytes) noexcept;
    // The digest of everything fed since the last reset; the object must be reset before it is fed again.
    Digest finish() noexcept;

private:
    static constexpr size_t blockBytes = 128;
    void processBlock (const std::uint8_t* block) noexcept;

    std::array<std::uint64_t, 8> state {};
    std::array<std::uint8_t, blockBytes> pending {};
    size_t pendingBytes = 0;
    std::uint64_t totalBytes = 0; // messages here stay far below 2^64 bytes, so the length's high word is 0
};
} // namespace ostrel
