// Space effects of the FX rack: Mist (cross-fed allpass diffuser), Freeze Pad (a loop that holds the sound), Drift
// (tempo-synced ping-pong echo) and Blossom, the eight-line feedback delay network that serves as the reverb tank of
// the whole rack. Also the preparation and reset of the rhythmic, pitch and space effects' own state.
#include "engine/FxRackDsp.h"
#include "engine/FxSimd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ostrel
{
namespace
{
    constexpr float activeAmount = 0.0005f;

    // One allpass stage on a circular line: the line keeps in + g z, the stage passes z - g (in + g z).
    // `wroteZero` is cleared when the stage writes anything but zero.
    float allpassStage (fx::FxDelayLine& line, int& position, float in, float gain, bool& wroteZero) noexcept
    {
        const float z = line[position];
        const float v = fx::flushDenormal (in + gain * z);
        line[position] = v;
        fx::advancePosition (position, line.length);
        wroteZero = wroteZero && v == 0.0f;
        return z - gain * v;
    }

    template <size_t Stages>
    void advanceStages (std::array<fx::FxDelayLine, Stages>& lines, std::array<int, Stages>& positions, int count) noexcept
    {
        for (size_t stage = 0; stage < Stages; ++stage)
            fx::advancePositionBy (positions[stage], count, lines[stage].length);
    }

    void catchUpStages (fx::SilenceTracker& tracker, std::array<std::array<fx::FxDelayLine, 6>, 2>& lines,
                        std::array<std::array<int, 6>, 2>& positions) noexcept
    {
        if (const int n = tracker.takePending())
            for (size_t side = 0; side < 2; ++side)
                advanceStages (lines[side], positions[side], n);
    }

    // One allpass stage (as allpassStage) over n consecutive cells, each sample's value in v replaced by the
    // stage's output; nonZero[j] is set when sample j writes anything but zero. Written so that the compiler can
    // process several samples at once.
    void allpassStageRun (float* __restrict cells, float* __restrict v, int* __restrict nonZero, int n,
                          float gain) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const float z = cells[j];
            const float sum = v[j] + gain * z;
            const float written = fx::flushDenormalMasked (sum);
            cells[j] = written;
            nonZero[j] |= (std::bit_cast<std::uint32_t> (written) << 1) != 0 ? 1 : 0; // written != 0, ignoring the sign
            v[j] = z - gain * written;
        }
    }

    // allpassStage over `count` consecutive samples at once. The line must be at least `count` long: then every
    // cell is read before this run writes it, as sample by sample.
    void allpassStageOver (fx::FxDelayLine& line, int& position, float* v, int* nonZero, int count, float gain) noexcept
    {
        for (int done = 0; done < count;)
        {
            const int run = std::min (count - done, line.length - position);
            allpassStageRun (line.data() + position, v + done, nonZero + done, run, gain);
            done += run;
            position += run;
            if (position >= line.length)
                position = 0;
        }
    }

    int longestOf (const std::array<fx::FxDelayLine, 2>& lines) noexcept
    {
        return std::max (lines[0].length, lines[1].length);
    }

    // Sign of each tank line's diffused input (+1 or -1); line l takes side l mod 2.
    constexpr float tankInputSigns[8] { 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, -1.0f };

    // sin and cos of l pi / 4, the modulation offsets of the eight tank lines.
    constexpr double halfRoot2 = 0.70710678118654752440;
    constexpr double lineOffsetSin[8] { 0.0, halfRoot2, 1.0, halfRoot2, 0.0, -halfRoot2, -1.0, -halfRoot2 };
    constexpr double lineOffsetCos[8] { 1.0, halfRoot2, 0.0, -halfRoot2, -1.0, -halfRoot2, 0.0, halfRoot2 };
} // namespace

