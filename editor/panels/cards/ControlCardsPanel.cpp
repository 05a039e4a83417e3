/*
 * Hosts the scrolling canvas of cards and turns picks from the two copy menus into processor
 * calls. Opening a menu fixes the stem index of that moment; the menu's callback passes the picked
 * id and that index to an apply method, which runs the processor operation and then refreshes the
 * cards where the stem on show may have changed. Items that name a track carry ids made by
 * encodeTrack and read back by decodeTrack, so one integer result holds both the action and the
 * track. Value edits are announced through notifyParameterChanged, while changes of fold state or
 * order are not.
 */
#include "editor/panels/cards/ControlCardsPanel.h"

#include "editor/panels/cards/RackModuleCard.h"
#include "editor/theme/Palette.h"
#include "editor/theme/PopupMenus.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

using namespace ostrel;

namespace
{
constexpr juce::uint32 scrollThumbColour = 0xff3a3c44;
constexpr juce::uint32 outlineColour = 0xff23242b;
constexpr float panelCorner = 15.0f;
constexpr float outlineWidth = 0.9f;
// Child components paint over their parent, so without this inset the cards would cover the
// outline and the rounded corners drawn in paint().
constexpr int viewportInset = 6;

// Ids of the track items: the first tracks keep the ids 200 + i, 400 + i and 100 + i; later tracks get a far range
// each, so no range reaches another and a chosen id always names the track it was made for.
constexpr int tracksPerRange = 200;
// Exclusive upper bound of the tracks that get an id, and also the spacing of the far bases. Far
// send ids run from 100200 to 199999 and far copy ids from 200200 to 299999, so raising this value
// alone would make them overlap.
constexpr int farTracks = 100000;
constexpr int sendToBase = 200, copyFromBase = 400, applyToBase = 100;
// Apply ids may equal send ids, near (100 to 299 against 200 to 399) as well as far. That works
// because the two kinds appear in different menus and each menu's result goes only to its own
// decoders.
constexpr int farSendToBase = 100000, farCopyFromBase = 200000, farApplyToBase = 100000;

// With the send bases, track 5 gives 205, track 199 gives 399 and track 200 gives 100200. Far ids
// add the whole track number, so the first 200 values above a far base are not used.
int encodeTrack (int track, int base, int farBase) noexcept
{
    // The menu callbacks drop results of 0 and below, so -1 cannot come back as a choice.
    if (track < 0 || track >= farTracks)
        return -1;
    return track < tracksPerRange ? base + track : farBase + track;
}

// Inverse of encodeTrack when given the same pair of bases. With the send bases 399 gives 199 and
// 100200 gives 200, while 400 gives -1 because it is the first id of the copy range.
int decodeTrack (int id, int base, int farBase) noexcept
{
    if (id >= base && id < base + tracksPerRange)
        return id - base;
    // The lower bound leaves out the values that encodeTrack does not produce. Without it 100000
    // would also decode to track 0, which already has the id 200.
    if (id >= farBase + tracksPerRange && id < farBase + farTracks)
        return id - farBase;
    return -1;
}
} // namespace

namespace ostrel::CopyMenuIds
{
int sendTo (int track) noexcept { return encodeTrack (track, sendToBase, farSendToBase); }
int copyFrom (int track) noexcept { return encodeTrack (track, copyFromBase, farCopyFromBase); }
int applyTo (int track) noexcept { return encodeTrack (track, applyToBase, farApplyToBase); }
int sendToTrack (int id) noexcept { return decodeTrack (id, sendToBase, farSendToBase); }
int copyFromTrack (int id) noexcept { return decodeTrack (id, copyFromBase, farCopyFromBase); }
int applyToTrack (int id) noexcept { return decodeTrack (id, applyToBase, farApplyToBase); }
} // namespace ostrel::CopyMenuIds

//==============================================================================
ControlCardsPanel::ControlCardsPanel (OstrelAudioProcessor& p, const midiui::OverlaySnapshot& overlay)
    : processor (p), midiOverlay (overlay)
{
    // The false leaves ownership with the panel: the canvas is a member, and a viewport that
    // deleted it would destroy it a second time.
    viewport.setViewedComponent (&canvas, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (scrollThumbColour));
    addAndMakeVisible (viewport);
    // Builds the first set of cards. The viewport has no size yet, so resized() must lay them out
    // again with the real width.
    canvas.rebuildCards();
    repaint();
}

ControlCardsPanel::~ControlCardsPanel() = default;

