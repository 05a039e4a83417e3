// The release check against a loopback server, in both of its forms: the background refresh a new manager
// starts, and the explicit check whose result is posted to a callback. Every reply of the table is judged by the
// result, the stored release, the state file and the change counter.
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ostrel;
using namespace ostrel::test;

namespace
{
// 64 times two hex digits makes 128, the length of a SHA-512 digest in hex.
const juce::String goodSha (juce::String::repeatedString ("5e", 64));

// okPart brings its own trailing comma and extra its own leading one, so an empty okPart leaves
// the "ok" key out and the JSON stays valid. The notes are padded with blanks on purpose:
// expectStoredRelease wants them trimmed.
juce::String manifest (const juce::String& okPart, const juce::String& version, int build, const juce::String& extra = {})
{
    return "{" + okPart + "\"latest_version\": \"" + version + "\", \"latest_build\": " + juce::String (build)
         + ", \"release_notes\": \" Notes for " + version + " \", \"download_url_win\": \"https://downloads.ostrelaudio.com/Setup-"
         + version + ".exe\", \"sha512_win\": \"" + goodSha + "\"" + extra + "}";
}

juce::String okManifest (const juce::String& version, int build) { return manifest ("\"ok\": true, ", version, build); }

// One reply and what both forms of the check must make of it. The two store flags are separate
// because the forms differ: the explicit check insists on "ok" being true, while the background
// refresh stores a usable manifest without it.
struct CheckCase
{
    const char* name;
    // Registers the replies and runs before a manager exists, since a new manager may send its
    // request straight away.
    std::function<void (LoopbackHttpServer&)> serve;
    bool explicitOk;         // the explicit check reports success
    bool explicitStores;     // ... and stores the release
    bool backgroundStores;   // the background refresh stores it
    juce::String version = {}; // stored release when stored
    int build = 0;
    bool available = false;
    // Runs once the check has ended; left empty when a row needs nothing more.
    std::function<void (const LoopbackHttpServer&)> extraChecks = {};
};

void serveRelease (LoopbackHttpServer& s, const HttpReply& r) { s.serve (releasePath, r); }

// The manifest is valid apart from its 70 KiB of padding, so its size is the only ground for
// refusing it. Without an announced length the excess can only be noticed while the body is being
// read.
HttpReply oversized (bool withLength)
{
    auto r = HttpReply::text (200, manifest ("\"ok\": true, ", "1.2.0", 41, ", \"pad\": \"" + juce::String::repeatedString ("p", 70 * 1024) + "\""));
    r.sendLength = withLength;
    return r;
}

// Makes exactly that many redirects before the manifest. With 5, the release path leads to /hop1,
// the loop links /hop1 to /hop5 in four steps, and /hop5 answers. Odd hops use 301 and even ones
// 307, so both kinds are followed in one chain.
void serveChain (LoopbackHttpServer& s, int hops)
{
    serveRelease (s, HttpReply::redirect ("/hop1"));
    for (int i = 1; i < hops; ++i)
        s.serve ("/hop" + juce::String (i), HttpReply::redirect ("/hop" + juce::String (i + 1), i % 2 == 0 ? 307 : 301));
    s.serve ("/hop" + juce::String (hops), HttpReply::text (200, okManifest ("1.2.0", 41)));
}

std::vector<CheckCase> checkCases()
{
    // The running version is 1.1.0, build 37. Version is compared before build: 1.0.9 with build
    // 99 is stored but is no update, while 1.1.0 with build 38 is one. "ok" has to be a JSON true,
    // so the text "true" fails the explicit check. A good reply without a version counts as a
    // success that stores nothing, and an error status is refused even when its body is a valid
    // manifest.
    return {
        { "Newer", [] (auto& s) { serveRelease (s, HttpReply::text (200, okManifest ("1.2.0", 41))); }, true, true, true, "1.2.0", 41, true },
        { "SameVersionNewerBuild", [] (auto& s) { serveRelease (s, HttpReply::text (200, okManifest ("1.1.0", 38))); }, true, true, true, "1.1.0", 38, true },
        { "Equal", [] (auto& s) { serveRelease (s, HttpReply::text (200, okManifest ("1.1.0", 37))); }, true, true, true, "1.1.0", 37, false },
        { "OlderVersionHigherBuild", [] (auto& s) { serveRelease (s, HttpReply::text (200, okManifest ("1.0.9", 99))); }, true, true, true, "1.0.9", 99, false },
        { "OkFalse", [] (auto& s) { serveRelease (s, HttpReply::text (200, manifest ("\"ok\": false, ", "1.2.0", 41))); }, false, false, true, "1.2.0", 41, true },
        { "OkMissing", [] (auto& s) { serveRelease (s, HttpReply::text (200, manifest ({}, "1.2.0", 41))); }, false, false, true, "1.2.0", 41, true },
        { "OkAsText", [] (auto& s) { serveRelease (s, HttpReply::text (200, manifest ("\"ok\": \"true\", ", "1.2.0", 41))); }, false, false, true, "1.2.0", 41, true },
        { "OkWithoutVersion", [] (auto& s) { serveRelease (s, HttpReply::text (200, "{\"ok\": true, \"latest_build\": 90}")); }, true, false, false },
        { "NotFoundWithJson", [] (auto& s) { serveRelease (s, HttpReply::text (404, okManifest ("1.2.0", 41))); }, false, false, false },
        { "ServerErrorWithJson", [] (auto& s) { serveRelease (s, HttpReply::text (500, okManifest ("1.2.0", 41))); }, false, false, false },
        { "MalformedJson", [] (auto& s) { serveRelease (s, HttpReply::text (200, "{\"ok\": true, \"latest_version\": \"1.2.0\"")); }, false, false, false },
        { "Array", [] (auto& s) { serveRelease (s, HttpReply::text (200, "[" + okManifest ("1.2.0", 41) + "]")); }, false, false, false },
        { "DeeplyNested", [] (auto& s) { serveRelease (s, HttpReply::text (200, juce::String::repeatedString ("[", 65536))); }, false, false, false },
        { "OversizedWithLength", [] (auto& s) { serveRelease (s, oversized (true)); }, false, false, false },
        { "OversizedWithoutLength", [] (auto& s) { serveRelease (s, oversized (false)); }, false, false, false },
        { "ShorterThanAnnounced", [] (auto& s)
          {
              // The announced length covers the whole manifest but only 20 bytes are sent, so the
              // reply ends early and nothing from it may be kept.
              auto r = HttpReply::text (200, okManifest ("1.2.0", 41));
              r.bodyBytesToSend = 20;
              serveRelease (s, r);
          }, false, false, false },
        { "StalledBody", [] (auto& s)
          {
              // Status and headers arrive in order here; it is the read of the body that never
              // finishes.
              auto r = HttpReply::text (200, okManifest ("1.2.0", 41));
              r.stallAfterBytes = 10; // the service's time-out ends it
              serveRelease (s, r);
          }, false, false, false },
        { "RedirectToAnotherPath", [] (auto& s)
          {
              // The query belongs to the key the reply is served under, so the single request
              // counted below shows that it survived the redirect.
              serveRelease (s, HttpReply::redirect ("/moved?product=silt-harbor"));
              s.serve ("/moved?product=silt-harbor", HttpReply::text (200, okManifest ("1.2.0", 41)));
          }, true, true, true, "1.2.0", 41, true,
          [] (const auto& s) { EXPECT_EQ (s.requestsFor ("/moved?product=silt-harbor"), 1); } },
        { "RedirectAbsoluteOnTheSameServer", [] (auto& s)
          {
              // An absolute address is followed too when host and port stay the same.
              serveRelease (s, HttpReply::redirect (s.url ("/moved"), 308));
              s.serve ("/moved", HttpReply::text (200, okManifest ("1.2.0", 41)));
          }, true, true, true, "1.2.0", 41, true },
        { "RedirectToAnotherHost", [] (auto& s)
          {
              // This leads to the same server, but under another name than 127.0.0.1. Hosts are
              // compared by name, and the zero count for /moved shows that the refusal comes
              // before any request is sent.
              serveRelease (s, HttpReply::redirect ("http://localhost:" + juce::String (s.port()) + "/moved"));
              s.serve ("/moved", HttpReply::text (200, okManifest ("1.2.0", 41)));
          }, false, false, false, {}, 0, false,
          [] (const auto& s) { EXPECT_EQ (s.requestsFor ("/moved"), 0); } },
        { "RedirectToHttpOnAnAllowedHost", [] (auto& s)
          { serveRelease (s, HttpReply::redirect ("http://updates.example.invalid/v1/version?product=silt-harbor")); },
          false, false, false },
        { "RedirectToLocalFile", [] (auto& s)
          {
              // A readable manifest on disk: JUCE's stack would open a file address itself.
              const auto local = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("manifest.json");
              // No other row uses 7.0.0, so if the file were read, the stored version would show
              // it.
              local.replaceWithText (okManifest ("7.0.0", 1));
              serveRelease (s, HttpReply::redirect ("file://" + local.getFullPathName()));
          }, false, false, false },
        { "FiveHops", [] (auto& s) { serveChain (s, 5); }, true, true, true, "1.2.0", 41, true },
        { "SixHops", [] (auto& s) { serveChain (s, 6); }, false, false, false, {}, 0, false,
          [] (const auto& s) { EXPECT_EQ (s.requestsFor ("/hop6"), 0); } },
        { "RedirectWithoutLocation", [] (auto& s) { serveRelease (s, HttpReply::text (302, okManifest ("1.2.0", 41))); }, false, false, false },
    };
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of CheckCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo (const CheckCase& c, std::ostream* os) { *os << c.name; }

// The bool selects the form: true for the explicit check, false for the background refresh. The
// class stays empty because the set-up depends on the row and is done in the test body.
class ReleaseCheck : public ::testing::TestWithParam<std::tuple<CheckCase, bool>>
{
};

// Compares the manager's getters with the state file, since a release must reach both. When
// nothing was stored, the manager has to report the running version as the latest, no notes or
// digest, and the web site as the download address.
void expectStoredRelease (const UpdateManager& m, const CheckCase& c, bool stored, const juce::String& site)
{
    if (stored)
    {
        // Has to be built the same way as in manifest().
        const auto url = "https://downloads.ostrelaudio.com/Setup-" + c.version + ".exe";
        EXPECT_EQ (m.getLatestVersion(), c.version);
        EXPECT_EQ (m.getLatestBuild(), c.build);
        EXPECT_EQ (m.updateAvailable.load(), c.available);
        EXPECT_EQ (m.getReleaseNotes(), "Notes for " + c.version);
        EXPECT_EQ (m.getDownloadUrl(), url);
        EXPECT_EQ (m.getInstallerUrl(), url);
        EXPECT_EQ (m.getInstallerSha512(), goodSha);
        const auto state = readUpdateState();
        EXPECT_EQ (state["latest_version"].toString(), c.version);
        EXPECT_EQ ((int) state["latest_build"], c.build);
        EXPECT_EQ (state["download_url"].toString(), url);
    }
    else
    {
        EXPECT_EQ (m.getLatestVersion(), juce::String ("1.1.0"));
        EXPECT_EQ (m.getLatestBuild(), 37);
        EXPECT_FALSE (m.updateAvailable);
        EXPECT_EQ (m.getReleaseNotes(), juce::String());
        EXPECT_EQ (m.getDownloadUrl(), site);
        EXPECT_EQ (m.getInstallerSha512(), juce::String());
        EXPECT_FALSE (readUpdateState().hasProperty ("latest_version")); // an error reply's keys are never stored
    }
}
} // namespace

TEST_P (ReleaseCheck, ResultStoredReleaseStateFileAndCounter)
{
    const auto& [c, explicitCheck] = GetParam();
    // The order matters: home, server, endpoints and replies must all be in place before a manager
    // is made, because its constructor can start a refresh. They also outlive it, being destroyed
    // in reverse order.
    const ScopedUpdateHome home;
    LoopbackHttpServer server;
    const ScopedLoopbackEndpoints endpoints (server, { "updates.example.invalid" });
    c.serve (server);
    // Read after the endpoints are switched, so it is the address the manager sees during the
    // test.
    const auto site = UpdateEndpoints::current().webSite;

    if (explicitCheck)
    {
        // Automatic checks are off in this manager, so the one request counted at the end comes
        // from the explicit check.
        auto manager = makeQuietManager();
        std::optional<UpdateManager::UpdateCheckResult> result;
        int calls = 0;
        manager->checkForUpdates ([&] (UpdateManager::UpdateCheckResult r)
                                  {
                                      ++calls;
                                      result = r;
                                  });
        // Both checks hold before any message is pumped: the start is announced at once, while the
        // result arrives later.
        EXPECT_TRUE (manager->checking);
        EXPECT_EQ (manager->changeCounter.load(), 2);
        // Fatal on purpose, because result is still empty if the callback never came and is
        // dereferenced below.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return calls > 0; }));
        // The condition is never true, so this keeps pumping for a while and gives an unwanted
        // second callback the chance to show up in calls.
        pumpMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (calls, 1);
        EXPECT_FALSE (manager->checking);

        EXPECT_EQ (result->ok, c.explicitOk);
        if (c.explicitOk)
        {
            EXPECT_EQ (result->error, juce::String());
            // A successful result mirrors the manager, even when nothing was stored: for
            // "OkWithoutVersion" both still report 1.1.0, build 37.
            EXPECT_EQ (result->updateAvailable, manager->updateAvailable.load());
            EXPECT_EQ (result->latestVersion, manager->getLatestVersion());
            EXPECT_EQ (result->latestBuild, manager->getLatestBuild());
            EXPECT_EQ (result->releaseNotes, manager->getReleaseNotes());
        }
        else
        {
            // The user sees one text for all failures, be it an error status, bad JSON or a
            // refused redirect.
            EXPECT_EQ (result->error, juce::String ("Could not reach 127.0.0.1. Check your internet or host firewall settings."));
            EXPECT_FALSE (result->updateAvailable);
            EXPECT_EQ (result->latestVersion, juce::String());
        }
        expectStoredRelease (*manager, c, c.explicitStores, site);
        // The counter stood at 1 before the check. Start and end bring it to 3, and storing a
        // release adds the fourth.
        EXPECT_EQ (manager->changeCounter.load(), c.explicitStores ? 4 : 3); // start, store, end
        // A failed check is not tried again. Redirect targets are counted under their own paths.
        EXPECT_EQ (server.requestsFor (releasePath), 1);
        if (c.extraChecks)
            c.extraChecks (server);
    }
    else
    {
        // Nothing else has to be called: the constructor starts the refresh by itself.
        UpdateManager manager;
        ASSERT_TRUE (waitForRefreshToEnd (manager));
        EXPECT_FALSE (manager.checking);
        expectStoredRelease (manager, c, c.backgroundStores, site);
        // Unlike the explicit check, the refresh does not count its start, which leaves the end
        // and, if a release was stored, the store.
        EXPECT_EQ (manager.changeCounter.load(), c.backgroundStores ? 2 : 1);
        // A refresh that stores nothing must not leave a state file behind either.
        EXPECT_EQ (UpdateManager::getUpdateStateFile().existsAsFile(), c.backgroundStores);
        EXPECT_EQ (server.requestsFor (releasePath), 1);
        if (c.extraChecks)
            c.extraChecks (server);
    }
}

// Runs each row in both forms.
INSTANTIATE_TEST_SUITE_P (Replies, ReleaseCheck, ::testing::Combine (::testing::ValuesIn (checkCases()), ::testing::Bool()),
                          [] (const auto& p)
                          {
                              // gtest accepts only letters, digits and underscores in these names
                              // and needs them to be unique, so a new row must have a name of that
                              // kind.
                              return std::string (std::get<0> (p.param).name)
                                   + (std::get<1> (p.param) ? "_Explicit" : "_Background");
                          });

TEST (ReleaseCheckFlow, ManifestAddressesAndDigestFollowTheirRules)
{
    const ScopedUpdateHome home;
    auto manager = makeQuietManager();
    const auto builtIn = UpdateEndpoints::current().builtInInstallerUrl();

    // Without "download_url_win": the built-in installer address in both; without "sha512_win": no digest.
    manager->applyReleaseManifest (juce::JSON::parse ("{\"latest_version\": \"1.2.0\", \"sha512_win\": \"" + goodSha + "\"}"));
    // Applied over a manifest that had a digest: the old one must be dropped, or it would be held
    // against an installer it does not belong to.
    manager->applyReleaseManifest (juce::JSON::parse ("{\"latest_version\": \"1.2.1\"}"));
    EXPECT_EQ (manager->getDownloadUrl(), builtIn);
    EXPECT_EQ (manager->getInstallerUrl(), builtIn);
    EXPECT_EQ (manager->getInstallerSha512(), juce::String());

    // An empty one leaves both as they were.
    manager->applyReleaseManifest (juce::JSON::parse ("{\"latest_version\": \"1.2.2\", \"download_url_win\": \"https://downloads.ostrelaudio.com/a.exe\"}"));
    // A blank address differs from a missing one: it keeps the last address instead of going back
    // to the built-in one. The rest of the manifest still applies, so the version moves on to
    // 1.2.3.
    manager->applyReleaseManifest (juce::JSON::parse ("{\"latest_version\": \"1.2.3\", \"download_url_win\": \"  \"}"));
    EXPECT_EQ (manager->getDownloadUrl(), juce::String ("https://downloads.ostrelaudio.com/a.exe"));
    EXPECT_EQ (manager->getLatestVersion(), juce::String ("1.2.3"));

    // Not an object, or no version: nothing stored, saved or announced.
    const auto counter = manager->changeCounter.load();
    const auto file = UpdateManager::getUpdateStateFile().loadFileAsString();
    // The third text shows that a higher build counts for nothing without a version.
    for (const auto* text : { "[1]", "\"1.3.0\"", "{\"latest_version\": \"  \", \"latest_build\": 99}", "{}" })
        manager->applyReleaseManifest (juce::JSON::parse (text));
    EXPECT_EQ (manager->changeCounter.load(), counter);
    // The whole text is compared, so a change to any key would show.
    EXPECT_EQ (UpdateManager::getUpdateStateFile().loadFileAsString(), file);
    EXPECT_EQ (manager->getLatestVersion(), juce::String ("1.2.3"));
}

TEST (ReleaseCheckFlow, AutomaticChecksSwitchTheBackgroundRefresh)
{
    // Its server holds the reply back until release() is called, which keeps a refresh running for
    // as long as the test needs.
    HeldRelease held;
    auto& server = held.server;

    auto manager = makeQuietManager();
    EXPECT_FALSE (manager->autoCheckUpdates);
    ASSERT_TRUE (waitForRefreshToEnd (*manager));
    EXPECT_EQ (server.totalRequests(), 0);

    // Switching on saves, announces and starts a refresh; starting again while it runs does nothing.
    manager->setAutoCheckUpdates (true);
    EXPECT_EQ (manager->changeCounter.load(), 2);
    EXPECT_TRUE ((bool) readUpdateState()["auto_check_updates"]);
    // Once the reply is being held, the refresh is certainly running, so the calls below meet it
    // halfway and not before its start or after its end.
    ASSERT_TRUE (server.waitUntilStalled (10000));
    manager->startBackgroundRefresh();
    manager->setAutoCheckUpdates (true);

    // Switching off while one runs lets it complete.
    manager->setAutoCheckUpdates (false);
    server.release();
    ASSERT_TRUE (waitForRefreshToEnd (*manager));
    // Neither the second start nor the repeated switching on led to another request.
    EXPECT_EQ (server.totalRequests(), 1);
    // The release is stored although the checks were switched off before the reply arrived.
    EXPECT_EQ (manager->getLatestVersion(), juce::String ("1.2.0"));
    EXPECT_FALSE ((bool) readUpdateState()["auto_check_updates"]);

    // Off: no further refresh.
    manager->startBackgroundRefresh();
    ASSERT_TRUE (waitForRefreshToEnd (*manager));
    EXPECT_EQ (server.totalRequests(), 1);
}
