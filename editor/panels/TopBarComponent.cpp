/*
 * Draws the plugin's top bar by hand and turns mouse presses on it into processor changes or
 * callbacks to the owner. Painting and hit testing both start from getLayout(), which derives the
 * rectangles from the current size, the standalone or plugin mode and the recording state, so what
 * is drawn and what is clickable stay aligned. A press first tries the gear, snapshot strip, save
 * and MIDI areas, then goes to the map-mode or normal handler depending on the engine's learn
 * mode. Tempo and volume drags live in member flags from press to release. Processor values are
 * read afresh in each paint, so changes made here are followed by repaint().
 */
#include "editor/panels/TopBarComponent.h"

#include "editor/panels/MidiLearn.h"
#include "editor/panels/ScreenArea.h"
#include "editor/theme/Painters.h"
#include "editor/theme/Palette.h"
#include "editor/theme/ThemeBasics.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace ostrel;

namespace geometry
{
    constexpr float buttonSize = 28.0f;
    constexpr float pillHeight = 25.0f;
    constexpr float recordWidthRecording = 64.0f;
    constexpr float stripArrowWidth = 22.0f;
    constexpr float stripMinWidth = 138.0f;
    constexpr float stripMaxWidth = 256.0f;
    // Leaves room for the save button, which sits 33 px left of the strip: 314 - 33 = 281, clear
    // of the preview button that ends at 263.
    constexpr float stripLeftPlugin = 314.0f;
    constexpr float stripLeftStandalone = 349.0f;
    // Larger than the idle standalone value by 36 px, exactly what the record button gains when it
    // widens from 28 to 64. Change these together or the save button and the record button
    // collide.
    constexpr float stripLeftRecording = 385.0f;
    constexpr float rightBlock = 488.0f; // the tempo pill and everything right of it, with their margin
    constexpr float volumeLeft = 272.0f; // from the right edge
    constexpr float volumeWidth = 62.0f;
} // namespace geometry

// The right end of the volume slider. Unity is therefore not at the end but at 1.0 / 1.2, about 83
// percent of the travel.
constexpr float maxMasterVolume = 1.2f;
constexpr float defaultMasterVolume = 0.85f;
constexpr float tempoClickSlop = 2.5f;      // px a press may move and still count as a click
constexpr float tempoPxPerBpm = 1.15f;
constexpr float tempoPxPerBpmFine = 6.0f;   // with Shift, in 0.1 BPM steps
constexpr float minBpm = 10.0f;
constexpr float maxBpm = 300.0f;
// Sits just under one 0.1 BPM step, so a fine-drag value such as 120.1 shows its decimal despite
// float error, while 120.05 is shown as plain 120.
constexpr float decimalBpmThreshold = 0.08f;
constexpr float noiseOpacity = 0.225f;

constexpr juce::uint32 backgroundTop = 0xff1e1e23;
constexpr juce::uint32 backgroundBottom = 0xff19191e;
constexpr juce::uint32 topLine = 0x16ffffff;
constexpr juce::uint32 bottomLine = 0xff282930;
constexpr juce::uint32 hairline = 0x34ffffff;

// Halves go away from zero, so 12.5 becomes 13. juce::roundToInt would round that half to the even
// 12, which could shift lines and text by a pixel.
int roundHalfAway (float v)
{
    return (int) std::lround (v);
}

// Kerning is a fraction of the font height, not pixels: 0.1 at height 9.8 adds about one pixel
// between characters.
juce::Font font (float height, bool bold, float kerning)
{
    return theme::makeFont (height, bold).withExtraKerningFactor (kerning);
}

const juce::String& dropdownGlyph()
{
    // The bytes must go through fromUTF8, because a plain char pointer given to juce::String is
    // expected to hold ASCII. The static keeps one string for all paints.
    static const juce::String glyph = juce::String::fromUTF8 ("\xe2\x96\xbe"); // ▾
    return glyph;
}

// The muted-or-hovered colour most glyphs of the bar use.
juce::Colour hoverColour (bool hovered)
{
    return hovered ? theme::textPrimary : theme::textMuted;
}

juce::PathStrokeType roundedStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Points right, 8.4 wide and 9 high, with x as its flat left edge. Callers pick x so that the
// centre of mass, a third of the way in, falls near the button centre: 184.9 + 2.8 = 187.7 for the
// play button centred at 188.
juce::Path triangle (float x, float midY)
{
    juce::Path p;
    p.addTriangle (x, midY - 4.5f, x, midY + 4.5f, x + 8.4f, midY);
    return p;
}

// The glow goes down first so the solid dot stays crisp on top of it. With withGlow false, glow
// and glowAlpha are ignored.
void drawLed (juce::Graphics& g, juce::Rectangle<float> led, juce::Rectangle<float> glow, juce::Colour colour,
              float glowAlpha, bool withGlow)
{
    if (withGlow)
    {
        g.setColour (colour.withAlpha (glowAlpha));
        g.fillEllipse (glow);
    }
    g.setColour (colour);
    g.fillEllipse (led);
}
} // namespace

//==============================================================================
TopBarComponent::TopBarComponent (OstrelAudioProcessor& p, const midiui::OverlaySnapshot& overlay)
    : processor (p), midiOverlay (overlay)
{
    // The editor does not paint under the bar: the bar covers its whole area itself.
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
}

TopBarComponent::~TopBarComponent() = default;

