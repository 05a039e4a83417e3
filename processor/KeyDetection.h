#pragma once

#include <array>

namespace ostrel
{
struct KeyDetectionResult
{
    int root = 2;
    bool minor = true;
    float confidence = 0.0f;
    std::array<float, 12> profile { 0, 0, 1.0f, 0, 0, 0.5f, 0, 0.7f, 0, 0.5f, 0, 0 };
};

// Key of a 12-bin pitch-class energy profile (index 0 = C). Pure.
KeyDetectionResult detectKey (const double chroma[12]) noexcept;
} // namespace ostrel
