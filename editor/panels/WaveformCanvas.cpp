/*
 * Paints the selected stem's waveform with its region, playhead, grains and a bottom row of
 * buttons, and turns clicks, drags and dropped files into changes on the stem or the processor.
 * paint stacks cached images, where the wave layer starts as a copy of the frame layer and the
 * button row has its own, then draws what moves on top. mouseDown tests its targets in a fixed
 * order; a seek or region grab sets dragMode, which applyDrag acts on until mouseUp clears it.
 * Painting and hit testing share the same bounds methods, so a moved control stays clickable where
 * it is drawn.
 */
#include "editor/panels/WaveformCanvas.h"

#include "editor/panels/AudioFileDrops.h"
#include "editor/panels/MidiLearn.h"
#include "editor/panels/ScreenArea.h"
#include "editor/panels/popovers/RandomizerPopover.h"
#include "editor/theme/Painters.h"
#include "editor/theme/PopupMenus.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

using namespace ostrel;

namespace
{
namespace geometry
{
    constexpr float sideMargin = 24.0f;   // view to the component's left and right edges
    constexpr float viewTop = 10.0f;
    constexpr float viewBottomGap = 36.0f;
    constexpr float plotInsetX = 18.0f;
    constexpr float plotInsetY = 12.0f;
    constexpr float buttonRowOffset = 26.0f; // button row top = H - this
    constexpr float buttonHeight = 23.0f;
    // With a plot smaller than either limit, paint returns before drawing anything.
    constexpr float minimumPlotWidth = 40.0f, minimumPlotHeight = 30.0f;
    constexpr float viewCorner = 14.0f;
    constexpr float buttonCorner = 6.0f;
} // namespace geometry

// Region and drag rules.
constexpr float minimumShownRegion = 0.015f; // a narrower region is drawn this wide
// Subtracted from the end when the start is dragged and added to the start when the end is
// dragged, so the two edges cannot cross.
constexpr float minimumRegionGap = 0.02f;    // a drag keeps the edges this far apart
constexpr float fullRegionStart = 0.005f, fullRegionEnd = 0.995f; // FULL shows outside these
constexpr float dragGrabDistance = 12.0f;    // px from a region edge that start a drag
constexpr float learnGrabDistance = 16.0f;   // px from a region edge that choose its learn target
constexpr float clickBelowViewLimit = 10.0f; // a click this far below the view still seeks or drags
constexpr float arrowClickSlack = 2.0f;      // the RAND arrow counts this much wider on each side
// Start value of randomizeFlash after a roll; the RAND button is drawn lit while the counter is
// above zero.
constexpr int randomizeFlashTicks = 14;

// StemSlot::waveformOverview is indexed from 0 to numBars - 1, so it must hold at least this many
// values.
constexpr int numBars = 200;
// paintFrame divides the tick index by 72, one less than this count, so that the first and last
// ticks land on the ruler's ends. Change both together.
constexpr int numRulerTicks = 73;
// Paired with the divisor 28 in paintFrame in the same way.
constexpr int numScaleMarks = 29;

const juce::String triangleDown (juce::CharPointer_UTF8 ("\xe2\x96\xbe")); // U+25BE

// Indexed by the stem's loopMode, 0 to 4. The menu texts below must keep the same order, because
// the menu stores the chosen row's index as the mode.
const char* const loopModeNames[] = { "FORWARD", "PENDULUM", "REVERSE", "FREEZE", "RANDOM" };
const char* const loopMenuItems[] = { "Forward", "Pendulum", "Reverse", "Freeze", "Random" };

// The overview bars' colour inside the region, along the region's position p.
struct ColourStop
{
    float position;
    juce::uint32 argb;
};
// Positions must rise from one stop to the next: the search takes the first stop at or beyond p,
// and the blend divides by the distance between neighbours.
constexpr ColourStop barStops[] = { { 0.0f, 0xff8295b2 }, { 0.28f, 0xffb8cae4 }, { 0.52f, 0xffe9eff8 },
                                    { 0.78f, 0xffb0c3df }, { 1.0f, 0xff7b8eaa } };

// Blends linearly between the two stops around p. For p = 0.4 the loop stops at 0.52, the stop
// before it is 0.28, and the blend is (0.4 - 0.28) / 0.24 = 0.5, halfway between the two colours.
juce::Colour barColourAt (float p)
{
    for (size_t i = 1; i < std::size (barStops); ++i)
    {
        if (p <= barStops[i].position)
        {
            const auto& a = barStops[i - 1];
            const auto& b = barStops[i];
            return juce::Colour (a.argb).interpolatedWith (juce::Colour (b.argb),
                                                           (p - a.position) / (b.position - a.position));
        }
    }
    // Fallback for p above 1. The bars' centres run from 0.0025 to 0.9975, so paintBar does not
    // get here.
    return juce::Colour (barStops[std::size (barStops) - 1].argb);
}

// The kerning is a fraction of the font's height, so 0.1 on an 8.4 px font adds 0.84 px per
// character.
juce::Font fontOf (float height, bool bold, float kerning)
{
    return theme::makeFont (height, bold).withExtraKerningFactor (kerning);
}

void drawCentredText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
                      const juce::Font& font)
{
    g.setColour (colour);
    g.setFont (font);
    // The last argument turns the ellipsis off: text too wide for its area does not end in dots.
    g.drawText (text, area, juce::Justification::centred, false);
}

// Affects drawing only, the stored end stays as it is. A region of 0.5 to 0.505 is drawn up to
// 0.515. It also keeps the end above the start, which the std::clamp calls that limit the playhead
// to the region rely on.
float regionEndShown (float s, float regionEnd)
{
    return std::max (regionEnd, s + minimumShownRegion);
}
} // namespace

//==============================================================================
WaveformCanvas::WaveformCanvas (OstrelAudioProcessor& p, const midiui::OverlaySnapshot& overlay)
    : processor (p), midiOverlay (overlay)
{
    // Covers the mouse entering, leaving and clicking. Moving from one button to another inside
    // the canvas is not among these, so mouseMove repaints by itself.
    setRepaintsOnMouseActivity (true);
}

WaveformCanvas::~WaveformCanvas() = default;

//==============================================================================
juce::Rectangle<float> WaveformCanvas::getViewBounds() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The top gap is taken from the height first and the bottom gap from what is left, so the
    // view's height never turns negative. At a height of 30 the top is 10, the bottom gap shrinks
    // to 20 and the view is 0 high.
    const float top = std::min (h, geometry::viewTop);
    const float bottom = std::min (h - top, geometry::viewBottomGap);
    return { geometry::sideMargin, top, std::max (w - 2.0f * geometry::sideMargin, 0.0f), std::max (h - top - bottom, 0.0f) };
}

// The plot is the time axis: position t of the sample, 0 to 1, lies at x = left + t * width, and
// applyDrag inverts this. In a canvas 1000 wide the view spans 24 to 976 and the plot 42 to 958,
// so t = 0.5 lies at 42 + 458 = 500.
juce::Rectangle<float> WaveformCanvas::getPlotBounds() const
{
    const auto v = getViewBounds();
    return { v.getX() + geometry::plotInsetX, v.getY() + geometry::plotInsetY,
             std::max (v.getWidth() - 2.0f * geometry::plotInsetX, 0.0f),
             std::max (v.getHeight() - 2.0f * geometry::plotInsetY, 0.0f) };
}