// A non-null writer is the sole sign of recording used here. It also feeds the layout, so starting
// or stopping a recording moves the strip and save button, not just the record button.
bool TopBarComponent::isRecording() const
{
    return processor.activeWriter.load() != nullptr;
}

// Centres the strip in the free space between the left controls and the right block, within its
// width limits. In the plugin at width 1200 the space runs from 314 to 712, so the width is capped
// at 256 and x becomes 385. At width 900 only 98 px are free, the width is held at 138 and the
// strip starts at 314, running under the tempo pill.
juce::Rectangle<float> TopBarComponent::getCentreStripBounds() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float left = ! processor.isStandalone() ? geometry::stripLeftPlugin
                       : isRecording()            ? geometry::stripLeftRecording
                                                  : geometry::stripLeftStandalone;
    const float right = w - geometry::rightBlock;
    const float width = std::clamp (right - left, geometry::stripMinWidth, geometry::stripMaxWidth);
    // The -32 and +16 cancel out, leaving the midpoint of left and right minus half the strip
    // width.
    const float preferred = ((left - 32.0f) + right) / 2.0f + 16.0f - width / 2.0f;
    // The inner max keeps the upper limit from dropping below left, since std::clamp is undefined
    // when its limits are reversed. On a narrow bar both limits equal left, so the strip grows
    // over the right block rather than over the buttons on its left.
    const float x = std::clamp (preferred, left, std::max (right - width, left));
    return { x, (h - geometry::pillHeight) / 2.0f, width, geometry::pillHeight };
}

// Left-hand controls have fixed x positions, right-hand ones are measured back from the right
// edge, and the strip with its save button fits between. Rectangles for both modes are filled in
// regardless of the mode, and play and sync overlap at x 174, so callers must check isStandalone()
// before using the mode-specific ones.
TopBarComponent::Layout TopBarComponent::getLayout() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float buttonY = (h - geometry::buttonSize) / 2.0f;
    const float pillY = (h - geometry::pillHeight) / 2.0f;
    const float s = geometry::buttonSize, ph = geometry::pillHeight;

    Layout l;
    l.play = { 174.0f, buttonY, s, s };
    l.pause = { 209.0f, buttonY, s, s };
    l.stop = { 244.0f, buttonY, s, s };
    l.record = { 279.0f, buttonY, isRecording() ? geometry::recordWidthRecording : s, s };
    // Only meaningful while recording: it spans 299 to 340, inside the widened button that ends at
    // 343.
    l.recordTime = { 299.0f, buttonY, 41.0f, s };
    l.sync = { 174.0f, pillY, 54.0f, ph };
    l.previewPlay = { 235.0f, buttonY, s, s };

    l.strip = getCentreStripBounds();
    l.save = { l.strip.getX() - 33.0f, buttonY, 27.0f, 27.0f };
    // The zones are larger than the drawn shapes to make small targets easier to hit. Painting
    // uses the plain rectangles, apart from volumeHoverZone, which lights the slider.
    l.saveZone = l.save.expanded (2.0f);

    l.tempoPill = { w - 478.0f, pillY, 68.0f, ph };
    l.tuning = { w - 404.0f, pillY, 46.0f, ph };
    l.raw = { w - 352.0f, pillY, 46.0f, ph };
    l.outLabel = { w - 301.0f, pillY, 25.0f, ph };
    l.volume = { w - geometry::volumeLeft, pillY, geometry::volumeWidth, ph };
    // Reaches 6 px beyond both ends of the slider, so that a press slightly outside still lands on
    // exact zero or full volume through the clamp in updateMasterVolume().
    l.volumeZone = { w - 278.0f, pillY - 10.0f, 74.0f, 45.0f };
    l.volumeHoverZone = { w - 276.0f, pillY - 4.0f, 70.0f, 33.0f };
    l.meterLeft = { w - 202.0f, h / 2.0f - 10.5f, 4.4f, 21.0f };
    l.meterRight = { w - 195.6f, h / 2.0f - 10.5f, 4.4f, 21.0f };
    l.midi = { w - 184.0f, pillY, 64.0f, ph };
    l.midiArrow = { w - 136.0f, pillY, 16.0f, ph };
    l.midiArrowZone = { w - 138.0f, pillY, 20.0f, ph };
    l.midiLabel = { w - 170.0f, pillY, 34.0f, ph };
    l.cpu = { w - 114.0f, (h - 22.0f) / 2.0f, 58.0f, 22.0f };
    l.gear = { w - 50.0f, buttonY, s, s };
    l.gearZone = l.gear.expanded (3.0f);
    return l;
}

// Lists the controls that can be MIDI-mapped in the current mode; map-mode presses and overlay
// painting both use it, so a control added here gets both. Each entry holds the target kind,
// label, rectangle to outline, rectangle to click and outline corner radius. Play and sync share
// screen space, so listing both modes at once would let the first match take the other's clicks.
juce::Array<TopBarComponent::LearnableControl> TopBarComponent::getLearnableControls (const Layout& l) const
{
    using namespace ostrel::MidiTargetKind;
    juce::Array<LearnableControl> controls;
    if (processor.isStandalone())
    {
        controls.add ({ TransportPlay, "Transport Play", l.play, l.play, 14.0f });
        controls.add ({ TransportPause, "Transport Pause", l.pause, l.pause, 14.0f });
        controls.add ({ TransportStop, "Transport Stop", l.stop, l.stop, 14.0f });
        controls.add ({ WavRecord, "WAV Record", l.record, l.record, 14.0f });
    }
    else
    {
        controls.add ({ HostSync, "Host Sync", l.sync, l.sync, 12.0f });
        controls.add ({ PreviewPlay, "Preview Play", l.previewPlay, l.previewPlay, 14.0f });
    }
    controls.add ({ MasterTempo, "Master Tempo BPM", l.tempoPill, l.tempoPill, 12.0f });
    controls.add ({ TuningReference, "440/432 Hz Reference", l.tuning, l.tuning, 12.0f });
    controls.add ({ RawAudioBypass, "Master RAW Audio Bypass", l.raw, l.raw, 12.0f });
    // The one entry whose click area differs from its outline: the overlay hugs the slider while
    // the press accepts the wider volume zone.
    controls.add ({ MasterVolume, "Master Output Volume", l.volume, l.volumeZone, 6.0f });
    return controls;
}

