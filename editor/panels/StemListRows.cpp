/*
 * Draws the rows of the stem list and turns mouse input on them into selection, mute, solo,
 * reordering, MIDI-learn clicks and menu actions. A paint copies the stems once, blits a cached
 * layer that is rendered again when its key differs, then draws the activity dots and any pulsing
 * overlays on top. A press resolves its row to a stem and may arm a drag, mouseDrag turns movement
 * into an insertion index, and mouseUp performs the move. Menu, rename and file prompts answer
 * later, so they hold the stem itself and a SafePointer to the rows.
 */
#include "editor/panels/StemListPanel.h"

#include "editor/panels/AudioFileDrops.h"
#include "editor/panels/MidiLearn.h"
#include "editor/panels/ScreenArea.h"
#include "editor/panels/popovers/TrackRenamePopover.h"
#include "editor/theme/CallOut.h"
#include "editor/theme/Painters.h"
#include "editor/theme/PopupMenus.h"
#include "engine/StemSlot.h"
#include "processor/PluginProcessor.h"
#include "update/DesktopOpener.h"

#include <algorithm>
#include <cmath>

namespace
{
using Rows = StemListPanel::RowsContainer;

namespace expanded
{
    // A 43 px plate starting 2 px into the 46 px row ends at 45, which leaves the last pixel line
    // of the row free. centreOffset is half the plate height, and the buttons, dot and overview
    // are all placed around that centre line.
    constexpr float plateHeight = 43.0f;
    constexpr float plateCorner = 7.0f;
    constexpr float centreOffset = 21.5f;
    constexpr float muteRight = 28.0f;       // mute column: x <= 28
    constexpr float soloRight = 49.0f;       // solo column: 28 < x <= 49
    constexpr float mapMuteRight = 28.5f;    // map mode: mute column up to 28.5
    constexpr int mapSelectWidth = 40;       // map mode: "SEL" column, the rightmost 40 px
    // 48 lines at this step spread over 50 px (48 x 1.0416666). With a reserve of 62 they start
    // near w - 60 and end near w - 10; with 78 they end near w - 26, clear of the options button
    // at w - 23.
    constexpr float overviewStep = 1.0416666f;
    constexpr float nameLeft = 62.0f;
    constexpr float hoveredReserve = 78.0f;  // right of the name: overview and options button
    constexpr float reserve = 62.0f;         // right of the name: overview
} // namespace expanded

namespace compactRow
{
    constexpr float plateHeight = 36.0f;
    constexpr float plateCorner = 6.0f;
    constexpr float numberHeight = 27.0f;
} // namespace compactRow

constexpr juce::uint32 selectedTop = 0xff25262c;
constexpr juce::uint32 selectedBottom = 0xff1c1d22;
constexpr juce::uint32 selectedOutline = 0xff565864;
constexpr juce::uint32 expandedHoverFill = 0xff1a1b20;
constexpr juce::uint32 compactHoverFill = 0xff1c1d23;
constexpr juce::uint32 separatorColour = 0xff1c1d22;
constexpr juce::uint32 overviewMuted = 0xff2f3038;
constexpr juce::uint32 overviewSelected = 0xffd8dae4;
constexpr juce::uint32 overviewNormal = 0xff686a75;

const char* const emptyListText = "No stems loaded.\nClick '+ ADD' or drop audio files.";
const char* const replaceChooserTitle = "Replace Track Audio File";

namespace item
{
    // Ids must not be 0, because a JUCE popup menu reports 0 when it is dismissed without a
    // choice.
    constexpr int copyModules = 1;
    constexpr int pasteModules = 2;
    constexpr int applyModulesToAll = 3;
    constexpr int duplicate = 10;
    constexpr int rename = 11;
    constexpr int resetName = 12;
    constexpr int replaceFile = 13;
    constexpr int revealFile = 14;
    constexpr int remove = 99;
} // namespace item

// Flips a flag the audio thread may flip too (a learned mute or solo): no flip is lost.
void flip (std::atomic<bool>& flag)
{
    bool old = flag.load();
    // A failed exchange stores the current value in old, so the next try negates that newer value.
    // If old was read as false and another thread sets the flag to true first, the retry writes
    // false: both flips count. The weak form may also fail without a change, which the loop
    // absorbs.
    while (! flag.compare_exchange_weak (old, ! old))
    {
    }
}

void drawLetterButton (juce::Graphics& g, juce::Rectangle<float> r, bool on, bool hovered, juce::Colour tint,
                       const char* letter)
{
    using namespace ostrel;
    theme::drawGradientButton (g, r, on, hovered, tint, 4.0f);
    g.setColour (on ? tint : theme::textMuted);
    g.setFont (theme::makeFont (9.2f, true));
    g.drawText (letter, r, juce::Justification::centred, false);
}

// The gradient runs from the top to the bottom edge of the plate itself, so rows of either height
// show the full colour range. Outline and bar come from the caller because the two modes inset
// them differently.
void fillSelectedPlate (juce::Graphics& g, juce::Rectangle<float> plate, float corner, juce::Rectangle<float> outline,
                        float outlineWidth, juce::Rectangle<float> bar, float barCorner)
{
    using namespace ostrel;
    g.setGradientFill (juce::ColourGradient (juce::Colour (selectedTop), 0.0f, plate.getY(), juce::Colour (selectedBottom),
                                             0.0f, plate.getBottom(), false));
    g.fillRoundedRectangle (plate, corner);
    g.setColour (juce::Colour (selectedOutline));
    g.drawRoundedRectangle (outline, corner, outlineWidth);
    g.setColour (theme::textPrimary);
    g.fillRoundedRectangle (bar, barCorner);
}

// Calls fn (row, stem) for every stem whose row the clip reaches (a row's separator lies on the next row's first
// pixel line, so one line more).
template <typename Fn>
void forEachVisibleRow (juce::Graphics& g, const std::vector<std::shared_ptr<ostrel::StemSlot>>& stems, int rowHeight,
                        int width, Fn&& fn)
{
    // Null entries are skipped but still counted, so i stays the index in the list; y positions,
    // the selection test and MIDI targets all rely on that. Row 2 at height 46 is tested as y 92
    // to 138, one line into row 3.
    for (int i = 0; i < (int) stems.size(); ++i)
        if (const auto* stem = stems[(size_t) i].get())
            if (g.clipRegionIntersects ({ 0, rowHeight * i, width, rowHeight + 1 }))
                fn (i, *stem);
}

// The finite test comes first because std::clamp hands a NaN straight through. With a floor of
// 0.2, a level of 0.05 gives 0.2, 0.5 stays 0.5 and 1.0 gives 0.95; NaN and infinity give the
// floor, so a quiet stem keeps a faint dot.
float activityAlpha (const ostrel::StemSlot& stem, float floor)
{
    // One copy of the published frame per row and paint.
    const auto frame = stem.getDisplayFrame();
    return std::isfinite (frame.envelopeLevel) ? std::clamp (frame.envelopeLevel, floor, 0.95f) : floor;
}
} // namespace

