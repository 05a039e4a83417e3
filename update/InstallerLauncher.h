#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ostrel
{
// Starts a downloaded installer. Only the update overlay calls it, and only for a file its download verified
// against the announced SHA-512 on a platform that runs that kind of installer (UpdateManager::canStartInstaller):
// never on Linux. False when nothing started. Message thread.
bool launchInstaller (const juce::File& installer);

// Tests: while one of these lives, launches go to `launcher` instead.
class ScopedInstallerLauncherOverride
{
public:
    using Launcher = std::function<bool (const juce::File& installer)>;
    explicit ScopedInstallerLauncherOverride (Launcher launcher);
    ~ScopedInstallerLauncherOverride();

private:
    Launcher previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedInstallerLauncherOverride)
};
} // namespace ostrel
