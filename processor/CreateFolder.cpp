#include "processor/CreateFolder.h"

namespace ostrel
{
juce::Result createFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto parent = folder.getParentDirectory();
    if (parent == folder)
        return juce::Result::fail ("Cannot create the root folder " + folder.getFullPathName());

    if (auto r = createFolder (parent); r.failed())
        return r;

    // The parent exists now, so this makes only the last level; losing that race to someone else still
    // leaves the folder there.
    auto r = folder.createDirectory();
    if (r.failed() && folder.isDirectory())
        return juce::Result::ok();
    return r;
}
} // namespace ostrel