void FxRackDsp::prepareRhythmicPitchSpace() noexcept
{
    // Drift's delay times survive a reset so that a running echo keeps its time; a new sample rate starts them
    // at the 120 BPM values.
    driftDelays = { 0.375 * sampleRate, 0.5625 * sampleRate };

    // The zero run that proves each effect's lines empty covers its longest line.
    int mistLongest = 0;
    for (const auto& side : mistLines)
        for (const auto& line : side)
            mistLongest = std::max (mistLongest, line.length);
    mistSilence.longestLine = mistLongest;

    int tankLongest = 0;
    for (const auto& side : blossomDiffusers)
        tankLongest = std::max (tankLongest, longestOf (side));
    for (const auto& line : tankLines)
        tankLongest = std::max (tankLongest, line.length);
    tankSilence.longestLine = tankLongest;

    driftSilence.longestLine = longestOf (driftLines);
    freezeSilence.longestLine = longestOf (freezeLines);
    crystalsSilence.longestLine = longestOf (crystalsLines);
    bloomSilence.longestLine = longestOf (bloomLines);
    bounceSilence.longestLine = longestOf (bounceLines);
}

void FxRackDsp::resetRhythmicPitchSpace() noexcept
{
    // Trance Stepper and Polyrhythm
    stepperPosition = 0.0;
    stepperValues = { 0.5f, 0.5f };
    stepperCoeffs = {};
    for (auto& f : stepperFilters)
        f.clear();
    polyPhase = 0.0;
    polyCoeffs = {};
    for (auto& f : polyFilters)
        f.clear();

    // Pause tracking: the frame has just cleared every line.
    previousTailActive = false;
    for (auto* run : { &stutterRun, &pitchRun, &crystalsRun, &bloomRun, &bounceRun, &mistRun, &driftRun, &tankRun })
        *run = RunContinuity {};

    // Micro Stutter and Bouncing Ball
    stutterWrite = 0;
    stutterBarPhase = 0.0;
    stutterInZone = false;
    stutterSlice = 256;
    stutterCounter = 0.0;
    stutterReadBase = 0;
    bounceWrite = 0;
    bounceOut = {};

    pulsePhase = 0.0;
    pumpPhase = 0.0;

    // Pitch effects
    pitchWrite = 0;
    haloPhases = { 0.0, 0.27, 0.13 };
    resonatorHz = {};
    resonators.resetCoefficients();
    resonators.clear();
    haloWet = {};
    subPhase = 0.0;
    subLow = {};
    crystalsWrite = 0;
    crystalsPhases = { 0.0, 0.37 };
    crystalsOut = {};
    bloomWrite = 0;
    bloomPhases = { 0.0, 0.33 };
    bloomOut = {};

    // Space effects
    for (auto& side : mistPositions)
        side.fill (0);
    mistLowpass = {};
    mistUnbounded = false;
    freezeWrite = 0;
    freezePhase = 0.0;
    freezeHeld = false;
    freezeOut = {};
    driftWrite = {};
    driftUpper = {};
    driftLower = {};
    driftOut = {};
    for (auto& side : diffuserPositions)
        side.fill (0);
    tankWrite.fill (0);
    tankPhase = 0.0;
    tankLowpass = {};
    tankHighpassIn = {};
    tankHighpassOut = {};
    reverbOut = {};
    tankEnergy = 0.0f;

    // The frame has cleared every line; the effects' own states are cleared above.
    for (auto* tracker : { &mistSilence, &tankSilence, &driftSilence, &freezeSilence, &crystalsSilence, &bloomSilence,
                           &bounceSilence })
        tracker->reset();
}

void FxRackDsp::settleSkippedAdvances() noexcept
{
    if (const int n = mistSilence.takePending())
        for (size_t side = 0; side < 2; ++side)
            advanceStages (mistLines[side], mistPositions[side], n);

    if (const int n = tankSilence.takePending())
    {
        for (size_t side = 0; side < 2; ++side)
            advanceStages (blossomDiffusers[side], diffuserPositions[side], n);
        advanceStages (tankLines, tankWrite, n);
    }

    if (const int n = driftSilence.takePending())
        for (size_t side = 0; side < 2; ++side)
            fx::advancePositionBy (driftWrite[side], n, driftLines[side].length);

    fx::advancePositionBy (freezeWrite, freezeSilence.takePending(), freezeLines[0].length);
    fx::advancePositionBy (crystalsWrite, crystalsSilence.takePending(), crystalsLines[0].length);
    fx::advancePositionBy (bloomWrite, bloomSilence.takePending(), bloomLines[0].length);
    fx::advancePositionBy (bounceWrite, bounceSilence.takePending(), bounceLines[0].length);
}

