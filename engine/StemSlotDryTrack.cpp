// The stem's dry track (a read head looping through the region under its own envelope) and movement layer (the
// scan playhead the grains start from, random jumps and auto-pan): the block's constants and the
// sample-by-sample steps of the reference loop.
#include "engine/StemSlot.h"

#include "engine/DryTrack.h"
#include "engine/GrainVoice.h"
#include "engine/StemRenderBlock.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

} // namespace

void StemSlot::computeDryEnvelopeTimes (StemRenderBlock& b) const noexcept
{
    const double sr = processSampleRate;

    double attack = curvedTimeSeconds (modulatedValue (StemControlId::TrackAttack), 0.002f, 8.0f);
    b.decay = curvedTimeSeconds (modulatedValue (StemControlId::TrackDecay), 0.025f, 8.0f);
    b.sustain = std::pow ((double) std::clamp (modulatedValue (StemControlId::TrackSustain), 0.0f, 1.0f), 1.8);
    double release = curvedTimeSeconds (modulatedValue (StemControlId::TrackRelease), 0.01f, 8.0f);

    // A stopped transport lets the track ring out for at least 1.45 s.
    b.releaseCoeff = (float) std::exp (-4.6 / std::max ((b.playing ? release : std::max (release, 1.45)) * sr, 16.0));
    b.levelCoeff = (float) (1.0 - std::exp (-1.0 / std::max (0.004 * sr, 4.0)));

    // Very short releases do not fade before the region edge.
    if (release <= 0.018)
        release = 0.0;

    // Attack and release must fit into the region.
    const double fit = b.span / std::max (fileSampleRate, 1.0) * 0.96;
    if (attack + release > fit && attack + release > 0.001)
    {
        const double scale = fit / (attack + release);
        attack *= scale;
        release *= scale;
    }

    b.attack = attack;
    b.release = release;
}

void StemSlot::beginMovementBlock (StemRenderBlock& b) noexcept
{
    const double sr = processSampleRate;

    int mode = std::clamp (loopMode.load(), 0, 4);
    if (mode == LoopMode::Freeze && ! b.grainOn)
        mode = LoopMode::Forward;
    b.loopMode = mode;

    // Scan: rate 1 moves the playhead at the sample's own speed.
    double x = 0.25, scanRate = 1.0;
    if (b.movementOn)
    {
        x = std::clamp ((double) modulatedValue (StemControlId::ScanSpeed), 0.0, 1.0);
        scanRate = x > 0.002 ? 7.5 * std::pow (x, 1.45) : 0.0;
    }
    b.scanIncrement = mode == LoopMode::Freeze || mode == LoopMode::Random ? 0.0
                                                                          : scanRate / std::max (lengthSeconds * sr, 0.25);

    b.jumpRate = x >= 0.01 ? 0.25 * std::pow (44.0, x) : 0.0;
    b.jumpInterval = b.jumpRate > 0.0 ? sr / b.jumpRate : 1.0e9;
    if (jumpCountdown > 1.6 * b.jumpInterval)
        jumpCountdown = b.jumpInterval;

    b.crossfadeStep = (float) (1.0 / std::max (0.014 * sr, 32.0));

    double panRate = 0.35;
    b.panDepth = 0.0f;
    if (b.movementOn)
    {
        panRate = 0.05 * std::pow (100.0, (double) std::clamp (modulatedValue (StemControlId::PanSpeed), 0.0f, 1.0f));
        b.panDepth = modulatedValue (StemControlId::AutoPan);
    }
    b.panPhaseStep = panRate * twoPi * 8.0 / sr;

    const double gateTime = b.audible ? 0.025 : (b.playing ? 0.03 : 0.38);
    b.dryGateCoeff = (float) (1.0 - std::exp (-1.0 / std::max (gateTime * sr, 1.0)));

    b.edgeFade = std::min (0.018 * fileSampleRate, 0.25 * b.span);

    // Audibility edges: release on the falling one; restart (and a pending playhead reset) on the rising one.
    if (! b.audible && wasAudible)
        dryEnvStage = 4;

    if (b.audible && ! wasAudible)
    {
        if (resetRequested.exchange (false))
        {
            const double p = mode == LoopMode::Reverse ? (double) b.e : (double) b.s;
            storeShared (playheadNorm, p);
            dryPreviousPosition = loadShared (dryPosition);
            storeShared (dryPosition, std::clamp (b.n * p, b.lo, b.hi));
            dryCrossfade = 0.0f;
        }
        dryEnvTime = 0.0;
        if (b.attack > 0.015)
            dryEnvLevel = 0.0f;
        dryEnvStage = 1;
    }

    wasAudible = b.audible;
}

