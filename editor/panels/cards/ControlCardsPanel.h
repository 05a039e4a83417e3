#pragma once

#include "engine/StemTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class OstrelAudioProcessor;

namespace ostrel
{
class StemSlot;
struct RackModuleEntry;
namespace midiui
{
    class OverlaySnapshot;
}

// Item ids of the two copy menus that name a track. The first 200 tracks get the ids of their range (200 + i,
// 400 + i, 100 + i); later tracks get ids far above every range, so an id never stands for a second action or
// another track however many tracks there are.
namespace CopyMenuIds
{
    constexpr int copyAll = 1, pasteAll = 2, applyToAll = 3;
    constexpr int expandAll = 60, collapseAll = 61, restoreOrder = 62;
    constexpr int copyModule = 1, pasteModule = 2, applyModuleToAll = 3;

    // "copyTrack": "Send Current Track's Modules To" and "Copy Modules From Another Track"; "copyMod_":
    // "Apply ... To Track". -1 for a track below 0 or beyond the ids' reach.
    int sendTo (int track) noexcept;
    int copyFrom (int track) noexcept;
    int applyTo (int track) noexcept;
    // The track an id of that item stands for, or -1 when it is no such id.
    int sendToTrack (int id) noexcept;
    int copyFromTrack (int id) noexcept;
    int applyToTrack (int id) noexcept;
} // namespace CopyMenuIds
} // namespace ostrel

// The module rack of the selected stem, right of the track list: one card per entry of the stem's module order,
// in a masonry grid of two or three columns inside a vertically scrolling viewport. The panel also owns the two
// copy menus of the rack: the whole-rack menu "copyTrack" (opened from the waveform's COPY TRK button through the
// editor) and the single-module menu "copyMod_" + type (opened from a card). The stem is fetched afresh from the
// processor for every paint and event. Message thread only.
class ControlCardsPanel : public juce::Component
{
public:
    class RackModuleCard;

    // The overlay snapshot belongs to the editor and outlives the panel.
    ControlCardsPanel (OstrelAudioProcessor&, const ostrel::midiui::OverlaySnapshot&);
    ~ControlCardsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void repaintCards();
    // The whole-rack copy menu anchored at a screen rectangle (nothing without a selected stem).
    void openCopyTrackMenu (juce::Rectangle<int> screenArea);
    // The single-module copy menu of a module type anchored at a screen rectangle (nothing without a selected stem).
    void openSingleModuleCopyMenu (ostrel::RackModuleType type, juce::Rectangle<int> screenArea);

    // Calls onParameterChanged when it is set.
    void notifyParameterChanged();

    // The viewport's content: the cards of the selected stem.
    class RackCanvas : public juce::Component
    {
    public:
        static constexpr int minimumWidth = 320;
        static constexpr int threeColumnWidth = 950;
        static constexpr int gap = 6;

        explicit RackCanvas (ControlCardsPanel& owner);
        ~RackCanvas() override;

        // One card per module order entry of the selected stem; existing cards stay while the types match.
        void rebuildCards();
        // The masonry layout for an available width: each card into the shortest column, ties to the left.
        void updateLayout (int availableWidth);
        void repaintCards();
        // Swaps module order entry `index` with its neighbour `index + delta` (delta -1 or +1).
        void moveModule (int index, int delta);

        // The height of a card showing the entry (collapsed or by type) on the stem.
        static int getCardHeight (const ostrel::StemSlot& stem, const ostrel::RackModuleEntry& entry);

        std::vector<std::unique_ptr<RackModuleCard>> cards;

    private:
        ControlCardsPanel& panel;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackCanvas)
    };

    // Called after any value edit made through the panel or its cards; may be empty.
    std::function<void()> onParameterChanged;

    OstrelAudioProcessor& processor;
    const ostrel::midiui::OverlaySnapshot& midiOverlay;
    juce::Viewport viewport;
    RackCanvas canvas { *this };

private:
    std::shared_ptr<ostrel::StemSlot> getSelectedStem() const;
    void applyCopyTrackResult (int result, int track);
    void applySingleModuleCopyResult (int result, int track, ostrel::RackModuleType type);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlCardsPanel)
};
