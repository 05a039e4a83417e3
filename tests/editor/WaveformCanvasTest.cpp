// The waveform canvas in the real editor (1160 x 860: canvas 1160 x 218, view (24, 10, 1112, 172), plot (42, 22,
// 1076, 148), buttons on the row at y 192): playhead and grains measured in snapshots, region drags and seeks,
// the button row, the loop menu, map-mode clicks and learning, file drops, and the cached layers.
#include "EditorTestSupport.h"

#include "editor/panels/WaveformCanvas.h"
#include "editor/theme/Palette.h"

#include <gtest/gtest.h>

namespace ostrel::test
{
namespace
{
constexpr float plotX = 42.0f, plotY = 22.0f, plotW = 1076.0f, plotH = 148.0f;
constexpr float viewBottom = 182.0f;
constexpr float rowY = 203.0f; // through the middle of the button row (192 .. 215)

float xAt (float t) { return plotX + plotW * t; }

// Points on the buttons (right end of the content R = 1136).
const juce::Point<float> loopButton { 60.0f, rowY }, fullButton { 170.0f, rowY }, undoButton { 888.0f, 196.0f },
    randBody { 950.0f, rowY }, randArrow { 1023.0f, rowY }, copyButton { 1080.0f, rowY };

struct CanvasSession
{
    explicit CanvasSession (int stems = 1) : session (stems), canvas (session.waveform())
    {
        session.holdTimer();
        // Move the pointer off the canvas so no button starts hovered.
        mouseMove (session.editor, { 600.0f, 600.0f });
        pump();
    }

    OstrelAudioProcessor& processor() { return session.processor; }
    std::shared_ptr<StemSlot> stem (int i = 0) { return session.processor.getStem (i); }

    // Publishes a display frame as the audio thread would (no audio thread runs in these tests).
    void publish (float playhead, const std::vector<GrainDot>& dots = {})
    {
        auto s = stem();
        for (auto& f : s->displayFrames)
        {
            f.playheadNorm = playhead;
            f.dotCount = (int) dots.size();
            for (size_t i = 0; i < dots.size(); ++i)
                f.dots[i] = dots[i];
        }
    }

    void setRegion (float start, float end)
    {
        stem()->regionStart = start;
        stem()->regionEnd = end;
    }

    EditorSession session;
    WaveformCanvas& canvas;
};

int minChannel (juce::Colour c) { return std::min ({ c.getRed(), c.getGreen(), c.getBlue() }); }

// The alpha with which `colour` was laid over `under`, from the channel that tells most.
float alphaOver (juce::Colour under, juce::Colour after, juce::Colour colour)
{
    const int u[] = { under.getRed(), under.getGreen(), under.getBlue() };
    const int a[] = { after.getRed(), after.getGreen(), after.getBlue() };
    const int c[] = { colour.getRed(), colour.getGreen(), colour.getBlue() };
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs (c[i] - u[i]) > std::abs (c[best] - u[best]))
            best = i;
    return (float) (a[best] - u[best]) / (float) (c[best] - u[best]);
}

// The brightest column of row y between x0 and x1.
int brightestColumn (const juce::Image& image, int y, int x0, int x1)
{
    int best = x0;
    for (int x = x0; x < x1; ++x)
        if (image.getPixelAt (x, y).getPerceivedBrightness() > image.getPixelAt (best, y).getPerceivedBrightness())
            best = x;
    return best;
}

bool drawnAt (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt ((int) p.x, (int) p.y).getAlpha() > 0;
}
} // namespace

