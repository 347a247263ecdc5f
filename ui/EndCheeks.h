#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

namespace ui
{
// The wooden end cheeks either side of the panel: a veneer texture cut into
// strips (or plain palette colour 10 without one), shaded at the edges and
// held on by four brass screws.
struct EndCheeks
{
    // Hands over the texture's bytes, which must outlive every shell. A new
    // call makes the next paint decode it anew and recut the strips.
    static void setWood (const void* data, size_t size);

    // Paints both cheeks, c pixels wide, into a window of the given size.
    static void paint (juce::Graphics& g, int width, int height, int c);

    // A strip of the texture: source x, w by h in the window, colour-graded
    // (and darker in the night theme).
    static juce::Image cut (const juce::Image& source, int sourceX, int w, int h, ThemeName theme);

    // Light and shadow bands on the edges of one cheek; k = cheek width / 44.
    static void shade (juce::Graphics& g, juce::Rectangle<float> cheek, float k);

    // A brass screw head with its slot at `angle` radians.
    static void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float angle);

    // The process-wide texture and its cut strips.
    struct Wood
    {
        const void* data = nullptr;
        size_t size = 0;
        bool decodeTried = false;
        juce::Image image, left, right;
        int cheekWidth = 0, height = 0;
        ThemeName theme = ThemeName::night;
    };

    static Wood& wood();
};

// Hands the kit the cabinet's walnut texture, once per process.
void useCabinetWood();
}
