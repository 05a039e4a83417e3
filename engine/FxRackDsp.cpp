#include "engine/FxRackDsp.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
    constexpr float activeAmount = 0.0005f;  // an effect runs in a sample above this smoothed amount
    constexpr float runningAmount = 0.001f;  // the rack runs at all above this target or smoothed amount
    constexpr float tailThreshold = 0.000015f;
    constexpr float amountSmoothing = 0.0018f;

    constexpr int mistLengthsLeft[6] { 787, 1361, 2137, 3253, 4591, 6133 };
    constexpr int mistLengthsRight[6] { 839, 1429, 2239, 3371, 4723, 6299 };
    constexpr int diffuserLengthsLeft[2] { 479, 823 };
    constexpr int diffuserLengthsRight[2] { 521, 887 };
    constexpr int tankLengths[8] { 3571, 4409, 5381, 6421, 7607, 8923, 10459, 12377 };

    int scaledLength (int samplesAt48k, double k, int minimum) noexcept
    {
        return std::max ((int) std::lround (samplesAt48k * k), minimum);
    }

    void setLengths (std::array<fx::FxDelayLine, 2>& lines, int samples)
    {
        for (auto& line : lines)
            line.setLength (samples);
    }

    void clearLines (std::array<fx::FxDelayLine, 2>& lines) noexcept
    {
        for (auto& line : lines)
            line.clear();
    }

    float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

FxRackDsp::FxRackDsp()
{
    reset();
}

bool FxRackDsp::prepared() const noexcept
{
    return ! tankLines[0].empty();
}

bool FxRackDsp::isTailActive() const noexcept
{
    return tailLevel > tailThreshold || tailHold > 0;
}

void FxRackDsp::prepare (double newSampleRate, int /*blockSize*/)
{
    sampleRate = newSampleRate > 8000.0 ? newSampleRate : 48000.0;
    const double sr = sampleRate;
    const double k = sr / 48000.0;

    for (int stage = 0; stage < 6; ++stage)
    {
        mistLines[0][(size_t) stage].setLength (scaledLength (mistLengthsLeft[stage], k, 32));
        mistLines[1][(size_t) stage].setLength (scaledLength (mistLengthsRight[stage], k, 32));
    }
    for (int stage = 0; stage < 2; ++stage)
    {
        blossomDiffusers[0][(size_t) stage].setLength (scaledLength (diffuserLengthsLeft[stage], k, 32));
        blossomDiffusers[1][(size_t) stage].setLength (scaledLength (diffuserLengthsRight[stage], k, 32));
    }
    tankDepth = (float) std::max (10.5 * k, 2.0);
    for (size_t line = 0; line < tankLines.size(); ++line)
    {
        tankDelayLengths[line] = scaledLength (tankLengths[line], k, 256);
        tankLines[line].setLength (tankDelayLengths[line] + (int) std::ceil (tankDepth) + 16);
    }

    setLengths (driftLines, fx::delayLengthSamples (1.85, sr, 1024));
    setLengths (pitchLines, fx::delayLengthSamples (0.18, sr, 1024));
    setLengths (freezeLines, fx::delayLengthSamples (0.78, sr, 1024));
    setLengths (wornTapeLines, fx::delayLengthSamples (0.075, sr, 256));
    setLengths (ensembleLines, fx::delayLengthSamples (0.075, sr, 256));
    setLengths (crystalsLines, fx::delayLengthSamples (1.25, sr, 1024));
    setLengths (nebulaLines, fx::delayLengthSamples (0.048, sr, 256));
    setLengths (leslieLines, fx::delayLengthSamples (0.02, sr, 128));
    setLengths (bloomLines, fx::delayLengthSamples (1.15, sr, 1024));
    setLengths (bounceLines, fx::delayLengthSamples (0.68, sr, 1024));
    setLengths (stutterLines, fx::delayLengthSamples (1.0, sr, 1024));

    prepareRhythmicPitchSpace();
    reset();
}

