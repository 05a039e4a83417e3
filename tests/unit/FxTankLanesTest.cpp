// Blossom's reverb tank over stretches of samples (four lanes, and eight where the processor has AVX) against the
// same tank run one sample at a time, bit for bit: outputs, energies and everything the tank keeps.

#include "engine/FxSpace.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace ostrel;

namespace
{
enum class Path
{
    sampleBySample,
    fourLanes,
    eightLanes
};

// What the tank is fed in one block.
enum class Input
{
    noise,  // +-0.5
    loud,   // +-6: the lines' soft clip reaches its limits
    tiny,   // below 1e-20: every write is flushed to zero
    silence
};

struct Block
{
    std::vector<int> stretches; // the block cut into stretches, as the rack's passes cut it
    float activity;
    Input input;
    bool ranBefore = true; // false: the tank did not run at the end of the last block (a pause)
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// One tank fed block by block as the rack feeds it: stretches where the tank can take them (on the stretch
// paths), sample by sample where it cannot.
struct TankRun
{
    fx::BlossomTank tank;
    fx::RackContext context;
    Path path;
    std::vector<float> outL, outR, energy; // every sample's output and energy
    int stretchesRun = 0;

    TankRun (double rate, Path p) : path (p)
    {
        tank.prepare (rate);
        tank.reset();
        tank.wideLanes = p == Path::eightLanes;
        context.sampleRate = rate;
    }

    void run (const Block& block, juce::Random& random)
    {
        tank.beginBlock (context);
        tank.tail.run.beginBlock (block.ranBefore);
        int from = 0;
        for (const int count : block.stretches)
        {
            std::array<std::array<float, fx::passLength>, 2> in {}, outs {};
            std::array<float, fx::passLength> energies {};
            for (size_t k = 0; k < (size_t) count; ++k)
                for (auto& side : in)
                    side[k] = valueOf (block.input, random);

            if (path != Path::sampleBySample && tank.canRunStretch (count))
            {
                tank.runStretch (in, from, count, block.activity, outs, energies);
                ++stretchesRun;
            }
            else
            {
                for (size_t k = 0; k < (size_t) count; ++k)
                {
                    context.sampleIndex = from + (int) k;
                    const float pair[2] { in[0][k], in[1][k] };
                    tank.process (pair, block.activity, context);
                    outs[0][k] = tank.out[0];
                    outs[1][k] = tank.out[1];
                    energies[k] = tank.energy;
                }
            }
            outL.insert (outL.end(), outs[0].begin(), outs[0].begin() + count);
            outR.insert (outR.end(), outs[1].begin(), outs[1].begin() + count);
            energy.insert (energy.end(), energies.begin(), energies.begin() + count);
            from += count;
        }
        tank.settleSkipped();
    }

