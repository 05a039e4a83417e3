// The main of ostrel_editor_tests: JUCE's GUI set up as an application would have it, on the display that
// xvfb-run provides.
#include "NoNetwork.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TestHelpers.h"

#if JUCE_LINUX
#include <X11/Xlib.h>

namespace
{
// JUCE installs an X error handler only for JUCE applications; without one, the first window on a bare Xvfb
// ends the process over a harmless BadAtom.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace
#endif

int main (int argc, char** argv)
{
    ostrel::test::keepUpdateServiceOffTheNetwork();
    if (! ostrel::test::prepareTestHome())
        return 1;

#if JUCE_LINUX
    XSetErrorHandler (ignoreXError);
#endif

    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
