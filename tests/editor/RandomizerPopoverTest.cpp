// The randomizer popover opened from the waveform's RAND arrow: every option click through the peer, ROLL and
// UNDO, RESET, the dimmed UNDO without stems, and the module section's divider and caption below the "Octave" row.
#include "EditorTestSupport.h"

#include "editor/panels/WaveformCanvas.h"
#include "editor/panels/popovers/RandomizerPopover.h"
#include "editor/theme/Palette.h"

#include <gtest/gtest.h>

namespace ostrel::test
{
namespace
{
// Each coordinate below derives from this width, which the first test checks against the real
// popover. The 30 taken off for a half row are two 12 px margins and the 6 px gap between the
// columns.
constexpr float W = 294.0f;
constexpr float d = (W - 30.0f) / 2.0f; // 132: a half-width row
// Left edge of the second column: 12 + 132 + 6 = 150.
constexpr float right = 12.0f + d + 6.0f;

// Centres of the popover's elements.
const juce::Point<float> rollAt { W - 45.0f, 20.0f }, undoAt { W - 109.0f, 20.0f };
// Rows fill left to right, then down: index % 2 picks the column and index / 2, an integer
// division, the row, 29 px apart. Index 3 with top 120 gives x = 12 + 138 + 66 = 216 and y = 120 +
// 29 + 12 = 161.
juce::Point<float> halfRowCentre (int index, float top)
{
    return { 12.0f + (float) (index % 2) * (d + 6.0f) + d / 2.0f, top + (float) (index / 2) * 29.0f + 12.0f };
}

// Looks only at the box's direct children. A null box gives null, so callers can pass a box that
// has already closed.
RandomizerPopoverComponent* popoverIn (juce::CallOutBox* box)
{
    if (box == nullptr)
        return nullptr;
    for (auto* child : box->getChildren())
        if (auto* p = dynamic_cast<RandomizerPopoverComponent*> (child))
            return p;
    return nullptr;
}

// An editor whose canvas opened the popover from its RAND arrow; the canvas's two callbacks are counted.
struct PopoverSession
{
    explicit PopoverSession (int stems = 1) : session (stems)
    {
        session.holdTimer();
        auto& canvas = session.waveform();
        // The canvas's own callback is copied before it is replaced and is called from the
        // wrapper, so the count is added to the normal reaction. Calling canvas.onRandomized
        // inside the wrapper instead would recurse without end.
        const auto rolled = canvas.onRandomized;
        canvas.onRandomized = [this, rolled]
        {
            ++rolls;
            rolled();
        };
        const auto changed = canvas.onRandomizerOptionsChanged;
        canvas.onRandomizerOptionsChanged = [this, changed]
        {
            ++optionChanges;
            changed();
        };
        // With stems the popover opens through the real click, so its reports run through the
        // wrapped canvas callbacks. Without stems it is launched directly with callbacks that only
        // count, so the canvas does not react to a roll there.
        if (stems > 0)
            click (canvas, { 1023.0f, 203.0f }); // the RAND arrow
        else
            launchRandomizerPopover (session.processor, &canvas, canvas.getScreenBounds(), [this] { ++rolls; },
                                     [this] { ++optionChanges; });
        // The popover stays null when no call-out was captured or it holds another component,
        // which is why each test asserts on it before using it.
        pump (20);
        popover = callOuts.empty() ? nullptr : popoverIn (callOuts.last().box);
    }

    // The box is dismissed and the message loop run while the session is still alive, because
    // dismiss() only posts a message. The members go after this body, and the popover was launched
    // with the session's processor.
    ~PopoverSession()
    {
        if (! callOuts.empty() && callOuts.last().box != nullptr)
            callOuts.last().box->dismiss();
        pump (20);
    }

    OstrelAudioProcessor& processor() { return session.processor; }