// The shared pointer keeps the stem alive while the caller works on it, even if the processor lets
// go of it meanwhile. Callers must handle null.
std::shared_ptr<StemSlot> ControlCardsPanel::getSelectedStem() const
{
    return processor.getStem (processor.selectedStemIndex.load());
}

void ControlCardsPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme::rackBackground);
    g.fillRoundedRectangle (bounds, panelCorner);
    g.setColour (juce::Colour (outlineColour));
    // A stroke is centred on its path, so the rectangle moves half a pixel inward to keep the
    // whole line inside the bounds. The limits at 0 prevent a negative size when the panel is less
    // than a pixel wide or high.
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (bounds.getWidth() - 1.0f, 0.0f),
                            std::max (bounds.getHeight() - 1.0f, 0.0f), panelCorner, outlineWidth);
}

void ControlCardsPanel::resized()
{
    auto inner = getLocalBounds().reduced (viewportInset);
    viewport.setBounds (inner.withWidth (std::max (inner.getWidth(), 0)).withHeight (std::max (inner.getHeight(), 0)));
    // Must follow setBounds, because the visible width is derived from the viewport's new size.
    canvas.updateLayout (viewport.getMaximumVisibleWidth());
}

void ControlCardsPanel::repaintCards()
{
    canvas.repaintCards();
}

void ControlCardsPanel::notifyParameterChanged()
{
    if (onParameterChanged)
        onParameterChanged();
}

//==============================================================================
// The whole-rack menu

void ControlCardsPanel::openCopyTrackMenu (juce::Rectangle<int> screenArea)
{
    // The callback keeps this index, so the action applies to the stem the menu was opened for
    // even if the selection changes while it is open.
    const int s = processor.selectedStemIndex.load();
    const auto stem = processor.getStem (s);
    if (stem == nullptr)
        return;

    const auto name = stem->getDisplayName();
    const bool hasRack = processor.rackClipboard.isValid();
    // With a rack copied from a track called Bass the paste item ends in " (from Bass)"; without a
    // valid clipboard the suffix is empty and the item is disabled.
    const auto source = hasRack ? " (from " + processor.rackClipboardSourceName + ")" : juce::String();
    const int numStems = processor.getNumStems();

    juce::PopupMenu menu;
    menu.addSectionHeader ("All Modules: " + name);
    menu.addItem (CopyMenuIds::copyAll, "Copy All Modules from " + name);
    menu.addItem (CopyMenuIds::pasteAll, "Paste All Modules onto " + name + source, hasRack);
    if (numStems > 1)
    {
        menu.addSeparator();
        menu.addItem (CopyMenuIds::applyToAll, "Apply " + name + "'s Modules to ALL Tracks");
        juce::PopupMenu sendTo, copyFrom;
        for (int i = 0; i < numStems; ++i)
        {
            if (i == s)
                continue;
            // A track without a stem gets no item. The ids are made from the track index i and not
            // from the item's position, so skipped tracks do not shift the others.
            if (const auto other = processor.getStem (i))
            {
                sendTo.addItem (CopyMenuIds::sendTo (i), other->getDisplayName());
                copyFrom.addItem (CopyMenuIds::copyFrom (i), other->getDisplayName());
            }
        }
        menu.addSubMenu ("Send Current Track's Modules To", sendTo);
        menu.addSubMenu ("Copy Modules From Another Track", copyFrom);
    }
    menu.addSeparator();
    menu.addItem (CopyMenuIds::expandAll, "Expand All Modules");
    menu.addItem (CopyMenuIds::collapseAll, "Collapse All Modules");
    menu.addItem (CopyMenuIds::restoreOrder, "Restore Default Module Order");

    // The panel may be gone when the result arrives, hence the SafePointer. A result of 0 means
    // that the menu was dismissed.
    theme::showOstrelPopupMenu (menu, this, screenArea, "copyTrack",
                                [safe = SafePointer<ControlCardsPanel> (this), s] (int result)
                                {
                                    if (safe != nullptr && result > 0)
                                        safe->applyCopyTrackResult (result, s);
                                });
}

