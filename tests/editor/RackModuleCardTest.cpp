// A rack card in the real editor (cards 387 px wide): the value texts its widgets read from the control table, the
// header's regions and menus, presses, drags and double-clicks on the widgets through the peer, the LFO badge, and
// MIDI learning in map mode.
#include "CardsTestSupport.h"

#include "editor/panels/popovers/LfoPopover.h"
#include "editor/theme/PopupMenus.h"

#include <cmath>

namespace ostrel::test
{
namespace
{
// Header buttons are written as distances from the card's right edge, so dice sits at 387 - 81.5 =
// 305.5. Changing W moves those points, but the widget coordinates written as plain numbers in the
// tests below would stay where they are.
constexpr float W = 387.0f;
// Header buttons of a card 387 px wide, at their centres.
const juce::Point<float> tempoSync { W - 109.5f, 22.0f }, dice { W - 81.5f, 22.0f }, copy { W - 53.5f, 22.0f },
    power { W - 24.5f, 22.0f }, moveLeft { W - 124.5f, 22.0f }, moveRight { W - 106.5f, 22.0f },
    headerBand { 120.0f, 20.0f };

// The middle of the widget's main area, away from its badge and value text. On a knob a press here
// changes nothing until the pointer moves; on a fader it jumps to the middle of the track.
juce::Point<float> centreOf (const Card::Widget& w) { return w.primary.getCentre(); }

// Looks through the box's direct children for the popover by its type. The result is null when the
// box is null or holds something else, so a caller has to check it before its first use.
LfoPopoverComponent* popoverIn (juce::CallOutBox* box)
{
    if (box != nullptr)
        for (auto* child : box->getChildren())
            if (auto* p = dynamic_cast<LfoPopoverComponent*> (child))
                return p;
    return nullptr;
}

// Dismissing a box takes effect through the message loop, so the pump at the end lets the boxes go
// before the test clicks again. The capture keeps its entries: a later popover in the same test is
// counted on top of the dismissed ones.
void closeCallOuts (CallOutCapture& callOuts)
{
    for (const auto& shown : callOuts.all())
        if (shown.box != nullptr)
            shown.box->dismiss();
    pump (30);
}

// Sends one controller through the processor's block, as a device would.
void sendController (OstrelAudioProcessor& processor, int number, int value)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Channel 1, at the first sample of the block, so the event falls inside the 512 samples
    // handled by this one call.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
    // The block runs on the test's own thread, so whatever the controller changed can be checked
    // as soon as this returns.
    processor.processBlock (buffer, midi);
}
} // namespace

//==============================================================================
TEST (RackModuleCardTexts, WidgetsShowTheControlTableTexts)
{
    CardsSession c;
    auto stem = c.stem();
    // The untouched stem, saved once and read back after each case, so that one case's settings
    // cannot leak into the next.
    const auto fresh = stem->writeState();
    struct Case
    {
        RackModuleType type;
        const char* label;
        std::function<void (StemSlot&)> setUp;
        const char* text;
    };
    // For cases that check the text of the default value.
    const auto none = [] (StemSlot&) {};
    // Texts at the ends, the defaults and the rounding edges. GRAINS runs from 1 to 24: the
    // default 0.35 gives 1 + 23 x 0.35 = 9.05, shown as 9. GAIN has one decimal at -9.94 but none
    // at -12.6, and -0.04 reads 0.0dB without a minus sign. CUTOFF is logarithmic: 0.5 gives
    // 632Hz, the geometric middle of 20 Hz and 20 kHz. VOLUME shows the fader's position, 0.78 /
    // 1.25 = 62 %. DRY BLEND shows the dry part, so a wet of 0.7 reads 30% DRY.
    const Case cases[] = {
        { GrainEngine, "GRAINS", [] (StemSlot& s) { s.grainAmount = 0.0f; }, "1" },
        { GrainEngine, "GRAINS", none, "9" },
        { GrainEngine, "GRAINS", [] (StemSlot& s) { s.grainAmount = 1.0f; }, "24" },
        { GrainEngine, "GRAIN SPEED", none, "2.1Hz" },
        { GrainEngine, "GRAIN SPEED", [] (StemSlot& s) { s.grainTempoSync = true; }, "1/8D" },
        { GrainEngine, "GRAIN SIZE", none, "219ms" },
        { GrainEngine, "SCATTER", [] (StemSlot& s) { s.scatter = 0.426f; }, "43%" },
        { PitchAndMix, "GAIN", [] (StemSlot& s) { s.inputGainDb = -0.04f; }, "0.0dB" },
        { PitchAndMix, "GAIN", [] (StemSlot& s) { s.inputGainDb = -9.94f; }, "-9.9dB" },
        { PitchAndMix, "GAIN", [] (StemSlot& s) { s.inputGainDb = 3.5f; }, "+3.5dB" },
        { PitchAndMix, "GAIN", [] (StemSlot& s) { s.inputGainDb = -12.6f; }, "-13dB" },
        { PitchAndMix, "GAIN", [] (StemSlot& s) { s.inputGainDb = 24.0f; }, "+24dB" },
        { PitchAndMix, "DETUNE", [] (StemSlot& s) { s.detuneCents = 12.0f; }, "+12c" },
        { PitchAndMix, "DETUNE", [] (StemSlot& s) { s.detuneCents = -7.0f; }, "-7c" },
        { PitchAndMix, "DETUNE", none, "0c" },
        { PitchAndMix, "VOLUME", none, "62" },
        { PitchAndMix, "DRY/WET", none, "100%" },
        { AnalogFilter, "CUTOFF", [] (StemSlot& s) { s.filterCutoff = 0.5f; }, "632Hz" },
        { AnalogFilter, "CUTOFF", none, "20.0kHz" },
        { AnalogFilter, "RESO", [] (StemSlot& s) { s.filterResonance = 0.5f; }, "50" },
        { CreativeNoise, "FREQ", [] (StemSlot& s) { s.noiseCutoff = 1.0f; }, "18.0kHz" },
        { CreativeNoise, "FREQ", [] (StemSlot& s) { s.noiseCutoff = 0.0f; }, "60Hz" },
        { CreativeNoise, "LEVEL", none, "45" },
        { CreativeNoise, "ADDITIVE", none, "ADDITIVE" },
        { CreativeNoise, "ADDITIVE", [] (StemSlot& s) { s.noiseBypassFx = false; }, "THRU FX" },
        { Movement, "PAN SPEED", none, "3.5s" },
        { Movement, "PLAYHEAD", [] (StemSlot& s) { s.scanSpeed = -0.3f; }, "0%" },
        { AdsrEnvelope, "ATTACK", none, "3ms" },
        { AdsrEnvelope, "DECAY", [] (StemSlot& s) { s.adsrTarget = 1; }, "905ms" },
        { AdsrEnvelope, "DRY BLEND", [] (StemSlot& s) { s.adsrTarget = 1; }, "0% (MUTED)" },
        { AdsrEnvelope, "DRY BLEND", [] (StemSlot& s) { s.adsrTarget = 1; s.trackDryWet = 0.7f; }, "30% DRY" },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.label) + " -> " + k.text);
        k.setUp (*stem);
        // The cards are rebuilt after setUp and before the lookup, because adsrTarget decides what
        // the envelope card shows: DRY BLEND is looked up with the target at 1.
        c.canvas().rebuildCards();
        EXPECT_EQ (c.text (k.type, k.label), k.text);
        stem->readState (fresh);
    }
}

