#include "engine/StemSlot.h"

#include "engine/DryTrack.h"
#include "engine/FxSimd.h"
#include "engine/StemParameters.h"
#include "engine/StemRenderBlock.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The stem's render block: audibility, modulated controls, cross-thread requests, the per-sample loop around the
// grain voices and the dry track, the post chain (filter, noise, FX), the dry/wet mix and the display frame.
namespace ostrel
{
namespace
{
constexpr float halfPi = 1.57079632679489661923f;

// Gates, envelopes and tails below these count as silent.
constexpr float silenceThreshold = 0.00005f;
constexpr float soundingThreshold = 0.0001f;
constexpr float fxTailThreshold = 0.000015f;
constexpr float noiseThreshold = 0.001f;

// Control k of those that modulateControls passes through their LFOs: its id, and its stored value in normalized
// form, read with the row's field and mapping as constants.
template <std::size_t k>
constexpr const StemParameter& modulatedRow = stemParameterTable[(size_t) stemParameterRows::modulatedRowIndex[k]];

template <std::size_t k>
float modulatedBase (const StemSlot& stem) noexcept
{
    constexpr auto field = modulatedRow<k>.number;
    constexpr auto toNormalized = modulatedRow<k>.mapping.toNormalized;
    return toNormalized ((stem.*field).load());
}

int sampleFrames (const std::shared_ptr<juce::AudioBuffer<float>>& sample) noexcept
{
    return sample != nullptr && sample->getNumChannels() > 0 ? sample->getNumSamples() : 0;
}
} // namespace

//==============================================================================
void StemSlot::prepare (double sampleRate, int maxBlockSize)
{
    processSampleRate = sampleRate > 8000.0 ? sampleRate : 48000.0;
    const int block = std::max (maxBlockSize, 64);

    wetBuffer.setSize (2, block, false, true, true);
    dryBuffer.setSize (2, block, false, true, true);
    wetBuffer.clear();
    dryBuffer.clear();

    filterDsp.prepare (processSampleRate);

    std::uint32_t seedA = randomState ^ 0x9E3779B9u;
    if (seedA == 0)
        seedA = 1234567u;
    std::uint32_t seedB = (randomState * 1664525u + 1013904223u) ^ 0x517CC1B7u;
    if (seedB == 0)
        seedB = 7654321u;
    noiseDsp.prepare (processSampleRate, seedA, seedB);

    fxDsp.prepare (processSampleRate, block);
}

void StemSlot::resetPlayback() noexcept
{
    for (auto& v : grains)
    {
        v.active = v.armed = false;
        v.countdown = 0.0;
    }

    grainGate = grainEnvelope = dryGate = 0.0f;
    dryEnvStage = 0;
    dryEnvLevel = 0.0f;
    dryEnvTime = 0.0;
    wasAudible = false;
    resetRequested.store (false);

    filterDsp.reset();
    noiseDsp.reset();
    fxDsp.reset();
}

void StemSlot::requestSeek (float position) noexcept
{
    float s, e;
    renderRegion (regionStart.load(), regionEnd.load(), s, e);
    pendingSeek.store (position < s ? s : std::min (position, e));
}

bool StemSlot::isSounding() const noexcept
{
    if (effectsEnabled.load() && (fxDsp.tailLevel > fxTailThreshold || fxDsp.tailHold > 0))
        return true;
    if (noiseEnabled.load() && noiseDsp.smoothedLevel > noiseThreshold)
        return true;
    return grainGate > soundingThreshold || grainEnvelope > soundingThreshold || dryGate > soundingThreshold
           || dryEnvLevel > soundingThreshold;
}

namespace
{
// The two display frames are shared with readers on other threads: every field is read and written through
// loadShared and storeShared, so a copy that overlaps a write is stale (and taken again) but never a data race.
void storeDot (GrainDot& dot, const GrainDot& value) noexcept
{
    storeShared (dot.position, value.position);
    storeShared (dot.y, value.y);
    storeShared (dot.size, value.size);
    storeShared (dot.amplitude, value.amplitude);
}

// Copies the frame's fields and its first dotCount dots (clamped to the number it holds); the rest keep their defaults.
void copyFrame (const StemDisplayFrame& from, StemDisplayFrame& to) noexcept
{
    to.playheadNorm = loadShared (from.playheadNorm);
    to.envelopeLevel = loadShared (from.envelopeLevel);
    to.meter = loadShared (from.meter);
    to.dotCount = std::clamp (loadShared (from.dotCount), 0, (int) from.dots.size());
    for (int i = 0; i < to.dotCount; ++i)
    {
        const auto& d = from.dots[(size_t) i];
        to.dots[(size_t) i] = GrainDot { loadShared (d.position), loadShared (d.y), loadShared (d.size),
                                         loadShared (d.amplitude) };
    }
}
} // namespace

StemDisplayFrame StemSlot::getDisplayFrame() const noexcept
{
    // A sequence lock: the writer makes the sequence odd before it touches the back frame and even again after it
    // published it; a copy taken while the sequence was odd or moved is taken again.
    StemDisplayFrame copy;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = frameSequence.load (std::memory_order_acquire);
        copy = StemDisplayFrame {};
        copyFrame (displayFrames[front.load (std::memory_order_acquire) & 1], copy);
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1u) == 0 && frameSequence.load (std::memory_order_relaxed) == before)
            break;
    }
    return copy;
}

