// The stem list panel: layout in both modes, the header's buttons, hover, and files dropped on it.
#include "StemListTestSupport.h"

#include "editor/theme/Palette.h"

namespace ostrel::test
{
namespace
{
// A file drag as the window system reports it, at a point local to the component.
juce::ComponentPeer::DragInfo dragInfo (juce::Component& over, juce::Point<int> local, const juce::StringArray& files)
{
    auto* peer = over.getPeer();
    juce::ComponentPeer::DragInfo info;
    info.files = files;
    info.position = peer->getComponent().getLocalPoint (&over, local);
    return info;
}

// Bright pixels (text) in a rectangle of an image.
int textPixels (const juce::Image& image, juce::Rectangle<int> area, int threshold = 240)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (brightness (image.getPixelAt (x, y)) > threshold)
                ++count;
    return count;
}
} // namespace

TEST (StemListPanel, LaysOutItsViewportAndRowsInBothModes)
{
    struct Case
    {
        int w, h, stems;
        bool compact;
        juce::Rectangle<int> viewport;
        int rowsWidth, rowsHeight;
    };
    // Rows: at least the viewport's width (160, or 28 compact) and height, and every row plus 6.
    const Case cases[] = {
        { 294, 570, 3, false, { 13, 47, 268, 510 }, 268, 510 },
        { 294, 570, 14, false, { 13, 47, 268, 510 }, 268 - 8, 14 * 46 + 6 }, // a scroll bar takes 8 px
        { 100, 300, 2, false, { 13, 47, 74, 240 }, 160, 240 },
        { 50, 570, 3, true, { 9, 47, 32, 480 }, 32, 480 },
        { 50, 570, 14, true, { 9, 47, 32, 480 }, 32, 14 * 40 + 6 },           // no scroll bar in compact mode
        { 20, 100, 2, true, { 9, 47, 2, 10 }, 28, 86 },
        { 294, 30, 1, false, { 13, 17, 268, 0 }, 268, 46 + 6 },               // lower than the header
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + ", " + juce::String (c.stems) + " stems"
                      + (c.compact ? ", compact" : ""));
        EditorSession session (c.stems);
        session.holdTimer();
        auto& list = session.stemList();
        if (list.compact != c.compact)
            list.toggleCompactMode();
        list.setBounds (list.getX(), list.getY(), c.w, c.h);
        list.refreshRows();
        EXPECT_EQ (list.viewport.getBounds(), c.viewport);
        EXPECT_EQ (list.rows.getWidth(), c.rowsWidth);
        EXPECT_EQ (list.rows.getHeight(), c.rowsHeight);
        EXPECT_EQ (list.viewport.isVerticalScrollBarShown(), ! c.compact);
        EXPECT_FALSE (list.viewport.isHorizontalScrollBarShown());
    }
}

TEST (StemListPanel, TheToggleSwitchesCompactModeAndTheEditorLaysOutAgain)
{
    EditorSession session (3);
    session.holdTimer();
    auto& list = session.stemList();
    ASSERT_EQ (list.getWidth(), 294);
    CallCounter layout;
    const auto editorLayout = list.onLayoutChanged;
    list.onLayoutChanged = [&]
    {
        ++layout.count;
        editorLayout();
    };

    // The toggle answers 3 px outside its face: (W - 38, 12, 23, 21) widened.
    click (list, { 294.0f - 38.0f - 2.5f, 12.0f - 2.5f });
    EXPECT_TRUE (list.compact);
    EXPECT_EQ (layout.count, 1);
    EXPECT_EQ (list.getWidth(), 50);
    EXPECT_EQ (list.rows.getWidth(), 32);

    // Compact: ((W - 28) / 2, 11.5, 28, 21).
    click (list, { 11.0f + 27.0f, 11.5f + 20.5f });
    EXPECT_FALSE (list.compact);
    EXPECT_EQ (layout.count, 2);
    EXPECT_EQ (list.getWidth(), 294);

    // 4 px above does nothing.
    click (list, { 294.0f - 30.0f, 12.0f - 4.5f });
    EXPECT_FALSE (list.compact);
}

TEST (StemListPanel, AddAsksTheEditorForFilesInBothModes)
{
    EditorSession session (2);
    session.holdTimer();
    auto& list = session.stemList();
    CallCounter add;
    list.onAddAudioRequested = add.callback();

    // "+ ADD" at (W - 100, 12, 56, 21), answering 2 px around it.
    click (list, { 294.0f - 100.0f - 1.5f, 22.0f });
    EXPECT_EQ (add.count, 1);
    click (list, { 294.0f - 44.0f + 1.5f, 33.0f + 1.5f });
    EXPECT_EQ (add.count, 2);
    click (list, { 294.0f - 100.0f - 3.0f, 22.0f });
    EXPECT_EQ (add.count, 2);

    // Compact: "+" at the bottom, ((W - 28) / 2, H - 34, 28, 21).
    list.toggleCompactMode();
    ASSERT_EQ (list.getWidth(), 50);
    const float h = (float) list.getHeight();
    click (list, { 25.0f, h - 34.0f + 10.0f });
    EXPECT_EQ (add.count, 3);
    click (list, { 25.0f, h - 34.0f - 3.0f });
    EXPECT_EQ (add.count, 3);
}

