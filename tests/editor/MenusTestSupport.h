#pragma once

// Helpers for the header menu and file flow tests: menus as readable rows, answering a shown menu by id through
// the callback the menu itself would call, the standalone hooks, replaced file dialogs.
#include "EditorTestSupport.h"

#include "standalone/StandaloneHooks.h"

#include "unit/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ostrel::test
{
// One line per row of a menu (not its submenus), in menu order:
//   "== Title"                      section header
//   "--"                            separator
//   "> Title"                       submenu
//   "12 Text [ticked] [disabled]"   item with its id
inline juce::StringArray describeMenu (const juce::PopupMenu& menu)
{
    juce::StringArray rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            rows.add ("--");
        else if (item.isSectionHeader)
            rows.add ("== " + item.text);
        else if (item.subMenu != nullptr)
            rows.add ("> " + item.text + (item.isEnabled ? "" : " [disabled]"));
        else
            rows.add (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " [ticked]" : "")
                      + (item.isEnabled ? "" : " [disabled]"));
    }
    return rows;
}

// The submenu with the title, or null.
inline const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& title)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == title)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Records the result callback of every header menu the editor shows, so a test can answer it by id exactly as
// the menu would (a menu still open afterwards answers 0 when it closes, which does nothing).
class HeaderMenuResults
{
public:
    HeaderMenuResults()
    {
        OstrelAudioProcessorEditor::headerMenuTestObserver() = [this] (const juce::String& id,
                                                                        const std::function<void (int)>& onResult)
        {
            shown.push_back ({ id, onResult });
        };
    }
    ~HeaderMenuResults() { OstrelAudioProcessorEditor::headerMenuTestObserver() = nullptr; }

    bool empty() const { return shown.empty(); }
    const juce::String& lastId() const { return shown.back().id; }
    std::function<void (int)> lastCallback() const { return shown.back().onResult; }

    // Answers the last shown menu with the id, then lets posted messages run.
    void answer (int itemId)
    {
        if (shown.empty())
        {
            ADD_FAILURE() << "no header menu was shown";
            return;
        }
        shown.back().onResult (itemId);
        pump();
    }

private:
    struct Shown
    {
        juce::String id;
        std::function<void (int)> onResult;
    };
    std::vector<Shown> shown;
};

// Opens a header menu as the top bar's control would ask for it, with no menu open before.
inline void requestMenu (const std::function<void (juce::Rectangle<int>)>& request, juce::Rectangle<int> area = { 400, 10, 60, 25 })
{
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    theme::getPopupMenuState() = {};
    ASSERT_TRUE (request != nullptr);
    request (area);
}

// Sets the standalone program's hooks for the life of the object (and clears them after).
struct ScopedStandaloneHooks
{
    ScopedStandaloneHooks() = default;
    ~ScopedStandaloneHooks()
    {
        standaloneShowAudioSettings = nullptr;
        standaloneListMidiInputs = nullptr;
        standaloneSetMidiInputEnabled = nullptr;
    }

    void listDevices (std::initializer_list<StandaloneMidiDeviceEntry> entries)
    {
        devices.clearQuick();
        for (const auto& entry : entries)
            devices.add (entry);
        standaloneListMidiInputs = [this] { return devices; };
        standaloneSetMidiInputEnabled = [this] (const juce::String& id, bool enabled) { switched.push_back ({ id, enabled }); };
    }
    void countSettingsCalls()
    {
        standaloneShowAudioSettings = [this] { ++settingsShown; };
    }

    juce::Array<StandaloneMidiDeviceEntry> devices;
    std::vector<std::pair<juce::String, bool>> switched;
    int settingsShown = 0;
};

// Answers the editor's file dialogs itself: each request is kept, and the test completes it with the files a
// user would have chosen (none for a cancel).
class ReplacedFileDialogs
{
public:
    struct Request
    {
        OstrelAudioProcessorEditor::FileDialog dialog;
        OstrelAudioProcessorEditor::FileDialogDone done;
    };

    ReplacedFileDialogs()
    {
        OstrelAudioProcessorEditor::fileDialogLauncher() = [this] (std::unique_ptr<juce::FileChooser>& chooser,
                                                                   const OstrelAudioProcessorEditor::FileDialog& dialog,
                                                                   OstrelAudioProcessorEditor::FileDialogDone done)
        {
            chooser.reset(); // as the product, the previous chooser goes
            requests.push_back ({ dialog, std::move (done) });
        };
    }
    ~ReplacedFileDialogs() { OstrelAudioProcessorEditor::fileDialogLauncher() = nullptr; }

    bool empty() const { return requests.empty(); }
    size_t size() const { return requests.size(); }
    const Request& last() const { return requests.back(); }

    // Completes the last dialog with the chosen files and lets posted messages run.
    void choose (const juce::Array<juce::File>& files)
    {
        if (requests.empty())
        {
            ADD_FAILURE() << "no file dialog was opened";
            return;
        }
        auto done = requests.back().done;
        done (files);
        pump();
    }
    void cancel() { choose ({}); }

private:
    std::vector<Request> requests;
};

// The warning prompt shown over the editor, or null.
inline theme::OstrelWarningModalOverlay* shownPrompt (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* prompt = dynamic_cast<theme::OstrelWarningModalOverlay*> (child))
            if (prompt->isVisible())
                return prompt;
    return nullptr;
}

// Clicks button 0, 1 or 2 of the prompt through the peer and lets its posted answer arrive.
inline void answerPrompt (juce::Component& editor, int button)
{
    auto* prompt = shownPrompt (editor);
    if (prompt == nullptr)
    {
        ADD_FAILURE() << "no prompt is shown";
        return;
    }
    click (*prompt, prompt->getButtonBounds (button).getCentre());
    pump();
}

// An editor in a home of its own (presets, recordings and the update state are the test's alone), its timer held,
// its menus captured and answered by id, its file dialogs replaced.
struct MenuSession
{
    explicit MenuSession (int numStems = 1, Wrapper wrapper = Wrapper::plugin) : session (numStems, wrapper)
    {
        session.holdTimer();
    }

    // Opens a menu through the top bar's request and answers it with the id.
    void ask (const std::function<void (juce::Rectangle<int>)>& request, int itemId)
    {
        requestMenu (request);
        results.answer (itemId);
    }

    ScopedHome home;
    EditorSession session;
    MenuCapture menus;
    HeaderMenuResults results;
    ReplacedFileDialogs dialogs;
};
} // namespace ostrel::test
