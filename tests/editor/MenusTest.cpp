// The five header menus on the real editor: every row as the menu shows it, in both wrappers and in the states
// that change them, and what each result does (answered by id, a few by clicks on the menu window).
#include "MenusTestSupport.h"

#include "processor/factory/FactoryPresets.h"
#include "update/DesktopOpener.h"


#include <gtest/gtest.h>

namespace ostrel::test
{
namespace
{
// Decoding goes through fromUTF8 because some expected rows hold multi-byte escapes, such as
// \xe2\x80\xa2 for a bullet, which the plain const char* constructor of juce::String does not
// decode.
juce::StringArray rows (std::initializer_list<const char*> lines)
{
    juce::StringArray result;
    for (const auto* line : lines)
        result.add (juce::String::fromUTF8 (line));
    return result;
}

// Rows 100 + b for the quick tempos, the one at `ticked` BPM ticked.
juce::StringArray quickTempoRows (int ticked)
{
    juce::StringArray result;
    // With 75 as the ticked tempo, the fourth row reads "175 75 BPM [ticked]" and the other nine
    // carry no mark. Passing -1 matches no entry, which is how a menu without a ticked tempo is
    // written.
    for (int bpm : { 20, 40, 60, 75, 90, 100, 110, 120, 140, 180 })
        result.add (juce::String (100 + bpm) + " " + juce::String (bpm) + " BPM" + (bpm == ticked ? " [ticked]" : ""));
    return result;
}

// The first array is taken by value and grown in place, so callers can nest joins and reuse shared
// parts such as header, middle or bottom in several blocks without changing them.
juce::StringArray join (juce::StringArray a, const juce::StringArray& b)
{
    a.addArray (b);
    return a;
}

void expectRows (const juce::PopupMenu& menu, const juce::StringArray& expected)
{
    // The menu is compared as flat text, one string per row: an id before an item, "==" before a
    // section header, "--" for a separator, ">" for a submenu, and [ticked] or [disabled] behind
    // the text. Submenu contents are not part of it and need their own call on the menu that
    // findSubMenu returns.
    const auto actual = describeMenu (menu);
    EXPECT_EQ (actual, expected) << "actual:\n" << actual.joinIntoString ("\n") << "\nexpected:\n"
                                 << expected.joinIntoString ("\n");
}

// A mapping in the first free slot, as learning would store it.
void addMapping (MidiMappingEngine& engine, int controller, MidiTarget target)
{
    {
        // The lock covers the search and the write together, so nobody else holding it sees a
        // half-filled slot. The inner block releases it before the change counter is raised.
        const MidiMappingEngine::ScopedLock lock (engine);
        for (auto& slot : engine.mappings)
        {
            if (slot.enabled)
                continue;
            // Resetting the slot first drops whatever an earlier mapping left in it, so fields not
            // set below keep their defaults. If no slot is free, the loop ends without storing
            // anything and the counter still goes up.
            slot = {};
            slot.enabled = true;
            slot.number = controller;
            slot.target = target;
            break;
        }
    }
    ++engine.mappingChangeCounter;
}

// Records what would have gone to the desktop.
struct OpenedTargets
{
    // The override's lambda writes through this, so the object must stay where it was built. The
    // member order matters as well: targets is declared before scoped, so the array exists before
    // the override is installed and is destroyed after the override has gone.
    OpenedTargets() : scoped ([this] (const juce::String& target) { targets.add (target); return true; }) {}
    juce::StringArray targets;
    ScopedDesktopOpenerOverride scoped;
};
} // namespace

//==============================================================================
// Tempo menu

TEST (TempoMenu, RowsInEveryTempoState)
{
    // These parts are the same in all four states below. What varies is the group between them
    // (sync, lock and preset reset) and the ticked quick tempo.
    const auto header = rows ({ "== Silt Harbor Master Tempo Clock" });
    const auto middle = rows ({ "--", "2 Tap Tempo  (Cmd+T)", "3 Reset to 120 BPM", "--",
                                "== Quick Tempo Presets (Drag Pill: 10-300 BPM)" });
    {
        SCOPED_TRACE ("standalone: no host sync item, Lock Tempo always enabled");
        EditorSession session (1, Wrapper::standalone);
        MenuCapture menus;
        auto& p = session.processor;
        // The preset's 76 BPM differs from the running 120, and that alone is enough for the reset
        // row: bpmSetByUser is false here.
        p.presetBpm = 76.0f;
        p.setInternalBpm (120.0f, false);
        p.bpmSetByUser = false;
        p.hostTempoSync = true; // means nothing in the standalone program
        requestMenu (session.topBar().onTempoMenuRequested);
        ASSERT_EQ (menus.last().menuId, "tempoHeaderMenu");
        EXPECT_EQ (menus.last().target.getComponent(), &session.topBar());
        expectRows (menus.last().menu, join (join (join (header, rows ({ "4 Lock Tempo", "5 Reset to Preset Tempo (76 BPM)" })),
                                                   middle), quickTempoRows (120)));
    }
    {
        SCOPED_TRACE ("plug-in following the host");
        EditorSession session (1);
        MenuCapture menus;
        auto& p = session.processor;
        p.presetBpm = 76.0f;
        p.hostTempoSync = true;
        // 90 is one of the quick tempos, yet none is ticked while the host leads, hence
        // quickTempoRows (-1) below. The preset's 76 BPM differs from it as well, but no reset row
        // is expected and Lock Tempo is greyed out.
        p.effectiveBpm = 90.0f;
        requestMenu (session.topBar().onTempoMenuRequested);
        expectRows (menus.last().menu,
                    join (join (join (header, rows ({ "1 Sync to Host DAW Tempo & Beat Grid [ticked]", "4 Lock Tempo [disabled]" })),
                                middle), quickTempoRows (-1)));
    }
    {
        SCOPED_TRACE ("plug-in, a hand-set tempo equal to the preset still offers the reset");
        EditorSession session (1);
        MenuCapture menus;
        auto& p = session.processor;
        p.presetBpm = 90.0f;
        // The fraction is deliberate: 90.2 BPM still has to tick the 90 BPM row, so the tick
        // cannot depend on exact equality. The second argument marks the tempo as set by hand,
        // which ticks Lock Tempo and keeps row 5 although the preset tempo is practically the
        // same.
        p.setInternalBpm (90.2f, true);
        requestMenu (session.topBar().onTempoMenuRequested);
        expectRows (menus.last().menu,
                    join (join (join (header, rows ({ "1 Sync to Host DAW Tempo & Beat Grid", "4 Lock Tempo [ticked]",
                                                      "5 Reset to Preset Tempo (90 BPM)" })),
                                middle), quickTempoRows (90)));
    }
    {
        SCOPED_TRACE ("plug-in at the preset tempo, not set by hand: no reset");
        EditorSession session (1);
        MenuCapture menus;
        auto& p = session.processor;
        // Both grounds for the reset row are absent: the tempo equals the preset's and the
        // hand-set flag is off. Row 5 must therefore be missing altogether, not merely disabled.
        p.presetBpm = 75.0f;
        p.setInternalBpm (75.0f, false);
        p.bpmSetByUser = false;
        requestMenu (session.topBar().onTempoMenuRequested);
        expectRows (menus.last().menu,
                    join (join (join (header, rows ({ "1 Sync to Host DAW Tempo & Beat Grid", "4 Lock Tempo" })), middle),
                          quickTempoRows (75)));
    }
}

// Each case forces a complete starting state, opens a new menu, answers it with an id and compares
// all three values, so a result that changes one value too many fails as well.
TEST (TempoMenu, Results)
{
    struct State
    {
        bool hostSync;
        bool userSet;
        float bpm;
    };
    struct Case
    {
        const char* name;
        State before;
        int id;
        State after;
    };
    // The starting 133 BPM is neither a quick tempo nor the preset's 88, so an unwanted tempo
    // change always shows. Quick ids are 100 plus the tempo: 175 gives 75 BPM, while 401 would
    // mean 301 BPM, one above the 300 named in the menu's header, and must be ignored.
    const Case cases[] = {
        { "host sync on clears the hand-set flag", { false, true, 133.0f }, 1, { true, false, 133.0f } },
        { "host sync off", { true, false, 133.0f }, 1, { false, false, 133.0f } },
        { "reset to 120", { true, false, 133.0f }, 3, { false, true, 120.0f } },
        { "lock where it is", { false, false, 133.0f }, 4, { false, true, 133.0f } },
        { "unlock", { false, true, 133.0f }, 4, { false, false, 133.0f } },
        { "reset to the preset tempo", { false, true, 133.0f }, 5, { false, false, 88.0f } },
        { "a quick tempo", { true, false, 133.0f }, 175, { false, true, 75.0f } },
        { "nothing chosen", { false, true, 133.0f }, 0, { false, true, 133.0f } },
        { "an id the menu does not have", { false, true, 133.0f }, 42, { false, true, 133.0f } },
        { "past the quick range", { false, true, 133.0f }, 401, { false, true, 133.0f } },
    };
    EditorSession session (1);
    session.holdTimer();
    MenuCapture menus;
    HeaderMenuResults results;
    auto& p = session.processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.presetBpm = 88.0f;
        // The tempo is set before the two flags are written, so nothing setInternalBpm does to
        // them can leak into the case's starting state.
        p.setInternalBpm (c.before.bpm, false);
        p.hostTempoSync = c.before.hostSync;
        p.bpmSetByUser = c.before.userSet;
        requestMenu (session.topBar().onTempoMenuRequested);
        results.answer (c.id);
        EXPECT_EQ (p.hostTempoSync.load(), c.after.hostSync);
        EXPECT_EQ (p.bpmSetByUser.load(), c.after.userSet);
        EXPECT_FLOAT_EQ (p.internalBpm.load(), c.after.bpm);
    }

