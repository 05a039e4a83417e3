#include "ShellTestSupport.h"

#include "../editor/EditorTestSupport.h"
#include "standalone/StandaloneSettings.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace ostrel::test
{
namespace
{
// Long enough for an X event sent from another connection to have been handled, many times over.
constexpr int closeRequestMs = 150;
constexpr int closeArrivalTimeoutMs = 5000;
constexpr int focusSettleMs = 60;
} // namespace

//==============================================================================
juce::StringArray FakeMidiSystem::enabledNames() const
{
    juce::StringArray names;
    for (const auto& d : devices)
        if (d.enabled)
            names.add (d.name);
    return names;
}

juce::Array<juce::MidiDeviceInfo> FakeMidiInputs::availableDevices()
{
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& d : table->devices)
        list.add ({ d.name, d.identifier });
    return list;
}

bool FakeMidiInputs::isEnabled (juce::AudioDeviceManager&, const juce::String& identifier)
{
    for (const auto& d : table->devices)
        if (d.identifier == identifier)
            return d.enabled;
    return false;
}

void FakeMidiInputs::setEnabled (juce::AudioDeviceManager&, const juce::String& identifier, bool enabled)
{
    ++table->switches;
    for (auto& d : table->devices)
        if (d.identifier == identifier)
            d.enabled = enabled;
}

//==============================================================================
namespace
{
const char* const factoryStemsPath = "Ostrel/Silt Harbor/Factory Stems";

// Synthesizing the factory stems takes about half a second, and CTest runs each test in a process of its own: one
// set per build of the tests waits in the shared test home, and each test's home gets a copy.
juce::File factoryStemsCache (const juce::File& sharedHome)
{
    const auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getLastModificationTime();
    const auto cache = sharedHome.getChildFile ("shell-factory-stems-" + juce::String (build.toMilliseconds()));
    if (cache.isDirectory())
        return cache;

    const ScopedHome maker; // inside the test's home, gone with it
    {
        // The constructor writes the stems of factory snapshot 0 into the music folder.
        const auto processor = makeProcessor();
    }
    // Moved into place whole, so processes beside this one find all of it or nothing; the first one wins.
    const auto made = maker.music().getChildFile (factoryStemsPath);
    if (made.moveFileTo (cache))
        for (const auto& old : sharedHome.findChildFiles (juce::File::findDirectories, false, "shell-factory-stems-*"))
            if (old != cache)
                old.deleteRecursively();
    return cache;
}
} // namespace

ShellHome::ShellHome()
{
    static const auto cache = factoryStemsCache (juce::File (previous));
    const auto target = music().getChildFile (factoryStemsPath);
    requireFolder (target.getParentDirectory());
    if (! cache.copyDirectoryTo (target))
        ADD_FAILURE() << "could not copy the factory stems into the test home";
}

void writeSettings (std::initializer_list<std::pair<juce::String, juce::String>> values)
{
    juce::PropertiesFile file (standaloneSettingsOptions());
    for (const auto& [key, value] : values)
        file.setValue (key, value);
    if (! file.save())
        ADD_FAILURE() << "could not write the settings file " << file.getFile().getFullPathName();
}

juce::StringPairArray readSettings()
{
    juce::StringPairArray result;
    const auto file = standaloneSettingsOptions().getDefaultFile();
    if (auto xml = juce::parseXML (file))
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            result.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    return result;
}

juce::MemoryBlock sessionWithStems (const juce::File& folder, const juce::StringArray& stemNames)
{
    auto p = makeProcessor();
    double hz = 220.0;
    for (const auto& name : stemNames)
    {
        const int index = p->getNumStems();
        if (! p->addStemFromFile (writeStemFile (folder, "stem-" + juce::String (index + 1) + ".wav", hz)))
            ADD_FAILURE() << "stem " << name << " did not load";
        else
            p->getStem (index)->setCustomName (name);
        hz *= 1.5;
    }
    return stateOf (*p);
}

juce::StringArray stemNamesOf (OstrelAudioProcessor& p)
{
    juce::StringArray names;
    for (int i = 0; i < p.getNumStems(); ++i)
        names.add (p.getStem (i)->getDisplayName());
    return names;
}

//==============================================================================
ShellRun::ShellRun (std::shared_ptr<FakeMidiSystem> midi)
    : application (std::make_unique<OstrelStandaloneApp> (std::make_unique<FakeMidiInputs> (std::move (midi))))
{
    application->initialise ({});

    // Keys reach the focused component only while the window has the window system's focus, and the editor
    // closes its menus while the program is not in front.
    // Focus events of windows made and gone during the start may still be on their way: the focus must hold.
    auto* peer = window().getPeer();
    const auto inFront = [peer]
    {
        if (! peer->isFocused())
            peer->grabFocus();
        return peer->isFocused() && juce::Process::isForegroundProcess();
    };
    bool steady = false;
    for (int attempt = 0; peer != nullptr && attempt < 20 && ! steady; ++attempt)
    {
        if (pumpUntil (inFront, 5000))
        {
            pump (focusSettleMs);
            steady = inFront();
        }
    }
    if (! steady)
        ADD_FAILURE() << "the program's window never kept the input focus";
}

