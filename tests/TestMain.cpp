#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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
            dir.createDirectory();
            setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        }
    }
    juce::File (std::getenv ("HOME")).createDirectory();

    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
