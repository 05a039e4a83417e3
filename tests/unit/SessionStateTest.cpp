/*
 * Tests how a processor's session is saved, restored and compared with its last clean point. State
 * travels as a value tree turned into XML and packed into a binary block; restore() hands such
 * blocks to setStateInformation as a host would. Session builds a richly set-up processor for
 * round trips, while minimalState and stemEntry build small trees for single rules such as
 * defaults, ranges, the stem limit and unreadable files. Further tests cover the canonical text
 * behind dirty tracking. The last one feeds seeded damage in as trees, as bytes and as snapshot
 * files, and checks that the audio stays finite.
 */
#include "processor/PluginProcessor.h"

#include "MidiTestSupport.h"
#include "SessionTestSupport.h"
#include "StemSnapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ostrel;

namespace
{
// Three stems with settings of their own, master and randomizer values away from the defaults, and a mapping.
struct Session
{
    Session()
    {
        p = test::makeProcessor();
        for (int i = 0; i < 3; ++i)
        {
            // Each stem has its own file, pitch and name, so stems restored in the wrong order
            // would not match.
            files.add (test::writeStemFile (folder.dir, "stem" + juce::String (i) + ".wav", 110.0 * (i + 1)));
            EXPECT_TRUE (p->addStemFromFile (files[i]));
            auto stem = p->getStem (i);
            test::primeStem (*stem, 2 + i);
            stem->setCustomName ("Track " + juce::String (i));
            // Runs from 6 down to 0 with alternating flags, so both the order and each entry's
            // flag have to survive the trip.
            stem->moduleOrder = { { 6, false }, { 5, true }, { 4, false }, { 3, true }, { 2, false }, { 1, true }, { 0, false } };
        }
        // The reader's defaults for these three are 440, 0.85 and 120. A stored default would come
        // back right even if the value had been lost on the way.
        p->masterTuningHz = 432.0f;
        p->masterVolume = 0.6f;
        p->internalBpm = 97.5f;
        p->hostTempoSync = false;
        p->hostSyncEnabled = false;
        p->randScopeAll = false;
        p->randFlavor = 2;
        p->randLockVolGain = false;
        p->randLockDryWet = true;
        p->randLockOctave = true;
        p->randLockedMods = 0x15;
        p->factoryPresetIdx = 7;
        p->setSelectedStem (1);
        test::addMapping (p->midiEngine, 0, 20, { 18, 0, 2 });
        test::addMapping (p->midiEngine, 1, 60, { 10, -1, 0 }, true, 3);
    }

