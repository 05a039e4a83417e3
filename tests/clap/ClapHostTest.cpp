// What a CLAP host sees of the built "Silt Harbor.clap": its one export, entry, factory, descriptor, extensions,
// audio at every rate and block size on a thread of its own, state streams, and a clean unload.
#include "ClapTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace ostrel::test;
using namespace ostrel::clap;

namespace
{
// Names the file for loading, for listing its symbols and for asking whether it is still mapped.
const std::string pluginPath = OSTREL_CLAP_FILE;

// GoogleTest builds a new fixture for each test, so each one loads the library and balances one
// init with one deinit. Instances are locals of the test bodies and so are destroyed before
// TearDown calls deinit.
struct ClapHost : ::testing::Test
{
    void SetUp() override
    {
        // These are fatal checks because the init below goes through the entry pointer.
        ASSERT_TRUE (library.isOpen()) << pluginPath;
        ASSERT_NE (library.entry(), nullptr);
        ASSERT_TRUE (library.entry()->init (pluginPath.c_str()));
    }

    void TearDown() override { library.entry()->deinit(); }

    // Opened when the fixture is constructed, before SetUp, and released after TearDown, so deinit
    // still finds its code mapped.
    ClapLibrary library { pluginPath };
};

// An output stream that takes at most `chunk` bytes a call.
struct ShortWriter
{
    explicit ShortWriter (std::size_t maxChunk) : chunk (maxChunk) {}

    std::vector<std::uint8_t> bytes;
    std::size_t chunk;
    // CLAP streams are plain C structs. The lambda captures nothing, so it can serve as the
    // function pointer, and the object reaches it through ctx.
    clap_ostream stream { this, [] (const clap_ostream* s, const void* data, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<ShortWriter*> (s->ctx);
        // Takes less than offered when the chunk is smaller: of 100 bytes with a chunk of 7 it
        // keeps 7 and returns 7, and the plug-in has to call again with the other 93.
        const auto n = std::min<std::uint64_t> (size, self.chunk);
        const auto* p = static_cast<const std::uint8_t*> (data);
        self.bytes.insert (self.bytes.end(), p, p + n);
        return (std::int64_t) n;
    } };
};

// An input stream over bytes, at most `chunk` bytes a call; it fails (-1) once `failAt` bytes were read, and
// never ends when `endless` (zeros after the bytes).
struct Reader
{
    Reader (std::vector<std::uint8_t> data, std::size_t maxChunk) : bytes (std::move (data)), chunk (maxChunk) {}

    std::vector<std::uint8_t> bytes;
    std::size_t chunk;
    std::size_t position = 0;
    // The default is a position no read reaches, so the stream never fails unless a test lowers
    // it.
    std::size_t failAt = SIZE_MAX;
    bool endless = false;
    clap_istream stream { this, [] (const clap_istream* s, void* out, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<Reader*> (s->ctx);
        // Checked only at the start of a call, so a chunk may run past the limit: with failAt 150
        // and chunks of 100, the reads at 0 and 100 succeed and the one at 200 fails.
        if (self.position >= self.failAt)
            return -1;
        auto n = (std::size_t) std::min<std::uint64_t> (size, self.chunk);
        // At the end of the bytes n becomes 0, which is how a CLAP stream reports its end. Without
        // endless the position never passes the size, so the subtraction cannot wrap.
        if (! self.endless)
            n = std::min (n, self.bytes.size() - self.position);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto at = self.position + i;
            static_cast<std::uint8_t*> (out)[i] = at < self.bytes.size() ? self.bytes[at] : 0;
        }
        // Counts the bytes handed out, which lets a test see how far a load has read.
        self.position += n;
        return (std::int64_t) n;
    } };
};

