#pragma once

#include "engine/FxDspHelpers.h"
#include "engine/FxFastMath.h"
#include "engine/FxTypes.h"
#include "engine/Realtime.h"

#include <array>

namespace ostrel
{
// The creative effects rack of one stem. It turns the slot list into one amount per FxType and runs all effect
// types in a fixed chain on the stem's wet signal; a tail detector keeps it running until echoes and reverb have
// died away after the amounts went to zero.
//
// Files: the frame (prepare, reset, process, final mix, tail detector) is FxRackDsp.cpp; each effect section
// below names the file that implements its member functions. Delay lines are declared and sized here (prepare),
// so every effect finds its memory ready.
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
    // over stretches of samples at once, and blocks in which no amount moves run effect by effect. On by default;
    // switched off, every effect runs in full, sample by sample, which the tests use as the reference.
    void setSkipSilentEffects (bool shouldSkip) noexcept { skipSilent = shouldSkip; }
    bool skipsSilentEffects() const noexcept { return skipSilent; }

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
    // Frame state (FxRackDsp.cpp). Block values are set at the start of every processed block; the per-sample
    // values before each effect runs.
    std::array<float, numFxTypes> targets {};
    double bps = 2.0;            // beats per second, bpm clamped to 10..300
    double samplesPerBeat = 24000.0;
    bool beatValid = false;      // beatPosition >= 0 for this block
    bool playing = false;        // transport running
    bool tailActive = false;     // tail state at the start of the block
    int keyRoot = 0;
    float tuningHz = 440.0f;
    bool keyMinor = false;
    int sampleIndex = 0;         // index of the sample in the block
    double beat = 0.0;           // beat clock of the sample (valid when beatValid)
    float reverbActivity = 0.0f; // Blossom tank activity of the sample

    bool prepared() const noexcept;

    //==============================================================================
    // The per-sample chain (FxRackDsp.cpp) in two parts: the head (Dusk Swell through Halo Shimmer and Sub Abyss)
    // and the tail (Crystals through Sidechain Pump, with the final mix and the tail detector), with Mist between
    // them. Neither part reads the other's amounts except Halo Shimmer's, so each group of amounts is stepped
    // right before its part.
    struct MovingAmounts
    {
        std::array<size_t, numFxTypes> types {};
        size_t count = 0;
        void add (size_t type) noexcept { types[count++] = type; }
    };
    MovingAmounts headMoving, tailMoving; // amounts not at their fixed point in this block
    double blockBeatPosition = -1.0;
    double beatStep = 0.0; // beats per sample
    int holdSamples = 0;
    void stepAmounts (const MovingAmounts& moving) noexcept;
    void beginSample (int index, const MovingAmounts& moving) noexcept;
    void runHead (float& l, float& r) noexcept;
    void runTail (float& l, float& r, bool mistZero) noexcept;

    // Outputs known to be +0 in a sample: those of effects skipped as silent, and the wet pairs of inactive
    // effects. The final mix and the tail detector leave them out.
    struct ZeroOutputs
    {
        bool mist, crystals, drift, bloom, bounce, tank, freeze, halo, nebula;
    };
    void finishSample (float& l, float& r, const ZeroOutputs& zero) noexcept;

    // A block in which the whole tail idles (planIdleTail): all six effects from Crystals to the tank are silent
    // and their amounts keep their inputs at zero. Then a sample with a finite signal needs none of them, and
    // what their skips would do is applied once for the stretch of such samples (settleIdleStretch).
    bool idleTail = false;
    int idleStretch = 0;
    void planIdleTail() noexcept;
    void settleIdleStretch (int endIndex) noexcept; // endIndex: the sample after the stretch

    // Mist as a pass over up to passLength samples (FxSpace.cpp), in blocks where its amount stays 0 while the
    // tail is active: the head runs over the samples first and leaves its output pair, Halo Shimmer's amount and
    // wet pair here; the pass leaves Mist's lowpass after each sample and whether it was skipped; then the tail
    // runs over them.
    static constexpr int passLength = 128;
    std::array<std::array<float, passLength>, 2> passSignal {}, passHaloWet {}, passMistOut {};
    std::array<float, passLength> passHaloAmount {};
    std::array<bool, passLength> passMistSkipped {};
    void processMistPass (int from, int count) noexcept;
    bool runMistPassAtOnce (int from, int count) noexcept;

