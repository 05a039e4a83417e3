/*
 * Settles network and home first, then runs the GoogleTest tests on the thread that becomes JUCE's
 * message thread.
 */
#include "NoNetwork.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestHelpers.h"

int main (int argc, char** argv)
{
    ostrel::test::keepUpdateServiceOffTheNetwork();
    if (! ostrel::test::prepareTestHome())
        return 1;

    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
