/*
 * Fills a combo box from either a flat list or headed sections of choices, numbering item
 * identifiers from 1 in list order. It then sets the tooltip and binds the box to the named
 * parameter only when the tree has it.
 */
#include "ui/AttachedChoice.h"

namespace ui
{
AttachedChoice::AttachedChoice (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId,
                                const juce::StringArray& choices, const juce::String& tooltip)
{
    // ComboBox::addItem refuses an empty text; the root menu takes it, so the
    // identifiers stay index + 1.
    int id = 1;
    // Example: choices {"A", "", "C"} get identifiers 1, 2 and 3, the empty one included.
    for (const auto& choice : choices)
        getRootMenu()->addItem (id++, choice);

    bind (tree, paramId, tooltip);
}

AttachedChoice::AttachedChoice (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId,
                                const std::vector<Section>& sections, const juce::String& tooltip)
{
    int id = 1;
    for (const auto& section : sections)
    {
        if (section.heading.isNotEmpty())
            addSectionHeading (section.heading);

        for (const auto& item : section.items)
        {
            if (item.isNotEmpty())
                addItem (item, id);
            // The count rises for skipped items too, which keeps identifiers equal to choice index
            // + 1. Example: sections {"X": "a", "b"} and {"": "", "c"} give heading X, then a=1,
            // b=2, and c=4, with 3 skipped.
            ++id;
        }
    }

    bind (tree, paramId, tooltip);
}

void AttachedChoice::bind (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId, const juce::String& tooltip)
{
    setTooltip (tooltip);
    // With an unknown identifier `attachment` stays null, so code reading it must check first.
    if (tree.getParameter (paramId) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, paramId, *this);
}
}
