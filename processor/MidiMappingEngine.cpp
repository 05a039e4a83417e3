/*
 * Turns incoming MIDI into changes of stem and master settings through a fixed table of mappings,
 * and lets the next control moved be learned for a chosen target. The table and the learn target
 * are guarded by one spin lock: editing methods wait for it, while processMidi only tries it and
 * queues the block's events when it is busy. Each event runs through dispatchEvent, which may
 * learn from it and then offers it to the enabled slots. Results leave as stores to atomics, as
 * action flags or as pending requests. A change counter rises when mappings, learn state or mapped
 * values change.
 */
#include "processor/MidiMappingEngine.h"

#include "engine/StemSlot.h"
#include "processor/SpinFlag.h"
#include "processor/StemListSnapshot.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
// Default clock. The counter is 32 bits wide and wraps, so times taken from it may only be
// compared by unsigned subtraction, as applyController does.
std::uint32_t systemMilliseconds()
{
    return juce::Time::getMillisecondCounter();
}

// Freeing a slot means overwriting it with this, so its source, target and controller history go
// together and nothing of the old mapping reaches the next one.
MidiMapping clearedMapping() noexcept
{
    return {};
}

// A stem-bound target's stem: its own position, else the selected one; null when there is no such stem.
StemSlot* resolveStem (const MidiTarget& target, const StemListSnapshot* stems, int selectedStem) noexcept
{
    const int index = target.stem >= 0 ? target.stem : selectedStem;
    if (index < 0 || stems == nullptr || index >= (int) stems->stems.size())
        return nullptr;
    // The raw pointer does not prolong the stem's life; it may be used only while the snapshot
    // that was passed in is alive.
    return stems->stems[(size_t) index].get();
}

// Moves a stem position along with a stem that moved from `from` to `to`.
int followMove (int t, int from, int to) noexcept
{
    // Moving 1 to 3 turns 1 into 3, 2 into 1 and 3 into 2, while 0 and 4 stay. Moving 3 to 1 turns
    // 3 into 1, 1 into 2 and 2 into 3.
    if (t == from)
        return to;
    if (from < to && from < t && t <= to)
        return t - 1;
    if (to < from && to <= t && t < from)
        return t + 1;
    return t;
}

// A momentary event flips the flag, since it carries no state of its own; a level event sets the
// flag to the side of the middle the control is on, so repeating it changes nothing.
void toggle (std::atomic<bool>& flag, bool pressed, bool momentary) noexcept
{
    flag.store (momentary ? ! flag.load() : pressed);
}
} // namespace

//==============================================================================
bool midiTargetMatches (const MidiTarget& slot, const MidiTarget& target, int selectedStem) noexcept
{
    // Stem -1 stands for the selected stem on either side. With stem 2 selected, a slot on -1
    // matches targets -1 and 2 but not 1, and a slot on 2 matches targets 2 and -1.
    if (slot.kind != target.kind || slot.sub != target.sub)
        return false;

    return slot.stem == target.stem
        || (slot.stem == -1 && (target.stem == -1 || target.stem == selectedStem))
        || (target.stem == -1 && slot.stem == selectedStem);
}

const MidiMapping* findMappingIn (const MidiMapping* slots, int count, const MidiTarget& target,
                                  int selectedStem) noexcept
{
    // The exact pass runs first so that slot order cannot decide: with stem 2 selected, a slot
    // bound to stem 2 wins over an earlier slot that follows the selection.
    for (int i = 0; i < count; ++i)
        if (slots[i].enabled && slots[i].target == target)
            return slots + i;

    // A stem below -1 gets the exact pass only, so it cannot match through the selection.
    if (target.stem >= -1)
        for (int i = 0; i < count; ++i)
            if (slots[i].enabled && midiTargetMatches (slots[i].target, target, selectedStem))
                return slots + i;

    return nullptr;
}

// Kinds where a controller's value is a position; applyController sends the rest to applyButton. A
// kind added here also needs a case in applyContinuous, or its events are ignored.
bool isControllerContinuousKind (int kind) noexcept
{
    switch (kind)
    {
        case MidiTargetKind::MasterVolume:
        case MidiTargetKind::LoopMode:
        case MidiTargetKind::RegionStart:
        case MidiTargetKind::RegionEnd:
        case MidiTargetKind::PlayheadPosition:
        case MidiTargetKind::StemControl:
        case MidiTargetKind::TargetKey:
        case MidiTargetKind::MasterTempo:
            return true;
        default:
            return false;
    }
}

bool isNoteContinuousKind (int kind) noexcept
{
    // A note on a loop-mode or target-key mapping steps them like a button.
    return isControllerContinuousKind (kind) && kind != MidiTargetKind::LoopMode && kind != MidiTargetKind::TargetKey;
}

