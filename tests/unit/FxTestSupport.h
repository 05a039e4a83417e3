#pragma once

// Small fixtures shared by the FX rack tests: a rack runner, signal makers and measurements.

#include "engine/FxDspHelpers.h"
#include "engine/FxRackDsp.h"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace ostrel::fxtest
{
constexpr double sr48 = 48000.0;

// The exact bits of a value, for comparisons that must tell -0 from +0 and one NaN from another.
inline std::uint32_t bitsOf (float x) { return std::bit_cast<std::uint32_t> (x); }
inline std::uint64_t bitsOf (double x) { return std::bit_cast<std::uint64_t> (x); }

// Samples after which a smoothed amount has reached its target to float precision ((1 - 0.0018)^n < 1e-18).
constexpr int settleSamples = 24000;

struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (size_t n = 0, float value = 0.0f) : l (n, value), r (n, value) {}
    size_t size() const { return l.size(); }
};

// Drives one rack block by block, like the stem does.
struct RackRunner
{
    FxRackDsp rack;
    std::vector<FxSlot> slots;
    bool enabled = true;
    float bpm = 120.0f;
    double beat = -1.0; // negative: no clock
    bool playing = true;
    int keyRoot = 0;
    bool keyMinor = false;
    float tuningHz = 440.0f;
    double sampleRate = sr48;

    explicit RackRunner (std::vector<FxSlot> s = {}, double rate = sr48) : slots (std::move (s)), sampleRate (rate)
    {
        rack.prepare (rate, 512);
    }

    void processBlock (float* l, float* r, int n)
    {
        rack.process (l, r, n, enabled, slots.data(), (int) slots.size(), keyRoot, tuningHz, keyMinor, bpm, beat, playing);
        if (beat >= 0.0)
            beat += n * (bpm / 60.0) / rack.sampleRate;
    }

    // Processes `io` in place in blocks of `block` samples.
    void run (Stereo& io, int block = 512)
    {
        for (size_t start = 0; start < io.size(); start += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, io.size() - start);
            processBlock (io.l.data() + start, io.r.data() + start, n);
        }
    }

    // Processes `n` samples of a constant value and returns them.
    Stereo runConstant (size_t n, float left, float right, int block = 512)
    {
        Stereo io (n);
        std::fill (io.l.begin(), io.l.end(), left);
        std::fill (io.r.begin(), io.r.end(), right);
        run (io, block);
        return io;
    }
};

inline Stereo makeSine (size_t n, double hz, float amp, double rate = sr48, double phaseR = 0.0)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = amp * (float) std::sin (fx::twoPi * hz * (double) i / rate);
        s.r[i] = amp * (float) std::sin (fx::twoPi * hz * (double) i / rate + phaseR);
    }
    return s;
}

// Amplitude of the component at `hz` of x[start, start + count), by least squares on sine and cosine.
inline double amplitudeAt (const std::vector<float>& x, size_t start, size_t count, double hz, double rate = sr48)
{
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, x1 = 0, s1 = 0, c1 = 0;
    for (size_t i = start; i < start + count; ++i)
    {
        const double ph = fx::twoPi * hz * (double) i / rate;
        const double s = std::sin (ph), c = std::cos (ph);
        ss += s * s; sc += s * c; cc += c * c; xs += x[i] * s; xc += x[i] * c; x1 += x[i]; s1 += s; c1 += c;
    }
    // Remove the mean first so DC offsets do not leak into the fit.
    const double n = (double) count;
    const double mx = x1 / n, ms = s1 / n, mc = c1 / n;
    ss -= n * ms * ms; sc -= n * ms * mc; cc -= n * mc * mc; xs -= n * mx * ms; xc -= n * mx * mc;
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::sqrt (a * a + b * b);
}

inline double mean (const std::vector<float>& x, size_t start, size_t count)
{
    double sum = 0;
    for (size_t i = start; i < start + count; ++i)
        sum += x[i];
    return sum / (double) count;
}

// RMS over consecutive windows of `window` samples starting at `start`.
inline std::vector<double> rmsEnvelope (const std::vector<float>& x, size_t start, size_t window)
{
    std::vector<double> env;
    for (size_t i = start; i + window <= x.size(); i += window)
    {
        double e = 0;
        for (size_t j = i; j < i + window; ++j)
            e += (double) x[j] * x[j];
        env.push_back (std::sqrt (e / (double) window));
    }
    return env;
}

// Lag (in entries) in [minLag, maxLag] where the mean-removed autocorrelation of `env` peaks.
inline double dominantLag (const std::vector<double>& env, size_t minLag, size_t maxLag)
{
    double m = 0;
    for (double v : env)
        m += v;
    m /= (double) env.size();
    double best = -1e300;
    size_t bestLag = minLag;
    std::vector<double> corr (maxLag + 2, 0.0);
    for (size_t lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double c = 0;
        for (size_t i = 0; i + lag < env.size(); ++i)
            c += (env[i] - m) * (env[i + lag] - m);
        corr[lag] = c / (double) (env.size() - lag);
    }
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        if (corr[lag] > best)
        {
            best = corr[lag];
            bestLag = lag;
        }
    // Parabolic refinement around the peak.
    const double y0 = corr[bestLag - 1], y1 = corr[bestLag], y2 = corr[bestLag + 1];
    const double denom = y0 - 2 * y1 + y2;
    return (double) bestLag + (denom != 0.0 ? 0.5 * (y0 - y2) / denom : 0.0);
}

// Centroid (in samples, absolute index) of |x| over [from, to).
inline double centroid (const std::vector<float>& x, size_t from, size_t to, double* weight = nullptr)
{
    double w = 0, wt = 0;
    for (size_t i = from; i < to; ++i)
    {
        w += x[i];
        wt += (double) x[i] * (double) i;
    }
    if (weight != nullptr)
        *weight = w;
    return wt / w;
}

// Magnitude of a one-pole lowpass y += (x - y) c at `hz`.
inline double onePoleMagnitude (double c, double hz, double rate = sr48)
{
    const std::complex<double> z1 = std::polar (1.0, -fx::twoPi * hz / rate);
    return std::abs (c / (1.0 - (1.0 - c) * z1));
}

inline std::complex<double> onePoleResponse (double c, double hz, double rate = sr48)
{
    const std::complex<double> z1 = std::polar (1.0, -fx::twoPi * hz / rate);
    return c / (1.0 - (1.0 - c) * z1);
}

// Slope of the soft clip (x^2 + 27) x / (9 x^2 + 27) at |x| < 3.
inline double softClipSlope (double x)
{
    const double d = 9 * x * x + 27;
    return ((3 * x * x + 27) * d - (x * x * x + 27 * x) * 18 * x) / (d * d);
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.l[i]) || ! std::isfinite (s.r[i]))
            return false;
    return true;
}

inline size_t countSubnormal (const Stereo& s)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (std::fpclassify (s.l[i]) == FP_SUBNORMAL)
            ++n;
        if (std::fpclassify (s.r[i]) == FP_SUBNORMAL)
            ++n;
    }
    return n;
}
} // namespace ostrel::fxtest
