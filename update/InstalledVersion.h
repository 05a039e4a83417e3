#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
// The release this program is: the default of the update manager's latest release, the reference of the
// availability rule and the "Installed:" label. The plug-in formats' version comes from the build and must agree.
inline constexpr const char* installedVersion = "1.1.0";
inline constexpr int installedBuild = 37;

// "v1.1.0 (Build 37)"
juce::String getInstalledVersionLabel();
} // namespace ostrel
