#pragma once

#include "engine/StemSlot.h"
#include "processor/KeyDetection.h"
#include "processor/MidiMappingEngine.h"
#include "processor/StemListSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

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
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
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
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;

    // True when running as the standalone program (every other wrapper type is a plug-in).
    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }

    static float softClip (float x) noexcept;

    //==============================================================================
    // Stem list (message thread)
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
    std::atomic<int> transportState { 0 };
    std::atomic<bool> stillSounding { false };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    juce::AudioProcessLoadMeasurer loadMeasurer;

    //==============================================================================
    // Recorder
    juce::TimeSliceThread recorderThread { "Ostrel WAV Recorder" };
    std::atomic<int> writerLock { 0 };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> threadedWriter;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> activeWriter { nullptr };
    std::atomic<std::int64_t> recordedSamples { 0 };

    //==============================================================================
    // Recording (standalone program)
    bool startRecording();
    void stopRecording();
    double getRecordedSeconds() const;

private:
    // Step 6 of the block: hands the block's MIDI to the mapping engine and raises its actions.
    void dispatchMidi (juce::MidiBuffer& midi) noexcept;
    // Step 17 of the block: one try of the writer lock, then the block goes to the recorder.
    void feedRecorder (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Decodes a stem file; false on anything that is not a readable audio file.
    bool decodeStemFile (const juce::File& file, std::shared_ptr<juce::AudioBuffer<float>>& sample,
                         double& fileRate);
    void publishStemsSnapshot();
    void releaseRetiredSnapshots();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessor)
};
