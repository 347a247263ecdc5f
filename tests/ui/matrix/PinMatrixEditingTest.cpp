/*
 * Drives PinMatrix with simulated mouse, wheel and key input against a BoardModel. It checks that
 * each edit is one begin/end gesture that writes only finite, in-range values. The Editing fixture
 * sizes the board 600 × 400; its TearDown checks that no gesture is left open and nothing out of
 * range was written, then dismisses menus and runs the message loop. MenuHost makes popup menus
 * open inside a plain component, so tests can find the open menu and send it keys; those tests
 * skip without a display. Menu contents are compared as MenuItem lists with separators and headers
 * left out.
 */
#include "ui/matrix/PinMatrix.h"

#include "helpers/DesktopWindows.h"
#include "helpers/MessageLoop.h"
#include "helpers/RepaintSpy.h"
#include "helpers/UiTesting.h"
#include "ui/matrix/BoardModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using ui::PinMatrix;
using Cell = PinMatrix::Cell;
using testing_helpers::BoardModel;
using testing_helpers::Mouse;
using testing_helpers::RepaintSpy;

namespace
{
// Expected text pieces: the sign the board puts before negative values, and the separator between
// a source's name and a destination's title.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
const juce::String arrow = juce::String::fromUTF8 ("  \xe2\x86\x92  ");
// Help lines that end tooltips: pinHelp for a hole holding a pin, holeHelp for an empty one.
const juce::String pinHelp = "\nDrag to set the depth, double-click to remove, right-click for more";
const juce::String holeHelp = "\nClick to insert a pin, then drag to set its depth";

// Centres of the cells of the 600 x 400 test board (44 x 40 cells).
juce::Point<float> centreOf (int row, int column)
{
    // Columns 1 and 2 are 52 apart instead of 44, leaving a gap between groups g1 and g2; x 205
    // falls in it.
    constexpr float x[] { 138, 182, 234, 278 };
    constexpr float y[] { 100, 140, 180 };
    return { x[column], y[row] };
}

juce::ModifierKeys rightButton()
{
    return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
}

struct Editing : ::testing::Test
{
    BoardModel model;
    PinMatrix board;
    Mouse mouse { board };

    void SetUp() override
    {
        board.setSize (600, 400);
        board.setModel (&model);
    }

    void TearDown() override
    {
        // Every test must close each gesture it opens and must write nothing outside a cell's
        // range.
        EXPECT_EQ (model.openGestures, 0);
        EXPECT_FALSE (model.wroteOutsideRange);
        juce::PopupMenu::dismissAllActiveMenus();
        // Lets dismissed menus and queued callbacks run while the board and model still exist.
        testing_helpers::runMessageLoopFor (20);
    }
};

struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, ticked;
    // Compared with ==, so a mismatch prints through the operator<< below.
    bool operator== (const MenuItem&) const = default;
};

std::ostream& operator<< (std::ostream& os, const MenuItem& item)
{
    return os << item.id << " \"" << item.text << "\" " << (item.enabled ? "enabled" : "disabled")
              << (item.ticked ? " ticked" : "");
}

