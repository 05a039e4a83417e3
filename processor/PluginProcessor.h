#pragma once

#include "engine/KeyDetection.h"
#include "engine/Realtime.h"
#include "engine/StemSlot.h"
#include "processor/MidiMappingEngine.h"
#include "processor/RecordingWriter.h"
#include "processor/StemListSnapshot.h"
#include "processor/factory/FactoryPresets.h"
#include "update/UpdateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace ostrel
{
// Values of OstrelAudioProcessor::transportState, the standalone program's own transport.
namespace TransportState
{
    enum Kind : int
    {
        Stopped = 0,
        Playing = 1,
        Paused = 2
    };
}
} // namespace ostrel

// The product's one processor: owns the stems, runs the block, the session and its files.
class OstrelAudioProcessor : public juce::AudioProcessor,
                             public juce::AsyncUpdater
{
public:
    OstrelAudioProcessor();
    ~OstrelAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Silt Harbor"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) OSTREL_NONBLOCKING override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 16.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // Applies a state block; false (and nothing changed) when it is not a valid "OstrelState" block.
    bool applyStateBlock (const void* data, int sizeInBytes);
    // A session block is a few kilobytes per stem; anything larger than this, from a file or a host, is not one of
    // ours.
    static constexpr juce::int64 maxSnapshotBytes = 64 * 1024 * 1024;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;

    // Message thread: starts the asynchronous update when MIDI raised actions or a selection. The audio thread
    // only sets the engine's atomic flags (posting a message from there would lock and allocate); a 50 Hz timer
    // calls this.
    void pollMidiActions();

    // True when running as the standalone program (every other wrapper type is a plug-in).
    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }

    static float softClip (float x) noexcept;
    // softClip of `numSamples` samples from `in` into `out` (skipped when null); raises `peak` to their largest
    // magnitude. Audio thread.
    static void clipAndMeter (const float* in, float* out, int numSamples, float& peak) noexcept;

    //==============================================================================
    // Stem list (message thread)
    // A session holds at most this many stems (each costs a few megabytes of delay lines and buffers): adding or
    // duplicating beyond it fails, and a restored session keeps the "Stem" trees beyond it without playing them.
    static constexpr int maxStemsPerSession = 64;
    // Adds, replaces and duplicates return false, with nothing changed, also when memory runs out.
    bool addStemFromFile (const juce::File& file);
    bool replaceStemFile (int index, const juce::File& file);
    bool duplicateStem (int index);
    bool moveStem (int fromIndex, int toIndex);
    void removeStem (int index);
    void clearStems();
    int getNumStems() const;
    std::shared_ptr<ostrel::StemSlot> getStem (int index) const;
    void setSelectedStem (int index);

    //==============================================================================
    // Clipboards and randomize with undo (message thread; stems are list positions)
    void copyModuleToClipboard (int stem, ostrel::RackModuleType type);
    bool clipboardHasModule (ostrel::RackModuleType type) const;
    bool pasteModuleFromClipboard (int stem);
    void copyModuleToStem (int fromStem, int toStem, ostrel::RackModuleType type);
    void applyModuleToAllStems (int fromStem, ostrel::RackModuleType type);
    void copyTrackRackToClipboard (int stem);
    bool pasteTrackRackFromClipboard (int stem);
    void copyTrackRackToStem (int fromStem, int toStem);
    void applyTrackRackToAllStems (int fromStem);
    void randomizeModule (int stem, ostrel::RackModuleType type, ostrel::RandomizeFlavor flavor);
    void randomizeWithCurrentSettings();
    void randomizeStems (bool allStems, ostrel::RandomizeFlavor flavor);
    bool undoRandomize();

    //==============================================================================
    // Master fields
    std::atomic<float> masterTuningHz { 440.0f };
    std::atomic<float> masterVolume { 0.85f };
    std::atomic<float> internalBpm { 120.0f };
    float presetBpm = 76.0f;
    std::atomic<bool> bpmSetByUser { false }; // the audio thread sets it on a MIDI tempo request
    std::atomic<bool> hostTempoSync { true };
    std::atomic<bool> hostSyncEnabled { true };
    std::atomic<bool> previewPlay { false };
    std::atomic<bool> rawAudioBypass { false };

    ostrel::MidiMappingEngine midiEngine;
    ostrel::UpdateManager updateManager; // stops its own threads when it goes

    juce::AudioFormatManager formatManager;

    //==============================================================================
    // Stem list and hand-over
    juce::CriticalSection stemsLock;
    std::vector<std::shared_ptr<ostrel::StemSlot>> stems;
    std::vector<std::shared_ptr<ostrel::StemListSnapshot>> retiredSnapshots;
    std::atomic<int> snapshotFlag { 0 };
    std::shared_ptr<ostrel::StemListSnapshot> publishedSnapshot;
    std::shared_ptr<ostrel::StemListSnapshot> audioSnapshot;
    std::atomic<int> selectedStemIndex { 0 };
    std::atomic<std::uint64_t> stemsGeneration { 1 };
    std::atomic<int> keyRoot { 2 };
    std::atomic<bool> keyMinor { true };
    int nextStemId = 0;

    //==============================================================================
    // Randomizer and clipboards
    juce::Random random;
    std::atomic<int> randFlavor { 4 };
    std::atomic<bool> randScopeAll { true };
    std::atomic<bool> randLockVolGain { true };
    std::atomic<bool> randLockDryWet { false };
    std::atomic<bool> randLockOctave { false };
    std::atomic<int> randLockedMods { 0 };
    std::atomic<std::uint64_t> paramsGeneration { 1 };
    std::vector<juce::ValueTree> randomizeUndoStack;
    juce::ValueTree moduleClipboard;
    juce::ValueTree rackClipboard;
    juce::String rackClipboardSourceName;

    //==============================================================================
    // Session
    juce::File currentSessionFile;
    int factoryPresetIdx = -1;
    juce::String cleanText;
    juce::MemoryBlock savedState;

    //==============================================================================
    // Block state
    double sampleRate = 48000.0;
    int blockSize = 512;
    float smoothedGain = 0.85f;
    double beatPosition = 0.0;
    std::atomic<float> effectiveBpm { 120.0f };
    std::array<double, 5> tapTimes {};
    int tapCount = 0;
    juce::AudioBuffer<float> postFxBus;
    std::array<float, 4> dcState {};
    std::atomic<bool> resetRequest { false };
    std::atomic<int> transportState { ostrel::TransportState::Stopped };
    std::atomic<bool> stillSounding { false };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    juce::AudioProcessLoadMeasurer loadMeasurer;

    //==============================================================================
    // Recorder
    juce::TimeSliceThread recorderThread { "Ostrel WAV Recorder" };
    std::atomic<int> writerLock { 0 };
    std::unique_ptr<ostrel::RecordingWriter> threadedWriter;
    std::atomic<ostrel::RecordingWriter*> activeWriter { nullptr };
    std::atomic<std::int64_t> recordedSamples { 0 };

    //==============================================================================
    // Recording (standalone program)
    bool startRecording();
    void stopRecording();
    double getRecordedSeconds() const;
    // The user's music folder / "Ostrel" / "Silt Harbor" / "Recordings" (not created here).
    static juce::File getRecordingsFolder();

    //==============================================================================
    // Session state and dirty tracking (message thread; a host may ask for the state on another thread)
    juce::String createCanonicalText();
    bool isDirty();
    void markClean();
    // "Stem" trees of the last restored session whose audio file could not be loaded. They do not play,
    // but are written back with the session so a missing drive does not erase the track's settings.
    int getNumMissingStems() const;
    // How many of those were not loaded because the restored session held more than maxStemsPerSession stems.
    int getNumStemsOverLimit() const;

    //==============================================================================
    // Snapshot files and presets folder (message thread)
    static juce::File getPresetsFolder();
    // Copies the "*.ostrel" files of an older presets folder into the new one, keeping files already there.
    static void copyOldPresets (const juce::File& oldFolder, const juce::File& newFolder);
    juce::Array<juce::File> getUserPresetFiles() const;
    bool saveStateToFile (const juce::File& file);
    bool loadStateFromFile (const juce::File& file);
    bool revertSession();
    void newSession();
    juce::String getCurrentPresetName() const;
    juce::File getCurrentSessionFile() const;
    bool stepPreset (int delta);

    //==============================================================================
    // Factory snapshots and the starter session (message thread)
    int getNumFactoryPresets() const noexcept { return ostrel::numFactoryPresets; }
    bool loadFactoryPreset (int index);
    void loadStarterStems();

    //==============================================================================
    // Transport and tempo (message thread)
    void setTransportState (int state);
    void setInternalBpm (float bpm, bool markUserSet);
    void revertToPresetBpm();
    void tapTempo();
    // One tap at the given time in seconds; tapTempo() passes the high-resolution clock.
    void tapTempoAt (double nowSeconds);

