#pragma once

// Shared by the stem list tests: row geometry, and the non-native file chooser
// (without zenity or kdialog, JUCE shows its own dialog box, which the tests drive like a user).
#include "EditorTestSupport.h"

#include "editor/panels/StemListPanel.h"
#include "engine/StemSlot.h"

#include <gtest/gtest.h>

namespace ostrel::test
{
// Centre line of row i in the rows container, expanded mode.
inline float rowCentre (int row)
{
    return (float) (row * StemListPanel::expandedRowHeight) + 23.5f;
}

// The stems' objects in list order, to follow them through moves.
inline std::vector<StemSlot*> stemOrder (OstrelAudioProcessor& p)
{
    std::vector<StemSlot*> order;
    for (int i = 0; i < p.getNumStems(); ++i)
        order.push_back (p.getStem (i).get());
    return order;
}

inline int brightness (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

// Counts calls of a panel callback.
struct CallCounter
{
    int count = 0;
    std::function<void()> callback()
    {
        return [this] { ++count; };
    }
};

// The JUCE file chooser dialog that is showing, or null.
juce::FileChooserDialogBox* showingFileChooserDialog();
// Picks the file in the showing chooser dialog and presses its Open button through the dialog's peer; false when
// no dialog shows or the button could not be pressed.
bool chooseFileInDialog (const juce::File& file);
// The folder the showing chooser dialog browses; an empty file without one.
juce::File chooserDialogFolder();
} // namespace ostrel::test
