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

    // Types whose amounts the head of the chain reads (Dusk Swell through Halo Shimmer and Sub Abyss, and Mist);
    // the tail reads the others and Halo Shimmer's.
    constexpr bool headAmountTypes[numFxTypes] {
        true,  // Noir
        false, // Blossom
        true,  // Mist
        false, // Drift
        true,  // HaloShimmer
        true,  // SubAbyss
        false, // FreezePad
        true,  // WornTape
        true,  // CinemaReel
        true,  // Ensemble
        true,  // PrismPhaser
        false, // PulseGate
        false, // Crystals
        true,  // DuskSwell
        false, // NebulaCloud
        false, // HarmonicBloom
        true,  // LeslieOrbit
        true,  // Polyrhythm
        true,  // TranceStepper
        false, // SidechainPump
        false, // BouncingBall
        true,  // MicroStutter
    };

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

    // 0 * x is zero exactly when x is finite.
    bool bothFinite (float a, float b) noexcept { return std::isfinite (a) && std::isfinite (b); }
} // namespace

FxRackDsp::FxRackDsp()
{
    reset();
}

bool FxRackDsp::prepared() const noexcept
{
    return ! tankLines[0].empty();
}

long long FxRackDsp::silentSkipCount (int type) const noexcept
{
    return type >= 0 && type < numFxTypes ? skipCounts[(size_t) type] : 0;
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
        tankDelayBase[line] = (double) tankDelayLengths[line];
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

//==============================================================================
// Skipping silent effects. Each function checks that the effect's input is zero in this sample while its tracker
// knows it silent, and then does what the effect's run would change besides moving zeros. A skip keeps the
// effect's run bookkeeping: an empty effect that resumes has nothing to clear.

inline bool FxRackDsp::trySkipMist (float& left, float& right, float m) noexcept
{
    if (! skipSilent || ! mistSilence.silent())
        return false;
    if (left + 0.38f * m * mistLowpass[1] != 0.0f || right + 0.38f * m * mistLowpass[0] != 0.0f)
        return false;
    mistRun.resumes (sampleIndex);
    mistRun.holdsContent = true;
    noteSkip (mistSilence, FxType::Mist);
    left += (1.15f * mistLowpass[0] - left) * m;
    right += (1.15f * mistLowpass[1] - right) * m;
    return true;
}

inline bool FxRackDsp::trySkipCrystals (float& left, float& right, float c) noexcept
{
    const float gain = c > 0.001f ? 0.85f : 0.0f;
    if (! skipSilent || ! crystalsSilence.silent() || gain * left != 0.0f || gain * right != 0.0f)
        return false;
    crystalsRun.resumes (sampleIndex);
    crystalsRun.holdsContent = true;
    noteSkip (crystalsSilence, FxType::Crystals);
    fx::advancePhase (crystalsPhases[0], crystalsSteps[0]);
    fx::advancePhase (crystalsPhases[1], crystalsSteps[1]);
    if (c > activeAmount)
    {
        left = 1.28f * c * crystalsOut[0] + (1.0f - 0.8f * c) * left;
        right = 1.28f * c * crystalsOut[1] + (1.0f - 0.8f * c) * right;
    }
    return true;
}

inline bool FxRackDsp::trySkipFreezePad (float left, float right, float f) noexcept
{
    // The pad's idle path while the transport is stopped is cheap and handles its loop; leave it to the pad.
    const bool on = f > activeAmount;
    if (! skipSilent || ! freezeSilence.silent() || (! on && ! playing))
        return false;
    const float gain = on ? 1.4f * (1.0f - 0.985f * f) : 0.0f;
    if (gain * left != 0.0f || gain * right != 0.0f)
        return false;
    noteSkip (freezeSilence, FxType::FreezePad);
    if (gain > 0.0f)
        freezeHeld = true;
    if (on)
        fx::advancePhase (freezePhase, freezePhaseStep);
    freezeOut = {};
    return true;
}

inline bool FxRackDsp::trySkipDrift (float left, float right, float d) noexcept
{
    const float gain = d > 0.001f ? 0.8f : 0.0f;
    if (! skipSilent || ! driftSilence.silent() || gain * left != 0.0f || gain * right != 0.0f)
        return false;
    driftRun.resumes (sampleIndex);
    driftRun.holdsContent = true;
    noteSkip (driftSilence, FxType::Drift);
    if (! driftDelaysSettled)
        for (size_t side = 0; side < 2; ++side)
            driftDelays[side] += (driftTargets[side] - driftDelays[side]) * 0.0004;
    driftOut = {};
    return true;
}

inline bool FxRackDsp::trySkipHarmonicBloom (float& left, float& right, float b) noexcept
{
    const float gain = b > 0.001f ? 0.85f : 0.0f;
    if (! skipSilent || ! bloomSilence.silent() || gain * left != 0.0f || gain * right != 0.0f)
        return false;
    bloomRun.resumes (sampleIndex);
    bloomRun.holdsContent = true;
    noteSkip (bloomSilence, FxType::HarmonicBloom);
    fx::advancePhase (bloomPhases[0], bloomSteps[0]);
    fx::advancePhase (bloomPhases[1], bloomSteps[1]);
    if (b > activeAmount)
    {
        left = 0.92f * b * bloomOut[0] + (1.0f - 0.45f * b) * left;
        right = 0.92f * b * bloomOut[1] + (1.0f - 0.45f * b) * right;
    }
    return true;
}

inline bool FxRackDsp::trySkipBouncingBall (float left, float right, float a) noexcept
{
    const float gain = a > 0.001f ? 0.9f : 0.0f;
    if (! skipSilent || ! bounceSilence.silent() || gain * left != 0.0f || gain * right != 0.0f)
        return false;
    bounceRun.resumes (sampleIndex);
    bounceRun.holdsContent = true;
    noteSkip (bounceSilence, FxType::BouncingBall);
    return true;
}

inline bool FxRackDsp::trySkipBlossomTank (float left, float right, bool crystalsSilent, bool bloomSilent,
                                           bool driftSilent, bool bounceSilent) noexcept
{
    // With the block's sends off, every term of the tank's input is zero: the running signal and the Drift and
    // Bouncing Ball outputs meet a direct gain of 0 (silent effects output zero), and the Crystals and Harmonic
    // Bloom outputs are zero while they are silent. Other cases are left to the tank's own check.
    if (! tankSendsOff || ! tankSilence.silent() || ! crystalsSilent || ! bloomSilent || ! driftSilent
        || ! bounceSilent || ! bothFinite (left, right))
        return false;
    tankRun.resumes (sampleIndex);
    tankRun.holdsContent = true;
    skipSilentBlossomTank();
    return true;
}

void FxRackDsp::skipSilentBlossomTank() noexcept
{
    noteSkip (tankSilence, FxType::Blossom);
    fx::advancePhase (tankPhase, tankPhaseStep);
    reverbOut = {};
    tankEnergy = 0.0f;
}

//==============================================================================
// The per-sample chain, in two parts around Mist.

void FxRackDsp::stepAmounts (const MovingAmounts& moving) noexcept
{
    for (size_t k = 0; k < moving.count; ++k)
    {
        const size_t t = moving.types[k];
        smoothedAmounts[t] = fx::flushDenormal (smoothedAmounts[t] + (targets[t] - smoothedAmounts[t]) * amountSmoothing);
    }
}

void FxRackDsp::beginSample (int index, const MovingAmounts& moving) noexcept
{
    sampleIndex = index;
    beat = beatValid ? blockBeatPosition + (double) index * beatStep : 0.0;
    stepAmounts (moving);
}

// Dusk Swell through Halo Shimmer and Sub Abyss.
void FxRackDsp::runHead (float& l, float& r) noexcept
{
    const auto& s = smoothedAmounts;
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
}

// The final mix, the tail detector, Pulse Gate and Sidechain Pump; l and r become the output pair.
void FxRackDsp::finishSample (float& l, float& r, const ZeroOutputs& zero) noexcept
{
    const auto& s = smoothedAmounts;
    const float d = s[FxType::Drift], b = s[FxType::Blossom], f = s[FxType::FreezePad], h = s[FxType::BouncingBall];
    const float ah = s[FxType::HaloShimmer];

    // Final mix: out = dry + drift + bounce + reverb + freeze, added in this order. A left-out term is +0, and
    // adding +0 changes a partial sum only by turning -0 into +0; that is the same wherever it happens, so one
    // +0 added first stands for all left-out terms.
    const float act = reverbActivity;
    const float dryGain = (1.0f - 0.55f * d) * (1.0f - 0.88f * b) * (1.0f - 0.75f * f);
    float outL = l * dryGain;
    float outR = r * dryGain;
    if (zero.drift || zero.bounce || zero.tank || zero.freeze)
    {
        outL += 0.0f;
        outR += 0.0f;
    }
    if (! zero.drift)
    {
        outL += driftOut[0] * 1.15f * d;
        outR += driftOut[1] * 1.15f * d;
    }
    if (! zero.bounce)
    {
        outL += bounceOut[0] * 1.18f * h;
        outR += bounceOut[1] * 1.18f * h;
    }
    if (! zero.tank)
    {
        outL += reverbOut[0] * 1.38f * act;
        outR += reverbOut[1] * 1.38f * act;
    }
    if (! zero.freeze)
    {
        outL += freezeOut[0] * 0.95f * f;
        outR += freezeOut[1] * 0.95f * f;
    }

    // Tail detector: a sum of magnitudes in a fixed order, from which left-out +0 terms change no bit.
    float sum = 0.0f;
    if (! zero.drift)
        sum = sum + std::abs (driftOut[0]) + std::abs (driftOut[1]);
    if (! zero.tank)
        sum = sum + 0.2f * tankEnergy;
    if (! zero.crystals)
        sum = sum + std::abs (crystalsOut[0]) + std::abs (crystalsOut[1]);
    if (! zero.mist)
        sum = sum + std::abs (mistLowpass[0]) + std::abs (mistLowpass[1]);
    if (! zero.bloom)
        sum = sum + std::abs (bloomOut[0]) + std::abs (bloomOut[1]);
    if (! zero.bounce)
        sum = sum + std::abs (bounceOut[0]) + std::abs (bounceOut[1]);
    if (! zero.freeze)
        sum = sum + std::abs (freezeOut[0]) + std::abs (freezeOut[1]);
    if (! zero.halo)
        sum = sum + std::abs (haloWet[0]) + std::abs (haloWet[1]);
    if (! zero.nebula)
        sum = sum + std::abs (nebulaWet[0]) + std::abs (nebulaWet[1]);
    sum = sum + std::abs (outL) + std::abs (outR);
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

    l = outL;
    r = outR;
}

void FxRackDsp::planIdleTail() noexcept
{
    // All six effects of the tail silent, with amounts that keep their inputs at zero and their outputs out of
    // the signal for the whole block (a smoothed amount moves monotonically from its value toward its target).
    const auto peak = [this] (int type) { return std::max (smoothedAmounts[(size_t) type], targets[(size_t) type]); };
    idleTail = tankSendsOff && peak (FxType::Blossom) <= activeAmount && peak (FxType::Crystals) <= activeAmount
               && peak (FxType::HarmonicBloom) <= activeAmount && peak (FxType::BouncingBall) <= activeAmount
               && peak (FxType::Drift) <= activeAmount && peak (FxType::FreezePad) <= activeAmount
               && crystalsSilence.silent() && bloomSilence.silent() && bounceSilence.silent()
               && driftSilence.silent() && freezeSilence.silent() && tankSilence.silent();
    idleStretch = 0;
}

void FxRackDsp::settleIdleStretch (int endIndex) noexcept
{
    // While the tail is active, each of the six was called in every sample of the stretch and skipped: apply what
    // those skips do, in one go.
    const int n = idleStretch;
    idleStretch = 0;
    if (n == 0 || ! tailActive)
        return;

    for (auto* run : { &crystalsRun, &bloomRun, &bounceRun, &driftRun, &tankRun })
    {
        run->lastIndex = endIndex - 1;
        run->holdsContent = true;
    }
    for (auto* tracker : { &crystalsSilence, &bloomSilence, &bounceSilence, &driftSilence, &tankSilence })
        tracker->pendingAdvance += n;
    for (const int type : { FxType::Crystals, FxType::HarmonicBloom, FxType::BouncingBall, FxType::Drift, FxType::Blossom })
        skipCounts[(size_t) type] += n;
    if (playing) // stopped, the pad takes its own idle path, which is no skip
    {
        freezeSilence.pendingAdvance += n;
        skipCounts[FxType::FreezePad] += n;
    }

    for (int k = 0; k < n; ++k)
    {
        fx::advancePhase (crystalsPhases[0], crystalsSteps[0]);
        fx::advancePhase (crystalsPhases[1], crystalsSteps[1]);
        fx::advancePhase (bloomPhases[0], bloomSteps[0]);
        fx::advancePhase (bloomPhases[1], bloomSteps[1]);
        fx::advancePhase (tankPhase, tankPhaseStep);
    }
    if (! driftDelaysSettled)
        for (int k = 0; k < n; ++k)
            for (size_t side = 0; side < 2; ++side)
                driftDelays[side] += (driftTargets[side] - driftDelays[side]) * 0.0004;
}

// Crystals through Sidechain Pump, with the final mix and the tail detector; l and r become the output pair.
void FxRackDsp::runTail (float& l, float& r, bool mistZero) noexcept
{
    const auto& s = smoothedAmounts;

    // With the idle plan and a finite signal, every effect of the tail would skip (or is not called) and every
    // one of their outputs is +0; only the stretch is counted here and settled later.
    if (idleTail)
    {
        if (bothFinite (l, r))
        {
            if (idleStretch == 0)
            {
                driftOut = {};
                freezeOut = {};
                nebulaWet = {};
                reverbOut = {};
                tankEnergy = 0.0f;
            }
            ++idleStretch;
            reverbActivity = std::max ({ s[FxType::Blossom], 0.85f * s[FxType::HaloShimmer],
                                         0.42f * s[FxType::HarmonicBloom], 0.55f * s[FxType::NebulaCloud],
                                         0.45f * s[FxType::Crystals], 0.75f * s[FxType::FreezePad] });
            finishSample (l, r, { mistZero, true, true, true, true, true, true, true, true });
            return;
        }
        // An infinite signal reaches the effects: from here on they run as usual.
        settleIdleStretch (sampleIndex);
        idleTail = false;
    }

    // Outputs known to be +0 in this sample: those of effects skipped as silent (mistZero for Mist), and the wet
    // pairs of inactive effects. The final mix and the tail detector leave them out.
    bool crystalsZero = false, driftZero = false, bloomZero = false, bounceZero = false, tankZero = false;
    const float ah = s[FxType::HaloShimmer];
    const bool haloZero = skipSilent && ah <= activeAmount;

    const float c = s[FxType::Crystals];
    if (c > activeAmount || tailActive)
    {
        crystalsZero = trySkipCrystals (l, r, c);
        if (! crystalsZero)
            processCrystals (l, r, c);
    }

    const float f = s[FxType::FreezePad];
    const bool freezeZero = skipSilent && f <= activeAmount;
    if (f > activeAmount || tailActive)
    {
        if (! trySkipFreezePad (l, r, f))
            processFreezePad (l, r, f);
    }
    else
    {
        freezeOut = {};
    }
    const float d = s[FxType::Drift];
    if (d > activeAmount || tailActive)
    {
        driftZero = trySkipDrift (l, r, d);
        if (! driftZero)
            processDrift (l, r, d);
    }

    const float av = s[FxType::NebulaCloud];
    const bool nebulaZero = skipSilent && av <= activeAmount;
    if (av > activeAmount)
        processNebulaCloud (l, r, av);
    else
        nebulaWet = {};

    const float ab = s[FxType::HarmonicBloom], h = s[FxType::BouncingBall];
    if (ab > activeAmount || tailActive)
    {
        bloomZero = trySkipHarmonicBloom (l, r, ab);
        if (! bloomZero)
            processHarmonicBloom (l, r, ab);
    }
    if (h > activeAmount || tailActive)
    {
        bounceZero = trySkipBouncingBall (l, r, h);
        if (! bounceZero)
            processBouncingBall (l, r, h);
    }

    const float b = s[FxType::Blossom];
    reverbActivity = std::max ({ b, 0.85f * ah, 0.42f * ab, 0.55f * av, 0.45f * c, 0.75f * f });
    if (reverbActivity > activeAmount || tailActive)
    {
        tankZero = trySkipBlossomTank (l, r, crystalsSilence.silent(), bloomSilence.silent(), driftSilence.silent(),
                                       bounceSilence.silent());
        if (! tankZero)
            processBlossomTank (l, r);
    }
    else
    {
        reverbOut = {};
        tankEnergy = 0.0f;
        tankZero = skipSilent;
    }

    const ZeroOutputs zero { mistZero, crystalsZero, driftZero, bloomZero, bounceZero, tankZero, freezeZero, haloZero,
                             nebulaZero };
    finishSample (l, r, zero);
}

//==============================================================================
// The chain effect by effect over a stretch of samples, for blocks in which no amount moves (see SteadyPass).

template <typename Step>
void FxRackDsp::forEachSample (int from, int count, Step&& step) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        sampleIndex = from + k;
        beat = beatValid ? blockBeatPosition + (double) sampleIndex * beatStep : 0.0;
        step ((size_t) k, passSignal[0][(size_t) k], passSignal[1][(size_t) k]);
    }
}