    // In a block in which no amount moves, the chain can run effect by effect over a stretch of samples instead of
    // sample by sample, with the same result: the effects pass each other only the running pair and the outputs
    // below, which are kept per sample for the effects and the final mix that read them (processSteadyPass).
    // Each effect then finds its state and code at hand from one sample to the next.
    struct SteadyPass
    {
        std::array<std::array<float, passLength>, 2> crystalsOut, freezeOut, driftOut, nebulaWet, bloomOut, bounceOut,
            reverbOut;
        std::array<float, passLength> tankEnergy;
        std::array<ZeroOutputs, passLength> zero;
        // Whether these effects' lines were known silent after their turn in each sample (the tank's skip test).
        std::array<bool, passLength> crystalsSilent, bloomSilent, driftSilent, bounceSilent;
    };
    SteadyPass steady;
    // The tank over a stretch of a steady block (FxSpace.cpp): its inputs, diffused in place, and its readings.
    struct TankStretch
    {
        std::array<std::array<float, passLength>, 2> diffused;
        std::array<int, passLength> wroteNonZero;
        std::array<fx::SinCos, passLength> rotation;
        std::array<std::array<float, passLength>, 8> reading;
    };
    TankStretch tankStretch;
    // Runs the tank over samples from..from+count of a steady pass and leaves its outputs in `steady`; false
    // (nothing done) where a sample could skip.
    bool runTankStretch (int from, int count) noexcept;
    void processSteadyPass (float* left, float* right, int from, int count, bool mistPass) noexcept;
    // Whether an effect with this tracker and input gain skips every sample of the pass's stretch, and what those
    // skips do to its run bookkeeping (skipStretch).
    bool skipsWholeStretch (const fx::SilenceTracker& tracker, float gain, int count) const noexcept;
    // Runs `step (k, l, r)` for the samples of a pass in order, with the sample index and beat of each.
    template <typename Step>
    void forEachSample (int from, int count, Step&& step) noexcept;

    //==============================================================================
    // Skipping silent effects (see setSkipSilentEffects). Each tail-carrying effect has a SilenceTracker. Before
    // the frame calls such an effect it tries to skip it: when the effect's input is exactly zero in this sample
    // and its tracker knows its lines and states hold only zeros, doing the work would write zeros, read zeros and
    // leave every state at zero, so the skip does only what remains: phases and delay glides move on, the write
    // positions are owed one advance, and a mix with the effect's (zero) output still runs. The try functions are
    // in FxRackDsp.cpp, next to the loop that calls them; they return false when the effect must run.
    bool skipSilent = true;
    std::array<long long, numFxTypes> skipCounts {};
    // True for a block in which Blossom's own send is off and Halo Shimmer, Freeze Pad and Nebula Cloud stay
    // inactive (set by beginSpaceBlock): then the tank's input is zero while the other senders are silent.
    bool tankSendsOff = false;

    bool trySkipMist (float& left, float& right, float m) noexcept;
    bool trySkipCrystals (float& left, float& right, float c) noexcept;
    bool trySkipFreezePad (float left, float right, float f) noexcept;
    bool trySkipDrift (float left, float right, float d) noexcept;
    bool trySkipHarmonicBloom (float& left, float& right, float b) noexcept;
    bool trySkipBouncingBall (float left, float right, float a) noexcept;
    // The flags: whether Crystals, Harmonic Bloom, Drift and Bouncing Ball are known silent in this sample.
    bool trySkipBlossomTank (float left, float right, bool crystalsSilent, bool bloomSilent, bool driftSilent,
                             bool bounceSilent) noexcept;
    void skipSilentBlossomTank() noexcept;
    void noteSkip (fx::SilenceTracker& tracker, int type) noexcept
    {
        tracker.noteSkip();
        ++skipCounts[(size_t) type];
    }
    // Applies the position advances that skipped samples still owe, so that every position is current at the end
    // of each block. FxSpace.cpp.
    void settleSkippedAdvances() noexcept;

