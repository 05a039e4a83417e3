/*
 * Finds the JUCE file chooser box that is on screen and works it from test code. The other two
 * functions start from a fresh search of the desktop, so no box pointer outlives a call. From the
 * box they walk down the component tree by type to reach the browser inside it. Without a box or a
 * browser they answer with an empty file or false.
 */
#include "StemListTestSupport.h"

namespace ostrel::test
{
namespace
{
// Depth first: a child is tested before its own children, and the parent itself is not tested.
template <typename Type>
Type* findChildOfType (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
        if (auto* found = findChildOfType<Type> (*child))
            return found;
    }
    return nullptr;
}
} // namespace

juce::FileChooserDialogBox* showingFileChooserDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            if (box->isShowing())
                return box;
    return nullptr;
}

juce::File chooserDialogFolder()
{
    auto* box = showingFileChooserDialog();
    if (box == nullptr)
        return {};
    auto* browser = findChildOfType<juce::FileBrowserComponent> (*box);
    return browser != nullptr ? browser->getRoot() : juce::File();
}

bool chooseFileInDialog (const juce::File& file)
{
    auto* box = showingFileChooserDialog();
    if (box == nullptr)
        return false;
    auto* browser = findChildOfType<juce::FileBrowserComponent> (*box);
    if (browser == nullptr)
        return false;
    // The folder goes first because the name set next is bare, without its path.
    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());

    // The Open button enables itself once the browser reports a valid file.
    juce::TextButton* open = nullptr;
    const bool ready = pumpUntil ([&]
    {
        // Cleared on each poll, so a button found earlier but gone since is not used.
        open = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    if (button->getButtonText() == "Open")
                        open = button;
                find (*child);
            }
        };
        find (*box);
        return open != nullptr && open->isEnabled();
    });
    if (! ready)
        return false;
    click (*open, open->getLocalBounds().getCentre().toFloat());
    return true;
}
} // namespace ostrel::test
