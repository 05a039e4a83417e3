/*
 * Holds images in a list ordered by use, with a map from key to list position for quick lookup;
 * both must change together, along with the byte total. A caller tries find, asks isRepeat on a
 * miss, and inserts only on a repeat. Inserting also drops the key's sighting.
 */
#include "editor/theme/GrainDotCache.h"

namespace ostrel::theme
{
std::size_t GrainDotCache::bytesOf (const juce::Image& image) noexcept
{
    return (std::size_t) image.getWidth() * (std::size_t) image.getHeight() * 4;
}

const juce::Image* GrainDotCache::find (std::uint64_t key)
{
    const auto found = index.find (key);
    if (found == index.end())
        return nullptr;
    // Splicing moves the node without invalidating its iterator, so the index stays correct.
    recency.splice (recency.begin(), recency, found->second);
    return &found->second->image;
}

bool GrainDotCache::isRepeat (std::uint64_t key)
{
    if (sightings.count (key) != 0)
        return true;
    if (sightings.size() >= maxSightings)
        sightings.clear();
    sightings.insert (key);
    return false;
}

const juce::Image& GrainDotCache::insert (std::uint64_t key, juce::Image image)
{
    if (const auto found = index.find (key); found != index.end())
    {
        totalBytes -= bytesOf (found->second->image);
        recency.erase (found->second);
        index.erase (found);
    }
    // An image larger than maxBytes empties the cache and is still kept.
    const auto size = bytesOf (image);
    // Room first, so the new entry is never the one evicted.
    while (! recency.empty() && (index.size() >= maxEntries || totalBytes + size > maxBytes))
    {
        totalBytes -= bytesOf (recency.back().image);
        index.erase (recency.back().key);
        recency.pop_back();
    }
    recency.push_front ({ key, std::move (image) });
    index.emplace (key, recency.begin());
    totalBytes += size;
    sightings.erase (key);
    return recency.front().image;
}

void GrainDotCache::clear()
{
    index.clear();
    recency.clear();
    totalBytes = 0;
    sightings.clear();
}
} // namespace ostrel::theme
