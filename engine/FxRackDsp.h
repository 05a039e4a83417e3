#pragma once

#include "engine/FxModulation.h"
#include "engine/FxPitch.h"
#include "engine/FxRackContext.h"
#include "engine/FxRhythmic.h"
#include "engine/FxSpace.h"
#include "engine/FxToneDynamics.h"
#include "engine/FxTypes.h"
#include "engine/Realtime.h"

#include <algorithm>
#include <array>

namespace ostrel
{
// The creative effects rack of one stem. It turns the slot list into one amount per FxType and runs all effect
// types in a fixed chain on the stem's wet signal; a tail detector keeps it running until echoes and reverb have
// died away after the amounts went to zero.
//
// Each effect is a small struct of its own (FxToneDynamics.h, FxModulation.h, FxRhythmic.h, FxPitch.h,
// FxSpace.h), held here by value. The rack is the frame around them: amounts and their smoothing, the chain, the
// final mix, the tail detector, and the shortcuts that skip work which would only move zeros (FxRackDsp.cpp).
class FxRackDsp
{
public:
    FxRackDsp();

    // Message thread: sizes every delay line for the sample rate (48000 when 8000 or below) and resets.
    void prepare (double sampleRate, int blockSize);

    // Returns every effect to silence without freeing memory.
    void reset() noexcept;

    // Processes the two arrays in place. Audio thread.
    void process (float* left, float* right, int numSamples, bool enabled, const FxSlot* slots, int slotCount,
                  int keyRoot, float tuningHz, bool keyMinor, float bpm, double beatPosition,
                  bool playing) noexcept OSTREL_NONBLOCKING;

    // True while a tail still rings (tailLevel above 0.000015 or tailHold above 0).
    bool isTailActive() const noexcept;

    // For a stem that stops calling process while a tail is held (raw bypass or the rack switched off while
    // silent): clears the rack so that it neither counts as still sounding nor replays the stale tail later.
    // Does nothing when no tail is active. Audio thread.
    void releaseTail() noexcept;

    // An effect whose input is zero while its lines and filter states hold only zeros skips its work for that
    // sample; phases and positions still move on, and the output is the same bit for bit. The rack's other
    // shortcuts, equally exact, go with it: amounts at their fixed point are not stepped, Mist at amount 0 runs
    // over stretches of samples at once, and blocks in which Halo Shimmer's and Mist's amounts stay put run effect
    // by effect. On by default; switched off, every effect runs in full, sample by sample, which the tests use as
    // the reference.
    void setSkipSilentEffects (bool shouldSkip) noexcept { context.skipSilent = shouldSkip; }
    bool skipsSilentEffects() const noexcept { return context.skipSilent; }

    // Samples in which effect `type` skipped its work since construction; 0 for types that never skip.
    long long silentSkipCount (int type) const noexcept;

    double sampleRate = 48000.0;
    // Per-sample smoothed amount of each type (s += (target - s) * 0.0018). In float it settles within about
    // 2e-5 of its target rather than on it.
    std::array<float, numFxTypes> smoothedAmounts {};

    // Tail detector, read by the stem's and the processor's still-sounding tests.
    float tailLevel = 0.0f;
    int tailHold = 0;

private:
    //==============================================================================
    // The effects, in chain order. Pulse Gate and Sidechain Pump run on the mixed output.
    fx::DuskSwell duskSwell;
    fx::WornTape wornTape;
    fx::Noir noir;
    fx::CinemaReel cinemaReel;
    fx::Ensemble ensemble;
    fx::PrismPhaser prismPhaser;
    fx::LeslieOrbit leslieOrbit;
    fx::TranceStepper tranceStepper;
    fx::Polyrhythm polyrhythm;
    fx::MicroStutter microStutter;
    fx::HaloAndSubAbyss halo;
    fx::Mist mist;
    fx::Crystals crystals;
    fx::FreezePad freezePad;
    fx::Drift drift;
    fx::NebulaCloud nebula;
    fx::HarmonicBloom bloom;
    fx::BouncingBall bounce;
    fx::BlossomTank tank;
    fx::PulseGate pulseGate;
    fx::SidechainPump sidechainPump;

