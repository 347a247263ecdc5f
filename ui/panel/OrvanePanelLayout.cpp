// Where everything sits. The panel never changes size, so every place is
// fixed; the areas kept here are also what the painting and the timer read.
#include "ui/panel/OrvanePanel.h"
#include "ui/panel/OrvanePanelPages.h"

#include <algorithm>

namespace
{
// An area's inner part: `side` in from left and right, `top` down and
// `bottom` up, nothing when the area is too small for it.
juce::Rectangle<int> inside (juce::Rectangle<int> area, int side, int top, int bottom)
{
    const int h = area.getHeight() <= top + bottom ? 0 : area.getHeight() - top - bottom;
    return { area.getX() + side, area.getY() + top, std::max (area.getWidth() - 2 * side, 0), h };
}
}

void OrvanePanel::resized()
{
    topBar = { 16, 8, 1248, 40 };
    oscillatorsArea = { 16, 54, 620, 262 };
    filtersArea = { 648, 54, 420, 262 };
    joystickArea = { 1080, 54, 184, 262 };
    tabRow = { 16, 326, 1248, 28 };
    oscillatorPageArea = inside (oscillatorsArea, 10, 40, 10);

    outputMeter.setBounds (1250, 14, 14, 28);
    themeButton.setBounds (1170, 16, 70, 24);
    performButton.setBounds (1078, 16, 84, 24);
    limiterToggle.setBounds (1008, 16, 62, 24);
    liveToggle.setBounds (946, 16, 54, 24);
    pan.setBounds (884, 4, 48, 44);
    level.setBounds (836, 4, 48, 44);
    eraOffset.setBounds (782, 4, 48, 44);

    presetBar.setBounds (topBar.getX() + 330, topBar.getY() + 7, 270, std::max (topBar.getHeight() - 14, 0));
    presetBar.browser->setCard ({ topBar.getX() + 330, topBar.getBottom() + 4, 660, 440 });
    presetBar.browser->setBounds (getLocalBounds());
    learnButton.setBounds (presetBar.getRight() + 10, topBar.getY() + 8, 92, topBar.getHeight() - 16);
    mappingsButton.setBounds (learnButton.getRight() + 2, topBar.getY() + 13, 16, topBar.getHeight() - 26);

    performPage.setBounds (16, 54, 1248, 878);

    for (int i = 0; i < static_cast<int> (oscillatorTabs.size()); ++i)
        oscillatorTabs[static_cast<size_t> (i)].setBounds (368 + 64 * i, 61, 60, 22);

    for (auto& page : oscillatorPages)
        page->setBounds (oscillatorPageArea);
    noisePage->setBounds (oscillatorPageArea);
    oscillatorView.setBounds (oscillatorPageArea.getX(), oscillatorPageArea.getY(), 230, 116);

    filterSection.setBounds (inside (filtersArea, 8, 36, 8));
    joystick.setBounds (inside (joystickArea, 10, 38, 10));
    helpButton.setBounds (1082, 327, 60, 26);

    // Each tab takes up to 118 px of what is left of the row and leaves a
    // 6 px gap after itself.
    auto row = tabRow;
    for (auto& tab : pageTabs)
    {
        const auto take = row.removeFromLeft (std::min (118, row.getWidth()));
        tab.setBounds (take.withWidth (take.getWidth() < 7 ? 0 : take.getWidth() - 6));
    }

    for (auto* page : lowerPages())
        page->setBounds (16, 362, 1248, 570);

    if (processor.uiKeyboard)
        keyboard.setBounds (16, 940, 1248, 70);
}