TEST (RackModuleCardTexts, SyncedGrainSizeFollowsTheTempo)
{
    CardsSession c;
    c.stem()->grainTempoSync = true;
    c.processor().effectiveBpm = 120.0f;
    EXPECT_EQ (c.text (GrainEngine, "GRAIN SIZE"), "174ms"); // 1/8D at 120 BPM: 2.67 grains a second
    // Half the tempo stretches a dotted eighth from 375 to 750 ms, and the size doubles with it,
    // 174 to 348 ms: it stays the same share of the time between grains.
    c.processor().effectiveBpm = 60.0f;
    EXPECT_EQ (c.text (GrainEngine, "GRAIN SIZE"), "348ms");
}

TEST (RackModuleCardTexts, CollapsedSummaries)
{
    CardsSession c;
    auto stem = c.stem();
    const auto fresh = stem->writeState();
    // The stem's own detected key is looked up here, so the expected texts hold whatever key the
    // detection found. The root must be 0 to 11 at this point, as it indexes keyNames.
    const juce::String key = keyNames[(size_t) stem->detectedKey.root];
    struct Case
    {
        RackModuleType type;
        std::function<void (StemSlot&)> setUp;
        juce::String text;
    };
    const auto none = [] (StemSlot&) {};
    // Edges worth keeping: a scatter of 0.125 is 12.5 % and rounds up to 13%; a detected root of
    // -1 wraps round to B, the last of the twelve names; and the FX count looks at the slots in
    // use. With three slots, 0.5 counts, 0.01 is too small to count, and the full amount in the
    // fourth slot is left out, which gives 1/3.
    const Case cases[] = {
        { GrainEngine, none, "9 Grains  |  Scat 0%" },
        { GrainEngine, [] (StemSlot& s) { s.grainAmount = 1.0f; s.scatter = 0.125f; }, "24 Grains  |  Scat 13%" },
        { PitchAndMix, none, "Wet 100% | Orig " + key },
        { PitchAndMix, [] (StemSlot& s) { s.targetKey = 4; s.trackDryWet = 0.5f; }, "Wet 50% | Key E" },
        { PitchAndMix, [] (StemSlot& s) { s.detectedKey.root = -1; }, "Wet 100% | Orig B" },
        { CreativeFxRack, none, "0/4 FX Active" },
        { CreativeFxRack, [] (StemSlot& s) { s.numFxSlots = 3; s.fxAmounts[0] = 0.5f; s.fxAmounts[1] = 0.01f; s.fxAmounts[3] = 1.0f; },
          "1/3 FX Active" },
        { AnalogFilter, none, "LP 20.0kHz" },
        { AnalogFilter, [] (StemSlot& s) { s.filterMode = 2; s.filterCutoff = 0.5f; }, "BP 632Hz" },
        { Movement, none, "Pan 0%  |  Sprd 25%" },
        { AdsrEnvelope, none, "Grains  |  Sus 100%" },
        { AdsrEnvelope, [] (StemSlot& s) { s.adsrTarget = 1; s.trackSustain = 0.4f; }, "Dry Track  |  Sus 40%" },
        { CreativeNoise, none, "Vinyl 45%  |  Additive" },
        { CreativeNoise, [] (StemSlot& s) { s.noiseType = 3; s.noiseBypassFx = false; }, "Static 45%  |  FX" },
    };
    // Kept apart from the saved state and put back by hand after each case, because one case
    // overwrites the root with -1 and later cases expect the real key again.
    const int detected = stem->detectedKey.root;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.text);
        k.setUp (*stem);
        // The summary is a static function of the stem and the module type, so no card has to be
        // rebuilt or folded for this check.
        EXPECT_EQ (Card::getCollapsedSummary (*stem, k.type), k.text);
        stem->readState (fresh);
        stem->detectedKey.root = detected;
    }
}

