#include "../PluginTestHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace juce
{
// JUCE's message dispatch on Linux: one pending message (or none) per call.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
juce::File bundle() { return juce::File (OSTREL_VST3_BUNDLE); }

struct Host
{
    Host() { formats.addFormat (new juce::VST3PluginFormat()); }

    juce::OwnedArray<juce::PluginDescription> describe()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        for (auto* f : formats.getFormats())
            f->findAllTypesForFile (found, bundle().getFullPathName());
        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
    {
        auto found = describe();
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        return formats.createPluginInstance (*found[0], rate, block, error);
    }

    juce::AudioPluginFormatManager formats;
};

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (VstHost, DescribesThePlugin)
{
    ASSERT_TRUE (bundle().exists()) << bundle().getFullPathName();
    Host host;
    auto found = host.describe();
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ (d.name, juce::String ("Silt Harbor"));
    EXPECT_EQ (d.manufacturerName, juce::String ("Ostrel Audio"));
    EXPECT_EQ (d.category, juce::String ("Instrument|Synth"));
    EXPECT_EQ (d.version, juce::String ("1.1.0"));
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (VstHost, InstanceReportsBusesMidiTailAndPrograms)
{
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), juce::String ("Silt Harbor"));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 16.0, 1e-6);
    // JUCE's VST3 client publishes a program list only for more than one program, so a host sees either
    // nothing or the single "Default" program.
    EXPECT_LE (plugin->getNumPrograms(), 1);
    if (plugin->getNumPrograms() == 1)
        EXPECT_EQ (plugin->getProgramName (0), juce::String ("Default"));
}

TEST (VstHost, RendersFiniteAudioAtEveryRateAndBlockSize)
{
    Host host;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int block : { 32, 64, 256, 512, 1024, 2048 })
        {
            auto plugin = host.load (rate, block);
            ASSERT_NE (plugin, nullptr);
            plugin->setPlayConfigDetails (0, 2, rate, block);
            plugin->prepareToPlay (rate, block);

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            const int blocks = std::max (200, (int) (rate / block)); // at least a second of audio
            for (int i = 0; i < blocks; ++i)
            {
                buffer.clear();
                plugin->processBlock (buffer, midi);
                ASSERT_TRUE (allFinite (buffer)) << "rate " << rate << " block " << block << " at " << i;
            }
            plugin->releaseResources();
        }
    }
}

// A host transport that is playing at 120 BPM. A VST3 host always knows the time in samples (JUCE's hosting asserts
// it is given).
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / 48000.0 * 2.0);
        return info;
    }
    juce::int64 samples = 0;
};

TEST (VstHost, SoundsWhileTheHostPlays)
{
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    PlayingHead head;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
        peak = std::max (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
        head.samples += 512;
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LE (peak, 0.98f);
    plugin->releaseResources();
}

TEST (VstHost, StateSurvivesARoundTrip)
{
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock first;
    plugin->getStateInformation (first);

    auto other = host.load (48000.0, 512);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (first.getData(), (int) first.getSize());

    juce::MemoryBlock second;
    other->getStateInformation (second);
    EXPECT_EQ (first, second);
}

namespace
{
// Dispatches the host's messages (which run the plug-in's too) until the condition holds; false on timeout.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if ((juce::int32) (juce::Time::getMillisecondCounter() - end) >= 0)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

juce::Point<int> sizeOf (const juce::Component& c)
{
    return { c.getWidth(), c.getHeight() };
}

// Neither JUCE (here or in the plug-in) installs an X error handler outside JUCE applications; without one, the
// first window on a bare Xvfb ends the process over a harmless error.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// The host's window for the plug-in's editor, at the screen's top-left corner.
std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin.createEditorIfNeeded());
    if (window == nullptr)
        return nullptr;
    window->setTopLeftPosition (0, 0);
    window->addToDesktop (0);
    window->setVisible (true);
    return window;
}

