/*
 * Builds the main editor from a top bar, a waveform, a stem list and control cards, and keeps them
 * in step with the processor. The panels raise callbacks, which the wiring methods tie to
 * repaints, card rebuilds and menus. Changes made elsewhere are found by a timer that compares the
 * processor's counters with the values last seen; code here that randomizes or undoes stores the
 * new counter itself, so the timer does not treat it as news. resized lays the panels out from the
 * top down, paint draws a background image, and keyPressed handles the shortcuts. The timer,
 * look-and-feel and open menus must be let go before the members are destroyed.
 */
#include "editor/PluginEditor.h"

#include "editor/panels/cards/RackModuleCard.h"
#include "editor/theme/Palette.h"
#include "editor/theme/PopupMenus.h"
#include "editor/theme/ThemeBasics.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace layout
{
    constexpr int topBarHeight = 52;
    // A share of the height left below the top bar, held between the two limits that follow.
    constexpr double waveformShare = 0.27;
    constexpr int waveformMin = 195;
    constexpr int waveformMax = 245;
    constexpr int sideMargin = 24;
    constexpr int contentGapAbove = 10;
    // The space above and below the content together: 10 above it, which leaves 10 below.
    constexpr int contentGapTotal = 20;
    // A share of the content width, held between the two limits that follow. Compact mode uses its
    // own fixed width instead.
    constexpr double stemListShare = 0.265;
    constexpr int stemListMin = 248;
    constexpr int stemListMax = 300;
    constexpr int stemListGap = 18;
    constexpr int compactStemListWidth = 50;
    constexpr int compactStemListGap = 12;
    constexpr int callOutMargin = 6;
} // namespace layout

// Counted down by one per timer tick, so how long it lasts depends on timerHz.
constexpr int flashTicks = 14;       // RAND button confirmation
constexpr int midiPulseTicks = 8;    // MIDI button activity pulse
constexpr int dirtyPollInterval = 12;

// The alpha byte is ff in both background colours, because paint has to cover the whole of an
// opaque component.
constexpr juce::uint32 backgroundTop = 0xff1d1d21;
constexpr juce::uint32 backgroundBottom = 0xff16161a;
constexpr juce::uint32 borderColour = 0xff282930;
constexpr float backgroundNoiseOpacity = 0.2475f;
constexpr float borderCorner = 8.0f;

// The command key is not tested by name. On Windows and Linux JUCE treats it as Ctrl, so it is
// ruled out there too; on macOS it is a key of its own and passes.
bool hasNoShiftCtrlAlt (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}

// Command plus a letter, in upper or lower case.
bool isCommandLetter (const juce::KeyPress& key, char letter)
{
    return key.getModifiers().isCommandDown()
           && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == (juce::juce_wchar) letter;
}

// Keeps a call-out box's span [start, start + size) at least the margin inside [0, limit).
int keepInside (int start, int size, int limit)
{
    // With a limit of 700, a box of 200 starting at 590 moves back to 700 - 200 - 6 = 494. If the
    // box is too large for the space, the upper bound becomes the margin itself, so its left or
    // top edge stays in view.
    if (start < layout::callOutMargin)
        return layout::callOutMargin;
    return std::min (start, std::max (limit - size - layout::callOutMargin, layout::callOutMargin));
}
} // namespace