StemDisplayFrame& StemSlot::beginDisplayFrame() noexcept
{
    frameSequence.fetch_add (1, std::memory_order_relaxed);
    // Keeps the frame's stores below from becoming visible before the odd sequence: a reader that sees any of them
    // also sees the sequence moved.
    std::atomic_thread_fence (std::memory_order_release);
    return displayFrames[1 - (front.load (std::memory_order_relaxed) & 1)];
}

void StemSlot::endDisplayFrame (const StemDisplayFrame& frame) noexcept
{
    front.store (&frame == &displayFrames[0] ? 0 : 1, std::memory_order_release);
    frameSequence.fetch_add (1, std::memory_order_release);
}

void StemSlot::publishSilentDisplayFrame() noexcept
{
    auto& f = beginDisplayFrame();
    storeShared (f.playheadNorm, (float) loadShared (playheadNorm));
    storeShared (f.envelopeLevel, 0.0f);
    storeShared (f.meter, 0.0f);
    storeShared (f.dotCount, 0);
    endDisplayFrame (f);
}

void StemSlot::publishDisplayFrame (const StemRenderBlock& b, float peak) noexcept
{
    auto& f = beginDisplayFrame();

    storeShared (f.playheadNorm, ! b.playing && resetRequested.load() ? b.s : (float) loadShared (playheadNorm));
    storeShared (f.envelopeLevel, b.envOn ? std::max (dryEnvLevel, grainEnvelope) : std::max (dryGate, grainGate));
    storeShared (f.meter, std::clamp (peak * 0.5f, 0.0f, 1.0f));

    int count = 0;
    const float g = b.grainOn ? dryWetSmoothed : 0.0f;
    if (g > 0.02f)
    {
        const float level = b.envOn ? grainEnvelope : grainGate;
        for (const auto& v : grains)
        {
            if (! v.active)
                continue;
            const float a = level * grainWindow (v) * g;
            if (a < 0.02f)
                continue;
            storeDot (f.dots[(size_t) count++],
                      GrainDot { (float) std::clamp (v.position / std::max (b.n, 1.0), (double) b.s, (double) b.e),
                                 v.dotY, v.dotSize, std::clamp (a, 0.0f, 1.0f) });
        }
    }
    storeShared (f.dotCount, count);

    endDisplayFrame (f);
}

//==============================================================================
// The per-sample steps one sample at a time, every voice visited on every sample. Kept as the plain statement of
// what renderSamples (StemSlotBlockLoop.cpp) computes block-wise; tests render both and compare.
void StemSlot::renderSamplesReference (StemRenderBlock& b, float* wetL, float* wetR, float* dryL, float* dryR) noexcept
{
    for (int i = 0; i < b.numSamples; ++i)
    {
        gainSmoothed += (b.targetGain - gainSmoothed) * 0.002f;
        volumeSmoothed += (b.volumeTarget - volumeSmoothed) * 0.0015f;

        stepGrainLevel (b);
        stepAutoPan (b);
        stepPlayhead (b);

        float sumL, sumR;
        renderGrainSample (b, sumL, sumR);
        const float grainGain = b.grainScale * volumeSmoothed * b.grainLevel;
        wetL[i] = grainGain * sumL * panGainLeft;
        wetR[i] = grainGain * sumR * panGainRight;

        float l, r;
        renderDrySample (b, l, r);
        dryL[i] = l;
        dryR[i] = r;
        if (! b.grainOn && ! b.rawAudioBypass)
        {
            wetL[i] = l;
            wetR[i] = r;
        }
    }
}