// Closes the host's editor window the way a host's message loop does, between messages: JUCE's host side answers a
// move of the plug-in's window with an asynchronous call on its embedding component, which must not be left pending
// for after that component is gone (a debug build crashes on it).
void closeEditorWindow (std::unique_ptr<juce::AudioProcessorEditor>& window)
{
    constexpr int mostMessages = 100000; // a bound, should something post messages without end
    for (int i = 0; i < mostMessages && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
    window.reset();
}

using Pixels = std::vector<juce::uint32>;

// A user at the X display, on a connection of its own: XTest moves the real pointer and presses the real button, so
// the X server delivers the press to whichever window lies under the pointer (the plug-in's own, inside the
// host's), as it would a person's. It also reads the window tree and the screen.
class UserAtDisplay
{
public:
    UserAtDisplay() : display (XOpenDisplay (nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        canClick = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }
    ~UserAtDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool canClick = false;

    void click (juce::Point<int> screenPoint)
    {
        XTestFakeMotionEvent (display, -1, screenPoint.x, screenPoint.y, CurrentTime);
        XTestFakeButtonEvent (display, Button1, True, CurrentTime);
        XTestFakeButtonEvent (display, Button1, False, CurrentTime);
        XFlush (display);
    }

    // The windows shown on the screen itself (a menu of its own would be one of them).
    std::vector<::Window> shownTopLevelWindows() const
    {
        std::vector<::Window> shown;
        for (auto w : childrenOf (DefaultRootWindow (display)))
            if (isShown (w))
                shown.push_back (w);
        std::sort (shown.begin(), shown.end());
        return shown;
    }

    // The innermost window shown inside `outer` (the plug-in's, inside the host's embedding window), or 0.
    ::Window innermostShownWindowIn (::Window outer) const
    {
        ::Window innermost = 0;
        int deepest = 0;
        std::function<void (::Window, int)> walk = [&] (::Window w, int depth)
        {
            for (auto child : childrenOf (w))
            {
                if (! isShown (child))
                    continue;
                if (depth > deepest)
                {
                    deepest = depth;
                    innermost = child;
                }
                walk (child, depth + 1);
            }
        };
        walk (outer, 1);
        return innermost;
    }

    bool exists (::Window w) const
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes (display, w, &attributes) != 0;
    }

    juce::Rectangle<int> screenBoundsOf (::Window w) const
    {
        XWindowAttributes attributes;
        int x = 0, y = 0;
        ::Window child = 0;
        if (XGetWindowAttributes (display, w, &attributes) == 0
            || ! XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child))
            return {};
        return { x, y, attributes.width, attributes.height };
    }

    // What the screen shows in `area` (empty if it cannot be read).
    Pixels grab (juce::Rectangle<int> area) const
    {
        Pixels pixels;
        auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                 (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        pixels.reserve ((size_t) area.getWidth() * (size_t) area.getHeight());
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.push_back ((juce::uint32) XGetPixel (image, x, y) & 0xffffffu);
        XDestroyImage (image);
        return pixels;
    }

private:
    std::vector<::Window> childrenOf (::Window w) const
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<::Window> result;
        if (XQueryTree (display, w, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            result.assign (children, children + count);
            XFree (children);
        }
        return result;
    }

    bool isShown (::Window w) const
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    Display* display;
};

double fractionDifferent (const Pixels& a, const Pixels& b)
{
    if (a.empty() || a.size() != b.size())
        return 1.0;
    size_t different = 0;
    for (size_t i = 0; i < a.size(); ++i)
        different += a[i] != b[i] ? 1 : 0;
    return (double) different / (double) a.size();
}

// Pumps until `area` of the screen is painted (not one flat colour, as a window not drawn yet is) and has shown the
// same pixels for `quietMs`, and, when `differentFrom` is given, differs from it in more than half its pixels.
std::optional<Pixels> waitUntilSettled (const UserAtDisplay& user, juce::Rectangle<int> area, int timeoutMs,
                                        const Pixels* differentFrom = nullptr)
{
    constexpr juce::uint32 quietMs = 150;
    Pixels last;
    auto lastChange = juce::Time::getMillisecondCounter();
    const bool settled = pumpUntil ([&]
    {
        auto now = user.grab (area);
        const auto at = juce::Time::getMillisecondCounter();
        if (now != last)
        {
            last = std::move (now);
            lastChange = at;
            return false;
        }
        const bool painted = std::any_of (last.begin(), last.end(), [&] (auto p) { return p != last.front(); });
        const bool changed = differentFrom == nullptr || fractionDifferent (last, *differentFrom) > 0.5;
        return painted && changed && at - lastChange >= quietMs;
    }, timeoutMs);
    return settled ? std::optional<Pixels> (last) : std::nullopt;
}
} // namespace