void FxRackDsp::reset() noexcept
{
    for (auto& side : mistLines)
        for (auto& line : side)
            line.clear();
    for (auto& side : blossomDiffusers)
        for (auto& line : side)
            line.clear();
    for (auto& line : tankLines)
        line.clear();
    clearLines (driftLines);
    clearLines (pitchLines);
    clearLines (freezeLines);
    clearLines (wornTapeLines);
    clearLines (ensembleLines);
    clearLines (crystalsLines);
    clearLines (nebulaLines);
    clearLines (leslieLines);
    clearLines (bloomLines);
    clearLines (bounceLines);
    clearLines (stutterLines);

    smoothedAmounts.fill (0.0f);
    targets.fill (0.0f);
    tailLevel = 0.0f;
    tailHold = 0;
    reverbActivity = 0.0f;

    // Values the frame reads from the effects; they count as silent after a reset.
    haloWet = {};
    crystalsOut = {};
    bloomOut = {};
    bounceOut = {};
    mistLowpass = {};
    freezeOut = {};
    driftOut = {};
    reverbOut = {};
    tankEnergy = 0.0f;

    resetToneDynamics();
    resetModulation();
    resetRhythmicPitchSpace();
}

void FxRackDsp::releaseTail() noexcept
{
    if (isTailActive())
        reset();
}

