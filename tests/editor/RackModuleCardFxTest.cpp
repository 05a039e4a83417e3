// The CREATIVE FX RACK card's slot section through the peer (card 387 px wide: slot tiles 175.5 px wide at x 14
// and 197.5, rows from y 77 every 72 px): adding and removing slots, amount drags and resets, the LFO badge, the
// chain and type menus, map-mode learning and hover.
#include "CardsTestSupport.h"

#include "editor/panels/popovers/LfoPopover.h"
#include "engine/FxTypes.h"

namespace ostrel::test
{
namespace
{
// Two tiles and the 8 px gap fill the card between its 14 px margins: (387 - 28 - 8) / 2 = 175.5.
constexpr float tileWidth = 175.5f;
const juce::Point<float> presetsButton { 78.0f, 57.5f }, addButton { 332.0f, 57.5f };

// Slots fill row by row, so i % 2 picks the column and i / 2 the row: slot 3 starts at (197.5,
// 149). The helpers below add an offset within the tile, so a change of layout starts here.
juce::Point<float> tileOrigin (int i) { return { 14.0f + (float) (i % 2) * (tileWidth + 8.0f), 77.0f + (float) (i / 2) * 72.0f }; }
juce::Point<float> knobOf (int i) { return tileOrigin (i) + juce::Point<float> (32.0f, 33.0f); }
juce::Point<float> selectorOf (int i) { return tileOrigin (i) + juce::Point<float> (114.0f, 20.0f); }
juce::Point<float> badgeOf (int i) { return tileOrigin (i) + juce::Point<float> (107.5f, 45.0f); }
// Measured from the tile's right edge, unlike the other parts: slot 0 gives (177, 122).
juce::Point<float> removeOf (int i) { return tileOrigin (i) + juce::Point<float> (tileWidth - 12.5f, 45.0f); }

struct FxSession : CardsSession
{
    // The slot count is written straight to the stem, so the cards must be rebuilt afterwards for
    // the rack card to be laid out with that count.
    explicit FxSession (int slots = 4, int stems = 1) : CardsSession (stems)
    {
        stem()->numFxSlots = slots;
        canvas().rebuildCards();
    }
    // Tests that rebuild the cards call this again afterwards instead of keeping a reference
    // across the rebuild.
    Card& fx() { return show (CreativeFxRack); }
};

// Fills the slots from 0 and sets the count to the list's length. Amounts, LFOs and the types of
// later slots keep their values, and the caller must rebuild the cards itself.
void setSlots (StemSlot& s, std::initializer_list<int> types)
{
    int i = 0;
    for (const int t : types)
        s.fxTypes[(size_t) i++] = t;
    s.numFxSlots = i;
}
} // namespace

//==============================================================================
TEST (RackModuleCardFx, AddTakesTheLowestUnusedTypeUntilEightSlots)
{
    FxSession c;
    auto stem = c.stem();
    struct Case
    {
        std::initializer_list<int> types;
        int added;
    };
    // In turn: a gap is filled first (1 is missing from 0, 2, 3), a full run continues with 4, and
    // lists that lack 0 get 0, wherever their own types start. The list of seven also fills the
    // eighth and last slot.
    const Case cases[] = { { { 0, 2, 3 }, 1 }, { { 0, 1, 2, 3 }, 4 }, { { 5, 6, 7, 8, 9, 10, 11 }, 0 }, { { 1 }, 0 } };
    for (const auto& k : cases)
    {
        setSlots (*stem, k.types);
        const int count = stem->numFxSlots.load();
        // Leaves an old amount in the slot about to be added, so the zero expected below shows
        // that adding a slot clears it.
        stem->fxAmounts[(size_t) count] = 0.6f;
        c.canvas().rebuildCards();
        click (c.fx(), addButton);
        EXPECT_EQ (stem->numFxSlots.load(), count + 1);
        EXPECT_EQ (stem->fxTypes[(size_t) count].load(), k.added);
        EXPECT_EQ (stem->fxAmounts[(size_t) count].load(), 0.0f);
        // (count + 2) / 2 is the number of rows after the click, rounded up: from 3 to 4 slots
        // gives 2 rows and 232 px, from 4 to 5 gives 3 rows and 304 px.
        EXPECT_EQ (c.fx().getHeight(), 88 + 72 * ((count + 2) / 2)) << "the card grows with the slots";
    }

    // Eight slots: the button is neither there nor hit.
    stem->numFxSlots = 8;
    c.canvas().rebuildCards();
    click (c.fx(), addButton);
    EXPECT_EQ (stem->numFxSlots.load(), 8);
}

TEST (RackModuleCardFx, RemoveMovesLaterSlotsDownWithTheirLfos)
{
    FxSession c;
    auto stem = c.stem();
    setSlots (*stem, { 3, 4, 5, 6 });
    const float amounts[] = { 0.1f, 0.2f, 0.3f, 0.4f };
    for (int i = 0; i < 4; ++i)
        stem->fxAmounts[(size_t) i] = amounts[i];
    // These references name places in the LFO table, not the LFOs that move: after the removal
    // slot2 holds what slot3 held, and slot3 is the freed place.
    auto& slot2 = stem->lfos[StemControlId::FxAmount2];
    auto& slot3 = stem->lfos[StemControlId::FxAmount3];
    slot2.enabled = true;
    slot2.sync = true;
    slot2.shape = 2;
    slot2.rate = 0.8f;
    slot2.depth = 0.6f;
    slot3.enabled = true;
    slot3.output = 0.2f;
    stem->lfos[StemControlId::FxAmount1].enabled = true;
    stem->lfos[StemControlId::FxAmount1].output = 0.25f;
    c.canvas().rebuildCards();

    click (c.fx(), removeOf (1));
    EXPECT_EQ (stem->numFxSlots.load(), 3);
    // Removing slot 1 copies slots 2 and 3 one place down. Place 3 is then past the count: its
    // type 6 stays, but its amount is zeroed.
    const int types[] = { 3, 5, 6, 6 }; // the freed slot keeps its type
    const float after[] = { 0.1f, 0.3f, 0.4f, 0.0f };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (stem->fxTypes[(size_t) i].load(), types[i]) << i;
        EXPECT_FLOAT_EQ (stem->fxAmounts[(size_t) i].load(), after[i]) << i;
    }
    // Place 1 must now carry the five settings given to slot 2 above, in place of those of the
    // removed slot.
    const auto& moved = stem->lfos[StemControlId::FxAmount1];
    EXPECT_TRUE (moved.enabled.load());
    EXPECT_TRUE (moved.sync.load());
    EXPECT_EQ (moved.shape.load(), 2);
    EXPECT_FLOAT_EQ (moved.rate.load(), 0.8f);
    EXPECT_FLOAT_EQ (moved.depth.load(), 0.6f);
    EXPECT_TRUE (slot2.enabled.load());
    EXPECT_FALSE (slot3.enabled.load()) << "the freed slot's LFO is off";
    EXPECT_EQ (slot3.output.load(), 0.0f);
    // Three slots still need two rows, so the height is 88 + 2 * 72, the same as with four.
    EXPECT_EQ (c.fx().getHeight(), 232);

