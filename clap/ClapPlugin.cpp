/*
 * Puts one JUCE audio processor behind the CLAP C interface. The constructor fills the clap_plugin
 * struct with lambdas that turn plugin_data back into the object, and the static tables at the end
 * do the same for ports, state, tail, GUI, timers and file descriptors. init must succeed before
 * activate, the state calls or the editor will work, and activate must succeed before process
 * will. Creating, saving, loading and deleting the processor go through
 * HostMainThread::callOnMessageThread. In process, the host's block is cut into slices of at most
 * preparedFrames, each with its own MIDI and beat offset, and the processor renders straight into
 * the host's output.
 */
#include "clap/ClapPlugin.h"

#include "clap/ClapEditorWindow.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel::clap
{
namespace
{
// A null id matches nothing, so the host's strings can be passed in unchecked.
bool is (const char* id, const char* expected) noexcept { return id != nullptr && std::strcmp (id, expected) == 0; }

// One message in a juce::MidiBuffer: its frame, its length and up to three bytes.
constexpr std::size_t bytesPerMidiMessage = sizeof (std::int32_t) + sizeof (std::uint16_t) + 3;

// Every slice's messages fit without the buffer growing: at most maxMessagesPerSlice others, and every note-off
// of a sounding note (those sounding when the slice starts plus those the slice's note-ons start).
constexpr std::size_t midiBufferBytes =
    (std::size_t) (2 * ClapPlugin::maxMessagesPerSlice + NoteInput::maxHeldNotes) * bytesPerMidiMessage;

// State streams are read in pieces of this size.
constexpr std::uint64_t stateReadChunk = 64 * 1024;

void copyName (char (&dest)[CLAP_NAME_SIZE], const char* name)
{
    std::strncpy (dest, name, CLAP_NAME_SIZE - 1);
    // strncpy writes no terminator when the name fills the whole space, so the last byte is set by
    // hand.
    dest[CLAP_NAME_SIZE - 1] = 0;
}
} // namespace

//==============================================================================
ClapPlugin::ClapPlugin (const clap_plugin_descriptor& descriptor, const clap_host& hostToUse) : host (hostToUse)
{
    // Just the address is kept, so the descriptor must outlive this object; the same holds for the
    // host reference.
    plugin.desc = &descriptor;
    // The callbacks find their object through this pointer (see from), so it must be in place
    // before the host gets the struct.
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin* p) { return from (p).init(); };
    // The host's destroy call ends the object's life, so the instance must come from new and have
    // no other owner.
    plugin.destroy = [] (const clap_plugin* p) { delete &from (p); };
    // The host's minimum block size is dropped, because process copes with shorter blocks whatever
    // was announced.
    plugin.activate = [] (const clap_plugin* p, double rate, std::uint32_t, std::uint32_t maxFrames)
    {
        return from (p).activate (rate, maxFrames);
    };
    plugin.deactivate = [] (const clap_plugin* p) { from (p).deactivate(); };
    // Nothing has to be started here; the answer is simply whether activate has succeeded.
    plugin.start_processing = [] (const clap_plugin* p) { return from (p).active; };
    plugin.stop_processing = [] (const clap_plugin*) {};
    plugin.reset = [] (const clap_plugin* p)
    {
        // Audio thread: the processor restarts its beat clock and every stem in its next block.
        auto& self = from (p);
        self.noteInput.reset();
        // The processor is null until init has created it.
        if (self.processor != nullptr)
            self.processor->resetRequest = true;
    };
    plugin.process = [] (const clap_plugin* p, const clap_process* data) OSTREL_NONBLOCKING
    {
        return data != nullptr ? from (p).process (*data) : CLAP_PROCESS_ERROR;
    };
    plugin.get_extension = [] (const clap_plugin* p, const char* id) { return from (p).getExtension (id); };
    plugin.on_main_thread = [] (const clap_plugin*) {};
}