    // Declared first and so destroyed last: the stem files stay on disk for as long as the
    // processor exists.
    test::TempFolder folder;
    juce::Array<juce::File> files;
    std::unique_ptr<OstrelAudioProcessor> p;
};

// Keys a session does not carry: run state, and the slots beyond the active ones (they return to the defaults).
std::set<std::string> runStateKeys (const StemSlot& source)
{
    std::set<std::string> keys { "playheadNorm" };
    for (int id = 0; id < numStemControls; ++id)
        keys.insert (test::lfoKey (id, "output"));
    // Starts at the first inactive slot. With two active slots, the excluded keys begin at fxType2
    // and fxAmount2.
    for (int i = source.numFxSlots.load(); i < maxFxSlots; ++i)
    {
        keys.insert ("fxType" + std::to_string (i));
        keys.insert ("fxAmount" + std::to_string (i));
    }
    return keys;
}

// Packs a tree in the same block format that a saved state uses. An invalid tree has no XML and
// gives an empty block.
juce::MemoryBlock binaryOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void restore (OstrelAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Holds an empty "Stems" list because a state without one leaves the processor's stems as they
// are. Callers fetch the list and append to it; trees are shared handles, so the additions land in
// this state.
juce::ValueTree minimalState()
{
    juce::ValueTree state ("OstrelState");
    state.appendChild (juce::ValueTree ("Stems"), nullptr);
    return state;
}

// Holds just what a test needs to find and recognise a stem. Settings that are left out fall to
// the reader's defaults.
juce::ValueTree stemEntry (const juce::String& path, float volume)
{
    juce::ValueTree stem ("Stem");
    stem.setProperty ("path", path, nullptr);
    stem.setProperty ("volume", volume, nullptr);
    stem.setProperty ("envMoveVersion", 2, nullptr);
    return stem;
}
} // namespace

TEST (SessionState, BlockRoundTripRestoresTheSession)
{
    Session s;
    const auto block = test::stateOf (*s.p);

    auto q = test::makeProcessor();
    restore (*q, block);

    ASSERT_EQ (q->getNumStems(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // The index pairs each restored stem with its original, so this also checks that the order
        // is kept.
        auto a = s.p->getStem (i), b = q->getStem (i);
        EXPECT_EQ (b->sourceFile, s.files[i]);
        EXPECT_EQ (b->getCustomName(), a->getCustomName());
        test::expectSnapshot (test::captureStem (*b), test::captureStem (*a), "stem " + std::to_string (i),
                              runStateKeys (*a));
    }
    EXPECT_FLOAT_EQ (q->masterTuningHz.load(), 432.0f);
    EXPECT_FLOAT_EQ (q->masterVolume.load(), 0.6f);
    EXPECT_FLOAT_EQ (q->internalBpm.load(), 97.5f);
    EXPECT_FALSE (q->hostTempoSync.load());
    EXPECT_FALSE (q->hostSyncEnabled.load());
    EXPECT_FALSE (q->randScopeAll.load());
    EXPECT_EQ (q->randFlavor.load(), 2);
    EXPECT_FALSE (q->randLockVolGain.load());
    EXPECT_TRUE (q->randLockDryWet.load());
    EXPECT_TRUE (q->randLockOctave.load());
    EXPECT_EQ (q->randLockedMods.load(), 0x15);
    EXPECT_EQ (q->factoryPresetIdx, 7);
    EXPECT_EQ (q->selectedStemIndex.load(), 1);
    EXPECT_EQ (q->midiEngine.getNumMappings(), 2);
    // Comparing the mappings as text covers all their stored fields, where the count above would
    // miss a changed one.
    EXPECT_EQ (q->midiEngine.toValueTree().toXmlString(), s.p->midiEngine.toValueTree().toXmlString());
    // A restore sets a new clean point, so a session that was just loaded has no unsaved changes.
    EXPECT_FALSE (q->isDirty());
    EXPECT_EQ (q->getNumMissingStems(), 0);

    // Nothing that belongs to the session is lost on the way: the restored session writes the same block.
    EXPECT_EQ (test::stateOf (*q), block);
}

TEST (SessionState, BlockLayout)
{
    Session s;
    const auto state = test::stateTreeOf (*s.p);
    ASSERT_TRUE (state.hasType ("OstrelState"));

    // In the order they are written. Other tests compare whole blocks byte for byte, and a changed
    // order would change the bytes.
    const char* const attributes[] { "version", "masterTuningHz", "masterVolume", "internalBpm", "hostTempoSync",
                                     "hostSyncEnabled", "selectedStemIndex", "factoryPresetIdx", "randScopeAll",
                                     "randFlavor", "randLockVolGain", "randLockDryWet", "randLockOctave",
                                     "randLockedMods" };
    // The count makes the test fail when a property is added or dropped, and it keeps the loop
    // within the array.
    ASSERT_EQ (state.getNumProperties(), (int) std::size (attributes));
    for (int i = 0; i < state.getNumProperties(); ++i)
        EXPECT_EQ (state.getPropertyName (i).toString(), juce::String (attributes[i]));
    EXPECT_EQ (state["version"].toString(), juce::String ("1.7.0"));

    ASSERT_EQ (state.getNumChildren(), 2);
    const auto stems = state.getChild (0);
    EXPECT_TRUE (stems.hasType ("Stems"));
    ASSERT_EQ (stems.getNumChildren(), 3);
    for (const auto& stem : stems)
    {
        EXPECT_TRUE (stem.hasType ("Stem"));
        // The playhead is run state and stays out of the session; regionEnd stands for the stem
        // parameters that belong in it.
        EXPECT_FALSE (stem.hasProperty ("playheadNorm"));
        EXPECT_TRUE (stem.hasProperty ("regionEnd"));
    }
    EXPECT_TRUE (state.getChild (1).hasType ("MidiMappings"));

    // The block is binary XML and nothing else.
    const auto block = test::stateOf (*s.p);
    // JUCE puts this number in the first four bytes, low byte first, and refuses a block that
    // begins otherwise.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (block.getData()), 0x21324356u);
}

TEST (SessionState, RejectedBlocksChangeNothing)
{
    Session s;
    // The clean text and the generation counter are kept next to the block because neither is
    // stored in it. A comparison of blocks alone would not notice that they had changed.
    s.p->markClean();
    const auto before = test::stateOf (*s.p);
    const auto cleanBefore = s.p->cleanText;
    const auto generation = s.p->stemsGeneration.load();

    juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);
    // The length in the header still counts the 20 bytes that are gone.
    juce::MemoryBlock tail (before.getData(), before.getSize() - 20);
    juce::MemoryBlock lying (before);
    // The second word is the length of the text. The right value is the block's size less 9, for
    // the two four-byte header words and the closing zero byte.
    static_cast<juce::uint32*> (lying.getData())[1] = (juce::uint32) before.getSize(); // claims more than it has
    juce::MemoryBlock noise (777);
    juce::Random r (42);
    r.fillBitsRandomly (noise.getData(), noise.getSize());
    // Well-formed session text without the binary header. Its volume of 0.1 differs from the
    // session's 0.6, so a block that was taken after all would show.
    const juce::String plainXml ("<OstrelState masterVolume=\"0.1\"><Stems/></OstrelState>");
    juce::MemoryBlock plain (plainXml.toRawUTF8(), plainXml.getNumBytesAsUTF8());
    auto foreign = binaryOf (juce::ValueTree ("SomethingElse"));
    // Eight bytes are the magic number and the length, with no text behind them.
    juce::MemoryBlock headerOnly (before.getData(), 8);

    // Sessions whose text is not UTF-8: a character cut short at the end, a stray continuation byte in a value.
    auto textBlock = [] (const std::string& text)
    {
        juce::MemoryBlock block;
        {
            // The stream gives the block more room than it has written and trims it on
            // destruction. The inner scope ends the stream before the block is returned.
            juce::MemoryOutputStream out (block, false);
            out.writeInt (0x21324356); // the binary XML block's magic number
            out.writeInt ((int) text.size());
            out.write (text.data(), text.size());
            out.writeByte (0);
        }
        return block;
    };
    const std::string emptySession ("<OstrelState masterVolume=\"0.1\"><Stems/></OstrelState>");
    // These are the first two bytes of a three-byte UTF-8 character, whose last byte does not
    // follow.
    const auto cutShort = textBlock (emptySession + "\xE2\x82");
    // 0x80 can only continue a character, and here none has begun.
    const auto strayByte = textBlock ("<OstrelState masterVolume=\"0.1\" note=\"\x80\"><Stems/></OstrelState>");

    struct Case { const char* name; const juce::MemoryBlock* block; };
    const Case cases[] { { "truncated", &truncated }, { "tail cut", &tail }, { "lying length", &lying },
                         { "noise", &noise }, { "plain xml", &plain }, { "foreign root", &foreign },
                         { "header only", &headerOnly }, { "cut character", &cutShort },
                         { "stray byte", &strayByte } };

    // All cases run on one processor. Each must leave it untouched, or the cases after it would
    // fail as well.
    for (const auto& c : cases)
    {
        restore (*s.p, *c.block);
        EXPECT_EQ (s.p->getNumStems(), 3) << c.name;
        EXPECT_EQ (s.p->stemsGeneration.load(), generation) << c.name;
        EXPECT_EQ (s.p->cleanText, cleanBefore) << c.name;
        EXPECT_EQ (test::stateOf (*s.p), before) << c.name;
    }

    // A null pointer with no size and a real pointer with a negative size are both ignored.
    s.p->setStateInformation (nullptr, 0);
    s.p->setStateInformation (before.getData(), -5);
    EXPECT_EQ (test::stateOf (*s.p), before);

    // The same session in clean text is taken.
    restore (*s.p, textBlock (emptySession));
    // Being taken shows that the two text cases above were refused for their bad bytes and not for
    // their hand-written header.
    EXPECT_EQ (s.p->getNumStems(), 0);
    EXPECT_FLOAT_EQ (s.p->masterVolume.load(), 0.1f);
}

TEST (SessionState, MissingStemFilesAreKeptNotPlayed)
{
    Session s;
    const auto block = test::stateOf (*s.p);
    const auto secondTree = test::stateTreeOf (*s.p).getChild (0).getChild (1);
    // Deleted after the block was written, so the state names a file that no longer exists.
    ASSERT_TRUE (s.files[1].deleteFile());

    auto q = test::makeProcessor();
    restore (*q, block);
    ASSERT_EQ (q->getNumStems(), 2);
    // The loaded stems close up: index 1 now holds the third file, although the second still has
    // its place in the saved list.
    EXPECT_EQ (q->getStem (0)->sourceFile, s.files[0]);
    EXPECT_EQ (q->getStem (1)->sourceFile, s.files[2]);
    EXPECT_EQ (q->getNumMissingStems(), 1);
    EXPECT_FALSE (q->isDirty());

    // The missing stem is written back in its place with all its settings.
    const auto written = test::stateTreeOf (*q).getChild (0);
    ASSERT_EQ (written.getNumChildren(), 3);
    // The whole tree is compared, so no setting may be dropped or replaced by a default while the
    // file cannot be read.
    EXPECT_TRUE (written.getChild (1).isEquivalentTo (secondTree));

    // Once the file is back, the next restore plays it again with its settings.
    test::writeStemFile (s.folder.dir, "stem1.wav", 220.0);
    auto r = test::makeProcessor();
    // The block comes from the processor that could not load the stem, so its settings have passed
    // through a full restore and save without the audio.
    restore (*r, test::stateOf (*q));
    ASSERT_EQ (r->getNumStems(), 3);
    EXPECT_EQ (r->getNumMissingStems(), 0);
    test::expectSnapshot (test::captureStem (*r->getStem (1)), test::captureStem (*s.p->getStem (1)), "returned",
                          runStateKeys (*s.p->getStem (1)));
    EXPECT_EQ (r->getStem (1)->getCustomName(), juce::String ("Track 1"));

    // A session that replaces the list drops what the old one could not find.
    q->clearStems();
    // Kept entries belong to the list they came with, so clearing that list also removes them.
    EXPECT_EQ (q->getNumMissingStems(), 0);
}

// A session holds at most maxStemsPerSession stems. A state asking for more loads the first that many and keeps
// the rest as trees, as it keeps unreadable stems: they are reported, not decoded, and written back in their
// places, so nothing of the session is lost.
TEST (SessionState, StemCountIsCapped)
{
    constexpr int cap = OstrelAudioProcessor::maxStemsPerSession;
    struct Case { int stems; bool firstMissing; int loaded; int overLimit; };
    // An unreadable stem uses up no place. Of cap + 6 entries with the first one gone, the next
    // cap are loaded and 5 are over the limit. The missing count covers both kinds, here 1 + 5 =
    // 6.
    const Case cases[] { { 3, false, 3, 0 },           { cap, false, cap, 0 },          { cap + 1, false, cap, 1 },
                         { cap + 6, true, cap, 5 },    { 1000, false, cap, 1000 - cap } };

    test::TempFolder folder;
    const auto file = test::writeStemFile (folder.dir, "s.wav", 220.0, 4800);
    const auto gone = folder.dir.getChildFile ("gone.wav").getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.stems) + " stems" + (c.firstMissing ? ", the first one missing" : ""));
        auto state = minimalState();
        auto list = state.getChildWithName ("Stems");
        // The volume numbers the entries: entry i gets 0.001 * (i + 1), which lets the checks
        // below tell which entry ended up where.
        for (int i = 0; i < c.stems; ++i)
            list.appendChild (stemEntry (i == 0 && c.firstMissing ? gone : file.getFullPathName(),
                                         0.001f * (float) (i + 1)), nullptr);

        auto p = test::makeProcessor();
        restore (*p, binaryOf (state));
        ASSERT_EQ (p->getNumStems(), c.loaded);
        EXPECT_EQ (p->getNumStemsOverLimit(), c.overLimit);
        EXPECT_EQ (p->getNumMissingStems(), c.stems - c.loaded);
        // With the first file gone, the last loaded stem is one entry further down the list, and
        // so is the volume expected of it.
        EXPECT_FLOAT_EQ (p->getStem (c.loaded - 1)->volume.load(), 0.001f * (float) (c.loaded + (c.firstMissing ? 1 : 0)));

        // Written back whole and in order.
        const auto written = test::stateTreeOf (*p).getChildWithName ("Stems");
        ASSERT_EQ (written.getNumChildren(), c.stems);
        // Checks about ten entries spread over the list: for 1000 stems the step is 111, from 0 to
        // 999. The max keeps the step at 1 for short lists, where 3 / 9 is 0 and the loop would
        // not advance.
        for (int i = 0; i < c.stems; i += std::max (1, c.stems / 9))
            EXPECT_FLOAT_EQ ((float) written.getChild (i)["volume"], 0.001f * (float) (i + 1)) << i;

        // A full session takes no further stem, added or duplicated.
        if (c.loaded == cap)
        {
            EXPECT_FALSE (p->addStemFromFile (file));
            EXPECT_FALSE (p->duplicateStem (0));
            EXPECT_EQ (p->getNumStems(), cap);
            // Only loaded stems count towards the limit, so removing one makes room for the next,
            // also in the cases that reported entries over the limit.
            p->removeStem (0);
            EXPECT_TRUE (p->addStemFromFile (file));
        }
    }
}