// Collects the plug-in's state as bytes. The default chunk of 7 makes an ordinary save arrive in
// pieces. A failed save is recorded as a test failure, but whatever was written is still returned.
std::vector<std::uint8_t> save (const ClapInstance& instance, std::size_t chunk = 7)
{
    ShortWriter writer (chunk);
    const auto* state = instance.extension<clap_plugin_state> (CLAP_EXT_STATE);
    EXPECT_TRUE (state != nullptr && state->save (instance.plugin(), &writer.stream));
    return writer.bytes;
}

// Gives the plug-in's own verdict, or false when it has no state extension. The reader's position
// moves on, so a second load needs a new reader.
bool load (const ClapInstance& instance, Reader& reader)
{
    const auto* state = instance.extension<clap_plugin_state> (CLAP_EXT_STATE);
    return state != nullptr && state->load (instance.plugin(), &reader.stream);
}
} // namespace

TEST (ClapLibraryFile, ExportsOnlyTheEntry)
{
    // The whole list is compared, so one more exported symbol fails the test just as a missing
    // entry would.
    EXPECT_EQ (exportedSymbols (pluginPath), std::vector<std::string> { "clap_entry" });
}

TEST_F (ClapHost, EntryFactoryAndDescriptor)
{
    const auto* entry = library.entry();
    EXPECT_EQ (entry->clap_version.major, 1u);
    EXPECT_EQ (entry->clap_version.minor, 2u);

    // init is counted: a second init needs a second deinit (the fixture's comes last).
    EXPECT_TRUE (entry->init (pluginPath.c_str()));
    entry->deinit();

    // Ids the entry does not serve must give null, whether made up or in the form of another CLAP
    // factory.
    EXPECT_EQ (entry->get_factory ("clap.plugin-factory-nope"), nullptr);
    EXPECT_EQ (entry->get_factory ("clap.preset-discovery-factory/2"), nullptr);
    const auto* factory = library.factory();
    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    // With one plug-in, index 1 is the first out of range.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->clap_version.major, 1u);
    EXPECT_STREQ (d->id, "com.ostrelaudio.siltharbor");
    EXPECT_STREQ (d->name, "Silt Harbor");
    EXPECT_STREQ (d->description, "Silt Harbor");
    EXPECT_STREQ (d->vendor, "Ostrel Audio");
    EXPECT_STREQ (d->version, "1.1.0");
    // The addresses may be empty, but a host can read them without a null check.
    for (const char* s : { d->url, d->manual_url, d->support_url })
        EXPECT_NE (s, nullptr);
    std::vector<std::string> features;
    // The feature list ends with a null pointer instead of carrying a count. Its order is compared
    // too.
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "instrument", "granular", "ambient", "stereo" }));

    // Only our id, only for a CLAP 1.x host.
    ClapInstance probe (library);
    // A copy, so the version can be changed below without touching the probe's own host. It is
    // declared outside the calls because a plug-in may keep the pointer until it is destroyed.
    clap_host host = *probe.host();
    EXPECT_EQ (factory->create_plugin (factory, &host, "com.ostrelaudio.other"), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, &host, nullptr), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, nullptr, d->id), nullptr);
    // Major version 0 marks the incompatible CLAP drafts, so an otherwise valid host with the
    // right id is still turned away.
    host.clap_version = { 0, 9, 0 };
    EXPECT_EQ (factory->create_plugin (factory, &host, d->id), nullptr);

    // Created and destroyed without init: nothing was started.
    host.clap_version = clapVersion;
    const auto* uninitialised = factory->create_plugin (factory, &host, d->id);
    ASSERT_NE (uninitialised, nullptr);
    uninitialised->destroy (uninitialised);
}

