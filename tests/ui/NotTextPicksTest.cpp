// The framework's own file dialog, as a chooser opens it where no zenity or
// kdialog is installed: a name that is no text is listed with U+FFFD, which
// no file on the disk has, and the dialog takes no click on it.
#include "ui/NotTextPicks.h"

#include "brim/files/Utf8.h"

#include "helpers/DesktopWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A double-click on a file or a folder whose name is no text reaches the
// pick, as the dialog would hand a file it chose, so that the reader there
// says why it cannot be opened; before, it did nothing and said nothing. A
// double-click on any other name is the dialog's own. Nothing is watched
// where no dialog of the framework's is open (a native one answers the
// chooser itself).
TEST (NotTextPicks, ADoubleClickOnANameThatIsNoTextReachesThePick)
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

    std::vector<juce::File> picks;
    EXPECT_FALSE (ui::NotTextPicks ([&] (const juce::File& file) { picks.push_back (file); }).watchesADialog());

    {
        juce::FileChooser chooser ("Load a wavetable", folder, "*.wav", false);
        chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, [] (const juce::FileChooser&) {});
        const ui::NotTextPicks watch ([&] (const juce::File& file) { picks.push_back (file); });
        ASSERT_TRUE (watch.watchesADialog());

        auto* browser = ui::browserOfTheOpenDialog();
        ASSERT_NE (browser, nullptr);
        auto& list = *browser->getDisplayComponent();
        list.sendDoubleClickMessage (notText);
        list.sendDoubleClickMessage (notTextFolder);
        list.sendDoubleClickMessage (folder.getChildFile ("Pad.wav"));
    }
    EXPECT_EQ (picks, (std::vector<juce::File> { notText, notTextFolder }));

    std::error_code ignored;
    std::filesystem::remove_all (path, ignored);
}