juce::String TopBarComponent::formatTempo (float bpm)
{
    const float whole = (float) std::lround (bpm);
    const auto number = std::abs (bpm - whole) >= decimalBpmThreshold ? juce::String (bpm, 1)
                                                                       : juce::String ((int) whole);
    return number + " BPM";
}

// Values below 1 mean no single channel is selected and show the plain word; channel 10 shows
// "M:10".
juce::String TopBarComponent::formatMidiLabel (int channelFilter)
{
    return channelFilter < 1 ? juce::String ("MIDI") : "M:" + juce::String (channelFilter);
}

// Maps an x position in the bar to a volume from 0 to 1.2, clamping outside the slider so a drag
// may leave it. At 31 px into the 62 px slider the result is 0.5 * 1.2 = 0.6. paintOutput() does
// the inverse, so both must use the same maximum.
void TopBarComponent::updateMasterVolume (float x)
{
    const float w = (float) getWidth();
    const float v = std::clamp ((x - (w - geometry::volumeLeft)) / geometry::volumeWidth, 0.0f, 1.0f);
    processor.masterVolume.exchange (v * maxMasterVolume);
    repaint();
}

// Excludes the tempo pill because the strip's minimum width can push it underneath on a narrow
// bar. Without this the strip, which is tested earlier, would swallow clicks meant for the pill.
bool TopBarComponent::stripContains (const Layout& l, juce::Point<float> p) const
{
    return l.strip.contains (p) && ! l.tempoPill.contains (p);
}

//==============================================================================
// Mouse

void TopBarComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto l = getLayout();
    const auto p = e.position;
    const bool rightClick = e.mods.isPopupMenu();

    // The areas from here down to the MIDI button respond in both normal and map mode, because
    // they are tested before the mode is looked at. Each returns even when its callback is unset,
    // so the press never falls through to a control below.
    if (l.gearZone.contains (p))
    {
        if (onGearMenuRequested)
            onGearMenuRequested (toScreenArea (*this, l.gear));
        return;
    }
    if (stripContains (l, p))
    {
        // The two 22 px ends step through snapshots and the middle opens the session menu.
        // paintSnapshotStrip() uses the same limits, including the >= on the right, so the lit
        // part is the part that acts.
        if (p.x < l.strip.getX() + geometry::stripArrowWidth)
        {
            if (onPreviousSnapshot)
                onPreviousSnapshot();
        }
        else if (p.x >= l.strip.getRight() - geometry::stripArrowWidth)
        {
            if (onNextSnapshot)
                onNextSnapshot();
        }
        else if (onSessionMenuRequested)
        {
            onSessionMenuRequested (toScreenArea (*this, l.strip));
        }
        return;
    }
    if (l.saveZone.contains (p))
    {
        if (onSaveMenuRequested)
            onSaveMenuRequested (toScreenArea (*this, l.save));
        return;
    }
    if (l.midi.contains (p))
    {
        // The arrow zone sticks out 2 px past the button on the right, but the enclosing test
        // limits it to the button. A right click anywhere on the button also opens the menu; other
        // presses toggle map mode.
        if (rightClick || l.midiArrowZone.contains (p))
        {
            if (onMidiMenuRequested)
                onMidiMenuRequested (toScreenArea (*this, l.midi));
            return;
        }
        processor.midiEngine.toggleLearnMode();
        if (onMidiMapModeChanged)
            onMidiMapModeChanged();
        repaint();
        return;
    }
    if (processor.midiEngine.isLearnMode())
        pressInMapMode (e, l);
    else
        pressInNormalMode (e, l);
}

void TopBarComponent::pressInMapMode (const juce::MouseEvent& e, const Layout& l)
{
    // The learnable controls arm MIDI learn or open their MIDI menu; nothing else acts.
    for (const auto& control : getLearnableControls (l))
    {
        if (! control.hitZone.contains (e.position))
            continue;
        // The target { kind, -1, 0 } must match the one built in paintMidiOverlays(), or a control
        // would be armed under one identity and drawn under another. The callback captures this,
        // so it must not run after the bar is destroyed.
        midiui::handleControlClick (e, this, control.bounds, processor.midiEngine, { control.kind, -1, 0 },
                                    processor.selectedStemIndex.load(), control.label, [this]
                                    {
                                        if (onMidiMapModeChanged)
                                            onMidiMapModeChanged();
                                    });
        return;
    }
}

