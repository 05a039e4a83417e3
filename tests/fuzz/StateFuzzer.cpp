// Session state from outside, fuzzed: the first byte of an input picks the way in (even: a host's state block for
// setStateInformation, odd: a ".ostrel" file for loadStateFromFile), the rest is the block. After every input the
// processor renders a few blocks with MIDI, and every sample must be finite.
//
// At start-up the fuzzer makes a temporary home folder (the real one is never touched), writes two short stems
// and, when the first folder named on the command line exists, writes real state blocks of sessions built on
// those stems there as the seed corpus: factory sessions, one with everything switched on, one with a stem file
// missing, one nested near and one beyond the nesting limit, and one listing more stems than a session holds.
//
// One input is cheap so a minute covers many: the processor is kept between inputs (each input starts from the
// same empty session), and the stems are a fraction of a second long, since every stem an input restores is
// decoded and analysed again.
#include "processor/CreateFolder.h"
#include "processor/PluginProcessor.h"
#include "processor/StateNesting.h"

#include "NoNetwork.h"
#include "TestHelpers.h"
#include "engine/FxTypes.h"
#include "unit/MidiTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
struct FuzzSession
{
    std::string home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<OstrelAudioProcessor> processor;
    juce::File stemsFolder, stateFile;
    juce::MemoryBlock emptyState;
    juce::AudioBuffer<float> buffer { 2, 512 };
};

FuzzSession* session = nullptr;

void tearDown()
{
    if (session == nullptr)
        return;
    session->processor.reset();
    session->juceInit.reset();
    const auto home = session->home;
    delete session;
    session = nullptr;
    juce::File (home).deleteRecursively();
}

// Controllers, notes and a pitch bend in every block, so fuzzed mappings are exercised too.
juce::MidiBuffer blockMidi (int block)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, i * 3 + block, (block * 41 + i * 17) % 128), i);
    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block * 5, (juce::uint8) 100), 9);
    midi.addEvent (juce::MidiMessage::noteOff (1, 48 + block * 5), 200);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 5003) % 16384), 300);
    return midi;
}

// Renders a few blocks; aborts (a finding) on the first sample that is not finite.
void renderAndCheck (OstrelAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    p.previewPlay = true;
    for (int block = 0; block < 3; ++block)
    {
        auto midi = blockMidi (block);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* data = buffer.getReadPointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                if (! std::isfinite (data[i]))
                {
                    std::fprintf (stderr, "Non-finite output: block %d, channel %d, sample %d\n", block, ch, i);
                    std::abort();
                }
            }
        }
    }
}

// Everything a stem can run at once, with the rack's slots going through all effect types across the stems.
void switchEverythingOn (ostrel::StemSlot& s, int stemIndex)
{
    s.grainAmount = 0.9f;
    s.scatter = 0.6f;
    s.reverseChance = 0.4f;
    s.grainJitter = 0.5f;
    s.trackDryWet = 0.7f;
    s.autoPan = 0.8f;
    s.filterEnabled = true;
    s.filterMode = stemIndex % 3;
    s.filterResonance = 0.7f;
    s.filterDrive = 0.5f;
    s.filterCutoff = 0.6f;
    s.noiseEnabled = true;
    s.noiseLevel = 0.7f;
    s.noiseCrackle = 0.8f;
    s.loopMode = stemIndex % 5;
    s.numFxSlots = 8;
    for (int i = 0; i < 8; ++i)
    {
        s.fxTypes[(size_t) i] = (stemIndex * 8 + i) % ostrel::numFxTypes;
        s.fxAmounts[(size_t) i] = 0.6f;
    }
    for (int id = stemIndex; id < ostrel::numStemControls; id += 4)
    {
        auto& lfo = s.lfos[(size_t) id];
        lfo.enabled = true;
        lfo.depth = 0.6f;
        lfo.rate = 0.7f;
        lfo.shape = id % 4;
    }
}

void addMappings (ostrel::MidiMappingEngine& engine)
{
    using namespace ostrel;
    for (int cc = 0; cc < 12; ++cc)
        test::addMapping (engine, MidiSourceKind::ControlChange, cc,
                          { MidiTargetKind::StemControl, cc % 3, (cc * 5) % numStemControls });
    test::addMapping (engine, MidiSourceKind::ControlChange, 20, { MidiTargetKind::RegionStart, -1, 0 });
    test::addMapping (engine, MidiSourceKind::ControlChange, 21, { MidiTargetKind::MasterVolume, -1, 0 }, true);
    test::addMapping (engine, MidiSourceKind::Note, 48, { MidiTargetKind::ModulePower, 1, 2 });
    test::addMapping (engine, MidiSourceKind::Note, 53, { MidiTargetKind::LoopMode, 0, 0 });
    test::addMapping (engine, MidiSourceKind::PitchBend, 0, { MidiTargetKind::StemControl, 2, 30 });
}

