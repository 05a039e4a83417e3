// The main of ostrel_editor_tests: JUCE's GUI set up as an application would have it, on the display that
// xvfb-run provides.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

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
    // Run outside CTest as well without writing into the real home folder.
    if (std::getenv ("OSTREL_TEST_KEEP_HOME") == nullptr && std::getenv ("CTEST_INTERACTIVE_DEBUG_MODE") == nullptr)
    {
        const char* home = std::getenv ("HOME");
        if (home == nullptr || ! juce::String (home).contains ("test-home"))
        {
            auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ostrel-test-home");
            dir.createDirectory();
            setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        }
    }
    juce::File (std::getenv ("HOME")).createDirectory();

#if JUCE_LINUX
    XSetErrorHandler (ignoreXError);
#endif

    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
