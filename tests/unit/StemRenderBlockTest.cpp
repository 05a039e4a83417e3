/*
 * Drives StemSlot block by block and checks both the audio and the playback state it leaves
 * behind: bypass, muting, tails, envelope audition, stop and restart, and blocks larger than the
 * prepared size. Requests such as a seek, a reset or an audition are set on the stem between
 * blocks and taken up by a later render, so the order of setting and rendering matters in these
 * tests. The last test goes through OstrelAudioProcessor to cover the same oversized block from
 * the host's side.
 */
#include "engine/DryTrack.h"
#include "engine/StemSlot.h"
#include "processor/PluginProcessor.h"

#include "StemRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ostrel;

namespace
{
// Renders until the stem no longer sounds (at most the given seconds), then half a second more so that it has
// taken its silent path; true when it stopped sounding in time.
bool renderUntilSilent (StemSlot& s, const test::RenderArgs& args, double seconds)
{
    // The limit is counted in whole 512-sample blocks at 48 kHz: 8 seconds gives 750 blocks.
    for (int b = 0; b < (int) (seconds * 48000.0 / 512.0); ++b)
    {
        test::render (s, 512, 512, args);
        if (! s.isSounding())
        {
            test::render (s, 24000, 512, args);
            return true;
        }
    }
    return false;
}
} // namespace

TEST (StemRenderBlock, RawBypassPlaysTheFileAtItsOwnPitch)
{
    // A 44.1 kHz file played at 48 kHz with every pitch setting that could move it.
    auto s = test::makeRenderStem (test::makeSine (2, 44100, 44100.0, 220.0), 44100.0);
    s->octave = 1;
    s->detuneCents = 30.0f;
    s->rootKey = 2;
    s->targetKey = 5;
    auto& lfo = s->lfos[StemControlId::Volume];
    lfo.enabled = true;
    lfo.depth = 1.0f;
    lfo.rate = 1.0f;
    // Taken before any rendering, so the exact comparison below shows whether a single LFO step
    // ran.
    const double lfoPhase = lfo.phase;

    test::RenderArgs raw;
    raw.raw = true;
    raw.tuningHz = 432.0f;
    // Starting near the front keeps the head clear of the file's end; a loop wrap would spoil the
    // position differences measured below.
    s->requestSeek (0.1f);

    test::render (*s, 250, 250, raw);
    // The mix closes 0.4 % of its remaining distance per sample, so after 250 samples it stands at
    // 1 - 0.996^250, about 0.63.
    EXPECT_NEAR (s->bypassSmoothed, 1.0 - std::pow (0.996, 250.0), 1e-4) << "mix moves to dry over ~250 samples";

    const double before = s->dryPosition;
    test::render (*s, 4800, 480, raw);
    // dryPosition counts frames of the file, not output samples: 4800 samples at 48 kHz take 4800
    // * 44100 / 48000 = 4410 frames.
    EXPECT_NEAR (s->dryPosition - before, 4800.0 * 44100.0 / 48000.0, 1e-6);
    EXPECT_EQ (lfo.phase, lfoPhase) << "no LFO motion";
    for (const auto& v : s->grains)
        EXPECT_FALSE (v.active);

    // Once the mix has moved, the output is the dry track alone.
    const auto out = test::render (*s, 512, 512, raw);
    // dryBuffer holds the block just rendered, which is why this render uses a single 512-sample
    // block. About 5000 samples into the bypass the grain side has faded far below the 0.01
    // tolerance.
    for (int i = 0; i < 512; i += 7)
        EXPECT_NEAR (out.getSample (0, i), s->dryBuffer.getSample (0, i), 0.01f);
    EXPECT_GT (test::peakOf (out, 0, 512), 0.1f);

    // Without the switch the same settings move the head faster than the file's own pitch.
    const double at = s->dryPosition;
    test::render (*s, 4800, 480);
    // The bound is 4410 * 1.5 = 6615 frames. The octave alone asks for about 8820, which leaves
    // room for the smaller shifts from key, detune and the return from bypass.
    EXPECT_GT (s->dryPosition - at, 4800.0 * 44100.0 / 48000.0 * 1.5);
}