//==============================================================================
void StemSlot::process (juce::AudioBuffer<float>& out, juce::AudioBuffer<float>& postFxBus, int numSamples,
                        bool playing, bool anySoloed, float tuningHz, int keyRoot, bool keyMinor, float bpm,
                        double beatPosition, bool rawAudioBypass) noexcept
{
    if (sampleFrames (sampleBuffer) < minSampleFrames || numSamples < 1 || out.getNumChannels() < 1)
        return;
    numSamples = std::min (numSamples, out.getNumSamples());

    // A block larger than the prepared size renders in prepared-size passes, each a whole block of its own (the
    // first takes the pending requests), so a host that sends one anyway hears no gap.
    const int capacity = std::min (wetBuffer.getNumSamples(), dryBuffer.getNumSamples());
    if (capacity < 1)
        return;

    StemBlockContext context;
    context.playing = playing;
    context.anySoloed = anySoloed;
    context.tuningHz = tuningHz;
    context.keyRoot = keyRoot;
    context.keyMinor = keyMinor;
    context.bpm = bpm;
    context.rawAudioBypass = rawAudioBypass;

    const double beatsPerSample = (double) std::clamp (bpm, 10.0f, 300.0f) / 60.0 / processSampleRate;
    for (int start = 0; start < numSamples; start += capacity)
    {
        const int length = std::min (capacity, numSamples - start);
        context.beatPosition = beatPosition >= 0.0 ? beatPosition + start * beatsPerSample : beatPosition;
        renderBlock (out, postFxBus, start, length, context);
    }
}

void StemSlot::renderBlock (juce::AudioBuffer<float>& out, juce::AudioBuffer<float>& postFxBus, int startSample,
                            int numSamples, const StemBlockContext& context) noexcept
{
    StemRenderBlock b;
    static_cast<StemBlockContext&> (b) = context;
    b.numSamples = numSamples;

    beginRenderBlock (b);
    modulateControls (b);
    computeDryEnvelopeTimes (b);
    const bool auditionApplied = takeRequests (b);

    const bool silent = ! auditionApplied && ! b.audible && grainGate < silenceThreshold
                        && grainEnvelope < silenceThreshold && dryGate < silenceThreshold
                        && dryEnvLevel < silenceThreshold;
    if (silent && ! fallSilent (b))
        return;

    if (wetBuffer.getNumSamples() < numSamples || dryBuffer.getNumSamples() < numSamples)
        return;
    wetBuffer.clear (0, numSamples);
    dryBuffer.clear (0, numSamples);

    beginGrainBlock (b);
    beginMovementBlock (b);
    setPitchAndGain (b);

    // The per-sample steps, skipped on the silent path: filter, noise and FX tails ring out of silent buffers.
    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    float* dryL = dryBuffer.getWritePointer (0);
    float* dryR = dryBuffer.getWritePointer (1);
    if (! silent)
    {
        if (referenceRenderLoop)
            renderSamplesReference (b, wetL, wetR, dryL, dryR);
        else
            renderSamples (b, wetL, wetR, dryL, dryR);
    }

    runPostChain (b, postFxBus, startSample);
    publishDisplayFrame (b, mixIntoOutput (b, out, startSample));
}

//==============================================================================
// The steps of a block.

