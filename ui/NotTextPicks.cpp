#include "ui/NotTextPicks.h"

#include "brim/files/Listing.h"

namespace ui
{
namespace
{
juce::FileBrowserComponent* browserIn (juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
            return browser;
        if (auto* browser = browserIn (*child))
            return browser;
    }
    return nullptr;
}
}

juce::FileBrowserComponent* browserOfTheOpenDialog()
{
    // The chooser's own dialog is modal from its launch on.
    if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
        return browserIn (*dialog);
    return nullptr;
}

NotTextPicks::NotTextPicks (std::function<void (const juce::File&)> whenPicked)
    : picked (std::move (whenPicked))
{
    browser = browserOfTheOpenDialog();
    if (browser != nullptr)
        browser->addListener (this);
}

NotTextPicks::~NotTextPicks()
{
    if (browser != nullptr)
        browser->removeListener (this);
}

void NotTextPicks::fileDoubleClicked (const juce::File& file)
{
    // Every other name the dialog chooses itself.
    if (picked == nullptr || brim::files::whyNotTextName (file).isEmpty())
        return;

    // The dialog answers a double-click with the name in its box, which a
    // name that is no text never enters: the one a click before left there,
    // or the one it suggests to save under, which it would hand over too. It
    // is given this name, which it never chooses, and closed without a
    // choice, as a chosen file closes it: the pick alone answers.
    if (browser != nullptr)
    {
        browser->setFileName (file.getFileName());
        if (auto* dialog = browser->findParentComponentOfClass<juce::FileChooserDialogBox>())
            dialog->exitModalState (0);
    }
    // A copy: the pick may open another dialog, and a watch in place of this.
    const auto pick = picked;
    pick (file);
}
}