void FxRackDsp::clearFreezeLoop() noexcept
{
    for (auto& line : freezeLines)
        line.clear();
    freezeHeld = false;
    freezeSilence.markSilent();
}

void FxRackDsp::beginContinuity() noexcept
{
    // The smoothed amounts at the start of a block are those of the last processed sample, and the frame ran
    // each effect there under these conditions.
    const auto& s = smoothedAmounts;
    const bool tail = previousTailActive;
    const auto on = [&s] (int type) { return s[(size_t) type] > activeAmount; };
    stutterRun.beginBlock (on (FxType::MicroStutter));
    pitchRun.beginBlock (on (FxType::HaloShimmer) || on (FxType::SubAbyss)
                         || (tail && s[FxType::HaloShimmer] > 0.0001f));
    crystalsRun.beginBlock (on (FxType::Crystals) || tail);
    bloomRun.beginBlock (on (FxType::HarmonicBloom) || tail);
    bounceRun.beginBlock (on (FxType::BouncingBall) || tail);
    mistRun.beginBlock (on (FxType::Mist) || tail);
    driftRun.beginBlock (on (FxType::Drift) || tail);
    tankRun.beginBlock (reverbActivity > activeAmount || tail);
    previousTailActive = tailActive;
}

void FxRackDsp::noteIdleBlock (bool transportPlaying) noexcept
{
    // Nothing ran in this block: whatever runs next resumes after a pause.
    previousTailActive = false;
    for (auto* run : { &stutterRun, &pitchRun, &crystalsRun, &bloomRun, &bounceRun, &mistRun, &driftRun, &tankRun })
        run->ranAtEnd = false;

    if (! transportPlaying && freezeHeld)
        clearFreezeLoop();
}

void FxRackDsp::beginSpaceBlock() noexcept
{
    mistCoeff = fx::onePoleCoefficient (3600.0, sampleRate);
    driftUpperCoeff = fx::onePoleCoefficient (3800.0, sampleRate);
    driftLowerCoeff = fx::onePoleCoefficient (160.0, sampleRate);
    tankLowCoeff = fx::onePoleCoefficient (4200.0, sampleRate);
    tankHighpassCoeff = (float) std::exp (-fx::twoPi * 90.0 / sampleRate);
    tankPhaseStep = 0.34 / sampleRate;
    freezePhaseStep = 0.996 / (double) (freezeLines[0].length - 8);

    // Drift's delay times glide toward the tempo; once a step no longer moves them they stay for the block.
    const double maxDelay = (double) (driftLines[0].length - 8);
    driftTargets = { std::clamp (0.75 * samplesPerBeat, 256.0, maxDelay),
                     std::clamp (1.125 * samplesPerBeat, 256.0, maxDelay) };
    driftDelaysSettled = true;
    for (size_t side = 0; side < 2; ++side)
        driftDelaysSettled = driftDelaysSettled
                             && driftDelays[side] + (driftTargets[side] - driftDelays[side]) * 0.0004 == driftDelays[side];

    // Blossom's own send is off and Halo Shimmer, Freeze Pad and Nebula Cloud stay inactive for the whole block (a
    // smoothed amount moves monotonically from its value toward its target): then the tank's input is zero in
    // every sample in which the running signal is finite and the other effects that send into it are silent.
    const auto peak = [this] (int type) { return std::max (smoothedAmounts[(size_t) type], targets[(size_t) type]); };
    tankSendsOff = skipSilent && peak (FxType::Blossom) <= 0.001f && peak (FxType::HaloShimmer) <= activeAmount
                   && peak (FxType::FreezePad) <= activeAmount && peak (FxType::NebulaCloud) <= activeAmount;

    // With the transport stopped an idle Freeze Pad holds nothing, so the next start never replays an old loop.
    if (! playing && freezeHeld && smoothedAmounts[FxType::FreezePad] <= activeAmount)
        clearFreezeLoop();
}

