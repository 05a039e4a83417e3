#pragma once

#include "clap/ClapAbi.h"
#include "clap/ClapMessageThread.h"
#include "clap/ClapNoteInput.h"
#include "clap/ClapPlayHead.h"
#include "engine/Realtime.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class OstrelAudioProcessor;

namespace ostrel::clap
{
class ClapEditorWindow;

// One CLAP plug-in instance around the product's processor and editor. The host calls init, activate, state and
// GUI on its main thread, process on its audio thread (see HostMainThread for how the main thread meets JUCE's
// message thread).
class ClapPlugin
{
public:
    // The factory's part: it only allocates (any thread, never calls the host).
    ClapPlugin (const clap_plugin_descriptor& descriptor, const clap_host& host);
    ~ClapPlugin();

    const clap_plugin* getClapPlugin() const noexcept { return &plugin; }

    // Largest block the processor is prepared for; a host announcing more gets its blocks in slices of this.
    static constexpr std::uint32_t maxPreparedFrames = 8192;
    // MIDI messages per slice beyond the note-offs of sounding notes, which always fit.
    static constexpr int maxMessagesPerSlice = 4096;

private:
    static ClapPlugin& from (const clap_plugin* p) noexcept { return *static_cast<ClapPlugin*> (p->plugin_data); }

    bool init();
    bool activate (double sampleRate, std::uint32_t maxFrames);
    void deactivate();
    clap_process_status process (const clap_process& data) noexcept OSTREL_NONBLOCKING;
    const void* getExtension (const char* id) const;

    bool saveState (const clap_ostream& stream);
    bool loadState (const clap_istream& stream);
    std::uint32_t tailSamples() const;

    // GUI
    bool guiCreate (const char* api, bool isFloating);
    void guiDestroy();

    // The MIDI buffer of one slice: fixed capacity, sized at activation.
    struct MidiSink : NoteInput::Sink
    {
        bool add (int frame, const std::uint8_t* bytes, int size, bool releasesHeldNote) noexcept override;
        juce::MidiBuffer buffer;
        int messages = 0;
    };

    static const clap_plugin_audio_ports audioPorts;
    static const clap_plugin_note_ports notePorts;
    static const clap_plugin_state state;
    static const clap_plugin_tail tail;
    static const clap_plugin_gui gui;
    static const clap_plugin_timer_support timerSupport;
    static const clap_plugin_posix_fd_support fdSupport;

    clap_plugin plugin {};
    const clap_host& host;
    const clap_host_gui* hostGui = nullptr;
    bool initialised = false;

    std::unique_ptr<HostMainThread> mainThread;
    std::unique_ptr<OstrelAudioProcessor> processor;
    std::unique_ptr<ClapEditorWindow> editorWindow;

    // Audio thread (and activate/deactivate, while no block runs)
    bool active = false;
    double activeRate = 48000.0;
    std::uint32_t preparedFrames = 0;
    NoteInput noteInput;
    MidiSink midi;
    ClapPlayHead playHead;
};
} // namespace ostrel::clap
