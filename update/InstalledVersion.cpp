/*
 * Builds the installed version's label and stops compilation when the build's plug-in version
 * differs from it.
 */
#include "update/InstalledVersion.h"

#include <string_view>

namespace ostrel
{
#ifdef JucePlugin_VersionString
// string_view compares characters, where two plain pointers would compare addresses.
static_assert (std::string_view (JucePlugin_VersionString) == installedVersion,
               "the build's plug-in version and the update service's installed version differ");
#endif

juce::String getInstalledVersionLabel()
{
    return juce::String ("v") + installedVersion + " (Build " + juce::String (installedBuild) + ")";
}
} // namespace ostrel
