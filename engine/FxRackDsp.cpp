// The FX rack's frame: preparation, reset, the block (amounts, the chain, the final mix and the tail detector) and
// the shortcuts that skip work which would only move zeros.
#include "engine/FxRackDsp.h"

#include "engine/StemTypes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ostrel
{
namespace
{
    constexpr float activeAmount = 0.0005f;  // an effect runs in a sample above this smoothed amount
    constexpr float runningAmount = 0.001f;  // the rack runs at all above this target or smoothed amount
    constexpr float tailThreshold = 0.000015f;
    constexpr float amountSmoothing = 0.0018f;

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

    float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    // The gain of the running pair in the final mix, from the amounts of Drift, Blossom and Freeze Pad.
    float dryGainOf (float drift, float blossom, float freeze) noexcept
    {
        return (1.0f - 0.55f * drift) * (1.0f - 0.88f * blossom) * (1.0f - 0.75f * freeze);
    }

    // 0 * x is zero exactly when x is finite.
    bool bothFinite (float a, float b) noexcept { return std::isfinite (a) && std::isfinite (b); }

#if OSTREL_FX_SSE2
    // All ones in the lanes of x that are finite: those whose magnitude's bits lie below infinity's.
    __m128i finiteLanes (__m128 x) noexcept
    {
        const __m128i magnitude = _mm_and_si128 (_mm_castps_si128 (x), _mm_set1_epi32 (0x7fffffff));
        return _mm_cmplt_epi32 (magnitude, _mm_set1_epi32 (0x7f800000));
    }
#endif

    // Whether every one of the first count flags is set.
    bool allSet (const std::array<bool, fx::passLength>& flags, int count) noexcept
    {
        int k = 0;
#if OSTREL_FX_SSE2
        for (; k + 16 <= count; k += 16)
        {
            const __m128i bytes = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (&flags[(size_t) k]));
            if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (bytes, _mm_setzero_si128())) != 0)
                return false;
        }
#endif
        for (; k < count; ++k)
            if (! flags[(size_t) k])
                return false;
        return true;
    }

    // out[k] = finiteOrZero (in[k]) for count values.
    void copyFiniteOrZero (const float* in, float* out, int count) noexcept
    {
        int k = 0;
#if OSTREL_FX_SSE2
        for (; k + 4 <= count; k += 4)
        {
            const __m128 x = _mm_loadu_ps (in + k);
            _mm_storeu_ps (out + k, _mm_and_ps (x, _mm_castsi128_ps (finiteLanes (x))));
        }
#endif
        for (; k < count; ++k)
            out[k] = finiteOrZero (in[k]);
    }
} // namespace

FxRackDsp::FxRackDsp()
{
    for (auto* flags : { &idleZeros.crystals, &idleZeros.drift, &idleZeros.bloom, &idleZeros.bounce, &idleZeros.tank })
        flags->fill (true);
    reset();
}

bool FxRackDsp::prepared() const noexcept
{
    return ! tank.lines[0].empty();
}

long long FxRackDsp::silentSkipCount (int type) const noexcept
{
    switch (type)
    {
        case FxType::Mist:          return mist.tail.silence.skipped;
        case FxType::Crystals:      return crystals.tail.silence.skipped;
        case FxType::FreezePad:     return freezePad.silence.skipped;
        case FxType::Drift:         return drift.tail.silence.skipped;
        case FxType::HarmonicBloom: return bloom.tail.silence.skipped;
        case FxType::BouncingBall:  return bounce.tail.silence.skipped;
        case FxType::Blossom:       return tank.tail.silence.skipped;
        default:                    return 0;
    }
}

bool FxRackDsp::isTailActive() const noexcept
{
    return tailLevel > tailThreshold || tailHold > 0;
}

void FxRackDsp::prepare (double newSampleRate, int /*blockSize*/)
{
    sampleRate = newSampleRate > 8000.0 ? newSampleRate : 48000.0;
    context.sampleRate = sampleRate;

    // Lines are sized in this order, which staggers where they start in memory (FxDelayLine::setLength).
    mist.prepare (sampleRate);
    tank.prepare (sampleRate);
    drift.prepare (sampleRate);
    halo.prepare (sampleRate);
    freezePad.prepare (sampleRate);
    wornTape.prepare (sampleRate);
    ensemble.prepare (sampleRate);
    crystals.prepare (sampleRate);
    nebula.prepare (sampleRate);
    leslieOrbit.prepare (sampleRate);
    bloom.prepare (sampleRate);
    bounce.prepare (sampleRate);
    microStutter.prepare (sampleRate);

    reset();
}

void FxRackDsp::reset() noexcept
{
    duskSwell.reset();
    wornTape.reset();
    noir.reset();
    cinemaReel.reset();
    ensemble.reset();
    prismPhaser.reset();
    leslieOrbit.reset();
    tranceStepper.reset();
    polyrhythm.reset();
    microStutter.reset();
    halo.reset();
    mist.reset();
    crystals.reset();
    freezePad.reset();
    drift.reset();
    nebula.reset();
    bloom.reset();
    bounce.reset();
    tank.reset();
    pulseGate.reset();
    sidechainPump.reset();

    smoothedAmounts.fill (0.0f);
    targets.fill (0.0f);
    tailLevel = 0.0f;
    tailHold = 0;
    reverbActivity = 0.0f;
    previousTailActive = false;
}

void FxRackDsp::releaseTail() noexcept
{
    if (isTailActive())
        reset();
}

//==============================================================================
void FxRackDsp::setTargets (bool enabled, const FxSlot* slots, int slotCount) noexcept
{
    targets.fill (0.0f);
    if (enabled && slots != nullptr && slotCount >= 0)
    {
        for (int i = 0; i < std::min (slotCount, maxFxSlots); ++i)
        {
            const auto type = (size_t) std::clamp (slots[i].type, 0, numFxTypes - 1);
            const float amount = std::isnan (slots[i].amount) ? 0.0f : std::clamp (slots[i].amount, 0.0f, 1.0f);
            targets[type] = std::max (targets[type], amount);
        }
    }
}

