#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OstrelAudioProcessor;

// The track list at the left of the editor.
//
// STAND-IN: the viewport with its rows container, compact mode and the calls the editor makes (layout, content
// size, scrolling the selection into view) are here; the header, the rows' painting and mouse handling, the
// options menu and file drops arrive with the stem list itself.
class StemListPanel : public juce::Component
{
public:
    explicit StemListPanel (OstrelAudioProcessor&);

    void resized() override;

    // Flips compact mode: the scroll bar shows only in expanded mode; the editor lays itself out again.
    void toggleCompactMode();
    // Scrolls so that the selected row is visible (with 4 px to spare below it).
    void scrollSelectedRowIntoView();
    void refreshRows();
    int getRowHeight() const noexcept { return compact ? compactRowHeight : expandedRowHeight; }

    static constexpr int expandedRowHeight = 46;
    static constexpr int compactRowHeight = 40;

    // The scrolling content: one row per stem.
    class RowsContainer : public juce::Component
    {
    public:
        explicit RowsContainer (StemListPanel& owner);
        // Width: at least the viewport's visible width (160, or 28 in compact mode); height: every row plus 6,
        // at least the viewport's height.
        void updateContentSize();

    private:
        StemListPanel& panel;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowsContainer)
    };

    std::function<void()> onSelectionChanged;
    std::function<void()> onAddAudioRequested;
    std::function<void()> onLayoutChanged;

    OstrelAudioProcessor& processor;
    juce::Viewport viewport;
    RowsContainer rows { *this };
    bool compact = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemListPanel)
};