TEST (SessionState, UntrustedPathsAreNotOpened)
{
    test::TempFolder folder;
    const auto good = test::writeStemFile (folder.dir, "good.wav");
    const auto fifo = folder.dir.getChildFile ("pipe.wav");
    // Opening a pipe for reading waits until something opens it for writing, and nothing here
    // does.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    auto state = minimalState();
    auto stems = state.getChildWithName ("Stems");
    // The readable file comes last, so the reader has to pass over all the refused entries and
    // carry on.
    for (auto path : { juce::String ("relative/good.wav"), juce::String ("good.wav"), fifo.getFullPathName(),
                       folder.dir.getFullPathName(), juce::String ("/dev/zero"), juce::String(),
                       good.getFullPathName() })
        stems.appendChild (stemEntry (path, 0.5f), nullptr);
    juce::ValueTree foreign ("NotAStem");
    stems.appendChild (foreign, nullptr);

    auto p = test::makeProcessor();
    const auto block = binaryOf (state);
    restore (*p, block); // a pipe opened for reading would block here

    // "good.wav" exists in the test folder, but only the entry with its full path loads; a
    // relative path is not looked up.
    ASSERT_EQ (p->getNumStems(), 1);
    EXPECT_EQ (p->getStem (0)->sourceFile, good);
    EXPECT_FLOAT_EQ (p->getStem (0)->volume.load(), 0.5f);
    EXPECT_EQ (p->getNumMissingStems(), 6); // every unloadable "Stem" is kept, the foreign child is not
}

