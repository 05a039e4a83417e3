#include "standalone/OstrelStandaloneWindow.h"

#include "standalone/OstrelStandaloneApp.h"

namespace ostrel
{
OstrelStandaloneWindow::OstrelStandaloneWindow (OstrelStandaloneApp& application, const juce::String& title,
                                                juce::Colour background, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title, background, settings, false, {}, nullptr, {}, true),
      app (&application)
{
    // JUCE's title-bar "Options" menu saves, loads and resets the processor state behind the snapshot files and
    // the unsaved check; the editor's gear menu offers the audio and MIDI settings instead.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == "Options")
            button->setVisible (false);
}

void OstrelStandaloneWindow::setWindowIcon (const juce::Image& icon)
{
    windowIcon = icon;
    setIcon (icon);
    if (auto* peer = getPeer())
        peer->setIcon (icon);
}

void OstrelStandaloneWindow::addToDesktop (int windowStyleFlags, void* nativeWindowToAttachTo)
{
    juce::StandaloneFilterWindow::addToDesktop (windowStyleFlags, nativeWindowToAttachTo);
    if (auto* peer = getPeer(); peer != nullptr && windowIcon.isValid())
        peer->setIcon (windowIcon);
}

void OstrelStandaloneWindow::closeButtonPressed()
{
    app->requestQuitWithUnsavedCheck();
}
} // namespace ostrel
