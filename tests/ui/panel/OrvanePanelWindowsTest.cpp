// The windows JUCE draws for the panel, opened as the player opens them, in
// every theme: the dialogs of an oscillator's LOAD and SAVE keys, the alert
// of a file that is no wavetable and the question before a file is replaced.
// Every text must read against what it is drawn on (4.5:1), and an alert's
// icon, title, message and buttons must each keep to a place of its own
// inside the alert.

#include "ui/panel/OrvanePanel.h"

#include "PanelRig.h"
#include "helpers/DesktopWindows.h"
#include "helpers/MessageLoop.h"
#include "helpers/TextContrast.h"
#include "helpers/UiTesting.h"
#include "helpers/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace
{
using testing_helpers::contrastRatio;
using testing_helpers::PanelRig;
using testing_helpers::TempFolder;

constexpr double readable = 4.5;   // text against its ground
constexpr double visible = 3.0;    // a mark that is no text, such as an alert's icon

enum class Window
{
    loadDialog,
    saveDialog,
    warningAlert,
    questionAlert
};

juce::String nameOf (Window window)
{
    switch (window)
    {
        case Window::loadDialog: return "loadDialog";
        case Window::saveDialog: return "saveDialog";
        case Window::warningAlert: return "warningAlert";
        case Window::questionAlert: return "questionAlert";
    }
    return {};
}

bool isDialog (Window window) { return window == Window::loadDialog || window == Window::saveDialog; }

template <typename Wanted>
Wanted* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* wanted = dynamic_cast<Wanted*> (child))
            return wanted;
        if (auto* inner = findChild<Wanted> (*child))
            return inner;
    }
    return nullptr;
}

void sineWav (const juce::File& file)
{
    testing_helpers::WavFixture wav;
    wav.channels.resize (1);
    for (int i = 0; i < 2048; ++i)
        wav.channels[0].push_back (0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * i / 2048.0)));
    wav.writeTo (file);
}

// A panel in the theme (the vintage one with the instrument's character),
// alerts shown as real windows, and a folder for the dialogs to list: a
// sub-folder, two wavetables and a text file that no dialog offers.
class PanelWindows : public ::testing::TestWithParam<std::tuple<ui::ThemeName, Window>>
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        folder.file ("Banks").createDirectory();
        sineWav (folder.file ("Bright saw.wav"));
        sineWav (folder.file ("Soft pad.wav"));
        folder.file ("notes.txt").replaceWithText ("not a wavetable");
        panel = &rig.openPanel (std::get<0> (GetParam()));
    }

    // An alert is deleted from the message loop once dismissed: wait until
    // it has gone, however long a busy machine takes, before the panel and
    // the look it was drawn with are taken down under it.
    void TearDown() override
    {
        if (panel != nullptr)
            panel->fileChooser.reset();
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        EXPECT_TRUE (testing_helpers::runMessageLoopUntil ([this] { return opened == nullptr; })) << "the window did not close";
    }

    // Opens the window as the player does and returns it; null when the
    // platform's own file dialog is in use.
    juce::Component* open (Window window)
    {
        switch (window)
        {
            case Window::loadDialog: panel->loadTable (0); break;
            case Window::saveDialog: panel->saveTable (0); break;
            case Window::warningAlert: panel->loadTableFrom (0, folder.file ("notes.txt")); break;
            case Window::questionAlert: panel->saveTableTo (0, folder.file ("Soft pad.aif")); break;
        }
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (isDialog (window) && dynamic_cast<juce::FileChooserDialogBox*> (modal) == nullptr)
            return nullptr;
        opened = modal;
        return modal;
    }

    // Shows the test folder in the dialog with one wavetable selected, so
    // that plain and selected rows, sizes and dates are all on screen.
    void listFolder (juce::Component& dialog)
    {
        auto* browser = findChild<juce::FileBrowserComponent> (dialog);
        ASSERT_NE (browser, nullptr);
        browser->setRoot (folder.file ("Banks").getParentDirectory());
        auto* list = dynamic_cast<juce::ListBox*> (browser->getDisplayComponent());
        ASSERT_NE (list, nullptr);
        ASSERT_TRUE (testing_helpers::runMessageLoopUntil ([&] { return list->getModel()->getNumRows() == 3; }))
            << "the folder, the two wavetables and no text file";
        list->updateContent();
        list->selectRow (1);
        testing_helpers::runMessageLoopFor (50);
    }

    PanelRig rig;
    TempFolder folder;
    OrvanePanel* panel = nullptr;
    juce::Component::SafePointer<juce::Component> opened;   // the window open() opened
};

// The parts of an alert, each a box in the alert's pixels.
struct AlertPart
{
    juce::String name;
    juce::Rectangle<float> box;
};