// Handles the controls that map mode takes over. Buttons act on the press itself; the tempo pill
// and volume only start a gesture here, which mouseDrag() and mouseUp() carry on.
void TopBarComponent::pressInNormalMode (const juce::MouseEvent& e, const Layout& l)
{
    const auto p = e.position;

    if (processor.isStandalone())
    {
        if (l.play.contains (p))
        {
            // Transport states as used here: 0 is stopped, 1 playing, 2 paused.
            processor.setTransportState (1);
            repaint();
            return;
        }
        if (l.pause.contains (p))
        {
            // Toggles between paused and playing. From stopped it goes to paused, since only state
            // 2 leads back to 1.
            processor.setTransportState (processor.transportState.load() == 2 ? 1 : 2);
            repaint();
            return;
        }
        if (l.stop.contains (p))
        {
            // Stop also ends a running recording, whereas pressing record a second time ends the
            // recording and leaves the transport as it is.
            processor.setTransportState (0);
            if (isRecording())
                processor.stopRecording();
            repaint();
            return;
        }
        if (l.record.contains (p))
        {
            if (isRecording())
                processor.stopRecording();
            // The transport starts only with a recording that actually began.
            else if (processor.startRecording() && processor.transportState.load() != 1)
                processor.setTransportState (1);
            repaint();
            return;
        }
    }
    else
    {
        if (l.sync.contains (p))
        {
            processor.hostSyncEnabled.exchange (! processor.hostSyncEnabled.load());
            repaint();
            return;
        }
        if (l.previewPlay.contains (p))
        {
            processor.previewPlay.exchange (! processor.previewPlay.load());
            repaint();
            return;
        }
    }

    if (l.tempoPill.contains (p))
    {
        // Tested before the left button because on macOS a Ctrl-click counts as a popup click
        // while the left button is down; the other order would start a drag.
        if (e.mods.isPopupMenu())
        {
            if (onTempoMenuRequested)
                onTempoMenuRequested (toScreenArea (*this, l.tempoPill));
            return;
        }
        if (e.mods.isLeftButtonDown())
        {
            // The press alone changes no tempo: it stores the start point and value, and the
            // release decides between click and drag. The value comes from effectiveBpm, the same
            // one the pill displays, so a drag continues from the number on screen.
            tempoPressed = true;
            tempoDragMoved = false;
            tempoDragStartY = p.y;
            tempoDragStartBpm = processor.effectiveBpm.load();
            tempoValueSent = false;
            repaint();
        }
        return;
    }
    if (l.tuning.contains (p))
    {
        // The 1 Hz tolerance avoids an exact float comparison. Anything not within it counts as
        // not 432, so a value such as 436 switches to 432 first and then to 440.
        const bool at432 = std::abs (processor.masterTuningHz.load() - 432.0f) < 1.0f;
        processor.masterTuningHz.exchange (at432 ? 440.0f : 432.0f);
        repaint();
        return;
    }
    if (l.raw.contains (p))
    {
        processor.rawAudioBypass.exchange (! processor.rawAudioBypass.load());
        if (onRawBypassChanged)
            onRawBypassChanged();
        repaint();
        return;
    }
    if (l.volumeZone.contains (p))
    {
        // The volume jumps to the pressed position at once. After that the flag alone keeps the
        // drag going, even when the pointer leaves the zone.
        volumeDragging = true;
        updateMasterVolume (p.x);
    }
}

// Computes the tempo from the total distance since the press, so rounding errors do not add up.
// Upward is faster: from 120, 23 px up gives 120 + 23 / 1.15 = 140, and with Shift 3 px up gives
// 120.5.
void TopBarComponent::dragTempo (const juce::MouseEvent& e)
{
    const float d = tempoDragStartY - e.position.y;
    // Once past the slop the gesture stays a drag, even if the pointer comes back to its start, so
    // the release will not open the menu.
    if (std::abs (d) > tempoClickSlop)
        tempoDragMoved = true;
    if (! tempoDragMoved)
        return;

    const bool fine = e.mods.isShiftDown();
    // The clamp comes before the rounding. As both limits are whole numbers, rounding cannot push
    // the result outside 10 to 300.
    const float raw = std::clamp (tempoDragStartBpm + d / (fine ? tempoPxPerBpmFine : tempoPxPerBpm), minBpm, maxBpm);
    const float bpm = fine ? (float) std::lround (raw * 10.0f) / 10.0f : (float) std::lround (raw);
    // Skips moves that round to the tempo already sent. The flag, cleared on each press, makes
    // sure the first value of a new drag goes out even if it equals the last one of an earlier
    // drag.
    if (! tempoValueSent || bpm != lastSentBpm)
    {
        processor.setInternalBpm (bpm, true);
        tempoValueSent = true;
        lastSentBpm = bpm;
    }
    repaint();
}

void TopBarComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Tempo and volume gestures exclude each other; a press that started neither, such as one on a
    // button, makes dragging do nothing.
    if (tempoPressed)
        dragTempo (e);
    else if (volumeDragging)
        updateMasterVolume (e.position.x);
}

void TopBarComponent::mouseUp (const juce::MouseEvent& e)
{
    if (tempoPressed)
    {
        // Decided before the flags are cleared, as it depends on tempoDragMoved. Releasing outside
        // the pill cancels the click.
        const bool click = ! tempoDragMoved && getLayout().tempoPill.contains (e.position);
        tempoPressed = false;
        tempoDragMoved = false;
        if (click)
        {
            repaint();
            // Runs after the press state is reset, so a repaint while the menu is open no longer
            // shows the pill as held down.
            if (onTempoMenuRequested)
                onTempoMenuRequested (toScreenArea (*this, getLayout().tempoPill));
        }
    }
    else
    {
        volumeDragging = false;
    }
    repaint();
}