// The fixed ids return from inside the switch, so the track decoders see only what is left. The
// argument s is the stem the menu was opened for, whereas refreshCards rebuilds for whichever stem
// is selected now.
void ControlCardsPanel::applyCopyTrackResult (int result, int s)
{
    const auto refreshCards = [this]
    {
        canvas.rebuildCards();
        repaint();
    };

    switch (result)
    {
        case CopyMenuIds::copyAll:
            processor.copyTrackRackToClipboard (s);
            notifyParameterChanged();
            repaint();
            return;
        case CopyMenuIds::pasteAll:
            processor.pasteTrackRackFromClipboard (s);
            refreshCards();
            notifyParameterChanged();
            return;
        case CopyMenuIds::applyToAll:
            processor.applyTrackRackToAllStems (s);
            notifyParameterChanged();
            return;
        // Both ids share the loop: the comparison stores true for collapseAll and false for
        // expandAll. Folding is not a value edit, so onParameterChanged is not called.
        case CopyMenuIds::expandAll:
        case CopyMenuIds::collapseAll:
            if (const auto stem = processor.getStem (s))
                for (auto& entry : stem->moduleOrder)
                    entry.collapsed = result == CopyMenuIds::collapseAll;
            refreshCards();
            return;
        case CopyMenuIds::restoreOrder:
            // The order only: StemSlot::resetRackLayout would also reset the FX slots.
            if (const auto stem = processor.getStem (s))
                stem->moduleOrder = getDefaultModuleOrder();
            // The entries were replaced whole, so the fold states are now those of the default
            // order too. If the types no longer match the cards position by position, this creates
            // new cards.
            refreshCards();
            return;
        default:
            break;
    }

    // The decoders can be tried in turn because send and copy ids do not overlap: 203 sends to
    // track 3 and 403 copies from track 3. The tests are >= 0 since track 0 is a valid answer.
    if (const int to = CopyMenuIds::sendToTrack (result); to >= 0)
    {
        // The shown track is unchanged: nothing to refresh.
        processor.copyTrackRackToStem (s, to);
    }
    else if (const int from = CopyMenuIds::copyFromTrack (result); from >= 0)
    {
        // The same call as above with the arguments swapped: the menu's own stem is now the
        // destination, so its cards must be refreshed.
        processor.copyTrackRackToStem (from, s);
        refreshCards();
        notifyParameterChanged();
    }
}

//==============================================================================
// The single-module menu

void ControlCardsPanel::openSingleModuleCopyMenu (RackModuleType type, juce::Rectangle<int> screenArea)
{
    const int s = processor.selectedStemIndex.load();
    if (processor.getStem (s) == nullptr)
        return;

    const juce::String title (getModuleTypeName (type));
    const int numStems = processor.getNumStems();

    juce::PopupMenu menu;
    menu.addSectionHeader (title + " Settings");
    // The module ids 1 to 3 are the same numbers as in the whole-rack menu. They stay apart
    // because each menu has its own callback, so a result must not be passed to the other apply
    // method.
    menu.addItem (CopyMenuIds::copyModule, "Copy " + title + " Settings");
    menu.addItem (CopyMenuIds::pasteModule, "Paste " + title + " Settings", processor.clipboardHasModule (type));
    if (numStems > 1)
    {
        menu.addSeparator();
        menu.addItem (CopyMenuIds::applyModuleToAll, "Apply " + title + " to ALL Tracks");
        juce::PopupMenu applyTo;
        for (int i = 0; i < numStems; ++i)
            if (i != s)
                if (const auto other = processor.getStem (i))
                    applyTo.addItem (CopyMenuIds::applyTo (i), other->getDisplayName());
        menu.addSubMenu ("Apply " + title + " To Track", applyTo);
    }

    theme::showOstrelPopupMenu (menu, this, screenArea, "copyMod_" + juce::String ((int) type),
                                [safe = SafePointer<ControlCardsPanel> (this), s, type] (int result)
                                {
                                    if (safe != nullptr && result > 0)
                                        safe->applySingleModuleCopyResult (result, s, type);
                                });
}

void ControlCardsPanel::applySingleModuleCopyResult (int result, int s, RackModuleType type)
{
    switch (result)
    {
        case CopyMenuIds::copyModule:
            processor.copyModuleToClipboard (s, type);
            repaintCards(); // the copy buttons light up
            return;
        case CopyMenuIds::pasteModule:
            // The call takes no module type, so the pasted type does not come from the clicked
            // card. The item was enabled only if the clipboard held this card's type when the menu
            // opened.
            processor.pasteModuleFromClipboard (s);
            canvas.rebuildCards();
            repaint();
            notifyParameterChanged();
            return;
        case CopyMenuIds::applyModuleToAll:
            processor.applyModuleToAllStems (s, type);
            notifyParameterChanged();
            return;
        default:
            break;
    }

    // The shown track is unchanged: nothing to refresh.
    if (const int to = CopyMenuIds::applyToTrack (result); to >= 0)
        processor.copyModuleToStem (s, to, type);
}