// Being opaque obliges paint to cover its whole clip: the empty list, the cached layer and the
// direct path each begin with paintBackground. A new path that skipped it would leave stale pixels
// behind the rows.
Rows::RowsContainer (StemListPanel& owner) : panel (owner)
{
    setRepaintsOnMouseActivity (true);
    // The rows draw the panel's face under themselves: the panel need not paint behind them.
    setOpaque (true);
}

Rows::~RowsContainer() = default;

// Must run after a change in the number of stems, the mode or the viewport size. Ten expanded rows
// need 10 x 46 + 6 = 466 px; in a taller viewport the content fills the viewport instead, so the
// opaque background also covers the space below the last row.
void Rows::updateContentSize()
{
    const int width = std::max (panel.viewport.getMaximumVisibleWidth(), panel.compact ? 28 : 160);
    const int height = std::max (panel.viewport.getHeight(), panel.processor.getNumStems() * panel.getRowHeight() + 6);
    setSize (width, height);
}

// Finds the stem by pointer identity, so renaming or moving it does not matter. The answer
// describes the list at the moment of the copy: use it at once and look it up again after anything
// that may reorder the list.
int Rows::currentRowOf (const std::shared_ptr<ostrel::StemSlot>& stem) const
{
    if (stem == nullptr)
        return -1;
    const auto stems = panel.copyStems();
    const auto it = std::find (stems.begin(), stems.end(), stem);
    return it == stems.end() ? -1 : (int) std::distance (stems.begin(), it);
}

//==============================================================================
void Rows::paint (juce::Graphics& g)
{
    // This one copy feeds the key, the layer and the live pass, so they agree on which stem is in
    // which row, and the shared pointers keep the stems alive until the paint ends.
    const auto stems = panel.copyStems();
    const int selected = panel.processor.selectedStemIndex.load();
    const bool mapMode = panel.processor.midiEngine.isLearnMode();

    if (stems.empty())
    {
        paintBackground (g, g.getInternalContext().getPhysicalPixelScaleFactor(), false);
        juce::GlyphArrangement text;
        text.addJustifiedText (ostrel::theme::makeFont (11.5f, false), emptyListText, 10.0f, 32.0f,
                               (float) getWidth() - 20.0f, juce::Justification::left);
        g.setColour (ostrel::theme::textDim);
        text.draw (g);
        return;
    }

    // The layer covers what the viewport shows; a paint beyond it (a snapshot of the whole list) draws directly.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool soloed = StemListPanel::anySoloed (stems);
    // The layer serves a paint only if the clip lies wholly inside the visible area, since it
    // holds no pixels beyond it.
    const auto visible = panel.viewport.getViewArea().getIntersection (getLocalBounds());
    if (! visible.isEmpty() && visible.contains (g.getClipBounds()))
    {
        // The key is filled before the rows are drawn. If a mute changes in between, the layer
        // shows the new state under the old key, the next paint sees a difference and renders
        // again. Filling it afterwards could pair a stale picture with a current key.
        fillLayerKey (nextLayerKey, stems, selected, mapMode, visible, scale);
        if (! layer.isValid() || ! (nextLayerKey == layerKey))
        {
            // Rounded to whole device pixels and at least 1, since a fractional scale rarely gives
            // an exact size: 171 px at 1.25 is 213.75, so the layer is 214 pixels wide.
            const int pw = std::max (1, (int) std::lround (visible.getWidth() * scale));
            const int ph = std::max (1, (int) std::lround (visible.getHeight() * scale));
            // Opaque: the panel's face is under everything.
            layer = juce::Image (juce::Image::RGB, pw, ph, false);
            juce::Graphics lg (layer);
            // Moves the visible corner to the origin first, then scales. The factors come from the
            // rounded size, not from scale (214 / 171 in the case above), so the drawing reaches
            // the layer's last column and row exactly.
            lg.addTransform (juce::AffineTransform::translation ((float) -visible.getX(), (float) -visible.getY())
                                 .scaled ((float) pw / (float) visible.getWidth(), (float) ph / (float) visible.getHeight()));
            paintBackground (lg, scale, soloed);
            paintStatic (lg, stems, selected, mapMode);
            // Swapping instead of copying leaves the old key's vectors in nextLayerKey, where the
            // next fill can reuse their storage.
            std::swap (layerKey, nextLayerKey);
        }
        g.drawImage (layer, visible.toFloat());
    }
    else
    {
        paintBackground (g, scale, soloed);
        paintStatic (g, stems, selected, mapMode);
    }
    // Runs on both paths and after the rows, because neither the layer nor the direct drawing
    // contains the dots.
    paintLive (g, stems, selected, mapMode);
}