//==============================================================================
TEST (WaveformCanvasPaint, PlayheadCoreSitsAtThePlayheadInsideTheRegion)
{
    CanvasSession c;
    struct Case
    {
        float playhead, start, end, shown;
    };
    const Case cases[] = {
        { 0.37f, 0.0f, 1.0f, 0.37f },
        { 0.8f, 0.0f, 1.0f, 0.8f },
        { 0.9f, 0.2f, 0.6f, 0.6f },      // clamped into the region
        { 0.05f, 0.2f, 0.6f, 0.2f },
        { 0.6f, 0.5f, 0.505f, 0.515f },  // a region narrower than 0.015 is drawn that wide
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.playhead);
        c.setRegion (k.start, k.end);
        c.publish (k.playhead);
        const auto image = snapshot (c.canvas);
        // Above the ruler and clear of the brackets, and again between the bars and the handle.
        for (const int y : { 15, 160 })
        {
            const int x = brightestColumn (image, y, 30, 1130);
            EXPECT_NEAR ((float) x + 0.5f, xAt (k.shown), 1.0f) << "row " << y;
            EXPECT_GT (minChannel (image.getPixelAt (x, y)), 200) << "the core is near white";
        }
    }
}

TEST (WaveformCanvasPaint, EachGrainCoreSitsAtItsPositionInThePlot)
{
    CanvasSession c;
    std::vector<GrainDot> dots;
    for (int i = 0; i < 24; ++i)
        dots.push_back ({ 0.04f + 0.08f * (float) (i % 12), i < 12 ? 0.3f : 0.7f, 0.4f, 1.0f });

    c.publish (0.99f);
    const auto without = snapshot (c.canvas);
    c.publish (0.99f, dots);
    const auto with = snapshot (c.canvas);

    for (const auto& d : dots)
    {
        const int x = (int) (plotX + plotW * d.position), y = (int) (plotY + plotH * d.y);
        SCOPED_TRACE (juce::String (d.position) + ", " + juce::String (d.y));
        EXPECT_GT (minChannel (with.getPixelAt (x, y)), 222);
        EXPECT_GT (minChannel (with.getPixelAt (x, y)), minChannel (without.getPixelAt (x, y)) + 20);
    }

    // Hidden while the grain engine is off or the master RAW switch is on.
    c.stem()->grainEnabled = false;
    EXPECT_LT (minChannel (snapshot (c.canvas).getPixelAt ((int) xAt (0.04f), (int) (plotY + plotH * 0.3f))), 222);
    c.stem()->grainEnabled = true;
    c.processor().rawAudioBypass = true;
    EXPECT_LT (minChannel (snapshot (c.canvas).getPixelAt ((int) xAt (0.04f), (int) (plotY + plotH * 0.3f))), 222);
}

TEST (WaveformCanvasPaint, WithoutAStemOnlyTheFrameAndTheHint)
{
    CanvasSession c (0);
    const auto image = snapshot (c.canvas);
    EXPECT_TRUE (drawnAt (image, { 600.0f, 100.0f })) << "the frame";
    for (const auto p : { loopButton, randBody, copyButton })
        EXPECT_FALSE (drawnAt (image, p)) << "no button row";

    // A click anywhere does nothing.
    MenuCapture menus;
    click (c.canvas, loopButton);
    click (c.canvas, { 600.0f, 100.0f });
    EXPECT_TRUE (menus.empty());
}

