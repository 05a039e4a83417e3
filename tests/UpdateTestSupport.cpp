/*
 * Gives update tests a canned HTTP server, a private home folder and helpers that drive the update
 * manager. A test registers replies by path, writes a state file naming the server's address, and
 * starts a check or download. One thread accepts connections and hands each to its own thread,
 * which reads the request head, looks up the reply and sends it, pausing where the reply says so.
 * A mutex guards the reply table and counters; two events and a stop flag steer held answers.
 * Download results arrive as posted calls, so the test thread must pump messages to see them.
 */
#include "UpdateTestSupport.h"

#include "NoNetwork.h"
#include "TestHelpers.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace juce
{
// JUCE's own step of its message loop (juce_events); the tests run on the message thread and deliver posted
// calls with it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ostrel::test
{
namespace
{
// An unlisted status still gets a phrase: 503 is sent as "HTTP/1.1 503 Status".
juce::String reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

bool sendAll (juce::StreamingSocket& socket, const void* data, size_t size)
{
    // JUCE leaves an accepted socket non-blocking once it has been waited on: a full send buffer means wait.
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        // The cap keeps the size within an int, and a partial write just moves the start on.
        // 150,000 bytes go out as 65,536, 65,536 and 18,928 if each write takes all it is offered.
        const int sent = socket.write (bytes, (int) std::min<size_t> (size, 65536));
        if (sent <= 0)
        {
            // A wait that times out returns 0 and leads to another try; only a socket error gives
            // up. errno must be read before any other call can change it.
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && socket.waitUntilReady (false, 1000) >= 0)
                continue;
            return false;
        }
        bytes += sent;
        size -= (size_t) sent;
    }
    return true;
}
} // namespace

HttpReply HttpReply::text (int status, const juce::String& body)
{
    HttpReply r;
    r.status = status;
    r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    r.headers.set ("Content-Type", "application/json");
    return r;
}

HttpReply HttpReply::bytes (const juce::MemoryBlock& body)
{
    HttpReply r;
    r.body = body;
    r.headers.set ("Content-Type", "application/octet-stream");
    return r;
}

HttpReply HttpReply::redirect (const juce::String& location, int status)
{
    HttpReply r;
    r.status = status;
    r.headers.set ("Location", location);
    return r;
}

//==============================================================================
LoopbackHttpServer::LoopbackHttpServer()
{
    std::signal (SIGPIPE, SIG_IGN); // a client that hangs up must not end the test process
    // The system picks a free port, so test processes running side by side do not collide.
    if (! listener.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("loopback listener");
    // Started last, because the loop needs a bound listener.
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Set before the signal, so a held answer woken by it sees the flag and returns without
    // sending the rest.
    stopping = true;
    released.signal();
    acceptor.join();
    for (auto& t : handlers)
        t.join();
    // The accept loop waits on this socket, so it is closed only after that thread has ended.
    listener.close();
}

juce::String LoopbackHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port()) + path;
}

void LoopbackHttpServer::serve (const juce::String& path, const HttpReply& reply)
{
    const std::lock_guard<std::mutex> guard (mutex);
    // Replaces an earlier reply for the path; an answer already under way keeps the copy it took.
    replies[path] = reply;
}

int LoopbackHttpServer::requestsFor (const juce::String& path) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    const auto it = counts.find (path);
    // Requests that got the 404 are counted as well.
    return it == counts.end() ? 0 : it->second;
}

int LoopbackHttpServer::totalRequests() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return total;
}

void LoopbackHttpServer::release() { released.signal(); }
void LoopbackHttpServer::rearm() { released.reset(); }
// This event resets itself: one successful wait uses up the signal, and two answers stalling
// before the wait count as one.
bool LoopbackHttpServer::waitUntilStalled (int timeoutMs) { return stalled.wait (timeoutMs); }

void LoopbackHttpServer::acceptLoop()
{
    while (! stopping)
    {
        // The short timeout bounds how long the destructor waits for the loop to notice the stop
        // flag.
        if (listener.waitUntilReady (true, 20) <= 0)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection == nullptr)
            continue;
        // Only this thread adds handlers, and the destructor joins them after this loop has ended.
        handlers.emplace_back ([this, c = connection.release()]() mutable
                               { answer (std::unique_ptr<juce::StreamingSocket> (c)); });
    }
}

