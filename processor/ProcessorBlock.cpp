#include "processor/PluginProcessor.h"

#include "engine/FxSimd.h"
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

        // Master chain: gain smoothing, DC blocker, soft clipper, meters. The first two are recursive and run
        // sample by sample, leaving the blocked pair in the post-FX bus (read by then); the clipper and the meters
        // then run four samples at a time.
        float* out0 = pass.getWritePointer (0);
        float* out1 = pass.getNumChannels() > 1 ? pass.getWritePointer (1) : nullptr;
        const float* in1 = out1 != nullptr ? out1 : out0;
        float* blocked0 = postFxBus.getWritePointer (0);
        float* blocked1 = postFxBus.getWritePointer (1);

        for (int i = 0; i < passLength; ++i)
        {
            smoothedGain += (volume - smoothedGain) * 0.002f;
            const float l = smoothedGain * (out0[i] + blocked0[i]);
            const float r = smoothedGain * (in1[i] + blocked1[i]);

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
            blocked0[i] = yl;
            blocked1[i] = yr;
        }

        clipAndMeter (blocked0, out0, passLength, maxL);
        clipAndMeter (blocked1, out1, passLength, maxR);
    }

    stillSounding.store (playing || anySounding);

    // A meter that somehow holds a non-finite value starts again from 0 (the block's peaks are finite).
    const float oldL = std::isfinite (peakLeft.load()) ? peakLeft.load() : 0.0f;
    peakLeft.store (maxL > oldL ? maxL : oldL * 0.88f);
    const float oldR = std::isfinite (peakRight.load()) ? peakRight.load() : 0.0f;
    peakRight.store (maxR > oldR ? maxR : oldR * 0.88f);

    feedRecorder (buffer, n);
}

void OstrelAudioProcessor::clipAndMeter (const float* in, float* out, int numSamples, float& peak) noexcept
{
    // softClip of each sample into `out` (when there is one), and the largest magnitude of the results.
    int i = 0;
#if OSTREL_FX_SSE2
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), signBit = _mm_set1_ps (-0.0f);
    const auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
    __m128 peaks = _mm_setzero_ps();
    for (; i + 4 <= numSamples; i += 4)
    {
        // The same operations as softClip, both of its branches computed and the right one kept.
        const __m128 x = _mm_loadu_ps (in + i);
        const __m128 m = _mm_and_ps (x, magnitudeBits);
        const __m128 t = _mm_div_ps (_mm_sub_ps (m, _mm_set1_ps (0.75f)), _mm_set1_ps (0.23f));
        const __m128 curve = _mm_div_ps (_mm_mul_ps (t, _mm_add_ps (_mm_mul_ps (t, t), _mm_set1_ps (27.0f))),
                                         _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_set1_ps (9.0f), t), t), _mm_set1_ps (27.0f)));
        const __m128 c = select (_mm_cmplt_ps (t, _mm_set1_ps (-3.0f)), _mm_set1_ps (-1.0f),
                                 select (_mm_cmpgt_ps (t, _mm_set1_ps (3.0f)), _mm_set1_ps (1.0f), curve));
        const __m128 y = _mm_add_ps (_mm_set1_ps (0.75f), _mm_mul_ps (_mm_set1_ps (0.23f), c));
        const __m128 signedY = select (_mm_cmpge_ps (x, _mm_setzero_ps()), y, _mm_xor_ps (y, signBit));
        const __m128 clipped = select (_mm_cmple_ps (m, _mm_set1_ps (0.75f)), x, signedY);
        if (out != nullptr)
            _mm_storeu_ps (out + i, clipped);
        const __m128 size = _mm_and_ps (clipped, magnitudeBits);
        peaks = select (_mm_cmplt_ps (peaks, size), size, peaks); // std::max lane by lane
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    for (const float lane : lanes)
        peak = std::max (peak, lane);
#endif
    for (; i < numSamples; ++i)
    {
        const float c = softClip (in[i]);
        if (out != nullptr)
            out[i] = c;
        peak = std::max (peak, std::abs (c));
    }
}

void OstrelAudioProcessor::restartMasterChain (float volume) noexcept
{
    dcState = {};
    smoothedGain = std::isfinite (volume) ? volume : 0.0f;
}