// The panels are handed midiOverlay, so it has to be constructed before them; C++ builds members
// in the order of their declaration, not of this list.
OstrelAudioProcessorEditor::OstrelAudioProcessorEditor (OstrelAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      midiOverlay (p.midiEngine),
      topBar (p, midiOverlay),
      waveform (p, midiOverlay),
      stemList (p, midiOverlay),
      controlCards (p, midiOverlay),
      updateOverlay (p)
{
    // Tells JUCE that paint covers every pixel, so nothing behind the editor needs drawing.
    setOpaque (true);

    lookAndFeel.popupParent = this;
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (topBar);
    addAndMakeVisible (waveform);
    addAndMakeVisible (stemList);
    addAndMakeVisible (controlCards);
    addChildComponent (updateOverlay); // hidden, after the panels, so it lies on top

    wirePanelCallbacks();

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // Calls resized straight away, which places the panels added above.
    setSize (initialWidth, initialHeight);
    // Without keyboard focus the shortcuts in keyPressed would not arrive here.
    setWantsKeyboardFocus (true);

    // Starting from the current counts keeps the first timer tick from taking the state the editor
    // opened with for a change, with a full refresh and a RAND flash.
    lastStemsGeneration = processor.stemsGeneration.load();
    lastParamsGeneration = processor.paramsGeneration.load();
    lastUpdateChangeCounter = processor.updateManager.changeCounter.load();

    stemList.refreshRows();

    // The timer compares the dirty state at intervals, so it is read once here to be right from
    // the first paint.
    const bool dirty = processor.isDirty();
    if (dirty != topBar.sessionDirty)
    {
        topBar.sessionDirty = dirty;
        topBar.repaint();
    }

    // Started last, when the panels and the remembered counts that timerCallback uses are in
    // place.
    startTimerHz (timerHz);
}

OstrelAudioProcessorEditor::~OstrelAudioProcessorEditor()
{
    // Stopped first, so no tick can reach the panels while they are being taken down.
    stopTimer();
    // JUCE requires a component to let go of its look-and-feel before that object is deleted, and
    // this one is a member.
    setLookAndFeel (nullptr);
    // JUCE deletes a menu window only after its result has been delivered; one of ours still open holds the
    // look-and-feel member and must let go of it before that goes.
    ostrel::theme::dismissPopupMenusIn (*this);
    warningModal.dismiss();
}

void OstrelAudioProcessorEditor::wirePanelCallbacks()
{
    // Every lambda captures the editor by plain pointer: the panels are its members and go before it.
    wireTopBarCallbacks();
    stemList.onAddAudioRequested = [this] { openAddAudioDialog(); };

    // Switching the map mode changes what the panels draw over their controls, so all four are
    // repainted.
    topBar.onMidiMapModeChanged = [this]
    {
        waveform.repaint();
        stemList.repaint();
        controlCards.repaintCards();
        topBar.repaint();
    };
    topBar.onRawBypassChanged = [this]
    {
        waveform.repaint();
        controlCards.repaintCards();
        topBar.repaint();
    };

    // The cards start where the list ends, so a change of the list's width needs the whole layout
    // again, not just a repaint.
    stemList.onLayoutChanged = [this]
    {
        resized();
        repaint();
    };
    // The cards belong to the selected stem, so they are rebuilt rather than merely repainted.
    stemList.onSelectionChanged = [this]
    {
        controlCards.canvas.rebuildCards();
        controlCards.repaint();
        waveform.repaint();
    };

    waveform.onRegionChanged = [this]
    {
        controlCards.canvas.rebuildCards();
        controlCards.repaint();
    };
    // New stems change the number of rows, so the list's content size is updated along with the
    // cards.
    waveform.onStemsAdded = [this]
    {
        repaintStemListAndRows();
        controlCards.canvas.rebuildCards();
        controlCards.repaint();
    };
    waveform.onCopyTrackMenuRequested = [this] (juce::Rectangle<int> area) { controlCards.openCopyTrackMenu (area); };
    waveform.onRandomized = [this]
    {
        // Stored first, so the timer does not flash and refresh a second time.
        lastParamsGeneration = processor.paramsGeneration.load();
        refreshAllPanels();
    };
    waveform.onRandomizerOptionsChanged = [this]
    {
        controlCards.repaintCards();
        waveform.repaint();
    };

    controlCards.onParameterChanged = [this] { waveform.repaint(); };
}

void OstrelAudioProcessorEditor::wireTopBarCallbacks()
{
    topBar.onGearMenuRequested = [this] (juce::Rectangle<int> area) { openSettingsGearMenu (area); };
    topBar.onSaveMenuRequested = [this] (juce::Rectangle<int> area) { openSaveDropdownMenu (area); };
    topBar.onSessionMenuRequested = [this] (juce::Rectangle<int> area) { openSessionSnapshotMenu (area); };
    topBar.onMidiMenuRequested = [this] (juce::Rectangle<int> area) { openMidiDropdownMenu (area); };
    topBar.onTempoMenuRequested = [this] (juce::Rectangle<int> area) { openTempoDropdownMenu (area); };

    // Stepping replaces the session, so it asks first when there are unsaved changes.
    topBar.onPreviousSnapshot = [this] { replaceSession ([] (OstrelAudioProcessor& p) { return p.stepPreset (-1); }); };
    // The inner lambda captures nothing and takes the processor as an argument, so the step can be
    // held back until the question is answered.
    topBar.onNextSnapshot = [this] { replaceSession ([] (OstrelAudioProcessor& p) { return p.stepPreset (1); }); };
}

void OstrelAudioProcessorEditor::repaintStemListAndRows()
{
    // The size comes first, as the number of rows may have changed since the last repaint.
    stemList.rows.updateContentSize();
    stemList.rows.repaint();
    stemList.repaint();
}

// The refresh for changes that may touch everything, used by the shortcuts, the randomizer and the
// timer. It rebuilds the cards, so it costs more than repainting them.
void OstrelAudioProcessorEditor::refreshAllPanels()
{
    repaintStemListAndRows();
    controlCards.canvas.rebuildCards();
    controlCards.repaint();
    waveform.repaint();
    // Read at once instead of waiting for the next poll, so the top bar shows the new state in the
    // same repaint.
    const bool dirty = processor.isDirty();
    if (dirty != topBar.sessionDirty)
        topBar.sessionDirty = dirty;
    topBar.repaint();
}

//==============================================================================
void OstrelAudioProcessorEditor::resized()
{
    auto r = getLocalBounds();
    const int x = r.getX();
    const int w = r.getWidth();

    // Each band takes at most the height that is left, so a very low window gives empty panels and
    // not negative sizes.
    const int t = std::min (r.getHeight(), layout::topBarHeight);
    topBar.setBounds (x, r.getY(), w, t);
    r.removeFromTop (t);

    // In a window 800 high, 748 remain below the top bar and 27 percent of that is 201, which lies
    // within 195 to 245. The lower limit can exceed the space left, so the next line cuts the
    // result to what there is.
    int v = std::clamp ((int) (r.getHeight() * layout::waveformShare), layout::waveformMin, layout::waveformMax);
    v = std::min (r.getHeight(), v);
    waveform.setBounds (x, r.getY(), w, v);
    r.removeFromTop (v);

    // Held at zero, so that a window smaller than its margins does not produce negative sizes.
    const int contentWidth = std::max (w - 2 * layout::sideMargin, 0);
    const int contentHeight = std::max (r.getHeight() - layout::contentGapTotal, 0);
    const int contentTop = r.getY() + layout::contentGapAbove;
    const int contentLeft = x + layout::sideMargin;

    // A window 1200 wide has 1152 for content. 26.5 percent of that is 305, cut to the limit of
    // 300, and after a gap of 18 the cards get 834. In compact mode the list takes 50 and the gap
    // 12, leaving 1090.
    int listWidth, gap;
    if (stemList.compact)
    {
        listWidth = std::min (contentWidth, layout::compactStemListWidth);
        gap = layout::compactStemListGap;
    }
    else
    {
        listWidth = std::clamp ((int) (contentWidth * layout::stemListShare), layout::stemListMin, layout::stemListMax);
        // The lower limit of 248 may be more than the content width, so the width has the last
        // word.
        listWidth = std::min (contentWidth, listWidth);
        gap = layout::stemListGap;
    }
    stemList.setBounds (contentLeft, contentTop, listWidth, contentHeight);

    const int rest = contentWidth - listWidth;
    // When little space is left the gap shrinks first, which keeps the width of the cards from
    // going below zero.
    const int cardsGap = std::min (rest, gap);
    controlCards.setBounds (contentLeft + listWidth + cardsGap, contentTop, rest - cardsGap, contentHeight);

    // Lies over everything, so it takes the full bounds and no part in the division above.
    updateOverlay.setBounds (getLocalBounds());
    keepOverlaysInside();
}

void OstrelAudioProcessorEditor::keepOverlaysInside()
{
    for (auto* child : getChildren())
    {
        // A warning covers the whole editor, while a call-out box keeps its size and is just moved
        // back inside after the editor has shrunk.
        if (dynamic_cast<ostrel::theme::OstrelWarningModalOverlay*> (child) != nullptr)
        {
            child->setBounds (getLocalBounds());
        }
        else if (dynamic_cast<juce::CallOutBox*> (child) != nullptr)
        {
            const auto b = child->getBounds();
            child->setTopLeftPosition (keepInside (b.getX(), b.getWidth(), getWidth()),
                                       keepInside (b.getY(), b.getHeight(), getHeight()));
        }
    }
}

//==============================================================================
const juce::Image& OstrelAudioProcessorEditor::getBackground (float pixelScale)
{
    const int w = getWidth();
    const int h = getHeight();
    // The drawing is handed over as a function together with the size and pixel scale it is meant
    // for. Width and height are captured by value, so it does not depend on the editor's later
    // size.
    return background.get (w, h, pixelScale, [w, h] (juce::Graphics& g)
    {
        const auto bounds = juce::Rectangle<int> (w, h);
        // Both end points have x = 0, so the gradient runs straight down from top to bottom.
        g.setGradientFill (juce::ColourGradient (juce::Colour (backgroundTop), 0.0f, 0.0f,
                                                 juce::Colour (backgroundBottom), 0.0f, (float) h, false));
        g.fillRect (bounds);
        {
            juce::Graphics::ScopedSaveState saved (g);
            // The noise texture is tiled over the gradient at about a quarter of full opacity, and
            // the border is drawn on top of both.
            g.setTiledImageFill (ostrel::theme::getNoiseTexture(), 0, 0, backgroundNoiseOpacity);
            g.fillRect (bounds);
        }
        g.setColour (juce::Colour (borderColour));
        // The half-pixel offset puts the middle of the one-pixel line at the middle of the edge
        // pixels, so it stays sharp and is not cut off at the edges.
        g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0), borderCorner, 1.0f);
    });
}

void OstrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // The image is made for the display's real pixels and drawn into the logical bounds, so it is
    // not blurred by enlarging on a high-density screen.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    g.drawImage (getBackground (scale), getLocalBounds().toFloat());
}

void OstrelAudioProcessorEditor::parentHierarchyChanged()
{
    // Inside a host the surrounding window belongs to the host and is left alone.
    if (! processor.isStandalone())
        return;

    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (c))
        {
            // The switch can bring this callback round again; it then finds the native title bar
            // in place and changes nothing.
            if (! window->isUsingNativeTitleBar())
            {
                // Switching recreates the window and lays its content out at the window's current size, which
                // while the editor is being installed is not yet fitted to it: keep the editor's own size.
                const auto size = getLocalBounds();
                window->setBackgroundColour (ostrel::theme::windowBackground);
                window->setUsingNativeTitleBar (true);
                // Setting the size calls resized, so it is done only when the switch really
                // changed the bounds.
                if (getLocalBounds() != size)
                    setSize (size.getWidth(), size.getHeight());
            }
            return;
        }
    }
}

//==============================================================================
bool OstrelAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning true uses up the key; false lets it travel on to the parent components. The
    // shortcuts are tested one after another and the first match wins.
    const int code = key.getKeyCode();
    const bool plain = hasNoShiftCtrlAlt (key);
    auto& midi = processor.midiEngine;

    if (isCommandLetter (key, 'B'))
    {
        stemList.toggleCompactMode();
        return true;
    }
    if (isCommandLetter (key, 'M'))
    {
        midi.toggleLearnMode();
        refreshAllPanels();
        return true;
    }
    // Escape is taken only in learn mode, so at other times it keeps its meaning for whoever is
    // next in line.
    if (code == juce::KeyPress::escapeKey && plain && midi.isLearnMode())
    {
        midi.exitLearnMode();
        refreshAllPanels();
        return true;
    }
    // As with Escape, both delete keys are left alone outside learn mode.
    if ((code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) && plain && midi.isLearnMode())
    {
        midi.removeLearnTargetMapping (processor.selectedStemIndex.load());
        refreshAllPanels();
        return true;
    }
    if (isCommandLetter (key, 'T'))
    {
        processor.tapTempo();
        refreshAllPanels();
        return true;
    }
    if (isCommandLetter (key, 'R'))
    {
        processor.randomizeWithCurrentSettings();
        waveform.randomizeFlash = flashTicks;
        waveform.repaint();
        // Has to be read after randomizing, which moves the counter. With the older value stored,
        // the next tick would see a difference and refresh everything again.
        lastParamsGeneration = processor.paramsGeneration.load();
        refreshAllPanels();
        return true;
    }
    // With nothing to undo the key is not ours: it falls through (and reaches the host).
    if (isCommandLetter (key, 'Z') && ! key.getModifiers().isShiftDown() && processor.undoRandomize())
    {
        // The undo itself has already run as the last part of the condition above, so the counter
        // read here includes it.
        lastParamsGeneration = processor.paramsGeneration.load();
        refreshAllPanels();
        return true;
    }
    if (isCommandLetter (key, 'S'))
    {
        if (key.getModifiers().isShiftDown())
            promptSaveAs (nullptr);
        else
            saveCurrentSnapshot (nullptr);
        return true;
    }
    if ((code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) && plain)
    {
        const int n = processor.getNumStems();
        // With fewer than two stems there is nowhere to move, so the key is passed on.
        if (n < 2)
            return false;
        const int current = processor.selectedStemIndex.load();
        // On the first of three stems, up gives -1, which is held at 0: nothing changes, but the
        // key still counts as used. On the last one, down gives 3 and is held at 2.
        const int target = std::clamp (current + (code == juce::KeyPress::upKey ? -1 : 1), 0, n - 1);
        if (target != current)
        {
            // The selection must change before the scrolling, which looks for the selected row.
            processor.setSelectedStem (target);
            stemList.scrollSelectedRowIntoView();
            refreshAllPanels();
        }
        return true;
    }
    // In a host the space bar is left to the host, which usually starts and stops its own
    // transport with it.
    if (code == juce::KeyPress::spaceKey && plain && processor.isStandalone())
    {
        // State 1 becomes 2, and any other value becomes 1, so the key also works from a state
        // that is neither.
        processor.setTransportState (processor.transportState.load() == 1 ? 2 : 1);
        topBar.repaint();
        return true;
    }
    return false;
}