void FxRackDsp::beginMistRun() noexcept
{
    // Clearing lines that hold only zeros changes nothing.
    if (mistRun.resumes (sampleIndex) && mistRun.holdsContent && ! mistSilence.silent())
    {
        for (auto& side : mistLines)
            for (auto& line : side)
                line.clear();
        mistLowpass = {};
        mistSilence.markSilent();
        mistUnbounded = false;
    }
    mistRun.holdsContent = true;
}

void FxRackDsp::runMistStages (float inLeft, float inRight) noexcept
{
    catchUpStages (mistSilence, mistLines, mistPositions);
    if (! (std::abs (inLeft) < 1.0e30f && std::abs (inRight) < 1.0e30f))
        mistUnbounded = true;

    const float in[2] { inLeft, inRight };
    bool wroteZero = true;
    for (size_t side = 0; side < 2; ++side)
    {
        float v = in[side];
        for (size_t stage = 0; stage < 6; ++stage)
            v = allpassStage (mistLines[side][stage], mistPositions[side][stage], v, 0.68f, wroteZero);
        mistLowpass[side] = fx::flushDenormal (fx::onePole (mistLowpass[side], fx::sc (v), mistCoeff));
    }
    mistSilence.noteRun (wroteZero && mistLowpass[0] == 0.0f && mistLowpass[1] == 0.0f);
}

void FxRackDsp::processMist (float& left, float& right, float m) noexcept
{
    beginMistRun();
    runMistStages (left + 0.38f * m * mistLowpass[1], right + 0.38f * m * mistLowpass[0]);
    left += (1.15f * mistLowpass[0] - left) * m;
    right += (1.15f * mistLowpass[1] - right) * m;
}

bool FxRackDsp::runMistPassAtOnce (int from, int count) noexcept
{
    // Stage by stage over all samples of the pass. Every line is longer than a pass, so each stage reads cells
    // that were written before the pass and writes each cell once: the same values as sample by sample. This
    // needs a run that continues without a clear, no sample that could be skipped (the zero run cannot reach a
    // line length within the pass), and inputs that keep every value bounded: then the lowpass stays finite
    // throughout, and the cross feed, at amount 0, adds only a zero.
    if (! mistRun.continuesAt (from) || mistSilence.zeroRun + count >= mistSilence.longestLine || mistUnbounded)
        return false;
    for (size_t side = 0; side < 2; ++side)
        for (int k = 0; k < count; ++k)
            if (! (std::abs (passSignal[side][(size_t) k]) < 1.0e30f))
                return false;

    catchUpStages (mistSilence, mistLines, mistPositions);
    std::array<int, passLength> wroteNonZero {};
    std::array<std::array<float, passLength>, 2> stageOut;
    for (size_t side = 0; side < 2; ++side)
    {
        auto& v = stageOut[side];
        std::copy_n (passSignal[side].begin(), count, v.begin());
        for (size_t stage = 0; stage < 6; ++stage)
        {
            allpassStageOver (mistLines[side][stage], mistPositions[side][stage], v.data(), wroteNonZero.data(), count,
                              0.68f);
        }
    }
    for (size_t k = 0; k < (size_t) count; ++k)
        for (size_t side = 0; side < 2; ++side)
        {
            mistLowpass[side] = fx::flushDenormal (fx::onePole (mistLowpass[side], fx::sc (stageOut[side][k]), mistCoeff));
            passMistOut[side][k] = mistLowpass[side];
        }

    for (int k = 0; k < count; ++k)
    {
        mistSilence.noteRun (wroteNonZero[(size_t) k] == 0 && passMistOut[0][(size_t) k] == 0.0f
                             && passMistOut[1][(size_t) k] == 0.0f);
        passMistSkipped[(size_t) k] = false;
    }
    mistRun.lastIndex = from + count - 1;
    mistRun.holdsContent = true;
    sampleIndex = from + count - 1;
    return true;
}

