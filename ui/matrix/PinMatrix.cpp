/*
 * Draws and edits a grid of holes whose shape, names, groups, values and ranges all come from a
 * Model. resized turns the model's shape into per-column x and per-row y tables, a cell size, and
 * the board and status areas. Hit testing, repainting and the menu all index those tables, so the
 * tables must match the model's shape. A 50 ms timer polls the model: it repaints cells whose
 * values changed and reruns modelChanged when the shape has moved. Presses, drags, the wheel,
 * double-clicks and menu choices write through setHoleValue, clamped to the hole's range, inside a
 * begin and end gesture pair.
 */
#include "ui/matrix/PinMatrix.h"

#include "brim/files/Utf8.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace ui
{
namespace
{
constexpr float boardTop = 68.0f;      // room above the board for group headings and slanted names
constexpr float firstRowY = 80.0f;     // boardTop + the board's 12 px margin
constexpr float boardMargin = 12.0f;
constexpr float gap = 8.0f;            // between column groups and between row sections
constexpr float statusGap = 10.0f;
constexpr float statusLineHeight = 24.0f;
constexpr float hintLineHeight = 17.0f;
constexpr float hintGap = 6.0f;
constexpr float minCellWidth = 12.0f;
constexpr float minCellHeight = 14.0f;
constexpr int pollMilliseconds = 50;

// Pixels of mouse travel for one unit of depth.
constexpr float dragPixelsPerUnit = 160.0f;
// Shift makes dragging five times finer: 40 px upward adds 0.25 normally and 0.05 with Shift.
constexpr float fineDragPixelsPerUnit = 800.0f;
constexpr float wheelStep = 0.05f;
constexpr float fineWheelStep = 0.01f;

// The menu's fixed depths, in the order of their ids from firstDepthId on.
constexpr int invertId = 1;
constexpr int removeId = 2;
constexpr int resetId = 3;
constexpr int firstDepthId = 10;
// Ids stay above 0 because PopupMenu reports 0 for a dismissed menu; id 10 picks 1.0 and id 17
// picks -1.0.
constexpr float menuDepths[] { 1.0f, 0.75f, 0.5f, 0.25f, -0.25f, -0.5f, -0.75f, -1.0f };

const juce::String arrow = brim::files::Utf8Literal ("  \xe2\x86\x92  ");
const juce::String minusSign = brim::files::Utf8Literal ("\xe2\x88\x92");

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}
}

//==============================================================================
juce::AudioProcessorParameter* PinMatrix::Model::getParameter (int, int) const { return nullptr; }
// Defaults for models without them: a new pin starts at 0.5, and switch state 0 leaves a holeless
// cell unclickable and lets describe add its blank reason.
float PinMatrix::Model::getInsertValue (int, int) const { return 0.5f; }
int PinMatrix::Model::getSwitch (int, int) const { return 0; }
void PinMatrix::Model::switchClicked (int, int) {}

//==============================================================================
PinMatrix::PinMatrix()
{
    startTimer (pollMilliseconds);
}

PinMatrix::~PinMatrix()
{
    stopTimer();
}

void PinMatrix::setModel (Model* newModel)
{
    model = newModel;
    modelChanged();
}

void PinMatrix::modelChanged()
{
    // Hover and drag are forgotten because a row and column may now mean another cell. The shown
    // values are refilled with -1 at the new size for the poll to compare against.
    hoverCell = {};
    dragCell = {};
    shownValues.assign (static_cast<size_t> (numRows()) * static_cast<size_t> (numColumns()), -1.0f);
    // The key is taken now so that the first poll does not repaint the whole board a second time.
    appearanceKey = model != nullptr ? model->getAppearanceKey() : 0;
    resized();
    repaint();
}

void PinMatrix::setHints (const juce::StringArray& lines)
{
    hints = lines;
    resized();
    repaint();
}

void PinMatrix::setRowLabelWidth (float width)
{
    // A NaN, infinite or negative width becomes 0.
    rowLabelWidth = std::max (0.0f, finiteOr (width, 0.0f));
    resized();
    repaint();
}

