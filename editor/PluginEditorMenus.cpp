// The editor's five header menus: tempo, MIDI, save, session (snapshots) and gear (settings). Each is built
// afresh from the processor's state when its control asks, shown next to that control, and answered by a result
// callback that holds a safe pointer to the editor (and copies of the lists the menu was built from).
#include "editor/PluginEditor.h"

#include "editor/theme/PopupMenus.h"
#include "processor/CreateFolder.h"
#include "processor/PluginProcessor.h"
#include "processor/factory/FactoryPresets.h"
#include "standalone/StandaloneHooks.h"
#include "update/DesktopOpener.h"
#include "update/InstalledVersion.h"
#include "update/UpdateEndpoints.h"

#include <algorithm>
#include <cmath>

namespace
{
using SafeEditor = juce::Component::SafePointer<OstrelAudioProcessorEditor>;

namespace tempoIds
{
    // Ids start at 1 because JUCE reports 0 for a menu closed without a choice, and
    // showHeaderMenu() drops that.
    constexpr int hostSync = 1, tapTempo = 2, reset120 = 3, lockTempo = 4, resetToPreset = 5;
    // The id carries the tempo itself: 120 BPM is id 220. The accepted range 100..400 therefore
    // stands for 0..300 BPM, and the fixed ids have to stay below 100.
    constexpr int quickBase = 100, quickLast = 400; // 100 + BPM
    constexpr int quickTempos[] = { 20, 40, 60, 75, 90, 100, 110, 120, 140, 180 };
    constexpr float defaultBpm = 120.0f;
} // namespace tempoIds

namespace midiIds
{
    constexpr int mapMode = 1, rackSpecific = 20, rackSelected = 21, deviceSettings = 30;
    constexpr int removeSelected = 40, clearAll = 41;
    // The offset is the engine's channel filter value, where 0 means all channels, so no
    // translation is needed when a choice comes back.
    constexpr int channelBase = 100, numChannels = 16; // 100 = omni, 100 + n = channel n
    // Device i is 300 + i, counted in the list the menu was built from. The id 999 belongs to a
    // disabled row that merely says there are no devices.
    constexpr int deviceBase = 300, noDevices = 999;
} // namespace midiIds

namespace saveIds
{
    constexpr int save = 1, saveAs = 2;
} // namespace saveIds

namespace sessionIds
{
    constexpr int save = 1, saveAs = 2, revert = 3, loadFile = 10, newSession = 11, reveal = 12;
    // Factory ids may grow from 500 up to 1299, because the first overflow id for user files is
    // 1300. The fixed ids have to stay below 100.
    constexpr int factoryBase = 500;
    // User snapshot i is 100 + i while that stays below 400 and 1000 + i from there on, so no file ever takes a
    // factory snapshot's id.
    constexpr int userBase = 100, userLimit = 400, userOverflowBase = 1000;
    // 400 - 100 = 300, so indexes 0..299 use the low range.
    constexpr int firstOverflowIndex = userLimit - userBase;

    // Index 299 gives 399 and index 300 gives 1300. The overflow range keeps the full index as its
    // offset, so ids 1000..1299 are not used.
    int userId (int index)
    {
        return index < firstOverflowIndex ? userBase + index : userOverflowBase + index;
    }

    // The user file index of an id, or -1 when the id is not a user snapshot's.
    int userIndex (int id)
    {
        // The inverse of userId(): 399 gives 299 and 1300 gives 300, while 500 or 1005 gives -1.
        // Change the two functions together.
        if (id >= userBase && id < userLimit)
            return id - userBase;
        if (id >= userOverflowBase + firstOverflowIndex)
            return id - userOverflowBase;
        return -1;
    }
} // namespace sessionIds

namespace gearIds
{
    // Both update rows, the one at the top and the one in the Updates section, share updateStatus,
    // so they lead to the same place.
    constexpr int addAudio = 1, deviceSettings = 2, recordingsFolder = 3, save = 4, saveAs = 5, loadFile = 6;
    constexpr int newSession = 7, clearStems = 8;
    constexpr int updateStatus = 20, checkForUpdates = 24, autoCheck = 25, helpPage = 26;
    const juce::String helpPath ("/help/silt-harbor");
} // namespace gearIds

// Shared by several menus, so that the same command reads the same wherever it appears.
const juce::String saveText ("Save Snapshot  (Cmd+S)");
const juce::String saveAsText ("Save Snapshot As...  (Cmd+Shift+S)");
const juce::String loadFileText ("Load Snapshot File...");
const juce::String newSessionText ("New Starter Session");
const juce::String deviceSettingsText ("Audio / MIDI Device Settings...");

// Builds an ordinary text row. The id must be above 0, or choosing the row would look like closing
// the menu.
juce::PopupMenu::Item item (int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    juce::PopupMenu::Item i (text);
    i.itemID = id;
    i.isEnabled = enabled;
    i.isTicked = ticked;
    return i;
}

// Has the signature replaceSession() expects of a loader. It returns true so that the panels are
// refreshed afterwards.
bool startNewSession (OstrelAudioProcessor& processor)
{
    processor.newSession();
    return true;
}

// Menus compare and show whole BPM values. An effective tempo of 119.6 counts as 120, so the 120
// BPM row gets the tick.
int roundBpm (float bpm)
{
    return (int) std::lround (bpm);
}
} // namespace