    // Tap tempo: each answer is one tap.
    const int taps = p.tapCount;
    requestMenu (session.topBar().onTempoMenuRequested);
    results.answer (2);
    // The tap count stops at 5, so the expectation is capped too: from 0 one tap gives 1, from 5
    // it stays at 5. Reading the count beforehand keeps the check independent of what the table
    // above left behind.
    EXPECT_EQ (p.tapCount, std::min (taps + 1, 5));
}

TEST (TempoMenu, AClickOnAQuickTempoInTheMenuWindowSetsIt)
{
    EditorSession session (1, Wrapper::standalone);
    MenuCapture menus;
    auto& bar = session.topBar();
    // The click lands on the pill's place in the current layout, so this covers the path from
    // mouse to open menu that the id-based tests skip by calling the request callback directly.
    click (bar, bar.getLayout().tempoPill.getCentre());
    ASSERT_TRUE (menus.lastIsOpen());
    ASSERT_TRUE (menus.choose (240));
    // A menu delivers its result asynchronously, so the message loop has to run before the tempo
    // can be checked. Id 240 stands for 140 BPM.
    pump (50);
    EXPECT_FLOAT_EQ (session.processor.effectiveBpm.load(), 140.0f);
    EXPECT_TRUE (session.processor.bpmSetByUser.load());
    EXPECT_FALSE (menus.lastIsOpen());
}