TEST (WaveformCanvasPaint, CachedLayersFollowTheStemTheRegionAndTheSize)
{
    CanvasSession c;
    c.publish (0.0f);
    // The middle of overview bar 50 (of 200) on the centre line.
    const juce::Point<int> earlyBar { (int) (plotX + 50.5f * plotW / 200.0f), (int) (plotY + plotH / 2.0f) };
    const auto before = snapshot (c.canvas);

    // The region moves past the bar: it turns dim without any event on the canvas (MIDI may move it).
    c.setRegion (0.5f, 1.0f);
    const auto dimmed = snapshot (c.canvas);
    EXPECT_LT (dimmed.getPixelAt (earlyBar.x, earlyBar.y).getPerceivedBrightness(),
               before.getPixelAt (earlyBar.x, earlyBar.y).getPerceivedBrightness() - 0.2f);
    c.setRegion (0.0f, 1.0f);
    snapshot (c.canvas); // the old stem's layer with the whole region is the cached one now

    // A replaced file is a new stem with the same id: its bars are drawn, not the cached ones. Its first half is
    // nearly silent, so bar 50 is low now.
    const auto quiet = c.session.writeStem ("quiet.wav");
    ASSERT_TRUE (writeWav (quiet, *makeBuffer (2, 12000, [] (int, int i)
                                               {
                                                   return (i < 6000 ? 0.005f : 0.5f) * std::sin ((float) i * 0.03f);
                                               }),
                           48000.0));
    const int id = c.stem()->stemId;
    ASSERT_TRUE (c.processor().replaceStemFile (0, quiet));
    ASSERT_EQ (c.stem()->stemId, id);
    c.setRegion (0.0f, 1.0f); // the new stem found its own region; the old one's is what the cache holds
    c.publish (0.0f);
    const auto replaced = snapshot (c.canvas);
    const int barTop = (int) (plotY + plotH / 2.0f - 0.3f * plotH); // inside a loud bar, outside a quiet one
    const int column = earlyBar.x;
    int loud = 0, low = 0;
    for (int x = column - 6; x < column + 6; ++x)
    {
        loud += before.getPixelAt (x, barTop).getPerceivedBrightness() > 0.3f ? 1 : 0;
        low += replaced.getPixelAt (x, barTop).getPerceivedBrightness() > 0.3f ? 1 : 0;
    }
    EXPECT_GT (loud, 0);
    EXPECT_EQ (low, 0);

    // A wider editor draws the frame to its new width.
    c.session.resize (1400, 860);
    EXPECT_TRUE (drawnAt (snapshot (c.canvas), { 1370.0f, 100.0f }));
}

TEST (WaveformCanvasPaint, AMovingRegionRecomposesTheBarsAsTheyWouldBeDrawn)
{
    CanvasSession c;
    c.publish (0.3f); // no grains: a dot seen again is drawn from its cached image, a few levels apart
    struct Region
    {
        float start, end;
    };
    // Whole, halves, bar edges one after another, narrow, at either end, empty-looking.
    const Region regions[] = { { 0.0f, 1.0f }, { 0.25f, 0.75f }, { 0.1234f, 0.8765f }, { 0.5f, 0.505f },
                               { 0.0f, 0.003f }, { 0.9975f, 1.0f }, { 0.0025f, 0.0075f } };
    int worst = 0;
    for (const float scale : { 1.0f, 2.0f, 1.5f })
        for (const auto& r : regions)
        {
            SCOPED_TRACE (juce::String (scale) + " " + juce::String (r.start) + ".." + juce::String (r.end));
            c.canvas.composeCachedBars = false;
            c.setRegion (r.start, r.end);
            const auto drawn = snapshot (c.canvas, scale);
            c.canvas.composeCachedBars = true;
            c.setRegion (0.4f, 0.6f); // another region first, so the layer is recomposed for this one
            snapshot (c.canvas, scale);
            c.setRegion (r.start, r.end);
            const auto composed = snapshot (c.canvas, scale);
            ASSERT_EQ (composed.getBounds(), drawn.getBounds());
            int difference = 0;
            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                {
                    const auto a = drawn.getPixelAt (x, y), b = composed.getPixelAt (x, y);
                    difference = std::max ({ difference, std::abs (a.getRed() - b.getRed()),
                                             std::abs (a.getGreen() - b.getGreen()),
                                             std::abs (a.getBlue() - b.getBlue()),
                                             std::abs (a.getAlpha() - b.getAlpha()) });
                }
            // Blending the bars onto the glow in one step or two rounds differently, by a level or two.
            EXPECT_LE (difference, 3);
            worst = std::max (worst, difference);
        }
    std::cout << "recomposed vs drawn wave layer: max channel difference " << worst << std::endl;
}