    //==============================================================================
    // Tone and dynamics effects (FxToneDynamics.cpp)
    void beginToneDynamicsBlock() noexcept;
    void resetToneDynamics() noexcept;
    void processDuskSwell (float& left, float& right, float a) noexcept;
    void processWornTape (float& left, float& right, float a) noexcept;
    void processNoir (float& left, float& right, float a) noexcept;
    void processCinemaReel (float& left, float& right, float a) noexcept;

    // Dusk Swell
    float duskFollower = 0.0f;
    float duskGain = 1.0f;
    double duskPhase = 0.0;
    float duskAttackCoeff = 0.0f, duskReleaseCoeff = 0.0f;
    // Terms that depend only on the amount, kept while it stays the same (duskTermsAmount: the amount they are for;
    // -1 makes the next sample compute them)
    float duskTermsAmount = -1.0f;
    float duskRecovery = 0.0f;
    double duskPhaseStep = 0.0;
    fx::SinCosRotor duskRotor; // sin and cos of the tremolo phase, restarted in every block
    bool duskRotorRunning = false;

    // Worn Tape
    std::array<fx::FxDelayLine, 2> wornTapeLines;
    int wornTapeWrite = 0;
    std::array<double, 4> wornTapePhases { 0.0, 1.3, 0.7, 0.4 };
    std::array<double, 4> wornTapeSteps {}; // phase increments of the block
    std::array<fx::SinCosRotor, 4> wornTapeRotors {}; // sin and cos of the phases, restarted in every block
    bool wornTapeRotorsRunning = false;
    std::array<float, 2> wornTapeTone {};
    float wornTapeToneCoeff = 0.0f;

    // Noir
    std::array<std::array<float, 4>, 2> noirStages {};
    float noirCoeff = 0.0f;

    // Cinema Reel
    std::array<fx::SvfState, 2> cinemaFilters {};
    fx::SvfCoefficients cinemaCoeffs;

    //==============================================================================
    // Modulation effects (FxModulation.cpp)
    void beginModulationBlock() noexcept;
    void resetModulation() noexcept;
    void processEnsemble (float& left, float& right, float a) noexcept;
    void processPrismPhaser (float& left, float& right, float a) noexcept;
    void processLeslieOrbit (float& left, float& right, float a) noexcept;
    void processNebulaCloud (float& left, float& right, float a) noexcept;

    // Ensemble
    std::array<fx::FxDelayLine, 2> ensembleLines;
    int ensembleWrite = 0;
    double ensemblePhase = 0.0;
    float ensembleTermsAmount = -1.0f; // the amount ensemblePhaseStep is for (-1: compute on the next sample)
    double ensemblePhaseStep = 0.0;
    fx::SinCosRotor ensembleRotor, ensembleFastRotor; // V and 5 V, restarted in every block
    bool ensembleRotorsRunning = false;

    // Prism Phaser
    double phaserPhase = 0.0;
    float phaserCoeffL = 0.0f, phaserCoeffR = 0.0f;
    std::array<std::array<float, 6>, 2> phaserStates {};
    std::array<float, 2> phaserFeedback {};

    // Leslie Orbit
    std::array<fx::FxDelayLine, 2> leslieLines;
    int leslieWrite = 0;
    std::array<float, 2> leslieLow {};
    double leslieHornPhase = 0.0, leslieDrumPhase = 0.25;
    float leslieCrossoverCoeff = 0.0f;
    float leslieTermsAmount = -1.0f; // the amount leslieHornStep is for (-1: compute on the next sample)
    double leslieHornStep = 0.0;
    fx::SinCosRotor leslieHornRotor, leslieDrumRotor; // restarted in every block
    bool leslieRotorsRunning = false;

    // Nebula Cloud; nebulaWet is read by the reverb send and the tail detector (0 while inactive)
    std::array<fx::FxDelayLine, 2> nebulaLines;
    int nebulaWrite = 0;
    double nebulaPhase = 0.0;
    std::array<float, 2> nebulaLow {};
    std::array<float, 2> nebulaWet {};
    float nebulaCoeff = 0.0f;
    double nebulaPhaseStep = 0.0;
    fx::SinCosRotor nebulaRotor; // restarted in every block
    bool nebulaRotorRunning = false;