//==============================================================================
MidiMappingEngine::MidiMappingEngine() : millisecondClock (&systemMilliseconds) {}
MidiMappingEngine::~MidiMappingEngine() = default;

// Waits for the flag. Hold it only for short scans and copies, because each block that arrives
// meanwhile has its MIDI queued instead of applied.
void MidiMappingEngine::enterLock() const noexcept
{
    acquireSpinFlag (lock);
}

// Returns at once, which suits the audio thread. After true the caller must reach exitLock; after
// false it must not touch the mappings or the learn target.
bool MidiMappingEngine::tryEnterLock() const noexcept
{
    return tryAcquireSpinFlag (lock);
}

void MidiMappingEngine::exitLock() const noexcept
{
    releaseSpinFlag (lock);
}

//==============================================================================
bool MidiMappingEngine::toggleLearnMode()
{
    const bool nowOn = ! learnMode.load();
    learnMode.store (nowOn);

    if (! nowOn)
    {
        {
            // Target and armed flag change together under the lock, because dispatchEvent tests
            // both while holding it and then learns for that target.
            const ScopedLock sl (*this);
            learnTarget = {};
            learnArmed.store (false);
        }
        ++mappingChangeCounter;
    }

    ++mappingChangeCounter;
    return nowOn;
}

// Ends in the same state whether learn mode was on or off, so it can be called without checking
// first.
void MidiMappingEngine::exitLearnMode()
{
    learnMode.store (false);
    {
        const ScopedLock sl (*this);
        learnTarget = {};
        learnArmed.store (false);
    }
    ++mappingChangeCounter;
}

void MidiMappingEngine::armLearnTarget (const MidiTarget& target)
{
    // An empty target is ignored and leaves an armed one as it is; it is not a way to disarm.
    if (target.kind == MidiTargetKind::None)
        return;

    {
        const ScopedLock sl (*this);
        // Choosing the armed target again cancels the arming. A different target simply replaces
        // the current one, so one target at most is armed.
        if (learnArmed.load() && target == learnTarget)
        {
            // learnTarget keeps its value here, so removeLearnTargetMapping can still act on the
            // target after it was disarmed.
            learnArmed.store (false);
        }
        else
        {
            learnTarget = target;
            learnArmed.store (true);
        }
    }
    // The count rises after the new state is in place: a reader that sees it and then takes the
    // lock finds that state.
    ++mappingChangeCounter;
}

// Hands out a copy, since a pointer into the table would be good only while the lock is held. When
// nothing matches, `out` keeps what it had.
bool MidiMappingEngine::findMapping (const MidiTarget& target, int selectedStem, MidiMapping& out) const
{
    const ScopedLock sl (*this);
    if (const auto* m = findMappingIn (mappings.data(), (int) mappings.size(), target, selectedStem))
    {
        out = *m;
        return true;
    }
    return false;
}

// Clears each matching slot, not just the one findMapping would return: with stem 2 selected,
// removing a target on stem 2 also removes its mapping that follows the selection. The counter
// moves only if something was removed.
bool MidiMappingEngine::removeMapping (const MidiTarget& target, int selectedStem)
{
    bool removed = false;
    {
        const ScopedLock sl (*this);
        for (auto& m : mappings)
        {
            if (m.enabled && midiTargetMatches (m.target, target, selectedStem))
            {
                m = clearedMapping();
                removed = true;
            }
        }
    }

    if (removed)
        ++mappingChangeCounter;
    return removed;
}

void MidiMappingEngine::removeLearnTargetMapping (int selectedStem)
{
    // Takes a copy first, so the lock is free again by the time removeMapping acquires it.
    const auto target = getLearnTarget();
    if (target.kind != MidiTargetKind::None)
        removeMapping (target, selectedStem);
}

// Empties the table and cancels a waiting learn, but leaves learn mode on and the learn target
// remembered.
void MidiMappingEngine::clearAllMappings()
{
    {
        const ScopedLock sl (*this);
        mappings.fill (clearedMapping());
        learnArmed.store (false);
    }
    ++mappingChangeCounter;
}

bool MidiMappingEngine::toggleInverted (const MidiTarget& target, int selectedStem)
{
    bool changed = false;
    {
        const ScopedLock sl (*this);
        for (auto& m : mappings)
        {
            if (m.enabled && midiTargetMatches (m.target, target, selectedStem))
            {
                // Takes effect with the next event and moves no setting by itself. lastValue is
                // kept raw, and applyController scales both old and new value with the current
                // flag, so the flip is not mistaken for a crossing of the middle.
                m.inverted = ! m.inverted;
                changed = true;
            }
        }
    }

    if (changed)
        ++mappingChangeCounter;
    return changed;
}

int MidiMappingEngine::getNumMappings() const
{
    const ScopedLock sl (*this);
    return (int) std::count_if (mappings.begin(), mappings.end(), [] (const MidiMapping& m) { return m.enabled; });
}

