#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "processor/CreateFolder.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    // Run outside CTest as well without writing into the real home folder.
    if (std::getenv ("OSTREL_TEST_KEEP_HOME") == nullptr && std::getenv ("CTEST_INTERACTIVE_DEBUG_MODE") == nullptr)
    {
        const char* home = std::getenv ("HOME");
        if (home == nullptr || ! juce::String (home).contains ("test-home"))
        {
            auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ostrel-test-home");
            setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        }
    }

    // Many test processes start together on a new build folder and all create the same home and its folders.
    const juce::File home (std::getenv ("HOME"));
    for (const auto& dir : { home, home.getChildFile ("tmp") })
    {
        if (const auto r = ostrel::createFolder (dir); r.failed())
        {
            std::fprintf (stderr, "Could not create the test folder %s: %s\n", dir.getFullPathName().toRawUTF8(),
                          r.getErrorMessage().toRawUTF8());
            return 1;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
