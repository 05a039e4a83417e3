#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OstrelAudioProcessor;

namespace ostrel
{
class StemSlot;
namespace midiui
{
    class OverlaySnapshot;
}
} // namespace ostrel

// The track list at the left of the editor: a header (title, "SOLO x" while a stem is soloed, "+ ADD", the
// collapse toggle) over a scrolling list with one row per stem. Rows select, mute, solo, reorder by dragging and
// open the track options menu; in map mode their controls are MIDI-learn targets. Compact mode narrows the panel
// to numbered rows. Audio files dropped on the panel become new stems. Message thread only.
class StemListPanel : public juce::Component,
                      public juce::FileDragAndDropTarget
{
public:
    // The overlay snapshot is the editor's; it outlives the panel.
    StemListPanel (OstrelAudioProcessor&, const ostrel::midiui::OverlaySnapshot&);
    ~StemListPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Content size, then the rows and the panel repaint.
    void refreshRows();
    // Flips compact mode: the scroll bar shows only in expanded mode; the editor lays itself out again.
    void toggleCompactMode();
    // Scrolls so that the selected row is visible (with 4 px to spare below it).
    void scrollSelectedRowIntoView();
    bool hasSoloedStem() const;

    int getRowHeight() const noexcept { return compact ? compactRowHeight : expandedRowHeight; }

    static constexpr int expandedRowHeight = 46;
    static constexpr int compactRowHeight = 40;

    // Header controls in panel coordinates, for the current size and mode ("SOLO x" is empty in compact mode).
    juce::Rectangle<float> getToggleBounds() const;
    juce::Rectangle<float> getAddBounds() const;
    juce::Rectangle<float> getSoloClearBounds() const;

    // The scrolling content: one row per stem. Rows keep no stem pointers; every paint and event fetches the stems
    // afresh from the processor.
    class RowsContainer : public juce::Component
    {
    public:
        class TrackRenamePopover;

        explicit RowsContainer (StemListPanel& owner);
        ~RowsContainer() override;

        // Width: at least the viewport's visible width (160, or 28 in compact mode); height: every row plus 6,
        // at least the viewport's height.
        void updateContentSize();

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

        // The track options menu of a row, anchored at a screen rectangle. Its result acts on the stem the row
        // showed when the menu opened, at whatever row that stem has by then, and on nothing once it is gone.
        void openTrackOptionsMenu (int row, juce::Rectangle<int> screenArea);
        // The rename call-out for a row's stem.
        void openRenamePopoverForRow (int row);
        // The "Replace Track Audio File" chooser for a row's stem; the chosen file replaces that stem wherever it
        // is in the list when the chooser answers, and nothing once it left the list.
        void promptReplaceAudioForRow (int row);
        void drawReorderIndicator (juce::Graphics&, int rowCount, int rowHeight, int width);

        int hoverRow = -1;
        bool hoverOnOptions = false; // expanded mode, rightmost 25 px
        int dragSourceRow = -1;      // row pressed for a possible reorder
        int dropTargetRow = -1;      // insertion index 0..n while reordering
        bool dragging = false;
        juce::Point<float> pressPosition;

        static constexpr int optionsColumnWidth = 25;
        static constexpr float reorderThreshold = 5.0f;
        static constexpr int autoscrollMargin = 18;
        static constexpr int autoscrollStep = 10;

    private:
        using StemList = std::vector<std::shared_ptr<ostrel::StemSlot>>;

        // Everything the cached layer of the visible rows depends on. The layer holds all of the rows but what
        // moves by itself (activity dots, map-mode overlays), so the repaints of every tick while sound plays
        // blit it and draw only those.
        struct LayerKey
        {
            juce::Rectangle<int> area; // the visible part of the rows
            float scale = 0.0f;
            int width = 0;
            bool compact = false, mapMode = false;
            int selected = -1, hoverRow = -1;
            bool hoverOnOptions = false, dragging = false;
            int dragSourceRow = -1, dropTargetRow = -1;
            std::uint64_t faceGeneration = 0;
            juce::Point<int> origin;        // of the rows in the panel
            bool overlaysInLayer = false;   // map mode without a pulsing (armed) overlay
            std::uint64_t overlayCopies = 0; // of the MIDI overlay snapshot: moves when mappings or learn state changed
            StemList stems;
            std::vector<juce::String> names;
            std::vector<int> flags; // muted, soloed

            bool operator== (const LayerKey&) const = default;
        };

        void fillLayerKey (LayerKey&, const StemList&, int selected, bool mapMode, juce::Rectangle<int> area, float scale);
        // The panel's face where it lies under the rows.
        void paintBackground (juce::Graphics&, float scale, bool soloed);
        // The rows without what moves by itself; then the activity dots (one display frame copy per row) and the
        // overlays that pulse.
        void paintStatic (juce::Graphics&, const StemList&, int selected, bool mapMode);
        void paintLive (juce::Graphics&, const StemList&, int selected, bool mapMode);
        // Map-mode overlays change only with the mappings and the learn state, except the armed one, which pulses;
        // compact rows draw theirs over the activity dot, so those stay live too.
        bool overlaysAreStatic (bool mapMode) const;
        void paintOverlays (juce::Graphics&, const StemList&, int selected);
        void paintExpanded (juce::Graphics&, const StemList&, int selected, bool mapMode);
        void paintCompact (juce::Graphics&, const StemList&, int selected);
        void handleMapModeDown (const juce::MouseEvent&, int row, const ostrel::StemSlot&);
        void selectRow (int row, juce::Point<float> position);
        // The current row of a stem the user acted on earlier, or -1 once it left the list.
        int currentRowOf (const std::shared_ptr<ostrel::StemSlot>&) const;
        void autoscrollFor (int yInViewport);

        StemListPanel& panel;
        juce::Image layer;
        LayerKey layerKey, nextLayerKey;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowsContainer)
    };

    std::function<void()> onSelectionChanged;
    std::function<void()> onAddAudioRequested;
    std::function<void()> onLayoutChanged;

    OstrelAudioProcessor& processor;
    const ostrel::midiui::OverlaySnapshot& midiOverlay;
    juce::Viewport viewport;
    RowsContainer rows { *this };
    std::unique_ptr<juce::FileChooser> replaceChooser; // the running replace prompt; a new one ends it
    bool compact = false;
    bool addHovered = false;
    bool toggleHovered = false;
    bool fileDragActive = false;

private:
    // The stems in list order, copied under the processor's stem lock once (a paint takes the lock once).
    std::vector<std::shared_ptr<ostrel::StemSlot>> copyStems() const;
    // The panel's face (raised panel, header, well) at a pixel scale, rendered again only when something it shows
    // changed; faceGeneration counts the renderings. The rows draw the part of it under themselves, so that they
    // are opaque and a repaint of the whole panel touches each pixel once.
    const juce::Image& getFaceImage (float pixelScale, bool soloed);
    std::uint64_t faceGeneration = 0;

    static bool anySoloed (const std::vector<std::shared_ptr<ostrel::StemSlot>>&);

    struct LayerKey
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        bool compact = false, fileDragActive = false, addHovered = false, toggleHovered = false, soloed = false;

        bool operator== (const LayerKey&) const = default;
    };
    void paintLayer (juce::Graphics&, bool soloed);
    void paintHeaderControls (juce::Graphics&, bool soloed);

    juce::Image layer;
    LayerKey layerKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemListPanel)
};
