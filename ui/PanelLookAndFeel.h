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

    // Labels and value boxes, text editors, scroll bars, value bubbles,
    // combo boxes, popup menus, tooltips and the corner resizer.
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& name) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> mouse, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool mouseOver, bool dragging) override;

    // Text buttons: rounded gradient buttons, or key caps in the vintage theme.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& colour, bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    // The windows JUCE draws for us: the file dialogs' rows and go-up key,
    // and the alert box with its icon kept inside the place the alert's
    // layout leaves for it.
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    juce::Button* createFileBrowserGoUpButton() override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    // The font of a knob's value box, by the box's size and the theme.
    virtual juce::Font readoutFontFor (juce::Slider&);

    // The opacity for text and marks of a disabled control: 1 when enabled;
    // the fallback when the palette sets no greyedAlpha; 1 when the control
    // is already dimmed by its own (or a parent's) alpha; else greyedAlpha.
    static float disabledShare (const juce::Component&, float fallback);

    // The colours of a vintage key cap.
    struct KeyLook
    {
        juce::Colour cap, text, capLight;
        bool toggleable = false; // in a radio group, or toggles on click
        bool on = false;
    };
    static KeyLook keyLook (const juce::Button&);

    // Where a key cap's lamp and text go, and the text's font.
    struct KeyLayout
    {
        juce::Rectangle<float> lamp;
        juce::Rectangle<int> text;
        juce::Font font;
    };
    static KeyLayout keyLayout (const juce::Button&, bool withLamp);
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
