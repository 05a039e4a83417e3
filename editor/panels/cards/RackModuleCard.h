#pragma once

#include "editor/panels/cards/ControlCardsPanel.h"
#include "editor/panels/MidiLearn.h"
#include "editor/theme/CachedLayer.h"
#include "editor/theme/Palette.h"
#include "engine/StemTypes.h"
#include "processor/MidiMappingEngine.h"

#include <functional>
#include <memory>
#include <vector>

// One card of the module rack: one module of the selected stem, with a header row (chevron, title, move arrows,
// tempo sync on the grain card, dice, copy and power buttons) and a body of controls. The body is a list of
// widgets built from the card's size and the stem (RackModuleCardWidgets.cpp); the CREATIVE FX RACK card has none
// and draws and handles its slot tiles itself (RackModuleCardFxSection.cpp). Painting is RackModuleCardPaint.cpp.
// Created only by RackCanvas::rebuildCards; every handler fetches the selected stem afresh and does nothing
// without one. Message thread only.
class ControlCardsPanel::RackModuleCard : public juce::Component
{
public:
    // What a widget is, which decides how it is drawn, pressed, dragged and double-clicked.
    enum WidgetKind : int
    {
        Knob = 0,
        VerticalFader = 1,
        HorizontalSlider = 2,
        Button = 3,
        OctaveStepper = 4,
        KeySelector = 5
    };

    // One control of the card's body, in card coordinates. The callables read and write the stem they are handed;
    // the knob, fader and slider ones are always set, a button's may be empty.
    struct Widget
    {
        int kind = Knob;
        juce::String label;
        int controlId = -1;   // the StemControlId whose value, default and LFO it stands for; -1 none
        int midiKind = 0;     // MidiTargetKind learned in map mode; 0: not learnable
        int midiSub = 0;
        float defaultValue = 0.5f; // normalized; what a double-click restores
        juce::Colour colour = ostrel::theme::textPrimary;

        juce::Rectangle<float> cell;      // hit area
        juce::Rectangle<float> primary;   // knob face, fader or slider track, button face, display
        juce::Rectangle<float> valueArea; // value text
        juce::Rectangle<float> badge;     // LFO badge
        juce::Rectangle<float> labelArea; // caption

        std::function<float (const ostrel::StemSlot&)> getValue; // normalized 0..1
        std::function<void (ostrel::StemSlot&, float)> setValue;
        std::function<juce::String (const ostrel::StemSlot&)> format;
        std::function<bool (const ostrel::StemSlot&)> isOn;
        std::function<void (ostrel::StemSlot&)> activate;
    };

    using Getter = std::function<float (const ostrel::StemSlot&)>;
    using Setter = std::function<void (ostrel::StemSlot&, float)>;
    using Formatter = std::function<juce::String (const ostrel::StemSlot&)>;

    // Hovered header button values (3 is not used).
    enum HeaderButton : int
    {
        noHeaderButton = 0,
        moveLeftButton = 1,
        moveRightButton = 2,
        powerButton = 4,
        copyButton = 5,
        diceButton = 6,
        tempoSyncButton = 7
    };

    static constexpr float headerHeight = 41.0f;
    static constexpr int flashTicks = 14;
    static constexpr int randomizeMenuMargin = 236;
    static constexpr int copyMenuMargin = 242;

    RackModuleCard (ControlCardsPanel& owner, int moduleIndex, ostrel::RackModuleType type);
    ~RackModuleCard() override;

    // Clears the widgets and, when the content is at least 120 px wide, builds the module's from the current size.
    void rebuildWidgets();

    static Widget makeKnobWidget (juce::Rectangle<float> cell, float knobSize, const juce::String& label, int controlId,
                                  float defaultValue, juce::Colour colour, Getter getValue, Setter setValue,
                                  Formatter format);
    static Widget makeFaderWidget (float x, float width, const juce::String& label, int controlId, float defaultValue,
                                   juce::Colour colour, Getter getValue, Setter setValue, Formatter format);

