#pragma once

#include "clap/ClapAbi.h"

#include <functional>
#include <memory>

namespace ostrel::clap
{
// JUCE for the whole library: started by the first plug-in's init and released by the entry's last deinit, so
// the editor's process-wide caches, JUCE's timer thread and its X connection are gone before the host unloads
// the library, and a later load starts afresh. Between plug-ins JUCE's own message thread runs.
namespace juceLifetime
{
// The entry's init and deinit, counted: a host may call init more than once.
void entryInit();
void entryDeinit();

// A plug-in's init and destroy (host main thread).
void pluginStarted();
void pluginEnded();
} // namespace juceLifetime

// One plug-in's link to its host's main thread. With the host's timer support, posix-fd support or both, the
// host's main thread becomes JUCE's message thread while the plug-in lives: the host's timer pumps JUCE's queue
// and the host watches JUCE's file descriptors (the message queue, the X connection). A host with neither leaves
// JUCE on its own message thread, and the plug-in hands its message-thread work over and waits for it.
class HostMainThread
{
public:
    // Host main thread, inside the plug-in's init, after juceLifetime::pluginStarted.
    explicit HostMainThread (const clap_host& host);
    ~HostMainThread();

    // True when the host's main thread is JUCE's message thread (the GUI needs it).
    bool drivesJuce() const noexcept;
    bool hasTimer() const noexcept { return timerId != CLAP_INVALID_ID; }
    bool watchesFds() const noexcept { return fds != nullptr; }

    void onTimer (clap_id id);
    void onFd (int fd);

    // Runs fn on JUCE's message thread, here when this is it, else there while the caller waits.
    static void callOnMessageThread (const std::function<void()>& fn);

private:
    struct Loop;

    const clap_host& host;
    const clap_host_timer_support* timers = nullptr;
    const clap_host_posix_fd_support* fds = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
    std::unique_ptr<Loop> loop;
};
} // namespace ostrel::clap