TEST (StemRenderBlock, MutedAndSoloedAwayStemsFallSilent)
{
    struct Case { const char* what; bool muted; bool anySoloed; bool soloed; bool heard; };
    // A stem is heard when it is not muted and either nothing is soloed or it is soloed itself.
    // The caller passes anySoloed in, as a stem cannot see the others.
    const Case cases[] { { "muted", true, false, false, false },
                         { "another stem soloed", false, true, false, false },
                         { "this stem soloed", false, true, true, true },
                         { "muted wins over solo", true, true, true, false } };

    for (const auto& c : cases)
    {
        auto s = test::makeSineStem();
        test::render (*s, 24000, 512);
        s->muted = c.muted;
        s->soloed = c.soloed;
        test::RenderArgs args;
        args.anySoloed = c.anySoloed;
        // Two seconds let the release finish, so that the next block can be compared with exact
        // zero.
        test::render (*s, 96000, 512, args);

        const auto last = test::render (*s, 512, 512, args);
        const auto frame = s->getDisplayFrame();
        if (c.heard)
        {
            EXPECT_GT (test::peakOf (last, 0, 512), 0.05f) << c.what;
            EXPECT_GT (frame.meter, 0.0f) << c.what;
        }
        else
        {
            EXPECT_EQ (test::peakOf (last, 0, 512), 0.0f) << c.what;
            EXPECT_FALSE (s->isSounding()) << c.what;
            EXPECT_EQ (frame.dotCount, 0) << c.what;
            EXPECT_EQ (frame.envelopeLevel, 0.0f) << c.what;
        }
    }
}

TEST (StemRenderBlock, AMutedStemRingsOutItsFxTail)
{
    auto s = test::makeSineStem();
    s->fxTypes[0] = 1; // the reverb
    s->fxAmounts[0] = 1.0f;
    test::render (*s, 48000, 512);
    s->muted = true;

    bool tailWhileGatesClosed = false;
    // Looks for a block where both gates and both envelopes are practically closed while the
    // output still carries signal. That signal can then come only from the effect's tail. The
    // search covers 200 * 512 samples, a little over 2 seconds.
    for (int b = 0; b < 200 && ! tailWhileGatesClosed; ++b)
    {
        const auto out = test::render (*s, 512, 512);
        tailWhileGatesClosed = s->grainGate < 0.00005f && s->dryGate < 0.00005f && s->dryEnvLevel < 0.00005f
                               && s->grainEnvelope < 0.00005f && test::peakOf (out, 0, 512) > 1e-4f;
    }
    EXPECT_TRUE (tailWhileGatesClosed);
    EXPECT_TRUE (renderUntilSilent (*s, {}, 30.0));
    EXPECT_EQ (test::peakOf (test::render (*s, 512, 512), 0, 512), 0.0f);
}

TEST (StemRenderBlock, NoiseFadesWithTheStemAndThenStops)
{
    auto s = test::makeSineStem();
    s->noiseEnabled = true;
    s->noiseLevel = 0.8f;
    test::render (*s, 48000, 512);
    s->muted = true;

    bool noiseAfterGates = false;
    for (int b = 0; b < 200 && ! noiseAfterGates; ++b)
    {
        const auto out = test::render (*s, 512, 512);
        // The same search as for the reverb, but here the effect amounts stay at their defaults,
        // so what remains after the gates close is the noise.
        noiseAfterGates = s->grainGate < 0.00005f && s->dryGate < 0.00005f && s->dryEnvLevel < 0.00005f
                          && s->grainEnvelope < 0.00005f && test::peakOf (out, 0, 512) > 1e-4f;
    }
    EXPECT_TRUE (noiseAfterGates);
    EXPECT_TRUE (renderUntilSilent (*s, {}, 15.0));
    EXPECT_EQ (test::peakOf (test::render (*s, 512, 512), 0, 512), 0.0f);
}

