// The stem's grain layer: starting a grain on a voice (length, window, start position, pitch, direction,
// stereo placement), the block's grain constants and voice scheduling, and the sample-by-sample grain steps of
// the reference loop.
#include "engine/StemSlot.h"

#include "engine/GrainVoice.h"
#include "engine/StemRenderBlock.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
// Turns the stem's modulated controls into a cloud of short overlapping reads of the sample. Once
// per block the control values become sample counts, coefficients and a normalising scale in the
// StemRenderBlock, and each voice is armed with a countdown or released. On every sample the
// layer's level must be stepped first, because the playhead step derives its spawn permission from
// it and the voice loop then obeys that permission. An idle voice counts down, gets a fresh grain,
// plays it to its length and returns to counting down. Random choices draw from the stem's one
// random state, so the order of draws is part of the result.
constexpr float pi = 3.14159265358979323846f;
constexpr float sqrt2 = 1.41421356237309504880f;

float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }
} // namespace

// Fills the voice completely before activating it at the end. An early return leaves the voice
// idle, and since its countdown stays at or below zero, the caller tries again on the next
// permitted sample.
void StemSlot::spawnGrain (int v, float tuningHz, float bpm, double lo, double hi) noexcept
{
    const int length = sampleBuffer != nullptr && sampleBuffer->getNumChannels() > 0 ? sampleBuffer->getNumSamples() : 0;
    // The negated comparison also rejects NaN bounds, and std::clamp below needs lo <= hi.
    if (length < minSampleFrames || v < 0 || v >= maxGrainVoices || ! (lo <= hi))
        return;

    auto& voice = grains[(size_t) v];

    const float sr = (float) processSampleRate;
    // The same usable length as b.n of the block: normalized positions scale by it, which keeps
    // the four-point interpolation clear of the sample's end.
    const double n = (double) length - 4.0;
    float s, e;
    renderRegion (regionStart.load(), regionEnd.load(), s, e);
    const float width = e - s;
    const float r0 = nextUnitRandom (randomState);

    // Length in seconds, varied by the jitter.
    const float jitter = modulatedValue (StemControlId::GrainJitter);
    const bool synced = grainEnabled.load() && grainTempoSync.load();
    const float baseSeconds = grainDurationSeconds (modulatedValue (StemControlId::GrainSpeed),
                                                    modulatedValue (StemControlId::GrainLength), synced, bpm);
    // At full jitter the factor runs from 0.78 to 1.22, so a 0.1 s grain lasts between 78 and 122
    // ms.
    const float grainSeconds = std::clamp (baseSeconds * (1.0f + jitter * (0.44f * r0 - 0.22f)), 0.018f, 3.6f);

    // With the envelope on, the length is the sum of the stages, and grainSeconds enters only
    // through the hold.
    if (envelopeEnabled.load())
    {
        const float attackValue = modulatedValue (StemControlId::GrainAttack);
        const float releaseValue = modulatedValue (StemControlId::GrainRelease);
        const float a = clamp01 (attackValue);
        const float d = clamp01 (modulatedValue (StemControlId::GrainDecay));
        const float sustainShaped = std::pow (clamp01 (modulatedValue (StemControlId::GrainSustain)), 1.75f);
        const float r = clamp01 (releaseValue);

        // The exponential curves give fine control over short times: an attack value of 0 is 1 ms,
        // 0.5 is 50 ms and 1 is 2.5 s. Decay and release also end at 2.5 s.
        const float attackTime = 0.001f * std::pow (2500.0f, a);
        const float decayTime = 0.012f * std::pow (208.333f, d);
        float holdTime = 0.0f, releaseTime = 0.004f;
        // Below a sustain control of about 0.07 the grain is purely percussive: no hold, and a
        // fixed 4 ms release whatever the release control says.
        if (sustainShaped >= 0.01f)
        {
            holdTime = grainSeconds * 0.6f * sustainShaped;
            releaseTime = 0.004f * std::pow (625.0f, r);
        }

        int attack = std::max ((int) (sr * attackTime), 24);
        int decay = sustainShaped > 0.985f ? 0 : std::max ((int) (sr * decayTime), 32);
        int release = std::max ((int) (sr * releaseTime), 24);
        int hold = (int) (sr * holdTime);

        // The whole grain stays within 4.5 s.
        const int limit = (int) (sr * 4.5f);
        const double sum = (double) attack + decay + hold + release;
        if (sum > limit)
        {
            // All stages shrink by one factor, so the shape survives. At 48 kHz the limit is
            // 216000 samples, and a sum of 432000 halves each stage. A decay of zero stays zero.
            const double scale = limit / sum;
            attack = std::max ((int) (attack * scale), 24);
            decay = decay > 0 ? std::max ((int) (decay * scale), 24) : 0;
            hold = (int) (hold * scale);
            release = std::max ((int) (release * scale), 24);
        }

        voice.attackSamples = attack;
        voice.decaySamples = decay;
        voice.releaseStart = attack + decay + hold;
        voice.length = std::max (voice.releaseStart + release, 96);
        voice.attackCurve = releaseValue < 0.16f && attackValue > 0.32f ? 2.45f : 1.35f;
        voice.sustain = sustainShaped;
        // Grains with a fast attack and low sustain carry little energy and are lifted: by 1.55 at
        // zero sustain, 1.275 at a shaped sustain of 0.325, and 1 from 0.65 on, so the gain has no
        // step there.
        voice.amplitude = sustainShaped < 0.65f && attackValue < 0.3f ? 1.0f + 0.55f * (1.0f - sustainShaped / 0.65f)
                                                                       : 1.0f;
    }
    else
    {
        // A raised-cosine fade over the first and last 28 %.
        voice.attackCurve = 1.35f;
        voice.sustain = 1.0f;
        voice.length = std::max ((int) (sr * grainSeconds), 128);
        voice.attackSamples = std::max ((int) (0.28f * (float) voice.length), 24);
        voice.decaySamples = 0;
        // A length of 1000 gives a fade-in up to 280 and a fade-out from 720.
        voice.releaseStart = std::max (voice.attackSamples, voice.length - voice.attackSamples);
        voice.amplitude = 1.0f;
    }

    voice.dotSize = modulatedValue (StemControlId::GrainLength);
    voice.age = 0;

    // Start position, scattered around the playhead; a quiet spot gets one second chance.
    const double playhead = loadShared (playheadNorm);
    double p = playhead;
    float y = 0.5f;
    const float scatterValue = modulatedValue (StemControlId::Scatter);
    if (scatterValue > 0.002f)
    {
        // Blends from the playhead towards a uniformly random spot in the region. With the region
        // 0.2 to 0.8, the playhead at 0.3, scatter 0.5 and a draw near 1, the target is 0.8 and
        // the grain starts at 0.55.
        auto scattered = [&]
        {
            const float r = nextUnitRandom (randomState);
            const double target = s + r * width;
            return std::clamp (playhead + (target - playhead) * scatterValue, (double) s, (double) e);
        };
        auto binLevel = [this] (double q)
        {
            const double x = 200.0 * q; // converted only once inside the bins' range (never a NaN)
            return waveformOverview[x >= 1.0 ? (x < 199.0 ? (int) x : 199) : 0];
        };

        p = scattered();
        if (binLevel (p) < 0.16f)
        {
            const double second = scattered();
            if (binLevel (second) > binLevel (p))
                p = second;
        }
        // At full scatter this spans 0.14 to 0.86, the limits of the clamp below.
        y = 0.5f + (nextUnitRandom (randomState) - 0.5f) * 0.72f * scatterValue;
    }
    voice.dotY = std::clamp (y, 0.14f, 0.86f);

    // Pitch ratio of the track, as the dry track computes it.
    const double semitones = pitchEnabled.load() ? trackSemitones() : 0.0;
    const double ratio = std::pow (2.0, semitones / 12.0) * (fileSampleRate / processSampleRate) * (tuningHz / 440.0);

    // Direction: a backward grain starts ahead of the scan point and reads back across it.
    const float reverseValue = modulatedValue (StemControlId::ReverseChance);
    if (reverseValue > 0.001f && nextUnitRandom (randomState) < reverseValue)
    {
        voice.increment = -ratio;
        // The lead is 40 % of the distance the grain will read, capped at 45 % of the region. At
        // ratio 1 a 10000-sample grain starts 4000 ahead and ends about 6000 behind the scan
        // point.
        voice.position = std::clamp (n * p + std::min (std::abs (ratio) * voice.length * 0.4, (hi - lo) * 0.45), lo, hi);
    }
    else
    {
        voice.increment = ratio;
        voice.position = std::clamp (n * p, lo, hi);
    }

    // Stereo spread.
    const float spread = modulatedValue (StemControlId::StereoSpread);
    if (movementEnabled.load() && spread > 0.005f)
    {
        const float r = nextUnitRandom (randomState);
        // The angle runs from 0 to a quarter turn around the centre. The sqrt2 factor makes the
        // centre exactly 1 on both sides, matching the unspread case, while a full swing gives 0
        // and 1.414.
        const float angle = (1.0f + (2.0f * r - 1.0f) * spread) * pi * 0.25f;
        voice.gainLeft = sqrt2 * std::cos (angle);
        voice.gainRight = sqrt2 * std::sin (angle);
    }
    else
    {
        voice.gainLeft = voice.gainRight = 1.0f;
    }

    voice.active = true;
}