TEST (SessionState, MasterValuesAreHeldToTheirRanges)
{
    struct Case { const char* key; juce::var stored; float want; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Finite values are clamped to their range: tuning to 400 to 480, volume to 0 to 1.2 and tempo
    // to 10 to 300. Non-finite values take the default instead, which is why a tempo of minus
    // infinity gives 120 and not the lower limit of 10.
    const Case cases[] {
        { "masterTuningHz", nan, 440.0f }, { "masterTuningHz", 1.0e9, 480.0f }, { "masterTuningHz", 0.0, 400.0f },
        { "masterTuningHz", 432.0, 432.0f }, { "masterVolume", inf, 0.85f }, { "masterVolume", -3.0, 0.0f },
        { "masterVolume", 7.0, 1.2f }, { "masterVolume", 1.1, 1.1f }, { "internalBpm", 500.0, 300.0f },
        { "internalBpm", -inf, 120.0f }, { "internalBpm", 2.0, 10.0f }, { "internalBpm", 88.5, 88.5f },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so no value can be left over from the one before.
        auto p = test::makeProcessor();
        auto state = minimalState();
        state.setProperty (c.key, c.stored, nullptr);
        // Through the tree directly, so the non-finite values reach the reader as numbers.
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*state.createXml(), block);
        restore (*p, block);

        const float got = juce::String (c.key) == "masterTuningHz" ? p->masterTuningHz.load()
                          : juce::String (c.key) == "masterVolume" ? p->masterVolume.load()
                                                                   : p->internalBpm.load();
        EXPECT_FLOAT_EQ (got, c.want) << c.key << " " << c.stored.toString();
    }
}

