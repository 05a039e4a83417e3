/*
 * Changes the transport state, sets the tempo from a value, the preset or taps, and carries out
 * actions queued by the MIDI engine. Requests arrive as atomic flags and pending indices, which
 * handleAsyncUpdate takes and passes to the same methods that direct callers use. Taps collect in
 * tapTimes until their average gives a tempo, which goes through setInternalBpm. Both tempo
 * setters also look after cleanText, the text isDirty compares against.
 */
#include "processor/PluginProcessor.h"

#include "processor/MidiActionFlags.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace Transport = ostrel::TransportState;

constexpr float minBpm = 10.0f;
constexpr float maxBpm = 300.0f;
constexpr double tapRestartSeconds = 3.6;
// An average of 0.2 s is 300 BPM, the top of the tempo range; 3.4 s is about 17.6 BPM.
constexpr double minTapInterval = 0.2;
constexpr double maxTapInterval = 3.4;

float clampBpm (float bpm) noexcept
{
    // NaN fails both tests and lands on the lower limit.
    return bpm >= minBpm ? std::min (bpm, maxBpm) : minBpm;
}
} // namespace

//==============================================================================
void OstrelAudioProcessor::stopTransport()
{
    const int old = transportState.exchange (Transport::Stopped);
    // Only a stop that finds the transport already stopped raises resetRequest; the stem requests
    // below are made either way.
    if (old == Transport::Stopped)
        resetRequest.store (true);

    // Each stem resets itself once it falls silent or when playback resumes.
    const juce::ScopedLock sl (stemsLock);
    for (auto& stem : stems)
        if (stem != nullptr)
            stem->resetRequested.store (true);
}

void OstrelAudioProcessor::setTransportState (int state)
{
    if (state == Transport::Stopped)
        stopTransport();
    else
        transportState.store (state);
}

//==============================================================================
// A tempo change in a session without a file keeps a clean session clean: the clean text is taken again.
void OstrelAudioProcessor::setInternalBpm (float bpm, bool markUserSet)
{
    // Decided before anything changes, so a session with other unsaved edits stays dirty. Empty
    // clean text counts as clean, as in isDirty, and is filled in at the end.
    const bool keepClean = currentSessionFile.getFullPathName().isEmpty()
                           && (cleanText.isEmpty() || createCanonicalText() == cleanText);

    const float value = clampBpm (bpm);
    internalBpm.store (value);
    if (markUserSet)
        bpmSetByUser = true;
    // Inside a host, an explicit tempo ends host sync, so effectiveBpm can take the value
    // unconditionally.
    if (! isStandalone())
        hostTempoSync.store (false);
    effectiveBpm.store (value);

    if (keepClean)
        cleanText = createCanonicalText();
}

void OstrelAudioProcessor::revertToPresetBpm()
{
    const bool keepClean = currentSessionFile.getFullPathName().isEmpty()
                           && (cleanText.isEmpty() || createCanonicalText() == cleanText);

    bpmSetByUser = false;
    const float value = clampBpm (presetBpm);
    internalBpm.store (value);
    // Unlike setInternalBpm, this leaves host sync on; while it is on in a host, effectiveBpm is
    // not touched.
    if (isStandalone() || ! hostTempoSync.load())
        effectiveBpm.store (value);

    if (keepClean)
        cleanText = createCanonicalText();
}

void OstrelAudioProcessor::tapTempo()
{
    tapTempoAt (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void OstrelAudioProcessor::tapTempoAt (double now)
{
    const int capacity = (int) tapTimes.size();

    if (tapCount <= 0 || now - tapTimes[(size_t) (tapCount - 1)] > tapRestartSeconds)
    {
        tapTimes[0] = now;
        tapCount = 1;
    }
    else if (tapCount < capacity)
    {
        tapTimes[(size_t) tapCount++] = now;
    }
    else
    {
        // When full, the oldest tap drops out and tapCount stays at capacity, giving a moving
        // average.
        std::rotate (tapTimes.begin(), tapTimes.begin() + 1, tapTimes.end());
        tapTimes[(size_t) (capacity - 1)] = now;
    }

    if (tapCount < 2)
        return;

    // The intervals add up to last minus first: taps at 0, 0.47 and 0.94 s average 0.47 s, and 600
    // / 0.47 rounds to 1277, so 127.7 BPM.
    const double mean = (tapTimes[(size_t) (tapCount - 1)] - tapTimes[0]) / (double) (tapCount - 1);
    if (mean < minTapInterval || mean > maxTapInterval)
        return;

    const float bpm = (float) std::round (600.0 / mean) * 0.1f;
    setInternalBpm (clampBpm (bpm), true);
}

//==============================================================================
void OstrelAudioProcessor::handleAsyncUpdate()
{
    using namespace ostrel::MidiActionFlags;

    // Taking and clearing in one step means a flag raised during handling stays for a later call.
    const int flags = midiEngine.actionFlags.exchange (0);
    if (flags != 0)
    {
        // When several transport flags arrive together, stop wins over play, and play over toggle
        // or pause.
        if ((flags & TransportStop) != 0)
        {
            stopTransport();
            if (activeWriter.load() != nullptr)
                stopRecording();
        }
        else if ((flags & TransportPlay) != 0)
        {
            transportState.store (Transport::Playing);
        }
        else if ((flags & (TransportToggle | TransportPause)) != 0)
        {
            setTransportState (transportState.load() == Transport::Playing ? Transport::Paused : Transport::Playing);
        }

        if ((flags & WavRecord) != 0 && isStandalone())
        {
            if (activeWriter.load() != nullptr)
                stopRecording();
            else if (startRecording()) // a failed start must not look like a running take
                transportState.store (Transport::Playing);
        }

        if ((flags & RandomizeAll) != 0)
            randomizeStems (randScopeAll.load(), (ostrel::RandomizeFlavor) std::clamp (randFlavor.load(), 0, 4));

        if ((flags & TapTempo) != 0)
            tapTempo();

        if ((flags & RandomizeModule) != 0)
        {
            // A negative index means no particular stem was requested, so the selected one is
            // used.
            int stem = midiEngine.pendingRandomizeStem.exchange (-1);
            if (stem < 0)
                stem = selectedStemIndex.load();
            const int module = midiEngine.pendingRandomizeModule.exchange (0);
            if (module >= 0 && module < ostrel::numRackModuleTypes)
                randomizeModule (stem, (ostrel::RackModuleType) module,
                                 (ostrel::RandomizeFlavor) std::clamp (randFlavor.load(), 0, 4));
        }
    }

    // Handled even without flags, and last, so a randomize above that falls back to the selection
    // uses the earlier one.
    const int select = midiEngine.pendingSelect.exchange (-1);
    if (select >= 0)
        setSelectedStem (select);
}