// Resets the tempo or the volume. JUCE sends this after the second press and release, so the
// single-click actions have already run; for the volume, the position set by those presses is
// overwritten here with 0.85.
void TopBarComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // In map mode a click arms MIDI learn; a double click must not also change the control.
    if (processor.midiEngine.isLearnMode())
        return;

    const auto l = getLayout();
    if (l.tempoPill.contains (e.position))
    {
        tempoPressed = false;
        tempoDragMoved = true;
        if (processor.isStandalone())
        {
            processor.revertToPresetBpm();
        }
        else
        {
            // In a plugin the reset means following the host again: sync is turned on and the
            // user-set mark removed, both of which paintTempoPill() reads. Standalone has no host
            // and goes back to the preset's tempo.
            processor.hostTempoSync.exchange (true);
            processor.bpmSetByUser = false;
        }
        repaint();
    }
    else if (l.volumeZone.contains (e.position))
    {
        processor.masterVolume.exchange (defaultMasterVolume);
        repaint();
    }
}

// JUCE calls this only while no button is down, so hoverPosition stands still during a drag. That
// is why painting also checks tempoPressed and volumeDragging.
void TopBarComponent::mouseMove (const juce::MouseEvent& e)
{
    hoverPosition = e.position;
    gearHovered = getLayout().gear.contains (e.position);
    repaint();
}

void TopBarComponent::mouseExit (const juce::MouseEvent&)
{
    // A point well outside the bar, so the hover tests in the paint methods fail without needing a
    // separate flag.
    hoverPosition = { -100.0f, -100.0f };
    gearHovered = false;
    repaint();
}

//==============================================================================
// Paint

const juce::Image& TopBarComponent::getStaticLayer (float pixelScale)
{
    const int w = getWidth(), h = getHeight();
    return staticLayer.get (w, h, pixelScale, [w, h] (juce::Graphics& g)
    {
        const auto bounds = juce::Rectangle<int> (w, h).toFloat();
        // Both gradient colours have full alpha, which the opaque flag set in the constructor
        // relies on. The noise and the translucent top line are laid over them.
        g.setGradientFill (juce::ColourGradient (juce::Colour (backgroundTop), 0.0f, 0.0f,
                                                 juce::Colour (backgroundBottom), 0.0f, (float) h, false));
        g.fillRect (bounds);
        theme::fillNoise (g, bounds, noiseOpacity);
        g.setColour (juce::Colour (topLine));
        g.fillRect (0.0f, 0.0f, (float) w, 1.0f);
        g.setColour (juce::Colour (bottomLine));
        g.fillRect (0.0f, (float) h - 1.0f, (float) w, 1.0f);
        theme::drawLogo (g, 24.0f, (float) h / 2.0f - 8.4f, 16.8f);
    });
}

void TopBarComponent::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // The background is requested at the physical pixel scale and drawn back to logical size,
    // which keeps it sharp on high-density displays.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    g.drawImage (getStaticLayer (scale), getLocalBounds().toFloat());

    // One layout serves the whole pass. The MIDI overlays come last because they must lie on top
    // of the finished controls.
    const auto l = getLayout();
    if (processor.isStandalone())
        paintTransport (g, l);
    else
        paintPluginControls (g, l);
    paintHairlines (g, l);
    paintSaveButton (g, l);
    paintSnapshotStrip (g, l);
    paintTempoPill (g, l);
    paintTuningAndRaw (g, l);
    paintOutput (g, l);
    paintMidiButton (g, l);
    paintCpuAndGear (g, l);
    paintMidiOverlays (g, l);
}

// The glyphs use absolute x values tied to the fixed button positions in getLayout(). Moving a
// button there means moving its glyph here: the pause bars, for example, are centred on 223, the
// middle of 209 to 237.
void TopBarComponent::paintTransport (juce::Graphics& g, const Layout& l)
{
    const float midY = (float) getHeight() / 2.0f;
    const int t = processor.transportState.load();
    const auto hp = hoverPosition;

    const bool playHovered = l.play.contains (hp);
    theme::drawCircleButton (g, l.play, t == 1, playHovered);
    const auto play = triangle (184.9f, midY);
    if (t == 1)
    {
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        g.strokePath (play, roundedStroke (3.2f));
        g.setColour (juce::Colours::white);
    }
    else
    {
        g.setColour (hoverColour (playHovered));
    }
    g.fillPath (play);

    const bool pauseHovered = l.pause.contains (hp);
    theme::drawCircleButton (g, l.pause, t == 2, pauseHovered);
    if (t == 2)
    {
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.fillRoundedRectangle ({ 218.2f, midY - 5.2f, 9.6f, 10.4f }, 2.0f);
        g.setColour (juce::Colours::white);
    }
    else
    {
        g.setColour (hoverColour (pauseHovered));
    }
    g.fillRoundedRectangle ({ 219.2f, midY - 4.3f, 2.3f, 8.6f }, 0.9f);
    g.fillRoundedRectangle ({ 224.5f, midY - 4.3f, 2.3f, 8.6f }, 0.9f);

    const bool stopHovered = l.stop.contains (hp);
    theme::drawCircleButton (g, l.stop, false, stopHovered);
    g.setColour (hoverColour (stopHovered));
    g.fillRoundedRectangle ({ 254.3f, midY - 3.7f, 7.4f, 7.4f }, 1.2f);

    const bool recordHovered = l.record.contains (hp);
    if (isRecording())
    {
        theme::drawGradientButton (g, l.record, true, recordHovered, theme::alertRed, 13.0f);
        g.setColour (theme::alertRed.withAlpha (0.32f));
        g.fillEllipse ({ 286.5f, midY - 5.5f, 11.0f, 11.0f });
        g.setColour (theme::alertRed);
        g.fillEllipse ({ 288.5f, midY - 3.5f, 7.0f, 7.0f });

        const int s = (int) processor.getRecordedSeconds();
        g.setColour (theme::textPrimary);
        g.setFont (theme::makeFont (10.0f, true));
        // Minutes are not wrapped into hours: 75 seconds reads 01:15 and 3725 seconds reads 62:05.
        g.drawText (juce::String::formatted ("%02d:%02d", s / 60, s % 60), l.recordTime,
                    juce::Justification::centredLeft, false);
    }
    else
    {
        theme::drawCircleButton (g, l.record, false, recordHovered);
        g.setColour (theme::alertRed.withAlpha (recordHovered ? 1.0f : 0.78f));
        g.fillEllipse (juce::Rectangle<float> (7.2f, 7.2f).withCentre (l.record.getCentre()));
    }
}

