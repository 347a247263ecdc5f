/*
 * Tests the preset bar over a real preset manager: its layout from the right edge, the wrap-around
 * of the arrow steps, failed loads with their alert and stderr line, saving user presets that load
 * back bit for bit, the save dialog and its replace question, following changes made elsewhere
 * through its timer, and the plate's look in each theme. Every fixture test runs in PresetBarRig,
 * which swaps the process-wide alert sink for one that records, empties the user folder before and
 * after, and gives the bar a 270 by 26 size. Tests that open the save dialog need a display and
 * skip without one.
 */
#include "ui/presets/PresetBar.h"

#include "helpers/DesktopWindows.h"
#include "helpers/MessageLoop.h"
#include "helpers/PresetRig.h"
#include "helpers/StandardError.h"
#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"
#include "ui/Palette.h"
#include "ui/PanelLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/panel/PanelAlerts.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>

namespace
{
using testing_helpers::Mouse;

// The instrument's presets with a bar over them, every alert recorded
// instead of shown, and an empty user folder.
struct PresetBarRig : ::testing::Test
{
    // The user folder is deleted before the manager rescans, so each test starts with factory
    // presets only and user presets are indexed from factoryCount() upward.
    PresetBarRig()
    {
        folder().deleteRecursively();
        rig.manager.refreshUserPresets();
        // The previous sink is kept so the destructor can put it back; until then every alert
        // lands in `alerts` and none is shown.
        saved = orvane::alertSink();
        orvane::alertSink() = [this] (const orvane::Alert& a) { alerts.push_back (a); };
        bar = std::make_unique<ui::PresetBar> (rig.manager);
        bar->setBounds (0, 0, 270, 26);
        // Counts only loads the bar reports to its owner; saves and changes made elsewhere leave
        // `loaded` unchanged, as several tests check.
        bar->onPresetLoaded = [this] { ++loaded; };
    }

    ~PresetBarRig() override
    {
        // The bar goes first, while the recording sink is still in place; the sink is restored
        // before the folder is removed.
        bar.reset();
        orvane::alertSink() = saved;
        folder().deleteRecursively();
    }

    juce::File folder() const { return rig.manager.getUserPresetFolder(); }
    int factoryCount() const { return (int) rig.manager.factory.size(); }

    // Completes the open save dialog as if its button `result` was pressed.
    void finishDialog (const juce::String& name, int result, int categoryIndex = -1)
    {
        ASSERT_NE (bar->saveDialog, nullptr);
        bar->saveDialog->getTextEditor ("name")->setText (name, false);
        if (categoryIndex >= 0)
            bar->saveDialog->getComboBoxComponent ("category")->setSelectedItemIndex (categoryIndex, juce::dontSendNotification);
        // exitModalState hands `result` to the dialog's callback, which runs from the message
        // loop, so the loop runs for 30 ms before the test looks; in these tests 1 saves and 0
        // cancels.
        bar->saveDialog->exitModalState (result);
        testing_helpers::runMessageLoopFor (30);
    }