MidiTarget MidiMappingEngine::getLearnTarget() const
{
    const ScopedLock sl (*this);
    return learnTarget;
}

// Channel 0 lets every channel through; values outside 0..16 are clamped. The filter is also
// copied into a mapping when it is learned, so a later change of the filter does not rewrite
// channels already stored.
void MidiMappingEngine::setChannelFilter (int channel)
{
    channelFilter.store (juce::jlimit (0, 16, channel));
    ++mappingChangeCounter;
}

void MidiMappingEngine::setRackFollowsSelection (bool follow)
{
    rackFollowsSelection.store (follow);
    ++mappingChangeCounter;
}

//==============================================================================
void MidiMappingEngine::remapStemIndices (int fromIndex, int toIndex)
{
    // Stem positions index the snapshot given to processMidi. They have to be remapped whenever
    // the list order changes, or a mapping would go on to drive a neighbouring stem.
    if (fromIndex == toIndex || fromIndex < 0 || toIndex < 0)
        return;

    bool changed = false;
    {
        const ScopedLock sl (*this);
        const auto follow = [&] (MidiTarget& t)
        {
            // A negative position follows the selection and names no place in the list, so a move
            // leaves it alone.
            if (t.stem < 0)
                return;
            const int moved = followMove (t.stem, fromIndex, toIndex);
            changed = changed || moved != t.stem;
            t.stem = moved;
        };

        for (auto& m : mappings)
            if (m.enabled)
                follow (m.target);
        // The learn target moves as well, so a learn that is still waiting lands on the stem it
        // was armed for.
        follow (learnTarget);
    }

    if (changed)
        ++mappingChangeCounter;
}

void MidiMappingEngine::remapStemIndicesForInsert (int insertedIndex)
{
    if (insertedIndex < 0)
        return;

    bool changed = false;
    {
        const ScopedLock sl (*this);
        const auto shift = [&] (MidiTarget& t)
        {
            // Inserting at 1 keeps 0 and turns 1 into 2 and 2 into 3. A position of -1 stays,
            // because insertedIndex is at least 0 here.
            if (t.stem >= insertedIndex)
            {
                ++t.stem;
                changed = true;
            }
        };

        for (auto& m : mappings)
            if (m.enabled)
                shift (m.target);
        shift (learnTarget);
    }

    if (changed)
        ++mappingChangeCounter;
}

void MidiMappingEngine::remapStemIndicesForRemove (int removedIndex)
{
    if (removedIndex < 0)
        return;

    bool changed = false;
    {
        const ScopedLock sl (*this);
        for (auto& m : mappings)
        {
            if (! m.enabled)
                continue;

            // Removing stem 1 frees the mappings of stem 1 and turns stem 3 into 2. Clearing has
            // to be tested before shifting, and mappings on -1 reach neither branch.
            if (m.target.stem == removedIndex)
            {
                m = clearedMapping();
                changed = true;
            }
            else if (m.target.stem > removedIndex)
            {
                --m.target.stem;
                changed = true;
            }
        }

        // A control of the removed stem can no longer be learned.
        if (learnTarget.stem == removedIndex)
        {
            learnTarget = {};
            learnArmed.store (false);
            changed = true;
        }
        else if (learnTarget.stem > removedIndex)
        {
            // A target above the gap moves down with its stem and stays armed.
            --learnTarget.stem;
            changed = true;
        }
    }

    if (changed)
        ++mappingChangeCounter;
}

//==============================================================================
juce::ValueTree MidiMappingEngine::toValueTree() const
{
    // Copy under the lock, build the tree outside it so the audio thread is kept out only briefly.
    std::array<MidiMapping, maxMappings> copy;
    {
        const ScopedLock sl (*this);
        copy = mappings;
    }

    juce::ValueTree tree ("MidiMappings");
    // These two settings are atomics of their own, so they are read without the lock; the null
    // argument keeps the writes out of any undo history.
    tree.setProperty ("channelFilter", channelFilter.load(), nullptr);
    tree.setProperty ("rackFollowsSelection", rackFollowsSelection.load(), nullptr);

    for (const auto& m : copy)
    {
        if (! m.enabled || m.target.kind == MidiTargetKind::None)
            continue;

        juce::ValueTree map ("Map");
        // Only the binding is saved. The last value, the press time and the knob-or-button finding
        // describe the running session and start from their defaults after a load.
        map.setProperty ("srcKind", m.srcKind, nullptr);
        map.setProperty ("channel", m.channel, nullptr);
        map.setProperty ("number", m.number, nullptr);
        map.setProperty ("inverted", m.inverted, nullptr);

        juce::ValueTree target ("Target");
        target.setProperty ("kind", m.target.kind, nullptr);
        target.setProperty ("stem", m.target.stem, nullptr);
        target.setProperty ("sub", m.target.sub, nullptr);
        map.appendChild (target, nullptr);

        tree.appendChild (map, nullptr);
    }

    return tree;
}