// Shifts the face by the rows' own offset, so that it stays still while the rows scroll over it.
// With the rows' origin at (6, 10) in the panel, the face is drawn from (-6, -10) and the panel's
// pixels line up with those around the viewport.
void Rows::paintBackground (juce::Graphics& g, float scale, bool soloed)
{
    const auto& face = panel.getFaceImage (scale, soloed);
    const auto origin = panel.getLocalPoint (this, juce::Point<int>());
    g.drawImage (face, juce::Rectangle<int> (-origin.x, -origin.y, panel.getWidth(), panel.getHeight()).toFloat());
}

// Overwrites each field of the key, which is reused between paints. Whatever paintStatic comes to
// depend on has to be added here and to LayerKey, or the old picture stays on screen after it
// changes.
void Rows::fillLayerKey (LayerKey& key, const StemList& stems, int selected, bool mapMode, juce::Rectangle<int> area,
                         float scale)
{
    // The face first: rendering it again moves its generation.
    panel.getFaceImage (scale, StemListPanel::anySoloed (stems));
    key.faceGeneration = panel.faceGeneration;
    key.origin = panel.getLocalPoint (this, juce::Point<int>());
    key.overlaysInLayer = overlaysAreStatic (mapMode);
    // Held at 0 while the overlays are drawn live, so that a new snapshot version then does not
    // cause the rows to be rendered again.
    key.overlayCopies = key.overlaysInLayer ? panel.midiOverlay.getVersion() : 0;
    key.area = area;
    key.scale = scale;
    key.width = getWidth();
    key.compact = panel.compact;
    key.mapMode = mapMode;
    key.selected = selected;
    key.hoverRow = hoverRow;
    key.hoverOnOptions = hoverOnOptions;
    key.dragging = dragging;
    key.dragSourceRow = dragSourceRow;
    key.dropTargetRow = dropTargetRow;
    // The key owns these pointers. A stem that left the list therefore stays allocated while the
    // key holds it, and a new stem cannot get the same address and pass for the old one in the
    // comparison.
    key.stems = stems;
    key.names.clear();
    key.flags.clear();
    for (const auto& stem : stems)
    {
        // A null stem still adds an empty name and a zero flag, which keeps the three vectors
        // aligned by row.
        key.names.push_back (stem != nullptr ? stem->getDisplayName() : juce::String());
        // Mute adds 1 and solo adds 2, so the four combinations stay distinct: a row with both
        // gives 3.
        key.flags.push_back (stem != nullptr ? (stem->muted.load() ? 1 : 0) + (stem->soloed.load() ? 2 : 0) : 0);
    }
}

// Decides which pass owns the overlays. paintStatic draws them when this is true, paintLive when
// map mode is on and this is false; both must ask here, or the overlays would be drawn twice or
// not at all.
bool Rows::overlaysAreStatic (bool mapMode) const
{
    return mapMode && ! panel.compact && ! panel.midiOverlay.isLearnArmed();
}

// Draws into the layer or straight to the screen with the same coordinates. Overlays go over the
// buttons they mark, and the reorder indicator comes last so that no plate covers it.
void Rows::paintStatic (juce::Graphics& g, const StemList& stems, int selected, bool mapMode)
{
    if (panel.compact)
        paintCompact (g, stems, selected);
    else
        paintExpanded (g, stems, selected, mapMode);
    if (overlaysAreStatic (mapMode))
        paintOverlays (g, stems, selected);
    drawReorderIndicator (g, (int) stems.size(), panel.getRowHeight(), getWidth());
}

