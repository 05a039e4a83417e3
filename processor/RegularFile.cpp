/*
 * Asks the system for a path's type without opening it, through JUCE on Windows and through stat
 * elsewhere.
 */
#include "processor/RegularFile.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace ostrel
{
bool isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info {};
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}
} // namespace ostrel