std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu, juce::String* header = nullptr)
{
    std::vector<MenuItem> items;
    // Walks the menu's items; a section header's text is kept only when header is given.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader && header != nullptr)
            *header = item.text;
        else if (! item.isSeparator && ! item.isSectionHeader)
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

// Makes popup menus open inside a plain component instead of a window of their
// own, so they can be opened, driven with keys and dismissed without a desktop.
struct MenuHost : juce::LookAndFeel_V4
{
    MenuHost()
    {
        host.setSize (1000, 800);
        // Menus ask the default look-and-feel where to open, so this object must be the default
        // while menus are shown; the destructor clears it again.
        juce::LookAndFeel::setDefaultLookAndFeel (this);
    }
    ~MenuHost() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        testing_helpers::runMessageLoopFor (20);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override { return &host; }

    // The open menu is the host's first child; null when no menu is open.
    juce::Component* openMenu() const { return host.getNumChildComponents() > 0 ? host.getChildComponent (0) : nullptr; }
    void press (int key) const
    {
        if (auto* menu = openMenu())
            menu->keyPressed (juce::KeyPress (key));
    }

    juce::Component host;
};

std::vector<MenuItem> depthItems (float ticked)
{
    std::vector<MenuItem> items;
    // Ids 10 to 17 stand for +1 down to -1 in quarters, skipping 0. An item is ticked when its
    // depth equals the argument, so 99 ticks none.
    const float depths[] { 1, 0.75f, 0.5f, 0.25f, -0.25f, -0.5f, -0.75f, -1 };
    for (int i = 0; i < 8; ++i)
        items.push_back ({ 10 + i, "Depth " + PinMatrix::formatValue (depths[i]), true, depths[i] == ticked });
    return items;
}
}

TEST (PinMatrixDrag, ClickInsertsAPinAndDragSetsItsDepth)
{
    struct Case { float dy; juce::ModifierKeys mods; float expected; };
    const Case cases[] {
        { -80, {}, 1.0f },
        { -160, {}, 1.0f },     // clamped to the range
        { 80, {}, 0.0f },
        { -80, testing_helpers::shiftKey(), 0.6f },
    };
    // Each case builds a fresh model and board so the counters start at 0.
    for (const auto& c : cases)
    {
        BoardModel m;
        PinMatrix b;
        b.setSize (600, 400);
        b.setModel (&m);
        Mouse pointer (b);
        const auto at = centreOf (1, 2);

        pointer.down (at);
        // A press on an empty hole writes the default insert depth, 0.5, at once and opens the
        // gesture.
        EXPECT_EQ (m.value (1, 2), 0.5f) << "a pin is there at once";
        EXPECT_EQ (m.begins, 1);
        EXPECT_EQ (m.ends, 0);
        EXPECT_EQ (b.getDragCell(), (Cell { 1, 2 }));

        // Each 80 pixels up adds 0.5: -80 gives 0.5 + 0.5 = 1.0, -160 would give 1.5 and clamps to
        // 1, +80 gives 0. With Shift 80 pixels adds only 0.1, giving 0.6.
        for (int step = 1; step <= 4; ++step)
            pointer.drag (at.translated (0, c.dy * (float) step / 4), c.mods);
        EXPECT_NEAR (m.value (1, 2), c.expected, 1e-6f) << c.dy;
        EXPECT_EQ (m.ends, 0) << "the gesture stays open while dragging";

        pointer.up (at.translated (0, c.dy), c.mods);
        EXPECT_EQ (m.begins, 1);
        EXPECT_EQ (m.ends, 1);
        // Release ends the gesture and clears the drag cell.
        EXPECT_EQ (b.getDragCell(), Cell {});
        EXPECT_NEAR (m.value (1, 2), c.expected, 1e-6f);
    }
}

TEST_F (Editing, DragMeasuresFromThePressEvenWhenShiftChanges)
{
    model.at (0, 0).value = -0.25f;
    const auto at = centreOf (0, 0);
    mouse.down (at);
    // Pressing an existing pin only opens the gesture.
    EXPECT_EQ (model.writes, 0) << "pressing a pin does not move it";
    mouse.drag (at.translated (0, -80));
    EXPECT_NEAR (model.value (0, 0), 0.25f, 1e-6f);
    mouse.drag (at.translated (0, -80), testing_helpers::shiftKey());
    // With Shift the same 80 pixels count as fine: -0.25 + 0.1 = -0.15, worked from the press and
    // not from the 0.25 just reached.
    EXPECT_NEAR (model.value (0, 0), -0.15f, 1e-6f);
    mouse.up (at.translated (0, -80));

    // A press and release without moving leaves the pin alone, as one gesture.
    model.at (0, 1).value = -0.25f;
    model.begins = model.ends = model.writes = 0;
    // A click without moving is one gesture with no write.
    mouse.click (centreOf (0, 1));
    EXPECT_EQ (model.value (0, 1), -0.25f);
    EXPECT_EQ (model.writes, 0);
    EXPECT_EQ (model.begins, 1);
    EXPECT_EQ (model.ends, 1);
}

