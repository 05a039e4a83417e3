#pragma once

// Tests that load a built plug-in (the VST3 bundle, the CLAP file) cannot point that library's own update service
// at a loopback port: it has its own copy of everything. They give the process a home folder of their own instead
// (next to the test executable: never the real home, nor the one other tests share and may write), whose update
// state turns automatic checks off, so the plug-in never asks the network. Plain C++ and POSIX: the CLAP test host
// has no JUCE. Call before the library is loaded.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace ostrel::test
{
inline void useHomeWithoutUpdateChecks()
{
    namespace fs = std::filesystem;
    const auto home = fs::read_symlink ("/proc/self/exe").parent_path() / "plugin-test-home";
    const auto folder = home / ".config" / "Ostrel" / "Silt Harbor";
    const auto stateFile = folder / "update_state_v1.json";
    const std::string state = "{\"auto_check_updates\": false}";

    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    std::ifstream existing (stateFile);
    if (std::string ((std::istreambuf_iterator<char> (existing)), std::istreambuf_iterator<char>()) == state)
        return;

    // Test processes start side by side: each writes its own file and moves it into place whole.
    std::error_code ignored;
    fs::create_directories (folder, ignored);
    const auto temporary = folder / ("state-" + std::to_string (getpid()) + ".tmp");
    std::ofstream (temporary) << state;
    fs::rename (temporary, stateFile, ignored);
}
} // namespace ostrel::test