//==============================================================================
// MIDI menu

TEST (MidiMenu, RowsInBothWrappersWithAndWithoutDevices)
{
    // The device section, where there is one, sits between these two parts. A menu equal to top
    // plus bottom therefore proves that it is absent, separator included.
    const auto top = rows ({ "== MIDI Learn & Control", "1 Enter MIDI Map Mode  (Cmd+M)", "> MIDI Channel: All (Omni)",
                             "> Rack Maps To: Specific Track" });
    const auto bottom = rows ({ "--", "== Active Mappings (0)", "41 Clear All MIDI Mappings [disabled]" });
    {
        SCOPED_TRACE ("plug-in: no device section even with the hooks set");
        ScopedStandaloneHooks hooks;
        // Each device is given as name, identifier and whether it is switched on. The list is
        // filled although this is the plug-in, so the wrapper must be what keeps the section out.
        hooks.listDevices ({ { "Keys", "id-keys", true } });
        EditorSession session (1);
        MenuCapture menus;
        requestMenu (session.topBar().onMidiMenuRequested);
        ASSERT_EQ (menus.last().menuId, "midiHeaderMenu");
        expectRows (menus.last().menu, join (top, bottom));
    }
    {
        SCOPED_TRACE ("standalone without the device hooks");
        EditorSession session (1, Wrapper::standalone);
        MenuCapture menus;
        requestMenu (session.topBar().onMidiMenuRequested);
        expectRows (menus.last().menu, join (top, bottom));
    }
    {
        SCOPED_TRACE ("standalone, no devices");
        ScopedStandaloneHooks hooks;
        // An empty list is not the same as missing hooks: the section still appears, with a
        // disabled placeholder under id 999, and the settings row stays reachable.
        hooks.listDevices ({});
        EditorSession session (1, Wrapper::standalone);
        MenuCapture menus;
        requestMenu (session.topBar().onMidiMenuRequested);
        expectRows (menus.last().menu,
                    join (join (top, rows ({ "--", "== Connected MIDI Controllers",
                                             "999 (No MIDI Input Devices Connected) [disabled]",
                                             "30 Audio / MIDI Device Settings..." })),
                          bottom));
    }
    {
        SCOPED_TRACE ("standalone, two devices");
        ScopedStandaloneHooks hooks;
        hooks.listDevices ({ { "Keys", "id-keys", true }, { "Pads", "id-pads", false } });
        EditorSession session (1, Wrapper::standalone);
        MenuCapture menus;
        requestMenu (session.topBar().onMidiMenuRequested);
        // Device ids are 300 plus the position in the list, and the tick follows the device's on
        // state: Keys is on, Pads is off.
        expectRows (menus.last().menu,
                    join (join (top, rows ({ "--", "== Connected MIDI Controllers", "300 Keys [ticked]", "301 Pads",
                                             "30 Audio / MIDI Device Settings..." })),
                          bottom));
    }
}

TEST (MidiMenu, RowsInMapModeWithMappingsAChannelAndTheRackFollowingSelection)
{
    EditorSession session (2);
    MenuCapture menus;
    auto& engine = session.processor.midiEngine;
    // Two mappings on different controllers make the header count 2 and enable Clear All, which is
    // greyed out when the count is 0.
    addMapping (engine, 20, { MidiTargetKind::MasterVolume, -1, 0 });
    addMapping (engine, 21, { MidiTargetKind::StemMute, 1, 0 });
    engine.setChannelFilter (3);
    engine.setRackFollowsSelection (true);
    engine.toggleLearnMode();

    // Map mode without a learn target offers no removal.
    requestMenu (session.topBar().onMidiMenuRequested);
    expectRows (menus.last().menu, rows ({ "== MIDI Learn & Control", "1 Exit MIDI Map Mode  (Cmd+M) [ticked]",
                                           "> MIDI Channel: Ch 3", "> Rack Maps To: Selected Track", "--",
                                           "== Active Mappings (2)", "41 Clear All MIDI Mappings" }));

    // The armed target is the one that controller 20 was mapped to above, so there is now a
    // mapping to remove and row 40 appears. Everything else in the menu stays as it was.
    engine.armLearnTarget ({ MidiTargetKind::MasterVolume, -1, 0 });
    requestMenu (session.topBar().onMidiMenuRequested);
    const auto& menu = menus.last().menu;
    expectRows (menu, rows ({ "== MIDI Learn & Control", "1 Exit MIDI Map Mode  (Cmd+M) [ticked]", "> MIDI Channel: Ch 3",
                              "> Rack Maps To: Selected Track", "--", "== Active Mappings (2)",
                              "40 Remove Selected Control's Mapping  (Delete)", "41 Clear All MIDI Mappings" }));

    // The submenu is looked up by its full title, which contains the current choice, so changing
    // the channel filter in this test means changing this text too. The result is null when no
    // title matches, hence the assertion before it is used.
    const auto* channels = findSubMenu (menu, "MIDI Channel: Ch 3");
    ASSERT_NE (channels, nullptr);
    juce::StringArray channelRows { "100 All Channels (Omni)", "--" };
    // Channel n has id 100 + n, which gives 101 to 116, and 100 is left for all channels. Only
    // channel 3 is ticked, as set through setChannelFilter above.
    for (int n = 1; n <= 16; ++n)
        channelRows.add (juce::String (100 + n) + " Channel " + juce::String (n) + (n == 3 ? " [ticked]" : ""));
    expectRows (*channels, channelRows);

    const auto* rack = findSubMenu (menu, "Rack Maps To: Selected Track");
    ASSERT_NE (rack, nullptr);
    expectRows (*rack, rows ({ "20 Specific Track (Default - Multi-Track Control)", "21 Selected Track (8-Knob Focus Mode) [ticked]" }));
}

