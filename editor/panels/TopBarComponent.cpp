#include "editor/panels/TopBarComponent.h"

TopBarComponent::TopBarComponent (OstrelAudioProcessor& p) : processor (p)
{
    // The editor does not paint under the bar: the bar covers its whole area itself.
    setOpaque (true);
}

void TopBarComponent::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e23), 0.0f, 0.0f,
                                             juce::Colour (0xff19191e), 0.0f, h, false));
    g.fillAll();
    g.setColour (juce::Colour (0xff282930));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}
