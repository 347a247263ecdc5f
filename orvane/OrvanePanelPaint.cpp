// The panel's own drawing.
#include "orvane/OrvanePanel.h"

#include "ui/Palette.h"

void OrvanePanel::paint (juce::Graphics& g)
{
    g.fillAll (ui::palette().background);
}