    // A disabled LFO that moves down leaves no output behind.
    stem->lfos[StemControlId::FxAmount2].enabled = false;
    // The 0.3 sits in the place that receives the disabled LFO. Taking over only the settings
    // would leave this value behind with no running LFO to change it.
    stem->lfos[StemControlId::FxAmount1].output = 0.3f;
    click (c.fx(), removeOf (0));
    EXPECT_FALSE (stem->lfos[StemControlId::FxAmount1].enabled.load());
    EXPECT_EQ (stem->lfos[StemControlId::FxAmount1].output.load(), 0.0f);

    // One slot left: no remove button.
    stem->numFxSlots = 1;
    c.canvas().rebuildCards();
    click (c.fx(), removeOf (0));
    EXPECT_EQ (stem->numFxSlots.load(), 1);
}

TEST (RackModuleCardFx, AmountDragsCoverTheRangeIn130PixelsOr380WithShift)
{
    FxSession c;
    auto stem = c.stem();
    auto& fx = c.fx();
    struct Case
    {
        int slot;
        float start, dy;
        juce::ModifierKeys keys;
        float end;
    };
    // Moving up is a negative dy and raises the amount by -dy / 130, or -dy / 380 with shift: 65
    // px up gives 0.5, and 38 px up with shift takes 0.2 to 0.3. The third and last cases
    // overshoot and must stop at 1 and 0.
    const Case cases[] = { { 0, 0.0f, -65.0f, {}, 0.5f },  { 1, 0.2f, -38.0f, shift, 0.3f }, { 2, 0.3f, -130.0f, {}, 1.0f },
                           { 3, 0.5f, 26.0f, {}, 0.3f },   { 0, 0.1f, 100.0f, {}, 0.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.slot);
        stem->fxAmounts[(size_t) k.slot] = k.start;
        const int before = c.notifications;
        drag (fx, knobOf (k.slot), knobOf (k.slot).translated (0.0f, k.dy), 5, k.keys);
        EXPECT_NEAR (stem->fxAmounts[(size_t) k.slot].load(), k.end, 1e-4f);
        EXPECT_GT (c.notifications, before);
        pump (600);
    }

    stem->fxAmounts[3] = 0.7f;
    doubleClick (fx, knobOf (3));
    EXPECT_EQ (stem->fxAmounts[3].load(), 0.0f);
}

