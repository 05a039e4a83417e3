/*
 * Checks path endings against one table and builds the file chooser pattern from the same table,
 * so an ending added there reaches drops and choosers alike.
 */
#include "editor/panels/AudioFileDrops.h"

#include <algorithm>
#include <iterator>

namespace ostrel
{
namespace
{
const char* const droppableEndings[] = { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" };
}

bool isDroppableAudioFile (const juce::String& path)
{
    // Compares text only and never opens the file: a folder named "loops.wav" passes too.
    return std::any_of (std::begin (droppableEndings), std::end (droppableEndings),
                        [&path] (const char* ending) { return path.endsWithIgnoreCase (ending); });
}

bool containsDroppableAudioFile (const juce::StringArray& paths)
{
    return std::any_of (paths.begin(), paths.end(), [] (const juce::String& p) { return isDroppableAudioFile (p); });
}

juce::String audioFileWildcards()
{
    juce::StringArray patterns;
    for (const char* ending : droppableEndings)
        patterns.add (juce::String ("*") + ending);
    return patterns.joinIntoString (";");
}
} // namespace ostrel
