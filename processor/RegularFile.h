#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
// True for an existing regular file (or a link to one). Devices, pipes and sockets are not: reading one
// could block or never end, and paths in sessions come from hosts and files.
bool isRegularFile (const juce::File& file);
} // namespace ostrel