void PinMatrix::setPlateLook (bool shouldDrawPlate)
{
    plateLook = shouldDrawPlate;
    repaint();
}

int PinMatrix::numRows() const
{
    // A negative count from the model counts as 0, as does a missing model.
    return model != nullptr ? std::max (0, model->getNumRows()) : 0;
}

int PinMatrix::numColumns() const
{
    return model != nullptr ? std::max (0, model->getNumColumns()) : 0;
}

bool PinMatrix::isInModel (Cell cell) const
{
    return model != nullptr && cell.isValid() && cell.row < numRows() && cell.column < numColumns();
}

bool PinMatrix::cellHasHole (Cell cell) const
{
    return isInModel (cell) && model->hasHole (cell.row, cell.column);
}

float PinMatrix::holeValue (Cell cell) const
{
    // Indexes the model without checking, so callers test isInModel or cellHasHole first; a NaN or
    // infinite value reads as 0.
    return finiteOr (model->getHoleValue (cell.row, cell.column), 0.0f);
}

// The model's range may arrive broken (a bound that is not a number); the
// board still never writes anything outside a sane range, nor a NaN.
float PinMatrix::clampToHole (Cell cell, float value) const
{
    const auto range = model->getHoleRange (cell.row, cell.column);
    auto low = finiteOr (range.getStart(), -1.0f);
    auto high = finiteOr (range.getEnd(), 1.0f);
    // A range given upside down, such as 1 to -1, is used as -1 to 1; a NaN value is written as 0.
    if (low > high)
        std::swap (low, high);
    return std::clamp (finiteOr (value, 0.0f), low, high);
}

bool PinMatrix::plateIsDrawn() const
{
    // The plate is drawn only when asked for and while the vintage theme is in use.
    return plateLook && themeInUse == ThemeName::vintage;
}

// The cell whose row and column are highlighted: the one being dragged, else
// the one under the mouse.
PinMatrix::Cell PinMatrix::litCell() const
{
    return dragCell.isValid() ? dragCell : hoverCell;
}

juce::Point<float> PinMatrix::cellCentre (int row, int column) const
{
    return { columnX[(size_t) column] + cellSize.width * 0.5f, rowY[(size_t) row] + cellSize.height * 0.5f };
}

float PinMatrix::holeRadius (CellSize size)
{
    // For a 20 by 16 cell the hole radius is 16 * 0.17 = 2.72 and the pin radius 16 * 0.36 = 5.76.
    // The clamps keep them within 2.5 to 5 and 5 to 13.
    return std::clamp (std::min (size.width, size.height) * 0.17f, 2.5f, 5.0f);
}

float PinMatrix::pinRadius (CellSize size)
{
    return std::clamp (std::min (size.width, size.height) * 0.36f, 5.0f, 13.0f);
}

float PinMatrix::depthFraction (float value, juce::Range<float> range)
{
    const auto largest = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
    // Gives 0 for a range with no size or a NaN bound, and for a non-finite value. With a range of
    // -1 to 1, a depth of -0.5 gives 0.5, and anything past the larger bound gives 1.
    if (! (largest > 0.0f) || ! std::isfinite (value))
        return 0.0f;
    return std::min (1.0f, std::abs (value) / largest);
}