    //==============================================================================
    // Rhythmic, pitch and space effects: preparation and reset of their own state (not the delay lines,
    // which the frame sizes and clears). Implemented in FxSpace.cpp; prepare calls the first after sizing the
    // lines, reset calls the second.
    // The chain calls every member function declared from here on, under the run conditions noted with each
    // (the frame checks them; the functions need not). Values the frame reads (haloWet, crystalsOut, bloomOut,
    // bounceOut, mistLowpass, freezeOut, driftOut, reverbOut, tankEnergy) are set by the effect on every sample
    // it runs; the frame zeroes those that count as silent while their effect is skipped.
    void prepareRhythmicPitchSpace() noexcept;
    void resetRhythmicPitchSpace() noexcept;
    // The frame calls this whenever process returns early for an idle rack (nothing runs in that block), with the
    // transport state of the call: every effect that runs next resumes after a pause, and with the transport
    // stopped Freeze Pad drops its loop, so that no stale loop replays on the next start. FxSpace.cpp.
    void noteIdleBlock (bool transportPlaying) noexcept;

    // Whether an effect resumes after a pause. What an effect's memory holds when it resumes is stale: old input
    // (pitch lines, Micro Stutter) or a remainder below the tail threshold (echoes, the tank), so it is cleared
    // then instead of replayed. Updated by beginRhythmicBlock for every processed block.
    struct RunContinuity
    {
        bool ranAtEnd = false;  // ran in the last processed sample before this block
        int lastIndex = -2;     // sample index of its last run in this block
        bool holdsContent = false;

        void beginBlock (bool ranInLastSample) noexcept
        {
            ranAtEnd = ranInLastSample;
            lastIndex = -2;
        }

        // Called on every run of the effect; true when the effect did not run in the sample before.
        bool resumes (int index) noexcept
        {
            const bool continuous = continuesAt (index);
            lastIndex = index;
            return ! continuous;
        }

        // Whether a run at `index` would continue from the sample before.
        bool continuesAt (int index) const noexcept { return index == 0 ? ranAtEnd : index == lastIndex + 1; }
    };
    void beginContinuity() noexcept;
    bool previousTailActive = false; // tail state at the start of the previous processed block
    RunContinuity pitchRun, crystalsRun, bloomRun, bounceRun, mistRun, driftRun, tankRun;
    void skipStretch (RunContinuity& run, fx::SilenceTracker& tracker, int type, int from, int count) noexcept;

    //==============================================================================
    // Rhythmic effects (FxRhythmic.cpp)
    void beginRhythmicBlock() noexcept;
    void processTranceStepper (float& left, float& right, float a) noexcept;
    void processPolyrhythm (float& left, float& right, float a) noexcept;
    void processMicroStutter (float& left, float& right, float a) noexcept;
    // Runs while a > 0.0005 or the tail is active; writes bounceOut (final mix, reverb send, tail detector).
    void processBouncingBall (float& left, float& right, float a) noexcept;
    // On the mixed output, after the tail detector.
    void processPulseGate (float& left, float& right, float a) noexcept;
    void processSidechainPump (float& left, float& right, float a) noexcept;

    // Trance Stepper: step position 0..8 (eight sixteenths), smoothed step values and held SVF coefficients
    double stepperPosition = 0.0;
    std::array<float, 2> stepperValues { 0.5f, 0.5f };
    std::array<fx::SvfCoefficients, 2> stepperCoeffs {};
    std::array<fx::SvfState, 2> stepperFilters {};
    float stepperSmoothing = 0.0f;

    // Polyrhythm: cycle phase over two beats and held SVF coefficients
    double polyPhase = 0.0;
    std::array<fx::SvfCoefficients, 2> polyCoeffs {};
    std::array<fx::SvfState, 2> polyFilters {};

    // Micro Stutter. The slice that repeats is fixed when the zone is entered (stutterReadBase).
    std::array<fx::FxDelayLine, 2> stutterLines;
    int stutterWrite = 0;
    double stutterBarPhase = 0.0;
    bool stutterInZone = false;
    int stutterSlice = 256;
    double stutterCounter = 0.0;
    int stutterReadBase = 0;
    RunContinuity stutterRun;