namespace
{
// A button of the bottom row: x from the content's right end R (or the left edge), fixed width.
juce::Rectangle<float> rowButton (const juce::Component& c, float x, float width)
{
    // The row occupies H - 26 to H - 3. The view ends at H - 36, which leaves a 10 px gap above
    // the buttons.
    return { x, (float) c.getHeight() - geometry::buttonRowOffset, width, geometry::buttonHeight };
}

// Equals the view's right edge: 976 for a canvas 1000 wide. Below a width of 48 it stays at the
// left margin, 24.
float contentRight (const juce::Component& c)
{
    return geometry::sideMargin + std::max ((float) c.getWidth() - 2.0f * geometry::sideMargin, 0.0f);
}
} // namespace

// This group is anchored to the right end, so its offsets depend on each other. With the right end
// at 976, UNDO spans 724 to 748, RAND 754 to 872 and COPY TRK 880 to 976.
juce::Rectangle<float> WaveformCanvas::getCopyTrackButtonBounds() const { return rowButton (*this, contentRight (*this) - 96.0f, 96.0f); }
juce::Rectangle<float> WaveformCanvas::getRandomizeButtonBounds() const { return rowButton (*this, contentRight (*this) - 222.0f, 118.0f); }
// The arrow is the last 17 px of the RAND button, not a neighbour of it, so it must be tested
// inside a hit on RAND.
juce::Rectangle<float> WaveformCanvas::getRandomizeArrowBounds() const { return rowButton (*this, contentRight (*this) - 121.0f, 17.0f); }
juce::Rectangle<float> WaveformCanvas::getUndoButtonBounds() const { return rowButton (*this, contentRight (*this) - 252.0f, 24.0f); }
// The loop button and FULL are anchored to the left edge instead, at 24 to 158 and 166 to 214.
juce::Rectangle<float> WaveformCanvas::getLoopButtonBounds() const { return rowButton (*this, 24.0f, 134.0f); }
juce::Rectangle<float> WaveformCanvas::getFullButtonBounds() const { return rowButton (*this, 166.0f, 48.0f); }

std::shared_ptr<StemSlot> WaveformCanvas::getSelectedStem() const
{
    // The shared pointer keeps the slot alive while the caller works with it, even if the
    // processor lets go of it meanwhile. It is null when there is no such stem, which callers have
    // to check.
    return processor.getStem (processor.selectedStemIndex.load());
}

int WaveformCanvas::learnTargetStem() const
{
    return midiui::targetStem (processor);
}

//==============================================================================
// Paint

void WaveformCanvas::paintFrame (juce::Graphics& g) const
{
    // What is drawn here may depend only on the canvas's size and pixel scale, because
    // getFrameLayer compares nothing else before it reuses the image. Any other state would stay
    // on screen out of date.
    const auto view = getViewBounds();
    const auto plot = getPlotBounds();

    // 1. Frame: a faint outline just outside, the dark gradient and two inner shadows.
    g.setColour (juce::Colour (0x1affffff));
    g.drawRoundedRectangle (view.expanded (1.0f).translated (0.0f, 0.8f), 15.0f, 0.9f);
    juce::Path shape;
    shape.addRoundedRectangle (view, geometry::viewCorner);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff060609), 0.0f, view.getY(), juce::Colour (0xff0a0a0e),
                                             0.0f, view.getBottom(), false));
    g.fillPath (shape);
    theme::drawInnerShadow (g, shape, juce::Colour (0xeb000000), 16.0f, { 0.0f, 4.0f }, theme::ShadowCaching::uncached);
    theme::drawInnerShadow (g, shape, juce::Colour (0x90000000), 4.0f, { 0.0f, 1.0f }, theme::ShadowCaching::uncached);

    // 2. Top ruler, fading out towards both ends.
    const float pi = juce::MathConstants<float>::pi;
    for (int i = 0; i < numRulerTicks; ++i)
    {
        // Every sixth tick is long, 13 of the 73, from i = 0 to i = 72.
        const bool major = i % 6 == 0;
        // drawVerticalLine takes a whole x, hence the rounding. The ticks start 12 px inside the
        // plot's left edge and end 12 px inside its right edge.
        const auto x = (int) std::lround (plot.getX() + 12.0f + (float) i / 72.0f * (plot.getWidth() - 24.0f));
        // The sine is 0 at both ends and 1 at i = 36, so the opacity factor rises from 0.35 to 1
        // in the middle and falls back again.
        const float alpha = 0.35f + 0.65f * std::sin (pi * (float) i / 72.0f);
        g.setColour (juce::Colour (major ? 0xff4c4e59 : 0xff2d2e36).withMultipliedAlpha (alpha));
        const float top = view.getY() + 7.5f;
        g.drawVerticalLine (x, top, top + (major ? 4.2f : 2.2f));
    }

    // 3. Right scale.
    for (int j = 0; j < numScaleMarks; ++j)
    {
        const bool major = j % 4 == 0;
        const auto y = (int) std::lround (view.getY() + 18.0f + (float) j / 28.0f * (view.getHeight() - 36.0f));
        // Marks share this right end and grow leftwards from it, so long and short ones line up on
        // the right.
        const float right = view.getRight() - 9.0f;
        g.setColour (juce::Colour (major ? 0xff454752 : 0xff282930));
        g.drawHorizontalLine (y, right - (major ? 4.0f : 2.0f), right);
    }

    // 4. Centre line.
    g.setColour (juce::Colour (0xff15151b));
    // Ends 30 px inside the view's right edge, clear of the scale, whose long marks begin 13 px
    // inside it.
    g.drawHorizontalLine ((int) std::lround (plot.getY() + plot.getHeight() / 2.0f), plot.getX(), plot.getRight() - 12.0f);
}

// Splits the plot into 200 equal cells with one centred bar each. A plot 916 wide gives cells of
// 4.58 and bars of 0.54 * 4.58 = 2.47. The lower limit of 1.6 holds below a plot width of about
// 593 and the upper limit of 3.2 above about 1185; below 320 the bars are wider than their cells
// and overlap.
WaveformCanvas::BarGeometry WaveformCanvas::getBarGeometry() const
{
    const auto plot = getPlotBounds();
    const float cell = plot.getWidth() / (float) numBars;
    return { plot.getX(), cell, std::clamp (0.54f * cell, 1.6f, 3.2f), plot.getY() + plot.getHeight() / 2.0f,
             plot.getHeight() };
}

void WaveformCanvas::paintGlow (juce::Graphics& g, float s, float e, bool grainsShown) const
{
    const auto view = getViewBounds();
    const auto plot = getPlotBounds();
    const float xs = plot.getX() + s * plot.getWidth();
    const float xe = plot.getX() + e * plot.getWidth();
    const float cy = plot.getY() + plot.getHeight() / 2.0f;

    // 7. Region glow, inside the frame.
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    // One pixel inside the view, so the corner radius is 14 - 1 = 13. Without the clip the glow's
    // rectangle would spill over the view's rounded corners.
    clip.addRoundedRectangle (view.reduced (1.0f), 13.0f);
    g.reduceClipRegion (clip);
    const juce::Point<float> centre ((xs + xe) / 2.0f, cy + 0.12f * plot.getHeight());
    // The radius follows the region's width once that passes about 218 px. Narrower regions keep
    // 120, so the glow's falloff does not shrink to a thin spot.
    const float radius = std::max (0.55f * (xe - xs), 120.0f);
    g.setGradientFill (juce::ColourGradient (theme::accent.withAlpha (grainsShown ? 0.13f : 0.04f), centre,
                                             juce::Colours::transparentBlack, centre.translated (radius, 0.0f), true));
    // The glow fills the region's full height in the view but nothing beside it; the minimum of 2
    // px keeps a sliver visible on tiny regions.
    g.fillRect (juce::Rectangle<float> (xs, view.getY(), std::max (xe - xs, 2.0f), view.getHeight()));
}