// The host opens the plug-in's editor in its own window, resizes it past both limits and closes it.
TEST (VstHost, OpensResizesAndClosesTheEditor)
{
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (48000.0, 512);

    auto window = openEditorWindow (*plugin);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (sizeOf (*window), juce::Point<int> (1160, 860));
    pumpFor (300);
    ASSERT_NE (window->getPeer(), nullptr);
    // The plug-in's own window is embedded in the host's.
    EXPECT_GT (window->getNumChildComponents(), 0);

    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    const Case cases[] = { { 800, 600, 980, 720 }, { 2500, 2000, 1920, 1440 }, { 1000, 900, 1000, 900 }, { 1160, 860, 1160, 860 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        window->setSize (c.w, c.h);
        EXPECT_TRUE (pumpUntil ([&] { return sizeOf (*window) == juce::Point<int> (c.expectedW, c.expectedH); }, 2000))
            << window->getWidth() << " x " << window->getHeight();
        pumpFor (100);
    }

    closeEditorWindow (window);
    pumpFor (200);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    plugin->releaseResources();
    plugin.reset();
    pumpFor (100);
}

// A user opens the top bar's gear menu in the plug-in's window by a real click, and the host closes the editor while
// the menu is open; then the host opens the editor again, which shows no menu until the user opens it again.
TEST (VstHost, ClosesTheEditorWhileAMenuIsOpenAndOpensItAgain)
{
    UserAtDisplay user;
    ASSERT_TRUE (user.canClick) << "no X display with the XTest extension";
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    const auto windowsBefore = user.shownTopLevelWindows();

    constexpr int timeoutMs = 10000;
    constexpr juce::uint32 menuReopenPauseMs = 300;
    juce::uint32 closedAt = 0;
    std::optional<Pixels> firstClosed, firstOpen;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first editor" : "editor opened again");
        auto window = openEditorWindow (*plugin);
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return window->getPeer() != nullptr; }, timeoutMs));
        const auto hostWindow = (::Window) window->getPeer()->getNativeHandle();

        ::Window pluginWindow = 0;
        juce::Rectangle<int> editorArea;
        ASSERT_TRUE (pumpUntil ([&]
        {
            pluginWindow = user.innermostShownWindowIn (hostWindow);
            editorArea = pluginWindow != 0 ? user.screenBoundsOf (pluginWindow) : juce::Rectangle<int>();
            return editorArea.getWidth() == 1160 && editorArea.getHeight() == 860;
        }, timeoutMs)) << "the plug-in's window never showed at 1160 x 860: " << editorArea.toString();

        // The gear button, 28 px square at (width - 50, 12) in the top bar, opens its menu right-aligned below it,
        // over the waveform and this area.
        const auto gear = editorArea.getTopLeft() + juce::Point<int> (editorArea.getWidth() - 36, 26);
        const juce::Rectangle<int> belowGear (editorArea.getRight() - 250, editorArea.getY() + 60, 200, 120);

        const auto closed = waitUntilSettled (user, belowGear, timeoutMs);
        ASSERT_TRUE (closed.has_value()) << "the plug-in's window never settled";
        // A press on a menu's button less than 220 ms after that menu closed counts as the press that closed it and
        // opens nothing; no person reopens an editor and reaches for its gear that fast, so this user does not either.
        if (round > 0)
            pumpUntil ([&] { return juce::Time::getMillisecondCounter() - closedAt >= menuReopenPauseMs; }, timeoutMs);
        user.click (gear);
        const auto open = waitUntilSettled (user, belowGear, timeoutMs, &*closed);
        ASSERT_TRUE (open.has_value()) << "no menu showed below the gear after a click on it";

        if (round == 0)
        {
            firstClosed = closed;
            firstOpen = open;
        }
        else
        {
            // The same editor as before with no menu left over, then the same menu.
            EXPECT_LT (fractionDifferent (*closed, *firstClosed), 0.02);
            EXPECT_LT (fractionDifferent (*open, *firstOpen), 0.02);
        }

        closeEditorWindow (window);
        closedAt = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (pumpUntil ([&]
        {
            return plugin->getActiveEditor() == nullptr && ! user.exists (pluginWindow)
                   && user.shownTopLevelWindows() == windowsBefore;
        }, timeoutMs)) << "a window of the editor or its menu outlived the editor";
    }

    plugin->releaseResources();
    plugin.reset();
    pumpFor (100);
}

