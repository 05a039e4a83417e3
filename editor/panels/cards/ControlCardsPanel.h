#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class OstrelAudioProcessor;

// The module rack of the selected stem, right of the track list.
//
// STAND-IN: the viewport, the canvas with one card per module order entry (kept while the module types keep
// their order) and the calls the editor makes are here; the masonry layout, the cards' widgets and painting and
// the copy menus arrive with the cards panel itself.
class ControlCardsPanel : public juce::Component
{
public:
    class RackModuleCard;

    explicit ControlCardsPanel (OstrelAudioProcessor&);
    ~ControlCardsPanel() override;

    void resized() override;

    void repaintCards();
    // The whole-rack copy menu anchored at a screen rectangle; opens nothing until the cards panel's menus land.
    void openCopyTrackMenu (juce::Rectangle<int> screenArea);

    // The viewport's content: the cards of the selected stem.
    class RackCanvas : public juce::Component
    {
    public:
        explicit RackCanvas (ControlCardsPanel& owner);
        ~RackCanvas() override;

        // One card per module order entry of the selected stem; existing cards stay while the types match.
        void rebuildCards();
        void updateLayout (int availableWidth);
        void repaintCards();

        std::vector<std::unique_ptr<RackModuleCard>> cards;

    private:
        ControlCardsPanel& panel;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackCanvas)
    };

    std::function<void()> onParameterChanged;

    OstrelAudioProcessor& processor;
    juce::Viewport viewport;
    RackCanvas canvas { *this };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlCardsPanel)
};