//==============================================================================
TEST (WaveformCanvasMouse, StartBracketDragOf269PixelsSetsAQuarter)
{
    CanvasSession c;
    c.publish (0.5f);
    drag (c.canvas, { xAt (0.0f), 100.0f }, { xAt (0.0f) + 269.0f, 100.0f });
    EXPECT_EQ (c.stem()->regionStart.load(), 0.25f);
    EXPECT_EQ (c.canvas.dragMode, 0) << "the release ends the drag";
}

TEST (WaveformCanvasMouse, RegionDragsKeepTheirGapAndSeekPastThePlayhead)
{
    CanvasSession c;
    struct Case
    {
        const char* name;
        float start, end, playhead;
        float from, to; // drag in region units from the grabbed edge
        float expectedStart, expectedEnd, expectedSeek; // seek -1: none
    };
    const Case cases[] = {
        { "start stops 0.02 before the end", 0.0f, 0.5f, 0.3f, 0.0f, 0.9f, 0.48f, 0.5f, 0.48f },
        { "start never below 0", 0.3f, 1.0f, 0.5f, 0.3f, -0.1f, 0.0f, 1.0f, -1.0f },
        { "end stops 0.02 after the start", 0.4f, 1.0f, 0.7f, 1.0f, 0.1f, 0.4f, 0.42f, 0.42f },
        { "end never beyond 1", 0.0f, 0.6f, 0.5f, 0.6f, 1.2f, 0.0f, 1.0f, -1.0f },
        { "start past the playhead seeks to it", 0.0f, 1.0f, 0.2f, 0.0f, 0.5f, 0.5f, 1.0f, 0.5f },
        { "start short of the playhead", 0.0f, 1.0f, 0.7f, 0.0f, 0.5f, 0.5f, 1.0f, -1.0f },
        { "end before the playhead seeks to it", 0.0f, 1.0f, 0.8f, 1.0f, 0.6f, 0.0f, 0.6f, 0.6f },
    };
    int regionChanges = 0;
    const auto wired = c.canvas.onRegionChanged;
    c.canvas.onRegionChanged = [&]
    {
        ++regionChanges;
        wired();
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        c.setRegion (k.start, k.end);
        c.publish (k.playhead);
        c.stem()->pendingSeek = -1.0f;
        regionChanges = 0;
        drag (c.canvas, { xAt (k.from), 100.0f }, { xAt (k.to), 100.0f });
        EXPECT_NEAR (c.stem()->regionStart.load(), k.expectedStart, 1e-4f);
        EXPECT_NEAR (c.stem()->regionEnd.load(), k.expectedEnd, 1e-4f);
        EXPECT_NEAR (c.stem()->pendingSeek.load(), k.expectedSeek, 1e-4f);
        EXPECT_GT (regionChanges, 0);
    }
}

TEST (WaveformCanvasMouse, ClicksSeekUpTo10PixelsBelowTheView)
{
    CanvasSession c;
    struct Case
    {
        float x, y, seek; // -1: no seek
    };
    const Case cases[] = {
        { xAt (0.6f), 100.0f, 0.6f },
        { xAt (0.3f), viewBottom + 9.5f, 0.3f },
        { xAt (0.3f), viewBottom + 11.0f, -1.0f },
        { 30.0f, 100.0f, 0.2f },       // left of the plot: the region's start
        { xAt (0.95f), 100.0f, 0.8f }, // beyond the region: its end
    };
    c.setRegion (0.2f, 0.8f);
    c.publish (0.9f);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.x) + ", " + juce::String (k.y));
        c.stem()->pendingSeek = -1.0f;
        click (c.canvas, { k.x, k.y });
        EXPECT_NEAR (c.stem()->pendingSeek.load(), k.seek, 1.5e-3f);
        EXPECT_EQ (c.stem()->regionStart.load(), 0.2f);
    }
}