TEST (RackModuleCardTexts, DefaultsAreTheStemsDefaultsAndDoubleClicksRestoreThem)
{
    CardsSession c;
    auto stem = c.stem();
    // The dry track's envelope is chosen first, so that the loop below also covers the widgets it
    // brings, such as DRY BLEND.
    stem->adsrTarget = 1;
    c.canvas().rebuildCards();
    for (auto& card : c.canvas().cards)
        for (const auto& w : card->widgets)
        {
            // Widgets with a negative id have no entry in the control table, so there is no stem
            // value to compare their default with.
            if (w.controlId >= 0)
            {
                // The stem has not been edited yet, so its normalized values are its defaults.
                // This has to run before the cases below move anything.
                EXPECT_FLOAT_EQ (w.defaultValue, normalizedControlValue (*stem, w.controlId)) << w.label;
            }
        }
    // Defaults are normalized: the volume 0.78 out of a range up to 1.25 is 0.78 / 1.25 = 0.624.
    EXPECT_FLOAT_EQ (CardsSession::widget (c.card (PitchAndMix), "VOLUME").defaultValue, 0.624f);
    // The blend counts the dry part, so 0.45 is a trackDryWet of 0.55. It is the level a
    // double-click brings back from mute, not the stem's own starting value.
    EXPECT_FLOAT_EQ (CardsSession::widget (c.card (AdsrEnvelope), "DRY BLEND").defaultValue, 0.45f);

    struct Case
    {
        RackModuleType type;
        const char* label;
        // A pointer to the stem's member lets one loop move and read different parameters. Values
        // are in the field's own unit, so GAIN is in dB and VOLUME goes up to 1.25.
        std::atomic<float> StemSlot::* field;
        float moved, restored;
    };
    const Case cases[] = { { GrainEngine, "GRAINS", &StemSlot::grainAmount, 0.9f, 0.35f },
                           { GrainEngine, "GRAIN SPEED", &StemSlot::grainSpeed, 0.6f, 0.0f },
                           { PitchAndMix, "VOLUME", &StemSlot::volume, 0.2f, 0.78f },
                           { PitchAndMix, "GAIN", &StemSlot::inputGainDb, 7.0f, 0.0f },
                           { AnalogFilter, "CUTOFF", &StemSlot::filterCutoff, 0.2f, 1.0f },
                           { AdsrEnvelope, "RELEASE", &StemSlot::trackRelease, 0.9f, 0.15f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.label);
        (stem.get()->*k.field) = k.moved;
        auto& card = c.show (k.type);
        // On a fader the first press of the double-click already jumps to the pointer: VOLUME goes
        // to 0.625 at mid-track. The reset has to win over that jump to end at 0.78.
        doubleClick (card, centreOf (CardsSession::widget (card, k.label)));
        EXPECT_NEAR ((stem.get()->*k.field).load(), k.restored, 1e-5f);
        pump (600); // the next double-click starts afresh
    }
}

//==============================================================================
TEST (RackModuleCardGestures, KnobDragsCoverTheRangeIn135PixelsOr400WithShift)
{
    CardsSession c;
    auto stem = c.stem();
    auto& card = c.card (GrainEngine);
    const auto knob = centreOf (CardsSession::widget (card, "GRAINS"));
    struct Case
    {
        float start, dy;
        juce::ModifierKeys keys;
        float end;
    };
    // Up is negative y and raises the value. 27 px of 135 is 0.2, so 0.35 becomes 0.55; with Shift
    // the same step takes 80 px of 400. The 300 px drags ask for more than the whole range and
    // must stop at 1 and 0.
    const Case cases[] = { { 0.35f, -27.0f, {}, 0.55f },      { 0.35f, -80.0f, shift, 0.55f },
                           { 0.35f, 27.0f, {}, 0.15f },       { 0.0f, -135.0f, {}, 1.0f },
                           { 0.5f, -300.0f, {}, 1.0f },       { 0.5f, 300.0f, {}, 0.0f },
                           { 0.0f, -400.0f, shift, 1.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.start) + " by " + juce::String (k.dy));
        stem->grainAmount = k.start;
        const int before = c.notifications;
        drag (card, knob, knob.translated (0.0f, k.dy), 6, k.keys);
        EXPECT_NEAR (stem->grainAmount.load(), k.end, 1e-4f);
        // The number of notifications depends on how many moves the drag is split into, so the
        // test asks just for at least one.
        EXPECT_GT (c.notifications, before);
        EXPECT_EQ (card.activeWidget, -1) << "the release ends the drag";
        // Waits out the double-click time; otherwise the next press at the same spot could count
        // as a double-click and reset the knob to its default.
        pump (600);
    }
}

