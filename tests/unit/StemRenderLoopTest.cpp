// The block-wise render loop against the plain sample-by-sample loop (the stem's reference switch): two stems built
// alike render the same session, one with each loop, and must agree on every output sample and on their state.
// Likewise the block-wise loop's eight-float voice loops against its four-float ones.
#include "engine/StemRenderBlock.h"
#include "engine/StemSlot.h"
#include "engine/FxSimdAvx.h"

#include "StemRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace ostrel;

namespace
{
// The block size the stems are prepared for; the comparison also asks for 1024 frames, which takes
// several passes.
constexpr int preparedBlock = 512;

// A sample whose channels differ and whose loudness varies (with quiet stretches, never silent), so that reads at other
// positions, from the other channel or in quiet spots give other values.
std::shared_ptr<juce::AudioBuffer<float>> makeTexture (int channels, int frames)
{
    // A fixed seed makes each run render the same texture, so a mismatch can be repeated.
    juce::Random random (4711);
    // Two values per frame whatever the channel count, so a mono texture is the same as the left
    // channel of a stereo one.
    std::vector<float> noise ((size_t) frames * 2);
    for (auto& x : noise)
        x = random.nextFloat() * 2.0f - 1.0f;

    return test::makeBuffer (channels, frames, [&] (int c, int i)
    {
        const double t = i / 48000.0;
        const double phase = 2.0 * juce::MathConstants<double>::pi * 0.7 * t + 1.0;
        // The swell has a period of about 1.4 s and rests on its floor of 0.05 for half of it. The
        // peak stays below 1.05 * (0.6 + 0.25) = 0.89.
        const float swell = 0.05f + (float) std::max (0.0, std::sin (phase));
        // 180 Hz on the left and 250 Hz on the right, so a read from the wrong channel shows up.
        const float tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (180.0 + 70.0 * c) * t);
        return swell * (0.6f * tone + 0.25f * noise[(size_t) (2 * i + c)]);
    });
}

// One row of the comparison. `setup` runs once on each stem before the first block, while `script`
// runs before each block and may also change the transport arguments.
struct Session
{
    const char* name;
    int channels = 2;
    int frames = 96000;
    double fileRate = 48000.0;
    double seconds = 12.0;
    std::function<void (StemSlot&)> setup;
    // Changes applied to both stems before a block.
    std::function<void (StemSlot&, int block, test::RenderArgs&)> script = {};
    // States what to expect and switches nothing: a session that clears it must also turn the
    // grain engine off in its setup.
    bool grainsOn = true;
};

// The totals of one comparison. After a state difference the run stops early, so the numbers then
// cover just the blocks up to it.
struct Comparison
{
    float largestDifference = 0.0f;
    float peak = 0.0f;
    int grainStarts = 0; // voice starts seen by the block-wise stem
    bool stateDiffered = false;
};

// The first state difference between the two stems after a block, or an empty string.
std::string stateDifference (const StemSlot& a, const StemSlot& b)
{
    // Compared first and without a tolerance: two generators that differ at all go separate ways,
    // and every later random choice follows them.
    if (a.randomState != b.randomState)
        return "random state";
    // The playhead is a fraction of the sample and the dry position counts frames, hence the
    // different tolerances.
    if (std::abs (a.playheadNorm - b.playheadNorm) > 1e-9 || std::abs (a.dryPosition - b.dryPosition) > 1e-6)
        return "playhead or dry position";
    if (std::abs (a.grainGate - b.grainGate) > 1e-6f || std::abs (a.grainEnvelope - b.grainEnvelope) > 1e-6f
        || std::abs (a.dryEnvLevel - b.dryEnvLevel) > 1e-6f || a.dryEnvStage != b.dryEnvStage
        || std::abs (a.dryCrossfade - b.dryCrossfade) > 1e-6f)
        return "gates or envelopes";
    for (size_t v = 0; v < a.grains.size(); ++v)
    {
        const auto& x = a.grains[v];
        const auto& y = b.grains[v];
        // Position and countdown are built up step by step and get a small tolerance; flags, age
        // and increment must match exactly.
        if (x.active != y.active || x.armed != y.armed || x.age != y.age || std::abs (x.position - y.position) > 1e-6
            || std::abs (x.countdown - y.countdown) > 1e-6 || x.increment != y.increment)
            return "voice " + std::to_string (v);
    }
    const auto fa = a.getDisplayFrame(), fb = b.getDisplayFrame();
    // Equal dot counts are settled here, so the loop below can index both frames by the first
    // one's count.
    if (fa.dotCount != fb.dotCount || std::abs (fa.meter - fb.meter) > 1e-5f
        || std::abs (fa.playheadNorm - fb.playheadNorm) > 1e-6f)
        return "display frame";
    for (int d = 0; d < fa.dotCount; ++d)
        if (std::abs (fa.dots[(size_t) d].position - fb.dots[(size_t) d].position) > 1e-6f
            || std::abs (fa.dots[(size_t) d].amplitude - fb.dots[(size_t) d].amplitude) > 1e-5f)
            return "display dot " + std::to_string (d);
    return {};
}

