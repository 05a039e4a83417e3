#include "editor/theme/ThemeCaches.h"

namespace ostrel::theme
{
JUCE_IMPLEMENT_SINGLETON (ThemeCaches)

ThemeCaches::~ThemeCaches()
{
    clearSingletonInstance();
}
} // namespace ostrel::theme