juce::MemoryBlock stateOf (OstrelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The state block with every stored "Stem" tree handed to edit (with its position) first.
template <typename Edit>
juce::MemoryBlock withStemsEdited (const juce::MemoryBlock& block, Edit&& edit)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        return block;
    const auto state = juce::ValueTree::fromXml (*xml);
    auto stems = state.getChildWithName ("Stems");
    for (int i = 0; i < stems.getNumChildren(); ++i)
    {
        auto stem = stems.getChild (i);
        edit (stem, i);
    }
    juce::MemoryBlock out;
    if (const auto rewritten = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*rewritten, out);
    return out;
}

void writeSeed (const juce::File& corpus, const juce::String& name, const juce::MemoryBlock& block)
{
    for (int route = 0; route < 2; ++route)
    {
        const auto first = (juce::uint8) route;
        juce::MemoryBlock seed (&first, 1);
        seed.append (block.getData(), block.getSize());
        const auto file = corpus.getChildFile ("seed-" + name + (route == 0 ? "-block" : "-file"));
        file.replaceWithData (seed.getData(), seed.getSize());
    }
}

[[noreturn]] void seedingFailed (const char* what)
{
    std::fprintf (stderr, "Could not build the seed corpus: %s\n", what);
    std::exit (1);
}

void writeSeeds (FuzzSession& s, const juce::File& corpus)
{
    auto& p = *s.processor;
    const auto pad = s.stemsFolder.getChildFile ("pad.wav");
    const auto pulse = s.stemsFolder.getChildFile ("pulse.wav");
    const auto pathOf = [] (const juce::File& f) { return juce::var (f.getFullPathName()); };

    writeSeed (corpus, "empty", s.emptyState);

    // Factory sessions with their stems swapped for the short ones (their own synthesized files are long, which
    // would make every input slow).
    for (const int preset : { 0, 7, 13 })
    {
        if (! p.loadFactoryPreset (preset))
            seedingFailed ("a factory session did not load");
        writeSeed (corpus, "factory" + juce::String (preset),
                   withStemsEdited (stateOf (p), [&] (juce::ValueTree& stem, int i)
                                    { stem.setProperty ("path", pathOf (i % 2 == 0 ? pad : pulse), nullptr); }));
    }

    p.setStateInformation (s.emptyState.getData(), (int) s.emptyState.getSize());
    if (! p.addStemFromFile (pad) || ! p.addStemFromFile (pulse) || ! p.duplicateStem (0))
        seedingFailed ("the short stems did not load");
    for (int i = 0; i < p.getNumStems(); ++i)
        switchEverythingOn (*p.getStem (i), i);
    addMappings (p.midiEngine);
    const auto busy = stateOf (p);
    writeSeed (corpus, "busy", busy);

    // The same session with its first stem's file gone: that stem is kept as a missing one.
    const auto gone = pathOf (s.stemsFolder.getChildFile ("gone.wav"));
    writeSeed (corpus, "missing", withStemsEdited (busy, [&] (juce::ValueTree& stem, int i)
                                                   {
                                                       if (i == 0)
                                                           stem.setProperty ("path", gone, nullptr);
                                                   }));

    // A chain of elements inside the first stem, reaching the nesting limit (it loads) and going past it (it is
    // refused): mutations that deepen either probe the refusal.
    for (const int extra : { ostrel::maxStateNesting - 3, ostrel::maxStateNesting + 8 })
    {
        writeSeed (corpus, "nested" + juce::String (extra + 3), withStemsEdited (busy, [&] (juce::ValueTree& stem, int i)
                   {
                       if (i != 0)
                           return;
                       auto parent = stem;
                       for (int level = 0; level < extra; ++level)
                       {
                           juce::ValueTree child ("Deep");
                           parent.appendChild (child, nullptr);
                           parent = child;
                       }
                   }));
    }

    // Nesting as deep as the inputs can hold (a parser that recursed into it would overflow the stack), written as
    // text: building it as a tree would recurse as deep here.
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (busy.getData(), (int) busy.getSize());
        auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
        const int at = text.indexOf ("</Stem>");
        if (at < 0)
            seedingFailed ("the session has no stem to nest in");
        juce::String chain;
        chain.preallocateBytes (7 * 30000);
        for (int i = 0; i < 30000; ++i)
            chain << "<D>";
        for (int i = 0; i < 30000; ++i)
            chain << "</D>";
        text = text.substring (0, at) + chain + text.substring (at);
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356); // the marker copyXmlToBinary writes
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        writeSeed (corpus, "nested30000", out.getMemoryBlock());
    }

    // More stems than a session holds, alternating the two files: the first ones load, the rest are kept.
    juce::ValueTree crowd ("Stems");
    for (int i = 0; i < OstrelAudioProcessor::maxStemsPerSession + 36; ++i)
    {
        juce::ValueTree stem ("Stem");
        stem.setProperty ("path", pathOf (i % 2 == 0 ? pad : pulse), nullptr);
        stem.setProperty ("volume", 0.01 * (i % 50), nullptr);
        crowd.appendChild (stem, nullptr);
    }
    const auto emptyXml = juce::AudioProcessor::getXmlFromBinary (s.emptyState.getData(), (int) s.emptyState.getSize());
    auto crowded = juce::ValueTree::fromXml (*emptyXml);
    crowded.removeChild (crowded.getChildWithName ("Stems"), nullptr);
    crowded.addChild (crowd, 0, nullptr);
    juce::MemoryBlock crowdedBlock;
    juce::AudioProcessor::copyXmlToBinary (*crowded.createXml(), crowdedBlock);
    writeSeed (corpus, "crowded", crowdedBlock);
}
// Back to the empty session with nothing of the input's kept alive: the audio side lets go of the last list, and a
// second publish frees it. An input that leaks nothing then frees all it allocated, so libFuzzer's check for
// leaks (a full heap scan, run whenever an input's allocations and frees differ) runs only when one might leak.
void returnToEmptySession (FuzzSession& s)
{
    auto& p = *s.processor;
    p.setStateInformation (s.emptyState.getData(), (int) s.emptyState.getSize());
    juce::AudioBuffer<float> one (2, 1);
    juce::MidiBuffer none;
    p.processBlock (one, none);
    p.clearStems();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    ostrel::test::keepUpdateServiceOffTheNetwork();

    // A home folder of its own before JUCE looks at it.
    const char* tmpEnv = std::getenv ("TMPDIR");
    const std::string tmp = tmpEnv != nullptr && *tmpEnv != 0 ? tmpEnv : "/tmp";
    std::string home = tmp + "/ostrel-fuzz-XXXXXX";
    if (mkdtemp (home.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (1);
    }
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");

    session = new FuzzSession();
    session->home = home;
    session->juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    session->stateFile = juce::File (home).getChildFile ("input.ostrel");

    // The stems live at the same place in every run, so inputs that name them (seeds and what grows from them)
    // replay later; each file is moved into place whole, so fuzzers running side by side never read half a stem.
    session->stemsFolder = juce::File (tmp).getChildFile ("ostrel-fuzz-stems");
    ostrel::createFolder (session->stemsFolder);
    for (const bool padStem : { true, false })
    {
        const auto target = session->stemsFolder.getChildFile (padStem ? "pad.wav" : "pulse.wav");
        // Long enough for one window of the key analysis (4096 frames), and for the grains and loops to wrap
        // several times within the blocks an input renders.
        const auto sine = padStem ? ostrel::test::makeSine (2, 6000, 48000.0, 220.0)
                                  : ostrel::test::makeSine (1, 4410, 44100.0, 330.0, 0.8f);
        juce::TemporaryFile temp (target);
        if (! ostrel::test::writeWav (temp.getFile(), *sine, padStem ? 48000.0 : 44100.0)
            || ! temp.overwriteTargetFileWithTemporary())
        {
            std::fprintf (stderr, "Could not write %s\n", target.getFullPathName().toRawUTF8());
            std::exit (1);
        }
    }

    session->processor = std::make_unique<OstrelAudioProcessor>();
    auto& p = *session->processor;
    p.prepareToPlay (48000.0, session->buffer.getNumSamples());
    p.clearStems();
    p.midiEngine.clearAllMappings();
    session->emptyState = stateOf (p);

    // The first folder on the command line is the corpus libFuzzer reads after this returns.
    for (int i = 1; i < *argc; ++i)
    {
        const char* arg = (*argv)[i];
        if (arg[0] == '-')
            continue;
        if (const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (arg)); corpus.isDirectory())
            writeSeeds (*session, corpus);
        break;
    }
    renderAndCheck (p, session->buffer);
    returnToEmptySession (*session);

    // Registered last: what start-up created (JUCE's own shutdown list among it) is still there when it runs.
    std::atexit (tearDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& s = *session;
    auto& p = *s.processor;

    const bool viaFile = size > 0 && (data[0] & 1) != 0;
    const auto* block = size > 0 ? data + 1 : data;
    const int blockSize = size > 0 ? (int) size - 1 : 0;

    if (viaFile)
    {
        if (! s.stateFile.replaceWithData (block, (size_t) blockSize) && blockSize > 0)
        {
            std::fprintf (stderr, "Could not write %s\n", s.stateFile.getFullPathName().toRawUTF8());
            std::abort();
        }
        p.loadStateFromFile (s.stateFile);
    }
    else
    {
        p.setStateInformation (block, blockSize);
    }

    renderAndCheck (p, s.buffer);

    // Every input starts from the same empty session, so a finding replays from its input alone.
    returnToEmptySession (s);
    return 0;
}
