#pragma once

// Keeps the update service of every processor a test, fuzzer or benchmark builds away from the network: its
// addresses point at a loopback port where nothing listens (port 1 needs privileges to listen on, so no test
// server takes it), and proxies from the environment are switched off, so even loopback requests stay local.
// Call first in main, before any processor exists.
#include "update/UpdateEndpoints.h"

#include <cstdlib>

namespace ostrel::test
{
inline constexpr int closedLoopbackPort = 1;

inline void keepUpdateServiceOffTheNetwork()
{
    for (const char* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        unsetenv (name);
    setenv ("no_proxy", "*", 1);
    setenv ("NO_PROXY", "*", 1);
    UpdateEndpoints::useLoopbackForTesting (closedLoopbackPort);
}
} // namespace ostrel::test