bool FxRackDsp::skipsWholeStretch (const fx::SilenceTracker& tracker, float gain, int count) const noexcept
{
    // A silent effect whose input gain is 0 skips every sample in which the signal is finite, and skipping keeps
    // it silent.
    if (! tracker.silent() || gain != 0.0f)
        return false;
    for (size_t k = 0; k < (size_t) count; ++k)
        if (! bothFinite (passSignal[0][k], passSignal[1][k]))
            return false;
    return true;
}

void FxRackDsp::skipStretch (RunContinuity& run, fx::SilenceTracker& tracker, int type, int from, int count) noexcept
{
    // What the stretch's skips do to the run bookkeeping, all at once.
    run.lastIndex = from + count - 1;
    run.holdsContent = true;
    tracker.pendingAdvance += count;
    skipCounts[(size_t) type] += count;
}

void FxRackDsp::processSteadyPass (float* left, float* right, int from, int count, bool mistPass) noexcept
{
    const auto& s = smoothedAmounts;
    auto& pass = steady;
    for (int k = 0; k < count; ++k)
    {
        passSignal[0][(size_t) k] = finiteOrZero (left[from + k]);
        passSignal[1][(size_t) k] = finiteOrZero (right[from + k]);
    }

    // The head, as runHead.
    using Effect = void (FxRackDsp::*) (float&, float&, float) noexcept;
    const auto runEffect = [this, from, count] (int type, Effect effect) {
        const float a = smoothedAmounts[(size_t) type];
        if (a > activeAmount)
            forEachSample (from, count, [this, effect, a] (size_t, float& l, float& r) { (this->*effect) (l, r, a); });
    };
    runEffect (FxType::DuskSwell, &FxRackDsp::processDuskSwell);
    runEffect (FxType::WornTape, &FxRackDsp::processWornTape);
    runEffect (FxType::Noir, &FxRackDsp::processNoir);
    runEffect (FxType::CinemaReel, &FxRackDsp::processCinemaReel);
    runEffect (FxType::Ensemble, &FxRackDsp::processEnsemble);
    runEffect (FxType::PrismPhaser, &FxRackDsp::processPrismPhaser);
    runEffect (FxType::LeslieOrbit, &FxRackDsp::processLeslieOrbit);
    runEffect (FxType::TranceStepper, &FxRackDsp::processTranceStepper);
    runEffect (FxType::Polyrhythm, &FxRackDsp::processPolyrhythm);
    runEffect (FxType::MicroStutter, &FxRackDsp::processMicroStutter);

    const float ah = s[FxType::HaloShimmer];
    const bool haloRuns = ah > activeAmount || s[FxType::SubAbyss] > activeAmount || (tailActive && ah > 0.0001f);
    forEachSample (from, count, [this, haloRuns] (size_t k, float& l, float& r) {
        if (haloRuns)
            processHaloShimmerAndSubAbyss (l, r);
        else
            haloWet = {};
        passHaloWet[0][k] = haloWet[0];
        passHaloWet[1][k] = haloWet[1];
    });

    // Mist, as in the sample-by-sample loops.
    const float m = s[FxType::Mist];
    if (mistPass)
    {
        processMistPass (from, count);
        forEachSample (from, count, [this, m] (size_t k, float& l, float& r) {
            l += (1.15f * passMistOut[0][k] - l) * m;
            r += (1.15f * passMistOut[1][k] - r) * m;
        });
    }
    else
    {
        const bool mistRuns = m > activeAmount || tailActive;
        forEachSample (from, count, [this, m, mistRuns] (size_t k, float& l, float& r) {
            bool zero = false;
            if (mistRuns)
            {
                zero = trySkipMist (l, r, m);
                if (! zero)
                    processMist (l, r, m);
            }
            passMistSkipped[k] = zero;
            passMistOut[0][k] = mistLowpass[0];
            passMistOut[1][k] = mistLowpass[1];
        });
    }

    // The tail, as runTail.
    const float c = s[FxType::Crystals];
    const bool crystalsRuns = c > activeAmount || tailActive;
    if (crystalsRuns && skipsWholeStretch (crystalsSilence, c > 0.001f ? 0.85f : 0.0f, count))
    {
        // As trySkipCrystals in every sample.
        skipStretch (crystalsRun, crystalsSilence, FxType::Crystals, from, count);
        forEachSample (from, count, [this, &pass, c] (size_t k, float& l, float& r) {
            fx::advancePhase (crystalsPhases[0], crystalsSteps[0]);
            fx::advancePhase (crystalsPhases[1], crystalsSteps[1]);
            if (c > activeAmount)
            {
                l = 1.28f * c * crystalsOut[0] + (1.0f - 0.8f * c) * l;
                r = 1.28f * c * crystalsOut[1] + (1.0f - 0.8f * c) * r;
            }
            pass.zero[k].crystals = true;
            pass.crystalsOut[0][k] = crystalsOut[0];
            pass.crystalsOut[1][k] = crystalsOut[1];
            pass.crystalsSilent[k] = true;
        });
    }
    else
    {
        forEachSample (from, count, [this, &pass, c, crystalsRuns] (size_t k, float& l, float& r) {
            bool zero = false;
            if (crystalsRuns)
            {
                zero = trySkipCrystals (l, r, c);
                if (! zero)
                    processCrystals (l, r, c);
            }
            pass.zero[k].crystals = zero;
            pass.crystalsOut[0][k] = crystalsOut[0];
            pass.crystalsOut[1][k] = crystalsOut[1];
            pass.crystalsSilent[k] = crystalsSilence.silent();
        });
    }

    const float f = s[FxType::FreezePad];
    const bool freezeRuns = f > activeAmount || tailActive;
    forEachSample (from, count, [this, &pass, f, freezeRuns] (size_t k, float& l, float& r) {
        if (freezeRuns)
        {
            if (! trySkipFreezePad (l, r, f))
                processFreezePad (l, r, f);
        }
        else
        {
            freezeOut = {};
        }
        pass.freezeOut[0][k] = freezeOut[0];
        pass.freezeOut[1][k] = freezeOut[1];
    });

    const float d = s[FxType::Drift];
    const bool driftRuns = d > activeAmount || tailActive;
    if (driftRuns && skipsWholeStretch (driftSilence, d > 0.001f ? 0.8f : 0.0f, count))
    {
        // As trySkipDrift in every sample.
        skipStretch (driftRun, driftSilence, FxType::Drift, from, count);
        driftOut = {};
        forEachSample (from, count, [this, &pass] (size_t k, float&, float&) {
            if (! driftDelaysSettled)
                for (size_t side = 0; side < 2; ++side)
                    driftDelays[side] += (driftTargets[side] - driftDelays[side]) * 0.0004;
            pass.zero[k].drift = true;
            pass.driftOut[0][k] = 0.0f;
            pass.driftOut[1][k] = 0.0f;
            pass.driftSilent[k] = true;
        });
    }
    else
    {
        forEachSample (from, count, [this, &pass, d, driftRuns] (size_t k, float& l, float& r) {
            bool zero = false;
            if (driftRuns)
            {
                zero = trySkipDrift (l, r, d);
                if (! zero)
                    processDrift (l, r, d);
            }
            pass.zero[k].drift = zero;
            pass.driftOut[0][k] = driftOut[0];
            pass.driftOut[1][k] = driftOut[1];
            pass.driftSilent[k] = driftSilence.silent();
        });
    }

    const float av = s[FxType::NebulaCloud];
    forEachSample (from, count, [this, &pass, av] (size_t k, float& l, float& r) {
        if (av > activeAmount)
            processNebulaCloud (l, r, av);
        else
            nebulaWet = {};
        pass.nebulaWet[0][k] = nebulaWet[0];
        pass.nebulaWet[1][k] = nebulaWet[1];
    });

    const float ab = s[FxType::HarmonicBloom];
    const bool bloomRuns = ab > activeAmount || tailActive;
    if (bloomRuns && skipsWholeStretch (bloomSilence, ab > 0.001f ? 0.85f : 0.0f, count))
    {
        // As trySkipHarmonicBloom in every sample.
        skipStretch (bloomRun, bloomSilence, FxType::HarmonicBloom, from, count);
        forEachSample (from, count, [this, &pass, ab] (size_t k, float& l, float& r) {
            fx::advancePhase (bloomPhases[0], bloomSteps[0]);
            fx::advancePhase (bloomPhases[1], bloomSteps[1]);
            if (ab > activeAmount)
            {
                l = 0.92f * ab * bloomOut[0] + (1.0f - 0.45f * ab) * l;
                r = 0.92f * ab * bloomOut[1] + (1.0f - 0.45f * ab) * r;
            }
            pass.zero[k].bloom = true;
            pass.bloomOut[0][k] = bloomOut[0];
            pass.bloomOut[1][k] = bloomOut[1];
            pass.bloomSilent[k] = true;
        });
    }
    else
    {
        forEachSample (from, count, [this, &pass, ab, bloomRuns] (size_t k, float& l, float& r) {
            bool zero = false;
            if (bloomRuns)
            {
                zero = trySkipHarmonicBloom (l, r, ab);
                if (! zero)
                    processHarmonicBloom (l, r, ab);
            }
            pass.zero[k].bloom = zero;
            pass.bloomOut[0][k] = bloomOut[0];
            pass.bloomOut[1][k] = bloomOut[1];
            pass.bloomSilent[k] = bloomSilence.silent();
        });
    }

    const float h = s[FxType::BouncingBall];
    const bool bounceRuns = h > activeAmount || tailActive;
    if (bounceRuns && skipsWholeStretch (bounceSilence, h > 0.001f ? 0.9f : 0.0f, count))
    {
        // As trySkipBouncingBall in every sample.
        skipStretch (bounceRun, bounceSilence, FxType::BouncingBall, from, count);
        for (size_t k = 0; k < (size_t) count; ++k)
        {
            pass.zero[k].bounce = true;
            pass.bounceOut[0][k] = bounceOut[0];
            pass.bounceOut[1][k] = bounceOut[1];
            pass.bounceSilent[k] = true;
        }
    }
    else
    {
        forEachSample (from, count, [this, &pass, h, bounceRuns] (size_t k, float& l, float& r) {
            bool zero = false;
            if (bounceRuns)
            {
                zero = trySkipBouncingBall (l, r, h);
                if (! zero)
                    processBouncingBall (l, r, h);
            }
            pass.zero[k].bounce = zero;
            pass.bounceOut[0][k] = bounceOut[0];
            pass.bounceOut[1][k] = bounceOut[1];
            pass.bounceSilent[k] = bounceSilence.silent();
        });
    }

    // The tank reads the other effects' outputs of its sample.
    const float b = s[FxType::Blossom];
    reverbActivity = std::max ({ b, 0.85f * ah, 0.42f * ab, 0.55f * av, 0.45f * c, 0.75f * f });
    const bool tankRuns = reverbActivity > activeAmount || tailActive;
    if (tankRuns && runTankStretch (from, count))
    {
        for (size_t k = 0; k < (size_t) count; ++k)
            pass.zero[k].tank = false;
    }
    else
    {
        forEachSample (from, count, [this, &pass, tankRuns] (size_t k, float& l, float& r) {
            bool zero = skipSilent;
            if (tankRuns)
            {
                driftOut = { pass.driftOut[0][k], pass.driftOut[1][k] };
                bounceOut = { pass.bounceOut[0][k], pass.bounceOut[1][k] };
                haloWet = { passHaloWet[0][k], passHaloWet[1][k] };
                freezeOut = { pass.freezeOut[0][k], pass.freezeOut[1][k] };
                crystalsOut = { pass.crystalsOut[0][k], pass.crystalsOut[1][k] };
                nebulaWet = { pass.nebulaWet[0][k], pass.nebulaWet[1][k] };
                bloomOut = { pass.bloomOut[0][k], pass.bloomOut[1][k] };
                zero = trySkipBlossomTank (l, r, pass.crystalsSilent[k], pass.bloomSilent[k], pass.driftSilent[k],
                                           pass.bounceSilent[k]);
                if (! zero)
                    processBlossomTank (l, r);
            }
            else
            {
                reverbOut = {};
                tankEnergy = 0.0f;
            }
            pass.zero[k].tank = zero;
            pass.reverbOut[0][k] = reverbOut[0];
            pass.reverbOut[1][k] = reverbOut[1];
            pass.tankEnergy[k] = tankEnergy;
        });
    }

    // The final mix and the tail detector, each sample with the outputs of its own.
    const bool haloZero = skipSilent && ah <= activeAmount;
    const bool freezeZero = skipSilent && f <= activeAmount;
    const bool nebulaZero = skipSilent && av <= activeAmount;
    forEachSample (from, count, [&, this] (size_t k, float& l, float& r) {
        driftOut = { pass.driftOut[0][k], pass.driftOut[1][k] };
        bounceOut = { pass.bounceOut[0][k], pass.bounceOut[1][k] };
        reverbOut = { pass.reverbOut[0][k], pass.reverbOut[1][k] };
        freezeOut = { pass.freezeOut[0][k], pass.freezeOut[1][k] };
        tankEnergy = pass.tankEnergy[k];
        crystalsOut = { pass.crystalsOut[0][k], pass.crystalsOut[1][k] };
        mistLowpass = { passMistOut[0][k], passMistOut[1][k] };
        bloomOut = { pass.bloomOut[0][k], pass.bloomOut[1][k] };
        haloWet = { passHaloWet[0][k], passHaloWet[1][k] };
        nebulaWet = { pass.nebulaWet[0][k], pass.nebulaWet[1][k] };
        const auto& z = pass.zero[k];
        finishSample (l, r, { passMistSkipped[k], z.crystals, z.drift, z.bloom, z.bounce, z.tank, freezeZero, haloZero,
                              nebulaZero });
        left[from + (int) k] = l;
        right[from + (int) k] = r;
    });
}