TEST (StemRenderBlock, TailsThatCanNoLongerRingOutAreReleased)
{
    // With the raw switch on, a stopped stem runs neither its rack nor its noise: their tails must not count as
    // sounding for ever, nor come back when the switch goes off.
    auto s = test::makeSineStem();
    s->fxTypes[0] = 1;
    s->fxAmounts[0] = 1.0f;
    s->noiseEnabled = true;
    s->noiseLevel = 0.8f;
    test::render (*s, 48000, 512);

    test::RenderArgs stoppedRaw;
    stoppedRaw.playing = false;
    stoppedRaw.raw = true;
    EXPECT_TRUE (renderUntilSilent (*s, stoppedRaw, 10.0));
    EXPECT_FALSE (s->isSounding());

    test::RenderArgs stopped;
    stopped.playing = false;
    // Raw is off again here, so the rack and the noise could run; exact zero shows that nothing of
    // the old tails was kept.
    EXPECT_EQ (test::peakOf (test::render (*s, 512, 512, stopped), 0, 512), 0.0f);
    EXPECT_FALSE (s->isSounding());
}

TEST (StemRenderBlock, SilentStemAddsNothingAndPublishesAnEmptyFrame)
{
    auto s = test::makeSineStem();
    s->requestSeek (0.25f);
    EXPECT_EQ (s->getDisplayFrame().envelopeLevel, 1.0f) << "initial frame";

    juce::AudioBuffer<float> out (2, 512), postFx (2, 512);
    out.clear();
    postFx.clear();
    // A non-zero fill shows that process adds to the buffer: a silent stem must leave every 0.25
    // as it was, neither clearing nor scaling it.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), 0.25f, 512);
    s->process (out, postFx, 512, false, false, 440.0f, 0, false, 120.0f, 0.0, false);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out.getSample (c, i), 0.25f);
    EXPECT_EQ (postFx.getMagnitude (0, 512), 0.0f);

    const auto frame = s->getDisplayFrame();
    EXPECT_EQ (frame.dotCount, 0);
    EXPECT_EQ (frame.envelopeLevel, 0.0f);
    EXPECT_EQ (frame.meter, 0.0f);
    // The seek shows in the display although the stem makes no sound.
    EXPECT_FLOAT_EQ (frame.playheadNorm, 0.25f);

    // The same stem playing publishes grains, level and meter.
    test::render (*s, 24000, 512);
    const auto playing = s->getDisplayFrame();
    EXPECT_GT (playing.dotCount, 0);
    EXPECT_GT (playing.envelopeLevel, 0.5f);
    EXPECT_GT (playing.meter, 0.0f);
    for (int i = 0; i < playing.dotCount; ++i)
    {
        EXPECT_GE (playing.dots[(size_t) i].amplitude, 0.02f);
        EXPECT_LE (playing.dots[(size_t) i].amplitude, 1.0f);
    }
}

