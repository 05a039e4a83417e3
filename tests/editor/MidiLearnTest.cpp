// MIDI-learn interaction: the overlay snapshot (copies, matching), the source and badge texts, the map-mode tint
// measured on a plain image, and clicks and the MIDI menu through the window peer.
#include "EditorTestSupport.h"

#include "editor/panels/MidiLearn.h"
#include "editor/theme/Palette.h"
#include "unit/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace ostrel::test
{
namespace
{
// Builds a mapping value without touching an engine. As the text cases below show, source kind 0
// is a CC, 1 a note, 2 pitch bend and 3 the keyboard pitch, and channel 0 stands for all channels:
// mappingOf (0, 74, 3, t) reads "CC 74 (Ch 3)".
MidiMapping mappingOf (int srcKind, int number, int channel, MidiTarget target, bool inverted = false)
{
    MidiMapping m;
    m.enabled = true;
    m.srcKind = srcKind;
    m.number = number;
    m.channel = channel;
    m.target = target;
    m.inverted = inverted;
    return m;
}

// Stores mappings in the free slots and tells the editor, as a learn does.
void storeMappings (MidiMappingEngine& engine, std::initializer_list<MidiMapping> list)
{
    // addMapping takes its arguments in another order than mappingOf: target and inverted come
    // before the channel. Passing the fields by name keeps the two int arguments from being
    // swapped.
    for (const auto& m : list)
        addMapping (engine, m.srcKind, m.number, m.target, m.inverted, m.channel);
    // A snapshot copies the engine's state only when this counter has moved since its last copy,
    // so a store has to end with the counter raised for a later refresh to see it.
    ++engine.mappingChangeCounter;
}

//==============================================================================
// Pixels of an overlay drawn over a plain background.

const juce::Colour background { 0xff202024 };

// A drawn overlay kept as pixels, so tests can work back from colours to the alpha, place and size
// of what was painted.
struct Overlay
{
    juce::Image image;
    juce::Rectangle<float> bounds;

    juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }

    // The alpha with which `colour` was laid over the background at a pixel, from the channel that tells most.
    float alphaOf (juce::Colour colour, int x, int y) const
    {
        // The colour asked for must differ from the background in at least one channel, as the
        // result is a quotient of distances from the background.
        const auto p = at (x, y);
        const int channels[3][2] = { { p.getRed(), colour.getRed() },
                                     { p.getGreen(), colour.getGreen() },
                                     { p.getBlue(), colour.getBlue() } };
        const int bg[3] = { background.getRed(), background.getGreen(), background.getBlue() };
        // Picks the channel where colour and background lie furthest apart. Pixels are stored in
        // 8-bit steps, so the longest distance gives the smallest rounding error in the alpha.
        int best = 0;
        for (int c = 1; c < 3; ++c)
            if (std::abs (channels[c][1] - bg[c]) > std::abs (channels[best][1] - bg[best]))
                best = c;
        // Solves pixel = bg + alpha * (colour - bg) for alpha. With the background's red of 32, a
        // colour red of 232 and a pixel red of 52, this is 20 / 200 = 0.1.
        return (float) (channels[best][0] - bg[best]) / (float) (channels[best][1] - bg[best]);
    }

    // The columns in which some pixel of rows y0..y1 is darker than the background (the badge's fill is darker
    // than anything else drawn; its text and rounded corners cover some rows of a column, never all).
    juce::Range<int> darkColumns (int y0, int y1) const
    {
        // -1 means that no dark column was found yet. The result spans from the first to the last
        // dark column, so a lighter column between them does not split it.
        int first = -1, last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = y0; y <= y1; ++y)
                if (at (x, y).getBrightness() < background.getBrightness() * 0.8f)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    // One dark pixel is enough for the column; without this the scan would only
                    // repeat the same update for the rows below.
                    break;
                }
        // juce::Range excludes its end, hence the + 1: dark columns 92 to 137 give the range
        // 92..138 with length 46. Nothing dark gives an empty range.
        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }

    // Compares exactly, with no tolerance, so even a faint tint or an anti-aliased edge in a
    // single pixel counts as drawn.
    bool untouched() const
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (at (x, y) != background)
                    return false;
        return true;
    }
};

// Paints one overlay on a fresh 200 x 120 image. The opaque background has to be filled before the
// overlay, because alphaOf and darkColumns both measure against that colour. Bounds must leave
// room inside the image for brackets, which are drawn outside the control.
Overlay drawOverlay (const midiui::OverlaySnapshot& snapshot, juce::Rectangle<float> bounds, const MidiTarget& target,
                     int selectedStem, bool compact = false)
{
    Overlay o { juce::Image (juce::Image::ARGB, 200, 120, true), bounds };
    juce::Graphics g (o.image);
    g.fillAll (background);
    midiui::drawControlOverlay (g, bounds, snapshot, target, selectedStem, 0.0f, compact);
    return o;
}

