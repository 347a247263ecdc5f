/*
 * Checks OrvanePanel's layout, its page and tab state, its edit and perform views, and how its
 * wavetable views follow table changes. Each test uses a PanelRig, which owns a processor and
 * opens a panel or a whole editor over it. The UI state is stored on the processor (uiLowerTab,
 * uiOscPage, uiPerform, viewedOscillator), so tests set it before opening the panel and read it
 * back after clicks. Helpers turn what is on screen into values to compare: visibleLowerPages and
 * tabOn reduce visibility and toggle states to numbers, and click sends a mouse click to a
 * component's centre. expectShowsTheTableOfNow compares a view against a fresh reference view,
 * title and pixels.
 */
#include "ui/AttachedChoice.h"
#include "ui/panel/OrvanePanel.h"
#include "ui/panel/OrvanePanelPerform.h"
#include "ui/panel/PanelAlerts.h"

#include "PanelRig.h"
#include "helpers/DesktopWindows.h"
#include "helpers/RepaintSpy.h"
#include "helpers/UiTesting.h"
#include "helpers/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
using testing_helpers::Mouse;
using testing_helpers::PanelRig;

juce::Rectangle<int> rect (int x, int y, int w, int h)
{
    return { x, y, w, h };
}

// Which of the five lower pages are visible, as a mask (bit i = page i).
int visibleLowerPages (OrvanePanel& panel)
{
    // For example, when only page 3 is visible the mask is 1 << 3 = 8; when none is visible it is
    // 0.
    int mask = 0;
    const auto pages = panel.lowerPages();
    for (int i = 0; i < 5; ++i)
        if (pages[static_cast<size_t> (i)]->isVisible())
            mask |= 1 << i;
    return mask;
}

// Returns the index of the first button that is on among the first `count`, or -1 if none is on;
// the tests expect exactly one to be on.
int tabOn (const juce::TextButton* tabs, int count)
{
    for (int i = 0; i < count; ++i)
        if (tabs[i].getToggleState())
            return i;
    return -1;
}

void click (juce::Component& c)
{
    // Clicks the centre of the component's own bounds, so the point is inside it whatever its
    // position in the parent.
    Mouse (c).click (c.getLocalBounds().getCentre().toFloat());
}

// The title a wavetable view shows is the processor's for the viewed
// oscillator, and its frames are those a view that only ever saw that table
// draws.
void expectShowsTheTableOfNow (const ui::WavetableView& view, OrvaneProcessor& processor)
{
    // The reference view is built fresh over the same processor, so it has no earlier pictures. If
    // the shown view matches it, the shown view holds nothing left over from a previous table.
    ui::WavetableView reference ([&processor] (ui::WavetableView::Snapshot& s, bool full) { processor.fillWavetableView (s, full); });
    // Same size, so both frame images have equal bounds and can be compared pixel by pixel.
    reference.setSize (view.getWidth(), view.getHeight());
    reference.takeSnapshot();
    EXPECT_EQ (view.snapshot.title, reference.snapshot.title);

    const auto& shown = view.framesImage;
    ASSERT_EQ (shown.getBounds(), reference.framesImage.getBounds());
    // Every differing pixel is counted instead of stopping at the first, so a failure reports how
    // much of the picture is off.
    int differing = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            differing += shown.getPixelAt (x, y) == reference.framesImage.getPixelAt (x, y) ? 0 : 1;
    EXPECT_EQ (differing, 0);
}

TEST (OrvanePanel, StandaloneHasTheKeyboardAndTheTallerSize)
{
    // The standalone panel is 80 px taller: its keyboard sits at y 940 and is 70 tall, ending at
    // 1010 with 10 px to spare.
    struct Case { bool standalone; int panelHeight, editorWidth, editorHeight; bool keyboard; };
    const Case cases[] = {
        { true, 1020, 1368, 1020, true },
        { false, 940, 1368, 940, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.standalone ? "standalone" : "plug-in");
        PanelRig rig (c.standalone);
        auto& editor = rig.openEditor (ui::ThemeName::night);
        auto& panel = rig.editorPanel();

        EXPECT_EQ (panel.getWidth(), 1280);
        EXPECT_EQ (panel.getHeight(), c.panelHeight);
        EXPECT_EQ (editor.getWidth(), c.editorWidth);
        EXPECT_EQ (editor.getHeight(), c.editorHeight);

        // The keyboard is the panel's child only in the standalone case.
        EXPECT_EQ (panel.keyboard.getParentComponent() == &panel, c.keyboard);
        if (c.keyboard)
        {
            EXPECT_TRUE (panel.keyboard.isVisible());
            EXPECT_EQ (panel.keyboard.getBounds(), rect (16, 940, 1248, 70));
            // Notes 21 to 108 inclusive are 88 keys, 52 of them white; at 24 px each, the white
            // keys fill the keyboard's 1248 px width exactly.
            EXPECT_EQ (panel.keyboard.getRangeStart(), 21);
            EXPECT_EQ (panel.keyboard.getRangeEnd(), 108);
            EXPECT_EQ (panel.keyboard.getKeyWidth(), 24.0f);
            EXPECT_EQ (panel.keyboard.getOctaveForMiddleC(), 4);
        }
    }
}

