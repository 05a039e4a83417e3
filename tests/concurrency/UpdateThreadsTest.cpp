// The update service's threads meeting: saves from several threads, checks and downloads replaced or cancelled
// while they wait on the network, two managers downloading one release, and managers destroyed mid-way. Run again
// under ThreadSanitizer by the test command.
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ostrel;
using namespace ostrel::test;

TEST (UpdateStateThreads, SavesFromThreadsKeepTheLastChoice)
{
    const ScopedUpdateHome home;
    auto manager = makeQuietManager();
    auto* object = new juce::DynamicObject();
    object->setProperty ("latest_version", "1.2.0");
    const juce::var manifest (object);

    for (int round = 0; round < 30; ++round)
    {
        std::atomic<bool> stop { false };
        std::vector<std::thread> savers;
        for (int t = 0; t < 2; ++t)
            savers.emplace_back ([&]
                                 {
                                     while (! stop)
                                         manager->applyReleaseManifest (manifest);
                                 });
        const bool last = round % 2 == 0;
        for (int flip = 0; flip < 6; ++flip)
            manager->setAutoCheckUpdates (flip % 2 == 0);
        stop = true; // the savers may still be inside a save that read the old choice
        manager->setAutoCheckUpdates (last);
        for (auto& t : savers)
            t.join();

        const auto state = readUpdateState();
        ASSERT_TRUE (state.isObject()) << "round " << round;
        ASSERT_EQ ((bool) state["auto_check_updates"], last) << "round " << round;
        manager->waitForThreadToExit (-1); // the refreshes switched on above fail fast at the closed port
    }
}

TEST (UpdateCheckThreads, ANewCheckReplacesARunningOne)
{
    HeldRelease held;
    auto& server = held.server;

    auto manager = makeQuietManager();
    int firstCalls = 0, secondCalls = 0;
    manager->checkForUpdates ([&] (auto) { ++firstCalls; });
    ASSERT_TRUE (server.waitUntilStalled (10000));

    // The second check cancels the stalled first one at once (no waiting for its time-out).
    const auto start = juce::Time::getMillisecondCounter();
    manager->checkForUpdates ([&] (auto r)
                              {
                                  ++secondCalls;
                                  EXPECT_TRUE (r.ok);
                              });
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2500u);
    server.release();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return secondCalls > 0; }));
    pumpMessagesUntil ([] { return false; }, 50);
    EXPECT_EQ (firstCalls, 0);
    EXPECT_EQ (secondCalls, 1);
    EXPECT_FALSE (manager->checking);
}

TEST (UpdateCheckThreads, DestroyingAManagerDuringAStalledConnectReturnsQuickly)
{
    HeldRelease held;
    auto& server = held.server;

    for (const bool explicitCheck : { false, true })
    {
        SCOPED_TRACE (explicitCheck ? "explicit check" : "background refresh");
        server.rearm();
        int calls = 0;
        auto manager = explicitCheck ? makeQuietManager() : std::make_unique<UpdateManager>();
        if (explicitCheck)
            manager->checkForUpdates ([&] (auto) { ++calls; });
        ASSERT_TRUE (server.waitUntilStalled (10000));

        const auto start = juce::Time::getMillisecondCounter();
        manager.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
        pumpMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (calls, 0);
        UpdateManager::getUpdateStateFile().deleteFile();
    }
}

// A check whose thread has been started but has not reached its work yet when the manager goes: the thread must
// be stopped while the worker is still whole, or it runs a half-destroyed object.
TEST (UpdateCheckThreads, DestroyingAManagerJustAfterACheckStarted)
{
    const ScopedUpdateHome home;
    for (int round = 0; round < 200; ++round)
    {
        auto manager = makeQuietManager();
        manager->checkForUpdates ([] (auto) {});
        manager.reset();
    }
    pumpMessagesUntil ([] { return false; }, 50);
}

TEST (UpdateDownloadThreads, CancelLeavesNoFiles)
{
    // Mid-transfer, and while the read of the last piece waits.
    for (const juce::int64 held : { (juce::int64) 200000, (juce::int64) 400000 - 100 })
    {
        SCOPED_TRACE (held);
        HeldDownload h (held);
        auto manager = makeQuietManager();
        Download d;
        d.start (*manager);
        ASSERT_TRUE (h.server.waitUntilStalled (10000));
        // Every whole piece before the held point has been read, so the next read is the one that waits.
        const auto wholePieces = held / 65536 * 65536;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return manager->bytesDownloaded >= wholePieces; }, 10000));

        // Cancelling returns without waiting for the worker, and the blocked read gives up well before its own
        // timeout (UpdateManager::downloadTimeoutMs). The bounds leave room for a sanitizer on a loaded machine.
        const auto start = juce::Time::getMillisecondCounter();
        manager->cancelInstallerDownload();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
        ASSERT_TRUE (d.finish (*manager, UpdateManager::downloadTimeoutMs * 2 / 3));
        h.server.release();

        EXPECT_TRUE (d.result->cancelled);
        EXPECT_FALSE (d.result->ok);
        EXPECT_EQ (d.result->error, juce::String ("Download cancelled."));
        EXPECT_EQ (filesInUpdates(), juce::StringArray());
    }
}

