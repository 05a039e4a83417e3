/*
 * Asks the release service for its manifest, compares releases and stores the answer in the
 * manager. The background refresh on the manager's own thread and the explicit check on the check
 * worker both go through getJson and then applyReleaseManifest, which updates the strings under
 * the lock, saves them and moves changeCounter. They differ in what they accept: the explicit
 * check needs a true "ok" in the reply and reports to its callback, while the refresh takes a
 * successful JSON object without it and reports to nobody.
 */
#include "update/UpdateManager.h"

#include "update/JsonLimits.h"

namespace ostrel
{
namespace
{
const juce::String releaseQueryPath = "/v1/version?product=silt-harbor";

bool isSuccessStatus (int status)
{
    return status >= 200 && status < 300;
}

// Integer value of version component i; 0 when the text has fewer components.
int versionComponent (const juce::String& version, int index)
{
    const auto text = version.trim();
    if (text.isEmpty())
        return 0;
    // Steps past index dots: for "1.2.0" and index 1 the dot is at 1, start becomes 2, and "2" is
    // the text up to the next dot.
    int start = 0;
    for (int i = 0; i < index; ++i)
    {
        const int dot = text.indexOfChar (start, '.');
        if (dot < 0)
            return 0;
        start = dot + 1;
    }
    return leadingInt (text.substring (start).upToFirstOccurrenceOf (".", false, false));
}
} // namespace

bool UpdateManager::isVersionLess (const juce::String& a, const juce::String& b)
{
    // Components are compared as numbers, so "1.9.0" is less than "1.10.0", and a missing one
    // counts as 0, so "1.2" equals "1.2.0". A fourth component is not looked at.
    for (int i = 0; i < 3; ++i)
    {
        const int x = versionComponent (a, i), y = versionComponent (b, i);
        if (x != y)
            return x < y;
    }
    return false;
}

bool UpdateManager::isNewerRelease (const juce::String& versionA, int buildA, const juce::String& versionB, int buildB)
{
    if (isVersionLess (versionA, versionB))
        return true;
    // With equal versions the build decides, but only when both are positive: build 40 to 41 is
    // newer, while a 0 on either side is not.
    return ! isVersionLess (versionB, versionA) && buildB > 0 && buildA > 0 && buildA < buildB;
}

bool UpdateManager::isAvailable (const juce::String& version, int build)
{
    return isNewerRelease (installedVersion, installedBuild, version, build);
}

juce::var UpdateManager::getJson (const juce::String& path, int* statusCode, UpdateRequest& request)
{
    if (statusCode != nullptr)
        *statusCode = 0;

    const auto endpoints = UpdateEndpoints::current();
    UpdateRequest::Options options;
    options.extraHeaders = "Accept: application/json\r\n";
    options.connectionTimeoutMs = checkTimeoutMs;
    options.maxRedirects = maxRedirects;

    juce::var reply;
    if (request.open (endpoints.releaseService + path, endpoints, options) == UpdateRequest::Outcome::opened)
    {
        // Recorded before the body is read, so a refused body still shows its status. The body is
        // parsed whatever the status is, so callers must test it.
        if (statusCode != nullptr)
            *statusCode = request.getStatusCode();
        juce::String text;
        if (request.readText (text, maxManifestBytes))
            reply = parseJsonWithDepthLimit (text, maxJsonDepth);
    }
    request.close();
    return reply;
}

void UpdateManager::applyReleaseManifest (const juce::var& manifest)
{
    auto* object = manifest.getDynamicObject();
    if (object == nullptr)
        return;

    const auto latest = jsonText (object->getProperty ("latest_version")).trim();
    const int build = jsonInt (object->getProperty ("latest_build"));
    const auto notes = jsonText (object->getProperty ("release_notes")).trim();
    // An absent key gives the built-in address. A key that is present but yields no text leaves
    // url empty, and the stored addresses then stay as they are.
    const auto url = object->hasProperty ("download_url_win") ? jsonText (object->getProperty ("download_url_win")).trim()
                                                             : UpdateEndpoints::current().builtInInstallerUrl();
    const auto sha = jsonText (object->getProperty ("sha512_win")).trim();
    if (latest.isEmpty())
        return;

    // Compared with the installed release, not the stored one, so a manifest that goes back to an
    // older release clears the flag again.
    const bool available = isAvailable (latest, build);
    {
        const juce::ScopedLock sl (lock);
        latestVersion = latest;
        latestBuild = build;
        releaseNotes = notes;
        if (url.isNotEmpty())
        {
            downloadUrl = url;
            directInstallerUrl = url;
        }
        directInstallerSha512 = sha;
    }
    // The save does I/O and therefore waits until the lock is released. The counter moves last, so
    // whoever sees it move finds the new state.
    updateAvailable = available;
    saveUpdateState();
    ++changeCounter;
}

//==============================================================================
void UpdateManager::startBackgroundRefresh()
{
    if (isThreadRunning())
        return; // the refresh in progress serves
    {
        // Set before the thread starts, because run takes the job out as its first step.
        const juce::ScopedLock sl (lock);
        pendingJob = PendingJob::backgroundRefresh;
    }
    startThread();
}

void UpdateManager::run()
{
    PendingJob job;
    {
        const juce::ScopedLock sl (lock);
        job = std::exchange (pendingJob, PendingJob::none);
    }
    if (job == PendingJob::backgroundRefresh)
        runBackgroundRefresh();
}

void UpdateManager::runBackgroundRefresh()
{
    if (! autoCheckUpdates)
        return;
    // A reply without "ok" still counts here, but only a successful one: an error reply's keys are never stored.
    int status = 0;
    const auto reply = getJson (releaseQueryPath, &status, refreshRequest);
    // The request may have blocked for seconds, so the exit flag is asked again before anything is
    // stored.
    if (! threadShouldExit() && isSuccessStatus (status) && reply.isObject())
        applyReleaseManifest (reply);
}

void UpdateManager::checkForUpdates (CheckCallback callback)
{
    // Blocks until the previous check has ended: the callback may be replaced only on a stopped
    // thread, and startThread does nothing on a running one.
    stopAndWait (*checkWorker, checkWorker->request);
    checkWorker->setCallback (std::move (callback));
    // Set before the start, or a quick worker could clear the flag first and leave it stuck at
    // true.
    checking = true;
    ++changeCounter;
    checkWorker->startThread();
}

//==============================================================================
void UpdateManager::UpdateCheckWorker::run()
{
    int status = 0;
    const auto reply = getJson (releaseQueryPath, &status, request);

    // Stopped for a newer check (which installs its own callback) or for the manager's end: nothing to report.
    if (threadShouldExit())
        return;

    UpdateCheckResult result;
    const auto ok = reply.getProperty ("ok", false);
    // Only a JSON boolean counts as "ok"; the text "true" or the number 1 is refused.
    if (isSuccessStatus (status) && reply.isObject() && ok.isBool() && (bool) ok)
    {
        owner.applyReleaseManifest (reply);
        result.ok = true;
        // Read back from the manager, not from the reply: a manifest without a version stores
        // nothing, and the release known before is then reported.
        result.updateAvailable = owner.updateAvailable;
        result.latestVersion = owner.getLatestVersion();
        result.latestBuild = owner.getLatestBuild();
        result.releaseNotes = owner.getReleaseNotes();
    }
    else
    {
        result.error = "Could not reach " + hostOfAddress (UpdateEndpoints::current().releaseService)
                     + ". Check your internet or host firewall settings.";
    }

    // Cleared before the result is posted, so the callback does not run while this check still
    // counts as running.
    owner.checking = false;
    ++owner.changeCounter;
    postResult (result);
}
} // namespace ostrel