    // FX slot tile i (two columns, 72 px row pitch).
    juce::Rectangle<float> getWidgetCellBounds (int i) const;
    // The screen area a popup anchored at r opens from, kept `margin` px clear of the card's right edge.
    juce::Rectangle<int> getMenuAnchorArea (juce::Rectangle<float> r, int margin) const;
    // The collapsed flag of the card's module order entry; false when the index is outside the order.
    bool isCollapsed() const;
    // The one-line text of a collapsed card.
    static juce::String getCollapsedSummary (const ostrel::StemSlot& stem, ostrel::RackModuleType type);
    // The module randomize menu "randMod_" + type.
    void openModuleRandomizeMenu (juce::Rectangle<int> screenArea);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // Header hit regions in card coordinates (the arrows are hit whether or not they are drawn).
    juce::Rectangle<float> getTempoSyncArea() const;
    juce::Rectangle<float> getDiceArea() const;
    juce::Rectangle<float> getCopyArea() const;
    juce::Rectangle<float> getPowerArea() const;
    juce::Rectangle<float> getPowerHoverArea() const;
    juce::Rectangle<float> getMoveLeftArea() const;
    juce::Rectangle<float> getMoveRightArea() const;

    ControlCardsPanel& owner;
    int moduleIndex = 0;
    ostrel::RackModuleType moduleType = ostrel::GrainEngine;
    std::vector<Widget> widgets;

    int hoveredHeaderButton = noHeaderButton;
    int hoveredFxHeaderButton = 0; // 1 "FX PRESETS", 2 "+ ADD FX"
    int hoveredWidget = -1;        // widget or FX slot under the mouse
    bool hoveringBadge = false, hoveringFxType = false, hoveringFxRemove = false;
    bool mouseInside = false;      // the move arrows show while it is set
    int activeWidget = -1;         // widget or FX slot being dragged
    float dragStartY = 0.0f, dragStartValue = 0.0f;
    int flashCounter = 0; // set to 14 by a module randomize; the editor's timer counts it down

private:
    // The LFO's range around a control's value v: low, high and the live value, all -1 without an enabled LFO.
    struct LfoRange
    {
        float low = -1.0f, high = -1.0f, live = -1.0f;
    };
    static LfoRange lfoRangeOf (const ostrel::StemSlot& stem, int controlId, float v);

    std::shared_ptr<ostrel::StemSlot> getSelectedStem() const;
    // isCollapsed for a stem already fetched (a paint takes the processor's stem lock once).
    bool isCollapsedIn (const ostrel::StemSlot& stem) const;
    ostrel::MidiTarget midiTarget (int kind, int sub) const;
    bool isMapMode() const;
    // A map-mode click on a control: arms it or opens its MIDI menu; repaints the panel afterwards.
    void learnClick (const juce::MouseEvent& e, juce::Rectangle<float> highlight, int kind, int sub,
                     const juce::String& name);
    void notifyAndRepaint();

    bool handleHeaderMouseDown (const juce::MouseEvent& e, ostrel::StemSlot& stem);
    void handleWidgetMouseDown (const juce::MouseEvent& e, const std::shared_ptr<ostrel::StemSlot>& stem, int index);
    // The LFO of a control: Alt flips it (off also zeroes its output), else its popover opens at the badge. A
    // widget's LFO notifies the panel of each change; an FX slot's only repaints the card.
    void handleLfoClick (const juce::MouseEvent& e, const std::shared_ptr<ostrel::StemSlot>& stem, int controlId,
                         const juce::String& title, juce::Rectangle<float> badge, bool notifies);
    void openTargetKeyMenu (const std::shared_ptr<ostrel::StemSlot>& stem, juce::Rectangle<float> area);
    void updateVerticalFader (ostrel::StemSlot& stem, int index, float y);
    void updateHorizontalFader (ostrel::StemSlot& stem, int index, float x);
    int findWidgetAt (juce::Point<float> p) const;

