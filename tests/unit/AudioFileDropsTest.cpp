// Which dragged files the editor's drop targets offer to take.
#include "editor/panels/AudioFileDrops.h"

#include <gtest/gtest.h>

namespace ostrel
{
// Only the last ending counts, so a.wav.txt is refused. The dot is required, and a longer ending
// such as .wave does not match .wav.
TEST (AudioFileDrops, TakesTheSixAudioEndingsInAnyCase)
{
    const struct
    {
        const char* path;
        bool droppable;
    } cases[] = {
        { "/music/a.wav", true },    { "/music/a.WAV", true },   { "/music/a.aif", true },  { "/music/a.AiFf", true },
        { "/music/a.flac", true },   { "/music/a.mp3", true },   { "/music/a.Ogg", true },  { "/music/a.txt", false },
        { "/music/a.wav.txt", false }, { "/music/wav", false },  { "/music/a.wave", false }, { "/music/a.m4a", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isDroppableAudioFile (c.path), c.droppable) << c.path;
}

// A mixed drop is accepted as soon as one path qualifies, so the code that takes the drop still
// has to sort out the other files. An empty list is refused.
TEST (AudioFileDrops, OneAudioFileIsEnoughForTheWholeDrop)
{
    EXPECT_TRUE (containsDroppableAudioFile ({ "/notes.txt", "/take.wav" }));
    EXPECT_TRUE (containsDroppableAudioFile ({ "/take.FLAC" }));
    EXPECT_FALSE (containsDroppableAudioFile ({ "/notes.txt", "/cover.png" }));
    EXPECT_FALSE (containsDroppableAudioFile ({}));
}
} // namespace ostrel