//==============================================================================
void StemSlot::beginGrainBlock (StemRenderBlock& b) noexcept
{
    const double sr = processSampleRate;
    const bool synced = b.grainOn && grainTempoSync.load();
    const float speed = modulatedValue (StemControlId::GrainSpeed);

    float rate = 3.2f;
    b.grainCount = 0;
    if (b.grainOn)
    {
        b.grainCount = grainCountFromAmount (modulatedValue (StemControlId::GrainAmount));
        rate = grainRateHz (speed, synced, b.bpm);
    }

    // The floor of 0.1 Hz limits the period to ten seconds.
    b.period = sr / std::max (rate, 0.1f);
    b.durationSamples = grainDurationSeconds (speed, modulatedValue (StemControlId::GrainLength), synced, b.bpm) * sr;
    // The rest after a grain that makes starts one period apart: 12000 samples of period and 4800
    // of duration leave 7200. Grains longer than the period restart without a rest.
    b.gap = std::max (b.period - b.durationSamples, 0.0);
    b.jitter = modulatedValue (StemControlId::GrainJitter);

    b.gateAttack = (float) (1.0 - std::exp (-1.0 / std::max (0.03 * sr, 1.0)));
    b.gateRelease = (float) (1.0 - std::exp (-1.0 / std::max ((b.playing ? 0.08 : 0.42) * sr, 1.0)));

    const double attackValue = clamp01 (modulatedValue (StemControlId::GrainAttack));
    b.envelopeAttackSamples = std::max (0.001 * std::pow (2500.0, attackValue) * sr, 16.0);
    double releaseTime = 0.004 * std::pow (625.0, (double) clamp01 (modulatedValue (StemControlId::GrainRelease)));
    if (! b.playing)
        releaseTime = std::max (releaseTime, 1.45);
    // Since exp(-4.6) is about 0.01, the level falls to 1 % after the release time.
    b.envelopeRelease = (float) std::exp (-4.6 / std::max (releaseTime * sr, 32.0));
    b.sustainShaped = std::pow (clamp01 (modulatedValue (StemControlId::GrainSustain)), 1.75f);

    // Many long grains add up: the normaliser keeps the cloud near a single grain's level.
    const double fill = std::clamp (b.durationSamples / std::max (b.period, 1.0), 0.15, 1.0);
    // Eight full-length grains at full sustain give 8^0.46, about 2.6, and so a scale of 0.315.
    // The inner floor of 1 keeps sparse clouds from being boosted beyond 0.82.
    const double norm = std::pow (std::max (std::max (b.grainCount, 1) * fill * (0.55 + 0.45 * b.sustainShaped), 1.0),
                                  0.46);
    b.grainScale = (float) (0.82 / norm);

    // Voice scheduling.
    if (! b.grainOn)
    {
        for (auto& v : grains)
        {
            v.active = v.armed = false;
            v.countdown = 0.0;
        }
        return;
    }

    const int count = b.grainCount;
    for (int i = 0; i < (int) grains.size(); ++i)
    {
        auto& v = grains[(size_t) i];

        if (i < count && ! v.armed)
        {
            v.armed = true;
            v.active = false;
            // Staggers the first grains over one period so that they do not start together: voice
            // 2 of 4 with a period of 12000 and a draw of 0.5 waits 6300 samples.
            v.countdown = count >= 2 ? ((i + 0.2 * nextUnitRandom (randomState)) / count) * std::max (b.period, 256.0)
                                     : 0.0;
        }
        else if (i < count && ! v.active)
        {
            // A shortened rate reschedules waiting voices.
            if (v.countdown > 1.6 * b.period)
                v.countdown = ((double) i / count) * b.period;
        }
        else if (i >= count && ! v.active)
        {
            // A voice beyond the count finishes its grain first. Disarming it once idle means a
            // later increase staggers it afresh.
            v.armed = false;
        }

        if (v.active)
        {
            if (b.envOn)
                v.sustain = b.sustainShaped;
            // The region may have moved under a playing grain. With lo 1000 and span 4000,
            // position 9500 folds to 1500.
            if (v.position < b.lo || v.position > b.hi)
                v.position = b.lo + std::fmod (std::abs (v.position - b.lo), b.span);
        }
    }
}

