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
#include <functional>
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

    // Asks for a snapshot file and saves the session to it; onDone (may be empty) learns whether it was saved.
    // Cancelling reports false. The standalone quit flow uses it too.
    void promptSaveAs (std::function<void (bool saved)> onDone);

    // A file dialog the editor opens: what the chooser is made with and how it is launched.
    struct FileDialog
    {
        juce::String title;
        juce::File initialFileOrDirectory;
        juce::String patterns;
        int flags = 0; // juce::FileBrowserComponent flags
    };
    // Receives the chosen files (none when the dialog was cancelled).
    using FileDialogDone = std::function<void (const juce::Array<juce::File>& chosen)>;
    // Shows a dialog into the editor's chooser slot (replacing, and so closing, the one there).
    using FileDialogLauncher = std::function<void (std::unique_ptr<juce::FileChooser>& chooser, const FileDialog&,
                                                   FileDialogDone)>;
    // Empty in the product; tests set it to answer dialogs themselves or to use JUCE's own dialog window.
    static FileDialogLauncher& fileDialogLauncher();
    // The product's way: a new chooser in the slot, launched asynchronously with the native dialog or JUCE's own.
    static void launchFileChooser (std::unique_ptr<juce::FileChooser>& chooser, const FileDialog&, bool nativeDialog,
                                   FileDialogDone);

    // Empty in the product; tests set it to see each header menu's result callback as the menu is shown, so they
    // can answer it by id as the menu would.
    using HeaderMenuObserver = std::function<void (const juce::String& menuId, const std::function<void (int)>& onResult)>;
    static HeaderMenuObserver& headerMenuTestObserver();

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
    void wireTopBarCallbacks();

    // The five header menus, each shown for the screen area of the control that asked for it.
    void openTempoDropdownMenu (juce::Rectangle<int> area);
    void openMidiDropdownMenu (juce::Rectangle<int> area);
    void openSaveDropdownMenu (juce::Rectangle<int> area);
    void openSessionSnapshotMenu (juce::Rectangle<int> area);
    void openSettingsGearMenu (juce::Rectangle<int> area);
    using MenuResultHandler = std::function<void (OstrelAudioProcessorEditor&, int result)>;
    void showHeaderMenu (const juce::PopupMenu&, juce::Rectangle<int> area, const juce::String& menuId,
                         MenuResultHandler);
    // Reveals a local folder in the system's file browser.
    static void revealFolder (const juce::File& folder);

    // File flows.
    void saveCurrentSnapshot (std::function<void (bool saved)> onDone);
    void confirmDiscardOrSaveThenRun (std::function<void()> action);
    // Replaces the session through `load` once unsaved changes are dealt with; refreshes when it succeeded.
    void replaceSession (std::function<bool (OstrelAudioProcessor&)> load);
    // Asks about unsaved changes, then for the snapshot file to load.
    void askThenLoadSnapshotFile();
    void loadPresetFromFile();
    void openAddAudioDialog();
    void launchFileDialog (const FileDialog&, FileDialogDone);
    // Saves to the chosen file (the processor adds ".ostrel"), shows the confirmation and reports to onDone.
    void saveToChosenFile (const juce::File& chosen, std::function<void (bool saved)> onDone);
    void showSaveConfirmation();
    // The layout's last step: prompts cover the editor, call-out boxes stay 6 px inside it.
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
