/*
 * Tests the layout, hit testing, text and polling of PinMatrix. setSize, setModel, setHints and
 * setRowLabelWidth set the cell size, the column and row starts, the board area and the status
 * area, and cellAt maps points back to cells from those same numbers. describe, tooltipAt and
 * getCrosshairArea report on one cell. timerCallback compares the model's values with what was
 * last shown and repaints only the cells that differ. Most expected numbers assume the default
 * BoardModel laid out at 600 x 400: three rows of four columns, with 44 x 40 cells.
 */
#include "ui/matrix/PinMatrix.h"

#include "helpers/RepaintSpy.h"
#include "helpers/ThemeGuard.h"
#include "ui/matrix/BoardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ui::PinMatrix;
using Cell = PinMatrix::Cell;
using testing_helpers::BoardModel;
using testing_helpers::RepaintSpy;

namespace
{
// Expected sign of negative values in formatValue output; the check at the end of
// DepthsAreSignedWithTwoDecimals shows it is not the ASCII '-'.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
// Separator that describe and tooltipAt put between the row name and the destination name.
const juce::String arrow = juce::String::fromUTF8 ("  \xe2\x86\x92  ");

struct Board : ::testing::Test
{
    BoardModel model;
    PinMatrix board;

    void SetUp() override
    {
        // The size is set before the model is attached, so the first layout with a model is
        // already at 600 x 400.
        board.setSize (600, 400);
        board.setModel (&model);
    }
};

// Returns the space beyond one cell between neighbouring starts. For starts 116, 160, 212, 256 and
// cell 44 this gives 0, 8, 0. Fewer than two starts give an empty result.
std::vector<float> gapsBetween (const std::vector<float>& starts, float cell)
{
    std::vector<float> gaps;
    for (size_t i = 1; i < starts.size(); ++i)
        gaps.push_back (starts[i] - starts[i - 1] - cell);
    return gaps;
}
}

// Board x 104 plus a 12 px margin puts the first column at 116. The last column ends at 256 + 44 =
// 300, and the margin takes the board's right edge to 312, so its width is 208. The rows end at
// 160 + 40 = 200, plus 12 gives 212, so the height is 144. The status line starts 10 below that,
// at 222, and runs to the component's right edge: 600 - 104 = 496.
TEST_F (Board, LaysOutCellsBoardAndStatusLine)
{
    EXPECT_EQ (board.getCellSize().width, 44.0f);
    EXPECT_EQ (board.getCellSize().height, 40.0f);
    EXPECT_EQ (board.getColumnX(), (std::vector<float> { 116, 160, 212, 256 }));
    EXPECT_EQ (board.getRowY(), (std::vector<float> { 80, 120, 160 }));
    EXPECT_EQ (board.getBoardArea(), juce::Rectangle<float> (104, 68, 208, 144));
    EXPECT_EQ (board.getStatusArea(), juce::Rectangle<float> (104, 222, 496, 24));
}

TEST_F (Board, HintLinesMakeRoomUnderTheStatusLine)
{
    struct Case { juce::StringArray hints; float height; };
    // Without hints the status line is 24 high. The first hint line adds 23 and the second adds
    // 17.
    const Case cases[] {
        { {}, 24.0f },
        { { "one" }, 47.0f },
        { { "one", "two" }, 64.0f },
    };
    for (const auto& c : cases)
    {
        board.setHints (c.hints);
        EXPECT_EQ (board.getStatusArea().getHeight(), c.height) << c.hints.size();
        // The status line always starts 10 px below the board, whatever its height.
        EXPECT_EQ (board.getStatusArea().getY(), board.getBoardArea().getBottom() + 10.0f);
    }

    // The hint area takes its height out of the cells' room.
    board.setSize (600, 250);
    board.setHints ({ "one", "two" });
    EXPECT_EQ (board.getCellSize().height, 28.0f);   // floor ((250 - 68 - 10 - 64 - 24) / 3)
    board.setHints ({});
    // Clearing the hints gives their room back to the cells.
    EXPECT_EQ (board.getCellSize().height, 40.0f);
}