// Takes things down in the reverse order of init: the editor first, because it refers to the
// processor, then the processor on the message thread, then the helper that carried that call, and
// pluginEnded last to match pluginStarted.
ClapPlugin::~ClapPlugin()
{
    // A non-null mainThread means pluginStarted has run, so pluginEnded is owed even if init then
    // failed for lack of a processor.
    if (mainThread == nullptr)
        return; // never initialised: nothing of JUCE's was touched

    if (editorWindow != nullptr)
        guiDestroy();
    // Has an effect only if the host destroys the plug-in while it is still active.
    deactivate();
    HostMainThread::callOnMessageThread ([this] { processor.reset(); });
    mainThread.reset();
    juceLifetime::pluginEnded();
}

bool ClapPlugin::init()
{
    // A second init is refused, even after a failed first one, so that one pluginStarted is
    // matched by one pluginEnded.
    if (mainThread != nullptr)
        return false;

    juceLifetime::pluginStarted();
    mainThread = std::make_unique<HostMainThread> (host);
    // hostGui stays null for a host without the GUI extension, which the editor's resize callback
    // checks for.
    if (host.get_extension != nullptr)
        hostGui = static_cast<const clap_host_gui*> (host.get_extension (&host, CLAP_EXT_GUI));

    // Left with JUCE's undefined wrapper type, the processor runs as a plug-in.
    HostMainThread::callOnMessageThread ([this]
    {
        // If the created processor is not of the expected class, the cast gives null and init
        // fails below.
        processor.reset (dynamic_cast<OstrelAudioProcessor*> (createPluginFilter()));
    });
    if (processor == nullptr)
        return false;

    // The processor keeps this pointer. The destructor deletes the processor in its body, before
    // the playHead member goes.
    processor->setPlayHead (&playHead);
    // Set last: until then activate, the state calls and guiCreate refuse to run, so they can use
    // the processor without a null check.
    initialised = true;
    return true;
}

bool ClapPlugin::activate (double sampleRate, std::uint32_t maxFrames)
{
    // Refuses a second activation without a deactivate in between, and a rate that is zero,
    // negative, infinite or NaN, before any of it reaches the processor. Refusing zero frames also
    // keeps the slice loop in process moving.
    if (! initialised || active || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || maxFrames < 1)
        return false;

    // A host announcing huge blocks gets them in slices rather than buffers sized to its word.
    preparedFrames = std::min (maxFrames, maxPreparedFrames);
    // Kept for the play head and for turning the tail from seconds into samples.
    activeRate = sampleRate;
    // The memory is taken here because process must not allocate on the audio thread.
    midi.buffer.ensureSize (midiBufferBytes);
    noteInput.reset();

    // The processor is told the capped size: a host announcing 20000 frames has it prepared for
    // 8192.
    processor->setRateAndBufferSizeDetails (sampleRate, (int) preparedFrames);
    processor->prepareToPlay (sampleRate, (int) preparedFrames);
    // Set after prepareToPlay, so process answers with an error until the processor is ready.
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    // active is true only once a processor exists, so the destructor can call this even when init
    // failed and processor is null.
    if (! active)
        return;
    processor->releaseResources();
    active = false;
}

bool ClapPlugin::MidiSink::add (int frame, const std::uint8_t* bytes, int size, bool releasesHeldNote) noexcept
{
    // Releases of held notes skip both the limit and the count, so that a flood of other messages
    // cannot leave a note hanging. With 4096 messages already in the slice, one more controller is
    // turned away with false, while the release of a held note still goes in.
    if (! releasesHeldNote)
    {
        if (messages >= maxMessagesPerSlice)
            return false;
        ++messages;
    }
    buffer.addEvent (bytes, size, frame);
    return true;
}