TEST (UpdateDownloadThreads, ANewDownloadCancelsTheRunningOneFirst)
{
    HeldDownload h (100000);
    auto manager = makeQuietManager();
    Download first, second;
    first.start (*manager);
    ASSERT_TRUE (h.server.waitUntilStalled (10000));

    second.start (*manager);
    h.server.release();
    ASSERT_TRUE (second.finish (*manager));
    ASSERT_EQ (first.calls, 1);
    EXPECT_TRUE (first.result->cancelled);
    EXPECT_EQ (first.result->error, juce::String ("Download cancelled."));
    EXPECT_TRUE (second.result->ok);
    EXPECT_TRUE (second.result->verified);
    EXPECT_EQ (filesInUpdates(), juce::StringArray { installerName });
}

TEST (UpdateDownloadThreads, TwoManagersDoNotShareOneTemporaryFile)
{
    HeldDownload h (100000);
    auto one = makeQuietManager();
    auto two = makeQuietManager();
    Download a, b;
    a.start (*one);
    ASSERT_TRUE (h.server.waitUntilStalled (10000));

    b.start (*two);
    ASSERT_TRUE (b.finish (*two));
    EXPECT_FALSE (b.result->ok);
    EXPECT_FALSE (b.result->cancelled);
    EXPECT_EQ (b.result->error, juce::String ("Unable to write temporary update file to disk."));

    h.server.release();
    ASSERT_TRUE (a.finish (*one));
    EXPECT_TRUE (a.result->ok);
    EXPECT_TRUE (a.result->verified);
    juce::MemoryBlock written;
    ASSERT_TRUE (a.result->installerFile.loadFileAsData (written));
    EXPECT_TRUE (written == h.bytes);
    EXPECT_EQ (filesInUpdates(), juce::StringArray { installerName });
}

TEST (UpdateDownloadThreads, DestroyingAManagerMidDownloadReturnsQuickly)
{
    for (const bool stalledConnect : { true, false })
    {
        SCOPED_TRACE (stalledConnect ? "stalled connect" : "stalled body");
        const ScopedUpdateHome home;
        LoopbackHttpServer server;
        const ScopedLoopbackEndpoints endpoints (server);
        const auto bytes = installerBytes (400000);
        auto r = HttpReply::bytes (bytes);
        r.stallBeforeHeaders = stalledConnect;
        r.stallAfterBytes = stalledConnect ? -1 : 150000;
        server.serve (installerPath, r);
        seedRelease (server.url (installerPath), digestOf (bytes));

        auto manager = makeQuietManager();
        Download d;
        d.start (*manager);
        ASSERT_TRUE (server.waitUntilStalled (10000));
        const auto start = juce::Time::getMillisecondCounter();
        manager.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
        pumpMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (filesInUpdates(), juce::StringArray());
    }
}

TEST (UpdateDownloadThreads, ATemporaryFileAnotherProgramWritesIsLeftAlone)
{
    const ScopedUpdateHome home;
    LoopbackHttpServer server;
    const ScopedLoopbackEndpoints endpoints (server);
    const auto bytes = installerBytes (200000);
    server.serve (installerPath, HttpReply::bytes (bytes));
    seedRelease (server.url (installerPath), digestOf (bytes));

    // Another program holds the temporary file of the same release (locked with util-linux's flock).
    const auto part = UpdateManager::getUpdatesFolder().getChildFile (installerName + ".part");
    ASSERT_TRUE (part.replaceWithText ("theirs"));
    const auto marker = home.home.getChildFile ("held");
    juce::ChildProcess other;
    // One process (the shell becomes the sleep) holds the lock, so ending it releases the lock.
    ASSERT_TRUE (other.start (juce::StringArray { "sh", "-c", "exec 9>>\"$0\" && flock -n 9 && touch \"$1\" && exec sleep 30",
                                                  part.getFullPathName(), marker.getFullPathName() }, 0));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return marker.exists(); }, 10000));

    auto manager = makeQuietManager();
    Download refused;
    refused.start (*manager);
    ASSERT_TRUE (refused.finish (*manager));
    EXPECT_FALSE (refused.result->ok);
    EXPECT_EQ (refused.result->error, juce::String ("Unable to write temporary update file to disk."));
    EXPECT_EQ (part.loadFileAsString(), juce::String ("theirs"));
    EXPECT_EQ (server.totalRequests(), 0);

    // Once that program is gone, the file is ours.
    other.kill();
    other.waitForProcessToFinish (5000);
    Download after;
    after.start (*manager);
    ASSERT_TRUE (after.finish (*manager));
    EXPECT_TRUE (after.result->ok) << after.result->error;
    EXPECT_EQ (filesInUpdates(), juce::StringArray { installerName });
}