void FxRackDsp::processMistPass (int from, int count) noexcept
{
    if (runMistPassAtOnce (from, count))
        return;

    const float m = smoothedAmounts[FxType::Mist];
    // With `exact` clear the cross feed is left out (see below).
    const auto runSample = [this, from, m] (int k, bool exact) {
        sampleIndex = from + k;
        const float left = passSignal[0][(size_t) k], right = passSignal[1][(size_t) k];
        const auto input = [m, exact] (float x, float other) { return exact ? x + 0.38f * m * other : x; };

        // As trySkipMist: a silent Mist has a zero lowpass and nothing to clear.
        const bool skip = mistSilence.silent() && input (left, mistLowpass[1]) == 0.0f
                          && input (right, mistLowpass[0]) == 0.0f;
        if (skip)
        {
            mistRun.resumes (sampleIndex);
            mistRun.holdsContent = true;
            noteSkip (mistSilence, FxType::Mist);
        }
        else
        {
            beginMistRun(); // may clear the lowpass, which the cross feed reads
            runMistStages (input (left, mistLowpass[1]), input (right, mistLowpass[0]));
        }
        passMistSkipped[(size_t) k] = skip;
        passMistOut[0][(size_t) k] = mistLowpass[0];
        passMistOut[1][(size_t) k] = mistLowpass[1];
    };

    // With m at 0 the cross feed adds a zero to the input while the lowpass is finite, and the sign of a zero
    // input cannot change what the first stage writes (0.68 z, or +0 into an empty cell). So the stages can take
    // the signal as it is, and no sample waits for the lowpass of the one before it.
    int k = 0;
    for (; k < count && std::isfinite (mistLowpass[0]) && std::isfinite (mistLowpass[1]); ++k)
        runSample (k, false);
    for (; k < count; ++k)
        runSample (k, true);
}

void FxRackDsp::processFreezePad (float& left, float& right, float f) noexcept
{
    auto& lineL = freezeLines[0];
    auto& lineR = freezeLines[1];
    const bool on = f > activeAmount;

    if (! on && ! playing)
    {
        // Only the tail keeps the pad running, its output is silent, and the transport is stopped: drop the loop
        // now rather than let it sit there and replay on the next start.
        if (freezeHeld)
            clearFreezeLoop();
        freezeOut = {};
        return;
    }

    const float loop = on ? 1.0f - 0.985f * f : 0.15f;
    const float gain = on ? 1.4f * loop : 0.0f;
    float feedback = 1.0f - 0.85f * loop;
    if (! playing)
        feedback = std::min (feedback, 0.78f);
    fx::advancePositionBy (freezeWrite, freezeSilence.takePending(), lineL.length);

    lineL[freezeWrite] = fx::flushDenormal (fx::sc (feedback * lineL[freezeWrite] + gain * left));
    lineR[freezeWrite] = fx::flushDenormal (fx::sc (feedback * lineR[freezeWrite] + gain * right));
    freezeSilence.noteRun (lineL[freezeWrite] == 0.0f && lineR[freezeWrite] == 0.0f);
    fx::advancePosition (freezeWrite, lineL.length);
    if (gain > 0.0f)
        freezeHeld = true;

    if (on)
    {
        const double span = (double) (lineL.length - 8);
        const double length = (double) lineL.length;
        fx::advancePhase (freezePhase, freezePhaseStep);
        // p * span stays below the length for a phase below 1; the remainder is only a guard.
        const auto tap = [span, length] (const fx::FxDelayLine& line, double p) {
            const double position = p * span;
            return line.readAt (position < length ? position : std::fmod (position, length));
        };
        const float weight = fx::crossfadeWeight (freezePhase);
        freezeOut[0] = fx::crossfadeTwoTap (freezePhase, weight, [&] (double p) { return tap (lineL, p); });
        freezeOut[1] = fx::crossfadeTwoTap (freezePhase, weight, [&] (double p) { return tap (lineR, p); });
    }
    else
    {
        freezeOut = {};
    }
}