// Half the bar's height, measured from the centre line. With a plot 200 high an overview value of
// 0.5 gives 40, a bar 80 tall; 0 still gives 1.8, so silence shows as a thin row. composeWave
// sizes its copy boxes with the same function, which is what keeps tall bars from being cut off.
float WaveformCanvas::barHalfHeight (float overview, const BarGeometry& bars)
{
    return std::max (0.4f * bars.plotHeight * overview, 1.8f);
}

// A bar belongs to the region by its centre alone and is never split. For a region of 0.25 to 0.5,
// bar 50 with its centre at 0.2525 is the first inside and bar 99 at 0.4975 the last.
bool WaveformCanvas::isBarInside (int k, float s, float e)
{
    const float p = ((float) k + 0.5f) / (float) numBars;
    return s <= p && p <= e;
}

// The look may depend on the stem, the geometry, the bar and the inside flag, but not on the
// region's edges: composeWave keeps images of both looks and reuses them while the region moves.
void WaveformCanvas::paintBar (juce::Graphics& g, const StemSlot& stem, const BarGeometry& bars, int k,
                               bool inside) const
{
    // 8. Overview bars: coloured along the region inside it, dim outside.
    const float x = bars.left + (float) k * bars.cell + (bars.cell - bars.width) / 2.0f;
    const float h = barHalfHeight (stem.waveformOverview[k], bars);
    // Measured over the whole sample rather than from the region's start, so a bar keeps its
    // colour when the edges move.
    const float p = ((float) k + 0.5f) / (float) numBars;
    g.setColour (inside ? barColourAt (p).withAlpha (0.76f) : juce::Colour (0xff3e404a).withAlpha (0.24f));
    g.fillRoundedRectangle (x, bars.centreY - h, bars.width, 2.0f * h, 0.45f * bars.width);
    // Only bars more than 13 px tall get the bright caps; on shorter ones the two 1.8 px strips
    // would take up much of the bar.
    if (inside && h > 6.5f)
    {
        g.setColour (juce::Colour (0xfff0f5ff).withAlpha (0.85f));
        g.fillRoundedRectangle (x, bars.centreY - h, bars.width, 1.8f, 0.9f);
        g.fillRoundedRectangle (x, bars.centreY + h - 1.8f, bars.width, 1.8f, 0.9f);
    }
}

// The direct route, with each bar drawn as a shape over the glow. composeWave builds the same
// picture from stored bars, so a change to the order or the look belongs in both.
void WaveformCanvas::paintWave (juce::Graphics& g, const StemSlot& stem, float s, float e, bool grainsShown) const
{
    paintGlow (g, s, e, grainsShown);
    const auto bars = getBarGeometry();
    for (int k = 0; k < numBars; ++k)
        paintBar (g, stem, bars, k, isBarInside (k, s, e));
}

// Starts the layer afresh and returns a context that takes the canvas's own coordinates. Callers
// let the context end before they use the image. The opaque and drawn parts are cleared here, so
// they must be set after this call.
std::unique_ptr<juce::Graphics> WaveformCanvas::CachedLayer::begin (juce::Rectangle<int> newArea, float newScale,
                                                                   const CachedLayer* under)
{
    area = newArea;
    scale = newScale;
    opaqueImage = {};
    opaqueParts.clear();
    drawnParts.clear();
    // At least one pixel each way, so an empty area still gives a valid image. An area 1001 wide
    // at scale 1.25 is 1251.25 device pixels, rounded to 1251.
    const int pw = std::max (1, (int) std::lround ((float) area.getWidth() * scale));
    const int ph = std::max (1, (int) std::lround ((float) area.getHeight() * scale));
    const bool copyUnder = under != nullptr && under->image.getWidth() == pw && under->image.getHeight() == ph;
    // createCopy is needed because juce::Image shares its pixels: a plain assignment would let
    // this layer paint into the one under it. If the pixel sizes differ, the layer starts
    // transparent instead.
    image = copyUnder ? under->image.createCopy() : juce::Image (juce::Image::ARGB, pw, ph, true);
    auto g = std::make_unique<juce::Graphics> (image);
    // Moves the area's corner to the origin, then scales by the rounded pixel size over the area's
    // size rather than by the nominal scale, so that the area fills the image exactly: 1251 / 1001
    // instead of 1.25.
    g->addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                         .scaled ((float) pw / (float) std::max (area.getWidth(), 1),
                                  (float) ph / (float) std::max (area.getHeight(), 1)));
    return g;
}

void WaveformCanvas::CachedLayer::keepOpaqueCopy (const juce::RectangleList<int>& opaque)
{
    // Only where the area lands on whole device pixels; elsewhere the whole layer is blended.
    const auto box = opaque.getBounds();
    // At a scale such as 1.5 the copy is skipped. begin has already emptied the opaque image and
    // parts, so drawTo then blends the whole layer.
    if (scale != std::floor (scale) || ! area.contains (box) || box.isEmpty())
        return;
    // Copied to RGB the pixels between the rectangles lose their alpha; drawTo never shows those.
    const auto s = (int) scale;
    // From canvas coordinates to pixels within the image. With the area at (21, 7), a box at (25,
    // 11) of 950 x 252 becomes (8, 8) and 1900 x 504 at scale 2.
    const auto pixels = (box - area.getPosition()) * s;
    // Left uncleared, since the loop below writes every pixel of it.
    opaqueImage = juce::Image (juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), false);
    const juce::Image::BitmapData from (image, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (opaqueImage, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.getHeight(); ++y)
    {
        // The cast relies on begin having made the image as ARGB, or copied it from a layer that
        // was.
        const auto* src = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
        auto* dest = to.getLinePointer (y);
        // The target advances by its own stride, because an RGB image may use more than three
        // bytes per pixel.
        for (int x = 0; x < pixels.getWidth(); ++x, dest += to.pixelStride)
            reinterpret_cast<juce::PixelRGB*> (dest)->set (src[x]);
    }
    // Set last, so the parts are only there together with the image that belongs to them; drawTo
    // leaves them out of the blended pass.
    opaqueParts = opaque;
}

void WaveformCanvas::CachedLayer::drawTo (juce::Graphics& g) const
{
    {
        juce::Graphics::ScopedSaveState saved (g);
        // An empty list means no limit: the whole image is drawn. Only the button row fills it.
        if (! drawnParts.isEmpty())
            g.reduceClipRegion (drawnParts);
        // Cut out here and drawn by the second pass, so no pixel is painted twice.
        for (const auto& r : opaqueParts)
            g.excludeClipRegion (r);
        g.drawImage (image, area.toFloat());
    }
    // The opaque parts are copied rather than blended: most of the canvas's pixels, at a fraction of the cost.
    if (opaqueImage.isValid())
    {
        juce::Graphics::ScopedSaveState saved (g);
        // The opaque image covers the bounds of all the parts. The clip hides what lies between
        // them, where the copied pixels have lost their transparency.
        g.reduceClipRegion (opaqueParts);
        g.drawImage (opaqueImage, opaqueParts.getBounds().toFloat());
    }
}

