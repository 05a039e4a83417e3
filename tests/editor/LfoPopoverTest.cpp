// The LFO popover: what its areas do to the stem's LFO through the peer, its drags and resets, its value texts,
// a few measured pixels, and that it lets go of a stem that left the session instead of writing into it.
#include "EditorTestSupport.h"

#include "editor/panels/cards/ControlCardsPanel.h"
#include "editor/panels/popovers/LfoPopover.h"
#include "editor/theme/Palette.h"
#include "engine/ControlLfo.h"
#include "engine/StemSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ostrel::test
{
namespace
{
constexpr int controlId = StemControlId::GrainAmount;

// An editor on two stems with the popover open on stem 0's GRAINS LFO, anchored in the cards panel.
struct OpenPopover
{
    OpenPopover()
    {
        auto& anchor = session.controlCards();
        const auto area = anchor.localAreaToGlobal (juce::Rectangle<int> (40, 40, 17, 14));
        box = launchLfoPopover (session.processor, session.processor.getStem (0), controlId, "Grains", &anchor, area,
                                [this] { ++changes; });
        if (box != nullptr && box->getNumChildComponents() > 0)
            popover = dynamic_cast<LfoPopoverComponent*> (box->getChildComponent (0));
        if (popover == nullptr)
            throw std::logic_error ("the popover did not open");
    }

    ~OpenPopover()
    {
        if (box != nullptr)
            box->dismiss();
        pumpUntil ([this] { return box == nullptr; }, 1000);
    }

    ControlLfo& lfo() const { return popover->getLfo(); }

    // The LFO as a fresh stem has it, switched off.
    void resetLfo (int shape = 0) const
    {
        auto& l = lfo();
        l.enabled = false;
        l.sync = false;
        l.shape = shape;
        l.rate = ControlLfo::defaultRate;
        l.depth = ControlLfo::defaultDepth;
        l.output = 0.0f;
    }

    EditorSession session { 2 };
    CallOutCapture callOuts;
    int changes = 0;
    juce::Component::SafePointer<juce::CallOutBox> box;
    juce::Component::SafePointer<LfoPopoverComponent> popover;
};

bool lfoIsOff (const StemSlot& stem)
{
    const auto& l = stem.lfos[(size_t) controlId];
    return ! l.enabled.load() && ! l.sync.load() && l.shape.load() == 0 && l.rate.load() == ControlLfo::defaultRate
           && l.depth.load() == ControlLfo::defaultDepth;
}
} // namespace

TEST (LfoPopover, OpensA256By214PopoverInACallOutTicking30TimesASecond)
{
    OpenPopover open;
    ASSERT_EQ (open.callOuts.all().size(), 1u);
    EXPECT_EQ (open.callOuts.last().box.getComponent(), open.box.getComponent());
    EXPECT_EQ (open.callOuts.last().parent.getComponent(), &open.session.editor);
    EXPECT_EQ (open.popover->getWidth(), 256);
    EXPECT_EQ (open.popover->getHeight(), 214);
    EXPECT_TRUE (open.popover->isShowing());
    EXPECT_TRUE (open.popover->isTimerRunning());
    EXPECT_EQ (open.popover->getTimerInterval(), 1000 / 30);
    EXPECT_EQ (open.popover->title, "Grains");
    EXPECT_EQ (&open.lfo(), &open.session.processor.getStem (0)->lfos[(size_t) controlId]);

    // Nothing opens without a stem or for a control that does not exist.
    auto& anchor = open.session.controlCards();
    const auto area = anchor.getScreenBounds().withSize (10, 10);
    const auto stem = open.session.processor.getStem (0);
    EXPECT_EQ (launchLfoPopover (open.session.processor, nullptr, controlId, "X", &anchor, area, {}), nullptr);
    EXPECT_EQ (launchLfoPopover (open.session.processor, stem, -1, "X", &anchor, area, {}), nullptr);
    EXPECT_EQ (launchLfoPopover (open.session.processor, stem, numStemControls, "X", &anchor, area, {}), nullptr);
    EXPECT_EQ (open.callOuts.all().size(), 1u);
}

TEST (LfoPopover, EachAreaDoesItsOwnEditAndSwitchesTheLfoOn)
{
    OpenPopover open;
    auto& lfo = open.lfo();
    const struct
    {
        const char* name;
        juce::Point<float> at;
        std::function<bool()> applied;
    } cases[] = {
        { "SYNC", { 188.0f, 19.0f }, [&] { return lfo.sync.load(); } },
        { "SINE", { 38.0f, 60.0f }, [&] { return lfo.shape.load() == 0; } },
        { "DRIFT", { 98.0f, 60.0f }, [&] { return lfo.shape.load() == 1; } },
        { "TRI", { 157.0f, 60.0f }, [&] { return lfo.shape.load() == 2; } },
        { "RISE", { 217.0f, 60.0f }, [&] { return lfo.shape.load() == 3; } },
        { "SPEED", { 70.0f, 124.0f }, [&] { return lfo.rate.load() == ControlLfo::defaultRate; } },
        { "DEPTH", { 186.0f, 124.0f }, [&] { return lfo.depth.load() == ControlLfo::defaultDepth; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open.resetLfo (c.name == juce::String ("SINE") ? 3 : 0);
        const int before = open.changes;
        click (*open.popover, c.at);
        EXPECT_TRUE (lfo.enabled.load());
        EXPECT_TRUE (c.applied());
        EXPECT_EQ (open.changes, before + 1);
    }

    // SYNC toggles: a second click goes back to free running and leaves the LFO on.
    open.resetLfo();
    click (*open.popover, { 188.0f, 19.0f });
    click (*open.popover, { 188.0f, 19.0f });
    EXPECT_FALSE (lfo.sync.load());
    EXPECT_TRUE (lfo.enabled.load());
}

TEST (LfoPopover, PowerSwitchesOffZeroingTheOutputAndBackOnAsItWas)
{
    OpenPopover open;
    auto& lfo = open.lfo();
    lfo.enabled = true;
    lfo.sync = true;
    lfo.shape = 2;
    lfo.rate = 0.7f;
    lfo.depth = 0.8f;
    lfo.output = 0.3f;

    click (*open.popover, { 232.0f, 19.0f });
    EXPECT_FALSE (lfo.enabled.load());
    EXPECT_EQ (lfo.output.load(), 0.0f);
    EXPECT_EQ (open.changes, 1);

    click (*open.popover, { 232.0f, 19.0f });
    EXPECT_TRUE (lfo.enabled.load());
    EXPECT_TRUE (lfo.sync.load());
    EXPECT_EQ (lfo.shape.load(), 2);
    EXPECT_EQ (lfo.rate.load(), 0.7f);
    EXPECT_EQ (lfo.depth.load(), 0.8f);
    EXPECT_EQ (open.changes, 2);
}

// Press areas are half-open. Where they overlap (SYNC and power, the shape buttons and the knobs) the first in
// the order SYNC, power, shapes, knobs wins; a press anywhere else does nothing at all.
TEST (LfoPopover, PressAreasAreHalfOpenAndTheFirstMatchWins)
{
    OpenPopover open;
    auto& lfo = open.lfo();
    enum What { nothing, sync, power, shape0, shape1, shape2, shape3, speed, depth };
    const struct
    {
        juce::Point<float> at;
        What what;
    } cases[] = {
        { { 160.0f, 7.0f }, sync },      { { 159.9f, 19.0f }, nothing }, { { 200.0f, 6.9f }, nothing },
        { { 215.9f, 19.0f }, sync },     { { 216.0f, 19.0f }, power },   { { 215.0f, 2.0f }, power },
        { { 249.9f, 36.9f }, power },    { { 250.0f, 19.0f }, nothing }, { { 232.0f, 37.0f }, nothing },
        { { 12.0f, 43.0f }, shape0 },    { { 65.4f, 80.9f }, shape0 },   { { 65.6f, 60.0f }, nothing },
        { { 71.5f, 43.0f }, shape1 },    { { 131.0f, 43.0f }, shape2 },  { { 243.9f, 80.9f }, shape3 },
        { { 100.0f, 81.0f }, speed },    { { 28.0f, 70.0f }, shape0 },    { { 27.9f, 120.0f }, nothing },
        { { 111.9f, 177.9f }, speed },   { { 112.0f, 120.0f }, nothing }, { { 144.0f, 120.0f }, depth },
        { { 70.0f, 178.0f }, nothing },  { { 143.9f, 120.0f }, nothing }, { { 227.9f, 177.9f }, depth },
        { { 228.0f, 120.0f }, nothing }, { { 128.0f, 200.0f }, nothing }, { { 5.0f, 19.0f }, nothing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        // A stored shape that no button has, so that any shape press shows.
        open.resetLfo (7);
        const int before = open.changes;
        mouseDown (*open.popover, c.at);
        What seen = nothing;
        if (lfo.sync.load())
            seen = sync;
        else if (lfo.shape.load() != 7)
            seen = (What) (shape0 + lfo.shape.load());
        else if (open.popover->dragKnob != 0)
            seen = open.popover->dragKnob == 1 ? speed : depth;
        else if (lfo.enabled.load())
            seen = power;
        mouseUp (*open.popover, c.at);
        EXPECT_EQ (seen, c.what);
        EXPECT_EQ (open.changes, before + (c.what == nothing ? 0 : 1));
        EXPECT_EQ (open.popover->dragKnob, 0);
    }
}

// Hover areas are tested one by one, so a point over a shape button's lower edge and a knob's top lights both.
TEST (LfoPopover, HoverAreasFollowThePointerAndClearWhenItLeaves)
{
    OpenPopover open;
    auto& p = *open.popover;
    const struct
    {
        juce::Point<float> at;
        bool sync, power;
        int shape, knob;
    } cases[] = {
        { { 161.9f, 19.0f }, false, false, -1, 0 }, { { 162.0f, 19.0f }, true, false, -1, 0 },
        { { 213.9f, 28.9f }, true, false, -1, 0 },  { { 214.0f, 19.0f }, false, false, -1, 0 },
        { { 216.0f, 3.0f }, false, true, -1, 0 },   { { 247.9f, 34.9f }, false, true, -1, 0 },
        { { 248.0f, 19.0f }, false, false, -1, 0 }, { { 12.0f, 43.0f }, false, false, 0, 0 },
        { { 71.5f, 80.9f }, false, false, 1, 1 },   { { 243.9f, 43.0f }, false, false, 3, 0 },
        { { 29.9f, 120.0f }, false, false, -1, 0 }, { { 30.0f, 72.0f }, false, false, 0, 1 },
        { { 109.9f, 175.9f }, false, false, -1, 1 }, { { 70.0f, 176.0f }, false, false, -1, 0 },
        { { 146.0f, 120.0f }, false, false, -1, 2 }, { { 226.0f, 120.0f }, false, false, -1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        mouseMove (p, c.at);
        EXPECT_EQ (p.syncHovered, c.sync);
        EXPECT_EQ (p.powerHovered, c.power);
        EXPECT_EQ (p.hoveredShape, c.shape);
        EXPECT_EQ (p.hoveredKnob, c.knob);
    }

    mouseMove (p, { 70.0f, 124.0f });
    ASSERT_EQ (p.hoveredKnob, 1);
    // Out of the popover and its box, onto the editor.
    mouseMove (open.session.editor, { 5.0f, 5.0f });
    EXPECT_EQ (p.hoveredKnob, 0);
    EXPECT_EQ (p.hoveredShape, -1);
    EXPECT_FALSE (p.syncHovered || p.powerHovered);
    EXPECT_EQ (open.changes, 0) << "hovering edits nothing";
}

TEST (LfoPopover, DragsCoverTheRangeIn125PixelsAnd360WithShift)
{
    OpenPopover open;
    auto& lfo = open.lfo();
    const juce::Point<float> speedKnob { 70.0f, 124.0f }, depthKnob { 186.0f, 124.0f };
    const struct
    {
        const char* name;
        juce::Point<float> knob;
        bool fine;
        float start, up, expected;
    } cases[] = {
        { "SPEED up 125 px from 0", speedKnob, false, 0.0f, 125.0f, 1.0f },
        { "SPEED past the top", speedKnob, false, 0.0f, 180.0f, 1.0f },
        { "DEPTH down half the range", depthKnob, false, 0.9f, -62.5f, 0.4f },
        { "DEPTH past the bottom", depthKnob, false, 0.5f, -100.0f, 0.0f },
        { "SPEED with Shift", speedKnob, true, 0.0f, 180.0f, 0.5f },
        { "DEPTH with Shift, down", depthKnob, true, 1.0f, -36.0f, 0.9f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open.resetLfo();
        auto& value = c.knob == speedKnob ? lfo.rate : lfo.depth;
        auto& other = c.knob == speedKnob ? lfo.depth : lfo.rate;
        const float otherBefore = other.load();
        value = c.start;
        drag (*open.popover, c.knob, c.knob - juce::Point<float> (0.0f, c.up), 10, c.fine ? shift : noModifiers);
        EXPECT_NEAR (value.load(), c.expected, 1.0e-5f);
        EXPECT_EQ (other.load(), otherBefore);
        EXPECT_TRUE (lfo.enabled.load()) << "the press switched it on";
        EXPECT_EQ (open.popover->dragKnob, 0);
    }
}

TEST (LfoPopover, DoubleClicksResetSpeedAndDepthOnly)
{
    OpenPopover open;
    auto& lfo = open.lfo();
    open.resetLfo();
    lfo.rate = 0.9f;
    lfo.depth = 0.1f;

    doubleClick (*open.popover, { 70.0f, 124.0f });
    EXPECT_EQ (lfo.rate.load(), ControlLfo::defaultRate);
    EXPECT_EQ (lfo.depth.load(), 0.1f);
    EXPECT_TRUE (lfo.enabled.load()) << "its first press switched it on";

    lfo.enabled = false;
    doubleClick (*open.popover, { 186.0f, 124.0f });
    EXPECT_EQ (lfo.depth.load(), ControlLfo::defaultDepth);
    EXPECT_TRUE (lfo.enabled.load());

    // Elsewhere a double click resets nothing; on a shape button it is two presses of that button.
    lfo.rate = 0.9f;
    lfo.depth = 0.1f;
    doubleClick (*open.popover, { 128.0f, 200.0f });
    doubleClick (*open.popover, { 157.0f, 60.0f });
    EXPECT_EQ (lfo.rate.load(), 0.9f);
    EXPECT_EQ (lfo.depth.load(), 0.1f);
    EXPECT_EQ (lfo.shape.load(), 2);
}

TEST (LfoPopover, ValueTexts)
{
    const struct
    {
        bool synced;
        float rate;
        const char* text;
    } speeds[] = {
        { false, 0.0f, "45.0s" },  { false, 1.0f, "2.5Hz" },  { false, 0.34f, "9.0s" },
        { false, 0.80f, "1.0s" },  { false, 0.81f, "1.0Hz" }, { false, -0.5f, "45.0s" },
        { false, 1.5f, "2.5Hz" },  { true, 0.5f, "1/4D" },    { true, 0.0f, "8 Bar" },
        { true, 1.0f, "1/16" },    { true, 0.05f, "8 Bar" },  { true, 0.06f, "4 Bar" },
        { true, 2.0f, "1/16" },    { true, std::nanf (""), "8 Bar" },
    };
    for (const auto& s : speeds)
        EXPECT_EQ (LfoPopoverComponent::speedText (s.synced, s.rate), s.text) << s.synced << " " << s.rate;

    const struct
    {
        float depth;
        const char* text;
    } depths[] = { { 0.35f, "35%" }, { 0.0f, "0%" }, { 1.0f, "100%" }, { 0.996f, "100%" }, { 1.7f, "100%" },
                   { -0.2f, "0%" } };
    for (const auto& d : depths)
        EXPECT_EQ (LfoPopoverComponent::depthText (d.depth), d.text) << d.depth;
}

// Switched off, both knobs and their texts are drawn at 0.65 of their colour's strength over the background:
// for the pixels the knobs change, off - background = 0.65 (on - background).
TEST (LfoPopover, KnobsDrawAtTwoThirdsStrengthWhileTheLfoIsOff)
{
    OpenPopover open;
    auto& lfo = open.lfo();
    open.resetLfo();
    lfo.enabled = true;
    const auto on = snapshot (*open.popover);
    lfo.enabled = false;
    const auto off = snapshot (*open.popover);

    const auto bg = theme::popoverBackground;
    int measured = 0, matching = 0;
    for (const auto& knob : { juce::Rectangle<int> (28, 86, 84, 104), juce::Rectangle<int> (144, 86, 84, 104) })
        for (int y = knob.getY(); y < knob.getBottom(); ++y)
            for (int x = knob.getX(); x < knob.getRight(); ++x)
            {
                const auto a = on.getPixelAt (x, y), b = off.getPixelAt (x, y);
                const int channels[3][3] = { { a.getRed(), b.getRed(), bg.getRed() },
                                             { a.getGreen(), b.getGreen(), bg.getGreen() },
                                             { a.getBlue(), b.getBlue(), bg.getBlue() } };
                int strongest = 0;
                for (int c = 1; c < 3; ++c)
                    if (std::abs (channels[c][0] - channels[c][2]) > std::abs (channels[strongest][0] - channels[strongest][2]))
                        strongest = c;
                const int onDelta = channels[strongest][0] - channels[strongest][2];
                if (std::abs (onDelta) < 40)
                    continue;
                ++measured;
                const float ratio = (float) (channels[strongest][1] - channels[strongest][2]) / (float) onDelta;
                if (std::abs (ratio - 0.65f) < 0.06f)
                    ++matching;
            }
    EXPECT_GT (measured, 300) << "the knobs draw something";
    EXPECT_GT (matching, measured * 9 / 10) << matching << " of " << measured;
}

// The current shape's button is lit (tinted towards the accent) only while the LFO is on, and the SYNC note
// turns accent blue only when synced.
TEST (LfoPopover, TheCurrentShapeAndSyncLightUp)
{
    OpenPopover open;
    auto& lfo = open.lfo();
    // Blue over red on the button's face, left of its icon and above its label.
    const auto tint = [] (const juce::Image& image, int shape)
    {
        const auto c = image.getPixelAt ((int) (12.0f + (float) shape * 59.5f) + 5, 63);
        return c.getBlue() - c.getRed();
    };
    const auto accentPixels = [] (const juce::Image& image)
    {
        int n = 0;
        for (int y = 13; y < 26; ++y)
            for (int x = 166; x < 179; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getBlue() > 180 && c.getBlue() - c.getRed() > 60 ? 1 : 0;
            }
        return n;
    };

    open.resetLfo (2);
    lfo.enabled = true;
    const auto lit = snapshot (*open.popover);
    for (int other : { 0, 1, 3 })
        EXPECT_GT (tint (lit, 2), tint (lit, other) + 12) << other;
    EXPECT_EQ (accentPixels (lit), 0);

    lfo.enabled = false;
    lfo.sync = true;
    const auto unlit = snapshot (*open.popover);
    EXPECT_LT (std::abs (tint (unlit, 2) - tint (unlit, 0)), 6);
    EXPECT_GT (accentPixels (unlit), 4);
}

// The popover holds the stem, so it never writes into freed memory, and once the stem is no longer the
// processor's it closes on its next tick. Changes that keep the stem keep it open. Run under AddressSanitizer
// too, where a write into a freed stem stops the test.
TEST (LfoPopover, ClosesOnItsNextTickOnceTheStemLeftTheSession)
{
    const struct
    {
        const char* name;
        std::function<void (OstrelAudioProcessor&)> change;
        bool closes;
    } cases[] = {
        { "another stem removed", [] (OstrelAudioProcessor& p) { p.removeStem (1); }, false },
        { "the stem moved", [] (OstrelAudioProcessor& p) { p.moveStem (0, 1); }, false },
        { "the stem removed", [] (OstrelAudioProcessor& p) { p.removeStem (0); }, true },
        { "the session cleared", [] (OstrelAudioProcessor& p) { p.clearStems(); }, true },
        { "a host restoring state", [] (OstrelAudioProcessor& p)
          {
              juce::MemoryBlock state;
              p.getStateInformation (state);
              p.setStateInformation (state.getData(), (int) state.getSize());
          }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenPopover open;
        auto& processor = open.session.processor;
        // Only its address: a weak pointer would keep the memory of a stem made with make_shared.
        const StemSlot* const edited = processor.getStem (0).get();

        c.change (processor);
        // Before the tick the popover still paints and edits the stem it holds, and only that one.
        ASSERT_NE (open.popover, nullptr);
        snapshot (*open.popover);
        mouseDown (*open.popover, { 38.0f, 60.0f });
        mouseUp (*open.popover, { 38.0f, 60.0f });
        EXPECT_TRUE (open.lfo().enabled.load());
        for (int i = 0; i < processor.getNumStems(); ++i)
        {
            if (processor.getStem (i).get() != edited)
            {
                EXPECT_TRUE (lfoIsOff (*processor.getStem (i))) << "stem " << i;
            }
        }

        if (c.closes)
        {
            EXPECT_TRUE (pumpUntil ([&] { return open.box == nullptr; }, 1000)) << "the box stayed open";
        }
        else
        {
            pump (200);
            ASSERT_NE (open.box, nullptr);
            EXPECT_TRUE (open.box->isVisible());
            EXPECT_TRUE (open.popover->isTimerRunning());
        }
    }
}

// A host deletes the editor and then the processor before JUCE gets round to deleting the box; a tick that
// comes in between must not reach the processor.
TEST (LfoPopover, ATickAfterTheEditorAndProcessorWentTouchesNeither)
{
    OpenPopover open;
    juce::Component::SafePointer<juce::CallOutBox> box (open.box);
    auto popover = open.popover;
    delete open.session.editorPointer;
    open.session.editorPointer = nullptr;
    open.session.processorOwner.reset();

    ASSERT_NE (popover, nullptr) << "JUCE deletes the box only on a later message";
    popover->timerCallback();
    EXPECT_TRUE (pumpUntil ([&] { return box == nullptr; }, 1000));
}
} // namespace ostrel::test