    // Every ranged parameter's raw value as its bit pattern, keyed by parameter ID, so two
    // snapshots compare equal only if each float has the very same bits, not merely values that
    // compare equal.
    std::map<juce::String, std::uint32_t> rawBits() const
    {
        std::map<juce::String, std::uint32_t> bits;
        for (auto* p : rig.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                bits[ranged->getParameterID()] = std::bit_cast<std::uint32_t> (rig.raw (ranged->getParameterID()));
        return bits;
    }

    testing_helpers::ThemeGuard themes;
    testing_helpers::PresetRig rig;
    std::function<void (const orvane::Alert&)> saved;
    std::vector<orvane::Alert> alerts;
    std::unique_ptr<ui::PresetBar> bar;
    int loaded = 0;
};

TEST_F (PresetBarRig, LaysOutFromTheRight)
{
    // In a 270 by 26 bar, laid out from the right: save takes 214 to 270, the arrows 190 to 208
    // and 172 to 190 with a 6 pixel gap before save, and the plate fills 0 to 168 after a 4 pixel
    // gap; the 14-high arrows sit at y 6 and the 22-high save button at y 2, both centred in 26.
    EXPECT_EQ (bar->namePlate.getBounds(), juce::Rectangle<int> (0, 0, 168, 26));
    EXPECT_EQ (bar->previousButton.getBounds(), juce::Rectangle<int> (172, 6, 18, 14));
    EXPECT_EQ (bar->nextButton.getBounds(), juce::Rectangle<int> (190, 6, 18, 14));
    EXPECT_EQ (bar->saveButton.getBounds(), juce::Rectangle<int> (214, 2, 56, 22));

    // Widths too small for the fixed parts must still give no child a negative x, width or height.
    for (const auto width : { 0, 20, 60, 100 })
    {
        bar->setSize (width, 10);
        for (auto* c : bar->getChildren())
        {
            EXPECT_GE (c->getX(), 0) << width;
            EXPECT_GE (c->getWidth(), 0) << width;
            EXPECT_GE (c->getHeight(), 0) << width;
        }
    }

    EXPECT_EQ (bar->namePlate.getName(), "Preset");
    EXPECT_EQ (bar->namePlate.getTooltip(), "Orvane QN-5 1.0.0, build 483 (b6a4049). Browse presets");
    EXPECT_EQ (bar->previousButton.getTooltip(), "Previous preset");
    EXPECT_EQ (bar->nextButton.getTooltip(), "Next preset");
    EXPECT_EQ (bar->saveButton.getButtonText(), "SAVE");
    EXPECT_FALSE (bar->browser->isVisible());
}

TEST (PresetBarSteps, WrapOverFactoryAndUserPresets)
{
    // Each case gives factory and user counts, the current index and the expected previous and
    // next; the steps see only the total. With 27 presets and none current (-1), previous goes to
    // the last, 26, and next to 1; from the last of 29, next wraps to 0, and from 0 previous wraps
    // to 28. A single preset steps to itself, and an empty list gives -1 whatever the current
    // index.
    const struct
    {
        int factory, user, current, previous, next;
    } cases[] = {
        { 27, 0, -1, 26, 1 }, { 27, 2, 28, 27, 0 }, { 27, 2, 0, 28, 1 }, { 1, 0, 0, 0, 0 }, { 1, 0, -1, 0, 0 },
        { 0, 0, -1, -1, -1 }, { 0, 0, 3, -1, -1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::PresetBar::previousIndex (c.factory + c.user, c.current), c.previous) << c.factory << "/" << c.user << "/" << c.current;
        EXPECT_EQ (ui::PresetBar::nextIndex (c.factory + c.user, c.current), c.next) << c.factory << "/" << c.user << "/" << c.current;
    }
}

TEST_F (PresetBarRig, ArrowsLoadShowAndTellTheOwner)
{
    // Saving a first user preset makes it current at index factoryCount(), the end of the list, so
    // the next arrow has to wrap to 0 and the previous arrow wraps back.
    bar->save ("Zz Last", "");
    ASSERT_EQ (rig.manager.currentIndex, factoryCount());

    bar->nextButton.triggerClick();
    // triggerClick delivers the click through the message loop, so the loop runs before the
    // results are read.
    testing_helpers::runMessageLoopFor (20);
    EXPECT_EQ (rig.manager.currentIndex, 0);
    EXPECT_EQ (bar->namePlate.getButtonText(), rig.manager.getPresetName (0));
    EXPECT_EQ (bar->shownIndex, 0);
    EXPECT_EQ (loaded, 1);

    bar->previousButton.triggerClick();
    testing_helpers::runMessageLoopFor (20);
    EXPECT_EQ (rig.manager.currentIndex, factoryCount());
    EXPECT_EQ (bar->namePlate.getButtonText(), "Zz Last");
    EXPECT_EQ (loaded, 2);
}

// A user preset picked that cannot be loaded is said in a box over the bar,
// with the reason its line gives, and the sound and the bar stay on the
// preset that was current. Before, only the line said so.
TEST_F (PresetBarRig, APresetPickedThatCannotBeLoadedIsSaid)
{
    ASSERT_TRUE (folder().createDirectory().wasOk());
    // A file with the preset extension whose text is not a preset; after the rescan it is the only
    // user preset, at index factoryCount().
    ASSERT_TRUE (folder().getChildFile ("Broken" + rig.manager.fileForName ("x").getFileExtension()).replaceWithText ("not a preset"));
    rig.manager.refreshUserPresets();
    rig.manager.loadPreset (2);
    // The sound is snapshotted after loading preset 2 so the failed load can be shown to leave
    // every parameter's bits untouched.
    const auto before = rawBits();
    const auto broken = factoryCount();

    // The load runs while stderr is captured: exactly one line must be written, and both the
    // alert's message and that line carry the manager's refusal text.
    const auto lines = testing_helpers::stderrLinesOf ([&] { bar->load (broken); });
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0].warning);
    EXPECT_EQ (alerts[0].title, "Couldn't Load Preset");
    EXPECT_EQ (alerts[0].message, "\"Broken\" couldn't be loaded:\n" + rig.manager.refusal);
    EXPECT_TRUE (lines[0].contains ("was not loaded: " + rig.manager.refusal + "; nothing was changed")) << lines[0];
    // This alert is attached to the bar, unlike the bad-name alerts further down, which are
    // attached to no component.
    EXPECT_EQ (alerts[0].attachedTo, bar.get());
    EXPECT_EQ (rig.manager.currentIndex, 2);
    EXPECT_EQ (bar->namePlate.getButtonText(), rig.manager.getPresetName (2));
    EXPECT_EQ (rawBits(), before);