void FxRackDsp::processDrift (float& left, float& right, float d) noexcept
{
    if (driftRun.resumes (sampleIndex) && driftRun.holdsContent && ! driftSilence.silent())
    {
        for (auto& line : driftLines)
            line.clear();
        driftUpper = {};
        driftLower = {};
        driftOut = {};
        driftSilence.markSilent();
    }
    driftRun.holdsContent = true;

    if (const int n = driftSilence.takePending())
        for (size_t side = 0; side < 2; ++side)
            fx::advancePositionBy (driftWrite[side], n, driftLines[side].length);

    for (size_t side = 0; side < 2; ++side)
    {
        driftDelays[side] += (driftTargets[side] - driftDelays[side]) * 0.0004;
        const float reading = driftLines[side].readWithin (driftWrite[side], driftDelays[side]);
        const float upper = fx::flushDenormal (fx::onePole (driftUpper[side], reading, driftUpperCoeff));
        driftUpper[side] = upper;
        const float lower = fx::flushDenormal (fx::onePole (driftLower[side], upper, driftLowerCoeff));
        driftLower[side] = lower;
        driftOut[side] = upper - lower;
    }

    // Ping-pong: each side's line takes the other side's echo.
    const float gain = d > 0.001f ? 0.8f : 0.0f;
    const float feedback = 0.54f * d + 0.3f;
    driftLines[0][driftWrite[0]] = fx::flushDenormal (fx::sc (gain * left + feedback * driftOut[1]));
    driftLines[1][driftWrite[1]] = fx::flushDenormal (fx::sc (gain * right + feedback * driftOut[0]));
    driftSilence.noteRun (driftLines[0][driftWrite[0]] == 0.0f && driftLines[1][driftWrite[1]] == 0.0f
                          && driftUpper[0] == 0.0f && driftUpper[1] == 0.0f && driftLower[0] == 0.0f
                          && driftLower[1] == 0.0f);
    fx::advancePosition (driftWrite[0], driftLines[0].length);
    fx::advancePosition (driftWrite[1], driftLines[1].length);
}

void FxRackDsp::beginTankRun (int index) noexcept
{
    // After a pause the lines hold old sound: never replay it (clearing lines that hold only zeros changes nothing).
    if (tankRun.resumes (index) && tankRun.holdsContent && ! tankSilence.silent())
    {
        for (auto& side : blossomDiffusers)
            for (auto& line : side)
                line.clear();
        for (auto& line : tankLines)
            line.clear();
        tankLowpass = {};
        tankHighpassIn = {};
        tankHighpassOut = {};
        tankSilence.markSilent();
    }
    tankRun.holdsContent = true;
}

void FxRackDsp::processBlossomTank (float& left, float& right) noexcept
{
    beginTankRun (sampleIndex);

    const auto& s = smoothedAmounts;
    const float direct = s[FxType::Blossom] > 0.001f ? 0.48f : 0.0f;
    const float d = s[FxType::Drift], h = s[FxType::BouncingBall], ah = s[FxType::HaloShimmer];
    const float f = s[FxType::FreezePad], ac = s[FxType::Crystals], av = s[FxType::NebulaCloud];
    const float ab = s[FxType::HarmonicBloom];

    const float running[2] { left, right };
    float inputs[2];
    for (size_t side = 0; side < 2; ++side)
        inputs[side] = (0.55f * d * driftOut[side] + running[side] + 0.35f * h * bounceOut[side]) * direct
                       + 0.52f * ah * haloWet[side] + 0.48f * f * freezeOut[side] + 0.32f * ac * crystalsOut[side]
                       + 0.45f * av * nebulaWet[side] + 0.38f * ab * bloomOut[side];

    // Zero input into an empty tank: the diffusers, the line readings, their filters and everything written stay
    // at zero; only the modulation phase moves on.
    if (skipSilent && tankSilence.silent() && inputs[0] == 0.0f && inputs[1] == 0.0f)
    {
        skipSilentBlossomTank();
        return;
    }
    if (const int n = tankSilence.takePending())
    {
        for (size_t side = 0; side < 2; ++side)
            advanceStages (blossomDiffusers[side], diffuserPositions[side], n);
        advanceStages (tankLines, tankWrite, n);
    }

    bool wroteZero = true;
    float diffused[2];
    for (size_t side = 0; side < 2; ++side)
    {
        float in = inputs[side];
        for (size_t stage = 0; stage < 2; ++stage)
            in = allpassStage (blossomDiffusers[side][stage], diffuserPositions[side][stage], in, 0.58f, wroteZero);
        diffused[side] = in;
    }

    fx::advancePhase (tankPhase, tankPhaseStep);
    const auto rotation = fx::sinCosTwoPi (tankPhase);
    std::array<float, 8> reading;
    for (size_t l = 0; l < 8; ++l)
        reading[l] = tankLines[l].readWithin (tankWrite[l], tankDelay (l, rotation));
    runTankLines (reading, diffused, wroteZero);
}