void StemSlot::stepAutoPan (const StemRenderBlock& b) noexcept
{
    // One update every 8 samples of the stem's own time, whatever the block size.
    stepAutoPanGains (panUpdateCountdown, panPhase, panGainLeft, panGainRight, b.panDepth, b.panPhaseStep);
}

void StemSlot::stepPlayhead (StemRenderBlock& b) noexcept
{
    const double s = b.s, e = b.e, width = e - s;
    b.spawnPermitted = b.audible || b.grainLevel > 0.0003f;
    double ph = loadShared (playheadNorm);

    if (! b.spawnPermitted)
    {
        storeShared (playheadNorm, std::clamp (ph, s, e));
        return;
    }

    if (! scanPlayhead (ph, scanDirection, b.loopMode, s, e, width, b.scanIncrement))
    {
        if (b.jumpRate > 0.0)
        {
            jumpCountdown -= 1.0;
            if (jumpCountdown <= 0.0)
            {
                const float r1 = nextUnitRandom (randomState);
                dryPreviousPosition = loadShared (dryPosition);
                ph = s + r1 * width;
                storeShared (dryPosition, std::clamp (b.n * ph, b.lo, b.hi));
                dryCrossfade = 0.0f;
                dryEnvTime = 0.0;
                const float r2 = nextUnitRandom (randomState);
                jumpCountdown = std::max ((0.9 * r2 + 0.55) * b.jumpInterval, 256.0);
            }
        }
    }

    storeShared (playheadNorm, ph);
}

void StemSlot::renderDrySample (StemRenderBlock& b, float& dryLeft, float& dryRight) noexcept
{
    const double sr = processSampleRate;
    dryLeft = dryRight = 0.0f;
    double pos = loadShared (dryPosition);

    // Gate and envelope.
    if (b.audible)
    {
        dryGate += (1.0f - dryGate) * b.dryGateCoeff;

        double target = dryEnvelopeTarget (dryEnvTime / sr, b.attack, b.decay, b.sustain);

        // The envelope releases into the region end (the edge the head is moving towards).
        if (b.release > 0.018)
        {
            const bool backwards = b.loopMode == LoopMode::Reverse
                                   || (b.loopMode == LoopMode::Pendulum && dryDirection < 0.0f);
            applyDryRelease (target, std::max (backwards ? pos - b.lo : b.hi - pos, 0.0), std::max (fileSampleRate, 1.0),
                             b.release);
        }

        dryEnvTime += 1.0;
        dryEnvLevel += ((float) target - dryEnvLevel) * b.levelCoeff;
    }
    else
    {
        releaseDryEnvelope (dryGate, dryEnvLevel, dryEnvStage, b.dryGateCoeff, b.releaseCoeff);
    }

    const float level = b.envOn ? dryEnvLevel : dryGate;
    if (! (level > 0.0001f || b.audible))
        return;

    float left, right;
    readCatmullRomStereo (b.left, b.right, b.sampleLength, pos, left, right);

    const double step = b.loopMode == LoopMode::Reverse    ? -b.dryIncrement
                        : b.loopMode == LoopMode::Pendulum ? dryDirection * b.dryIncrement
                                                 : b.dryIncrement;

    // Equal-power crossfade from the position before a jump.
    if (dryCrossfade < 1.0f)
    {
        const double previous = std::clamp (dryPreviousPosition, b.lo, b.hi);
        float outLeft, outRight;
        readCatmullRomStereo (b.left, b.right, b.sampleLength, previous, outLeft, outRight);
        blendDryCrossfade (left, right, outLeft, outRight, dryCrossfade);
        dryPreviousPosition = std::clamp (dryPreviousPosition + step, b.lo, b.hi);
        dryCrossfade = std::min (dryCrossfade + b.crossfadeStep, 1.0f);
    }

    const float gain = volumeSmoothed * gainSmoothed * (b.grainOn ? 1.15f : 1.0f) * level
                       * dryEdgeGain (pos, b.lo, b.hi, b.edgeFade);
    dryLeft = left * gain * panGainLeft;
    dryRight = right * gain * panGainRight;

    if (b.audible || level > 0.0002f)
    {
        if (advanceDryPosition (pos, dryDirection, step, b.loopMode, b.lo, b.hi, b.span))
            restartDryEnvelope (dryEnvTime, dryEnvLevel, dryEnvStage, b.audible, b.attack);
    }

    storeShared (dryPosition, pos);

    // The playhead follows the dry head whenever the grains do not dominate the mix.
    if ((b.audible && ! b.grainOn) || b.rawAudioBypass || b.dryWet < 0.2f)
        storeShared (playheadNorm, std::clamp (pos / std::max (b.n, 1.0), (double) b.s, (double) b.e));
}
} // namespace ostrel
