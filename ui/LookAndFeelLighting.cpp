/*
 * Draws upper-left lighting on knob caps. mapChannels applies one curve to red, green and blue and
 * keeps alpha. brightenedBy and darkenedBy supply the two curves. fillLitDisc uses the sign of
 * light to choose which end of its diagonal gradient each curve colours. rimLight adds a thin
 * highlight arc on the rim.
 */
#include "ui/LookAndFeelLighting.h"

#include "ui/Palette.h"

namespace ui
{
namespace
{
template <typename Channel>
juce::Colour mapChannels (juce::Colour colour, Channel channel)
{
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}
}

juce::Colour brightenedBy (juce::Colour colour, float amount)
{
    return mapChannels (colour, [amount] (juce::uint8 c)
    {
        // Moves c toward 255 by the factor 1 / (1 + amount): c = 100 with amount 0.25 gives 255 -
        // 155 / 1.25 = 131. The clamp keeps the value in byte range before the truncating cast.
        return static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, 255.0f - (255.0f - c) / (1.0f + amount)));
    });
}

juce::Colour darkenedBy (juce::Colour colour, float amount)
{
    return mapChannels (colour, [amount] (juce::uint8 c)
    {
        return static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, c / (1.0f + amount)));
    });
}

void fillLitDisc (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float light)
{
    const auto upperLeft = light >= 0.0f ? brightenedBy (colour, light) : darkenedBy (colour, -light);
    const auto lowerRight = light >= 0.0f ? darkenedBy (colour, light) : brightenedBy (colour, -light);
    // 0.7071 is 1 / sqrt 2, so each gradient end lies exactly on the rim at 45 degrees: its
    // distance from the centre is reach * sqrt 2 = radius.
    const auto reach = 0.7071f * radius;

    g.setGradientFill (juce::ColourGradient (upperLeft, centre.x - reach, centre.y - reach,
                                             lowerRight, centre.x + reach, centre.y + reach, false));
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

void rimLight (juce::Graphics& g, juce::Point<float> centre, float radius, float alpha)
{
    const auto opacity = juce::jlimit (0.0f, 1.0f, alpha);
    // A negated comparison, so a NaN alpha also returns here, since jlimit passes NaN through.
    if (! (opacity > 0.0f))
        return;

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, -2.2f, 0.25f, true);
    g.setColour (palette().highlight.withAlpha (opacity));
    g.strokePath (arc, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
}