void FxRackDsp::beginBlock (int keyRoot, float tuningHz, bool keyMinor, float bpm, double beatPosition,
                            bool playing) noexcept
{
    auto& c = context;
    const float safeBpm = std::isfinite (bpm) ? bpm : 120.0f;
    c.bps = std::clamp ((double) safeBpm, 10.0, 300.0) / 60.0;
    c.samplesPerBeat = sampleRate / c.bps;
    c.beatValid = beatPosition >= 0.0; // false for NaN too
    c.playing = playing;
    c.keyRoot = std::clamp (keyRoot, 0, 11);
    c.tuningHz = std::isfinite (tuningHz) && tuningHz > 0.0f ? tuningHz : 440.0f;
    c.keyMinor = keyMinor;

    const auto& s = smoothedAmounts;
    // The tones of Worn Tape and Noir follow their amounts once per block, between target and smoothed value.
    duskSwell.beginBlock (c);
    wornTape.beginBlock (c, 0.5 * (targets[FxType::WornTape] + s[FxType::WornTape]));
    noir.beginBlock (c, 0.5 * (targets[FxType::Noir] + s[FxType::Noir]));
    cinemaReel.beginBlock (c);
    ensemble.beginBlock();
    leslieOrbit.beginBlock (c);
    nebula.beginBlock (c);
    tranceStepper.beginBlock (c);
    bounce.beginBlock (c);
    pulseGate.beginBlock();
    beginContinuity();
    halo.beginBlock (c, targets[FxType::HaloShimmer] > 0.001f || s[FxType::HaloShimmer] > 0.001f);
    crystals.beginBlock (c);
    bloom.beginBlock (c);
    mist.beginBlock (c);
    drift.beginBlock (c);
    tank.beginBlock (c);
    freezePad.beginBlock (c, s[FxType::FreezePad]);

    // Blossom's own send is off and Halo Shimmer, Freeze Pad and Nebula Cloud stay inactive for the whole block (a
    // smoothed amount moves monotonically from its value toward its target): then the tank's input is zero in
    // every sample in which the running signal is finite and the other effects that send into it are silent.
    const auto peak = [this] (int type) { return std::max (smoothedAmounts[(size_t) type], targets[(size_t) type]); };
    tankSendsOff = c.skipSilent && peak (FxType::Blossom) <= 0.001f && peak (FxType::HaloShimmer) <= activeAmount
                   && peak (FxType::FreezePad) <= activeAmount && peak (FxType::NebulaCloud) <= activeAmount;
    planIdleTail();

    blockBeatPosition = beatPosition;
    beatStep = c.bps / sampleRate;
    holdSamples = (int) (2.25 * sampleRate);

    // An amount whose next step leaves it unchanged has reached its fixed point and keeps it for the block, so
    // only the others need the per-sample step. (A step never yields -0, so == compares the bits here.) The
    // amounts are stepped in two groups, each before the part of the chain that reads it.
    headMoving.clear();
    tailMoving.clear();
    for (size_t t = 0; t < (size_t) numFxTypes; ++t)
        if (! c.skipSilent || fx::flushDenormal (s[t] + (targets[t] - s[t]) * amountSmoothing) != s[t])
            (headAmountTypes[t] ? headMoving : tailMoving).add (t);
}

void FxRackDsp::beginContinuity() noexcept
{
    // The smoothed amounts at the start of a block are those of the last processed sample, and the frame ran
    // each effect there under these conditions.
    const auto& s = smoothedAmounts;
    const bool tail = previousTailActive;
    const auto on = [&s] (int type) { return s[(size_t) type] > activeAmount; };
    microStutter.run.beginBlock (on (FxType::MicroStutter));
    halo.run.beginBlock (on (FxType::HaloShimmer) || on (FxType::SubAbyss)
                         || (tail && s[FxType::HaloShimmer] > 0.0001f));
    crystals.tail.run.beginBlock (on (FxType::Crystals) || tail);
    bloom.tail.run.beginBlock (on (FxType::HarmonicBloom) || tail);
    bounce.tail.run.beginBlock (on (FxType::BouncingBall) || tail);
    mist.tail.run.beginBlock (on (FxType::Mist) || tail);
    drift.tail.run.beginBlock (on (FxType::Drift) || tail);
    tank.tail.run.beginBlock (reverbActivity > activeAmount || tail);
    previousTailActive = tailActive;
}

void FxRackDsp::noteIdleBlock (bool transportPlaying) noexcept
{
    // Nothing ran in this block: whatever runs next resumes after a pause.
    previousTailActive = false;
    for (auto* run : { &microStutter.run, &halo.run, &crystals.tail.run, &bloom.tail.run, &bounce.tail.run,
                       &mist.tail.run, &drift.tail.run, &tank.tail.run })
        run->ranAtEnd = false;

    if (! transportPlaying && freezePad.held)
        freezePad.clearLoop();
}

void FxRackDsp::settleSkippedAdvances() noexcept
{
    mist.settleSkipped();
    tank.settleSkipped();
    drift.settleSkipped();
    freezePad.settleSkipped();
    crystals.settleSkipped();
    bloom.settleSkipped();
    bounce.settleSkipped();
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
    context.sampleIndex = index;
    context.beat = context.beatValid ? blockBeatPosition + (double) index * beatStep : 0.0;
    stepAmounts (moving);
}

// Dusk Swell through Halo Shimmer and Sub Abyss.
void FxRackDsp::runHead (float& l, float& r) noexcept
{
    forEachHeadEffect ([this, &l, &r] (int type, auto& effect) {
        const float a = smoothedAmounts[(size_t) type];
        if (a > activeAmount)
            effect.process (l, r, a, context);
    });
    runHalo (l, r);
}

void FxRackDsp::runHalo (float& l, float& r) noexcept
{
    const auto& s = smoothedAmounts;
    const float ah = s[FxType::HaloShimmer];
    if (ah > activeAmount || s[FxType::SubAbyss] > activeAmount || (tailActive && ah > 0.0001f))
        halo.process (l, r, ah, s[FxType::SubAbyss], context);
    else
        halo.wet = {};
}

float FxRackDsp::reverbActivityOf() const noexcept
{
    const auto& s = smoothedAmounts;
    return std::max ({ s[FxType::Blossom], 0.85f * s[FxType::HaloShimmer], 0.42f * s[FxType::HarmonicBloom],
                       0.55f * s[FxType::NebulaCloud], 0.45f * s[FxType::Crystals], 0.75f * s[FxType::FreezePad] });
}

FxRackDsp::TankSendGains FxRackDsp::tankSendGains() const noexcept
{
    const auto& s = smoothedAmounts;
    return { s[FxType::Blossom] > 0.001f ? 0.48f : 0.0f, s[FxType::Drift], s[FxType::BouncingBall],
             s[FxType::HaloShimmer], s[FxType::FreezePad], s[FxType::Crystals], s[FxType::NebulaCloud],
             s[FxType::HarmonicBloom] };
}

inline bool FxRackDsp::runTank (float l, float r, bool crystalsSilent, bool bloomSilent, bool driftSilent,
                         bool bounceSilent) noexcept
{
    // With the block's sends off, every term of the tank's input is zero: the running signal and the Drift and
    // Bouncing Ball outputs meet a direct gain of 0 (silent effects output zero), and the Crystals and Harmonic
    // Bloom outputs are zero while they are silent. Other cases are left to the tank's own check.
    if (tankSendsOff && tank.tail.silence.silent() && crystalsSilent && bloomSilent && driftSilent && bounceSilent
        && bothFinite (l, r))
    {
        tank.tail.skipSample (context.sampleIndex);
        tank.skip();
        return true;
    }

    const auto g = tankSendGains();
    const float in[2] {
        tankInput (g, l, drift.out[0], bounce.out[0], halo.wet[0], freezePad.out[0], crystals.out[0], nebula.wet[0],
                   bloom.out[0]),
        tankInput (g, r, drift.out[1], bounce.out[1], halo.wet[1], freezePad.out[1], crystals.out[1], nebula.wet[1],
                   bloom.out[1])
    };
    tank.process (in, reverbActivity, context);
    return false;
}