TEST (RackModuleCardGestures, FaderPressesJumpWithDeadZonesAndShiftDragsFinely)
{
    CardsSession c;
    auto stem = c.stem();
    auto& card = c.card (PitchAndMix);
    // VOLUME's track: (28, 64, 32, 102); 8 px at each end map to 1 and 0.
    struct Case
    {
        juce::Point<float> at;
        float volume;
    };
    // The track covers y 64 to 166, and with 8 px off each end, 72 to 158 maps to 1 down to 0. So
    // y 115 is (158 - 115) / 86 = 0.5 and y 136.5 is 0.25, each times the volume range of 1.25. A
    // press at x 25 is left of the track but within the 4 px margin, so it still jumps.
    const Case cases[] = { { { 44.0f, 66.0f }, 1.25f },          { { 44.0f, 72.0f }, 1.25f },
                           { { 44.0f, 115.0f }, 0.5f * 1.25f },  { { 44.0f, 158.0f }, 0.0f },
                           { { 44.0f, 168.0f }, 0.0f },          { { 25.0f, 136.5f }, 0.25f * 1.25f },
                           { { 18.0f, 115.0f }, 0.78f } }; // outside the track grown by 4: no jump
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.at.toString());
        stem->volume = 0.78f;
        click (card, k.at);
        EXPECT_NEAR (stem->volume.load(), k.volume, 1e-4f);
    }

    // Shift: 1/340 per pixel from where it was, wherever the press was.
    stem->volume = 0.78f;
    pump (600); // not a double-click with the last press
    // The press is beside the track, so nothing jumps first. 34 px up is 34 / 340 = 0.1, added to
    // the normalized start 0.78 / 1.25 = 0.624; the sum times 1.25 is 0.905.
    drag (card, { 18.0f, 115.0f }, { 18.0f, 81.0f }, 4, shift);
    EXPECT_NEAR (stem->volume.load(), (0.624f + 0.1f) * 1.25f, 1e-4f);
    // Without Shift a drag follows the pointer.
    pump (600);
    // The same starting point, but now the result depends on where the pointer ends and not on how
    // far it went: y 136.5 is 0.25 of the track. The pointer being left of the track does not
    // matter once the drag is running.
    drag (card, { 18.0f, 115.0f }, { 18.0f, 136.5f }, 4);
    EXPECT_NEAR (stem->volume.load(), 0.25f * 1.25f, 1e-4f);
}

TEST (RackModuleCardGestures, DryBlendDoubleClickDecidesOnTheValueBeforeItsPresses)
{
    CardsSession c;
    auto stem = c.stem();
    stem->adsrTarget = 1;
    c.canvas().rebuildCards();
    auto& card = c.card (AdsrEnvelope);
    // The track (89, 77, 197, 22) maps 97..278 to 0..1; the label sits at 15..87.
    const juce::Point<float> track { 187.5f, 88.0f }, label { 40.0f, 88.0f };
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        float wetBefore, wetAfter;
    };
    // The first press on the track already jumps to 50 % dry, so a choice based on the current
    // value would see an audible blend each time and mute it. Judged by the value before the
    // presses, 1 % dry still counts as muted and goes to 45 % dry (wet 0.55), while 3 % counts as
    // audible and is muted (wet 1.0). The label does not jump but must decide alike.
    const Case cases[] = { { "muted, on the track", track, 1.0f, 0.55f },
                           { "muted, on the label", label, 1.0f, 0.55f },
                           { "1% dry, on the track", track, 0.99f, 0.55f },
                           { "30% dry, on the track", track, 0.7f, 1.0f },
                           { "30% dry, on the label", label, 0.7f, 1.0f },
                           { "3% dry, on the label", label, 0.97f, 1.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        stem->trackDryWet = k.wetBefore;
        doubleClick (card, k.at);
        EXPECT_NEAR (stem->trackDryWet.load(), k.wetAfter, 1e-5f);
        pump (600);
    }

    // A single press on the track jumps there: the middle is 50 % dry.
    click (card, track);
    // x 187.5 is (187.5 - 97) / 181 = 0.5 of the mapped range. The middle is the same for wet and
    // dry, so this value does not show the direction; the cases above do.
    EXPECT_NEAR (stem->trackDryWet.load(), 0.5f, 1e-4f);
}

TEST (RackModuleCardGestures, DryTrackEnvelopeRestartsWhenItsControlsMove)
{
    CardsSession c;
    auto stem = c.stem();
    stem->adsrTarget = 1;
    c.canvas().rebuildCards();
    auto& card = c.card (AdsrEnvelope);

    mouseDown (card, centreOf (CardsSession::widget (card, "ATTACK")));
    mouseUp (card, centreOf (CardsSession::widget (card, "ATTACK")));
    // envelopeAudition holds a request: 1 after ATTACK, 2 after DECAY. exchange reads and clears
    // it in one step, so the next check cannot pass on a leftover request. A press and release
    // without movement is enough to raise it.
    EXPECT_EQ (stem->envelopeAudition.exchange (0), 1);
    mouseDown (card, centreOf (CardsSession::widget (card, "DECAY")));
    mouseUp (card, centreOf (CardsSession::widget (card, "DECAY")));
    EXPECT_EQ (stem->envelopeAudition.exchange (0), 2);
    mouseDown (card, centreOf (CardsSession::widget (card, "SUSTAIN")));
    mouseUp (card, centreOf (CardsSession::widget (card, "SUSTAIN")));
    // SUSTAIN raises no request. This is meaningful because the DECAY check has just cleared the
    // value.
    EXPECT_EQ (stem->envelopeAudition.load(), 0);

    // DRY BLEND leaving 0 restarts the attack once; moving on does not, nor does the DRY/WET fader.
    stem->trackDryWet = 1.0f;
    // Starts at the track's zero end, so the press itself keeps the blend muted and the following
    // moves carry it past 0. It ends at (200 - 97) / 181, about 57 % dry.
    drag (card, { 97.0f, 88.0f }, { 200.0f, 88.0f }, 10);
    EXPECT_EQ (stem->envelopeAudition.exchange (0), 1);
    // Begins where the last drag ended, with the dry signal already audible, so there is no step
    // away from 0 and no request.
    drag (card, { 200.0f, 88.0f }, { 250.0f, 88.0f }, 10);
    EXPECT_EQ (stem->envelopeAudition.load(), 0);
    stem->trackDryWet = 1.0f;
    auto& pitch = c.card (PitchAndMix);
    // This fader writes the same trackDryWet and also takes it away from fully wet, yet no request
    // may follow: the restart belongs to the DRY BLEND widget, not to the value it changes.
    drag (pitch, { 101.0f, 70.0f }, { 101.0f, 140.0f }, 10); // the DRY/WET fader
    EXPECT_LT (stem->trackDryWet.load(), 0.5f);
    EXPECT_EQ (stem->envelopeAudition.load(), 0);
}