TEST_F (ClapHost, ExtensionsAnswer)
{
    ClapInstance instance (library);
    ASSERT_TRUE (instance.init());
    const auto* plugin = instance.plugin();

    const auto* audio = instance.extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (audio, nullptr);
    // An instrument: no audio comes in, and one stereo port goes out.
    EXPECT_EQ (audio->count (plugin, true), 0u);
    ASSERT_EQ (audio->count (plugin, false), 1u);
    clap_audio_port_info port {};
    // Index 0 exists only on the output side, so the direction has to be checked as well as the
    // index.
    EXPECT_FALSE (audio->get (plugin, 0, true, &port));
    EXPECT_FALSE (audio->get (plugin, 1, false, &port));
    ASSERT_TRUE (audio->get (plugin, 0, false, &port));
    EXPECT_EQ (port.channel_count, 2u);
    EXPECT_EQ (port.flags, (std::uint32_t) CLAP_AUDIO_PORT_IS_MAIN); // 32-bit only
    EXPECT_STREQ (port.port_type, "stereo");
    // With no input port there is nothing the output could share a buffer with.
    EXPECT_EQ (port.in_place_pair, CLAP_INVALID_ID);
    EXPECT_STREQ (port.name, "Output");

    const auto* notes = instance.extension<clap_plugin_note_ports> (CLAP_EXT_NOTE_PORTS);
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->count (plugin, false), 0u);
    ASSERT_EQ (notes->count (plugin, true), 1u);
    clap_note_port_info notePort {};
    EXPECT_FALSE (notes->get (plugin, 0, false, &notePort));
    ASSERT_TRUE (notes->get (plugin, 0, true, &notePort));
    EXPECT_EQ (notePort.supported_dialects, (std::uint32_t) (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    // Both dialects are accepted, but hosts are asked to send MIDI when they can.
    EXPECT_EQ (notePort.preferred_dialect, (std::uint32_t) CLAP_NOTE_DIALECT_MIDI);
    EXPECT_GT (std::strlen (notePort.name), 0u);

    EXPECT_NE (instance.extension<clap_plugin_state> (CLAP_EXT_STATE), nullptr);
    EXPECT_NE (instance.extension<clap_plugin_gui> (CLAP_EXT_GUI), nullptr);
    EXPECT_NE (instance.extension<clap_plugin_timer_support> (CLAP_EXT_TIMER_SUPPORT), nullptr);
    EXPECT_NE (instance.extension<clap_plugin_posix_fd_support> (CLAP_EXT_POSIX_FD_SUPPORT), nullptr);
    // The processor declares no host parameters.
    EXPECT_EQ (instance.extension<void> ("clap.params"), nullptr);
    EXPECT_EQ (instance.extension<void> ("clap.latency"), nullptr);
    EXPECT_EQ (instance.extension<void> ("com.example.nothing"), nullptr);

    // The tail is 16 s in samples at the activated rate.
    const auto* tail = instance.extension<clap_plugin_tail> (CLAP_EXT_TAIL);
    ASSERT_NE (tail, nullptr);
    // Two rates show that the tail follows each activation: 16 s are 705600 samples at 44100 Hz
    // and 1536000 at 96000 Hz.
    for (double rate : { 44100.0, 96000.0 })
    {
        ASSERT_TRUE (plugin->activate (plugin, rate, 1, 512));
        EXPECT_EQ (tail->get (plugin), (std::uint32_t) std::lround (16.0 * rate));
        // CLAP allows activate only on an inactive plug-in, so every round has to end with this.
        plugin->deactivate (plugin);
    }

    // The host's main thread serves JUCE: one pump timer and JUCE's descriptors; nothing is left registered
    // once the plug-in goes.
    EXPECT_EQ (instance.registeredTimers(), 1);
    EXPECT_GE (instance.registeredFds(), 1);
    instance.pump (50);
    // Destroys the plug-in early while the host side lives on, so its counts of timers and
    // descriptors can still be read.
    instance.destroyPlugin();
    EXPECT_EQ (instance.registeredTimers(), 0);
    EXPECT_EQ (instance.registeredFds(), 0);
}

// Three rates by seven block sizes make 21 activations of the same instance, so anything left over
// from one setup would meet the next.
TEST_F (ClapHost, RendersOnItsAudioThreadAtEveryRateAndBlockSize)
{
    ClapInstance instance (library);
    ASSERT_TRUE (instance.init());
    const auto* plugin = instance.plugin();

    // One instance, deactivated and activated again at every rate and block size.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (std::uint32_t block : { 32u, 64u, 128u, 256u, 512u, 1024u, 2048u })
        {
            ASSERT_TRUE (plugin->activate (plugin, rate, 1, block)) << rate << " " << block;

            // The audio thread writes both results and this thread reads them after the join.
            std::atomic<bool> finite { true };
            float peak = 0.0f;
            // CLAP ties start_processing, process and stop_processing to the audio thread, and
            // activate and deactivate to the main thread, hence the split between this lambda and
            // the code around it.
            std::thread audio ([&]
            {
                // A fatal check in here leaves only the lambda. The peak then stays 0, and the
                // lower bound after the join fails as well.
                ASSERT_TRUE (plugin->start_processing (plugin));
                ProcessBlock out (block);
                EventList events;
                double beats = 0.0;
                // Long blocks are held to 300 rounds: 96000 Hz in blocks of 32 gives 3000, while
                // 48000 Hz in blocks of 2048 would give only 23 and so runs 300.
                const int blocks = std::max (300, (int) (rate / block)); // at least a second
                for (int i = 0; i < blocks; ++i)
                {
                    events.clear();
                    // Notes start at blocks 0, 16, 32 and so on with keys 60, 64 and 68 in turn,
                    // and the wildcard note-off eight blocks later releases them.
                    if (i % 16 == 0)
                        events.note (CLAP_EVENT_NOTE_ON, 0, 0, 0, 60 + i % 12, 0.8);
                    if (i % 16 == 8)
                        events.note (CLAP_EVENT_NOTE_OFF, block + 5, -1, -1, -1, 0.0); // past the block: clamped
                    // Controller 1 lands in mid-block and the pitch bend on the last frame, so
                    // messages meet the renderer at more than block starts.
                    if (i % 5 == 0)
                        events.midi (block / 2, 0xb0, 1, (std::uint8_t) (i % 128));
                    if (i % 7 == 0)
                        events.midi (block - 1, 0xe0, 0, (std::uint8_t) (i % 128));

                    const auto transport = playingTransport (120.0, beats);
                    // Starts as an error, so a status that was never filled in cannot pass for
                    // success.
                    clap_process_status status = CLAP_PROCESS_ERROR;
                    out.run (plugin, events, &transport, status);
                    if (status != CLAP_PROCESS_CONTINUE || ! out.allFinite())
                        finite = false;
                    peak = std::max (peak, out.peak());
                    // At 120 beats a minute a second holds 2 beats: a block of 512 at 48000 Hz
                    // moves the transport by about 0.0213.
                    beats += block / rate * 2.0;
                }
                plugin->stop_processing (plugin);
            });
            // Joined before the results are read and before deactivate, which must not overlap
            // processing.
            audio.join();

            EXPECT_TRUE (finite.load()) << rate << " " << block;
            // The lower bound shows that something sounded, the upper one that the output stayed
            // below full scale.
            EXPECT_GT (peak, 0.01f) << rate << " " << block;
            EXPECT_LE (peak, 0.98f) << rate << " " << block;
            plugin->deactivate (plugin);
        }
    }
}

