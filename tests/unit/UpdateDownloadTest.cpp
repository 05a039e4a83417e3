// Installer downloads from a loopback server: the result, the error text, the progress fields and the files left
// in the Updates folder for every reply of the table. Cancelling and concurrent downloads: the concurrency suite.
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ostrel;
using namespace ostrel::test;

namespace
{
const juce::String couldNotDownload = "Could not download installer from 127.0.0.1 (check connection or firewall).";
const juce::String interrupted = "Download interrupted before completion. Please try again.";
const juce::String checksumFailed = "Installer checksum verification failed. Please retry in a moment.";
const juce::String cannotWrite = "Unable to write temporary update file to disk.";

using Serve = std::function<void (LoopbackHttpServer&, const juce::MemoryBlock&)>;

// Serves the installer with a reply changed by tweak.
Serve serveInstaller (std::function<void (HttpReply&)> tweak)
{
    // The lambda runs long after serveInstaller has returned, so it holds tweak by value; a
    // reference would dangle by then. The reply is built afresh on each call and changed before it
    // is handed to the server.
    return [tweak] (LoopbackHttpServer& s, const juce::MemoryBlock& bytes)
    {
        auto r = HttpReply::bytes (bytes);
        tweak (r);
        s.serve (installerPath, r);
    };
}

// The defaults describe a plain successful download of 200000 bytes with the right digest, so a
// case sets just what differs from that. The name comes first because the cases are started as {
// "Name" } and the other fields then take their defaults.
struct DownloadCase
{
    const char* name;
    size_t size = 200000;
    // Gets the very bytes that are served, so a case can bend the right digest (cut it, pad it,
    // change a character) instead of holding a fixed text.
    std::function<juce::String (const juce::MemoryBlock&)> digest = digestOf;
    // A path on the loopback server. Left empty, the release is seeded with a foreign https
    // address instead.
    juce::String addressPath = installerPath;
    Serve serve = serveInstaller ([] (HttpReply&) {});
    juce::String error = {}; // empty: success
    // Compared on success alone; after an error the test expects false whatever stands here.
    bool verified = true;
    juce::int64 limit = UpdateManager::maxInstallerBytes;
    // Runs after the common checks for successes and failures alike, with the server for request
    // counts and the manager for progress fields.
    std::function<void (const LoopbackHttpServer&, const UpdateManager&)> extraChecks = {};
};

// The list is built while the tests are registered, before a server or a port exists. That is why
// the cases hold functions that receive the server and the bytes later, and not finished replies
// or addresses.
std::vector<DownloadCase> downloadCases()
{
    std::vector<DownloadCase> cases;
    cases.push_back ({ "RightDigestWithLength" });
    {
        DownloadCase c { "RightDigestWithoutLength" };
        c.serve = serveInstaller ([] (HttpReply& r) { r.sendLength = false; });
        // An unknown length is no error: totalBytes stays 0, yet the common checks still expect
        // progress 1.0 at the end.
        c.extraChecks = [] (const auto&, const auto& m) { EXPECT_EQ (m.totalBytes.load(), 0); };
        cases.push_back (c);
    }
    {
        DownloadCase c { "UpperCaseDigest" };
        // Spaces around the digest and the case of its letters must not count: verified keeps its
        // default of true.
        c.digest = [] (const auto& b) { return " " + digestOf (b).toUpperCase() + " "; };
        cases.push_back (c);
    }
    {
        DownloadCase c { "WrongDigest" };
        // The digest of other content is well formed, so it passes the length rule and fails in
        // the comparison.
        c.digest = [] (const auto&) { return digestOf (installerBytes (10, 99)); };
        c.error = checksumFailed;
        cases.push_back (c);
    }
    {
        DownloadCase c { "Digest127Characters" };
        // A SHA-512 digest has 128 hex characters. With 127, or 129 in the next case, the text
        // counts as no digest at all: the download succeeds but is not verified.
        c.digest = [] (const auto& b) { return digestOf (b).dropLastCharacters (1); };
        c.verified = false;
        cases.push_back (c);
    }
    {
        DownloadCase c { "Digest129Characters" };
        c.digest = [] (const auto& b) { return digestOf (b) + "0"; };
        c.verified = false;
        cases.push_back (c);
    }
    {
        DownloadCase c { "NonHexDigest" };
        // Swapping the first character for a z keeps the length at 128. The digest is therefore
        // used and cannot match, unlike the two of wrong length, which are ignored.
        c.digest = [] (const auto& b) { return "z" + digestOf (b).substring (1); };
        c.error = checksumFailed;
        cases.push_back (c);
    }
    {
        // Not an installer address: the built-in installer comes instead, untested by the digest (which would
        // not match it).
        DownloadCase c { "ZipAddress" };
        c.addressPath = "/Setup-1.2.0.zip";
        c.serve = [] (auto& s, const auto& bytes)
        {
            // Both paths serve the same bytes, so the written file cannot tell which one was
            // fetched; the request counts below do.
            s.serve ("/Setup-1.2.0.zip", HttpReply::bytes (bytes));
            s.serve (builtInInstallerPath, HttpReply::bytes (bytes));
        };
        c.digest = [] (const auto&) { return digestOf (installerBytes (10, 99)); };
        c.verified = false;
        c.extraChecks = [] (const auto& s, const auto&)
        {
            EXPECT_EQ (s.requestsFor ("/Setup-1.2.0.zip"), 0);
            EXPECT_EQ (s.requestsFor (builtInInstallerPath), 1);
        };
        cases.push_back (c);
    }
    {
        DownloadCase c { "Only40000Bytes" };
        // Nothing is cut off here and the digest matches the body. The error comes from the size
        // alone: a file this small is not accepted as a complete installer.
        c.size = 40000;
        c.error = interrupted;
        cases.push_back (c);
    }
    {
        DownloadCase c { "FewerBytesThanAnnounced" };
        // The announced length stays 200000 while 150000 bytes are sent, so progress stops at
        // 150000 / 200000 = 0.75.
        c.serve = serveInstaller ([] (HttpReply& r) { r.bodyBytesToSend = 150000; });
        c.error = interrupted;
        c.extraChecks = [] (const auto&, const auto& m)
        {
            EXPECT_EQ (m.totalBytes.load(), 200000); // progress is kept after a failure
            EXPECT_EQ (m.bytesDownloaded.load(), 150000);
            EXPECT_NEAR (m.downloadProgress.load(), 0.75f, 1e-6f);
        };
        cases.push_back (c);
    }
    {
        DownloadCase c { "AnnouncedLengthOverTheCap" };
        c.serve = serveInstaller ([] (HttpReply& r)
        {
            // One byte over is the smallest length to be refused. The body itself has 200000
            // bytes, far below the cap, so the refusal can come from the announcement alone.
            r.announcedLength = UpdateManager::maxInstallerBytes + 1;
            r.stallAfterBytes = 1000; // the stream opens with the first bytes; refused before any is read
        });
        c.error = "Installer download stopped: the file is larger than 512 MB.";
        c.extraChecks = [] (const auto&, const auto& m) { EXPECT_EQ (m.bytesDownloaded.load(), 0); };
        cases.push_back (c);
    }
    {
        DownloadCase c { "BodyPastTheCap" };
        // 1.5 MiB against a limit of 1 MiB. With no length announced, the excess can be noticed
        // only by counting while reading. The error names 1 MB, so its number follows the limit
        // set for this run, not the built-in maximum.
        c.size = 1536 * 1024;
        c.limit = 1024 * 1024;
        c.serve = serveInstaller ([] (HttpReply& r) { r.sendLength = false; });
        c.error = "Installer download stopped: the file is larger than 1 MB.";
        c.extraChecks = [] (const auto&, const auto& m) { EXPECT_LE (m.bytesDownloaded.load(), 1024 * 1024); };
        cases.push_back (c);
    }
    {
        DownloadCase c { "NotFound" };
        // The body is still the full installer with the right digest; the status alone must make
        // the download fail.
        c.serve = serveInstaller ([] (HttpReply& r) { r.status = 404; });
        c.error = couldNotDownload;
        cases.push_back (c);
    }
    {
        DownloadCase c { "RedirectFollowed" };
        c.serve = [] (auto& s, const auto& bytes)
        {
            s.serve (installerPath, HttpReply::redirect ("/mirror/Setup.exe"));
            s.serve ("/mirror/Setup.exe", HttpReply::bytes (bytes));
        };
        cases.push_back (c);
    }
    {
        DownloadCase c { "RedirectOffTheAllowedHosts" };
        c.serve = [] (auto& s, const auto& bytes)
        {
            s.serve (installerPath, HttpReply::redirect ("http://localhost:" + juce::String (s.port()) + "/mirror/Setup.exe"));
            s.serve ("/mirror/Setup.exe", HttpReply::bytes (bytes));
        };
        c.error = couldNotDownload;
        c.extraChecks = [] (const auto& s, const auto&) { EXPECT_EQ (s.requestsFor ("/mirror/Setup.exe"), 0); };
        cases.push_back (c);
    }
    {
        DownloadCase c { "AddressOffTheAllowedHosts" };
        c.addressPath = {}; // set below to a foreign host
        c.error = couldNotDownload;
        // No request at all also shows that the built-in installer does not step in here, as it
        // does for the zip address on an allowed host.
        c.extraChecks = [] (const auto& s, const auto&) { EXPECT_EQ (s.totalRequests(), 0); };
        cases.push_back (c);
    }
    return cases;
}

// GoogleTest finds this overload by argument type and prints the case name in its messages;
// otherwise it would dump the bytes of the struct.
void PrintTo (const DownloadCase& c, std::ostream* os) { *os << c.name; }

class InstallerDownload : public ::testing::TestWithParam<DownloadCase>
{
};
} // namespace