TEST (WaveformCanvasMouse, FullAndUndoShowAndActOnlyWhenTheyCan)
{
    CanvasSession c;
    c.publish (0.5f);
    int regionChanges = 0, randomized = 0;
    c.canvas.onRegionChanged = [&] { ++regionChanges; };
    c.canvas.onRandomized = [&] { ++randomized; };

    struct Case
    {
        float start, end;
        bool shown;
    };
    const Case cases[] = { { 0.0f, 1.0f, false }, { 0.005f, 0.995f, false }, { 0.006f, 1.0f, true },
                           { 0.0f, 0.99f, true }, { 0.3f, 0.4f, true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.start) + " .. " + juce::String (k.end));
        c.setRegion (k.start, k.end);
        c.stem()->pendingSeek = -1.0f;
        regionChanges = 0;
        EXPECT_EQ (drawnAt (snapshot (c.canvas), fullButton), k.shown);
        click (c.canvas, fullButton);
        EXPECT_EQ (c.stem()->regionStart.load(), k.shown ? 0.0f : k.start);
        EXPECT_EQ (c.stem()->regionEnd.load(), k.shown ? 1.0f : k.end);
        EXPECT_EQ (regionChanges, k.shown ? 1 : 0);
        EXPECT_EQ (c.stem()->pendingSeek.load(), -1.0f) << "FULL never seeks";
    }

    // UNDO: absent and inert with nothing to undo; after a roll it shows and undoes it.
    ASSERT_TRUE (c.processor().randomizeUndoStack.empty());
    EXPECT_FALSE (drawnAt (snapshot (c.canvas), undoButton));
    click (c.canvas, undoButton);
    EXPECT_EQ (randomized, 0);
    c.processor().randomizeWithCurrentSettings();
    ASSERT_EQ (c.processor().randomizeUndoStack.size(), 1u);
    EXPECT_TRUE (drawnAt (snapshot (c.canvas), undoButton));
    click (c.canvas, undoButton);
    EXPECT_EQ (randomized, 1);
    EXPECT_TRUE (c.processor().randomizeUndoStack.empty());
}

TEST (WaveformCanvasMouse, LoopLabelsAndMenuWriteTheStemCapturedAtOpening)
{
    struct Label
    {
        int mode;
        const char* text;
    };
    const Label labels[] = { { -1, "FORWARD" }, { 0, "FORWARD" }, { 1, "PENDULUM" }, { 2, "REVERSE" },
                             { 3, "FREEZE" },   { 4, "RANDOM" },  { 5, "RANDOM" },   { 6, "RANDOM" } };
    for (const auto& l : labels)
        EXPECT_EQ (WaveformCanvas::getLoopButtonText (l.mode),
                   juce::String ("LOOP: ") + l.text + "  " + juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbe")));

    CanvasSession c (2);
    MenuCapture menus;
    c.stem (0)->loopMode = 2;
    click (c.canvas, loopButton);
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "loop");
    const char* names[] = { "Forward", "Pendulum", "Reverse", "Freeze", "Random" };
    for (int i = 1; i <= 5; ++i)
    {
        const auto* item = findMenuItem (menus.last().menu, i);
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->text, names[i - 1]);
        EXPECT_EQ (item->isTicked, i == 3);
    }
    EXPECT_EQ (menus.last().screenArea, c.canvas.localAreaToGlobal (juce::Rectangle<int> (24, 192, 134, 23)));

    // The selection moves while the menu is open: the choice still goes to the stem it was opened for.
    c.processor().setSelectedStem (1);
    ASSERT_TRUE (menus.choose (5));
    ASSERT_TRUE (pumpUntil ([&] { return c.stem (0)->loopMode.load() == 4; }));
    EXPECT_EQ (c.stem (1)->loopMode.load(), 1);
}