bool FxRackDsp::runTankStretch (int from, int count) noexcept
{
    // Over a stretch in which the tank cannot turn silent (so no sample may skip), its work can run stage by
    // stage: the diffuser lines and the tank lines are longer than a stretch, so every cell read in it was
    // written before it, as sample by sample.
    if (tankSilence.zeroRun + count >= tankSilence.longestLine || count > passLength)
        return false;
    for (const auto& side : blossomDiffusers)
        for (const auto& line : side)
            if (line.length < count)
                return false;

    // As the first sample of processBlossomTank; the later ones continue from it.
    beginTankRun (from);
    tankRun.lastIndex = from + count - 1;
    if (const int n = tankSilence.takePending())
    {
        for (size_t side = 0; side < 2; ++side)
            advanceStages (blossomDiffusers[side], diffuserPositions[side], n);
        advanceStages (tankLines, tankWrite, n);
    }

    // Inputs, as processBlossomTank.
    const auto& s = smoothedAmounts;
    const float direct = s[FxType::Blossom] > 0.001f ? 0.48f : 0.0f;
    const float d = s[FxType::Drift], h = s[FxType::BouncingBall], ah = s[FxType::HaloShimmer];
    const float f = s[FxType::FreezePad], ac = s[FxType::Crystals], av = s[FxType::NebulaCloud];
    const float ab = s[FxType::HarmonicBloom];
    auto& work = tankStretch;
    const auto& pass = steady;
    for (size_t side = 0; side < 2; ++side)
        for (size_t k = 0; k < (size_t) count; ++k)
            work.diffused[side][k] = (0.55f * d * pass.driftOut[side][k] + passSignal[side][k]
                                      + 0.35f * h * pass.bounceOut[side][k]) * direct
                                     + 0.52f * ah * passHaloWet[side][k] + 0.48f * f * pass.freezeOut[side][k]
                                     + 0.32f * ac * pass.crystalsOut[side][k] + 0.45f * av * pass.nebulaWet[side][k]
                                     + 0.38f * ab * pass.bloomOut[side][k];

    // The diffusers, stage by stage.
    std::fill_n (work.wroteNonZero.begin(), count, 0);
    for (size_t side = 0; side < 2; ++side)
        for (size_t stage = 0; stage < 2; ++stage)
            allpassStageOver (blossomDiffusers[side][stage], diffuserPositions[side][stage], work.diffused[side].data(),
                              work.wroteNonZero.data(), count, 0.58f);

    // The readings of every sample, line by line; sample k reads `k` cells after the present write position.
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        fx::advancePhase (tankPhase, tankPhaseStep);
        work.rotation[k] = fx::sinCosTwoPi (tankPhase);
    }
    for (size_t l = 0; l < 8; ++l)
    {
        const auto& line = tankLines[l];
        int write = tankWrite[l];
        for (size_t k = 0; k < (size_t) count; ++k)
        {
            work.reading[l][k] = line.readWithin (write, tankDelay (l, work.rotation[k]));
            fx::advancePosition (write, line.length);
        }
    }

    // The lines themselves, sample by sample.
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        std::array<float, 8> reading;
        for (size_t l = 0; l < 8; ++l)
            reading[l] = work.reading[l][k];
        const float diffused[2] { work.diffused[0][k], work.diffused[1][k] };
        runTankLines (reading, diffused, work.wroteNonZero[k] == 0);
        steady.reverbOut[0][k] = reverbOut[0];
        steady.reverbOut[1][k] = reverbOut[1];
        steady.tankEnergy[k] = tankEnergy;
    }
    return true;
}

