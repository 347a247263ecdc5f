#pragma once

#include "ui/AttachedChoice.h"
#include "ui/AttachedToggle.h"
#include "ui/EnvelopeDisplay.h"
#include "ui/LabelledKnob.h"
#include "ui/pages/FamilyPage.h"

#include "brim/envelope/Telemetry.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ui
{
// The ENVELOPES page: one column per modulation envelope, each with its
// shape and sync menus, an editable display of the envelope with the newest
// note moving along it, ten knobs (the stage times turn into note-length
// menus while the envelope follows the tempo) and the Trapezoid's loop and
// trigger. Stages the chosen shape does not use are greyed.
class EnvelopesPage : public FamilyPage
{
public:
    // One modulation envelope. Not a component: its controls are the page's
    // children.
    struct Column
    {
        Column (juce::AudioProcessorValueTreeState& tree, int index, const brim::envelope::Telemetry& telemetry,
                std::function<double()> tempo);

        int index;
        AttachedChoice mode;
        AttachedChoice sync;
        AttachedToggle loop;
        AttachedChoice trigger;
        EnvelopeDisplay display;
        std::vector<std::unique_ptr<LabelledKnob>> knobs;         // ten, in the knob table's order
        std::vector<std::unique_ptr<AttachedChoice>> divisions;   // ten; null where the stage has no note length

        const std::atomic<float>* modeValue = nullptr;
        const std::atomic<float>* syncValue = nullptr;
    };

    static constexpr int knobCount = 10;

    // tempo returns the tempo in BPM at which synced stages are drawn.
    EnvelopesPage (juce::AudioProcessorValueTreeState& tree, const brim::envelope::Telemetry& telemetry,
                   std::function<double()> tempo);

    // What the panel does once it has built every page: in the vintage theme
    // the displays drop their time line; the instruction text goes into the
    // label, set centred-left and added to the page, and the page is laid out.
    void showInstruction (const juce::String& text);

    void update() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // The parameter key of knob k ("attack"), and whether the knob's stage is
    // used by a mode (0 AD ... 5 Trapezoid; larger values count as Trapezoid).
    static const char* knobKey (int k);
    static bool stageEnabled (int k, int mode);

    std::vector<std::unique_ptr<Column>> columns;
    std::vector<juce::Rectangle<int>> columnAreas;
    juce::Label help;
};
} // namespace ui
