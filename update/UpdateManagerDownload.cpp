/*
 * Downloads an installer, checks it and puts it in the Updates folder under its final name.
 * startInstallerDownload resets the progress values and starts the worker, whose run copies
 * address and digest from the manager, claims the ".part" file, opens the request and hands over
 * to downloadToFile. There the body is written to the ".part" file, measured, hashed when a full
 * digest is known, and only then moved to its final name. Both exits of run go through post, which
 * clears the downloading flag before the result is sent to the message thread.
 */
#include "update/UpdateManager.h"

#include "update/Sha512.h"
#include "update/TemporaryFileClaim.h"

namespace ostrel
{
namespace
{
constexpr int outputBufferBytes = 16384;
constexpr int readChunkBytes = 65536;
constexpr int hashChunkBytes = 65536;
constexpr float progressCapBeforeFinal = 0.99f;

// The address itself must end in the extension: "a.exe?x=1" does not count, and run then uses the
// built-in address.
bool hasInstallerExtension (const juce::String& address)
{
    for (const auto* ext : { ".pkg", ".dmg", ".exe" })
        if (address.endsWithIgnoreCase (ext))
            return true;
    return false;
}

// SHA-512 of a file as it lies on disk, read in pieces; empty when it cannot be read whole or the thread was
// asked to exit.
juce::String sha512HexOfFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    Sha512 hash;
    juce::HeapBlock<char> chunk (hashChunkBytes);
    for (;;)
    {
        // Asked once per chunk, so stopping the worker does not have to wait for a large file to
        // be hashed.
        if (juce::Thread::currentThreadShouldExit())
            return {};
        const int got = in.read (chunk.get(), hashChunkBytes);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        hash.update (chunk.get(), (size_t) got);
    }
    // A read that stops early would give the digest of a part only. It becomes an empty result,
    // which matches no 128-character digest.
    if (in.getPosition() != file.getSize())
        return {};
    const auto digest = hash.finish();
    // Group size 0 puts no spaces between the bytes, so 64 bytes become 128 lower-case digits, the
    // form to which run brings the announced digest.
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}

juce::String tooLargeError (juce::int64 limit)
{
    return "Installer download stopped: the file is larger than " + juce::String (limit / (1024 * 1024)) + " MB.";
}
} // namespace

juce::String UpdateManager::installerFileName (const juce::String& version, int build, const juce::String& address)
{
    const auto extension = address.endsWithIgnoreCase (".exe")   ? ".exe"
                         : address.endsWithIgnoreCase (".dmg") ? ".dmg"
                                                               : ".pkg";
    // The version may come from a manifest. Keeping only digits and dots lets no path separator
    // into the file name: "1.2.0-beta" gives "1.2.0", and "beta" gives "latest".
    auto versionPart = version.retainCharacters ("0123456789.");
    if (versionPart.isEmpty())
        versionPart = "latest";
    const auto buildPart = build >= 1 ? "-b" + juce::String (build) : juce::String();
    return "Ostrel-silt-harbor-Update-v" + versionPart + buildPart + extension;
}

bool UpdateManager::canStartInstaller (const juce::File& installer)
{
   #if JUCE_WINDOWS
    return installer.hasFileExtension (".exe");
   #elif JUCE_MAC
    return installer.hasFileExtension (".dmg;.pkg");
   #else
    juce::ignoreUnused (installer);
    return false;
   #endif
}

void UpdateManager::startInstallerDownload (DownloadCallback callback)
{
    // A running download reports "Download cancelled." to its own callback first.
    stopAndWait (*downloadWorker, downloadWorker->request);
    downloadWorker->setCallback (std::move (callback));
    // Reset while the worker is stopped, since it writes these values itself once it runs.
    bytesDownloaded = 0;
    totalBytes = 0;
    downloadProgress = 0.0f;
    downloading = true;
    ++changeCounter;
    downloadWorker->startThread();
}

void UpdateManager::cancelInstallerDownload()
{
    // Both calls are needed: the flag ends the read loop and the hashing, and the cancel reaches a
    // request that is blocking. The worker reports the cancelled result later.
    downloadWorker->signalThreadShouldExit();
    downloadWorker->request.cancel();
}

//==============================================================================
void UpdateManager::InstallerDownloadWorker::post (const InstallerDownloadResult& result)
{
    owner.downloading = false;
    ++owner.changeCounter;
    postResult (result);
}

void UpdateManager::InstallerDownloadWorker::run()
{
    const auto endpoints = UpdateEndpoints::current();
    juce::String address, digest, version;
    int build = 0;
    {
        // Taken in one go, so a check that stores another release meanwhile cannot mix its values
        // with these.
        const juce::ScopedLock sl (owner.lock);
        address = owner.directInstallerUrl.isNotEmpty() ? owner.directInstallerUrl : owner.downloadUrl;
        digest = owner.directInstallerSha512.trim().toLowerCase();
        version = owner.latestVersion;
        build = owner.latestBuild;
    }
    if (address.isEmpty() || ! hasInstallerExtension (address))
    {
        address = endpoints.builtInInstallerUrl();
        // The announced digest belongs to the announced address. Without it the download can still
        // be ok, but not verified.
        digest.clear();
    }

    const auto folder = getUpdatesFolder();
    const auto installerFile = folder.getChildFile (installerFileName (version, build, address));
    const auto temporaryFile = folder.getChildFile (installerFile.getFileName() + ".part");

    InstallerDownloadResult result;
    // Held until run returns, so writing, moving and the last deletion all happen under the claim.
    // If it is not held, the ".part" file is not ours and is left untouched.
    const TemporaryFileClaim claim (temporaryFile);
    if (! claim.isHeld())
    {
        result.error = "Unable to write temporary update file to disk.";
        post (result);
        return;
    }

    UpdateRequest::Options options;
    options.connectionTimeoutMs = downloadTimeoutMs;
    options.maxRedirects = maxRedirects;
    const auto outcome = request.open (address, endpoints, options);
    const int status = request.getStatusCode();

    // Tested first, so a request that was cut off on purpose is not reported as a connection
    // failure.
    if (outcome == UpdateRequest::Outcome::cancelled || threadShouldExit())
    {
        result.cancelled = true;
        result.error = "Download cancelled.";
    }
    else if (outcome != UpdateRequest::Outcome::opened || status < 200 || status >= 300)
    {
        result.error = "Could not download installer from " + hostOfAddress (endpoints.builtInInstallerUrl())
                     + " (check connection or firewall).";
    }
    else
    {
        result = downloadToFile (installerFile, temporaryFile, digest);
    }
    request.close();
    // Whatever failed, no temporary file stays behind (it is still ours to remove).
    if (! result.ok)
        temporaryFile.deleteFile();
    post (result);
}

