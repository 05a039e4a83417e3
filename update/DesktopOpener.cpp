/*
 * Checks a target, then passes it to an installed override or to the desktop. openWithDesktop
 * refuses unacceptable targets first, so an override sees only what the desktop would. The
 * override is one function shared by the whole process, and on Linux and BSD so is the list of
 * started children; neither has a lock.
 */
#include "update/DesktopOpener.h"

namespace ostrel
{
namespace
{
ScopedDesktopOpenerOverride::Opener& openerOverride()
{
    static ScopedDesktopOpenerOverride::Opener opener;
    return opener;
}

bool isWebAddress (const juce::String& target)
{
    if (! target.startsWithIgnoreCase ("https://"))
        return false;
    for (auto p = target.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return false;
    return true;
}

#if JUCE_LINUX || JUCE_BSD
// Started children, kept until they end so none is left as a zombie; finished ones are reaped on the next open.
juce::OwnedArray<juce::ChildProcess>& children()
{
    static juce::OwnedArray<juce::ChildProcess> list;
    return list;
}

bool startXdgOpen (const juce::String& target)
{
    auto& list = children();
    // Counts down because remove shifts later entries; going up would skip the one after each
    // removed child.
    for (int i = list.size(); --i >= 0;)
        if (! list.getUnchecked (i)->isRunning())
            list.remove (i);

    auto child = std::make_unique<juce::ChildProcess>();
    // Stream flags of 0 leave the child's output uncaptured, so no pipe has to be read.
    if (! child->start (juce::StringArray { "xdg-open", target }, 0))
        return false;
    list.add (child.release());
    return true;
}
#endif

bool openOnDesktop (const juce::String& target)
{
   #if JUCE_LINUX || JUCE_BSD
    // A file such as /home/a/setup.bin becomes /home/a before anything is started.
    if (! isWebAddress (target) && ! juce::File (target).isDirectory())
        return startXdgOpen (juce::File (target).getParentDirectory().getFullPathName());
    return startXdgOpen (target);
   #else
    if (isWebAddress (target))
        return juce::URL (target).launchInDefaultBrowser();
    const juce::File file (target);
    if (file.isDirectory())
        return file.startAsProcess();
    // revealToUser returns nothing, so true here means only that it was asked.
    file.revealToUser();
    return true;
   #endif
}
} // namespace

bool openWithDesktop (const juce::String& target)
{
    // An https address, or an absolute path that exists. A leading "-" never reaches the opener as an option.
    const bool acceptable = isWebAddress (target)
                         || (juce::File::isAbsolutePath (target) && ! target.startsWithChar ('-')
                             && juce::File (target).exists());
    if (! acceptable)
        return false;

    if (auto& opener = openerOverride())
        return opener (target);
    return openOnDesktop (target);
}

// Keeps the opener it replaces, so overrides nest; they must end in reverse order of creation, or
// an outer one's opener comes back too early.
ScopedDesktopOpenerOverride::ScopedDesktopOpenerOverride (Opener opener)
    : previous (std::exchange (openerOverride(), std::move (opener)))
{
}

ScopedDesktopOpenerOverride::~ScopedDesktopOpenerOverride()
{
    openerOverride() = std::move (previous);
}
} // namespace ostrel