TEST (MidiMenu, Results)
{
    ScopedStandaloneHooks hooks;
    hooks.listDevices ({ { "Keys", "id-keys", true }, { "Pads", "id-pads", false } });
    hooks.countSettingsCalls();
    EditorSession session (2, Wrapper::standalone);
    session.holdTimer();
    MenuCapture menus;
    HeaderMenuResults results;
    auto& engine = session.processor.midiEngine;
    // A new menu is requested for each answer, so every id is judged against a menu built from the
    // engine's current state.
    const auto ask = [&] (int id)
    {
        requestMenu (session.topBar().onMidiMenuRequested);
        results.answer (id);
    };

    // Channels: re-choosing the current one still counts as a change.
    auto counter = engine.mappingChangeCounter.load();
    ask (103);
    EXPECT_EQ (engine.channelFilter.load(), 3);
    EXPECT_EQ (engine.mappingChangeCounter.load(), counter + 1);
    ask (103);
    EXPECT_EQ (engine.channelFilter.load(), 3);
    EXPECT_EQ (engine.mappingChangeCounter.load(), counter + 2);
    // The filter is the id minus 100, so 116 gives channel 16, the highest, and 100 gives 0, which
    // is the stored value for all channels.
    ask (116);
    EXPECT_EQ (engine.channelFilter.load(), 16);
    ask (100);
    EXPECT_EQ (engine.channelFilter.load(), 0);

    // The counter is read again here because the last two channel answers have moved it. Switching
    // the rack on and back off must then add exactly two.
    counter = engine.mappingChangeCounter.load();
    ask (21);
    EXPECT_TRUE (engine.rackFollowsSelection.load());
    ask (20);
    EXPECT_FALSE (engine.rackFollowsSelection.load());
    EXPECT_EQ (engine.mappingChangeCounter.load(), counter + 2);

    // Devices: the entry of the list the menu was built from, switched to the opposite.
    requestMenu (session.topBar().onMidiMenuRequested);
    hooks.devices.clear(); // the list changes while the menu is open
    // Id 301 is position 1 of the list as it was when the menu opened: Pads, which was off, so the
    // request must be to switch it on. A handler that looked the position up in the now empty live
    // list would find nothing.
    results.answer (301);
    ASSERT_EQ (hooks.switched.size(), 1u);
    EXPECT_EQ (hooks.switched[0], std::make_pair (juce::String ("id-pads"), true));
    // Both ids go to the menu that is already answered, because ask would build a new one from the
    // emptied list. The copy has two entries, so 302 (position 2) lies one past its end and 999
    // far beyond it, and neither may switch a device.
    results.answer (302); // beyond the copied list
    results.answer (999); // the empty list's placeholder
    EXPECT_EQ (hooks.switched.size(), 1u);

    ask (30);
    EXPECT_EQ (hooks.settingsShown, 1);

    ask (1);
    EXPECT_TRUE (engine.isLearnMode());

    // Removing the learn target's mapping, then clearing: map mode, learn target, channel and rack stay.
    addMapping (engine, 20, { MidiTargetKind::MasterVolume, -1, 0 });
    addMapping (engine, 21, { MidiTargetKind::TuningReference, -1, 0 });
    engine.armLearnTarget ({ MidiTargetKind::MasterVolume, -1, 0 });
    // Removal works on the armed target, so the mapping of controller 20 goes and the one for
    // TuningReference is left, which makes the count 1.
    ask (40);
    EXPECT_EQ (engine.getNumMappings(), 1);
    // The channel and rack setting are moved off what the earlier answers left, 0 and false, so
    // that a clear which also reset them would be noticed.
    engine.setChannelFilter (5);
    engine.setRackFollowsSelection (true);
    ask (41);
    EXPECT_EQ (engine.getNumMappings(), 0);
    EXPECT_TRUE (engine.isLearnMode());
    EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { MidiTargetKind::MasterVolume, -1, 0 }));
    EXPECT_EQ (engine.channelFilter.load(), 5);
    EXPECT_TRUE (engine.rackFollowsSelection.load());

    ask (1);
    EXPECT_FALSE (engine.isLearnMode());
    counter = engine.mappingChangeCounter.load();
    // 0 is the result of a menu closed without a choice, and 117 lies one past channel 16.
    // Checking the counter as well as the filter catches a handler that reports a change without
    // making one.
    ask (0);
    ask (117);
    EXPECT_EQ (engine.channelFilter.load(), 5);
    EXPECT_EQ (engine.mappingChangeCounter.load(), counter);
}

