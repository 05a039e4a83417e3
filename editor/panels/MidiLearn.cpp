/*
 * Copies the MIDI engine's enabled mappings and learn state, paints controls from that copy and
 * turns clicks into calls on the engine. OverlaySnapshot::refresh() copies under the engine's
 * lock; getOverlayAppearance then looks a control's target up in the copy without locking, and
 * drawControlOverlay turns the answer into tint, brackets and badge. Clicks go the other way:
 * handleControlClick reads and changes the live engine, so overlays show its effect only after the
 * next refresh().
 */
#include "editor/panels/MidiLearn.h"

#include "editor/panels/ScreenArea.h"
#include "editor/theme/Palette.h"
#include "editor/theme/PopupMenus.h"
#include "editor/theme/ThemeFonts.h"
#include "engine/StemTypes.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace ostrel::midiui
{
namespace
{
// Items of the MIDI menu.
constexpr int itemLearn = 1;
constexpr int itemInvert = 2;
constexpr int itemRemove = 3;
// The greyed "Assigned" line is added disabled, so it cannot be chosen. Ids start at 1 because a
// popup menu reports 0 when it is dismissed.
constexpr int itemAssigned = 99;

// The armed tint pulses with 0.5 + 0.5 sin (t * pulseRate), t in milliseconds: about 1.4 s a cycle.
constexpr double pulseRate = 0.0045;

constexpr float minimumControlSize = 8.0f;
constexpr float bracketThickness = 1.8f;
constexpr float bracketMaxLeg = 6.0f;

// The badge: regular and compact form.
constexpr float badgeFontHeight = 8.8f, compactBadgeFontHeight = 8.2f;
// The badge's width is estimated from its character count with these values, not measured, so they
// have to change together with the font heights.
constexpr float badgeCharWidth = 5.7f, compactBadgeCharWidth = 5.2f;
constexpr float badgePadding = 8.0f;
constexpr float badgeMinWidth = 22.0f;
constexpr float badgeHeight = 14.0f, compactBadgeHeight = 12.5f;
constexpr float badgeCornerPlacementHeight = 34.0f; // controls this high carry the badge in their top-right corner
constexpr float badgeCornerInset = 1.5f;
constexpr float badgeCorner = 3.5f;
constexpr float badgeOutlineInset = 0.4f;
constexpr juce::uint32 badgeFill = 0xeb0e1017;
constexpr float badgeBrighten = 0.35f;

// Kinds whose mappings may run inverted: those that take a value with a direction from any source, which are the
// ones a note's velocity drives too (not loop mode or target key, which a note steps).
bool offersInvert (int kind) noexcept
{
    return isNoteContinuousKind (kind);
}

juce::String channelText (const MidiMapping& m)
{
    return m.channel < 1 ? juce::String ("All Ch") : "Ch " + juce::String (m.channel);
}

// How a control looks in map mode; bracketAlpha below 0 means no corner brackets.
struct Tint
{
    juce::Colour colour;
    float fillAlpha, outlineAlpha, outlineWidth, bracketAlpha;
};

// The states are tested from strongest to weakest: a control that is both mapped and armed looks
// armed.
Tint tintFor (bool armed, bool learnTarget, bool mapped)
{
    if (armed)
    {
        // p swings between 0 and 1, so the fill alpha runs from 0.24 to 0.38 and no alpha exceeds
        // 1. The phase is computed in double: after a day the counter is near 86 million, where a
        // float no longer resolves single milliseconds.
        const float p = 0.5f + 0.5f * (float) std::sin ((double) juce::Time::getMillisecondCounter() * pulseRate);
        return { theme::midiLearning, 0.24f + 0.14f * p, 0.85f + 0.15f * p, 1.8f, 0.65f + 0.35f * p };
    }
    if (learnTarget)
        return { mapped ? theme::midiMapped : theme::midiAccent, 0.24f, 0.95f, 1.8f, 0.9f };
    if (mapped)
        return { theme::midiMapped, 0.17f, 0.8f, 1.15f, -1.0f };
    return { theme::midiAccent, 0.11f, 0.48f, 1.15f, -1.0f };
}

// Whether two slots look the same in an overlay and a menu (their dispatch state aside: the last value, the
// press time and the fader flag move with every message).
bool showsAlike (const MidiMapping& a, const MidiMapping& b) noexcept
{
    // A mapping field that overlays start to show must be compared here too, or the version stays
    // put and cached overlays go stale.
    return a.enabled == b.enabled && a.srcKind == b.srcKind && a.channel == b.channel && a.number == b.number
           && a.inverted == b.inverted && a.target == b.target;
}

// Four L shapes at the corners of the bounds grown by 1 px, pointing into the control.
void drawCornerBrackets (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // A quarter of the shorter side, at most 6 px: a 16 x 40 control gets legs of 4 px, so
    // neighbouring brackets cannot meet.
    const float leg = std::min ({ bounds.getWidth() / 4.0f, bounds.getHeight() / 4.0f, bracketMaxLeg });
    const auto r = bounds.expanded (1.0f);
    juce::Path p;
    const auto corner = [&p] (juce::Point<float> start, juce::Point<float> elbow, juce::Point<float> end)
    {
        p.startNewSubPath (start);
        p.lineTo (elbow);
        p.lineTo (end);
    };
    corner ({ r.getX(), r.getY() + leg }, r.getTopLeft(), { r.getX() + leg, r.getY() });
    corner ({ r.getRight() - leg, r.getY() }, r.getTopRight(), { r.getRight(), r.getY() + leg });
    corner ({ r.getRight(), r.getBottom() - leg }, r.getBottomRight(), { r.getRight() - leg, r.getBottom() });
    corner ({ r.getX() + leg, r.getBottom() }, r.getBottomLeft(), { r.getX(), r.getBottom() - leg });
    g.strokePath (p, juce::PathStrokeType (bracketThickness));
}

void drawBadge (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text, bool armed, bool compact)
{
    const float charWidth = compact ? compactBadgeCharWidth : badgeCharWidth;
    // "C3:CC74" in the regular form wants 7 * 5.7 + 8 = 47.9 px; a control 40 px wide limits it to
    // 38. The minimum is applied last, so below 24 px of control width the badge stays 22 px wide
    // and may reach past the sides.
    const float width = std::max (badgeMinWidth, std::min ((float) text.length() * charWidth + badgePadding,
                                                           bounds.getWidth() - 2.0f));
    float height = compact ? compactBadgeHeight : badgeHeight;
    const bool inCorner = bounds.getHeight() >= badgeCornerPlacementHeight;
    // A centred badge leaves 1 px above and below: a control 12 px high gives min (14, 10) = 10.
    // The size check in drawControlOverlay keeps this at 6 or more.
    if (! inCorner)
        height = std::min (height, bounds.getHeight() - 2.0f);

    const auto badge = inCorner ? juce::Rectangle<float> (bounds.getRight() - badgeCornerInset - width,
                                                          bounds.getY() + badgeCornerInset, width, height)
                                : juce::Rectangle<float> (width, height).withCentre (bounds.getCentre());

    g.setColour (juce::Colour (badgeFill));
    g.fillRoundedRectangle (badge, badgeCorner);
    g.setColour (armed ? theme::midiAccent.brighter (badgeBrighten) : theme::midiMapped);
    g.drawRoundedRectangle (badge.reduced (badgeOutlineInset), badgeCorner, 1.0f);
    g.setColour (armed ? juce::Colours::white : theme::midiMapped.brighter (badgeBrighten));
    g.setFont (theme::makeFont (compact ? compactBadgeFontHeight : badgeFontHeight, true));
    g.drawText (text, badge, juce::Justification::centred, false);
}
} // namespace

//==============================================================================
OverlaySnapshot::OverlaySnapshot (const MidiMappingEngine& e) : engine (e)
{
    refresh();
}

bool OverlaySnapshot::refresh()
{
    // Writers bump the counter after they changed the table, so a counter read before the copy can only make the
    // copy look older than it is (it is then taken again next time), never newer.
    const auto counter = engine.mappingChangeCounter.load();
    if (counter == copiedAtCounter)
        return false;

    bool changed = false;
    {
        const MidiMappingEngine::ScopedLock sl (engine);
        // Enabled slots are packed to the front: engine slots 0, 2 and 5 become entries 0, 1 and
        // 2. An entry's index is therefore no engine slot number.
        int n = 0;
        for (const auto& m : engine.mappings)
        {
            if (! m.enabled)
                continue;
            auto& copy = mappings[(size_t) n++];
            changed = changed || ! showsAlike (copy, m);
            copy = m;
        }
        // Entries past the old count may be leftovers of an earlier copy. A mapping removed from
        // the end and learned again can equal its leftover, and then only the count shows the
        // change.
        changed = changed || n != numMappings || ! (learnTarget == engine.learnTarget)
                  || learnArmed != engine.learnArmed.load();
        numMappings = n;
        learnTarget = engine.learnTarget;
        learnArmed = engine.learnArmed.load();
    }

    if (changed)
        ++version;
    copiedAtCounter = counter;
    ++numCopies;
    return true;
}

// `out` is written only on a match. The search is limited to numMappings, so leftovers behind it
// are not found.
bool OverlaySnapshot::findMapping (const MidiTarget& target, int selectedStem, MidiMapping& out) const noexcept
{
    if (const auto* m = findMappingIn (mappings.data(), numMappings, target, selectedStem))
    {
        out = *m;
        return true;
    }
    return false;
}

//==============================================================================
int targetStem (const OstrelAudioProcessor& processor)
{
    return processor.midiEngine.rackFollowsSelection.load() ? -1 : processor.selectedStemIndex.load();
}

juce::String noteName (int noteNumber)
{
    // Note 60 gives name index 0 and octave 60 / 12 - 2 = 3; the range ends are octave -2 for note
    // 0 and octave 8 for note 127.
    const int n = std::clamp (noteNumber, 0, 127);
    return juce::String (keyNames[(size_t) (n % 12)]) + juce::String (n / 12 - 2);
}

juce::String sourceText (const MidiMapping& m)
{
    const auto ch = " (" + channelText (m) + ")";
    switch (m.srcKind)
    {
        case MidiSourceKind::ControlChange: return "CC " + juce::String (m.number) + ch;
        case MidiSourceKind::Note:
            // The number is clamped as in noteName, so the name and the number after # describe
            // the same note.
            return "Note " + noteName (m.number) + " #" + juce::String (std::clamp (m.number, 0, 127)) + ch;
        case MidiSourceKind::PitchBend: return "Pitch Bend" + ch;
        case MidiSourceKind::NoteToKey: return "MIDI Keyboard Pitch -> Key" + ch;
        default: return "MIDI";
    }
}

juce::String badgeText (const MidiMapping& m)
{
    // Only a mapping bound to one channel gets the prefix. Note 60 on channel 3 reads "C3:C3",
    // first the channel, then the note.
    const auto prefix = m.channel > 0 ? "C" + juce::String (m.channel) + ":" : juce::String();
    switch (m.srcKind)
    {
        case MidiSourceKind::ControlChange: return prefix + "CC" + juce::String (m.number);
        case MidiSourceKind::Note: return prefix + noteName (m.number);
        case MidiSourceKind::PitchBend: return prefix + "PB";
        case MidiSourceKind::NoteToKey: return prefix + "KEYS";
        default: return "MIDI";
    }
}

//==============================================================================
void handleControlClick (const juce::MouseEvent& e, juce::Component* component, juce::Rectangle<float> bounds,
                         MidiMappingEngine& engine, const MidiTarget& target, int selectedStem,
                         const juce::String& label, std::function<void()> onChanged)
{
    if (target.kind == MidiTargetKind::None || component == nullptr)
        return;

    if (! e.mods.isRightButtonDown())
    {
        engine.armLearnTarget (target);
        if (onChanged)
            onChanged();
        component->repaint();
        return;
    }

    // A menu is opened once per click: the engine itself is read here, not the overlays' snapshot.
    MidiMapping info;
    const bool mapped = engine.findMapping (target, selectedStem, info);

    juce::PopupMenu menu;
    menu.addSectionHeader ("MIDI Map: " + label);
    if (mapped)
    {
        menu.addItem (itemAssigned, "Assigned: " + sourceText (info), false, true);
        menu.addItem (itemLearn, "Re-Learn MIDI Control...");
        if (offersInvert (target.kind))
            menu.addItem (itemInvert, "Invert MIDI Range", true, info.inverted);
        menu.addSeparator();
        menu.addItem (itemRemove, "Remove MIDI Mapping  (Delete)");
    }
    else
    {
        menu.addItem (itemLearn, "Learn MIDI Control...");
    }

    // The stem is not part of the id: kind 4, sub 2 gives "midiCtx_4_2" whichever stem is
    // selected.
    const auto menuId = "midiCtx_" + juce::String (target.kind) + "_" + juce::String (target.sub);
    // The result may arrive after this function has returned, so the callback owns copies of the
    // target, stem and onChanged. The engine is held by plain pointer and has to live at least as
    // long as the component, whose SafePointer is tested before the engine is used.
    theme::showOstrelPopupMenu (
        menu, component, toScreenArea (*component, bounds), menuId,
        [safe = juce::Component::SafePointer<juce::Component> (component), engine = &engine, target, selectedStem,
         onChanged = std::move (onChanged)] (int result)
        {
            if (safe == nullptr || result <= 0)
                return;
            switch (result)
            {
                case itemLearn: engine->armLearnTarget (target); break;
                // selectedStem is the one from the time of the click, so a selection that moves
                // while the menu is open does not redirect the action.
                case itemInvert: engine->toggleInverted (target, selectedStem); break;
                case itemRemove: engine->removeMapping (target, selectedStem); break;
                default: break;
            }
            if (onChanged)
                onChanged();
            // Tested again because onChanged may have deleted the component.
            if (safe != nullptr)
                safe->repaint();
        });
}

OverlayAppearance getOverlayAppearance (const OverlaySnapshot& snapshot, const MidiTarget& target, int selectedStem,
                                        bool compact)
{
    OverlayAppearance a;
    if (! snapshot.isMapMode() || target.kind == MidiTargetKind::None)
        return a;

    MidiMapping info;
    a.mapped = snapshot.findMapping (target, selectedStem, info);

    // The learn target is matched without the selected stem: equal stems, or either side "the selected stem".
    const auto learn = snapshot.getLearnTarget();
    a.learnTarget = learn.kind != MidiTargetKind::None && learn.kind == target.kind && learn.sub == target.sub
                    && (learn.stem == target.stem || learn.stem == -1 || target.stem == -1);
    // The snapshot's armed flag does not say which control is armed, so it counts only for the
    // learn target.
    a.armed = a.learnTarget && snapshot.isLearnArmed();
    a.shown = true;
    // Armed goes before mapped: while a mapped control is being learned again, its old source is
    // hidden behind the learn text.
    if (a.armed)
        a.badge = compact ? "LRN" : "LEARN";
    else if (a.mapped)
        a.badge = badgeText (info);
    return a;
}

void drawControlOverlay (juce::Graphics& g, juce::Rectangle<float> bounds, const OverlaySnapshot& snapshot,
                         const MidiTarget& target, int selectedStem, float cornerRadius, bool compact)
{
    if (bounds.getWidth() < minimumControlSize || bounds.getHeight() < minimumControlSize)
        return;
    const auto a = getOverlayAppearance (snapshot, target, selectedStem, compact);
    if (! a.shown)
        return;

    const auto tint = tintFor (a.armed, a.learnTarget, a.mapped);
    g.setColour (tint.colour.withAlpha (tint.fillAlpha));
    g.fillRoundedRectangle (bounds, cornerRadius);
    g.setColour (tint.colour.withAlpha (tint.outlineAlpha));
    // Inset by half a pixel, yet a 1.8 px stroke still reaches 0.4 px outside the bounds, and the
    // brackets reach 1 + 0.9 = 1.9 px. A panel that repaints just one control's area needs that
    // margin.
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (bounds.getWidth() - 1.0f, 0.0f),
                            std::max (bounds.getHeight() - 1.0f, 0.0f), cornerRadius, tint.outlineWidth);
    if (tint.bracketAlpha >= 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (tint.bracketAlpha));
        drawCornerBrackets (g, bounds);
    }
    // Drawn last, so the badge covers tint and brackets. A control that is neither armed nor
    // mapped has no text and gets none.
    if (a.badge.isNotEmpty())
        drawBadge (g, bounds, a.badge, a.armed, compact);
}
} // namespace ostrel::midiui