void PinMatrix::resized()
{
    columnX.clear();
    rowY.clear();

    const auto rows = numRows();
    const auto columns = numColumns();
    // Empty tables tell the hit test, the poll and the crosshair that nothing is laid out.
    if (rows == 0 || columns == 0)
        return;

    // A gap is counted wherever neighbouring columns' groups differ; groups A, A, B give one.
    int groupGaps = 0;
    for (int c = 1; c < columns; ++c)
        if (model->getColumnGroup (c) != model->getColumnGroup (c - 1))
            ++groupGaps;

    int sectionGaps = 0;
    for (int r = 1; r < rows; ++r)
        if (model->getRowSection (r) != model->getRowSection (r - 1))
            ++sectionGaps;

    // Room under the board: only the status line without hints, else every hint line plus hintGap
    // as well; two hints give 17 * 2 + 6 + 24 = 64.
    const auto hintHeight = hints.isEmpty() ? statusLineHeight
                                            : hintLineHeight * (float) hints.size() + hintGap + statusLineHeight;

    const auto availableWidth = (float) getWidth() - rowLabelWidth - 34.0f - 24.0f - gap * (float) groupGaps;
    const auto availableHeight = (float) getHeight() - boardTop - statusGap - hintHeight - 24.0f - gap * (float) sectionGaps;

    // The available room is shared evenly, floored to whole pixels and clamped, so on a small
    // component the minimums win even if the grid then needs more room than it has.
    cellSize.width = std::clamp (std::floor (availableWidth / (float) columns), minCellWidth, maxCellSize.width);
    cellSize.height = std::clamp (std::floor (availableHeight / (float) rows), minCellHeight, maxCellSize.height);

    auto x = rowLabelWidth + boardMargin;
    for (int c = 0; c < columns; ++c)
    {
        // Continuing the example, column 2 of groups A, A, B starts two cell widths plus 8 px
        // after the first.
        if (c > 0 && model->getColumnGroup (c) != model->getColumnGroup (c - 1))
            x += gap;
        columnX.push_back (x);
        x += cellSize.width;
    }

    auto y = firstRowY;
    for (int r = 0; r < rows; ++r)
    {
        if (r > 0 && model->getRowSection (r) != model->getRowSection (r - 1))
            y += gap;
        rowY.push_back (y);
        y += cellSize.height;
    }

    // The board area wraps the cells in the 12 px margin, starting at the row labels; the status
    // area sits statusGap below it, across the full width right of the labels.
    boardArea = { rowLabelWidth, boardTop,
                  columnX.back() + cellSize.width + boardMargin - rowLabelWidth,
                  rowY.back() + cellSize.height + boardMargin - boardTop };
    statusArea = { rowLabelWidth, boardArea.getBottom() + statusGap, (float) getWidth() - rowLabelWidth, hintHeight };
}

PinMatrix::Cell PinMatrix::cellAt (juce::Point<float> position) const
{
    // A point outside the board, or in a gap or margin where no row or no column matches, gives an
    // empty cell.
    if (columnX.empty() || rowY.empty() || ! boardArea.contains (position))
        return {};

    Cell cell;
    for (size_t r = 0; r < rowY.size(); ++r)
        if (position.y >= rowY[r] && position.y < rowY[r] + cellSize.height)
        {
            cell.row = (int) r;
            break;
        }

    for (size_t c = 0; c < columnX.size(); ++c)
        if (position.x >= columnX[c] && position.x < columnX[c] + cellSize.width)
        {
            cell.column = (int) c;
            break;
        }

    return cell.isValid() ? cell : Cell {};
}

juce::Rectangle<int> PinMatrix::cellRepaintArea (int row, int column) const
{
    // 3 px spare on each side.
    return juce::Rectangle<float> (columnX[(size_t) column] - 3.0f, rowY[(size_t) row] - 3.0f,
                                   cellSize.width + 6.0f, cellSize.height + 6.0f)
        .getSmallestIntegerContainer();
}

// The square a plate pin's glow can reach, centred on the cell.
juce::Rectangle<int> PinMatrix::glowSquare (int row, int column) const
{
    // With the largest pin radius of 13 the side is (29.9 + 3) * 2 = 65.8 px, rounded out to whole
    // pixels.
    const auto side = (pinRadius (cellSize) * 2.3f + 3.0f) * 2.0f;
    return juce::Rectangle<float> (side, side).withCentre (cellCentre (row, column)).getSmallestIntegerContainer();
}