void MidiMappingEngine::fromValueTree (const juce::ValueTree& tree)
{
    // The new table is built aside and copied in under the lock, so the audio thread meets either
    // the old table or the new one. A tree that is invalid or of another type leaves this copy
    // empty, which clears the mappings but keeps the channel filter and the follow setting.
    std::array<MidiMapping, maxMappings> loaded;
    loaded.fill (clearedMapping());

    if (tree.isValid() && tree.hasType ("MidiMappings"))
    {
        channelFilter.store (juce::jlimit (0, 16, (int) tree.getProperty ("channelFilter", 0)));
        rackFollowsSelection.store ((bool) tree.getProperty ("rackFollowsSelection", false));

        int filled = 0;
        // `filled` counts accepted mappings, not children: skipped entries use up no slot, and
        // entries beyond the table's size are left unread.
        for (int i = 0; i < tree.getNumChildren() && filled < maxMappings; ++i)
        {
            const auto map = tree.getChild (i);
            if (! map.hasType ("Map"))
                continue;

            const auto target = map.getChildWithName ("Target");
            if (! target.isValid())
                continue;

            // The target's numbers are taken as they are and checked on use: resolveStem refuses a
            // position past the end of the list, and applyContinuous refuses a control id out of
            // range.
            MidiTarget t;
            t.kind = (int) target.getProperty ("kind", 0);
            t.stem = (int) target.getProperty ("stem", -1);
            t.sub = (int) target.getProperty ("sub", 0);
            if (t.kind == MidiTargetKind::None)
                continue;

            auto& m = loaded[(size_t) filled++];
            m.enabled = true;
            // Source fields are clamped to what dispatchEvent compares with: a stored channel of
            // 20 becomes 16 and a number of 200 becomes 127. An absent channel becomes 0, which
            // accepts every channel.
            m.srcKind = juce::jlimit (0, 3, (int) map.getProperty ("srcKind", 0));
            m.channel = juce::jlimit (0, 16, (int) map.getProperty ("channel", 0));
            m.number = juce::jlimit (0, 127, (int) map.getProperty ("number", 0));
            m.inverted = (bool) map.getProperty ("inverted", false);
            m.target = t;
        }
    }

    {
        const ScopedLock sl (*this);
        mappings = loaded;
    }
    ++mappingChangeCounter;
}

//==============================================================================
void MidiMappingEngine::learnFrom (int srcKind, int number) noexcept
{
    // Runs inside dispatchEvent with the lock already held, so it takes none itself. Relearning an
    // existing target reuses its slot, which keeps the inverted setting and avoids a second source
    // for the same target. The comparison is exact: a mapping for stem 2 and one that follows the
    // selection stay separate.
    MidiMapping* slot = nullptr;
    for (auto& m : mappings)
    {
        if (m.enabled && m.target == learnTarget)
        {
            slot = &m;
            break;
        }
    }

    if (slot != nullptr)
    {
        slot->srcKind = srcKind;
        slot->number = number;
        // The channel comes from the filter, not from the message. With the filter at 0, the
        // mapping learned answers to every channel.
        slot->channel = channelFilter.load();
        // The history belongs to the previous control; kept, it could make a new button be treated
        // as a fader.
        slot->lastValue = -1;
        slot->sawMidValues = false;
    }
    else
    {
        for (auto& m : mappings)
        {
            if (! m.enabled)
            {
                m = clearedMapping();
                m.enabled = true;
                m.srcKind = srcKind;
                m.number = number;
                m.channel = channelFilter.load();
                m.target = learnTarget;
                break;
            }
        }
        // A full table learns nothing; the engine disarms all the same.
    }

    // One event ends the learn, so the stream of values from a turning knob binds once and a
    // second control touched by accident does not replace it.
    learnArmed.store (false);
    ++mappingChangeCounter;
}

// Sizes the queue ahead of time so that carry need not allocate. Neither this nor carry takes the
// lock, so it must not run at the same time as processMidi. An unchanged capacity keeps waiting
// events; a new one discards them.
void MidiMappingEngine::prepareCarriedMidi (int capacity)
{
    const auto size = (std::size_t) std::max (capacity, 0);
    if (size == carried.size())
        return;
    carried.assign (size, CarriedEvent {});
    carriedStart = carriedCount = 0;
}

