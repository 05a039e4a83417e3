#pragma once

#include "processor/MidiMappingEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>

class OstrelAudioProcessor;

// MIDI-learn interaction shared by every panel: in map mode a panel tints each of its learnable controls with
// drawControlOverlay at the end of its paint and routes clicks on them to handleControlClick. The panel decides
// where its controls are and which MidiTarget each stands for; the learning itself belongs to the engine.
// Message thread only.
namespace ostrel::midiui
{
// What one editor's overlays show of the MIDI engine: its enabled mappings and its learn state, copied under the
// engine's lock only when the engine's mappingChangeCounter moved. Overlays are painted for dozens of controls 45
// times a second; reading the engine itself would take its lock twice per control per paint, and every time the
// audio thread's single try of that lock fails, its block's MIDI waits.
//
// The editor owns one, declared before its panels, and refreshes it in its timer's mapping-counter step; panels
// hold a const reference to it. Map mode itself is read live from the engine (an atomic).
class OverlaySnapshot
{
public:
    // Takes the first copy at once. The engine must outlive the snapshot.
    explicit OverlaySnapshot (const MidiMappingEngine& engine);

    // Copies the mappings and learn state when the engine's counter moved since the last copy; true when it copied.
    bool refresh();

    bool isMapMode() const noexcept { return engine.learnMode.load(); }

    // The engine's findMapping on the copy: an exact target first, else the first mapping that matches with the
    // selected stem (midiTargetMatches).
    bool findMapping (const MidiTarget& target, int selectedStem, MidiMapping& out) const noexcept;
    int getNumMappings() const noexcept { return numMappings; }
    MidiTarget getLearnTarget() const noexcept { return learnTarget; }
    bool isLearnArmed() const noexcept { return learnArmed; }

    // How many copies were taken so far (the first one in the constructor included). The engine's counter also
    // moves after every MIDI buffer that set a value, so while mapped MIDI streams this moves every tick.
    std::uint64_t getNumCopies() const noexcept { return numCopies; }
    // Moves only when a copy differs in what overlays show (the mappings' sources, targets and inversion, the learn
    // target and whether it is armed): key cached overlays on this.
    std::uint64_t getVersion() const noexcept { return version; }

    const MidiMappingEngine& getEngine() const noexcept { return engine; }

private:
    const MidiMappingEngine& engine;
    std::array<MidiMapping, MidiMappingEngine::maxMappings> mappings {}; // the enabled slots, in slot order
    int numMappings = 0;
    MidiTarget learnTarget;
    bool learnArmed = false;
    std::uint64_t copiedAtCounter = 0; // the engine's counter starts at 1, so 0 means "never copied"
    std::uint64_t numCopies = 0;
    std::uint64_t version = 0;

    JUCE_DECLARE_NON_COPYABLE (OverlaySnapshot)
};

// The stem that learn targets of per-stem controls carry: -1 (whichever stem is selected) while the engine's
// rackFollowsSelection is on, else the processor's selectedStemIndex.
int targetStem (const OstrelAudioProcessor& processor);

// The MIDI menu's text for a mapping's source: "CC 74 (Ch 3)", "Note C3 #60 (All Ch)", "Pitch Bend (All Ch)",
// "MIDI Keyboard Pitch -> Key (Ch 1)", or "MIDI" for an unknown source kind.
juce::String sourceText (const MidiMapping& mapping);
// The overlay badge of a mapping: "C3:CC74" (channel 3), "CC74", "C3" (note 60), "PB", "KEYS", or "MIDI".
juce::String badgeText (const MidiMapping& mapping);
// A note's name and octave, note 60 being "C3"; the number is clamped to 0..127.
juce::String noteName (int noteNumber);

// A click on a learnable control in map mode: a right click opens the control's MIDI menu ("midiCtx_" + kind + "_"
// + sub), any other click arms learning for it (a second click on the armed control disarms). `component` is the
// clicked panel: it anchors the menu and is repainted; `bounds` is the control in its coordinates; `selectedStem`
// the processor's selectedStemIndex; `onChanged` (may be empty) runs after an action. Nothing happens for a
// target of kind 0 or without a component; a menu result that arrives after the component went is ignored.
void handleControlClick (const juce::MouseEvent& e, juce::Component* component, juce::Rectangle<float> bounds,
                         MidiMappingEngine& engine, const MidiTarget& target, int selectedStem,
                         const juce::String& label, std::function<void()> onChanged);

// What drawControlOverlay draws for a control, for panels that keep finished overlays: equal appearances draw
// equal pixels in equal bounds, except an armed one, which pulses from paint to paint.
struct OverlayAppearance
{
    bool shown = false; // map mode is on and the target has a kind
    bool mapped = false, learnTarget = false, armed = false;
    juce::String badge;
    bool operator== (const OverlayAppearance&) const = default;
};
OverlayAppearance getOverlayAppearance (const OverlaySnapshot& snapshot, const MidiTarget& target, int selectedStem,
                                        bool compact);

// The map-mode tint of one control: armed (pulsing, with corner brackets), learn target, mapped or unmapped,
// with the mapping's badge. Draws nothing outside map mode, for kind 0 or for bounds under 8 x 8. `compact`
// selects the small badge.
void drawControlOverlay (juce::Graphics& g, juce::Rectangle<float> bounds, const OverlaySnapshot& snapshot,
                         const MidiTarget& target, int selectedStem, float cornerRadius, bool compact);
} // namespace ostrel::midiui