TEST (RackModuleCardGestures, OctaveStopsAtTwoEitherWayAndDoubleClickResets)
{
    CardsSession c;
    auto stem = c.stem();
    auto& card = c.card (PitchAndMix);
    // The two halves of the octave control, given as points since a single centre could not tell
    // them apart.
    const juce::Point<float> down { 261.0f, 168.0f }, up { 359.0f, 168.0f };
    struct Case
    {
        int start;
        juce::Point<float> at;
        int end;
    };
    // Steps in both directions, then one more press at each limit: at 2 and at -2 the value must
    // stay put and not wrap.
    const Case cases[] = { { 0, up, 1 }, { 1, down, 0 }, { 1, up, 2 }, { 2, up, 2 }, { -1, down, -2 }, { -2, down, -2 } };
    for (const auto& k : cases)
    {
        stem->octave = k.start;
        click (card, k.at);
        EXPECT_EQ (stem->octave.load(), k.end) << k.start;
    }
    stem->octave = 2;
    pump (600);
    doubleClick (card, down);
    EXPECT_EQ (stem->octave.load(), 0);
}

TEST (RackModuleCardGestures, ButtonsSetTheirChoice)
{
    CardsSession c;
    auto stem = c.stem();
    // A folded card is just its 44 px header, so the module at index 6 is unfolded before its
    // buttons are looked for.
    stem->moduleOrder[6].collapsed = false;
    c.canvas().rebuildCards();
    auto& filter = c.show (AnalogFilter);

    // LP comes last because the filter starts in mode 0: as the first click it would pass even if
    // the button did nothing.
    for (const auto& [label, mode] : { std::pair { "HP", 1 }, { "BP", 2 }, { "LP", 0 } })
    {
        click (filter, centreOf (CardsSession::widget (filter, label)));
        EXPECT_EQ (stem->filterMode.load(), mode);
    }
    auto& noise = c.show (CreativeNoise);
    for (const auto& [label, type] : { std::pair { "STATIC", 3 }, { "TAPE", 0 }, { "RAIN", 2 } })
    {
        click (noise, centreOf (CardsSession::widget (noise, label)));
        EXPECT_EQ (stem->noiseType.load(), type);
    }
    const int before = c.notifications;
    // The widget is found by its label, which stays ADDITIVE even when its text reads THRU FX.
    // noiseBypassFx starts out true, so one click turns it off, with exactly one notification.
    click (noise, centreOf (CardsSession::widget (noise, "ADDITIVE")));
    EXPECT_FALSE (stem->noiseBypassFx.load());
    EXPECT_EQ (c.notifications, before + 1);
}

TEST (RackModuleCardGestures, TargetKeyMenuStoresTheKeyOrMinusOne)
{
    CardsSession c;
    auto stem = c.stem();
    stem->targetKey = 9;
    auto& card = c.card (PitchAndMix);
    MenuCapture menus;
    click (card, centreOf (CardsSession::widget (card, "TARGET KEY")));
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "targetKey");
    const auto described = describeMenu (menus.last().menu);
    // Original key, a separator and twelve keys make 14 entries. The test stops here on any other
    // count, because the next lines index into the list.
    ASSERT_EQ (described.size(), 14u);
    EXPECT_EQ (described[0], "1 Original Key: " + std::string (keyNames[(size_t) stem->detectedKey.root]));
    EXPECT_EQ (described[1], "---");
    EXPECT_EQ (described[2], "2 Target Key: C");
    // An item's id is the key plus 2, since 0 is no usable menu id and 1 stands for the original
    // key: key 9 is item 11, and below, item 6 stores key 4.
    EXPECT_EQ (described[11], "11 Target Key: A [x]");
    EXPECT_EQ (described[13], "13 Target Key: B");

    ASSERT_TRUE (menus.choose (1));
    // The choice reaches the stem through the message loop, so it has to run before the value is
    // read.
    pump (30);
    EXPECT_EQ (stem->targetKey.load(), -1);
    click (card, centreOf (CardsSession::widget (card, "TARGET KEY")));
    EXPECT_TRUE (findMenuItem (menus.last().menu, 1)->isTicked);
    ASSERT_TRUE (menus.choose (6));
    pump (30);
    EXPECT_EQ (stem->targetKey.load(), 4);
}

