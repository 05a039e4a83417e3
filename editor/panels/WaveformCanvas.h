#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class OstrelAudioProcessor;

#include "editor/panels/MidiLearn.h"

namespace ostrel
{
class StemSlot;
struct StemDisplayFrame;
} // namespace ostrel

// The wide strip under the top bar that shows the selected stem: a 200-bar overview of its audio, its loop
// region, the live playhead and the running grains, and a bar of buttons along its bottom edge (loop mode, full
// region, undo, randomize with its popover, copy track). The user seeks by clicking, drags the region's edges and
// drops audio files on it. In map mode its region handles, playhead, loop and randomize buttons are MIDI-learn
// targets. The stem shown is fetched afresh from the processor for every paint and event. Message thread only.
class WaveformCanvas : public juce::Component,
                       public juce::FileDragAndDropTarget
{
public:
    // The overlay snapshot belongs to the editor and outlives the canvas.
    WaveformCanvas (OstrelAudioProcessor&, const ostrel::midiui::OverlaySnapshot&);
    ~WaveformCanvas() override;

    std::function<void()> onRegionChanged;                                // a region edge drag step or a reset
    std::function<void()> onStemsAdded;                                   // after dropped files were added
    std::function<void (juce::Rectangle<int>)> onCopyTrackMenuRequested; // screen area of COPY TRK
    std::function<void()> onRandomized;                                   // after a roll or a successful undo
    std::function<void()> onRandomizerOptionsChanged;                     // the randomizer popover changed one

    OstrelAudioProcessor& processor;
    juce::Point<float> hoverPosition { -100.0f, -100.0f }; // (-100, -100) while the mouse is outside
    int dragMode = 0;                                        // 0 none, 1 playhead (seek), 2 region start, 3 end
    bool fileDragActive = false;
    // Remaining ticks of the RAND button's confirmation flash; the editor's timer counts it down.
    int randomizeFlash = 0;
    // While true a region change recomposes the wave layer from cached images of the bars; false draws every bar
    // afresh (the reference the composed layer is measured against).
    bool composeCachedBars = true;

    //==============================================================================
    // Geometry, from the current size (W x H): the view is the local bounds less 24 px at each side, 10 at the top
    // and 36 at the bottom (never negative); the plot is the view less 18 px at each side and 12 at top and bottom.
    juce::Rectangle<float> getViewBounds() const;
    juce::Rectangle<float> getPlotBounds() const;
    juce::Rectangle<float> getCopyTrackButtonBounds() const;
    juce::Rectangle<float> getRandomizeButtonBounds() const;
    juce::Rectangle<float> getRandomizeArrowBounds() const; // the RAND button's last 17 px
    juce::Rectangle<float> getUndoButtonBounds() const;

    // One step of the current drag at x (mode 1 seeks, 2 and 3 move a region edge, 0 only repaints).
    void applyDrag (float x, ostrel::StemSlot& stem, juce::Rectangle<float> plot);
    // The randomizer popover pointing at a screen area.
    void openRandomizerMenu (juce::Rectangle<int> screenArea);

    // The loop button's text for a stored loop mode (clamped to the five modes).
    static juce::String getLoopButtonText (int loopMode);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    juce::Rectangle<float> getLoopButtonBounds() const;
    juce::Rectangle<float> getFullButtonBounds() const;
    std::shared_ptr<ostrel::StemSlot> getSelectedStem() const;
    bool isHovered (juce::Rectangle<float> area) const { return area.contains (hoverPosition); }
    int learnTargetStem() const;

    // A cached drawing of an area of the canvas at a pixel scale.
    struct CachedLayer
    {
        juce::Image image; // ARGB, of area
        juce::Rectangle<int> area;
        float scale = 1.0f;
        juce::Image opaqueImage;             // an RGB copy of the bounds of the opaque parts
        juce::RectangleList<int> opaqueParts; // where every pixel of the image is opaque
        juce::RectangleList<int> drawnParts; // where the image has pixels; empty: anywhere

        // A graphics context that draws into a new image of `area` (over a copy of `under`, of the same area).
        std::unique_ptr<juce::Graphics> begin (juce::Rectangle<int> area, float scale, const CachedLayer* under);
        // After drawing: keeps a copy of parts known to be opaque, which drawTo copies instead of blending.
        void keepOpaqueCopy (const juce::RectangleList<int>& opaque);
        void drawTo (juce::Graphics& g) const;
    };
    struct FrameLayerKey
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        bool operator== (const FrameLayerKey&) const = default;
    };
    struct WaveLayerKey
    {
        FrameLayerKey frame;
        float s = 0.0f, e = 0.0f;
        bool grainsShown = false;
        bool operator== (const WaveLayerKey&) const = default;
    };
    // Everything the button row's drawing depends on.
    enum RowButton
    {
        noButton,
        loopButton,
        fullButton,
        undoButton,
        randButton,
        copyButton
    };
    struct ButtonRowKey
    {
        FrameLayerKey frame;
        // The map-mode overlays of the loop and RAND buttons, drawn with the row unless they pulse.
        ostrel::midiui::OverlayAppearance loopOverlay, randOverlay;
        int hovered = noButton;
        int loopMode = 0;
        bool fullShown = false, undoShown = false, flashing = false, scopeAll = false, protects = false,
             holdsRack = false;
        bool operator== (const ButtonRowKey&) const = default;
    };

    juce::Rectangle<int> getFrameArea() const;
    juce::Rectangle<int> getButtonRowArea() const;
    // The layers: the frame, ruler, scale and centre line (by size and scale); over a copy of them the region glow
    // and the overview bars (by plot size, scale, stem, region and whether grains show); the button row.
    const CachedLayer& getFrameLayer (float scale);
    const CachedLayer& getWaveLayer (float scale, const std::shared_ptr<ostrel::StemSlot>& stem, float s, float e,
                                     bool grainsShown);
    ButtonRowKey getButtonRowKey (float scale, const ostrel::StemSlot& stem, float s, float regionEnd) const;
    const CachedLayer& getButtonRowLayer (const ButtonRowKey& key);
    void paintFrame (juce::Graphics& g) const;
    // The overview bars' layout across the plot.
    struct BarGeometry
    {
        float left = 0.0f, cell = 0.0f, width = 0.0f, centreY = 0.0f, plotHeight = 0.0f;
    };
    BarGeometry getBarGeometry() const;
    static bool isBarInside (int bar, float s, float e);
    static float barHalfHeight (float overview, const BarGeometry& bars);
    void paintGlow (juce::Graphics& g, float s, float e, bool grainsShown) const;
    void paintBar (juce::Graphics& g, const ostrel::StemSlot& stem, const BarGeometry& bars, int bar, bool inside) const;
    // Glow and bars drawn afresh.
    void paintWave (juce::Graphics& g, const ostrel::StemSlot& stem, float s, float e, bool grainsShown) const;
    // Into layer, over a copy of the frame: the glow drawn, the bars copied from their cached images.
    void composeWave (CachedLayer& layer, const CachedLayer& frame, float scale,
                      const std::shared_ptr<ostrel::StemSlot>& stem, float s, float e, bool grainsShown);
    void paintEmpty (juce::Graphics& g) const;
    void paintRawBadge (juce::Graphics& g) const;
    void paintPlayhead (juce::Graphics& g, float x) const;
    void paintButtonRow (juce::Graphics& g, const ButtonRowKey& key) const;
    void paintMidiOverlays (juce::Graphics& g, float xs, float xe, float playheadX, const ButtonRowKey& row) const;

    void showLoopMenu (const std::shared_ptr<ostrel::StemSlot>& stem);
    void routeMapModeClick (const juce::MouseEvent& e, const ostrel::StemSlot& stem);

    const ostrel::midiui::OverlaySnapshot& midiOverlay;

    CachedLayer frameLayer;
    FrameLayerKey frameLayerKey;
    CachedLayer waveLayer;
    WaveLayerKey waveLayerKey;
    // Weak, so a replaced stem (a new object with the same id) or one at a reused address never passes for it.
    std::weak_ptr<ostrel::StemSlot> waveLayerStem;
    // Every bar inside the region and every bar outside it, for the stem, size and scale below.
    CachedLayer barsInside, barsOutside;
    FrameLayerKey barLayersKey;
    std::weak_ptr<ostrel::StemSlot> barLayersStem;
    CachedLayer buttonRowLayer;
    ButtonRowKey buttonRowKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCanvas)
};
