#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
// The maker's addresses, compiled in. Nothing in a user's environment or files replaces them.
inline constexpr const char* makerWebSiteUrl = "https://ostrelaudio.com";
inline constexpr const char* releaseServiceUrl = "https://api.ostrelaudio.com";
inline constexpr const char* downloadServerUrl = "https://downloads.ostrelaudio.com";
inline constexpr const char* builtInInstallerPath = "/Ostrel-Silt-Harbor-Windows-Setup.exe";

// The addresses the update service uses, and the only hosts its requests, redirects and browser pages may reach.
struct UpdateEndpoints
{
    juce::String releaseService; // base address of the release service
    juce::String webSite;        // root of the maker's web site
    juce::String downloadServer; // base address of the installer download server
    juce::StringArray allowedHosts;

    juce::String builtInInstallerUrl() const { return downloadServer + builtInInstallerPath; }

    // The maker's addresses and hosts.
    static UpdateEndpoints maker();

    // The addresses in use (any thread): the maker's, unless a test pointed the service at a loopback server.
    static UpdateEndpoints current();

    // Tests only, before any update work runs: every address becomes http://127.0.0.1:port, and the allowed
    // hosts are 127.0.0.1 and the extra ones given. Plain http stays refused for every host but 127.0.0.1.
    static void useLoopbackForTesting (int port, const juce::StringArray& extraAllowedHosts = {});
};

// The host of an absolute http(s) address, lower case and without port; empty when the address has none.
juce::String hostOfAddress (const juce::String& address);

// True when the address may be requested or opened: printable ASCII only, "https://" (or "http://" to 127.0.0.1),
// no user-info, and a host that is exactly one of the allowed hosts.
bool isAllowedAddress (const juce::String& address, const UpdateEndpoints& endpoints);

// The absolute address a redirect's "Location" names, seen from the address that answered; empty when it is
// neither absolute nor a path from the root.
juce::String resolveRedirect (const juce::String& from, const juce::String& location);
} // namespace ostrel