clap_process_status ClapPlugin::process (const clap_process& data) noexcept
{
    if (! active || data.audio_outputs_count < 1 || data.audio_outputs == nullptr)
        return CLAP_PROCESS_ERROR;

    auto& out = data.audio_outputs[0];
    if (out.data32 == nullptr || out.channel_count < 1)
        return CLAP_PROCESS_ERROR;

    const std::uint32_t frames = data.frames_count;
    // At most two channels reach the processor; a host offering one channel gets a mono buffer.
    const int channels = (int) std::min<std::uint32_t> (out.channel_count, 2);
    // The pointers of the rendered channels are checked before anything is written to the output.
    for (int c = 0; c < channels; ++c)
        if (out.data32[c] == nullptr)
            return CLAP_PROCESS_ERROR;
    // Channels past the second are not rendered, so they get silence instead of whatever the
    // host's memory held.
    for (std::uint32_t c = 2; c < out.channel_count; ++c)
        if (out.data32[c] != nullptr)
            std::fill_n (out.data32[c], frames, 0.0f);
    // A set bit would promise the host that a channel holds one constant value for the whole
    // block; no such promise is made.
    out.constant_mask = 0;

    // A block without frames has nothing to render but is not an error.
    if (frames == 0)
        return CLAP_PROCESS_CONTINUE;

    // The play head and the note input get the whole block once; the loop below then tells them
    // where each slice starts.
    playHead.setBlock (data.transport, activeRate);
    noteInput.beginBlock (data.in_events, frames);

    // With 8192 prepared frames, a block of 20000 runs as slices of 8192, 8192 and 3616 frames,
    // starting at 0, 8192 and 16384.
    for (std::uint32_t start = 0; start < frames; start += preparedFrames)
    {
        const std::uint32_t length = std::min (preparedFrames, frames - start);
        // Clearing keeps the storage reserved in activate. The count restarts with it, because the
        // message limit holds per slice.
        midi.buffer.clear();
        midi.messages = 0;
        noteInput.takeSlice (start, length, midi);
        // Must be set before processBlock, which may ask the play head for its position.
        playHead.setSliceOffset (start);

        // For mono the second pointer is null, and the view below is given a channel count of one,
        // so it is not used.
        float* slice[] { out.data32[0] + start, channels > 1 ? out.data32[1] + start : nullptr };
        // The buffer refers to the host's memory, so what the processor writes is already in the
        // output and nothing is copied back.
        juce::AudioBuffer<float> view (slice, channels, (int) length);
        processor->processBlock (view, midi.buffer);
    }

    return CLAP_PROCESS_CONTINUE;
}

//==============================================================================
bool ClapPlugin::saveState (const clap_ostream& stream)
{
    // Either the whole state is written or the result is false, in which case part of it may
    // already be in the stream.
    if (! initialised || stream.write == nullptr)
        return false;

    juce::MemoryBlock block;
    // The bytes are gathered in full on the message thread first; the host's stream is then called
    // from the thread that called us.
    HostMainThread::callOnMessageThread ([&] { processor->getStateInformation (block); });
    if (block.isEmpty())
        return false;

    // Hosts may take the bytes in short writes.
    const auto* bytes = static_cast<const char*> (block.getData());
    const std::uint64_t total = block.getSize();
    // If the stream takes 60 bytes at a time, a state of 100 bytes is offered as 100 and then as
    // the remaining 40.
    for (std::uint64_t done = 0; done < total;)
    {
        const std::int64_t written = stream.write (&stream, bytes + done, total - done);
        // Zero counts as failure too, since a stream that takes nothing would keep this loop
        // running forever. A count above what was offered cannot be true and is refused as well.
        if (written <= 0 || (std::uint64_t) written > total - done)
            return false;
        done += (std::uint64_t) written;
    }
    return true;
}

bool ClapPlugin::loadState (const clap_istream& stream)
{
    if (! initialised || stream.read == nullptr)
        return false;

    // To the end of the stream, under the cap of snapshot files; any failure loads nothing.
    juce::MemoryOutputStream bytes;
    // On the heap, as 64 KiB is a lot to ask of the stack of a host's thread.
    juce::HeapBlock<char> chunk (stateReadChunk);
    for (;;)
    {
        const std::int64_t got = stream.read (&stream, chunk.get(), stateReadChunk);
        if (got == 0)
            break;
        // The total is checked before the piece is appended, so a stream that does not end cannot
        // grow the buffer past the cap.
        if (got < 0 || (std::uint64_t) got > stateReadChunk
            || (juce::int64) bytes.getDataSize() + got > OstrelAudioProcessor::maxSnapshotBytes)
            return false;
        bytes.write (chunk.get(), (size_t) got);
    }
    if (bytes.getDataSize() == 0)
        return false;

    bool applied = false;
    // The lambda uses locals by reference and its result is read straight afterwards, so this call
    // must not return before the lambda has run.
    HostMainThread::callOnMessageThread ([&]
    {
        applied = processor->applyStateBlock (bytes.getData(), (int) bytes.getDataSize());
    });
    return applied;
}