void StemSlot::beginRenderBlock (StemRenderBlock& b) const noexcept
{
    const auto& sample = *sampleBuffer;
    b.sampleLength = sample.getNumSamples();
    b.left = sample.getReadPointer (0);
    b.right = sample.getNumChannels() > 1 ? sample.getReadPointer (1) : b.left;

    // Region: at least 0.015 of the sample and at least 8 samples.
    b.n = (double) b.sampleLength - 4.0;
    renderRegion (regionStart.load(), regionEnd.load(), b.s, b.e);
    b.lo = std::clamp (b.n * b.s, 2.0, b.n);
    b.hi = b.n * b.e < b.lo + 8.0 ? b.lo + 8.0 : std::min (b.n * b.e, b.n);
    b.span = std::max (b.hi - b.lo, 8.0);

    // Flags: every module is off with the raw switch.
    const bool raw = b.rawAudioBypass;
    b.audible = b.playing && ! muted.load() && ! (b.anySoloed && ! soloed.load());
    b.grainOn = ! raw && grainEnabled.load();
    b.pitchOn = ! raw && pitchEnabled.load();
    b.fxOn = ! raw && effectsEnabled.load();
    b.filterOn = ! raw && filterEnabled.load();
    b.movementOn = ! raw && movementEnabled.load();
    b.envOn = ! raw && envelopeEnabled.load();
    b.noiseOn = ! raw && noiseEnabled.load();
}

void StemSlot::modulateControls (StemRenderBlock& b) noexcept
{
    // The LFOs stand still while the stem is silent and with the raw switch, which also leaves them out.
    const bool raw = b.rawAudioBypass;
    const double dt = raw || (! b.audible && grainGate <= 0.0003f) ? 0.0 : b.numSamples / processSampleRate;
    auto modulate = [&] (int id, float base)
    {
        const float v = raw ? std::clamp (base, 0.0f, 1.0f) : lfos[(size_t) id].modulate (base, dt, b.bpm);
        modulatedValues[(size_t) id].store (v, std::memory_order_relaxed);
    };
    // Every control but the FX slots, over the table's rows unrolled at compile time.
    [&]<std::size_t... k> (std::index_sequence<k...>) {
        (modulate (modulatedRow<k>.controlId, modulatedBase<k> (*this)), ...);
    }(std::make_index_sequence<stemParameterRows::modulatedRowIndex.size()> {});

    // The active FX slots: each slot's amount through its control's LFO; later slots keep their last values.
    b.fxSlotCount = std::clamp (numFxSlots.load(), 1, maxFxSlots);
    for (int i = 0; i < b.fxSlotCount; ++i)
    {
        const int id = fxSlotControlIds[(size_t) i];
        modulate (id, fxAmounts[(size_t) i].load());
        b.fxSlots[(size_t) i] = FxSlot { std::clamp (fxTypes[(size_t) i].load(), 0, numFxTypes - 1),
                                         modulatedValue (id) };
    }

    b.dryWet = raw ? 0.0f : modulatedValue (StemControlId::TrackDryWet);
    b.fullyWet = b.grainOn && b.dryWet > 0.99f;
}

bool StemSlot::takeRequests (StemRenderBlock& b) noexcept
{
    // Requests from other threads, each taken once.
    const int audition = envelopeAudition.exchange (0);
    const float seek = pendingSeek.exchange (-1.0f);

    double playhead = loadShared (playheadNorm);
    double dryPos = loadShared (dryPosition);
    if (seek >= 0.0f)
    {
        playhead = std::clamp ((double) seek, (double) b.s, (double) b.e);
        dryPreviousPosition = dryPos;
        dryPos = std::clamp (b.n * playhead, b.lo, b.hi);
        dryCrossfade = 0.0f;
        dryEnvTime = 0.0;
        if (b.audible)
            dryEnvStage = 1;
    }
    else
    {
        playhead = std::clamp (playhead, (double) b.s, (double) b.e);

        if (wasFullyWet && ! b.fullyWet)
        {
            // The dry track becomes audible again after a fully wet stretch: resynchronise it to the playhead.
            dryPreviousPosition = dryPos;
            dryPos = std::clamp (b.n * playhead, b.lo, b.hi);
            dryCrossfade = 0.0f;
            dryEnvTime = 0.0;
            if (b.audible)
            {
                if (b.attack > 0.015)
                    dryEnvLevel = 0.0f;
                dryEnvStage = 1;
            }
        }
        else if (dryPos < b.lo || dryPos > b.hi)
        {
            dryPos = std::clamp (b.n * playhead, b.lo, b.hi);
        }
    }
    storeShared (playheadNorm, playhead);
    storeShared (dryPosition, dryPos);

    bool auditionApplied = false;
    if (audition >= 1 && b.audible && b.envOn)
    {
        if (audition == 1)
        {
            dryEnvTime = 0.0;
            if (b.attack > 0.015)
                dryEnvLevel = 0.0f;
            dryEnvStage = 1;
            auditionApplied = true;
        }
        else if (audition == 2)
        {
            // Full level at the start of the decay.
            dryEnvLevel = 1.0f;
            dryEnvStage = 2;
            dryEnvTime = b.attack * processSampleRate;
            auditionApplied = true;
        }
    }

    wasFullyWet = b.fullyWet;
    return auditionApplied;
}