    // A preset that loads says nothing.
    alerts.clear();
    bar->load (1);
    EXPECT_TRUE (alerts.empty());
}

TEST_F (PresetBarRig, SavesTheSoundAsAUserPresetThatLoadsBackExactly)
{
    // Two parameters are moved off their preset values so the saved file has something distinct to
    // bring back.
    rig.setPlain ("level", -7.3f);
    rig.setPlain ("f1cutoff", 1234.5f);
    const auto before = rawBits();
    ASSERT_TRUE (folder().createDirectory().wasOk());
    // A minimal user file named Alpha sorts before My Pad, so the new preset ends at
    // factoryCount() + 1.
    ASSERT_TRUE (folder().getChildFile ("Alpha.orvane").replaceWithText ("<OrvanePreset/>"));
    rig.manager.refreshUserPresets();

    // Leading and trailing blanks are trimmed: the file is named My Pad with the preset extension,
    // and the current name is My Pad.
    bar->save ("  My Pad ", "pads");

    EXPECT_TRUE (alerts.empty());
    const auto file = folder().getChildFile ("My Pad.orvane");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // The file must open with the XML declaration and a CRLF and hold no bare newline: once every
    // CRLF is removed no LF may be left.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OrvanePreset");
    // version must be the root's first attribute, and equal 1.
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getIntAttribute ("version"), 1);
    EXPECT_EQ (xml->getStringAttribute ("category"), "pads");

    // Every ranged parameter except these four must be written as a PARAM child, in the
    // processor's parameter order; the four are left out of the file.
    juce::StringArray expectedIds, writtenIds;
    for (auto* p : rig.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! juce::StringArray ({ "limiter", "live", "mpe", "mpeBendRange" }).contains (ranged->getParameterID()))
                expectedIds.add (ranged->getParameterID());
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        writtenIds.add (param->getStringAttribute ("id"));
    EXPECT_EQ (writtenIds, expectedIds);

    EXPECT_EQ (rig.manager.currentIndex, factoryCount() + 1);   // Alpha, My Pad
    EXPECT_EQ (rig.manager.currentName, "My Pad");
    EXPECT_EQ (rig.manager.currentCategory, "pads");
    EXPECT_EQ (rig.tree.state["presetName"].toString(), "My Pad");
    EXPECT_EQ (bar->namePlate.getButtonText(), "My Pad");
    // Saving is not a load, so the owner is not told.
    EXPECT_EQ (loaded, 0);

    // Loading preset 3 must change the sound first, or the final check would pass without the file
    // restoring anything.
    rig.manager.loadPreset (3);
    ASSERT_NE (rawBits(), before);
    bar->load (factoryCount() + 1);
    EXPECT_EQ (rawBits(), before);
    EXPECT_EQ (loaded, 1);
}

