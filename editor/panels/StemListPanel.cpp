/*
 * Draws the stem list's frame and header from a cached image, hosts the rows in a viewport and
 * turns clicks and file drops into processor changes or callbacks. paint() fetches the image
 * through getFaceImage, which redraws it only when its key differs. Drawing and hit testing share
 * the same bounds functions, and the compact, hover and drag flags steer both the picture and the
 * layout, so handlers set them first and repaint afterwards. paintLayer and resized() each work
 * out the list area with their own insets and must be changed together.
 */
#include "editor/panels/StemListPanel.h"

#include "editor/panels/AudioFileDrops.h"
#include "editor/theme/Painters.h"
#include "engine/StemSlot.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 scrollThumbColour = 0xff3a3c44;

namespace header
{
    constexpr float panelInset = 3.0f;
    constexpr float panelCorner = 14.0f;
    constexpr float buttonCorner = 5.5f;
    constexpr int dividerY = 41;
    constexpr int headerHeight = 34;
    // Clicks count 3 px around the toggle and 2 px around the add button, while hover lights them
    // 2 px and 0 px around.
    constexpr int toggleHitMargin = 3;
    constexpr int toggleHoverMargin = 2;
    constexpr int addHitMargin = 2;
} // namespace header

namespace well
{
    constexpr juce::uint32 fill = 0xff131317;
    constexpr juce::uint32 outline = 0xff26272e;
    constexpr float dropOutlineAlpha = 0.6f;
    constexpr float outlineWidth = 0.85f;
    constexpr float expandedCorner = 9.0f;
    constexpr float compactCorner = 8.0f;
    // Height kept free below the compact list for the add button: in a panel 300 px high the well
    // ends at 259 and the button starts at 266.
    constexpr int compactFooter = 30;
} // namespace well

// The kerning is a share of the font height: 0.1 at 9.6 adds about 1 px between letters.
juce::Font kerned (float height, bool bold, float kerning)
{
    return ostrel::theme::makeFont (height, bold).withExtraKerningFactor (kerning);
}

void drawCentred (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                  juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centred, false);
}
} // namespace

StemListPanel::StemListPanel (OstrelAudioProcessor& p, const ostrel::midiui::OverlaySnapshot& overlay)
    : processor (p), midiOverlay (overlay)
{
    setRepaintsOnMouseActivity (true);
    // false leaves ownership with the panel; the viewport must not delete rows.
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (scrollThumbColour));
    addAndMakeVisible (viewport);
}

StemListPanel::~StemListPanel() = default;

std::vector<std::shared_ptr<ostrel::StemSlot>> StemListPanel::copyStems() const
{
    // The lock is held just for copying the pointers. Callers then walk the copy unlocked, and the
    // shared pointers keep each slot alive even if the processor drops it meanwhile.
    const juce::ScopedLock sl (processor.stemsLock);
    return processor.stems;
}

//==============================================================================
juce::Rectangle<float> StemListPanel::getToggleBounds() const
{
    // The expanded buttons are placed from the right edge: at width 240 the solo button spans 80
    // to 134, add 140 to 196 and the toggle 202 to 225, leaving gaps of 6 px.
    const auto w = (float) getWidth();
    if (compact)
        return { (w - 28.0f) / 2.0f, 11.5f, 28.0f, 21.0f };
    return { w - 38.0f, 12.0f, 23.0f, 21.0f };
}

juce::Rectangle<float> StemListPanel::getAddBounds() const
{
    const auto w = (float) getWidth();
    if (compact)
        return { (w - 28.0f) / 2.0f, (float) getHeight() - 34.0f, 28.0f, 21.0f };
    return { w - 100.0f, 12.0f, 56.0f, 21.0f };
}

juce::Rectangle<float> StemListPanel::getSoloClearBounds() const
{
    if (compact)
        return {};
    return { (float) getWidth() - 160.0f, 12.0f, 54.0f, 21.0f };
}