// The wave layer uses this same area, which makes its image the same pixel size as the frame's, as
// begin requires before it copies one into the other.
juce::Rectangle<int> WaveformCanvas::getFrameArea() const
{
    // The frame's outline lies up to 2.3 px outside the view (1 px out, shifted down 0.8 px, 0.9 px thick).
    return getViewBounds().getSmallestIntegerContainer().expanded (3).getIntersection (getLocalBounds());
}

juce::Rectangle<int> WaveformCanvas::getButtonRowArea() const
{
    // The buttons' outer shadows reach 1.2 px beyond them.
    const int right = (int) std::ceil (contentRight (*this)) + 2;
    const int left = (int) geometry::sideMargin - 2;
    // The 28 px are the row's 26 px from the bottom plus 2 px above it for the shadows. Clipping
    // to the canvas avoids storing pixels that could not show.
    return juce::Rectangle<int> (left, getHeight() - 28, std::max (right - left, 0), 28).getIntersection (getLocalBounds());
}

// Rebuilt only when the size or the scale changes. The returned reference is to a member, so the
// next rebuild changes what it refers to.
const WaveformCanvas::CachedLayer& WaveformCanvas::getFrameLayer (float scale)
{
    const FrameLayerKey key { getWidth(), getHeight(), scale };
    if (frameLayer.image.isValid() && key == frameLayerKey)
        return frameLayer;

    // The context is a temporary that ends with this statement, so the drawing is finished before
    // the layer is marked as matching the key.
    paintFrame (*frameLayer.begin (getFrameArea(), scale, nullptr));
    frameLayerKey = key;
    return frameLayer;
}

// Reused while size, scale, region, grain state and stem are unchanged. The overview's values are
// not compared, so the cache relies on them staying the same within a slot. The stem is remembered
// by a weak pointer: the cache does not keep a removed stem alive, and an expired pointer gives
// null, which matches no stem and forces a rebuild.
const WaveformCanvas::CachedLayer& WaveformCanvas::getWaveLayer (float scale, const std::shared_ptr<StemSlot>& stem,
                                                                 float s, float e, bool grainsShown)
{
    const WaveLayerKey key { { getWidth(), getHeight(), scale }, s, e, grainsShown };
    // Size and scale are part of both keys, so whenever this rebuilds the frame, the check below
    // fails too and the wave is drawn over the new one.
    const auto& frame = getFrameLayer (scale);
    if (waveLayer.image.isValid() && key == waveLayerKey && waveLayerStem.lock() == stem)
        return waveLayer;

    // Both routes start from a copy of the frame and draw the glow, then the bars. They differ in
    // whether the bars are copied from stored images or drawn again.
    if (composeCachedBars)
        composeWave (waveLayer, frame, scale, stem, s, e, grainsShown);
    else
        paintWave (*waveLayer.begin (frame.area, scale, &frame), *stem, s, e, grainsShown);
    // The view is opaque but for its rounded corners: keep a 1 px margin from its edges and stay clear of the
    // corners' squares.
    const auto view = toWholePixels (getViewBounds()).reduced (1);
    const int corner = (int) geometry::viewCorner;
    // Three rectangles that do not overlap form a cross without the corners. For a view of 950 x
    // 252 after the 1 px margin, the middle band is 950 x 226 and the bands above and below it are
    // 924 x 13.
    juce::RectangleList<int> opaque (view.reduced (0, corner - 1));
    opaque.add (view.reduced (corner - 1, 0).withHeight (corner - 1));
    opaque.add (view.reduced (corner - 1, 0).withTop (view.getBottom() - (corner - 1)));
    waveLayer.keepOpaqueCopy (opaque);
    waveLayerKey = key;
    waveLayerStem = stem;
    return waveLayer;
}

void WaveformCanvas::composeWave (CachedLayer& layer, const CachedLayer& frame, float scale,
                                  const std::shared_ptr<StemSlot>& stem, float s, float e, bool grainsShown)
{
    // The bars in both looks, by stem, size and scale: a moving region only picks columns from them.
    const FrameLayerKey key { getWidth(), getHeight(), scale };
    const auto bars = getBarGeometry();
    // Neither the region nor the grain state is compared here, so dragging an edge reuses both
    // images.
    if (! (barLayersKey == key && barLayersStem.lock() == stem && barsInside.image.isValid()
           && barsOutside.image.isValid()))
    {
        for (const bool inside : { true, false })
        {
            auto& target = inside ? barsInside : barsOutside;
            // No layer underneath: the bars stand on a transparent background and can be blended
            // over any glow.
            const auto g = target.begin (frame.area, scale, nullptr);
            for (int k = 0; k < numBars; ++k)
                paintBar (*g, *stem, bars, k, inside);
        }
        barLayersKey = key;
        barLayersStem = stem;
    }

    // Has to come before the image is read below, because begin replaces it. The temporary context
    // is also gone before a second one is opened on the same image.
    paintGlow (*layer.begin (frame.area, scale, &frame), s, e, grainsShown);

    // Each bar is copied from the image of its look, within a box from the middle of the gap before it to the
    // middle of the gap after it, and a pixel above and below it: only the bars' pixels are blended.
    const auto& image = layer.image;
    const float toPixelsX = (float) image.getWidth() / (float) std::max (frame.area.getWidth(), 1);
    const float toPixelsY = (float) image.getHeight() / (float) std::max (frame.area.getHeight(), 1);
    // Gives the pixel column where bar k's box ends and the next one begins. Neighbours use the
    // same rounded value, so their boxes neither overlap nor leave a gap. With the plot at 42,
    // cells of 4.58 and the area at 21, scale 1 gives 26 after bar 0 and 30 after bar 1, so bar 1
    // is copied from columns 26 to 30.
    const auto gapAfter = [&] (int k)
    {
        const float middle = bars.left + (float) (k + 1) * bars.cell;
        return (int) std::lround ((middle - (float) frame.area.getX()) * toPixelsX);
    };
    juce::RectangleList<int> boxes[2]; // outside, inside
    for (int k = 0; k < numBars; ++k)
    {
        // The first and last boxes run to the image's edges, as no neighbour bounds them there.
        const int from = k == 0 ? 0 : gapAfter (k - 1);
        const int to = k == numBars - 1 ? image.getWidth() : gapAfter (k);
        const float h = barHalfHeight (stem->waveformOverview[k], bars);
        const int top = (int) std::floor ((bars.centreY - h - (float) frame.area.getY()) * toPixelsY) - 1;
        const int bottom = (int) std::ceil ((bars.centreY + h - (float) frame.area.getY()) * toPixelsY) + 1;
        // When cells are narrower than a device pixel, two borders can round to the same column;
        // such a bar has no box and is skipped. Merging is not needed because the boxes are
        // disjoint by construction.
        if (to > from)
            boxes[isBarInside (k, s, e) ? 1 : 0].addWithoutMerging ({ from, top, to - from, bottom - top });
    }
    // Works in plain image pixels, unlike the contexts from begin. The bar images have the same
    // area and scale as the layer, so drawing them at (0, 0) lines them up.
    juce::Graphics g (layer.image);
    for (const bool inside : { false, true })
    {
        if (boxes[inside ? 1 : 0].isEmpty())
            continue;
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (boxes[inside ? 1 : 0]);
        g.drawImageAt ((inside ? barsInside : barsOutside).image, 0, 0);
    }
}

