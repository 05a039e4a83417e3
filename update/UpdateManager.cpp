/*
 * Keeps the latest known release in memory, mirrors it in a JSON file in the user's data folder,
 * and controls the lifetime of three threads: two workers and the manager itself. Construction
 * loads the file and then starts a background refresh; destruction stops the threads before the
 * members they use go away. The release fields are shared between threads, so the code here reads
 * and writes them under `lock`, while a separate `saveLock` puts saves in sequence.
 */
#include "update/UpdateManager.h"

#include "processor/CreateFolder.h"
#include "processor/RegularFile.h"
#include "update/JsonLimits.h"
#include "update/Sha512.h"

namespace ostrel
{
// The web site is the download address until a stored one replaces it. Loading comes before the
// refresh starts, so stored values can't overwrite what the refresh brings.
UpdateManager::UpdateManager()
    : juce::Thread ("OstrelUpdateRefresh"),
      downloadUrl (UpdateEndpoints::current().webSite),
      checkWorker (std::make_unique<UpdateCheckWorker> (*this)),
      downloadWorker (std::make_unique<InstallerDownloadWorker> (*this))
{
    loadUpdateState();
    startBackgroundRefresh();
}

UpdateManager::~UpdateManager()
{
    // Both workers go before the strings and the lock they read. Their threads are stopped first, while the
    // workers are whole: a thread started a moment ago may not have entered run() yet, and would call it on a
    // half-destroyed worker if only the base class's destructor stopped it.
    stopAndWait (*downloadWorker, downloadWorker->request);
    // Both threads have ended before either worker is destroyed below.
    stopAndWait (*checkWorker, checkWorker->request);
    downloadWorker.reset();
    checkWorker.reset();
    // The manager is a thread too. It is stopped here, while its own members still exist, rather
    // than in the base class's destructor, which runs after they are gone.
    stopAndWait (*this, refreshRequest);
}

// The exit flag is set before the request is cancelled, so a thread that returns from the
// cancelled request already finds it set. The wait of -1 has no time limit: returning earlier
// would let the caller destroy objects the thread still uses.
void UpdateManager::stopAndWait (juce::Thread& thread, UpdateRequest& request)
{
    thread.signalThreadShouldExit();
    request.cancel();
    thread.waitForThreadToExit (-1);
}

//==============================================================================
void UpdateManager::reloadState()
{
    loadUpdateState();
}

// The setting is stored before changeCounter moves. Switching it on also starts a refresh;
// switching it off doesn't stop one already running.
void UpdateManager::setAutoCheckUpdates (bool shouldCheck)
{
    autoCheckUpdates = shouldCheck;
    saveUpdateState();
    ++changeCounter;
    if (shouldCheck)
        startBackgroundRefresh();
}

// The returned copy is made before the lock is released, so the caller's string is unaffected by
// later changes. The other string getters work the same way.
juce::String UpdateManager::getLatestVersion() const
{
    const juce::ScopedLock sl (lock);
    return latestVersion;
}

int UpdateManager::getLatestBuild() const
{
    const juce::ScopedLock sl (lock);
    return latestBuild;
}

juce::String UpdateManager::getLatestVersionLabel() const
{
    const juce::ScopedLock sl (lock);
    // A build of 0 or less is left out: "v1.2.0" instead of "v1.2.0 (Build 40)".
    if (latestBuild > 0)
        return "v" + latestVersion + " (Build " + juce::String (latestBuild) + ")";
    return "v" + latestVersion;
}

juce::String UpdateManager::getReleaseNotes() const
{
    const juce::ScopedLock sl (lock);
    return releaseNotes;
}

juce::String UpdateManager::getDownloadUrl() const
{
    const juce::ScopedLock sl (lock);
    return downloadUrl;
}

juce::String UpdateManager::getInstallerUrl() const
{
    const juce::ScopedLock sl (lock);
    // Without a direct installer address this is the general download address, which can be a web
    // page.
    return directInstallerUrl.isNotEmpty() ? directInstallerUrl : downloadUrl;
}

juce::String UpdateManager::getInstallerSha512() const
{
    const juce::ScopedLock sl (lock);
    return directInstallerSha512;
}

//==============================================================================
juce::File UpdateManager::getDataFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Ostrel")
                            .getChildFile ("Silt Harbor");
    createFolder (folder); // creates "Ostrel" too; a failure shows later as a failed read or write
    return folder;
}