juce::RectangleList<int> PinMatrix::getCrosshairArea (int row, int column) const
{
    juce::RectangleList<int> areas;
    // Cells off the tables, the empty cell among them, give no area at all.
    if (row < 0 || column < 0 || (size_t) row >= rowY.size() || (size_t) column >= columnX.size())
        return areas;

    const auto addIfVisible = [&areas] (juce::Rectangle<int> r)
    {
        if (r.getWidth() >= 1 && r.getHeight() >= 1)
            areas.addWithoutMerging (r);
    };

    // The row band crosses the whole width. The column band runs from the top, past the column
    // names, to just under the board, and 40 px beyond the cell's right. The status area holds the
    // lit cell's text.
    addIfVisible (juce::Rectangle<float> (0.0f, rowY[(size_t) row] - 3.0f, (float) getWidth(), cellSize.height + 6.0f).toNearestInt());
    addIfVisible (juce::Rectangle<float> (columnX[(size_t) column] - 3.0f, 0.0f, cellSize.width + 40.0f, boardArea.getBottom() + 2.0f).toNearestInt());
    addIfVisible (statusArea.toNearestInt());
    if (plateIsDrawn())
        addIfVisible (glowSquare (row, column));
    return areas;
}

void PinMatrix::repaintCrosshair (Cell cell)
{
    if (! cell.isValid())
        return;
    for (const auto& r : getCrosshairArea (cell.row, cell.column))
        repaint (r);
}

void PinMatrix::timerCallback()
{
    if (model == nullptr || columnX.empty() || rowY.empty())
        return;

    const auto rows = numRows();
    const auto columns = numColumns();

    // The owner should have said so, but a model that changed shape behind the
    // board's back must not send the poll past the end of its tables.
    if ((size_t) rows != rowY.size() || (size_t) columns != columnX.size()
        || shownValues.size() != (size_t) rows * (size_t) columns)
    {
        modelChanged();
        return;
    }

    const auto key = model->getAppearanceKey();
    // Page, edited set, palette and dimming can each alter every cell, so a changed key repaints
    // the whole board.
    if (key != appearanceKey)
    {
        appearanceKey = key;
        repaint();
    }

    const auto plate = plateIsDrawn();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const Cell cell { r, c };
            // A holeless cell counts as 0, so a hole that goes away with a pin in it is repainted.
            const auto value = model->hasHole (r, c) ? holeValue (cell) : 0.0f;
            auto& shown = shownValues[(size_t) r * (size_t) columns + (size_t) c];
            if (value == shown)
                continue;

            shown = value;
            // A plate pin's glow reaches past its cell, so the larger square is repainted then.
            repaint (plate ? glowSquare (r, c) : cellRepaintArea (r, c));
            // The status line shows the lit cell's value, so it is redrawn when that cell changes.
            if (cell == hoverCell || cell == dragCell)
                repaint (statusArea.getSmallestIntegerContainer());
        }
}

//==============================================================================
juce::String PinMatrix::formatValue (float value)
{
    value = finiteOr (value, 0.0f);
    // Uses the typographic minus rather than a hyphen: -0.5 shows as that sign and 0.50, 0.25 as
    // +0.25, and 0 or NaN as 0.00.
    const juce::String sign = value > 0.0f ? "+" : (value < 0.0f ? minusSign : juce::String());
    return sign + juce::String (std::abs (value), 2);
}

juce::String PinMatrix::describe (Cell cell) const
{
    if (! isInModel (cell))
        return {};

    auto text = model->getRowName (cell.row) + arrow + model->getColumnTitle (cell.column);
    // The blank reason is added only for cells with neither a hole nor a switch.
    if (! model->hasHole (cell.row, cell.column) && model->getSwitch (cell.row, cell.column) == 0)
        text << ": " << model->getBlankedReason (cell.row, cell.column);
    return text;
}

//==============================================================================
void PinMatrix::setValueAsGesture (Cell cell, float value)
{
    if (! cellHasHole (cell))
        return;

    model->beginHoleGesture (cell.row, cell.column);
    // The hole is checked again after beginHoleGesture and the value written only if the model
    // still reports one; the gesture is ended either way.
    if (model->hasHole (cell.row, cell.column))
        model->setHoleValue (cell.row, cell.column, clampToHole (cell, value));
    model->endHoleGesture (cell.row, cell.column);
    repaintCrosshair (cell);
}