void FxRackDsp::process (float* left, float* right, int numSamples, bool enabled, const FxSlot* slots,
                         int slotCount, int newKeyRoot, float newTuningHz, bool newKeyMinor, float bpm,
                         double beatPosition, bool isPlaying) noexcept
{
    if (! prepared() || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    targets.fill (0.0f);
    if (enabled && slots != nullptr && slotCount >= 0)
    {
        for (int i = 0; i < std::min (slotCount, 8); ++i)
        {
            const auto type = (size_t) std::clamp (slots[i].type, 0, numFxTypes - 1);
            const float amount = std::isnan (slots[i].amount) ? 0.0f : std::clamp (slots[i].amount, 0.0f, 1.0f);
            targets[type] = std::max (targets[type], amount);
        }
    }

    tailActive = isTailActive();
    bool anyRunning = false;
    for (size_t t = 0; t < (size_t) numFxTypes; ++t)
        anyRunning = anyRunning || targets[t] > runningAmount || smoothedAmounts[t] > runningAmount;
    if (! anyRunning && ! tailActive)
    {
        noteIdleBlock (isPlaying);
        return;
    }

    const float safeBpm = std::isfinite (bpm) ? bpm : 120.0f;
    bps = std::clamp ((double) safeBpm, 10.0, 300.0) / 60.0;
    samplesPerBeat = sampleRate / bps;
    beatValid = beatPosition >= 0.0; // false for NaN too
    playing = isPlaying;
    keyRoot = std::clamp (newKeyRoot, 0, 11);
    tuningHz = std::isfinite (newTuningHz) && newTuningHz > 0.0f ? newTuningHz : 440.0f;
    keyMinor = newKeyMinor;

    beginToneDynamicsBlock();
    beginModulationBlock();
    beginRhythmicBlock();
    beginPitchBlock();
    beginSpaceBlock();

    const double beatStep = bps / sampleRate;
    const int holdSamples = (int) (2.25 * sampleRate);
    auto& s = smoothedAmounts;

    for (int i = 0; i < numSamples; ++i)
    {
        sampleIndex = i;
        beat = beatValid ? beatPosition + (double) i * beatStep : 0.0;

        for (size_t t = 0; t < (size_t) numFxTypes; ++t)
            s[t] = fx::flushDenormal (s[t] + (targets[t] - s[t]) * amountSmoothing);

        // A non-finite input would poison every feedback path for good.
        float l = finiteOrZero (left[i]);
        float r = finiteOrZero (right[i]);

        if (s[FxType::DuskSwell] > activeAmount) processDuskSwell (l, r, s[FxType::DuskSwell]);
        if (s[FxType::WornTape] > activeAmount) processWornTape (l, r, s[FxType::WornTape]);
        if (s[FxType::Noir] > activeAmount) processNoir (l, r, s[FxType::Noir]);
        if (s[FxType::CinemaReel] > activeAmount) processCinemaReel (l, r, s[FxType::CinemaReel]);

        if (s[FxType::Ensemble] > activeAmount) processEnsemble (l, r, s[FxType::Ensemble]);
        if (s[FxType::PrismPhaser] > activeAmount) processPrismPhaser (l, r, s[FxType::PrismPhaser]);
        if (s[FxType::LeslieOrbit] > activeAmount) processLeslieOrbit (l, r, s[FxType::LeslieOrbit]);

        if (s[FxType::TranceStepper] > activeAmount) processTranceStepper (l, r, s[FxType::TranceStepper]);
        if (s[FxType::Polyrhythm] > activeAmount) processPolyrhythm (l, r, s[FxType::Polyrhythm]);
        if (s[FxType::MicroStutter] > activeAmount) processMicroStutter (l, r, s[FxType::MicroStutter]);

        const float ah = s[FxType::HaloShimmer];
        if (ah > activeAmount || s[FxType::SubAbyss] > activeAmount || (tailActive && ah > 0.0001f))
            processHaloShimmerAndSubAbyss (l, r);
        else
            haloWet = {};

        if (s[FxType::Mist] > activeAmount || tailActive) processMist (l, r, s[FxType::Mist]);
        if (s[FxType::Crystals] > activeAmount || tailActive) processCrystals (l, r, s[FxType::Crystals]);

        if (s[FxType::FreezePad] > activeAmount || tailActive)
            processFreezePad (l, r, s[FxType::FreezePad]);
        else
            freezeOut = {};
        if (s[FxType::Drift] > activeAmount || tailActive) processDrift (l, r, s[FxType::Drift]);

        if (s[FxType::NebulaCloud] > activeAmount)
            processNebulaCloud (l, r, s[FxType::NebulaCloud]);
        else
            nebulaWet = {};

        if (s[FxType::HarmonicBloom] > activeAmount || tailActive)
            processHarmonicBloom (l, r, s[FxType::HarmonicBloom]);
        if (s[FxType::BouncingBall] > activeAmount || tailActive)
            processBouncingBall (l, r, s[FxType::BouncingBall]);

        const float d = s[FxType::Drift], b = s[FxType::Blossom], f = s[FxType::FreezePad];
        const float h = s[FxType::BouncingBall];
        reverbActivity = std::max ({ b, 0.85f * ah, 0.42f * s[FxType::HarmonicBloom], 0.55f * s[FxType::NebulaCloud],
                                     0.45f * s[FxType::Crystals], 0.75f * f });
        if (reverbActivity > activeAmount || tailActive)
        {
            processBlossomTank (l, r);
        }
        else
        {
            reverbOut = {};
            tankEnergy = 0.0f;
        }

        // Final mix
        const float act = reverbActivity;
        const float dryGain = (1.0f - 0.55f * d) * (1.0f - 0.88f * b) * (1.0f - 0.75f * f);
        float outL = l * dryGain + driftOut[0] * 1.15f * d + bounceOut[0] * 1.18f * h + reverbOut[0] * 1.38f * act
                     + freezeOut[0] * 0.95f * f;
        float outR = r * dryGain + driftOut[1] * 1.15f * d + bounceOut[1] * 1.18f * h + reverbOut[1] * 1.38f * act
                     + freezeOut[1] * 0.95f * f;

        // Tail detector
        const float sum = std::abs (driftOut[0]) + std::abs (driftOut[1]) + 0.2f * tankEnergy
                          + std::abs (crystalsOut[0]) + std::abs (crystalsOut[1]) + std::abs (mistLowpass[0])
                          + std::abs (mistLowpass[1]) + std::abs (bloomOut[0]) + std::abs (bloomOut[1])
                          + std::abs (bounceOut[0]) + std::abs (bounceOut[1]) + std::abs (freezeOut[0])
                          + std::abs (freezeOut[1]) + std::abs (haloWet[0]) + std::abs (haloWet[1])
                          + std::abs (nebulaWet[0]) + std::abs (nebulaWet[1]) + std::abs (outL) + std::abs (outR);
        tailLevel = fx::flushDenormal (std::max (tailLevel * 0.9996f, sum));

        const bool tailEffectOn = act > activeAmount || s[FxType::Mist] > activeAmount || d > activeAmount
                                  || s[FxType::Crystals] > activeAmount || s[FxType::HarmonicBloom] > activeAmount
                                  || h > activeAmount || f > activeAmount || ah > activeAmount;
        if (tailEffectOn && (std::abs (l) + std::abs (r) > tailThreshold || sum > 0.000025f))
            tailHold = holdSamples;
        else if (tailHold > 0)
            --tailHold;

        if (s[FxType::PulseGate] > activeAmount) processPulseGate (outL, outR, s[FxType::PulseGate]);
        if (s[FxType::SidechainPump] > activeAmount) processSidechainPump (outL, outR, s[FxType::SidechainPump]);

        left[i] = outL;
        right[i] = outR;
    }
}
} // namespace ostrel
