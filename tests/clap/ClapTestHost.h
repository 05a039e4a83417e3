#pragma once

// A small CLAP host of our own for the tests: it loads the built library with dlopen and drives it through our
// declarations of the interface only, as a real host would, with no JUCE of its own.
#include "clap/ClapAbi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::test
{
namespace clapabi = ostrel::clap;

// The built "Silt Harbor.clap", loaded for the object's lifetime.
class ClapLibrary
{
public:
    explicit ClapLibrary (const std::string& path);
    ~ClapLibrary();

    bool isOpen() const noexcept { return handle != nullptr; }
    const clapabi::clap_plugin_entry* entry() const noexcept { return entryPoint; }
    const clapabi::clap_plugin_factory* factory() const;

    // True while the dynamic linker still has the file mapped.
    static bool isMapped (const std::string& path);

private:
    void* handle = nullptr;
    const clapabi::clap_plugin_entry* entryPoint = nullptr;
};

// The dynamic symbols a shared library defines, read from its ELF file.
std::vector<std::string> exportedSymbols (const std::string& path);

// The number of threads of this process.
int threadCount();

// Which main-thread services the host offers.
struct HostServices
{
    bool timers = true;
    bool fds = true;
};

// One host object and the plug-in instance it created.
class ClapInstance
{
public:
    ClapInstance (const ClapLibrary& library, HostServices services = {});
    ~ClapInstance(); // destroys the plug-in

    // Destroys the plug-in now, keeping the host object to look at.
    void destroyPlugin();

    const clapabi::clap_plugin* plugin() const noexcept { return instance; }
    const clapabi::clap_host* host() const noexcept { return &hostObject; }
    bool init();

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (instance->get_extension (instance, id));
    }

    // Serves the host's main thread for a while: JUCE's descriptors and timers, as a host's event loop would.
    void pump (int milliseconds);
    // Pumps until the condition holds or the time is up; true when it held. A loaded machine can take far longer
    // than usual for the X server to show a change, so checks wait for it instead of a fixed time.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

    int registeredTimers() const noexcept { return (int) timers.size(); }
    int registeredFds() const noexcept { return (int) fds.size(); }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;

private:
    struct Timer
    {
        clapabi::clap_id id;
        std::uint32_t periodMs;
        std::int64_t dueMs;
    };
    struct Fd
    {
        int fd;
        clapabi::clap_posix_fd_flags flags;
    };

    static ClapInstance& from (const clapabi::clap_host* h) { return *static_cast<ClapInstance*> (h->host_data); }
    static const void* getExtension (const clapabi::clap_host* h, const char* id);

    HostServices services;
    clapabi::clap_host hostObject {};
    const clapabi::clap_plugin* instance = nullptr;
    std::vector<Timer> timers;
    std::vector<Fd> fds;
    clapabi::clap_id nextTimerId = 1;
};

// An input event list over events the test builds.
class EventList
{
public:
    void note (std::uint16_t type, std::uint32_t time, int port, int channel, int key, double velocity = 1.0);
    void midi (std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint16_t port = 0);
    // Any event, as raw bytes (for malformed ones).
    void raw (const clapabi::clap_event_header& header, std::size_t storedSize);
    void clear() { events.clear(); }

    const clapabi::clap_input_events* list() const noexcept { return &inputEvents; }

private:
    std::vector<std::vector<std::uint64_t>> events; // 8-byte aligned storage, one event each
    clapabi::clap_input_events inputEvents { this, &sizeOf, &get };
    static std::uint32_t sizeOf (const clapabi::clap_input_events* l);
    static const clapabi::clap_event_header* get (const clapabi::clap_input_events* l, std::uint32_t index);
};

// A playing transport at a tempo, moved on by blocks.
clapabi::clap_event_transport playingTransport (double bpm, double beats);

// Stereo output buffers and the process struct over them.
struct ProcessBlock
{
    explicit ProcessBlock (std::uint32_t frames);
    const clapabi::clap_process& run (const clapabi::clap_plugin* plugin, const EventList& events,
                                      const clapabi::clap_event_transport* transport, clapabi::clap_process_status& status);
    float peak() const;
    bool allFinite() const;

    std::vector<float> left, right;
    float* channels[2];
    clapabi::clap_audio_buffer output {};
    clapabi::clap_process process {};
    clapabi::clap_output_events outEvents {};
    std::int64_t steadyTime = 0;
};
} // namespace ostrel::test
