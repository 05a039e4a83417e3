#include "update/TemporaryFileClaim.h"

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace ostrel
{
TemporaryFileClaim::TemporaryFileClaim (const juce::File& file)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (file);
    held = true;
   #else
    const auto path = file.getFullPathName();
    // The holder may rename or remove the file between our open and our lock; then the lock is on a file that
    // no longer has this name, and we try again.
    for (int attempt = 0; attempt < 3 && ! held; ++attempt)
    {
        descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return;
        if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
            break; // another download writes it
        struct stat locked {}, named {};
        held = ::fstat (descriptor, &locked) == 0 && ::stat (path.toRawUTF8(), &named) == 0
            && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
        if (! held)
        {
            ::close (descriptor);
            descriptor = -1;
        }
    }
    if (! held && descriptor >= 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
   #endif
}

TemporaryFileClaim::~TemporaryFileClaim()
{
   #if ! JUCE_WINDOWS
    if (descriptor >= 0)
        ::close (descriptor); // releases the lock
   #endif
}
} // namespace ostrel