// Numbers beyond float range are finite as doubles but infinite once stored as floats; they take their defaults
// and never come back as "inf" in the next save. Values that fit a float are kept (and clamped only where the
// reader clamps). The values arrive as text, as they do in a host's block or a snapshot file.
TEST (SessionState, ValuesBeyondFloatRangeTakeTheirDefaults)
{
    enum Where { Master, StemAttr, Slot, Lfo };
    struct Case { Where where; const char* key; const char* stored; float want; };
    // The largest float is about 3.4e38, so 3.5e38 takes the default while 3e38 still fits. That
    // value is then kept for the stem volume, which the reader does not clamp, but becomes 1.2 for
    // the master volume and 24 for the input gain.
    const Case cases[] {
        { Master, "masterVolume", "1e308", 0.85f },       { Master, "masterTuningHz", "-1e39", 440.0f },
        { Master, "internalBpm", "1e308", 120.0f },       { Master, "masterVolume", "3e38", 1.2f },
        { StemAttr, "volume", "1e308", 0.78f },           { StemAttr, "volume", "-1e308", 0.78f },
        { StemAttr, "volume", "3.5e38", 0.78f },          { StemAttr, "volume", "3e38", 3.0e38f },
        { StemAttr, "detuneCents", "1.7976931348623157e308", 0.0f },
        { StemAttr, "inputGainDb", "1e308", 0.0f },       { StemAttr, "inputGainDb", "3e38", 24.0f },
        { StemAttr, "scanSpeed", "-1e308", 0.25f },       { StemAttr, "regionEnd", "1e300", 1.0f },
        { StemAttr, "trackRelease", "1e39", 0.15f },      { Slot, "amount", "1e308", 0.0f },
        { Lfo, "rate", "1e308", 0.34f },                  { Lfo, "depth", "-1e308", 0.35f },
    };

    test::TempFolder folder;
    const auto file = test::writeStemFile (folder.dir, "s.wav");
    // One processor serves all cases: each state carries its own stem list, which replaces the one
    // before.
    auto p = test::makeProcessor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + " = " + c.stored);
        auto state = minimalState();
        auto stem = stemEntry (file.getFullPathName(), 0.5f);
        // Each state holds a full stem with a slot and an LFO, whatever the case tests. The slot
        // is first in the rack and is read back as fxAmounts[0]; the LFO with id 5 is read back as
        // lfos[5].
        juce::ValueTree rack ("FxRack"), slot ("Slot"), lfos ("TrackLFOs"), lfo ("LFO");
        rack.setProperty ("fxVersion", 3, nullptr);
        slot.setProperty ("type", 2, nullptr);
        rack.appendChild (slot, nullptr);
        lfo.setProperty ("id", "5", nullptr);
        lfo.setProperty ("enabled", true, nullptr);
        lfos.appendChild (lfo, nullptr);
        stem.appendChild (rack, nullptr);
        stem.appendChild (lfos, nullptr);
        state.getChildWithName ("Stems").appendChild (stem, nullptr);

        // The trees are already joined, and each handle shares its node with the whole state. A
        // property set through it here is part of what gets packed below.
        auto& target = c.where == Master ? state : c.where == StemAttr ? stem : c.where == Slot ? slot : lfo;
        target.setProperty (c.key, juce::String (c.stored), nullptr);
        restore (*p, binaryOf (state));
        ASSERT_EQ (p->getNumStems(), 1);

        const auto& s = *p->getStem (0);
        const float got = c.where == Slot   ? s.fxAmounts[0].load()
                          : c.where == Lfo  ? (juce::String (c.key) == "rate" ? s.lfos[5].rate.load() : s.lfos[5].depth.load())
                          : c.where == Master ? (juce::String (c.key) == "masterVolume"     ? p->masterVolume.load()
                                                 : juce::String (c.key) == "masterTuningHz" ? p->masterTuningHz.load()
                                                                                            : p->internalBpm.load())
                          : juce::String (c.key) == "volume"      ? s.volume.load()
                          : juce::String (c.key) == "detuneCents" ? s.detuneCents.load()
                          : juce::String (c.key) == "inputGainDb" ? s.inputGainDb.load()
                          : juce::String (c.key) == "scanSpeed"   ? s.scanSpeed.load()
                          : juce::String (c.key) == "regionEnd"   ? s.regionEnd.load()
                                                                  : s.trackRelease.load();
        EXPECT_FLOAT_EQ (got, c.want);

        // The next save writes only finite numbers.
        const auto block = test::stateOf (*p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        // A std::function and not a plain auto lambda, because the body has to call itself by name
        // to reach the child elements.
        const std::function<void (const juce::XmlElement&)> expectFinite = [&] (const juce::XmlElement& e)
        {
            for (int i = 0; i < e.getNumAttributes(); ++i)
            {
                // With a leading minus removed, one comparison catches both "inf" and "-inf".
                const auto value = e.getAttributeValue (i).trimCharactersAtStart ("-");
                EXPECT_FALSE (value.equalsIgnoreCase ("inf") || value.equalsIgnoreCase ("nan"))
                    << e.getTagName() << " " << e.getAttributeName (i);
            }
            for (const auto* child : e.getChildIterator())
                expectFinite (*child);
        };
        expectFinite (*xml);
    }
}

