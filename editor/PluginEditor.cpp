#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

OstrelAudioProcessorEditor::OstrelAudioProcessorEditor (OstrelAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
{
    setResizable (true, true);
    setResizeLimits (980, 720, 1920, 1440);
    setSize (1160, 860);
    setWantsKeyboardFocus (true);
}

OstrelAudioProcessorEditor::~OstrelAudioProcessorEditor() = default;

void OstrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff14171c));
}