UpdateManager::InstallerDownloadResult
    UpdateManager::InstallerDownloadWorker::downloadToFile (const juce::File& installerFile,
                                                            const juce::File& temporaryFile,
                                                            const juce::String& expectedDigest)
{
    InstallerDownloadResult result;
    // Both helpers leave ok false, which makes run delete the ".part" file even where no discard
    // was called.
    const auto fail = [&result] (const juce::String& error)
    {
        result.error = error;
        return result;
    };
    const auto cancelled = [&result]
    {
        result.cancelled = true;
        result.error = "Download cancelled.";
        return result;
    };

    // Announced lengths are believed for progress and completeness only: nothing is reserved from them.
    const juce::int64 limit = owner.installerByteLimit;
    // 0 stands for an unknown length from here on. A length announced above the limit ends the
    // download before a file is opened.
    const juce::int64 total = std::max<juce::int64> (0, request.getTotalLength());
    if (total > limit)
        return fail (tooLargeError (limit));
    if (total > 0)
        owner.totalBytes = total;

    // A leftover of an interrupted download is ours now (the claim holds it) and starts again from empty.
    auto out = std::make_unique<juce::FileOutputStream> (temporaryFile, outputBufferBytes);
    // FileOutputStream opens an existing file at its end, so without the rewind and the cut the
    // new body would follow the old bytes.
    if (! out->openedOk() || ! out->setPosition (0) || out->truncate().failed())
        return fail ("Unable to write temporary update file to disk.");

    const auto discard = [&out, &temporaryFile]
    {
        // The stream is closed first, because Windows does not normally delete a file that is
        // still open.
        out.reset();
        temporaryFile.deleteFile();
    };

    juce::HeapBlock<char> chunk (readChunkBytes);
    juce::int64 sum = 0;
    while (! request.isExhausted())
    {
        if (threadShouldExit())
        {
            discard();
            return cancelled();
        }
        const int got = request.read (chunk.get(), readChunkBytes);
        // End of data and read error both leave the loop here; the tests after it decide whether
        // the body is complete.
        if (got < 1)
            break;
        // Counts the bytes that really arrive, as the announced length may be missing or too low.
        // Testing before the write keeps the file within the limit.
        if (sum + got > limit)
        {
            discard();
            return fail (tooLargeError (limit));
        }
        if (! out->write (chunk.get(), (size_t) got))
        {
            discard();
            return fail ("Disk write error while saving update.");
        }
        sum += got;
        owner.bytesDownloaded = sum;
        // With 50 of 100 MB this gives 0.5, with 100 of 100 MB 0.99, because hashing and moving
        // are still to come.
        if (total > 0)
            owner.downloadProgress = (float) juce::jlimit (0.0, (double) progressCapBeforeFinal, (double) sum / (double) total);
    }

    // An exit request that came during the last read still counts.
    if (threadShouldExit())
    {
        discard();
        return cancelled();
    }

    out->flush();
    // Taken after the flush and before the stream is gone, so a failure to write out the last
    // buffer is noticed.
    const bool written = out->getStatus().wasOk();
    // The transport error matters most when no length was announced, as a body cut short after
    // 65536 bytes passes the other two tests.
    if (sum < minInstallerBytes || (total > 0 && sum < total) || request.hadTransportError())
    {
        discard();
        return fail ("Download interrupted before completion. Please try again.");
    }
    out.reset();
    if (! written || temporaryFile.getSize() != sum)
    {
        temporaryFile.deleteFile();
        return fail ("Disk write error while saving update.");
    }

    // The digest is taken from the file on disk, which is what would be started.
    const bool verify = expectedDigest.length() == 128;
    // Without a 128-character digest the file is not hashed and is kept as unverified. An exit
    // request during hashing also gives a mismatch, hence the question below before a checksum
    // failure is reported.
    if (verify && sha512HexOfFile (temporaryFile) != expectedDigest)
    {
        temporaryFile.deleteFile();
        if (threadShouldExit())
            return cancelled();
        return fail ("Installer checksum verification failed. Please retry in a moment.");
    }

    // An older installer of the same name is removed only now that its replacement is complete; a
    // download that fails earlier leaves it in place.
    installerFile.deleteFile();
    if (! temporaryFile.moveFileTo (installerFile))
    {
        temporaryFile.deleteFile();
        return fail ("Could not finalize downloaded installer file.");
    }

    owner.downloadProgress = 1.0f;
    result.ok = true;
    result.installerFile = installerFile;
    result.verified = verify; // a 128-character digest that matched is a SHA-512
    return result;
}
} // namespace ostrel