void MidiMappingEngine::carry (const juce::MidiBuffer& midi, std::uint32_t now) noexcept
{
    // Numbers the blocks that had to wait, so that a block losing several events is counted as
    // lost once.
    ++carriedBlockNumber;
    bool dropped = false;

    for (const auto event : midi)
    {
        // Only channel messages of up to three bytes can reach a mapping.
        if (event.data == nullptr || event.numBytes < 2 || event.numBytes > 3)
            continue;

        // With no queue storage the events are discarded, and the whole block is counted as lost
        // below.
        if (carried.empty())
        {
            dropped = true;
            continue;
        }

        if (carriedCount == carried.size())
        {
            // Full: the oldest event goes, and the block it came from counts as lost (once).
            if (carried[carriedStart].block != lastLostBlockNumber)
            {
                // With room for 4 and 3 events waiting from block 7, a block of 3 pushes out two
                // events of block 7, but the lost count rises by one.
                lastLostBlockNumber = carried[carriedStart].block;
                lostMidiBlocks.fetch_add (1, std::memory_order_relaxed);
            }
            carriedStart = (carriedStart + 1) % carried.size();
            --carriedCount;
        }

        // The write place wraps around: with capacity 4, start 3 and count 2, the event goes into
        // entry 1.
        auto& e = carried[(carriedStart + carriedCount) % carried.size()];
        e.size = (std::uint8_t) event.numBytes;
        std::copy (event.data, event.data + event.numBytes, e.bytes);
        // The arrival time stays with the event, so that waiting for the lock neither lengthens
        // nor shortens how long a button seems to be held.
        e.ms = now;
        e.block = carriedBlockNumber;
        ++carriedCount;
    }

    if (dropped)
        lostMidiBlocks.fetch_add (1, std::memory_order_relaxed);
    else
        carriedMidiBlocks.fetch_add (1, std::memory_order_relaxed);
}

void MidiMappingEngine::processMidi (const juce::MidiBuffer& midi, const StemListSnapshot* stems, int selectedStem,
                                     std::atomic<float>* masterVolume, std::atomic<float>* masterTuningHz,
                                     std::atomic<bool>* hostSyncEnabled, std::atomic<bool>* previewPlay,
                                     std::atomic<bool>* rawAudioBypass) noexcept
{
    // An empty block still goes on when events are waiting, otherwise they would stay queued until
    // new MIDI came in.
    if (midi.isEmpty() && carriedCount == 0)
        return;

    // Read once before trying the lock, so that the events of a block share one time whether they
    // are applied now or queued.
    const std::uint32_t now = millisecondClock();

    // A busy lock keeps the block's MIDI for the next block that gets it: a fader's last value, a button's
    // release or a learn would otherwise be lost.
    if (! tryEnterLock())
    {
        if (! midi.isEmpty())
            carry (midi, now);
        return;
    }

    const Outputs out { stems, selectedStem, masterVolume, masterTuningHz, hostSyncEnabled, previewPlay, rawAudioBypass };
    bool appliedAny = false;

    // What waited comes first, in its order and with the time it arrived.
    for (; carriedCount > 0; --carriedCount)
    {
        // A reference into the queue is enough here, because dispatching an event does not add to
        // or resize the queue.
        const auto& e = carried[carriedStart];
        appliedAny |= dispatchEvent (e.bytes, e.size, e.ms, out);
        carriedStart = (carriedStart + 1) % carried.size();
    }
    carriedStart = 0;

    for (const auto event : midi)
        if (event.data != nullptr)
            appliedAny |= dispatchEvent (event.data, event.numBytes, now, out);

    // One step for the whole block, however many events changed something.
    if (appliedAny)
        ++mappingChangeCounter;

    // No path between taking the lock and this line returns early. An early return added there
    // would have to release the lock too, or later edits would wait for ever.
    exitLock();
}