// The stems differ only in the switches `makeReference` sets on the first: by default its plain loop.
Comparison compareLoops (const Session& session,
                         const std::function<void (StemSlot&)>& makeReference = [] (StemSlot& s)
                         { s.referenceRenderLoop = true; })
{
    const auto sample = makeTexture (session.channels, session.frames);
    auto reference = test::makeRenderStem (sample, session.fileRate, preparedBlock, 7);
    auto blockWise = test::makeRenderStem (sample, session.fileRate, preparedBlock, 7);
    // Runs before the setup, which therefore must not touch the loop switches, or both stems would
    // end up on the same loop and the comparison would prove nothing.
    makeReference (*reference);
    session.setup (*reference);
    session.setup (*blockWise);

    // Block sizes vary, one above the prepared size (rendered in prepared-size passes).
    const int sizes[] { 512, 128, 1, 77, 300, 1024, 511, 64 };
    // 1024 frames hold the largest entry of `sizes`; a larger size needs larger buffers.
    juce::AudioBuffer<float> outA (2, 1024), outB (2, 1024), fxA (2, 1024), fxB (2, 1024);

    Comparison result;
    const int total = (int) (session.seconds * 48000.0);
    // Runs until the requested time is covered, so the last block may go past it. Eight blocks
    // make 2617 frames, which puts about 1760 blocks in 12 s.
    for (int done = 0, block = 0; done < total; ++block)
    {
        const int n = sizes[block % 8];
        test::RenderArgs args;
        if (session.script)
        {
            // The script is called once per stem, but both are rendered with the arguments from
            // the first call. A script must therefore set its arguments from the block number and
            // not from the stem.
            test::RenderArgs other;
            session.script (*reference, block, args);
            session.script (*blockWise, block, other);
        }

        // Taken before the block, so that a voice found active afterwards counts as a start. A
        // voice that ends and restarts within one block is not counted, which makes the total a
        // lower bound; the checks just need to know whether it is zero.
        bool wasActive[32];
        for (int v = 0; v < 32; ++v)
            wasActive[v] = blockWise->grains[(size_t) v].active;

        auto run = [&] (StemSlot& stem, juce::AudioBuffer<float>& out, juce::AudioBuffer<float>& fx)
        {
            // The same buffers serve all blocks, so they are emptied to keep one block out of the
            // next.
            out.clear();
            fx.clear();
            stem.process (out, fx, n, args.playing, args.anySoloed, args.tuningHz, 0, false, args.bpm, 0.0, args.raw);
        };
        run (*reference, outA, fxA);
        run (*blockWise, outB, fxB);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // The direct and the effects output are added, so the comparison is of the stem's
                // whole sound.
                const float a = outA.getSample (c, i) + fxA.getSample (c, i);
                const float b = outB.getSample (c, i) + fxB.getSample (c, i);
                result.largestDifference = std::max (result.largestDifference, std::abs (a - b));
                result.peak = std::max (result.peak, std::abs (a));
            }

        for (int v = 0; v < 32; ++v)
            if (! wasActive[v] && blockWise->grains[(size_t) v].active)
                ++result.grainStarts;

        // Checked after each block, because the first difference names the field and block where
        // the loops part; later ones would be consequences.
        const auto difference = stateDifference (*reference, *blockWise);
        if (! difference.empty())
        {
            // Records the failure without leaving the test, so the remaining sessions still run.
            ADD_FAILURE() << session.name << ": " << difference << " differs after block " << block;
            result.stateDiffered = true;
            break;
        }
        done += n;
    }
    return result;
}