// The final mix, the tail detector, Pulse Gate and Sidechain Pump; l and r become the output pair.
void FxRackDsp::finishSample (float& l, float& r, const ZeroOutputs& zero) noexcept
{
    const auto& s = smoothedAmounts;
    const float d = s[FxType::Drift], b = s[FxType::Blossom], f = s[FxType::FreezePad], h = s[FxType::BouncingBall];

    // Final mix: out = dry + drift + bounce + reverb + freeze, added in this order. A left-out term is +0, and
    // adding +0 changes a partial sum only by turning -0 into +0; that is the same wherever it happens, so one
    // +0 added first stands for all left-out terms.
    const float act = reverbActivity;
    const float dryGain = dryGainOf (d, b, f);
    float outL = l * dryGain;
    float outR = r * dryGain;
    if (zero.drift || zero.bounce || zero.tank || zero.freeze)
    {
        outL += 0.0f;
        outR += 0.0f;
    }
    if (! zero.drift)
    {
        outL += drift.out[0] * 1.15f * d;
        outR += drift.out[1] * 1.15f * d;
    }
    if (! zero.bounce)
    {
        outL += bounce.out[0] * 1.18f * h;
        outR += bounce.out[1] * 1.18f * h;
    }
    if (! zero.tank)
    {
        outL += tank.out[0] * 1.38f * act;
        outR += tank.out[1] * 1.38f * act;
    }
    if (! zero.freeze)
    {
        outL += freezePad.out[0] * 0.95f * f;
        outR += freezePad.out[1] * 0.95f * f;
    }

    // Tail detector: a sum of magnitudes in a fixed order, from which left-out +0 terms change no bit.
    float sum = 0.0f;
    if (! zero.drift)
        sum = sum + std::abs (drift.out[0]) + std::abs (drift.out[1]);
    if (! zero.tank)
        sum = sum + 0.2f * tank.energy;
    if (! zero.crystals)
        sum = sum + std::abs (crystals.out[0]) + std::abs (crystals.out[1]);
    if (! zero.mist)
        sum = sum + std::abs (mist.lowpass[0]) + std::abs (mist.lowpass[1]);
    if (! zero.bloom)
        sum = sum + std::abs (bloom.out[0]) + std::abs (bloom.out[1]);
    if (! zero.bounce)
        sum = sum + std::abs (bounce.out[0]) + std::abs (bounce.out[1]);
    if (! zero.freeze)
        sum = sum + std::abs (freezePad.out[0]) + std::abs (freezePad.out[1]);
    if (! zero.halo)
        sum = sum + std::abs (halo.wet[0]) + std::abs (halo.wet[1]);
    if (! zero.nebula)
        sum = sum + std::abs (nebula.wet[0]) + std::abs (nebula.wet[1]);
    sum = sum + std::abs (outL) + std::abs (outR);
    tailLevel = fx::flushDenormal (std::max (tailLevel * 0.9996f, sum));

    if (tailEffectsOn() && (std::abs (l) + std::abs (r) > tailThreshold || sum > 0.000025f))
        tailHold = holdSamples;
    else if (tailHold > 0)
        --tailHold;

    if (s[FxType::PulseGate] > activeAmount) pulseGate.process (outL, outR, s[FxType::PulseGate], context);
    if (s[FxType::SidechainPump] > activeAmount) sidechainPump.process (outL, outR, s[FxType::SidechainPump], context);

    l = outL;
    r = outR;
}

bool FxRackDsp::tailEffectsOn() const noexcept
{
    const auto& s = smoothedAmounts;
    return reverbActivity > activeAmount || s[FxType::Mist] > activeAmount || s[FxType::Drift] > activeAmount
           || s[FxType::Crystals] > activeAmount || s[FxType::HarmonicBloom] > activeAmount
           || s[FxType::BouncingBall] > activeAmount || s[FxType::FreezePad] > activeAmount
           || s[FxType::HaloShimmer] > activeAmount;
}

void FxRackDsp::planIdleTail() noexcept
{
    // All six effects of the tail silent, with amounts that keep their inputs at zero and their outputs out of
    // the signal for the whole block (a smoothed amount moves monotonically from its value toward its target).
    const auto peak = [this] (int type) { return std::max (smoothedAmounts[(size_t) type], targets[(size_t) type]); };
    idleTail = tankSendsOff && peak (FxType::Blossom) <= activeAmount && peak (FxType::Crystals) <= activeAmount
               && peak (FxType::HarmonicBloom) <= activeAmount && peak (FxType::BouncingBall) <= activeAmount
               && peak (FxType::Drift) <= activeAmount && peak (FxType::FreezePad) <= activeAmount
               && crystals.tail.silence.silent() && bloom.tail.silence.silent() && bounce.tail.silence.silent()
               && drift.tail.silence.silent() && freezePad.silence.silent() && tank.tail.silence.silent();
    idleStretch = 0;
}

void FxRackDsp::countIdleSamples (int samples) noexcept
{
    // The first sample of an idle stretch leaves the outputs of the tail's effects at +0 until it is settled.
    if (idleStretch == 0)
    {
        drift.out = {};
        freezePad.out = {};
        nebula.wet = {};
        tank.out = {};
        tank.energy = 0.0f;
    }
    idleStretch += samples;
}

void FxRackDsp::settleIdleStretch (int endIndex) noexcept
{
    // While the tail is active, each of the six was called in every sample of the stretch and skipped: apply what
    // those skips do, in one go.
    const int n = idleStretch;
    idleStretch = 0;
    if (n == 0 || ! tailActive)
        return;

    for (auto* tail : { &crystals.tail, &bloom.tail, &bounce.tail, &drift.tail, &tank.tail })
        tail->skipStretch (endIndex - n, n);
    if (context.playing) // stopped, the pad takes its own idle path, which is no skip
        freezePad.silence.noteSkips (n);

    // Their amounts are at most 0.0005 here, so no skip mixes anything in, and their outputs are already 0.
    for (int k = 0; k < n; ++k)
    {
        crystals.advanceReaders();
        bloom.advanceReaders();
        tank.advanceModulation();
    }
    drift.glideDelays (n);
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
            countIdleSamples (1);
            reverbActivity = reverbActivityOf();
            finishSample (l, r, { mistZero, true, true, true, true, true, true, true, true });
            return;
        }
        // An infinite signal reaches the effects: from here on they run as usual.
        settleIdleStretch (context.sampleIndex);
        idleTail = false;
    }

    // Outputs known to be +0 in this sample: those of effects skipped as silent (mistZero for Mist), and the wet
    // pairs of inactive effects. The final mix and the tail detector leave them out.
    bool crystalsZero = false, driftZero = false, bloomZero = false, bounceZero = false, tankZero = false;
    const bool skipSilent = context.skipSilent;
    const bool haloZero = skipSilent && s[FxType::HaloShimmer] <= activeAmount;

    const float c = s[FxType::Crystals];
    if (c > activeAmount || tailActive)
        crystalsZero = fx::runOrSkipSilent (crystals, l, r, c, context);

    const float f = s[FxType::FreezePad];
    const bool freezeZero = skipSilent && f <= activeAmount;
    if (f > activeAmount || tailActive)
    {
        if (! freezePad.trySkip (l, r, f, context))
            freezePad.process (l, r, f, context);
    }
    else
    {
        freezePad.out = {};
    }

    const float d = s[FxType::Drift];
    if (d > activeAmount || tailActive)
        driftZero = fx::runOrSkipSilent (drift, l, r, d, context);

    const float av = s[FxType::NebulaCloud];
    const bool nebulaZero = skipSilent && av <= activeAmount;
    if (av > activeAmount)
        nebula.process (l, r, av, context);
    else
        nebula.wet = {};

    const float ab = s[FxType::HarmonicBloom], h = s[FxType::BouncingBall];
    if (ab > activeAmount || tailActive)
        bloomZero = fx::runOrSkipSilent (bloom, l, r, ab, context);
    if (h > activeAmount || tailActive)
        bounceZero = fx::runOrSkipSilent (bounce, l, r, h, context);

    reverbActivity = reverbActivityOf();
    if (reverbActivity > activeAmount || tailActive)
    {
        tankZero = runTank (l, r, crystals.tail.silence.silent(), bloom.tail.silence.silent(),
                            drift.tail.silence.silent(), bounce.tail.silence.silent());
    }
    else
    {
        tank.out = {};
        tank.energy = 0.0f;
        tankZero = skipSilent;
    }

    const ZeroOutputs zero { mistZero, crystalsZero, driftZero, bloomZero, bounceZero, tankZero, freezeZero, haloZero,
                             nebulaZero };
    finishSample (l, r, zero);
}