//==============================================================================
// A learnable control inside the editor's window: its clicks go to handleControlClick, as a panel routes them.
struct LearnableControl : juce::Component
{
    // The engine is held by reference, so the processor that owns it must outlive the control.
    LearnableControl (MidiMappingEngine& e, MidiTarget t, juce::String l) : engine (e), target (t), label (std::move (l))
    {
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // Insets the area by 2.5 px on each side, so a 90 x 30 control passes (2.5, 2.5, 85, 25).
        // The menu test relies on these fractions to check that the area is rounded.
        midiui::handleControlClick (e, this, getLocalBounds().toFloat().reduced (2.5f), engine, target, selected,
                                    label, [this] { ++changes; });
    }

    MidiMappingEngine& engine;
    MidiTarget target;
    juce::String label;
    // The stem taken as selected when a target or mapping has stem -1. A test sets it before
    // clicking.
    int selected = 0;
    // Counts the calls of the change callback. The click tests use it to tell that a click took
    // effect, and the menu tests wait on it because a menu's answer arrives later.
    int changes = 0;
};

// An editor already in map mode, with the menus it shows captured. Declare it before the controls
// made by addControl: locals are destroyed in reverse order, so the controls then go while the
// engine they refer to still exists.
struct MapModeSession
{
    explicit MapModeSession (int stems = 2) : session (stems)
    {
        session.holdTimer();
        // This is a toggle, not a setter: it turns map mode on because a new processor starts with
        // it off. A second call in a test would leave map mode again.
        engine().toggleLearnMode();
    }

    MidiMappingEngine& engine() { return session.processor.midiEngine; }

    // The caller owns the control. The editor only holds it as a child, and destroying it takes it
    // out of the editor. Tests with several controls pass separate areas, such as x 300, 420 and
    // 540 at 90 px width, so that a click reaches just one of them.
    std::unique_ptr<LearnableControl> addControl (MidiTarget target, juce::String label,
                                                  juce::Rectangle<int> area = { 300, 120, 90, 30 })
    {
        auto c = std::make_unique<LearnableControl> (engine(), target, std::move (label));
        c->setBounds (area);
        session.editor.addAndMakeVisible (*c);
        return c;
    }

    // Right click on the control; the menu it shows.
    const MenuCapture::Shown& openMenu (LearnableControl& c)
    {
        // The count before the click tells a newly shown menu from one captured earlier, which
        // last() would return just the same.
        const auto before = menus.all().size();
        click (c, { 20.0f, 15.0f }, noModifiers, rightButton);
        EXPECT_EQ (menus.all().size(), before + 1) << "no menu shown";
        return menus.last();
    }

    EditorSession session;
    MenuCapture menus;
};

// One menu row as plain values, so that expected menus can be written as brace lists. The field
// order is part of that: id, text, enabled, ticked, separator, header.
struct MenuLine
{
    int id;
    juce::String text;
    bool enabled, ticked, separator, header;
};

// Flattens the top level of a menu in its own order, without going into submenus. Separators and
// headers become rows too, so a missing or misplaced one shows up as a difference.
std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        lines.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked, i.isSeparator, i.isSectionHeader });
    }
    return lines;
}
} // namespace

