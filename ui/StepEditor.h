#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ui
{
// A row of step levels, one host parameter per step, drawn as vertical bars
// (or columns of lamps on a screen). Click or drag across to draw levels,
// double-click a step to reset it. Works in normalised values only.
// Message thread only; the tree must outlive the editor.
class StepEditor : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    // An identifier the tree does not know leaves its step empty: no bar and
    // no edits, rather than a null parameter used later.
    StepEditor (juce::AudioProcessorValueTreeState& tree, const juce::StringArray& parameterIds, juce::Colour colour);
    ~StepEditor() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void timerCallback() override;

    // The step under x, clamped to the row.
    int stepAt (float x) const;

    // Whether any step's value differs from what was last painted.
    bool needsRepaint() const;

    std::vector<juce::RangedAudioParameter*> steps;
    std::vector<float> shown;
    juce::Colour colour;
    int dragStep = -1;

private:
    float innerWidth() const { return (float) juce::jmax (getWidth() - 8, 0); }
    float innerHeight() const { return (float) juce::jmax (getHeight() - 8, 0); }
    void editAt (juce::Point<float>);
};
} // namespace ui