void PinMatrix::mouseMove (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.position);
    if (cell == hoverCell)
        return;

    // The old crosshair and the new one are both repainted, so the highlight moves with the mouse.
    repaintCrosshair (hoverCell);
    hoverCell = cell;
    repaintCrosshair (hoverCell);
}

void PinMatrix::mouseExit (const juce::MouseEvent&)
{
    repaintCrosshair (hoverCell);
    hoverCell = {};
    repaint (statusArea.getSmallestIntegerContainer());
}

void PinMatrix::mouseDown (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.position);
    if (! isInModel (cell))
        return;

    if (! model->hasHole (cell.row, cell.column))
    {
        // Holeless cells ignore the menu; only switch states 1 and 2 react to a click, and the
        // whole board is repainted after it.
        if (e.mods.isPopupMenu())
            return;
        const auto state = model->getSwitch (cell.row, cell.column);
        if (state == 1 || state == 2)
        {
            model->switchClicked (cell.row, cell.column);
            repaint();
        }
        return;
    }

    if (e.mods.isPopupMenu())
    {
        showMenu (cell);
        return;
    }

    // Alt-click sets the default as a gesture of its own, without starting a drag.
    if (e.mods.isAltDown())
    {
        setValueAsGesture (cell, model->getHoleDefault (cell.row, cell.column));
        return;
    }

    dragCell = cell;
    // The gesture opened here is closed in mouseUp. An empty hole first gets the model's insert
    // value, so with the default model a click places 0.5 and the drag starts from there.
    model->beginHoleGesture (cell.row, cell.column);
    if (holeValue (cell) == 0.0f)
        model->setHoleValue (cell.row, cell.column, clampToHole (cell, model->getInsertValue (cell.row, cell.column)));
    dragStartValue = holeValue (cell);
    dragStartY = e.position.y;
    repaintCrosshair (cell);
}

void PinMatrix::mouseDrag (const juce::MouseEvent& e)
{
    if (! cellHasHole (dragCell))
        return;

    const auto pixelsPerUnit = e.mods.isShiftDown() ? fineDragPixelsPerUnit : dragPixelsPerUnit;
    // Moving up raises the depth: from 0.5, 80 px up gives 1.0, and anything further is clamped.
    // Start value and y are fixed at the press, so the result does not drift over many events.
    const auto value = dragStartValue + (dragStartY - e.position.y) / pixelsPerUnit;
    model->setHoleValue (dragCell.row, dragCell.column, clampToHole (dragCell, value));
}

void PinMatrix::mouseUp (const juce::MouseEvent& e)
{
    // The press opened a gesture; it is closed even when the hole went away
    // meanwhile, or the model's owner would wait for its end for ever.
    if (isInModel (dragCell))
        model->endHoleGesture (dragCell.row, dragCell.column);

    repaintCrosshair (dragCell);
    dragCell = {};
    // Hover is taken afresh from the release point, since mouseMove is not called during a drag.
    hoverCell = cellAt (e.position);
    repaintCrosshair (hoverCell);
}

void PinMatrix::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.position);
    // Sets the hole to the model's default as one complete gesture.
    if (cellHasHole (cell))
        setValueAsGesture (cell, model->getHoleDefault (cell.row, cell.column));
}

void PinMatrix::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto cell = cellAt (e.position);
    if (! cellHasHole (cell))
        return;

    // The larger axis wins. deltaX is negated, so scrolling right lowers the depth, and a reversed
    // wheel flips either axis.
    auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;
    if (delta == 0.0f || ! std::isfinite (delta))
        return;

    // Each wheel event moves 0.05, or 0.01 with Shift, in the wheel's direction, and the sum is
    // rounded to hundredths: 0.333 + 0.05 gives 0.38.
    const auto step = std::copysign (e.mods.isShiftDown() ? fineWheelStep : wheelStep, delta);
    setValueAsGesture (cell, std::round ((holeValue (cell) + step) * 100.0f) / 100.0f);
}