TEST (MidiMenu, AChannelChosenInItsSubmenuByClickTakesEffect)
{
    EditorSession session (1);
    MenuCapture menus;
    auto& bar = session.topBar();
    // The arrow zone of the MIDI control is what opens the menu here. The chosen id 107 is not in
    // the top level but in the channel submenu, and must come back through the same result path as
    // 7.
    click (bar, bar.getLayout().midiArrowZone.getCentre());
    ASSERT_TRUE (menus.lastIsOpen());
    ASSERT_TRUE (menus.choose (107));
    pump (50);
    EXPECT_EQ (session.processor.midiEngine.channelFilter.load(), 7);
}

//==============================================================================
// Save and session menus

TEST (SaveMenu, RowsAndResults)
{
    // Declared before the session so that it is in place when the processor and editor are built,
    // and is removed after they are gone.
    ScopedHome home;
    EditorSession session (1);
    session.holdTimer();
    MenuCapture menus;
    HeaderMenuResults results;
    ReplacedFileDialogs dialogs;
    requestMenu (session.topBar().onSaveMenuRequested);
    ASSERT_EQ (menus.last().menuId, "saveMenu");
    expectRows (menus.last().menu, rows ({ "1 Save Snapshot  (Cmd+S)", "2 Save Snapshot As...  (Cmd+Shift+S)" }));

    // Without a session file both ask for one.
    results.answer (1);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs.last().dialog.title, "Save Ostrel Snapshot");
    dialogs.cancel();
    requestMenu (session.topBar().onSaveMenuRequested);
    results.answer (2);
    ASSERT_EQ (dialogs.size(), 2u);
    const auto file = home.dir.getChildFile ("Song.ostrel");
    // Choosing a file does two things the next part relies on: the snapshot is written, and the
    // file becomes the session's own, so a later plain Save no longer needs a dialog.
    dialogs.choose ({ file });
    EXPECT_TRUE (file.existsAsFile());

    // With one, Save writes there at once.
    session.processor.masterVolume = 0.5f;
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    requestMenu (session.topBar().onSaveMenuRequested);
    results.answer (1);
    EXPECT_EQ (dialogs.size(), 2u);
    EXPECT_FALSE (session.processor.isDirty());
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_NE (after, before);
}

TEST (SessionMenu, RowsWithFactoryAndUserSnapshots)
{
    ScopedHome home;
    EditorSession session (1);
    session.holdTimer();
    MenuCapture menus;
    auto& p = session.processor;
    const auto presets = OstrelAudioProcessor::getPresetsFolder();

    // A factory snapshot, clean, no user files.
    ASSERT_TRUE (p.loadFactoryPreset (2));
    // Right after loading, nothing has been edited, so Revert is disabled. The bullet marks the
    // category that holds the loaded snapshot, and the user section is left out completely because
    // there are no files for it.
    requestMenu (session.topBar().onSessionMenuRequested);
    ASSERT_EQ (menus.last().menuId, "sessionMenu");
    expectRows (menus.last().menu,
                rows ({ "== Current: Glacial Horizon", "1 Save Snapshot  (Cmd+S)", "2 Save Snapshot As...  (Cmd+Shift+S)",
                        "3 Revert to Saved Snapshot [disabled]", "--", "== Factory Snapshots",
                        "> \xe2\x80\xa2 Ambient & Cinematic", "> Experimental & Textural", "> Rhythmic & Pulsing", "--",
                        "10 Load Snapshot File...", "11 New Starter Session", "12 Reveal Snapshots Folder in Explorer" }));
    // Every factory row in its category, in table order, the loaded one ticked.
    for (int category = 0; category < 3; ++category)
    {
        const juce::String title (factoryPresetCategoryNames[(size_t) category]);
        // Snapshot 2 belongs to category 0, so that title alone carries the bullet and has to be
        // looked up with it.
        const auto* sub = findSubMenu (menus.last().menu, category == 0 ? juce::String::fromUTF8 ("\xe2\x80\xa2 ") + title : title);
        ASSERT_NE (sub, nullptr) << title;
        juce::StringArray expected;
        // The expected rows come from the preset table itself, so adding or renaming a snapshot
        // needs no change here. The id is 500 plus the position in the whole table, not within the
        // category, and the tempo is rounded to a whole number.
        for (int j = 0; j < numFactoryPresets; ++j)
            if (factoryPresets[(size_t) j].category == category)
                expected.add (juce::String (500 + j) + " " + factoryPresets[(size_t) j].name + "  ("
                              + juce::String (std::lround (factoryPresets[(size_t) j].bpm)) + " BPM)" + (j == 2 ? " [ticked]" : ""));
        expectRows (*sub, expected);
    }

    // Saved into the presets folder beside another file, then edited: the user file is ticked, no factory one.
    ASSERT_TRUE (p.saveStateToFile (presets.getChildFile ("b take.ostrel")));
    ASSERT_TRUE (presets.getChildFile ("a take.ostrel").replaceWithData ("x", 1));
    p.masterVolume = 0.3f;
    requestMenu (session.topBar().onSessionMenuRequested);
    expectRows (menus.last().menu,
                rows ({ "== Current: b take (Unsaved Edits)", "1 Save Snapshot  (Cmd+S)", "2 Save Snapshot As...  (Cmd+Shift+S)",
                        "3 Revert to Saved Snapshot", "--", "== Factory Snapshots", "> Ambient & Cinematic",
                        "> Experimental & Textural", "> Rhythmic & Pulsing", "--",
                        "== User Snapshots (~/Music/Ostrel/Silt Harbor/Presets)", "100 a take", "101 b take [ticked]", "--",
                        "10 Load Snapshot File...", "11 New Starter Session", "12 Reveal Snapshots Folder in Explorer" }));
    const auto* ambient = findSubMenu (menus.last().menu, "Ambient & Cinematic");
    ASSERT_NE (ambient, nullptr);
    for (const auto& row : describeMenu (*ambient))
        EXPECT_FALSE (row.contains ("[ticked]")) << row;
}

