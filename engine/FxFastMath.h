#pragma once

#include "engine/FxDspHelpers.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// Inline replacements for the library's exp2, log2, pow and tan where an effect needs them every few samples.
// exp2, log2 and pow stay within about 1e-13 relative of the exact value, tan within 3e-9 (both far below a
// float's resolution), so a result that is rounded to float almost always matches the library's bit for bit.
namespace ostrel::fx
{
namespace detail
{
    // For log2: steps of 1/64 over the mantissa range [1, 2], centred on 1 + i / 64 (i = 0..64), each with the
    // reciprocal and the log2 of its centre. Step 0 is centred on 1, so that log2 1 is exactly 0.
    struct Log2Table
    {
        std::array<double, 65> reciprocal {}, log2Centre {};

        Log2Table()
        {
            for (size_t i = 0; i <= 64; ++i)
            {
                const double centre = 1.0 + (double) i / 64.0;
                reciprocal[i] = 1.0 / centre;
                log2Centre[i] = std::log2 (centre);
            }
        }
    };

    inline const Log2Table log2Table;

    // For exp2: 2^(j / 64), j = 0..63.
    struct Exp2Table
    {
        std::array<double, 64> powers {};

        Exp2Table()
        {
            for (size_t j = 0; j < 64; ++j)
                powers[j] = std::exp2 ((double) j / 64.0);
        }
    };

    inline const Exp2Table exp2Table;
} // namespace detail

// 2^y. Outside (-1021, 1023) (and for NaN) the library's exp2 answers.
inline double fastExp2 (double y) noexcept
{
    if (! (y > -1021.0 && y < 1023.0))
        return std::exp2 (y);

    // Adding 1.5 * 2^46 rounds y to the nearest multiple k / 64, and k then stands in the low bits of the sum.
    // 2^y = 2^(k / 64) e^t with |t| <= ln 2 / 128: a table entry times a series to t^4 (error below 1e-13).
    constexpr double shifter = 105553116266496.0;
    const double shifted = y + shifter;
    const double t = (y - (shifted - shifter)) * 0.69314718055994530942;
    const auto k = (std::int64_t) (std::bit_cast<std::uint64_t> (shifted) - std::bit_cast<std::uint64_t> (shifter));
    const double series = 1.0 + t * (1.0 + t * (1.0 / 2.0 + t * (1.0 / 6.0 + t * (1.0 / 24.0))));
    const double e = detail::exp2Table.powers[(size_t) (k & 63)] * series;
    // Times 2^(k div 64), added to the exponent field: e lies within [0.99, 2), so the result stays normal.
    return std::bit_cast<double> (std::bit_cast<std::uint64_t> (e) + ((std::uint64_t) (k >> 6) << 52));
}

// log2 x. For x that is not a positive normal finite number the library's log2 answers.
inline double fastLog2 (double x) noexcept
{
    if (! (x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308))
        return std::log2 (x);

    // x = m 2^e with m in [1, 2); m = c (1 + r) with c the centre nearest to m, |r| <= 1/128, and
    // ln (1 + r) a series to r^5 (error below 1e-13).
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const int e = (int) (bits >> 52) - 1023;
    const double m = std::bit_cast<double> ((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const auto step = (size_t) ((((bits >> 45) & 127) + 1) >> 1); // the top seven mantissa bits, rounded
    const double r = m * detail::log2Table.reciprocal[step] - 1.0;
    const double r2 = r * r;
    const double ln1r = r + r2 * ((-1.0 / 2.0 + r * (1.0 / 3.0)) + r2 * (-1.0 / 4.0 + r * (1.0 / 5.0)));
    return (double) e + (detail::log2Table.log2Centre[step] + ln1r * 1.4426950408889634074);
}

// base^exponent for base >= 0 and exponent > 0 (0 for base 0, exactly 1 for base 1).
inline double fastPow (double base, double exponent) noexcept
{
    if (base == 0.0)
        return 0.0;
    return fastExp2 (exponent * fastLog2 (base));
}

// tan (pi x) for |x| < 1/2, from the inline sine and cosine.
inline double fastTanPi (double x) noexcept
{
    const auto sc = sinCosTwoPi (0.5 * x);
    return sc.sin / sc.cos;
}

// sin and cos of 2 pi p for a phase p (in cycles) that moves by a step per sample: each step rotates the pair by
// the step's angle, four products instead of a series. Rounding builds up by about 1e-16 per step, so the owner
// restarts the pair from the phase itself at the start of every block.
struct SinCosRotor
{
    SinCos value { 0.0, 1.0 };
    SinCos turn { 0.0, 1.0 }; // sin and cos of the step's angle
    double stepCycles = 0.0;

    void restart (double phase, double step) noexcept
    {
        value = sinCosTwoPi (phase);
        setStep (step);
    }

    void setStep (double step) noexcept
    {
        if (step != stepCycles)
        {
            stepCycles = step;
            turn = sinCosTwoPi (step);
        }
    }

    // From the phase p to p + step.
    void advance() noexcept
    {
        value = { value.sin * turn.cos + value.cos * turn.sin, value.cos * turn.cos - value.sin * turn.sin };
    }
};

// A delay tap whose delay stays fixed over a block: its whole samples and its fraction are worked out once, so
// a read needs no conversions. Reads as FxDelayLine::readWithin, for a delay 0 <= d <= line length - 1.
struct FixedDelayTap
{
    int whole = 0;      // ceil (d)
    float frac = 0.0f;  // ceil (d) - d: the weight of the newer cell

    static FixedDelayTap forDelay (double delay) noexcept
    {
        const double whole = std::ceil (delay);
        return { (int) whole, (float) (whole - delay) };
    }

    float read (const FxDelayLine& line, int writePosition) const noexcept
    {
        int i = writePosition - whole;
        if (i < 0)
            i += line.length;
        const int next = i + 1 >= line.length ? 0 : i + 1;
        const float older = line[i];
        return older + (line[next] - older) * frac;
    }
};

// makeSvfCoefficients with the inline tangent.
inline SvfCoefficients makeSvfCoefficientsFast (double hz, double damping, double capHz, double sampleRate) noexcept
{
    const double g = fastTanPi (std::min (hz, capHz) / sampleRate);
    const double c1 = 1.0 / (1.0 + g * (g + damping));
    const double c2 = g * c1;
    return { (float) c1, (float) c2, (float) (g * c2) };
}
} // namespace ostrel::fx