TEST (OrvanePanel, PlacesEveryChild)
{
    PanelRig rig (true);
    auto& p = rig.openPanel();

    // The areas are rectangles kept on the panel, so they are compared directly. The oscillator
    // page area lies inside the oscillators area: 10 px in from each side and 40 px down from its
    // top.
    EXPECT_EQ (p.topBar, rect (16, 8, 1248, 40));
    EXPECT_EQ (p.oscillatorsArea, rect (16, 54, 620, 262));
    EXPECT_EQ (p.filtersArea, rect (648, 54, 420, 262));
    EXPECT_EQ (p.joystickArea, rect (1080, 54, 184, 262));
    EXPECT_EQ (p.tabRow, rect (16, 326, 1248, 28));
    EXPECT_EQ (p.oscillatorPageArea, rect (26, 94, 600, 212));

    // For each child, both its parent and its bounds are checked, so a control placed correctly
    // but added to the wrong parent still fails.
    struct Case { const char* name; juce::Component* child; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { "outputMeter", &p.outputMeter, rect (1250, 14, 14, 28) },
        { "themeButton", &p.themeButton, rect (1170, 16, 70, 24) },
        { "performButton", &p.performButton, rect (1078, 16, 84, 24) },
        { "limiterToggle", &p.limiterToggle, rect (1008, 16, 62, 24) },
        { "liveToggle", &p.liveToggle, rect (946, 16, 54, 24) },
        { "pan", &p.pan, rect (884, 4, 48, 44) },
        { "level", &p.level, rect (836, 4, 48, 44) },
        { "eraOffset", &p.eraOffset, rect (782, 4, 48, 44) },
        { "presetBar", &p.presetBar, rect (346, 15, 270, 26) },
        { "learnButton", &p.learnButton, rect (626, 16, 92, 24) },
        { "mappingsButton", &p.mappingsButton, rect (720, 21, 16, 14) },
        { "performPage", &p.performPage, rect (16, 54, 1248, 878) },
        { "osc tab 1", &p.oscillatorTabs[0], rect (368, 61, 60, 22) },
        { "osc tab 2", &p.oscillatorTabs[1], rect (432, 61, 60, 22) },
        { "osc tab 3", &p.oscillatorTabs[2], rect (496, 61, 60, 22) },
        { "noise tab", &p.oscillatorTabs[3], rect (560, 61, 60, 22) },
        { "osc page 1", p.oscillatorPages[0].get(), rect (26, 94, 600, 212) },
        { "osc page 2", p.oscillatorPages[1].get(), rect (26, 94, 600, 212) },
        { "osc page 3", p.oscillatorPages[2].get(), rect (26, 94, 600, 212) },
        { "noisePage", p.noisePage.get(), rect (26, 94, 600, 212) },
        { "oscillatorView", &p.oscillatorView, rect (26, 94, 230, 116) },
        { "filterSection", &p.filterSection, rect (656, 90, 404, 218) },
        { "joystick", &p.joystick, rect (1090, 92, 164, 214) },
        { "helpButton", &p.helpButton, rect (1082, 327, 60, 26) },
        { "MATRIX tab", &p.pageTabs[0], rect (16, 326, 112, 28) },
        { "ENVELOPES tab", &p.pageTabs[1], rect (134, 326, 112, 28) },
        { "INPUTS tab", &p.pageTabs[2], rect (252, 326, 112, 28) },
        { "VOICE tab", &p.pageTabs[3], rect (370, 326, 112, 28) },
        { "EFFECTS tab", &p.pageTabs[4], rect (488, 326, 112, 28) },
        { "matrixPanel", &p.matrixPanel, rect (16, 362, 1248, 570) },
        { "envelopesPage", &p.envelopesPage, rect (16, 362, 1248, 570) },
        { "inputsPage", &p.inputsPage, rect (16, 362, 1248, 570) },
        { "voicePage", &p.voicePage, rect (16, 362, 1248, 570) },
        { "effectsPage", &p.effectsPage, rect (16, 362, 1248, 570) },
        { "keyboard", &p.keyboard, rect (16, 940, 1248, 70) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.child->getParentComponent(), &p);
        EXPECT_EQ (c.child->getBounds(), c.bounds);
    }
}

