#pragma once

#include "engine/StemSlot.h"

#include <memory>
#include <vector>

namespace ostrel
{
// Immutable copy of the stem list, published by the message thread and played by the audio thread.
struct StemListSnapshot
{
    std::vector<std::shared_ptr<StemSlot>> stems;
};
} // namespace ostrel