TEST_F (Board, CellSizeIsClampedBetweenSmallestAndLargest)
{
    struct Case { int width, height; float cellWidth, cellHeight; };
    // Each case gives a component size and the cell size expected after clamping.
    const Case cases[] {
        { 40, 40, 12, 14 },        // the board then reaches past the component
        { 5000, 5000, 44, 40 },
        { 250, 200, 20, 24 },      // floor (80 / 4), floor (74 / 3): need not be square
        { 0, 0, 12, 14 },
    };
    for (const auto& c : cases)
    {
        board.setSize (c.width, c.height);
        EXPECT_EQ (board.getCellSize().width, c.cellWidth) << c.width << "x" << c.height;
        EXPECT_EQ (board.getCellSize().height, c.cellHeight) << c.width << "x" << c.height;
        // Both edges hold even when the cells are at their smallest and the board overflows the
        // component: the last cell plus a 12 px margin.
        EXPECT_EQ (board.getBoardArea().getRight(), board.getColumnX().back() + c.cellWidth + 12);
        EXPECT_EQ (board.getBoardArea().getBottom(), board.getRowY().back() + c.cellHeight + 12);
    }

    board.setSize (600, 400);
    // Widening the row labels moves the board to x 132 and the first column to 132 + 12 = 144. The
    // status line shrinks to match.
    board.setRowLabelWidth (132);
    EXPECT_EQ (board.getColumnX().front(), 144.0f);
    EXPECT_EQ (board.getBoardArea().getX(), 132.0f);
    EXPECT_EQ (board.getStatusArea().getWidth(), 600.0f - 132.0f);
}

TEST_F (Board, EveryChangeOfGroupOrSectionAddsOneGap)
{
    // The column groups change a to b and then b to a, which gives two gaps. The row sections 0,
    // 1, 1, 0 change twice, so the gaps are 8, 0, 8.
    model.groups = { "a", "b", "a" };
    model.rowNames = { "r1", "r2", "r3", "r4" };
    model.sections = { 0, 1, 1, 0 };
    // The model is edited in place, so the board is told to lay out again.
    board.modelChanged();

    EXPECT_EQ (gapsBetween (board.getColumnX(), board.getCellSize().width), (std::vector<float> { 8, 8 }));
    EXPECT_EQ (gapsBetween (board.getRowY(), board.getCellSize().height), (std::vector<float> { 8, 0, 8 }));
}