    static float valueOf (Input input, juce::Random& random)
    {
        const float noise = 2.0f * random.nextFloat() - 1.0f;
        switch (input)
        {
            case Input::noise:   return 0.5f * noise;
            case Input::loud:    return 6.0f * noise;
            case Input::tiny:    return 1.0e-21f * noise;
            case Input::silence: return 0.0f;
        }
        return 0.0f;
    }
};

// A session's worth of blocks: long enough for every line to wrap several times, stretches of every length class
// the eight-lane loops split (whole groups of eight, a group of four, single samples), the feedback at both ends,
// the soft clip's limits, flushed writes, and a pause that clears the tank, silence, and a resume.
std::vector<Block> schedule()
{
    const std::vector<std::vector<int>> cuts { { 128, 128, 128, 128 },
                                               { 1, 127, 128, 4, 124, 128 },
                                               { 7, 9, 5, 3, 8, 120, 104, 128, 128 },
                                               { 12, 116, 13, 115, 127, 1, 128 } };
    const float activities[] { 0.0f, 0.6f, 1.0f };
    std::vector<Block> blocks;
    for (int b = 0; b < 40; ++b)
        blocks.push_back ({ cuts[(size_t) b % cuts.size()], activities[b % 3], Input::noise });
    for (const auto input : { Input::loud, Input::loud, Input::tiny, Input::tiny, Input::noise })
        blocks.push_back ({ cuts[1], 1.0f, input });
    // A pause: the tank resumes with its memory cleared, into silence that it skips, then sound again.
    blocks.push_back ({ cuts[2], 0.6f, Input::silence, false });
    for (int b = 0; b < 3; ++b)
        blocks.push_back ({ cuts[0], 0.6f, Input::silence });
    for (int b = 0; b < 30; ++b)
        blocks.push_back ({ cuts[(size_t) b % cuts.size()], activities[(b + 1) % 3], Input::noise });
    return blocks;
}

// Runs the schedule on `path` and on the sample-by-sample tank and compares them.
void expectSameAsSampleBySample (Path path, double rate)
{
    TankRun reference (rate, Path::sampleBySample), tested (rate, path);
    juce::Random referenceNoise (21), testedNoise (21);
    for (const auto& block : schedule())
    {
        reference.run (block, referenceNoise);
        tested.run (block, testedNoise);
    }
    // Nearly every stretch took the stretch path (the few that did not are those in the pause's silence).
    EXPECT_GT (tested.stretchesRun, 400);

    ASSERT_EQ (tested.outL.size(), reference.outL.size());
    size_t mismatches = 0;
    for (size_t k = 0; k < reference.outL.size() && mismatches < 5; ++k)
        if (! sameBits (tested.outL[k], reference.outL[k]) || ! sameBits (tested.outR[k], reference.outR[k])
            || ! sameBits (tested.energy[k], reference.energy[k]))
        {
            ++mismatches;
            ADD_FAILURE() << "sample " << k << ": " << tested.outL[k] << " " << tested.outR[k] << " "
                          << tested.energy[k] << " instead of " << reference.outL[k] << " " << reference.outR[k]
                          << " " << reference.energy[k];
        }

    // What the tank keeps: every cell of its lines, its positions, filter states, modulation and silence record.
    const auto& a = tested.tank;
    const auto& b = reference.tank;
    const auto sameCells = [] (const fx::FxDelayLine& x, const fx::FxDelayLine& y) {
        for (int i = 0; i < x.length; ++i)
            if (! sameBits (x[i], y[i]))
                return false;
        return x.length == y.length;
    };
    for (size_t side = 0; side < 2; ++side)
        for (size_t stage = 0; stage < 2; ++stage)
        {
            EXPECT_TRUE (sameCells (a.diffusers[side][stage], b.diffusers[side][stage])) << side << " " << stage;
            EXPECT_EQ (a.diffuserPositions[side][stage], b.diffuserPositions[side][stage]);
        }
    for (size_t l = 0; l < 8; ++l)
    {
        EXPECT_TRUE (sameCells (a.lines[l], b.lines[l])) << "line " << l;
        EXPECT_EQ (a.write[l], b.write[l]);
        EXPECT_TRUE (sameBits (a.lowpass[l], b.lowpass[l]) && sameBits (a.highpassIn[l], b.highpassIn[l])
                     && sameBits (a.highpassOut[l], b.highpassOut[l]))
            << "line " << l;
    }
    EXPECT_EQ (std::memcmp (&a.phase, &b.phase, sizeof (double)), 0);
    // (How many samples were skipped may differ: a stretch runs the zeros after a pause that single samples skip.)
    EXPECT_EQ (a.tail.silence.zeroRun, b.tail.silence.zeroRun);
    EXPECT_EQ (a.tail.silence.pendingAdvance, b.tail.silence.pendingAdvance);
}
} // namespace

TEST (FxTankLanes, FourLaneStretchesMatchSampleBySample)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        expectSameAsSampleBySample (Path::fourLanes, rate);
    }
}

TEST (FxTankLanes, EightLaneStretchesMatchSampleBySample)
{
    if (! fx::avxAvailable())
        GTEST_SKIP() << "this processor has no AVX: the eight-lane path never runs here";
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        expectSameAsSampleBySample (Path::eightLanes, rate);
    }
}

TEST (FxTankLanes, PreparedTankTakesTheWidestPathTheProcessorHas)
{
    fx::BlossomTank tank;
    tank.prepare (48000.0);
    EXPECT_EQ (tank.wideLanes, fx::avxAvailable());
}
