#include "editor/panels/StemListPanel.h"

#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 scrollThumbColour = 0xff3a3c44;
}

StemListPanel::StemListPanel (OstrelAudioProcessor& p) : processor (p)
{
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (scrollThumbColour));
    addAndMakeVisible (viewport);
}

void StemListPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (compact)
    {
        auto area = juce::Rectangle<int> (9, 13, std::max (w - 18, 0), std::max (h - 26, 0));
        area.removeFromTop (std::min (area.getHeight(), 34));
        area.removeFromBottom (std::min (area.getHeight(), 30));
        viewport.setBounds (area);
    }
    else
    {
        const int inner = std::max (h - 26, 0);
        const int header = std::min (inner, 34);
        viewport.setBounds (13, 13 + header, std::max (w - 26, 0), inner - header);
    }
    rows.updateContentSize();
}

void StemListPanel::toggleCompactMode()
{
    compact = ! compact;
    viewport.setScrollBarsShown (! compact, false);
    if (onLayoutChanged)
        onLayoutChanged();
    rows.updateContentSize();
    rows.repaint();
    repaint();
}

void StemListPanel::scrollSelectedRowIntoView()
{
    const int selected = processor.selectedStemIndex.load();
    if (selected < 0 || selected >= processor.getNumStems())
        return;

    const int rowHeight = getRowHeight();
    const int top = selected * rowHeight;
    const int viewY = viewport.getViewPositionY();
    const int visible = viewport.getViewHeight();
    if (top < viewY)
        viewport.setViewPosition (viewport.getViewPositionX(), top);
    else if (top + rowHeight + 4 > viewY + visible)
        viewport.setViewPosition (viewport.getViewPositionX(), std::max (top + rowHeight + 4 - visible, 0));
}

void StemListPanel::refreshRows()
{
    rows.updateContentSize();
    rows.repaint();
    repaint();
}

StemListPanel::RowsContainer::RowsContainer (StemListPanel& owner) : panel (owner)
{
}

void StemListPanel::RowsContainer::updateContentSize()
{
    const int width = std::max (panel.viewport.getMaximumVisibleWidth(), panel.compact ? 28 : 160);
    const int height = std::max (panel.viewport.getHeight(), panel.processor.getNumStems() * panel.getRowHeight() + 6);
    setSize (width, height);
}