TEST (SessionMenu, FourHundredAndOneUserFilesKeepClearOfTheFactoryIds)
{
    ScopedHome home;
    EditorSession session (1);
    session.holdTimer();
    MenuCapture menus;
    HeaderMenuResults results;
    auto& p = session.processor;
    const auto presets = OstrelAudioProcessor::getPresetsFolder();

    // 401 real snapshots, each with its own volume so a load shows which one it was.
    for (int i = 0; i <= 400; ++i)
    {
        p.masterVolume = (float) i / 1000.0f;
        // The three-digit padding makes name order equal number order, so file i is also at
        // position i in the menu.
        ASSERT_TRUE (p.saveStateToFile (presets.getChildFile (juce::String::formatted ("u%03d.ostrel", i))));
    }
    // Saving has left the session on u400 with volume 0.4. Without a new session here, the checks
    // after answering 1400 would pass even if nothing had been loaded.
    p.newSession();
    requestMenu (session.topBar().onSessionMenuRequested);

    std::map<int, juce::String> userItems;
    // The iterator stays on the top level unless told to go into submenus, so factory rows are not
    // visited. The test for a small "u" is case-sensitive and passes over the "User Snapshots"
    // header.
    for (juce::PopupMenu::MenuItemIterator it (menus.last().menu); it.next();)
        if (it.getItem().text.startsWith ("u"))
            userItems[it.getItem().itemID] = it.getItem().text;
    ASSERT_EQ (userItems.size(), 401u);
    // The first 300 files take ids 100 to 399 and the rest continue at 1300, so position 300
    // becomes 1300 and position 400 becomes 1400. Counting straight on would give position 400 the
    // id 500, which is the first factory snapshot.
    EXPECT_EQ (userItems[100], "u000");
    EXPECT_EQ (userItems[399], "u299");
    EXPECT_EQ (userItems[1300], "u300");
    EXPECT_EQ (userItems[1400], "u400");
    for (const auto& [id, text] : userItems)
        EXPECT_TRUE (id < 400 || id >= 1300) << id;

    results.answer (1400);
    EXPECT_EQ (p.getCurrentSessionFile(), presets.getChildFile ("u400.ostrel"));
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.4f);

    requestMenu (session.topBar().onSessionMenuRequested);
    results.answer (500);
    // Id 500 must reach the factory table and not a user file. The session also lets go of
    // u400.ostrel, so a later Save cannot overwrite that file with factory content.
    EXPECT_EQ (p.factoryPresetIdx, 0);
    EXPECT_TRUE (p.getCurrentSessionFile().getFullPathName().isEmpty());

    // Ids between the two ranges, or past the list, load nothing.
    for (int id : { 1000, 1299, 1401, 518 })
    {
        requestMenu (session.topBar().onSessionMenuRequested);
        results.answer (id);
        EXPECT_EQ (p.factoryPresetIdx, 0) << id;
    }
}

TEST (SessionMenu, ResultsAskBeforeReplacingTheSessionButRevertActsAtOnce)
{
    OpenedTargets opened;
    // This helper holds the session, the replaced dialogs and the home folder together, and its
    // ask opens the given menu and answers it with an id.
    MenuSession m (2);
    auto& session = m.session;
    auto& dialogs = m.dialogs;
    auto& p = session.processor;
    const auto& home = m.home;
    const auto ask = [&] (int id) { m.ask (session.topBar().onSessionMenuRequested, id); };

    const auto file = home.dir.getChildFile ("Mine.ostrel");
    // The file is saved while the volume still has its default of 0.85. Reverting must bring that
    // value back over the edited 0.2, without a prompt although the session is dirty.
    ASSERT_TRUE (p.saveStateToFile (file));
    p.masterVolume = 0.2f;
    ask (3);
    EXPECT_EQ (shownPrompt (session.editor), nullptr);
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.85f);
    EXPECT_FALSE (p.isDirty());

    // Dirty: a factory load, a new session and a file load all ask first.
    p.masterVolume = 0.2f;
    ask (503);
    ASSERT_NE (shownPrompt (session.editor), nullptr);
    // While the prompt is open nothing may have been loaded yet, so the index is still -1, meaning
    // no factory snapshot. It becomes 3 once the prompt has been answered.
    EXPECT_EQ (p.factoryPresetIdx, -1);
    answerPrompt (session.editor, 1); // Don't Save
    EXPECT_EQ (p.factoryPresetIdx, 3);

    p.masterVolume = 0.2f;
    ask (11);
    ASSERT_NE (shownPrompt (session.editor), nullptr);
    answerPrompt (session.editor, 2); // Cancel
    EXPECT_EQ (p.factoryPresetIdx, 3);
    // The same request as the cancelled one, now with a clean session: it runs at once, which
    // shows that the prompt depends on unsaved changes and not on the menu item.
    p.markClean();
    ask (11);
    EXPECT_EQ (shownPrompt (session.editor), nullptr);
    EXPECT_EQ (p.getCurrentPresetName(), "Starter Session");

    ask (10);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs.last().dialog.title, "Load Ostrel Snapshot");

    // Save and Save As.
    ask (2);
    EXPECT_EQ (dialogs.size(), 2u);
    EXPECT_EQ (dialogs.last().dialog.title, "Save Ostrel Snapshot");

    ask (12);
    // Comparing the whole array checks the path and also that none of the earlier answers opened
    // anything on the desktop.
    EXPECT_EQ (opened.targets, juce::StringArray (OstrelAudioProcessor::getPresetsFolder().getFullPathName()));
}