//==============================================================================
TEST (RackModuleCardLfo, AltOnTheBadgeTogglesTheLfoAndZeroesItsOutput)
{
    CardsSession c;
    auto stem = c.stem();
    auto& card = c.card (GrainEngine);
    const auto badge = CardsSession::widget (card, "GRAINS").badge.getCentre();
    auto& lfo = stem->lfos[StemControlId::GrainAmount];
    CallOutCapture callOuts;

    // Set up as if the LFO were running, with an offset of 0.3 that switching off must also
    // remove; otherwise the last output would stay behind in the stem.
    lfo.enabled = true;
    lfo.output = 0.3f;
    click (card, badge, alt);
    EXPECT_FALSE (lfo.enabled.load());
    EXPECT_EQ (lfo.output.load(), 0.0f);
    click (card, badge, alt);
    EXPECT_TRUE (lfo.enabled.load());
    // A fader's badge too, and Alt with a right click anywhere on the widget.
    auto& pitch = c.card (PitchAndMix);
    click (pitch, CardsSession::widget (pitch, "VOLUME").badge.getCentre(), alt);
    EXPECT_TRUE (stem->lfos[StemControlId::Volume].enabled.load());
    click (pitch, centreOf (CardsSession::widget (pitch, "GAIN")), alt, rightButton);
    EXPECT_TRUE (stem->lfos[StemControlId::InputGain].enabled.load());
    EXPECT_TRUE (callOuts.empty()) << "Alt never opens the popover";
}

TEST (RackModuleCardLfo, BadgeOrRightClickOpensThePopoverAndMapModeTheMidiMenu)
{
    CardsSession c;
    auto stem = c.stem();
    auto& card = c.card (GrainEngine);
    const auto& grains = CardsSession::widget (card, "GRAINS");
    CallOutCapture callOuts;
    MenuCapture menus;

    click (card, grains.badge.getCentre());
    ASSERT_EQ (callOuts.all().size(), 1u);
    auto* popover = popoverIn (callOuts.last().box);
    ASSERT_NE (popover, nullptr);
    EXPECT_EQ (popover->title, "GRAINS");
    // Compared by address: the popover edits the stem's own LFO and not a copy of it.
    EXPECT_EQ (&popover->getLfo(), &stem->lfos[StemControlId::GrainAmount]);
    // The box points at the badge itself, given in screen coordinates, and not at the whole knob.
    EXPECT_EQ (callOuts.last().screenArea, card.localAreaToGlobal (juce::Rectangle<int> (86, 110, 16, 14)));
    // The press on the badge was not taken as a grab of the knob beneath: the value is still the
    // default.
    EXPECT_FLOAT_EQ (stem->grainAmount.load(), 0.35f);

    // An edit in the popover notifies the panel through the card.
    const int before = c.notifications;
    popover->onChange();
    EXPECT_EQ (c.notifications, before + 1);
    closeCallOuts (callOuts);

    click (card, centreOf (CardsSession::widget (card, "REVERSE")), noModifiers, rightButton);
    // Two in all, because the capture still lists the dismissed first popover. The right click was
    // on the widget's middle, not on its badge.
    ASSERT_EQ (callOuts.all().size(), 2u);
    EXPECT_EQ (popoverIn (callOuts.last().box)->title, "REVERSE");
    closeCallOuts (callOuts);
    EXPECT_TRUE (menus.empty());

    c.processor().midiEngine.toggleLearnMode();
    // The same right click that opened a popover before now opens the MIDI menu; the unchanged
    // count of two below shows that no popover came with it.
    click (card, centreOf (grains), noModifiers, rightButton);
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "midiCtx_18_2");
    EXPECT_EQ (callOuts.all().size(), 2u);
}

//==============================================================================
TEST (RackModuleCardHeader, ButtonsAndTheBand)
{
    CardsSession c;
    auto stem = c.stem();
    auto& grain = c.card (GrainEngine);
    MenuCapture menus;

    click (grain, tempoSync);
    EXPECT_TRUE (stem->grainTempoSync.load());
    EXPECT_EQ (c.notifications, 1);

    click (grain, power);
    EXPECT_FALSE (stem->grainEnabled.load());
    click (grain, power, noModifiers, rightButton); // a right click on power still toggles it
    EXPECT_TRUE (stem->grainEnabled.load());
    EXPECT_TRUE (menus.empty());

    // Right clicks on the arrows and the band open the copy menu; plain clicks on the band fold the card.
    for (const auto& at : { juce::Point<float> { W - 152.5f, 22.0f }, juce::Point<float> { W - 134.5f, 22.0f }, headerBand })
    {
        click (grain, at, noModifiers, rightButton);
        ASSERT_FALSE (menus.empty());
        EXPECT_EQ (menus.last().menuId, "copyMod_0");
        juce::PopupMenu::dismissAllActiveMenus();
        pump (30);
    }
    EXPECT_EQ (stem->moduleOrder[0].type, PitchAndMix) << "right clicks move nothing";

    click (grain, headerBand);
    EXPECT_TRUE (stem->moduleOrder[1].collapsed);
    EXPECT_EQ (grain.getHeight(), 44);
    // The folded card is 44 px high, and a 6 px gap puts the next one at y 50. x 393 is one card
    // width of 387 plus the same gap.
    EXPECT_EQ (c.canvas().cards[2]->getPosition(), juce::Point<int> (393, 50)) << "MOVEMENT goes under the folded card";
    pump (600);
    click (grain, headerBand);
    EXPECT_FALSE (stem->moduleOrder[1].collapsed);
    EXPECT_EQ (grain.getHeight(), 218);
}