//==============================================================================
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
    planIdleTail();

    blockBeatPosition = beatPosition;
    beatStep = bps / sampleRate;
    holdSamples = (int) (2.25 * sampleRate);
    auto& s = smoothedAmounts;

    // An amount whose next step leaves it unchanged has reached its fixed point and keeps it for the block, so
    // only the others need the per-sample step. (A step never yields -0, so == compares the bits here.) The
    // amounts are stepped in two groups, each before the part of the chain that reads it.
    headMoving.count = 0;
    tailMoving.count = 0;
    for (size_t t = 0; t < (size_t) numFxTypes; ++t)
        if (! skipSilent || fx::flushDenormal (s[t] + (targets[t] - s[t]) * amountSmoothing) != s[t])
            (headAmountTypes[t] ? headMoving : tailMoving).add (t);

    // Mist at amount 0 still diffuses the signal while the tail is active (its output counts in the tail
    // detector), but nothing in the head depends on it and its mix into the signal needs only its output. So it
    // can run over a stretch of samples at once, between the head and the tail of the chain, which is much faster
    // than sample by sample.
    const bool mistPass = skipSilent && tailActive && s[FxType::Mist] == 0.0f && targets[FxType::Mist] == 0.0f;
    if (skipSilent && headMoving.count == 0 && tailMoving.count == 0 && ! idleTail)
    {
        for (int from = 0; from < numSamples; from += passLength)
            processSteadyPass (left, right, from, std::min (passLength, numSamples - from), mistPass);
    }
    else if (! mistPass)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            beginSample (i, headMoving);
            // A non-finite input would poison every feedback path for good.
            float l = finiteOrZero (left[i]);
            float r = finiteOrZero (right[i]);
            runHead (l, r);

            bool mistZero = false;
            const float m = s[FxType::Mist];
            if (m > activeAmount || tailActive)
            {
                mistZero = trySkipMist (l, r, m);
                if (! mistZero)
                    processMist (l, r, m);
            }

            stepAmounts (tailMoving);
            runTail (l, r, mistZero);
            left[i] = l;
            right[i] = r;
        }
    }
    else
    {
        for (int from = 0; from < numSamples; from += passLength)
        {
            const int count = std::min (passLength, numSamples - from);
            for (int k = 0; k < count; ++k)
            {
                beginSample (from + k, headMoving);
                float l = finiteOrZero (left[from + k]);
                float r = finiteOrZero (right[from + k]);
                runHead (l, r);
                passSignal[0][(size_t) k] = l;
                passSignal[1][(size_t) k] = r;
                passHaloAmount[(size_t) k] = s[FxType::HaloShimmer];
                passHaloWet[0][(size_t) k] = haloWet[0];
                passHaloWet[1][(size_t) k] = haloWet[1];
            }

            processMistPass (from, count);

            const float m = s[FxType::Mist];
            for (int k = 0; k < count; ++k)
            {
                beginSample (from + k, tailMoving);
                s[FxType::HaloShimmer] = passHaloAmount[(size_t) k];
                haloWet = { passHaloWet[0][(size_t) k], passHaloWet[1][(size_t) k] };
                mistLowpass = { passMistOut[0][(size_t) k], passMistOut[1][(size_t) k] };
                float l = passSignal[0][(size_t) k];
                float r = passSignal[1][(size_t) k];
                l += (1.15f * mistLowpass[0] - l) * m;
                r += (1.15f * mistLowpass[1] - r) * m;
                runTail (l, r, passMistSkipped[(size_t) k]);
                left[from + k] = l;
                right[from + k] = r;
            }
        }
    }

    settleIdleStretch (numSamples);
    settleSkippedAdvances();
}
} // namespace ostrel
