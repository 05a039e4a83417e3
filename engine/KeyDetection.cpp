/*
 * Estimates the musical key of audio in two stages. analyzeStemKey mixes the channels to mono,
 * measures the strength of four octaves of pitches in a few windowed frames and folds them into
 * twelve pitch-class bins. detectKey then scales the bins to a sum of 1 and scores them against a
 * major and a minor profile at each of the twelve roots; the best score gives the root, the mode
 * and the confidence. Input that is too short or too quiet yields the default result, whose
 * confidence is 0.
 */
#include "engine/KeyDetection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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
    // Guards the divisions by sum below; a silent chroma keeps the default root, mode and profile.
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
            // Bin k is counted from the candidate root: r = 9 and k = 3 read index 12 % 12 = 0, so
            // C is weighed as the minor third of A.
            const double v = chroma[(r + k) % 12] / sum;
            minorScore += minorProfile[k] * v;
            majorScore += majorProfile[k] * v;
        }

        if (minorScore > best) { best = minorScore; root = r; minor = true; }
        if (majorScore > best) { best = majorScore; root = r; minor = false; }
    }

    result.root = root;
    result.minor = minor;
    // The bins sum to 1, so a score is a weighted mean of profile values. A flat chroma scores
    // about 3.71 as minor, giving 0.67; a single pitch class scores 6.35 as major and clamps to 1.
    result.confidence = (float) std::clamp (best / 5.5, 0.0, 1.0);
    return result;
}

KeyDetectionResult analyzeStemKey (const juce::AudioBuffer<float>& sample, double sampleRate)
{
    const int total = sample.getNumSamples();
    const int channels = sample.getNumChannels();
    if (total < 2048 || channels < 1 || sampleRate <= 1000.0)
        return {};

    const int n = std::min (total, 4096);
    // 44100 samples give 10 frames with a hop of 40004 / 10 = 4000. Below 8192 samples there is
    // one frame, at the start.
    const int frames = juce::jlimit (1, 16, total / n);
    const int hop = std::max ((total - n) / frames, 1);

    // The Hann window and the Goertzel coefficient of each pitch (0 for pitches too close to Nyquist) are the same
    // for every frame.
    std::vector<double> window ((size_t) n);
    for (int j = 0; j < n; ++j)
        window[(size_t) j] = (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * j / (n - 1))) * 0.5;

    constexpr int lowestPitch = 36, highestPitch = 83;
    std::array<double, highestPitch - lowestPitch + 1> coefficients {};
    std::array<bool, highestPitch - lowestPitch + 1> analysed {};
    for (int k = lowestPitch; k <= highestPitch; ++k)
    {
        const double freq = 440.0 * std::pow (2.0, (k - 69) / 12.0);
        analysed[(size_t) (k - lowestPitch)] = freq < 0.45 * sampleRate;
        coefficients[(size_t) (k - lowestPitch)]
            = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * freq / sampleRate);
    }

    std::vector<float> windowed ((size_t) n);
    double chroma[12] {};

    for (int f = 0; f < frames; ++f)
    {
        const int begin = std::min (f * hop, total - n);
        double energy = 0.0;

        for (int j = 0; j < n; ++j)
        {
            float mono = 0.0f;
            for (int c = 0; c < channels; ++c)
                mono += sample.getSample (c, begin + j);
            mono /= (float) channels;
            energy += (double) mono * mono;
            windowed[(size_t) j] = (float) (mono * window[(size_t) j]);
        }

        if (energy < 1e-7)
            continue;

        for (int k = lowestPitch; k <= highestPitch; ++k)
        {
            if (! analysed[(size_t) (k - lowestPitch)])
                continue;

            const double coeff = coefficients[(size_t) (k - lowestPitch)];
            double s1 = 0.0, s2 = 0.0;
            for (int j = 0; j < n; ++j)
            {
                const double s0 = windowed[(size_t) j] + coeff * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            // The last two Goertzel states are enough for the squared magnitude. Rounding can take
            // it slightly below 0, hence the max before the root.
            const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
            chroma[k % 12] += std::sqrt (std::max (power, 0.0));
        }
    }

    return detectKey (chroma);
}
} // namespace ostrel