//==============================================================================
juce::PopupMenu PinMatrix::createMenu (Cell cell) const
{
    juce::PopupMenu menu;
    if (! cellHasHole (cell))
        return menu;

    const auto value = holeValue (cell);
    const auto defaultValue = finiteOr (model->getHoleDefault (cell.row, cell.column), 0.0f);

    menu.addSectionHeader (describe (cell));
    // Invert and Remove are greyed out for an empty hole. Reset appears only for a nonzero
    // default, greyed when the value already equals it, and the depth equal to the current value
    // is ticked.
    menu.addItem (invertId, "Invert (" + formatValue (-value) + ")", value != 0.0f);
    menu.addItem (removeId, "Remove pin", value != 0.0f);
    if (defaultValue != 0.0f)
        menu.addItem (resetId, "Reset to default (" + formatValue (defaultValue) + ")", value != defaultValue);
    menu.addSeparator();
    for (int i = 0; i < (int) std::size (menuDepths); ++i)
        menu.addItem (firstDepthId + i, "Depth " + formatValue (menuDepths[i]), true, value == menuDepths[i]);
    return menu;
}

std::optional<float> PinMatrix::menuChoice (int itemId, float value, float defaultValue)
{
    switch (itemId)
    {
        case invertId: return -value;
        case removeId: return 0.0f;
        case resetId:  return defaultValue;
        default: break;
    }

    // Ids 10 to 17 pick from menuDepths; any other id yields nothing.
    const auto depth = itemId - firstDepthId;
    if (depth >= 0 && depth < (int) std::size (menuDepths))
        return menuDepths[depth];
    return std::nullopt;
}

void PinMatrix::showMenu (Cell cell)
{
    if (! cellHasHole (cell) || (size_t) cell.row >= rowY.size() || (size_t) cell.column >= columnX.size())
        return;

    const auto value = holeValue (cell);
    const auto defaultValue = finiteOr (model->getHoleDefault (cell.row, cell.column), 0.0f);
    // The menu is anchored to the cell's rectangle in screen coordinates.
    const auto target = localAreaToGlobal (juce::Rectangle<float> (columnX[(size_t) cell.column], rowY[(size_t) cell.row],
                                                                   cellSize.width, cellSize.height))
                            .toNearestInt();

    createMenu (cell).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (target),
                                     [safe = juce::Component::SafePointer<PinMatrix> (this), cell, value, defaultValue] (int result)
                                     {
                                         if (safe != nullptr)
                                             safe->menuChosen (cell, result, value, defaultValue);
                                     });
}

void PinMatrix::menuChosen (Cell cell, int itemId, float value, float defaultValue)
{
    // 0 means the menu was dismissed; the model may also have been removed while the menu was
    // open.
    if (model == nullptr || itemId == 0)
        return;
    if (const auto chosen = menuChoice (itemId, value, defaultValue))
        setValueAsGesture (cell, *chosen);
}

//==============================================================================
juce::String PinMatrix::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

juce::String PinMatrix::tooltipAt (juce::Point<int> position) const
{
    const auto cell = cellAt (position.toFloat());
    // No tooltip is shown during a drag.
    if (! isInModel (cell) || dragCell.isValid())
        return {};

    auto text = describe (cell);
    const auto note = model->getNote (cell.row, cell.column);

    // For a holeless cell the note goes on its own line, with no instructions.
    if (! model->hasHole (cell.row, cell.column))
        return note.isEmpty() ? text : text + "\n" + note;

    const auto value = holeValue (cell);
    if (value != 0.0f)
        text << ": " << formatValue (value);
    if (note.isNotEmpty())
        text << " (" << note << ")";

    // The instruction line depends on whether the hole already holds a pin.
    return text + (value != 0.0f ? "\nDrag to set the depth, double-click to remove, right-click for more"
                                 : "\nClick to insert a pin, then drag to set its depth");
}
}
