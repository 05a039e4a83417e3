// The in-window warning prompt: geometry, answers from peer clicks and keys, one answer only, handles.
#include "EditorTestSupport.h"

#include "editor/theme/WarningModal.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrel::test
{
namespace
{
using theme::OstrelWarningModalOverlay;
using theme::ScopedWarningModal;

// The answers a prompt gave, and whether the prompt was already gone when each arrived.
struct Answers
{
    // The lambda shares ownership of the record, so it may be called after this object is gone.
    // The watched pointer is read when an answer arrives, not here, because the prompt does not
    // exist until the callback has been passed in.
    std::function<void (int)> callback (juce::Component::SafePointer<OstrelWarningModalOverlay>* watched = nullptr)
    {
        return [record = record, watched] (int r)
        {
            record->values.push_back (r);
            // A prompt that is already deleted leaves the flag as it was. One answer that arrives
            // while its prompt is still shown turns it false for good.
            if (watched != nullptr && *watched != nullptr)
                record->goneFirst = record->goneFirst && (*watched)->getParentComponent() == nullptr
                                    && ! (*watched)->isVisible();
        };
    }
    const std::vector<int>& values() const { return record->values; }
    bool goneFirst() const { return record->goneFirst; }

    struct Record
    {
        std::vector<int> values;
        bool goneFirst = true;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
};

// Buttons 0, 1 and 2 are Save, Discard and Cancel, and they answer 1, 2 and 0. Keep the returned
// handle: dismissing it or assigning over it withdraws the prompt without an answer.
ScopedWarningModal ask (juce::Component& parent, std::function<void (int)> callback)
{
    return theme::showOstrelWarningModal (&parent, "Unsaved changes", "Save the current session first?", "Save",
                                          "Discard", "Cancel", std::move (callback));
}

void expectRect (juce::Rectangle<float> actual, float x, float y, float w, float h)
{
    // The tolerance covers button widths that are thirds of a pixel count, such as 114.667.
    EXPECT_NEAR (actual.getX(), x, 0.01f);
    EXPECT_NEAR (actual.getY(), y, 0.01f);
    EXPECT_NEAR (actual.getWidth(), w, 0.01f);
    EXPECT_NEAR (actual.getHeight(), h, 0.01f);
}
} // namespace

TEST (WarningModal, PanelAndButtonsAreCentredInTheParent)
{
    EditorSession session (1);
    auto prompt = ask (session.editor, {});
    auto* overlay = prompt.get();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getParentComponent(), &session.editor);
    EXPECT_EQ (overlay->getBounds(), session.editor.getLocalBounds());
    EXPECT_TRUE (overlay->hasKeyboardFocus (true));

    // The editor is 1160 by 860, so the panel starts at (1160 - 400) / 2 = 380 and (860 - 172) / 2
    // = 344.
    expectRect (overlay->getPanelBounds(), 380.0f, 344.0f, 400.0f, 172.0f);
    // The buttons lie 18 px inside the panel with 10 px gaps: (400 - 36 - 20) / 3 = 114.667 wide,
    // and a step of 124.667 from one to the next.
    expectRect (overlay->getButtonBounds (0), 398.0f, 470.0f, 114.667f, 30.0f);
    expectRect (overlay->getButtonBounds (1), 522.667f, 470.0f, 114.667f, 30.0f);
    expectRect (overlay->getButtonBounds (2), 647.333f, 470.0f, 114.667f, 30.0f);

    // In a parent 300 wide the panel shrinks to keep 20 px on both sides, giving 260, and the
    // buttons become (260 - 36 - 20) / 3 = 68.
    const auto narrow = OstrelWarningModalOverlay::getPanelBounds (300.0f, 400.0f);
    EXPECT_FLOAT_EQ (narrow.getWidth(), 260.0f);
    EXPECT_NEAR (OstrelWarningModalOverlay::getButtonBounds (narrow, 1).getWidth(), 68.0f, 0.001f);

    // The editor keeps the layer over its whole area when it is resized.
    session.resize (980, 720);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (980, 720));
    expectRect (overlay->getPanelBounds(), 290.0f, 274.0f, 400.0f, 172.0f);
}

