/*
 * Asks a question in a layer over a parent component and delivers at most one answer.
 * showOstrelWarningModal creates the overlay and returns the handle that owns it; clicks and keys
 * end in finishWith, which takes the overlay off the parent and posts the callback. The handle's
 * dismiss sets a flag that the posted call checks, so an answer can still be cancelled after the
 * click. Painting and hit testing take their rectangles from the same geometry functions, so what
 * is drawn is what reacts.
 */
#include "editor/theme/WarningModal.h"

#include "editor/theme/Palette.h"
#include "editor/theme/Shadows.h"
#include "editor/theme/ThemeBasics.h"

#include <algorithm>

namespace ostrel::theme
{
namespace
{
constexpr float panelMaxWidth = 400.0f;
constexpr float panelSideRoom = 40.0f;
constexpr float panelHeight = 172.0f;
constexpr float panelCorner = 16.0f;
constexpr float buttonInset = 18.0f;
constexpr float buttonGap = 10.0f;
constexpr float buttonTop = 126.0f;
constexpr float buttonHeight = 30.0f;
constexpr float buttonCorner = 7.0f;
constexpr int numButtons = 3;
// The answers of the three buttons, left to right.
constexpr int buttonResults[numButtons] = { 1, 2, 0 };

// Half-open test: the left and top edges belong to the rectangle, the right and bottom edges do
// not.
bool inside (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}
} // namespace

OstrelWarningModalOverlay::OstrelWarningModalOverlay (juce::String t, juce::String m, juce::String b1,
                                                      juce::String b2, juce::String b3,
                                                      std::function<void (int)> callback)
    : title (std::move (t)), message (std::move (m)), button1 (std::move (b1)), button2 (std::move (b2)),
      button3 (std::move (b3)), onResult (std::move (callback))
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
}

juce::Rectangle<float> OstrelWarningModalOverlay::getPanelBounds (float width, float height)
{
    // Leaves 20 on each side until the maximum width is reached: a width of 300 gives a panel of
    // 260, a width of 800 gives 400 starting at x = 200.
    const float pw = std::min (width - panelSideRoom, panelMaxWidth);
    return { (width - pw) / 2.0f, (height - panelHeight) / 2.0f, pw, panelHeight };
}

juce::Rectangle<float> OstrelWarningModalOverlay::getButtonBounds (juce::Rectangle<float> panel, int index)
{
    // Three equal buttons share what the two insets and two gaps leave. For a panel 400 wide that
    // is (400 - 36 - 20) / 3, about 114.7 each, so the second button starts about 142.7 from the
    // panel's left edge.
    const float bw = (panel.getWidth() - 2.0f * buttonInset - 2.0f * buttonGap) / (float) numButtons;
    return { panel.getX() + buttonInset + (float) index * (bw + buttonGap), panel.getY() + buttonTop, bw, buttonHeight };
}

juce::Rectangle<float> OstrelWarningModalOverlay::getPanelBounds() const
{
    return getPanelBounds ((float) getWidth(), (float) getHeight());
}

juce::Rectangle<float> OstrelWarningModalOverlay::getButtonBounds (int index) const
{
    return getButtonBounds (getPanelBounds(), index);
}

int OstrelWarningModalOverlay::buttonAt (juce::Point<float> p) const
{
    for (int i = 0; i < numButtons; ++i)
        if (inside (getButtonBounds (i), p))
            return i;
    return -1;
}

