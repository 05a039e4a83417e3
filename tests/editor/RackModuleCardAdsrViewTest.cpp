// The ADSR card's two view buttons: each rebuilds the card's widgets, its own button among them, while its click
// is being handled, and the rack re-flows around the card's new height. The build script runs this suite under
// AddressSanitizer too, where a click that ran on into a destroyed widget would stop it.
#include "CardsTestSupport.h"

namespace ostrel::test
{
namespace
{
// The two buttons on a card 387 px wide: (15, 48, 175.5, 23) and (196.5, 48, 175.5, 23).
const juce::Point<float> grainsView { 102.75f, 59.5f }, dryTrackView { 284.25f, 59.5f };
} // namespace

TEST (RackModuleCardAdsrView, ViewButtonsSwitchTheCardAndTheRackReflows)
{
    CardsSession c;
    auto stem = c.stem();
    auto& adsr = c.card (AdsrEnvelope);
    auto& filter = c.card (AnalogFilter); // below the ADSR card in the right column
    ASSERT_EQ (adsr.getBounds(), juce::Rectangle<int> (393, 224, 387, 192));
    ASSERT_EQ (filter.getY(), 422);

    struct Case
    {
        juce::Point<float> at;
        int target, height, widgets, filterY;
        const char* firstKnob;
    };
    const Case cases[] = { { dryTrackView, 1, 218, 7, 448, "DRY BLEND" },
                           { dryTrackView, 1, 218, 7, 448, "DRY BLEND" }, // the lit view: nothing changes
                           { grainsView, 0, 192, 6, 422, "ATTACK" },
                           { dryTrackView, 1, 218, 7, 448, "DRY BLEND" } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.target);
        const int before = c.notifications;
        click (adsr, k.at);
        EXPECT_EQ (stem->adsrTarget.load(), k.target);
        EXPECT_EQ (adsr.getHeight(), k.height);
        ASSERT_EQ (adsr.widgets.size(), (size_t) k.widgets);
        EXPECT_EQ (adsr.widgets[2].label, k.firstKnob);
        EXPECT_EQ (filter.getY(), k.filterY);
        EXPECT_EQ (c.notifications, before + 1);
        // The knobs of the view shown are the ones that answer.
        const auto& attack = CardsSession::widget (adsr, "ATTACK");
        EXPECT_EQ (attack.controlId, k.target == 1 ? StemControlId::TrackAttack : StemControlId::GrainAttack);
    }

    // Pressing the dry view's knob drags the dry track's attack, not the grains'.
    const auto attack = CardsSession::widget (adsr, "ATTACK").primary.getCentre();
    drag (adsr, attack, attack.translated (0.0f, -27.0f), 4);
    EXPECT_NEAR (stem->trackAttack.load(), 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ (stem->grainAttack.load(), 0.16f);
}
} // namespace ostrel::test
