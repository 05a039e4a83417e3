#include "processor/factory/FactoryStemKeys.h"

#include "processor/factory/FactoryStemFiles.h"

#include <array>
#include <bit>
#include <cmath>
#include <mutex>

namespace ostrel
{
namespace
{
// Loads and stores of the cache file in this process, one at a time.
std::mutex cacheMutex;

// One line per stem: name, size, hash, root, minor, confidence and the 12 profile values, tab separated; the
// numbers that are floats as the hex of their bits, so that a stored result reads back exactly.
constexpr int fieldsPerLine = 7;

juce::File cacheFileFor (const juce::File& stemFile)
{
    return stemFile.getParentDirectory().getChildFile (factoryStemKeysName);
}

juce::String hexBits (float x) { return juce::String::toHexString ((juce::uint32) std::bit_cast<std::uint32_t> (x)).paddedLeft ('0', 8); }

bool parseFloatBits (const juce::String& text, float& x)
{
    if (text.length() != 8 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return false;
    x = std::bit_cast<float> ((std::uint32_t) text.getHexValue32());
    return std::isfinite (x);
}

juce::String hashText (std::uint64_t hash) { return juce::String::toHexString ((juce::uint64) hash).paddedLeft ('0', 16); }

juce::String lineFor (const juce::String& name, juce::int64 size, std::uint64_t hash, const KeyDetectionResult& key)
{
    juce::StringArray profile;
    for (const float p : key.profile)
        profile.add (hexBits (p));
    return name + "\t" + juce::String (size) + "\t" + hashText (hash)
           + "\t" + juce::String (key.root) + "\t" + (key.minor ? "1" : "0") + "\t" + hexBits (key.confidence) + "\t"
           + profile.joinIntoString (" ");
}

// The entry of the line when it is well formed and for this name, size and hash.
bool readLine (const juce::String& line, const juce::String& name, juce::int64 size, std::uint64_t hash,
               KeyDetectionResult& key)
{
    const auto fields = juce::StringArray::fromTokens (line, "\t", "");
    if (fields.size() != fieldsPerLine || fields[0] != name || fields[1] != juce::String (size)
        || fields[2] != hashText (hash))
        return false;

    const int root = fields[3].getIntValue();
    if (fields[3] != juce::String (root) || root < 0 || root > 11 || (fields[4] != "0" && fields[4] != "1"))
        return false;
    const auto profile = juce::StringArray::fromTokens (fields[6], " ", "");
    if (profile.size() != (int) key.profile.size())
        return false;

    KeyDetectionResult read;
    read.root = root;
    read.minor = fields[4] == "1";
    if (! parseFloatBits (fields[5], read.confidence) || read.confidence < 0.0f || read.confidence > 1.0f)
        return false;
    for (size_t i = 0; i < read.profile.size(); ++i)
        if (! parseFloatBits (profile[(int) i], read.profile[i]))
            return false;
    key = read;
    return true;
}
} // namespace

std::uint64_t stemContentHash (const juce::AudioBuffer<float>& sample, double sampleRate) noexcept
{
    // FNV-1a over 32-bit words in four interleaved lanes (one multiply chain each, so they run side by side).
    constexpr std::uint64_t basis = 14695981039346656037ull, prime = 1099511628211ull;
    std::array<std::uint64_t, 4> lanes { basis, basis ^ 1u, basis ^ 2u, basis ^ 3u };
    const auto mix = [&] (size_t lane, std::uint32_t word) { lanes[lane] = (lanes[lane] ^ word) * prime; };

    const int frames = sample.getNumSamples();
    mix (0, (std::uint32_t) sample.getNumChannels());
    mix (1, (std::uint32_t) frames);
    const auto rate = std::bit_cast<std::uint64_t> (sampleRate);
    mix (2, (std::uint32_t) rate);
    mix (3, (std::uint32_t) (rate >> 32));
    for (int c = 0; c < sample.getNumChannels(); ++c)
    {
        const float* x = sample.getReadPointer (c);
        int i = 0;
        for (; i + 4 <= frames; i += 4)
            for (size_t lane = 0; lane < 4; ++lane)
                mix (lane, std::bit_cast<std::uint32_t> (x[i + (int) lane]));
        for (; i < frames; ++i)
            mix (0, std::bit_cast<std::uint32_t> (x[i]));
    }

    std::uint64_t h = basis;
    for (const auto lane : lanes)
        for (int shift = 0; shift < 64; shift += 32)
            h = (h ^ (std::uint32_t) (lane >> shift)) * prime;
    return h;
}

FactoryStemKeyLookup::FactoryStemKeyLookup (const juce::File& f, const juce::AudioBuffer<float>& sample,
                                            double sampleRate)
    : file (f), factoryStem (isFactoryStemFile (f))
{
    if (! factoryStem)
        return;

    fileSize = file.getSize();
    contentHash = stemContentHash (sample, sampleRate);

    const std::lock_guard<std::mutex> lock (cacheMutex);
    juce::StringArray lines;
    lines.addLines (cacheFileFor (file).loadFileAsString());
    for (const auto& line : lines)
        if (readLine (line, file.getFileName(), fileSize, contentHash, key))
        {
            found = true;
            return;
        }
}

void FactoryStemKeyLookup::store (const KeyDetectionResult& analysed) const
{
    if (! factoryStem)
        return;

    const std::lock_guard<std::mutex> lock (cacheMutex);
    const auto cache = cacheFileFor (file);
    juce::StringArray lines;
    lines.addLines (cache.loadFileAsString());

    // Entries of other stems stay; this file's earlier entry and lines that are not entries go.
    juce::StringArray kept;
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() == fieldsPerLine && fields[0] != file.getFileName() && isFactoryStemFile (cache.getSiblingFile (fields[0])))
            kept.add (line);
    }
    kept.add (lineFor (file.getFileName(), fileSize, contentHash, analysed));

    // Written whole under a temporary name and moved into place, so another process reads the old or the new.
    juce::TemporaryFile temporary (cache);
    if (temporary.getFile().replaceWithText (kept.joinIntoString ("\n") + "\n", false, false, "\n"))
        temporary.overwriteTargetFileWithTemporary();
}
} // namespace ostrel