TEST_F (PresetBarRig, ANameOfNothingIsReportedAndChangesNothing)
{
    rig.manager.loadPreset (2);
    const auto index = rig.manager.currentIndex;
    const auto name = rig.manager.currentName;

    // All blanks and the empty name give the empty-name reason; three question marks give a name
    // that cannot become a file name. Each message names the user folder, then the reason in
    // brackets.
    const std::pair<const char*, const char*> blanks[] {
        { "   ", "A preset needs a name." },
        { "???", "\"???\" cannot be used as a file name." },
        { "", "A preset needs a name." },
    };
    for (const auto& [blank, why] : blanks)
    {
        alerts.clear();
        bar->save (blank, "pads");
        ASSERT_EQ (alerts.size(), 1u) << blank;
        EXPECT_EQ (alerts[0].title, "Couldn't Save Preset");
        EXPECT_EQ (alerts[0].message, "The preset couldn't be written to:\n" + folder().getFullPathName() + "\n(" + why + ")");
        EXPECT_TRUE (alerts[0].warning);
        EXPECT_FALSE (alerts[0].question);
        // These alerts are plain warnings: attached to no component and carrying no answer
        // callback.
        EXPECT_EQ (alerts[0].attachedTo, nullptr);
        EXPECT_EQ (alerts[0].onAnswer, nullptr);
        EXPECT_EQ (rig.manager.currentIndex, index);
        EXPECT_EQ (rig.manager.currentName, name);
        // No user file appears, and none named only by the extension, as an empty name would give.
        EXPECT_EQ (rig.manager.userFiles.size(), 0);
        EXPECT_FALSE (folder().getChildFile (".orvane").exists());
    }
}

TEST_F (PresetBarRig, DialogOffersANameAndTheCurrentCategory)
{
    // The save dialog is a real window, so it needs a display.
    SKIP_WITHOUT_DISPLAY();
    rig.manager.loadPreset (1);
    bar->showSaveDialog();
    ASSERT_NE (bar->saveDialog, nullptr);
    EXPECT_EQ (bar->saveDialog->getName(), "Save Preset");
    // A factory preset is offered under its name plus " copy", so a save does not take the factory
    // name.
    EXPECT_EQ (bar->saveDialog->getTextEditorContents ("name"), rig.manager.getPresetName (1) + " copy");

    auto* box = bar->saveDialog->getComboBoxComponent ("category");
    ASSERT_NE (box, nullptr);
    const auto& categories = rig.manager.config.categories;
    ASSERT_EQ (box->getNumItems(), (int) categories.size());
    const auto selected = box->getSelectedItemIndex();
    ASSERT_GE (selected, 0);
    // The selected category is the current one, or the config's first when the current preset has
    // none.
    EXPECT_EQ (categories[(size_t) selected].id, rig.manager.currentCategory.isEmpty() ? categories[0].id : rig.manager.currentCategory);

    // A user preset, and no preset at all, keep the name as it is.
    bar->save ("Keys Of Mine", categories.back().id);
    bar->showSaveDialog();
    EXPECT_EQ (bar->saveDialog->getTextEditorContents ("name"), "Keys Of Mine");
    // The category box follows the user preset's category, here the config's last.
    EXPECT_EQ (bar->saveDialog->getComboBoxComponent ("category")->getSelectedItemIndex(), (int) categories.size() - 1);
    // With no current index, the dialog offers the manager's current name unchanged.
    rig.manager.currentIndex = -1;
    rig.manager.currentName = "Loose";
    bar->showSaveDialog();
    EXPECT_EQ (bar->saveDialog->getTextEditorContents ("name"), "Loose");
    // Cancelling with result 0 closes the dialog so no modal window outlives the test.
    finishDialog ("", 0);
}