juce::File UpdateManager::getUpdateStateFile()
{
    return getDataFolder().getChildFile ("update_state_v1.json");
}

juce::File UpdateManager::getUpdatesFolder()
{
    const auto folder = getDataFolder().getChildFile ("Updates");
    createFolder (folder);
    return folder;
}

//==============================================================================
void UpdateManager::saveUpdateState()
{
    // Held over both the snapshot and the write, so an older snapshot can't land on top of a newer
    // one. `lock` is taken inside it and only for the copying, so getters don't wait for the disk;
    // code that needs both must keep this order.
    const juce::ScopedLock saving (saveLock);

    auto* object = new juce::DynamicObject();
    // The var takes shared ownership of the object, which is freed with it.
    const juce::var state (object);
    object->setProperty ("auto_check_updates", autoCheckUpdates.load());
    {
        const juce::ScopedLock sl (lock);
        object->setProperty ("latest_version", latestVersion);
        object->setProperty ("latest_build", latestBuild);
        object->setProperty ("release_notes", releaseNotes);
        object->setProperty ("download_url", downloadUrl);
        object->setProperty ("direct_installer_url", directInstallerUrl);
        object->setProperty ("direct_installer_sha512", directInstallerSha512);
    }

    // A failed write is not reported: the state is only a cache of what the service said.
    getUpdateStateFile().replaceWithText (juce::JSON::toString (state, true, 15), false, false, "\r\n");
}

void UpdateManager::loadUpdateState()
{
    // Read at every start: a file that is not a regular one (a pipe would block), too large or nested too deep is
    // ignored like a corrupt one, and left alone.
    const auto file = getUpdateStateFile();
    if (! isRegularFile (file) || file.getSize() > maxStateFileBytes)
        return;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return;
    juce::MemoryBlock bytes;
    // The file may have grown since its size was checked. Asking for one byte more than the limit
    // reveals that without reading the rest.
    if (in.readIntoMemoryBlock (bytes, maxStateFileBytes + 1) > (size_t) maxStateFileBytes)
        return;

    const auto parsed = parseJsonWithDepthLimit (bytes.toString(), maxJsonDepth);
    auto* object = parsed.getDynamicObject();
    // Reached by text that was refused or isn't JSON, and by JSON whose top level is not an
    // object, such as an array.
    if (object == nullptr)
        return;

    // Applied before the version is looked at, so the setting survives in a file that names no
    // release. A missing entry means on.
    autoCheckUpdates = object->hasProperty ("auto_check_updates") ? (bool) object->getProperty ("auto_check_updates")
                                                                  : true;

    const auto version = jsonText (object->getProperty ("latest_version")).trim();
    const int build = jsonInt (object->getProperty ("latest_build"));
    // Without a version the other release fields mean nothing, so the values in memory stay as
    // they are.
    if (version.isEmpty())
        return;

    // Worked out from the local values, so the lock is held only for the assignments.
    const bool available = isAvailable (version, build);
    {
        const juce::ScopedLock sl (lock);
        latestVersion = version;
        latestBuild = build;
        releaseNotes = jsonText (object->getProperty ("release_notes")).trim();
        // An empty address keeps the one already set, so getInstallerUrl still has its fallback.
        // Empty notes or an empty hash do replace the old ones.
        if (const auto url = jsonText (object->getProperty ("download_url")).trim(); url.isNotEmpty())
            downloadUrl = url;
        if (const auto url = jsonText (object->getProperty ("direct_installer_url")).trim(); url.isNotEmpty())
            directInstallerUrl = url;
        directInstallerSha512 = jsonText (object->getProperty ("direct_installer_sha512")).trim();
    }
    updateAvailable = available;
}

//==============================================================================
juce::String UpdateManager::sha512Hex (const void* data, size_t numBytes)
{
    std::uint8_t digest[Sha512::digestBytes];
    sha512 (data, numBytes, digest);
    // A group size of 0 puts no spaces between bytes, so 64 bytes give 128 lower-case hex digits.
    return juce::String::toHexString (digest, (int) Sha512::digestBytes, 0);
}

// The caller's digest64 must have room for Sha512::digestBytes (64) bytes; nothing here can check
// it.
void UpdateManager::sha512 (const void* data, size_t numBytes, std::uint8_t* digest64)
{
    Sha512 hash;
    hash.update (data, numBytes);
    const auto digest = hash.finish();
    std::copy (digest.begin(), digest.end(), digest64);
}
} // namespace ostrel
