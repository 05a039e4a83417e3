#pragma once

#include "processor/factory/FactoryStemFiles.h"

#include "TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <memory>

namespace ostrel::test
{
// Points HOME at a fresh empty folder for the lifetime of the object, so the factory stems folder starts out
// missing; the previous HOME comes back afterwards.
struct ScopedTempHome
{
    ScopedTempHome()
    {
        const char* old = std::getenv ("HOME");
        previous = old != nullptr ? old : "";
        // Never the path of an earlier home, nor of one in a test process running beside this one: what the
        // process remembers about a folder stays with that folder.
        home = juce::File (previous).getChildFile ("tmp-homes").getChildFile ("home-" + juce::Uuid().toString());
        requireFolder (home);
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File stemsFolder() const
    {
        return home.getChildFile ("Music").getChildFile ("Ostrel").getChildFile ("Silt Harbor").getChildFile ("Factory Stems");
    }

    juce::File home;
    juce::String previous;
};

// A fresh folder under the current home, unique across test processes, deleted when the object goes.
struct UniqueFolder
{
    UniqueFolder()
        : dir (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile ("tmp-homes")
                   .getChildFile ("files-" + juce::Uuid().toString()))
    {
        requireFolder (dir);
    }
    ~UniqueFolder() { dir.deleteRecursively(); }

    juce::File dir;
};

// Opens a WAV file for reading; null when it is not one.
inline std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), true));
    if (reader != nullptr)
        stream.release();
    return reader;
}
} // namespace ostrel::test