TEST_F (PresetBarRig, DialogSavesNewNamesAndAsksBeforeReplacing)
{
    SKIP_WITHOUT_DISPLAY();
    bar->showSaveDialog();
    // Result 1 with category index 2 saves a new name: trimmed, written, made current with the
    // third config category, and the dialog closes.
    finishDialog ("  Fresh ", 1, 2);
    EXPECT_TRUE (alerts.empty());
    EXPECT_TRUE (folder().getChildFile ("Fresh.orvane").existsAsFile());
    EXPECT_EQ (rig.manager.currentName, "Fresh");
    EXPECT_EQ (rig.manager.currentCategory, rig.manager.config.categories[2].id);
    EXPECT_FALSE (bar->saveDialog->isVisible());

    // An existing name asks first; Cancel keeps file and preset.
    const auto file = folder().getChildFile ("Fresh.orvane");
    // The file is overwritten with an old, parameterless body so a later replace can be told apart
    // by its PARAM children.
    ASSERT_TRUE (file.replaceWithText ("<OrvanePreset version=\"1\" category=\"old\"/>"));
    rig.manager.loadPreset (0);
    bar->showSaveDialog();
    finishDialog ("Fresh", 1);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Replace Preset?");
    EXPECT_EQ (alerts[0].message, "A preset called \"Fresh\" already exists. Replace it?");
    EXPECT_EQ (alerts[0].button, "Replace");
    EXPECT_TRUE (alerts[0].question);
    EXPECT_EQ (alerts[0].attachedTo, bar.get());
    // The same recorded callback is answered twice: false first must leave file and current preset
    // alone, then true must write over the file and make Fresh current.
    alerts[0].onAnswer (false);
    EXPECT_EQ (file.loadFileAsString(), "<OrvanePreset version=\"1\" category=\"old\"/>");
    EXPECT_EQ (rig.manager.currentIndex, 0);

    alerts[0].onAnswer (true);
    EXPECT_TRUE (file.loadFileAsString().contains ("PARAM"));
    EXPECT_EQ (rig.manager.currentName, "Fresh");

    // Blank names and Cancel close the dialog without a word.
    alerts.clear();
    const auto files = rig.manager.userFiles.size();
    // A blank name with Save, and Cancel with any name, both close without an alert and without a
    // new user file.
    for (const auto& [name, result] : { std::pair<const char*, int> { "   ", 1 }, { "Other", 0 } })
    {
        bar->showSaveDialog();
        finishDialog (name, result);
        EXPECT_TRUE (alerts.empty());
        EXPECT_EQ (rig.manager.userFiles.size(), files);
    }
}

TEST_F (PresetBarRig, AnswerAfterTheBarIsGoneDoesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    // Kept is saved first, so saving it again through the dialog raises the replace question
    // instead of writing.
    bar->save ("Kept", "");
    bar->showSaveDialog();
    finishDialog ("Kept", 1);
    ASSERT_EQ (alerts.size(), 1u);
    const auto before = folder().getChildFile ("Kept.orvane").getLastModificationTime();
    // The bar is destroyed before the question is answered; answering yes afterwards must not
    // rewrite the file, as its unchanged modification time shows.
    bar.reset();
    alerts[0].onAnswer (true);
    EXPECT_EQ (folder().getChildFile ("Kept.orvane").getLastModificationTime(), before);
}

TEST_F (PresetBarRig, FollowsChangesMadeElsewhere)
{
    rig.manager.currentName = "Renamed By A Restore";
    // Calling the timer callback directly shows the bar takes the manager's current name on its
    // next tick.
    bar->timerCallback();
    EXPECT_EQ (bar->namePlate.getButtonText(), "Renamed By A Restore");
    EXPECT_EQ (bar->shownName, "Renamed By A Restore");

    rig.manager.loadPreset (4);
    // After a load made through the manager rather than the bar the timer runs every 250 ms; the
    // 300 ms loop covers at least one tick, after which the bar shows preset 4 without telling the
    // owner.
    EXPECT_TRUE (bar->isTimerRunning());
    EXPECT_EQ (bar->getTimerInterval(), 250);
    testing_helpers::runMessageLoopFor (300);
    EXPECT_EQ (bar->shownIndex, 4);
    EXPECT_EQ (bar->namePlate.getButtonText(), rig.manager.getPresetName (4));
    EXPECT_EQ (loaded, 0);
}