TEST (WaveformCanvasMouse, RandButtonRollsOpensThePopoverOrLearns)
{
    struct Case
    {
        const char* name;
        bool mapMode;
        juce::Point<float> at;
        bool right;
        bool rolls, opensPopover, arms;
    };
    const Case cases[] = {
        { "body", false, randBody, false, true, false, false },
        { "arrow", false, randArrow, false, false, true, false },
        { "within 2 px left of the arrow", false, { 1015.0f - 1.5f, rowY }, false, false, true, false },
        { "beyond that, the body", false, { 1015.0f - 2.5f, rowY }, false, true, false, false },
        { "right click on the body", false, randBody, true, false, true, false },
        { "map mode: body", true, randBody, false, false, false, true },
        { "map mode: right click", true, randBody, true, false, true, false },
        { "map mode: arrow", true, randArrow, false, false, true, false },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        CanvasSession c;
        CallOutCapture callOuts;
        MenuCapture menus;
        int randomized = 0;
        c.canvas.onRandomized = [&] { ++randomized; };
        if (k.mapMode)
            c.processor().midiEngine.toggleLearnMode();

        click (c.canvas, k.at, noModifiers, k.right ? rightButton : leftButton);
        pump (20);
        EXPECT_EQ (c.processor().randomizeUndoStack.size(), k.rolls ? 1u : 0u);
        EXPECT_EQ (randomized, k.rolls ? 1 : 0);
        EXPECT_EQ (c.canvas.randomizeFlash, k.rolls ? 14 : 0);
        EXPECT_EQ (! callOuts.empty(), k.opensPopover);
        EXPECT_TRUE (menus.empty()) << "a right click in map mode opens the popover, not the MIDI menu";
        EXPECT_EQ (c.processor().midiEngine.isLearnArmed(), k.arms);
        if (k.arms)
        {
            EXPECT_EQ (c.processor().midiEngine.getLearnTarget(), (MidiTarget { 26, -1, 0 }));
        }
        if (! callOuts.empty() && callOuts.last().box != nullptr)
            callOuts.last().box->dismiss();
        pump (20);
    }
}

TEST (WaveformCanvasMouse, CopyAndUndoActAsUsualInMapMode)
{
    CanvasSession c;
    c.processor().midiEngine.toggleLearnMode();
    std::vector<juce::Rectangle<int>> copyRequests;
    int randomized = 0;
    c.canvas.onCopyTrackMenuRequested = [&] (juce::Rectangle<int> area) { copyRequests.push_back (area); };
    c.canvas.onRandomized = [&] { ++randomized; };

    click (c.canvas, copyButton);
    ASSERT_EQ (copyRequests.size(), 1u);
    EXPECT_EQ (copyRequests[0], c.canvas.localAreaToGlobal (juce::Rectangle<int> (1040, 192, 96, 23)));

    c.processor().randomizeWithCurrentSettings();
    click (c.canvas, undoButton);
    EXPECT_EQ (randomized, 1);
    EXPECT_TRUE (c.processor().randomizeUndoStack.empty());
    EXPECT_FALSE (c.processor().midiEngine.isLearnArmed());
}