bool StemSlot::fallSilent (const StemRenderBlock& b) noexcept
{
    wasAudible = false;
    dryEnvStage = 0;
    if (resetRequested.exchange (false))
    {
        storeShared (playheadNorm, b.s);
        storeShared (dryPosition, b.lo);
        dryPreviousPosition = b.lo;
        dryCrossfade = 1.0f;
    }
    for (auto& v : grains)
    {
        v.active = v.armed = false;
        v.countdown = 0.0;
    }

    const bool fxActive = b.fxOn && (fxDsp.tailLevel > fxTailThreshold || fxDsp.tailHold > 0);
    const bool noiseActive = b.noiseOn && noiseDsp.smoothedLevel > noiseThreshold;
    if (fxActive || noiseActive)
        return true;

    // Tails that can no longer ring out (their module is off or the raw switch is on) would otherwise count as
    // sounding for ever and replay when the module comes back.
    if (! b.fxOn)
        fxDsp.releaseTail();
    if (! b.noiseOn && noiseDsp.smoothedLevel > 0.0f)
        noiseDsp.reset();
    publishSilentDisplayFrame();
    return false;
}

double StemSlot::trackSemitones() const noexcept
{
    // The key shift takes the shorter way round: -5..+6 semitones.
    int keyShift = 0;
    const int target = targetKey.load(), root = rootKey.load();
    if (target >= 0 && target <= 11 && root >= 0 && root <= 11)
    {
        const int d = ((target - root) % 12 + 12) % 12;
        keyShift = d <= 6 ? d : d - 12;
    }
    return keyShift + 12 * std::clamp (octave.load(), -2, 2)
           + (modulatedValue (StemControlId::Detune) * 100.0 - 50.0) / 100.0;
}

void StemSlot::setPitchAndGain (StemRenderBlock& b) const noexcept
{
    b.targetGain = 1.0f;
    if (b.pitchOn)
    {
        const float db = modulatedValue (StemControlId::InputGain) * 48.0f - 24.0f;
        b.targetGain = std::abs (db) < 0.02f ? 1.0f : std::pow (10.0f, db / 20.0f);
    }
    b.volumeTarget = modulatedValue (StemControlId::Volume) * 1.25f;

    const double semitones = b.pitchOn ? trackSemitones() : 0.0;
    const double tuning = b.rawAudioBypass ? 1.0 : b.tuningHz / 440.0;
    b.dryIncrement = std::pow (2.0, semitones / 12.0) * (fileSampleRate / processSampleRate) * tuning;
}

void StemSlot::runPostChain (const StemRenderBlock& b, juce::AudioBuffer<float>& postFxBus, int startSample) noexcept
{
    using namespace StemControlId;
    const int numSamples = b.numSamples;
    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);

    filterDsp.process (wetL, wetR, numSamples, b.filterOn, std::clamp (filterMode.load(), 0, 2),
                       modulatedValue (FilterCutoff), modulatedValue (FilterResonance), modulatedValue (FilterDrive));

    // Noise goes into the wet signal, or around the FX rack into the post-FX bus.
    float* noiseL = wetL;
    float* noiseR = wetR;
    if (noiseBypassFx.load() && postFxBus.getNumChannels() > 0 && postFxBus.getNumSamples() >= startSample + numSamples)
    {
        noiseL = postFxBus.getWritePointer (0, startSample);
        noiseR = postFxBus.getNumChannels() > 1 ? postFxBus.getWritePointer (1, startSample) : noiseL;
        postFxBus.setNotClear();
    }
    noiseDsp.process (noiseL, noiseR, numSamples, b.noiseOn, b.audible, std::clamp (noiseType.load(), 0, 3),
                      modulatedValue (NoiseLevel), modulatedValue (NoiseCrackle), modulatedValue (NoiseCutoff),
                      modulatedValue (NoiseShape));

    // The FX rack plays in the stem's target key, or in the session's key when the stem keeps its own.
    int fxRoot = std::clamp (b.keyRoot, 0, 11);
    bool fxMinor = b.keyMinor;
    if (b.pitchOn && targetKey.load() >= 0 && targetKey.load() <= 11)
    {
        fxRoot = targetKey.load();
        fxMinor = detectedKey.minor;
    }
    fxDsp.process (wetL, wetR, numSamples, b.fxOn, b.fxSlots.data(), b.fxSlotCount, fxRoot, b.tuningHz, fxMinor, b.bpm,
                   b.beatPosition, b.playing);
}

