// Starting the standalone program: where the settings live, the move of JUCE's saved state into a snapshot file,
// the reopening of the last session, the window's icon and title bar.
#include "ShellTestSupport.h"

#include "../editor/EditorTestSupport.h"
#include "OstrelShellResources.h"
#include "editor/theme/Palette.h"
#include "standalone/StandaloneSettings.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ostrel::test
{
namespace
{
// Starts the program on homes prepared in different ways and checks which session, settings and
// window it comes up with. A test puts settings on disk, with writeSettings() or an earlier
// ShellRun, then starts a ShellRun and compares the processor, the settings in memory and the file
// that readSettings() parses. Two keys decide the session: filterState holds an old state as text,
// explicitSessionPath names the file to reopen. The settings must be written before the run
// starts, and the ShellHome must outlive it.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

// Width and height at the start of the window system's icon property of the window (0, 0 when it has none).
std::pair<long, long> windowSystemIconSize (juce::Component& window)
{
    // A connection of its own asks the X server, so the result is what a window manager would see
    // and not what JUCE believes it has set.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return { 0, 0 };
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The window has to be on the desktop, since getPeer() returns null for one that is not. On
    // Linux the native handle is the X window's id.
    const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    // Offset 0 and length 2 count 32-bit items, so only the width and height are fetched and the
    // pixels behind them stay on the server. For a window without the property the format comes
    // back as 0, and the size stays 0, 0.
    XGetWindowProperty (display, handle, XInternAtom (display, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL,
                        &type, &format, &count, &remaining, &data);
    std::pair<long, long> size { 0, 0 };
    if (data != nullptr && format == 32 && count == 2)
    {
        // Xlib hands out format 32 data as an array of long, which takes 8 bytes an item on 64-bit
        // Linux, so reading it as 32-bit integers would give wrong values.
        const auto* values = reinterpret_cast<const long*> (data);
        size = { values[0], values[1] };
    }
    if (data != nullptr)
        XFree (data);
    XCloseDisplay (display);
    return size;
}
} // namespace

TEST (ShellStart, FirstStartOpensFactorySnapshotZeroAndKeepsItsSettingsInTheConfigFolder)
{
    ShellHome home;
    {
        ShellRun run;
        auto& p = run.processor();
        EXPECT_EQ (p.factoryPresetIdx, 0);
        EXPECT_EQ (p.getCurrentSessionFile(), juce::File());
        EXPECT_FALSE (p.isDirty());
        EXPECT_TRUE (run.window().isShowing());
        EXPECT_EQ (run.window().getName(), "Silt Harbor");
        EXPECT_EQ (run.window().getBackgroundColour(), theme::windowBackground);
        EXPECT_NE (run.editor(), nullptr);
    }
    EXPECT_TRUE (filesIn (home.presets()).isEmpty()) << "no Previous Session.ostrel without an old state";
    ASSERT_TRUE (home.settingsFile().existsAsFile());
    EXPECT_FALSE (home.dir.getChildFile ("Ostrel").exists()) << "JUCE's own folder for the name on Linux";
    // Read after the run has ended, so these are the keys a finished program leaves on disk.
    const auto settings = readSettings();
    EXPECT_TRUE (settings.containsKey ("audioSetup"));
    EXPECT_TRUE (settings.containsKey ("windowX"));
    EXPECT_TRUE (settings.containsKey ("windowY"));
}

TEST (ShellStart, WindowCarriesTheIconAndNoOptionsMenu)
{
    ShellHome home;
    ShellRun run;

    const auto icon = juce::ImageCache::getFromMemory (OstrelShellResources::SiltHarbor_png,
                                                       OstrelShellResources::SiltHarbor_pngSize);
    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getWidth(), 256);
    EXPECT_EQ (icon.getHeight(), 256);
    EXPECT_EQ (windowSystemIconSize (run.window()), std::make_pair (256L, 256L));

    // JUCE's title-bar menu would save, load and reset the session behind the unsaved check.
    juce::TextButton* options = nullptr;
    // The button is looked up by name and must be found before its visibility is checked;
    // otherwise a renamed button would let the test pass without checking anything.
    for (auto* child : run.window().getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getName() == "Options")
            options = b;
    ASSERT_NE (options, nullptr);
    EXPECT_FALSE (options->isVisible());
}

//==============================================================================
// A state JUCE's holder saved in the settings file before this version.
struct ShellMigration : ::testing::Test
{
    // The order of these members matters: the stems folder is made inside the home, the state
    // needs that folder for its stem files, and the text is encoded from the state. They are
    // destroyed in reverse, the home last.
    ShellHome home;
    TempFolder stems; // inside the test's home
    juce::MemoryBlock state = sessionWithStems (stems.dir, { "Harbor Bell", "Low Tide" });
    juce::String encoded = state.toBase64Encoding();
    const juce::StringArray stemNames { "Harbor Bell", "Low Tide" };
};

TEST_F (ShellMigration, OldStateBecomesPreviousSessionAndOpens)
{
    writeSettings ({ { "filterState", encoded } });
    const auto migrated = home.presets().getChildFile ("Previous Session.ostrel");

    ShellRun run;
    ASSERT_TRUE (migrated.existsAsFile());
    // Equal bytes mean the old state was copied out as it was, not loaded and saved again by the
    // processor.
    EXPECT_EQ (bytesOf (migrated), state);
    EXPECT_EQ (run.settings().getValue ("explicitSessionPath"), migrated.getFullPathName());
    EXPECT_FALSE (run.settings().containsKey ("filterState"));
    EXPECT_EQ (run.processor().getCurrentSessionFile(), migrated);
    EXPECT_EQ (stemNamesOf (run.processor()), stemNames);
    EXPECT_FALSE (run.processor().isDirty());

    // On disk at once, not only at the next save.
    const auto onDisk = readSettings();
    EXPECT_FALSE (onDisk.containsKey ("filterState"));
    EXPECT_EQ (onDisk["explicitSessionPath"], migrated.getFullPathName());
}

TEST_F (ShellMigration, ExistingPreviousSessionIsNeverOverwritten)
{
    const auto existing = home.presets().getChildFile ("Previous Session.ostrel");
    // The program has not run yet, so the folder may not exist, and replaceWithText() does not
    // create it.
    requireFolder (home.presets());
    ASSERT_TRUE (existing.replaceWithText ("the user's own file"));
    writeSettings ({ { "filterState", encoded } });

    ShellRun run;
    EXPECT_EQ (existing.loadFileAsString(), "the user's own file");
    // The first name is taken, so the number 2 goes in front of the extension.
    const auto migrated = home.presets().getChildFile ("Previous Session 2.ostrel");
    ASSERT_TRUE (migrated.existsAsFile());
    EXPECT_EQ (bytesOf (migrated), state);
    EXPECT_EQ (run.processor().getCurrentSessionFile(), migrated);
    EXPECT_EQ (stemNamesOf (run.processor()), stemNames);
}

TEST_F (ShellMigration, UnwritablePresetsFolderKeepsTheOldStateWhichStillOpens)
{
    // A file where the presets folder belongs: nothing can be written there, whoever runs the test.
    requireFolder (home.presets().getParentDirectory());
    ASSERT_TRUE (home.presets().replaceWithText ("in the way"));
    writeSettings ({ { "filterState", encoded } });

    {
        ShellRun run;
        EXPECT_EQ (run.settings().getValue ("filterState"), encoded);
        EXPECT_FALSE (run.settings().containsKey ("explicitSessionPath"));
        // JUCE's holder restored it.
        EXPECT_EQ (stemNamesOf (run.processor()), stemNames);
        EXPECT_EQ (run.processor().getCurrentSessionFile(), juce::File());
    }
    // Read after the shutdown, so this also shows that quitting does not replace the old text with
    // the current state.
    EXPECT_EQ (readSettings()["filterState"], encoded) << "kept for the next start to try again";
}

TEST_F (ShellMigration, WithANamedSessionTheOldStateGoesAndTheNamedFileOpens)
{
    const auto named = stems.dir.getChildFile ("a.ostrel");
    // A stem name that the old state does not have, so the names at the end tell which of the two
    // sessions was opened.
    const auto other = sessionWithStems (stems.dir, { "Quay" });
    ASSERT_TRUE (named.replaceWithData (other.getData(), other.getSize()));
    writeSettings ({ { "filterState", encoded }, { "explicitSessionPath", named.getFullPathName() } });

    ShellRun run;
    EXPECT_FALSE (run.settings().containsKey ("filterState"));
    EXPECT_TRUE (filesIn (home.presets()).isEmpty());
    EXPECT_EQ (run.processor().getCurrentSessionFile(), named);
    EXPECT_EQ (stemNamesOf (run.processor()), juce::StringArray { "Quay" });
}

TEST_F (ShellMigration, NamedFileMissingOrNotASessionStartsAtFactorySnapshotZero)
{
    struct Case
    {
        const char* what;
        const char* content; // nullptr: no file
    };
    for (const auto& c : { Case { "missing", nullptr }, Case { "not a session", "<OstrelState broken" } })
    {
        SCOPED_TRACE (c.what);
        const auto named = stems.dir.getChildFile ("gone.ostrel");
        named.deleteFile();
        if (c.content != nullptr)
        {
            ASSERT_TRUE (named.replaceWithText (c.content));
        }
        // Both rounds share the fixture's home. The first run has dropped filterState, so it is
        // written again here; writeSettings() changes only the keys it is given and keeps the rest
        // of the file.
        writeSettings ({ { "filterState", encoded }, { "explicitSessionPath", named.getFullPathName() } });

        ShellRun run;
        // The old state does not step in for the broken name: it is dropped, and the start falls
        // back to the factory snapshot.
        EXPECT_EQ (run.processor().factoryPresetIdx, 0);
        EXPECT_EQ (run.processor().getCurrentSessionFile(), juce::File());
        EXPECT_FALSE (run.processor().isDirty());
        EXPECT_FALSE (run.settings().containsKey ("filterState"));
        EXPECT_TRUE (filesIn (home.presets()).isEmpty());
    }
}

TEST_F (ShellMigration, TextThatHoldsNoStateIsDropped)
{
    // JUCE's encoding puts the byte count before a dot. The first text has no dot and fails to
    // decode; "0." decodes, but to an empty block. Both must be dropped.
    for (const auto* text : { "plainly not base64", "0." })
    {
        SCOPED_TRACE (text);
        // Each text gets a fresh settings file, so nothing the previous round's run saved can
        // affect this one.
        home.settingsFile().deleteFile();
        writeSettings ({ { "filterState", text } });

        ShellRun run;
        EXPECT_FALSE (run.settings().containsKey ("filterState"));
        EXPECT_FALSE (run.settings().containsKey ("explicitSessionPath"));
        EXPECT_TRUE (filesIn (home.presets()).isEmpty());
        EXPECT_EQ (run.processor().factoryPresetIdx, 0);
    }
}

//==============================================================================
TEST (ShellStart, NextStartOpensTheLastSavedFileAndAfterAFactorySnapshotSnapshotZero)
{
    ShellHome home;
    TempFolder folder;
    const auto saved = folder.dir.getChildFile ("a.ostrel");
    {
        ShellRun run;
        auto& p = run.processor();
        // The processor comes up with factory snapshot 0. Its stems have to go first, so that the
        // new one lands at index 0, where it gets its name below.
        p.clearStems();
        ASSERT_TRUE (p.addStemFromFile (writeStemFile (folder.dir, "quay.wav")));
        p.getStem (0)->setCustomName ("Quay");
        ASSERT_TRUE (p.saveStateToFile (saved));
        // Read from disk while the program still runs: saving a session records its path at once,
        // not at shutdown.
        EXPECT_EQ (readSettings()["explicitSessionPath"], saved.getFullPathName());
    }
    // Start 2 reads the path that the save left, and start 3 the path that start 2 left, so a
    // start that loses it on the way is noticed.
    for (int start = 2; start <= 3; ++start)
    {
        // The processor opens factory snapshot 0 before the last session is reopened; that must not become the
        // session to reopen.
        SCOPED_TRACE ("start " + juce::String (start));
        ShellRun run;
        EXPECT_EQ (run.processor().getCurrentSessionFile(), saved);
        EXPECT_EQ (stemNamesOf (run.processor()), juce::StringArray { "Quay" });
        EXPECT_EQ (run.settings().getValue ("explicitSessionPath"), saved.getFullPathName());
    }
    {
        ShellRun run;
        ASSERT_TRUE (run.processor().loadFactoryPreset (3));
        EXPECT_EQ (readSettings()["explicitSessionPath"], "");
    }
    // Snapshot 3 was loaded last, yet this start opens snapshot 0: only files are remembered, not
    // the choice of a factory snapshot.
    ShellRun run;
    EXPECT_EQ (run.processor().factoryPresetIdx, 0);
    EXPECT_EQ (run.processor().getCurrentSessionFile(), juce::File());
}

TEST (ShellStart, SavingInAPluginTouchesNoSettings)
{
    ShellHome home;
    TempFolder folder;
    ShellRun run;
    // The fallback "unset" tells a missing key from an empty value, so the comparison below also
    // notices a key that was merely created.
    const auto before = run.settings().getValue ("explicitSessionPath", "unset");

    // A bare processor beside the running program, in the same process, stands for the plugin.
    auto plugin = makeProcessor();
    ASSERT_TRUE (plugin->saveStateToFile (folder.dir.getChildFile ("plugin.ostrel")));
    EXPECT_EQ (run.settings().getValue ("explicitSessionPath", "unset"), before);
}
} // namespace ostrel::test
