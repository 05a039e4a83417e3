#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace ostrel
{
class OstrelStandaloneApp;

// The standalone program's main window: JUCE's standalone window with its holder (which owns the processor) and
// the editor. Closing it asks the application, which checks for unsaved changes first. Message thread only.
class OstrelStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    // Creates the holder with the settings (not owned), no preferred device or setup, no channel constraints and
    // MIDI devices opened as they appear.
    OstrelStandaloneWindow (OstrelStandaloneApp& app, const juce::String& title, juce::Colour background,
                            juce::PropertySet* settings);

    void closeButtonPressed() override;

    // The icon of the title bar and of the window system's window, kept when the window system's window is
    // made again (as switching to the native title bar does).
    void setWindowIcon (const juce::Image&);
    void addToDesktop (int windowStyleFlags, void* nativeWindowToAttachTo = nullptr) override;

    OstrelStandaloneApp* const app;

private:
    juce::Image windowIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelStandaloneWindow)
};
} // namespace ostrel