TEST (SessionState, ReaderDefaultsAndClamps)
{
    test::TempFolder folder;
    const auto a = test::writeStemFile (folder.dir, "a.wav");
    const auto b = test::writeStemFile (folder.dir, "b.wav");

    auto state = minimalState();
    // The reader lowers this to 4. The index of 12 below becomes 1, the last of the two stems.
    state.setProperty ("randFlavor", 9, nullptr);
    state.setProperty ("selectedStemIndex", 12, nullptr);
    state.setProperty ("randLockedMods", 999, nullptr); // not clamped
    auto stems = state.getChildWithName ("Stems");
    stems.appendChild (stemEntry (a.getFullPathName(), 0.3f), nullptr);
    stems.appendChild (stemEntry (b.getFullPathName(), 0.4f), nullptr);

    auto p = test::makeProcessor();
    // Set away from their defaults beforehand: the state names neither value, and the checks
    // expect both to be reset, not left as they were.
    p->masterVolume = 0.2f;
    p->randScopeAll = false;
    test::addMapping (p->midiEngine, 0, 7, { 9, -1, 0 });
    restore (*p, binaryOf (state));

    EXPECT_EQ (p->randFlavor.load(), 4);
    EXPECT_EQ (p->selectedStemIndex.load(), 1);
    EXPECT_EQ (p->randLockedMods.load(), 999);
    EXPECT_FLOAT_EQ (p->masterVolume.load(), 0.85f);
    EXPECT_TRUE (p->randScopeAll.load());
    EXPECT_EQ (p->factoryPresetIdx, -1);
    EXPECT_EQ (p->midiEngine.getNumMappings(), 0); // no "MidiMappings": all mappings go
    EXPECT_FLOAT_EQ (p->getStem (1)->volume.load(), 0.4f);

    // Without a "Stems" child the stems stay as they are.
    juce::ValueTree bare ("OstrelState");
    bare.setProperty ("masterVolume", 0.5, nullptr);
    restore (*p, binaryOf (bare));
    EXPECT_EQ (p->getNumStems(), 2);
    EXPECT_FLOAT_EQ (p->masterVolume.load(), 0.5f);
    EXPECT_FALSE (p->isDirty());
}

TEST (SessionState, DirtyTracking)
{
    test::TempFolder folder;
    const auto file = test::writeStemFile (folder.dir, "a.wav");

    struct Case
    {
        const char* name;
        bool withSessionFile;
        std::function<void (OstrelAudioProcessor&)> change;
        bool dirty;
    };
    // Values are compared after rounding, tuning and tempo to tenths and volume to thousandths.
    // 440.04 becomes 4400, the same as 440, while 440.06 becomes 4401; 0.8504 stays at 850 and
    // 0.8506 becomes 851. The tempo and the host tempo switch count only when the session has a
    // file.
    const std::vector<Case> cases {
        { "nothing", false, [] (auto&) {}, false },
        { "tuning 440.04", false, [] (auto& p) { p.masterTuningHz = 440.04f; }, false },
        { "tuning 440.06", false, [] (auto& p) { p.masterTuningHz = 440.06f; }, true },
        { "volume 0.8504", false, [] (auto& p) { p.masterVolume = 0.8504f; }, false },
        { "volume 0.8506", false, [] (auto& p) { p.masterVolume = 0.8506f; }, true },
        { "host sync switch", false, [] (auto& p) { p.hostSyncEnabled = false; }, true },
        { "stem parameter", false, [] (auto& p) { p.getStem (0)->grainAmount = 0.5f; }, true },
        { "stem LFO", false, [] (auto& p) { p.getStem (0)->lfos[3].enabled = true; }, true },
        { "stem name", false, [] (auto& p) { p.getStem (0)->setCustomName ("X"); }, true },
        { "card order", false, [] (auto& p) { std::swap (p.getStem (0)->moduleOrder[0], p.getStem (0)->moduleOrder[1]); }, true },
        { "stem list", false, [&file] (auto& p) { p.addStemFromFile (file); }, true },
        { "mapping", false, [] (auto& p) { test::addMapping (p.midiEngine, 0, 1, { 9, -1, 0 }); }, true },
        { "playhead", false, [] (auto& p) { p.getStem (0)->playheadNorm = 0.7; }, false },
        { "selection", false, [] (auto& p) { p.selectedStemIndex = 1; }, false },
        { "randomizer options", false, [] (auto& p) { p.randFlavor = 1; p.randLockedMods = 3; }, false },
        { "transport and switches", false, [] (auto& p) { p.transportState = 1; p.previewPlay = true; p.rawAudioBypass = true; }, false },
        { "tempo without file", false, [] (auto& p) { p.internalBpm = 133.0f; }, false },
        { "host tempo without file", false, [] (auto& p) { p.hostTempoSync = false; }, false },
        { "tempo 120.1 with file", true, [] (auto& p) { p.internalBpm = 120.1f; }, true },
        { "tempo 120.04 with file", true, [] (auto& p) { p.internalBpm = 120.04f; }, false },
        { "host tempo with file", true, [] (auto& p) { p.hostTempoSync = false; }, true },
    };

    for (const auto& c : cases)
    {
        auto p = test::makeProcessor();
        ASSERT_TRUE (p->addStemFromFile (file));
        // The second stem gives the selection case an index 1 to point at.
        ASSERT_TRUE (p->addStemFromFile (file));
        // Two stems have been added by now, yet nothing counts as changed before the first clean
        // point.
        EXPECT_FALSE (p->isDirty()) << c.name << ": no clean point yet";
        p->internalBpm = 120.0f;
        if (c.withSessionFile)
            p->currentSessionFile = folder.dir.getChildFile ("session.ostrel");
        p->markClean();
        EXPECT_FALSE (p->isDirty()) << c.name;
        c.change (*p);
        EXPECT_EQ (p->isDirty(), c.dirty) << c.name;
        // The changed state becomes the new clean point, whether or not the change counted.
        p->markClean();
        EXPECT_FALSE (p->isDirty()) << c.name << " after markClean";
    }
}