#if JUCE_DEBUG
namespace
{
// In a debug build both copies of JUCE (the host's here and the plug-in's) write failed assertions, and leaked
// objects as the process ends, to standard error and carry on. While the process runs, standard error passes through
// a pipe that copies it to where it went before and keeps it; as the process ends, after the leak checks of both
// (which start later, so end sooner), the process fails if either report appeared.
class DebugReportWatch
{
public:
    DebugReportWatch()
    {
        int ends[2];
        if (pipe (ends) != 0)
            return;
        savedStderr = dup (STDERR_FILENO);
        dup2 (ends[1], STDERR_FILENO);
        close (ends[1]);
        reader = std::thread ([this, from = ends[0]] { copy (from); });
    }

    ~DebugReportWatch()
    {
        if (! reader.joinable())
            return;
        std::cerr.flush();
        std::fflush (stderr);
        dup2 (savedStderr, STDERR_FILENO);
        finished = true;
        reader.join();

        std::string reports, line;
        for (std::istringstream lines (text); std::getline (lines, line);)
            if (line.find ("JUCE Assertion failure") != std::string::npos
                || line.find ("Leaked objects detected") != std::string::npos)
                reports += line + "\n";
        if (reports.empty())
            return;
        std::fprintf (stderr, "The host or the plug-in failed JUCE's checks:\n%s", reports.c_str());
        std::fflush (nullptr);
        std::_Exit (1);
    }

private:
    // Copies until told to finish, then takes what is still in the pipe (a child process may hold its other end).
    void copy (int from)
    {
        pollfd readable { from, POLLIN, 0 };
        char buffer[4096];
        for (;;)
        {
            const bool stopping = finished;
            if (poll (&readable, 1, stopping ? 0 : 100) <= 0)
            {
                if (stopping)
                    break;
                continue;
            }
            const auto n = read (from, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            [[maybe_unused]] const auto written = write (savedStderr, buffer, (size_t) n);
            text.append (buffer, (size_t) n);
        }
        close (from);
    }

    int savedStderr = -1;
    std::atomic<bool> finished { false };
    std::thread reader;
    std::string text;
};
} // namespace
#endif

int main (int argc, char** argv)
{
   #if JUCE_DEBUG
    // Made before anything that is checked for leaks, so it goes after those checks as the process ends.
    static DebugReportWatch watch;
   #endif
    ostrel::test::useHomeWithoutUpdateChecks();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