// Each target names a row index, not a stem, and must match the kind and row that
// handleMapModeDown passes for the same control; otherwise a click would learn one control while
// another shows the mapping.
void Rows::paintOverlays (juce::Graphics& g, const StemList& stems, int selected)
{
    using namespace ostrel;
    const float w = (float) getWidth();
    const int rowHeight = panel.getRowHeight();
    const auto& overlay = panel.midiOverlay;
    forEachVisibleRow (g, stems, rowHeight, getWidth(), [&] (int i, const StemSlot&)
    {
        if (panel.compact)
        {
            const float m = (float) (rowHeight * i) + 2.5f;
            midiui::drawControlOverlay (g, { 1.5f, m, w - 3.0f, compactRow::plateHeight }, overlay,
                                        { MidiTargetKind::StemSelect, i, 0 }, selected, 5.0f, true);
        }
        else
        {
            // The mute and solo overlays surround their 17 px buttons by 1.5 px on each side: the
            // button at x 10 to 27 gets 8.5 to 28.5, the one at 30 to 47 gets 28.5 to 48.5. The
            // select overlay has exactly the bounds of the SEL button.
            const float c = (float) (rowHeight * i + 2) + expanded::centreOffset;
            midiui::drawControlOverlay (g, { 8.5f, c - 10.0f, 20.0f, 20.0f }, overlay, { MidiTargetKind::StemMute, i, 0 },
                                        selected, 4.0f, true);
            midiui::drawControlOverlay (g, { 28.5f, c - 10.0f, 20.0f, 20.0f }, overlay, { MidiTargetKind::StemSolo, i, 0 },
                                        selected, 4.0f, true);
            midiui::drawControlOverlay (g, { w - 38.0f, c - 8.5f, 33.0f, 17.0f }, overlay,
                                        { MidiTargetKind::StemSelect, i, 0 }, selected, 4.0f, true);
        }
    });
}

// Runs on each paint, so it should stay cheap: no text and no plates, just one ellipse per visible
// row plus the overlays that cannot live in the layer.
void Rows::paintLive (juce::Graphics& g, const StemList& stems, int selected, bool mapMode)
{
    using namespace ostrel;
    const float w = (float) getWidth();
    const int rowHeight = panel.getRowHeight();
    forEachVisibleRow (g, stems, rowHeight, getWidth(), [&] (int i, const StemSlot& stem)
    {
        const bool muted = stem.muted.load();
        if (panel.compact)
        {
            const float m = (float) (rowHeight * i) + 2.5f;
            // Mute wins over solo, and solo over activity. The display frame is copied just for a
            // row that is neither, as the two fixed colours do not need a level.
            if (muted)
                g.setColour (theme::alertRed.withAlpha (0.75f));
            else if (stem.soloed.load())
                g.setColour (theme::accentLight);
            else
                g.setColour (theme::textPrimary.withAlpha (activityAlpha (stem, 0.2f)));
            g.fillEllipse (w / 2.0f - 2.1f, m + 27.5f, 4.2f, 4.2f);
        }
        else
        {
            const float c = (float) (rowHeight * i + 2) + expanded::centreOffset;
            g.setColour (muted ? theme::textDim.withAlpha (0.25f) : theme::textPrimary.withAlpha (activityAlpha (stem, 0.18f)));
            // The dot spans x 53 to 57.4, between the solo column, which ends at 49, and the name,
            // which starts at 62.
            g.fillEllipse (53.0f, c - 2.2f, 4.4f, 4.4f);
        }
    });
    // Drawn after the dots because the compact overlay spans the whole plate, dot included.
    if (mapMode && ! overlaysAreStatic (mapMode))
        paintOverlays (g, stems, selected);
}

