// The perform view's three panels and how they share the page.
#include "ui/pages/PerformPage.h"

#include "ui/DrawingHelpers.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"

#include <algorithm>

namespace ui
{
namespace
{
// The colour with red, green and blue each multiplied by `factor` and
// truncated; alpha kept.
juce::Colour darkened (juce::Colour c, float factor)
{
    // The cast truncates: 200 × 0.5 gives 100, and 201 × 0.5 also gives 100.
    const auto channel = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * factor); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::String macroId (int i)
{
    // One-based: i = 1 gives "macro1", matching the loop in the constructor.
    return "macro" + juce::String (i);
}

juce::String macroCaption (int i)
{
    return "Macro " + juce::String (i);
}

// The rows under a panel's heading: what a framed panel keeps for its
// content below the 32-pixel top and above the 14-pixel bottom.
int contentHeight (int panelHeight)
{
    // Never negative: a 220-pixel panel gives 174, and any panel of 46 pixels or less gives 0.
    return std::max (panelHeight - 28, 18) - 18;
}
} // namespace

juce::Colour PerformPage::macroSkirt()
{
    return darkened (palette().pink, 0.7407407f);
}

juce::Colour PerformPage::fifthSkirt()
{
    return darkened (palette().orange, 0.6896551f);
}

PerformPage::PerformPage (juce::AudioProcessorValueTreeState& tree, std::unique_ptr<juce::Component> displayToOwn,
                          const juce::String& title, const PerformFifthKnob& fifth)
    : display (std::move (displayToOwn)),
      joystick (tree, "joyX", "joyY"),
      fifthKnob (tree, fifth.parameterId, fifth.caption, fifth.tooltip),
      displayTitle (title),
      knobHeading (fifth.heading)
{
    // The scope stands in when there is no display; being opaque, it lets the page skip painting
    // behind it.
    scope.setOpaque (true);

    // The display is optional; when it is null, resized gives its bounds to the scope.
    if (display != nullptr)
        addAndMakeVisible (*display);
    addAndMakeVisible (joystick);

    for (int i = 1; i <= static_cast<int> (macros.size()); ++i)
    {
        auto& knob = macros[static_cast<size_t> (i - 1)];
        knob = std::make_unique<LabelledKnob> (tree, macroId (i), macroCaption (i),
                                               macroCaption (i) + ": patch it on the matrix (Macro rows) to any destinations");
        setSkirtColour (knob->knob, macroSkirt());
        addAndMakeVisible (*knob);
    }

    setSkirtColour (fifthKnob.knob, fifthSkirt());
    addAndMakeVisible (fifthKnob);
}

PerformPage::~PerformPage() = default;

void PerformPage::resized()
{
    const int W = getWidth(), H = getHeight();

    // The knob panel is a third of the height, capped at 220: H = 900 puts it at y = 680.
    const int bottom = std::min (H / 3, 220);
    const int top = H - bottom;
    knobPanel = { 0, top, W, bottom };

    // A 12-pixel gap above the knob panel and between the upper two.
    const int h = std::max (top - 12, 0);
    // W / 2 never exceeds W, so the joystick panel is half the width unless the upper height is
    // smaller.
    const int jw = std::min ({ W, W / 2, h });
    joystickPanel = { W - jw, 0, jw, h };
    // The display takes the width left of the joystick panel, less a 12-pixel gap.
    displayPanel = { 0, 0, std::max (W - jw - 12, 0), h };

    const int dw = std::max (displayPanel.getWidth() - 28, 0);
    int dh = contentHeight (h);
    if (tempoPainter)
    {
        // The strip ends at the bottom of the content area: h = 668 gives dh = 622, a strip at y =
        // 628 of height 26, and a display height of 588.
        const int sh = std::min (dh, 26);
        tempoStrip = { 14, std::max (h - 28, 18) - sh + 14, dw, sh };
        dh = dh < 34 ? 0 : dh - 34;
    }
    else
    {
        tempoStrip = {};
    }

    // With no display, the scope takes the display's place.
    juce::Component& shown = display != nullptr ? *display : static_cast<juce::Component&> (scope);
    shown.setBounds (14, 32, dw, dh);

    joystick.setBounds (joystickPanel.getX() + 14, joystickPanel.getY() + 32, std::max (jw - 28, 0), contentHeight (h));

    const int kw = std::max (W - 28, 0);
    // Each macro takes min(left, share); the fifth knob takes whatever is left, including the
    // remainder of the division.
    const int share = kw / 5;
    const int kh = contentHeight (bottom);
    int x = knobPanel.getX() + 24;
    int left = kw;
    const auto place = [&] (juce::Component& knob, int take)
    {
        // The knobs start 24 pixels in, and each one keeps 20 pixels of its share as the gap on
        // its right.
        knob.setBounds (x, knobPanel.getY() + 32, std::max (take - 20, 0), kh);
        x += take;
        left -= take;
    };

    for (auto& knob : macros)
        place (*knob, std::min (left, share));
    place (fifthKnob, left);
}

void PerformPage::paint (juce::Graphics& g)
{
    const auto& pal = palette();

    struct Frame
    {
        juce::Rectangle<int> area;
        const juce::String& title;
        juce::Colour colour;
    };

    // Kept in a named local because Frame holds its title by reference.
    const juce::String joystickTitle { "JOYSTICK" };
    const Frame frames[] = {
        { displayPanel, displayTitle, pal.orange },
        { joystickPanel, joystickTitle, pal.orange },
        { knobPanel, knobHeading, pal.pink },
    };

    for (const auto& frame : frames)
    {
        const auto a = frame.area.toFloat();
        const juce::Rectangle<float> heading (a.getX() + 14.0f, a.getY() + 8.0f, std::max (a.getWidth() - 28.0f, 0.0f),
                                              std::min (std::max (a.getHeight() - 16.0f, 0.0f), 20.0f));
        // Ruled themes draw only the frame and the name, with no fill and no coloured header.
        if (pal.ruledHeaders)
        {
            drawRuledFrame (g, a);
            drawRuledName (g, frame.title, heading);
            continue;
        }

        g.setColour (pal.surface);
        g.fillRoundedRectangle (a, 6.0f);
        g.setColour (pal.outline.withAlpha (static_cast<juce::uint8> (0xcc)));
        // A half-pixel inset keeps the 1-pixel stroke on whole pixels inside the panel.
        g.drawRoundedRectangle (a.getX() + 0.5f, a.getY() + 0.5f, std::max (a.getWidth() - 1.0f, 0.0f),
                                std::max (a.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
        drawSectionHeader (g, heading, frame.title, frame.colour);
    }

    // The strip is painted last, over the display panel's frame.
    if (tempoPainter)
        tempoPainter (g, tempoStrip);
}
} // namespace ui
