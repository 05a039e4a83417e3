#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelAudioProcessor;

namespace ostrel
{
// What the update overlay's panel shows; any other value paints and acts as unavailable.
enum UpdateOverlayState : int
{
    checking = 0,
    upToDate = 1,
    available = 2,
    downloading = 3,
    installerLaunched = 4,
    unavailable = 5
};

// The update dialog inside the editor: a dimmed layer over the whole editor with a centred panel that shows a
// release check or an installer download and offers up to three buttons. The editor owns one, hidden until the
// gear menu opens it. It starts checks and downloads on the processor's update manager, takes their results on
// the message thread and reads the progress fields while it paints. Message thread only.
class UpdateModalOverlay : public juce::Component,
                           private juce::Timer
{
public:
    explicit UpdateModalOverlay (OstrelAudioProcessor&);
    ~UpdateModalOverlay() override;

    // Shows the overlay and checks for a release (or shows the download that is running).
    void openAndCheck();
    // Shows the overlay with the download that is running or the release already known, else checks.
    void showUpdateStatus();

    // Geometry for the overlay's current size.
    juce::Rectangle<float> getPanelBounds() const;
    juce::Rectangle<float> getButtonBounds (int index) const;
    // What the 30 Hz timer repaints while checking or downloading: the progress line and bar.
    juce::Rectangle<int> getProgressArea() const;
    // The label of button index in the current state; empty when the button does not exist.
    juce::String getButtonLabel (int index) const;
    juce::String getTitle() const;
    juce::String getBody() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    OstrelAudioProcessor& processor;
    int state = checking;
    juce::String errorText;
    juce::File installerFile;
    int hoveredButton = -1;
    float animationPhase = 0.0f;

private:
    void timerCallback() override;

    // Makes the overlay visible in front with the keyboard focus and its 30 Hz timer running.
    void present();
    void beginDirectDownload();
    void close();
    void handleButtonClick (int index);
    // Opens the manager's download page in the browser, when it is an https address on the maker's hosts.
    void openDownloadPage();
    int buttonAt (juce::Point<float>) const;
    juce::String downloadProgressLine() const;

    void paintProgressBar (juce::Graphics&, juce::Rectangle<float> area, float progress) const;
    void paintButtonRow (juce::Graphics&, const juce::String& label0, const juce::String& label1,
                         const juce::String& label2) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateModalOverlay)
};
} // namespace ostrel