//==============================================================================
TEST (MidiLearnSnapshot, FindsWhatTheEngineFinds)
{
    OstrelAudioProcessor processor;
    auto& engine = processor.midiEngine;
    // Each mapping has a number of its own, 10 to 15, so the number alone tells which one a lookup
    // found.
    storeMappings (engine, { mappingOf (0, 10, 0, { 18, -1, 0 }),      // volume of the selected stem
                             mappingOf (0, 11, 0, { 18, 1, 3 }),       // control 3 of stem 1
                             mappingOf (0, 12, 0, { 13, 2, 0 }),       // loop mode of stem 2
                             mappingOf (0, 13, 0, { 26, -1, 0 }),      // randomize
                             mappingOf (0, 14, 0, { 14, -1, 0 }),      // region start, selected stem
                             mappingOf (0, 15, 0, { 14, 2, 0 }) });    // region start of stem 2 exactly
    // Made after the mappings are stored, since the constructor takes the first copy at once and
    // no refresh follows here.
    midiui::OverlaySnapshot snapshot (engine);
    EXPECT_EQ (snapshot.getNumMappings(), 6);

    struct Case
    {
        MidiTarget target;
        int selected;
        int expectedNumber; // -1: no mapping
    };
    // Stem -1 stands for the selected stem on either side of a match. For { 14, 2, 0 } with stem 2
    // selected, both 14 (stored for the selected stem) and 15 (stored for stem 2) fit, and 15 wins
    // although it is stored later. With stem 0 selected, { 14, 0, 0 } fits only 14.
    const Case cases[] = {
        { { 18, 2, 0 }, 2, 10 },  // a stem-bound control of the selected stem finds the "selected stem" mapping
        { { 18, 1, 0 }, 2, -1 },  // another stem's does not
        { { 18, -1, 3 }, 1, 11 }, // a "selected stem" control finds the selected stem's own mapping
        { { 18, -1, 3 }, 0, -1 },
        { { 13, -1, 0 }, 2, 12 },
        { { 13, 2, 1 }, 2, -1 },  // subs differ
        { { 26, -1, 0 }, 0, 13 },
        { { 14, 2, 0 }, 2, 15 },  // the exact target wins over the earlier match
        { { 14, 2, 0 }, 0, 15 },
        { { 14, 0, 0 }, 0, 14 },
        { { 15, -1, 0 }, 0, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.target.kind) + "/" + juce::String (c.target.stem) + "/"
                      + juce::String (c.target.sub) + " selected " + juce::String (c.selected));
        MidiMapping fromSnapshot, fromEngine;
        const bool found = snapshot.findMapping (c.target, c.selected, fromSnapshot);
        // Snapshot and engine each have a lookup, and the two must agree on whether a control is
        // mapped, or the overlay would show something other than what the engine does.
        ASSERT_EQ (found, engine.findMapping (c.target, c.selected, fromEngine));
        EXPECT_EQ (found ? fromSnapshot.number : -1, c.expectedNumber);
    }
}

TEST (MidiLearnSnapshot, CopiesUnderTheLockOnlyWhenTheCounterMoved)
{
    OstrelAudioProcessor processor;
    auto& engine = processor.midiEngine;
    midiui::OverlaySnapshot snapshot (engine);
    EXPECT_EQ (snapshot.getNumCopies(), 1u) << "the first copy is taken at once";
    EXPECT_FALSE (snapshot.refresh());

    // With the counter unmoved a refresh neither copies nor waits for the lock, which the audio thread may hold.
    {
        // The first promise tells the test that the other thread really holds the lock; the second
        // tells that thread when to let go. Without the first, refresh could run before the lock
        // was taken and the check would prove nothing.
        std::promise<void> locked, release;
        std::thread holder ([&]
        {
            const MidiMappingEngine::ScopedLock sl (engine);
            locked.set_value();
            release.get_future().wait();
        });
        locked.get_future().wait();
        // std::launch::async forces a thread of its own. A deferred task would not start during
        // wait_for, and the wait would then never report it ready.
        auto attempt = std::async (std::launch::async, [&] { return snapshot.refresh(); });
        // The time limit turns a refresh that blocks into a failed expectation instead of a test
        // that hangs.
        const bool returned = attempt.wait_for (std::chrono::seconds (2)) == std::future_status::ready;
        // The lock is released before join and before attempt.get(): a refresh that did wait for
        // the lock could finish only after this, and get would otherwise block for good.
        release.set_value();
        holder.join();
        EXPECT_TRUE (returned) << "refresh waited for the lock with nothing to copy";
        EXPECT_FALSE (attempt.get());
    }

    // Switching map mode on and arming are two changes to the engine, yet a single refresh picks
    // up both, so the number of copies goes from 1 to just 2.
    engine.toggleLearnMode();
    engine.armLearnTarget ({ 13, 0, 0 });
    EXPECT_TRUE (snapshot.refresh());
    EXPECT_FALSE (snapshot.refresh());
    EXPECT_EQ (snapshot.getNumCopies(), 2u);
    EXPECT_TRUE (snapshot.isLearnArmed());
    EXPECT_EQ (snapshot.getLearnTarget(), (MidiTarget { 13, 0, 0 }));

    // The audio thread learns; the snapshot shows it after its next refresh, not before.
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    // With { 13, 0, 0 } armed, the first CC to arrive becomes its source. The controller number 74
    // is what gets stored as the mapping's number.
    auto midi = midiBuffer ({ cc (74, 100) });
    processor.processBlock (buffer, midi);
    MidiMapping m;
    // The engine has learned by now, but the snapshot still holds the copy from before the block:
    // no mapping, and still armed.
    EXPECT_FALSE (snapshot.findMapping ({ 13, 0, 0 }, 0, m));
    EXPECT_TRUE (snapshot.isLearnArmed());
    EXPECT_TRUE (snapshot.refresh());
    ASSERT_TRUE (snapshot.findMapping ({ 13, 0, 0 }, 0, m));
    EXPECT_EQ (m.number, 74);
    EXPECT_FALSE (snapshot.isLearnArmed());
    EXPECT_EQ (snapshot.getNumMappings(), 1);

    // The mapping now only moves the loop mode: the engine's counter moves with every such buffer and the
    // snapshot copies again, but what overlays show is the same, so its version stays.
    const auto version = snapshot.getVersion();
    // refresh returning true only says that a copy was made. The version says whether the copied
    // content differs in what overlays show, so a repaint can depend on the version and not run
    // for each incoming controller value.
    for (const int value : { 10, 90, 127 })
    {
        auto more = midiBuffer ({ cc (74, value) });
        processor.processBlock (buffer, more);
        EXPECT_TRUE (snapshot.refresh());
        EXPECT_EQ (snapshot.getVersion(), version);
    }
    engine.toggleInverted ({ 13, 0, 0 }, 0);
    EXPECT_TRUE (snapshot.refresh());
    EXPECT_GT (snapshot.getVersion(), version) << "inverting shows in the menu";
}

