#pragma once

#include "editor/panels/MidiLearn.h"
#include "editor/panels/StemListPanel.h"
#include "editor/panels/TopBarComponent.h"
#include "editor/panels/WaveformCanvas.h"
#include "editor/panels/cards/ControlCardsPanel.h"
#include "editor/theme/CachedLayer.h"
#include "editor/theme/OstrelLookAndFeel.h"
#include "editor/theme/WarningModal.h"
#include "update/UpdateModalOverlay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

class OstrelAudioProcessor;

// The processor's editor: the product's one window. It owns the look-and-feel and every panel, wires the panels
// to the processor and to each other, lays them out, paints the window background, answers the keyboard
// shortcuts and polls the processor 45 times a second for changes made elsewhere (audio thread, MIDI, host).
// Message thread only.
class OstrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Timer
{
public:
    explicit OstrelAudioProcessorEditor (OstrelAudioProcessor&);
    ~OstrelAudioProcessorEditor() override;

    // Brings every panel up to date after a change the editor did not make through a panel.
    void refreshAllPanels();

    // Gear menu results 20 ("Install Update" / "Downloading Update") and 24 ("Check for Updates..."): the update
    // overlay shows the download or the known release, or checks now.
    void showUpdateStatus() { updateOverlay.showUpdateStatus(); }
    void openUpdateCheck() { updateOverlay.openAndCheck(); }

    // What the panels' MIDI overlays show; refreshed in the timer's mapping-counter step.
    const ostrel::midiui::OverlaySnapshot& getMidiOverlay() const noexcept { return midiOverlay; }

    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 720;
    static constexpr int maximumWidth = 1920;
    static constexpr int maximumHeight = 1440;
    static constexpr int initialWidth = 1160;
    static constexpr int initialHeight = 860;
    static constexpr int timerHz = 45;

private:
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    void wirePanelCallbacks();
    // Step 7 of the layout: prompts cover the editor, call-out boxes stay 6 px inside it.
    void keepOverlaysInside();
    void pollDirtyState();
    void repaintStemListAndRows();
    // The gradient, noise and border, rendered once per size and pixel scale.
    const juce::Image& getBackground (float pixelScale);

    OstrelAudioProcessor& processor;
    ostrel::theme::OstrelLookAndFeel lookAndFeel;
    // Before the panels, which hold it by reference.
    ostrel::midiui::OverlaySnapshot midiOverlay;
    TopBarComponent topBar;
    WaveformCanvas waveform;
    StemListPanel stemList;
    ControlCardsPanel controlCards;
    ostrel::UpdateModalOverlay updateOverlay; // hidden until the gear menu opens it; lies over the panels
    std::unique_ptr<juce::FileChooser> fileChooser;
    ostrel::theme::ScopedWarningModal warningModal;
    std::uint64_t lastStemsGeneration = 0;
    std::uint64_t lastMappingChangeCounter = 0; // 0, so the first tick repaints the MIDI overlays
    std::uint64_t lastParamsGeneration = 0;
    std::int64_t lastUpdateChangeCounter = 0;
    int timerTicks = 0;                         // ticks since the dirty state was last polled, 0..11

    ostrel::theme::CachedLayer background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessorEditor)
};