TEST_F (ClapHost, BlocksLongerThanAnnouncedAreRenderedWhole)
{
    ClapInstance instance (library);
    ASSERT_TRUE (instance.init());
    const auto* plugin = instance.plugin();
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 64));

    // 1000 frames after announcing 64: sliced, every part rendered, nothing written past the buffers.
    constexpr std::uint32_t frames = 1000;
    ProcessBlock out (frames);
    EventList events;
    double beats = 0.0;
    float tailPeak = 0.0f;
    // No notes are sent: 200 blocks of 1000 frames, about 4.2 s, have to become audible without
    // any.
    for (int i = 0; i < 200; ++i)
    {
        const auto transport = playingTransport (120.0, beats);
        clap_process_status status = CLAP_PROCESS_ERROR;
        out.run (plugin, events, &transport, status);
        ASSERT_EQ (status, CLAP_PROCESS_CONTINUE);
        ASSERT_TRUE (out.allFinite());
        // Only the last 100 frames count towards the peak. Cut by 64, a block has 15 full parts
        // and a rest of 40 frames from 960 on, so a renderer that stopped after the first part
        // would leave silence here.
        for (std::uint32_t f = 900; f < frames; ++f)
            tailPeak = std::max (tailPeak, std::abs (out.left[f]));
        beats += frames / 48000.0 * 2.0;
    }
    EXPECT_GT (tailPeak, 0.005f);

    // A block without outputs or without a transport.
    clap_process bad = out.process;
    // Only the copy is changed, and it still points at the same buffers. It is copied afresh below
    // so that the outputs are back when the transport is taken away.
    bad.audio_outputs_count = 0;
    EXPECT_EQ (plugin->process (plugin, &bad), CLAP_PROCESS_ERROR);
    bad = out.process;
    bad.transport = nullptr;
    EXPECT_EQ (plugin->process (plugin, &bad), CLAP_PROCESS_CONTINUE);
    plugin->deactivate (plugin);

    // Nothing to activate with.
    EXPECT_FALSE (plugin->activate (plugin, 0.0, 1, 512));
    // Every ordered comparison with NaN is false, so a plain check for a rate of 0 or less would
    // let it through.
    EXPECT_FALSE (plugin->activate (plugin, std::nan (""), 1, 512));
    EXPECT_FALSE (plugin->activate (plugin, 48000.0, 1, 0));
    EXPECT_EQ (plugin->process (plugin, &out.process), CLAP_PROCESS_ERROR); // not active
}

