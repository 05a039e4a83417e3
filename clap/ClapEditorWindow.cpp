/*
 * Puts a processor's editor inside an opaque holder component, which setParent makes a child of
 * the host's X11 window. Sizes travel both ways: setSize applies the host's size to editor and
 * holder, while an editor that resizes itself is picked up in componentMovedOrResized, which
 * resizes the holder and tells the host. hostIsResizing keeps the first path from echoing into the
 * second.
 */
#include "clap/ClapEditorWindow.h"

#include <algorithm>

namespace ostrel::clap
{
ClapEditorWindow::ClapEditorWindow (juce::AudioProcessor& p, std::function<void (int, int)> onResized)
    : processor (p), onEditorResized (std::move (onResized)), editor (p.createEditorIfNeeded())
{
    if (editor == nullptr)
        return;

    holder = std::make_unique<juce::Component>();
    holder->setOpaque (true);
    holder->setSize (editor->getWidth(), editor->getHeight());
    holder->addAndMakeVisible (*editor);
    editor->addComponentListener (this);
}

ClapEditorWindow::~ClapEditorWindow()
{
    if (editor == nullptr)
        return;

    // The listener goes first, so teardown cannot call back into this object. The holder does not
    // own the editor and must let go of it, and the processor is told while the editor still
    // exists.
    editor->removeComponentListener (this);
    holder->removeFromDesktop();
    holder->removeChildComponent (editor.get());
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    holder.reset();
}

juce::Rectangle<int> ClapEditorWindow::getSize() const
{
    return editor != nullptr ? editor->getLocalBounds() : juce::Rectangle<int>();
}

bool ClapEditorWindow::canResize() const { return editor != nullptr && editor->isResizable(); }

void ClapEditorWindow::adjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr)
        return;

    if (! canResize())
    {
        width = (std::uint32_t) editor->getWidth();
        height = (std::uint32_t) editor->getHeight();
        return;
    }

    if (auto* limits = editor->getConstrainer())
    {
        // Compared as 64-bit values, so a width of 3000000000 comes down to the maximum instead of
        // turning negative as an int.
        width = (std::uint32_t) std::clamp<std::int64_t> (width, limits->getMinimumWidth(), limits->getMaximumWidth());
        height = (std::uint32_t) std::clamp<std::int64_t> (height, limits->getMinimumHeight(), limits->getMaximumHeight());
    }
}

bool ClapEditorWindow::setSize (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;

    auto adjustedWidth = width, adjustedHeight = height;
    adjustSize (adjustedWidth, adjustedHeight);
    // With a maximum width of 1200, a request for 1300 adjusts to 1200, differs, and is refused
    // before anything is resized.
    if (adjustedWidth != width || adjustedHeight != height)
        return false;

    // The editor's setSize calls componentMovedOrResized before it returns; the flag makes that
    // call return early.
    const juce::ScopedValueSetter<bool> fromHost (hostIsResizing, true);
    editor->setSize ((int) width, (int) height);
    holder->setSize ((int) width, (int) height);
    return true;
}

bool ClapEditorWindow::setParent (unsigned long x11Window)
{
    if (holder == nullptr || x11Window == 0)
        return false;

    holder->removeFromDesktop();
    holder->addToDesktop (0, reinterpret_cast<void*> (x11Window));
    return holder->isOnDesktop();
}

void ClapEditorWindow::setVisible (bool shouldBeVisible)
{
    if (holder != nullptr)
        holder->setVisible (shouldBeVisible);
}

void ClapEditorWindow::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized || hostIsResizing || editor == nullptr)
        return;

    // The editor changed its own size (its corner resizer): the window follows and the host is asked to.
    holder->setSize (editor->getWidth(), editor->getHeight());
    if (onEditorResized)
        onEditorResized (editor->getWidth(), editor->getHeight());
}
} // namespace ostrel::clap
