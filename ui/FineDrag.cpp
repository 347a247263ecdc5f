#include "ui/FineDrag.h"

namespace ui
{
namespace
{
constexpr int fineFactor = 10;

// The rotary slider an event belongs to, when it is one this listener serves.
juce::Slider* servedSlider (const juce::MouseEvent& e)
{
    auto* slider = dynamic_cast<juce::Slider*> (e.eventComponent);
    if (slider == nullptr || ! slider->isRotary() || ! slider->isEnabled()) // isEnabled covers the parents
        return nullptr;
    return slider;
}
}

void FineDrag::mouseDown (const juce::MouseEvent& e)
{
    auto* slider = servedSlider (e);
    if (slider == nullptr)
        return;

    // A second press with no release in between (a lost mouse up) keeps the
    // distance saved first, not the fine one set since.
    if (slider != active)
        savedSensitivity = slider->getMouseDragSensitivity();

    active = slider;
    fine = e.mods.isShiftDown();
    slider->setMouseDragSensitivity (fine ? savedSensitivity * fineFactor : savedSensitivity);
}

void FineDrag::mouseDrag (const juce::MouseEvent& e)
{
    auto* slider = servedSlider (e);
    if (slider == nullptr || slider != active || reanchoring || e.mods.isShiftDown() == fine)
        return;

    reanchoring = true;
    fine = e.mods.isShiftDown();
    slider->mouseUp (e);
    slider->setMouseDragSensitivity (fine ? savedSensitivity * fineFactor : savedSensitivity);
    slider->mouseDown (e);
    reanchoring = false;
}

void FineDrag::mouseUp (const juce::MouseEvent& e)
{
    auto* slider = servedSlider (e);
    if (slider == nullptr || slider != active || reanchoring)
        return;

    slider->setMouseDragSensitivity (savedSensitivity);
    active = nullptr;
    fine = false;
}

FineDrag& fineDrag()
{
    static FineDrag shared;
    return shared;
}
}
