// The framework's own file dialog, as a chooser opens it where no zenity or
// kdialog is installed: a name that is no text is listed with U+FFFD, which
// no file on the disk has, and the dialog takes no click on it.
#include "ui/NotTextPicks.h"

#include "brim/files/Utf8.h"

#include "helpers/DesktopWindows.h"
#include "helpers/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A double-click on a file or a folder whose name is no text reaches the
// pick alone, as the dialog would hand a file it chose, so that the reader
// there says why it cannot be opened; before, the dialog said nothing and
// took the double-click for the name in its box, which such a name never
// enters: the name a click before left there, or the one it suggests to
// save under, which it then opened or wrote over. The dialog closes without
// a choice. A double-click on any other name is the dialog's own. Nothing is
// watched where no dialog of the framework's is open (a native one answers
// the chooser itself).
TEST (NotTextPicks, ADoubleClickOnANameThatIsNoTextReachesThePickAlone)
{
    SKIP_WITHOUT_DISPLAY();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("picks", "");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto path = folder.getFullPathName().toStdString();
    for (const auto* name : { "Pad\xc0\xae.wav", "Pad.wav" })
    {
        const int fd = ::open ((path + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_TRUE (fd >= 0 && ::close (fd) == 0);
    }
    ASSERT_EQ (::mkdir ((path + "/Mine\xc0\xaf").c_str(), 0755), 0);
    const auto notText = folder.getChildFile (brim::files::textOfUtf8 ("Pad\xc0\xae.wav"));
    const auto notTextFolder = folder.getChildFile (brim::files::textOfUtf8 ("Mine\xc0\xaf"));
    const auto pad = folder.getChildFile ("Pad.wav");

    juce::StringArray picks;   // full paths
    EXPECT_FALSE (ui::NotTextPicks ([&] (const juce::File& file) { picks.add (file.getFullPathName()); }).watchesADialog());

    const auto opening = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    const auto saving = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting;
    const struct
    {
        const char* what;
        int modes;
        juce::File start;
        juce::String inTheBox;   // as a click before left it; empty: as the dialog opened
        juce::File clicked;
        juce::File chosen;       // what the dialog hands the chooser; none: closed without a choice
    } cases[] {
        { "a file that is no text, another file's name in the box", opening, folder, "Pad.wav", notText, {} },
        { "a folder that is no text", opening, folder, {}, notTextFolder, {} },
        { "a file that is no text, where the dialog suggests a name to save under", saving, folder.getChildFile ("Suggested.wav"), {}, notText, {} },
        { "a file that is text", opening, folder, "Pad.wav", pad, pad },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        picks.clear();
        juce::StringArray chosen;   // full paths
        juce::FileChooser chooser ("Load a wavetable", c.start, "*.wav", false);
        chooser.launchAsync (c.modes, [&] (const juce::FileChooser& answered) { chosen.add (answered.getResult().getFullPathName()); });
        const ui::NotTextPicks watch ([&] (const juce::File& file) { picks.add (file.getFullPathName()); });
        ASSERT_TRUE (watch.watchesADialog());

        auto* browser = ui::browserOfTheOpenDialog();
        ASSERT_NE (browser, nullptr);
        if (c.inTheBox.isNotEmpty())
            browser->setFileName (c.inTheBox);
        browser->getDisplayComponent()->sendDoubleClickMessage (c.clicked);
        EXPECT_TRUE (testing_helpers::runMessageLoopUntil ([&] { return ! chosen.isEmpty(); })) << "the dialog is still open";

        EXPECT_EQ (picks, c.chosen == juce::File() ? juce::StringArray (c.clicked.getFullPathName()) : juce::StringArray());
        EXPECT_EQ (chosen, juce::StringArray (c.chosen.getFullPathName()));
        if (auto* dialog = juce::Component::getCurrentlyModalComponent())
            dialog->exitModalState (0);
        testing_helpers::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    }

    std::error_code ignored;
    std::filesystem::remove_all (path, ignored);
}