TEST_F (Editing, NewPinTakesTheModelsInsertDepthWithinTheRange)
{
    struct Case { float insert; juce::Range<float> range; float expected; };
    const Case cases[] {
        { 0.8f, { -1, 1 }, 0.8f },
        { 2.0f, { -1, 1 }, 1.0f },
        { 0.5f, { -1, 0.25f }, 0.25f },
    };
    for (const auto& c : cases)
    {
        auto& hole = model.at (2, 3);
        // Resets the cell each case so the click lands on an empty hole.
        hole = {};
        hole.defaultInsertValue = false;
        hole.insertValue = c.insert;
        hole.range = c.range;
        // The insert depth is clamped to the range: 2.0 becomes 1.0, and 0.5 becomes 0.25 where
        // the range ends at 0.25.
        mouse.click (centreOf (2, 3));
        EXPECT_EQ (model.value (2, 3), c.expected) << c.insert;
    }
}

TEST_F (Editing, AltClickAndDoubleClickRestoreTheDefault)
{
    model.at (0, 0).defaultValue = 1.0f;
    // Alt-click writes the default as a complete gesture and starts no drag.
    mouse.click (centreOf (0, 0), testing_helpers::altKey());
    EXPECT_EQ (model.value (0, 0), 1.0f);
    EXPECT_EQ (model.begins, 1);
    EXPECT_EQ (board.getDragCell(), Cell {}) << "an Alt-click is a gesture of its own";

    // A double-click arrives as a click, a second click and the double-click.
    model.at (0, 1).defaultValue = 1.0f;
    mouse.click (centreOf (0, 1));
    // The first click inserted a pin at 0.5; the click with count 2 sets the default 1.0.
    mouse.click (centreOf (0, 1), {}, 2);
    EXPECT_EQ (model.value (0, 1), 1.0f);

    // With the usual default of 0 a double-click on an empty hole leaves it empty.
    mouse.click (centreOf (0, 2));
    mouse.click (centreOf (0, 2), {}, 2);
    // With default 0 the inserted pin returns to 0, which is an empty hole.
    EXPECT_EQ (model.value (0, 2), 0.0f);
    EXPECT_EQ (model.begins, model.ends);
}

TEST_F (Editing, WheelStepsToWholeHundredths)
{
    struct Case { float start; float dx, dy; bool reversed; juce::ModifierKeys mods; float expected; };
    // Each notch moves 0.05, or 0.01 with Shift, then rounds to hundredths: 0.333 + 0.05 = 0.383
    // gives 0.38, 0.333 − 0.05 = 0.283 gives 0.28. A deltaY of -0.2 moves a full step, as 1 does.
    // deltaX 1 with deltaY 0.5 lowers, and a reversed wheel flips the direction. 0.98 + 0.05
    // clamps to 1, and an empty hole gets 0.05.
    const Case cases[] {
        { 0.333f, 0, 1, false, {}, 0.38f },
        { 0.38f, 0, 1, false, {}, 0.43f },
        { 0.333f, 0, 1, false, testing_helpers::shiftKey(), 0.34f },
        { 0.333f, 0, -0.2f, false, {}, 0.28f },
        { 0.333f, 1, 0.5f, false, {}, 0.28f },          // sideways: right lowers
        { 0.333f, 0, 1, true, {}, 0.28f },
        { 0.98f, 0, 1, false, {}, 1.0f },
        { -0.98f, 0, -1, false, {}, -1.0f },
        { 0.0f, 0, 1, false, {}, 0.05f },
    };
    for (const auto& c : cases)
    {
        model.at (1, 1).value = c.start;
        model.begins = model.ends = 0;
        juce::MouseWheelDetails wheel {};
        wheel.deltaX = c.dx;
        wheel.deltaY = c.dy;
        wheel.isReversed = c.reversed;
        mouse.wheel (centreOf (1, 1), wheel, c.mods);
        EXPECT_NEAR (model.value (1, 1), c.expected, 1e-6f) << c.start << " " << c.dx << " " << c.dy;
        // Each wheel event is a gesture of its own.
        EXPECT_EQ (model.begins, 1);
        EXPECT_EQ (model.ends, 1);
    }

    model.writes = model.begins = 0;
    // A zero delta, a point in the gap between groups and a blank cell give no write and no
    // gesture.
    mouse.wheel (centreOf (1, 1), 0, 0);
    mouse.wheel ({ 205, 140 }, 0, 1);       // between the groups
    model.makeBlank (2, 0);
    mouse.wheel (centreOf (2, 0), 0, 1);
    EXPECT_EQ (model.writes, 0);
    EXPECT_EQ (model.begins, 0);
}