// Where the alert's icon lies: the pixels inside its frame, beside its
// buttons, that the alert painted without text does not leave in its
// background colour.
juce::Rectangle<float> iconBox (const juce::AlertWindow& alert, const juce::Image& withoutText)
{
    const auto background = alert.findColour (juce::AlertWindow::backgroundColourId);
    const auto inside = alert.getLocalBounds().reduced (1);
    const auto corner = [&] (int x, int y)
    {
        const auto nearX = x < inside.getX() + 5 || x >= inside.getRight() - 5;
        const auto nearY = y < inside.getY() + 5 || y >= inside.getBottom() - 5;
        return nearX && nearY;   // the frame's rounded corners blend there
    };

    juce::RectangleList<int> buttons;
    for (auto* child : alert.getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr && child->isVisible())
            buttons.add (child->getBounds().expanded (2));

    juce::Rectangle<int> box;
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            if (! corner (x, y) && ! buttons.containsPoint ({ x, y })
                && ! testing_helpers::coloursNear (withoutText.getPixelAt (x, y), background, 6))
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box.toFloat();
}
}

TEST_P (PanelWindows, TextsReadAndAlertsKeepTheirParts)
{
    const auto window = std::get<1> (GetParam());
    auto* shown = open (window);
    if (shown == nullptr)
        GTEST_SKIP() << "the platform's own file dialog is in use";

    if (isDialog (window))
        listFolder (*shown);

    const auto reading = testing_helpers::readText (*shown);
    testing_helpers::writePng (reading.withText, "window-" + nameOf (window) + "-" + ui::nameOf (std::get<0> (GetParam())));
    ASSERT_FALSE (reading.runs.empty());

    for (const auto& run : reading.runs)
        EXPECT_GE (run.contrast(), readable) << run.describe();

    if (isDialog (window))
    {
        // The go-up key shows an arrow in place of a word: it must read as well.
        auto* up = findChild<juce::DrawableButton> (*shown);
        ASSERT_NE (up, nullptr);
        auto* arrow = dynamic_cast<juce::DrawableShape*> (up->getCurrentImage());
        ASSERT_NE (arrow, nullptr);
        const auto area = shown->getLocalArea (arrow, arrow->getLocalBounds());
        arrow->setVisible (false);
        const auto ground = testing_helpers::commonColourIn (testing_helpers::paintToImage (*shown), area);
        arrow->setVisible (true);
        const auto ink = ground.overlaidWith (arrow->getFill().colour);
        EXPECT_GE (contrastRatio (ink, ground), readable)
            << "the go-up arrow: " << ink.toDisplayString (true) << " on " << ground.toDisplayString (true);
        return;
    }

    auto* alert = dynamic_cast<juce::AlertWindow*> (shown);
    ASSERT_NE (alert, nullptr);
    auto& looks = alert->getLookAndFeel();
    const auto titleHeight = looks.getAlertWindowTitleFont().getHeight();

    std::vector<AlertPart> parts { { "icon", iconBox (*alert, reading.withoutText) }, { "title", {} }, { "message", {} } };
    ASSERT_FALSE (parts[0].box.isEmpty()) << "the alert shows its icon";
    const auto background = alert->findColour (juce::AlertWindow::backgroundColourId);
    const auto icon = testing_helpers::commonColourIn (
        reading.withoutText, parts[0].box.getSmallestIntegerContainer().reduced (static_cast<int> (parts[0].box.getWidth() / 4)));
    EXPECT_GE (contrastRatio (background.overlaidWith (icon), background), visible)
        << "the icon: " << icon.toDisplayString (true) << " on " << background.toDisplayString (true);

    juce::RectangleList<float> buttons;
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isVisible())
            buttons.add (button->getBounds().toFloat());

    for (const auto& run : reading.runs)
    {
        if (buttons.containsPoint (run.bounds.getCentre()))
            continue;
        auto& part = std::abs (run.font.getHeight() - titleHeight) < 0.01f ? parts[1] : parts[2];
        part.box = part.box.isEmpty() ? run.bounds : part.box.getUnion (run.bounds);
    }
    ASSERT_FALSE (parts[1].box.isEmpty()) << "the alert shows its title";
    ASSERT_FALSE (parts[2].box.isEmpty()) << "the alert shows its message";

    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isVisible())
            parts.push_back ({ "button " + button->getButtonText(), button->getBounds().toFloat() });
    EXPECT_EQ (parts.size(), window == Window::questionAlert ? 5u : 4u) << "the alert's buttons";

    // Inside the alert's frame, and apart from each other.
    const auto inside = alert->getLocalBounds().reduced (3).toFloat();
    for (size_t i = 0; i < parts.size(); ++i)
    {
        EXPECT_TRUE (inside.contains (parts[i].box))
            << parts[i].name << " at " << parts[i].box.toString() << " reaches past the alert's frame " << inside.toString();
        for (size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE (parts[i].box.intersects (parts[j].box))
                << parts[i].name << " at " << parts[i].box.toString() << " overlaps " << parts[j].name << " at "
                << parts[j].box.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (
    EveryThemeAndWindow, PanelWindows,
    ::testing::Combine (::testing::Values (ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage),
                        ::testing::Values (Window::loadDialog, Window::saveDialog, Window::warningAlert,
                                           Window::questionAlert)),
    [] (const auto& test)
    { return (ui::nameOf (std::get<0> (test.param)) + "_" + nameOf (std::get<1> (test.param))).toStdString(); });
