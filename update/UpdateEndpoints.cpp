/*
 * Supplies the addresses in use and decides which addresses may be reached. Both hostOfAddress and
 * isAllowedAddress rest on parseAddress, so the allowed list and the addresses tested against it
 * are read by the same rules. resolveRedirect only builds an address; its result still has to pass
 * isAllowedAddress.
 */
#include "update/UpdateEndpoints.h"

#include <mutex>

namespace ostrel
{
namespace
{
constexpr const char* loopbackHost = "127.0.0.1";

// Guards testEndpoints. current() copies the whole struct under it, so a caller's copy stays
// intact when the addresses are replaced.
std::mutex endpointsMutex;
std::unique_ptr<UpdateEndpoints> testEndpoints; // set only by useLoopbackForTesting

// The pieces of an absolute address. Parsed strictly, so that what is checked here is what the HTTP stack and
// the desktop's opener will see: anything unusual makes the address invalid.
struct ParsedAddress
{
    bool valid = false;
    juce::String scheme, host, origin; // origin: scheme://host[:port]
};

// An empty string passes, which is why parseAddress tests for that separately. The backslash is
// refused because some address parsers read it as "/".
bool isPrintableAscii (const juce::String& s)
{
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c <= 0x20 || c >= 0x7f || c == '\\')
            return false;
    }
    return true;
}

ParsedAddress parseAddress (const juce::String& address)
{
    ParsedAddress parsed;
    if (address.isEmpty() || ! isPrintableAscii (address))
        return parsed;

    const int schemeEnd = address.indexOf ("://");
    // Catches a missing "://" (-1) and an empty scheme (0) alike.
    if (schemeEnd <= 0)
        return parsed;
    const auto scheme = address.substring (0, schemeEnd).toLowerCase();
    if (scheme != "https" && scheme != "http")
        return parsed;

    const int authorityStart = schemeEnd + 3;
    int authorityEnd = address.length();
    for (const auto stop : { '/', '?', '#' })
    {
        const int at = address.indexOfChar (authorityStart, stop);
        if (at >= 0)
            authorityEnd = std::min (authorityEnd, at);
    }
    const auto authority = address.substring (authorityStart, authorityEnd).toLowerCase();

    // Host names only (no user-info, no IPv6 literals, no escapes); an optional decimal port.
    const auto host = authority.upToFirstOccurrenceOf (":", false, false);
    if (host.isEmpty() || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-"))
        return parsed;
    if (authority.containsChar (':'))
    {
        const auto port = authority.fromFirstOccurrenceOf (":", false, false);
        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789") || port.getIntValue() > 65535)
            return parsed;
    }

    parsed.valid = true;
    parsed.scheme = scheme;
    parsed.host = host;
    // Built from the authority, so a port stays in origin though host has none.
    parsed.origin = scheme + "://" + authority;
    return parsed;
}
} // namespace

UpdateEndpoints UpdateEndpoints::maker()
{
    UpdateEndpoints e;
    e.releaseService = releaseServiceUrl;
    e.webSite = makerWebSiteUrl;
    e.downloadServer = downloadServerUrl;
    // Hosts are derived from the addresses themselves, so changing an address constant updates the
    // allowed list with it.
    for (const auto* address : { releaseServiceUrl, makerWebSiteUrl, downloadServerUrl })
        e.allowedHosts.addIfNotAlreadyThere (hostOfAddress (address));
    return e;
}

UpdateEndpoints UpdateEndpoints::current()
{
    const std::lock_guard<std::mutex> guard (endpointsMutex);
    return testEndpoints != nullptr ? *testEndpoints : maker();
}

void UpdateEndpoints::useLoopbackForTesting (int port, const juce::StringArray& extraAllowedHosts)
{
    auto e = std::make_unique<UpdateEndpoints>();
    const auto base = juce::String ("http://") + loopbackHost + ":" + juce::String (port);
    e->releaseService = base;
    e->webSite = base;
    e->downloadServer = base;
    e->allowedHosts.add (loopbackHost);
    for (const auto& host : extraAllowedHosts)
        e->allowedHosts.addIfNotAlreadyThere (host.toLowerCase());

    // The new set is filled before the lock is taken, so current() sees either the old one or the
    // complete new one.
    const std::lock_guard<std::mutex> guard (endpointsMutex);
    testEndpoints = std::move (e);
}

juce::String hostOfAddress (const juce::String& address)
{
    return parseAddress (address).host;
}

bool isAllowedAddress (const juce::String& address, const UpdateEndpoints& endpoints)
{
    // The whole host must match: allowing "a.b" doesn't allow "x.a.b".
    const auto parsed = parseAddress (address);
    if (! parsed.valid || ! endpoints.allowedHosts.contains (parsed.host, true))
        return false;
    // An http address is refused even when its host is on the list, unless that host is the
    // loopback one.
    return parsed.scheme == "https" || parsed.host == loopbackHost;
}

juce::String resolveRedirect (const juce::String& from, const juce::String& location)
{
    const auto target = location.trim();
    if (target.contains ("://"))
        return target;
    const auto base = parseAddress (from);
    if (! base.valid)
        return {};
    // A location starting with "//" names a new host and takes only the scheme from the old
    // address. This must precede the test for a single "/", which would match too and append it to
    // the old origin.
    if (target.startsWith ("//"))
        return base.scheme + ":" + target;
    if (target.startsWithChar ('/'))
        return base.origin + target;
    return {};
}
} // namespace ostrel
