#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace juce
{
class AudioProcessorParameter;
}

namespace ui
{
// The pin board: a generic editor of a grid of depths drawn like a patch-pin
// matrix. Rows are sources, columns destinations; every crossing is a hole
// that can hold a pin, a switch, or blank. The board knows nothing of what the
// depths mean: it sees its data only through a Model, which its owner keeps
// alive for as long as the board holds it.
class PinMatrix : public juce::Component,
                  public juce::TooltipClient,
                  public juce::Timer
{
public:
    struct Cell
    {
        int row = -1;
        int column = -1;

        bool isValid() const noexcept { return row >= 0 && column >= 0; }
        bool operator== (const Cell&) const = default;
    };

    // The board's view of its data. Row and column indices handed to it have
    // already been checked against the counts.
    class Model
    {
    public:
        virtual ~Model() = default;

        virtual int getNumRows() const = 0;
        virtual int getNumColumns() const = 0;
        virtual juce::String getRowName (int row) const = 0;
        virtual juce::Colour getRowColour (int row) const = 0;
        virtual int getRowSection (int row) const = 0;
        virtual juce::String getColumnName (int column) const = 0;
        virtual juce::String getColumnGroup (int column) const = 0;
        virtual juce::String getColumnTitle (int column) const = 0;
        virtual juce::Colour getColumnGroupColour (int column) const = 0;
        // The host parameter behind a hole, for owners that have one; the
        // board itself never asks.
        virtual juce::AudioProcessorParameter* getParameter (int row, int column) const;
        virtual bool hasHole (int row, int column) const = 0;
        virtual float getHoleValue (int row, int column) const = 0;
        virtual void setHoleValue (int row, int column, float value) = 0;
        virtual float getHoleDefault (int row, int column) const = 0;
        virtual juce::Range<float> getHoleRange (int row, int column) const = 0;
        virtual void beginHoleGesture (int row, int column) = 0;
        virtual void endHoleGesture (int row, int column) = 0;
        virtual bool isDimmed (int row, int column) const = 0;
        virtual juce::String getNote (int row, int column) const = 0;
        virtual juce::String getBlankedReason (int row, int column) const = 0;
        virtual float getInsertValue (int row, int column) const;
        // 0 none, 1 off, 2 on, 3 disabled.
        virtual int getSwitch (int row, int column) const;
        virtual void switchClicked (int row, int column);
        // Changes whenever something the board draws but does not poll
        // changes; the board then repaints everything.
        virtual std::uint64_t getAppearanceKey() const = 0;
    };

    struct CellSize
    {
        float width = 0.0f;
        float height = 0.0f;
    };

    // What the heading and label painters draw: everything with the lit
    // column and row highlighted, everything plain, or only the lit column's
    // name and the lit row's label.
    enum class Lit
    {
        highlighted,
        none,
        only
    };

    PinMatrix();
    ~PinMatrix() override;

    void setModel (Model* newModel);
    // Call whenever the model's shape may have changed.
    void modelChanged();
    void setHints (const juce::StringArray& lines);
    void setRowLabelWidth (float width);

    void paint (juce::Graphics&) override;
    void paintHeaders (juce::Graphics&, Lit) const;
    void paintRowLabels (juce::Graphics&, Lit) const;
    // The status line under the board and, where the theme shows them there,
    // the hint lines.
    void paintStatus (juce::Graphics&) const;
    // The hint lines as a card beside the plate or a boxed list under it.
    void paintHelpCard (juce::Graphics&) const;

    // The help card's paragraphs: the first hint line's items, then the
    // sentences of the others, each without its closing full stop.
    struct HelpItems
    {
        juce::StringArray howTo;
        juce::StringArray onThisPage;
    };
    static HelpItems helpCardItems (const juce::StringArray& hints);

    // What the status line says about the lit cell in the theme in use: the
    // badge's value, the text beside it (the route, or a prompt) and the
    // model's note; `route` tells a hole or switch from a prompt or a blank.
    struct StatusLine
    {
        juce::String badge;
        juce::String text;
        juce::String note;
        bool route = false;
    };
    StatusLine getStatusLine() const;
    // Where the hint lines go under the status line, one rectangle per line.
    std::vector<juce::Rectangle<int>> getHintRows() const;
    void resized() override;

    // The vintage look: a brushed metal plate drawn from a cached image, with
    // the pins and the highlight drawn live over it.
    void paintPlate (juce::Graphics&);

    // A pin of the card and screen looks; depth is the fraction 0 to 1 of a
    // full turn its arc sweeps.
    static void paintPin (juce::Graphics&, juce::Point<float> centre, float radius, juce::Colour colour,
                          float depth, bool negative, float alpha);
    // The dark enamel of a colour for the plate's pins, swatches and bars.
    static juce::Colour enamelOf (juce::Colour);

    static float holeRadius (CellSize);
    static float pinRadius (CellSize);
    // |value| as a fraction of the range's larger end, 0 to 1.
    static float depthFraction (float value, juce::Range<float> range);
    void timerCallback() override;

    Cell cellAt (juce::Point<float> position) const;
    // What must be repainted when this cell's look, value or highlight changes.
    juce::RectangleList<int> getCrosshairArea (int row, int column) const;

    static juce::String formatValue (float value);
    juce::String describe (Cell cell) const;

    void setValueAsGesture (Cell cell, float value);
    void showMenu (Cell cell);
    // The menu showMenu opens, and the depth its item id stands for.
    juce::PopupMenu createMenu (Cell cell) const;
    static std::optional<float> menuChoice (int itemId, float value, float defaultValue);

    juce::String getTooltip() override;
    juce::String tooltipAt (juce::Point<int> position) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    Model* getModel() const noexcept { return model; }
    const juce::StringArray& getHints() const noexcept { return hints; }
    float getRowLabelWidth() const noexcept { return rowLabelWidth; }
    const std::vector<float>& getColumnX() const noexcept { return columnX; }
    const std::vector<float>& getRowY() const noexcept { return rowY; }
    CellSize getCellSize() const noexcept { return cellSize; }
    juce::Rectangle<float> getBoardArea() const noexcept { return boardArea; }
    juce::Rectangle<float> getStatusArea() const noexcept { return statusArea; }
    Cell getHoverCell() const noexcept { return hoverCell; }
    Cell getDragCell() const noexcept { return dragCell; }
    bool isPlateLook() const noexcept { return plateLook; }
    const juce::Image& getPlateImage() const noexcept { return plateImage; }
    std::uint64_t getPlateKey() const noexcept { return plateKey; }
    // How many times the plate image has been rendered.
    int getPlateRenders() const noexcept { return plateRenders; }
    void setPlateLook (bool shouldDrawPlate);

private:
    int numRows() const;
    int numColumns() const;
    bool isInModel (Cell cell) const;
    bool cellHasHole (Cell cell) const;
    float holeValue (Cell cell) const;
    float clampToHole (Cell cell, float value) const;
    bool plateIsDrawn() const;
    Cell litCell() const;
    juce::Point<float> cellCentre (int row, int column) const;
    void paintCard (juce::Graphics&);
    void paintLcdStatus (juce::Graphics&, const StatusLine&) const;
    std::uint64_t plateKeyFor (float scale, float offsetX, float offsetY) const;
    void renderPlate (float scale, float offsetX, float offsetY);
    juce::Rectangle<int> cellRepaintArea (int row, int column) const;
    juce::Rectangle<int> glowSquare (int row, int column) const;
    void repaintCrosshair (Cell cell);
    void menuChosen (Cell cell, int itemId, float value, float defaultValue);

    Model* model = nullptr;
    juce::StringArray hints;
    float rowLabelWidth = 104.0f;
    CellSize maxCellSize { 44.0f, 40.0f };
    float labelInset = 0.0f;
    std::vector<float> columnX;
    std::vector<float> rowY;
    CellSize cellSize { 20.0f, 20.0f };
    juce::Rectangle<float> boardArea;
    juce::Rectangle<float> statusArea;
    std::vector<float> shownValues;
    std::uint64_t appearanceKey = 0;
    bool plateLook = true;
    juce::Image plateImage;
    std::uint64_t plateKey = 0;
    Cell hoverCell;
    Cell dragCell;
    float dragStartValue = 0.0f;
    float dragStartY = 0.0f;
    int plateRenders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinMatrix)
};
}
