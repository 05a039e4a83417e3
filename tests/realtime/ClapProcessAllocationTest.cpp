// The CLAP plug-in's process path allocates and frees nothing once activated: the built library, loaded by our
// test host, renders notes, controllers and a playing transport on a counted thread (or, in the
// RealtimeSanitizer build, inside the adapter's real-time context).
#include "clap/ClapTestHost.h"
#include "realtime/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ostrel::test;
using namespace ostrel::clap;

TEST (ClapProcessAllocation, NothingAllocatedAfterActivate)
{
    const std::string path = OSTREL_CLAP_FILE;
    ClapLibrary library (path);
    ASSERT_TRUE (library.isOpen()) << path;
    ASSERT_TRUE (library.entry()->init (path.c_str()));
    {
        ClapInstance instance (library);
        ASSERT_TRUE (instance.init());
        const auto* plugin = instance.plugin();
        ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 512));
        ASSERT_TRUE (plugin->start_processing (plugin));

        // Everything the host side needs is made before counting starts.
        EventList events;
        events.note (CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 0.7);
        events.midi (100, 0xb0, 1, 64);
        events.midi (200, 0xe0, 0, 70);
        events.note (CLAP_EVENT_NOTE_OFF, 600, -1, -1, -1, 0.0); // past a 512-frame block
        EventList none;
        ProcessBlock block (512), oversized (2000);
        std::vector<clap_event_transport> transports;
        for (int i = 0; i < 500; ++i)
            transports.push_back (playingTransport (120.0, i * 512.0 / 48000.0 * 2.0));

        allocation::allocations = 0;
        allocation::frees = 0;
        float peak = 0.0f;
        clap_process_status status = CLAP_PROCESS_ERROR;
        {
            allocation::CountingScope counted;
            for (int i = 0; i < 400; ++i)
            {
                block.run (plugin, i % 8 == 0 ? events : none, &transports[(std::size_t) i], status);
                peak = std::max (peak, block.peak());
            }
            // Longer than announced, and without a transport.
            for (int i = 0; i < 20; ++i)
                oversized.run (plugin, events, i % 2 == 0 ? &transports[(std::size_t) (400 + i)] : nullptr, status);
        }
        EXPECT_EQ (allocation::allocations.load(), 0);
        EXPECT_EQ (allocation::frees.load(), 0);
        EXPECT_EQ (status, CLAP_PROCESS_CONTINUE);
        EXPECT_GT (peak, 0.01f);

        plugin->stop_processing (plugin);
        plugin->deactivate (plugin);

        // The count above is no blind spot: what the library allocates on a counted thread is seen.
        const auto* state = instance.extension<clap_plugin_state> (CLAP_EXT_STATE);
        clap_ostream sink { nullptr, [] (const clap_ostream*, const void*, std::uint64_t size) { return (std::int64_t) size; } };
        {
            allocation::CountingScope counted;
            ASSERT_TRUE (state->save (plugin, &sink));
        }
        EXPECT_GT (allocation::allocations.load(), 0);
    }
    library.entry()->deinit();
}

#if OSTREL_RTSAN_ON
// The adapter's process is a real-time context of its own: a host callback that allocates inside it (here the
// event list's size) is reported, so the test above cannot pass with the sanitizer blind to the library.
TEST (ClapProcessAllocation, RealtimeSanitizerSeesInsideTheLibrary)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    auto render = []
    {
        const std::string path = OSTREL_CLAP_FILE;
        ClapLibrary library (path);
        library.entry()->init (path.c_str());
        ClapInstance instance (library);
        instance.init();
        const auto* plugin = instance.plugin();
        plugin->activate (plugin, 48000.0, 1, 256);

        static void* volatile scratch = nullptr;
        clap_input_events allocating { nullptr, [] (const clap_input_events*) -> std::uint32_t
        {
            scratch = std::malloc (64);
            std::free (scratch);
            return 0;
        }, [] (const clap_input_events*, std::uint32_t) -> const clap_event_header* { return nullptr; } };
        ProcessBlock block (256);
        block.process.in_events = &allocating;
        plugin->process (plugin, &block.process);
    };
    EXPECT_DEATH (render(), "unsafe function .malloc. in real-time context");
}
#endif
