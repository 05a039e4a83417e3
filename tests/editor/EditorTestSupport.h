#pragma once

// The editor test harness: the real editor on a real processor, in a real window under Xvfb, driven through the
// component peer as the window system would drive it.
//
// Opening an editor
//   EditorSession session (3);                  // a plug-in processor with 3 small synthesized stems
//   EditorSession session (2, Wrapper::standalone);  // the same as the standalone program sees it
//   session.processor / session.editor           // the real objects; the editor is on the desktop and focused
// The window has the X input focus and the editor the keyboard focus before the session is handed over
// (unfocused, JUCE closes menus within 10 ms and refuses focus); EditorTestMain.cpp installs the X error
// handler a bare Xvfb needs. The session starts clean (markClean), stem 0 selected, prepared for 48 kHz / 512,
// with no menu open and the popup state cleared. The editor's own 45 Hz timer runs as in the product; call
// session.holdTimer() first and then session.tick (n) to run exactly n timer steps. session.resize (w, h)
// resizes the editor; session.closeEditor() deletes it early (the destructor does it too).
//   session.topBar(), waveform(), stemList(), controlCards()   the editor's panels (found among its children)
//
// Mouse (every point is local to the component passed in; modifiers are keyboard modifiers)
//   click (component, { x, y });                       left click
//   click (component, { x, y }, shift, rightButton);   right click with Shift
//   doubleClick (...), drag (component, from, to, steps, mods), mouseMove (...), mouseDown (...), mouseUp (...)
// Each event first moves the real pointer there (juce::Desktop::setMousePosition: menus and call-outs read the
// live pointer, not the event), sets juce::ModifierKeys::currentModifiers and then goes through
// ComponentPeer::handleMouseEvent, so modal state, focus and hit-testing are the product's own. click() waits out
// JUCE's double-click window when the previous press was at the same spot; doubleClick() does not. Don't pump
// messages between mouseDown and mouseUp while keyboard modifiers matter: the pointer warps queue motion events
// that carry the real (empty) keyboard state.
//
// Keys
//   pressKey (component, juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0))  -> consumed or not
// Goes through ComponentPeer::handleKeyPress of the component's window, so the focused component gets it first.
// A real Command+letter arrives lower case (upper case with Shift).
//
// Messages
//   pump (ms)                 dispatches pending messages (timers, async calls, repaints), then keeps going for
//                             at least ms; modal loops stay off, as in the product
//   pumpUntil (condition, ms) dispatches until the condition holds; false on timeout
//
// Menus and call-outs
//   MenuCapture menus;        records every menu showOstrelPopupMenu shows (id, a copy of the menu, its window)
//   menus.last().menuId, findMenuItem (menus.last().menu, 12)->text   walk a shown menu by item id
//   menus.choose (12)         clicks item 12 of the last menu through the peer (opening submenus on the way;
//                             it first waits out the 250 ms in which JUCE ignores presses on a new menu); the
//                             result arrives through the caller's callback after a pump
//   CallOutCapture callOuts;  records every box launchCallOut shows (box as a SafePointer, anchor, area)
//
// Pixels
//   auto image = snapshot (component);  paints the component and its children into an ARGB image
//   image.getPixelAt (x, y)             measure facts (where, which colour), never compare golden images
#include "editor/PluginEditor.h"
#include "editor/theme/CallOut.h"
#include "editor/theme/PopupMenus.h"
#include "processor/PluginProcessor.h"

#include "TestHelpers.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ostrel::test
{
//==============================================================================
// Messages

// Dispatches every pending message, then keeps dispatching for at least `milliseconds`.
void pump (int milliseconds = 0);
// Dispatches messages until `condition` holds (checked between messages); false after `timeoutMs`.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000);

//==============================================================================
// Mouse and keys through the component peer

inline const juce::ModifierKeys noModifiers {};
inline const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys command { juce::ModifierKeys::commandModifier };
inline const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };

enum class Button
{
    left,
    right
};
inline constexpr Button leftButton = Button::left;
inline constexpr Button rightButton = Button::right;