//==============================================================================
// The chain effect by effect over a stretch of samples, for blocks in which Halo Shimmer's and Mist's amounts stay
// put: each effect runs over the whole stretch before the next one, with the same result as sample by sample (see
// SteadyPass).
template <typename Step>
void FxRackDsp::forEachSample (int from, int count, Step&& step) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        context.sampleIndex = from + k;
        context.beat = context.beatValid ? blockBeatPosition + (double) context.sampleIndex * beatStep : 0.0;
        step ((size_t) k, passSignal[0][(size_t) k], passSignal[1][(size_t) k]);
    }
}

bool FxRackDsp::passIsFinite (int count) const noexcept
{
    size_t k = 0;
    bool finite = true;
#if OSTREL_FX_SSE2
    __m128i allFinite = _mm_set1_epi32 (-1);
    for (; k + 4 <= (size_t) count; k += 4)
        allFinite = _mm_and_si128 (allFinite, _mm_and_si128 (finiteLanes (_mm_loadu_ps (&passSignal[0][k])),
                                                             finiteLanes (_mm_loadu_ps (&passSignal[1][k]))));
    finite = _mm_movemask_epi8 (allFinite) == 0xffff;
#endif
    for (; k < (size_t) count; ++k)
        finite = finite && bothFinite (passSignal[0][k], passSignal[1][k]);
    return finite;
}

void FxRackDsp::restoreSends (size_t k) noexcept
{
    const auto& pass = steady;
    drift.out = { pass.driftOut[0][k], pass.driftOut[1][k] };
    bounce.out = { pass.bounceOut[0][k], pass.bounceOut[1][k] };
    halo.wet = { passHaloWet[0][k], passHaloWet[1][k] };
    freezePad.out = { pass.freezeOut[0][k], pass.freezeOut[1][k] };
    crystals.out = { pass.crystalsOut[0][k], pass.crystalsOut[1][k] };
    nebula.wet = { pass.nebulaWet[0][k], pass.nebulaWet[1][k] };
    bloom.out = { pass.bloomOut[0][k], pass.bloomOut[1][k] };
}

void FxRackDsp::restoreOutputs (size_t k) noexcept
{
    restoreSends (k);
    tank.out = { steady.reverbOut[0][k], steady.reverbOut[1][k] };
    tank.energy = steady.tankEnergy[k];
    mist.lowpass = { passMistOut[0][k], passMistOut[1][k] };
}

template <FxRackDsp::PassFlags FxRackDsp::SteadyPass::Zeros::* zeroFlag, typename Effect>
void FxRackDsp::runEchoOverPass (Effect& effect, int type, int from, int count,
                                 std::array<std::array<float, passLength>, 2>& outs,
                                 std::array<bool, passLength>& silentAfter) noexcept
{
    const auto record = [&, this] (size_t k, bool skipped) {
        (steady.zero.*zeroFlag)[k] = skipped;
        outs[0][k] = effect.out[0];
        outs[1][k] = effect.out[1];
        silentAfter[k] = effect.tail.silence.silent();
    };

    if (tailAmountMoves (type))
    {
        // As runTail, with the amount of each sample.
        const auto& amounts = passTailAmounts[(size_t) type];
        forEachSample (from, count, [&, this] (size_t k, float& l, float& r) {
            const float ak = amounts[k];
            record (k, (ak > activeAmount || tailActive) && fx::runOrSkipSilent (effect, l, r, ak, context));
        });
        return;
    }

    const float a = smoothedAmounts[(size_t) type];
    const bool runs = a > activeAmount || tailActive;

    // A silent effect whose input gain is 0 skips every sample in which the signal is finite, and skipping keeps
    // it silent. Its skips need neither the sample's index nor its beat, and leave its output as the first one
    // left it.
    const bool skipsAll
        = runs && effect.tail.silence.silent() && Effect::inputGain (a) == 0.0f && passIsFinite (count);

    if (skipsAll)
    {
        effect.tail.skipStretch (from, count);
        for (size_t k = 0; k < (size_t) count; ++k)
            effect.skip (passSignal[0][k], passSignal[1][k], a);
        std::fill_n ((steady.zero.*zeroFlag).begin(), count, true);
        std::fill_n (outs[0].begin(), count, effect.out[0]);
        std::fill_n (outs[1].begin(), count, effect.out[1]);
        std::fill_n (silentAfter.begin(), count, true);
        return;
    }

    if constexpr (requires { effect.canRunStretch (from, count); })
    {
        // An echo that runs on through the pass without a pause and cannot turn silent in it: step by step.
        if (runs && context.skipSilent && effect.canRunStretch (from, count))
        {
            effect.runStretch (passSignal, from, count, a, outs);
            std::fill_n ((steady.zero.*zeroFlag).begin(), count, false);
            std::fill_n (silentAfter.begin(), count, false);
            return;
        }
    }

    if (runs)
        forEachSample (from, count, [&, this] (size_t k, float& l, float& r) {
            record (k, fx::runOrSkipSilent (effect, l, r, a, context));
        });
    else
        for (size_t k = 0; k < (size_t) count; ++k)
            record (k, false);
}

//==============================================================================
// The head, as runHead.
void FxRackDsp::runHeadOverPass (int from, int count) noexcept
{
    forEachHeadEffect ([this, from, count] (int type, auto& effect) {
        const float a = smoothedAmounts[(size_t) type];
        if (! (a > activeAmount))
            return;
        if constexpr (requires { effect.processStretch (passSignal, count, a, context); })
            effect.processStretch (passSignal, count, a, context);
        else
            forEachSample (from, count, [this, &effect, a] (size_t, float& l, float& r) {
                effect.process (l, r, a, context);
            });
    });

    const auto& s = smoothedAmounts;
    const float ah = s[FxType::HaloShimmer];
    const bool haloRuns = ah > activeAmount || s[FxType::SubAbyss] > activeAmount || (tailActive && ah > 0.0001f);
    if (haloRuns)
    {
        halo.processPass (passSignal, passHaloWet, from, count, ah, s[FxType::SubAbyss]);
    }
    else
    {
        halo.wet = {};
        for (auto& side : passHaloWet)
            std::fill_n (side.begin(), count, 0.0f);
    }
}

// Mist, as in the sample-by-sample loops.
void FxRackDsp::runMovingHeadOverPass (int from, int count) noexcept
{
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        beginSample (from + (int) k, headMoving);
        runHead (passSignal[0][k], passSignal[1][k]);
        passHaloWet[0][k] = halo.wet[0];
        passHaloWet[1][k] = halo.wet[1];
    }
}

void FxRackDsp::runMistOverPass (int from, int count, bool mistPass) noexcept
{
    const float m = smoothedAmounts[FxType::Mist];
    const auto mixOutputs = [this, from, count, m] {
        forEachSample (from, count, [this, m] (size_t k, float& l, float& r) {
            l += (1.15f * passMistOut[0][k] - l) * m;
            r += (1.15f * passMistOut[1][k] - r) * m;
        });
    };
    if (mistPass)
    {
        mist.processPass (passSignal, from, count, m, passMistOut, passMistSkipped, context);
        mixOutputs();
        return;
    }

    const bool mistRuns = m > activeAmount || tailActive;
    if (mistRuns && mist.canRunPass (from, count))
    {
        // No sample skips: each runs in full, and its output mixes in after it, as in runOrSkip.
        mist.runPass (passSignal, from, count, m, passMistOut);
        std::fill_n (passMistSkipped.begin(), count, false);
        mixOutputs();
        return;
    }
    forEachSample (from, count, [this, m, mistRuns] (size_t k, float& l, float& r) {
        passMistSkipped[k] = mistRuns && mist.runOrSkip (l, r, m, context);
        passMistOut[0][k] = mist.lowpass[0];
        passMistOut[1][k] = mist.lowpass[1];
    });
}