TEST_F (Editing, MenuOffersWhatTheHoleAllows)
{
    juce::String header;
    // The header is the row name, the separator and the column title.
    auto items = itemsOf (board.createMenu ({ 0, 1 }), &header);
    EXPECT_EQ (header, "Env 1" + arrow + "Destination 2");
    // Empty hole: Invert and Remove are disabled, there is no Reset item, and depthItems(99) ticks
    // nothing.
    auto expected = std::vector<MenuItem> { { 1, "Invert (0.00)", false, false }, { 2, "Remove pin", false, false } };
    for (const auto& depth : depthItems (99.0f))
        expected.push_back (depth);
    EXPECT_EQ (items, expected) << "an empty hole: nothing to invert or remove, nothing ticked";

    model.at (0, 1).value = 0.5f;
    model.at (0, 1).defaultValue = 1.0f;
    // A pin of 0.5 with default 1: Invert shows the negated depth, Reset shows the default, and
    // Depth +0.50 is ticked.
    expected = { { 1, "Invert (" + minus + "0.50)", true, false },
                 { 2, "Remove pin", true, false },
                 { 3, "Reset to default (+1.00)", true, false } };
    for (const auto& depth : depthItems (0.5f))
        expected.push_back (depth);
    EXPECT_EQ (itemsOf (board.createMenu ({ 0, 1 })), expected);

    model.at (0, 1).value = 1.0f;
    items = itemsOf (board.createMenu ({ 0, 1 }));
    ASSERT_GE (items.size(), 3u);
    // Reset is disabled once the pin equals its default.
    EXPECT_EQ (items[2], (MenuItem { 3, "Reset to default (+1.00)", false, false })) << "already at its default";

    model.makeBlank (1, 1);
    // A blank cell gives an empty menu.
    EXPECT_EQ (board.createMenu ({ 1, 1 }).getNumItems(), 0);
}

TEST (PinMatrixMenu, ItemsStandForTheirDepths)
{
    struct Case { int id; std::optional<float> value; };
    const Case cases[] {
        { 1, -0.4f }, { 2, 0.0f }, { 3, 0.75f },
        { 10, 1.0f }, { 11, 0.75f }, { 12, 0.5f }, { 13, 0.25f },
        { 14, -0.25f }, { 15, -0.5f }, { 16, -0.75f }, { 17, -1.0f },
        { 0, std::nullopt }, { 4, std::nullopt }, { 9, std::nullopt }, { 18, std::nullopt }, { -1, std::nullopt },
    };
    // menuChoice(id, value, default): id 1 gives -value (-0.4), 2 gives 0, 3 gives the default
    // 0.75, and 10 to 17 give their depths. Any other id gives nullopt, including 0, which a
    // dismissed menu returns.
    for (const auto& c : cases)
        EXPECT_EQ (PinMatrix::menuChoice (c.id, 0.4f, 0.75f), c.value) << c.id;
}