TEST (SessionMenu, AFactorySnapshotChosenByClickInItsSubmenuLoads)
{
    EditorSession session (1);
    MenuCapture menus;
    auto& bar = session.topBar();
    // The strip in the middle of the bar opens the session menu. Id 508 sits in one of the
    // category submenus and maps to position 8 of the preset table.
    click (bar, bar.getCentreStripBounds().getCentre());
    ASSERT_TRUE (menus.lastIsOpen());
    ASSERT_EQ (menus.last().menuId, "sessionMenu");
    ASSERT_TRUE (menus.choose (508));
    pump (50);
    EXPECT_EQ (session.processor.factoryPresetIdx, 8);
    EXPECT_EQ (session.processor.getCurrentPresetName(), factoryPresets[8].name);
}

//==============================================================================
// Gear menu

TEST (GearMenu, RowsInBothWrappers)
{
    ScopedHome home; // the update state file (automatic checks on) of the test's own
    const auto top = rows ({ "== Silt Harbor \xc2\xb7 by Ostrel Audio", "1 Add Audio Files...", "--" });
    // The version and build number are written out in the Updates header, so these rows have to be
    // changed together with the program's version.
    const auto session = rows ({ "== Session & Stems", "4 Save Snapshot  (Cmd+S)", "5 Save Snapshot As...  (Cmd+Shift+S)",
                                 "6 Load Snapshot File...", "--", "7 New Starter Session", "8 Clear All Stems", "--",
                                 "== Updates \xc2\xb7 Silt Harbor v1.1.0 (Build 37)", "24 Check for Updates...",
                                 "25 Automatically Check for Updates [ticked]", "--", "26 User Guide & Help..." });
    for (auto wrapper : { Wrapper::plugin, Wrapper::standalone })
    {
        SCOPED_TRACE (wrapper == Wrapper::plugin ? "plug-in" : "standalone");
        EditorSession s (1, wrapper);
        MenuCapture menus;
        requestMenu (s.topBar().onGearMenuRequested);
        ASSERT_EQ (menus.last().menuId, "gearMenu");
        auto expected = top;
        // The standalone group goes between the two shared parts and brings its own separator. In
        // the plug-in, ids 2 and 3 are simply not used, and the later items keep their numbers.
        if (wrapper == Wrapper::standalone)
            expected.addArray (rows ({ "2 Audio / MIDI Device Settings...", "3 Open Recordings Folder in Finder", "--" }));
        expected.addArray (session);
        expectRows (menus.last().menu, expected);
    }
}

TEST (GearMenu, UpdateRowsForANewerReleaseAndADownload)
{
    ScopedHome home;
    EditorSession session (1);
    session.holdTimer();
    MenuCapture menus;
    auto& updates = session.processor.updateManager;
    const auto release = juce::JSON::parse (R"({ "latest_version": "1.2.0", "latest_build": 41 })");
    // The release data is handed over as parsed JSON, so the update state is reached without a
    // download. The assertion after it stops the test early if the release does not count as
    // newer, since every row below depends on that.
    updates.applyReleaseManifest (release);
    ASSERT_TRUE (updates.updateAvailable.load());
    updates.setAutoCheckUpdates (false);

    // With an update waiting, "Check for Updates..." (24) gives way to the install row. That row
    // has id 20, the same as the notice at the top of the menu, so both lead to the same action.
    const auto middle = rows ({ "== Silt Harbor \xc2\xb7 by Ostrel Audio", "1 Add Audio Files...", "--", "== Session & Stems",
                                "4 Save Snapshot  (Cmd+S)", "5 Save Snapshot As...  (Cmd+Shift+S)", "6 Load Snapshot File...",
                                "--", "7 New Starter Session", "8 Clear All Stems", "--",
                                "== Updates \xc2\xb7 Silt Harbor v1.1.0 (Build 37)",
                                "20 Install Update (v1.2.0 (Build 41))...", "25 Automatically Check for Updates", "--",
                                "26 User Guide & Help..." });
    requestMenu (session.topBar().onGearMenuRequested);
    expectRows (menus.last().menu,
                join (rows ({ "20 Update Available: Silt Harbor v1.2.0 (Build 41) - Install Update...", "--" }), middle));

    // While downloading, the top row shows the progress, rounded and held to 0..100.
    struct Case
    {
        float progress;
        const char* row;
    };
    // The first value is 45.6 percent and shows as 46, which tells rounding from cutting off. The
    // last would be 150 percent and is held at 100. The lower install row keeps its text during a
    // download, so middle is used unchanged.
    const Case cases[] = { { 0.456f, "20 Downloading Update (46%) - Show Progress..." },
                           { 0.0f, "20 Downloading Update (0%) - Show Progress..." },
                           { 1.5f, "20 Downloading Update (100%) - Show Progress..." } };
    updates.downloading = true;
    for (const auto& c : cases)
    {
        updates.downloadProgress = c.progress;
        requestMenu (session.topBar().onGearMenuRequested);
        expectRows (menus.last().menu, join (rows ({ c.row, "--" }), middle));
    }
    // The download was only pretended by setting these fields, so they are put back before the
    // session is torn down.
    updates.downloading = false;
    updates.downloadProgress = 0.0f;
}

