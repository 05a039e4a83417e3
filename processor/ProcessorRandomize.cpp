/*
 * Copies rack settings between stems and rolls random ones that can be undone. Settings travel as
 * clips that one stem writes and another reads, either parked in moduleClipboard or rackClipboard
 * or handed straight over. A roll first saves the state of the whole stem list on
 * randomizeUndoStack, then changes the stems; undoRandomize takes the newest entry off and gives
 * each state back by stem id. Rolls and undo raise paramsGeneration after the stems have changed.
 */
#include "processor/PluginProcessor.h"

#include <algorithm>

using ostrel::StemSlot;

namespace
{
// Each entry holds the full state of every stem, so the depth is bounded; the oldest entry goes
// first.
constexpr size_t maxRandomizeUndo = 24;

// Marks which stem an undo child was taken from, so undo finds it again after the list changed.
const juce::Identifier undoStemIdKey ("stemId");
} // namespace

//==============================================================================
void OstrelAudioProcessor::copyModuleToClipboard (int stem, ostrel::RackModuleType type)
{
    // When there is no such stem, the clipboard keeps what it held before.
    if (auto s = getStem (stem))
        moduleClipboard = s->writeModuleClip (type);
}

bool OstrelAudioProcessor::clipboardHasModule (ostrel::RackModuleType type) const
{
    // A clip without the property reads as -1, which matches no module type, as valid ones start
    // at 0.
    return moduleClipboard.isValid() && moduleClipboard.hasType ("ModuleClip")
           && (int) moduleClipboard.getProperty ("modType", -1) == (int) type;
}

bool OstrelAudioProcessor::pasteModuleFromClipboard (int stem)
{
    if (! moduleClipboard.isValid())
        return false;

    // The clip carries its own module type, so the caller names only the target. False means there
    // was no clip or stem, or that the stem refused the clip.
    auto s = getStem (stem);
    return s != nullptr && s->readModuleClip (moduleClipboard);
}

void OstrelAudioProcessor::copyModuleToStem (int fromStem, int toStem, ostrel::RackModuleType type)
{
    if (fromStem == toStem)
        return;

    auto from = getStem (fromStem);
    auto to = getStem (toStem);
    if (from != nullptr && to != nullptr)
        to->readModuleClip (from->writeModuleClip (type));
}

void OstrelAudioProcessor::applyModuleToAllStems (int fromStem, ostrel::RackModuleType type)
{
    auto from = getStem (fromStem);
    if (from == nullptr)
        return;

    // Written once, before the loop, so every target reads the same settings. The source is
    // skipped in the loop, and the lock keeps the list from changing under it.
    const auto clip = from->writeModuleClip (type);
    const juce::ScopedLock sl (stemsLock);
    for (auto& s : stems)
        if (s != nullptr && s != from)
            s->readModuleClip (clip);
}

void OstrelAudioProcessor::copyTrackRackToClipboard (int stem)
{
    if (auto s = getStem (stem))
    {
        rackClipboard = s->writeTrackModulesClip();
        // Stored along with the clip, so the name is still there after the source stem has been
        // removed.
        rackClipboardSourceName = s->getDisplayName();
    }
}

bool OstrelAudioProcessor::pasteTrackRackFromClipboard (int stem)
{
    if (! rackClipboard.isValid())
        return false;

    auto s = getStem (stem);
    return s != nullptr && s->readTrackModulesClip (rackClipboard);
}

void OstrelAudioProcessor::copyTrackRackToStem (int fromStem, int toStem)
{
    if (fromStem == toStem)
        return;

    auto from = getStem (fromStem);
    auto to = getStem (toStem);
    if (from != nullptr && to != nullptr)
        to->readTrackModulesClip (from->writeTrackModulesClip());
}

void OstrelAudioProcessor::applyTrackRackToAllStems (int fromStem)
{
    auto from = getStem (fromStem);
    if (from == nullptr)
        return;

    const auto clip = from->writeTrackModulesClip();
    const juce::ScopedLock sl (stemsLock);
    for (auto& s : stems)
        if (s != nullptr && s != from)
            s->readTrackModulesClip (clip);
}

//==============================================================================
ostrel::RandomizeLocks OstrelAudioProcessor::currentRandomizeLocks() const noexcept
{
    // Collected once per roll: a lock switched while the roll is running takes effect with the
    // next one.
    ostrel::RandomizeLocks locks;
    locks.volGain = randLockVolGain.load();
    locks.dryWet = randLockDryWet.load();
    locks.octave = randLockOctave.load();
    locks.lockedMods = randLockedMods.load();
    return locks;
}