TEST_F (Board, HitTestFindsCellsAndMissesGapsAndMargins)
{
    struct Case { float x, y; Cell cell; };
    // Cell is { row, column }. Left and top edges are inside a cell, right and bottom edges are
    // not: 159.9 still hits column 0, while 160 hits column 1. An empty Cell means no hit.
    const Case cases[] {
        { 118, 82, { 0, 0 } },
        { 116, 80, { 0, 0 } },          // a cell's left and top edges belong to it
        { 159.9f, 119.9f, { 0, 0 } },
        { 160, 120, { 1, 1 } },
        { 299.9f, 199.9f, { 2, 3 } },
        { 205, 90, {} },                // the gap between the two groups
        { 311, 100, {} },               // the board's right margin
        { 104, 68, {} },                // the board's corner, inside its margin
        { 300, 150, {} },               // just right of the last column
        { 130, 200, {} },               // just below the last row
        { 50, 100, {} },                // the row labels
        { 130, 30, {} },                // the column headings
        { -5, -5, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (board.cellAt ({ c.x, c.y }), c.cell) << c.x << ", " << c.y;
}

TEST_F (Board, ModelWithoutRowsOrColumnsLaysOutNothing)
{
    struct Case { std::vector<juce::String> rows; std::vector<juce::String> groups; };
    // Each case has no rows, no columns, or neither.
    const Case cases[] { { {}, { "g1", "g2" } }, { { "r" }, {} }, { {}, {} } };
    for (const auto& c : cases)
    {
        model.rowNames = c.rows;
        // sections is kept the same length as rowNames.
        model.sections.assign (c.rows.size(), 0);
        model.groups = c.groups;
        board.modelChanged();
        EXPECT_TRUE (board.getColumnX().empty());
        EXPECT_TRUE (board.getRowY().empty());
        // Probes the whole component every 7 px; no point may find a cell.
        for (float x = 0; x < 600; x += 7)
            for (float y = 0; y < 400; y += 7)
                ASSERT_EQ (board.cellAt ({ x, y }), Cell {}) << x << ", " << y;
        // Polling, describing and tooltips must all cope with an empty layout, and later with no
        // model at all.
        board.timerCallback();
        EXPECT_TRUE (board.describe ({ 0, 0 }).isEmpty());
        EXPECT_TRUE (board.tooltipAt ({ 130, 90 }).isEmpty());
    }

    board.setModel (nullptr);
    EXPECT_EQ (board.cellAt ({ 118, 82 }), Cell {});
    EXPECT_TRUE (board.describe ({ 0, 0 }).isEmpty());
    board.timerCallback();
}

TEST (PinMatrixText, DepthsAreSignedWithTwoDecimals)
{
    struct Case { float value; juce::String text; };
    // Positive values get '+', negatives get the minus string, and both zeros and NaN print an
    // unsigned "0.00". Values round to two decimals, so 0.333 gives +0.33.
    const Case cases[] {
        { 0.5f, "+0.50" },
        { -0.25f, minus + "0.25" },
        { 0.0f, "0.00" },
        { -0.0f, "0.00" },
        { 1.0f, "+1.00" },
        { -1.0f, minus + "1.00" },
        { 0.333f, "+0.33" },
        { std::numeric_limits<float>::quiet_NaN(), "0.00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PinMatrix::formatValue (c.value), c.text) << c.value;

    EXPECT_FALSE (PinMatrix::formatValue (-0.25f).containsChar ('-'));
}

TEST_F (Board, DescribesRouteAndWhyABlankCellHasNoHole)
{
    model.makeBlank (1, 2, "feeds itself");
    model.makeSwitch (2, 3, 1);

    // The destination number is the column plus one. A blank cell's reason follows after a colon.
    EXPECT_EQ (board.describe ({ 0, 1 }), "Env 1" + arrow + "Destination 2");
    EXPECT_EQ (board.describe ({ 1, 2 }), "LFO" + arrow + "Destination 3: feeds itself");
    EXPECT_EQ (board.describe ({ 2, 3 }), "Velocity" + arrow + "Destination 4");

    // An empty cell, a negative row, row 3 past the last row and column 4 past the last column all
    // describe as empty.
    for (const Cell outside : { Cell {}, Cell { -1, 0 }, Cell { 3, 0 }, Cell { 0, 4 } })
        EXPECT_TRUE (board.describe (outside).isEmpty()) << outside.row << ", " << outside.column;
}

TEST_F (Board, CrosshairCoversRowColumnAndStatusLine)
{
    // The row strip spans the full width, from row y 120 - 3 with height 40 + 6. The column strip
    // starts at column x 212 - 3 and runs from the top. The status line is included as well.
    const auto areas = board.getCrosshairArea (1, 2);
    std::vector<juce::Rectangle<int>> list (areas.begin(), areas.end());
    EXPECT_EQ (list, (std::vector<juce::Rectangle<int>> {
                         { 0, 117, 600, 46 },      // the row strip
                         { 209, 0, 84, 214 },      // the column strip, wide enough for the slanted name
                         { 104, 222, 496, 24 },    // the status line
                     }));

    // Row 3 is past the last row, so there is no crosshair.
    EXPECT_TRUE (board.getCrosshairArea (3, 0).isEmpty());
    EXPECT_TRUE (board.getCrosshairArea (-1, 0).isEmpty());
}

TEST_F (Board, PollRepaintsOnlyWhatChanged)
{
    auto& spy = RepaintSpy::attachTo (board);

    // Every shown value starts unknown, so the first poll redraws each cell once.
    board.timerCallback();
    // 12 is three rows times four columns. Each cell gets its own rectangle, not one repaint of
    // everything.
    EXPECT_EQ (spy.areas.size(), 12u);
    EXPECT_FALSE (spy.everything);

    spy.clear();
    board.timerCallback();
    EXPECT_TRUE (spy.areas.empty());
    EXPECT_FALSE (spy.everything);

    // A value changed elsewhere: only its cell, with a 3 px margin all round.
    model.at (1, 2).value = 0.75f;
    board.timerCallback();
    // The cell at 212, 120 of size 44 x 40, grown by 3 on each side.
    EXPECT_EQ (spy.areas, (std::vector<juce::Rectangle<int>> { { 209, 117, 50, 46 } }));
    EXPECT_FALSE (spy.everything);

    // A cell that loses its hole shows as empty.
    spy.clear();
    model.makeBlank (1, 2);
    board.timerCallback();
    EXPECT_EQ (spy.areas, (std::vector<juce::Rectangle<int>> { { 209, 117, 50, 46 } }));

    spy.clear();
    // Changing the model's key makes the next poll repaint everything once. The poll after it goes
    // back to cell by cell.
    ++model.key;
    board.timerCallback();
    EXPECT_TRUE (spy.everything);
    spy.clear();
    board.timerCallback();
    EXPECT_FALSE (spy.everything);
}

TEST_F (Board, PlateLookRepaintsTheWholeGlowOfAPin)
{
    testing_helpers::ThemeGuard guard;
    // In the vintage theme a pin's repaint and crosshair cover its glow, not just its cell.
    ui::setTheme (ui::ThemeName::vintage);
    auto& spy = RepaintSpy::attachTo (board);
    board.timerCallback();

    // Pin radius 13 at 44 x 40: a glow square of side (13 x 2.3 + 3) x 2 = 65.8
    // around the centre (234, 140), enlarged to whole pixels.
    const juce::Rectangle<int> glow { 201, 107, 66, 66 };
    spy.clear();
    model.at (1, 2).value = -0.5f;
    board.timerCallback();
    EXPECT_EQ (spy.areas, (std::vector<juce::Rectangle<int>> { glow }));

    const auto areas = board.getCrosshairArea (1, 2);
    EXPECT_EQ (areas.getNumRectangles(), 4);
    // The glow is added as a fourth rectangle after the row strip, the column strip and the status
    // line.
    EXPECT_EQ (areas.getRectangle (3), glow);

    // Without the plate, or in another theme, the cell's own rectangle serves.
    for (const auto plate : { false, true })
    {
        board.setPlateLook (plate);
        ui::setTheme (plate ? ui::ThemeName::night : ui::ThemeName::vintage);
        spy.clear();
        model.at (1, 2).value += 0.25f;
        board.timerCallback();
        EXPECT_EQ (spy.areas, (std::vector<juce::Rectangle<int>> { { 209, 117, 50, 46 } })) << plate;
        EXPECT_EQ (board.getCrosshairArea (1, 2).getNumRectangles(), 3) << plate;
    }
}

TEST_F (Board, PollKeepsStillWhenTheModelReportsNaN)
{
    model.at (0, 0).value = std::numeric_limits<float>::quiet_NaN();
    auto& spy = RepaintSpy::attachTo (board);
    // The first poll records the NaN. The second must treat NaN as unchanged rather than repaint
    // the cell on every poll.
    board.timerCallback();
    spy.clear();
    board.timerCallback();
    EXPECT_TRUE (spy.areas.empty());
    // Point 130, 90 lies in cell 0, 0. The tooltip adds the click hint to the route.
    EXPECT_EQ (board.tooltipAt ({ 130, 90 }),
               "Env 1" + arrow + "Destination 1\nClick to insert a pin, then drag to set its depth");
}

TEST_F (Board, PollFollowsAModelThatChangedShapeUnannounced)
{
    board.timerCallback();
    // The shape changes without modelChanged; polling alone has to notice it.
    model.rowNames = { "r1", "r2", "r3", "r4", "r5" };
    model.sections.assign (5, 0);
    model.groups = { "g1" };
    model.at (4, 0).value = 0.5f;
    board.timerCallback();
    board.timerCallback();
    EXPECT_EQ (board.getRowY().size(), 5u);
    EXPECT_EQ (board.getColumnX().size(), 1u);

    model.rowNames.clear();
    model.sections.clear();
    // After the rows are removed, polling lays out nothing, and a further poll on the empty layout
    // must also work.
    board.timerCallback();
    EXPECT_TRUE (board.getRowY().empty());
    board.timerCallback();
}