    // Bouncing Ball
    std::array<fx::FxDelayLine, 2> bounceLines;
    std::array<float, 2> bounceOut {};
    int bounceWrite = 0;
    float bounceCoeff = 0.0f;
    std::array<fx::FixedDelayTap, 6> bounceTaps {}; // taps of the block: three on the left line, then three right
    fx::SilenceTracker bounceSilence;

    // Pulse Gate. The rotor follows the phase while the gate runs sample after sample with one pulse count
    // (restarted in every block); the right side's offset is kept for one amount.
    double pulsePhase = 0.0;
    fx::SinCosRotor pulseRotor;
    bool pulseRotorRunning = false;
    int pulseRotorIndex = -2, pulseRotorPulses = 0;
    float pulseOffsetAmount = -1.0f;
    fx::SinCos pulseOffset { 0.0, 1.0 };

    // Sidechain Pump
    double pumpPhase = 0.0;

    //==============================================================================
    // Pitch effects (FxPitch.cpp)
    void beginPitchBlock() noexcept;
    // Runs while Halo's amount > 0.0005, Sub Abyss' > 0.0005, or the tail is active and Halo's > 0.0001.
    // Writes haloWet (0 while Halo is inactive).
    void processHaloShimmerAndSubAbyss (float& left, float& right) noexcept;
    // Runs while a > 0.0005 or the tail is active; crystalsOut are its lowpass states.
    void processCrystals (float& left, float& right, float a) noexcept;
    // Runs while a > 0.0005 or the tail is active; bloomOut are its lowpass states.
    void processHarmonicBloom (float& left, float& right, float a) noexcept;

    // Halo Shimmer and Sub Abyss (shared lines)
    std::array<fx::FxDelayLine, 2> pitchLines;
    std::array<double, 4> haloSteps {}; // phase steps of the octave, right octave and twelfth readers, and Sub Abyss's
    std::array<float, 2> haloWet {};
    int pitchWrite = 0;
    std::array<double, 3> haloPhases { 0.0, 0.27, 0.13 };
    std::array<float, 4> resonatorHz {};                               // root, third, fifth, octave; 0 until set
    // The eight resonators, trapezoidal state-variable filters as fx::SvfState, lane 4 side + note. Stored lane by
    // lane so that all eight run side by side.
    struct ResonatorBank
    {
        std::array<float, 8> c1, c2, c3, s1, s2;

        void clear() noexcept;
        void resetCoefficients() noexcept;
        void setCoefficients (size_t lane, const fx::SvfCoefficients& c) noexcept;
        // One sample: excitation[0] drives lanes 0..3 and excitation[1] lanes 4..7; leaves each lane's bandpass.
        void process (const float (&excitation)[2], std::array<float, 8>& bandpass) noexcept;
    };
    ResonatorBank resonators;
    double subPhase = 0.0;
    std::array<float, 2> subLow {};
    float subCoeff = 0.0f;

    // Crystals
    std::array<fx::FxDelayLine, 2> crystalsLines;
    std::array<float, 2> crystalsOut {};
    int crystalsWrite = 0;
    std::array<double, 2> crystalsPhases { 0.0, 0.37 };
    float crystalsCoeff = 0.0f;
    double crystalsSpan = 512.0, crystalsRightSpan = 384.0; // reader spans of the block
    std::array<double, 2> crystalsSteps {};                 // reader phase steps of the block
    fx::SilenceTracker crystalsSilence;

    // Harmonic Bloom
    std::array<fx::FxDelayLine, 2> bloomLines;
    std::array<float, 2> bloomOut {};
    int bloomWrite = 0;
    std::array<double, 2> bloomPhases { 0.0, 0.33 };
    float bloomCoeff = 0.0f;
    double bloomSpan = 512.0, bloomWindow = 512.0; // tempo span and reader window of the block
    std::array<double, 2> bloomSteps {};           // reader phase steps of the block
    fx::SilenceTracker bloomSilence;

