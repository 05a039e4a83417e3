#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ostrel::theme
{
// A yes/no/cancel question inside the window: a dimmed layer over the whole parent with a centred panel showing
// a title, a message of up to two lines and three buttons. The buttons answer 1, 2 and 0; Escape and a click
// outside the panel answer 0, Return answers 1. The answer is posted, so it arrives after the overlay is gone.
class OstrelWarningModalOverlay : public juce::Component,
                                  public std::enable_shared_from_this<OstrelWarningModalOverlay>
{
public:
    OstrelWarningModalOverlay (juce::String title, juce::String message, juce::String button1, juce::String button2,
                               juce::String button3, std::function<void (int)> onResult);

    // Geometry for an overlay of the given size.
    static juce::Rectangle<float> getPanelBounds (float width, float height);
    static juce::Rectangle<float> getButtonBounds (juce::Rectangle<float> panel, int index);
    juce::Rectangle<float> getPanelBounds() const;
    juce::Rectangle<float> getButtonBounds (int index) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    const juce::String title;
    const juce::String message;
    const juce::String button1, button2, button3;
    std::function<void (int)> onResult;
    int hoveredButton = -1;
    bool finished = false;
    // Set by the handle's dismiss: an answer already on its way is dropped.
    bool dismissed = false;

private:
    void finishWith (int result);
    int buttonAt (juce::Point<float>) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelWarningModalOverlay)
};

// Owns a shown prompt. Move-only; assigning a new prompt dismisses the old one, and so does destruction.
class ScopedWarningModal
{
public:
    ScopedWarningModal() = default;
    explicit ScopedWarningModal (std::shared_ptr<OstrelWarningModalOverlay>);
    ~ScopedWarningModal();
    ScopedWarningModal (ScopedWarningModal&&) noexcept;
    ScopedWarningModal& operator= (ScopedWarningModal&&) noexcept;
    ScopedWarningModal (const ScopedWarningModal&) = delete;
    ScopedWarningModal& operator= (const ScopedWarningModal&) = delete;

    // Hides and removes the prompt without an answer: its callback is never called.
    void dismiss();

    OstrelWarningModalOverlay* get() const noexcept { return overlay; }
    bool isEmpty() const noexcept { return overlay == nullptr; }

private:
    OstrelWarningModalOverlay* overlay = nullptr;
    std::shared_ptr<OstrelWarningModalOverlay> owner;
};

// Shows the prompt over `parent` (closing any open menu first). With a null parent nothing is shown, the handle
// is empty and the callback is never called.
ScopedWarningModal showOstrelWarningModal (juce::Component* parent, const juce::String& title,
                                           const juce::String& message, const juce::String& button1,
                                           const juce::String& button2, const juce::String& button3,
                                           std::function<void (int)> onResult);
} // namespace ostrel::theme