TEST_F (Editing, RightClickOpensTheMenuOnlyOnAHole)
{
    SKIP_WITHOUT_DISPLAY();
    MenuHost menus;
    model.makeBlank (0, 0);
    model.makeSwitch (0, 1, 1);
    mouse.click (centreOf (0, 0), rightButton());
    mouse.click (centreOf (0, 1), rightButton());
    // dismissAllActiveMenus returns false, so neither right-click opened a menu, and the switch
    // received no click.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (model.switchClicks, 0);

    mouse.click (centreOf (0, 2), rightButton());
    EXPECT_EQ (model.begins, 0) << "opening the menu changes nothing";
    EXPECT_EQ (board.getDragCell(), Cell {});
    EXPECT_NE (menus.openMenu(), nullptr);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Lets any answer from the dismissed menu arrive before checking.
    testing_helpers::runMessageLoopFor (50);
    EXPECT_EQ (model.begins, 0) << "a dismissed menu changes nothing";
}

TEST_F (Editing, MenuChoiceIsOneClampedGesture)
{
    SKIP_WITHOUT_DISPLAY();
    MenuHost menus;
    // On an empty hole the first item that can be chosen is "Depth +1.00".
    model.at (1, 1).range = { -1.0f, 0.6f };
    mouse.click (centreOf (1, 1), rightButton());
    ASSERT_NE (menus.openMenu(), nullptr);
    menus.press (juce::KeyPress::downKey);
    menus.press (juce::KeyPress::returnKey);
    testing_helpers::runMessageLoopFor (50);
    // The range ends at 0.6, so choosing Depth +1.00 writes 0.6 in a single gesture.
    EXPECT_EQ (model.value (1, 1), 0.6f);
    EXPECT_EQ (model.begins, 1);
    EXPECT_EQ (model.ends, 1);
}

TEST (PinMatrixMenu, AnswerAfterTheBoardIsGoneDoesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    MenuHost menus;
    BoardModel model;
    auto board = std::make_unique<PinMatrix>();
    board->setSize (600, 400);
    board->setModel (&model);
    board->showMenu ({ 0, 0 });
    ASSERT_NE (menus.openMenu(), nullptr);
    // The board is destroyed with its menu open; the menu's later answer must reach no model.
    board.reset();
    menus.press (juce::KeyPress::downKey);
    menus.press (juce::KeyPress::returnKey);
    testing_helpers::runMessageLoopFor (50);
    EXPECT_EQ (model.begins, 0);
    EXPECT_EQ (model.value (0, 0), 0.0f);

    // Nor once the board has let go of its model.
    PinMatrix other;
    other.setSize (600, 400);
    other.setModel (&model);
    other.showMenu ({ 0, 0 });
    // The same check with the board still alive but its model cleared.
    other.setModel (nullptr);
    menus.press (juce::KeyPress::downKey);
    menus.press (juce::KeyPress::returnKey);
    testing_helpers::runMessageLoopFor (50);
    EXPECT_EQ (model.begins, 0);
}

TEST_F (Editing, SwitchCellsAnswerClicksUnlessDisabled)
{
    struct Case { int state; int clicks; };
    // States 1 and 2 count a click and repaint the whole board; 0 and 3 do neither.
    const Case cases[] { { 0, 0 }, { 1, 1 }, { 2, 1 }, { 3, 0 } };
    auto& spy = RepaintSpy::attachTo (board);
    for (const auto& c : cases)
    {
        model.makeSwitch (1, 0, c.state);
        model.switchClicks = 0;
        spy.clear();
        mouse.click (centreOf (1, 0));
        EXPECT_EQ (model.switchClicks, c.clicks) << c.state;
        EXPECT_EQ (spy.everything, c.clicks == 1) << c.state;
    }
    // Switch clicks are not gestures.
    EXPECT_EQ (model.begins, 0);
}