TEST (StemRenderBlock, EnvelopeAuditionRestartsTheDryEnvelope)
{
    // A ten-second sample keeps the slow attack from being fitted into the region.
    auto makeStem = []
    {
        auto s = test::makeSineStem (480000);
        s->trackAttack = 0.5f;
        s->trackDecay = 0.5f;
        s->trackSustain = 0.5f;
        test::render (*s, 4800, 512);
        return s;
    };
    // The attack's length in seconds for the stored 0.5, on a curve between 2 ms and 8 s.
    const double attack = curvedTimeSeconds (0.5f, 0.002f, 8.0f);

    auto s = makeStem();
    EXPECT_LT (s->dryEnvLevel, 0.1f) << "still early in the slow attack";
    // Audition 2 jumps to the start of the decay, where the level is at its peak. The request goes
    // back to 0 once taken, so it acts a single time.
    s->envelopeAudition = 2;
    test::render (*s, 64, 64);
    EXPECT_EQ (s->envelopeAudition.load(), 0);
    EXPECT_EQ (s->dryEnvStage, 2);
    EXPECT_GT (s->dryEnvLevel, 0.99f);
    // dryEnvTime counts samples from the start of the attack, so entering at the decay sets it to
    // the whole attack length, and the block then adds its 64.
    EXPECT_NEAR (s->dryEnvTime, attack * 48000.0 + 64.0, 1.0);

    // Audition 1 starts again from the attack: time counts up from 0 to 64 and the level falls
    // back to near 0.
    s->envelopeAudition = 1;
    test::render (*s, 64, 64);
    EXPECT_EQ (s->dryEnvStage, 1);
    EXPECT_NEAR (s->dryEnvTime, 64.0, 1e-9);
    EXPECT_LT (s->dryEnvLevel, 0.01f);

    // Dropped when the stem is not heard or its envelope is off.
    auto stopped = makeStem();
    test::RenderArgs stop;
    stop.playing = false;
    test::render (*stopped, 512, 512, stop);
    stopped->envelopeAudition = 2;
    test::render (*stopped, 64, 64, stop);
    // The request is cleared even though it has no effect; left standing, it would fire when the
    // stem next starts.
    EXPECT_EQ (stopped->envelopeAudition.load(), 0);
    EXPECT_NE (stopped->dryEnvStage, 2);

    auto off = makeStem();
    off->envelopeEnabled = false;
    off->envelopeAudition = 2;
    test::render (*off, 64, 64);
    EXPECT_EQ (off->envelopeAudition.load(), 0);
    EXPECT_NE (off->dryEnvStage, 2);
}

TEST (StemRenderBlock, AStopReleasesThenReturnsThePlayheadASecondStopSilencesAtOnce)
{
    test::RenderArgs stopped;
    stopped.playing = false;

    // One stop: the stem rings out, the display shows the region start, then the playhead goes there.
    auto s = test::makeSineStem();
    s->regionStart = 0.1f;
    s->requestSeek (0.1f);
    test::render (*s, 14400, 480);
    // 14400 of 48000 frames is 0.3 of the sample, so from 0.1 the playhead arrives near 0.4, well
    // away from the region start it should later return to.
    ASSERT_GT (s->playheadNorm, 0.3);
    s->resetRequested = true;
    const auto tail = test::render (*s, 512, 512, stopped);
    EXPECT_TRUE (s->isSounding());
    EXPECT_GT (test::peakOf (tail, 0, 512), 0.01f);
    // The display runs ahead of the engine here: it already shows the region start while
    // playheadNorm moves on with the release.
    EXPECT_FLOAT_EQ (s->getDisplayFrame().playheadNorm, 0.1f);
    EXPECT_GT (s->playheadNorm, 0.3) << "still ringing where it was";
    EXPECT_TRUE (renderUntilSilent (*s, stopped, 8.0));
    EXPECT_NEAR (s->playheadNorm, 0.1, 1e-6);
    EXPECT_FALSE (s->resetRequested.load());
    // Positions scale by 47996 frames. The float 0.1f matters: it lies slightly above 0.1, which
    // shifts the result by about 0.00007 frames, more than the tolerance allows.
    EXPECT_NEAR (s->dryPosition, 47996.0 * 0.1f, 1e-6);

    // A second stop while stopped: the processor resets the stem before the next block.
    auto t = test::makeSineStem();
    t->regionStart = 0.1f;
    t->requestSeek (0.1f);
    test::render (*t, 14400, 480);
    t->resetRequested = true;
    test::render (*t, 512, 512, stopped);
    // Read after the first stopped block, as the playhead still moves during the release.
    const double where = t->playheadNorm;
    ASSERT_GT (where, 0.3);
    // resetPlayback drops the pending reset along with the sound, so the playhead is not sent to
    // the region start afterwards.
    t->resetPlayback();
    EXPECT_FALSE (t->resetRequested.load());
    const auto after = test::render (*t, 512, 512, stopped);
    EXPECT_EQ (test::peakOf (after, 0, 512), 0.0f);
    EXPECT_FALSE (t->isSounding());
    EXPECT_NEAR (t->playheadNorm, where, 1e-9) << "the playhead stays where it was";
}

