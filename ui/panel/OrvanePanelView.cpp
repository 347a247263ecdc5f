// Which parts of the panel are in view: the oscillator page, the lower page
// and the edit or perform view, all kept in the processor so that a new
// panel (after a theme switch) opens on the same view.
#include "ui/panel/OrvanePanel.h"
#include "ui/panel/OrvanePanelPages.h"
#include "ui/panel/OrvanePanelPerform.h"

#include "ui/Theme.h"
#include "ui/panel/OrvanePanelControls.h"

#include <algorithm>

void orvane::panelcontrols::fillOscillatorView (OrvaneProcessor& processor, ui::WavetableView::Snapshot& snapshot, bool full)
{
    processor.fillWavetableView (snapshot, full);
}

std::array<juce::Component*, 5> OrvanePanel::lowerPages()
{
    return { &matrixPanel, &envelopesPage, &inputsPage, &voicePage, &effectsPage };
}

void OrvanePanel::showLowerPage (int tab)
{
    processor.uiLowerTab = tab;
    pageTabs[static_cast<size_t> (tab)].setToggleState (true, juce::dontSendNotification);

    const auto pages = lowerPages();
    for (int i = 0; i < static_cast<int> (pages.size()); ++i)
        pages[static_cast<size_t> (i)]->setVisible (i == tab);
}

void OrvanePanel::showOscillatorPage (int page)
{
    processor.uiOscPage = page;
    oscillatorTabs[static_cast<size_t> (page)].setToggleState (true, juce::dontSendNotification);

    for (int i = 0; i < static_cast<int> (oscillatorPages.size()); ++i)
        oscillatorPages[static_cast<size_t> (i)]->setVisible (i == page);
    noisePage->setVisible (page == 3);

    processor.viewedOscillator.store (std::min (page, 2));
    oscillatorView.setVisible (page <= 2 && ! processor.uiPerform);
    oscillatorView.refresh();

    // The page shown (with the panel, after a theme switch, or from its tab)
    // is greyed as its parameters are from its first picture, not a tick on.
    updateShownOscillatorPage();
}

void OrvanePanel::updateShownOscillatorPage()
{
    for (auto& page : oscillatorPages)
        if (page->isVisible())
            page->update();
}

void OrvanePanel::refreshWavetableViews()
{
    oscillatorView.refresh();
    if (auto* strip = dynamic_cast<PerformWavetable*> (performPage.display.get()))
        strip->view.refresh();
}

void OrvanePanel::showPerform (bool perform)
{
    processor.uiPerform = perform;
    performButton.setToggleState (perform, juce::dontSendNotification);

    if (auto* strip = dynamic_cast<PerformWavetable*> (performPage.display.get()); perform && strip != nullptr)
    {
        const int viewed = std::clamp (processor.viewedOscillator.load(), 0, 2);
        strip->buttons[static_cast<size_t> (viewed)].setToggleState (true, juce::dontSendNotification);
        strip->view.refresh();
    }

    performPage.setVisible (perform);
    filterSection.setVisible (! perform);
    joystick.setVisible (! perform);
    for (auto& tab : oscillatorTabs)
        tab.setVisible (! perform);
    for (auto& tab : pageTabs)
        tab.setVisible (! perform);

    helpButton.setVisible (ui::themeInUse == ui::ThemeName::vintage && ! perform);

    if (perform)
    {
        for (auto* page : lowerPages())
            page->setVisible (false);
        oscillatorView.setVisible (false);
        for (auto& page : oscillatorPages)
            page->setVisible (false);
        noisePage->setVisible (false);
    }
    else
    {
        showLowerPage (processor.uiLowerTab);
        showOscillatorPage (processor.uiOscPage);
    }

    repaint();
}
