#include "processor/CreateFolder.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ostrel;

// Threads that all need folders under the same missing parents (as test processes in one new home, or plug-in
// instances on first start, do) each get theirs; none loses to another creating a shared parent first.
TEST (CreateFolder, ParentsCreatedAtTheSameMomentAreNoFailure)
{
    test::TempFolder base;
    constexpr int rounds = 40;
    constexpr int threadsPerRound = 8;

    for (int round = 0; round < rounds; ++round)
    {
        const auto shared = base.dir.getChildFile ("r" + juce::String (round)).getChildFile ("a").getChildFile ("b");
        std::atomic<int> waiting { threadsPerRound };
        std::vector<juce::Result> results (threadsPerRound, juce::Result::ok());
        std::vector<std::thread> threads;
        for (int t = 0; t < threadsPerRound; ++t)
            threads.emplace_back ([&, t]
                                  {
                                      // Start together, so the shared parents are missing when each one looks.
                                      waiting.fetch_sub (1);
                                      while (waiting.load() > 0)
                                          std::this_thread::yield();
                                      const auto own = t % 2 == 0 ? shared : shared.getChildFile ("t" + juce::String (t));
                                      results[(size_t) t] = createFolder (own);
                                  });
        for (auto& thread : threads)
            thread.join();

        for (int t = 0; t < threadsPerRound; ++t)
        {
            SCOPED_TRACE ("round " + std::to_string (round) + ", thread " + std::to_string (t));
            EXPECT_TRUE (results[(size_t) t].wasOk()) << results[(size_t) t].getErrorMessage();
            EXPECT_TRUE ((t % 2 == 0 ? shared : shared.getChildFile ("t" + juce::String (t))).isDirectory());
        }
    }
}

// What is in the way is reported, not hidden: a file where a parent or the folder itself should be.
TEST (CreateFolder, FileInTheWayFails)
{
    test::TempFolder base;
    const auto blocker = base.dir.getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    for (const auto& target : { blocker, blocker.getChildFile ("below") })
    {
        SCOPED_TRACE (target.getFullPathName().toStdString());
        EXPECT_TRUE (createFolder (target).failed());
        EXPECT_FALSE (target.isDirectory());
    }
    EXPECT_TRUE (createFolder (base.dir).wasOk()); // an existing folder is fine
}
