// What the cards draw, measured in snapshots of cards 387 px wide: the body's strength by power and the RAW switch,
// the PITCH & MIX faders that stay at full strength, the collapsed summary, the arrows on hover, the dice's lock
// dot, the key display's status and the filter's response curve.
#include "CardsTestSupport.h"

#include "editor/theme/Palette.h"

namespace ostrel::test
{
namespace
{
int maxChannel (juce::Colour c) { return std::max ({ c.getRed(), c.getGreen(), c.getBlue() }); }

int brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max (best, maxChannel (image.getPixelAt (x, y)));
    return best;
}

// The row of the brightest pixel of column x between y0 and y1.
int brightestRow (const juce::Image& image, int x, int y0, int y1)
{
    int best = y0;
    for (int y = y0; y <= y1; ++y)
        if (image.getPixelAt (x, y).getPerceivedBrightness() > image.getPixelAt (x, best).getPerceivedBrightness())
            best = y;
    return best;
}

// The alpha a with which a colour was laid over the same pixel, from two snapshots that drew `first` and `second`
// there: their difference is a times the colours' difference (taken in the channel where they differ most).
float alphaFrom (juce::Colour withFirst, juce::Colour withSecond, juce::Colour first, juce::Colour second)
{
    const int dr = first.getRed() - second.getRed(), dg = first.getGreen() - second.getGreen(),
              db = first.getBlue() - second.getBlue();
    if (std::abs (dr) >= std::abs (dg) && std::abs (dr) >= std::abs (db))
        return (float) (withFirst.getRed() - withSecond.getRed()) / (float) dr;
    if (std::abs (dg) >= std::abs (db))
        return (float) (withFirst.getGreen() - withSecond.getGreen()) / (float) dg;
    return (float) (withFirst.getBlue() - withSecond.getBlue()) / (float) db;
}

// The alpha of a fill from the pixel without it, with it drawn at full strength, and with it at the unknown alpha.
float alphaOf (juce::Colour without, juce::Colour full, juce::Colour partial)
{
    const int d[] = { full.getRed() - without.getRed(), full.getGreen() - without.getGreen(), full.getBlue() - without.getBlue() };
    const int p[] = { partial.getRed() - without.getRed(), partial.getGreen() - without.getGreen(), partial.getBlue() - without.getBlue() };
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs (d[i]) > std::abs (d[best]))
            best = i;
    return (float) p[best] / (float) d[best];
}
} // namespace

TEST (RackModuleCardPaint, BodyStrengthFollowsPowerAndTheRawSwitch)
{
    CardsSession c;
    auto stem = c.stem();
    stem->adsrTarget = 1;
    c.canvas().rebuildCards();
    auto& card = c.card (AdsrEnvelope);
    // DRY BLEND's dot: accentLight while muted, else textPrimary, at the body's alpha; the chevron's middle.
    const juce::Point<int> dot { 18, 88 }, chevron { 19, 22 };
    struct Case
    {
        bool powered, raw;
        float alpha;
        juce::Colour chevron;
    };
    const Case cases[] = { { true, false, 1.0f, theme::textMuted },  { false, false, 0.68f, theme::textDim },
                           { true, true, 0.42f, theme::textDim },    { false, true, 0.42f, theme::textDim } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String ((int) k.powered) + juce::String ((int) k.raw));
        stem->envelopeEnabled = k.powered;
        c.processor().rawAudioBypass = k.raw;
        stem->trackDryWet = 1.0f;
        const auto muted = snapshot (card);
        stem->trackDryWet = 0.5f;
        const auto live = snapshot (card);
        EXPECT_NEAR (alphaFrom (muted.getPixelAt (dot.x, dot.y), live.getPixelAt (dot.x, dot.y), theme::accentLight,
                                theme::textPrimary),
                     k.alpha, 0.03f);
        EXPECT_NEAR (maxChannel (live.getPixelAt (chevron.x, chevron.y)), maxChannel (k.chevron), 3);
    }
}

TEST (RackModuleCardPaint, PitchAndMixFadersStayAtFullStrengthWhenOff)
{
    CardsSession c;
    auto stem = c.stem();
    auto& card = c.card (PitchAndMix);
    // An LFO's badge is filled: at full strength it covers the face; at less the face shows through.
    const juce::Point<int> faderBadge { 38, 190 }, knobBadge { 206, 116 };
    stem->pitchEnabled = false;
    const auto without = snapshot (card);
    for (const int id : { StemControlId::Volume, StemControlId::InputGain })
        stem->lfos[(size_t) id].enabled = true;
    const auto off = snapshot (card);
    stem->pitchEnabled = true;
    const auto on = snapshot (card);

    const auto fillAt = [&] (juce::Point<int> p) { return alphaOf (without.getPixelAt (p.x, p.y), on.getPixelAt (p.x, p.y),
                                                                   off.getPixelAt (p.x, p.y)); };
    EXPECT_EQ (off.getPixelAt (faderBadge.x, faderBadge.y), on.getPixelAt (faderBadge.x, faderBadge.y));
    EXPECT_NEAR (fillAt (knobBadge), 0.68f, 0.06f) << "GAIN's badge is dimmed with the body";
}