bool MidiMappingEngine::dispatchEvent (const std::uint8_t* data, int numBytes, std::uint32_t now,
                                       const Outputs& out) noexcept
{
    // Raw bytes: building a juce::MidiMessage could allocate for long messages.
    if (numBytes < 2)
        return false;

    // Below 0x80 is a data byte rather than a status, and from 0xf0 up are system messages, which
    // have no channel.
    const int status = data[0];
    if (status < 0x80 || status >= 0xf0)
        return false;

    // The bytes b2 07 40 give type 0xb0, channel 3, d1 = 7 and d2 = 64. Channels count from 1 so
    // that 0 can mean every channel in the filter and the slots.
    const int type = status & 0xf0;
    const int channel = (status & 0x0f) + 1;
    const int d1 = data[1] & 0x7f;
    const int d2 = numBytes > 2 ? (data[2] & 0x7f) : 0;

    const bool isController = type == 0xb0 && numBytes > 2;
    const bool isNoteOn = type == 0x90 && numBytes > 2 && d2 > 0;
    // A note-on with velocity 0 is a release by MIDI convention. Releases pass the type test, but
    // no mapping acts on them and they do not count as activity.
    const bool isNoteOff = (type == 0x80 || (type == 0x90 && d2 == 0)) && numBytes > 2;
    const bool isWheel = type == 0xe0 && numBytes > 2;

    if (! (isController || isNoteOn || isNoteOff || isWheel))
        return false;
    const int filter = channelFilter.load();
    if (filter >= 1 && filter <= 16 && channel != filter)
        return false;
    if (isController && d1 >= 120)
        return false; // channel mode messages (all notes off and the like)

    if (isController || isNoteOn || isWheel)
        ++midiActivityCounter;

    // Learning comes before the loop over the slots, so the event that teaches a mapping also
    // drives it straight away.
    if (learnMode.load() && learnArmed.load() && learnTarget.kind != MidiTargetKind::None)
    {
        if (isController)
            learnFrom (MidiSourceKind::ControlChange, d1);
        else if (isNoteOn)
        {
            // A note learned for the target key binds the whole keyboard instead of one note, so
            // its number is unused and stored as 0.
            if (learnTarget.kind == MidiTargetKind::TargetKey)
                learnFrom (MidiSourceKind::NoteToKey, 0);
            else
                learnFrom (MidiSourceKind::Note, d1);
        }
        else if (isWheel)
            learnFrom (MidiSourceKind::PitchBend, 0);
    }

    bool appliedAny = false;
    // The loop does not stop at the first match: one control can drive several targets.
    for (auto& slot : mappings)
    {
        if (! slot.enabled || (slot.channel != 0 && slot.channel != channel))
            continue;

        switch (slot.srcKind)
        {
            case MidiSourceKind::ControlChange:
                if (isController && d1 == slot.number)
                    appliedAny |= applyController (slot, d2, now, out);
                break;

            case MidiSourceKind::PitchBend:
                if (isWheel)
                {
                    // The first data byte holds the low 7 bits and the second the high 7. At rest,
                    // 0 and 64 make 8192, or 0.50003; 127 and 127 make 16383, exactly 1.
                    const int wheel = juce::jlimit (0, 16383, d1 | (d2 << 7));
                    float v = (float) wheel / 16383.0f;
                    if (slot.inverted)
                        v = 1.0f - v;
                    // The wheel goes to applyContinuous alone, so a wheel mapping on a button-like
                    // target does nothing.
                    appliedAny |= applyContinuous (slot.target, v, out);
                }
                break;

            case MidiSourceKind::NoteToKey:
                if (isNoteOn)
                {
                    if (auto* stem = resolveStem (slot.target, out.stems, out.selectedStem))
                    {
                        // The octave is dropped: note 62 gives 2, which is D with C = 0.
                        stem->targetKey.store (d1 % 12);
                        appliedAny = true;
                    }
                }
                break;

            case MidiSourceKind::Note:
                if (isNoteOn && d1 == slot.number)
                {
                    if (isNoteContinuousKind (slot.target.kind))
                    {
                        // Velocity serves as the value. A note-on has a velocity of at least 1, so
                        // without inversion the lowest value is 1/127, not 0.
                        float v = (float) d2 / 127.0f;
                        if (slot.inverted)
                            v = 1.0f - v;
                        appliedAny |= applyContinuous (slot.target, v, out);
                    }
                    else
                    {
                        // A note is one complete press: it toggles or steps at once, and its
                        // release is not needed.
                        appliedAny |= applyButton (slot.target, true, true, out);
                    }
                }
                break;

            default:
                break;
        }
    }
    return appliedAny;
}

bool MidiMappingEngine::applyController (MidiMapping& slot, int value, std::uint32_t now, const Outputs& out) noexcept
{
    const int h = juce::jlimit (0, 127, value);
    // A value strictly between 0 and 127 shows that the control is a knob or fader. The finding
    // lasts until the slot is relearned or replaced, so a fader resting at 0 or 127 is not taken
    // for a button again.
    if (h >= 1 && h <= 126)
        slot.sawMidValues = true;

    const auto scaled = [&slot] (int raw)
    {
        const float v = (float) raw / 127.0f;
        return slot.inverted ? 1.0f - v : v;
    };

    const float v = scaled (h);
    bool applied = false;

    if (isControllerContinuousKind (slot.target.kind))
    {
        applied = applyContinuous (slot.target, v, out);
    }
    else if (slot.sawMidValues)
    {
        // Level mode: a knob or fader acts when it crosses the middle.
        const bool pressed = v >= 0.5f;
        // lastValue is below 0 until a value has been seen, and then the first one acts whichever
        // side it is on. Later only crossings act: 60 to 70 goes from 0.47 to 0.55 and presses,
        // while 70 to 90 does nothing.
        const bool wasPressed = slot.lastValue >= 0 && scaled (slot.lastValue) >= 0.5f;
        if (slot.lastValue < 0 || pressed != wasPressed)
            applied = applyButton (slot.target, pressed, false, out);
    }
    else
    {
        // Edge mode: a button acts on its press, and again on a release after a long hold.
        if (h >= 64 && slot.lastValue < 64)
        {
            // The release test subtracts unsigned, so a clock wrap during the hold does no harm:
            // pressed at 4294967290 and released at 10 is 16 ms.
            slot.lastPressMs = now;
            applied = applyButton (slot.target, true, true, out);
        }
        else if (h < 64 && slot.lastValue >= 64 && (std::uint32_t) (now - slot.lastPressMs) > holdTimeMs)
        {
            // Momentary again, so a long hold undoes a toggle when let go, while a short tap
            // leaves it switched. Only the raw values 0 and 127 reach this mode, and inversion
            // plays no part in it.
            applied = applyButton (slot.target, false, true, out);
        }
    }

    // Stored raw and only now, because the comparisons above need the previous value.
    slot.lastValue = h;
    return applied;
}

