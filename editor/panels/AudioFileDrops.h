#pragma once

#include <juce_core/juce_core.h>

// Which audio files the editor offers to take: dragged onto its drop targets (the stem list and the waveform
// view) or chosen in its file choosers.
namespace ostrel
{
// True when the path ends, in any case, in ".wav", ".aif", ".aiff", ".flac", ".mp3" or ".ogg".
bool isDroppableAudioFile (const juce::String& path);

// True when at least one of the paths is a droppable audio file: one is enough for the whole drop to be offered,
// and then every dropped path goes to the processor, which rejects what it cannot read.
bool containsDroppableAudioFile (const juce::StringArray& paths);

// The same endings as a file chooser's patterns: "*.wav;*.aif;...".
juce::String audioFileWildcards();
} // namespace ostrel
