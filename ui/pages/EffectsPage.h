#pragma once

#include "ui/AttachedToggle.h"
#include "ui/LabelledKnob.h"
#include "ui/StepEditor.h"
#include "ui/pages/FamilyPage.h"

#include "brim/fx/Chain.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui
{
// The EFFECTS page: the six effects of the chain side by side, left to right
// in the order the sound passes through them, each with its switch, keys that
// move it one place earlier or later, and its controls in rows. Controls the
// effect's current mode does not use are hidden and the rest of their row
// spreads out.
class EffectsPage : public FamilyPage
{
public:
    using Order = brim::fx::Chain::Order;

    class Column
    {
    public:
        // One control in a row: shown while the predicate holds (always
        // without one), at most `height` tall.
        struct Item
        {
            juce::Component* component = nullptr;
            std::function<bool()> shownWhen;
            int height = 0;
        };

        Column (juce::AudioProcessorValueTreeState& tree, int effectIndex);

        // Each makes, owns and returns one control of the column.
        juce::Component* menu (const char* parameterId, const juce::StringArray& choices, const char* caption,
                               const juce::String& tooltip);
        LabelledKnob* knob (const char* parameterId, const char* caption, const juce::String& tooltip);
        AttachedToggle* toggle (const char* parameterId, const char* caption, const juce::String& tooltip);
        void row (std::initializer_list<Item> items);

        // The choice box of one of the column's menus, by parameter.
        juce::ComboBox* choiceBox (const juce::String& parameterId) const;

        juce::AudioProcessorValueTreeState& tree;
        const int effect;
        const juce::Colour accent;
        AttachedToggle onOff;
        juce::TextButton earlier, later;
        std::vector<std::unique_ptr<LabelledKnob>> knobs;
        std::vector<std::unique_ptr<juce::Component>> menus;
        std::vector<std::unique_ptr<AttachedToggle>> keys;
        std::unique_ptr<StepEditor> steps;   // the tremolo's only
        std::vector<std::vector<Item>> rows;
    };

    EffectsPage (juce::AudioProcessorValueTreeState& tree, brim::fx::Chain& chain, std::function<void()> onOrderChanged);

    // Moves an effect one place earlier (delta -1) or later (+1) in the
    // chain, then tells the owner and lays the page out again. Nothing
    // happens at either end of the chain, nor when the order read is not a
    // whole permutation of the six effects.
    void move (int effectIndex, int delta);

    // The order after such a move, or nothing when the move cannot be made.
    static std::optional<Order> movedOrder (const Order& order, int effectIndex, int delta);

    void update() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    brim::fx::Chain& chain;
    std::function<void()> onOrderChanged;
    std::array<std::unique_ptr<Column>, brim::fx::Chain::effectCount> columns;   // by effect index
    std::array<juce::Rectangle<int>, brim::fx::Chain::effectCount> columnAreas;  // by effect index
    Order laidOutOrder {};
    juce::Label help;
    juce::RangedAudioParameter* live = nullptr;
    juce::ComboBox* flangerMode = nullptr;
    int liveShown = -1;
};
} // namespace ui
