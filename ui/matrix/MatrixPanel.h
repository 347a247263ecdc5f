#pragma once

#include "brim/matrix/PinState.h"
#include "orvane/MatrixViewState.h"
#include "ui/LabelledKnob.h"
#include "ui/matrix/PinMatrix.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace ui
{
// The matrix page of the editor: the pin board over the engine's two pin
// sets, one tab per page of destinations, the switch between editing set A
// and set B, the two copy keys and the morph knob that blends the sets.
class MatrixPanel : public juce::Component
{
public:
    // What the page shows: the record the processor keeps.
    using ViewState = orvane::MatrixViewState;

    // The board's view of the pin sets: rows are the layout's sources, the
    // columns the destinations of the page in view; the set edited is the
    // one the view state names. Keeps no copy of anything.
    class Model : public PinMatrix::Model
    {
    public:
        Model (brim::matrix::PinState& pins, ViewState& view);

        int getNumRows() const override;
        int getNumColumns() const override;
        juce::String getRowName (int row) const override;
        juce::Colour getRowColour (int row) const override;
        int getRowSection (int row) const override;
        juce::String getColumnName (int column) const override;
        juce::String getColumnGroup (int column) const override;
        juce::String getColumnTitle (int column) const override;
        juce::Colour getColumnGroupColour (int column) const override;
        bool hasHole (int row, int column) const override;
        float getHoleValue (int row, int column) const override;
        void setHoleValue (int row, int column, float value) override;
        float getHoleDefault (int row, int column) const override;
        juce::Range<float> getHoleRange (int row, int column) const override;
        void beginHoleGesture (int row, int column) override;
        void endHoleGesture (int row, int column) override;
        bool isDimmed (int row, int column) const override;
        juce::String getNote (int row, int column) const override;
        juce::String getBlankedReason (int row, int column) const override;
        std::uint64_t getAppearanceKey() const override;

        // Called when a pin edit is finished.
        std::function<void()> onEdited;

    private:
        const brim::matrix::Layout& layout() const { return *pins.layout; }
        int page() const;
        // The destination of a column of the page in view, -1 when none.
        int destinationOf (int column) const;
        brim::matrix::PinState::Set editedSet() const;

        brim::matrix::PinState& pins;
        ViewState& view;
    };

    MatrixPanel (brim::matrix::PinState& pins, ViewState& view, juce::AudioProcessorValueTreeState& parameters,
                 const juce::String& morphParameterId);
    ~MatrixPanel() override;

    // Replaces the board's hint lines with the general line and the hint of
    // the page in view.
    void updateHints();

    void paint (juce::Graphics&) override;
    void resized() override;

    // The colour of a page's column groups and of a source kind's rows.
    static juce::Colour pageColour (int page);
    static juce::Colour kindColour (int kind);

    static constexpr int tabGroup = 1953;
    static constexpr int editGroup = 1954;
    static constexpr float rowLabelWidth = 132.0f;

    // Called after every finished pin edit and every copy.
    std::function<void()> onChanged;
    brim::matrix::PinState& pins;
    ViewState& view;
    std::unique_ptr<Model> model;
    PinMatrix board;
    std::array<juce::TextButton, 4> pageTabs;
    juce::TextButton editA, editB;
    juce::TextButton copyAToB, copyBToA;
    LabelledKnob morph;
    // One hint per page, assigned by the owner, who then calls updateHints.
    juce::StringArray pageHints;

private:
    void selectPage (int page);
    void selectSet (bool b);
    void copy (brim::matrix::PinState::Set from, brim::matrix::PinState::Set to);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixPanel)
};
}