void Rows::paintExpanded (juce::Graphics& g, const StemList& stems, int selected, bool mapMode)
{
    using namespace ostrel;
    const float w = (float) getWidth();
    const int rowHeight = StemListPanel::expandedRowHeight;

    forEachVisibleRow (g, stems, rowHeight, getWidth(), [&] (int i, const StemSlot& stem)
    {
        const float m = (float) (rowHeight * i + 2);
        const float c = m + expanded::centreOffset;

        const bool isSelected = i == selected;
        const bool isHovered = i == hoverRow;
        const bool muted = stem.muted.load();
        const bool soloed = stem.soloed.load();
        const juce::Rectangle<float> plate (2.0f, m, w - 4.0f, expanded::plateHeight);
        const juce::Rectangle<float> plateOutline (2.5f, m + 0.5f, w - 5.0f, 42.0f);

        // 1. Plate
        if (dragging && i == dragSourceRow)
        {
            g.setColour (theme::accent.withAlpha (0.16f));
            g.fillRoundedRectangle (plate, expanded::plateCorner);
            g.setColour (theme::accentLight.withAlpha (0.7f));
            g.drawRoundedRectangle (plateOutline, expanded::plateCorner, 1.1f);
        }
        else if (isSelected)
        {
            fillSelectedPlate (g, plate, expanded::plateCorner, plateOutline, 0.95f, { 3.6f, m + 9.0f, 2.2f, 25.0f }, 1.1f);
        }
        else if (isHovered && ! dragging)
        {
            g.setColour (juce::Colour (expandedHoverFill));
            g.fillRoundedRectangle (plate, expanded::plateCorner);
        }

        // 2. Separator
        g.setColour (juce::Colour (separatorColour));
        // For row 0 this is 2 + 43 + 1 = 46, the first pixel line of row 1, which is why
        // forEachVisibleRow tests one line more than the row height.
        g.drawHorizontalLine ((int) (m + expanded::plateHeight) + 1, 6.0f, w - 6.0f);

        // 3. Mute and solo
        drawLetterButton (g, { 10.0f, c - 8.5f, 17.0f, 17.0f }, muted, isHovered, theme::alertRed, "M");
        drawLetterButton (g, { 30.0f, c - 8.5f, 17.0f, 17.0f }, soloed, isHovered, theme::accentLight, "S");

        // 4. The activity dot moves by itself: paintLive draws it.

        // 5. Name
        const float reserve = isHovered ? expanded::hoveredReserve : expanded::reserve;
        g.setColour (muted ? theme::textDim : (isSelected ? theme::textPrimary : theme::textSecondary));
        g.setFont (theme::makeFont (11.5f, isSelected));
        g.drawText (stem.getDisplayName(),
                    juce::Rectangle<float> (expanded::nameLeft, m, std::max (w - expanded::nameLeft - reserve, 36.0f),
                                            expanded::plateHeight),
                    juce::Justification::centredLeft, true);

        // 6. Overview: 48 one-pixel lines around the centre line
        juce::RectangleList<float> lines;
        const float x0 = w - reserve + 2.0f;
        for (int j = 0; j < 48; ++j)
        {
            const float k = std::max (10.0f * stem.rowOverview[j], 1.2f);
            // The step is wider than the 1 px lines, so they cannot overlap and need no merging.
            // Collecting them lets the whole overview be filled in one call.
            lines.addWithoutMerging ({ x0 + (float) j * expanded::overviewStep - 0.5f, c - k, 1.0f, 2.0f * k });
        }
        g.setColour (juce::Colour (muted ? overviewMuted : (isSelected ? overviewSelected : overviewNormal)));
        g.fillRectList (lines);

        if (mapMode)
        {
            // 7. The row's select control (the MIDI-learn overlays go on top of mute, solo and it).
            const juce::Rectangle<float> sel (w - 38.0f, c - 8.5f, 33.0f, 17.0f);
            theme::drawGradientButton (g, sel, false, isHovered, theme::midiAccent, 4.0f);
            g.setColour (theme::textMuted);
            g.setFont (theme::makeFont (8.2f, true));
            g.drawText ("SEL", sel, juce::Justification::centred, false);
        }
        else if (isHovered)
        {
            // 8. Options button with three dots
            theme::drawGradientButton (g, { w - 23.0f, c - 8.5f, 19.0f, 17.0f }, false, hoverOnOptions, theme::textPrimary, 4.2f);
            g.setColour (hoverOnOptions ? juce::Colours::white : theme::textSecondary);
            for (int j = -1; j <= 1; ++j)
                g.fillRect (w - 13.5f - 1.25f + 4.3f * (float) j, c - 1.25f, 2.5f, 2.5f);
        }
    });
}

// Plates of 36 px start 2.5 px into rows of 40 px, leaving 4 px between neighbours. The number is
// centred in the upper 27 px, which keeps the strip below it free for the dot that paintLive draws
// at m + 27.5.
void Rows::paintCompact (juce::Graphics& g, const StemList& stems, int selected)
{
    using namespace ostrel;
    const float w = (float) getWidth();
    const int rowHeight = StemListPanel::compactRowHeight;

    forEachVisibleRow (g, stems, rowHeight, getWidth(), [&] (int i, const StemSlot& stem)
    {
        const float m = (float) (rowHeight * i) + 2.5f;

        const bool isSelected = i == selected;
        const bool muted = stem.muted.load();
        const juce::Rectangle<float> plate (1.5f, m, w - 3.0f, compactRow::plateHeight);
        if (isSelected)
            fillSelectedPlate (g, plate, compactRow::plateCorner, { 1.9f, m + 0.4f, w - 3.8f, 35.2f }, 0.9f,
                               { 2.7f, m + 7.0f, 2.0f, 22.0f }, 1.0f);
        else if (i == hoverRow)
        {
            g.setColour (juce::Colour (compactHoverFill));
            g.fillRoundedRectangle (plate, compactRow::plateCorner);
        }

        g.setColour (muted ? theme::textDim : (isSelected ? theme::textPrimary : theme::textMuted));
        g.setFont (theme::makeFont (10.2f, isSelected));
        // Rows are numbered from 1 with at least two digits: index 0 shows 01 and index 99 shows
        // 100.
        g.drawText (juce::String::formatted ("%02d", i + 1), juce::Rectangle<float> (1.5f, m, w - 3.0f, compactRow::numberHeight),
                    juce::Justification::centred, false);
    });
}

void Rows::drawReorderIndicator (juce::Graphics& g, int rowCount, int rowHeight, int width)
{
    // dropTargetRow is a gap between rows, not a row. The gaps just above and just below the
    // dragged row both leave the order as it is: for row 2 these are 2 and 3, and no line is drawn
    // there.
    if (! dragging || dragSourceRow < 0 || dropTargetRow == dragSourceRow || dropTargetRow == dragSourceRow + 1)
        return;

    using namespace ostrel;
    // Keeps the thick line inside the rows at both ends: gap 0 moves from 0.5 to 2.5, and gap 3 of
    // three 46 px rows from 138.5 to 136.5. The clamp needs at least one row, which holds because
    // paint returns early for an empty list.
    const float y = std::clamp ((float) (rowHeight * dropTargetRow) + 0.5f, 2.5f, (float) (rowCount * rowHeight) - 1.5f);
    const float w = (float) width;
    g.setColour (theme::accentLight.withAlpha (0.35f));
    g.drawLine (6.0f, y, w - 6.0f, y, 4.2f);
    g.setColour (theme::accentLight);
    g.drawLine (6.0f, y, w - 6.0f, y, 1.8f);
    g.fillEllipse (3.5f, y - 2.6f, 5.2f, 5.2f);
    g.fillEllipse (w - 8.7f, y - 2.6f, 5.2f, 5.2f);
}

