#include "processor/PluginProcessor.h"

#include "processor/SpinFlag.h"

#include <cmath>

void OstrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    juce::AudioProcessLoadMeasurer::ScopedTimer loadTimer (loadMeasurer, n);

    buffer.clear();

    if (n < 1)
    {
        peakLeft.store (0.0f);
        peakRight.store (0.0f);
        stillSounding.store (false);
        midi.clear();
        return;
    }

    // The post-FX bus holds one prepared block. A host that sends a larger block than it announced gets it
    // rendered in prepared-size passes (the render and master chain below), so nothing grows here; only a
    // processor that was never prepared sizes the bus now.
    if (postFxBus.getNumChannels() < 2 || postFxBus.getNumSamples() < 1)
        postFxBus.setSize (2, std::max (blockSize, 64), false, true, false);
    const int passSize = std::min (n, postFxBus.getNumSamples());
    postFxBus.clear (0, passSize);

    // Snapshot pick-up: one try; a busy flag plays the previous list for this block.
    if (ostrel::tryAcquireSpinFlag (snapshotFlag))
    {
        audioSnapshot = publishedSnapshot;
        ostrel::releaseSpinFlag (snapshotFlag);
    }

    const auto& snapshotStems = audioSnapshot->stems;

    // Also without new MIDI when events wait from blocks that met the mapping lock busy.
    if (! midi.isEmpty() || midiEngine.hasCarriedMidi())
        dispatchMidi (midi);
    midi.clear();

    // MIDI tempo request, 0..1.
    const float tempoValue = midiEngine.tempoRequest.exchange (-1.0f);
    if (tempoValue >= 0.0f)
    {
        internalBpm.store (tempoValue * 290.0f + 10.0f);
        bpmSetByUser = true;
        if (! isStandalone())
            hostTempoSync.store (false);
    }

    float bpm = juce::jlimit (10.0f, 300.0f, internalBpm.load());
    double hostBeat = -1.0;
    bool hasHostBeat = false;
    bool playing;

    if (isStandalone())
    {
        playing = transportState.load() == ostrel::TransportState::Playing;
    }
    else
    {
        playing = previewPlay.load();

        if (auto* head = getPlayHead())
        {
            if (const auto position = head->getPosition())
            {
                if (hostSyncEnabled.load())
                    playing = position->getIsPlaying() || previewPlay.load();

                if (hostTempoSync.load())
                {
                    if (const auto hostBpm = position->getBpm())
                        if (*hostBpm >= 5.0 && *hostBpm <= 999.0)
                            bpm = juce::jlimit (10.0f, 300.0f, (float) *hostBpm);

                    if (const auto ppq = position->getPpqPosition())
                    {
                        hostBeat = *ppq;
                        hasHostBeat = true;
                    }
                }
            }
        }
    }

    effectiveBpm.store (bpm);

    if (resetRequest.exchange (false))
    {
        beatPosition = 0.0;
        for (const auto& stem : snapshotStems)
            if (stem != nullptr)
                stem->resetPlayback();
    }

    double blockBeat;
    if (! hasHostBeat || hostBeat < 0.0)
    {
        if (playing || stillSounding.load())
        {
            blockBeat = beatPosition;
            beatPosition = blockBeat + (double) n / sampleRate * (double) bpm / 60.0;
        }
        else
        {
            beatPosition = 0.0;
            blockBeat = 0.0;
        }
    }
    else
    {
        beatPosition = hostBeat;
        blockBeat = hostBeat;
    }

    bool anySoloed = false;
    for (const auto& stem : snapshotStems)
        if (stem != nullptr && stem->soloed.load())
            anySoloed = true;

    const float tuning = masterTuningHz.load();
    const int root = keyRoot.load();
    const bool minor = keyMinor.load();
    const bool raw = rawAudioBypass.load();
    bool anySounding = false;

    buffer.setNotClear();
    const float volume = masterVolume.load();
    float maxL = 0.0f, maxR = 0.0f;

    // Render and master chain, in passes of at most the prepared block size over views of the output (a single
    // pass for every block the host announced); the beat position moves on with each pass.
    for (int passStart = 0; passStart < n; passStart += passSize)
    {
        const int passLength = std::min (passSize, n - passStart);
        const bool lastPass = passStart + passLength >= n;
        juce::AudioBuffer<float> pass (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), passStart, passLength);
        if (passStart > 0)
            postFxBus.clear (0, passLength);
        const double passBeat = blockBeat + (double) passStart / sampleRate * (double) bpm / 60.0;

        for (const auto& stem : snapshotStems)
        {
            if (stem == nullptr)
                continue;

            stem->process (pass, postFxBus, passLength, playing, anySoloed, tuning, root, minor, bpm, passBeat, raw);
            if (lastPass)
                anySounding = anySounding || stem->isSounding();
        }

        // Master chain: gain smoothing, DC blocker, soft clipper, meters.
        float* out0 = pass.getWritePointer (0);
        float* out1 = pass.getNumChannels() > 1 ? pass.getWritePointer (1) : nullptr;
        const float* in1 = out1 != nullptr ? out1 : out0;
        const float* fx0 = postFxBus.getReadPointer (0);
        const float* fx1 = postFxBus.getReadPointer (1);

        for (int i = 0; i < passLength; ++i)
        {
            smoothedGain += (volume - smoothedGain) * 0.002f;
            const float l = smoothedGain * (out0[i] + fx0[i]);
            const float r = smoothedGain * (in1[i] + fx1[i]);

            float yl = l - dcState[0] + 0.998f * dcState[1];
            float yr = r - dcState[2] + 0.998f * dcState[3];
            if (std::isfinite (yl) && std::isfinite (yr))
            {
                dcState[0] = l;
                dcState[1] = yl;
                dcState[2] = r;
                dcState[3] = yr;
            }
            else
            {
                // The DC blocker and the gain smoother are recursive: one NaN or infinity kept in them would
                // silence every later block, whatever the stems play. They start again from rest, and this
                // frame is silent. Finite audio never comes here, so sane sessions sound as before.
                restartMasterChain (volume);
                yl = yr = 0.0f;
            }

            const float cl = softClip (yl);
            const float cr = softClip (yr);
            out0[i] = cl;
            if (out1 != nullptr)
                out1[i] = cr;

            maxL = std::max (maxL, std::abs (cl));
            maxR = std::max (maxR, std::abs (cr));
        }
    }

    stillSounding.store (playing || anySounding);

    // A meter that somehow holds a non-finite value starts again from 0 (the block's peaks are finite).
    const float oldL = std::isfinite (peakLeft.load()) ? peakLeft.load() : 0.0f;
    peakLeft.store (maxL > oldL ? maxL : oldL * 0.88f);
    const float oldR = std::isfinite (peakRight.load()) ? peakRight.load() : 0.0f;
    peakRight.store (maxR > oldR ? maxR : oldR * 0.88f);

    feedRecorder (buffer, n);
}

void OstrelAudioProcessor::restartMasterChain (float volume) noexcept
{
    dcState = {};
    smoothedGain = std::isfinite (volume) ? volume : 0.0f;
}