//==============================================================================
OstrelAudioProcessorEditor::HeaderMenuObserver& OstrelAudioProcessorEditor::headerMenuTestObserver()
{
    // One observer for all editors in the process, created empty on first use.
    static HeaderMenuObserver observer;
    return observer;
}

// Shared end of the five menus. It returns before a choice is made, so a handler must not refer to
// locals of the function that built the menu; it gets the editor as an argument and captures lists
// by value.
void OstrelAudioProcessorEditor::showHeaderMenu (const juce::PopupMenu& menu, juce::Rectangle<int> area,
                                                 const juce::String& menuId, MenuResultHandler handle)
{
    // Results arrive after the menu closed: the handler runs only for a choice, and only while the editor exists.
    std::function<void (int)> onResult = [safe = SafeEditor (this), handle = std::move (handle)] (int result)
    {
        if (safe != nullptr && result > 0)
            handle (*safe, result);
    };

    auto& observer = headerMenuTestObserver();
    // Copied before onResult is moved into the menu below, since the moved-from function could no
    // longer be handed to the observer. Without an observer no copy is made.
    const auto forObserver = observer ? onResult : std::function<void (int)>();
    ostrel::theme::showOstrelPopupMenu (menu, &topBar, area, menuId, std::move (onResult));
    // A request that only closed the open menu, or came right after it closed, shows nothing.
    if (observer && ostrel::theme::getPopupMenuState().openMenuId == menuId)
        observer (menuId, forObserver);
}

void OstrelAudioProcessorEditor::revealFolder (const juce::File& folder)
{
    ostrel::openWithDesktop (folder.getFullPathName());
}

//==============================================================================
void OstrelAudioProcessorEditor::openTempoDropdownMenu (juce::Rectangle<int> area)
{
    using namespace tempoIds;
    // These values are read once, so the rows of one menu agree with each other even if the tempo
    // changes while it is being built.
    const bool standalone = processor.isStandalone();
    // A stored host sync flag has no say in the standalone app, where there is no host to follow.
    const bool hostSynced = ! standalone && processor.hostTempoSync.load();
    const bool userSet = processor.bpmSetByUser.load();
    const int effective = roundBpm (processor.effectiveBpm.load());
    const int preset = roundBpm (processor.presetBpm);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Silt Harbor Master Tempo Clock");
    if (! standalone)
        menu.addItem (item (hostSync, "Sync to Host DAW Tempo & Beat Grid", true, hostSynced));
    // While the host sets the tempo, the row is disabled and unticked whatever the user flag says.
    menu.addItem (item (lockTempo, "Lock Tempo", ! hostSynced, ! hostSynced && userSet));
    // Offered when there is something to undo: a tempo set by the user, or one that differs from
    // the preset in whole BPM. With a preset of 96 and an effective 96.3 the row stays away unless
    // the user flag is set.
    if (! hostSynced && (userSet || effective != preset))
        menu.addItem (item (resetToPreset, "Reset to Preset Tempo (" + juce::String (preset) + " BPM)"));
    menu.addSeparator();
    menu.addItem (item (tapTempo, "Tap Tempo  (Cmd+T)"));
    menu.addItem (item (reset120, "Reset to 120 BPM"));
    menu.addSeparator();
    menu.addSectionHeader ("Quick Tempo Presets (Drag Pill: 10-300 BPM)");
    // No row is ticked under host sync, even if the host happens to run at one of these tempos.
    for (const int bpm : quickTempos)
        menu.addItem (item (quickBase + bpm, juce::String (bpm) + " BPM", true, ! hostSynced && effective == bpm));

    // Captures nothing from the menu's construction: the handler reads the processor again,
    // because the tempo state may have changed while the menu was open.
    showHeaderMenu (menu, area, "tempoHeaderMenu", [] (OstrelAudioProcessorEditor& editor, int result)
    {
        auto& p = editor.processor;
        switch (result)
        {
            case hostSync:
            {
                if (p.isStandalone())
                    return;
                // exchange() stores the flipped flag and returns the old one, so wasSynced
                // describes the state before the choice.
                const bool wasSynced = p.hostTempoSync.exchange (! p.hostTempoSync.load());
                // Sync has just been switched on, so a tempo set by the user no longer counts as
                // locked.
                if (! wasSynced)
                    p.bpmSetByUser = false;
                break;
            }
            case tapTempo:
                p.tapTempo();
                break;
            case reset120:
                p.setInternalBpm (defaultBpm, true);
                break;
            case lockTempo:
                // Unlocking clears the flag alone and leaves the tempo where it is. Locking takes
                // the tempo in effect right now and sets it as the internal one.
                if (p.bpmSetByUser.load())
                    p.bpmSetByUser = false;
                else
                    p.setInternalBpm (p.effectiveBpm.load(), true);
                break;
            case resetToPreset:
                p.revertToPresetBpm();
                break;
            default:
                // Turns the id back into a tempo: 220 - 100 = 120 BPM. An id outside the range
                // changes nothing and skips the refresh below.
                if (result < quickBase || result > quickLast)
                    return;
                p.setInternalBpm ((float) (result - quickBase), true);
                break;
        }
        // Reached by the cases that end in break; the ones that return have changed nothing.
        editor.refreshAllPanels();
    });
}