void setValue (StemSlot& s, int id, float value)
{
    // Takes the control's 0 to 1 position, as used here for the grain speed; the other settings
    // are written straight to the stem's fields.
    applyNormalizedControlValue (s, id, value);
}

// Sessions that reach the loops' edges: voices starting and ending inside passes, mono and stereo, reflections at
// the region edges, pitched and reversed reads, every window phase, silence and resume.
std::vector<Session> loopSessions()
{
    using namespace StemControlId;
    // Each row gives name, channels, frames, file rate, seconds and setup, then optionally a
    // script and whether grains are expected.
    return {
        { "24 grains, default settings", 2, 96000, 48000.0, 12.0, [] (StemSlot& s) { s.grainAmount = 1.0f; } },

        { "mono, forward scan, scatter, reverse grains, jitter, spread and auto-pan", 1, 96000, 48000.0, 12.0,
          [] (StemSlot& s)
          {
              // 1 + round (0.7 * 23) = 17 voices read the one channel, and spread and auto-pan
              // then make left and right differ.
              s.grainAmount = 0.7f;
              s.loopMode = (int) LoopMode::Forward;
              s.scatter = 0.8f;
              s.reverseChance = 0.5f;
              s.grainJitter = 0.7f;
              s.stereoSpread = 1.0f;
              s.autoPan = 0.9f;
              s.panSpeed = 0.8f;
              s.scanSpeed = 0.6f;
          } },

        { "envelope off, random jumps, tempo-synced grains", 2, 96000, 48000.0, 12.0,
          [] (StemSlot& s)
          {
              // With the envelope off the grains take their fixed attack and release shares
              // instead of the envelope controls.
              s.envelopeEnabled = false;
              s.loopMode = (int) LoopMode::Random;
              s.grainTempoSync = true;
              setValue (s, GrainSpeed, 0.8f);
              s.scanSpeed = 0.7f;
              s.grainAmount = 0.9f;
              s.scatter = 0.3f;
          } },

        { "percussive grains (power attack, decay, no sustain), reverse scan, dry below 0.2", 2, 96000, 48000.0, 12.0,
          [] (StemSlot& s)
          {
              s.grainAmount = 1.0f;
              s.grainAttack = 0.5f;
              s.grainDecay = 0.4f;
              // Without a sustain level the grains have no hold and a release of 4 ms, so decay
              // and release often meet within one pass.
              s.grainSustain = 0.0f;
              s.grainRelease = 0.1f;
              setValue (s, GrainSpeed, 0.9f);
              s.trackDryWet = 0.1f;
              s.loopMode = (int) LoopMode::Reverse;
          } },

        { "half sustain, long track envelope, pitch, key and resampling", 2, 88200, 44100.0, 12.0,
          [] (StemSlot& s)
          {
              s.grainAmount = 0.5f;
              s.grainSustain = 0.6f;
              s.grainDecay = 0.2f;
              s.trackAttack = 0.6f;
              s.trackDecay = 0.5f;
              s.trackSustain = 0.4f;
              s.trackDryWet = 0.5f;
              s.autoPan = 0.7f;
              // Octave, cents, key distance and the 44.1 kHz file together give a step that is not
              // a whole number, so the heads read between samples.
              s.octave = 1;
              s.detuneCents = 23.0f;
              s.targetKey = 5;
              s.rootKey = 2;
          },
          [] (StemSlot&, int, test::RenderArgs& a) { a.tuningHz = 432.0f; } },

        { "dry track attack, decay to a sustain and release into the region end, forward", 2, 96000, 48000.0, 12.0,
          [] (StemSlot& s)
          {
              s.trackAttack = 0.2f; // attack and decay end well inside the two-second region
              s.trackDecay = 0.25f;
              s.trackSustain = 0.3f;
              s.trackRelease = 0.3f;
              s.trackDryWet = 0.3f;
              s.loopMode = (int) LoopMode::Forward;
          } },

        { "freeze with scattered, reversed grains", 2, 96000, 48000.0, 6.0,
          [] (StemSlot& s)
          {
              s.loopMode = (int) LoopMode::Freeze;
              s.grainAmount = 0.8f;
              s.scatter = 0.6f;
              s.reverseChance = 0.4f;
              s.trackDryWet = 0.6f;
          } },

        { "grain engine off: dry track only, pendulum", 2, 96000, 48000.0, 12.0,
          [] (StemSlot& s)
          {
              // Goes with the `false` that ends this row; the empty script before it is there to
              // reach that last field.
              s.grainEnabled = false;
              s.loopMode = (int) LoopMode::Pendulum;
              s.trackDryWet = 0.5f;
          },
          {},
          false },

        { "transport, mute, solo, seeks, region change, auditions and the raw switch", 2, 96000, 48000.0, 14.0,
          [] (StemSlot& s)
          {
              s.grainAmount = 0.8f;
              s.scatter = 0.4f;
              s.grainJitter = 0.3f;
              s.trackDryWet = 0.7f;
          },
          [] (StemSlot& s, int block, test::RenderArgs& a)
          {
              // Two stops: a long one of 50 blocks, about 0.35 s, and a short one of blocks 400
              // and 401, 512 + 128 = 640 frames or about 13 ms. Playback resumes after both.
              a.playing = ! (block >= 60 && block < 110) && ! (block >= 400 && block < 402);
              // Mute, solo and raw take separate stretches of blocks, so a difference points to
              // one of them.
              s.muted = block >= 150 && block < 190;
              a.anySoloed = block >= 220 && block < 240;
              a.raw = block >= 260 && block < 300;
              if (block == 40 || block == 330)
                  s.requestSeek (block == 40 ? 0.7f : 0.1f);
              if (block == 350)
              {
                  // The region shrinks while grains are sounding, so voices and playhead may lie
                  // outside the new bounds and both loops must bring them back alike.
                  s.regionStart = 0.3f;
                  s.regionEnd = 0.45f;
              }
              if (block == 370)
                  s.envelopeAudition = 1;
              if (block == 380)
                  s.envelopeAudition = 2;
              // Block 61 lies in the long stop, so this reset is asked for while the transport is
              // stopped.
              if (block == 61)
                  s.resetRequested = true;
              // A direct call between two blocks, in the short stop, where the reset above goes
              // through a flag.
              if (block == 401)
                  s.resetPlayback();
          } },

        { "inverted region at the very end of the sample", 2, 84000, 48000.0, 6.0,
          [] (StemSlot& s)
          {
              s.grainAmount = 1.0f;
              s.scatter = 0.5f;
              s.reverseChance = 0.3f;
              // These bounds are put in order as 1.0 to 1.015, which leaves the grains no room
              // beyond the last position a head may take.
              s.regionStart = 1.0f;
              s.regionEnd = 0.0f;
          } },

        { "a tiny sample whose region reaches past the last full read", 2, 48, 48000.0, 4.0,
          [] (StemSlot& s)
          {
              // With 48 frames the heads may go up to 44, so the region runs from 39.6 to 44.
              // Grains are far longer than these 4.4 frames and turn round again and again.
              s.grainAmount = 1.0f;
              s.regionStart = 0.9f;
              s.regionEnd = 1.0f;
              s.loopMode = (int) LoopMode::Forward;
          } },
    };
}