void TopBarComponent::paintPluginControls (juce::Graphics& g, const Layout& l)
{
    const bool syncOn = processor.hostSyncEnabled.load();
    theme::drawGradientButton (g, l.sync, syncOn, l.sync.contains (hoverPosition), theme::textPrimary, 12.0f);
    g.setColour (syncOn ? theme::textPrimary : theme::textMuted);
    g.setFont (font (9.8f, false, 0.1f));
    g.drawText ("SYNC", l.sync, juce::Justification::centred, false);

    const bool previewOn = processor.previewPlay.load();
    theme::drawCircleButton (g, l.previewPlay, previewOn, l.previewPlay.contains (hoverPosition));
    g.setColour (previewOn ? juce::Colours::white : theme::textMuted);
    g.fillPath (triangle (245.9f, (float) getHeight() / 2.0f));
}

// Fades a thin line into the gaps on both sides of the strip, brightest next to it. Gaps of 14 px
// or less get none. In the plugin at width 1200 the save button starts at 352, so the left line
// runs from 316 to 346.
void TopBarComponent::paintHairlines (juce::Graphics& g, const Layout& l)
{
    const float y = (float) getHeight() / 2.0f - 0.5f;
    // In standalone the start follows the record button's current width, so the line begins 10 px
    // after it whether or not it is widened.
    const float from = processor.isStandalone() ? 279.0f + l.record.getWidth() + 10.0f : 316.0f;
    const float to = l.save.getX() - 6.0f;
    if (l.save.getX() - from > 14.0f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentWhite, from, y, juce::Colour (hairline), to, y,
                                                 false));
        g.fillRect (from, y, to - from, 1.0f);
    }

    const float right = (float) getWidth() - geometry::rightBlock;
    const float start = l.strip.getRight() + 6.0f;
    if (right - l.strip.getRight() > 14.0f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (hairline), start, y, juce::Colours::transparentWhite, right, y,
                                                 false));
        g.fillRect (start, y, right - start, 1.0f);
    }
}

void TopBarComponent::paintSaveButton (juce::Graphics& g, const Layout& l)
{
    const bool flashing = saveFlash > 0;
    const bool hovered = l.save.contains (hoverPosition);
    theme::drawCircleButton (g, l.save, flashing, hovered);
    // Flashing wins over unsaved changes, and those win over hover, so a dirty session keeps its
    // accent colour under the pointer.
    const auto colour = flashing ? juce::Colours::white : sessionDirty ? theme::accentLight : hoverColour (hovered);
    theme::drawSaveIcon (g, { l.save.getX() + 6.25f, l.save.getY() + 6.25f, 14.5f, 14.5f }, colour, flashing);
}