    // Calls visit (type, effect) for the effects from Dusk Swell to Micro Stutter, in chain order: each runs on
    // the running pair while its amount is above 0.0005.
    template <typename Visit>
    void forEachHeadEffect (Visit&& visit) noexcept
    {
        visit (FxType::DuskSwell, duskSwell);
        visit (FxType::WornTape, wornTape);
        visit (FxType::Noir, noir);
        visit (FxType::CinemaReel, cinemaReel);
        visit (FxType::Ensemble, ensemble);
        visit (FxType::PrismPhaser, prismPhaser);
        visit (FxType::LeslieOrbit, leslieOrbit);
        visit (FxType::TranceStepper, tranceStepper);
        visit (FxType::Polyrhythm, polyrhythm);
        visit (FxType::MicroStutter, microStutter);
    }

    //==============================================================================
    // Frame state. The context carries the block values to the effects and the sample's index and beat.
    fx::RackContext context;
    std::array<float, numFxTypes> targets {};
    bool tailActive = false;         // tail state at the start of the block
    bool previousTailActive = false; // tail state at the start of the previous processed block
    float reverbActivity = 0.0f;     // Blossom tank activity of the sample
    double blockBeatPosition = -1.0;
    double beatStep = 0.0; // beats per sample
    int holdSamples = 0;

    bool prepared() const noexcept;
    void setTargets (bool enabled, const FxSlot* slots, int slotCount) noexcept;
    void beginBlock (int keyRoot, float tuningHz, bool keyMinor, float bpm, double beatPosition, bool playing) noexcept;
    // Sets each effect's continuity for the block: whether it ran in the last processed sample.
    void beginContinuity() noexcept;
    // The frame calls this whenever process returns early for an idle rack (nothing runs in that block), with the
    // transport state of the call: every effect that runs next resumes after a pause, and with the transport
    // stopped Freeze Pad drops its loop, so that no stale loop replays on the next start.
    void noteIdleBlock (bool transportPlaying) noexcept;
    // Applies the position advances that skipped samples still owe, so that every position is current at the end
    // of each block.
    void settleSkippedAdvances() noexcept;

    //==============================================================================
    // The per-sample chain in two parts: the head (Dusk Swell through Halo Shimmer and Sub Abyss) and the tail
    // (Crystals through Sidechain Pump, with the final mix and the tail detector), with Mist between them. Neither
    // part reads the other's amounts except Halo Shimmer's, so each group of amounts is stepped right before its
    // part.
    struct MovingAmounts
    {
        std::array<size_t, numFxTypes> types {};
        std::array<bool, numFxTypes> moves {}; // by type
        size_t count = 0;
        void clear() noexcept
        {
            moves.fill (false);
            count = 0;
        }
        void add (size_t type) noexcept
        {
            types[count++] = type;
            moves[type] = true;
        }
        bool contains (size_t type) const noexcept { return moves[type]; }
    };
    MovingAmounts headMoving, tailMoving; // amounts not at their fixed point in this block
    void stepAmounts (const MovingAmounts& moving) noexcept;
    void beginSample (int index, const MovingAmounts& moving) noexcept;
    void runHead (float& l, float& r) noexcept;
    void runHalo (float& l, float& r) noexcept;
    void runTail (float& l, float& r, bool mistZero) noexcept;
    void processSampleBySample (float* left, float* right, int numSamples) noexcept;
    void processWithMistPass (float* left, float* right, int numSamples) noexcept;

    // Outputs known to be +0 in a sample: those of effects skipped as silent, and the wet pairs of inactive
    // effects. The final mix and the tail detector leave them out.
    struct ZeroOutputs
    {
        bool mist, crystals, drift, bloom, bounce, tank, freeze, halo, nebula;
    };
    void finishSample (float& l, float& r, const ZeroOutputs& zero) noexcept;

    // Whether any effect with a tail is on: the tail detector's hold restarts only then.
    bool tailEffectsOn() const noexcept;

    // The reverb activity of the sample: Blossom's amount, or the sends of the other space effects.
    float reverbActivityOf() const noexcept;