TEST_P (InstallerDownload, ResultProgressAndFilesLeft)
{
    const auto& c = GetParam();
    // Locals are destroyed in reverse order: the download and the manager go first, then the
    // endpoints, the server and the home folder they work with. Keep this order when adding
    // objects.
    const ScopedUpdateHome home;
    LoopbackHttpServer server;
    const ScopedLoopbackEndpoints endpoints (server);
    const auto bytes = installerBytes (c.size);
    c.serve (server, bytes);
    seedRelease (c.addressPath.isEmpty() ? "https://downloads.example.invalid/Setup.exe" : server.url (c.addressPath),
                 c.digest (bytes));

    auto manager = makeQuietManager();
    // Has to be set before start, so that the download runs with the limit of the case from its
    // first byte.
    manager->installerByteLimit = c.limit;
    // Starting and finishing raise the counter by one each. Progress in between must not, or the
    // exact values below would fail.
    const auto counter = manager->changeCounter.load();
    Download d;
    d.start (*manager);
    EXPECT_TRUE (manager->downloading);
    EXPECT_EQ (manager->changeCounter.load(), counter + 1);
    // Must be an ASSERT: the lines below dereference the result, which is there only once the
    // download has finished.
    ASSERT_TRUE (d.finish (*manager));
    EXPECT_EQ (manager->changeCounter.load(), counter + 2);

    const auto& r = *d.result;
    EXPECT_FALSE (r.cancelled);
    EXPECT_EQ (r.error, c.error);
    if (c.error.isEmpty())
    {
        EXPECT_TRUE (r.ok);
        EXPECT_EQ (r.verified, c.verified);
        EXPECT_EQ (r.installerFile, UpdateManager::getUpdatesFolder().getChildFile (installerName));
        juce::MemoryBlock written;
        ASSERT_TRUE (r.installerFile.loadFileAsData (written));
        EXPECT_TRUE (written == bytes);
        // The listing holds the installer and nothing else, so the temporary file must be gone by
        // the time the result is reported.
        EXPECT_EQ (filesInUpdates(), juce::StringArray { installerName });
        EXPECT_EQ (manager->downloadProgress.load(), 1.0f);
        EXPECT_EQ (manager->bytesDownloaded.load(), (juce::int64) c.size);
    }
    else
    {
        EXPECT_FALSE (r.ok);
        EXPECT_FALSE (r.verified);
        EXPECT_EQ (r.installerFile, juce::File());
        EXPECT_EQ (filesInUpdates(), juce::StringArray());
        // Progress may reach 1.0 on success alone. A failure leaves it where it stood, 0.99 at the
        // most, even if the whole body had arrived before the digest failed.
        EXPECT_LE (manager->downloadProgress.load(), 0.99f);
    }
    // Calling an empty std::function throws, and most cases leave this one unset.
    if (c.extraChecks)
        c.extraChecks (server, *manager);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores; that is why the names have no spaces.
INSTANTIATE_TEST_SUITE_P (Replies, InstallerDownload, ::testing::ValuesIn (downloadCases()),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (InstallerDownloadFolder, AnUnwritableUpdatesFolderIsReported)
{
    const ScopedUpdateHome home;
    LoopbackHttpServer server;
    const ScopedLoopbackEndpoints endpoints (server);
    const auto bytes = installerBytes (200000);
    // The server would deliver a good installer with a matching digest, so the disk is left as the
    // one cause of failure.
    server.serve (installerPath, HttpReply::bytes (bytes));
    seedRelease (server.url (installerPath), digestOf (bytes));
    // A file where the folder should be: nothing can be created inside (also for a test run as root).
    ASSERT_TRUE (UpdateManager::getDataFolder().getChildFile ("Updates").replaceWithText ("not a folder"));

    auto manager = makeQuietManager();
    Download d;
    d.start (*manager);
    ASSERT_TRUE (d.finish (*manager));
    EXPECT_FALSE (d.result->ok);
    EXPECT_EQ (d.result->error, cannotWrite);
}

TEST (InstallerDownloadFolder, ALeftoverTemporaryFileIsClaimedAndStartsFromEmpty)
{
    const ScopedUpdateHome home;
    LoopbackHttpServer server;
    const ScopedLoopbackEndpoints endpoints (server);
    const auto bytes = installerBytes (200000);
    server.serve (installerPath, HttpReply::bytes (bytes));
    seedRelease (server.url (installerPath), digestOf (bytes));
    // What an interrupted download left: longer than the new one, so appending or overwriting in place would
    // both show.
    const auto leftover = installerBytes (300000, 3);
    ASSERT_TRUE (UpdateManager::getUpdatesFolder().getChildFile (installerName + ".part")
                     .replaceWithData (leftover.getData(), leftover.getSize()));

    auto manager = makeQuietManager();
    Download d;
    d.start (*manager);
    ASSERT_TRUE (d.finish (*manager));
    ASSERT_TRUE (d.result->ok) << d.result->error;
    EXPECT_TRUE (d.result->verified);
    juce::MemoryBlock written;
    ASSERT_TRUE (d.result->installerFile.loadFileAsData (written));
    // Appending would give 500000 bytes; overwriting in place would give 300000, the last 100000
    // of them old. Comparing size and content rules out both.
    EXPECT_TRUE (written == bytes);
    EXPECT_EQ (filesInUpdates(), juce::StringArray { installerName });
}