TEST (RackModuleCardFx, BadgeTogglesWithAltAndOpensThePopoverOtherwise)
{
    FxSession c;
    auto stem = c.stem();
    stem->fxTypes[1] = FxType::Crystals;
    auto& lfo = stem->lfos[StemControlId::FxAmount1];
    CallOutCapture callOuts;

    lfo.enabled = true;
    lfo.output = 0.4f;
    click (c.fx(), badgeOf (1), alt);
    EXPECT_FALSE (lfo.enabled.load());
    EXPECT_EQ (lfo.output.load(), 0.0f);
    EXPECT_TRUE (callOuts.empty());
    EXPECT_EQ (stem->fxAmounts[1].load(), 0.0f) << "a badge press starts no drag";

    click (c.fx(), badgeOf (1));
    ASSERT_EQ (callOuts.all().size(), 1u);
    auto* box = callOuts.last().box.getComponent();
    ASSERT_NE (box, nullptr);
    auto* popover = dynamic_cast<LfoPopoverComponent*> (box->getChildComponent (0));
    ASSERT_NE (popover, nullptr);
    EXPECT_EQ (popover->title, "Crystals");
    // Compares addresses: the popover must edit the stem's own LFO for this slot, not a copy.
    EXPECT_EQ (&popover->getLfo(), &lfo);
    // x 197.5 + 99 rounds away from zero.
    EXPECT_EQ (callOuts.last().screenArea, c.fx().localAreaToGlobal (juce::Rectangle<int> (297, 115, 17, 14)));
    // In JUCE dismiss() only posts a message, so the pump is needed for the box to close before
    // the next click.
    box->dismiss();
    pump (30);

    // A right click anywhere on the tile opens it too.
    click (c.fx(), knobOf (2), noModifiers, rightButton);
    ASSERT_EQ (callOuts.all().size(), 2u);
    callOuts.last().box->dismiss();
    pump (30);
}

TEST (RackModuleCardFx, ChainsMenuAppliesAChainOrZeroesEveryAmount)
{
    FxSession c;
    auto stem = c.stem();
    MenuCapture menus;
    click (c.fx(), presetsButton);
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "fxPreset");

    // The expected lines follow describeMenu's text form: "# " marks a section header, "> " a
    // submenu, two spaces an item inside one, and "---" a separator.
    std::vector<std::string> expected { "# Curated Effect Rack Chains (22)" };
    for (const char* category : { "Ambient & Ethereal", "Rhythmic & Pulsing", "Creative & Experimental", "Cinema & Lo-Fi" })
    {
        expected.push_back (std::string ("> ") + category);
        // Items are grouped by category, but an item's id is its place in the whole table plus
        // one, so id 8 stands for fxChainPresets[7].
        for (int i = 0; i < numFxChainPresets; ++i)
            if (juce::String (fxChainPresets[(size_t) i].category) == category)
                expected.push_back ("  " + std::to_string (i + 1) + " " + fxChainPresets[(size_t) i].name);
    }
    expected.push_back ("---");
    expected.push_back ("99 Zero All FX Amounts");
    EXPECT_EQ (describeMenu (menus.last().menu), expected);
    // Seven lines are not chains: the header, four categories, the separator and the zero item. A
    // chain whose category is not listed above would be left out and make this count fall short.
    EXPECT_EQ (expected.size(), 22u + 7u);

    // The eighth chain (the first of the second category).
    const auto& chain = fxChainPresets[7];
    ASSERT_TRUE (menus.choose (8));
    pump (30);
    EXPECT_EQ (stem->numFxSlots.load(), chain.count);
    for (int i = 0; i < chain.count; ++i)
    {
        EXPECT_EQ (stem->fxTypes[(size_t) i].load(), chain.slots[(size_t) i].type);
        EXPECT_FLOAT_EQ (stem->fxAmounts[(size_t) i].load(), chain.slots[(size_t) i].amount);
    }
    // Applying a chain changes the count, types and amounts together but notifies just once.
    EXPECT_EQ (c.notifications, 1);

    // 99 zeroes all eight amounts, beyond the slot count too.
    for (auto& amount : stem->fxAmounts)
        amount = 0.5f;
    click (c.fx(), presetsButton);
    ASSERT_TRUE (menus.choose (99));
    pump (30);
    for (auto& amount : stem->fxAmounts)
        EXPECT_EQ (amount.load(), 0.0f);
}

