// The update state file: what a manager takes from it at start and on reload, what it writes, and that saves
// from several threads keep the user's last choice.
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>

using namespace ostrel;
using namespace ostrel::test;

namespace
{
// The defaults are what a manager reports when it has taken nothing from a file: the installed
// version and build, no update, and automatic checks on. An empty {} in a table row therefore
// means that the whole file was ignored.
struct Expected
{
    juce::String version = "1.1.0";
    int build = 37;
    bool available = false;
    bool autoCheck = true;
    juce::String notes = {};
    juce::String downloadUrl = {};  // empty: the default (the web site root)
    juce::String installerUrl = {}; // empty: same as downloadUrl
    juce::String sha = {};
};

// The web site is asked for at the time of the call, since the endpoints can be switched while the
// tests run.
void expectManager (const UpdateManager& m, const Expected& e)
{
    const auto site = UpdateEndpoints::current().webSite;
    EXPECT_EQ (m.getLatestVersion(), e.version);
    EXPECT_EQ (m.getLatestBuild(), e.build);
    EXPECT_EQ (m.updateAvailable.load(), e.available);
    EXPECT_EQ (m.autoCheckUpdates.load(), e.autoCheck);
    EXPECT_EQ (m.getReleaseNotes(), e.notes);
    const auto download = e.downloadUrl.isEmpty() ? site : e.downloadUrl;
    EXPECT_EQ (m.getDownloadUrl(), download);
    // The fallback has two steps: no installer address means the download address, and if that is
    // empty too, both are the web site.
    EXPECT_EQ (m.getInstallerUrl(), e.installerUrl.isEmpty() ? download : e.installerUrl);
    EXPECT_EQ (m.getInstallerSha512(), e.sha);
    EXPECT_EQ (m.changeCounter.load(), 1); // loading announces nothing
}

// nested (3) gives [[[]]], which is valid JSON, so depth is the one thing that can get it refused.
juce::String nested (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST (UpdateStateFile, WhatAManagerTakesFromTheFile)
{
    struct Case
    {
        const char* name;
        juce::String text; // written as the state file, unless missing
        // Kept apart from an empty text: here no file is written at all, while the row named empty
        // writes one of zero length.
        bool missing;
        Expected expected;
    };
    // 64 times two characters makes 128, the length of a SHA-512 digest in hex.
    const juce::String sha (juce::String::repeatedString ("ab", 64));
    // Valid JSON whose first two keys would show at once if it were read. The 300 KiB of notes
    // alone put it over the 256 KiB limit.
    const juce::String big = "{\"auto_check_updates\": false, \"latest_version\": \"9.0.0\", \"release_notes\": \""
                           + juce::String::repeatedString ("x", 300 * 1024) + "\"}";

    // The version is the key to the release fields: when it is empty or not a text, the build
    // beside it is dropped too, so 90 does not show and 37 stays, while auto_check_updates is
    // still taken. A valid version without a build gives build 0, not 37. Builds outside the int
    // range are clamped, so 1e300 becomes INT_MAX and counts as newer than 37, and -1e300 becomes
    // INT_MIN and does not.
    const std::vector<Case> cases = {
        { "missing", {}, true, {} },
        { "empty", "", false, {} },
        { "open brace", "{", false, {} },
        { "array", "[{\"latest_version\": \"9.0.0\"}]", false, {} },
        { "not json", "auto_check_updates = false", false, {} },
        { "nested 40 deep", "{\"auto_check_updates\": false, \"latest_version\": \"9.0.0\", \"x\": " + nested (40) + "}", false, {} },
        { "65536 brackets", juce::String::repeatedString ("[", 65536), false, {} },
        { "over 256 KiB", big, false, {} },
        { "only auto", "{\"auto_check_updates\": false, \"latest_version\": \"\"}", false, { "1.1.0", 37, false, false } },
        { "version from an object", "{\"auto_check_updates\": false, \"latest_version\": {\"a\": 1}, \"latest_build\": 90}", false,
          { "1.1.0", 37, false, false } },
        { "same version, build 38", "{\"latest_version\": \" 1.1.0 \", \"latest_build\": 38}", false, { "1.1.0", 38, true } },
        { "same version, build 37", "{\"latest_version\": \"1.1.0\", \"latest_build\": 37}", false, { "1.1.0", 37, false } },
        { "huge build", "{\"latest_version\": \"1.1.0\", \"latest_build\": 1e300}", false, { "1.1.0", INT_MAX, true } },
        { "huge negative build", "{\"latest_version\": \"1.1.0\", \"latest_build\": -1e300}", false, { "1.1.0", INT_MIN, false } },
        { "64-bit build", "{\"latest_version\": \"1.1.0\", \"latest_build\": 12345678901234}", false, { "1.1.0", INT_MAX, true } },
        { "build as text", "{\"latest_version\": \"1.1.0\", \"latest_build\": \"41\"}", false, { "1.1.0", 41, true } },
        { "everything",
          "{\"auto_check_updates\": false, \"latest_version\": \"1.3.0\", \"latest_build\": 50, \"release_notes\": \"  Notes \", "
          "\"download_url\": \" https://ostrelaudio.com/dl \", \"direct_installer_url\": \"https://downloads.ostrelaudio.com/S.exe\", "
          "\"direct_installer_sha512\": \" " + sha + " \"}",
          false, { "1.3.0", 50, true, false, "Notes", "https://ostrelaudio.com/dl", "https://downloads.ostrelaudio.com/S.exe", sha } },
        { "empty addresses keep the defaults", "{\"latest_version\": \"1.0.0\", \"download_url\": \"\", \"direct_installer_url\": \"  \"}",
          false, { "1.0.0", 0, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new home for each row, so that the file of one row cannot reach the next.
        const ScopedUpdateHome home;
        if (! c.missing)
        {
            ASSERT_TRUE (UpdateManager::getUpdateStateFile().replaceWithText (c.text));
        }
        const auto before = c.missing ? juce::String() : UpdateManager::getUpdateStateFile().loadFileAsString();

        UpdateManager manager;
        expectManager (manager, c.expected);
        // The manager starts a refresh of its own. It has to end before the file is looked at, or
        // a late write could slip in after the checks.
        ASSERT_TRUE (waitForRefreshToEnd (manager));
        // Loading never rewrites the file, however bad it was.
        EXPECT_EQ (UpdateManager::getUpdateStateFile().existsAsFile(), ! c.missing);
        if (! c.missing)
        {
            // Compared with what was read back before the manager existed, so even a file it had
            // to ignore must be left as it was.
            EXPECT_EQ (UpdateManager::getUpdateStateFile().loadFileAsString(), before);
        }
    }
}

TEST (UpdateStateFile, ReloadReplacesWhatTheFileNamesAndKeepsEmptyAddresses)
{
    const ScopedUpdateHome home;
    const juce::String sha (juce::String::repeatedString ("0f", 64));
    // Build 38 against the installed 37 makes this an available update, so the reload has
    // something to take back.
    writeUpdateState ("{\"auto_check_updates\": false, \"latest_version\": \"1.1.0\", \"latest_build\": 38, "
                      "\"download_url\": \"https://ostrelaudio.com/a\", \"direct_installer_url\": \"https://downloads.ostrelaudio.com/a.exe\", "
                      "\"direct_installer_sha512\": \"" + sha + "\", \"release_notes\": \"old\"}");
    UpdateManager manager;
    EXPECT_TRUE (manager.updateAvailable);

    // Another instance wrote: same version, build 37, no notes, empty addresses and digest.
    writeUpdateState ("{\"auto_check_updates\": true, \"latest_version\": \"1.1.0\", \"latest_build\": 37, "
                      "\"download_url\": \"\", \"direct_installer_url\": \"\", \"direct_installer_sha512\": \"\"}");
    // Build 37 equals the installed one, so the update is withdrawn. The second file has no notes
    // key at all, and the old notes are cleared, not kept.
    manager.reloadState();
    EXPECT_FALSE (manager.updateAvailable);
    EXPECT_TRUE (manager.autoCheckUpdates);
    EXPECT_EQ (manager.getLatestBuild(), 37);
    EXPECT_EQ (manager.getReleaseNotes(), juce::String());
    // An empty address keeps the one in memory, so there is still something to open or download.
    EXPECT_EQ (manager.getDownloadUrl(), juce::String ("https://ostrelaudio.com/a"));
    EXPECT_EQ (manager.getInstallerUrl(), juce::String ("https://downloads.ostrelaudio.com/a.exe"));
    // The digest follows the other rule: an empty one replaces the old, although the address it
    // came with is kept.
    EXPECT_EQ (manager.getInstallerSha512(), juce::String());
    // Still 1 although several values changed: reloading does not announce itself through the
    // counter, so a caller that needs to react must do so on its own.
    EXPECT_EQ (manager.changeCounter.load(), 1);
    ASSERT_TRUE (waitForRefreshToEnd (manager));
}

TEST (UpdateStateFile, AStateFileThatIsAPipeIsIgnored)
{
    const ScopedUpdateHome home;
    const auto file = UpdateManager::getUpdateStateFile();
    // An ASSERT, because without the pipe this would be the missing-file case, which expects the
    // same defaults and would pass without testing anything.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    UpdateManager manager; // returns: reading a pipe with no writer would block forever
    expectManager (manager, {});
    ASSERT_TRUE (waitForRefreshToEnd (manager));
}

TEST (UpdateStateFile, SaveAndLoadRoundTripOnOneLine)
{
    const ScopedUpdateHome home;
    const juce::String sha (juce::String::repeatedString ("c3", 64));
    {
        // The inner block ends this manager's life before the file is read, so what the second
        // manager shows later can come from the file alone.
        auto manager = makeQuietManager();
        // DynamicObject is reference counted: the var built from it further down takes it over, so
        // it is not deleted here.
        auto* manifest = new juce::DynamicObject();
        manifest->setProperty ("latest_version", "1.4.2");
        manifest->setProperty ("latest_build", 58);
        // A line break, quotes and a character outside ASCII, because these are what escaping and
        // encoding could damage on the way to the file and back.
        manifest->setProperty ("release_notes", juce::String::fromUTF8 ("Line one\nLine \"two\" \xe2\x80\x94 done"));
        manifest->setProperty ("download_url_win", "https://downloads.ostrelaudio.com/Setup-1.4.2.exe");
        manifest->setProperty ("sha512_win", sha);
        manager->applyReleaseManifest (juce::var (manifest));
        // Starts at 1; applying the manifest and changing the setting add one each, however many
        // fields the manifest changes.
        EXPECT_EQ (manager->changeCounter.load(), 2);
        manager->setAutoCheckUpdates (false);
        EXPECT_EQ (manager->changeCounter.load(), 3);
    }

    const auto text = UpdateManager::getUpdateStateFile().loadFileAsString();
    // The notes hold a real line break, so this passes only if it was written as an escape.
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << text;
    EXPECT_TRUE (text.startsWith ("{\"auto_check_updates\": false, \"latest_version\": \"1.4.2\", \"latest_build\": 58, "
                                  "\"release_notes\": ")) << text;
    const auto keys = juce::StringArray { "auto_check_updates", "latest_version", "latest_build", "release_notes",
                                          "download_url", "direct_installer_url", "direct_installer_sha512" };
    // Each search begins where the last key was found, so a key out of order comes back as -1.
    // Quotes and colon are part of the search text, so a mere mention of the name in a value does
    // not count. The maximum keeps the position if a key is missing, and the remaining keys are
    // still checked.
    int at = 0;
    for (const auto& key : keys)
    {
        const int found = text.indexOf (at, "\"" + key + "\":");
        EXPECT_GT (found, -1) << key;
        at = std::max (at, found);
    }

    UpdateManager reloaded;
    // The manifest named a single address, and it comes back both as the download and as the
    // installer address. The false is the setting changed after the manifest, so the later save
    // must have kept the release fields as well.
    Expected e { "1.4.2", 58, true, false, juce::String::fromUTF8 ("Line one\nLine \"two\" \xe2\x80\x94 done"),
                 "https://downloads.ostrelaudio.com/Setup-1.4.2.exe", "https://downloads.ostrelaudio.com/Setup-1.4.2.exe", sha };
    expectManager (reloaded, e);
    // The label is built from the stored version and build in the form used for the installed
    // version.
    EXPECT_EQ (reloaded.getLatestVersionLabel(), juce::String ("v1.4.2 (Build 58)"));
}