TEST (SessionState, CanonicalText)
{
    Session s;
    s.p->masterTuningHz = 440.05f; // a half rounds away from zero
    // 0.8125 is exact as a float, so scaling by 1000 gives exactly 812.5, which becomes 813.
    s.p->masterVolume = 0.8125f;

    const auto parse = [] (const juce::String& text) { return juce::ValueTree::fromXml (text); };
    auto canonical = parse (s.p->createCanonicalText());
    ASSERT_TRUE (canonical.hasType ("OstrelCanonical"));
    // Without a session file only the tuning, the volume and the host sync switch are written.
    EXPECT_EQ (canonical.getNumProperties(), 3);
    EXPECT_EQ (canonical.getPropertyName (0).toString(), juce::String ("masterTuningHz"));
    // 440.05 has no exact float form, so the expected number is worked out with the same float
    // arithmetic and not written as a literal.
    EXPECT_EQ ((int) canonical["masterTuningHz"], (int) std::round (440.05f * 10.0f));
    EXPECT_EQ ((int) canonical["masterVolume"], 813);
    EXPECT_EQ (canonical.getPropertyName (2).toString(), juce::String ("hostSyncEnabled"));
    ASSERT_EQ (canonical.getNumChildren(), 2);
    // The stems appear just as in the saved state, without rounding, so any stored stem setting
    // that changes makes the session dirty.
    EXPECT_TRUE (canonical.getChild (0).isEquivalentTo (test::stateTreeOf (*s.p).getChild (0)));
    EXPECT_TRUE (canonical.getChild (1).hasType ("MidiMappings"));

    s.p->currentSessionFile = s.folder.dir.getChildFile ("x.ostrel");
    s.p->internalBpm = 97.46f;
    canonical = parse (s.p->createCanonicalText());
    // The two tempo values go in before hostSyncEnabled, not at the end.
    const char* const withFile[] { "masterTuningHz", "masterVolume", "internalBpm", "hostTempoSync", "hostSyncEnabled" };
    ASSERT_EQ (canonical.getNumProperties(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (canonical.getPropertyName (i).toString(), juce::String (withFile[i]));
    // 97.46 * 10 is 974.6, which rounds to 975.
    EXPECT_EQ ((int) canonical["internalBpm"], 975);
}

TEST (SessionState, MarkCleanKeepsTheStateBlock)
{
    Session s;
    s.p->markClean();
    // Two forms are kept because they differ in content: the block also holds the selection and
    // the randomizer options, which the canonical text leaves out.
    EXPECT_EQ (s.p->savedState, test::stateOf (*s.p));
    EXPECT_EQ (s.p->cleanText, s.p->createCanonicalText());
}

namespace
{
// Replaces, removes or duplicates parts of a state tree the way a damaged file or a hostile host could.
void mutateTree (juce::ValueTree tree, juce::Random& r)
{
    // Holds non-finite numbers, numbers beyond float range, the ends of the int range, text where
    // a number belongs, and plain values that may be out of range for a given key. The lowest int
    // is written as a subtraction because its digits alone do not fit an int.
    static const juce::var oddValues[] { juce::var (std::numeric_limits<double>::quiet_NaN()),
                                         juce::var (std::numeric_limits<double>::infinity()),
                                         juce::var (-1.0e300), juce::var (1.0e300), juce::var (-2147483647 - 1),
                                         juce::var (2147483647), juce::var ("garbage"), juce::var (""),
                                         juce::var (-1), juce::var (37), juce::var (true) };

    // Counts down so that removing a property does not shift the ones still to be visited.
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        // Three rolls of twelve change something, so about a quarter of the properties are hit:
        // removed, replaced by an odd value, or set to a number between -100 and 100.
        const int roll = r.nextInt (12);
        const auto name = tree.getPropertyName (i);
        if (roll == 0)
            tree.removeProperty (name, nullptr);
        else if (roll == 1)
            tree.setProperty (name, oddValues[r.nextInt ((int) std::size (oddValues))], nullptr);
        else if (roll == 2)
            tree.setProperty (name, r.nextDouble() * 200.0 - 100.0, nullptr);
    }

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        // One child in twenty is removed and one in twenty duplicated on average; the others are
        // searched further down. The copy is needed because a tree node can have only one parent,
        // and the + 1 also allows a place at the very end.
        const int roll = r.nextInt (20);
        if (roll == 0)
            tree.removeChild (i, nullptr);
        else if (roll == 1)
            tree.addChild (tree.getChild (i).createCopy(), r.nextInt (tree.getNumChildren() + 1), nullptr);
        else
            mutateTree (tree.getChild (i), r);
    }
}

bool outputIsFinite (OstrelAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Each block is rendered over the previous output, and four in a row let trouble carried from
    // one block to the next show up.
    for (int block = 0; block < 4; ++block)
    {
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;
    }
    return true;
}
} // namespace

