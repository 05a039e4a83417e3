/*
 * Drives a real editor window from test code: it builds a processor with generated stems, puts its
 * editor on the desktop, and sends mouse and key events through the window's peer. The test
 * controls the message loop itself, so timers, repaints and menu windows move on while pump or
 * pumpUntil runs. Presses share one record of the last press, which keeps separate clicks from
 * merging into a double click. Menus and call-outs are seen through one observer slot each in
 * theme, so a newer capture replaces an older one. A session closes its editor before it lets the
 * processor go.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's own message dispatch on Linux: one pending message (or none) per call, no modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ostrel::test
{
namespace
{
// Used both for prepareToPlay and for the generated files, so the stems match the rate the
// processor runs at.
constexpr double stemSampleRate = 48000.0;
constexpr int stemBlockSize = 512;
constexpr int focusTimeoutMs = 5000;
// JUCE ignores a press on a menu item in the first 250 ms after the menu window was created.
constexpr juce::uint32 menuReadyMs = 270;
constexpr int submenuTimeoutMs = 2000;

// The latest press, in screen coordinates so that presses made through different components of one
// window can be compared. The peer is only compared, never dereferenced, so it may outlive its
// window here.
struct LastPress
{
    juce::Point<float> screen;
    juce::uint32 atMs = 0;
    juce::ComponentPeer* peer = nullptr;
    bool valid = false;
};
LastPress lastPress;

// Adds the button to the held keys and keeps the keys; anything other than rightButton counts as
// the left one.
juce::ModifierKeys withButton (juce::ModifierKeys keys, Button button)
{
    return keys.withFlags (button == rightButton ? juce::ModifierKeys::rightButtonModifier
                                                 : juce::ModifierKeys::leftButtonModifier);
}

// One mouse event at a component-local point: the real pointer moves there first.
void inject (juce::Component& component, juce::Point<float> local, juce::ModifierKeys mods)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "mouse event on a component that is not on the desktop";
        return;
    }
    const auto screen = component.localPointToGlobal (local);
    // Code that asks the desktop for the pointer, rather than reading the event, must find it at
    // the same place. The pointer sits on whole pixels while the event keeps its fraction.
    juce::Desktop::setMousePosition (screen.roundToInt());
    // Set before the event goes out, so that handlers reading the global modifiers see the same
    // keys and buttons as the event carries.
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen), mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

// Pumps until the millisecond counter reaches `at` (at once when it has passed).
void pumpUntilTime (juce::uint32 at)
{
    const auto now = juce::Time::getMillisecondCounter();
    // The signed difference survives the wrap of the 32-bit counter: with now 5 ms before the wrap
    // and `at` 5 ms after it, the result is 10. A time already passed comes out negative and
    // returns at once.
    if ((juce::int32) (at - now) > 0)
        pump ((int) (at - now));
}

void rememberPress (juce::Component& component, juce::Point<float> local)
{
    lastPress = { component.localPointToGlobal (local), juce::Time::getMillisecondCounter(), component.getPeer(), true };
}

// A second press at the same spot of the same window within JUCE's double-click time would count as a double
// click; a single click waits that out, as a user would.
void waitOutDoubleClick (juce::Component& component, juce::Point<float> local)
{
    // No press yet, or one in another window, cannot pair with this one, so there is nothing to
    // wait for.
    if (! lastPress.valid || lastPress.peer != component.getPeer())
        return;
    if (lastPress.screen.getDistanceFrom (component.localPointToGlobal (local)) > 10.0f)
        return;
    // Counted from the last press, with 50 ms to spare: with a timeout of 400 ms, a press at 1000
    // lets the next one go at 1450.
    pumpUntilTime (lastPress.atMs + (juce::uint32) juce::MouseEvent::getDoubleClickTimeout() + 50);
}

// Menu windows are recognised among the direct children by their component name. They come in
// child order, back to front, so the last is the topmost.
std::vector<juce::Component*> visibleMenuWindowsIn (juce::Component& parent)
{
    std::vector<juce::Component*> windows;
    for (auto* child : parent.getChildren())
        if (child->isVisible() && child->getName() == "menu")
            windows.push_back (child);
    return windows;
}

// The path of item indices from the menu down to the item with the id.
bool findItemPath (const juce::PopupMenu& menu, int itemId, std::vector<int>& path)
{
    // Counts every entry, separators and headers included, because choose uses the index as a
    // child index in the menu window. An item second in the submenu that is the third entry gives
    // { 2, 1 }.
    int index = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++index)
    {
        const auto& item = it.getItem();
        path.push_back (index);
        if (item.itemID == itemId && item.subMenu == nullptr && ! item.isSeparator)
            return true;
        if (item.subMenu != nullptr && findItemPath (*item.subMenu, itemId, path))
            return true;
        // Dropped again when neither the entry nor its submenu matched, so a failed search leaves
        // the path as it was.
        path.pop_back();
    }
    return false;
}

std::unique_ptr<OstrelAudioProcessor> createProcessor (const TempFolder& folder, int numStems, Wrapper wrapper)
{
    // The AudioProcessor constructor reads this setting, so it has to be made before the processor
    // is created; it is put back afterwards so that the next one does not inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper == Wrapper::standalone
                                                      ? juce::AudioProcessor::wrapperType_Standalone
                                                      : juce::AudioProcessor::wrapperType_Undefined);
    auto p = std::make_unique<OstrelAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // The session the constructor opened goes; the test's own stems come in.
    p->clearStems();
    p->factoryPresetIdx = -1;
    p->currentSessionFile = juce::File();
    p->prepareToPlay (stemSampleRate, stemBlockSize);
    for (int i = 0; i < numStems; ++i)
    {
        auto file = folder.dir.getChildFile ("stem-" + juce::String (i + 1) + ".wav");
        // A quarter of a second per stem (12000 frames at 48000), each at its own pitch: 220 Hz,
        // 330 Hz, 440 Hz and so on, which keeps the stems apart.
        writeWav (file, *makeSine (2, 12000, stemSampleRate, 110.0 * (i + 2)), stemSampleRate);
        if (! p->addStemFromFile (file))
            ADD_FAILURE() << "stem " << i + 1 << " did not load";
    }
    p->setSelectedStem (0);
    p->markClean();
    return p;
}

OstrelAudioProcessorEditor* openEditor (OstrelAudioProcessor& processor)
{
    // Nothing left over from an earlier test: no menu, no remembered menu state.
    juce::PopupMenu::dismissAllActiveMenus();
    // Lets the dismissed menus finish closing before their remembered state is reset.
    pump();
    theme::getPopupMenuState() = {};

    auto* editor = dynamic_cast<OstrelAudioProcessorEditor*> (processor.createEditorIfNeeded());
    if (editor == nullptr)
    {
        ADD_FAILURE() << "the processor made no editor of ours";
        return nullptr;
    }
    editor->setTopLeftPosition (0, 0);
    // No style flags, so the window has no title bar or frame around the editor.
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Unfocused, JUCE closes menus within 10 ms and refuses keyboard focus: wait until the window is mapped and
    // has the X input focus, then give the editor the keyboard focus.
    auto* peer = editor->getPeer();
    // Focus is asked for again on each round, as a request made before the window is mapped can be
    // lost. Running out of time records a failure but still returns the editor.
    const bool focused = pumpUntil ([peer]
    {
        if (! peer->isFocused())
            peer->grabFocus();
        return peer->isFocused();
    }, focusTimeoutMs);
    if (! focused)
        ADD_FAILURE() << "the editor window never got the input focus";
    editor->grabKeyboardFocus();
    // With true, focus on a child of the editor counts as well.
    pumpUntil ([editor] { return editor->hasKeyboardFocus (true); }, focusTimeoutMs);
    return editor;
}
} // namespace

//==============================================================================
void pump (int milliseconds)
{
    // Negative times count as 0, and even pump (0) empties the queue once, because the clock is
    // looked at only after the messages.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (milliseconds, 0);
    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if ((juce::int32) (juce::Time::getMillisecondCounter() - end) >= 0)
            return;
        // Gives other threads and the X server time instead of spinning on an empty queue.
        juce::Thread::sleep (1);
    }
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        // Tested before the clock, so a condition that holds at the deadline still succeeds and a
        // timeout of 0 tests it once. At most one message runs between two tests, so pumping stops
        // as soon as the condition holds.
        if (condition())
            return true;
        if ((juce::int32) (juce::Time::getMillisecondCounter() - end) >= 0)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

void mouseMove (juce::Component& c, juce::Point<float> local, juce::ModifierKeys keys)
{
    inject (c, local, keys.withoutMouseButtons());
}

void mouseDown (juce::Component& c, juce::Point<float> local, juce::ModifierKeys keys, Button button)
{
    inject (c, local, withButton (keys, button));
    // The component is used again after the press has been delivered, so it must survive its own
    // press; click passes the window instead of the clicked component for this reason.
    rememberPress (c, local);
}

void mouseUp (juce::Component& c, juce::Point<float> local, juce::ModifierKeys keys, Button)
{
    // JUCE takes an event without buttons after one with a button as the release, so which button
    // it was is not needed.
    inject (c, local, keys.withoutMouseButtons());
}

void click (juce::Component& c, juce::Point<float> local, juce::ModifierKeys keys, Button button)
{
    waitOutDoubleClick (c, local);
    // Work out the window and position before the press: the press may delete the component.
    auto* peer = c.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "click on a component that is not on the desktop";
        return;
    }
    const auto screen = c.localPointToGlobal (local);
    auto* window = &peer->getComponent();
    const auto inWindow = window->getLocalPoint (nullptr, screen);
    // The move comes first so that the component under the pointer gets its enter and hover before
    // the press, as with a real mouse.
    mouseMove (*window, inWindow, keys);
    mouseDown (*window, inWindow, keys, button);
    mouseUp (*window, inWindow, keys, button);
}

void doubleClick (juce::Component& c, juce::Point<float> local, juce::ModifierKeys keys)
{
    waitOutDoubleClick (c, local);
    auto* peer = c.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "double click on a component that is not on the desktop";
        return;
    }
    auto* window = &peer->getComponent();
    const auto inWindow = window->getLocalPoint (nullptr, c.localPointToGlobal (local));
    mouseMove (*window, inWindow, keys);
    // Both presses land on the same point with no wait between them, which is what makes JUCE
    // count them as a double click.
    for (int i = 0; i < 2; ++i)
    {
        mouseDown (*window, inWindow, keys);
        mouseUp (*window, inWindow, keys);
    }
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps, juce::ModifierKeys keys)
{
    waitOutDoubleClick (c, from);
    auto* peer = c.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "drag on a component that is not on the desktop";
        return;
    }
    auto* window = &peer->getComponent();
    // Both ends are converted before the press, since the component may move or vanish while it is
    // dragged.
    const auto a = window->getLocalPoint (nullptr, c.localPointToGlobal (from));
    const auto b = window->getLocalPoint (nullptr, c.localPointToGlobal (to));
    mouseMove (*window, a, keys);
    mouseDown (*window, a, keys);
    // At least one step avoids a division by zero, and the last step lands exactly on b: from x 10
    // to 50 in 4 steps gives 20, 30, 40, 50.
    steps = std::max (steps, 1);
    for (int i = 1; i <= steps; ++i)
        inject (*window, a + (b - a) * ((float) i / (float) steps), withButton (keys, leftButton));
    mouseUp (*window, b, keys);
}

bool pressKey (juce::Component& anyComponentInWindow, const juce::KeyPress& key)
{
    auto* peer = anyComponentInWindow.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "key press for a component that is not on the desktop";
        return false;
    }
    // The global modifiers hold only while the key is handled; clearing them keeps a held Ctrl or
    // Shift out of later events.
    juce::ModifierKeys::currentModifiers = key.getModifiers();
    const bool used = peer->handleKeyPress (key);
    juce::ModifierKeys::currentModifiers = {};
    return used;
}

juce::Image snapshot (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

//==============================================================================
const juce::PopupMenu::Item* findMenuItem (const juce::PopupMenu& menu, int itemId)
{
    // With true the iterator also goes through submenus. The result points into the menu, so it is
    // good only while the menu lives unchanged.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == itemId && ! it.getItem().isSeparator)
            return &it.getItem();
    return nullptr;
}

MenuCapture::MenuCapture()
{
    // The observer holds this object's address, so the capture must stay where it is until its
    // destructor clears the slot.
    theme::popupMenuTestObserver() = [this] (const theme::ShownPopupMenu& menu)
    {
        Shown s;
        // Fills the part that theme reports; the time is added here because choose counts the
        // press guard from it.
        static_cast<theme::ShownPopupMenu&> (s) = menu;
        s.shownAtMs = juce::Time::getMillisecondCounter();
        shown.push_back (std::move (s));
    };
}

MenuCapture::~MenuCapture()
{
    theme::popupMenuTestObserver() = nullptr;
}

const MenuCapture::Shown& MenuCapture::last() const
{
    if (shown.empty())
        throw std::logic_error ("no menu was shown");
    return shown.back();
}

bool MenuCapture::lastIsOpen() const
{
    return ! shown.empty() && shown.back().window != nullptr && shown.back().window->isShowing();
}

bool MenuCapture::choose (int itemId)
{
    if (shown.empty())
        return false;
    const auto& menu = shown.back();
    std::vector<int> path;
    // Fails without any mouse input when the menu or its parent has gone or the id is not in it.
    if (menu.window == nullptr || menu.parent == nullptr || ! findItemPath (menu.menu, itemId, path))
        return false;

    pumpUntilTime (menu.shownAtMs + menuReadyMs);

    juce::Component* window = menu.window.getComponent();
    for (size_t level = 0; level < path.size(); ++level)
    {
        // Relies on the menu window having one child per entry in menu order, so the path index
        // picks the child.
        if (window == nullptr || path[level] >= window->getNumChildComponents())
            return false;
        auto* item = window->getChildComponent (path[level]);
        const auto centre = item->getBounds().getCentre().toFloat();
        if (level + 1 == path.size())
        {
            mouseMove (*window, centre);
            mouseDown (*window, centre);
            mouseUp (*window, centre);
            return true;
        }

        // Hover the submenu's item until its window opens (JUCE opens it after 100 ms over the item).
        auto* parent = menu.parent.getComponent();
        // Counted before the hover, so that one window more than this means the submenu has
        // opened.
        const auto before = visibleMenuWindowsIn (*parent).size();
        mouseMove (*window, centre);
        juce::Component* submenu = nullptr;
        pumpUntil ([&]
        {
            // Repeated on each round so that the menu keeps receiving mouse moves while its hover
            // delay runs.
            mouseMove (*window, centre + juce::Point<float> (0.0f, 0.5f));
            auto windows = visibleMenuWindowsIn (*parent);
            if (windows.size() > before)
                submenu = windows.back();
            return submenu != nullptr;
        }, submenuTimeoutMs);
        if (submenu == nullptr)
            return false;
        // The submenu is new too: its items wait out the same press guard.
        pump ((int) menuReadyMs);
        window = submenu;
    }
    return false;
}

CallOutCapture::CallOutCapture()
{
    theme::callOutTestObserver() = [this] (const theme::ShownCallOut& box) { shown.push_back (box); };
}

CallOutCapture::~CallOutCapture()
{
    theme::callOutTestObserver() = nullptr;
}

const theme::ShownCallOut& CallOutCapture::last() const
{
    if (shown.empty())
        throw std::logic_error ("no call-out was shown");
    return shown.back();
}

//==============================================================================
EditorSession::EditorSession (int numStems, Wrapper wrapper)
    : processorOwner (createProcessor (folder, numStems, wrapper)),
      processor (*processorOwner),
      editorPointer (openEditor (*processorOwner)),
      editor (*editorPointer)
{
}

EditorSession::~EditorSession()
{
    // The editor goes first because it works on the processor. Open menus are then dismissed and
    // pending messages run while the processor still exists, and only then is it destroyed.
    closeEditor();
    theme::popupMenuTestObserver() = nullptr;
    theme::callOutTestObserver() = nullptr;
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    processorOwner.reset();
}

void EditorSession::holdTimer()
{
    // From here on the editor's timer work happens only when tick calls it, so a test decides how
    // many rounds pass.
    editor.stopTimer();
}

void EditorSession::tick (int count)
{
    for (int i = 0; i < count; ++i)
        static_cast<juce::Timer&> (editor).timerCallback();
}

void EditorSession::resize (int width, int height)
{
    editor.setSize (width, height);
}

void EditorSession::closeEditor()
{
    // Makes a second call harmless, which the destructor relies on when a test has already closed
    // the editor. The editor reference must not be used after this.
    if (editorPointer == nullptr)
        return;
    delete editorPointer;
    editorPointer = nullptr;
    pump();
}

void EditorSession::processBlocks (int count)
{
    juce::AudioBuffer<float> buffer (2, stemBlockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        // Cleared for each round because processBlock writes its output into the same buffer. One
        // block is 512 frames, about 10.7 ms, so 94 blocks make roughly a second.
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

juce::File EditorSession::writeStem (const juce::String& name, double hz, int frames) const
{
    // Only writes the file into the session's folder; adding it to the processor is left to the
    // caller.
    auto file = folder.dir.getChildFile (name);
    writeWav (file, *makeSine (2, frames, stemSampleRate, hz), stemSampleRate);
    return file;
}

juce::ComponentPeer& EditorSession::peer() const
{
    // Needs the editor open and on the desktop, since a component without a window has no peer.
    return *editor.getPeer();
}
} // namespace ostrel::test
