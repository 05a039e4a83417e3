/*
 * Acts as the host side of CLAP for the tests: it loads a plug-in library, hands it a table of
 * host functions, serves its timers and descriptors, and runs audio blocks through it. The
 * plug-in's calls come back through static functions, which find their ClapInstance in the host
 * object's host_data. They fill the timer and descriptor lists that pump() then reads on the
 * calling thread. Audio takes a separate path: an EventList supplies the input events and a
 * ProcessBlock owns the output. Activating the plug-in and starting its processing are left to the
 * caller, as is the library entry's init and deinit.
 */
#include "ClapTestHost.h"

#include "../PluginTestHome.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <poll.h>

namespace ostrel::test
{
using namespace clapabi;

namespace
{
// A steady clock, so a change of the system time can neither fire timers early nor stretch a
// timeout.
std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

//==============================================================================
ClapLibrary::ClapLibrary (const std::string& path)
{
    useHomeWithoutUpdateChecks(); // the library's own update service must not ask the network
    // RTLD_NOW makes an unresolved symbol fail the load here instead of at some later call.
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded after it.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
        entryPoint = static_cast<const clap_plugin_entry*> (dlsym (handle, "clap_entry"));
}

ClapLibrary::~ClapLibrary()
{
    if (handle != nullptr)
        dlclose (handle);
}

const clap_plugin_factory* ClapLibrary::factory() const
{
    // Null when the library did not load or has no clap_entry. CLAP expects the entry's init to
    // have been called before get_factory.
    return entryPoint != nullptr ? static_cast<const clap_plugin_factory*> (entryPoint->get_factory (CLAP_PLUGIN_FACTORY_ID))
                                 : nullptr;
}

bool ClapLibrary::isMapped (const std::string& path)
{
    // RTLD_NOLOAD finds the library only if it is already loaded, so the question itself never
    // loads it.
    void* h = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return false;
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this close, the check
    // would itself keep the library mapped.
    dlclose (h);
    return true;
}

std::vector<std::string> exportedSymbols (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    // A file that cannot be opened reads as empty and ends here with no names. Beyond this size
    // check the contents are taken to be a well-formed 64-bit ELF file.
    if (file.size() < sizeof (Elf64_Ehdr))
        return names;

    const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (file.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (file.data() + header.e_shoff);
    for (int i = 0; i < header.e_shnum; ++i)
    {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        // For a dynamic symbol table, sh_link is the index of the section holding its names;
        // st_name is an offset into that section.
        const auto& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (file.data() + sections[i].sh_offset);
        const auto count = sections[i].sh_size / sizeof (Elf64_Sym);
        for (std::size_t s = 0; s < count; ++s)
        {
            const auto bind = ELF64_ST_BIND (symbols[s].st_info);
            // An undefined section index marks an import, and local symbols are not visible to
            // other libraries, so both are left out.
            if (symbols[s].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
                names.emplace_back (file.data() + strings.sh_offset + symbols[s].st_name);
        }
    }
    return names;
}

int threadCount()
{
    int n = 0;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        // Each thread has one directory here, named by its id; the names starting with a dot are
        // the directory itself and its parent. The count is 0 if the directory cannot be opened.
        while (auto* entry = readdir (dir))
            n += entry->d_name[0] != '.';
        closedir (dir);
    }
    return n;
}

//==============================================================================
ClapInstance::ClapInstance (const ClapLibrary& library, HostServices s) : services (s)
{
    hostObject.clap_version = clapVersion;
    // The way back from the C callbacks to this object. The plug-in also receives the address of
    // hostObject, so the instance must stay where it was built while the plug-in lives.
    hostObject.host_data = this;
    hostObject.name = "Ostrel test host";
    hostObject.vendor = "Ostrel Audio";
    hostObject.url = "";
    hostObject.version = "1.0";
    hostObject.get_extension = &getExtension;
    hostObject.request_restart = [] (const clap_host*) {};
    hostObject.request_process = [] (const clap_host*) {};
    hostObject.request_callback = [] (const clap_host*) {};

    // Creates the first plug-in the factory lists, which must therefore hold at least one. Without
    // a factory, instance stays null and init() returns false.
    if (auto* f = library.factory())
        instance = f->create_plugin (f, &hostObject, f->get_plugin_descriptor (f, 0)->id);
}

ClapInstance::~ClapInstance() { destroyPlugin(); }

void ClapInstance::destroyPlugin()
{
    if (instance != nullptr)
        instance->destroy (instance);
    // Makes a second call harmless, since the destructor calls this again after a test has
    // destroyed the plug-in early. The timer and descriptor lists are kept, so a test can see what
    // was left registered.
    instance = nullptr;
}

bool ClapInstance::init() { return instance != nullptr && instance->init (instance); }

const void* ClapInstance::getExtension (const clap_host* h, const char* id)
{
    // Host extensions are plain tables of the host's functions.
    static const clap_host_timer_support hostTimers {
        [] (const clap_host* hh, std::uint32_t periodMs, clap_id* timerId)
        {
            if (timerId == nullptr)
                return false;
            auto& self = from (hh);
            *timerId = self.nextTimerId++;
            // A period of 0 is stored as 1: the first call is due at once and later ones a
            // millisecond apart. A stored 0 would leave the timer permanently due and pump() would
            // never sleep.
            self.timers.push_back ({ *timerId, std::max<std::uint32_t> (periodMs, 1), nowMs() + periodMs });
            return true;
        },
        [] (const clap_host* hh, clap_id timerId)
        {
            auto& list = from (hh).timers;
            const auto before = list.size();
            list.erase (std::remove_if (list.begin(), list.end(), [timerId] (const Timer& t) { return t.id == timerId; }),
                        list.end());
            // True only if the id was registered, so removing a timer twice reports failure the
            // second time.
            return list.size() != before;
        },
    };
    static const clap_host_posix_fd_support hostFds {
        [] (const clap_host* hh, int fd, clap_posix_fd_flags flags)
        {
            auto& self = from (hh);
            for (const auto& f : self.fds)
                if (f.fd == fd)
                    return false; // a host refuses a descriptor it already watches
            self.fds.push_back ({ fd, flags });
            return true;
        },
        [] (const clap_host* hh, int fd, clap_posix_fd_flags flags)
        {
            for (auto& f : from (hh).fds)
                if (f.fd == fd)
                {
                    f.flags = flags;
                    return true;
                }
            return false;
        },
        [] (const clap_host* hh, int fd)
        {
            auto& list = from (hh).fds;
            const auto before = list.size();
            list.erase (std::remove_if (list.begin(), list.end(), [fd] (const Fd& f) { return f.fd == fd; }), list.end());
            return list.size() != before;
        },
    };
    static const clap_host_gui hostGui {
        [] (const clap_host*) {},
        [] (const clap_host* hh, std::uint32_t w, std::uint32_t hgt)
        {
            // The request is recorded and accepted, but no window changes size here; tests read
            // the list.
            from (hh).resizeRequests.emplace_back (w, hgt);
            return true;
        },
        [] (const clap_host*) { return false; },
        [] (const clap_host*) { return false; },
        [] (const clap_host*, bool) {},
    };

    auto& self = from (h);
    // A service switched off in HostServices is answered with null, as by a host that lacks it.
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return self.services.timers ? &hostTimers : nullptr;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return self.services.fds ? &hostFds : nullptr;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &hostGui;
    return nullptr;
}

void ClapInstance::pump (int milliseconds)
{
    const auto* timerExt = extension<clap_plugin_timer_support> (CLAP_EXT_TIMER_SUPPORT);
    const auto* fdExt = extension<clap_plugin_posix_fd_support> (CLAP_EXT_POSIX_FD_SUPPORT);
    const std::int64_t end = nowMs() + milliseconds;

    for (std::int64_t now = nowMs(); now < end; now = nowMs())
    {
        std::int64_t wait = end - now;
        // Sleep no longer than the nearest timer allows. With 20 ms left and a timer due in 5, the
        // wait is 5; an overdue timer gives 0, so poll returns at once.
        for (const auto& t : timers)
            wait = std::min (wait, std::max<std::int64_t> (t.dueMs - now, 0));

        std::vector<pollfd> polled;
        for (const auto& f : fds)
            polled.push_back ({ f.fd, (short) (((f.flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0)
                                               | ((f.flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0)), 0 });
        // With no descriptors registered this is simply a sleep of that length.
        poll (polled.data(), polled.size(), (int) wait);

        // The loop runs over the polled copy, so a callback may register or remove descriptors
        // without invalidating it. Errors and hang-ups are reported by poll even when not asked
        // for.
        for (const auto& p : polled)
            if (p.revents != 0 && fdExt != nullptr)
                fdExt->on_fd (instance, p.fd,
                              ((p.revents & POLLIN) != 0 ? clap_posix_fd_flags { CLAP_POSIX_FD_READ } : 0u)
                                  | ((p.revents & (POLLERR | POLLHUP)) != 0 ? clap_posix_fd_flags { CLAP_POSIX_FD_ERROR } : 0u));

        now = nowMs();
        // Iterates over a copy because on_timer may register or unregister timers, which changes
        // the live list.
        for (auto& t : std::vector<Timer> (timers))
        {
            if (t.dueMs > now || timerExt == nullptr)
                continue;
            // Re-armed before the callback, and by id, since positions in the live list may have
            // shifted. Counting from now drops missed periods: a 10 ms timer due at 100 but served
            // at 135 is called once and is next due at 145.
            for (auto& live : timers)
                if (live.id == t.id)
                    live.dueMs = now + live.periodMs;
            timerExt->on_timer (instance, t.id);
        }
    }
}

bool ClapInstance::pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const std::int64_t end = nowMs() + timeoutMilliseconds;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout, and it gets a last look after the final slice. The wait can overrun the
    // timeout by about one 20 ms slice.
    while (! condition())
    {
        if (nowMs() >= end)
            return false;
        pump (20);
    }
    return true;
}

//==============================================================================
void EventList::note (std::uint16_t type, std::uint32_t time, int port, int channel, int key, double velocity)
{
    clap_event_note e {};
    e.header = { sizeof (clap_event_note), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    // In CLAP, -1 means the note has no id; port, channel and key may be -1 too, as wildcards.
    e.note_id = -1;
    e.port_index = (std::int16_t) port;
    e.channel = (std::int16_t) channel;
    e.key = (std::int16_t) key;
    e.velocity = velocity;
    // Passing the header passes the whole event, because the header is its first member and raw()
    // copies on from that address.
    raw (e.header, sizeof (e));
}

void EventList::midi (std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint16_t port)
{
    clap_event_midi e {};
    e.header = { sizeof (clap_event_midi), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
    e.port_index = port;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    raw (e.header, sizeof (e));
}

void EventList::raw (const clap_event_header& header, std::size_t storedSize)
{
    // Rounds up to whole 8-byte words: 13 bytes take 2 words, with the last 3 bytes zero.
    // storedSize may differ from the size the header claims, but that many bytes must be readable
    // at the header.
    std::vector<std::uint64_t> storage ((storedSize + 7) / 8);
    std::memcpy (storage.data(), &header, storedSize);
    events.push_back (std::move (storage));
}

std::uint32_t EventList::sizeOf (const clap_input_events* l)
{
    // ctx is the address of the EventList that built the table, so a list has to be used in place,
    // not through a copy.
    return (std::uint32_t) static_cast<const EventList*> (l->ctx)->events.size();
}

const clap_event_header* EventList::get (const clap_input_events* l, std::uint32_t index)
{
    const auto& all = static_cast<const EventList*> (l->ctx)->events;
    return index < all.size() ? reinterpret_cast<const clap_event_header*> (all[index].data()) : nullptr;
}

clap_event_transport playingTransport (double bpm, double beats)
{
    clap_event_transport t {};
    t.header = { sizeof (clap_event_transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    // The flags tell the plug-in which fields to read. The position in seconds is not flagged and
    // stays zero.
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE
              | CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = bpm;
    t.song_pos_beats = (clap_beattime) std::llround (beats * (double) CLAP_BEATTIME_FACTOR);
    // Start of the current 4/4 bar, in the same fixed-point beats: at beat 9.5, floor (2.375) is
    // 2, so the bar starts at beat 8.
    t.bar_start = (clap_beattime) std::floor (beats / 4.0) * 4 * CLAP_BEATTIME_FACTOR;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    return t;
}

//==============================================================================
ProcessBlock::ProcessBlock (std::uint32_t frames) : left (frames), right (frames)
{
    // These pointers lead into the object's own vectors and members, so a block must not be
    // copied, nor its vectors resized.
    channels[0] = left.data();
    channels[1] = right.data();
    output.data32 = channels;
    output.channel_count = 2;
    // Accepts and discards whatever the plug-in sends out.
    outEvents.try_push = [] (const clap_output_events*, const clap_event_header*) { return true; };
    process.frames_count = frames;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.out_events = &outEvents;
}

const clap_process& ProcessBlock::run (const clap_plugin* plugin, const EventList& events,
                                       const clap_event_transport* transport, clap_process_status& status)
{
    // Cleared first, so samples from the previous block cannot pass for output of this one.
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    process.steady_time = steadyTime;
    process.transport = transport;
    process.in_events = events.list();
    status = plugin->process (plugin, &process);
    // Advances after the call: with 512 frames, successive blocks start at 0, 512 and 1024. The
    // returned struct is the member itself, which the next run overwrites.
    steadyTime += process.frames_count;
    return process;
}

float ProcessBlock::peak() const
{
    float p = 0.0f;
    // A comparison with NaN is false, so NaN does not raise the peak; allFinite() is the check
    // that finds it.
    for (std::size_t i = 0; i < left.size(); ++i)
        p = std::max ({ p, std::abs (left[i]), std::abs (right[i]) });
    return p;
}

bool ProcessBlock::allFinite() const
{
    return std::all_of (left.begin(), left.end(), [] (float v) { return std::isfinite (v); })
           && std::all_of (right.begin(), right.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace ostrel::test
