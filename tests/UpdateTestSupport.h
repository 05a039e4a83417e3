#pragma once

#include "update/UpdateManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ostrel::test
{
// One canned answer of the loopback server.
struct HttpReply
{
    int status = 200;
    juce::MemoryBlock body;
    juce::StringPairArray headers;   // extra header lines, such as "Location"
    bool sendLength = true;          // a "Content-Length" line (the real length unless announcedLength is set)
    juce::int64 announcedLength = -1;
    juce::int64 bodyBytesToSend = -1; // send only this much of the body, then close (default: all of it)
    // Send this many body bytes, then wait until release() (or the server's end) before sending the rest. With
    // stallBeforeHeaders nothing at all is sent before the wait.
    juce::int64 stallAfterBytes = -1;
    bool stallBeforeHeaders = false;

    static HttpReply text (int status, const juce::String& body);
    static HttpReply bytes (const juce::MemoryBlock& body);
    static HttpReply redirect (const juce::String& location, int status = 302);
};

// An HTTP/1.1 server on 127.0.0.1 (JUCE's StreamingSocket on port 0) that answers each path (with its query)
// from a table, counts requests and can hold an answer back mid-way. Every connection gets its own thread.
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    int port() const noexcept { return listener.getBoundPort(); }
    juce::String url (const juce::String& path) const;

    void serve (const juce::String& path, const HttpReply& reply);
    int requestsFor (const juce::String& path) const;
    int totalRequests() const;

    // Lets every held answer go on; later ones are held again only after rearm().
    void release();
    void rearm();
    // Waits until some answer is being held; false after timeoutMs.
    bool waitUntilStalled (int timeoutMs);

private:
    void acceptLoop();
    void answer (std::unique_ptr<juce::StreamingSocket> connection);

    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    std::map<juce::String, HttpReply> replies;
    std::map<juce::String, int> counts;
    int total = 0;
    juce::WaitableEvent released { true }, stalled;
    std::vector<std::thread> handlers;
    std::thread acceptor;
};

// A fresh home folder for this test (outside every shared one), so the update state file and the Updates folder
// are the test's alone. The previous home comes back when the object goes.
struct ScopedUpdateHome
{
    ScopedUpdateHome();
    ~ScopedUpdateHome();

    juce::File home;
    juce::String previousHome;
};

// Points the update service at the server for the object's life, then back at the closed loopback port.
struct ScopedLoopbackEndpoints
{
    explicit ScopedLoopbackEndpoints (const LoopbackHttpServer& server, const juce::StringArray& extraHosts = {});
    ~ScopedLoopbackEndpoints();
};

// Writes the update state file from a JSON text.
void writeUpdateState (const juce::String& json);
// The update state file parsed (void when missing or not JSON).
juce::var readUpdateState();

// Delivers posted messages on this (the message) thread until done() or timeoutMs; false on time-out.
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 20000);

// A manager whose background refresh is off (its state file says so), so only what the test starts talks to
// the server.
std::unique_ptr<UpdateManager> makeQuietManager();

// Waits until the manager's own thread (the background refresh) has ended.
bool waitForRefreshToEnd (UpdateManager& manager, int timeoutMs = 20000);

// The release service's request path.
inline const juce::String releasePath = "/v1/version?product=silt-harbor";

// A home and a server whose answer to the release check (release 1.2.0 build 41, "ok") waits before its first
// byte until release().
struct HeldRelease
{
    HeldRelease();

    ScopedUpdateHome home;
    LoopbackHttpServer server;
    ScopedLoopbackEndpoints endpoints { server };
};

//==============================================================================
// Downloads: release 1.2.0 build 41, whose installer the server offers at installerPath.
inline const juce::String installerPath = "/Setup-1.2.0.exe";
inline const juce::String installerName = "Ostrel-silt-harbor-Update-v1.2.0-b41.exe";

// Pseudo-random installer bytes.
juce::MemoryBlock installerBytes (size_t size, int seed = 7);
juce::String digestOf (const juce::MemoryBlock& bytes);

// The state a check left: release 1.2.0 build 41 with its installer address and digest, automatic checks off.
void seedRelease (const juce::String& address, const juce::String& digest);

// Names in the Updates folder, sorted.
juce::StringArray filesInUpdates();

// One download and the results its callback received.
struct Download
{
    std::optional<UpdateManager::InstallerDownloadResult> result;
    int calls = 0;

    void start (UpdateManager& manager);
    // Delivers posted calls until the result came; true when exactly one came and the download has ended.
    bool finish (UpdateManager& manager, int timeoutMs = 30000);
};

// A home, a server and a 400,000-byte installer whose answer is held back once `held` bytes have gone.
struct HeldDownload
{
    explicit HeldDownload (juce::int64 held);

    ScopedUpdateHome home;
    LoopbackHttpServer server;
    ScopedLoopbackEndpoints endpoints { server };
    juce::MemoryBlock bytes = installerBytes (400000);
};
} // namespace ostrel::test
