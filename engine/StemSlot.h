#pragma once

#include "engine/AnalogFilterDsp.h"
#include "engine/ControlLfo.h"
#include "engine/CreativeNoiseDsp.h"
#include "engine/FxRackDsp.h"
#include "engine/FxTypes.h"
#include "engine/GrainVoice.h"
#include "engine/ModuleRandomizer.h"
#include "engine/Realtime.h"
#include "engine/StemTypes.h"
#include "engine/KeyDetection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace ostrel
{
// Card record of one rack module.
struct RackModuleEntry
{
    int type = 0;
    bool collapsed = false;
};

// A grain shown on the waveform view.
struct GrainDot
{
    float position = 0.5f;
    float y = 0.5f;
    float size = 0.4f;
    float amplitude = 0.0f;
};

// What the editor draws of a stem; written by the audio thread after every block.
struct StemDisplayFrame
{
    float playheadNorm = 0.0f;
    float envelopeLevel = 1.0f;
    float meter = 0.0f;
    int dotCount = 0;
    std::array<GrainDot, maxGrainVoices> dots {}; // one per voice
};

void resetDisplayFrames (StemDisplayFrame* frames, int count) noexcept;

struct StemBlockContext;
struct StemRenderBlock;

// One track: a loaded sample and every setting with which it is replayed.
class StemSlot
{
public:
    // knownKey: the key analysis of this very sample made earlier (a cache of it); when null the constructor
    // analyses the sample.
    StemSlot (const juce::File& file, std::shared_ptr<juce::AudioBuffer<float>> sample, double fileSampleRate, int stemId,
              const KeyDetectionResult* knownKey = nullptr);
    ~StemSlot();

    StemSlot (const StemSlot&) = delete;
    StemSlot& operator= (const StemSlot&) = delete;

    //==============================================================================
    // The stem's settings. Their keys, defaults, ranges and modules are the rows of the control table
    // (engine/StemParameters.h); the constructor gives each its default.

    // Mix (PITCH & MIX)
    std::atomic<bool> muted;
    std::atomic<bool> soloed;
    std::atomic<float> trackDryWet;
    std::atomic<bool> pitchEnabled;
    std::atomic<float> inputGainDb;
    std::atomic<float> volume;
    std::atomic<int> octave;
    std::atomic<float> detuneCents;
    std::atomic<int> rootKey;
    std::atomic<int> targetKey;

    // Grain engine
    std::atomic<bool> grainEnabled;
    std::atomic<bool> grainTempoSync;
    std::atomic<float> grainAmount;
    std::atomic<float> grainLength;
    std::atomic<float> grainSpeed;
    std::atomic<float> reverseChance;
    std::atomic<float> scatter;
    std::atomic<float> grainJitter;

    // Creative FX rack
    std::atomic<bool> effectsEnabled;
    std::atomic<int> numFxSlots { 4 };
    std::array<std::atomic<int>, maxFxSlots> fxTypes;
    std::array<std::atomic<float>, maxFxSlots> fxAmounts;

    // Movement
    std::atomic<bool> movementEnabled;
    std::atomic<float> scanSpeed;
    std::atomic<float> autoPan;
    std::atomic<float> panSpeed;
    std::atomic<float> stereoSpread;

    // ADSR envelope
    std::atomic<bool> envelopeEnabled;
    std::atomic<int> adsrTarget;
    std::atomic<float> grainAttack;
    std::atomic<float> grainDecay;
    std::atomic<float> grainSustain;
    std::atomic<float> grainRelease;
    std::atomic<float> trackAttack;
    std::atomic<float> trackDecay;
    std::atomic<float> trackSustain;
    std::atomic<float> trackRelease;

    // Analog filter
    std::atomic<bool> filterEnabled;
    std::atomic<int> filterMode;
    std::atomic<float> filterCutoff;
    std::atomic<float> filterResonance;
    std::atomic<float> filterDrive;

    // Creative noise
    std::atomic<bool> noiseEnabled;
    std::atomic<bool> noiseBypassFx;
    std::atomic<int> noiseType;
    std::atomic<float> noiseLevel;
    std::atomic<float> noiseCrackle;
    std::atomic<float> noiseCutoff;
    std::atomic<float> noiseShape;

    // Loop
    std::atomic<int> loopMode;
    std::atomic<float> regionStart;
    std::atomic<float> regionEnd;

    //==============================================================================
    std::array<ControlLfo, numStemControls> lfos;
    std::vector<RackModuleEntry> moduleOrder; // message thread only

    juce::File sourceFile;
    juce::SpinLock nameLock;
    juce::String fileDisplayName;
    juce::String customName; // guarded by nameLock
    std::shared_ptr<juce::AudioBuffer<float>> sampleBuffer;
    double fileSampleRate = 48000.0;
    double processSampleRate = 48000.0;
    double lengthSeconds = 0.0;
    KeyDetectionResult detectedKey;
    int stemId = 0;
    float waveformOverview[200] {};
    float rowOverview[48] {};

    //==============================================================================
    // Names
    juce::String getCustomName() const;
    juce::String getDisplayName() const;
    bool hasCustomName() const;
    void setCustomName (const juce::String& name);

    double findFirstAudiblePosition (double start, double end) const noexcept;

    //==============================================================================
    // Module rack (message thread, power accessors also from MIDI dispatch)
    void addModule (int type, bool expand);
    bool isModuleEnabled (int type) const noexcept;
    void setModuleEnabled (int type, bool on) noexcept;
    void resetRackLayout();

    // "Stem" state tree (message thread)
    juce::ValueTree writeState() const;
    void readState (const juce::ValueTree& tree);

    // FX slots (message thread)
    void setFxSlot (int slot, int type, float amount) noexcept;
    void applyFxChainPreset (int index) noexcept;

    // Module and rack clipboard trees, "ModuleClip" and "TrackModulesClip" (message thread).
    // The readers return false and change nothing for a tree of the wrong type.
    juce::ValueTree writeModuleClip (int type) const;
    bool readModuleClip (const juce::ValueTree& clip);
    juce::ValueTree writeTrackModulesClip() const;
    bool readTrackModulesClip (const juce::ValueTree& clip);

    // Randomizer (message thread): rolls one module, or every unlocked module and the loop mode.
    void randomizeModuleSettings (int type, int flavor, juce::Random& random, const RandomizeLocks& locks,
                                  bool allowLfos);
    void randomizeRack (int flavor, juce::Random& random, const RandomizeLocks& locks);

    //==============================================================================
    // Rendering
    void prepare (double sampleRate, int maxBlockSize);
    void resetPlayback() noexcept;
    void requestSeek (float position) noexcept;
    void process (juce::AudioBuffer<float>& out, juce::AudioBuffer<float>& postFxBus, int numSamples, bool playing,
                  bool anySoloed, float tuningHz, int keyRoot, bool keyMinor, float bpm, double beatPosition,
                  bool rawAudioBypass) noexcept OSTREL_NONBLOCKING;

    // Read-only test after a block: does the stem still ring (gates, noise or FX tail)?
    bool isSounding() const noexcept;

    // Copies the newest display frame.
    StemDisplayFrame getDisplayFrame() const noexcept;

    // Starts a grain on a voice (0..maxGrainVoices - 1); lo and hi are the block's sample region. Audio thread.
    void spawnGrain (int voice, float tuningHz, float bpm, double lo, double hi) noexcept;

    //==============================================================================
    // Render state (audio thread once published)
    std::array<GrainVoice, maxGrainVoices> grains {};
    juce::AudioBuffer<float> wetBuffer, dryBuffer;
    double playheadNorm = 0.0;
    std::uint32_t randomState = 1;
    std::atomic<float> pendingSeek { -1.0f };
    std::atomic<bool> resetRequested { false };
    std::atomic<int> envelopeAudition { 0 };

    float grainGate = 0.0f;
    float grainEnvelope = 0.0f;
    float dryGate = 0.0f;
    int dryEnvStage = 0;
    float dryEnvLevel = 0.0f;
    double dryEnvTime = 0.0;
    bool wasAudible = false;
    bool wasFullyWet = true;
    double dryPosition = 2.0;
    double dryPreviousPosition = 2.0;
    float dryCrossfade = 1.0f;
    float dryDirection = 1.0f;
    float scanDirection = 1.0f;
    double jumpCountdown = 0.0;
    double panPhase = 0.0;
    float gainSmoothed = 1.0f;
    float volumeSmoothed = 0.78f;
    float dryWetSmoothed = 1.0f;
    float bypassSmoothed = 0.0f;
    // Auto-pan gains and the samples until their next update; kept across blocks so that the pan rate does
    // not depend on the block size.
    float panGainLeft = 1.0f, panGainRight = 1.0f;
    int panUpdateCountdown = 0;

    AnalogFilterDsp filterDsp;
    CreativeNoiseDsp noiseDsp;
    FxRackDsp fxDsp;

    std::array<std::atomic<float>, numStemControls> modulatedValues;
    // Read by any thread only through getDisplayFrame; written by the audio thread (see StemSlotRender.cpp).
    StemDisplayFrame displayFrames[2];
    std::atomic<int> front { 0 };
    std::atomic<std::uint32_t> frameSequence { 0 }; // odd while the back frame is written

    // Test switch: render the per-sample steps with the plain sample-by-sample loop (the one the block-wise loop
    // must match) instead of the block-wise loop, and mix one sample at a time.
    bool referenceRenderLoop = false;
    // Test switch: the block-wise loop's eight-float (AVX) voice and window loops, where the processor has AVX; off,
    // it runs the four-float loops they must match bit for bit.
    bool wideGrainLoops = true;

private:
    void computeOverviews();

    // Render steps (StemSlotRender.cpp, StemSlotBlockLoop.cpp, StemSlotGrains.cpp, StemSlotDryTrack.cpp).
    // One block of at most the prepared size, in named steps: the region and flags, the modulated controls, the
    // requests of other threads, the silent path, the per-sample steps, the post chain and the mix.
    void renderBlock (juce::AudioBuffer<float>& out, juce::AudioBuffer<float>& postFxBus, int startSample,
                      int numSamples, const StemBlockContext& context) noexcept;
    void beginRenderBlock (StemRenderBlock& block) const noexcept;
    void modulateControls (StemRenderBlock& block) noexcept;
    // Takes the seek, reset and audition requests; true when an envelope audition was applied.
    bool takeRequests (StemRenderBlock& block) noexcept;
    // A silent block: the voices stop and a pending playhead reset is taken. True while FX or noise tails still
    // ring, so that the block goes on with silent buffers; false when it ends here (a silent frame published).
    bool fallSilent (const StemRenderBlock& block) noexcept;
    void setPitchAndGain (StemRenderBlock& block) const noexcept;
    // The track's transposition in semitones: key shift, octave and the modulated detune (pitch & mix on).
    double trackSemitones() const noexcept;
    void runPostChain (const StemRenderBlock& block, juce::AudioBuffer<float>& postFxBus, int startSample) noexcept;
    // Adds the dry/wet mix to the output; returns the block's peak of |left| + |right|.
    float mixIntoOutput (const StemRenderBlock& block, juce::AudioBuffer<float>& out, int startSample) noexcept;
    float modulatedValue (int id) const noexcept
    {
        return modulatedValues[(size_t) id].load (std::memory_order_relaxed);
    }

    // The back display frame, marked as being written; endDisplayFrame publishes it.
    StemDisplayFrame& beginDisplayFrame() noexcept;
    void endDisplayFrame (const StemDisplayFrame& frame) noexcept;
    void publishDisplayFrame (const StemRenderBlock& block, float peak) noexcept;
    void publishSilentDisplayFrame() noexcept;
    void beginGrainBlock (StemRenderBlock& block) noexcept;
    void stepGrainLevel (StemRenderBlock& block) noexcept;
    void renderGrainSample (StemRenderBlock& block, float& sumLeft, float& sumRight) noexcept;
    void computeDryEnvelopeTimes (StemRenderBlock& block) const noexcept;
    void beginMovementBlock (StemRenderBlock& block) noexcept;
    void stepAutoPan (const StemRenderBlock& block) noexcept;
    void stepPlayhead (StemRenderBlock& block) noexcept;
    void renderDrySample (StemRenderBlock& block, float& dryLeft, float& dryRight) noexcept;
    void renderSamplesReference (StemRenderBlock& block, float* wetL, float* wetR, float* dryL, float* dryR) noexcept;
    void renderSamples (StemRenderBlock& block, float* wetL, float* wetR, float* dryL, float* dryR) noexcept;
};

//==============================================================================
// Normalized 0..1 view of a control, for LFOs, cards and MIDI. Ids outside 0..36 give 0.
float normalizedControlValue (const StemSlot& stem, int id) noexcept;
void applyNormalizedControlValue (StemSlot& stem, int id, float v) noexcept;

// Module rack helpers.
std::vector<int> getModuleControlIds (int type);
// The rack of a new stem: PITCH & MIX, GRAIN ENGINE, MOVEMENT, ADSR ENVELOPE, CREATIVE FX RACK, ANALOG FILTER and
// CREATIVE NOISE, all expanded but the noise card.
std::vector<RackModuleEntry> getDefaultModuleOrder();
const char* getModuleTypeName (int type) noexcept;

// Sample analysis.
void computeWaveformOverview (const juce::AudioBuffer<float>& sample, float* bins);
void computeRowOverview (const juce::AudioBuffer<float>& sample, float* bins);

// Card value texts.
juce::String formatSeconds (float seconds);
juce::String formatRate (float hz);
} // namespace ostrel