//==============================================================================
void OstrelAudioProcessorEditor::openMidiDropdownMenu (juce::Rectangle<int> area)
{
    using namespace midiIds;
    auto& engine = processor.midiEngine;
    const bool inMapMode = engine.isLearnMode();
    const int channel = engine.channelFilter.load();
    const bool followsSelection = engine.rackFollowsSelection.load();
    int numMappings = 0;
    int learnKind = 0;
    {
        // The engine's lock is held just long enough to count the mappings and read the learn
        // target, so both describe the same moment. The menu is built after it is released.
        const ostrel::MidiMappingEngine::ScopedLock lock (engine);
        for (const auto& slot : engine.mappings)
            numMappings += slot.enabled ? 1 : 0;
        learnKind = engine.learnTarget.kind;
    }

    // The tick compares the filter with n directly, as ids and filter values differ only by
    // channelBase.
    juce::PopupMenu channels;
    channels.addItem (item (channelBase, "All Channels (Omni)", true, channel == 0));
    channels.addSeparator();
    for (int n = 1; n <= numChannels; ++n)
        channels.addItem (item (channelBase + n, "Channel " + juce::String (n), true, channel == n));

    juce::PopupMenu rack;
    rack.addItem (item (rackSpecific, "Specific Track (Default - Multi-Track Control)", true, ! followsSelection));
    rack.addItem (item (rackSelected, "Selected Track (8-Knob Focus Mode)", true, followsSelection));

    juce::PopupMenu menu;
    menu.addSectionHeader ("MIDI Learn & Control");
    menu.addItem (item (mapMode, juce::String (inMapMode ? "Exit MIDI Map Mode" : "Enter MIDI Map Mode") + "  (Cmd+M)",
                        true, inMapMode));
    menu.addSubMenu (channel == 0 ? juce::String ("MIDI Channel: All (Omni)") : "MIDI Channel: Ch " + juce::String (channel),
                     channels);
    menu.addSubMenu ("Rack Maps To: " + juce::String (followsSelection ? "Selected Track" : "Specific Track"), rack);

    // Stays empty in the plugin or without the standalone hook, which also leaves the handler's
    // device id range empty.
    juce::Array<ostrel::StandaloneMidiDeviceEntry> devices;
    if (processor.isStandalone() && standaloneListMidiInputs)
    {
        devices = standaloneListMidiInputs();
        menu.addSeparator();
        menu.addSectionHeader ("Connected MIDI Controllers");
        if (devices.isEmpty())
            menu.addItem (item (noDevices, "(No MIDI Input Devices Connected)", false));
        // The index points into this list, not into the devices connected when the choice arrives.
        for (int i = 0; i < devices.size(); ++i)
            menu.addItem (item (deviceBase + i, devices.getReference (i).name, true, devices.getReference (i).enabled));
        menu.addItem (item (deviceSettings, deviceSettingsText));
    }
    menu.addSeparator();
    menu.addSectionHeader ("Active Mappings (" + juce::String (numMappings) + ")");
    // Shown only in map mode with a control picked; kind 0 is treated as no target.
    if (inMapMode && learnKind != 0)
        menu.addItem (item (removeSelected, "Remove Selected Control's Mapping  (Delete)"));
    menu.addItem (item (clearAll, "Clear All MIDI Mappings", numMappings > 0));

    // The list is captured by value, since this function has long returned when the choice
    // arrives. Each id then still means the device whose name was on the row, even if devices came
    // or went meanwhile.
    showHeaderMenu (menu, area, "midiHeaderMenu", [devices] (OstrelAudioProcessorEditor& editor, int result)
    {
        auto& p = editor.processor;
        auto& midi = p.midiEngine;
        // Ids 100..116 become filter values 0..16, so 100 is omni and 110 is channel 10. The top
        // bar is repainted here and the full refresh below is skipped.
        if (result >= channelBase && result <= channelBase + numChannels)
        {
            midi.setChannelFilter (result - channelBase);
            editor.topBar.repaint();
            return;
        }
        if (result >= deviceBase && result < deviceBase + devices.size())
        {
            // Requests the opposite of the state the row showed, so a ticked device is switched
            // off and an unticked one on.
            const auto& entry = devices.getReference (result - deviceBase);
            if (standaloneSetMidiInputEnabled)
                standaloneSetMidiInputEnabled (entry.identifier, ! entry.enabled);
            return;
        }
        switch (result)
        {
            case mapMode:
                midi.toggleLearnMode();
                break;
            case rackSpecific:
            case rackSelected:
                // One branch serves both rack rows: the comparison is true for the selected track
                // and false for the specific one.
                midi.setRackFollowsSelection (result == rackSelected);
                break;
            case deviceSettings:
                if (standaloneShowAudioSettings)
                    standaloneShowAudioSettings();
                // Opening the settings changes nothing the panels show at this point, so the
                // refresh is skipped.
                return;
            case removeSelected:
                // The stem selected at the time of the choice is used, not the one selected when
                // the menu opened.
                midi.removeLearnTargetMapping (p.selectedStemIndex.load());
                break;
            case clearAll:
                midi.clearAllMappings();
                break;
            default:
                return;
        }
        editor.refreshAllPanels();
    });
}