TEST (WarningModal, PeerClicksAnswerByButtonAndOutsideThePanel)
{
    EditorSession session (1);
    auto& editor = session.editor;
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        // Empty means that the click gives no answer and the prompt has to stay up.
        std::vector<int> answers;
    };
    // The points fit the 1160 by 860 layout. The first button ends at x 512.667 and y 500, so
    // (512.5, 499.5) still hits it; 517.5 lies in the gap that ends at 522.667; the panel's bottom
    // is 516, so 516.5 is outside.
    const Case cases[] = {
        { "first button", { 455.0f, 485.0f }, { 1 } },
        { "second button", { 580.0f, 485.0f }, { 2 } },
        { "third button", { 700.0f, 485.0f }, { 0 } },
        { "first button's last pixel", { 512.5f, 499.5f }, { 1 } },
        { "between two buttons", { 517.5f, 485.0f }, {} },
        { "on the panel above the buttons", { 580.0f, 400.0f }, {} },
        { "on the dimmed area", { 100.0f, 100.0f }, { 0 } },
        { "just below the panel", { 580.0f, 516.5f }, { 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Answers answers;
        juce::Component::SafePointer<OstrelWarningModalOverlay> watched;
        auto prompt = ask (editor, answers.callback (&watched));
        // Set after the prompt exists but before the click, so the callback finds it when the
        // answer comes.
        watched = prompt.get();
        click (editor, c.at);
        // The answer is posted, not given inside the click, so it needs the message loop to
        // arrive.
        pump();
        EXPECT_EQ (answers.values(), c.answers);
        EXPECT_TRUE (answers.goneFirst()) << "the answer arrived while the prompt was still shown";
        // The handle keeps the overlay alive after its answer, so it can still be asked whether it
        // shows.
        EXPECT_EQ (prompt.get()->isShowing(), c.answers.empty());
    }
}

TEST (WarningModal, EscapeAndReturnAnswerWithAnyModifiersAndOtherKeysStopThere)
{
    EditorSession session (1);
    auto& editor = session.editor;
    struct Case
    {
        juce::KeyPress key;
        std::vector<int> answers;
    };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey), { 0 } },
        { juce::KeyPress (juce::KeyPress::escapeKey, shift, 0), { 0 } },
        { juce::KeyPress (juce::KeyPress::returnKey), { 1 } },
        { juce::KeyPress (juce::KeyPress::returnKey, command, 0), { 1 } },
        { juce::KeyPress (juce::KeyPress::returnKey, shift.withFlags (juce::ModifierKeys::ctrlModifier), 0), { 1 } },
        // An editor shortcut does not reach the editor while the prompt has the focus.
        { juce::KeyPress ('b', command, 0), {} },
        { juce::KeyPress (juce::KeyPress::spaceKey), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        Answers answers;
        auto prompt = ask (editor, answers.callback());
        // True is expected for keys without an answer as well: the prompt consumes them instead of
        // passing them on.
        EXPECT_TRUE (pressKey (editor, c.key));
        pump();
        EXPECT_EQ (answers.values(), c.answers);
    }
    // Command+B toggles the compact list, so an unchanged width and mode show that the shortcut
    // was held back.
    EXPECT_EQ (session.editor.getWidth(), 1160);
    EXPECT_FALSE (session.stemList().compact);
}

TEST (WarningModal, ADoubleClickGivesOneAnswer)
{
    EditorSession session (1);
    Answers answers;
    auto prompt = ask (session.editor, answers.callback());
    // The first click already decides, and the second lands on the same spot before the answer has
    // been pumped through.
    doubleClick (session.editor, { 580.0f, 485.0f });
    pump (20);
    EXPECT_EQ (answers.values(), std::vector<int> { 2 });
    EXPECT_TRUE (prompt.get()->finished);
}

