#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
// Creates a folder and any missing parents. Unlike juce::File::createDirectory, a parent (or the folder itself)
// that another process or thread creates at the same moment is not a failure: hosts run several instances side
// by side, and tests run many processes in one home folder. Ok when the folder exists afterwards.
juce::Result createFolder (const juce::File& folder);
} // namespace ostrel