//==============================================================================
void OstrelAudioProcessorEditor::openSaveDropdownMenu (juce::Rectangle<int> area)
{
    juce::PopupMenu menu;
    menu.addItem (item (saveIds::save, saveText));
    menu.addItem (item (saveIds::saveAs, saveAsText));

    // Nothing waits for the outcome of these saves, hence the null callbacks; both functions test
    // for that.
    showHeaderMenu (menu, area, "saveMenu", [] (OstrelAudioProcessorEditor& editor, int result)
    {
        if (result == saveIds::save)
            editor.saveCurrentSnapshot (nullptr);
        else if (result == saveIds::saveAs)
            editor.promptSaveAs (nullptr);
    });
}

//==============================================================================
void OstrelAudioProcessorEditor::openSessionSnapshotMenu (juce::Rectangle<int> area)
{
    using namespace sessionIds;
    const bool dirty = processor.isDirty();
    const auto sessionFile = processor.getCurrentSessionFile();
    // Decides where the tick goes: among the user snapshots when the session has a file, otherwise
    // among the factory ones.
    const bool hasFile = sessionFile.getFullPathName().isNotEmpty();
    const int factoryIndex = processor.factoryPresetIdx;
    // The folder listing is taken anew for each menu. Its order defines the user ids, so the
    // handler must work with this same list.
    const auto userFiles = processor.getUserPresetFiles();

    juce::PopupMenu menu;
    menu.addSectionHeader ("Current: " + processor.getCurrentPresetName() + (dirty ? " (Unsaved Edits)" : ""));
    menu.addItem (item (save, saveText));
    menu.addItem (item (saveAs, saveAsText));
    menu.addItem (item (revert, "Revert to Saved Snapshot", dirty));
    menu.addSeparator();

    menu.addSectionHeader ("Factory Snapshots");
    // One submenu per category, each filled by a pass over the whole factory table.
    for (int category = 0; category < (int) ostrel::factoryPresetCategoryNames.size(); ++category)
    {
        juce::PopupMenu sub;
        bool holdsTicked = false;
        for (int j = 0; j < ostrel::numFactoryPresets; ++j)
        {
            const auto& preset = ostrel::factoryPresets[(size_t) j];
            if (preset.category != category)
                continue;
            // A session that has a file is ticked under the user snapshots, even if it started
            // from a factory one.
            const bool ticked = ! hasFile && j == factoryIndex;
            holdsTicked = holdsTicked || ticked;
            // The id uses the index in the whole table, not the position in the submenu, so
            // regrouping the categories does not change what an id loads.
            sub.addItem (item (factoryBase + j, juce::String (preset.name) + "  (" + juce::String (roundBpm (preset.bpm)) + " BPM)",
                               true, ticked));
        }
        const juce::String title (ostrel::factoryPresetCategoryNames[(size_t) category]);
        // A tick inside a closed submenu cannot be seen, so the submenu's own title is marked as
        // well.
        menu.addSubMenu (holdsTicked ? juce::String::fromUTF8 ("\xe2\x80\xa2 ") + title : title, sub); // "• "
    }
    menu.addSeparator();

    if (! userFiles.isEmpty())
    {
        menu.addSectionHeader ("User Snapshots (~/Music/Ostrel/Silt Harbor/Presets)");
        // The tick compares whole paths, so a file of the same name in another folder is not
        // mistaken for the current one. A session saved outside this list gets no tick here.
        for (int i = 0; i < userFiles.size(); ++i)
            menu.addItem (item (userId (i), userFiles.getReference (i).getFileNameWithoutExtension(), true,
                                hasFile && userFiles.getReference (i) == sessionFile));
        menu.addSeparator();
    }
    menu.addItem (item (loadFile, loadFileText));
    menu.addItem (item (newSession, newSessionText));
    menu.addItem (item (reveal, "Reveal Snapshots Folder in Explorer"));

    // Takes a copy of the file list, so the index in an id still leads to the file that was shown,
    // even if the folder changed while the menu was open.
    showHeaderMenu (menu, area, "sessionMenu", [userFiles] (OstrelAudioProcessorEditor& editor, int result)
    {
        auto& p = editor.processor;
        if (result >= factoryBase && result < factoryBase + p.getNumFactoryPresets())
        {
            const int index = result - factoryBase;
            // The index is captured by value because the load may have to wait for the
            // unsaved-changes prompt, by which time this handler has returned.
            editor.replaceSession ([index] (OstrelAudioProcessor& session) { return session.loadFactoryPreset (index); });
            return;
        }
        // The qualification is needed: the new variable hides the function of the same name from
        // its own declaration onwards.
        const int userIndex = sessionIds::userIndex (result);
        if (userIndex >= 0)
        {
            if (userIndex < userFiles.size())
            {
                // A copy of the file for the same reason as the factory index above: the load can
                // run after this handler and its list are gone.
                const auto file = userFiles[userIndex];
                editor.replaceSession ([file] (OstrelAudioProcessor& session) { return session.loadStateFromFile (file); });
            }
            return;
        }
        switch (result)
        {
            case save:
                editor.saveCurrentSnapshot (nullptr);
                break;
            case saveAs:
                editor.promptSaveAs (nullptr);
                break;
            case revert:
                // Goes ahead without the unsaved-changes prompt, since dropping those changes is
                // what the command is for. The panels are refreshed only if it succeeded.
                if (p.revertSession())
                    editor.refreshAllPanels();
                break;
            case loadFile:
                editor.askThenLoadSnapshotFile();
                break;
            case newSession:
                // Goes through replaceSession(), so unsaved changes are asked about first and a
                // cancelled prompt keeps the session.
                editor.replaceSession (startNewSession);
                break;
            case reveal:
                revealFolder (OstrelAudioProcessor::getPresetsFolder());
                break;
            default:
                break;
        }
    });
}