void StemSlot::stepGrainLevel (StemRenderBlock& b) noexcept
{
    const float target = b.audible ? 1.0f : 0.0f;
    // The gate eases towards its target with separate rise and fall speeds, and the fall is slower
    // once the transport has stopped.
    grainGate += (target - grainGate) * (target > grainGate ? b.gateAttack : b.gateRelease);

    if (b.envOn)
    {
        if (b.audible)
            grainEnvelope = std::min (grainEnvelope + (float) (1.0 / b.envelopeAttackSamples), 1.0f);
        else
            grainEnvelope *= b.envelopeRelease;
    }
    else
    {
        // Tracking the gate lets the envelope continue from the current level when it is switched
        // on.
        grainEnvelope = grainGate;
    }

    b.grainLevel = b.envOn ? grainEnvelope : grainGate;
}

void StemSlot::renderGrainSample (StemRenderBlock& b, float& sumLeft, float& sumRight) noexcept
{
    float accLeft = 0.0f, accRight = 0.0f; // locals: the outputs may alias the stem's members
    const float periodJitter = b.jitter * (float) b.period * 0.25f;

    for (int i = 0; i < (int) grains.size(); ++i)
    {
        auto& v = grains[(size_t) i];

        if (! v.active)
        {
            // Without permission the countdown stands still, while grains already playing run on
            // to their end.
            if (i < b.grainCount && b.spawnPermitted)
            {
                v.countdown -= 1.0;
                if (v.countdown <= 0.0)
                    spawnGrain (i, b.tuningHz, b.bpm, b.lo, b.hi);
            }
            // A voice spawned just now falls through and sounds on this same sample.
            if (! v.active)
                continue;
        }

        // Scale, volume, layer level and auto-pan are left to the caller, which applies them to
        // the sum.
        const float gain = grainWindow (v) * v.amplitude * gainSmoothed;
        float l, r;
        readCatmullRomStereo (b.left, b.right, b.sampleLength, v.position, l, r);
        accLeft += l * gain * v.gainLeft;
        accRight += r * gain * v.gainRight;

        // A read that would leave the region reflects at its edges.
        v.position += v.increment;
        if (v.position >= b.hi)
        {
            // The sign comes from the edge rather than from a flip, so a grain sitting on an edge
            // cannot turn back outwards.
            v.position = b.hi;
            v.increment = -std::abs (v.increment);
        }
        else if (v.position <= b.lo)
        {
            v.position = b.lo;
            v.increment = std::abs (v.increment);
        }

        if (++v.age >= v.length)
        {
            v.active = false;
            v.countdown = b.gap;
            if (b.jitter > 0.002f)
            {
                const float r1 = nextUnitRandom (randomState);
                const float r2 = nextUnitRandom (randomState);
                // At full jitter the gap varies from 0.35 to 1.8 times its length, plus up to a
                // quarter period. That second term still scatters the starts when the gap is zero.
                v.countdown = std::max (((1.45 * r1 - 0.65) * b.jitter + 1.0) * b.gap + r2 * periodJitter, 0.0);
            }
        }
    }

    sumLeft = accLeft;
    sumRight = accRight;
}
} // namespace ostrel