TEST_F (ClapHost, StateRoundTripsThroughShortReadsAndWrites)
{
    // Two instances of one library live side by side, and the state passes from one to the other.
    ClapInstance first (library), second (library);
    ASSERT_TRUE (first.init());
    ASSERT_TRUE (second.init());

    const auto saved = save (first);
    ASSERT_GT (saved.size(), 8u);
    // Saved again in a single large chunk, the bytes must be the same: neither the chunk size nor
    // an earlier save may show in them.
    EXPECT_EQ (save (first, 1 << 20), saved);

    // One byte per call makes the loader keep reading until the stream reports its end.
    Reader oneByteAtATime (saved, 1);
    EXPECT_TRUE (load (second, oneByteAtATime));
    EXPECT_EQ (oneByteAtATime.position, saved.size());
    EXPECT_EQ (save (second), saved);
}

TEST_F (ClapHost, BadStateStreamsLoadNothing)
{
    ClapInstance instance (library);
    ASSERT_TRUE (instance.init());
    const auto before = save (instance);
    ASSERT_GT (before.size(), 8u);

    std::vector<std::uint8_t> garbage (4096);
    // A fixed pattern instead of random bytes, so a failure repeats: it begins 7, 138, 13, each
    // value taken modulo 256.
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = (std::uint8_t) (i * 131 + 7);
    auto truncated = before;
    truncated.resize (before.size() / 2);
    auto corrupted = before;
    // The first 8 bytes stay as saved and every third byte after them is overwritten, so the
    // length and the beginning still match a real state.
    for (std::size_t i = 8; i < corrupted.size(); i += 3)
        corrupted[i] = '<';

    struct Case
    {
        const char* what;
        Reader reader;
    };
    std::vector<Case> cases { { "empty", Reader ({}, 4096) },
                              { "garbage", Reader (garbage, 4096) },
                              { "truncated", Reader (truncated, 4096) },
                              { "corrupted", Reader (corrupted, 13) },
                              { "failing", Reader (before, 100) },
                              { "endless", Reader (before, 1 << 16) } };
    cases[4].reader.failAt = before.size() / 2;
    cases[5].reader.endless = true;

    for (auto& c : cases)
    {
        EXPECT_FALSE (load (instance, c.reader)) << c.what;
        EXPECT_EQ (save (instance), before) << c.what;
    }
    // The endless stream was read no further than the cap of snapshot files.
    EXPECT_LE (cases[5].reader.position, (std::size_t) (64 * 1024 * 1024) + (1 << 16));

    // A write that fails is a failed save.
    clap_ostream failing { nullptr, [] (const clap_ostream*, const void*, std::uint64_t) -> std::int64_t { return -1; } };
    const auto* state = instance.extension<clap_plugin_state> (CLAP_EXT_STATE);
    // The very first write returns -1, and save has to pass that on. The stream's null ctx is fine
    // because its callback ignores every argument.
    EXPECT_FALSE (state->save (instance.plugin(), &failing));
}

