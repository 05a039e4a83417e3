#include "update/InstallerLauncher.h"

namespace ostrel
{
namespace
{
ScopedInstallerLauncherOverride::Launcher& launcherOverride()
{
    static ScopedInstallerLauncherOverride::Launcher launcher;
    return launcher;
}
} // namespace

bool launchInstaller (const juce::File& installer)
{
    if (auto& launcher = launcherOverride())
        return launcher (installer);
   #if JUCE_WINDOWS || JUCE_MAC
    // There JUCE hands the file to the system's own opener, with no shell in between.
    return installer.existsAsFile() && installer.startAsProcess();
   #else
    // JUCE's startAsProcess would pass the path through /bin/sh here; nothing is ever started on Linux.
    juce::ignoreUnused (installer);
    return false;
   #endif
}

ScopedInstallerLauncherOverride::ScopedInstallerLauncherOverride (Launcher launcher)
    : previous (std::exchange (launcherOverride(), std::move (launcher)))
{
}

ScopedInstallerLauncherOverride::~ScopedInstallerLauncherOverride()
{
    launcherOverride() = std::move (previous);
}
} // namespace ostrel
