#include "ui/panel/OrvaneEditor.h"

#include "orvane/OrvaneProcessor.h"
#include "ui/EndCheeks.h"
#include "ui/PanelLookAndFeel.h"
#include "ui/Settings.h"
#include "ui/Theme.h"
#include "ui/panel/OrvanePanel.h"

namespace
{
// What must be in place before the frame reads the theme and builds the
// first panel: the vintage hook (re-applied when vintage is already in use),
// the vintage knob caps and the instruction-label switch.
OrvaneProcessor& lookBeforeTheShell (OrvaneProcessor& processor)
{
    ui::vintageCharacter = OrvaneEditor::withVintageCharacter (processor);
    if (ui::themeInUse == ui::ThemeName::vintage)
        ui::setTheme (ui::ThemeName::vintage);

    ui::vintageKnob = true;
    ui::helpIsShown = ui::readHelpSetting (OrvaneEditor::applicationName);
    return processor;
}

ui::EditorShell::PanelFactory panelFactory (OrvaneProcessor& processor)
{
    return [&processor]() -> std::unique_ptr<ui::InstrumentPanel> { return std::make_unique<OrvanePanel> (processor); };
}
}

// The processor's editor is made here, on the editor's floor, so that none of
// the processor's own files includes the editor.
juce::AudioProcessorEditor* OrvaneProcessor::createEditor()
{
    return new OrvaneEditor (*this);
}

OrvaneEditor::OrvaneEditor (OrvaneProcessor& owner)
    : ui::EditorShell (lookBeforeTheShell (owner), applicationName, &owner.uiScale, panelFactory (owner))
{
    ui::useCabinetWood();
    ui::familyMenuHeadingsEverywhere() = true;
}

std::function<void (ui::Palette&)> OrvaneEditor::withVintageCharacter (OrvaneProcessor&)
{
    return [] (ui::Palette& p)
    {
        p.background = juce::Colour (0xff0f2347);
        p.surface = juce::Colour (0xff15305c);
        p.outline = juce::Colour (0xff5b6f93);
        p.text = juce::Colour (0xffeef2f7);
        p.textDim = juce::Colour (0xffcdd5e1);
        p.inset = p.screen.interpolatedWith (juce::Colour (0xff15305c), 0.45f);
        p.paper = juce::Colour (0xffded3bb);
        p.ruledHeaders = true;
        p.boxedNames = true;
        p.wavetableStyle = 3;
        p.screenGlow = 0.55f;
        p.paperBoard = true;
        p.boardGrid = juce::Colour (0xffbfb298);
        p.keyboardDark = juce::Colour (0xff0b0c0e);
        p.buttonStyle = 1;
        p.ledDim = 0.34f;
        p.greyedAlpha = 0.5f;
        p.screenMeters = true;
        p.lcdEditors = true;
    };
}