// The tail up to the tank, as runTail.
void FxRackDsp::runTailEffectsOverPass (int from, int count) noexcept
{
    const auto& s = smoothedAmounts;
    auto& pass = steady;

    runEchoOverPass<&SteadyPass::Zeros::crystals> (crystals, FxType::Crystals, from, count, pass.crystalsOut,
                                                   pass.crystalsSilent);

    const auto runFreeze = [this, &pass] (size_t k, float& l, float& r, float f) {
        if (! freezePad.trySkip (l, r, f, context))
            freezePad.process (l, r, f, context);
        pass.freezeOut[0][k] = freezePad.out[0];
        pass.freezeOut[1][k] = freezePad.out[1];
    };
    const float f = s[FxType::FreezePad];
    const bool freezeRuns = f > activeAmount || tailActive;
    // An idle pad (at amount 0, silent, the transport running) skips every sample of a finite signal; one off
    // outputs zeros.
    const bool freezeIdle = freezeRuns && context.skipSilent && f <= activeAmount && context.playing
                            && freezePad.silence.silent() && passIsFinite (count);
    if (tailAmountMoves (FxType::FreezePad))
    {
        // As runTail, with the amount of each sample.
        forEachSample (from, count, [this, &pass, runFreeze] (size_t k, float& l, float& r) {
            const float fk = passTailAmounts[FxType::FreezePad][k];
            if (fk > activeAmount || tailActive)
                return runFreeze (k, l, r, fk);
            freezePad.out = {};
            pass.freezeOut[0][k] = 0.0f;
            pass.freezeOut[1][k] = 0.0f;
        });
    }
    else if (! freezeRuns || freezeIdle)
    {
        if (freezeIdle)
            freezePad.silence.noteSkips (count);
        freezePad.out = {};
        std::fill_n (pass.freezeOut[0].begin(), count, 0.0f);
        std::fill_n (pass.freezeOut[1].begin(), count, 0.0f);
    }
    else forEachSample (from, count, [f, runFreeze] (size_t k, float& l, float& r) { runFreeze (k, l, r, f); });

    runEchoOverPass<&SteadyPass::Zeros::drift> (drift, FxType::Drift, from, count, pass.driftOut, pass.driftSilent);

    const auto runNebula = [this, &pass] (size_t k, float& l, float& r, float av) {
        nebula.process (l, r, av, context);
        pass.nebulaWet[0][k] = nebula.wet[0];
        pass.nebulaWet[1][k] = nebula.wet[1];
    };
    const float av = s[FxType::NebulaCloud];
    if (tailAmountMoves (FxType::NebulaCloud))
    {
        // As runTail, with the amount of each sample.
        forEachSample (from, count, [this, &pass, runNebula] (size_t k, float& l, float& r) {
            const float ak = passTailAmounts[FxType::NebulaCloud][k];
            if (ak > activeAmount)
                return runNebula (k, l, r, ak);
            nebula.wet = {};
            pass.nebulaWet[0][k] = 0.0f;
            pass.nebulaWet[1][k] = 0.0f;
        });
    }
    else if (! (av > activeAmount))
    {
        nebula.wet = {};
        std::fill_n (pass.nebulaWet[0].begin(), count, 0.0f);
        std::fill_n (pass.nebulaWet[1].begin(), count, 0.0f);
    }
    else if (nebula.canRunStretch (count, av, context))
    {
        nebula.processStretch (passSignal, count, av, context, pass.nebulaWet);
    }
    else forEachSample (from, count, [av, runNebula] (size_t k, float& l, float& r) { runNebula (k, l, r, av); });

    runEchoOverPass<&SteadyPass::Zeros::bloom> (bloom, FxType::HarmonicBloom, from, count, pass.bloomOut,
                                                pass.bloomSilent);
    runEchoOverPass<&SteadyPass::Zeros::bounce> (bounce, FxType::BouncingBall, from, count, pass.bounceOut,
                                                 pass.bounceSilent);
}

// The tank reads the other effects' outputs of its sample.
void FxRackDsp::runTankOverPass (int from, int count) noexcept
{
    auto& pass = steady;
    reverbActivity = reverbActivityOf();
    const bool tankRuns = reverbActivity > activeAmount || tailActive;

    if (tankRuns && tank.canRunStretch (count))
    {
        const auto g = tankSendGains();
        for (size_t side = 0; side < 2; ++side)
            for (size_t k = 0; k < (size_t) count; ++k)
                pass.tankInput[side][k] = tankInput (g, passSignal[side][k], pass.driftOut[side][k],
                                                     pass.bounceOut[side][k], passHaloWet[side][k],
                                                     pass.freezeOut[side][k], pass.crystalsOut[side][k],
                                                     pass.nebulaWet[side][k], pass.bloomOut[side][k]);
        tank.runStretch (pass.tankInput, from, count, reverbActivity, pass.reverbOut, pass.tankEnergy);
        for (size_t k = 0; k < (size_t) count; ++k)
            pass.zero.tank[k] = false;
        return;
    }

    // A silent tank whose sends stay off and whose senders stay silent skips the whole pass, as runTank would skip
    // each sample of it.
    bool skipsAll = tankRuns && tankSendsOff && tank.tail.silence.silent() && passIsFinite (count);
    for (size_t k = 0; skipsAll && k < (size_t) count; ++k)
        skipsAll = pass.crystalsSilent[k] && pass.bloomSilent[k] && pass.driftSilent[k] && pass.bounceSilent[k];
    if (skipsAll)
    {
        tank.tail.skipStretch (from, count);
        for (int k = 0; k < count; ++k)
            tank.skip();
        std::fill_n (pass.zero.tank.begin(), count, true);
        for (auto* values : { &pass.reverbOut[0], &pass.reverbOut[1], &pass.tankEnergy })
            std::fill_n (values->begin(), count, 0.0f);
        return;
    }

    runTankSampleBySample (from, count, nullptr);
}

bool FxRackDsp::tankAmountsMove() const noexcept
{
    // The amounts reverbActivityOf and tankSendGains read, but Halo Shimmer's, which stays put in a pass.
    for (const int type : { FxType::Blossom, FxType::Crystals, FxType::FreezePad, FxType::Drift, FxType::NebulaCloud,
                            FxType::HarmonicBloom, FxType::BouncingBall })
        if (tailAmountMoves (type))
            return true;
    return false;
}