// Uses the rate of the latest activation, or 48000 before the first one: a tail of 2.5 seconds at
// 48000 gives 120000 samples.
std::uint32_t ClapPlugin::tailSamples() const
{
    const double seconds = processor != nullptr ? processor->getTailLengthSeconds() : 0.0;
    return (std::uint32_t) std::lround (seconds * activeRate);
}

//==============================================================================
bool ClapPlugin::guiCreate (const char* api, bool isFloating)
{
    // One embedded X11 editor at a time. initialised is tested before mainThread is used, because
    // mainThread is null before init.
    if (editorWindow != nullptr || isFloating || ! is (api, CLAP_WINDOW_API_X11) || ! initialised
        || ! mainThread->drivesJuce())
        return false;

    // When the editor wants another size, the host is asked for it; nothing is resized in this
    // callback.
    editorWindow = std::make_unique<ClapEditorWindow> (*processor, [this] (int width, int height)
    {
        if (hostGui != nullptr && hostGui->request_resize != nullptr)
            hostGui->request_resize (&host, (std::uint32_t) width, (std::uint32_t) height);
    });
    // A window without an editor is dropped at once, so the other GUI calls see none and a later
    // create can try again.
    if (! editorWindow->hasEditor())
    {
        editorWindow.reset();
        return false;
    }
    return true;
}

// Resetting an empty pointer does nothing, so a repeated destroy is harmless.
void ClapPlugin::guiDestroy() { editorWindow.reset(); }

//==============================================================================
const void* ClapPlugin::getExtension (const char* id) const
{
    // The tables are static, so the returned pointers stay valid whatever happens to the instance.
    // Null tells the host that an extension is not offered.
    if (is (id, CLAP_EXT_AUDIO_PORTS))
        return &audioPorts;
    if (is (id, CLAP_EXT_NOTE_PORTS))
        return &notePorts;
    if (is (id, CLAP_EXT_STATE))
        return &state;
    if (is (id, CLAP_EXT_TAIL))
        return &tail;
    // The editor needs JUCE's message thread on the host's main thread.
    if (is (id, CLAP_EXT_GUI))
        return initialised && mainThread->drivesJuce() ? &gui : nullptr;
    // Before init this and the next extension are answered with null. The callbacks of both tables
    // rely on that, as they use mainThread directly.
    if (is (id, CLAP_EXT_TIMER_SUPPORT))
        return mainThread != nullptr && mainThread->hasTimer() ? &timerSupport : nullptr;
    if (is (id, CLAP_EXT_POSIX_FD_SUPPORT))
        return mainThread != nullptr && mainThread->watchesFds() ? &fdSupport : nullptr;
    return nullptr;
}