void OstrelAudioProcessor::pushRandomizeUndo()
{
    juce::ValueTree entry ("RandomizeUndo");
    {
        const juce::ScopedLock sl (stemsLock);
        // The whole list is saved even when a single module is about to change, so undo has just
        // one kind of entry to handle.
        for (const auto& s : stems)
        {
            if (s == nullptr)
                continue;
            auto tree = s->writeState();
            tree.setProperty ("skipPlayheadReset", true, nullptr);
            tree.setProperty (undoStemIdKey, s->stemId, nullptr);
            entry.appendChild (tree, nullptr);
        }
    }

    // Makes room for the entry pushed next: with 24 stored, 24 - 24 + 1 = 1 is erased, leaving 23,
    // and the push brings it back to 24.
    if (randomizeUndoStack.size() >= maxRandomizeUndo)
        randomizeUndoStack.erase (randomizeUndoStack.begin(),
                                  randomizeUndoStack.begin() + (std::ptrdiff_t) (randomizeUndoStack.size() - maxRandomizeUndo + 1));
    randomizeUndoStack.push_back (entry);
}

void OstrelAudioProcessor::randomizeModule (int stem, ostrel::RackModuleType type, ostrel::RandomizeFlavor flavor)
{
    auto s = getStem (stem);
    // Checked before the undo push, so a refused call leaves no entry that would undo nothing.
    if (s == nullptr || (int) type < 0 || (int) type >= ostrel::numRackModuleTypes)
        return;

    pushRandomizeUndo();
    s->randomizeModuleSettings (type, flavor, random, currentRandomizeLocks(), true);
    ++paramsGeneration;
}

void OstrelAudioProcessor::randomizeWithCurrentSettings()
{
    // The stored flavor is a plain number; one outside the range becomes the nearest end before
    // the cast.
    randomizeStems (randScopeAll.load(),
                    (ostrel::RandomizeFlavor) juce::jlimit ((int) ostrel::AmbientCloud, (int) ostrel::AllStyles,
                                                            randFlavor.load()));
}

void OstrelAudioProcessor::randomizeStems (bool allStems, ostrel::RandomizeFlavor flavor)
{
    if (getNumStems() == 0)
        return;

    const auto locks = currentRandomizeLocks();
    // All bits of the mask must be set to stop the roll; one unlocked module is enough to go on.
    // Like the check above, it comes before the undo push.
    if ((locks.lockedMods & ostrel::allModulesLocked) == ostrel::allModulesLocked)
        return;

    pushRandomizeUndo();

    // One style for the whole roll, whatever the number of stems.
    int style = flavor;
    // AllStyles is a request for a choice, not a style to roll with, so it is turned into a
    // concrete one before any stem sees it.
    if (style == ostrel::AllStyles)
        style = ostrel::resolveAllStyles (random.nextFloat());

    if (allStems)
    {
        const juce::ScopedLock sl (stemsLock);
        for (auto& s : stems)
            if (s != nullptr)
                s->randomizeRack (style, random, locks);
    }
    else if (auto s = getStem (selectedStemIndex.load()))
    {
        s->randomizeRack (style, random, locks);
    }

    ++paramsGeneration;
}

bool OstrelAudioProcessor::undoRandomize()
{
    if (randomizeUndoStack.empty())
        return false;

    // The entry is used up whatever happens below, even if none of its stems exist any more; there
    // is no redo.
    const auto entry = randomizeUndoStack.back();
    randomizeUndoStack.pop_back();

    {
        // Each saved tree goes back to the stem it was taken from; stems removed since the roll are skipped and
        // stems added since are left alone, whatever their positions are now.
        const juce::ScopedLock sl (stemsLock);
        for (const auto& tree : entry)
        {
            if (! tree.hasProperty (undoStemIdKey))
                continue;

            const int id = (int) tree.getProperty (undoStemIdKey);
            // If stems 4, 5 and 6 were rolled and 5 has since been removed, the trees of 4 and 6
            // find their stems while that of 5 ends at stems.end() and is dropped.
            const auto it = std::find_if (stems.begin(), stems.end(),
                                          [id] (const auto& s) { return s != nullptr && s->stemId == id; });
            if (it != stems.end())
                (*it)->readState (tree);
        }
    }

    ++paramsGeneration;
    return true;
}