private:
    // A restored "Stem" tree whose file could not be loaded, and its position in the restored list.
    struct MissingStem
    {
        juce::ValueTree tree;
        int position = 0;
    };
    std::vector<MissingStem> missingStems; // guarded by stemsLock
    int stemsOverLimit = 0;                // guarded by stemsLock

    // "Stems" with one "Stem" tree per stem (and per missing stem), each without "playheadNorm".
    juce::ValueTree writeStemsTree() const;
    // Stops the transport; a second stop in a row also resets the beat clock and every stem at once.
    void stopTransport();

    // Records every stem's settings before a roll; at most 24 entries are kept.
    void pushRandomizeUndo();
    ostrel::RandomizeLocks currentRandomizeLocks() const noexcept;

    // Hands the block's MIDI to the mapping engine and raises its actions.
    void dispatchMidi (juce::MidiBuffer& midi) noexcept;
    // The master chain's recursive state (DC blocker memory, smoothed gain) back at rest, the gain at the
    // given master volume; used only when that state would hold a non-finite value.
    void restartMasterChain (float volume) noexcept OSTREL_NONBLOCKING;
    // At the end of the block: one try of the writer lock, then the block goes to the recorder.
    void feedRecorder (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept OSTREL_NONBLOCKING;

    // Decodes the file into a new stem, applies the "Stem" tree to it (nothing for an invalid tree), then appends,
    // selects and publishes it; false, with nothing changed, when the file does not decode.
    bool addStem (const juce::File& file, const juce::ValueTree& stemState);
    // Reads the file into the buffer from its start until its decoder stops (at most the buffer's length);
    // returns the frames decoded.
    int readUntilDecoderStops (const juce::File& file, juce::AudioBuffer<float>& buffer);
    // Decodes a stem file; false on anything that is not a readable audio file.
    bool decodeStemFile (const juce::File& file, std::shared_ptr<juce::AudioBuffer<float>>& sample,
                         double& fileRate);
    // Publishes the list; when that runs out of memory (before anything is published), undoes the caller's
    // change to `stems` and returns false.
    template <typename Undo>
    bool publishOrUndo (Undo&& undo);
    void publishStemsSnapshot();
    void releaseRetiredSnapshots();

    // Polls the MIDI-raised actions on the message thread; declared last so it stops before anything else goes.
    struct MidiActionPoller : juce::Timer
    {
        explicit MidiActionPoller (OstrelAudioProcessor& p) : owner (p) {}
        void timerCallback() override { owner.pollMidiActions(); }
        OstrelAudioProcessor& owner;
    };
    MidiActionPoller midiActionPoller { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessor)
};