void expectSameRender (const Session& session, const Comparison& c)
{
    // The difference has already been reported, and the totals of a run cut short would add
    // misleading failures.
    if (c.stateDiffered)
        return;
    // Exact equality: the loops must do the same arithmetic, not merely come close.
    EXPECT_EQ (c.largestDifference, 0.0f) << session.name;
    // Two silent renders would agree as well, so the session has to prove that it made sound.
    EXPECT_GT (c.peak, 0.01f) << session.name << ": the session must sound";
    if (session.grainsOn)
        EXPECT_GT (c.grainStarts, 0) << session.name;
    else
        EXPECT_EQ (c.grainStarts, 0) << session.name;
}
} // namespace

TEST (StemRenderLoop, BlockWiseLoopMatchesTheSampleBySampleLoop)
{
    for (const auto& session : loopSessions())
        expectSameRender (session, compareLoops (session));
}

TEST (StemRenderLoop, EightFloatVoiceLoopsMatchTheFourFloatLoops)
{
    // Without AVX both stems would run the four-float loops, and the test would pass without
    // comparing anything.
    if (! fx::avxAvailable())
        GTEST_SKIP() << "this processor has no AVX: only the four-float loops run";
    // Both stems render block-wise here; the first merely has its eight-float loops turned off and
    // acts as the reference.
    for (const auto& session : loopSessions())
        expectSameRender (session, compareLoops (session, [] (StemSlot& s) { s.wideGrainLoops = false; }));
}

