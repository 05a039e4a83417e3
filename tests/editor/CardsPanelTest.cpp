// The control cards panel in the real editor: the masonry layout of the rack, rebuilding and moving cards, and the
// two copy menus ("copyTrack", "copyMod_" + type) walked item by item and chosen through the peer.
#include "CardsTestSupport.h"

#include "editor/panels/WaveformCanvas.h"

namespace ostrel::test
{
namespace
{
// Two columns with a 6 px gap on the 780 px canvas: (780 - 6) / 2 = 387.
constexpr float cardWidth = 387.0f;
// The copy button's centre on a card 387 px wide: (W - 65, 11.5, 23, 21).
const juce::Point<float> copyButton { cardWidth - 53.5f, 22.0f };
// The waveform's COPY TRK button at 1160 x 860.
const juce::Point<float> copyTrackButton { 1080.0f, 203.0f };

std::string name (CardsSession& c, int i) { return c.stem (i)->getDisplayName().toStdString(); }
} // namespace

//==============================================================================
TEST (CardsLayout, AFreshStemFillsTwoColumnsAtTheEditorsSize)
{
    CardsSession c;
    ASSERT_EQ (c.canvas().cards.size(), 7u);
    // Default order: PITCH & MIX, GRAIN ENGINE, MOVEMENT, ADSR (grains view), FX (4 slots), FILTER, NOISE (collapsed).
    const juce::Rectangle<int> expected[] = { { 0, 0, 387, 218 },   { 393, 0, 387, 218 },   { 0, 224, 387, 192 },
                                              { 393, 224, 387, 192 }, { 0, 422, 387, 232 }, { 393, 422, 387, 238 },
                                              { 0, 660, 387, 44 } };
    // The last card shows the rule: the left column is filled down to 422 + 232 + 6 = 660 and the
    // right one to 422 + 238 + 6 = 666, so the noise card goes left.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (c.canvas().cards[i]->getBounds(), expected[i]) << "card " << i;
    // The lowest card ends at 660 + 44 = 704 and the canvas runs 10 px on. That is more than the
    // viewport's 558 px, so here the content sets the height.
    EXPECT_EQ (c.canvas().getHeight(), 714);
    EXPECT_EQ (c.canvas().getWidth(), 780);
    EXPECT_EQ (c.panel.viewport.getBounds(), juce::Rectangle<int> (6, 6, 788, 558));
}

TEST (CardsLayout, ColumnsAndWidthsFollowTheAvailableWidth)
{
    CardsSession c;
    struct Case
    {
        int available, canvasWidth, columns, cardWidth;
    };
    // Cards share what the 6 px gaps leave, rounded down: (949 - 6) / 2 gives 471 and (950 - 12) /
    // 3 gives 312. An available width of 200 is raised to 320, and 949 and 950 sit on either side
    // of the change from two columns to three.
    const Case cases[] = { { 200, 320, 2, 157 }, { 320, 320, 2, 157 }, { 949, 949, 2, 471 }, { 950, 950, 3, 312 },
                           { 1400, 1400, 3, 462 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.available);
        c.canvas().updateLayout (k.available);
        EXPECT_EQ (c.canvas().getWidth(), k.canvasWidth);
        std::set<int> xs;
        for (auto& card : c.canvas().cards)
        {
            EXPECT_EQ (card->getWidth(), k.cardWidth);
            xs.insert (card->getX());
        }
        EXPECT_EQ ((int) xs.size(), k.columns);
        // The last column starts after all the others and their gaps: 2 * (312 + 6) = 636 at 950
        // px. Pixels lost in rounding stay unused at the right.
        EXPECT_EQ (*xs.rbegin(), (k.columns - 1) * (k.cardWidth + 6));
    }

    // Three columns: each card into the shortest column, ties to the left; the canvas at least the viewport high.
    c.canvas().updateLayout (950);
    // After the first row the columns stand at 224, 224 and 198, so the fourth card goes under the
    // third. The fifth then finds 224, 224 and 396 and takes the leftmost of the two equal
    // columns.
    const juce::Rectangle<int> expected[] = { { 0, 0, 312, 218 },     { 318, 0, 312, 218 },   { 636, 0, 312, 192 },
                                              { 636, 198, 312, 192 }, { 0, 224, 312, 232 },   { 318, 224, 312, 238 },
                                              { 636, 396, 312, 44 } };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (c.canvas().cards[i]->getBounds(), expected[i]) << "card " << i;
    EXPECT_EQ (c.canvas().getHeight(), 558);
}

TEST (CardsLayout, CardHeightsFollowSlotsViewAndFolding)
{
    CardsSession c;
    auto stem = c.stem();
    struct Case
    {
        const char* what;
        std::function<void (StemSlot&)> setUp;
        RackModuleType type;
        int height;
    };
    // FX slots come in rows of two at 72 px each on top of 88 px: 3 slots make 2 rows, 88 + 144 =
    // 232, and 8 make 4 rows, 376.
    const Case cases[] = {
        { "FX, 1 slot", [] (StemSlot& s) { s.numFxSlots = 1; }, CreativeFxRack, 160 },
        { "FX, 2 slots", [] (StemSlot& s) { s.numFxSlots = 2; }, CreativeFxRack, 160 },
        { "FX, 3 slots", [] (StemSlot& s) { s.numFxSlots = 3; }, CreativeFxRack, 232 },
        { "FX, 5 slots", [] (StemSlot& s) { s.numFxSlots = 5; }, CreativeFxRack, 304 },
        { "FX, 8 slots", [] (StemSlot& s) { s.numFxSlots = 8; }, CreativeFxRack, 376 },
        { "FX, 0 slots counts as 1", [] (StemSlot& s) { s.numFxSlots = 0; }, CreativeFxRack, 160 },
        { "FX, 12 slots count as 8", [] (StemSlot& s) { s.numFxSlots = 12; }, CreativeFxRack, 376 },
        { "ADSR, dry-track view", [] (StemSlot& s) { s.adsrTarget = 1; }, AdsrEnvelope, 218 },
        { "ADSR, grains view", [] (StemSlot& s) { s.adsrTarget = 0; }, AdsrEnvelope, 192 },
        { "noise, expanded", [] (StemSlot& s) { s.moduleOrder[6].collapsed = false; }, CreativeNoise, 192 },
        { "grain engine, collapsed", [] (StemSlot& s) { s.moduleOrder[1].collapsed = true; }, GrainEngine, 44 },
        { "FX with 8 slots, collapsed", [] (StemSlot& s) { s.numFxSlots = 8; s.moduleOrder[4].collapsed = true; },
          CreativeFxRack, 44 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        k.setUp (*stem);
        c.canvas().rebuildCards();
        EXPECT_EQ (c.card (k.type).getHeight(), k.height);
        // The indices in the cases hold only for the default order and folding, so both are
        // restored. The envelope view is set back by hand, and each FX case sets its own slot
        // count, so no case leans on the one before.
        stem->resetRackLayout();
        stem->adsrTarget = 0;
    }
}

TEST (CardsLayout, RebuildKeepsCardsWhileTheTypesKeepTheirOrder)
{
    CardsSession c (2);
    // Raw pointers kept only to compare identity: an equal address means the card object was
    // reused.
    std::vector<Card*> before;
    for (auto& card : c.canvas().cards)
        before.push_back (card.get());

    c.stem()->moduleOrder[2].collapsed = true; // folding keeps the types
    c.canvas().rebuildCards();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (c.canvas().cards[i].get(), before[i]);
    EXPECT_EQ (c.canvas().cards[2]->getHeight(), 44);

    std::swap (c.stem()->moduleOrder[0], c.stem()->moduleOrder[1]);
    c.canvas().rebuildCards();
    EXPECT_EQ (c.canvas().cards[0]->moduleType, GrainEngine);
    EXPECT_EQ (c.canvas().cards[1]->moduleType, PitchAndMix);

    // A stem with fewer modules gets fewer cards.
    c.stem (1)->moduleOrder = { { AnalogFilter, false } };
    c.processor().setSelectedStem (1);
    c.canvas().rebuildCards();
    ASSERT_EQ (c.canvas().cards.size(), 1u);
    EXPECT_EQ (c.canvas().cards[0]->moduleType, AnalogFilter);
}

TEST (CardsLayout, ArrowsSwapNeighboursButNotPastTheEnds)
{
    CardsSession c;
    auto& order = c.stem()->moduleOrder;
    std::vector<Card*> before;
    for (auto& card : c.canvas().cards)
        before.push_back (card.get());

    // First up, last down and an index past the list: each call must leave both the order and the
    // cards untouched.
    c.canvas().moveModule (0, -1);
    c.canvas().moveModule (6, 1);
    c.canvas().moveModule (9, -1);
    EXPECT_EQ (order[0].type, PitchAndMix);
    EXPECT_EQ (order[6].type, CreativeNoise);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (c.canvas().cards[i].get(), before[i]);

    // The "v" arrow of the PITCH & MIX card, clicked through the peer: it trades places with the grain card.
    mouseMove (*before[0], { 200.0f, 100.0f });
    click (*before[0], { cardWidth - 106.5f, 22.0f });
    EXPECT_EQ (order[0].type, GrainEngine);
    EXPECT_EQ (order[1].type, PitchAndMix);
    // A move reorders the existing card objects instead of making new ones, which is why the saved
    // pointers are still good for the checks below.
    EXPECT_EQ (c.canvas().cards[0].get(), before[1]);
    EXPECT_EQ (c.canvas().cards[1].get(), before[0]);
    // The stored index must change with the swap, or a card would keep naming its neighbour's
    // entry in moduleOrder.
    EXPECT_EQ (before[0]->moduleIndex, 1);
    EXPECT_EQ (before[1]->moduleIndex, 0);
    EXPECT_EQ (before[0]->getX(), 393);
    EXPECT_EQ (before[1]->getX(), 0);

    // The folded flag travels with its entry.
    c.canvas().moveModule (5, 1);
    // The noise card starts folded at 6 and the filter open at 5, so the flags show whether whole
    // entries were swapped or just their types.
    EXPECT_EQ (order[5].type, CreativeNoise);
    EXPECT_TRUE (order[5].collapsed);
    EXPECT_FALSE (order[6].collapsed);
}

TEST (CardsLayout, WithoutStemsTheCanvasIsEmptyAndMenusStayShut)
{
    CardsSession c (0);
    EXPECT_TRUE (c.canvas().cards.empty());
    EXPECT_EQ (c.canvas().getHeight(), 558);
    MenuCapture menus;
    c.panel.openCopyTrackMenu ({ 100, 100, 20, 20 });
    c.panel.openSingleModuleCopyMenu (GrainEngine, { 100, 100, 20, 20 });
    EXPECT_TRUE (menus.empty());
    // Nothing to check afterwards: the call must simply return on an empty list.
    c.canvas().moveModule (0, 1);
}

//==============================================================================
TEST (CardsCopyMenus, TrackMenuItemsWithOneAndThreeTracks)
{
    struct Case
    {
        int tracks, shown, copiedFrom; // copiedFrom -1: the rack clipboard is empty
    };
    // One track drops everything that needs a second one, and each track count runs with the
    // clipboard empty and filled, since that switches the paste item and its label.
    for (const auto& k : { Case { 1, 0, -1 }, Case { 1, 0, 0 }, Case { 3, 1, -1 }, Case { 3, 1, 2 } })
    {
        SCOPED_TRACE (std::to_string (k.tracks) + " tracks, copied from " + std::to_string (k.copiedFrom));
        CardsSession c (k.tracks);
        if (k.copiedFrom >= 0)
            c.processor().copyTrackRackToClipboard (k.copiedFrom);
        c.processor().setSelectedStem (k.shown);
        MenuCapture menus;
        click (c.session.waveform(), copyTrackButton);
        ASSERT_FALSE (menus.empty());
        EXPECT_EQ (menus.last().menuId, "copyTrack");

        const auto n = name (c, k.shown);
        // An empty clipboard leaves the paste item in the menu but disabled, and a filled one adds
        // the name of the track it came from.
        std::vector<std::string> expected { "# All Modules: " + n, "1 Copy All Modules from " + n,
                                            k.copiedFrom < 0 ? "2 Paste All Modules onto " + n + " [off]"
                                                             : "2 Paste All Modules onto " + n + " (from "
                                                                   + name (c, k.copiedFrom) + ")" };
        if (k.tracks > 1)
        {
            expected.insert (expected.end(), { "---", "3 Apply " + n + "'s Modules to ALL Tracks" });
            // Ids are the base plus the track's own number, not its place in the submenu. With
            // track 1 shown, the first submenu holds 200 and 202 and the second 400 and 402.
            for (const auto& [submenu, base] : { std::pair { "Send Current Track's Modules To", 200 },
                                                 std::pair { "Copy Modules From Another Track", 400 } })
            {
                expected.push_back (std::string ("> ") + submenu);
                for (int i = 0; i < k.tracks; ++i)
                    if (i != k.shown)
                        expected.push_back ("  " + std::to_string (base + i) + " " + name (c, i));
            }
        }
        expected.insert (expected.end(), { "---", "60 Expand All Modules", "61 Collapse All Modules",
                                           "62 Restore Default Module Order" });
        EXPECT_EQ (describeMenu (menus.last().menu), expected);
    }
}

TEST (CardsCopyMenus, ModuleMenuItemsWithOneAndThreeTracks)
{
    struct Case
    {
        int tracks;
        RackModuleType copied; // -1: the module clipboard is empty
        RackModuleType card;
        const char* title;
        Button button;
    };
    // A copied filter does not enable pasting onto the grain engine; onto the filter it does. A right click on the
    // copy button opens the same menu.
    const auto none = (RackModuleType) -1;
    const Case cases[] = { { 1, none, GrainEngine, "GRAIN ENGINE", leftButton },
                           { 1, GrainEngine, GrainEngine, "GRAIN ENGINE", leftButton },
                           { 3, none, AnalogFilter, "ANALOG FILTER", leftButton },
                           { 3, AnalogFilter, GrainEngine, "GRAIN ENGINE", leftButton },
                           { 3, AnalogFilter, AnalogFilter, "ANALOG FILTER", rightButton } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (std::to_string (k.tracks) + " tracks, " + k.title + ", copied " + std::to_string (k.copied));
        CardsSession c (k.tracks);
        if (k.copied >= 0)
            c.processor().copyModuleToClipboard (0, k.copied);
        MenuCapture menus;
        click (c.card (k.card), copyButton, noModifiers, k.button);
        ASSERT_FALSE (menus.empty());
        EXPECT_EQ (menus.last().menuId, "copyMod_" + juce::String (k.card));

        const std::string title = k.title;
        std::vector<std::string> expected { "# " + title + " Settings", "1 Copy " + title + " Settings",
                                            "2 Paste " + title + " Settings" + (k.copied == k.card ? "" : " [off]") };
        if (k.tracks > 1)
        {
            expected.insert (expected.end(), { "---", "3 Apply " + title + " to ALL Tracks",
                                               "> Apply " + title + " To Track" });
            // Track 0 is shown and cannot be its own destination, so the submenu starts at track 1
            // with id 101.
            for (int i = 1; i < k.tracks; ++i)
                expected.push_back ("  " + std::to_string (100 + i) + " " + name (c, i));
        }
        EXPECT_EQ (describeMenu (menus.last().menu), expected);
    }
}

TEST (CardsCopyMenus, TrackMenuActionsApplyToTheTrackShownWhenItOpened)
{
    CardsSession c (3);
    auto& p = c.processor();
    p.setSelectedStem (1);
    c.canvas().rebuildCards();
    MenuCapture menus;
    // Opens a fresh menu for every action, because a menu belongs to the track shown when it
    // opened. A failing ASSERT leaves only this lambda, so the test itself goes on to the next
    // checks.
    const auto choose = [&] (int id)
    {
        c.panel.openCopyTrackMenu (c.panel.getScreenBounds().withSize (20, 20));
        ASSERT_TRUE (menus.choose (id)) << id;
        pump (30);
    };

    // 1: the whole rack to the clipboard, named after its track, even when the selection moved meanwhile.
    c.panel.openCopyTrackMenu (c.panel.getScreenBounds().withSize (20, 20));
    // The selection moves between opening and choosing. Reading the selected stem at the time of
    // the choice would copy track 0 and name the wrong source.
    p.setSelectedStem (0);
    ASSERT_TRUE (menus.choose (1));
    pump (30);
    EXPECT_TRUE (p.rackClipboard.isValid());
    EXPECT_EQ (p.rackClipboardSourceName, c.stem (1)->getDisplayName());
    EXPECT_EQ (c.notifications, 1);
    p.setSelectedStem (1);

    // 2: paste onto the track.
    c.stem (2)->grainAmount = 0.9f;
    p.copyTrackRackToClipboard (2);
    choose (2);
    EXPECT_FLOAT_EQ (c.stem (1)->grainAmount.load(), 0.9f);
    EXPECT_EQ (c.notifications, 2);

    // 3: onto every other track.
    c.stem (1)->scatter = 0.7f;
    choose (3);
    EXPECT_FLOAT_EQ (c.stem (0)->scatter.load(), 0.7f);
    EXPECT_FLOAT_EQ (c.stem (2)->scatter.load(), 0.7f);

    // 202: sent to track 2 only; 400: copied from track 0.
    c.stem (1)->noiseLevel = 0.11f;
    const int before = c.notifications;
    choose (202);
    EXPECT_FLOAT_EQ (c.stem (2)->noiseLevel.load(), 0.11f);
    // 0.45 is what track 0 held before, so a send that reached every track would show up here.
    EXPECT_FLOAT_EQ (c.stem (0)->noiseLevel.load(), 0.45f);
    EXPECT_EQ (c.notifications, before) << "sending leaves the shown track as it was";
    c.stem (0)->autoPan = 0.66f;
    choose (400);
    EXPECT_FLOAT_EQ (c.stem (1)->autoPan.load(), 0.66f);

    // 61 and 60 fold and unfold every card.
    choose (61);
    for (const auto& entry : c.stem (1)->moduleOrder)
        EXPECT_TRUE (entry.collapsed);
    // No rebuild is called in between: the menu action itself has to lay the cards out again.
    for (auto& card : c.canvas().cards)
        EXPECT_EQ (card->getHeight(), 44);
    choose (60);
    for (const auto& entry : c.stem (1)->moduleOrder)
        EXPECT_FALSE (entry.collapsed);

    // 62: the default order with only the noise card folded; FX slots and parameters stay.
    auto stem = c.stem (1);
    // After action 60 all cards are open, so the wrong order and the missing fold both have to be
    // repaired. The slot count, effect type, amount and cutoff are moved to other values first, so
    // that a reset of them would be noticed.
    std::swap (stem->moduleOrder[0], stem->moduleOrder[5]);
    stem->numFxSlots = 6;
    stem->fxTypes[5] = 17;
    stem->fxAmounts[2] = 0.4f;
    stem->filterCutoff = 0.3f;
    choose (62);
    const int defaultOrder[] = { PitchAndMix, GrainEngine, Movement, AdsrEnvelope, CreativeFxRack, AnalogFilter, CreativeNoise };
    ASSERT_EQ (stem->moduleOrder.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (stem->moduleOrder[i].type, defaultOrder[i]);
        EXPECT_EQ (stem->moduleOrder[i].collapsed, i == 6);
        EXPECT_EQ (c.canvas().cards[i]->moduleType, defaultOrder[i]);
    }
    EXPECT_EQ (stem->numFxSlots.load(), 6);
    EXPECT_EQ (stem->fxTypes[5].load(), 17);
    EXPECT_FLOAT_EQ (stem->fxAmounts[2].load(), 0.4f);
    EXPECT_FLOAT_EQ (stem->filterCutoff.load(), 0.3f);
}

TEST (CardsCopyMenus, ModuleMenuActions)
{
    CardsSession c (3);
    auto& p = c.processor();
    MenuCapture menus;
    // Goes through the card's own button each time, so the click, the menu and the action are
    // tested together. The 4 in the id is Movement's type number.
    const auto choose = [&] (int id)
    {
        click (c.card (Movement), copyButton);
        ASSERT_EQ (menus.last().menuId, "copyMod_4");
        ASSERT_TRUE (menus.choose (id)) << id;
        pump (30);
    };

    c.stem (0)->autoPan = 0.3f;
    choose (1);
    // A module copy holds that one type only, so the grain engine must not find anything to paste.
    EXPECT_TRUE (p.clipboardHasModule (Movement));
    EXPECT_FALSE (p.clipboardHasModule (GrainEngine));

    // Changed after the copy, so getting 0.3 back shows that the clipboard holds the values from
    // the time of copying.
    c.stem (0)->autoPan = 0.8f;
    choose (2);
    EXPECT_FLOAT_EQ (c.stem (0)->autoPan.load(), 0.3f);
    EXPECT_EQ (c.notifications, 1);

    c.stem (0)->stereoSpread = 0.9f;
    choose (3);
    EXPECT_FLOAT_EQ (c.stem (1)->stereoSpread.load(), 0.9f);
    EXPECT_FLOAT_EQ (c.stem (2)->stereoSpread.load(), 0.9f);

    c.stem (0)->panSpeed = 0.1f;
    // 102 is 100 plus track 2. Track 1 must keep its 0.38, which tells this apart from action 3.
    choose (102);
    EXPECT_FLOAT_EQ (c.stem (2)->panSpeed.load(), 0.1f);
    EXPECT_FLOAT_EQ (c.stem (1)->panSpeed.load(), 0.38f);
}

TEST (CardsCopyMenus, TrackIdsNeverNameAnotherActionOrTrack)
{
    // Tracks far beyond the session's stem cap, so that no range can reach the next one however many there are.
    std::set<int> trackIds, moduleIds;
    const int fixedTrackItems[] = { 1, 2, 3, 60, 61, 62 };
    const int fixedModuleItems[] = { 1, 2, 3 };
    for (int track = 0; track < 2000; ++track)
    {
        // Plain base plus track would not do for every track: 200 + 200 is 400, already the id for
        // copying from track 0. A clash like that would run the wrong action.
        const int send = CopyMenuIds::sendTo (track), from = CopyMenuIds::copyFrom (track), apply = CopyMenuIds::applyTo (track);
        EXPECT_EQ (CopyMenuIds::sendToTrack (send), track);
        EXPECT_EQ (CopyMenuIds::copyFromTrack (from), track);
        EXPECT_EQ (CopyMenuIds::applyToTrack (apply), track);
        // Both kinds of id come from the same menu as bare numbers, so each decoder must refuse
        // the other's with -1.
        EXPECT_EQ (CopyMenuIds::copyFromTrack (send), -1) << track;
        EXPECT_EQ (CopyMenuIds::sendToTrack (from), -1) << track;
        // insert reports false in second when the id is already in the set, so this fails on a
        // clash within one kind as well as between the two.
        EXPECT_TRUE (trackIds.insert (send).second && trackIds.insert (from).second) << track;
        // Module ids have a set of their own: they belong to another menu, so they may repeat ids
        // of the track menu.
        EXPECT_TRUE (moduleIds.insert (apply).second) << track;
    }
    // For low tracks the ids keep the plain numbers that the menu tests above spell out, such as
    // 202, 400 and 102.
    EXPECT_EQ (CopyMenuIds::sendTo (5), 205);
    EXPECT_EQ (CopyMenuIds::copyFrom (5), 405);
    EXPECT_EQ (CopyMenuIds::applyTo (5), 105);
    for (const int id : fixedTrackItems)
    {
        EXPECT_EQ (trackIds.count (id), 0u);
        EXPECT_EQ (CopyMenuIds::sendToTrack (id), -1);
        EXPECT_EQ (CopyMenuIds::copyFromTrack (id), -1);
    }
    for (const int id : fixedModuleItems)
        EXPECT_EQ (CopyMenuIds::applyToTrack (id), -1);
    EXPECT_EQ (CopyMenuIds::sendTo (-1), -1);
}
} // namespace ostrel::test