TEST (MidiLearnTexts, MenuSourcesAndBadges)
{
    struct Case
    {
        MidiMapping mapping;
        const char* source;
        const char* badge;
    };
    // The cases share one target, so the texts can differ only through source kind, number and
    // channel.
    const MidiTarget t { 9, -1, 0 };
    // A note's octave is number / 12 - 2 and its name comes from the remainder: 70 / 12 is 5 with
    // 10 left over, which gives Bb3. Channel 0 drops the badge's channel prefix. A source kind
    // with no text of its own gives plain "MIDI" in both forms, even with a channel set.
    const Case cases[] = {
        { mappingOf (0, 74, 3, t), "CC 74 (Ch 3)", "C3:CC74" },
        { mappingOf (0, 74, 0, t), "CC 74 (All Ch)", "CC74" },
        { mappingOf (1, 60, 0, t), "Note C3 #60 (All Ch)", "C3" },
        { mappingOf (1, 61, 16, t), "Note C#3 #61 (Ch 16)", "C16:C#3" },
        { mappingOf (1, 0, 0, t), "Note C-2 #0 (All Ch)", "C-2" },
        { mappingOf (1, 127, 0, t), "Note G8 #127 (All Ch)", "G8" },
        { mappingOf (1, 200, 0, t), "Note G8 #127 (All Ch)", "G8" }, // clamped to 0..127
        { mappingOf (1, 70, 0, t), "Note Bb3 #70 (All Ch)", "Bb3" },
        { mappingOf (2, 0, 0, t), "Pitch Bend (All Ch)", "PB" },
        { mappingOf (2, 0, 2, t), "Pitch Bend (Ch 2)", "C2:PB" },
        { mappingOf (3, 0, 0, t), "MIDI Keyboard Pitch -> Key (All Ch)", "KEYS" },
        { mappingOf (7, 5, 4, t), "MIDI", "MIDI" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (midiui::sourceText (c.mapping), c.source);
        EXPECT_EQ (midiui::badgeText (c.mapping), c.badge);
    }
}

//==============================================================================
TEST (MidiLearnOverlay, TintOfEachState)
{
    OstrelAudioProcessor processor;
    auto& engine = processor.midiEngine;
    engine.toggleLearnMode();
    midiui::OverlaySnapshot snapshot (engine);
    // The control covers x 40 to 100 and y 30 to 70. The pixels measured below are chosen from
    // these edges.
    const juce::Rectangle<float> bounds (40.0f, 30.0f, 60.0f, 40.0f);
    const MidiTarget loop { 13, 1, 0 };

    struct Case
    {
        const char* name;
        bool mapped;
        MidiTarget learnTarget; // kind 0: none
        bool armed;
        juce::Colour colour;
        float fill, outline; // outline 0: not measured (the armed state pulses)
        bool brackets;
    };
    // The overlay is drawn for stem 1 with stem 1 selected, so a learn target of { 13, -1, 0 }
    // means this very control while { 13, 2, 0 } does not. A learn target changes the strength and
    // adds brackets but keeps the mapped or unmapped colour; arming changes the colour as well.
    const Case cases[] = {
        { "unmapped", false, {}, false, theme::midiAccent, 0.11f, 0.48f, false },
        { "mapped", true, {}, false, theme::midiMapped, 0.17f, 0.8f, false },
        { "learn target, unmapped", false, { 13, 1, 0 }, false, theme::midiAccent, 0.24f, 0.95f, true },
        { "learn target, mapped", true, { 13, -1, 0 }, false, theme::midiMapped, 0.24f, 0.95f, true },
        { "another stem's control is no learn target", true, { 13, 2, 0 }, false, theme::midiMapped, 0.17f, 0.8f, false },
        { "armed", true, { 13, 1, 0 }, true, theme::midiLearning, -1.0f, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Engine and snapshot are shared by the cases, so mappings left from the previous one have
        // to go first.
        engine.clearAllMappings();
        if (c.mapped)
            storeMappings (engine, { mappingOf (0, 74, 0, { 13, -1, 0 }) });
        {
            // The fields are written directly to reach states such as a learn target that is not
            // armed. The block ends the lock before refresh, which copies under the same lock.
            const MidiMappingEngine::ScopedLock sl (engine);
            engine.learnTarget = c.learnTarget;
            engine.learnArmed = c.armed;
        }
        // Writing the fields directly does not move the counter, and without a move refresh would
        // skip the copy and the case could be drawn with an older state.
        ++engine.mappingChangeCounter;
        snapshot.refresh();

        const auto o = drawOverlay (snapshot, bounds, loop, 1);
        // Inside, away from the edges and the badge (centred in controls under 34 px high, else top-right).
        const float fill = o.alphaOf (c.colour, 46, 64);
        // A negative fill in the table marks the pulsing state, where only a range can be checked
        // because the value depends on the moment of drawing.
        if (c.fill >= 0.0f)
        {
            EXPECT_NEAR (fill, c.fill, 0.015f);
        }
        else
        {
            EXPECT_TRUE (fill >= 0.235f && fill <= 0.39f) << fill << ": the armed fill pulses between 0.24 and 0.38";
        }

        // The left edge column carries the fill and the outline over it.
        if (c.outline > 0.0f)
        {
            // Two layers of one colour combine as 1 - (1 - fill) * (1 - outline). For the unmapped
            // state this is 1 - 0.89 * 0.52, about 0.54.
            EXPECT_NEAR (o.alphaOf (c.colour, 40, 50), 1.0f - (1.0f - c.fill) * (1.0f - c.outline), 0.03f);
        }

        // Brackets sit outside the control, beyond the outline's reach.
        const auto corner = o.at (38, 32);
        if (c.brackets)
        {
            // The smallest of the three channels is tested, since white needs all of them high.
            // The background's channels are only 32 to 36.
            EXPECT_GT (juce::jmin (corner.getRed(), corner.getGreen(), corner.getBlue()), 150) << "white bracket";
        }
        else
        {
            EXPECT_EQ (corner, background);
        }
    }
}

TEST (MidiLearnOverlay, AControlAtAFractionOfAPixelIsTintedThere)
{
    OstrelAudioProcessor processor;
    auto& engine = processor.midiEngine;
    engine.toggleLearnMode();
    midiui::OverlaySnapshot snapshot (engine);
    const MidiTarget volume { 9, -1, 0 };

    // Unmapped (no badge): with the right edge at 100 only the outline's anti-aliasing reaches column 100; at 100.5
    // the fill and the outline cover half of it.
    const auto whole = drawOverlay (snapshot, { 40.0f, 30.0f, 60.0f, 40.0f }, volume, 0);
    // Moving the control by 0.5 shifts its edges to 40.5 and 100.5, so the columns 40 and 100 are
    // each half covered. An overlay snapped to whole pixels would fail the comparisons below.
    const auto half = drawOverlay (snapshot, { 40.5f, 30.0f, 60.0f, 40.0f }, volume, 0);
    EXPECT_LT (whole.alphaOf (theme::midiAccent, 100, 50), 0.06f);
    // Half of the 0.11 fill and half of the 0.48 outline combine to about 0.28, well above the
    // limit. The left column loses cover in the same way, while the middle at x 70 must not
    // change.
    EXPECT_GT (half.alphaOf (theme::midiAccent, 100, 50), 0.2f);
    EXPECT_LT (half.alphaOf (theme::midiAccent, 40, 50), whole.alphaOf (theme::midiAccent, 40, 50) - 0.1f);
    EXPECT_NEAR (half.alphaOf (theme::midiAccent, 70, 50), whole.alphaOf (theme::midiAccent, 70, 50), 0.01f);
}

TEST (MidiLearnOverlay, DrawsNothingOutsideMapModeForKindNoneOrTinyControls)
{
    OstrelAudioProcessor processor;
    auto& engine = processor.midiEngine;
    // The control is mapped from the start, so an untouched image cannot come from having nothing
    // to show.
    storeMappings (engine, { mappingOf (0, 74, 0, { 9, -1, 0 }) });
    midiui::OverlaySnapshot snapshot (engine);

    EXPECT_TRUE (drawOverlay (snapshot, { 20, 20, 60, 40 }, { 9, -1, 0 }, 0).untouched()) << "map mode off";

    // The snapshot is not refreshed after this, yet the last expectation needs an overlay, so
    // switching map mode has to take effect without a new copy.
    engine.toggleLearnMode();
    EXPECT_TRUE (drawOverlay (snapshot, { 20, 20, 60, 40 }, { 0, -1, 0 }, 0).untouched()) << "kind 0";
    // Width and height are tried apart at 7.9 and then together at 8, which sets the smallest
    // drawn size at 8 px for each side.
    EXPECT_TRUE (drawOverlay (snapshot, { 20, 20, 7.9f, 40 }, { 9, -1, 0 }, 0).untouched());
    EXPECT_TRUE (drawOverlay (snapshot, { 20, 20, 40, 7.9f }, { 9, -1, 0 }, 0).untouched());
    EXPECT_FALSE (drawOverlay (snapshot, { 20, 20, 8, 8 }, { 9, -1, 0 }, 0).untouched());
}

TEST (MidiLearnOverlay, BadgeSizeAndPlacement)
{
    OstrelAudioProcessor processor;
    auto& engine = processor.midiEngine;
    engine.toggleLearnMode();
    storeMappings (engine, { mappingOf (0, 74, 3, { 9, -1, 0 }) }); // "C3:CC74", 7 characters
    midiui::OverlaySnapshot snapshot (engine);
    const MidiTarget volume { 9, -1, 0 };

    struct Case
    {
        const char* name;
        juce::Rectangle<float> bounds;
        bool compact;
        float left, width; // the badge rectangle's left edge and width
    };
    // The width is a fixed step per character plus 8 px: 7 characters give 47.9, or 44.4 when
    // compact.
    const float full = 7 * 5.7f + 8.0f, compactWidth = 7 * 5.2f + 8.0f;
    // A tall control has its badge 1.5 px in from the right edge: 140 - 1.5 - 47.9 puts the left
    // edge at 90.6. A 30 px wide control limits the badge to 28. At 20 px that limit would be 18,
    // but the badge stays at 22 and reaches past the control's left edge, to 36.5.
    const Case cases[] = {
        { "tall: top-right corner", { 40, 20, 100, 40 }, false, 140 - 1.5f - full, full },
        { "tall, compact", { 40, 20, 100, 40 }, true, 140 - 1.5f - compactWidth, compactWidth },
        { "low: centred", { 40, 20, 100, 30 }, false, 90 - full / 2, full },
        { "narrow: the control's width - 2", { 40, 20, 30, 30 }, false, 41, 28 },
        { "20 px wide: still 22", { 40, 20, 20, 40 }, false, 60 - 1.5f - 22, 22 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto o = drawOverlay (snapshot, c.bounds, volume, 0, c.compact);
        // The dark fill lies inside the badge's 1 px outline.
        const auto run = o.darkColumns (0, o.image.getHeight() - 1);
        // The outline takes 1 px at each end, so the dark run starts 1 px further right and is 2
        // px shorter than the badge.
        EXPECT_NEAR (run.getStart(), c.left + 1.0f, 1.0f);
        EXPECT_NEAR (run.getLength(), c.width - 2.0f, 1.5f);
    }

    // Height: 14 px, 12.5 compact, and at most the control's height - 2 in low controls (the dark fill is 2 px
    // less, inside the outline).
    const auto columnRun = [] (const Overlay& o, int x)
    {
        // Measures from the first to the last dark row of one column, so light text pixels between
        // them do not shorten the result.
        int first = -1, last = -1;
        for (int y = 0; y < o.image.getHeight(); ++y)
            if (o.at (x, y).getBrightness() < background.getBrightness() * 0.8f)
            {
                first = first < 0 ? y : first;
                last = y;
            }
        return first < 0 ? 0 : last + 1 - first;
    };
    // The column read must lie inside the badge. The badges start at about 90.6, 94.1 when compact
    // and 66 when centred, hence x 95, 105 and 72.
    EXPECT_NEAR (columnRun (drawOverlay (snapshot, { 40, 20, 100, 40 }, volume, 0), 95), 14 - 2, 1);
    EXPECT_NEAR (columnRun (drawOverlay (snapshot, { 40, 20, 100, 40 }, volume, 0, true), 105), 12.5 - 2, 1);
    EXPECT_NEAR (columnRun (drawOverlay (snapshot, { 40, 20, 100, 12 }, volume, 0), 72), 10 - 2, 1);
}

//==============================================================================
TEST (MidiLearnClicks, LeftClicksArmDisarmAndMoveTheLearnTarget)
{
    MapModeSession s;
    auto loop = s.addControl ({ 13, 0, 0 }, "Loop Mode");
    auto start = s.addControl ({ 14, 0, 0 }, "Region Start [", { 420, 120, 90, 30 });
    auto& engine = s.engine();

    click (*loop, { 20, 15 });
    EXPECT_TRUE (engine.isLearnArmed());
    EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { 13, 0, 0 }));
    click (*loop, { 20, 15 });
    EXPECT_FALSE (engine.isLearnArmed()) << "a second click on the armed control disarms";
    click (*loop, { 20, 15 });
    click (*start, { 20, 15 });
    EXPECT_TRUE (engine.isLearnArmed()) << "a click on another control moves the learn target and arms it";
    EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { 14, 0, 0 }));
    // The callback runs for disarming as well as for arming, so the three clicks on this control
    // count 3.
    EXPECT_EQ (loop->changes, 3);
    EXPECT_EQ (start->changes, 1);
    EXPECT_TRUE (s.menus.empty());

    auto none = s.addControl ({ 0, -1, 0 }, "Nothing", { 540, 120, 90, 30 });
    // Kind 0 marks a control that cannot be mapped. An unchanged counter shows that neither click
    // altered the engine, not even for a moment.
    const auto counter = engine.mappingChangeCounter.load();
    click (*none, { 20, 15 });
    click (*none, { 20, 15 }, noModifiers, rightButton);
    EXPECT_EQ (engine.mappingChangeCounter.load(), counter);
    EXPECT_EQ (none->changes, 0);
    EXPECT_TRUE (s.menus.empty()) << "kind 0 opens no menu";
}