float StemSlot::mixIntoOutput (const StemRenderBlock& b, juce::AudioBuffer<float>& out, int startSample) noexcept
{
    const float* wetL = wetBuffer.getReadPointer (0);
    const float* wetR = wetBuffer.getReadPointer (1);
    const float* dryL = dryBuffer.getReadPointer (0);
    const float* dryR = dryBuffer.getReadPointer (1);

    out.setNotClear();
    float* outL = out.getWritePointer (0, startSample);
    float* outR = out.getNumChannels() > 1 ? out.getWritePointer (1, startSample) : outL;
    const float bypassTarget = b.rawAudioBypass ? 1.0f : 0.0f;
    float peak = 0.0f;
    float gainsFor = -1.0f, wg = 0.0f, dg = 1.0f; // the equal-power gains change only while the mix moves

    // The sample's wet and dry gains: equal-power with the grain engine on, linear without.
    const auto mixGains = [&] (float& wet, float& dry)
    {
        if (b.grainOn)
        {
            if (dryWetSmoothed != gainsFor)
            {
                gainsFor = dryWetSmoothed;
                wg = std::sin (dryWetSmoothed * halfPi);
                dg = std::cos (dryWetSmoothed * halfPi);
            }
            wet = wg;
            dry = dg;
        }
        else
        {
            wet = dryWetSmoothed;
            dry = 1.0f - dryWetSmoothed;
        }
    };

    int i = 0;
    // Both smoothers at their fixed points (the usual case): every sample mixes with the same gains, four samples
    // at a time, with the same operations as one at a time.
    const bool steady = ! referenceRenderLoop && dryWetSmoothed + (b.dryWet - dryWetSmoothed) * 0.003f == dryWetSmoothed
                        && bypassSmoothed + (bypassTarget - bypassSmoothed) * 0.004f == bypassSmoothed;
    if (steady)
    {
        using fx::Float4;
        float wet, dry;
        mixGains (wet, dry);
        const Float4 wetGain = Float4::fill (wet), dryGain = Float4::fill (dry);
        const Float4 kept = Float4::fill (1.0f - bypassSmoothed), bypassed = Float4::fill (bypassSmoothed);
        Float4 peaks = Float4::fill (0.0f);
        for (; i + 4 <= b.numSamples; i += 4)
        {
            const Float4 dl = Float4::load (dryL + i), dr = Float4::load (dryR + i);
            const Float4 l = (wetGain * Float4::load (wetL + i) + dryGain * dl) * kept + dl * bypassed;
            const Float4 r = (wetGain * Float4::load (wetR + i) + dryGain * dr) * kept + dr * bypassed;
            (Float4::load (outL + i) + l).store (outL + i);
            (Float4::load (outR + i) + r).store (outR + i);
            peaks = Float4::maxOf (peaks, l.abs() + r.abs());
        }
        for (int lane = 0; lane < 4; ++lane)
            peak = std::max (peak, peaks.lane (lane));
    }

    for (; i < b.numSamples; ++i)
    {
        dryWetSmoothed += (b.dryWet - dryWetSmoothed) * 0.003f;
        bypassSmoothed += (bypassTarget - bypassSmoothed) * 0.004f;

        float wet, dry;
        mixGains (wet, dry);
        float l = wet * wetL[i] + dry * dryL[i];
        float r = wet * wetR[i] + dry * dryR[i];
        l = l * (1.0f - bypassSmoothed) + dryL[i] * bypassSmoothed;
        r = r * (1.0f - bypassSmoothed) + dryR[i] * bypassSmoothed;

        outL[i] += l;
        outR[i] += r;
        peak = std::max (peak, std::abs (l) + std::abs (r));
    }
    return peak;
}
} // namespace ostrel