TEST (RackModuleCardHeader, DiceRollsTheModuleAndItsMenuHoldsStylesLockAndUndo)
{
    CardsSession c;
    auto& p = c.processor();
    auto stem = c.stem();
    auto& card = c.card (Movement);
    MenuCapture menus;

    // The style is stored from 0 and the menu's items count from 1, so style 1 ticks item 2, and
    // choosing item 3 below stores 2.
    p.randFlavor = 1;
    click (card, dice);
    EXPECT_EQ (p.randomizeUndoStack.size(), 1u);
    EXPECT_EQ (card.flashCounter, 14);
    EXPECT_EQ (c.notifications, 1);
    c.session.tick();
    EXPECT_EQ (card.flashCounter, 13) << "the editor's timer runs the flash down";

    // Emptied so that the menu shows its undo item disabled, and so that the single entry counted
    // later can come just from the roll chosen in the menu.
    p.randomizeUndoStack.clear();
    click (card, dice, alt);
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "randMod_4");
    EXPECT_EQ (describeMenu (menus.last().menu),
               std::vector<std::string> ({ "# Randomize MOVEMENT", "5 Roll All Styles (Default)", "---",
                                           "1 Roll Ambient Cloud", "2 Roll Rhythmic & Textural [x]", "3 Roll Experimental",
                                           "4 Gentle Nudge (~20%)", "---", "20 Lock MOVEMENT from Randomize All",
                                           "10 Undo Last Roll  (Cmd+Z) [off]" }));

    // 3 rolls in that style and keeps it; 20 locks the module; 10 undoes the roll.
    ASSERT_TRUE (menus.choose (3));
    pump (30);
    EXPECT_EQ (p.randFlavor.load(), 2);
    EXPECT_EQ (p.randomizeUndoStack.size(), 1u);
    EXPECT_EQ (card.flashCounter, 14);

    click (card, dice, noModifiers, rightButton);
    EXPECT_EQ (findMenuItem (menus.last().menu, 3)->isTicked, true);
    EXPECT_EQ (findMenuItem (menus.last().menu, 10)->isEnabled, true);
    ASSERT_TRUE (menus.choose (20));
    pump (30);
    EXPECT_EQ (p.randLockedMods.load(), 1 << Movement);

    // Writes a value into the saved state that no roll is likely to produce. Finding 0.123 in the
    // stem after the undo proves that it was restored from this entry.
    p.randomizeUndoStack.back().getChild (0).setProperty ("autoPan", 0.123f, nullptr);
    pump (600);
    click (card, dice, alt);
    EXPECT_TRUE (findMenuItem (menus.last().menu, 20)->isTicked);
    ASSERT_TRUE (menus.choose (10));
    pump (30);
    EXPECT_TRUE (p.randomizeUndoStack.empty());
    EXPECT_FLOAT_EQ (stem->autoPan.load(), 0.123f);

    // Unlocking flips the bit back.
    pump (600);
    click (card, dice, alt);
    ASSERT_TRUE (menus.choose (20));
    pump (30);
    EXPECT_EQ (p.randLockedMods.load(), 0);
}

TEST (RackModuleCardHeader, HoverFindsButtonsWidgetsAndBadges)
{
    CardsSession c;
    auto& card = c.card (GrainEngine);
    struct Case
    {
        juce::Point<float> at;
        int button, widget;
        bool badge;
    };
    const auto grains = CardsSession::widget (card, "GRAINS");
    // This card has a tempo sync button, which pushes the arrows 28 px to the left of where a card
    // without one has them: 152.5 and 134.5 from the right edge in place of 124.5 and 106.5. Over
    // a badge the widget stays hovered too, so both are expected there.
    const Case cases[] = { { { W - 152.5f, 22.0f }, Card::moveLeftButton, -1, false },
                           { { W - 134.5f, 22.0f }, Card::moveRightButton, -1, false },
                           { tempoSync, Card::tempoSyncButton, -1, false },
                           { dice, Card::diceButton, -1, false },
                           { copy, Card::copyButton, -1, false },
                           { power, Card::powerButton, -1, false },
                           { { W - 39.5f, 22.0f }, Card::noHeaderButton, -1, false }, // power's click region only
                           { centreOf (grains), Card::noHeaderButton, 0, false },
                           { grains.badge.getCentre(), Card::noHeaderButton, 0, true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.at.toString());
        mouseMove (card, k.at);
        EXPECT_EQ (card.hoveredHeaderButton, k.button);
        EXPECT_EQ (card.hoveredWidget, k.widget);
        EXPECT_EQ (card.hoveringBadge, k.badge);
    }
    // Moving to a point of the editor outside the card must clear all three hover states, or the
    // card would keep drawing its highlights.
    mouseMove (c.session.editor, { 5.0f, 5.0f });
    EXPECT_EQ (card.hoveredWidget, -1);
    EXPECT_EQ (card.hoveredHeaderButton, 0);
    EXPECT_FALSE (card.hoveringBadge);
}

TEST (RackModuleCardHeader, NarrowCardsHaveNoWidgets)
{
    CardsSession c;
    auto& card = c.card (Movement);
    // The limit is checked from both sides: 125 px gives no widgets and one more pixel gives all
    // four. Resizing lays the card out at once, so no pump is needed.
    card.setSize (125, 192);
    EXPECT_TRUE (card.widgets.empty());
    card.setSize (126, 192);
    EXPECT_EQ (card.widgets.size(), 4u);
}