//==============================================================================
void OstrelAudioProcessorEditor::openSettingsGearMenu (juce::Rectangle<int> area)
{
    using namespace gearIds;
    const bool standalone = processor.isStandalone();

    const auto& updates = processor.updateManager;
    const bool downloading = updates.downloading.load();
    // Read once and used for two rows, so the top of the menu and the Updates section cannot
    // disagree about whether there is an update.
    const bool updateAvailable = updates.updateAvailable.load();
    const auto latestLabel = updates.getLatestVersionLabel();
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 "); // a middle dot between spaces

    juce::PopupMenu menu;
    // A running download takes the top row, even when an update is also marked as available. With
    // neither, the menu starts at the product header.
    if (downloading)
    {
        // Progress is a fraction: 0.426 gives 42.6 and is shown as 43%. The clamp keeps a value
        // outside 0..1 from showing as less than 0 or more than 100.
        const int percent = std::clamp ((int) std::lround (updates.downloadProgress.load() * 100.0f), 0, 100);
        menu.addItem (item (updateStatus, "Downloading Update (" + juce::String (percent) + "%) - Show Progress..."));
    }
    else if (updateAvailable)
    {
        menu.addItem (item (updateStatus, "Update Available: Silt Harbor " + latestLabel + " - Install Update..."));
    }
    menu.addSeparator();
    menu.addSectionHeader ("Silt Harbor" + dot + "by Ostrel Audio");
    menu.addItem (item (addAudio, "Add Audio Files..."));
    menu.addSeparator();
    // Both rows apply to the standalone app alone; inside a host they are left out.
    if (standalone)
    {
        menu.addItem (item (deviceSettings, deviceSettingsText));
        menu.addItem (item (recordingsFolder, "Open Recordings Folder in Finder"));
        menu.addSeparator();
    }
    menu.addSectionHeader ("Session & Stems");
    menu.addItem (item (save, saveText));
    menu.addItem (item (saveAs, saveAsText));
    menu.addItem (item (loadFile, loadFileText));
    menu.addSeparator();
    menu.addItem (item (newSession, newSessionText));
    menu.addItem (item (clearStems, "Clear All Stems"));
    menu.addSeparator();
    menu.addSectionHeader ("Updates" + dot + "Silt Harbor " + ostrel::getInstalledVersionLabel());
    // Either the known update is offered or a check for one, not both. The install row works like
    // the one at the top, as it has the same id.
    if (updateAvailable)
        menu.addItem (item (updateStatus, "Install Update (" + latestLabel + ")..."));
    else
        menu.addItem (item (checkForUpdates, "Check for Updates..."));
    menu.addItem (item (autoCheck, "Automatically Check for Updates", true, updates.autoCheckUpdates.load()));
    menu.addSeparator();
    menu.addItem (item (helpPage, "User Guide & Help..."));

    // Captures nothing: the handler asks the processor again for whatever it needs at the time of
    // the choice.
    showHeaderMenu (menu, area, "gearMenu", [] (OstrelAudioProcessorEditor& editor, int result)
    {
        auto& p = editor.processor;
        switch (result)
        {
            case addAudio:
                editor.openAddAudioDialog();
                break;
            case deviceSettings:
                // The hook can be empty, so it is tested before the call.
                if (standaloneShowAudioSettings)
                    standaloneShowAudioSettings();
                break;
            case recordingsFolder:
            {
                if (! p.isStandalone())
                    break;
                const auto folder = OstrelAudioProcessor::getRecordingsFolder();
                // Created before it is revealed, so that opening it does not depend on a recording
                // having been made.
                ostrel::createFolder (folder);
                revealFolder (folder);
                break;
            }
            case save:
                editor.saveCurrentSnapshot (nullptr);
                break;
            case saveAs:
                editor.promptSaveAs (nullptr);
                break;
            case loadFile:
                editor.askThenLoadSnapshotFile();
                break;
            case newSession:
                editor.replaceSession (startNewSession);
                break;
            case clearStems:
                // Acts at once, without the unsaved-changes prompt that a new session goes
                // through.
                p.clearStems();
                editor.refreshAllPanels();
                break;
            case updateStatus:
                editor.showUpdateStatus();
                break;
            case checkForUpdates:
                editor.openUpdateCheck();
                break;
            case autoCheck:
                // Flips the setting as it is now, not as the row showed it when the menu was
                // built.
                p.updateManager.setAutoCheckUpdates (! p.updateManager.autoCheckUpdates.load());
                editor.topBar.repaint();
                break;
            case helpPage:
                // helpPath brings its own leading slash, so the two parts are simply joined.
                ostrel::openWithDesktop (juce::String (ostrel::makerWebSiteUrl) + helpPath);
                break;
            default:
                break;
        }
    });
}
