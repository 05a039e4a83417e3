// MIDI inputs in the standalone program: which are on after a start, and the hooks the editor's MIDI menu uses.
#include "ShellTestSupport.h"

#include "../editor/EditorTestSupport.h"
#include "standalone/StandaloneHooks.h"

#include <gtest/gtest.h>

namespace ostrel::test
{
namespace
{
// Starts the program on a fake table of MIDI inputs and checks which are on afterwards. The test
// and the program share one FakeMidiSystem: FakeMidiInputs reads and switches its entries, and the
// test looks at the same entries from outside. The test's pointer keeps the table alive past a
// ShellRun, so a second run finds the switches as the first left them. A ShellHome has to come
// before the run, because the start reads its settings there.
std::shared_ptr<FakeMidiSystem> devices (std::initializer_list<std::pair<const char*, bool>> list)
{
    auto system = std::make_shared<FakeMidiSystem>();
    for (const auto& [name, on] : list)
        system->devices.push_back ({ name, juce::String ("id-") + name, on });
    return system;
}

// Same order and same name and identifier pairs as FakeMidiInputs::availableDevices(), because
// comparing two juce::Arrays goes element by element.
juce::Array<juce::MidiDeviceInfo> infosOf (const FakeMidiSystem& system)
{
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& d : system.devices)
        list.add ({ d.name, d.identifier });
    return list;
}
} // namespace

TEST (ShellMidi, StartRule)
{
    struct Case
    {
        const char* what;
        bool firstStart;
        std::initializer_list<std::pair<const char*, bool>> before;
        juce::StringArray after;
        bool stateSaved; // the device state is saved at once
    };
    const Case cases[] = {
        { "no devices", true, {}, {}, false },
        { "none enabled at a first start", true, { { "Keys", false }, { "Pads", false } }, { "Keys", "Pads" }, true },
        { "one enabled at a first start", true, { { "Keys", true }, { "Pads", false } }, { "Keys" }, false },
        { "all switched off by the user", false, { { "Keys", false }, { "Pads", false } }, {}, false },
        { "one enabled at a later start", false, { { "Keys", true }, { "Pads", false } }, { "Keys" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShellHome home;
        // The second and fourth cases have the same table and differ only in this key: without it
        // Keys and Pads are both switched on, with it both stay off.
        if (! c.firstStart)
            writeSettings ({ { "audioSetup", "" } }); // what an earlier run without an audio device leaves

        const auto midi = devices (c.before);
        // setEnabled() counts each call, even one that changes nothing, so an equal count after
        // the start means no input was touched.
        const auto switchesBefore = midi->switches;
        ShellRun run (midi);
        EXPECT_EQ (midi->enabledNames(), c.after);
        EXPECT_EQ (run.settings().containsKey ("audioSetup"), ! c.firstStart || c.stateSaved);
        if (! c.stateSaved)
        {
            EXPECT_EQ (midi->switches, switchesBefore);
        }

        // JUCE's holder opens every device it has not seen yet by itself: what is present now counts as seen,
        // so only a device plugged in later is opened for the user.
        ASSERT_NE (run.window().getPluginHolder(), nullptr);
        EXPECT_EQ (run.window().getPluginHolder()->lastMidiDevices, infosOf (*midi));
    }
}

TEST (ShellMidi, HooksListAndSwitchInputsAndAChoiceOutlastsARestart)
{
    ShellHome home;
    const auto midi = devices ({ { "Keys", false }, { "Pads", false } });
    {
        ShellRun run (midi);
        ASSERT_TRUE (standaloneListMidiInputs != nullptr && standaloneSetMidiInputEnabled != nullptr);
        auto listed = standaloneListMidiInputs();
        ASSERT_EQ (listed.size(), 2);
        EXPECT_EQ (listed[0].name, "Keys");
        EXPECT_EQ (listed[0].identifier, "id-Keys");
        EXPECT_TRUE (listed[0].enabled);
        EXPECT_EQ (listed[1].name, "Pads");

        // The first start found no input on, so it has already saved this key. With the key gone,
        // the check below passes only if the hook saves again.
        run.settings().removeValue ("audioSetup");
        standaloneSetMidiInputEnabled ("id-Pads", false);
        EXPECT_EQ (midi->enabledNames(), juce::StringArray { "Keys" });
        EXPECT_TRUE (run.settings().containsKey ("audioSetup")) << "the device state is saved at once";
        EXPECT_FALSE (standaloneListMidiInputs()[1].enabled);
    }
    ShellRun run (midi);
    EXPECT_EQ (midi->enabledNames(), juce::StringArray { "Keys" });
}

TEST (ShellMidi, AudioSettingsHookOpensTheDeviceDialog)
{
    ShellHome home;
    ShellRun run;
    ASSERT_TRUE (standaloneShowAudioSettings != nullptr);
    standaloneShowAudioSettings();

    juce::Component* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&dialog]
                            {
                                auto& desktop = juce::Desktop::getInstance();
                                for (int i = 0; i < desktop.getNumComponents(); ++i)
                                    if (auto* d = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                                        dialog = d;
                                return dialog != nullptr;
                            }));
    EXPECT_EQ (dialog->getName(), "Audio/MIDI Settings");
    // JUCE finishes a modal state through a posted message, so pump() has to deliver it before the
    // program shuts down at the end of the test.
    dialog->exitModalState (0);
    pump();
}
} // namespace ostrel::test