void OstrelWarningModalOverlay::finishWith (int result)
{
    // The first answer wins; a further click or key that still arrives is ignored.
    if (finished)
        return;
    finished = true;
    // Moved out of the member, so the overlay no longer holds the callback or what it captured.
    // The handle is not told about the answer: it stays non-empty until it is dismissed,
    // reassigned or destroyed.
    auto callback = std::move (onResult);
    onResult = nullptr;
    setVisible (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    if (callback)
    {
        // The posted call keeps the overlay alive until the answer has been delivered.
        juce::MessageManager::callAsync ([self = shared_from_this(), callback = std::move (callback), result]
        {
            if (! self->dismissed)
                callback (result);
        });
    }
}

void OstrelWarningModalOverlay::mouseMove (const juce::MouseEvent& e)
{
    const int hovered = buttonAt (e.position);
    if (hovered != hoveredButton)
    {
        hoveredButton = hovered;
        repaint();
    }
}

void OstrelWarningModalOverlay::mouseDown (const juce::MouseEvent& e)
{
    const int button = buttonAt (e.position);
    // A click on the panel but between the buttons matches neither branch and leaves the prompt
    // open.
    if (button >= 0)
        finishWith (buttonResults[button]);
    else if (! inside (getPanelBounds(), e.position))
        finishWith (0);
}

bool OstrelWarningModalOverlay::keyPressed (const juce::KeyPress& key)
{
    // The key code alone decides; every key stops here, so none reaches the components below.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
        finishWith (0);
    else if (key.getKeyCode() == juce::KeyPress::returnKey)
        finishWith (1);
    return true;
}

void OstrelWarningModalOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xc408080b));

    const auto panel = getPanelBounds();
    juce::Path shape;
    shape.addRoundedRectangle (panel, panelCorner);
    // These two shadows come on top of the pair drawRaisedPanel draws itself, and must precede it
    // so that the panel's face covers their inner part.
    drawDropShadow (g, shape, juce::Colour (0xee000000), 28.0f, { 0.0f, 14.0f });
    drawDropShadow (g, shape, juce::Colour (0x90000000), 6.0f, { 0.0f, 2.0f });
    drawRaisedPanel (g, panel, panelCorner, true);

    const int px = (int) panel.getX();
    const int py = (int) panel.getY();
    const int pw = (int) panel.getWidth();

    g.setColour (textPrimary);
    g.setFont (makeFont (11.5f, false).withExtraKerningFactor (0.14f));
    // The rows are fixed offsets from the panel's top: title 16 to 38, rule at 46, message 58 to
    // 110, buttons 126 to 156 of 172. Changing one height means checking its neighbours.
    g.drawText (title.toUpperCase(), px + 22, py + 16, pw - 44, 22, juce::Justification::centred, false);

    g.setColour (juce::Colour (0x18ffffff));
    g.drawHorizontalLine ((int) (panel.getY() + 46.0f), panel.getX() + 20.0f, panel.getRight() - 20.0f);

    g.setColour (textMuted.brighter (0.25f));
    g.setFont (makeFont (12.6f, false));
    g.drawFittedText (message, px + 24, py + 58, pw - 48, 52, juce::Justification::centred, 2);

    const auto secondaryFont = makeFont (10.2f, false).withExtraKerningFactor (0.06f);

    const auto first = getButtonBounds (0);
    // Drawn as switched on to mark the main choice; textPrimary makes drawGradientButton use the
    // accent colour.
    drawGradientButton (g, first, true, hoveredButton == 0, textPrimary, buttonCorner);
    g.setColour (juce::Colours::white);
    g.setFont (makeFont (10.4f, true).withExtraKerningFactor (0.08f));
    g.drawText (button1.toUpperCase(), first, juce::Justification::centred, false);

    const auto second = getButtonBounds (1);
    // Drawn as off, so the red passed here does not tint the body; on hover the red shows in the
    // label instead.
    drawGradientButton (g, second, false, hoveredButton == 1, alertRed, buttonCorner);
    g.setColour (hoveredButton == 1 ? alertRed.brighter (0.25f) : textSecondary);
    g.setFont (secondaryFont);
    g.drawText (button2.toUpperCase(), second, juce::Justification::centred, false);

    const auto third = getButtonBounds (2);
    drawGradientButton (g, third, false, hoveredButton == 2, textMuted, buttonCorner);
    g.setColour (hoveredButton == 2 ? textPrimary : textMuted);
    g.setFont (secondaryFont);
    g.drawText (button3.toUpperCase(), third, juce::Justification::centred, false);
}

//==============================================================================
ScopedWarningModal::ScopedWarningModal (std::shared_ptr<OstrelWarningModalOverlay> o)
    : overlay (o.get()), owner (std::move (o))
{
}

ScopedWarningModal::~ScopedWarningModal()
{
    dismiss();
}

// Clearing the source's raw pointer makes its later dismiss do nothing, so the prompt survives the
// move.
ScopedWarningModal::ScopedWarningModal (ScopedWarningModal&& other) noexcept
    : overlay (std::exchange (other.overlay, nullptr)), owner (std::move (other.owner))
{
}

ScopedWarningModal& ScopedWarningModal::operator= (ScopedWarningModal&& other) noexcept
{
    // Without this test a self-assignment would dismiss the prompt it is meant to keep.
    if (this != &other)
    {
        dismiss();
        overlay = std::exchange (other.overlay, nullptr);
        owner = std::move (other.owner);
    }
    return *this;
}

void ScopedWarningModal::dismiss()
{
    if (overlay == nullptr)
        return;
    // Set before ownership is released: a posted answer may hold its own reference to the overlay
    // and reads this flag when it runs.
    overlay->dismissed = true;
    overlay->setVisible (false);
    if (auto* parent = overlay->getParentComponent())
        parent->removeChildComponent (overlay);
    // Cleared so that a second dismiss returns at once. The reset then destroys the overlay unless
    // a posted answer still shares it.
    overlay = nullptr;
    owner.reset();
}

ScopedWarningModal showOstrelWarningModal (juce::Component* parent, const juce::String& title,
                                           const juce::String& message, const juce::String& button1,
                                           const juce::String& button2, const juce::String& button3,
                                           std::function<void (int)> onResult)
{
    if (parent == nullptr)
        return {};

    juce::PopupMenu::dismissAllActiveMenus();
    auto overlay = std::make_shared<OstrelWarningModalOverlay> (title, message, button1, button2, button3,
                                                                std::move (onResult));
    overlay->setBounds (parent->getLocalBounds());
    parent->addAndMakeVisible (*overlay);
    // Passing true also asks for keyboard focus, which Escape and Return need to reach keyPressed.
    overlay->toFront (true);
    // The caller must keep this handle; dropping it dismisses the prompt at once.
    return ScopedWarningModal (std::move (overlay));
}
} // namespace ostrel::theme