//==============================================================================
void StemListPanel::paintLayer (juce::Graphics& g, bool soloed)
{
    const int w = getWidth();
    const int h = getHeight();
    ostrel::theme::drawRaisedPanel (g, getLocalBounds().toFloat().reduced (header::panelInset), header::panelCorner, false);

    const float fw = (float) w;
    // The limits keep sizes from going negative in a very low panel: at height 40 the inner height
    // is 18, the header takes it all and the well gets 0.
    const int innerHeight = std::max (h - 22, 0);
    const int headerPart = std::min (innerHeight, header::headerHeight);
    juce::Rectangle<float> wellArea;
    float corner;
    g.setColour (ostrel::theme::divider);
    if (compact)
    {
        g.drawHorizontalLine (header::dividerY, 11.0f, fw - 11.0f);
        const int rest = innerHeight - headerPart;
        wellArea = { 8.0f, (float) (11 + headerPart), (float) std::max (w - 16, 0),
                     (float) (rest - std::min (rest, well::compactFooter)) };
        corner = well::compactCorner;
    }
    else
    {
        g.drawHorizontalLine (header::dividerY, 15.0f, fw - 15.0f);
        wellArea = { 11.0f, (float) (11 + headerPart), (float) std::max (w - 22, 0), (float) (innerHeight - headerPart) };
        corner = well::expandedCorner;
    }

    g.setColour (juce::Colour (well::fill));
    g.fillRoundedRectangle (wellArea, corner);
    g.setColour (fileDragActive ? ostrel::theme::accentLight.withAlpha (well::dropOutlineAlpha) : juce::Colour (well::outline));
    g.drawRoundedRectangle (wellArea.reduced (0.5f), corner, well::outlineWidth);

    paintHeaderControls (g, soloed);
}

bool StemListPanel::anySoloed (const std::vector<std::shared_ptr<ostrel::StemSlot>>& stems)
{
    return std::any_of (stems.begin(), stems.end(), [] (const auto& s) { return s != nullptr && s->soloed.load(); });
}

const juce::Image& StemListPanel::getFaceImage (float scale, bool soloed)
{
    const int w = std::max (getWidth(), 1);
    const int h = std::max (getHeight(), 1);
    // Whatever changes the picture has to be in this key; a new input left out would keep showing
    // the old image.
    const LayerKey key { w, h, scale, compact, fileDragActive, addHovered, toggleHovered, soloed };
    if (layer.isValid() && key == layerKey)
        return layer;

    // Pixel sizes are whole: width 151 at scale 1.25 is 188.75 and becomes 189. The transform
    // below therefore uses 189 / 151 instead of 1.25, so that the drawing fills the image up to
    // its last column.
    const int pw = std::max (1, (int) std::lround (w * scale));
    const int ph = std::max (1, (int) std::lround (h * scale));
    layer = juce::Image (juce::Image::ARGB, pw, ph, true);
    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::scale ((float) pw / (float) w, (float) ph / (float) h));
    paintLayer (g, soloed);
    layerKey = key;
    ++faceGeneration;
    return layer;
}

void StemListPanel::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // Rendering at the physical scale keeps the cached image sharp; a display with another scale
    // changes the key and causes a redraw.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    g.drawImage (getFaceImage (scale, anySoloed (copyStems())), getLocalBounds().toFloat());
}

void StemListPanel::paintHeaderControls (juce::Graphics& g, bool soloed)
{
    using namespace ostrel;
    const auto toggle = getToggleBounds();
    const auto add = getAddBounds();

    if (compact)
    {
        theme::drawGradientButton (g, toggle, true, toggleHovered, theme::textPrimary, header::buttonCorner);
        theme::drawSidebarToggleIcon (g, { toggle.getX() + 7.0f, 16.0f, 14.0f, 12.0f }, true,
                                      toggleHovered ? juce::Colours::white : theme::textPrimary);
        theme::drawGradientButton (g, add, false, addHovered, theme::textPrimary, header::buttonCorner);
        drawCentred (g, "+", add, theme::makeFont (13.5f, false), addHovered ? theme::textPrimary : theme::textMuted);
        return;
    }

    // A solo brings in a third button, so the title is shortened and its area ends at x = 85
    // instead of 151.
    if (soloed)
        g.setFont (kerned (9.6f, false, 0.1f));
    else
        g.setFont (kerned (10.2f, false, 0.15f));
    g.setColour (theme::textMuted);
    g.drawText (soloed ? "STEMS" : "STEM CHANNELS", juce::Rectangle<float> (17.0f, 13.0f, soloed ? 68.0f : 134.0f, 22.0f),
                juce::Justification::centredLeft, false);

    if (soloed)
    {
        const auto solo = getSoloClearBounds();
        theme::drawGradientButton (g, solo, true, false, theme::accentLight, header::buttonCorner);
        drawCentred (g, "SOLO x", solo, theme::makeFont (9.2f, true), theme::accentLight);
    }

    theme::drawGradientButton (g, add, false, addHovered, theme::textPrimary, header::buttonCorner);
    drawCentred (g, "+ ADD", add, kerned (9.4f, false, 0.08f), addHovered ? theme::textPrimary : theme::textSecondary);

    theme::drawGradientButton (g, toggle, false, toggleHovered, theme::textPrimary, header::buttonCorner);
    theme::drawSidebarToggleIcon (g, { toggle.getX() + 4.5f, 16.5f, 14.0f, 12.0f }, false,
                                  toggleHovered ? theme::textPrimary : theme::textMuted);
}

void StemListPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (compact)
    {
        // The viewport lies inside the well that paintLayer draws, by 1 px at the sides and 2 px
        // above and below; in expanded mode it is 2 px all round.
        auto area = juce::Rectangle<int> (9, 13, std::max (w - 18, 0), std::max (h - 26, 0));
        area.removeFromTop (std::min (area.getHeight(), header::headerHeight));
        area.removeFromBottom (std::min (area.getHeight(), well::compactFooter));
        viewport.setBounds (area);
    }
    else
    {
        const int inner = std::max (h - 26, 0);
        const int headerPart = std::min (inner, header::headerHeight);
        viewport.setBounds (13, 13 + headerPart, std::max (w - 26, 0), inner - headerPart);
    }
    rows.updateContentSize();
}

//==============================================================================
void StemListPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The enlarged click areas stay apart in the expanded header: add ends at w - 42 and the
    // toggle begins at w - 41.
    if (getToggleBounds().expanded ((float) header::toggleHitMargin).contains (p))
    {
        toggleCompactMode();
        return;
    }
    // The position is tested before hasSoloedStem(), which takes the stems lock. Without a solo
    // the button is not drawn, and a click there does nothing.
    if (! compact && getSoloClearBounds().contains (p) && hasSoloedStem())
    {
        // The copied list shares its slots with the processor, so clearing the flags here changes
        // the real stems.
        for (const auto& s : copyStems())
            if (s != nullptr)
                s->soloed.exchange (false);
        rows.repaint();
        repaint();
        return;
    }
    if (getAddBounds().expanded ((float) header::addHitMargin).contains (p))
    {
        if (onAddAudioRequested)
            onAddAudioRequested();
    }
}

void StemListPanel::mouseMove (const juce::MouseEvent& e)
{
    const bool add = getAddBounds().contains (e.position);
    const bool toggle = getToggleBounds().expanded ((float) header::toggleHoverMargin).contains (e.position);
    if (add != addHovered || toggle != toggleHovered)
    {
        addHovered = add;
        toggleHovered = toggle;
        repaint();
    }
}

void StemListPanel::mouseExit (const juce::MouseEvent&)
{
    // No mouseMove follows once the pointer has left, for example onto the viewport, so the
    // highlights are cleared here.
    if (addHovered || toggleHovered)
    {
        addHovered = false;
        toggleHovered = false;
        repaint();
    }
}

//==============================================================================
bool StemListPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ostrel::containsDroppableAudioFile (files);
}

void StemListPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragActive = true;
    repaint();
}

void StemListPanel::fileDragExit (const juce::StringArray&)
{
    fileDragActive = false;
    repaint();
}

void StemListPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag as well, so the highlight is cleared here and not left to fileDragExit.
    fileDragActive = false;
    // Every path, whatever its ending: the processor refuses what it cannot decode.
    for (const auto& path : files)
        processor.addStemFromFile (juce::File (path));
    refreshRows();
    // Called once per drop, even if the processor refused every path, so the receiver cannot
    // assume that the selection moved.
    if (onSelectionChanged)
        onSelectionChanged();
}

//==============================================================================
void StemListPanel::refreshRows()
{
    rows.updateContentSize();
    rows.repaint();
    repaint();
}

void StemListPanel::toggleCompactMode()
{
    // Flipped before onLayoutChanged, so a resized() that the callback causes already lays out the
    // new mode. The viewport is not placed here; that depends on the callback.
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
    // Scrolls no further than needed, and not at all for a row in full view. With rows of 50 px
    // and a 200 px view at 0, row 6 has its top at 300 and moves the view to 300 + 50 + 4 - 200 =
    // 154.
    if (top < viewY)
        viewport.setViewPosition (viewport.getViewPositionX(), top);
    else if (top + rowHeight + 4 > viewY + visible)
        viewport.setViewPosition (viewport.getViewPositionX(), std::max (top + rowHeight + 4 - visible, 0));
}

bool StemListPanel::hasSoloedStem() const
{
    // Reads the current flags, not those last painted, so a click is judged by the stems' present
    // state.
    return anySoloed (copyStems());
}
