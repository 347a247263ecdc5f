#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace testing_helpers
{
// Records what a component asks to have repainted. Installed as the
// component's cached image, it sees every repaint request of a visible
// component, whole or partial, and lets none through. The component owns it.
class RepaintSpy : public juce::CachedComponentImage
{
public:
    static RepaintSpy& attachTo (juce::Component& component)
    {
        auto* spy = new RepaintSpy();
        component.setVisible (true);
        component.setCachedComponentImage (spy);
        spy->clear();
        return *spy;
    }

    void clear()
    {
        areas.clear();
        everything = false;
    }

    std::vector<juce::Rectangle<int>> areas;
    bool everything = false;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        everything = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}
};
}