void FxRackDsp::runMovingTankOverPass (int from, int count) noexcept
{
    auto& pass = steady;
    bool runsThroughout = true, activitySteady = true;
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        useTailAmountsOf (k);
        pass.activity[k] = reverbActivityOf();
        runsThroughout = runsThroughout && (pass.activity[k] > activeAmount || tailActive);
        activitySteady = activitySteady && std::bit_cast<std::uint32_t> (pass.activity[k])
                                               == std::bit_cast<std::uint32_t> (pass.activity[0]);
    }

    // The activity enters the tank's work as a value of the pass; the sends are summed per sample beforehand.
    if (runsThroughout && activitySteady && tank.canRunStretch (count))
    {
        for (size_t k = 0; k < (size_t) count; ++k)
        {
            useTailAmountsOf (k);
            const auto g = tankSendGains();
            for (size_t side = 0; side < 2; ++side)
                pass.tankInput[side][k] = tankInput (g, passSignal[side][k], pass.driftOut[side][k],
                                                     pass.bounceOut[side][k], passHaloWet[side][k],
                                                     pass.freezeOut[side][k], pass.crystalsOut[side][k],
                                                     pass.nebulaWet[side][k], pass.bloomOut[side][k]);
        }
        reverbActivity = pass.activity[0];
        tank.runStretch (pass.tankInput, from, count, reverbActivity, pass.reverbOut, pass.tankEnergy);
        std::fill_n (pass.zero.tank.begin(), count, false);
        return;
    }
    runTankSampleBySample (from, count, pass.activity.data());
}

void FxRackDsp::stepTailAmountsOverPass (int count) noexcept
{
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        stepAmounts (tailMoving);
        for (size_t i = 0; i < tailMoving.count; ++i)
            passTailAmounts[tailMoving.types[i]][k] = smoothedAmounts[tailMoving.types[i]];
    }
}

void FxRackDsp::useTailAmountsOf (size_t k) noexcept
{
    if (! tailAmountsMove)
        return;
    for (size_t i = 0; i < tailMoving.count; ++i)
        smoothedAmounts[tailMoving.types[i]] = passTailAmounts[tailMoving.types[i]][k];
}

void FxRackDsp::finishMovingPass (float* left, float* right, int from, int count, bool idle) noexcept
{
    // The amounts of each sample as runTail and finishSample read them, then the final mix over the pass. In an
    // idle tail every output of the tail is +0.
    const bool skipSilent = context.skipSilent;
    auto& m = finishAmounts;
    m.gates = false;
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        useTailAmountsOf (k);
        const auto& s = smoothedAmounts;
        const float d = s[FxType::Drift], f = s[FxType::FreezePad];
        m.drift[k] = d;
        m.bounce[k] = s[FxType::BouncingBall];
        m.freeze[k] = f;
        m.dryGain[k] = dryGainOf (d, s[FxType::Blossom], f);
        reverbActivity = reverbActivityOf();
        m.activity[k] = reverbActivity;
        m.freezeZero[k] = idle || (skipSilent && f <= activeAmount);
        m.nebulaZero[k] = idle || (skipSilent && s[FxType::NebulaCloud] <= activeAmount);
        m.tailOn[k] = tailEffectsOn();
        m.pulse[k] = s[FxType::PulseGate];
        m.pump[k] = s[FxType::SidechainPump];
        m.gates = m.gates || m.pulse[k] > activeAmount || m.pump[k] > activeAmount;
    }
    const bool haloZero = idle || (skipSilent && smoothedAmounts[FxType::HaloShimmer] <= activeAmount);
    finishPassSamples (left, right, from, count, idle ? idleZeros : steady.zero, haloZero, true, true, &m);
}

void FxRackDsp::runTankSampleBySample (int from, int count, const float* activities) noexcept
{
    auto& pass = steady;
    forEachSample (from, count, [this, &pass, activities] (size_t k, float& l, float& r) {
        if (activities != nullptr)
        {
            useTailAmountsOf (k);
            reverbActivity = activities[k];
        }
        bool zero = context.skipSilent;
        if (reverbActivity > activeAmount || tailActive)
        {
            restoreSends (k);
            zero = runTank (l, r, pass.crystalsSilent[k], pass.bloomSilent[k], pass.driftSilent[k],
                            pass.bounceSilent[k]);
        }
        else
        {
            tank.out = {};
            tank.energy = 0.0f;
        }
        pass.zero.tank[k] = zero;
        pass.reverbOut[0][k] = tank.out[0];
        pass.reverbOut[1][k] = tank.out[1];
        pass.tankEnergy[k] = tank.energy;
    });
}

// The final mix and the tail detector, each sample with the outputs of its own.
void FxRackDsp::finishPass (float* left, float* right, int from, int count) noexcept
{
    const auto& s = smoothedAmounts;
    const bool skipSilent = context.skipSilent;
    finishPassSamples (left, right, from, count, steady.zero, skipSilent && s[FxType::HaloShimmer] <= activeAmount,
                       skipSilent && s[FxType::FreezePad] <= activeAmount,
                       skipSilent && s[FxType::NebulaCloud] <= activeAmount);
}

void FxRackDsp::finishIdlePass (float* left, float* right, int from, int count) noexcept
{
    // As runTail with the idle plan: while the signal stays finite every output of the tail is +0, only the stretch
    // is counted (and settled later), and the final mix and the tail detector leave those outputs out.
    if (! passIsFinite (count))
    {
        // An infinite signal reaches the effects somewhere in the pass: sample by sample, as runTail handles it.
        forEachSample (from, count, [&, this] (size_t k, float& l, float& r) {
            useTailAmountsOf (k);
            halo.wet = { passHaloWet[0][k], passHaloWet[1][k] };
            mist.lowpass = { passMistOut[0][k], passMistOut[1][k] };
            runTail (l, r, passMistSkipped[k]);
            left[from + (int) k] = l;
            right[from + (int) k] = r;
        });
        return;
    }

    countIdleSamples (count);
    if (tailAmountsMove)
    {
        finishMovingPass (left, right, from, count, true);
        return;
    }
    reverbActivity = reverbActivityOf();
    finishPassSamples (left, right, from, count, idleZeros, true, true, true);
}

void FxRackDsp::updateTailDetector (int count, bool tailEffectOn, const PassFlags* tailOn) noexcept
{
    const auto& work = finishWork;
    const auto n = (size_t) count;

    // The level, as finishSample steps it: tailLevel = flushDenormal (max (tailLevel * 0.9996, sum)). While every
    // value stays at 1e-20 or above (the usual case) the flush changes nothing, so the loop first leaves it out and
    // checks afterwards; should a value have come below, it runs again with the flush.
    const float start = tailLevel;
    float level = start, smallest = std::numeric_limits<float>::infinity();
    for (size_t j = 0; j < n; ++j)
    {
        level = std::max (level * 0.9996f, work.sum[j]);
        smallest = std::min (smallest, std::abs (level));
    }
    if (! (smallest >= 1.0e-20f))
    {
        level = start;
        for (size_t j = 0; j < n; ++j)
            level = fx::flushDenormal (std::max (level * 0.9996f, work.sum[j]));
    }
    tailLevel = level;

    // The hold: reloaded on every sample that still carries a tail, counted down on the others.
    if (tailOn == nullptr && ! tailEffectOn)
    {
        tailHold = std::max (tailHold - count, 0);
        return;
    }
    // Only the last sample that carries a tail matters, so the search runs back from the end.
    size_t last = n;
    for (size_t j = n; j-- > 0;)
        if ((tailOn == nullptr || (*tailOn)[j])
            && (std::abs (passSignal[0][j]) + std::abs (passSignal[1][j]) > tailThreshold || work.sum[j] > 0.000025f))
        {
            last = j;
            break;
        }
    if (last < n)
        tailHold = std::max (holdSamples - (int) (n - 1 - last), 0);
    else
        tailHold = std::max (tailHold - count, 0);
}