TEST (RackModuleCardFx, TypeMenuTicksTheSlotsTypeAndSetsItQuietly)
{
    FxSession c;
    auto stem = c.stem();
    stem->fxTypes[3] = FxType::Polyrhythm;
    MenuCapture menus;
    click (c.fx(), selectorOf (3));
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "fxType_3");

    const auto described = describeMenu (menus.last().menu);
    std::vector<std::string> submenus;
    int items = 0, ticked = 0;
    // Whatever is not a submenu line counts as an item, so a stray header or separator would push
    // the count past numFxTypes.
    for (const auto& line : described)
    {
        if (line.rfind ("> ", 0) == 0)
            submenus.push_back (line.substr (2));
        else
            ++items;
        if (line.find (" [x]") != std::string::npos)
        {
            ++ticked;
            // Item ids are 100 plus the type, the same offset used for the choice below.
            EXPECT_EQ (line, "  117 Polyrhythm [x]");
        }
    }
    EXPECT_EQ (submenus, std::vector<std::string> ({ "Space & Ethereal", "Rhythmic & Pulse", "Motion & Color",
                                                     "Tone & Lo-Fi", "Experimental" }));
    EXPECT_EQ (items, numFxTypes);
    EXPECT_EQ (ticked, 1);

    ASSERT_TRUE (menus.choose (100 + FxType::WornTape));
    pump (30);
    EXPECT_EQ (stem->fxTypes[3].load(), FxType::WornTape);
    EXPECT_EQ (c.notifications, 0) << "a type change does not notify the editor";
}

TEST (RackModuleCardFx, MapModeLearnsTheSlotAndRightClicksBesideTilesOpenTheCopyMenu)
{
    FxSession c;
    auto& engine = c.processor().midiEngine;
    MenuCapture menus;

    // The left tile ends at x 189.5 and the right one starts at 197.5, so x 190 falls in the gap,
    // level with the second row.
    click (c.fx(), { 190.0f, 180.0f }, noModifiers, rightButton); // between the tiles
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "copyMod_2");
    juce::PopupMenu::dismissAllActiveMenus();
    pump (30);

    engine.toggleLearnMode();
    // A value other than zero, so the check after the click can show that a press in learn mode
    // picks the target without moving the knob.
    c.stem()->fxAmounts[2] = 0.4f;
    click (c.fx(), knobOf (2));
    EXPECT_TRUE (engine.isLearnArmed());
    EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { MidiTargetKind::StemControl, 0, StemControlId::FxAmount2 }));
    EXPECT_FLOAT_EQ (c.stem()->fxAmounts[2].load(), 0.4f);
    click (c.fx(), knobOf (3), noModifiers, rightButton);
    EXPECT_EQ (menus.last().menuId, "midiCtx_18_10");
    // The title counts slots from 1, so slot index 3 reads "FX Slot 4".
    EXPECT_EQ (describeMenu (menus.last().menu)[0], "# MIDI Map: FX Slot 4 (" + std::string (getEffectTypeInfo (c.stem()->fxTypes[3].load()).name) + ")");
}

TEST (RackModuleCardFx, HoverFindsButtonsTilesAndTheirParts)
{
    FxSession c (2);
    auto& fx = c.fx();
    // Header 0 and slot -1 mean that nothing of that kind is hovered. Over a part of a tile, the
    // slot stays set along with the part's flag.
    struct Case
    {
        juce::Point<float> at;
        int header, slot;
        bool type, badge, remove;
    };
    const Case cases[] = { { presetsButton, 1, -1, false, false, false },
                           { addButton, 2, -1, false, false, false },
                           { { 139.5f, 68.5f }, 1, -1, false, false, false }, // the presets button's last pixel
                           { knobOf (1), 0, 1, false, false, false },
                           { selectorOf (0), 0, 0, true, false, false },
                           { badgeOf (1), 0, 1, false, true, false },
                           { removeOf (0), 0, 0, false, false, true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.at.toString());
        mouseMove (fx, k.at);
        EXPECT_EQ (fx.hoveredFxHeaderButton, k.header);
        EXPECT_EQ (fx.hoveredWidget, k.slot);
        EXPECT_EQ (fx.hoveringFxType, k.type);
        EXPECT_EQ (fx.hoveringBadge, k.badge);
        EXPECT_EQ (fx.hoveringFxRemove, k.remove);
    }
    // The count drops without a rebuild, so hovering must go by the stem's current count. The last
    // case left the pointer on the remove button, so it goes to the knob first and comes back as a
    // real move.
    c.stem()->numFxSlots = 1;
    mouseMove (fx, knobOf (0));
    mouseMove (fx, removeOf (0));
    EXPECT_FALSE (fx.hoveringFxRemove) << "one slot has no remove button";
}
} // namespace ostrel::test
