/*
 * Shows a row of parameters as bars and edits them with the mouse. Clicks and drags set the step
 * under the pointer from its height. A double-click resets it to its default. Each drag keeps one
 * change gesture open at a time, ending the old one when the pointer crosses to another step and
 * on release. A 50 ms timer repaints only when a value differs from the one last painted.
 */
#include "ui/StepEditor.h"

#include "ui/DrawingHelpers.h"
#include "ui/Palette.h"

#include <cmath>

namespace ui
{
StepEditor::StepEditor (juce::AudioProcessorValueTreeState& tree, const juce::StringArray& parameterIds, juce::Colour barColour)
    : colour (barColour)
{
    for (const auto& id : parameterIds)
        steps.push_back (tree.getParameter (id));

    // -1 is outside the normalised 0..1 range, so the first timer tick always repaints.
    shown.assign (steps.size(), -1.0f);
    startTimer (50);
}

StepEditor::~StepEditor()
{
    stopTimer();
}

int StepEditor::stepAt (float x) const
{
    const int n = (int) steps.size();
    const float W = innerWidth();

    if (n == 0 || W <= 0.0f || ! std::isfinite (x))
        return 0;

    // Example: W 200, 8 steps, x 54 gives (50/200)·8 = 2, step 2. Clamping before the int cast
    // keeps far-off x values from overflowing.
    const float position = (x - 4.0f) / W * (float) n;
    return juce::jlimit (0, n - 1, (int) juce::jlimit (-1.0f, (float) n, position));
}

void StepEditor::paint (juce::Graphics& g)
{
    const auto& p = palette();

    if (p.screenMeters)
        drawScreen (g, getLocalBounds().toFloat(), 4.0f);
    else
    {
        g.setColour (p.screen);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }

    const int n = (int) steps.size();

    if (n == 0)
        return;

    const float W = innerWidth(), H = innerHeight();
    const float pitch = W / (float) n;
    const float barWidth = juce::jmax (pitch - 2.0f, 0.0f);
    const auto opaque = colour.withAlpha ((juce::uint8) 255);

    for (int i = 0; i < n; ++i)
    {
        auto* step = steps[(size_t) i];

        if (step == nullptr)
            continue;

        const float value = step->getValue();
        // Recorded for needsRepaint to compare against.
        shown[(size_t) i] = value;

        const float x = 4.0f + (float) i * pitch + 1.0f;
        const bool accented = i % 4 == 0;

        if (p.screenMeters)
        {
            // About one lamp per 6 pixels, at least four: H 60 gives 10 lamps of 6 pixels.
            const int lamps = juce::jmax ((int) (H / 6.0f), 4);
            const float q = H / (float) lamps;

            for (int j = 0; j < lamps; ++j)
            {
                // A lamp is lit when its centre lies below the value: 0.5 over 10 lamps lights
                // lamps 0 to 4.
                const bool on = ((float) j + 0.5f) / (float) lamps < value;
                g.setColour (on ? opaque.withMultipliedBrightness (accented ? 1.0f : 0.8f)
                                : opaque.withMultipliedSaturation (0.6f).withMultipliedBrightness (0.2f));
                g.fillRect (juce::Rectangle<float> (x, H + 4.0f - (float) (j + 1) * q + 0.75f, barWidth, juce::jmax (q - 1.5f, 0.0f)));
            }
            continue;
        }

        g.setColour (p.surface);
        g.fillRect (juce::Rectangle<float> (x, 4.0f, barWidth, H));

        const float bar = juce::jmax (H * value, 0.0f);
        g.setColour (colour.withAlpha ((juce::uint8) (accented ? 255 : 191)));
        g.fillRect (juce::Rectangle<float> (x, H + 4.0f - bar, barWidth, bar));
    }
}

void StepEditor::editAt (juce::Point<float> at)
{
    if (steps.empty())
        return;

    const int index = stepAt (at.x);

    // Crossing to another step closes the previous gesture and opens one for the new step, so the
    // host sees one gesture per step.
    if (index != dragStep)
    {
        if (dragStep >= 0 && steps[(size_t) dragStep] != nullptr)
            steps[(size_t) dragStep]->endChangeGesture();

        dragStep = index;

        if (steps[(size_t) index] != nullptr)
            steps[(size_t) index]->beginChangeGesture();
    }

    const float H = innerHeight();

    // A row too short to hold a bar takes no values.
    if (steps[(size_t) index] == nullptr || H <= 0.0f)
        return;

    // The top of the inner area (y 4) maps to 1 and its bottom (y H+4) to 0; beyond them the value
    // is clamped.
    steps[(size_t) index]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (H + 4.0f - at.y) / H));
    repaint();
}

void StepEditor::mouseDown (const juce::MouseEvent& e)
{
    editAt (e.position);
}

void StepEditor::mouseDrag (const juce::MouseEvent& e)
{
    editAt (e.position);
}

void StepEditor::mouseUp (const juce::MouseEvent&)
{
    // The range check guards against a dragStep left over from a different step count.
    if (dragStep >= 0 && dragStep < (int) steps.size() && steps[(size_t) dragStep] != nullptr)
        steps[(size_t) dragStep]->endChangeGesture();

    dragStep = -1;
}

void StepEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (steps.empty())
        return;

    // Reset is wrapped in its own gesture so the host records it as one change.
    if (auto* step = steps[(size_t) stepAt (e.position.x)])
    {
        step->beginChangeGesture();
        step->setValueNotifyingHost (step->getDefaultValue());
        step->endChangeGesture();
        repaint();
    }
}

bool StepEditor::needsRepaint() const
{
    // Exact comparison: any change since the last paint, however small, triggers a repaint.
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i] != nullptr && steps[i]->getValue() != shown[i])
            return true;

    return false;
}

void StepEditor::timerCallback()
{
    if (needsRepaint())
        repaint();
}
} // namespace ui
