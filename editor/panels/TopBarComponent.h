#pragma once

#include "editor/theme/CachedLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OstrelAudioProcessor;

namespace ostrel::midiui
{
class OverlaySnapshot;
}

// The strip along the top of the editor: logo, transport (standalone) or SYNC and preview (plug-ins), the save
// button and snapshot strip, tempo pill, 440/432 toggle, RAW, output volume with its meters, the MIDI button, the
// CPU load and the gear. Most controls act on the processor directly; menus and snapshot stepping go to the
// editor through the callbacks. Message thread only; the editor's timer repaints it on every tick.
class TopBarComponent : public juce::Component
{
public:
    // `midiOverlay` is the editor's copy of the MIDI engine's mappings and learn state; it outlives the bar.
    TopBarComponent (OstrelAudioProcessor&, const ostrel::midiui::OverlaySnapshot& midiOverlay);
    ~TopBarComponent() override;

    // Requests handed to the editor; the rectangles are the asking control's area in screen coordinates.
    std::function<void (juce::Rectangle<int>)> onGearMenuRequested;
    std::function<void (juce::Rectangle<int>)> onSaveMenuRequested;
    std::function<void (juce::Rectangle<int>)> onSessionMenuRequested;
    std::function<void()> onPreviousSnapshot;
    std::function<void()> onNextSnapshot;
    std::function<void (juce::Rectangle<int>)> onMidiMenuRequested;
    std::function<void (juce::Rectangle<int>)> onTempoMenuRequested;
    std::function<void()> onMidiMapModeChanged; // after map mode toggled here, or a learn action started here
    std::function<void()> onRawBypassChanged;

    OstrelAudioProcessor& processor;
    const ostrel::midiui::OverlaySnapshot& midiOverlay;

    juce::Point<float> hoverPosition { -100.0f, -100.0f }; // (-100, -100) while the mouse is outside
    bool gearHovered = false;
    bool volumeDragging = false;
    bool tempoPressed = false;   // the pill was pressed with the left button
    bool tempoDragMoved = false; // the gesture moved more than 2.5 px vertically (for good)
    float tempoDragStartY = 0.0f;
    float tempoDragStartBpm = 120.0f;

    // Kept by the editor's timer.
    bool sessionDirty = false;  // the processor's isDirty(), polled every 12th tick
    int saveFlash = 0;          // save confirmation ticks, counted down per tick
    int lastMidiActivity = 0;   // last seen midiActivityCounter
    int midiPulse = 0;          // MIDI activity pulse ticks

    // Where every control sits for the bar's current size, wrapper and recording state.
    struct Layout
    {
        juce::Rectangle<float> play, pause, stop, record, recordTime; // standalone
        juce::Rectangle<float> sync, previewPlay;                      // plug-ins
        juce::Rectangle<float> save, saveZone, strip, tempoPill, tuning, raw, outLabel;
        juce::Rectangle<float> volume, volumeZone, volumeHoverZone, meterLeft, meterRight;
        juce::Rectangle<float> midi, midiArrow, midiArrowZone, midiLabel, cpu, gear, gearZone;
    };
    Layout getLayout() const;

    // The snapshot strip: between the transport group and the tempo pill, 138..256 wide, never left of the
    // transport group.
    juce::Rectangle<float> getCentreStripBounds() const;

    // The master volume for a mouse x over the slider (0..1.2).
    void updateMasterVolume (float x);

    // Texts of the tempo pill ("120 BPM", "120.1 BPM": a decimal only 0.08 BPM or more from a whole number) and
    // of the MIDI button ("MIDI" for omni, "M:3" for channel 3).
    static juce::String formatTempo (float bpm);
    static juce::String formatMidiLabel (int channelFilter);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    // A control that map mode turns into a MIDI-learn target.
    struct LearnableControl
    {
        int kind = 0;
        const char* label = "";
        juce::Rectangle<float> bounds; // where its overlay goes and what the learn click reports
        juce::Rectangle<float> hitZone;
        float corner = 12.0f;
    };
    // In the order their overlays are drawn.
    juce::Array<LearnableControl> getLearnableControls (const Layout&) const;

    bool isRecording() const;
    // The strip takes a point only where the tempo pill, drawn over it on narrow bars, does not.
    bool stripContains (const Layout&, juce::Point<float>) const;
    void pressInNormalMode (const juce::MouseEvent&, const Layout&);
    void pressInMapMode (const juce::MouseEvent&, const Layout&);
    void dragTempo (const juce::MouseEvent&);

    void paintTransport (juce::Graphics&, const Layout&);
    void paintPluginControls (juce::Graphics&, const Layout&);
    void paintHairlines (juce::Graphics&, const Layout&);
    void paintSaveButton (juce::Graphics&, const Layout&);
    void paintSnapshotStrip (juce::Graphics&, const Layout&);
    void paintTempoPill (juce::Graphics&, const Layout&);
    void paintTuningAndRaw (juce::Graphics&, const Layout&);
    void paintOutput (juce::Graphics&, const Layout&);
    void paintMidiButton (juce::Graphics&, const Layout&);
    void paintCpuAndGear (juce::Graphics&, const Layout&);
    void paintMidiOverlays (juce::Graphics&, const Layout&);

    // Background, noise, the two edge lines and the logo, rendered once per size and pixel scale.
    const juce::Image& getStaticLayer (float pixelScale);
    ostrel::theme::CachedLayer staticLayer;

    // The tempo drag sends a value only when it changed since the gesture's last one: each call rebuilds the
    // session's canonical text.
    bool tempoValueSent = false;
    float lastSentBpm = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};