// Collects the state that the button row shows. Whatever paintButtonRow starts to depend on must
// be added here too, or the stored image will keep showing the old state.
WaveformCanvas::ButtonRowKey WaveformCanvas::getButtonRowKey (float scale, const StemSlot& stem, float s,
                                                              float regionEnd) const
{
    ButtonRowKey k;
    k.frame = { getWidth(), getHeight(), scale };
    // Limited to the five known modes, since the value later picks a name from the table.
    k.loopMode = std::clamp (stem.loopMode.load(), 0, 4);
    // mouseDown repeats this condition, so FULL can be clicked just when it shows. A start of
    // 0.004 with an end of 1 counts as the whole sample; a start of 0.01 does not. It uses the
    // stored end, not the widened one that is drawn.
    k.fullShown = s > fullRegionStart || regionEnd < fullRegionEnd;
    k.undoShown = ! processor.randomizeUndoStack.empty();
    k.flashing = randomizeFlash > 0;
    k.scopeAll = processor.randScopeAll.load();
    k.protects = processor.randLockedMods.load() != 0 || processor.randLockDryWet.load()
                 || processor.randLockOctave.load();
    k.holdsRack = processor.rackClipboard.isValid();
    if (midiOverlay.isMapMode())
    {
        const int selected = processor.selectedStemIndex.load();
        k.loopOverlay = midiui::getOverlayAppearance (midiOverlay, { MidiTargetKind::LoopMode, learnTargetStem(), 0 },
                                                      selected, false);
        k.randOverlay = midiui::getOverlayAppearance (midiOverlay, { MidiTargetKind::RandomizeTrigger, -1, 0 },
                                                      selected, false);
        // An armed overlay is cleared from the key, which keeps it out of the stored image.
        // paintMidiOverlays sees that it is not shown there and draws it on each paint instead.
        if (k.loopOverlay.armed)
            k.loopOverlay = {};
        if (k.randOverlay.armed)
            k.randOverlay = {};
    }
    // The position in this list plus one becomes the hovered button's number, so the order must
    // agree with loopButton, fullButton, undoButton, randButton and copyButton.
    const juce::Rectangle<float> buttons[] = { getLoopButtonBounds(), getFullButtonBounds(), getUndoButtonBounds(),
                                               getRandomizeButtonBounds(), getCopyTrackButtonBounds() };
    for (int i = 0; i < (int) std::size (buttons); ++i)
        if (isHovered (buttons[i]))
            k.hovered = i + 1;
    return k;
}

const WaveformCanvas::CachedLayer& WaveformCanvas::getButtonRowLayer (const ButtonRowKey& key)
{
    if (buttonRowLayer.image.isValid() && key == buttonRowKey)
        return buttonRowLayer;

    // Must come before the parts are added below, because begin empties that list. The row gets a
    // transparent background, as no other layer lies under it.
    paintButtonRow (*buttonRowLayer.begin (getButtonRowArea(), key.frame.scale, nullptr), key);
    // Only the buttons (with their outer shadows) have pixels: the gaps between them are not blended at all.
    for (const auto& b : { getLoopButtonBounds(), getFullButtonBounds(), getUndoButtonBounds(),
                           getRandomizeButtonBounds(), getCopyTrackButtonBounds() })
        buttonRowLayer.drawnParts.add (b.expanded (2.0f).getSmallestIntegerContainer());
    buttonRowKey = key;
    return buttonRowLayer;
}

void WaveformCanvas::paintEmpty (juce::Graphics& g) const
{
    const auto view = getViewBounds();
    g.setColour (juce::Colour (0xff292a32));
    // Half a pixel inwards, so the 1 px line lies wholly inside the view.
    g.drawRoundedRectangle (view.reduced (0.5f), geometry::viewCorner, 1.0f);
    drawCentredText (g, "Drop audio files (.wav, .aif, .flac, .mp3) onto viewport or click + ADD", view,
                     theme::textMuted, fontOf (12.5f, false, 0.04f));
}

void WaveformCanvas::paintRawBadge (juce::Graphics& g) const
{
    const auto view = getViewBounds();
    const juce::Rectangle<float> pill (view.getRight() - 94.0f, view.getY() + 10.0f, 80.0f, 19.0f);
    g.setColour (juce::Colour (0xd814151b));
    g.fillRoundedRectangle (pill, 9.5f);
    g.setColour (theme::accentLight.withAlpha (0.72f));
    // The size is the 80 x 19 pill less 0.4 px on each side; it has to change with the pill.
    g.drawRoundedRectangle (pill.getX() + 0.4f, pill.getY() + 0.4f, 79.2f, 18.2f, 9.5f, 0.9f);
    drawCentredText (g, "RAW AUDIO", pill, theme::accentLight, fontOf (8.4f, true, 0.1f));
}

void WaveformCanvas::paintPlayhead (juce::Graphics& g, float x) const
{
    const auto view = getViewBounds();
    const float top = view.getY() + 4.0f, bottom = view.getBottom() - 4.0f;
    // A wide faint line under a thin bright one gives the playhead its soft edge, so the wide one
    // goes first.
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawLine (x, top, x, bottom, 4.5f);
    g.setColour (juce::Colours::white.withAlpha (0.94f));
    g.drawLine (x, top, x, bottom, 1.4f);

    // The handle grows while the playhead itself is being dragged: dragMode is 1 for a seek, 2 for
    // the region's start, 3 for its end and 0 for none.
    const float w = dragMode == 1 ? 10.0f : 8.4f;
    const juce::Rectangle<float> handle (x - w / 2.0f, view.getBottom() - 11.5f, w, 9.5f);
    g.setColour (juce::Colour (0xff18191e));
    g.fillRoundedRectangle (handle, 2.2f);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.drawRoundedRectangle (handle, 2.2f, 1.0f);
}