    // The gains with which the other effects send into the tank, from the smoothed amounts.
    struct TankSendGains
    {
        float direct, drift, bounce, halo, freeze, crystals, nebula, bloom;
    };
    TankSendGains tankSendGains() const noexcept;
    // The tank's input on one side: the running signal with Drift's and Bouncing Ball's echoes at Blossom's own
    // send, and the wet outputs of the other space effects.
    static float tankInput (const TankSendGains& g, float running, float driftOut, float bounceOut, float haloWet,
                            float freezeOut, float crystalsOut, float nebulaWet, float bloomOut) noexcept
    {
        return (0.55f * g.drift * driftOut + running + 0.35f * g.bounce * bounceOut) * g.direct
               + 0.52f * g.halo * haloWet + 0.48f * g.freeze * freezeOut + 0.32f * g.crystals * crystalsOut
               + 0.45f * g.nebula * nebulaWet + 0.38f * g.bloom * bloomOut;
    }
    // One sample of the tank: skipped when the block's sends are off and every sender is silent, run otherwise
    // with the sends of the effects' current outputs. The flags: whether Crystals, Harmonic Bloom, Drift and
    // Bouncing Ball are known silent in this sample. True when skipped.
    bool runTank (float l, float r, bool crystalsSilent, bool bloomSilent, bool driftSilent,
                  bool bounceSilent) noexcept;
    // True for a block in which Blossom's own send is off and Halo Shimmer, Freeze Pad and Nebula Cloud stay
    // inactive: then the tank's input is zero while the other senders are silent.
    bool tankSendsOff = false;

    // A block in which the whole tail idles (planIdleTail): all six effects from Crystals to the tank are silent
    // and their amounts keep their inputs at zero. Then a sample with a finite signal needs none of them, and
    // what their skips would do is applied once for the stretch of such samples (settleIdleStretch).
    bool idleTail = false;
    int idleStretch = 0;
    void planIdleTail() noexcept;
    void settleIdleStretch (int endIndex) noexcept; // endIndex: the sample after the stretch
    void countIdleSamples (int samples) noexcept;  // adds samples to the stretch

    //==============================================================================
    // Passes over up to fx::passLength samples. Mist at amount 0 (in blocks where it stays 0 while the tail is
    // active) runs over a pass at once: the head runs over the samples first and leaves its output pair, Halo
    // Shimmer's amount and wet pair here; Mist leaves its lowpass after each sample and whether it was skipped;
    // then the tail runs over them.
    static constexpr int passLength = fx::passLength;
    std::array<std::array<float, passLength>, 2> passSignal {}, passHaloWet {}, passMistOut {};
    std::array<float, passLength> passHaloAmount {};
    using PassFlags = std::array<bool, passLength>;
    PassFlags passMistSkipped {};

    // In a block in which no amount moves (and, below, in one in which only the tail's amounts move), the chain can
    // run effect by effect over a stretch of samples instead of sample by sample, with the same result: the effects pass each other only the running pair and the outputs
    // below, which are kept per sample for the effects and the final mix that read them.
    // Each effect then finds its state and code at hand from one sample to the next.
    struct SteadyPass
    {
        std::array<std::array<float, passLength>, 2> crystalsOut, freezeOut, driftOut, nebulaWet, bloomOut, bounceOut,
            reverbOut, tankInput;
        std::array<float, passLength> tankEnergy;
        std::array<float, passLength> activity; // the reverb activity of each sample, where it moves
        // Per sample, whether these effects' outputs are known +0 (as ZeroOutputs, one array per effect).
        struct Zeros
        {
            PassFlags crystals, drift, bloom, bounce, tank;
        };
        Zeros zero;
        // Whether these effects' lines were known silent after their turn in each sample (the tank's skip test).
        std::array<bool, passLength> crystalsSilent, bloomSilent, driftSilent, bounceSilent;
    };
    SteadyPass steady {};
    void processSteadyPass (float* left, float* right, int from, int count, bool mistPass) noexcept;