void TopBarComponent::paintSnapshotStrip (juce::Graphics& g, const Layout& l)
{
    const auto strip = l.strip;
    const float midY = (float) getHeight() / 2.0f;
    const float corner = strip.getHeight() / 2.0f;
    const float arrow = geometry::stripArrowWidth;
    const auto hp = hoverPosition;

    const bool hovered = stripContains (l, hp);
    const bool leftHovered = hovered && hp.x < strip.getX() + arrow;
    const bool rightHovered = hovered && hp.x >= strip.getRight() - arrow;
    const bool bodyHovered = hovered && ! leftHovered && ! rightHovered;

    juce::Path shape;
    shape.addRoundedRectangle (strip, corner);
    g.setColour (juce::Colour (bodyHovered ? 0xff18191eu : 0xff111216u));
    g.fillPath (shape);

    if (leftHovered || rightHovered)
    {
        juce::Graphics::ScopedSaveState saved (g);
        // The highlight is a plain rectangle; clipping to the strip's shape rounds its outer end.
        // The saved state restores the clip before the outline and text are drawn.
        g.reduceClipRegion (shape);
        g.setColour (juce::Colour (0x14ffffff));
        g.fillRect (leftHovered ? strip.withWidth (arrow) : strip.withTrimmedLeft (strip.getWidth() - arrow));
    }

    const auto outline = sessionDirty ? theme::accent.withAlpha (hovered ? 0.68f : 0.52f)
                                      : juce::Colour (hovered ? 0xff686a75u : 0xff474952u);
    g.setColour (outline);
    g.drawRoundedRectangle (strip.reduced (0.4f), corner, 0.95f);

    g.setColour (juce::Colour (0x20ffffff));
    for (const float x : { strip.getX() + arrow, strip.getRight() - arrow })
        g.drawVerticalLine (roundHalfAway (x), strip.getY() + 5.0f, strip.getBottom() - 5.0f);

    const auto chevron = [&] (float tipX, float armX, bool lit)
    {
        juce::Path p;
        p.startNewSubPath (armX, midY - 3.6f);
        p.lineTo (tipX, midY);
        p.lineTo (armX, midY + 3.6f);
        g.setColour (lit ? juce::Colours::white : theme::textMuted);
        g.strokePath (p, roundedStroke (1.35f));
    };
    chevron (strip.getX() + 9.6f, strip.getX() + 13.2f, leftHovered);
    chevron (strip.getRight() - 9.6f, strip.getRight() - 13.2f, rightHovered);

    if (sessionDirty)
    {
        g.setColour (theme::accentLight);
        g.fillEllipse ({ strip.getX() + 29.5f, midY - 2.4f, 4.8f, 4.8f });
    }

    // With the unsaved dot showing, the text starts at 37 px instead of 30, clear of the dot that
    // ends at 34.3 px. The 16 px taken off the width below belong to the dropdown arrow.
    const float x0 = strip.getX() + arrow + (sessionDirty ? 15.0f : 8.0f);
    const float nameWidth = std::max ((strip.getRight() - arrow) - x0 - 16.0f, 24.0f);
    const juce::Rectangle<int> nameArea (roundHalfAway (x0), roundHalfAway (strip.getY()), roundHalfAway (nameWidth),
                                         roundHalfAway (strip.getHeight()));
    g.setColour (theme::textPrimary);
    g.setFont (font (9.9f, false, 0.09f));
    g.drawText (processor.getCurrentPresetName().toUpperCase(), nameArea, juce::Justification::centred, true);

    g.setColour (bodyHovered ? theme::textPrimary : theme::textMuted);
    g.setFont (theme::makeFont (9.0f, false));
    g.drawText (dropdownGlyph(), juce::Rectangle<float> (strip.getRight() - arrow - 16.0f, strip.getY(), 13.0f, strip.getHeight()),
                juce::Justification::centred, false);
}

void TopBarComponent::paintTempoPill (juce::Graphics& g, const Layout& l)
{
    const auto pill = l.tempoPill;
    const float midY = (float) getHeight() / 2.0f;
    const bool userSet = processor.bpmSetByUser.load();
    // Standalone lights the pill only for a user-set tempo; in a plugin following the host lights
    // it as well.
    const bool lit = processor.isStandalone() ? userSet : (processor.hostTempoSync.load() || userSet);
    const bool hovered = pill.contains (hoverPosition) || tempoPressed;

    theme::drawGradientButton (g, pill, lit || tempoPressed, hovered, theme::textPrimary, 12.0f);
    theme::drawNoteIcon (g, { pill.getX() + 7.5f, midY - 5.5f, 11.0f, 11.0f },
                         lit ? theme::accentLight : hoverColour (hovered));

    g.setColour (hovered || lit ? theme::textPrimary : theme::textSecondary);
    g.setFont (font (9.6f, tempoPressed, 0.04f));
    g.drawText (formatTempo (processor.effectiveBpm.load()), juce::Rectangle<float> (pill.getX() + 19.0f, pill.getY(), 45.0f, 25.0f),
                juce::Justification::centred, false);
}

void TopBarComponent::paintTuningAndRaw (juce::Graphics& g, const Layout& l)
{
    const float midY = (float) getHeight() / 2.0f;

    const auto tuning = l.tuning;
    const bool at432 = std::abs (processor.masterTuningHz.load() - 432.0f) < 1.0f;
    const bool tuningHovered = tuning.contains (hoverPosition);
    g.setColour (juce::Colour (0xff131317));
    g.fillRoundedRectangle (tuning, 12.0f);
    g.setColour (juce::Colour (at432 ? 0xff787b88u : tuningHovered ? 0xff50525cu : 0xff32333bu));
    // The size is the layout's 46 by 25 less 0.4 px on each side, so the stroke stays inside. It
    // must follow any change to that size.
    g.drawRoundedRectangle ({ tuning.getX() + 0.4f, tuning.getY() + 0.4f, 45.2f, 24.2f }, 12.0f, 0.85f);
    g.setColour (at432 ? theme::textPrimary : theme::textMuted);
    g.setFont (font (9.8f, false, 0.04f));
    g.drawText (at432 ? "432 Hz" : "440 Hz", tuning, juce::Justification::centred, false);

    const auto raw = l.raw;
    const bool rawOn = processor.rawAudioBypass.load();
    const bool rawHovered = raw.contains (hoverPosition);
    theme::drawGradientButton (g, raw, rawOn, rawHovered, theme::accentLight, 12.0f);
    const juce::Rectangle<float> led (raw.getX() + 7.5f, midY - 2.3f, 4.6f, 4.6f);
    const juce::Rectangle<float> glow (raw.getX() + 5.7f, midY - 4.3f, 8.2f, 8.2f);
    drawLed (g, led, glow, rawOn ? theme::accentLight : rawHovered ? theme::textMuted : theme::textDim, 0.3f, rawOn);
    g.setColour (rawOn ? juce::Colours::white : hoverColour (rawHovered));
    g.setFont (font (9.3f, rawOn, 0.07f));
    g.drawText ("RAW", juce::Rectangle<float> (raw.getX() + 14.0f, raw.getY(), 30.0f, 25.0f), juce::Justification::centred,
                false);
}