//==============================================================================
TEST (RackModuleCardMapMode, AClickOnGrainsArmsItAndAControllerLearnsIt)
{
    CardsSession c;
    auto& p = c.processor();
    auto& engine = p.midiEngine;
    auto& card = c.card (GrainEngine);
    const auto& grains = CardsSession::widget (card, "GRAINS");
    engine.toggleLearnMode();

    const float before = c.stem()->grainAmount.load();
    click (card, centreOf (grains));
    EXPECT_TRUE (engine.isLearnArmed());
    EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { MidiTargetKind::StemControl, 0, StemControlId::GrainAmount }));
    EXPECT_EQ (c.stem()->grainAmount.load(), before) << "map mode starts no drag";

    c.session.tick();
    // Taken while the knob still waits for a controller, and compared at the end with a snapshot
    // taken after learning.
    const auto armed = snapshot (card);
    // The message that teaches the controller also sets the value: 127 gives 1.0 at once, and the
    // arming ends with it. The second message then shows that the mapping lasts.
    sendController (p, 74, 127);
    EXPECT_FALSE (engine.isLearnArmed());
    EXPECT_FLOAT_EQ (c.stem()->grainAmount.load(), 1.0f);
    sendController (p, 74, 0);
    EXPECT_FLOAT_EQ (c.stem()->grainAmount.load(), 0.0f);

    // After the next tick the knob's overlay carries the "CC74" badge in the mapped colour, 1.5 px inside the
    // top-right corner of the overlay (primary and value joined, 3 px wider and 2 px taller each side) and
    // 4 x 5.7 + 8 px wide: its left outline is the first cyan pixel of its row inside the overlay's own outline.
    c.session.tick();
    const auto overlay = grains.primary.getUnion (grains.valueArea).expanded (3.0f, 2.0f);
    const auto leftOutline = [&] (const juce::Image& image)
    {
        // A row 7 px below the badge's top edge, so that it crosses the badge's left side and not
        // its top outline.
        const int y = (int) (overlay.getY() + 1.5f + 7.0f);
        for (int x = (int) overlay.getX() + 3; x < (int) overlay.getRight() - 3; ++x)
        {
            const auto px = image.getPixelAt (x, y);
            // Cyan has green and blue both well above red. Purple fails this because its green is
            // not, so the LEARN badge is not mistaken for a mapped one.
            if (px.getGreen() > px.getRed() + 60 && px.getBlue() > px.getRed() + 60)
                return x;
        }
        return -1;
    };
    EXPECT_EQ (leftOutline (armed), -1) << "armed: the purple LEARN badge";
    // The badge is 4 x 5.7 + 8 = 30.8 px wide, which puts its left side 32.3 px from the overlay's
    // right edge. The tolerance covers whole-pixel positions and soft edges.
    EXPECT_NEAR ((float) leftOutline (snapshot (card)), overlay.getRight() - 1.5f - (4 * 5.7f + 8.0f), 1.5f);
}

TEST (RackModuleCardMapMode, HeaderButtonsAndOctaveHalvesArmTheirTargets)
{
    CardsSession c;
    auto& engine = c.processor().midiEngine;
    engine.toggleLearnMode();
    const auto stem = c.stem();
    const bool sync = stem->grainTempoSync.load();
    struct Case
    {
        RackModuleType type;
        juce::Point<float> at;
        MidiTarget target;
    };
    // A target is a kind, a stem index and a sub-index: the filter's second button gives sub 1,
    // the module kinds carry the module's type and a stem control carries its id. Nothing is
    // disarmed between cases, so each click also has to replace the target left by the one before.
    const Case cases[] = { { PitchAndMix, { 261.0f, 168.0f }, { MidiTargetKind::OctaveDown, 0, 0 } },
                           { PitchAndMix, { 359.0f, 168.0f }, { MidiTargetKind::OctaveUp, 0, 0 } },
                           { Movement, dice, { MidiTargetKind::RandomizeModule, 0, Movement } },
                           { AnalogFilter, power, { MidiTargetKind::ModulePower, 0, AnalogFilter } },
                           { GrainEngine, tempoSync, { MidiTargetKind::GrainTempoSync, 0, 0 } },
                           { PitchAndMix, { 310.0f, 90.0f }, { MidiTargetKind::TargetKey, 0, 0 } },
                           { AnalogFilter, { 38.0f, 154.5f }, { MidiTargetKind::FilterMode, 0, 1 } },
                           { PitchAndMix, { 44.0f, 115.0f }, { MidiTargetKind::StemControl, 0, StemControlId::Volume } } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.target.kind) + "/" + juce::String (k.target.sub));
        click (c.show (k.type), k.at);
        EXPECT_TRUE (engine.isLearnArmed());
        EXPECT_EQ (engine.getLearnTarget(), k.target);
    }
    // In map mode a click picks a target and does nothing else. The clicks above would otherwise
    // have switched the sync and the filter's power, set high-pass, moved the volume to 0.625 and
    // left a roll to undo.
    EXPECT_EQ (stem->grainTempoSync.load(), sync);
    EXPECT_TRUE (stem->isModuleEnabled (AnalogFilter));
    EXPECT_EQ (stem->octave.load(), 0);
    EXPECT_EQ (stem->filterMode.load(), 0);
    EXPECT_FLOAT_EQ (stem->volume.load(), 0.78f);
    EXPECT_TRUE (c.processor().randomizeUndoStack.empty());

    // While the rack follows the selection the targets name no stem.
    engine.rackFollowsSelection = true;
    // The dice is clicked again with the flag set: the kind and the module stay in the target, and
    // the stem index becomes -1 in place of 0.
    click (c.card (GrainEngine), dice);
    EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { MidiTargetKind::RandomizeModule, -1, GrainEngine }));
}
} // namespace ostrel::test
