// JUCE's Linux plug-in event loop (its message thread class and the host-driven loop) needs JUCE's X11
// declarations; this file keeps them away from the rest of the adapter.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "clap/ClapMessageThread.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostrel::clap
{
namespace
{
// How often the host's timer pumps JUCE's message queue: faster than the editor's 45 Hz repaint timer.
constexpr std::uint32_t pumpPeriodMs = 10;

// How long the last deinit waits for the threads JUCE and the processor stopped to leave the library's code.
constexpr auto threadExitTimeout = std::chrono::milliseconds (2000);

std::vector<int> listThreads()
{
    std::vector<int> ids;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            if (const int id = std::atoi (entry->d_name); id > 0)
                ids.push_back (id);
        closedir (dir);
    }
    return ids;
}

// Threads started inside the library carry JUCE's names ("JUCE Timer", "JUCE Plugin Message Thread") or ours
// ("Ostrel ...").
bool isLibraryThread (int id)
{
    std::ifstream comm ("/proc/self/task/" + std::to_string (id) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name.rfind ("JUCE", 0) == 0 || name.rfind ("Ostrel", 0) == 0;
}

// JUCE's threads are detached: stopping one waits for its run() to end, not for the thread to leave the
// library. Unloading the library under a thread still on its way out would crash the host, so the last deinit
// waits until every thread the library started since JUCE came up has gone.
void waitForLibraryThreads (const std::vector<int>& threadsBefore)
{
    const auto deadline = std::chrono::steady_clock::now() + threadExitTimeout;
    const int self = (int) gettid();

    for (;;)
    {
        const auto now = listThreads();
        const bool pending = std::any_of (now.begin(), now.end(), [&] (int id)
        {
            return id != self && std::find (threadsBefore.begin(), threadsBefore.end(), id) == threadsBefore.end()
                   && isLibraryThread (id);
        });
        if (! pending || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Hands JUCE's file descriptors to one host that watches them for us. Every instance of the library shares
// JUCE's descriptors, and a host must not see one twice, so they go to the first attached host and move to the
// next when that one's plug-in goes. Main thread.
class FdLink : private juce::LinuxEventLoopInternal::Listener
{
public:
    FdLink() { juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this); }
    ~FdLink() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

    void attach (const clap_host& host, const clap_host_posix_fd_support& fds)
    {
        hosts.push_back ({ &host, &fds });
        sync();
    }

    void detach (const clap_host& host)
    {
        if (! hosts.empty() && hosts.front().host == &host)
        {
            for (const int fd : registered)
                hosts.front().fds->unregister_fd (hosts.front().host, fd);
            registered.clear();
        }
        hosts.erase (std::remove_if (hosts.begin(), hosts.end(), [&] (const Attached& a) { return a.host == &host; }),
                     hosts.end());
        sync();
    }

    bool isEmpty() const noexcept { return hosts.empty(); }

private:
    struct Attached
    {
        const clap_host* host;
        const clap_host_posix_fd_support* fds;
    };

    void fdCallbacksChanged() override { sync(); }

    void sync()
    {
        if (hosts.empty())
            return;

        const auto& target = hosts.front();
        const auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();

        for (auto it = registered.begin(); it != registered.end();)
        {
            if (std::find (wanted.begin(), wanted.end(), *it) == wanted.end())
            {
                target.fds->unregister_fd (target.host, *it);
                it = registered.erase (it);
            }
            else
            {
                ++it;
            }
        }

        for (const int fd : wanted)
            if (std::find (registered.begin(), registered.end(), fd) == registered.end()
                && target.fds->register_fd (target.host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
                registered.push_back (fd);
    }

    std::vector<Attached> hosts;
    std::vector<int> registered;
};

struct Lifetime
{
    std::mutex lock;
    int entryInits = 0;
    int plugins = 0;
    // Raw pointers: a host that never calls deinit leaves JUCE alone at unload rather than shutting it down
    // from a static destructor.
    juce::ScopedJuceInitialiser_GUI* juceInit = nullptr;
    juce::SharedResourcePointer<juce::MessageThread>* ownThread = nullptr;
    FdLink* fdLink = nullptr;
    std::vector<int> threadsBefore;
};

Lifetime& lifetime()
{
    static Lifetime instance;
    return instance;
}

void releaseJuce (Lifetime& l)
{
    // JUCE's own message thread goes first; then this thread takes over as message thread for the shutdown,
    // which deletes JUCE's singletons (timer thread, caches, the X connection) and its message manager.
    delete l.ownThread;
    l.ownThread = nullptr;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    delete l.juceInit;
    l.juceInit = nullptr;
    waitForLibraryThreads (l.threadsBefore);
}
} // namespace

//==============================================================================
void juceLifetime::entryInit()
{
    auto& l = lifetime();
    const std::lock_guard<std::mutex> sl (l.lock);
    ++l.entryInits;
}

void juceLifetime::entryDeinit()
{
    auto& l = lifetime();
    const std::lock_guard<std::mutex> sl (l.lock);
    if (l.entryInits == 0 || --l.entryInits > 0)
        return;

    // A host that unloads with plug-ins alive keeps JUCE running for them.
    if (l.plugins == 0 && l.juceInit != nullptr)
        releaseJuce (l);
}

void juceLifetime::pluginStarted()
{
    auto& l = lifetime();
    const std::lock_guard<std::mutex> sl (l.lock);
    if (l.juceInit == nullptr)
    {
        l.threadsBefore = listThreads();
        l.juceInit = new juce::ScopedJuceInitialiser_GUI();
        // Kept for JUCE's whole lifetime: JUCE's message thread object stops the message loop for good when
        // it is deleted, so it may go only with JUCE itself.
        l.ownThread = new juce::SharedResourcePointer<juce::MessageThread>();
    }
    ++l.plugins;
}

void juceLifetime::pluginEnded()
{
    auto& l = lifetime();
    const std::lock_guard<std::mutex> sl (l.lock);
    --l.plugins;
}

//==============================================================================
struct HostMainThread::Loop
{
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> events;
};

HostMainThread::HostMainThread (const clap_host& hostToUse) : host (hostToUse)
{
    if (host.get_extension != nullptr)
    {
        timers = static_cast<const clap_host_timer_support*> (host.get_extension (&host, CLAP_EXT_TIMER_SUPPORT));
        fds = static_cast<const clap_host_posix_fd_support*> (host.get_extension (&host, CLAP_EXT_POSIX_FD_SUPPORT));
    }
    if (timers != nullptr && (timers->register_timer == nullptr || timers->unregister_timer == nullptr))
        timers = nullptr;
    if (fds != nullptr && (fds->register_fd == nullptr || fds->unregister_fd == nullptr))
        fds = nullptr;

    if (timers == nullptr && fds == nullptr)
        return;

    // The host's main thread becomes JUCE's message thread (JUCE's own thread stops while this lives).
    loop = std::make_unique<Loop>();

    if (timers != nullptr && ! timers->register_timer (&host, pumpPeriodMs, &timerId))
        timerId = CLAP_INVALID_ID;

    // A refused timer and no descriptors to watch: nobody would pump, so JUCE keeps its own thread.
    if (timerId == CLAP_INVALID_ID && fds == nullptr)
    {
        timers = nullptr;
        loop.reset();
        return;
    }

    if (fds != nullptr)
    {
        auto& l = lifetime();
        if (l.fdLink == nullptr)
            l.fdLink = new FdLink();
        l.fdLink->attach (host, *fds);
    }
}

HostMainThread::~HostMainThread()
{
    if (timerId != CLAP_INVALID_ID)
        timers->unregister_timer (&host, timerId);

    if (fds != nullptr)
    {
        auto& l = lifetime();
        if (l.fdLink != nullptr)
        {
            l.fdLink->detach (host);
            if (l.fdLink->isEmpty())
            {
                delete l.fdLink;
                l.fdLink = nullptr;
            }
        }
    }

    // The last host-driven plug-in going restarts JUCE's own message thread.
    loop.reset();
}

bool HostMainThread::drivesJuce() const noexcept { return loop != nullptr; }

void HostMainThread::onTimer (clap_id id)
{
    if (loop != nullptr && id == timerId)
        loop->events->processPendingEvents();
}

void HostMainThread::onFd (int fd)
{
    if (loop == nullptr)
        return;
    auto* mm = juce::MessageManager::getInstance();
    if (! mm->isThisTheMessageThread())
        mm->setCurrentThreadAsMessageThread();
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void HostMainThread::callOnMessageThread (const std::function<void()>& fn)
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* f) -> void*
        {
            (*static_cast<const std::function<void()>*> (f))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&fn));
}
} // namespace ostrel::clap