//==============================================================================
void Rows::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    dragSourceRow = -1;
    dropTargetRow = -1;

    const int rowHeight = panel.getRowHeight();
    // The cast to int truncates towards zero, so without this test a y of -0.5 would count as row
    // 0.
    if (e.position.y < 0.0f)
        return;
    const int row = (int) (e.position.y / (float) rowHeight);
    auto stem = panel.processor.getStem (row);
    // The content reaches below the last row, by 6 px or down to the viewport's bottom edge, so a
    // press there has no stem to act on.
    if (stem == nullptr)
        return;

    const bool mapMode = panel.processor.midiEngine.isLearnMode();
    const bool right = e.mods.isPopupMenu();
    const auto mouseArea = juce::Rectangle<int> (e.getScreenX(), e.getScreenY(), 2, 2);

    if (mapMode)
    {
        handleMapModeDown (e, row, *stem);
        return;
    }

    if (panel.compact)
    {
        if (right)
            openTrackOptionsMenu (row, mouseArea);
        else
            selectRow (row, e.position);
        return;
    }

    const float x = e.position.x;
    // The order matters: a right click opens the menu at the mouse over any column, and the
    // options column is tested before the left ones. In a row 200 px wide, x = 180 opens the menu,
    // 20 mutes, 40 solos and 100 selects.
    if (right)
        openTrackOptionsMenu (row, mouseArea);
    else if (x >= (float) (getWidth() - optionsColumnWidth))
        openTrackOptionsMenu (row, ostrel::toScreenArea (*this, { (float) getWidth() - 23.0f,
                                                                  (float) (row * rowHeight) + 23.0f - 8.5f, 19.0f, 17.0f }));
    else if (x <= expanded::muteRight)
    {
        flip (stem->muted);
        repaint();
    }
    else if (x <= expanded::soloRight)
    {
        flip (stem->soloed);
        // Solo also changes the header and the panel's face, so the panel has to repaint too; for
        // a mute, repainting the rows is enough.
        panel.repaint();
        repaint();
    }
    else
        selectRow (row, e.position);
}

// Map-mode presses. In compact mode a right click learns the row's select control and a left click
// selects. In expanded mode the column under the pointer decides, and either button over a control
// goes to handleControlClick with that control's bounds and label.
void Rows::handleMapModeDown (const juce::MouseEvent& e, int row, const ostrel::StemSlot& stem)
{
    using namespace ostrel;
    auto& processor = panel.processor;
    const bool right = e.mods.isPopupMenu();
    const int selected = processor.selectedStemIndex.load();
    const auto name = stem.getDisplayName();
    const float w = (float) getWidth();
    const auto learn = [&] (int kind, juce::Rectangle<float> bounds, const juce::String& label)
    {
        midiui::handleControlClick (e, this, bounds, processor.midiEngine, { kind, row, 0 }, selected, label, {});
    };

    if (panel.compact)
    {
        if (right)
            learn (MidiTargetKind::StemSelect,
                   { 1.5f, (float) (row * StemListPanel::compactRowHeight) + 2.5f, w - 3.0f,
                     (float) StemListPanel::compactRowHeight - 4.0f },
                   "Select " + name);
        else
            selectRow (row, e.position);
        return;
    }

    const float c = (float) (row * StemListPanel::expandedRowHeight + 2) + expanded::centreOffset;
    const float x = e.position.x;
    // Tested from left to right, so each limit is the start of the next column: x = 28.5 is still
    // mute, 29 is solo, and past 49 the row is free up to the last 40 px.
    if (x <= expanded::mapMuteRight)
        learn (MidiTargetKind::StemMute, { 10.0f, c - 8.5f, 17.0f, 17.0f }, name + " Mute");
    else if (x <= expanded::soloRight)
        learn (MidiTargetKind::StemSolo, { 30.0f, c - 8.5f, 17.0f, 17.0f }, name + " Solo");
    else if (x >= w - (float) expanded::mapSelectWidth)
        learn (MidiTargetKind::StemSelect, { w - 38.0f, c - 8.5f, 33.0f, 17.0f }, "Select " + name);
    else if (right)
        openTrackOptionsMenu (row, { e.getScreenX(), e.getScreenY(), 2, 2 });
    else
    {
        // Elsewhere the row still selects, without preparing a drag.
        processor.setSelectedStem (row);
        if (panel.onSelectionChanged)
            panel.onSelectionChanged();
        repaint();
    }
}

// The processor gets the new selection before the callback, so listeners that read it see the new
// row. The drag is merely armed here: with the target equal to the source no indicator shows, and
// a release before the threshold leaves the order alone.
void Rows::selectRow (int row, juce::Point<float> position)
{
    panel.processor.setSelectedStem (row);
    if (panel.onSelectionChanged)
        panel.onSelectionChanged();
    dragSourceRow = row;
    dropTargetRow = row;
    pressPosition = position;
    repaint();
}

