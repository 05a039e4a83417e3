#pragma once

namespace ostrel
{
// One slot of the effects rack: an FxType and its amount.
struct FxSlot
{
    int type = 0;
    float amount = 0.0f;
};
} // namespace ostrel