TEST (StemListPanel, SoloClearUnsolosEveryStemInExpandedModeOnly)
{
    EditorSession session (3);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    const juce::Point<float> soloX { 294.0f - 160.0f + 27.0f, 22.0f };

    // Nothing soloed: no button there, and the title reads "STEM CHANNELS" across it.
    EXPECT_FALSE (list.hasSoloedStem());
    auto image = snapshot (list);
    EXPECT_GT (textPixels (image, { 90, 13, 40, 22 }, 200), 0);

    p.getStem (0)->soloed = true;
    p.getStem (2)->soloed = true;
    EXPECT_TRUE (list.hasSoloedStem());
    image = snapshot (list);
    // "STEMS" is 68 px wide: nothing of the title right of x = 85, and the button is lit with the accent.
    EXPECT_EQ (textPixels (image, { 90, 13, 40, 22 }, 200), 0);
    const auto face = image.getPixelAt (294 - 160 + 4, 22);
    EXPECT_GT (face.getBlue(), face.getRed() + 8) << face.toDisplayString (true);

    // Compact mode neither draws nor answers it.
    list.toggleCompactMode();
    click (list, { 5.0f, 22.0f });
    list.toggleCompactMode();
    EXPECT_TRUE (p.getStem (0)->soloed.load());
    EXPECT_TRUE (p.getStem (2)->soloed.load());

    click (list, soloX);
    EXPECT_FALSE (p.getStem (0)->soloed.load());
    EXPECT_FALSE (p.getStem (1)->soloed.load());
    EXPECT_FALSE (p.getStem (2)->soloed.load());
    EXPECT_FALSE (list.hasSoloedStem());
}

TEST (StemListPanel, HoverLightsAddAndTheToggleAndClearsOnExit)
{
    EditorSession session (1);
    session.holdTimer();
    auto& list = session.stemList();
    const juce::Rectangle<int> addText (294 - 100 + 8, 16, 40, 13);
    const int addNormal = textPixels (snapshot (list), addText, 660);

    mouseMove (list, { 294.0f - 100.0f + 28.0f, 22.0f });
    EXPECT_TRUE (list.addHovered);
    EXPECT_FALSE (list.toggleHovered);
    // Hovered, "+ ADD" turns from the secondary to the primary text colour.
    EXPECT_GT (textPixels (snapshot (list), addText, 660), addNormal);

    // The add button's hover is its exact face; the toggle's reaches 2 px around it.
    mouseMove (list, { 294.0f - 100.0f - 1.0f, 22.0f });
    EXPECT_FALSE (list.addHovered);
    mouseMove (list, { 294.0f - 38.0f - 1.5f, 22.0f });
    EXPECT_TRUE (list.toggleHovered);
    mouseMove (list, { 294.0f - 38.0f - 2.5f, 22.0f });
    EXPECT_FALSE (list.toggleHovered);

    mouseMove (list, { 294.0f - 30.0f, 22.0f });
    ASSERT_TRUE (list.toggleHovered);
    mouseMove (session.editor, { 700.0f, 500.0f });
    EXPECT_FALSE (list.toggleHovered);
    EXPECT_FALSE (list.addHovered);
}

TEST (StemListPanel, OffersADropWithOneAudioFileAndPassesEveryPathInOrder)
{
    EditorSession session (1);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    auto& peer = session.peer();
    CallCounter selection;
    list.onSelectionChanged = selection.callback();

    const auto first = session.writeStem ("first.wav");
    const auto second = session.writeStem ("second.WAV");
    const auto notes = first.getSiblingFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));

    // Plain text alone is not offered; over the rows (a child of the panel) the panel takes the drag.
    const auto overRows = list.getLocalPoint (&list.rows, juce::Point<int> (100, 100));
    EXPECT_FALSE (peer.handleDragMove (dragInfo (list, overRows, { notes.getFullPathName() })));
    EXPECT_FALSE (list.fileDragActive);
    peer.handleDragExit (dragInfo (list, overRows, { notes.getFullPathName() }));

    const juce::StringArray files { notes.getFullPathName(), first.getFullPathName(), second.getFullPathName() };
    EXPECT_TRUE (peer.handleDragMove (dragInfo (list, overRows, files)));
    EXPECT_TRUE (list.fileDragActive);
    // The well's outline turns to the accent while the drag is over it.
    const auto outline = snapshot (list).getPixelAt (11, 200);
    EXPECT_GT (outline.getBlue(), outline.getRed() + 30) << outline.toDisplayString (true);

    EXPECT_TRUE (peer.handleDragDrop (dragInfo (list, overRows, files)));
    pump(); // the window system's drop arrives as a message
    EXPECT_FALSE (list.fileDragActive);
    ASSERT_EQ (p.getNumStems(), 3);
    EXPECT_EQ (p.getStem (1)->sourceFile, first);
    EXPECT_EQ (p.getStem (2)->sourceFile, second);
    EXPECT_EQ (p.selectedStemIndex.load(), 2);
    EXPECT_EQ (selection.count, 1);
    EXPECT_EQ (list.rows.getHeight(), std::max (list.viewport.getHeight(), 3 * 46 + 6));

    // A drag that leaves clears the highlight.
    EXPECT_TRUE (peer.handleDragMove (dragInfo (list, overRows, { first.getFullPathName() })));
    EXPECT_TRUE (list.fileDragActive);
    peer.handleDragExit (dragInfo (list, overRows, { first.getFullPathName() }));
    EXPECT_FALSE (list.fileDragActive);
    const auto plain = snapshot (list).getPixelAt (11, 200);
    EXPECT_LT (std::abs (plain.getBlue() - plain.getRed()), 16) << plain.toDisplayString (true);
}
} // namespace ostrel::test
