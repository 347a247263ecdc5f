#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// The product wants the vintage chicken-head knob caps. Set once by the
// instrument's editor before the shell is built; never reset.
inline bool vintageKnob = false;

// When true the look-and-feel draws the kit's own popup-menu section headings
// in every theme. Set once by the instrument's editor; never reset.
bool& familyMenuHeadingsEverywhere();

// The one look-and-feel of every editor: draws the standard controls from the
// current palette with the kit's fonts. It holds no data of its own, so a
// theme switch is ui::setTheme, applyPalette and a repaint.
class PanelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PanelLookAndFeel();

    // Copies the current palette into the JUCE colour ids (the LCD colours of
    // the vintage theme over them when it is in use). Every id is set each
    // time, so switching back restores the first table.
    void applyPalette();

    // JUCE's default sans-serif resolves to the legend face, its default
    // monospaced to the readout face (bold when the style names "Bold" as a
    // word); other fonts go to JUCE's own lookup.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    // The font of a knob's value box, by the box's size and the theme.
    virtual juce::Font readoutFontFor (juce::Slider&);
};
}

namespace ui
{
// Holds the one shared look-and-feel while any editor lives (editors keep it
// through juce::SharedResourcePointer): applies the palette, makes it the
// desktop default and, before it goes, puts the default back.
struct DefaultLookAndFeel
{
    DefaultLookAndFeel();
    ~DefaultLookAndFeel();

    PanelLookAndFeel lookAndFeel;
};
}