// Moves the view by one 10 px step per call when the pointer is within 18 px of an edge or past
// it. In a view 300 px high, y = 290 lies beyond 282 and moves the view from 40 to 50. At the
// lower end JUCE limits the position to the content.
void Rows::autoscrollFor (int yInViewport)
{
    auto& view = panel.viewport;
    const int viewY = view.getViewPositionY();
    if (yInViewport < autoscrollMargin && viewY > 0)
        view.setViewPosition (view.getViewPositionX(), std::max (viewY - autoscrollStep, 0));
    else if (yInViewport > view.getViewHeight() - autoscrollMargin)
        view.setViewPosition (view.getViewPositionX(), viewY + autoscrollStep);
}

void Rows::mouseDrag (const juce::MouseEvent& e)
{
    const int n = panel.processor.getNumStems();
    if (dragSourceRow < 0 || n < 2 || panel.processor.midiEngine.isLearnMode())
        return;

    if (! dragging)
    {
        // Measures vertical movement alone, so a sideways slip during a click does not start a
        // drag. Once dragging is set the test is skipped, and returning to the press point does
        // not cancel the drag.
        if (std::abs (e.position.y - pressPosition.y) < reorderThreshold)
            return;
        dragging = true;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }

    // The viewport moves the rows under the mouse as it scrolls: measure against the viewport, then map back.
    const float yInViewport = e.getEventRelativeTo (&panel.viewport).position.y;
    autoscrollFor ((int) std::floor (yInViewport));
    // yInViewport is taken before the scroll step and the view position after it, so the sum names
    // the row position now under the pointer: 290 in the viewport with the view at 50 gives 340.
    const float yInRows = yInViewport + (float) panel.viewport.getViewPositionY();
    // Rounding picks the nearest gap between rows: 340 / 46 is 7.39 and gives gap 7, while 360 /
    // 46 is 7.83 and gives gap 8. The upper limit is n, not n - 1, because the gap after the last
    // row is a valid target.
    const int target = std::clamp ((int) std::lround (yInRows / (float) panel.getRowHeight()), 0, n);
    if (target != dropTargetRow)
    {
        dropTargetRow = target;
        repaint();
    }
}

void Rows::mouseUp (const juce::MouseEvent&)
{
    // The drag state is copied and cleared before the move, so the repaints and callbacks it
    // triggers no longer see a drag in progress.
    const int source = dragSourceRow;
    const int target = dropTargetRow;
    const bool wasDragging = dragging;
    dragSourceRow = -1;
    dropTargetRow = -1;
    if (! wasDragging)
        return;

    dragging = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // The count is read again because stems may have come or gone during the drag; a source or gap
    // outside the current list is dropped.
    const int n = panel.processor.getNumStems();
    if (source >= 0 && source < n && target >= 0 && target <= n)
    {
        // Taking the source out shifts the later rows up by one, so a gap below it becomes one
        // less. Source 1 to gap 4 gives row 3, source 3 to gap 1 gives row 1, and source 1 to gap
        // 2 gives row 1 again, which is no move.
        const int destination = source < target ? target - 1 : target;
        if (destination != source && panel.processor.moveStem (source, destination))
        {
            panel.refreshRows();
            panel.scrollSelectedRowIntoView();
            if (panel.onSelectionChanged)
                panel.onSelectionChanged();
            return;
        }
    }
    // Reached when nothing moved; it wipes the indicator and the dragged row's highlight.
    repaint();
}

void Rows::mouseMove (const juce::MouseEvent& e)
{
    // The row is not checked against the number of stems. Below the last row it is an index that
    // no painted row matches, so nothing lights up.
    const int row = e.position.y < 0.0f ? -1 : (int) (e.position.y / (float) panel.getRowHeight());
    const bool onOptions = ! panel.compact && e.position.x >= (float) (getWidth() - optionsColumnWidth);
    // Repaints just when the hovered row or the options state changes, since the hover state is
    // part of the layer key and each change renders the rows again.
    if (row != hoverRow || onOptions != hoverOnOptions)
    {
        hoverRow = row;
        hoverOnOptions = onOptions;
        repaint();
    }
}

void Rows::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    hoverOnOptions = false;
    repaint();
}