TEST (WarningModal, AHandleDismissesWithoutAnAnswer)
{
    EditorSession session (1);
    auto& editor = session.editor;

    // A new prompt assigned over a shown one removes it silently.
    Answers first, second;
    auto prompt = ask (editor, first.callback());
    // A safe pointer, because it turns null on deletion, which a raw pointer could not show.
    juce::Component::SafePointer<OstrelWarningModalOverlay> old (prompt.get());
    // The new prompt is created before the assignment releases the old one, so both exist for a
    // moment.
    prompt = ask (editor, second.callback());
    EXPECT_EQ (old.getComponent(), nullptr) << "the replaced prompt is deleted with its handle's share";
    EXPECT_TRUE (prompt.get()->isShowing());
    click (editor, { 455.0f, 485.0f });
    pump();
    EXPECT_TRUE (first.values().empty());
    EXPECT_EQ (second.values(), std::vector<int> { 1 });

    // Dismissed while its answer is on the way: the answer is dropped.
    Answers late;
    prompt = ask (editor, late.callback());
    click (editor, { 455.0f, 485.0f });
    // No messages are pumped between the click and this call, so the answer is posted but not yet
    // delivered.
    prompt.dismiss();
    EXPECT_TRUE (prompt.isEmpty());
    pump();
    EXPECT_TRUE (late.values().empty());

    // Moving hands the prompt over.
    Answers moved;
    auto source = ask (editor, moved.callback());
    auto* overlay = source.get();
    // The overlay itself is neither rebuilt nor hidden: the same object stays on screen and just
    // changes its handle.
    ScopedWarningModal target (std::move (source));
    EXPECT_TRUE (source.isEmpty());
    EXPECT_EQ (target.get(), overlay);
    EXPECT_TRUE (overlay->isShowing());

    // No parent: nothing shown, never an answer.
    Answers none;
    auto empty = theme::showOstrelWarningModal (nullptr, "T", "M", "A", "B", "C", none.callback());
    EXPECT_TRUE (empty.isEmpty());
    pump();
    EXPECT_TRUE (none.values().empty());
}

TEST (WarningModal, AnAnswerMayAskTheNextQuestion)
{
    EditorSession session (1);
    auto& editor = session.editor;
    // Declared ahead of the callback, which captures it by reference and assigns the next prompt
    // to it.
    ScopedWarningModal prompt;
    Answers second;
    bool asked = false;
    prompt = ask (editor, [&] (int)
    {
        asked = true;
        // This releases the handle's share of the answered prompt while that prompt's callback is
        // still running, so delivering an answer must not depend on the overlay afterwards.
        prompt = ask (editor, second.callback());
    });
    click (editor, { 700.0f, 485.0f });
    pump();
    // A non-empty handle alone proves nothing, as the first prompt would leave it non-empty too.
    ASSERT_TRUE (asked);
    ASSERT_FALSE (prompt.isEmpty());
    EXPECT_TRUE (prompt.get()->isShowing());
    // Return reaches the second prompt without a click, so it must have taken the keyboard focus.
    pressKey (editor, juce::KeyPress (juce::KeyPress::returnKey));
    pump();
    EXPECT_EQ (second.values(), std::vector<int> { 1 });
}

TEST (WarningModal, OpeningClosesMenusAndClosingTheEditorNeverAnswers)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;
    juce::PopupMenu menu;
    menu.addItem (1, "One");
    theme::showOstrelPopupMenu (menu, editor.getChildComponent (0), editor.localAreaToGlobal (juce::Rectangle<int> (200, 100, 80, 24)),
                                "before", [] (int) {});
    // Without an open menu here, the check after the prompt opens would pass for no reason.
    ASSERT_TRUE (menus.lastIsOpen());

    Answers answers;
    auto prompt = ask (editor, answers.callback());
    EXPECT_FALSE (menus.lastIsOpen());

    // The handle outlives the editor here. Neither the closing nor the later dismiss may produce
    // an answer.
    session.closeEditor();
    pump (50);
    EXPECT_TRUE (answers.values().empty());
    prompt.dismiss();
    EXPECT_TRUE (answers.values().empty());
}

TEST (WarningModal, DimsTheWindowAndTintsTheFirstButton)
{
    EditorSession session (1);
    auto& editor = session.editor;
    // Taken before the prompt opens, so the same pixels can be compared with and without the
    // layer.
    const auto before = snapshot (editor);
    auto prompt = ask (editor, {});
    const auto after = snapshot (editor);

    // The dimmed layer darkens what is under it.
    EXPECT_LT (after.getPixelAt (200, 600).getBrightness(), before.getPixelAt (200, 600).getBrightness());
    // Row 859 is the last of 860, so the layer has to reach the bottom edge.
    EXPECT_LT (after.getPixelAt (580, 859).getBrightness(), before.getPixelAt (580, 859).getBrightness());

    // The first button is tinted with the accent (blue over grey); the second is a neutral grey.
    const auto first = after.getPixelAt (410, 478);
    // Both samples lie about 12 px right of and 8 px below their button's top left corner, so they
    // compare like with like.
    const auto second = after.getPixelAt (535, 478);
    EXPECT_GT (first.getBlue(), first.getRed() + 4) << first.toString();
    EXPECT_LE (std::abs (second.getBlue() - second.getRed()), 6) << second.toString();
}
} // namespace ostrel::test
