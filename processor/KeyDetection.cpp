/*
 * Rates a chroma against a major and a minor template on each of the twelve roots and keeps the
 * best match, with the chroma scaled to sum 1; near-silent input returns the default result.
 */
#include "processor/KeyDetection.h"

#include <algorithm>

namespace ostrel
{
namespace
{
    // Krumhansl-Kessler probe-tone profiles, index 0 = the tonic.
    constexpr double majorProfile[12] { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    constexpr double minorProfile[12] { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
}

KeyDetectionResult detectKey (const double chroma[12]) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < 12; ++k)
        sum += chroma[k];

    KeyDetectionResult result;
    if (sum < 1e-9)
        return result;

    for (int k = 0; k < 12; ++k)
        result.profile[(size_t) k] = (float) (chroma[k] / sum);

    double best = -1e9;
    int root = 2;
    bool minor = true;

    // Strict comparisons: ties keep the lower root, and minor before major at one root.
    for (int r = 0; r < 12; ++r)
    {
        double minorScore = 0.0, majorScore = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            // Rotates the chroma so that k counts semitones above root r: for r = 9, k = 3 reads
            // bin 0.
            const double v = chroma[(r + k) % 12] / sum;
            minorScore += minorProfile[k] * v;
            majorScore += majorProfile[k] * v;
        }

        if (minorScore > best) { best = minorScore; root = r; minor = true; }
        if (majorScore > best) { best = majorScore; root = r; minor = false; }
    }

    result.root = root;
    result.minor = minor;
    // A flat chroma already scores 44.51 / 12 = 3.71, which gives confidence 0.67, not 0.
    result.confidence = (float) std::clamp (best / 5.5, 0.0, 1.0);
    return result;
}
} // namespace ostrel
