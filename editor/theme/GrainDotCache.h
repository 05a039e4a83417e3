#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <unordered_set>

namespace ostrel::theme
{
// Finished grain dots (halo, middle and core in one image, in physical pixels) by a key that packs everything
// that changes their pixels: the dot's quantised size and alphas, emphasis, the physical pixel scale and the
// sub-pixel position of its centre. Least recently used images go first once the cache holds maxEntries images
// or maxBytes of pixels; an image found or inserted stays valid until the next insert. Message thread only;
// owned by ThemeCaches.
//
// A dot is worth an image only once it repeats: during playback every grain moves and swells from frame to frame,
// so its key never comes back, and rendering and keeping an image would cost more than drawing it. The caller
// draws a dot directly until isRepeat says its key was asked for before.
class GrainDotCache
{
public:
    // A still display needs one image per dot it shows (32 a frame); these keep many such frames at any scale
    // while bounding what a long session can pile up.
    static constexpr std::size_t maxEntries = 2048;
    static constexpr std::size_t maxBytes = std::size_t (16) << 20;

    // Keys asked for but not cached are remembered up to this many, then forgotten all at once.
    static constexpr std::size_t maxSightings = 4096;

    const juce::Image* find (std::uint64_t key);
    // Whether the key was asked for since the sightings were last forgotten; remembers it when not.
    bool isRepeat (std::uint64_t key);
    const juce::Image& insert (std::uint64_t key, juce::Image image);
    void clear();

    std::size_t size() const noexcept { return index.size(); }
    std::size_t bytes() const noexcept { return totalBytes; }

private:
    struct Entry
    {
        std::uint64_t key;
        juce::Image image;
    };

    static std::size_t bytesOf (const juce::Image& image) noexcept;

    std::list<Entry> recency; // most recently used first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index;
    std::size_t totalBytes = 0;
    std::unordered_set<std::uint64_t> sightings;
};
} // namespace ostrel::theme
