#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ostrel
{
// The one way the product hands something to the desktop: an https address to the default browser, or an
// existing local file or folder to the file browser. On Linux the desktop's "xdg-open" is started directly with
// the target as its one argument, never through a shell, so nothing in a name or an address is run; elsewhere
// JUCE's launchInDefaultBrowser, revealToUser and startAsProcess serve. Message thread.

// Opens an "https://" address in the browser, or shows an existing folder or file in the file browser (a file as
// its folder on Linux: "opening" it there would run or open it with whatever the desktop picks). False when the
// target is neither or nothing started.
bool openWithDesktop (const juce::String& target);

// Tests: while one of these lives, every target goes to `opener` instead of the desktop (after the same checks).
class ScopedDesktopOpenerOverride
{
public:
    using Opener = std::function<bool (const juce::String& target)>;
    explicit ScopedDesktopOpenerOverride (Opener opener);
    ~ScopedDesktopOpenerOverride();

private:
    Opener previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedDesktopOpenerOverride)
};
} // namespace ostrel
