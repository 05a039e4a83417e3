#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace ostrel::clap
{
// The processor's editor embedded in a host's X11 window. Message thread (the host's main thread) only.
class ClapEditorWindow : private juce::ComponentListener
{
public:
    // Creates the processor's editor; `onEditorResized` tells the host when the editor changed its own size.
    ClapEditorWindow (juce::AudioProcessor& processor, std::function<void (int, int)> onEditorResized);
    ~ClapEditorWindow() override;

    bool hasEditor() const noexcept { return editor != nullptr; }
    juce::Rectangle<int> getSize() const;
    bool canResize() const;

    // Holds a size to the editor's limits.
    void adjustSize (std::uint32_t& width, std::uint32_t& height) const;
    // Applies a size within the editor's limits; false for any other.
    bool setSize (std::uint32_t width, std::uint32_t height);

    // Embeds the editor in the host's window.
    bool setParent (unsigned long x11Window);
    void setVisible (bool shouldBeVisible);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::AudioProcessor& processor;
    std::function<void (int, int)> onEditorResized;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // The top-level component inside the host's window; the editor fills it.
    std::unique_ptr<juce::Component> holder;
    bool hostIsResizing = false;
};
} // namespace ostrel::clap
