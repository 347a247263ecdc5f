#pragma once

// Reading a component's text as a person would: what colour each run of text
// is drawn in, what it is drawn on, and how well the two stand apart.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace testing_helpers
{
// The contrast ratio of two colours as the web's accessibility guidelines
// define it: (L1 + 0.05) / (L2 + 0.05), with L1 the relative luminance of the
// lighter colour and L2 that of the darker; 1 for equal colours, 21 for
// black on white. Alpha is ignored: blend a translucent colour first.
double contrastRatio (juce::Colour a, juce::Colour b);

// The most frequent colour of the image's pixels in the area; transparent
// black when the area holds no pixel.
juce::Colour commonColourIn (const juce::Image& image, juce::Rectangle<int> area);

// Consecutive glyphs of one colour and font on one baseline.
struct TextRun
{
    juce::Rectangle<float> bounds;   // where its ink lies, in the component's pixels
    juce::Colour ink;                // the text's colour laid over the ground
    juce::Colour ground;             // what most of the area under it shows without the text
    juce::Font font;
    juce::Component* owner = nullptr; // the innermost visible component holding its centre

    double contrast() const { return contrastRatio (ink, ground); }

    // For failure messages: where, in which component, which colours.
    juce::String describe() const;
};

// A component painted (with its children) once with its text and once
// without, and the runs of text found in the first.
struct TextReading
{
    juce::Image withText, withoutText;
    std::vector<TextRun> runs;
};

TextReading readText (juce::Component& component);
}
