// The desktop opener starts "xdg-open" with the target as one argument, never through a shell.
#include "TestHelpers.h"
#include "update/DesktopOpener.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ostrel;

namespace
{
// Puts a stub "xdg-open" first on PATH that records its arguments, one per line, for the test's life.
struct StubXdgOpen
{
    // The members are initialised in the order they are declared, so folder exists before log is
    // built from it, and the old PATH is saved before the body changes it.
    StubXdgOpen()
        : previousPath (std::getenv ("PATH"))
    {
        const auto stub = folder.dir.getChildFile ("xdg-open");
        // The script writes to a temporary name and renames it when done. The waiting test
        // therefore never finds a half-written argument list.
        stub.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log.getFullPathName() + ".tmp\"\n"
                              "mv \"" + log.getFullPathName() + ".tmp\" \"" + log.getFullPathName() + "\"\n",
                              false, false, "\n");
        stub.setExecutePermission (true);
        // The stub's folder goes in front of the old PATH, which stays in place because the script
        // still needs mv.
        setenv ("PATH", (folder.dir.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }
    ~StubXdgOpen() { setenv ("PATH", previousPath.toRawUTF8(), 1); }

    // Polls every 10 ms for up to about five seconds, since the stub runs as a separate process.
    // After a timeout the list is empty and the comparison fails. The log is deleted so that the
    // next call waits for its own record.
    juce::StringArray waitForArguments()
    {
        for (int i = 0; i < 500 && ! log.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        juce::StringArray lines;
        log.readLines (lines);
        lines.removeEmptyStrings();
        log.deleteFile();
        return lines;
    }

    test::TempFolder folder;
    juce::File log = folder.dir.getChildFile ("arguments.txt");
    juce::String previousPath;
};
} // namespace

TEST (DesktopOpener, TargetsReachXdgOpenAsOneArgumentAndAreNeverRun)
{
    StubXdgOpen stub;
    test::TempFolder work;
    // The folder name is full of shell syntax. If a shell ever saw it, the touch commands would
    // leave files behind.
    const auto hostile = work.dir.getChildFile ("$(touch pwned); touch pwned2 `touch pwned3`");
    ASSERT_TRUE (hostile.createDirectory());
    const auto file = hostile.getChildFile ("Ostrel-silt-harbor-Update-v1.2.0-b41.exe");
    ASSERT_TRUE (file.replaceWithText ("MZ"));

    // Run from the work folder so a command that ran would create its files there.
    const auto previousCwd = juce::File::getCurrentWorkingDirectory();
    work.dir.setAsCurrentWorkingDirectory();

    ASSERT_TRUE (openWithDesktop (hostile.getFullPathName()));
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray { hostile.getFullPathName() });

    // A file is shown as its folder: handing it to the desktop would open (or run) it.
    ASSERT_TRUE (openWithDesktop (file.getFullPathName()));
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray { hostile.getFullPathName() });

    ASSERT_TRUE (openWithDesktop ("https://ostrelaudio.com/$(touch)?a=1&b=;touch"));
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray { "https://ostrelaudio.com/$(touch)?a=1&b=;touch" });

    // Restored before the checks, which look in both folders, and before the work folder is
    // removed.
    previousCwd.setAsCurrentWorkingDirectory();
    for (const auto* name : { "pwned", "pwned2", "pwned3" })
    {
        EXPECT_FALSE (work.dir.getChildFile (name).exists()) << name;
        EXPECT_FALSE (previousCwd.getChildFile (name).exists()) << name;
    }
}

TEST (DesktopOpener, RefusesWhatIsNeitherAWebAddressNorAnExistingPath)
{
    int opened = 0;
    // Replaces the real opener and counts calls, so a count of zero shows that the targets were
    // refused before anything was started.
    const ScopedDesktopOpenerOverride recorder ([&] (const juce::String&) { ++opened; return true; });
    test::TempFolder work;
    for (const juce::String& target : { juce::String ("http://ostrelaudio.com/"), juce::String ("file:///etc/passwd"),
                                       juce::String ("--help"), juce::String ("relative/folder"), juce::String(),
                                       juce::String ("https://ostrelaudio.com/a b"), juce::String ("javascript:alert(1)"),
                                       work.dir.getChildFile ("missing").getFullPathName() })
        EXPECT_FALSE (openWithDesktop (target)) << target;
    EXPECT_EQ (opened, 0);

    // One web address and one existing folder get through, which proves that the recorder does
    // count.
    EXPECT_TRUE (openWithDesktop ("https://ostrelaudio.com/help/silt-harbor"));
    EXPECT_TRUE (openWithDesktop (work.dir.getFullPathName()));
    EXPECT_EQ (opened, 2);
}
