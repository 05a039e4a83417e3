/*
 * Implements the caches' singleton and clears its instance pointer when the object is destroyed.
 */
#include "editor/theme/ThemeCaches.h"

#include "editor/theme/CallOut.h"

namespace ostrel::theme
{
JUCE_IMPLEMENT_SINGLETON (ThemeCaches)

ThemeCaches::ThemeCaches() = default;

ThemeCaches::~ThemeCaches()
{
    clearSingletonInstance();
}
} // namespace ostrel::theme