TEST (WaveformCanvasMouse, MapModeClicksChooseTheirTargets)
{
    CanvasSession c (3);
    auto& engine = c.processor().midiEngine;
    engine.toggleLearnMode();
    c.processor().setSelectedStem (2);
    c.setRegion (0.0f, 1.0f);
    c.stem (2)->regionStart = 0.2f;
    c.stem (2)->regionEnd = 0.7f;
    c.stem (2)->displayFrames[0].playheadNorm = c.stem (2)->displayFrames[1].playheadNorm = 0.5f;

    struct Case
    {
        const char* name;
        juce::Point<float> at;
        bool follows; // rackFollowsSelection
        MidiTarget armed;
    };
    const Case cases[] = {
        { "loop button", loopButton, false, { 13, 2, 0 } },
        { "near the start", { xAt (0.2f) + 15.0f, 100.0f }, false, { 14, 2, 0 } },
        { "near the end", { xAt (0.7f) - 15.0f, 100.0f }, false, { 15, 2, 0 } },
        { "elsewhere in the view", { xAt (0.45f), 100.0f }, false, { 16, 2, 0 } },
        { "following the selection", { xAt (0.45f), 100.0f }, true, { 16, -1, 0 } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        engine.setRackFollowsSelection (k.follows);
        engine.exitLearnMode();
        engine.toggleLearnMode();
        click (c.canvas, k.at);
        EXPECT_TRUE (engine.isLearnArmed());
        EXPECT_EQ (engine.getLearnTarget(), k.armed);
    }

    // Outside the view and off the buttons nothing is learned; nothing seeks or drags in map mode.
    engine.exitLearnMode();
    engine.toggleLearnMode();
    c.stem (2)->pendingSeek = -1.0f;
    click (c.canvas, { 600.0f, rowY });
    EXPECT_FALSE (engine.isLearnArmed());
    drag (c.canvas, { xAt (0.2f), 100.0f }, { xAt (0.5f), 100.0f });
    EXPECT_EQ (c.stem (2)->regionStart.load(), 0.2f);
    EXPECT_EQ (c.stem (2)->pendingSeek.load(), -1.0f);
}

TEST (WaveformCanvasMapMode, LoopButtonLearnsFromTheAudioThreadAndShowsTheLearnTarget)
{
    CanvasSession c;
    auto& engine = c.processor().midiEngine;
    const juce::Point<int> face { 30, (int) rowY }, edge { 24, (int) rowY }, bracket { 22, 194 };

    mouseMove (c.canvas, loopButton);
    pump();
    const auto reference = snapshot (c.canvas);

    engine.toggleLearnMode();
    click (c.canvas, loopButton);
    ASSERT_TRUE (engine.isLearnArmed());
    ASSERT_EQ (engine.getLearnTarget(), (MidiTarget { 13, 0, 0 }));

    // The controller that is learned already sets the loop mode, as each later one does.
    const auto send = [&] (int value)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, value), 0);
        c.processor().processBlock (buffer, midi);
    };
    send (100);
    EXPECT_EQ (c.stem()->loopMode.load(), 3);
    EXPECT_FALSE (engine.isLearnArmed());
    for (const auto& [value, mode] : { std::pair { 0, 0 }, { 32, 1 }, { 64, 2 }, { 95, 3 }, { 127, 4 } })
    {
        send (value);
        EXPECT_EQ (c.stem()->loopMode.load(), mode) << value;
    }

    // Before the next tick the overlay still shows the armed state; the tick refreshes its snapshot.
    c.session.tick();
    const auto image = snapshot (c.canvas);
    EXPECT_NEAR (alphaOver (reference.getPixelAt (face.x, face.y), image.getPixelAt (face.x, face.y), theme::midiMapped),
                 0.24f, 0.02f);
    EXPECT_NEAR (alphaOver (reference.getPixelAt (edge.x, edge.y), image.getPixelAt (edge.x, edge.y), theme::midiMapped),
                 1.0f - 0.76f * 0.05f, 0.03f);
    const auto corner = image.getPixelAt (bracket.x, bracket.y);
    EXPECT_GT (minChannel (corner), 200) << "white corner bracket";
    EXPECT_GT (corner.getAlpha(), 150);

    // The badge: four characters wide ("CC74": 4 x 5.7 + 8), its dark fill inside a mapped-colour outline.
    int first = -1, last = -1;
    for (int x = 24; x < 158; ++x)
        for (int y = 197; y <= 210; ++y)
            if (image.getPixelAt (x, y).getBrightness() < 0.2f)
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    EXPECT_NEAR ((float) (last + 1 - first), 4 * 5.7f + 8.0f - 2.0f, 1.5f);
    EXPECT_NEAR ((float) (first + last + 1) / 2.0f, 91.0f, 1.0f) << "centred on the loop button";
    const auto outline = image.getPixelAt (first - 1, (int) rowY);
    EXPECT_GT (outline.getGreen(), outline.getRed() + 60) << "mapped (cyan) outline, not the armed purple";

    // Its MIDI menu.
    MenuCapture menus;
    click (c.canvas, loopButton, noModifiers, rightButton);
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "midiCtx_13_0");
    const auto* assigned = findMenuItem (menus.last().menu, 99);
    ASSERT_NE (assigned, nullptr);
    EXPECT_EQ (assigned->text, "Assigned: CC 74 (All Ch)");
    EXPECT_EQ (findMenuItem (menus.last().menu, 2), nullptr) << "loop mode offers no invert";
}