TEST_F (PresetBarRig, BrowserSavesUserPresetsInPlace)
{
    juce::Component panel;
    panel.setBounds (0, 0, 1280, 940);
    // The browser is added to an outside 1280 by 940 component, as a panel would hold it, with its
    // card inside those bounds.
    panel.addChildComponent (*bar->browser);
    bar->browser->setCard ({ 346, 52, 660, 440 });
    bar->browser->setBounds (panel.getLocalBounds());

    bar->browser->open();
    bar->save ("Mine", "");
    const auto file = folder().getChildFile ("Mine.orvane");
    // The saved file is cut down to a bare preset, so only a second write brings PARAM children
    // back.
    ASSERT_TRUE (file.replaceWithText ("<OrvanePreset version=\"1\"/>"));
    bar->browser->refresh();
    // With a user preset current, the browser's Save writes it in place: no dialog, no alert, and
    // the file regains its parameters.
    bar->browser->getSaveButton().triggerClick();
    testing_helpers::runMessageLoopFor (20);
    EXPECT_EQ (bar->saveDialog, nullptr);
    EXPECT_TRUE (alerts.empty());
    EXPECT_TRUE (file.loadFileAsString().contains ("PARAM"));

    // Saved while open: listed and current at once.
    bar->save ("Another", "");
    const auto index = rig.manager.currentIndex;
    bool listed = false;
    // A preset saved while the browser is open must already be a user-list row, matched by its
    // index among non-header rows.
    for (const auto& row : bar->browser->getUserList().getRows())
        listed = listed || (! row.header && row.preset == index);
    EXPECT_TRUE (listed);

    // Destroying the bar must take its browser out of the component it was added to.
    bar.reset();
    EXPECT_EQ (panel.getNumChildComponents(), 0);
}

TEST_F (PresetBarRig, PlateLooksPerTheme)
{
    juce::Array<juce::Image> pictures;
    rig.manager.loadPreset (1);
    // Preset 1 is loaded and the timer ticked so the plate has a name to paint.
    bar->timerCallback();
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ui::setTheme (theme);
        // Each theme gets its own look, with the palette applied after the theme is set, and a
        // fresh bar using it; the look is detached before it goes out of scope.
        ui::PanelLookAndFeel look;
        look.applyPalette();
        ui::PresetBar themed (rig.manager);
        themed.setLookAndFeel (&look);
        themed.setBounds (0, 0, 270, 26);
        const auto& p = ui::palette();

        auto& plate = themed.namePlate;
        const auto paintPlate = [&] (bool over, bool down)
        {
            return testing_helpers::paintToImage (168, 26, [&] (juce::Graphics& g) { plate.paintButton (g, over, down); });
        };
        const auto plain = paintPlate (false, false);
        if (theme == ui::ThemeName::vintage)
        {
            // In vintage the plate is drawn lit: more than 300 of its pixels lie within 6 of the
            // lit colour.
            EXPECT_GT (testing_helpers::countPixelsNear (plain, { 0, 0, 168, 26 }, p.lcdLit, 6), 300);
        }
        else
        {
            // Inside the plate, left of the name: the inset colour,
            // brighter under the mouse; the outline firmer while pressed.
            EXPECT_TRUE (testing_helpers::coloursNear (testing_helpers::pixelAt (plain, 4, 20), p.inset));
            const auto over = paintPlate (true, false);
            // Brightening keeps each channel's distance to white divided by 1.06: a channel of 100
            // becomes 255 - 155 / 1.06, about 108.8, stored as 108.
            const auto up = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - c) / 1.06f); };
            EXPECT_TRUE (testing_helpers::coloursNear (testing_helpers::pixelAt (over, 4, 20),
                                                       juce::Colour (up (p.inset.getRed()), up (p.inset.getGreen()),
                                                                     up (p.inset.getBlue()), p.inset.getAlpha())));
            const auto pressed = paintPlate (false, true);
            const auto distance = [&] (juce::Colour c)
            {
                return std::abs (c.getRed() - p.outline.getRed()) + std::abs (c.getGreen() - p.outline.getGreen())
                       + std::abs (c.getBlue() - p.outline.getBlue());
            };
            // The pressed plate's left edge at (0, 13) must be closer to the outline colour, by
            // summed channel difference, than the unpressed one.
            EXPECT_LT (distance (testing_helpers::pixelAt (pressed, 0, 13)), distance (testing_helpers::pixelAt (plain, 0, 13)));
        }

        // Each theme's bar is drawn over the theme background into a 270 by 26 picture; the three
        // are written side by side to a PNG for checking by eye.
        juce::Image picture (juce::Image::ARGB, 270, 26, true);
        {
            juce::Graphics g (picture);
            g.fillAll (p.background);
            g.drawImageAt (testing_helpers::paintToImage (themed), 0, 0);
        }
        pictures.add (picture);
        themed.setLookAndFeel (nullptr);
    }
    testing_helpers::writePng (testing_helpers::besideEachOther (pictures), "preset-bar-themes");
}
}