double FxRackDsp::tankDelay (size_t line, const fx::SinCos& rotation) const noexcept
{
    // Line l's modulation is sin(l pi / 4 + 2 pi phase), expanded so that one sine and one cosine serve all eight.
    return tankDelayBase[line] + (double) tankDepth * (lineOffsetSin[line] * rotation.cos + lineOffsetCos[line] * rotation.sin);
}

void FxRackDsp::runTankLines (const std::array<float, 8>& reading, const float (&diffused)[2], bool wroteZero) noexcept
{
    const float act = reverbActivity;
    // The eight lines' filters, the feedback matrix and the soft clip run four lines at a time: lines 0..3 in the
    // first half, 4..7 in the second.
    using fx::Float4;
    const Float4 lowCoeff = Float4::fill (tankLowCoeff), highpassCoeff = Float4::fill (tankHighpassCoeff);
    Float4 y[2];
    bool statesNonZero = false;
    for (size_t half = 0; half < 2; ++half)
    {
        const size_t l = 4 * half;
        const Float4 lowpass = Float4::load (&tankLowpass[l]);
        const Float4 low = (lowpass + (Float4::load (&reading[l]) - lowpass) * lowCoeff).flushDenormal();
        const Float4 high = (low - Float4::load (&tankHighpassIn[l]) + highpassCoeff * Float4::load (&tankHighpassOut[l]))
                                .flushDenormal();
        low.store (&tankLowpass[l]);
        low.store (&tankHighpassIn[l]);
        high.store (&tankHighpassOut[l]);
        y[half] = high;
        statesNonZero = statesNonZero || low.anyNonZero() || high.anyNonZero();
    }

    // 8-point Walsh-Hadamard transform (row l, column j has the sign (-1)^popcount(l AND j)): butterflies at
    // spans 1 and 2 inside each half, then across the halves.
    const Float4 alternate = Float4::of (1.0f, -1.0f, 1.0f, -1.0f), pairwise = Float4::of (1.0f, 1.0f, -1.0f, -1.0f);
    Float4 mixed[2];
    for (size_t half = 0; half < 2; ++half)
    {
        const Float4 span1 = y[half].evenLanes() + y[half].oddLanes() * alternate;
        mixed[half] = span1.lowPair() + span1.highPair() * pairwise;
    }
    const Float4 mixedLow = mixed[0] + mixed[1], mixedHigh = mixed[0] - mixed[1];

    // Line l takes the diffused input of side l mod 2 with the sign of tankInputSigns.
    const float feedback = (0.74f + 0.215f * act) / std::sqrt (8.0f);
    const Float4 sides = Float4::of (diffused[0], diffused[1], diffused[0], diffused[1]);
    const Float4 feedbackGain = Float4::fill (feedback);
    std::array<float, 8> written;
    (feedbackGain * mixedLow + Float4::load (&tankInputSigns[0]) * sides).softClip().flushDenormal().store (&written[0]);
    (feedbackGain * mixedHigh + Float4::load (&tankInputSigns[4]) * sides).softClip().flushDenormal().store (&written[4]);

    float energy = 0.0f;
    for (size_t l = 0; l < 8; ++l)
    {
        tankLines[l][tankWrite[l]] = written[l];
        fx::advancePosition (tankWrite[l], tankLines[l].length);
        energy += std::abs (written[l]);
    }
    tankEnergy = energy;
    // Written values are 0 or at least 1e-20 in size, so their magnitudes sum to 0 only when all are 0.
    tankSilence.noteRun (wroteZero && ! statesNonZero && energy == 0.0f);

    std::array<float, 8> lines;
    y[0].store (&lines[0]);
    y[1].store (&lines[4]);
    reverbOut[0] = 0.65f * (lines[0] + lines[2] - lines[4] + lines[6]);
    reverbOut[1] = 0.65f * (lines[1] + lines[3] - lines[5] + lines[7]);
}
} // namespace ostrel