TEST (MidiLearnClicks, MenuItemsByMappingAndKind)
{
    MapModeSession s;
    auto& engine = s.engine();

    struct Case
    {
        const char* name;
        MidiTarget target;
        std::vector<MidiMapping> stored;
        std::vector<MenuLine> expected; // id, text, enabled, ticked, separator, header
    };
    // Ids 1, 2 and 3 are learn, invert and remove; 99 is a disabled row that only shows the
    // source. The invert row appears for the region start but not for loop mode or target key. The
    // first mapped case is stored for stem -1 and is found because the control's selected stem is
    // 0.
    const Case cases[] = {
        { "unmapped", { 13, 0, 0 }, {},
          { { 0, "MIDI Map: Loop Mode", true, false, false, true }, { 1, "Learn MIDI Control...", true, false, false, false } } },
        { "mapped loop mode: no invert", { 13, 0, 0 }, { mappingOf (0, 74, 0, { 13, -1, 0 }) },
          { { 0, "MIDI Map: Loop Mode", true, false, false, true },
            { 99, "Assigned: CC 74 (All Ch)", false, true, false, false },
            { 1, "Re-Learn MIDI Control...", true, false, false, false },
            { 0, "", true, false, true, false },
            { 3, "Remove MIDI Mapping  (Delete)", true, false, false, false } } },
        { "mapped target key: no invert", { 19, 0, 0 }, { mappingOf (3, 0, 0, { 19, 0, 0 }) },
          { { 0, "MIDI Map: Loop Mode", true, false, false, true },
            { 99, "Assigned: MIDI Keyboard Pitch -> Key (All Ch)", false, true, false, false },
            { 1, "Re-Learn MIDI Control...", true, false, false, false },
            { 0, "", true, false, true, false },
            { 3, "Remove MIDI Mapping  (Delete)", true, false, false, false } } },
        { "mapped region start, inverted", { 14, 0, 0 }, { mappingOf (1, 60, 3, { 14, 0, 0 }, true) },
          { { 0, "MIDI Map: Loop Mode", true, false, false, true },
            { 99, "Assigned: Note C3 #60 (Ch 3)", false, true, false, false },
            { 1, "Re-Learn MIDI Control...", true, false, false, false },
            { 2, "Invert MIDI Range", true, true, false, false },
            { 0, "", true, false, true, false },
            { 3, "Remove MIDI Mapping  (Delete)", true, false, false, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.clearAllMappings();
        {
            const MidiMappingEngine::ScopedLock sl (engine);
            // Fills the slots from index 0, which is free after clearAllMappings, and does so
            // under the lock because the mappings are shared with the audio thread.
            for (size_t i = 0; i < c.stored.size(); ++i)
                engine.mappings[i] = c.stored[i];
        }
        // The same label is used for each case, so the header reads "Loop Mode" whatever the
        // target. The control goes at the end of its pass, which frees the place for the next one.
        auto control = s.addControl (c.target, "Loop Mode");
        const auto& shown = s.openMenu (*control);
        EXPECT_EQ (shown.menuId, "midiCtx_" + juce::String (c.target.kind) + "_0");
        EXPECT_EQ (shown.screenArea, control->localAreaToGlobal (juce::Rectangle<int> (3, 3, 85, 25)))
            << "the control's bounds, rounded, on the screen";
        const auto lines = linesOf (shown.menu);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same position.
        ASSERT_EQ (lines.size(), c.expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (lines[i].separator, c.expected[i].separator);
            EXPECT_EQ (lines[i].header, c.expected[i].header);
            if (lines[i].separator)
                continue;
            EXPECT_EQ (lines[i].text, c.expected[i].text);
            if (lines[i].header)
                continue;
            EXPECT_EQ (lines[i].id, c.expected[i].id);
            EXPECT_EQ (lines[i].enabled, c.expected[i].enabled);
            EXPECT_EQ (lines[i].ticked, c.expected[i].ticked);
        }
        // Closed without a choice; the same menu id reopens only after the popup's reopen pause.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (300);
    }
}

TEST (MidiLearnClicks, MenuActionsLearnInvertAndRemove)
{
    MapModeSession s;
    auto& engine = s.engine();
    // The control addresses stem 1 by position while the mapping is stored for "the selected stem".
    storeMappings (engine, { mappingOf (0, 20, 0, { 18, -1, 5 }) });
    auto control = s.addControl ({ 18, 1, 5 }, "Grain Size");
    // Without this the control's stem 1 would not be the selected one, and the mapping stored for
    // stem -1 would not be found for it.
    control->selected = 1;
    const auto inverted = [&engine]
    {
        MidiMapping m;
        return engine.findMapping ({ 18, -1, 5 }, 1, m) && m.inverted;
    };

    s.openMenu (*control);
    // Read after the menu is open, so the comparison below covers only what the choice changes.
    auto counter = engine.mappingChangeCounter.load();
    ASSERT_TRUE (s.menus.choose (2));
    // The choice is delivered through the message loop, so the engine may be looked at only after
    // the callback has been counted.
    ASSERT_TRUE (pumpUntil ([&] { return control->changes == 1; }));
    EXPECT_TRUE (inverted());
    EXPECT_GT (engine.mappingChangeCounter.load(), counter);

    s.openMenu (*control);
    ASSERT_TRUE (s.menus.choose (2));
    ASSERT_TRUE (pumpUntil ([&] { return control->changes == 2; }));
    EXPECT_FALSE (inverted()) << "invert flips back";

    s.openMenu (*control);
    ASSERT_TRUE (s.menus.choose (1));
    ASSERT_TRUE (pumpUntil ([&] { return control->changes == 3; }));
    EXPECT_TRUE (engine.isLearnArmed());
    // Learning takes the control's own target, stem 1, and not the stem -1 of the mapping that it
    // matched.
    EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { 18, 1, 5 }));

    s.openMenu (*control);
    counter = engine.mappingChangeCounter.load();
    ASSERT_TRUE (s.menus.choose (3));
    ASSERT_TRUE (pumpUntil ([&] { return control->changes == 4; }));
    // Remove goes through the same matching: the control names stem 1, yet the mapping stored for
    // the selected stem is the one that goes.
    EXPECT_EQ (engine.getNumMappings(), 0);
    EXPECT_GT (engine.mappingChangeCounter.load(), counter);
}

TEST (MidiLearnClicks, AResultAfterTheControlWentDoesNothing)
{
    MapModeSession s;
    auto& engine = s.engine();
    storeMappings (engine, { mappingOf (0, 20, 0, { 14, 0, 0 }) });
    auto control = s.addControl ({ 14, 0, 0 }, "Region Start [");
    s.openMenu (*control);
    ASSERT_TRUE (s.menus.lastIsOpen());
    // Deletes the component while its menu is still open, so the result comes back for a control
    // that no longer exists.
    control.reset();
    ASSERT_TRUE (s.menus.choose (3));
    // Gives a posted result time to arrive. Checked at once, the count would be 1 even if the late
    // callback still removed the mapping.
    pump (100);
    EXPECT_EQ (engine.getNumMappings(), 1);
}
} // namespace ostrel::test