// Runs on a handler thread. An early return destroys the socket, which closes the connection, so
// the client sees an answer cut short.
void LoopbackHttpServer::answer (std::unique_ptr<juce::StreamingSocket> connection)
{
    // The request head, up to its empty line.
    juce::MemoryBlock head;
    char buffer[4096];
    // Searches everything read so far, because the empty line may be split between two reads.
    while (! stopping && ! head.toString().contains ("\r\n\r\n"))
    {
        const int ready = connection->waitUntilReady (true, 20);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        // Non-blocking: takes what has arrived instead of waiting for a full buffer.
        const int got = connection->read (buffer, (int) sizeof (buffer), false);
        if (got <= 0)
            return;
        head.append (buffer, (size_t) got);
    }
    const auto requestLine = head.toString().upToFirstOccurrenceOf ("\r\n", false, false);
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1", so a reply must be registered with its query.
    const auto path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

    HttpReply reply = HttpReply::text (404, "{\"error\": \"no route\"}");
    {
        // The reply is copied under the lock and sent without it, so a held answer does not block
        // serve() or the counters. Counting comes before any stall, so a test can see the request
        // while it is held.
        const std::lock_guard<std::mutex> guard (mutex);
        ++counts[path];
        ++total;
        if (const auto it = replies.find (path); it != replies.end())
            reply = it->second;
    }

    const auto waitForRelease = [this]
    {
        stalled.signal();
        // Waits in short steps so that the stop flag is noticed even if rearm() cleared the
        // signal.
        while (! stopping && ! released.wait (20))
        {
        }
    };

    if (reply.stallBeforeHeaders)
        waitForRelease();
    if (stopping)
        return;

    // A "Server" line first, as real servers send: JUCE 7's curl reader loses the first header line.
    juce::String headLines = "HTTP/1.1 " + juce::String (reply.status) + " " + reasonFor (reply.status) + "\r\n"
                           + "Server: ostrel-loopback-test\r\n";
    for (const auto& key : reply.headers.getAllKeys())
        headLines << key << ": " << reply.headers[key] << "\r\n";
    // The announced length may differ from what is sent: 5000 announced for a 1000-byte body looks
    // like a broken transfer. Without this line the client reads until the connection closes.
    if (reply.sendLength)
        headLines << "Content-Length: "
                  << juce::String (reply.announcedLength >= 0 ? reply.announcedLength : (juce::int64) reply.body.getSize())
                  << "\r\n";
    headLines << "Connection: close\r\n\r\n";
    if (! sendAll (*connection, headLines.toRawUTF8(), headLines.getNumBytesAsUTF8()))
        return;

    // Limits the bytes sent, not the length announced: 100,000 of a 400,000-byte body still goes
    // out under "Content-Length: 400000".
    const auto toSend = reply.bodyBytesToSend >= 0 ? std::min<juce::int64> (reply.bodyBytesToSend, (juce::int64) reply.body.getSize())
                                                   : (juce::int64) reply.body.getSize();
    const auto* data = static_cast<const char*> (reply.body.getData());
    juce::int64 sent = 0;
    if (reply.stallAfterBytes >= 0)
    {
        // A stall point past the end holds the answer after its last byte; 0 holds it after the
        // headers.
        const auto first = std::min (reply.stallAfterBytes, toSend);
        if (! sendAll (*connection, data, (size_t) first))
            return;
        sent = first;
        waitForRelease();
        if (stopping)
            return;
    }
    sendAll (*connection, data + sent, (size_t) (toSend - sent));
    connection->close();
}