TEST (RackModuleCardPaint, CollapsedCardsShowTheirSummaryAndArrowsShowOnHover)
{
    CardsSession c;
    auto& card = c.card (GrainEngine);
    const juce::Rectangle<int> summary (169, 12, 91, 22);
    const int face = brightestIn (snapshot (card), summary);

    c.stem()->moduleOrder[1].collapsed = true;
    c.canvas().updateLayout (c.panel.viewport.getMaximumVisibleWidth());
    EXPECT_EQ (card.getHeight(), 44);
    EXPECT_GT (brightestIn (snapshot (card), summary), face + 40) << "the summary's text";

    // The move arrows (of an expanded card): drawn only while the pointer is over the card.
    auto& movement = c.card (Movement);
    const juce::Rectangle<int> arrows (254, 13, 35, 18);
    const auto away = snapshot (movement);
    mouseMove (movement, { 100.0f, 100.0f });
    const auto over = snapshot (movement);
    EXPECT_GT (brightestIn (over, arrows), brightestIn (away, arrows) + 30);
    mouseMove (c.session.editor, { 5.0f, 5.0f });
    EXPECT_EQ (brightestIn (snapshot (movement), arrows), brightestIn (away, arrows));
}

TEST (RackModuleCardPaint, DiceShowsTheLockDotUnlessFlashing)
{
    CardsSession c;
    auto& card = c.card (Movement);
    const juce::Point<int> dot { 313, 15 };
    const auto blueish = [] (juce::Colour px) { return px.getBlue() > px.getRed() + 60; };
    EXPECT_FALSE (blueish (snapshot (card).getPixelAt (dot.x, dot.y)));
    c.processor().randLockedMods = 1 << Movement;
    EXPECT_TRUE (blueish (snapshot (card).getPixelAt (dot.x, dot.y)));
    card.flashCounter = 5;
    EXPECT_FALSE (blueish (snapshot (card).getPixelAt (dot.x, dot.y)));
    card.flashCounter = 0;
    c.processor().randLockedMods = 1 << GrainEngine;
    EXPECT_FALSE (blueish (snapshot (card).getPixelAt (dot.x, dot.y))) << "another module's lock";
}

TEST (RackModuleCardPaint, KeyDisplayReadsOrigOrLock)
{
    CardsSession c;
    auto& card = c.card (PitchAndMix);
    const juce::Rectangle<int> status (330, 63, 33, 12);
    c.stem()->targetKey = -1;
    const int original = brightestIn (snapshot (card), status);
    c.stem()->targetKey = 7;
    const int locked = brightestIn (snapshot (card), status);
    EXPECT_LE (original, maxChannel (theme::textDim) + 4);
    EXPECT_GT (locked, original + 25) << "LOCK is drawn brighter than ORIG";
}

TEST (RackModuleCardPaint, FilterCurveFollowsModeResonanceAndTheLfo)
{
    CardsSession c;
    auto stem = c.stem();
    auto& card = c.card (AnalogFilter);
    // The plot: left 25, top 54, 337 x 32, bottom 86; the cutoff at 0.5 sits at t 0.5 (x 193.5).
    const auto rowAt = [&] (float t) { return brightestRow (snapshot (card), (int) (25.0f + 337.0f * t), 50, 90); };
    struct Case
    {
        int mode;
        float cutoff, resonance, t, level;
    };
    const Case cases[] = { { 0, 0.5f, 0.0f, 0.1f, 0.62f },  // low-pass well below the cutoff
                           { 0, 0.5f, 0.0f, 0.5f, 0.45f },  // at the cutoff: 0.7071
                           { 2, 0.5f, 1.0f, 0.5f, 1.0f },   // band-pass at full resonance peaks at the top
                           { 1, 0.5f, 0.0f, 0.9f, 0.62f } }; // high-pass well above
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.mode) + " at " + juce::String (k.t));
        stem->filterMode = k.mode;
        stem->filterCutoff = k.cutoff;
        stem->filterResonance = k.resonance;
        EXPECT_NEAR ((float) rowAt (k.t) + 0.5f, 86.0f - 32.0f * k.level, 1.5f);
    }

    // The curve follows the LFO's live output: a cutoff of 0.2 moved by +0.3 draws as 0.5.
    stem->filterMode = 0;
    stem->filterResonance = 0.0f;
    stem->filterCutoff = 0.5f;
    const int steady = rowAt (0.5f);
    stem->filterCutoff = 0.2f;
    EXPECT_GT (rowAt (0.5f), steady + 3) << "a lower cutoff lowers the curve at 0.5";
    stem->lfos[StemControlId::FilterCutoff].enabled = true;
    stem->lfos[StemControlId::FilterCutoff].output = 0.3f;
    EXPECT_EQ (rowAt (0.5f), steady);
}
} // namespace ostrel::test
