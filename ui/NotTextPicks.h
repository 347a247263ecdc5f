#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
// JUCE's own file dialog (the one a chooser opens where no zenity or kdialog
// is installed) lists a name that is no UTF-8 text as the framework's
// strings read it, each ill-formed sequence as U+FFFD: a name nothing on the
// disk has, which its browser lets no click choose, so that a double-click
// on it said nothing, and chose the name left in the dialog's box instead (a
// file clicked before, or the name it suggests to save under). While it
// lives, this hands such a double-click in the dialog a chooser has just
// opened to `picked`, as the chooser hands a chosen file to its callback,
// and closes the dialog without a choice: the reader or writer there then
// says why the file cannot be opened (brim::files::whyNotTextName). A
// native dialog's answer reaches the callback as such a name itself.
// The browser of the framework's file dialog that is modal now; null when
// none is (a native dialog is no component of this process).
juce::FileBrowserComponent* browserOfTheOpenDialog();

class NotTextPicks final : private juce::FileBrowserListener
{
public:
    // Made just after the chooser's launch, while its dialog is modal.
    explicit NotTextPicks (std::function<void (const juce::File&)> picked);
    ~NotTextPicks() override;

    bool watchesADialog() const noexcept { return browser != nullptr; }

    NotTextPicks (const NotTextPicks&) = delete;
    NotTextPicks& operator= (const NotTextPicks&) = delete;

private:
    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}

    std::function<void (const juce::File&)> picked;
    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
};
}
