// The main of ostrel_shell_tests: JUCE's GUI set up as the standalone program has it, on the display that xvfb-run
// provides. Each test gives the program a home folder of its own.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "NoNetwork.h"
#include "TestHelpers.h"
#include "processor/CreateFolder.h"

#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>

namespace
{
// JUCE installs an X error handler only for applications it starts itself; without one, the first window on a bare
// Xvfb ends the process over a harmless BadAtom.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    ostrel::test::keepUpdateServiceOffTheNetwork();
    if (! ostrel::test::prepareTestHome())
        return 1;
    const juce::File home (std::getenv ("HOME"));

    // File dialogs are JUCE's own here whatever the machine has installed: JUCE looks for zenity or kdialog on
    // the search path, and finds neither in an empty folder.
    const auto noPrograms = home.getChildFile ("tmp").getChildFile ("no-programs");
    ostrel::createFolder (noPrograms);
    setenv ("PATH", noPrograms.getFullPathName().toRawUTF8(), 1);

    XSetErrorHandler (ignoreXError);

    // A desktop's window manager creates the atoms of its protocols; JUCE only looks them up when it opens the
    // display, and on a bare Xvfb finds none, so it would not recognise a close request. This connection makes
    // them and stays open, since the server forgets them when its last client goes.
    // Without a display (CTest lists the tests at build time) the tests that need one fail on their own.
    auto* display = XOpenDisplay (nullptr);
    if (display != nullptr)
    {
        for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (display != nullptr)
        XCloseDisplay (display);
    return result;
}