    // The FX card's body (RackModuleCardFxSection.cpp).
    void handleEffectsRackMouseDown (const juce::MouseEvent& e, const std::shared_ptr<ostrel::StemSlot>& stem);
    void dragEffectsRack (const juce::MouseEvent& e, ostrel::StemSlot& stem);
    void doubleClickEffectsRack (const juce::MouseEvent& e, ostrel::StemSlot& stem);
    void hoverEffectsRack (juce::Point<float> p, const ostrel::StemSlot& stem);
    void addEffectSlot (ostrel::StemSlot& stem);
    void removeEffectSlot (ostrel::StemSlot& stem, int slot);
    void openFxPresetMenu (const std::shared_ptr<ostrel::StemSlot>& stem);
    void openFxTypeMenu (const std::shared_ptr<ostrel::StemSlot>& stem, int slot);
    void paintEffectsRack (juce::Graphics& g, const ostrel::StemSlot& stem, float alpha);

    // Painting (RackModuleCardPaint.cpp). A card paints from two cached images: its face (the rack's background
    // around the card, the raised face, chevron, title, header buttons and divider) and, over a copy of it, its
    // body (widgets, filter display or FX tiles, or the collapsed summary). Each is rendered again only when what
    // it shows changed: the face by FaceKey, the body by BodyState, the record of every value, text, LFO and hover
    // state the body draws. The timer repaints every card 45 times a second while an LFO runs; most of them then
    // only copy their image. Map-mode overlays belong to the body, but for an armed one, which pulses from paint
    // to paint and is drawn live over the image. The card is opaque, so nothing behind it is painted.
    struct FaceKey
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        bool lit = false, collapsed = false, arrows = false, flashing = false, sync = false, copyOn = false,
             locked = false;
        int hovered = noHeaderButton;
        bool operator== (const FaceKey&) const = default;
    };
    struct BodyState
    {
        std::vector<float> numbers;
        juce::StringArray texts;
        bool operator== (const BodyState&) const = default;
    };
    // One map-mode overlay of the card: where, for which target, and how it looks now. Overlays that do not pulse
    // are kept in the body's image; armed ones are drawn live.
    struct Overlay
    {
        juce::Rectangle<float> bounds;
        ostrel::MidiTarget target;
        float corner = 7.0f;
        bool compact = false;
        ostrel::midiui::OverlayAppearance appearance;
    };
    FaceKey getFaceKey (const ostrel::StemSlot& stem, float scale, bool lit, bool collapsed) const;
    const juce::Image& getFaceLayer (const FaceKey& key);
    void paintFace (juce::Graphics& g, const FaceKey& key) const;
    BodyState getBodyState (const ostrel::StemSlot& stem, float bodyAlpha, const std::vector<Overlay>& overlays) const;
    void addEffectsRackState (const ostrel::StemSlot& stem, BodyState& state) const;
    void paintBody (juce::Graphics& g, const ostrel::StemSlot& stem, bool lit, bool collapsed, float bodyAlpha,
                    const std::vector<Overlay>& overlays);
    // Every overlay of the card in drawing order (header, then the body's); none outside map mode.
    std::vector<Overlay> getOverlays (const ostrel::StemSlot& stem) const;
    void addEffectsRackOverlays (const ostrel::StemSlot& stem, std::vector<Overlay>& overlays) const;
    void drawOverlays (juce::Graphics& g, const std::vector<Overlay>& overlays, bool armed) const;
    void paintWidget (juce::Graphics& g, const ostrel::StemSlot& stem, int index, float bodyAlpha);
    void paintFilterCurve (juce::Graphics& g, juce::Rectangle<float> r, const ostrel::StemSlot& stem, float alpha);

    // The DRY BLEND double-click decides on the value from before the first of its two presses (each press
    // already jumped the slider by then): the value before the last single press, and the widget it was on.
    float valueBeforeFirstPress = 0.0f;
    int firstPressWidget = -1;

    // Emptied whenever their key changed, so the next paint renders them again.
    ostrel::theme::CachedLayer faceLayer, cardLayer;
    FaceKey faceLayerKey, cardLayerFace;
    BodyState cardLayerBody;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackModuleCard)
};
