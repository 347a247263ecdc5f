/*
 * Gives the PinMatrix tests a model whose cells live in a map keyed by (row, column). at() creates
 * a cell on first use so a test can set it up, while get() and every const override read through a
 * shared default Hole for cells never touched, so reads add no cells. setHoleValue stores each
 * value even when it is bad, logs it in written, counts it, and raises wroteOutsideRange for a
 * non-finite or out-of-range value. Gesture calls raise begins, ends and openGestures, which is
 * back at zero only when begins and ends pair up; makeBlank and makeSwitch turn a cell into a
 * non-hole.
 */
#pragma once

#include "ui/matrix/PinMatrix.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace testing_helpers
{
// A small pin board model for the board's tests: by default three rows in one
// section and four columns in the groups "g1, g1, g2, g2", every cell a hole
// with range -1..1, default 0, no pin. Cells can be made blank, switches,
// dimmed or given notes; the model counts gestures and writes, and checks that
// the board never writes outside the range or a NaN.
class BoardModel : public ui::PinMatrix::Model
{
public:
    using Key = std::pair<int, int>;

    // State of one cell; a default-constructed Hole is an empty hole with value 0, default 0 and
    // range -1..1, which is also what an absent cell reads as.
    struct Hole
    {
        bool hole = true;
        float value = 0.0f;
        float defaultValue = 0.0f;
        juce::Range<float> range { -1.0f, 1.0f };
        int switchState = 0;
        bool dimmed = false;
        juce::String note;
        juce::String blankedReason { "not routable" };
        float insertValue = 0.5f;
        bool defaultInsertValue = true;
    };

    std::vector<juce::String> rowNames { "Env 1", "LFO", "Velocity" };
    std::vector<int> sections { 0, 0, 0 };
    std::vector<juce::String> groups { "g1", "g1", "g2", "g2" };
    std::map<Key, Hole> cells;
    std::uint64_t key = 1;

    int begins = 0, ends = 0, writes = 0, switchClicks = 0;
    // Begins minus ends; anything but 0 after a test means a gesture was left open or closed
    // twice.
    int openGestures = 0;
    bool wroteOutsideRange = false;
    // Every value passed to setHoleValue, in order, so tests can check each write and not only the
    // last.
    std::vector<float> written;

    // std::map::operator[] inserts a default Hole when the key is absent, so even a read through
    // at() adds the cell.
    Hole& at (int row, int column) { return cells[{ row, column }]; }
    const Hole& get (int row, int column) const
    {
        // Function-local static returned for absent cells; get hands out only const references, so
        // it is never written.
        static const Hole plain;
        const auto found = cells.find ({ row, column });
        return found != cells.end() ? found->second : plain;
    }
    float value (int row, int column) const { return get (row, column).value; }

    int getNumRows() const override { return (int) rowNames.size(); }
    int getNumColumns() const override { return (int) groups.size(); }
    juce::String getRowName (int row) const override { return rowNames[(size_t) row]; }
    juce::Colour getRowColour (int row) const override { return row == 0 ? juce::Colour (0xff5b8def) : juce::Colour (0xffe8a33d); }
    int getRowSection (int row) const override { return sections[(size_t) row]; }
    juce::String getColumnName (int column) const override { return "Dst" + juce::String (column + 1); }
    juce::String getColumnGroup (int column) const override { return groups[(size_t) column]; }
    juce::String getColumnTitle (int column) const override { return "Destination " + juce::String (column + 1); }
    juce::Colour getColumnGroupColour (int column) const override { return column < 2 ? juce::Colour (0xffb07cd8) : juce::Colour (0xff5fbf8f); }
    bool hasHole (int row, int column) const override { return get (row, column).hole; }
    float getHoleValue (int row, int column) const override { return get (row, column).value; }
    void setHoleValue (int row, int column, float v) override
    {
        auto& cell = at (row, column);
        // std::isfinite is tested first because every comparison with NaN is false, so the range
        // checks alone would let NaN through; the value is stored anyway so the bad write stays
        // visible.
        if (! std::isfinite (v) || v < cell.range.getStart() || v > cell.range.getEnd())
            wroteOutsideRange = true;
        cell.value = v;
        written.push_back (v);
        ++writes;
    }
    float getHoleDefault (int row, int column) const override { return get (row, column).defaultValue; }
    juce::Range<float> getHoleRange (int row, int column) const override { return get (row, column).range; }
    void beginHoleGesture (int, int) override { ++begins; ++openGestures; }
    void endHoleGesture (int, int) override { ++ends; --openGestures; }
    bool isDimmed (int row, int column) const override { return get (row, column).dimmed; }
    juce::String getNote (int row, int column) const override { return get (row, column).note; }
    juce::String getBlankedReason (int row, int column) const override { return get (row, column).blankedReason; }
    float getInsertValue (int row, int column) const override
    {
        const auto& cell = get (row, column);
        // While defaultInsertValue is true the base Model's insert value is used; tests set it
        // false to supply insertValue, for instance 2.0 to see the board clamp it.
        return cell.defaultInsertValue ? Model::getInsertValue (row, column) : cell.insertValue;
    }
    int getSwitch (int row, int column) const override { return get (row, column).switchState; }
    void switchClicked (int, int) override { ++switchClicks; }
    std::uint64_t getAppearanceKey() const override { return key; }

    void makeBlank (int row, int column, juce::String reason = "not routable")
    {
        // The second at() call finds the cell the first one created.
        at (row, column).hole = false;
        at (row, column).blankedReason = std::move (reason);
    }
    void makeSwitch (int row, int column, int state)
    {
        // A switch is a cell with hole false and a switch state; the board sends clicks on it to
        // switchClicked instead of editing a value.
        at (row, column).hole = false;
        at (row, column).switchState = state;
    }
};
}