// Takes the buttons' states from the key rather than from the processor, so that the image always
// matches the key it is stored under.
void WaveformCanvas::paintButtonRow (juce::Graphics& g, const ButtonRowKey& k) const
{
    const float h = (float) getHeight();
    const auto hovered = [&k] (int button) { return k.hovered == button; };

    // 14. Loop mode.
    const auto loop = getLoopButtonBounds();
    theme::drawGradientButton (g, loop, false, hovered (loopButton), theme::textPrimary, geometry::buttonCorner);
    // The text area is the loop button less 8 px on each side: 32 to 150 within 24 to 158.
    drawCentredText (g, getLoopButtonText (k.loopMode),
                     { 32.0f, h - geometry::buttonRowOffset, 118.0f, geometry::buttonHeight }, theme::textSecondary,
                     fontOf (9.8f, false, 0.09f));

    // 15. FULL, while the region is not the whole sample.
    if (k.fullShown)
    {
        const auto full = getFullButtonBounds();
        theme::drawGradientButton (g, full, true, hovered (fullButton), theme::textPrimary, geometry::buttonCorner);
        drawCentredText (g, "FULL", full, theme::textPrimary, fontOf (9.4f, false, 0.08f));
    }

    // 16. UNDO, while there is a roll to undo: a circular arrow.
    if (k.undoShown)
    {
        const auto undo = getUndoButtonBounds();
        theme::drawGradientButton (g, undo, false, hovered (undoButton), theme::textPrimary, geometry::buttonCorner);
        g.setColour (hovered (undoButton) ? theme::textPrimary : theme::textMuted);
        const juce::PathStrokeType stroke (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        juce::Path arc;
        // The angles are radians clockwise from twelve o'clock, about -117 to 135 degrees. The gap
        // is at the lower left, and the arrow head sits at the arc's starting end.
        arc.addCentredArc (undo.getX() + 12.5f, undo.getY() + 12.5f, 4.4f, 4.4f, 0.0f, -2.0420352f, 2.3561945f, true);
        g.strokePath (arc, stroke);
        juce::Path head;
        head.startNewSubPath (undo.getX() + 8.4f, undo.getY() + 7.7f);
        head.lineTo (undo.getX() + 8.0f, undo.getY() + 10.7f);
        head.lineTo (undo.getX() + 11.0f, undo.getY() + 10.2f);
        g.strokePath (head, juce::PathStrokeType (1.25f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // 17. RAND with its popover arrow; the arrow lights while the randomizer protects something.
    const auto rand = getRandomizeButtonBounds();
    const bool randHovered = hovered (randButton);
    theme::drawGradientButton (g, rand, k.flashing, randHovered, theme::textPrimary, geometry::buttonCorner);
    const auto glyph = k.flashing ? juce::Colours::white : (randHovered ? theme::textPrimary : theme::textSecondary);
    theme::drawDiceIcon (g, { rand.getX() + 7.5f, rand.getY() + 5.3f, 12.4f, 12.4f }, glyph);
    drawCentredText (g, k.scopeAll ? "RAND ALL" : "RAND TRK",
                     toWholePixels ({ rand.getX() + 22.0f, rand.getY(), 78.0f, geometry::buttonHeight }).toFloat(),
                     glyph, fontOf (9.2f, false, 0.08f));
    const auto arrow = getRandomizeArrowBounds();
    g.setColour (juce::Colour (0xff2e3038));
    g.drawLine (arrow.getX(), rand.getY() + 4.5f, arrow.getX(), rand.getY() + 18.5f, 1.0f);
    drawCentredText (g, triangleDown, arrow,
                     k.protects ? theme::accentLight : (randHovered ? theme::textPrimary : theme::textMuted),
                     fontOf (9.0f, false, 0.0f));

    // 18. COPY TRK, lit while the clipboard holds a rack.
    const auto copy = getCopyTrackButtonBounds();
    const bool copyHovered = hovered (copyButton);
    theme::drawGradientButton (g, copy, k.holdsRack, copyHovered, theme::textPrimary, geometry::buttonCorner);
    const auto text = copyHovered ? theme::textPrimary : theme::textSecondary;
    theme::drawCopyIcon (g, { copy.getX() + 7.5f, copy.getY() + 5.5f, 12.0f, 12.0f },
                         k.holdsRack ? theme::accentLight : text, k.holdsRack);
    drawCentredText (g, "COPY TRK " + triangleDown, { copy.getX() + 21.0f, copy.getY(), 73.0f, geometry::buttonHeight },
                     text, fontOf (9.2f, false, 0.07f));

    // Map-mode overlays of the two buttons that learn, unless they pulse (then paintMidiOverlays draws them).
    const int selected = processor.selectedStemIndex.load();
    if (k.loopOverlay.shown)
        midiui::drawControlOverlay (g, loop, midiOverlay, { MidiTargetKind::LoopMode, learnTargetStem(), 0 }, selected,
                                    geometry::buttonCorner, false);
    if (k.randOverlay.shown)
        midiui::drawControlOverlay (g, rand, midiOverlay, { MidiTargetKind::RandomizeTrigger, -1, 0 }, selected,
                                    geometry::buttonCorner, false);
}

void WaveformCanvas::paintMidiOverlays (juce::Graphics& g, float xs, float xe, float playheadX,
                                        const ButtonRowKey& row) const
{
    const auto view = getViewBounds();
    const int stem = learnTargetStem();
    const int selected = processor.selectedStemIndex.load();
    const float handleHeight = view.getHeight() - 24.0f;

    // The handles' boxes mirror each other, 10 px outside the region and 16 px inside it.
    // routeMapModeClick reports boxes of the same shape, so the two places must change together.
    midiui::drawControlOverlay (g, { xs - 10.0f, view.getY() + 12.0f, 26.0f, handleHeight }, midiOverlay,
                                { MidiTargetKind::RegionStart, stem, 0 }, selected, 5.0f, true);
    midiui::drawControlOverlay (g, { xe - 16.0f, view.getY() + 12.0f, 26.0f, handleHeight }, midiOverlay,
                                { MidiTargetKind::RegionEnd, stem, 0 }, selected, 5.0f, true);
    // Centres the 46 px box on the playhead but keeps it 28 px from the view's sides. The left
    // limit is tested first and wins in a view narrower than 102 px, where the limits cross and
    // std::clamp would not be allowed. With the view at 24 to 976 and the playhead at 42, the box
    // starts at 52 instead of 19.
    const float bx = view.getX() + 28.0f > playheadX - 23.0f ? view.getX() + 28.0f
                                                             : std::min (playheadX - 23.0f, view.getRight() - 74.0f);
    midiui::drawControlOverlay (g, { bx, view.getBottom() - 24.0f, 46.0f, 19.0f }, midiOverlay,
                                { MidiTargetKind::PlayheadPosition, stem, 0 }, selected, 5.0f, true);
    // The loop and RAND buttons' overlays are in the button row's layer unless they pulse.
    if (! row.loopOverlay.shown)
        midiui::drawControlOverlay (g, getLoopButtonBounds(), midiOverlay, { MidiTargetKind::LoopMode, stem, 0 },
                                    selected, geometry::buttonCorner, false);
    if (! row.randOverlay.shown)
        midiui::drawControlOverlay (g, getRandomizeButtonBounds(), midiOverlay,
                                    { MidiTargetKind::RandomizeTrigger, -1, 0 }, selected, geometry::buttonCorner, false);
}

void WaveformCanvas::paint (juce::Graphics& g)
{
    const auto plot = getPlotBounds();
    if (plot.getWidth() < geometry::minimumPlotWidth || plot.getHeight() < geometry::minimumPlotHeight)
        return;

    // The layers are rendered at the target's real pixel density, so moving to a display with
    // another scale rebuilds them.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto stem = getSelectedStem();

    // 1-5. Without a stem: the frame and the drop hint only.
    if (stem == nullptr)
    {
        getFrameLayer (scale).drawTo (g);
        paintEmpty (g);
        return;
    }

    // 6. One copy of the display frame serves the playhead and the grains.
    const float s = stem->regionStart.load();
    // Each edge is loaded once and passed on, so the glow, bars, brackets and playhead of one
    // paint agree even if the region changes meanwhile.
    const float regionEnd = stem->regionEnd.load();
    const float e = regionEndShown (s, regionEnd);
    const bool raw = processor.rawAudioBypass.load();
    // RAW hides the grain markers and dims the glow, even when the stem's grains are switched on.
    const bool grainsShown = stem->grainEnabled.load() && ! raw;
    const auto frame = stem->getDisplayFrame();
    const auto view = getViewBounds();
    const float xs = plot.getX() + s * plot.getWidth();
    const float xe = plot.getX() + e * plot.getWidth();

    // 1-4, 7-8. Cached layers.
    getWaveLayer (scale, stem, s, e, grainsShown).drawTo (g);

    // 9. Region brackets.
    theme::drawRegionBrackets (g, xs, view.getY() + 9.0f, view.getBottom() - 9.0f, true, dragMode == 2);
    theme::drawRegionBrackets (g, xe, view.getY() + 9.0f, view.getBottom() - 9.0f, false, dragMode == 3);

    // 10. Grains.
    if (grainsShown)
        theme::drawGrainMarkers (g, plot, frame, true, theme::GrainDots::cachedWhenRepeated);

    // 11. RAW badge.
    if (raw)
        paintRawBadge (g);

    // 12. Playhead, inside the region as drawn.
    const float playheadX = plot.getX() + std::clamp (frame.playheadNorm, s, e) * plot.getWidth();
    // Drawn after the cached layers, brackets and grains, so that it stays on top of them. It
    // moves without invalidating any layer.
    paintPlayhead (g, playheadX);

    // 13. View border.
    g.setColour (juce::Colour (0xff2b2c34));
    // Follows the waveform and playhead so that nothing of them covers the outline.
    g.drawRoundedRectangle (view.reduced (0.5f), geometry::viewCorner, 0.95f);

    // 14-18. Buttons, redrawn only when one of them changes.
    const auto rowKey = getButtonRowKey (scale, *stem, s, regionEnd);
    getButtonRowLayer (rowKey).drawTo (g);

    // 19. Drop highlight.
    if (fileDragActive)
    {
        g.setColour (theme::textPrimary.withAlpha (0.08f));
        g.fillRoundedRectangle (view, geometry::viewCorner);
        g.setColour (theme::textPrimary.withAlpha (0.65f));
        g.drawRoundedRectangle (view, geometry::viewCorner, 1.5f);
    }

    // 20. MIDI overlays.
    if (midiOverlay.isMapMode())
        paintMidiOverlays (g, xs, xe, playheadX, rowKey);
}

// Out-of-range modes take the nearest name. Mode 2 gives "LOOP: REVERSE" followed by two spaces
// and the arrow.
juce::String WaveformCanvas::getLoopButtonText (int loopMode)
{
    return juce::String ("LOOP: ") + loopModeNames[std::clamp (loopMode, 0, 4)] + "  " + triangleDown;
}

//==============================================================================
// Mouse

void WaveformCanvas::showLoopMenu (const std::shared_ptr<StemSlot>& stem)
{
    // Item numbers start at 1, because a popup menu reports 0 when it is dismissed without a
    // choice.
    juce::PopupMenu menu;
    const int current = stem->loopMode.load();
    for (int i = 0; i < (int) std::size (loopMenuItems); ++i)
        menu.addItem (i + 1, loopMenuItems[i], true, current == i);

    theme::showOstrelPopupMenu (menu, this, toScreenArea (*this, getLoopButtonBounds()), "loop",
                                [safe = juce::Component::SafePointer<WaveformCanvas> (this), stem] (int result)
                                {
                                    // The menu answers later, when the canvas may be gone; the
                                    // SafePointer is null then. The captured stem is held by a
                                    // shared pointer, so the choice goes to the stem the menu was
                                    // opened for, even if another is selected by now.
                                    if (safe == nullptr || result <= 0)
                                        return;
                                    // Turns the item number back into the mode: "Reverse" is item
                                    // 3 and stores 2.
                                    stem->loopMode.exchange (result - 1);
                                    safe->repaint();
                                });
}

void WaveformCanvas::routeMapModeClick (const juce::MouseEvent& e, const StemSlot& stem)
{
    const auto pos = e.position;
    const auto view = getViewBounds();
    const auto plot = getPlotBounds();
    const int targetStem = learnTargetStem();
    const int selected = processor.selectedStemIndex.load();
    auto& engine = processor.midiEngine;

    // The three stem-bound targets and the loop button differ only in kind, label and area; the
    // clicked stem's number is filled in here for all of them.
    const auto learn = [&] (int kind, const juce::String& label, juce::Rectangle<float> area)
    {
        midiui::handleControlClick (e, this, area, engine, { kind, targetStem, 0 }, selected, label, {});
    };

    // Tested before the view, because the button lies below it and the next check would drop the
    // click.
    if (getLoopButtonBounds().contains (pos))
    {
        learn (MidiTargetKind::LoopMode, "Loop Mode", getLoopButtonBounds());
        return;
    }
    if (! view.contains (pos))
        return;

    // The handles sit at the stored edges; the playhead as drawn, inside the region.
    const float s = stem.regionStart.load();
    const float regionEnd = stem.regionEnd.load();
    const float xs = plot.getX() + s * plot.getWidth();
    const float xe = plot.getX() + regionEnd * plot.getWidth();
    const float handleHeight = view.getHeight() - 24.0f;
    // The start is tested first and wins when both edges are within 16 px. A click elsewhere in
    // the view, however far from the playhead, chooses the playhead.
    if (std::abs (pos.x - xs) <= learnGrabDistance)
        learn (MidiTargetKind::RegionStart, "Region Start [", { xs - 10.0f, view.getY() + 12.0f, 26.0f, handleHeight });
    else if (std::abs (pos.x - xe) <= learnGrabDistance)
        learn (MidiTargetKind::RegionEnd, "Region End ]", { xe - 16.0f, view.getY() + 12.0f, 26.0f, handleHeight });
    else
    {
        // The same limits as in paint, so the reported area follows the playhead where it is
        // drawn.
        const float x = plot.getX()
                        + std::clamp (stem.getDisplayFrame().playheadNorm, s, regionEndShown (s, regionEnd)) * plot.getWidth();
        learn (MidiTargetKind::PlayheadPosition, "Playhead Position", { x - 23.0f, view.getBottom() - 24.0f, 46.0f, 19.0f });
    }
}

// The first target that contains the click consumes it. COPY TRK, UNDO and RAND come before the
// map-mode branch because they act in that mode too; FULL, seeks and region drags come after it
// and are therefore off while mapping.
void WaveformCanvas::mouseDown (const juce::MouseEvent& e)
{
    const auto stem = getSelectedStem();
    if (stem == nullptr)
        return;

    const auto pos = e.position;
    // Asks the engine directly, while painting goes by the editor's copy in midiOverlay.
    const bool mapMode = processor.midiEngine.isLearnMode();

    // 1. COPY TRK, in any mode.
    if (getCopyTrackButtonBounds().contains (pos))
    {
        if (onCopyTrackMenuRequested)
            onCopyTrackMenuRequested (toScreenArea (*this, getCopyTrackButtonBounds()));
        return;
    }

    // 2. UNDO, while there is a roll to undo.
    if (! processor.randomizeUndoStack.empty() && getUndoButtonBounds().contains (pos))
    {
        // If the undo reports failure, nothing is announced or repainted, but the click still ends
        // here and does not turn into a seek.
        if (processor.undoRandomize())
        {
            if (onRandomized)
                onRandomized();
            repaint();
        }
        return;
    }

    // 3. RAND: the arrow (or a right click anywhere on it) opens the popover, also in map mode.
    const auto rand = getRandomizeButtonBounds();
    if (rand.contains (pos))
    {
        const auto arrow = getRandomizeArrowBounds();
        // The slack widens the arrow's 17 px to 21. On the right it has no effect, because the
        // click must already lie inside the RAND button, which ends with the arrow.
        const bool arrowClick = e.mods.isRightButtonDown()
                                || arrow.withX (arrow.getX() - arrowClickSlack)
                                       .withWidth (arrow.getWidth() + 2.0f * arrowClickSlack)
                                       .contains (pos);
        if (arrowClick)
        {
            openRandomizerMenu (toScreenArea (*this, rand));
        }
        else if (mapMode)
        {
            // The target must be written just as in getButtonRowKey and paintMidiOverlays, so that
            // the overlay belongs to the mapping learned here.
            midiui::handleControlClick (e, this, rand, processor.midiEngine, { MidiTargetKind::RandomizeTrigger, -1, 0 },
                                        processor.selectedStemIndex.load(), "Randomize Trigger", {});
        }
        else
        {
            processor.randomizeWithCurrentSettings();
            randomizeFlash = randomizeFlashTicks;
            repaint();
            if (onRandomized)
                onRandomized();
        }
        return;
    }

    // 4. Map mode: the loop button, the region handles and the playhead are learn targets.
    if (mapMode)
    {
        routeMapModeClick (e, *stem);
        return;
    }

    // 5. Loop menu, FULL, then seeks and region drags.
    if (getLoopButtonBounds().contains (pos))
    {
        showLoopMenu (stem);
        return;
    }

    const float s = stem->regionStart.load();
    const float regionEnd = stem->regionEnd.load();
    // While FULL is hidden its place is not a button, and the click falls through to the test
    // below, which drops it for lying too low.
    if ((s > fullRegionStart || regionEnd < fullRegionEnd) && getFullButtonBounds().contains (pos))
    {
        stem->regionStart.exchange (0.0f);
        stem->regionEnd.exchange (1.0f);
        if (onRegionChanged)
            onRegionChanged();
        repaint();
        return;
    }

    const auto view = getViewBounds();
    // The limit reaches from the view's end at H - 36 to the top of the button row at H - 26.
    // Nothing limits x or the space above the view; applyDrag clamps positions beyond the plot's
    // ends.
    if (pos.y > view.getBottom() + clickBelowViewLimit)
        return;

    const auto plot = getPlotBounds();
    const float xs = plot.getX() + s * plot.getWidth();
    const float xe = plot.getX() + regionEnd * plot.getWidth();
    // The start is tested first, so it is the one grabbed where both edges are in reach.
    if (std::abs (pos.x - xs) <= dragGrabDistance)
    {
        // Pressing an edge only marks it. It moves with the first mouseDrag and then jumps to the
        // mouse, as the offset within the 12 px is not kept.
        dragMode = 2;
        repaint();
    }
    else if (std::abs (pos.x - xe) <= dragGrabDistance)
    {
        dragMode = 3;
        repaint();
    }
    else
    {
        // A seek acts at once on the press, unlike an edge grab, and goes on while the mouse is
        // dragged.
        dragMode = 1;
        applyDrag (pos.x, *stem, plot);
    }
}

// Turns x into a position from 0 to 1 and applies it according to dragMode. The divisor is at
// least 1, so a plot without width does not divide by zero.
void WaveformCanvas::applyDrag (float x, StemSlot& stem, juce::Rectangle<float> plot)
{
    const float t = std::clamp ((x - plot.getX()) / std::max (plot.getWidth(), 1.0f), 0.0f, 1.0f);
    switch (dragMode)
    {
        case 1:
            stem.requestSeek (t);
            break;

        case 2:
        {
            // Stops 0.02 before the end: with the end at 0.5, dragging to 0.6 stores 0.48. With
            // the end below 0.02 the start goes to 0 and not below it.
            const float start = std::min (t, std::max (stem.regionEnd.load() - minimumRegionGap, 0.0f));
            stem.regionStart.exchange (start);
            // A start moved past the playhead takes the playhead along, so it does not stay behind
            // outside the region.
            if (start > stem.getDisplayFrame().playheadNorm)
                stem.requestSeek (start);
            // Runs at every step of the drag and not just on release, so the handler must cope
            // with being called often.
            if (onRegionChanged)
                onRegionChanged();
            break;
        }

        case 3:
        {
            // The mirror of the start's rule: with the start at 0.5, dragging to 0.3 stores 0.52.
            // A start above 0.98 leaves the end at 1.
            const float end = std::max (t, std::min (stem.regionStart.load() + minimumRegionGap, 1.0f));
            stem.regionEnd.exchange (end);
            if (end < stem.getDisplayFrame().playheadNorm)
                stem.requestSeek (end);
            if (onRegionChanged)
                onRegionChanged();
            break;
        }

        default:
            break;
    }
    repaint();
}

void WaveformCanvas::mouseDrag (const juce::MouseEvent& e)
{
    // Zero means the press landed on a button or outside the reach of a seek, so moving the mouse
    // must not begin one.
    if (dragMode == 0)
        return;
    // The stem is looked up again at each step: if the selection changes during the drag, the drag
    // goes on with the newly selected stem, and without a stem it does nothing.
    if (auto stem = getSelectedStem())
        applyDrag (e.position.x, *stem, getPlotBounds());
}

void WaveformCanvas::mouseUp (const juce::MouseEvent&)
{
    // The repaint takes the highlight off the dragged bracket and shrinks the playhead's handle
    // again.
    dragMode = 0;
    repaint();
}

void WaveformCanvas::mouseMove (const juce::MouseEvent& e)
{
    hoverPosition = e.position;
    repaint();
}

void WaveformCanvas::mouseExit (const juce::MouseEvent&)
{
    // A point well above the canvas, so no button contains it and none stays lit.
    hoverPosition = { -100.0f, -100.0f };
    repaint();
}

//==============================================================================
void WaveformCanvas::openRandomizerMenu (juce::Rectangle<int> screenArea)
{
    // The popover calls back later and the canvas may be closed by then, so both callbacks hold a
    // SafePointer instead of this.
    const juce::Component::SafePointer<WaveformCanvas> safe (this);
    launchRandomizerPopover (
        processor, this, screenArea,
        [safe]
        {
            if (safe == nullptr)
                return;
            safe->randomizeFlash = randomizeFlashTicks;
            safe->repaint();
            if (safe->onRandomized)
                safe->onRandomized();
            // Checked again because onRandomized runs outside code that may delete the canvas.
            if (safe != nullptr)
                safe->repaint();
        },
        [safe]
        {
            if (safe == nullptr)
                return;
            // The scope and the locks change the RAND label and the arrow's colour; the repaint
            // below picks them up through the button row's key.
            if (safe->onRandomizerOptionsChanged)
                safe->onRandomizerOptionsChanged();
            if (safe != nullptr)
                safe->repaint();
        });
}

//==============================================================================
// File drops

bool WaveformCanvas::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only decides whether the canvas accepts the drag. A mixed drop arrives complete in
    // filesDropped.
    return containsDroppableAudioFile (files);
}

void WaveformCanvas::fileDragEnter (const juce::StringArray&, int, int)
{
    // paint shows the highlight only over a stem, as it returns before that step when there is
    // none.
    fileDragActive = true;
    repaint();
}

void WaveformCanvas::fileDragExit (const juce::StringArray&)
{
    fileDragActive = false;
    repaint();
}

void WaveformCanvas::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag without a call to fileDragExit, so the highlight has to be cleared here
    // as well.
    fileDragActive = false;
    // Every path, whatever its ending: the processor skips what it cannot read.
    for (const auto& path : files)
        processor.addStemFromFile (juce::File (path));
    // Called once after the whole batch, even if none of the files could be read.
    if (onStemsAdded)
        onStemsAdded();
    repaint();
}