TEST (OrvanePanel, RestoresTheStoredPageTabClamped)
{
    struct Case { int stored; int shown; };
    // Values out of range are clamped to the five tabs: 7 shows tab 4 and -2 shows tab 0. The
    // clamped value is also written back to the processor.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 4, 4 }, { 7, 4 }, { -2, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        PanelRig rig;
        rig.processor->uiLowerTab = c.stored;
        auto& panel = rig.openPanel();

        EXPECT_EQ (rig.processor->uiLowerTab, c.shown);
        EXPECT_EQ (tabOn (panel.pageTabs.data(), 5), c.shown);
        EXPECT_EQ (visibleLowerPages (panel), 1 << c.shown);
    }
}

TEST (OrvanePanel, RestoresTheStoredOscillatorPageClamped)
{
    struct Case { int stored; int page; int viewed; };
    // Page 3 is the noise page. The viewed oscillator stops at 2 there, and a stored 9 clamps to
    // page 3, so it also views oscillator 2.
    const Case cases[] = { { 0, 0, 0 }, { 2, 2, 2 }, { 3, 3, 2 }, { 9, 3, 2 }, { -4, 0, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        PanelRig rig;
        rig.processor->uiOscPage = c.stored;
        // 1 - viewed % 2 is 1 for an expected 0 or 2, so the starting value always differs from
        // the one expected.
        rig.processor->viewedOscillator = 1 - c.viewed % 2; // anything but the expected
        auto& panel = rig.openPanel();

        EXPECT_EQ (rig.processor->uiOscPage, c.page);
        EXPECT_EQ (tabOn (panel.oscillatorTabs.data(), 4), c.page);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (panel.oscillatorPages[static_cast<size_t> (i)]->isVisible(), i == c.page) << i;
        EXPECT_EQ (panel.noisePage->isVisible(), c.page == 3);
        EXPECT_EQ (panel.oscillatorView.isVisible(), c.page < 3);
        EXPECT_EQ (rig.processor->viewedOscillator.load(), c.viewed);
    }
}

// The controls that belong to the edit view only, with the HELP key.
std::vector<juce::Component*> editViewOnly (OrvanePanel& p)
{
    // The oscillator tabs and the page tabs join these, since they too are hidden in the perform
    // view.
    std::vector<juce::Component*> controls { &p.filterSection, &p.joystick, &p.oscillatorView, &p.helpButton };
    for (auto& tab : p.oscillatorTabs)
        controls.push_back (&tab);
    for (auto& tab : p.pageTabs)
        controls.push_back (&tab);
    return controls;
}

std::vector<juce::Component*> bothViews (OrvanePanel& p)
{
    // Top-bar controls, the output meter and the keyboard, which stay visible in both views.
    return { &p.level, &p.pan, &p.eraOffset, &p.presetBar, &p.themeButton, &p.performButton, &p.limiterToggle,
             &p.liveToggle, &p.learnButton, &p.mappingsButton, &p.outputMeter, &p.keyboard };
}

TEST (OrvanePanel, PerformViewHidesTheEditViewAndGivesItBack)
{
    PanelRig rig (true);
    // The stored tab, page and perform state are set before the panel opens. Leaving the perform
    // view must then bring back tab 3 and oscillator page 1.
    rig.processor->uiLowerTab = 3;
    rig.processor->uiOscPage = 1;
    rig.processor->uiPerform = true;
    auto& panel = rig.openPanel (ui::ThemeName::vintage);

    EXPECT_TRUE (panel.performButton.getToggleState());
    EXPECT_TRUE (panel.performPage.isVisible());
    for (auto* c : editViewOnly (panel))
        EXPECT_FALSE (c->isVisible()) << c->getBounds().toString();
    for (auto* c : bothViews (panel))
        EXPECT_TRUE (c->isVisible()) << c->getBounds().toString();
    EXPECT_EQ (visibleLowerPages (panel), 0);
    for (auto& page : panel.oscillatorPages)
        EXPECT_FALSE (page->isVisible());
    EXPECT_FALSE (panel.noisePage->isVisible());
    // While the perform view shows, the viewed oscillator still follows the stored oscillator
    // page.
    EXPECT_EQ (rig.processor->viewedOscillator.load(), 1);

    // The perform button toggles the view, and the choice is stored on the processor.
    click (panel.performButton);

    EXPECT_FALSE (rig.processor->uiPerform);
    EXPECT_FALSE (panel.performPage.isVisible());
    for (auto* c : editViewOnly (panel))
        EXPECT_TRUE (c->isVisible()) << c->getBounds().toString();
    for (auto* c : bothViews (panel))
        EXPECT_TRUE (c->isVisible()) << c->getBounds().toString();
    EXPECT_EQ (tabOn (panel.pageTabs.data(), 5), 3);
    EXPECT_EQ (visibleLowerPages (panel), 1 << 3);
    EXPECT_EQ (tabOn (panel.oscillatorTabs.data(), 4), 1);
    EXPECT_TRUE (panel.oscillatorPages[1]->isVisible());

    click (panel.performButton);
    EXPECT_TRUE (rig.processor->uiPerform);
    EXPECT_TRUE (panel.performPage.isVisible());
    EXPECT_FALSE (panel.oscillatorView.isVisible());
}

TEST (OrvanePanel, TabClicksShowTheirPageAndStoreIt)
{
    PanelRig rig;
    auto& panel = rig.openPanel();

    // Clicking a tab that is already on keeps it on and the same view.
    for (const int tab : { 4, 0, 0, 2 })
    {
        SCOPED_TRACE (tab);
        // The sequence clicks tab 0 twice, which checks that clicking a tab already on neither
        // turns it off nor hides its page.
        click (panel.pageTabs[static_cast<size_t> (tab)]);
        EXPECT_EQ (rig.processor->uiLowerTab, tab);
        EXPECT_EQ (tabOn (panel.pageTabs.data(), 5), tab);
        EXPECT_EQ (visibleLowerPages (panel), 1 << tab);
    }

    for (const int page : { 3, 3, 1, 2 })
    {
        SCOPED_TRACE (page);
        click (panel.oscillatorTabs[static_cast<size_t> (page)]);
        EXPECT_EQ (rig.processor->uiOscPage, page);
        EXPECT_EQ (tabOn (panel.oscillatorTabs.data(), 4), page);
        EXPECT_EQ (panel.noisePage->isVisible(), page == 3);
        EXPECT_EQ (panel.oscillatorView.isVisible(), page < 3);
        // The noise page (3) views oscillator 2, hence the std::min.
        EXPECT_EQ (rig.processor->viewedOscillator.load(), std::min (page, 2));
    }
}

// Back on OSC 1 from the NOISE tab, which points the hidden view at
// oscillator 3, the view's first picture is oscillator 1's: its title, and
// the frames a view that only ever saw oscillator 1 draws. Whether the
// view's ticks found it hidden meanwhile or not.
TEST (OrvanePanel, FirstPictureBackFromNoiseIsOscillatorOnes)
{
    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& processor = *rig.processor;
    // Oscillators 1 and 3 are given different tables, so a picture left over from oscillator 3
    // would differ from oscillator 1's.
    for (const auto& [id, table] : { std::pair { "osc1table", 0 }, std::pair { "osc3table", 20 } })
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) table));
    }

    for (const bool ticksOnNoise : { false, true })
    {
        SCOPED_TRACE (ticksOnNoise ? "ticks on the NOISE page" : "straight back");
        click (panel.oscillatorTabs[0]);
        // Painted once, so the view has a picture of oscillator 1 before it leaves for the NOISE
        // tab.
        testing_helpers::paintToImage (panel.oscillatorView);
        click (panel.oscillatorTabs[3]);
        if (ticksOnNoise)
            for (int i = 0; i < 20; ++i)
                panel.oscillatorView.timerCallback();
        click (panel.oscillatorTabs[0]);

        testing_helpers::paintToImage (panel.oscillatorView);
        EXPECT_TRUE (panel.oscillatorView.snapshot.title.startsWith ("OSC 1  ")) << panel.oscillatorView.snapshot.title;
        expectShowsTheTableOfNow (panel.oscillatorView, processor);
    }
}