void FxRackDsp::finishPassSamples (float* left, float* right, int from, int count, const SteadyPass::Zeros& zero,
                                   bool haloZero, bool freezeZero, bool nebulaZero,
                                   const FinishAmounts* moving) noexcept
{
    const auto& s = smoothedAmounts;
    const float d = s[FxType::Drift], b = s[FxType::Blossom], f = s[FxType::FreezePad], h = s[FxType::BouncingBall];
    const float act = reverbActivity;
    const float dryGain = dryGainOf (d, b, f);
    auto& work = finishWork;
    const auto& pass = steady;
    int k = 0;

#if OSTREL_FX_SSE2
    // finishSample's mix and tail sum lane by lane. A term left out is +0 here, added where finishSample would have
    // added it: that gives the same bits (see finishSample), and a sum of magnitudes is not changed by +0 at all.
    const auto maskOf = [] (const PassFlags& leftOut, int at, bool always) {
        if (always)
            return _mm_setzero_ps();
        std::uint32_t flags;
        std::memcpy (&flags, &leftOut[(size_t) at], sizeof (flags));
        const __m128i bytes = _mm_unpacklo_epi16 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 ((int) flags), _mm_setzero_si128()),
                                                  _mm_setzero_si128());
        return _mm_castsi128_ps (_mm_cmpeq_epi32 (bytes, _mm_setzero_si128())); // all ones where kept
    };
    const auto allKept = [] (bool leftOut) { return leftOut ? _mm_setzero_ps() : _mm_castsi128_ps (_mm_set1_epi32 (-1)); };
    const auto absOf = [] (__m128 x) { return _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); };
    const auto load = [] (const std::array<float, passLength>& a, int at) { return _mm_loadu_ps (&a[(size_t) at]); };
    const auto fill = [] (float x) { return _mm_set1_ps (x); };
    const __m128 haloKept = allKept (haloZero);
    const __m128 driftGain = fill (1.15f), bounceGain = fill (1.18f), reverbGain = fill (1.38f), freezeGain = fill (0.95f);
    // Terms left out in every sample of the pass need no lanes at all: the +0 they stand for in the mix is added
    // once, which gives the same bits wherever it is added (see finishSample), and the tail sum is not changed by
    // +0. Their outputs need not even be current.
    const bool driftOut = allSet (zero.drift, count), bounceOut = allSet (zero.bounce, count);
    const bool tankOut = allSet (zero.tank, count), crystalsOut = allSet (zero.crystals, count);
    const bool bloomOut = allSet (zero.bloom, count), mistOut = allSet (passMistSkipped, count);
    const bool freezeOut = moving != nullptr ? allSet (moving->freezeZero, count) : freezeZero;
    const bool nebulaOut = moving != nullptr ? allSet (moving->nebulaZero, count) : nebulaZero;
    const bool mixLeavesOut = driftOut || bounceOut || tankOut || freezeOut;
    // The block's value of an amount, or the values of the four samples where the amounts move.
    const auto amountsAt = [moving] (const std::array<float, passLength> FinishAmounts::* values, float blockValue,
                                     int at) {
        return moving != nullptr ? _mm_loadu_ps (&(moving->*values)[(size_t) at]) : _mm_set1_ps (blockValue);
    };
    for (; k + 4 <= count; k += 4)
    {
        const __m128 driftKept = maskOf (zero.drift, k, false), bounceKept = maskOf (zero.bounce, k, false);
        const __m128 tankKept = maskOf (zero.tank, k, false), crystalsKept = maskOf (zero.crystals, k, false);
        const __m128 bloomKept = maskOf (zero.bloom, k, false), mistKept = maskOf (passMistSkipped, k, false);
        const __m128 freezeKept = moving != nullptr ? maskOf (moving->freezeZero, k, false) : allKept (freezeZero);
        const __m128 nebulaKept = moving != nullptr ? maskOf (moving->nebulaZero, k, false) : allKept (nebulaZero);
        const __m128 dryGains = amountsAt (&FinishAmounts::dryGain, dryGain, k);
        const __m128 drifts = amountsAt (&FinishAmounts::drift, d, k), bounces = amountsAt (&FinishAmounts::bounce, h, k);
        const __m128 activities = amountsAt (&FinishAmounts::activity, act, k);
        const __m128 freezes = amountsAt (&FinishAmounts::freeze, f, k);
        __m128 outs[2];
        for (size_t side = 0; side < 2; ++side)
        {
            __m128 o = _mm_mul_ps (load (passSignal[side], k), dryGains);
            if (mixLeavesOut)
                o = _mm_add_ps (o, _mm_setzero_ps());
            if (! driftOut)
                o = _mm_add_ps (o, _mm_and_ps (driftKept, _mm_mul_ps (_mm_mul_ps (load (pass.driftOut[side], k), driftGain), drifts)));
            if (! bounceOut)
                o = _mm_add_ps (o, _mm_and_ps (bounceKept, _mm_mul_ps (_mm_mul_ps (load (pass.bounceOut[side], k), bounceGain), bounces)));
            if (! tankOut)
                o = _mm_add_ps (o, _mm_and_ps (tankKept, _mm_mul_ps (_mm_mul_ps (load (pass.reverbOut[side], k), reverbGain), activities)));
            if (! freezeOut)
                o = _mm_add_ps (o, _mm_and_ps (freezeKept, _mm_mul_ps (_mm_mul_ps (load (pass.freezeOut[side], k), freezeGain), freezes)));
            outs[side] = o;
            _mm_storeu_ps (&work.out[side][(size_t) k], o);
        }

        const auto pairOf = [&] (const std::array<std::array<float, passLength>, 2>& a, __m128 kept, bool leftOut,
                                 __m128 sum) {
            if (leftOut)
                return sum;
            sum = _mm_add_ps (sum, _mm_and_ps (kept, absOf (load (a[0], k))));
            return _mm_add_ps (sum, _mm_and_ps (kept, absOf (load (a[1], k))));
        };
        __m128 sum = _mm_setzero_ps();
        sum = pairOf (pass.driftOut, driftKept, driftOut, sum);
        if (! tankOut)
            sum = _mm_add_ps (sum, _mm_and_ps (tankKept, _mm_mul_ps (fill (0.2f), load (pass.tankEnergy, k))));
        sum = pairOf (pass.crystalsOut, crystalsKept, crystalsOut, sum);
        sum = pairOf (passMistOut, mistKept, mistOut, sum);
        sum = pairOf (pass.bloomOut, bloomKept, bloomOut, sum);
        sum = pairOf (pass.bounceOut, bounceKept, bounceOut, sum);
        sum = pairOf (pass.freezeOut, freezeKept, freezeOut, sum);
        sum = pairOf (passHaloWet, haloKept, haloZero, sum);
        sum = pairOf (pass.nebulaWet, nebulaKept, nebulaOut, sum);
        sum = _mm_add_ps (_mm_add_ps (sum, absOf (outs[0])), absOf (outs[1]));
        _mm_storeu_ps (&work.sum[(size_t) k], sum);
    }
