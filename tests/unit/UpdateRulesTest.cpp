// The update service's pure rules: version order, installer names, which addresses may be reached, how
// redirects resolve, and how JSON values from outside are read.
#include "update/InstalledVersion.h"
#include "update/JsonLimits.h"
#include "update/UpdateEndpoints.h"
#include "update/UpdateManager.h"

#include <gtest/gtest.h>

#include <limits>

using ostrel::UpdateManager;

// Versions compare number by number over three components, so 1.10.0 is above 1.9.9 although it
// sorts lower as text. A missing component counts as 0 and a fourth is ignored.
TEST (UpdateRules, VersionOrder)
{
    struct Case
    {
        const char* a;
        const char* b;
        // Strictly less: equal versions give false both ways round, as 1.1 and 1.1.0 do.
        bool less;
    };
    // Odd input still gets an order. An empty part counts as 0, so 1..2 is read as 1.0.2 and lies
    // below 1.0.3. A part that starts with a letter is 0 as well, which puts v2.0 below 1.0, while
    // 2beta keeps its 2. A minus sign is honoured, and a number too large for an int must not come
    // out below 1.
    const Case cases[] = {
        { "1.1.0", "1.2", true },       { "1.10.0", "1.9.9", false }, { "1.9.9", "1.10.0", true },
        { "1.1.0", "1.1.0.1", false },  { "1.1.0.9", "1.1.0", false }, { "1.1", "1.1.0", false },
        { "1.1.0", "1.1", false },      { "", "0.0.1", true },          { "0.0.1", "", false },
        { " 1.2.0 ", "1.2.1", true },   { "1..2", "1.0.3", true },      { "1.0.3", "1..2", false },
        { "v2.0", "1.0", true },        { "2beta.1", "2.0", false },    { "-1.0", "0.0", true },
        { "99999999999.0", "1.0", false }, { "1.1.0", "1.1.0", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateManager::isVersionLess (c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST (UpdateRules, ReleaseOrderAndAvailability)
{
    // Release B newer than release A.
    EXPECT_TRUE (UpdateManager::isNewerRelease ("1.1.0", 37, "1.2.0", 1));
    // With equal versions the build decides, 38 over 37. The arguments are the present version and
    // build, then those of the candidate.
    EXPECT_TRUE (UpdateManager::isNewerRelease ("1.1.0", 37, "1.1.0", 38));
    EXPECT_FALSE (UpdateManager::isNewerRelease ("1.1.0", 37, "1.1.0", 37));
    EXPECT_FALSE (UpdateManager::isNewerRelease ("1.1.0", 37, "1.0.9", 99)); // a lower version never is
    EXPECT_FALSE (UpdateManager::isNewerRelease ("1.1.0", 37, "1.1.0", 0));  // no build: only the version counts
    // A build of 0 means unknown on either side, so two equal versions cannot be ranked by build
    // here.
    EXPECT_FALSE (UpdateManager::isNewerRelease ("1.1.0", 0, "1.1.0", 38));
    EXPECT_TRUE (UpdateManager::isNewerRelease ("1.1", 37, "1.1.0.5", 40)); // equal in three components

    // isAvailable applies the same order against the installed version, 1.1.0 build 37, so these
    // expectations move with each release.
    EXPECT_TRUE (UpdateManager::isAvailable ("1.1.0", 38));
    EXPECT_FALSE (UpdateManager::isAvailable ("1.1.0", 37));
    EXPECT_FALSE (UpdateManager::isAvailable ("1.0.9", 99));
    EXPECT_TRUE (UpdateManager::isAvailable ("1.2", 0));
}

TEST (UpdateRules, InstalledVersionLabel)
{
    // The label is spelled out here, so raising the version or build means changing this text
    // along with the tests that expect 1.1.0 and 37.
    EXPECT_EQ (ostrel::getInstalledVersionLabel(), juce::String ("v1.1.0 (Build 37)"));
    // The constant in the code and the version the plug-in is built with are set in two places;
    // this keeps them from drifting apart.
    EXPECT_EQ (juce::String (ostrel::installedVersion), juce::String (JucePlugin_VersionString));
}

TEST (UpdateRules, InstallerFileNames)
{
    struct Case
    {
        const char* version;
        int build;
        const char* address;
        const char* name;
    };
    // Only digits and dots of the version survive, so "v1.3 rc/../2" becomes 1.3..2: without the
    // slash it cannot lead out of the folder. If nothing is left, as with beta, the name says
    // latest. A build of 0 or below is left out. The ending comes from the address in lower case,
    // and an unlisted one such as .zip turns into .pkg.
    const Case cases[] = {
        { "1.2.0", 41, "https://h/x/Setup.EXE", "Ostrel-silt-harbor-Update-v1.2.0-b41.exe" },
        { "beta", 0, "https://h/a.exe", "Ostrel-silt-harbor-Update-vlatest.exe" },
        { "v1.3 rc/../2", 1, "https://h/a.dmg", "Ostrel-silt-harbor-Update-v1.3..2-b1.dmg" },
        { "1.2.0", -4, "https://h/a.pkg", "Ostrel-silt-harbor-Update-v1.2.0.pkg" },
        { "1.2.0", 7, "https://h/a.zip", "Ostrel-silt-harbor-Update-v1.2.0-b7.pkg" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateManager::installerFileName (c.version, c.build, c.address), juce::String (c.name)) << c.version;
}

TEST (UpdateRules, OnlyHttpsToTheMakersHostsIsAllowed)
{
    // Uses the maker's fixed endpoints and not the current ones, which other tests switch to
    // loopback; the result then doesn't depend on test order.
    const auto maker = ostrel::UpdateEndpoints::maker();
    for (const auto* base : { ostrel::makerWebSiteUrl, ostrel::releaseServiceUrl, ostrel::downloadServerUrl })
    {
        EXPECT_TRUE (juce::String (base).startsWith ("https://")) << base;
        EXPECT_TRUE (ostrel::isAllowedAddress (juce::String (base) + "/x", maker)) << base;
    }

    // Taken from the constant, so the table goes on testing the real download host if that address
    // changes.
    const juce::String host = ostrel::hostOfAddress (ostrel::downloadServerUrl);
    struct Case
    {
        juce::String address;
        bool allowed;
    };
    const Case cases[] = {
        { "https://" + host + "/Setup.exe?x=1&y=2", true },
        { "HTTPS://" + host.toUpperCase() + "/Setup.exe", true },
        { "https://" + host + ":443/Setup.exe", true },
        { "https://" + host, true },
        { "http://" + host + "/Setup.exe", false },              // plain http
        { "file:///etc/passwd", false },
        { "ftp://" + host + "/Setup.exe", false },
        { "https://user@" + host + "/Setup.exe", false },         // user-info
        { "https://" + host + "@evil.example/Setup.exe", false },
        { "https://" + host + ".evil.example/Setup.exe", false }, // not exactly the host
        { "https://evil.example/" + host, false },
        { "https://" + host + "./Setup.exe", false },
        { "https://" + host + "%2f/Setup.exe", false },
        { "https://" + host + "/$(id)`id`;id.exe", true },         // only ever an argument, never run
        { "https://" + host + "/a b.exe", false },                // white space
        { "https://" + host + "\\@evil.example/", false },
        { "https://" + host + ":99999/", false },
        { "https://" + host + ":/", false },
        { "https://[::1]/", false },
        { "http://127.0.0.1/x", false },                          // not an allowed host outside tests
        { "//" + host + "/x", false },
        { "", false },
        { "https://" + host + "/" + juce::String::fromUTF8 ("\xc3\xa9"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ostrel::isAllowedAddress (c.address, maker), c.allowed) << c.address;

    // User-info makes the host come back empty instead of as x, so such an address has no host
    // that could match an allowed one.
    EXPECT_EQ (ostrel::hostOfAddress ("https://User@x"), juce::String());
}

TEST (UpdateRules, LoopbackTestingAllowsPlainHttpOnlyTo127001)
{
    ostrel::UpdateEndpoints::useLoopbackForTesting (4321, { "updates.example.invalid" });
    const auto e = ostrel::UpdateEndpoints::current();
    EXPECT_EQ (e.releaseService, juce::String ("http://127.0.0.1:4321"));
    EXPECT_EQ (e.builtInInstallerUrl(), juce::String ("http://127.0.0.1:4321/Ostrel-Silt-Harbor-Windows-Setup.exe"));
    EXPECT_TRUE (ostrel::isAllowedAddress ("http://127.0.0.1:4321/x", e));
    EXPECT_TRUE (ostrel::isAllowedAddress ("https://updates.example.invalid/x", e));
    EXPECT_FALSE (ostrel::isAllowedAddress ("http://updates.example.invalid/x", e));
    // localhost normally leads to the same machine, but the rule looks at the text of the host and
    // doesn't resolve names.
    EXPECT_FALSE (ostrel::isAllowedAddress ("http://localhost:4321/x", e));
    EXPECT_FALSE (ostrel::isAllowedAddress ("https://downloads.ostrelaudio.com/x", e)); // the maker's hosts are off
    // The endpoints are shared by the whole process, so this drops the extra host and port 4321
    // for the tests that follow.
    ostrel::UpdateEndpoints::useLoopbackForTesting (1);
}

TEST (UpdateRules, RedirectTargets)
{
    // The base has a port, a directory and a query so that a part wrongly lost or kept would show
    // in the results.
    const juce::String from = "https://a.example:8443/dir/page?q=1";
    EXPECT_EQ (ostrel::resolveRedirect (from, "https://b.example/x"), juce::String ("https://b.example/x"));
    // Scheme, host and port stay; path and query are replaced, so q=1 is gone. Surrounding spaces
    // are trimmed.
    EXPECT_EQ (ostrel::resolveRedirect (from, " /other?z "), juce::String ("https://a.example:8443/other?z"));
    // Takes over the scheme alone: port 8443 belongs to the old host and must not follow to the
    // new one.
    EXPECT_EQ (ostrel::resolveRedirect (from, "//c.example/y"), juce::String ("https://c.example/y"));
    EXPECT_EQ (ostrel::resolveRedirect (from, "file:///etc/passwd"), juce::String ("file:///etc/passwd")); // refused later
    // Paths relative to the current directory are not resolved. The empty result is no allowed
    // address, so such a redirect ends there.
    EXPECT_EQ (ostrel::resolveRedirect (from, "relative/path"), juce::String());
    EXPECT_EQ (ostrel::resolveRedirect (from, ""), juce::String());
}

TEST (UpdateRules, JsonFromOutside)
{
    // Nesting is refused before JUCE's recursive parser sees it; strings may hold brackets.
    EXPECT_TRUE (ostrel::parseJsonWithDepthLimit (juce::String::repeatedString ("[", 32) + juce::String::repeatedString ("]", 32), 32).isArray());
    // Depth 32 is the last one accepted and 33 the first refused. Both texts are balanced, so
    // depth is the one reason for the difference.
    EXPECT_TRUE (ostrel::parseJsonWithDepthLimit (juce::String::repeatedString ("[", 33) + juce::String::repeatedString ("]", 33), 32).isVoid());
    EXPECT_TRUE (ostrel::parseJsonWithDepthLimit (juce::String::repeatedString ("[", 65536), 32).isVoid());
    // The real depth is 1, within the limit of 2. The escaped quote does not end the string, so
    // the brackets after it must not be counted either.
    EXPECT_TRUE (ostrel::parseJsonWithDepthLimit ("{\"a\": \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\\\"[[\"}", 2).isObject());
    EXPECT_TRUE (ostrel::parseJsonWithDepthLimit ("{", 32).isVoid());

    constexpr int intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    // Values outside the int range are clamped, not wrapped: the low 32 bits of 1 << 40 are all
    // zero, so a plain cast would give 0 instead of intMax. Fractions are cut, 41.9 to 41. Text is
    // read from its leading number, and whatever has no number, NaN and arrays included, gives 0.
    const std::pair<juce::var, int> ints[] = {
        { juce::var (38), 38 },
        { juce::var ((juce::int64) 1 << 40), intMax },
        { juce::var (-1.0e300), intMin },
        { juce::var (1.0e300), intMax },
        { juce::var (std::numeric_limits<double>::quiet_NaN()), 0 },
        { juce::var (41.9), 41 },
        { juce::var ("  42abc"), 42 },
        { juce::var ("99999999999999999999"), intMax },
        { juce::var ("-77"), -77 },
        { juce::var ("x"), 0 },
        { juce::var (true), 1 },
        { juce::var(), 0 },
        { juce::JSON::parse ("[5]"), 0 },
    };
    for (const auto& [value, expected] : ints)
        EXPECT_EQ (ostrel::jsonInt (value), expected) << value.toString();

    EXPECT_EQ (ostrel::jsonText (juce::var ("1.2.0")), juce::String ("1.2.0"));
    EXPECT_EQ (ostrel::jsonText (juce::var (2)), juce::String ("2"));
    // Objects and arrays give an empty text and not a printed form, so a structure in the wrong
    // place looks like a missing value to the caller.
    EXPECT_EQ (ostrel::jsonText (juce::JSON::parse ("{\"a\": 1}")), juce::String());
    EXPECT_EQ (ostrel::jsonText (juce::JSON::parse ("[\"1.2\"]")), juce::String());
}