TEST (SessionState, DamagedStatesNeverBreakTheProcessor)
{
    Session s;
    const auto original = test::stateTreeOf (*s.p);
    const auto block = test::stateOf (*s.p);
    // The same processor goes through all the rounds, so each state is restored over whatever the
    // last one left behind.
    auto q = test::makeProcessor();
    q->prepareToPlay (48000.0, 512);
    // The fixed seed makes a failing round repeatable. The three loops share this generator, so
    // changing the number of rounds in one changes the damage in those after it.
    juce::Random r (20240607);

    for (int round = 0; round < 150; ++round)
    {
        // mutateTree works on a shared handle and changes the tree it is given, so each round
        // needs a deep copy.
        auto tree = original.createCopy();
        mutateTree (tree, r);
        restore (*q, binaryOf (tree));
        ASSERT_TRUE (outputIsFinite (*q)) << "tree round " << round;
        EXPECT_TRUE (test::stateTreeOf (*q).hasType ("OstrelState"));
        const auto list = tree.getChildWithName ("Stems");
        if (list.isValid()) // without one the stems stay
        {
            // An upper bound only: an entry may be loaded or kept, but not counted twice.
            EXPECT_LE (q->getNumStems() + q->getNumMissingStems(), list.getNumChildren());
        }
        // Called for its work, not its answer: it has to cope with whatever values the damaged
        // state left.
        q->isDirty();
    }

    for (int round = 0; round < 150; ++round)
    {
        juce::MemoryBlock damaged (block);
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());
        // Runs one to eight times. A byte may be hit twice or get its old value back, so some
        // rounds do less damage.
        for (int flips = 1 + r.nextInt (8); --flips >= 0;)
            bytes[r.nextInt ((int) damaged.getSize())] = (juce::uint8) r.nextInt (256);
        // Half of the rounds also cut the block, to anything from one byte up to its full length.
        if (r.nextBool())
            damaged.setSize ((size_t) r.nextInt ((int) damaged.getSize()) + 1);
        restore (*q, damaged);
        ASSERT_TRUE (outputIsFinite (*q)) << "byte round " << round;
    }

    // The same damage through a snapshot file: either a session loads or nothing changes.
    test::TempFolder folder;
    const auto file = folder.dir.getChildFile ("damaged.ostrel");
    for (int round = 0; round < 40; ++round)
    {
        auto tree = original.createCopy();
        mutateTree (tree, r);
        juce::MemoryBlock damaged = binaryOf (tree);
        // Flips a single bit, which in a letter of the text switches between upper and lower case.
        // The other rounds write a sound block around a damaged tree.
        if (r.nextBool())
            static_cast<juce::uint8*> (damaged.getData())[r.nextInt ((int) damaged.getSize())] ^= 0x20;
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));

        // Taken anew in each round, since an earlier file may have loaded and changed the session.
        const auto before = test::stateOf (*q);
        const auto sessionFile = q->getCurrentSessionFile();
        if (q->loadStateFromFile (file))
        {
            EXPECT_EQ (q->getCurrentSessionFile(), file);
            EXPECT_FALSE (q->isDirty());
        }
        else
        {
            EXPECT_EQ (test::stateOf (*q), before);
            // A failed load must not take over the file's name either, or a later save could go to
            // the wrong place.
            EXPECT_EQ (q->getCurrentSessionFile(), sessionFile);
        }
        ASSERT_TRUE (outputIsFinite (*q)) << "file round " << round;
    }
}