//==============================================================================
void Rows::openTrackOptionsMenu (int row, juce::Rectangle<int> screenArea)
{
    auto stem = panel.processor.getStem (row);
    if (stem == nullptr)
        return;

    auto& processor = panel.processor;
    const auto name = stem->getDisplayName();
    const bool hasRack = processor.rackClipboard.isValid();

    juce::PopupMenu menu;
    menu.addSectionHeader (name);
    menu.addItem (item::duplicate, "Duplicate Track");
    menu.addItem (item::rename, "Rename Track...");
    if (stem->hasCustomName())
        menu.addItem (item::resetName, "Reset Track Name");
    menu.addItem (item::replaceFile, "Replace Audio File...");
    menu.addItem (item::revealFile, "Reveal Audio File in Explorer", stem->sourceFile.existsAsFile());
    menu.addSeparator();
    menu.addItem (item::copyModules, "Copy All Modules from " + name);
    menu.addItem (item::pasteModules,
                  "Paste All Modules onto " + name + (hasRack ? " (" + processor.rackClipboardSourceName + ")" : juce::String()),
                  hasRack);
    if (processor.getNumStems() > 1)
        menu.addItem (item::applyModulesToAll, "Apply " + name + "'s Modules to ALL Tracks");
    menu.addSeparator();
    menu.addItem (item::remove, "Remove Track");

    // The stem, not the row: tracks may move while the menu is open.
    juce::Component::SafePointer<RowsContainer> safe (this);
    // The callback owns a share of the stem, so the object outlives its removal from the list,
    // whether that happens while the menu is open or through the Remove item itself.
    ostrel::theme::showOstrelPopupMenu (menu, this, screenArea, "stemOpts_" + juce::String (row),
                                        [safe, stem] (int result)
    {
        if (safe == nullptr || result == 0)
            return;
        const int current = safe->currentRowOf (stem);
        if (current < 0)
            return;

        auto& owner = safe->panel;
        auto& p = owner.processor;
        const auto selectionChanged = [&owner]
        {
            if (owner.onSelectionChanged)
                owner.onSelectionChanged();
        };
        switch (result)
        {
            case item::copyModules:
                p.copyTrackRackToClipboard (current);
                break;
            case item::pasteModules:
                p.pasteTrackRackFromClipboard (current);
                selectionChanged();
                break;
            case item::applyModulesToAll:
                p.applyTrackRackToAllStems (current);
                selectionChanged();
                break;
            case item::duplicate:
                // The rows are refreshed just when a copy was made. The new content size has to be
                // set before scrolling, or a row added at the end would lie beyond the old height.
                if (p.duplicateStem (current))
                {
                    owner.refreshRows();
                    owner.scrollSelectedRowIntoView();
                    selectionChanged();
                }
                break;
            case item::rename:
                safe->openRenamePopoverForRow (current);
                break;
            case item::resetName:
                stem->setCustomName ({});
                owner.refreshRows();
                selectionChanged();
                break;
            case item::replaceFile:
                safe->promptReplaceAudioForRow (current);
                break;
            case item::revealFile:
                // Checked again because the file may have disappeared after the menu enabled this
                // item.
                if (stem->sourceFile.existsAsFile())
                    ostrel::openWithDesktop (stem->sourceFile.getFullPathName());
                break;
            case item::remove:
                p.removeStem (current);
                owner.refreshRows();
                selectionChanged();
                break;
            default:
                break;
        }
    });
}

void Rows::openRenamePopoverForRow (int row)
{
    auto stem = panel.processor.getStem (row);
    if (stem == nullptr)
        return;

    juce::Component::SafePointer<RowsContainer> safe (this);
    auto popover = std::make_unique<TrackRenamePopover> (stem->getDisplayName(), [safe, stem] (const juce::String& text)
    {
        // The name goes to the stem before the check on the rows, so a rename confirmed after the
        // panel has closed still takes effect. The captured pointer keeps the stem valid even if
        // it has left the list.
        stem->setCustomName (text);
        if (safe == nullptr)
            return;
        safe->updateContentSize();
        safe->repaint();
        safe->panel.repaint();
        if (safe->panel.onSelectionChanged)
            safe->panel.onSelectionChanged();
    });

    // Anchors the call-out to the row itself: row 2 in expanded mode at a width of 200 gives x 8,
    // y 96, width 184 and height 38. The width stays at least 32 px for the narrow compact panel.
    const juce::Rectangle<int> area (8, row * panel.getRowHeight() + 4, std::max (getWidth() - 16, 32), panel.compact ? 32 : 38);
    ostrel::theme::launchCallOut (std::move (popover), this, localAreaToGlobal (area));
}

void Rows::promptReplaceAudioForRow (int row)
{
    auto stem = panel.processor.getStem (row);
    if (stem == nullptr)
        return;

    // Opens in the folder of the current file, or in the user's music folder if that folder no
    // longer exists.
    const auto folder = stem->sourceFile.getParentDirectory();
    const auto start = folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // Assigning ends the previous prompt, whose answer then never arrives.
    panel.replaceChooser
        = std::make_unique<juce::FileChooser> (replaceChooserTitle, start, ostrel::audioFileWildcards(), true);

    juce::Component::SafePointer<RowsContainer> safe (this);
    panel.replaceChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                       [safe, stem] (const juce::FileChooser& chooser)
    {
        if (safe == nullptr)
            return;
        const auto file = chooser.getResult();
        // A cancelled chooser returns an empty File, which fails this test just like a file that
        // has been deleted.
        if (! file.existsAsFile())
            return;
        // The chooser stays open while tracks move: replace the stem where it is now, or nothing once it is gone.
        const int current = safe->currentRowOf (stem);
        auto& owner = safe->panel;
        // If the replacement fails, the selection and the display stay as they were and no
        // callback runs.
        if (current < 0 || ! owner.processor.replaceStemFile (current, file))
            return;
        // The replaced stem becomes the selected one before onSelectionChanged runs, so listeners
        // read the new selection together with the new file.
        owner.processor.setSelectedStem (current);
        safe->updateContentSize();
        safe->repaint();
        owner.repaint();
        if (owner.onSelectionChanged)
            owner.onSelectionChanged();
    });
}
