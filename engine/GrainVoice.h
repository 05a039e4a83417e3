#pragma once

namespace ostrel
{
// One grain voice of a stem's cloud.
struct GrainVoice
{
    bool active = false;
    bool armed = false;
    double countdown = 0.0;
};
} // namespace ostrel
