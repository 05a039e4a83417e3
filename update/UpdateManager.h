#pragma once

#include "update/InstalledVersion.h"
#include "update/UpdateRequest.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace ostrel
{
// What the product knows about newer releases: the newest release seen (kept in "update_state_v1.json", shared by
// every instance on the machine), the user's choice of automatic checks, and the progress of an installer
// download. One per processor. Its own thread runs the background refresh; two workers run the explicit check
// and the download. The editor polls `changeCounter` and the flags; results reach callers as posted calls.
class UpdateManager : public juce::Thread
{
public:
    struct UpdateCheckResult
    {
        bool ok = false;
        bool updateAvailable = false;
        juce::String latestVersion;
        int latestBuild = 0;
        juce::String releaseNotes;
        juce::String error;
    };

    struct InstallerDownloadResult
    {
        bool ok = false;
        bool cancelled = false;
        juce::File installerFile; // empty unless ok
        juce::String error;
        // ok and the file matched the 128-hex SHA-512 that the manifest announced. Only such a file may be
        // started; an unverified download is kept, and reported, but never run.
        bool verified = false;
    };

    using CheckCallback = std::function<void (UpdateCheckResult)>;
    using DownloadCallback = std::function<void (InstallerDownloadResult)>;

    // Limits for what arrives from outside.
    static constexpr int maxManifestBytes = 64 * 1024;
    static constexpr juce::int64 maxStateFileBytes = 256 * 1024; // above anything a capped manifest can store
    static constexpr int maxJsonDepth = 32;
    static constexpr juce::int64 maxInstallerBytes = juce::int64 (512) * 1024 * 1024;
    static constexpr juce::int64 minInstallerBytes = 65536;
    static constexpr int checkTimeoutMs = 6000;
    static constexpr int downloadTimeoutMs = 12000;
    static constexpr int maxRedirects = 5;

    // Message thread. Loads the state file and starts the background refresh.
    UpdateManager();
    // Message thread. Cancels what runs and waits for all three threads.
    ~UpdateManager() override;

    //==============================================================================
    // State (message thread)
    void reloadState();
    void setAutoCheckUpdates (bool shouldCheck);

    // Any thread: copies taken under the lock.
    juce::String getLatestVersion() const;
    int getLatestBuild() const;
    juce::String getLatestVersionLabel() const; // "v1.2.0 (Build 41)", or "v1.2.0" without a build
    juce::String getReleaseNotes() const;
    juce::String getDownloadUrl() const;
    juce::String getInstallerUrl() const;       // the direct installer address, else the download page
    juce::String getInstallerSha512() const;

    static juce::File getDataFolder();
    static juce::File getUpdateStateFile();
    static juce::File getUpdatesFolder();

    //==============================================================================
    // Release check
    void startBackgroundRefresh();                      // message thread
    void checkForUpdates (CheckCallback callback);       // message thread; the callback runs on it later
    void applyReleaseManifest (const juce::var& manifest); // any thread

    // Blocking GET of the release service's path through request (so another thread can cancel it). The status
    // of the final response goes to statusCode (0 without one); returns the body as JSON, void when there is no
    // body, it is over maxManifestBytes or nests too deep, or it is not JSON. Manager thread and check worker.
    static juce::var getJson (const juce::String& path, int* statusCode, UpdateRequest& request);

    static bool isVersionLess (const juce::String& a, const juce::String& b);
    // Release B is newer than release A.
    static bool isNewerRelease (const juce::String& versionA, int buildA, const juce::String& versionB, int buildB);
    // Newer than the installed release.
    static bool isAvailable (const juce::String& version, int build);

    //==============================================================================
    // Installer download
    void startInstallerDownload (DownloadCallback callback); // message thread; the callback runs on it later
    void cancelInstallerDownload();                           // message thread; returns at once

    static juce::String sha512Hex (const void* data, size_t numBytes);
    static void sha512 (const void* data, size_t numBytes, std::uint8_t* digest64);

    // "Ostrel-silt-harbor-Update-v1.2.0-b41.exe" for version "1.2.0", build 41 and an address ending in ".exe".
    static juce::String installerFileName (const juce::String& version, int build, const juce::String& address);

    // May this platform start an installer of this kind? Windows starts ".exe" installers and macOS ".dmg" and
    // ".pkg" ones; Linux starts none (the service ships Windows installers only).
    static bool canStartInstaller (const juce::File& installer);

private:
    template <typename Result>
    class Worker;
    class UpdateCheckWorker;
    class InstallerDownloadWorker;
    enum class PendingJob
    {
        none,
        backgroundRefresh
    };

    void run() override;
    void runBackgroundRefresh();
    void loadUpdateState();
    void saveUpdateState();
    // Asks thread to exit, cancels its open request, then waits until it has: a cancelled request returns
    // within about a second, and a thread is never killed.
    static void stopAndWait (juce::Thread& thread, UpdateRequest& request);

    mutable juce::CriticalSection lock; // the six strings, latestBuild and pendingJob; never held across I/O
    juce::String latestVersion { installedVersion };
    int latestBuild = installedBuild;
    juce::String releaseNotes;
    juce::String downloadUrl;
    juce::String directInstallerUrl;
    juce::String directInstallerSha512;
    PendingJob pendingJob = PendingJob::none;

    std::unique_ptr<UpdateCheckWorker> checkWorker;
    std::unique_ptr<InstallerDownloadWorker> downloadWorker;

public:
    // Written by the workers, read without the lock by the message thread.
    std::atomic<bool> updateAvailable { false };
    std::atomic<bool> autoCheckUpdates { true };
    std::atomic<bool> checking { false };
    std::atomic<bool> downloading { false };
    std::atomic<float> downloadProgress { 0.0f }; // at most 0.99 until the installer file is final, then 1
    std::atomic<juce::int64> bytesDownloaded { 0 };
    std::atomic<juce::int64> totalBytes { 0 };     // 0 when the server announces no length
    // Moves after every change of the stored release or of autoCheckUpdates, and when a check or download starts
    // or ends (not for progress).
    std::atomic<std::int64_t> changeCounter { 1 };

    // The largest installer accepted (maxInstallerBytes; tests lower it to send a body past it).
    std::atomic<juce::int64> installerByteLimit { maxInstallerBytes };

private:
    // Saves come from three threads; building and writing under one lock keeps the user's last choice on disk.
    juce::CriticalSection saveLock;
    UpdateRequest refreshRequest; // the manager thread's own request

    JUCE_DECLARE_NON_COPYABLE (UpdateManager)
};

//==============================================================================
// What both workers share: a thread restarted for every operation, the callback of the running one, and the
// request that stopping it cancels.
template <typename Result>
class UpdateManager::Worker : public juce::Thread
{
public:
    Worker (const juce::String& name, UpdateManager& ownerToUse) : juce::Thread (name), owner (ownerToUse) {}
    ~Worker() override { stopAndWait (*this, request); }

    // Message thread, while the thread is stopped.
    void setCallback (std::function<void (Result)> newCallback)
    {
        const juce::ScopedLock sl (lock);
        callback = std::move (newCallback);
    }

    // Worker thread: takes the callback out (so an operation reports at most once) and posts a call of it with a
    // copy of result to the message thread.
    void postResult (const Result& result)
    {
        std::function<void (Result)> taken;
        {
            const juce::ScopedLock sl (lock);
            taken = std::exchange (callback, nullptr);
        }
        if (taken != nullptr)
            juce::MessageManager::callAsync ([taken = std::move (taken), result] { taken (result); });
    }

    UpdateManager& owner;
    juce::CriticalSection lock; // guards callback only
    std::function<void (Result)> callback;
    UpdateRequest request;
};

class UpdateManager::UpdateCheckWorker : public Worker<UpdateCheckResult>
{
public:
    explicit UpdateCheckWorker (UpdateManager& ownerToUse) : Worker ("OstrelUpdateCheck", ownerToUse) {}
    void run() override; // check worker thread
};

class UpdateManager::InstallerDownloadWorker : public Worker<InstallerDownloadResult>
{
public:
    explicit InstallerDownloadWorker (UpdateManager& ownerToUse) : Worker ("OstrelUpdateDownloader", ownerToUse) {}
    void run() override; // download worker thread

private:
    InstallerDownloadResult downloadToFile (const juce::File& installerFile, const juce::File& temporaryFile,
                                            const juce::String& expectedDigest);
    void post (const InstallerDownloadResult& result);
};
} // namespace ostrel