ShellRun::~ShellRun()
{
    end();
}

void ShellRun::end()
{
    if (application == nullptr)
        return;
    // What quitting sent has been seen; the rest of the test process needs its messages again.
    pump();
    clearStopMessage();
    application->shutdown();
    application = nullptr;
    pump();
}

OstrelStandaloneWindow& ShellRun::window() const
{
    auto* w = application->getMainWindow();
    if (w == nullptr)
        throw std::logic_error ("the program has no window");
    return *w;
}

OstrelAudioProcessor& ShellRun::processor() const
{
    auto* p = application->getProcessor();
    if (p == nullptr)
        throw std::logic_error ("the program has no processor of ours");
    return *p;
}

OstrelAudioProcessorEditor* ShellRun::editor() const
{
    return dynamic_cast<OstrelAudioProcessorEditor*> (processor().getActiveEditor());
}

juce::PropertiesFile& ShellRun::settings() const
{
    return *application->getSettings();
}

//==============================================================================
namespace
{
// JUCE has no way back from a stop message: once sent, no message can be posted any more. The shell tests quit
// many times in one process, so they reach the two flags directly. An explicit instantiation may name private
// members; the friend it defines hands them out.
using StopFlag = juce::Atomic<int> juce::MessageManager::*;

void resetStopFlags (juce::MessageManager&);

template <StopFlag posted, StopFlag received>
struct StopFlagAccess
{
    friend void resetStopFlags (juce::MessageManager& mm)
    {
        (mm.*posted).set (0);
        (mm.*received).set (0);
    }
};
template struct StopFlagAccess<&juce::MessageManager::quitMessagePosted, &juce::MessageManager::quitMessageReceived>;
} // namespace

bool stopMessageSent()
{
    return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}

void clearStopMessage()
{
    auto* mm = juce::MessageManager::getInstance();
    if (! mm->hasStopMessageBeenSent())
        return;
    // The stop message itself is already queued; let it arrive before the flags go back.
    pump();
    resetStopFlags (*mm);
}

namespace
{
// Client messages to a window of the program, sent from a connection of the test's own.
struct WindowMessages
{
    explicit WindowMessages (juce::ComponentPeer& peer)
        : display (XOpenDisplay (nullptr)), window ((::Window) (juce::pointer_sized_uint) peer.getNativeHandle())
    {
    }
    ~WindowMessages()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void send (const char* type, const char* value)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = value != nullptr ? (long) XInternAtom (display, value, False) : 0;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XSync (display, False);
    }

    ::Display* display;
    ::Window window;
};

// Dispatches until the condition holds (or for `ms` when it is empty). Xlib may have read the close request off
// the socket into its own queue while the program drew; JUCE then sees it only with the next event from the
// server, which on a desktop comes at once (pointer, focus) and on a bare Xvfb not at all. Messages of a type
// JUCE ignores stand in for that traffic.
bool pumpWithTraffic (WindowMessages& messages, const std::function<bool()>& condition, int ms)
{
    constexpr int trafficEveryMs = 20;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    for (;;)
    {
        pump (trafficEveryMs);
        if (condition != nullptr && condition())
            return true;
        if ((juce::int32) (juce::Time::getMillisecondCounter() - end) >= 0)
            return condition == nullptr;
        messages.send ("OSTREL_TEST_TRAFFIC", nullptr);
    }
}
} // namespace

bool requestClose (juce::Component& window, const std::function<bool()>& arrived)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "close request for a window that is not on the desktop";
        return false;
    }
    WindowMessages messages (*peer);
    if (messages.display == nullptr)
    {
        ADD_FAILURE() << "no X display for the close request";
        return false;
    }
    messages.send ("WM_PROTOCOLS", "WM_DELETE_WINDOW");
    return pumpWithTraffic (messages, arrived, arrived != nullptr ? closeArrivalTimeoutMs : closeRequestMs);
}

std::vector<theme::OstrelWarningModalOverlay*> promptsIn (juce::Component& root)
{
    std::vector<theme::OstrelWarningModalOverlay*> found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* overlay = dynamic_cast<theme::OstrelWarningModalOverlay*> (&c); overlay != nullptr && overlay->isShowing())
            found.push_back (overlay);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return found;
}
} // namespace ostrel::test