TEST (StemRenderBlock, RestartWithAPendingResetStartsAtTheModesEdge)
{
    // Forward and Pendulum begin at the region start, 0.2; Reverse begins at its end, 0.7.
    struct Case { int mode; double expected; };
    for (const auto c : { Case { (int) LoopMode::Forward, 0.2 }, Case { (int) LoopMode::Reverse, 0.7 },
                          Case { (int) LoopMode::Pendulum, 0.2 } })
    {
        auto s = test::makeSineStem();
        s->regionStart = 0.2f;
        s->regionEnd = 0.7f;
        // With no scan the playhead rests on the edge. At normal speed 64 samples would carry it
        // about 64 / 48000 = 0.0013 further, far beyond the 1e-6 tolerance.
        s->scanSpeed = 0.0f;
        s->loopMode = c.mode;
        s->requestSeek (0.45f);
        test::render (*s, 4800, 480);
        s->resetRequested = true;
        test::RenderArgs stopped;
        stopped.playing = false;
        test::render (*s, 512, 512, stopped);
        // Both must hold before playing resumes, or the restart would not meet a stem that is
        // still ringing with its reset pending.
        ASSERT_TRUE (s->isSounding());
        ASSERT_TRUE (s->resetRequested.load());

        test::render (*s, 64, 64);
        EXPECT_NEAR (s->playheadNorm, c.expected, 1e-6) << c.mode;
        EXPECT_FALSE (s->resetRequested.load());
        EXPECT_LT (s->dryCrossfade, 1.0f) << "with a crossfade";
    }
}

TEST (StemRenderBlock, ABlockLargerThanPreparedStillRendersAndKeepsItsRequests)
{
    auto big = test::makeSineStem (48000, 64);
    auto reference = test::makeSineStem (48000, 64);
    // Both stems get the same history and the same requests, so the block size of the next render
    // is the one difference between them.
    for (auto* s : { big.get(), reference.get() })
    {
        s->trackDryWet = 0.5f;
        test::render (*s, 4800, 64);
        s->requestSeek (0.6f);
        s->envelopeAudition = 2;
    }

    // 1000 samples are 15 blocks of 64 and a rest of 40. One large call must match the reference
    // bit for bit, with the seek and the audition each taken once and not again in every part.
    const auto got = test::render (*big, 1000, 1000);
    const auto expected = test::render (*reference, 1000, 64);

    // -1 means that no seek is waiting.
    EXPECT_EQ (big->pendingSeek.load(), -1.0f);
    EXPECT_EQ (big->envelopeAudition.load(), 0);
    EXPECT_EQ (big->dryEnvStage, 2);
    EXPECT_GT (big->playheadNorm, 0.6 - 1e-6);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (got.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
    for (int start = 64; start + 64 <= 1000; start += 64)
        EXPECT_GT (test::peakOf (got, start, 64), 0.01f) << "no gap at " << start;
}

TEST (StemRenderBlock, ProcessorRendersAnOversizedHostBlockWithoutGrowing)
{
    test::TempFolder folder;
    const auto file = folder.dir.getChildFile ("sine.wav");
    ASSERT_TRUE (test::writeWav (file, *test::makeSine (2, 96000, 48000.0, 220.0), 48000.0));

    OstrelAudioProcessor p;
    // Leaves the list empty, so the file added below is stem 0.
    p.clearStems();
    p.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (p.addStemFromFile (file));
    p.previewPlay = true;
    p.getStem (0)->trackDryWet = 0.3f;

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> warm (2, 64);
    // 50 blocks of 64 samples, about 67 ms, get the stem sounding before the large block arrives.
    for (int b = 0; b < 50; ++b)
        p.processBlock (warm, midi);

    juce::AudioBuffer<float> big (2, 1000);
    p.processBlock (big, midi);
    // The bus keeps its prepared 64 samples although the host sent 1000: growing it would mean
    // allocating memory on the audio thread.
    EXPECT_EQ (p.postFxBus.getNumSamples(), 64);
    for (int start = 0; start + 64 <= 1000; start += 64)
        EXPECT_GT (test::peakOf (big, start, 64), 0.01f) << "no gap at " << start;
    EXPECT_TRUE (p.stillSounding.load());
}