#endif
    // The rest one at a time, as finishSample.
    for (; k < count; ++k)
    {
        const auto j = (size_t) k;
        const bool driftZero = zero.drift[j], bounceZero = zero.bounce[j], tankZero = zero.tank[j];
        const bool freezeZeroHere = moving != nullptr ? moving->freezeZero[j] : freezeZero;
        const bool nebulaZeroHere = moving != nullptr ? moving->nebulaZero[j] : nebulaZero;
        const auto amountAt = [moving, j] (const std::array<float, passLength> FinishAmounts::* values, float blockValue) {
            return moving != nullptr ? (moving->*values)[j] : blockValue;
        };
        const float dryGainHere = amountAt (&FinishAmounts::dryGain, dryGain), dHere = amountAt (&FinishAmounts::drift, d);
        const float hHere = amountAt (&FinishAmounts::bounce, h), actHere = amountAt (&FinishAmounts::activity, act);
        const float fHere = amountAt (&FinishAmounts::freeze, f);
        float o[2];
        for (size_t side = 0; side < 2; ++side)
        {
            float x = passSignal[side][j] * dryGainHere;
            if (driftZero || bounceZero || tankZero || freezeZeroHere)
                x += 0.0f;
            if (! driftZero)
                x += pass.driftOut[side][j] * 1.15f * dHere;
            if (! bounceZero)
                x += pass.bounceOut[side][j] * 1.18f * hHere;
            if (! tankZero)
                x += pass.reverbOut[side][j] * 1.38f * actHere;
            if (! freezeZeroHere)
                x += pass.freezeOut[side][j] * 0.95f * fHere;
            o[side] = x;
            work.out[side][j] = x;
        }
        const auto pair = [j] (const std::array<std::array<float, passLength>, 2>& a, float sum) {
            return sum + std::abs (a[0][j]) + std::abs (a[1][j]);
        };
        float sum = 0.0f;
        if (! driftZero)
            sum = pair (pass.driftOut, sum);
        if (! tankZero)
            sum = sum + 0.2f * pass.tankEnergy[j];
        if (! zero.crystals[j])
            sum = pair (pass.crystalsOut, sum);
        if (! passMistSkipped[j])
            sum = pair (passMistOut, sum);
        if (! zero.bloom[j])
            sum = pair (pass.bloomOut, sum);
        if (! bounceZero)
            sum = pair (pass.bounceOut, sum);
        if (! freezeZeroHere)
            sum = pair (pass.freezeOut, sum);
        if (! haloZero)
            sum = pair (passHaloWet, sum);
        if (! nebulaZeroHere)
            sum = pair (pass.nebulaWet, sum);
        work.sum[j] = sum + std::abs (o[0]) + std::abs (o[1]);
    }

    // The tail detector, the gates and the output, sample by sample.
    const bool tailEffectOn = tailEffectsOn();
    const float pulse = s[FxType::PulseGate], pump = s[FxType::SidechainPump];
    const bool gates = moving != nullptr ? moving->gates : pulse > activeAmount || pump > activeAmount;
    updateTailDetector (count, tailEffectOn, moving != nullptr ? &moving->tailOn : nullptr);
    if (gates)
    {
        forEachSample (from, count, [&, this] (size_t j, float&, float&) {
            float l = work.out[0][j], r = work.out[1][j];
            const float pulseHere = moving != nullptr ? moving->pulse[j] : pulse;
            const float pumpHere = moving != nullptr ? moving->pump[j] : pump;
            if (pulseHere > activeAmount) pulseGate.process (l, r, pulseHere, context);
            if (pumpHere > activeAmount) sidechainPump.process (l, r, pumpHere, context);
            work.out[0][j] = l;
            work.out[1][j] = r;
        });
    }
    std::copy_n (work.out[0].begin(), count, left + from);
    std::copy_n (work.out[1].begin(), count, right + from);
}

void FxRackDsp::processSteadyPass (float* left, float* right, int from, int count, bool mistPass) noexcept
{
    // A non-finite input would poison every feedback path for good.
    copyFiniteOrZero (left + from, passSignal[0].data(), count);
    copyFiniteOrZero (right + from, passSignal[1].data(), count);

    if (headMoving.count == 0)
        runHeadOverPass (from, count);
    else
        runMovingHeadOverPass (from, count);
    runMistOverPass (from, count, mistPass);

    tailAmountsMove = tailMoving.count > 0;
    if (tailAmountsMove)
        stepTailAmountsOverPass (count);
    if (idleTail)
    {
        finishIdlePass (left, right, from, count);
    }
    else
    {
        runTailEffectsOverPass (from, count);
        if (tankAmountsMove())
            runMovingTankOverPass (from, count);
        else
            runTankOverPass (from, count);
        if (tailAmountsMove)
            finishMovingPass (left, right, from, count, false);
        else
            finishPass (left, right, from, count);
    }
    useTailAmountsOf ((size_t) count - 1);
}

//==============================================================================
void FxRackDsp::processSampleBySample (float* left, float* right, int numSamples) noexcept
{
    const auto& s = smoothedAmounts;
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
            mistZero = mist.runOrSkip (l, r, m, context);

        stepAmounts (tailMoving);
        runTail (l, r, mistZero);
        left[i] = l;
        right[i] = r;
    }
}

void FxRackDsp::processWithMistPass (float* left, float* right, int numSamples) noexcept
{
    auto& s = smoothedAmounts;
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
            passHaloWet[0][(size_t) k] = halo.wet[0];
            passHaloWet[1][(size_t) k] = halo.wet[1];
        }

        const float m = s[FxType::Mist];
        mist.processPass (passSignal, from, count, m, passMistOut, passMistSkipped, context);

        for (int k = 0; k < count; ++k)
        {
            beginSample (from + k, tailMoving);
            s[FxType::HaloShimmer] = passHaloAmount[(size_t) k];
            halo.wet = { passHaloWet[0][(size_t) k], passHaloWet[1][(size_t) k] };
            mist.lowpass = { passMistOut[0][(size_t) k], passMistOut[1][(size_t) k] };
            float l = passSignal[0][(size_t) k];
            float r = passSignal[1][(size_t) k];
            l += (1.15f * mist.lowpass[0] - l) * m;
            r += (1.15f * mist.lowpass[1] - r) * m;
            runTail (l, r, passMistSkipped[(size_t) k]);
            left[from + k] = l;
            right[from + k] = r;
        }
    }
}

void FxRackDsp::process (float* left, float* right, int numSamples, bool enabled, const FxSlot* slots,
                         int slotCount, int keyRoot, float tuningHz, bool keyMinor, float bpm,
                         double beatPosition, bool playing) noexcept
{
    if (! prepared() || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    setTargets (enabled, slots, slotCount);

    tailActive = isTailActive();
    bool anyRunning = false;
    for (size_t t = 0; t < (size_t) numFxTypes; ++t)
        anyRunning = anyRunning || targets[t] > runningAmount || smoothedAmounts[t] > runningAmount;
    if (! anyRunning && ! tailActive)
    {
        noteIdleBlock (playing);
        return;
    }

    beginBlock (keyRoot, tuningHz, keyMinor, bpm, beatPosition, playing);

    // Mist at amount 0 still diffuses the signal while the tail is active (its output counts in the tail
    // detector), but nothing in the head depends on it and its mix into the signal needs only its output. So it
    // can run over a stretch of samples at once, between the head and the tail of the chain, which is much faster
    // than sample by sample.
    const auto& s = smoothedAmounts;
    const bool skipSilent = context.skipSilent;
    const bool mistPass = skipSilent && tailActive && s[FxType::Mist] == 0.0f && targets[FxType::Mist] == 0.0f;
    // The pass runs the tail effect by effect while the two amounts of the head that it reads stay put (Halo
    // Shimmer's for the tank's send, Mist's for its mix); the tail's own amounts may move (processSteadyPass).
    const bool tailReadsSteady = ! headMoving.contains (FxType::HaloShimmer) && ! headMoving.contains (FxType::Mist);
    if (skipSilent && tailReadsSteady)
    {
        for (int from = 0; from < numSamples; from += passLength)
            processSteadyPass (left, right, from, std::min (passLength, numSamples - from), mistPass);
    }
    else if (! mistPass)
    {
        processSampleBySample (left, right, numSamples);
    }
    else
    {
        processWithMistPass (left, right, numSamples);
    }

    settleIdleStretch (numSamples);
    settleSkippedAdvances();
}
} // namespace ostrel