    // Declared before callOuts, so it is built first and destroyed last.
    EditorSession session;
    CallOutCapture callOuts;
    RandomizerPopoverComponent* popover = nullptr;
    int rolls = 0, optionChanges = 0;
};

// The brightest pixel stands for the text drawn in an area, whatever its glyph shapes. The search
// starts from opaque black, so an empty area gives black, and of equally bright pixels the first
// one in row order wins.
juce::Colour maxIn (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best (0xff000000);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                best = image.getPixelAt (x, y);
    return best;
}

// Compares exactly, with no tolerance for antialiasing, so both images must come from the same
// drawing path. The first differing pixel ends the search; an empty area counts as the same.
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (RandomizerPopover, OpensFromTheRandArrowAt294By407)
{
    PopoverSession s;
    ASSERT_NE (s.popover, nullptr);
    EXPECT_EQ (s.popover->getWidth(), 294);
    EXPECT_EQ (s.popover->getHeight(), 407);
    EXPECT_EQ (s.callOuts.last().screenArea,
               s.session.waveform().localAreaToGlobal (juce::Rectangle<int> (914, 192, 118, 23)))
        << "pointing at the RAND button";
}

TEST (RandomizerPopover, EachOptionClickSetsItsFieldAndReports)
{
    // One session serves all cases, so state carries over from one to the next. A case's before
    // step puts the field where the click must change it. The four single styles have none: they
    // follow ALL STYLES (4) and run 0, 1, 2, 3, so each click still changes the value.
    PopoverSession s;
    ASSERT_NE (s.popover, nullptr);
    auto& p = s.processor();

    struct Case
    {
        const char* name;
        juce::Point<float> at;
        std::function<void (OstrelAudioProcessor&)> before;
        std::function<bool (OstrelAudioProcessor&)> after;
    };
    // Compares all four lock fields at once, so a RESET that misses one of them fails. The state
    // RESET must reach is volume locked, dry/wet and octave free, and no module bit set.
    const auto locks = [] (OstrelAudioProcessor& q, bool vol, bool dry, bool oct, int mods)
    {
        return q.randLockVolGain.load() == vol && q.randLockDryWet.load() == dry && q.randLockOctave.load() == oct
               && q.randLockedMods.load() == mods;
    };
    // Choosing the scope that is already set must still report a change. The last case starts from
    // bits 6 and 0 (65) and expects 1, which shows that a click flips its own module's bit and
    // leaves the others alone.
    const Case cases[] = {
        { "ALL STEMS", { 12.0f + d / 2.0f, 56.0f }, [] (auto& q) { q.randScopeAll = false; },
          [] (auto& q) { return q.randScopeAll.load(); } },
        { "SELECTED TRACK, already so", { right + d / 2.0f, 56.0f }, [] (auto& q) { q.randScopeAll = false; },
          [] (auto& q) { return ! q.randScopeAll.load(); } },
        { "ALL STYLES", { W / 2.0f, 103.0f }, [] (auto& q) { q.randFlavor = 1; },
          [] (auto& q) { return q.randFlavor.load() == 4; } },
        { "AMBIENT CLOUD", halfRowCentre (0, 120.0f), {}, [] (auto& q) { return q.randFlavor.load() == 0; } },
        { "RHYTHMIC", halfRowCentre (1, 120.0f), {}, [] (auto& q) { return q.randFlavor.load() == 1; } },
        { "EXPERIMENTAL", halfRowCentre (2, 120.0f), {}, [] (auto& q) { return q.randFlavor.load() == 2; } },
        { "NUDGE", halfRowCentre (3, 120.0f), {}, [] (auto& q) { return q.randFlavor.load() == 3; } },
        { "Volume & Gain", halfRowCentre (0, 203.0f), [] (auto& q) { q.randLockVolGain = true; },
          [] (auto& q) { return ! q.randLockVolGain.load(); } },
        { "Dry / Wet Mix", halfRowCentre (1, 203.0f), [] (auto& q) { q.randLockDryWet = false; },
          [] (auto& q) { return q.randLockDryWet.load(); } },
        { "Octave", halfRowCentre (0, 232.0f), [] (auto& q) { q.randLockOctave = true; },
          [] (auto& q) { return ! q.randLockOctave.load(); } },
        { "RESET", { W - 38.0f, 278.0f },
          [] (auto& q) { q.randLockVolGain = false; q.randLockDryWet = true; q.randLockOctave = true; q.randLockedMods = 0x55; },
          [locks] (auto& q) { return locks (q, true, false, false, 0); } },
        { "RESET's click area starts 4 px left of its text", { W - 68.0f, 268.0f },
          [] (auto& q) { q.randLockDryWet = true; }, [locks] (auto& q) { return locks (q, true, false, false, 0); } },
        // Module rows, in display order: Pitch & Mix (1), Grain Engine (0), Movement (4), ADSR (5), FX (2),
        // Filter (3), Noise (6).
        { "Pitch & Mix", halfRowCentre (0, 289.0f), [] (auto& q) { q.randLockedMods = 0; },
          [] (auto& q) { return q.randLockedMods.load() == 1 << 1; } },
        { "Grain Engine", halfRowCentre (1, 289.0f), [] (auto& q) { q.randLockedMods = 0; },
          [] (auto& q) { return q.randLockedMods.load() == 1 << 0; } },
        { "Movement", halfRowCentre (2, 289.0f), [] (auto& q) { q.randLockedMods = 0; },
          [] (auto& q) { return q.randLockedMods.load() == 1 << 4; } },
        { "ADSR Envelope", halfRowCentre (3, 289.0f), [] (auto& q) { q.randLockedMods = 0; },
          [] (auto& q) { return q.randLockedMods.load() == 1 << 5; } },
        { "Creative FX", halfRowCentre (4, 289.0f), [] (auto& q) { q.randLockedMods = 0; },
          [] (auto& q) { return q.randLockedMods.load() == 1 << 2; } },
        { "Analog Filter", halfRowCentre (5, 289.0f), [] (auto& q) { q.randLockedMods = 0; },
          [] (auto& q) { return q.randLockedMods.load() == 1 << 3; } },
        { "Creative Noise, toggled back", halfRowCentre (6, 289.0f), [] (auto& q) { q.randLockedMods = (1 << 6) | 1; },
          [] (auto& q) { return q.randLockedMods.load() == 1; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cases written with {} hold an empty std::function, and calling one would throw.
        if (c.before)
            c.before (p);
        // The counter runs on across the cases, so each click is measured against its value just
        // before: exactly one report, and no roll.
        const int changes = s.optionChanges;
        click (*s.popover, c.at);
        EXPECT_TRUE (c.after (p));
        EXPECT_EQ (s.optionChanges, changes + 1);
        EXPECT_EQ (s.rolls, 0);
    }

    // Elsewhere nothing: the note, a caption, the gap between two half rows, a rectangle's right edge.
    const juce::Point<float> nowhere[] = { { 200.0f, 244.0f }, { 40.0f, 80.0f }, { 147.0f, 56.0f }, { 144.0f, 56.0f },
                                           { W - 8.0f, 278.0f } };
    // At y 56, x 144 is the first pixel past ALL STEMS (12 + 132), whose right edge is exclusive,
    // and 147 lies in the gap before 150. A hit on ALL STEMS would leave the scope true, so only
    // the change count would reveal it.
    for (const auto at : nowhere)
    {
        const int changes = s.optionChanges;
        p.randScopeAll = true;
        click (*s.popover, at);
        EXPECT_EQ (s.optionChanges, changes) << at.toString();
        EXPECT_TRUE (p.randScopeAll.load());
    }
}

TEST (RandomizerPopover, RollAndUndo)
{
    PopoverSession s;
    ASSERT_NE (s.popover, nullptr);
    auto& canvas = s.session.waveform();

    // ROLL puts one entry on the processor's undo stack and reports through the wrapped callback,
    // which also starts the canvas's flash.
    click (*s.popover, rollAt);
    EXPECT_EQ (s.processor().randomizeUndoStack.size(), 1u);
    EXPECT_EQ (s.rolls, 1);
    EXPECT_EQ (canvas.randomizeFlash, 14) << "the canvas flashes its RAND button";

    // Undo reports through the same callback as a roll, so the count goes to 2 although only one
    // roll was made.
    click (*s.popover, undoAt);
    EXPECT_TRUE (s.processor().randomizeUndoStack.empty());
    EXPECT_EQ (s.rolls, 2);

    // Nothing left to undo: no roll reported.
    canvas.randomizeFlash = 0;
    click (*s.popover, undoAt);
    EXPECT_EQ (s.rolls, 2);
    EXPECT_EQ (s.optionChanges, 0);
}

TEST (RandomizerPopover, WithoutStemsUndoIsDimmedAndInert)
{
    // The button is 50 x 22 at (160, 9), centred on undoAt. Taking 8 and 5 px off each side leaves
    // 34 x 12 at (168, 14), which keeps the button's edge out of the measurement.
    const auto undoText = juce::Rectangle<int> ((int) W - 134, 9, 50, 22).reduced (8, 5);
    // The brightest pixel of UNDO's text: dim grey at 45 % without stems (even hovered), secondary text otherwise.
    float dimmed = 0.0f, idle = 0.0f;
    {
        // Each session lives in its own block, so the first popover is closed before the second
        // opens.
        PopoverSession empty (0);
        ASSERT_NE (empty.popover, nullptr);
        mouseMove (*empty.popover, undoAt);
        dimmed = maxIn (snapshot (*empty.popover), undoText).getPerceivedBrightness();
        click (*empty.popover, undoAt);
        EXPECT_EQ (empty.rolls, 0);
        click (*empty.popover, rollAt);
        EXPECT_EQ (empty.rolls, 1) << "ROLL still asks the processor to roll";
    }
    {
        PopoverSession loaded (1);
        ASSERT_NE (loaded.popover, nullptr);
        // The last module row spans y 376 to 400 and fills only the left column, so the mouse
        // rests over no element here and no hover changes the colours.
        mouseMove (*loaded.popover, { 150.0f, 400.0f });
        idle = maxIn (snapshot (*loaded.popover), undoText).getPerceivedBrightness();
    }
    // The limits lie well apart, so small differences in text rendering cannot make the dimmed and
    // the normal state pass for each other.
    EXPECT_LT (dimmed, 0.3f);
    EXPECT_GT (idle, 0.6f);
}

TEST (RandomizerPopover, ModuleDividerAndCaptionLieBelowTheOctaveRow)
{
    PopoverSession s;
    ASSERT_NE (s.popover, nullptr);
    mouseMove (*s.popover, { 150.0f, 400.0f });
    const auto image = snapshot (*s.popover);

    // Rows 232..255 hold the "Octave" row (x 12..143) and the note (x 154..277): between and beside them there is
    // only the popover's face.
    const auto face = image.getPixelAt (147, 260);
    // Columns 152 and 280 lie where a second half row (150 to 282) would be drawn beside "Octave",
    // so a stray box there fails the exact comparison with the face colour.
    for (int y = 232; y < 256; ++y)
        for (const int x : { 145, 148, 152, 280, 283 })
            EXPECT_EQ (image.getPixelAt (x, y), face) << x << ", " << y;

    EXPECT_EQ (image.getPixelAt (148, 264), theme::divider) << "the divider at y 264";
    EXPECT_GT (maxIn (image, { 12, 271, 120, 13 }).getPerceivedBrightness(),
               face.getPerceivedBrightness() + 0.2f) << "the caption on RESET's line";
}

TEST (RandomizerPopover, FlavorOutsideItsRangeShowsClamped)
{
    PopoverSession s;
    ASSERT_NE (s.popover, nullptr);
    auto& p = s.processor();
    mouseMove (*s.popover, { 150.0f, 400.0f });
    // Covers y 91 up to 197: the ALL STYLES row and both rows of styles, ending before the lock
    // rows at 203.
    const juce::Rectangle<int> choices (12, 91, (int) W - 24, 24 + 2 * 29 + 24);

    // Writes the field directly, since no click can produce a value outside 0 to 4, and takes a
    // fresh snapshot for each value.
    const auto shown = [&] (int flavor)
    {
        p.randFlavor = flavor;
        return snapshot (*s.popover);
    };
    const auto four = shown (4), zero = shown (0);
    // The two ends must look different first, or the clamp checks below would prove nothing. Then
    // 9 has to look like 4, and -3 like 0.
    EXPECT_FALSE (sameArea (four, zero, choices));
    EXPECT_TRUE (sameArea (shown (9), four, choices));
    EXPECT_TRUE (sameArea (shown (-3), zero, choices));
}
} // namespace ostrel::test