void mouseMove (juce::Component&, juce::Point<float> local, juce::ModifierKeys keys = {});
void mouseDown (juce::Component&, juce::Point<float> local, juce::ModifierKeys keys = {}, Button = leftButton);
void mouseUp (juce::Component&, juce::Point<float> local, juce::ModifierKeys keys = {}, Button = leftButton);
void click (juce::Component&, juce::Point<float> local, juce::ModifierKeys keys = {}, Button = leftButton);
void doubleClick (juce::Component&, juce::Point<float> local, juce::ModifierKeys keys = {});
// Press at `from`, `steps` drag events along the line, release at `to`.
void drag (juce::Component&, juce::Point<float> from, juce::Point<float> to, int steps = 8,
           juce::ModifierKeys keys = {});

// Delivers a key press to the window of `anyComponentInWindow`; true when a component consumed it.
bool pressKey (juce::Component& anyComponentInWindow, const juce::KeyPress&);

//==============================================================================
// Pixels

// The component and its children painted into an ARGB image of its size (times `scale`).
juce::Image snapshot (juce::Component&, float scale = 1.0f);

//==============================================================================
// Menus

// The item with the id in the menu or its submenus, or null.
const juce::PopupMenu::Item* findMenuItem (const juce::PopupMenu&, int itemId);

// Records the menus showOstrelPopupMenu shows while it exists (one at a time).
class MenuCapture
{
public:
    MenuCapture();
    ~MenuCapture();

    struct Shown : theme::ShownPopupMenu
    {
        juce::uint32 shownAtMs = 0;
    };

    const std::vector<Shown>& all() const noexcept { return shown; }
    bool empty() const noexcept { return shown.empty(); }
    const Shown& last() const;
    // True while the last menu's window is still showing.
    bool lastIsOpen() const;
    // Clicks the item with the id in the last menu through the peer, hovering the submenu items that lead to it
    // first. False when the item is not in the menu or its window could not be found.
    bool choose (int itemId);

private:
    std::vector<Shown> shown;
};

// Records the boxes launchCallOut shows while it exists (one at a time).
class CallOutCapture
{
public:
    CallOutCapture();
    ~CallOutCapture();

    const std::vector<theme::ShownCallOut>& all() const noexcept { return shown; }
    bool empty() const noexcept { return shown.empty(); }
    const theme::ShownCallOut& last() const;

private:
    std::vector<theme::ShownCallOut> shown;
};

//==============================================================================
// The editor session

enum class Wrapper
{
    plugin,
    standalone
};

// A processor with small synthesized stems and its editor, open in a focused window.
class EditorSession
{
public:
    explicit EditorSession (int numStems = 2, Wrapper = Wrapper::plugin);
    ~EditorSession();

    EditorSession (const EditorSession&) = delete;
    EditorSession& operator= (const EditorSession&) = delete;

    // Stops the editor's own timer; tick() then runs its steps one at a time.
    void holdTimer();
    void tick (int count = 1);
    void resize (int width, int height);
    // Deletes the editor now (as a host closing the window does); editor must not be used afterwards.
    void closeEditor();
    // Renders blocks as an audio callback would (message thread, which the tests own anyway).
    void processBlocks (int count);
    // A stem file of the session folder: a short stereo sine.
    juce::File writeStem (const juce::String& name, double hz = 220.0, int frames = 12000) const;

    juce::ComponentPeer& peer() const;

    TopBarComponent& topBar() const { return child<TopBarComponent>(); }
    WaveformCanvas& waveform() const { return child<WaveformCanvas>(); }
    StemListPanel& stemList() const { return child<StemListPanel>(); }
    ControlCardsPanel& controlCards() const { return child<ControlCardsPanel>(); }

    // The editor's first child of the type (throws when there is none).
    template <typename Child>
    Child& child() const
    {
        for (auto* c : editor.getChildren())
            if (auto* found = dynamic_cast<Child*> (c))
                return *found;
        throw std::logic_error ("the editor has no child of that type");
    }

private:
    TempFolder folder;

public:
    std::unique_ptr<OstrelAudioProcessor> processorOwner;
    OstrelAudioProcessor& processor;
    OstrelAudioProcessorEditor* editorPointer = nullptr;
    OstrelAudioProcessorEditor& editor;
};
} // namespace ostrel::test