//==============================================================================
void OstrelAudioProcessorEditor::pollDirtyState()
{
    // Called on each timer tick. The count starts over at the comparison, so the top bar can lag
    // behind a change by up to twelve ticks unless refreshAllPanels runs first.
    if (++timerTicks < dirtyPollInterval)
        return;
    timerTicks = 0;
    const bool dirty = processor.isDirty();
    if (dirty != topBar.sessionDirty)
    {
        topBar.sessionDirty = dirty;
        topBar.repaint();
    }
}

void OstrelAudioProcessorEditor::timerCallback()
{
    // 1. A menu stays open only while the standalone program is in front.
    if (processor.isStandalone() && ! juce::Process::isForegroundProcess())
        juce::PopupMenu::dismissAllActiveMenus();

    // 2. Update service: a check or download started or ended, or the stored release or setting changed.
    const auto updateChanges = processor.updateManager.changeCounter.load();
    // Counters are compared for inequality, so several changes between two ticks cost one refresh,
    // and a counter that wraps round is still noticed.
    if (updateChanges != lastUpdateChangeCounter)
    {
        lastUpdateChangeCounter = updateChanges;
        if (updateOverlay.isVisible())
            updateOverlay.repaint();
        topBar.repaint();
    }

    // 3. Stem list published.
    const auto stemsGeneration = processor.stemsGeneration.load();
    if (stemsGeneration != lastStemsGeneration)
    {
        // The value compared above is stored, not a fresh load, so a change that arrives during
        // the refresh is still found on the next tick.
        lastStemsGeneration = stemsGeneration;
        repaintStemListAndRows();
        controlCards.canvas.rebuildCards();
        controlCards.repaint();
    }

    // 4. Dirty state (a comparison of canonical texts, so only every 12th tick).
    pollDirtyState();

    // 5. Parameters changed elsewhere (randomize, undo, factory load, also from MIDI).
    const auto paramsGeneration = processor.paramsGeneration.load();
    if (paramsGeneration != lastParamsGeneration)
    {
        lastParamsGeneration = paramsGeneration;
        // Section 6 below already takes one off in this same tick, so the first paint sees 13 and
        // not 14.
        waveform.randomizeFlash = flashTicks;
        waveform.repaint();
        refreshAllPanels();
    }

    // 6. Counters.
    auto& midi = processor.midiEngine;
    if (topBar.saveFlash > 0)
        --topBar.saveFlash;
    const int midiActivity = midi.midiActivityCounter.load();
    // Each change restarts the pulse at 8, and it fades only in ticks without new MIDI. Under
    // steady input the button therefore stays lit.
    if (midiActivity != topBar.lastMidiActivity)
    {
        topBar.lastMidiActivity = midiActivity;
        topBar.midiPulse = midiPulseTicks;
    }
    else if (topBar.midiPulse > 0)
    {
        --topBar.midiPulse;
    }
    if (waveform.randomizeFlash > 0)
        --waveform.randomizeFlash;
    for (auto& card : controlCards.canvas.cards)
    {
        // The repaint follows the countdown, so the card is drawn once more at zero and the flash
        // disappears.
        if (card->flashCounter > 0)
        {
            --card->flashCounter;
            card->repaint();
        }
    }

    // 7. Meters, playhead and grains.
    waveform.repaint();
    // Also what makes the falling saveFlash and midiPulse visible, as section 6 asks for no
    // repaint of the top bar.
    topBar.repaint();

    // 8. MIDI overlays: their snapshot first (copied only when the counter moved), then their repaints.
    midiOverlay.refresh();
    const auto mappingChanges = midi.mappingChangeCounter.load();
    // In learn mode the overlays are redrawn on each tick, even without a change of mapping. The
    // waveform and top bar are not named here, since the lines above have repainted them already.
    if (mappingChanges != lastMappingChangeCounter || midi.isLearnMode())
    {
        lastMappingChangeCounter = mappingChanges;
        stemList.repaint();
        controlCards.repaintCards();
    }

    // 9. LFO motion on the selected stem's cards.
    if (auto stem = processor.getStem (processor.selectedStemIndex.load()))
        if (std::any_of (stem->lfos.begin(), stem->lfos.end(), [] (const auto& lfo) { return lfo.enabled.load(); }))
            controlCards.repaintCards();

    // 10. Level meters of the stem list.
    if (processor.stillSounding.load())
        stemList.repaint();
}
