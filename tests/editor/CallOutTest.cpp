// Call-out boxes: where they go, what they point at, how they close, and how the editor keeps them inside.
#include "EditorTestSupport.h"

#include "editor/theme/OstrelLookAndFeel.h"
#include "editor/theme/Palette.h"

#include <gtest/gtest.h>

namespace ostrel::test
{
namespace
{
// Counts the presses that reach it.
struct Control : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

// The size is set before the content is handed over, because JUCE's CallOutBox sizes itself around
// its content. Ownership passes to the caller with the pointer.
std::unique_ptr<juce::Component> content (int w, int h)
{
    auto c = std::make_unique<juce::Component>();
    c->setSize (w, h);
    return c;
}

// True when the box's outline reaches within 2 px of one of the four points JUCE can aim its arrow at (the
// middles of the target's edges), while 20 px along that edge it does not: that is the arrow's tip.
bool arrowTouches (juce::CallOutBox& box, juce::Rectangle<int> target)
{
    const auto c = target.getCentre().toFloat();
    const struct
    {
        // The inward step leads away from the target into the box, and along runs parallel to the
        // edge. For a target at (1130, 300, 20, 20) the bottom candidate probes (1140, 322) and
        // then (1160, 322).
        juce::Point<float> tip, inward, along;
    } candidates[] = {
        { { c.x, (float) target.getBottom() }, { 0.0f, 2.0f }, { 20.0f, 0.0f } },
        { { (float) target.getRight(), c.y }, { 2.0f, 0.0f }, { 0.0f, 20.0f } },
        { { (float) target.getX(), c.y }, { -2.0f, 0.0f }, { 0.0f, 20.0f } },
        { { c.x, (float) target.getY() }, { 0.0f, -2.0f }, { 20.0f, 0.0f } },
    };
    // hitTest takes points local to the box, so its position is subtracted. This works only when
    // the target is given in the same space as that position: the parent's for a child box, the
    // screen's for one on the desktop.
    const auto origin = box.getPosition().toFloat();
    for (const auto& k : candidates)
    {
        const auto at = (k.tip + k.inward - origin).roundToInt();
        const auto beside = (k.tip + k.inward + k.along - origin).roundToInt();
        // The second probe must miss, otherwise a box whose straight side merely lies against the
        // target would count as pointing at it.
        if (box.hitTest (at.x, at.y) && ! box.hitTest (beside.x, beside.y))
            return true;
    }
    return false;
}
} // namespace

TEST (CallOuts, FitTenPixelsInsideTheEditorAndPointAtTheAnchor)
{
    EditorSession session (1);
    auto& editor = session.editor;
    CallOutCapture callOuts;
    Control anchor;
    editor.addAndMakeVisible (anchor);
    // Content 240 px wide, centred under this anchor, would span 1020 to 1260, past the right edge
    // of the 1160 px editor, so the placement has to give way.
    anchor.setBounds (1130, 300, 20, 20);

    auto* box = theme::launchCallOut (content (240, 160), &anchor, anchor.getScreenBounds());
    ASSERT_NE (box, nullptr);
    ASSERT_EQ (callOuts.all().size(), 1u);
    EXPECT_EQ (callOuts.last().box.getComponent(), box);
    EXPECT_EQ (callOuts.last().parent.getComponent(), &editor);
    EXPECT_EQ (box->getParentComponent(), &editor);
    EXPECT_EQ (&box->getLookAndFeel(), &theme::getOstrelCallOutLookAndFeel());

    const auto bounds = box->getBounds();
    EXPECT_GE (bounds.getX(), 10);
    EXPECT_GE (bounds.getY(), 10);
    EXPECT_LE (bounds.getRight(), 1150);
    EXPECT_LE (bounds.getBottom(), 850);
    EXPECT_TRUE (arrowTouches (*box, anchor.getBounds())) << bounds.toString();

    // The bubble's face is the popover colour.
    const auto image = snapshot (*box);
    // The plain content component paints nothing, so the pixel in the middle shows the box's own
    // fill.
    const auto middle = image.getBounds().getCentre();
    EXPECT_EQ (image.getPixelAt (middle.x, middle.y), theme::popoverBackground);

    editor.removeChildComponent (&anchor);
    box->dismiss();
}

TEST (CallOuts, AClickOutsideClosesTheBoxAndReachesTheControl)
{
    EditorSession session (1);
    auto& editor = session.editor;
    Control anchor, other;
    editor.addAndMakeVisible (anchor);
    editor.addAndMakeVisible (other);
    anchor.setBounds (400, 300, 30, 20);
    other.setBounds (900, 700, 40, 30);

    // Dismissing ends in the box being deleted from the message loop. A SafePointer turns null at
    // that moment, where a raw pointer would dangle in the checks below.
    juce::Component::SafePointer<juce::CallOutBox> box (theme::launchCallOut (content (200, 100), &anchor,
                                                                              anchor.getScreenBounds()));
    ASSERT_NE (box, nullptr);
    // The box must be modal here, or the click would reach the other control without proving
    // anything.
    ASSERT_TRUE (box->isCurrentlyModal());
    click (other, { 20.0f, 15.0f });
    EXPECT_EQ (other.presses, 1);
    EXPECT_TRUE (box == nullptr || ! box->isVisible());
    EXPECT_TRUE (pumpUntil ([&] { return box == nullptr; }, 1000)) << "the box was not deleted";

    editor.removeChildComponent (&anchor);
    editor.removeChildComponent (&other);
}

TEST (CallOuts, TheEditorKeepsThemSixPixelsInsideWhenItShrinks)
{
    EditorSession session (1);
    auto& editor = session.editor;
    Control anchor;
    editor.addAndMakeVisible (anchor);
    // Near the bottom right corner of the 1160 x 860 editor, so shrinking to 980 x 720 leaves the
    // anchor outside and forces the box back in.
    anchor.setBounds (1120, 800, 20, 20);

    juce::Component::SafePointer<juce::CallOutBox> near (theme::launchCallOut (content (200, 120), &anchor,
                                                                               anchor.getScreenBounds()));
    juce::Component::SafePointer<juce::CallOutBox> wide (theme::launchCallOut (content (1000, 80), &anchor,
                                                                               anchor.getScreenBounds()));
    ASSERT_NE (near, nullptr);
    ASSERT_NE (wide, nullptr);
    const auto sizeBefore = near->getBounds().getWidth();

    session.resize (980, 720);
    EXPECT_EQ (near->getRight(), 980 - 6);
    EXPECT_EQ (near->getBottom(), 720 - 6);
    EXPECT_EQ (near->getWidth(), sizeBefore) << "boxes keep their size";
    // Wider than the editor minus 12: 6 px from the left.
    EXPECT_EQ (wide->getX(), 6);

    // A box that fits stays where it is.
    const auto fitted = near->getPosition();
    // With the limits now at 994 and 724, the right edge at 974 and the bottom at 714 still fit,
    // so the box must not follow the growing editor.
    session.resize (1000, 730);
    EXPECT_EQ (near->getPosition(), fitted);

    editor.removeChildComponent (&anchor);
    near->dismiss();
    wide->dismiss();
}

TEST (CallOuts, WithoutAnAnchorTheyUseTheDefaultLookAndFeelsPopupParent)
{
    EditorSession session (1);
    CallOutCapture callOuts;

    // Our look-and-feel as the default, pointing at the editor: the box goes there.
    theme::OstrelLookAndFeel lookAndFeel;
    lookAndFeel.popupParent = &session.editor;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const auto area = session.editor.localAreaToGlobal (juce::Rectangle<int> (500, 400, 20, 20));
    juce::Component::SafePointer<juce::CallOutBox> inside (theme::launchCallOut (content (100, 60), nullptr, area));
    // The default look-and-feel is global and JUCE does not own it, so it is put back before the
    // local object dies and before the desktop case, which must find no popup parent.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    ASSERT_NE (inside, nullptr);
    EXPECT_EQ (inside->getParentComponent(), &session.editor);
    inside->dismiss();
    pumpUntil ([&] { return inside == nullptr; }, 1000);

    // Otherwise on the desktop, pointing at the screen area itself.
    juce::Component::SafePointer<juce::CallOutBox> desktop (theme::launchCallOut (content (100, 60), nullptr, area));
    ASSERT_NE (desktop, nullptr);
    EXPECT_EQ (callOuts.last().parent.getComponent(), nullptr);
    EXPECT_TRUE (desktop->isOnDesktop());
    // A desktop box has its position in screen coordinates, as the area does, so no conversion is
    // needed.
    EXPECT_TRUE (arrowTouches (*desktop, area));
    desktop->dismiss();
    pumpUntil ([&] { return desktop == nullptr; }, 1000);
}
} // namespace ostrel::test