bool MidiMappingEngine::applyContinuous (const MidiTarget& target, float value, const Outputs& out) noexcept
{
    const float v = juce::jlimit (0.0f, 1.0f, value);

    switch (target.kind)
    {
        case MidiTargetKind::MasterVolume:
            if (out.masterVolume == nullptr)
                return false;
            // The top of the travel is 1.2, so a volume of 1 lies at about 0.83, near controller
            // value 106.
            out.masterVolume->store (v * 1.2f);
            return true;

        case MidiTargetKind::MasterTempo:
            // Only the normalized position is posted; a later request replaces one that has not
            // been picked up yet.
            tempoRequest.store (v);
            return true;

        // Targets that need a stem leave the first switch here, so the master targets above work
        // even when there is no stem to resolve.
        case MidiTargetKind::LoopMode:
        case MidiTargetKind::RegionStart:
        case MidiTargetKind::RegionEnd:
        case MidiTargetKind::PlayheadPosition:
        case MidiTargetKind::StemControl:
        case MidiTargetKind::TargetKey:
            break;

        default:
            return false;
    }

    auto* stem = resolveStem (target, out.stems, out.selectedStem);
    if (stem == nullptr)
        return false;

    switch (target.kind)
    {
        case MidiTargetKind::LoopMode:
            // Rounding makes the two end modes half as wide as the others: controller values 0 to
            // 15 give 0, 16 gives 1 and 64 gives 2.
            stem->loopMode.store (juce::jlimit (0, 4, (int) std::lround (v * 4.0f)));
            return true;

        case MidiTargetKind::RegionStart:
            // The start stays 0.02 before the end: with the end at 0.5, a value of 0.9 stores
            // 0.48. The inner maximum keeps that limit from falling below 0 when the end is very
            // near the beginning.
            stem->regionStart.store (std::min (v, std::max (stem->regionEnd.load() - 0.02f, 0.0f)));
            return true;

        case MidiTargetKind::RegionEnd:
            // Mirrors the start: with the start at 0.5, a value of 0.1 stores 0.52, and the limit
            // itself is held to 1.
            stem->regionEnd.store (std::max (v, std::min (stem->regionStart.load() + 0.02f, 1.0f)));
            return true;

        case MidiTargetKind::PlayheadPosition:
        {
            // The value runs across the region, not the whole stem: from 0.2 to 0.6, a value of
            // 0.5 seeks to 0.4. A region shorter than 0.015 is treated as that long.
            const float start = stem->regionStart.load();
            const float end = std::max (stem->regionEnd.load(), start + 0.015f);
            stem->requestSeek (start + v * (end - start));
            return true;
        }

        case MidiTargetKind::StemControl:
            if (target.sub < 0 || target.sub >= numStemControls)
                return false;
            applyNormalizedControlValue (*stem, target.sub, v);
            return true;

        case MidiTargetKind::TargetKey:
            // Thirteen steps shifted down by one: 0 gives -1, 0.5 gives 5 (F) and 1 gives 11 (B).
            stem->targetKey.store (juce::jlimit (0, 12, (int) std::lround (v * 12.0f)) - 1);
            return true;

        default:
            return false;
    }
}