// Both host services are switched off here. The editor and the timer extension disappear with
// them, while saving and loading must behave as they do in a full host.
TEST_F (ClapHost, HostWithoutMainThreadServicesGetsStateButNoGui)
{
    // JUCE runs its own message thread; the processor is made there and state calls are handed to it.
    ClapInstance instance (library, HostServices { false, false });
    ASSERT_TRUE (instance.init());
    EXPECT_EQ (instance.extension<clap_plugin_gui> (CLAP_EXT_GUI), nullptr);
    EXPECT_EQ (instance.extension<clap_plugin_timer_support> (CLAP_EXT_TIMER_SUPPORT), nullptr);
    EXPECT_EQ (instance.registeredTimers(), 0);

    const auto saved = save (instance);
    ASSERT_GT (saved.size(), 8u);
    Reader reader (saved, 1000);
    EXPECT_TRUE (load (instance, reader));
    EXPECT_EQ (save (instance), saved);
    // A hundred bytes of 0xff must be refused on this path as well, so the verdict comes back from
    // the thread that did the loading.
    Reader garbage (std::vector<std::uint8_t> (100, 0xff), 1000);
    EXPECT_FALSE (load (instance, garbage));
}

TEST (ClapUnload, LeavesNoThreadAndLoadsAgain)
{
    // Taken before the library is loaded, so threads the test process already has are not blamed
    // on the plug-in.
    const int threadsBefore = threadCount();

    // The second round loads the file again after the first has let it go, which fails if the
    // first left anything behind.
    for (int round = 0; round < 2; ++round)
    {
        {
            // The nested scopes fix the order of the teardown: the instance goes first, then
            // deinit runs, and only then is the library closed.
            ClapLibrary library (pluginPath);
            ASSERT_TRUE (library.isOpen());
            ASSERT_TRUE (library.entry()->init (pluginPath.c_str()));
            {
                ClapInstance instance (library);
                ASSERT_TRUE (instance.init()) << round;
                const auto* plugin = instance.plugin();
                ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 256));
                ProcessBlock out (256);
                EventList events;
                const auto transport = playingTransport (120.0, 0.0);
                clap_process_status status = CLAP_PROCESS_ERROR;
                for (int i = 0; i < 20; ++i)
                    out.run (plugin, events, &transport, status);
                // The status is overwritten by each run, so this looks at the last of the 20
                // blocks.
                EXPECT_EQ (status, CLAP_PROCESS_CONTINUE);
                instance.pump (50);
                plugin->deactivate (plugin);
                EXPECT_GT (threadCount(), threadsBefore); // JUCE's timer and the recorder run meanwhile
            }
            library.entry()->deinit();
            // Checked while the library is still open: a thread alive beyond this point would be
            // running code that is about to be unmapped.
            EXPECT_EQ (threadCount(), threadsBefore) << round;
        }
        // Nothing kept the library mapped after the host let go of it.
        EXPECT_FALSE (ClapLibrary::isMapped (pluginPath)) << round;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The result is non-zero when a test failed, and returning it is what lets the calling command
    // notice.
    return RUN_ALL_TESTS();
}