TEST_F (Editing, TooltipNamesTheCellAndSaysWhatTheMouseDoes)
{
    model.at (0, 1).value = 0.5f;
    model.at (0, 1).note = "n";
    model.at (0, 2).note = "slow";
    model.makeBlank (1, 0, "feeds itself");
    model.makeSwitch (1, 1, 2);
    model.at (1, 1).note = "on while held";
    model.at (2, 0).value = -0.25f;

    struct Case { Cell cell; juce::String text; };
    // An empty hole gives source, separator and title, with its note in brackets and holeHelp. A
    // pin adds ": depth", its note and pinHelp. A blank cell gives ": reason" with no help line,
    // and a switch puts its note on a line of its own.
    const Case cases[] {
        { { 0, 0 }, "Env 1" + arrow + "Destination 1" + holeHelp },
        { { 0, 1 }, "Env 1" + arrow + "Destination 2: +0.50 (n)" + pinHelp },
        { { 0, 2 }, "Env 1" + arrow + "Destination 3 (slow)" + holeHelp },
        { { 2, 0 }, "Velocity" + arrow + "Destination 1: " + minus + "0.25" + pinHelp },
        { { 1, 0 }, "LFO" + arrow + "Destination 1: feeds itself" },
        { { 1, 1 }, "LFO" + arrow + "Destination 2\non while held" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (board.tooltipAt (centreOf (c.cell.row, c.cell.column).toInt()), c.text) << c.cell.row << ", " << c.cell.column;

    // No tooltip in the gap between groups or over the row names at x 20.
    EXPECT_TRUE (board.tooltipAt ({ 205, 100 }).isEmpty());
    EXPECT_TRUE (board.tooltipAt ({ 20, 100 }).isEmpty());

    mouse.down (centreOf (0, 1));
    // While a drag is open, no cell has a tooltip.
    EXPECT_TRUE (board.tooltipAt (centreOf (0, 1).toInt()).isEmpty()) << "never while dragging";
    EXPECT_TRUE (board.tooltipAt (centreOf (2, 2).toInt()).isEmpty());
    mouse.up (centreOf (0, 1));
    EXPECT_FALSE (board.tooltipAt (centreOf (0, 1).toInt()).isEmpty());
}

TEST_F (Editing, HoverRepaintsOldAndNewCrosshairs)
{
    auto& spy = RepaintSpy::attachTo (board);
    const auto crosshair = [this] (int row, int column)
    {
        const auto list = board.getCrosshairArea (row, column);
        // Copies the board's crosshair rectangles so they compare with what the spy recorded.
        return std::vector<juce::Rectangle<int>> (list.begin(), list.end());
    };
    const auto joined = [] (std::vector<juce::Rectangle<int>> a, const std::vector<juce::Rectangle<int>>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    mouse.move (centreOf (1, 2));
    EXPECT_EQ (board.getHoverCell(), (Cell { 1, 2 }));
    // Entering a cell repaints its crosshair.
    EXPECT_EQ (spy.areas, crosshair (1, 2));

    spy.clear();
    mouse.move (centreOf (1, 2).translated (3, 3));
    EXPECT_TRUE (spy.areas.empty()) << "same cell, nothing to redraw";

    mouse.move (centreOf (2, 3));
    // Moving to another cell repaints the old crosshair, then the new one.
    EXPECT_EQ (spy.areas, joined (crosshair (1, 2), crosshair (2, 3)));

    // A value changed elsewhere under the mouse also updates the status line.
    board.timerCallback();
    spy.clear();
    model.at (2, 3).value = 0.25f;
    // The first tick, before the spy was cleared, took in the value under the mouse; this tick
    // finds only the change to 0.25 and repaints that cell and the status line, not the whole
    // board.
    board.timerCallback();
    EXPECT_EQ (spy.areas, (std::vector<juce::Rectangle<int>> { { 253, 157, 50, 46 }, { 104, 222, 496, 24 } }));

    spy.clear();
    mouse.exit ({ 590, 390 });
    EXPECT_EQ (board.getHoverCell(), Cell {});
    // Leaving repaints the old crosshair and the status line.
    EXPECT_EQ (spy.areas, joined (crosshair (2, 3), { { 104, 222, 496, 24 } }));
    EXPECT_FALSE (spy.everything);

    // The release makes the cell under the mouse the hover cell.
    mouse.down (centreOf (0, 0));
    mouse.up (centreOf (0, 1));
    // Pressed at (0, 0) and released over (0, 1): hover follows the release point.
    EXPECT_EQ (board.getHoverCell(), (Cell { 0, 1 }));
}

TEST_F (Editing, DragOverACellThatLostItsHoleChangesNothingAndStillEnds)
{
    mouse.down (centreOf (0, 3));
    const auto writes = model.writes;
    // The cell stops being a hole while the drag is open.
    model.makeBlank (0, 3);
    mouse.drag (centreOf (0, 3).translated (0, -50));
    // No write, yet the release still closes the gesture, with begins and ends both 1.
    EXPECT_EQ (model.writes, writes);
    mouse.up (centreOf (0, 3).translated (0, -50));
    EXPECT_EQ (model.begins, 1);
    EXPECT_EQ (model.ends, 1);
}

TEST_F (Editing, BrokenValuesAndRangesNeverGiveNaNOrStrayDepths)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float value; juce::Range<float> range; float low, high; };
    // juce::Range keeps its end no lower than its start, so (1, -1) becomes 1..1 and every write
    // must be 1. A NaN value or NaN bounds must still leave every write within -1..1.
    const Case cases[] {
        { nan, { -1, 1 }, -1, 1 },
        { 0.5f, juce::Range<float> (1, -1), 1, 1 },    // a range given backwards
        { 0.5f, { nan, nan }, -1, 1 },
    };
    for (const auto& c : cases)
    {
        auto& hole = model.at (1, 3);
        hole = {};
        hole.value = c.value;
        hole.range = c.range;
        model.written.clear();

        // Each path that writes: a long drag, a wheel step, an Alt-click, setValueAsGesture with
        // NaN and with 5, and a timer tick.
        mouse.dragFromTo (centreOf (1, 3), centreOf (1, 3).translated (0, -500));
        mouse.wheel (centreOf (1, 3), 0, 1);
        mouse.click (centreOf (1, 3), testing_helpers::altKey());
        board.setValueAsGesture ({ 1, 3 }, nan);
        board.setValueAsGesture ({ 1, 3 }, 5);
        board.timerCallback();

        ASSERT_FALSE (model.written.empty());
        for (auto v : model.written)
        {
            EXPECT_TRUE (std::isfinite (v));
            EXPECT_GE (v, c.low);
            EXPECT_LE (v, c.high);
        }
        // The stored value still formats to text.
        EXPECT_EQ (PinMatrix::formatValue (model.value (1, 3)).isEmpty(), false);
    }
}

TEST_F (Editing, SetValueAsGestureIsOneClampedEdit)
{
    board.setValueAsGesture ({ 2, 2 }, -3.0f);
    // -3 clamps to -1 in one gesture with one write.
    EXPECT_EQ (model.value (2, 2), -1.0f);
    EXPECT_EQ (model.begins, 1);
    EXPECT_EQ (model.ends, 1);
    EXPECT_EQ (model.writes, 1);

    model.makeBlank (2, 1);
    // A blank cell, a default Cell, row 3 past the three rows and column 4 past the four columns
    // are all ignored.
    for (const Cell cell : { Cell { 2, 1 }, Cell {}, Cell { 3, 0 }, Cell { 0, 4 } })
        board.setValueAsGesture (cell, 0.5f);
    EXPECT_EQ (model.begins, 1);
    EXPECT_EQ (model.writes, 1);
}