TEST (StemRenderLoop, BlockWiseLoopMatchesInRegionsWhoseWidthRoundsInFloat)
{
    // The scan wraps and jumps by the region's width, which the loops must both take in double: the float
    // difference of these bounds rounds differently, and the playheads would drift apart.
    const Session sessions[] {
        { "forward scan", 2, 96000, 48000.0, 12.0,
          [] (StemSlot& s)
          {
              s.grainAmount = 0.8f;
              // A fast scan crosses the region's end often, and each wrap uses the width once
              // more, so a rounding difference would add up.
              s.loopMode = (int) LoopMode::Forward;
              s.scanSpeed = 0.9f;
              s.regionStart = 0.1234567f;
              s.regionEnd = 0.7654321f;
          } },
        { "random jumps", 2, 96000, 48000.0, 12.0,
          [] (StemSlot& s)
          {
              s.grainAmount = 0.8f;
              s.loopMode = (int) LoopMode::Random;
              s.scanSpeed = 0.9f;
              s.regionStart = 0.1234567f;
              s.regionEnd = 0.7654321f;
          } },
    };

    for (const auto& session : sessions)
    {
        const auto c = compareLoops (session);
        if (c.stateDiffered)
            continue;
        EXPECT_EQ (c.largestDifference, 0.0f) << session.name;
        EXPECT_GT (c.grainStarts, 0) << session.name;
    }
}

TEST (StemRenderLoop, DisorderedRegionBoundsGiveAnOrderedFiniteRegion)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float start, end, s, e; };
    // Worked rule: the start is held to 0..1, the end to at most 1, and then the end is raised to
    // at least start + 0.015. The minimum width comes last and wins, so a start of 1 gives an end
    // of 1.015, past the sample; heads need their own limit there.
    const Case cases[] {
        { 0.7f, 0.3f, 0.7f, 0.715f },   // start above the end
        { 1.0f, 0.0f, 1.0f, 1.015f },   // the widest inversion
        { nan, 0.5f, 0.0f, 0.5f },      // a NaN start counts as 0
        { 0.5f, nan, 0.5f, 0.515f },    // a NaN end leaves the minimum width
        { nan, nan, 0.0f, 0.015f },
        { -inf, inf, 0.0f, 1.0f },      // an infinite end stops at the sample's end
        { 0.2f, 5.0f, 0.2f, 1.0f },
        { inf, -inf, 1.0f, 1.015f },
        { 0.25f, 0.75f, 0.25f, 0.75f }, // an ordinary region is kept as it is
    };
    for (const auto& c : cases)
    {
        // Values no valid region can have, so outputs left unwritten would fail.
        float s = -1.0f, e = -1.0f;
        renderRegion (c.start, c.end, s, e);
        EXPECT_FLOAT_EQ (s, c.s) << c.start << ".." << c.end;
        EXPECT_FLOAT_EQ (e, c.e) << c.start << ".." << c.end;
    }
}