void TopBarComponent::paintOutput (juce::Graphics& g, const Layout& l)
{
    g.setColour (theme::textMuted);
    g.setFont (font (9.2f, false, 0.1f));
    g.drawText ("OUT", l.outLabel, juce::Justification::centredRight, false);

    // Turns the stored volume back into a slider position: the default 0.85 lands at 0.85 / 1.2,
    // about 0.71. The meters are clamped too, so peaks above 1 just fill them.
    const float volume = std::clamp (processor.masterVolume.load() / maxMasterVolume, 0.0f, 1.0f);
    theme::drawLinearSlider (g, l.volume, volume, l.volumeHoverZone.contains (hoverPosition), volumeDragging, 1.0f, false);
    theme::drawLevelBar (g, l.meterLeft, std::clamp (processor.peakLeft.load(), 0.0f, 1.0f));
    theme::drawLevelBar (g, l.meterRight, std::clamp (processor.peakRight.load(), 0.0f, 1.0f));
}

void TopBarComponent::paintMidiButton (juce::Graphics& g, const Layout& l)
{
    const auto& engine = processor.midiEngine;
    const float w = (float) getWidth(), midY = (float) getHeight() / 2.0f;
    const bool mapMode = engine.isLearnMode();
    const bool hovered = l.midi.contains (hoverPosition);
    theme::drawGradientButton (g, l.midi, mapMode, hovered, theme::midiAccent, 12.0f);

    const int mappings = midiOverlay.getNumMappings();
    const juce::Rectangle<float> led (w - 176.5f, midY - 2.3f, 4.6f, 4.6f);
    const juce::Rectangle<float> glow (led.getX() - 1.8f, midY - 4.3f, 8.2f, 8.2f);
    // Incoming pulses take priority over map mode, which takes priority over the idle state. When
    // idle, the dot is bright if mappings exist and dim if there are none.
    if (midiPulse > 0)
        drawLed (g, led, glow, juce::Colours::white, 0.32f, true);
    else if (mapMode)
        drawLed (g, led, glow, theme::midiAccent.brighter (0.35f), 0.32f, true);
    else
        drawLed (g, led, glow, mappings > 0 ? theme::textPrimary : theme::textDim, 0.0f, false);

    const int channel = engine.channelFilter.load();
    g.setColour (mapMode ? juce::Colours::white : hovered ? theme::textPrimary : theme::textSecondary);
    g.setFont (font (9.4f, mapMode, 0.07f));
    g.drawText (formatMidiLabel (channel), l.midiLabel,
                juce::Justification::centred, false);

    g.setColour (juce::Colour (0xff2e3038));
    g.drawVerticalLine (roundHalfAway (w - 136.0f), l.midi.getY() + 5.0f, l.midi.getY() + 20.0f);
    g.setColour (mapMode ? juce::Colours::white : theme::textMuted);
    g.setFont (theme::makeFont (9.0f, false));
    g.drawText (dropdownGlyph(), l.midiArrow, juce::Justification::centred, false);
}

void TopBarComponent::paintCpuAndGear (juce::Graphics& g, const Layout& l)
{
    const double load = processor.loadMeasurer.getLoadAsProportion();
    g.setColour (theme::textDim);
    g.setFont (font (9.4f, false, 0.04f));
    // The load is a proportion, so 0.123 reads "CPU 12.3%".
    g.drawText ("CPU " + juce::String (load * 100.0, 1) + "%", l.cpu, juce::Justification::centredRight, false);

    const auto gear = l.gear;
    theme::drawCircleButton (g, gear, false, gearHovered);
    theme::drawGearIcon (g, { gear.getX() + 6.2f, gear.getY() + 6.2f, 15.6f, 15.6f }, hoverColour (gearHovered));

    // A download in progress rings the gear; a newer release waiting gives it a badge.
    const auto& updates = processor.updateManager;
    if (updates.downloading.load())
    {
        // The floor of 0.05 shows an 18 degree arc as soon as a download begins. The arc starts at
        // the top and runs clockwise, and its 15.2 radius places it just outside the 14 px button
        // radius.
        const float progress = std::clamp (updates.downloadProgress.load(), 0.05f, 1.0f);
        juce::Path arc;
        arc.addCentredArc (gear.getCentreX(), gear.getCentreY(), 15.2f, 15.2f, 0.0f, 0.0f,
                           progress * juce::MathConstants<float>::twoPi, true);
        g.setColour (theme::accentLight);
        g.strokePath (arc, roundedStroke (1.8f));
    }
    else if (updates.updateAvailable.load())
    {
        const float w = (float) getWidth(), top = gear.getY();
        g.setColour (theme::accentLight.withAlpha (0.28f));
        g.fillEllipse ({ w - 30.2f, top - 0.2f, 8.6f, 8.6f });
        g.setColour (theme::accentLight);
        g.fillEllipse ({ w - 28.5f, top + 1.5f, 5.2f, 5.2f });
    }
}

void TopBarComponent::paintMidiOverlays (juce::Graphics& g, const Layout& l)
{
    // Outside map mode there is nothing to overlay, so the control list is not even built.
    if (! midiOverlay.isMapMode())
        return;
    const int selected = processor.selectedStemIndex.load();
    for (const auto& control : getLearnableControls (l))
        midiui::drawControlOverlay (g, control.bounds, midiOverlay, { control.kind, -1, 0 }, selected, control.corner, true);
}