//==============================================================================
TEST (WaveformCanvasDrops, DroppedFilesBecomeStemsInOrder)
{
    CanvasSession c;
    int added = 0;
    const auto wired = c.canvas.onStemsAdded;
    c.canvas.onStemsAdded = [&]
    {
        ++added;
        wired();
    };
    auto& peer = c.session.peer();
    const auto at = peer.globalToLocal (c.canvas.localPointToGlobal (juce::Point<int> (600, 100)));

    struct Interest
    {
        juce::StringArray files;
        bool interested;
    };
    const auto path = [&] (const char* name) { return c.session.writeStem (name).getFullPathName(); };
    const Interest interests[] = {
        { { "/x/a.WAV" }, true }, { { "/x/a.aif" }, true }, { { "/x/a.AIFF" }, true }, { { "/x/a.flac" }, true },
        { { "/x/a.Mp3" }, true }, { { "/x/a.ogg" }, true }, { { "/x/a.txt" }, false }, { { "/x/a.wav.txt" }, false },
        { { "/x/a.txt", "/x/b.ogg" }, true },
    };
    for (const auto& i : interests)
        EXPECT_EQ (c.canvas.isInterestedInFileDrag (i.files), i.interested) << i.files.joinIntoString (" ");

    // A drag over the canvas lights it; leaving it clears.
    juce::ComponentPeer::DragInfo info { { path ("one.wav"), path ("two.wav"), path ("three.wav") }, {}, at };
    EXPECT_TRUE (peer.handleDragMove (info));
    EXPECT_TRUE (c.canvas.fileDragActive);
    peer.handleDragExit (info);
    EXPECT_FALSE (c.canvas.fileDragActive);

    // Three files: three stems in that order and one notice.
    peer.handleDragMove (info);
    peer.handleDragDrop (info);
    ASSERT_TRUE (pumpUntil ([&] { return added == 1; }));
    EXPECT_FALSE (c.canvas.fileDragActive);
    ASSERT_EQ (c.processor().getNumStems(), 4);
    EXPECT_EQ (c.stem (1)->getDisplayName(), "one.wav");
    EXPECT_EQ (c.stem (2)->getDisplayName(), "two.wav");
    EXPECT_EQ (c.stem (3)->getDisplayName(), "three.wav");

    // A text file beside a WAV file: the drop is taken, the text file is skipped.
    const auto text = c.session.writeStem ("four.wav").getSiblingFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    juce::ComponentPeer::DragInfo mixed { { text.getFullPathName(), path ("four.wav") }, {}, at };
    EXPECT_TRUE (peer.handleDragMove (mixed));
    peer.handleDragDrop (mixed);
    ASSERT_TRUE (pumpUntil ([&] { return added == 2; }));
    ASSERT_EQ (c.processor().getNumStems(), 5);
    EXPECT_EQ (c.stem (4)->getDisplayName(), "four.wav");
}

TEST (WaveformCanvasMouse, HoverFollowsThePointerAndResetsOnExit)
{
    CanvasSession c;
    mouseMove (c.canvas, { 300.0f, 50.0f });
    EXPECT_EQ (c.canvas.hoverPosition, (juce::Point<float> { 300.0f, 50.0f }));
    mouseMove (c.session.editor, { 600.0f, 600.0f });
    EXPECT_EQ (c.canvas.hoverPosition, (juce::Point<float> { -100.0f, -100.0f }));
}
} // namespace ostrel::test
