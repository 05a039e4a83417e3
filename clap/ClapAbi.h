/*
 * Gives a plug-in and its host the shared binary vocabulary they need to talk across a library
 * boundary: plain structs, flag bits and tables of function pointers. Control starts at the entry
 * struct, whose get_factory leads to a factory, which creates a plug-in object, whose
 * get_extension hands out further tables by id string. The clap_plugin tables are called by the
 * host, the clap_host tables by the plug-in. For a block of audio, clap_process bundles the
 * buffers, the transport and the two event lists. The assertions at the end pin sizes and offsets,
 * so a layout slip stops the build.
 */
#pragma once

// Our own declarations of the parts of the CLAP plug-in interface that Silt Harbor uses, following CLAP 1.2.2.
// CLAP is a C ABI: the field order, the types, the calling convention (plain C functions taking the object as
// their first argument) and the id strings below are what hosts expect, so nothing here may be reordered or
// retyped. Only what the adapter and its test host use is declared. This header needs no JUCE, so the test host
// includes it too.

#include <cstddef>
#include <cstdint>

namespace ostrel::clap
{
//==============================================================================
// Versions, ids, fixed point
struct clap_version
{
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
using clap_version_t = clap_version; // the structs below name a member after it

inline constexpr clap_version_t clapVersion { 1, 2, 2 };

// Every CLAP 1.x interface is compatible with every other 1.x.
constexpr bool clap_version_is_compatible (clap_version v) noexcept { return v.major >= 1; }

using clap_id = std::uint32_t;
// The largest 32-bit value is reserved to mean "no id", for example in in_place_pair when a port
// has no partner, so no real port or timer may use it.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Counts the terminating null, so a name holds at most 255 bytes. Changing it moves the fields
// that follow the name in clap_audio_port_info and breaks the size checks at the end.
inline constexpr std::uint32_t CLAP_NAME_SIZE = 256;

// Song positions in beats and seconds are 64-bit fixed point with 31 fractional bits.
using clap_beattime = std::int64_t;
using clap_sectime = std::int64_t;
// Multiply by this to go from beats to fixed point and divide to come back: 1.5 beats is 1.5 *
// 2147483648 = 3221225472, already too large for 32 bits. The shift starts from a 64-bit one
// because 2^31 does not fit an int.
inline constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t { 1 } << 31;
inline constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t { 1 } << 31;

//==============================================================================
// Host
struct clap_host
{
    // The type is spelled with its alias because the member has the struct's own name; writing
    // clap_version for both would change what the name means inside this struct, which compilers
    // may reject.
    clap_version_t clap_version;
    // Belongs to the host: its callbacks are plain functions and find their own object through
    // this pointer, so the plug-in leaves it alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension) (const clap_host* host, const char* extension_id);
    void (*request_restart) (const clap_host* host);
    void (*request_process) (const clap_host* host);
    void (*request_callback) (const clap_host* host);
};

//==============================================================================
// Events
struct clap_event_header
{
    std::uint32_t size;     // size of the whole event, header included
    std::uint32_t time;     // sample offset within the block
    // Check this before type, since type numbers are only unique within one space. Once both
    // match, the header pointer can be cast to the full event, because the event structs here have
    // the header as their first member.
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// The fixed 16-bit underlying type matches the header's type field, so the constants compare with
// it and initialise it without narrowing.
enum : std::uint16_t
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Note on, off and choke. -1 in note_id, port_index, channel or key is a wildcard.
struct clap_event_note
{
    clap_event_header header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity; // 0..1
};

struct clap_event_midi
{
    clap_event_header header;
    std::uint16_t port_index;
    // One short message: the status byte, then up to two data bytes. There is no length field;
    // system exclusive data has its own event type.
    std::uint8_t data[3];
};

// Bits to test with &, as several are set at once: a playing transport with a known tempo has 1 |
// 16 = 17. The HAS bits say which fields of the transport event may be read.
enum : std::uint32_t
{
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

struct clap_event_transport
{
    clap_event_header header;
    // Holds the CLAP_TRANSPORT bits; header.flags is a separate field with its own meaning.
    std::uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;     // beats per minute
    double tempo_inc; // tempo change per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

// Events differ in size, 24 bytes for MIDI and 40 for a note, so the list gives out a pointer per
// index rather than one array to step through. Valid indices run from 0 to size - 1.
struct clap_input_events
{
    void* ctx;
    std::uint32_t (*size) (const clap_input_events* list);
    const clap_event_header* (*get) (const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events
{
    void* ctx;
    bool (*try_push) (const clap_output_events* list, const clap_event_header* event);
};

//==============================================================================
// Processing
struct clap_audio_buffer
{
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // One bit per channel, set when that channel holds a single value for the whole block: 3 means
    // both channels of a stereo buffer are constant. It is a hint, and the samples must be filled
    // in all the same.
    std::uint64_t constant_mask;
};

struct clap_process
{
    // -1 when the host has no steady sample counter.
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const clap_event_transport* transport; // null when the host has no transport (free-running)
    // The const covers the buffer structs, not the samples: data32 is still a float**, so the
    // compiler accepts a write into an input channel.
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

using clap_process_status = std::int32_t;
// Zero is the error here, so a status left at zero reports failure, unlike the usual C habit of 0
// for success.
enum : clap_process_status
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

//==============================================================================
// Plug-in, factory, entry
struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated
};

struct clap_plugin
{
    const clap_plugin_descriptor* desc;
    // Belongs to the plug-in: the callbacks below cannot capture anything, so this is how they get
    // back to the C++ object behind the instance.
    void* plugin_data;
    // Called once after create_plugin and before the other calls. The order from there is
    // activate, start_processing, process for each block, stop_processing, deactivate and finally
    // destroy.
    bool (*init) (const clap_plugin* plugin);
    void (*destroy) (const clap_plugin* plugin);
    bool (*activate) (const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                      std::uint32_t max_frames_count);
    void (*deactivate) (const clap_plugin* plugin);
    bool (*start_processing) (const clap_plugin* plugin);
    void (*stop_processing) (const clap_plugin* plugin);
    void (*reset) (const clap_plugin* plugin);
    clap_process_status (*process) (const clap_plugin* plugin, const clap_process* process);
    // Answers null for an unknown id. The caller casts the result to the table that the id stands
    // for, so an id paired with the wrong struct compiles and then calls through the wrong slots.
    const void* (*get_extension) (const clap_plugin* plugin, const char* id);
    // The host's answer to request_callback, and so the way to move work from the audio thread to
    // the main thread.
    void (*on_main_thread) (const clap_plugin* plugin);
};

// Ids must be compared by their text, as with strcmp: host and plug-in are separate binaries with
// their own copies of the string, so equal ids have different addresses.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory
{
    std::uint32_t (*get_plugin_count) (const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor) (const clap_plugin_factory* factory, std::uint32_t index);
    // plugin_id is the id from one of the descriptors above; null means that no instance was made.
    const clap_plugin* (*create_plugin) (const clap_plugin_factory* factory, const clap_host* host,
                                         const char* plugin_id);
};

// The first struct a host reads from the library. init has to succeed before get_factory is
// called, and deinit comes last.
struct clap_plugin_entry
{
    clap_version_t clap_version;
    bool (*init) (const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory) (const char* factory_id);
};

//==============================================================================
// Audio ports
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

enum : std::uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

struct clap_audio_port_info
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    // Unlike name, which is stored inside the struct, this is only a pointer, so the string must
    // outlive the get call; a constant such as CLAP_PORT_STEREO does.
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports
{
    // Inputs and outputs are counted apart, so index 0 exists once for each direction.
    std::uint32_t (*count) (const clap_plugin* plugin, bool is_input);
    bool (*get) (const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);
};

//==============================================================================
// Note ports
inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

enum : std::uint32_t
{
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

struct clap_note_port_info
{
    clap_id id;
    // A mask of dialects, while preferred_dialect holds a single bit out of it: a port taking CLAP
    // notes and MIDI has 1 | 2 = 3 here and 1 or 2 there.
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports
{
    std::uint32_t (*count) (const clap_plugin* plugin, bool is_input);
    bool (*get) (const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_note_port_info* info);
};

//==============================================================================
// State: the streams answer the number of bytes moved, 0 at the end of an input stream, -1 on an error.
inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_istream
{
    void* ctx;
    // May move fewer bytes than asked, so a reader loops, advancing by the answer, until it gets 0
    // or -1. With a host that hands out 4096 bytes at a time, a 10000-byte state arrives as 4096,
    // 4096, 1808 and then 0.
    std::int64_t (*read) (const clap_istream* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream
{
    void* ctx;
    // May also take only part of the buffer; the writer offers the rest again until everything is
    // gone or the answer is an error.
    std::int64_t (*write) (const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

struct clap_plugin_state
{
    bool (*save) (const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load) (const clap_plugin* plugin, const clap_istream* stream);
};

//==============================================================================
// Tail, in samples
inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

struct clap_plugin_tail
{
    std::uint32_t (*get) (const clap_plugin* plugin);
};

//==============================================================================
// GUI
inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";

// A tagged union: api names the window system and so the one member that may be read.
struct clap_window
{
    const char* api;
    union
    {
        void* cocoa;
        // This is 8 bytes on 64-bit Linux but 4 on Windows; the pointers beside it keep the union
        // at 8 on both.
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

struct clap_plugin_gui
{
    bool (*is_api_supported) (const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin* plugin, const char** api, bool* is_floating);
    // Comes before the calls that size, attach or show the window, and is paired with destroy. An
    // embedded window (is_floating false) then gets set_parent, a floating one set_transient.
    bool (*create) (const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin* plugin);
    bool (*set_scale) (const clap_plugin* plugin, double scale);
    bool (*get_size) (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize) (const clap_plugin* plugin);
    bool (*get_resize_hints) (const clap_plugin* plugin, clap_gui_resize_hints* hints);
    // Both pointers are read and written: the host passes the size it wants and gets back the
    // nearest one the plug-in can take.
    bool (*adjust_size) (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size) (const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent) (const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient) (const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title) (const clap_plugin* plugin, const char* title);
    bool (*show) (const clap_plugin* plugin);
    bool (*hide) (const clap_plugin* plugin);
};

struct clap_host_gui
{
    void (*resize_hints_changed) (const clap_host* host);
    bool (*request_resize) (const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show) (const clap_host* host);
    bool (*request_hide) (const clap_host* host);
    // With was_destroyed true the window is already gone, and the host still calls the plug-in's
    // destroy to acknowledge it.
    void (*closed) (const clap_host* host, bool was_destroyed);
};

//==============================================================================
// Timers and file descriptors served by the host's main thread
inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support
{
    void (*on_timer) (const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support
{
    // The host picks the id and writes it to timer_id. Keep it, since on_timer receives it to tell
    // timers apart and unregister_timer needs it.
    bool (*register_timer) (const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer) (const clap_host* host, clap_id timer_id);
};

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

using clap_posix_fd_flags = std::uint32_t;
// The same bits serve both ways: register_fd takes the conditions to watch for, on_fd receives
// those that occurred. Several can arrive together, such as READ | ERROR = 5, so test them with &.
enum : clap_posix_fd_flags
{
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support
{
    void (*on_fd) (const clap_plugin* plugin, int fd, clap_posix_fd_flags flags);
};

struct clap_host_posix_fd_support
{
    bool (*register_fd) (const clap_host* host, int fd, clap_posix_fd_flags flags);
    bool (*modify_fd) (const clap_host* host, int fd, clap_posix_fd_flags flags);
    bool (*unregister_fd) (const clap_host* host, int fd);
};

// The layouts hosts were compiled against (x86-64 System V and Windows x64 alike).
static_assert (sizeof (clap_event_header) == 16);
// The header ends at 16, note_id at 20 and the three 16-bit fields at 26; six bytes of padding
// then bring the double to a multiple of 8.
static_assert (sizeof (clap_event_note) == 40 && offsetof (clap_event_note, velocity) == 32);
static_assert (sizeof (clap_event_midi) == 24);
// Header and flags end at 20, padded to 24, and the two song positions fill up to 40. From tempo
// on, seven 8-byte fields reach 96.
static_assert (offsetof (clap_event_transport, tempo) == 40 && offsetof (clap_event_transport, bar_number) == 96);
static_assert (sizeof (clap_event_transport) == 104);
static_assert (sizeof (clap_audio_buffer) == 32);
static_assert (sizeof (clap_process) == 64);
// id, name, flags and channel_count take 4 + 256 + 4 + 4 = 268 bytes, so the pointer starts at
// 272. in_place_pair ends at 284 and tail padding makes 288.
static_assert (sizeof (clap_audio_port_info) == 288 && offsetof (clap_audio_port_info, port_type) == 272);
static_assert (sizeof (clap_note_port_info) == 268);
// Two data pointers and ten functions, 12 * 8 = 96. A size check notices a slot added or lost, but
// not two swapped ones: deactivate and stop_processing have the same signature and would trade
// places silently.
static_assert (sizeof (clap_plugin) == 96 && sizeof (clap_plugin_gui) == 15 * sizeof (void*));
// The 12-byte version is padded to 16, then nine pointers add 72.
static_assert (sizeof (clap_plugin_descriptor) == 88);
} // namespace ostrel::clap