    //==============================================================================
    // Space effects and the reverb tank (FxSpace.cpp)
    void beginSpaceBlock() noexcept;
    // Runs while a > 0.0005 or the tail is active; mistLowpass are its output filter states.
    void processMist (float& left, float& right, float a) noexcept;
    void beginMistRun() noexcept;
    void runMistStages (float inLeft, float inRight) noexcept; // leaves the output in mistLowpass
    // Runs while a > 0.0005 or the tail is active; writes freezeOut (0 while skipped). Leaves the signal alone.
    void processFreezePad (float& left, float& right, float a) noexcept;
    // Runs while a > 0.0005 or the tail is active; writes driftOut. Leaves the signal alone.
    void processDrift (float& left, float& right, float a) noexcept;
    // Runs while reverbActivity > 0.0005 or the tail is active; writes reverbOut and tankEnergy (0 while
    // skipped). Leaves the signal alone; reads the sends of the other effects.
    void processBlossomTank (float& left, float& right) noexcept;
    // The tank's run bookkeeping for a run at sample `index`: a run after a pause starts from cleared lines.
    void beginTankRun (int index) noexcept;
    // Delay of tank line `line` at the modulation phase whose sine and cosine are `rotation`.
    double tankDelay (size_t line, const fx::SinCos& rotation) const noexcept;
    // The tank's work after its inputs and readings: filters, feedback matrix, writes, tail values and output.
    void runTankLines (const std::array<float, 8>& reading, const float (&diffused)[2], bool wroteZero) noexcept;

    // Mist
    std::array<std::array<fx::FxDelayLine, 6>, 2> mistLines;
    std::array<float, 2> mistLowpass {};
    std::array<std::array<int, 6>, 2> mistPositions {};
    float mistCoeff = 0.0f;
    fx::SilenceTracker mistSilence;
    // An input of 1e30 or more (or not finite) reached the lines since they were last cleared. Below that, every
    // value in them stays far from overflowing (each stage grows its input's bound at most 5.25 times).
    bool mistUnbounded = false;

    // Freeze Pad. freezeHeld: the loop holds audio written since the last clear (cleared while the transport is
    // stopped and the pad is idle, so it never replays a stale loop on the next start).
    std::array<fx::FxDelayLine, 2> freezeLines;
    std::array<float, 2> freezeOut {};
    int freezeWrite = 0;
    double freezePhase = 0.0;
    bool freezeHeld = false;
    double freezePhaseStep = 0.0;
    fx::SilenceTracker freezeSilence;
    void clearFreezeLoop() noexcept;

    // Drift: delay times in samples glide toward the tempo; a 160..3800 Hz band per side
    std::array<fx::FxDelayLine, 2> driftLines;
    std::array<float, 2> driftOut {};
    std::array<int, 2> driftWrite {};
    std::array<double, 2> driftDelays { 18000.0, 27000.0 };
    std::array<float, 2> driftUpper {}, driftLower {};
    float driftUpperCoeff = 0.0f, driftLowerCoeff = 0.0f;
    std::array<double, 2> driftTargets { 18000.0, 27000.0 }; // target delay times of the block
    bool driftDelaysSettled = false;                           // a glide step leaves the delay times unchanged
    fx::SilenceTracker driftSilence;

    // Blossom reverb: input diffusers [side][stage] and the eight tank lines with their delay lengths
    std::array<std::array<fx::FxDelayLine, 2>, 2> blossomDiffusers;
    std::array<fx::FxDelayLine, 8> tankLines;
    std::array<int, 8> tankDelayLengths {};
    std::array<double, 8> tankDelayBase {}; // tankDelayLengths as doubles
    float tankDepth = 10.5f; // modulation depth in samples
    std::array<float, 2> reverbOut {};
    float tankEnergy = 0.0f;
    std::array<std::array<int, 2>, 2> diffuserPositions {};
    std::array<int, 8> tankWrite {};
    double tankPhase = 0.0;
    std::array<float, 8> tankLowpass {}, tankHighpassIn {}, tankHighpassOut {};
    float tankLowCoeff = 0.0f, tankHighpassCoeff = 0.0f;
    double tankPhaseStep = 0.0;
    fx::SilenceTracker tankSilence;
};
} // namespace ostrel