    // The same pass serves blocks in which some of the tail's amounts move (an LFO on an effect's amount moves its
    // target every block), as long as the two head amounts the tail reads stay put. Nothing before the tail reads
    // the tail's amounts, so they can be stepped for the whole pass before the tail runs (stepTailAmountsOverPass)
    // and kept per sample; each part of the tail that reads a moving amount then runs sample by sample within its
    // own turn, with the amounts of that sample put back (useTailAmountsOf), and the others over the pass as in a
    // steady block. After the pass the smoothed amounts are those of its last sample.
    bool tailAmountsMove = false; // in the pass being processed
    std::array<std::array<float, passLength>, numFxTypes> passTailAmounts {}; // [type][sample], moving types only
    void stepTailAmountsOverPass (int count) noexcept;
    void useTailAmountsOf (size_t k) noexcept;
    bool tailAmountMoves (int type) const noexcept { return tailAmountsMove && tailMoving.contains ((size_t) type); }
    // Whether an amount that the tank's activity or sends read moves in this pass.
    bool tankAmountsMove() const noexcept;
    // The tank over a pass in which its activity or sends move: over the pass at once while the activity stays the
    // same (only the sends move), else sample by sample.
    void runMovingTankOverPass (int from, int count) noexcept;
    // The tank sample by sample as runTail runs it, with the activity of the sample in `activities` (or the block's
    // reverbActivity when null).
    void runTankSampleBySample (int from, int count, const float* activities) noexcept;
    // The final mix and the tail detector with the amounts of each sample; `idle` for a pass whose tail idles (its
    // outputs all +0).
    void finishMovingPass (float* left, float* right, int from, int count, bool idle) noexcept;
    // What finishSample reads from the amounts, for each sample of a pass in which they move.
    struct FinishAmounts
    {
        std::array<float, passLength> drift, bounce, freeze, activity, dryGain, pulse, pump;
        PassFlags freezeZero, nebulaZero, tailOn; // as finishSample's flags and tailEffectsOn
        bool gates;                               // Pulse Gate or Sidechain Pump active in any sample
    };
    FinishAmounts finishAmounts {};
    void runHeadOverPass (int from, int count) noexcept;
    // The head over the pass while some of its amounts move: sample by sample, stepping them as runHead's caller
    // does; the tail's amounts and Halo Shimmer's and Mist's stay put.
    void runMovingHeadOverPass (int from, int count) noexcept;
    void runMistOverPass (int from, int count, bool mistPass) noexcept;
    void runTailEffectsOverPass (int from, int count) noexcept;
    void runTankOverPass (int from, int count) noexcept;
    void finishPass (float* left, float* right, int from, int count) noexcept;
    // The tail of the chain for a pass whose tail idles (idleTail): as runTail sample by sample.
    void finishIdlePass (float* left, float* right, int from, int count) noexcept;
    // finishSample for the samples of a pass, the running pair in passSignal and the effects' outputs in the pass
    // arrays (`zero` says which are known +0): the final mix and the tail sums four samples at a time, then the
    // tail detector, Pulse Gate and Sidechain Pump sample by sample. The output pair goes to left and right. With
    // `moving`, the amounts and the Freeze Pad and Nebula Cloud flags are those of each sample, not the block's.
    void finishPassSamples (float* left, float* right, int from, int count, const SteadyPass::Zeros& zero,
                            bool haloZero, bool freezeZero, bool nebulaZero,
                            const FinishAmounts* moving = nullptr) noexcept;
    struct FinishWork
    {
        std::array<std::array<float, passLength>, 2> out;
        std::array<float, passLength> sum;
    };
    FinishWork finishWork {};
    // The tail detector over the pass's sums (finishWork) and running pairs (passSignal); tailOn, when given, says
    // per sample whether a tail effect is on, in place of tailEffectOn.
    void updateTailDetector (int count, bool tailEffectOn, const PassFlags* tailOn) noexcept;
    // Whether every running pair of the pass is finite.
    bool passIsFinite (int count) const noexcept;
    SteadyPass::Zeros idleZeros; // every flag set: the tail idles
    // An echo effect (of FxType `type`) over the pass: skipped over the whole pass at once when it would skip every
    // sample (silent, with an input gain of 0 and a finite signal throughout), else sample by sample (with the
    // amount of each sample when its amount moves); records its output, whether
    // it was skipped (zeroFlag) and whether it is silent after each sample.
    template <PassFlags SteadyPass::Zeros::* zeroFlag, typename Effect>
    void runEchoOverPass (Effect& effect, int type, int from, int count,
                          std::array<std::array<float, passLength>, 2>& outs,
                          std::array<bool, passLength>& silentAfter) noexcept;
    // Puts the outputs recorded for sample k of the pass back where the tank and the final mix read them.
    void restoreSends (size_t k) noexcept;
    void restoreOutputs (size_t k) noexcept;
    // Runs `step (k, l, r)` for the samples of a pass in order, with the sample index and beat of each.
    template <typename Step>
    void forEachSample (int from, int count, Step&& step) noexcept;
};
} // namespace ostrel