// One stereo output and no input, as for an instrument.
const clap_plugin_audio_ports ClapPlugin::audioPorts {
    [] (const clap_plugin*, bool isInput) -> std::uint32_t { return isInput ? 0 : 1; },
    [] (const clap_plugin*, std::uint32_t index, bool isInput, clap_audio_port_info* info)
    {
        // Index 0 of the output side is the one port that exists; anything else is refused and
        // info is left as it was.
        if (isInput || index != 0 || info == nullptr)
            return false;
        info->id = 0;
        copyName (info->name, "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // There is no input port whose buffer the output could share.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    },
};

// The mirror image of the audio ports: one input for notes and no output.
const clap_plugin_note_ports ClapPlugin::notePorts {
    [] (const clap_plugin*, bool isInput) -> std::uint32_t { return isInput ? 1 : 0; },
    [] (const clap_plugin*, std::uint32_t index, bool isInput, clap_note_port_info* info)
    {
        if (! isInput || index != 0 || info == nullptr)
            return false;
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        // MIDI, so learned controllers and the pitch wheel arrive as they are.
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copyName (info->name, "MIDI In");
        return true;
    },
};

// Null streams are refused here, which lets saveState and loadState take references.
const clap_plugin_state ClapPlugin::state {
    [] (const clap_plugin* p, const clap_ostream* s) { return s != nullptr && from (p).saveState (*s); },
    [] (const clap_plugin* p, const clap_istream* s) { return s != nullptr && from (p).loadState (*s); },
};

const clap_plugin_tail ClapPlugin::tail { [] (const clap_plugin* p) { return from (p).tailSamples(); } };

// The entries are matched to clap_plugin_gui by position, so their order must not change. Those
// that work on the window test editorWindow first, since the host may call them without a
// successful create.
const clap_plugin_gui ClapPlugin::gui {
    [] (const clap_plugin*, const char* api, bool isFloating) { return is (api, CLAP_WINDOW_API_X11) && ! isFloating; },
    [] (const clap_plugin*, const char** api, bool* isFloating)
    {
        if (api == nullptr || isFloating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_X11;
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin* p, const char* api, bool isFloating) { return from (p).guiCreate (api, isFloating); },
    [] (const clap_plugin* p) { from (p).guiDestroy(); },
    // The platform's scale is JUCE's business.
    [] (const clap_plugin*, double) { return false; },
    [] (const clap_plugin* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto& window = from (p).editorWindow;
        if (window == nullptr || width == nullptr || height == nullptr)
            return false;
        *width = (std::uint32_t) window->getSize().getWidth();
        *height = (std::uint32_t) window->getSize().getHeight();
        return true;
    },
    [] (const clap_plugin* p) { return from (p).editorWindow != nullptr && from (p).editorWindow->canResize(); },
    [] (const clap_plugin* p, clap_gui_resize_hints* hints)
    {
        if (from (p).editorWindow == nullptr || hints == nullptr)
            return false;
        // Both directions can be resized or neither can. The aspect ratio is left free, hence the
        // two zeros.
        const bool resizable = from (p).editorWindow->canResize();
        *hints = { resizable, resizable, false, 0, 0 };
        return true;
    },
    [] (const clap_plugin* p, std::uint32_t* width, std::uint32_t* height)
    {
        if (from (p).editorWindow == nullptr || width == nullptr || height == nullptr)
            return false;
        from (p).editorWindow->adjustSize (*width, *height);
        return true;
    },
    [] (const clap_plugin* p, std::uint32_t width, std::uint32_t height)
    {
        return from (p).editorWindow != nullptr && from (p).editorWindow->setSize (width, height);
    },
    [] (const clap_plugin* p, const clap_window* window)
    {
        // The handle sits in a union, so x11 is read only after the api name has confirmed that it
        // is the member in use.
        return from (p).editorWindow != nullptr && window != nullptr && is (window->api, CLAP_WINDOW_API_X11)
               && from (p).editorWindow->setParent (window->x11);
    },
    // Embedded only: no transient or floating windows.
    [] (const clap_plugin*, const clap_window*) { return false; },
    [] (const clap_plugin*, const char*) {},
    [] (const clap_plugin* p)
    {
        if (from (p).editorWindow == nullptr)
            return false;
        from (p).editorWindow->setVisible (true);
        return true;
    },
    [] (const clap_plugin* p)
    {
        if (from (p).editorWindow == nullptr)
            return false;
        // Hiding keeps the window and its editor, so a later show brings the same one back.
        from (p).editorWindow->setVisible (false);
        return true;
    },
};

const clap_plugin_timer_support ClapPlugin::timerSupport {
    [] (const clap_plugin* p, clap_id id) { from (p).mainThread->onTimer (id); },
};

// The flags saying what happened on the descriptor are dropped; onFd gets just the descriptor.
const clap_plugin_posix_fd_support ClapPlugin::fdSupport {
    [] (const clap_plugin* p, int fd, clap_posix_fd_flags) { from (p).mainThread->onFd (fd); },
};
} // namespace ostrel::clap