// A sum of the first `harmonic` odd harmonics, one cycle of 2048 samples, in
// a WAV file: a table of its own for each harmonic count.
juce::File harmonicsWav (const juce::File& file, int harmonics)
{
    testing_helpers::WavFixture wav;
    wav.channels.resize (1);
    for (int i = 0; i < 2048; ++i)
    {
        double sample = 0.0;
        // k runs over the odd numbers up to 2h - 1, each weighted 1/k; for 2 harmonics that is
        // sin(x) + sin(3x)/3. The sum is then scaled by 0.6.
        for (int k = 1; k <= 2 * harmonics - 1; k += 2)
            sample += std::sin (juce::MathConstants<double>::twoPi * k * i / 2048.0) / k;
        wav.channels[0].push_back (0.6f * static_cast<float> (sample));
    }
    return wav.writeTo (file);
}

// After the viewed oscillator's table is chosen (by the host, or from the
// oscillator's menu, which shows it at once), a user table is loaded into
// it (also one of the same name as the one before) or a preset is loaded
// from the preset bar's arrow, the next picture of the view that shows it is
// of the new table, its title and its frames: at once or at the view's next
// tick, whether the view was at rest or animating, in the edit view and in
// the perform view. A view hidden when it happens shows the new table when
// it is shown again.
TEST (OrvanePanel, NextPictureAfterANewTableIsOfIt)
{
    SKIP_WITHOUT_DISPLAY();
    // The views' clock: it advances 33 per tick, and nothing else moves it.
    double now = 0.0;
    bool animating = false;
    int pulls = 0;
    testing_helpers::TempFolder folder;
    std::vector<orvane::Alert> alerts;
    const auto savedSink = orvane::alertSink();
    orvane::alertSink() = [&alerts] (const orvane::Alert& alert) { alerts.push_back (alert); };

    PanelRig rig;
    auto& panel = rig.openPanel();
    auto& processor = *rig.processor;
    // The perform page's display is taken to be a PerformWavetable, and its inner view is the
    // second view under test.
    auto& strip = *dynamic_cast<OrvanePanel::PerformWavetable*> (panel.performPage.display.get());
    // On the desktop and visible, the panel and its views are showing, which a view's ticks may
    // depend on.
    panel.setVisible (true);
    panel.addToDesktop (0);

    // The views run on the test's clock; animating, the cycle they pull
    // moves at every pull.
    std::map<ui::WavetableView*, testing_helpers::RepaintSpy*> spies;
    for (auto* view : { &panel.oscillatorView, &strip.view })
    {
        view->pacer.clock = [&now] { return now; };
        // The original source is copied into the wrapper. While animating, each pull moves the
        // position by 1/20, from 0.05 up to 0.95 and back to 0, so an animating view always has
        // something new to paint.
        view->source = [original = view->source, &animating, &pulls] (ui::WavetableView::Snapshot& s, bool full)
        {
            original (s, full);
            if (animating)
                s.position = static_cast<float> (++pulls % 20) / 20.0f;
        };
        // The spy records each repaint request on the view, whether for the whole view or for
        // areas.
        spies[view] = &testing_helpers::RepaintSpy::attachTo (*view);
    }

    const auto paint = [] (ui::WavetableView& view)
    {
        // Paints straight into an offscreen image, standing in for the paint the view asked for.
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paint (g);
    };
    // One tick of the view; whether it asked for a paint (and got it).
    const auto tick = [&] (ui::WavetableView& view)
    {
        now += 33.0;
        spies[&view]->clear();
        view.timerCallback();
        // A request counts whether it was for the whole view or for any area.
        const bool asked = spies[&view]->everything || ! spies[&view]->areas.empty();
        if (asked)
            paint (view);
        return asked;
    };

    // The parameter holds the table index as a float; rounding gives the integer index used below.
    const auto tableNow = [&processor]
    { return juce::roundToInt (processor.parameters.getRawParameterValue ("osc1table")->load()); };
    int harmonics = 1;

    const struct
    {
        const char* what;
        std::function<void()> before, change;
        // Whether the one who makes the change asks the view for the new
        // table there and then; otherwise the view finds it at its next tick.
        bool askedAtOnce;
    } changes[] = {
        { "a table chosen", {},
          [&]
          {
              // The next index wraps below 39 and skips 32, the User entry. For example, table 25
              // gives 32, which becomes 33.
              const int next = (tableNow() + 7) % 39;
              auto* parameter = processor.parameters.getParameter ("osc1table");
              parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (next == 32 ? 33 : next)));
          },
          false },
        // As the table menu's pick sends it: the id is the table's index + 1.
        { "a table picked from the oscillator's menu", {},
          [&]
          {
              const int next = (tableNow() + 11) % 39;
              // sendNotificationSync delivers the pick before this call returns, so the processor
              // already has the new table by the time it is checked.
              panel.oscillatorPages[0]->table.setSelectedId ((next == 32 ? 33 : next) + 1, juce::sendNotificationSync);
          },
          true },
        { "a user table loaded", {},
          [&]
          {
              // Each load adds a harmonic and uses a new file name, so each is a different table
              // with a different title.
              ++harmonics;
              panel.loadTableFrom (0, harmonicsWav (folder.file ("Table " + juce::String (harmonics) + ".wav"), harmonics));
          },
          true },
        { "a user table of the same name loaded again",
          [&] { panel.loadTableFrom (0, harmonicsWav (folder.file ("Same.wav"), ++harmonics)); },
          [&] { panel.loadTableFrom (0, harmonicsWav (folder.file ("Same.wav"), ++harmonics)); }, true },
        { "a preset loaded from the arrow", {}, [&] { click (panel.presetBar.nextButton); }, true },
    };

    const struct
    {
        const char* name;
        bool perform, animating, hidden;
    } states[] = {
        { "the edit view at rest", false, false, false },
        { "the edit view animating", false, true, false },
        { "the perform view at rest", true, false, false },
        { "the perform view animating", true, true, false },
        { "the edit view, hidden meanwhile", false, false, true },
        { "the perform view, hidden meanwhile", true, false, true },
    };

    for (const auto& state : states)
    {
        auto& view = state.perform ? strip.view : panel.oscillatorView;
        for (const auto& c : changes)
        {
            SCOPED_TRACE (juce::String (state.name) + ", " + c.what);
            // Every round starts from oscillator 1 in the view under test, whatever the previous
            // round left behind.
            processor.viewedOscillator = 0;
            panel.showPerform (state.perform);
            animating = state.animating;
            if (c.before)
                c.before();

            // Long enough for the view to have settled on the table as it is
            // (whole), animating or at rest.
            for (int i = 0; i < 60; ++i)
                tick (view);
            // Once settled, a tick asks for a paint only while animating, since only then does the
            // picture change.
            EXPECT_EQ (tick (view), state.animating);
            const auto titleBefore = view.snapshot.title;

            if (state.hidden)
            {
                // The view is hidden by switching to the other view, and ticks while hidden.
                panel.showPerform (! state.perform);
                for (int i = 0; i < 5; ++i)
                    tick (view);
            }

            spies[&view]->clear();
            // The spy was cleared just before, so any request it records now came from the change
            // itself.
            c.change();

            if (state.hidden)
                panel.showPerform (state.perform);
            else if (! spies[&view]->everything && spies[&view]->areas.empty())
            {
                EXPECT_FALSE (c.askedAtOnce) << "the view was not asked for the new table";
                // A change that did not ask at once must be picked up at the very next tick.
                EXPECT_TRUE (tick (view)) << "the new table waits for more than one tick";
            }

            paint (view);
            // A reload under the same name keeps the title, so only the frames can show the new
            // table.
            if (std::string (c.what) != "a user table of the same name loaded again")
            {
                EXPECT_NE (view.snapshot.title, titleBefore);
            }
            expectShowsTheTableOfNow (view, processor);
        }
    }

    // None of the loads above should have raised an alert.
    EXPECT_TRUE (alerts.empty());
    orvane::alertSink() = savedSink;
}

TEST (OrvanePanel, EveryBoundControlFindsItsParameter)
{
    PanelRig rig (true);
    auto& panel = rig.openPanel();

    int bound = 0;
    // Held in a std::function so that the lambda can call itself on each child.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* knob = dynamic_cast<ui::LabelledKnob*> (&c))
        {
            EXPECT_NE (knob->attachment, nullptr) << knob->paramId;
            ++bound;
        }
        if (auto* toggle = dynamic_cast<ui::AttachedToggle*> (&c))
        {
            EXPECT_NE (toggle->attachment, nullptr) << toggle->getButtonText();
            ++bound;
        }
        if (auto* choice = dynamic_cast<ui::AttachedChoice*> (&c))
        {
            EXPECT_NE (choice->attachment, nullptr) << choice->getTooltip();
            ++bound;
        }
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (panel);

    // The joystick's two parameters are checked on the processor only.
    EXPECT_GE (bound, 5);
    for (const auto* id : { "joyX", "joyY" })
        EXPECT_NE (rig.processor->parameters.getParameter (id), nullptr) << id;
}
}
