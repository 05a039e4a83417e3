#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
// Exclusive use of a download's temporary file while the object lives, among the managers of this process and
// the programs on this machine: a second download of the same release must neither write into the first one's
// file nor delete it. On POSIX systems the file is opened (created when missing) and locked with flock, which
// holds against every other open of it, in this process or another, and goes with the process; a leftover of an
// interrupted download is simply claimed again. On Windows JUCE's file writer already shares its file with no
// other writer, and a file open elsewhere cannot be deleted, so the claim itself always holds there.
class TemporaryFileClaim
{
public:
    explicit TemporaryFileClaim (const juce::File& file);
    ~TemporaryFileClaim();

    // False when another download holds the file, or it cannot be created.
    bool isHeld() const noexcept { return held; }

private:
    bool held = false;
   #if ! JUCE_WINDOWS
    int descriptor = -1;
   #endif

    JUCE_DECLARE_NON_COPYABLE (TemporaryFileClaim)
};
} // namespace ostrel