TEST (GearMenu, UpdateItemsOpenTheUpdateOverlay)
{
    for (int id : { 20, 24 })
    {
        SCOPED_TRACE (id);
        // A new session for each id makes sure the overlay starts hidden, so its appearance must
        // come from this one answer. Id 20 also needs a waiting release, because the menu offers
        // that item just when there is an update.
        MenuSession m;
        auto& overlay = m.session.child<UpdateModalOverlay>();
        ASSERT_FALSE (overlay.isVisible());
        if (id == 20)
            m.session.processor.updateManager.applyReleaseManifest (
                juce::JSON::parse (R"({ "latest_version": "1.2.0", "latest_build": 41 })"));
        m.ask (m.session.topBar().onGearMenuRequested, id);
        EXPECT_TRUE (overlay.isVisible());
        EXPECT_TRUE (overlay.getTitle().isNotEmpty());
    }
}

TEST (GearMenu, Results)
{
    ScopedStandaloneHooks hooks;
    hooks.countSettingsCalls();
    OpenedTargets opened;
    MenuSession m (2, Wrapper::standalone);
    auto& session = m.session;
    auto& dialogs = m.dialogs;
    auto& p = session.processor;
    const auto ask = [&] (int id) { m.ask (session.topBar().onGearMenuRequested, id); };

    ask (1);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs.last().dialog.title, "Add Audio Stems to Ostrel");

    ask (2);
    EXPECT_EQ (hooks.settingsShown, 1);

    const auto recordings = OstrelAudioProcessor::getRecordingsFolder();
    // The folder must not exist yet, otherwise the check after the answer could not show that the
    // menu item creates it before opening it.
    ASSERT_FALSE (recordings.exists());
    ask (3);
    EXPECT_TRUE (recordings.isDirectory());
    EXPECT_EQ (opened.targets, juce::StringArray (recordings.getFullPathName()));

    ask (6);
    EXPECT_EQ (dialogs.size(), 2u);
    EXPECT_EQ (dialogs.last().dialog.title, "Load Ostrel Snapshot");

    // Clearing the stems acts at once, also with unsaved changes; a new session asks.
    p.masterVolume = 0.3f;
    ask (8);
    EXPECT_EQ (shownPrompt (session.editor), nullptr);
    EXPECT_EQ (p.getNumStems(), 0);
    // The volume is changed again so that the session certainly has unsaved changes when the new
    // session is requested. The later 0.85 shows that the edit was really dropped.
    p.masterVolume = 0.3f;
    ask (7);
    ASSERT_NE (shownPrompt (session.editor), nullptr);
    answerPrompt (session.editor, 1);
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.85f);
    EXPECT_EQ (p.getCurrentPresetName(), "Starter Session");

    // Automatic checks flip; the help page opens in the browser.
    const bool autoCheck = p.updateManager.autoCheckUpdates.load();
    // The item is answered twice, which covers both directions whatever the starting value was and
    // leaves the setting as it was found.
    ask (25);
    EXPECT_EQ (p.updateManager.autoCheckUpdates.load(), ! autoCheck);
    ask (25);
    EXPECT_EQ (p.updateManager.autoCheckUpdates.load(), autoCheck);
    ask (26);
    ASSERT_EQ (opened.targets.size(), 2);
    EXPECT_EQ (opened.targets[1], "https://ostrelaudio.com/help/silt-harbor");

    // A dismissed menu and an id that no row has must both do nothing. The counts still stand at
    // two dialogs (add and load) and two opened targets (recordings folder and help page).
    ask (0);
    ask (9);
    EXPECT_EQ (dialogs.size(), 2u);
    EXPECT_EQ (opened.targets.size(), 2);
}

TEST (GearMenu, RecordingsFolderIsAStandaloneItemOnly)
{
    ScopedHome home;
    OpenedTargets opened;
    EditorSession session (1);
    MenuCapture menus;
    HeaderMenuResults results;
    requestMenu (session.topBar().onGearMenuRequested);
    // The plug-in's menu has no row 3, but the id is delivered anyway. Leaving the row out is
    // therefore not enough: the result handling itself must take the wrapper into account, and
    // must do so before the folder is created.
    results.answer (3);
    EXPECT_TRUE (opened.targets.isEmpty());
    EXPECT_FALSE (OstrelAudioProcessor::getRecordingsFolder().exists());
}

//==============================================================================

TEST (HeaderMenus, AResultArrivingAfterTheEditorClosedDoesNothing)
{
    EditorSession session (2);
    MenuCapture menus;
    HeaderMenuResults results;
    auto& p = session.processor;
    requestMenu (session.topBar().onGearMenuRequested);
    // The callbacks are kept beyond the editor's life, as happens when a menu is still open while
    // the host closes the window. The processor survives closeEditor, so p can still be read
    // afterwards.
    const auto gear = results.lastCallback();
    requestMenu (session.topBar().onTempoMenuRequested);
    const auto tempo = results.lastCallback();
    session.closeEditor();

    gear (8);  // would clear the stems
    tempo (3); // would set 120 BPM by hand
    // Running the message loop gives anything the two callbacks may have posted a chance to act
    // before the state is checked: both stems must still be there and the tempo must not count as
    // set by hand.
    pump();
    EXPECT_EQ (p.getNumStems(), 2);
    EXPECT_FALSE (p.bpmSetByUser.load());
}
} // namespace ostrel::test
