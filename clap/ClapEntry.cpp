// The library's one exported symbol: the CLAP entry, its plug-in factory and the one descriptor.
#include "clap/ClapAbi.h"
#include "clap/ClapMessageThread.h"
#include "clap/ClapPlugin.h"

#include <cstring>
#include <new>

using namespace ostrel::clap;

namespace
{
// Values the build fixes (the product's name, maker, version and reverse-domain id).
const char* const features[] { "instrument", "granular", "ambient", "stereo", nullptr };

const clap_plugin_descriptor descriptor {
    clapVersion,
    OSTREL_CLAP_PLUGIN_ID,
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    "",
    "",
    "",
    JucePlugin_VersionString,
    JucePlugin_Name,
    features,
};

const clap_plugin_factory factory {
    [] (const clap_plugin_factory*) -> std::uint32_t { return 1; },
    [] (const clap_plugin_factory*, std::uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    // Any thread; calls nothing of the host's: the processor and JUCE come up in the plug-in's init.
    [] (const clap_plugin_factory*, const clap_host* host, const char* pluginId) -> const clap_plugin*
    {
        if (host == nullptr || ! clap_version_is_compatible (host->clap_version) || pluginId == nullptr
            || std::strcmp (pluginId, descriptor.id) != 0)
            return nullptr;

        auto* plugin = new (std::nothrow) ClapPlugin (descriptor, *host);
        return plugin != nullptr ? plugin->getClapPlugin() : nullptr;
    },
};
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry clap_entry {
    clapVersion,
    [] (const char*)
    {
        juceLifetime::entryInit();
        return true;
    },
    [] { juceLifetime::entryDeinit(); },
    [] (const char* factoryId) -> const void*
    {
        return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    },
};