//==============================================================================
ScopedUpdateHome::ScopedUpdateHome()
    : home (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("ostrel-update-test-" + juce::Uuid().toString())),
      previousHome (std::getenv ("HOME"))
{
    // Throws before HOME is changed, so a failure leaves the old home in force.
    requireFolder (home);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

ScopedUpdateHome::~ScopedUpdateHome()
{
    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

ScopedLoopbackEndpoints::ScopedLoopbackEndpoints (const LoopbackHttpServer& server, const juce::StringArray& extraHosts)
{
    UpdateEndpoints::useLoopbackForTesting (server.port(), extraHosts);
}

ScopedLoopbackEndpoints::~ScopedLoopbackEndpoints()
{
    // The closed port, not the real addresses, so that later tests in this process stay offline.
    UpdateEndpoints::useLoopbackForTesting (closedLoopbackPort);
}

void writeUpdateState (const juce::String& json)
{
    UpdateManager::getUpdateStateFile().replaceWithText (json);
}

juce::var readUpdateState()
{
    const auto file = UpdateManager::getUpdateStateFile();
    return file.existsAsFile() ? juce::JSON::parse (file.loadFileAsString()) : juce::var();
}

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        // Empties the queue before asking done(), so the condition sees the effect of the calls
        // just delivered. It is also asked before the deadline, so a result arriving in the last
        // round counts.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (done())
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
}

std::unique_ptr<UpdateManager> makeQuietManager()
{
    // A state file the test wrote earlier is kept, so that file must switch automatic checks off
    // itself.
    if (! UpdateManager::getUpdateStateFile().existsAsFile())
        writeUpdateState ("{\"auto_check_updates\": false}");
    return std::make_unique<UpdateManager>();
}

bool waitForRefreshToEnd (UpdateManager& manager, int timeoutMs)
{
    return manager.waitForThreadToExit (timeoutMs);
}

HeldRelease::HeldRelease()
{
    auto reply = HttpReply::text (200, "{\"ok\": true, \"latest_version\": \"1.2.0\", \"latest_build\": 41}");
    // Set before serve(), which stores a copy.
    reply.stallBeforeHeaders = true;
    server.serve (releasePath, reply);
}

//==============================================================================
juce::MemoryBlock installerBytes (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    // A fixed seed gives the same bytes, and so the same digest, on each call.
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = (juce::uint8) random.nextInt (256);
    return block;
}

juce::String digestOf (const juce::MemoryBlock& bytes)
{
    return UpdateManager::sha512Hex (bytes.getData(), bytes.getSize());
}

void seedRelease (const juce::String& address, const juce::String& digest)
{
    // The values are pasted in unescaped, so they must not contain quotes or backslashes. The
    // digest is separate from the served bytes, so a test can seed one that does not match.
    writeUpdateState ("{\"auto_check_updates\": false, \"latest_version\": \"1.2.0\", \"latest_build\": 41, "
                      "\"download_url\": \"https://ostrelaudio.com/download\", \"direct_installer_url\": \"" + address
                      + "\", \"direct_installer_sha512\": \"" + digest + "\"}");
}

juce::StringArray filesInUpdates()
{
    juce::StringArray names;
    for (const auto& f : UpdateManager::getUpdatesFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (true);
    return names;
}

void Download::start (UpdateManager& manager)
{
    // The callback keeps a pointer to this object, which must outlive the download. The count is
    // not reset, so use a new object for each download.
    manager.startInstallerDownload ([this] (UpdateManager::InstallerDownloadResult r)
                                    {
                                        ++calls;
                                        result = r;
                                    });
}

bool Download::finish (UpdateManager& manager, int timeoutMs)
{
    const bool done = pumpMessagesUntil ([this] { return calls > 0; }, timeoutMs);
    // Pumps for another 30 ms, as this condition never holds, so that a second callback would show
    // up in the count.
    pumpMessagesUntil ([] { return false; }, 30);
    return done && calls == 1 && ! manager.downloading;
}

HeldDownload::HeldDownload (juce::int64 held)
{
    auto r = HttpReply::bytes (bytes);
    r.stallAfterBytes = held;
    server.serve (installerPath, r);
    // The digest matches the served bytes. With held at 100,000 the client receives that much of
    // the 400,000 and then waits for release().
    seedRelease (server.url (installerPath), digestOf (bytes));
}
} // namespace ostrel::test