bool MidiMappingEngine::applyButton (const MidiTarget& target, bool pressed, bool momentary,
                                     const Outputs& out) noexcept
{
    // One-shot actions have no off state. They run on a momentary event or when a level control
    // rises past the middle, and a level control falling back does nothing.
    const bool fires = momentary || pressed;

    const auto raise = [this, fires] (std::int32_t flag)
    {
        if (! fires)
            return false;
        // OR keeps different actions raised before the message thread takes the word; the same
        // action raised twice in that time is carried out once.
        actionFlags.fetch_or (flag);
        return true;
    };

    const auto toggleMaster = [pressed, momentary] (std::atomic<bool>* field)
    {
        if (field == nullptr)
            return false;
        toggle (*field, pressed, momentary);
        return true;
    };

    switch (target.kind)
    {
        case MidiTargetKind::TransportToggle:  return raise (MidiActionFlags::TransportToggle);
        case MidiTargetKind::TransportPlay:    return raise (MidiActionFlags::TransportPlay);
        case MidiTargetKind::TransportPause:   return raise (MidiActionFlags::TransportPause);
        case MidiTargetKind::TransportStop:    return raise (MidiActionFlags::TransportStop);
        case MidiTargetKind::WavRecord:        return raise (MidiActionFlags::WavRecord);
        case MidiTargetKind::RandomizeTrigger: return raise (MidiActionFlags::RandomizeAll);
        case MidiTargetKind::TapTempo:         return raise (MidiActionFlags::TapTempo);

        case MidiTargetKind::HostSync:       return toggleMaster (out.hostSyncEnabled);
        case MidiTargetKind::PreviewPlay:    return toggleMaster (out.previewPlay);
        case MidiTargetKind::RawAudioBypass: return toggleMaster (out.rawAudioBypass);

        case MidiTargetKind::TuningReference:
        {
            auto* const tuning = out.masterTuningHz;
            if (tuning == nullptr)
                return false;
            // The flip allows 1 Hz of tolerance around 432: 432.5 goes to 440, while 444 goes to
            // 432. A level control picks its side directly.
            if (momentary)
                tuning->store (std::abs (tuning->load() - 432.0f) <= 1.0f ? 440.0f : 432.0f);
            else
                tuning->store (pressed ? 432.0f : 440.0f);
            return true;
        }

        default:
            break;
    }

    // Looked up only now, so that transport, master and tuning buttons work with an empty stem
    // list.
    auto* stem = resolveStem (target, out.stems, out.selectedStem);
    if (stem == nullptr)
        return false;

    switch (target.kind)
    {
        case MidiTargetKind::StemSelect:
            // Selecting needs a position of its own; a target that follows the selection would
            // only select what is selected already.
            if (! fires || target.stem < 0)
                return false;
            pendingSelect.store (target.stem);
            return true;

        case MidiTargetKind::RandomizeModule:
            if (! fires)
                return false;
            // The pending fields are written before the flag that tells the message thread to read them.
            pendingRandomizeStem.store (target.stem);
            pendingRandomizeModule.store (target.sub);
            actionFlags.fetch_or (MidiActionFlags::RandomizeModule);
            return true;

        // These switches use both directions of a level control: a fader above the middle turns
        // the flag on, and below it turns the flag off.
        case MidiTargetKind::StemMute:       toggle (stem->muted, pressed, momentary); return true;
        case MidiTargetKind::StemSolo:       toggle (stem->soloed, pressed, momentary); return true;
        case MidiTargetKind::NoiseBypassFx:  toggle (stem->noiseBypassFx, pressed, momentary); return true;
        case MidiTargetKind::GrainTempoSync: toggle (stem->grainTempoSync, pressed, momentary); return true;

        case MidiTargetKind::ModulePower:
        {
            // Clamped so that a stored module number outside the rack still addresses an existing
            // module.
            const int module = juce::jlimit (0, numRackModuleTypes - 1, target.sub);
            stem->setModuleEnabled (module, momentary ? ! stem->isModuleEnabled (module) : pressed);
            return true;
        }

        default:
            break;
    }

    // What follows steps or picks a value, so a level control moving back below the middle must
    // not trigger it a second time.
    if (! fires)
        return false;

    switch (target.kind)
    {
        case MidiTargetKind::LoopMode:
            // Steps through the five modes, 4 going back to 0. The added 5 keeps the result in
            // range for a negative stored value: -3 gives 3.
            stem->loopMode.store (((stem->loopMode.load() + 1) % 5 + 5) % 5);
            return true;

        case MidiTargetKind::TargetKey:
        {
            const int key = stem->targetKey.load();
            // Cycles from -1 through 0 to 11 and back to -1. A stored key outside that range also
            // restarts at -1.
            stem->targetKey.store (key >= 11 || key < -1 ? -1 : key + 1);
            return true;
        }

        case MidiTargetKind::OctaveDown:
            // The octave stops at -2 and 2 rather than wrapping, so repeated presses at the end
            // have no effect.
            stem->octave.store (std::max (stem->octave.load() - 1, -2));
            return true;

        case MidiTargetKind::OctaveUp:
            stem->octave.store (std::min (stem->octave.load() + 1, 2));
            return true;

        case MidiTargetKind::FilterMode:
            // The mapping's sub is the mode itself: each button picks one mode, and pressing it
            // again changes nothing.
            stem->filterMode.store (juce::jlimit (0, 2, target.sub));
            return true;

        case MidiTargetKind::AdsrTarget:
            stem->adsrTarget.store (juce::jlimit (0, 1, target.sub));
            return true;

        case MidiTargetKind::NoiseType:
            stem->noiseType.store (juce::jlimit (0, 3, target.sub));
            return true;

        default:
            return false;
    }
}
} // namespace ostrel