TEST (StemRenderLoop, DisorderedRegionsRenderInsideTheSample)
{
    // Scattered, reversed and spread grains over regions whose stored bounds are out of order or not numbers:
    // every head stays inside the sample, the output stays finite and both loops agree.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float start, end; };
    const Case cases[] { { 0.7f, 0.3f }, { 1.0f, 0.0f }, { nan, 0.6f }, { 0.4f, nan }, { nan, nan }, { 0.3f, inf },
                         { -inf, 1e30f } };
    const int frames = 48000;
    // The last position a head may take: four frames short of the end, which leaves room for the
    // points of an interpolated read.
    const double n = frames - 4.0;

    for (const auto& c : cases)
    {
        const auto sample = makeTexture (2, frames);
        std::shared_ptr<StemSlot> stems[2];
        for (int k = 0; k < 2; ++k)
        {
            stems[k] = test::makeRenderStem (sample, 48000.0, preparedBlock, 3);
            auto& s = *stems[k];
            // Stem 0 renders block-wise and stem 1 is the plain reference.
            s.referenceRenderLoop = k == 1;
            s.grainAmount = 1.0f;
            s.scatter = 1.0f;
            s.reverseChance = 0.5f;
            s.loopMode = (int) LoopMode::Forward;
            s.scanSpeed = 0.8f;
            s.regionStart = c.start;
            s.regionEnd = c.end;
            // 0.9 lies outside five of the seven ordered regions, such as 0.7 to 0.715, so the
            // seek has to be brought back inside.
            s.requestSeek (0.9f);
        }

        float s0, e0;
        // The expected bounds come from the same function, whose own results the test above pins
        // down.
        renderRegion (c.start, c.end, s0, e0);
        const auto a = test::render (*stems[0], 96000, preparedBlock);
        const auto b = test::render (*stems[1], 96000, preparedBlock);

        bool finite = true, same = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                // Gathered into one flag per case, so a bad render gives one message and not one
                // per sample.
                finite = finite && std::isfinite (a.getSample (ch, i));
                // A NaN never equals itself, so it fails this check too.
                same = same && a.getSample (ch, i) == b.getSample (ch, i);
            }
        EXPECT_TRUE (finite) << c.start << ".." << c.end;
        EXPECT_TRUE (same) << c.start << ".." << c.end;
        EXPECT_GT (test::peakOf (a, 0, a.getNumSamples()), 0.0f) << c.start << ".." << c.end;

        // The block-wise stem's state is examined; the other one is tied to it by the equal
        // output.
        const auto& s = *stems[0];
        EXPECT_GE (s.playheadNorm, s0) << c.start << ".." << c.end;
        EXPECT_LE (s.playheadNorm, e0) << c.start << ".." << c.end;
        // Frames, not fractions: the limits are those of the sample, since an ordered region may
        // end at 1.015.
        EXPECT_GE (s.dryPosition, 2.0) << c.start << ".." << c.end;
        EXPECT_LE (s.dryPosition, n) << c.start << ".." << c.end;
        for (const auto& v : s.grains)
            if (v.active)
            {
                EXPECT_GE (v.position, 2.0) << c.start << ".." << c.end;
                EXPECT_LE (v.position, n) << c.start << ".." << c.end;
            }
        const auto frame = s.getDisplayFrame();
        for (int d = 0; d < frame.dotCount; ++d)
        {
            // The dots shown must lie within the ordered region, not the stored bounds, which may
            // be reversed or NaN.
            EXPECT_GE (frame.dots[(size_t) d].position, s0) << c.start << ".." << c.end;
            EXPECT_LE (frame.dots[(size_t) d].position, e0) << c.start << ".." << c.end;
        }
    }
}
