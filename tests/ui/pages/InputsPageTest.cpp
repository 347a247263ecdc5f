/*
 * Tests a page of three follower columns and an external-input column, built over the parameter
 * tree, follower detectors and an atomic input level that its Rig owns. It checks the fixed column
 * layout and that the external gain knob keeps its size on short pages. It also checks that only a
 * follower's frequency knob greys while its filter is off, and that meters ignore clicks and draw
 * what the detectors and level publish, using tick times the test chooses. Finally, the
 * instruction text must hide only in the vintage theme with help switched off.
 */
#include "ui/pages/InputsPage.h"

#include "ui/pages/PageRig.h"
#include "ui/LookAndFeelProperties.h"

#include <gtest/gtest.h>

#include <limits>

using testing_helpers::InstrumentTree;
using ui::InputsPage;

namespace
{
const juce::String helpText = "Followers turn the loudness of incoming audio into control signals for the matrix "
                              "(Follower 1-3 rows). Ext In is the input itself: a matrix source at audio rate, and "
                              "(Ext In to Filters) a signal into every sounding note's filters. Neither is heard "
                              "directly. Standalone: choose the audio input under Options and un-mute it. In a DAW: "
                              "route a track to the side-chain.";

// The page reads followers and extLevel, so they are declared before page; members are destroyed
// in reverse order, so they also outlive it.
struct Rig
{
    InstrumentTree instrument;
    std::array<brim::follower::Detector, 3> followers;
    std::atomic<float> extLevel { 0.0f };
    InputsPage page { instrument.tree, followers, extLevel, helpText };

    // 1248 wide holds four 304 px columns with 10 px gaps.
    explicit Rig (int w = 1248, int h = 570) { page.setSize (w, h); }
};

// How many pixels of the meter's bar area differ from its empty picture.
int litPixels (ui::LevelMeter& meter, const juce::Image& empty)
{
    const auto image = testing_helpers::paintToImage (meter);
    // The first count is every pixel and the second is those within 8 of the empty picture at the
    // same place, so the difference is the lit pixels.
    return testing_helpers::countPixels (image, image.getBounds(), [] (juce::Colour) { return true; })
         - testing_helpers::countPixels (image, image.getBounds(), [&, i = 0] (juce::Colour c) mutable
           {
               // i counts the visited pixels and is turned into x and y in row order, so the
               // pairing holds only if countPixels walks the whole image row by row from the top
               // left.
               const int x = i % image.getWidth(), y = i / image.getWidth();
               ++i;
               return testing_helpers::coloursNear (c, testing_helpers::pixelAt (empty, x, y), 8);
           });
}
} // namespace

TEST (InputsPage, LaysOutThreeFollowersAndTheExternalInput)
{
    Rig rig;
    auto& p = rig.page;

    const int xs[] { 0, 314, 628 };
    for (int k = 0; k < 3; ++k)
    {
        auto& c = *p.columns[(std::size_t) k];
        const int x = xs[k];
        SCOPED_TRACE (k);
        EXPECT_EQ (p.columnAreas[(std::size_t) k], juce::Rectangle<int> (x, 0, 304, 570));
        // Inside a column is a 6 px margin: menus 94, 94 and 96 wide with 4 px gaps end at x +
        // 298, and the meter and the four 73 px knobs span the same 292 px.
        EXPECT_EQ (c.bus.getBounds(), juce::Rectangle<int> (x + 6, 32, 94, 22));
        EXPECT_EQ (c.channels.getBounds(), juce::Rectangle<int> (x + 104, 32, 94, 22));
        EXPECT_EQ (c.filter.getBounds(), juce::Rectangle<int> (x + 202, 32, 96, 22));
        EXPECT_EQ (c.meter.getBounds(), juce::Rectangle<int> (x + 6, 60, 292, 44));
        int kx = x + 6;
        for (auto* knob : { &c.freq, &c.gain, &c.attack, &c.release })
        {
            EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (kx, 110, 73, 110));
            kx += 73;
        }
    }

    EXPECT_EQ (p.extArea, juce::Rectangle<int> (942, 0, 304, 570));
    EXPECT_EQ (p.extBus.getBounds(), juce::Rectangle<int> (948, 32, 144, 22));
    EXPECT_EQ (p.extChannels.getBounds(), juce::Rectangle<int> (1096, 32, 144, 22));
    EXPECT_EQ (p.extMeter.getBounds(), juce::Rectangle<int> (948, 60, 292, 24));
    // The 90 px knob is centred in the 292 px column: 948 + (292 - 90) / 2 = 1049.
    EXPECT_EQ (p.extGain.getBounds(), juce::Rectangle<int> (1049, 90, 90, 110));
    // Help is inset 4 px more than the other controls and ends 6 px above the bottom: 570 - 6 -
    // 206 = 358.
    EXPECT_EQ (p.help.getBounds(), juce::Rectangle<int> (952, 206, 284, 358));
}

TEST (InputsPage, ShortPagesKeepTheGainKnobWholeAndNoSizeNegative)
{
    // 12 px of margins, 26 + 6 heading, 22 row, 6, 24 meter, 6: 96 px besides the band.
    for (const int h : { 206, 172, 140, 96, 40, 0 })
    {
        Rig rig (1248, h);
        SCOPED_TRACE (h);
        // The band is the height left for the knob, capped at 110; h 172 leaves 76, and the knob,
        // still 110 high, is centred on it: 90 - (110 - 76) / 2 = 73.
        const int band = std::clamp (h - 96, 0, 110);
        EXPECT_EQ (rig.page.extGain.getWidth(), 90);
        EXPECT_EQ (rig.page.extGain.getHeight(), 110);
        if (h >= 96)
        {
            EXPECT_EQ (rig.page.extGain.getY(), 90 - (110 - band) / 2);
        }
        for (auto* child : rig.page.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
    }
    Rig narrow (10, 570);
    for (auto* child : narrow.page.getChildren())
        EXPECT_GE (child->getWidth(), 0);
}

TEST (InputsPage, GreysOnlyAFollowersFrequencyWhileItsFilterIsOff)
{
    Rig rig;
    rig.page.setVisible (true);
    // Filters 1 and 3 are given values that are not off, so their frequency knobs must stay
    // enabled throughout.
    rig.instrument.set ("fol1filter", 2.0f);
    rig.instrument.set ("fol3filter", 3.0f);

    // Off, on, off, on: the knob must grey and recover in both directions.
    for (const float filter : { 0.0f, 1.0f, 0.0f, 2.0f })
    {
        SCOPED_TRACE (filter);
        rig.instrument.set ("fol2filter", filter);
        // update is called directly instead of waiting for the page to refresh itself.
        rig.page.update();
        EXPECT_EQ (rig.page.columns[1]->freq.isEnabled(), filter >= 0.5f);
        EXPECT_TRUE (rig.page.columns[0]->freq.isEnabled());
        EXPECT_TRUE (rig.page.columns[2]->freq.isEnabled());

        // Nothing else on the page is ever greyed.
        for (auto* child : rig.page.getChildren())
            EXPECT_TRUE (child == &rig.page.columns[1]->freq || child->isEnabled());
    }
}

TEST (InputsPage, MetersTakeNoClicksAndWearTheirColours)
{
    testing_helpers::ThemeScope night (ui::ThemeName::night);
    Rig rig;
    std::vector<ui::LevelMeter*> meters { &rig.page.extMeter };
    for (auto& c : rig.page.columns)
    {
        meters.push_back (&c->meter);
        for (auto* knob : { &c->freq, &c->gain, &c->attack, &c->release })
            EXPECT_EQ (ui::skirtColourOf (knob->knob), juce::Colour (0xff347a85));
    }
    EXPECT_EQ (ui::skirtColourOf (rig.page.extGain.knob), juce::Colour (0xff4164aa));

    for (auto* meter : meters)
    {
        bool self = true, children = true;
        meter->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
        // The meters' timers run although the page has not been shown.
        EXPECT_TRUE (meter->isTimerRunning());
    }

    // A click on a meter reaches the page, not the meter.
    rig.page.setVisible (true);
    const auto centre = rig.page.columns[0]->meter.getBounds().getCentre();
    // getComponentAt finds nothing in a hidden component, hence setVisible above; because the
    // meter declines the hit, the page itself is returned.
    EXPECT_EQ (rig.page.getComponentAt (centre), &rig.page);

    testing_helpers::expectEveryControlBound (rig.page);
}

TEST (InputsPage, MetersShowWhatTheFollowersAndTheInputPublish)
{
    testing_helpers::ThemeScope night (ui::ThemeName::night);
    Rig rig;
    auto& meter = rig.page.columns[1]->meter;
    const auto empty = testing_helpers::paintToImage (meter);

    rig.followers[1].peak.store (0.5f);
    rig.followers[1].value.store (0.8f);
    // tick takes the time in milliseconds from the caller, so silence can be measured exactly.
    meter.tick (10000);
    EXPECT_GT (litPixels (meter, empty), 1000);
    EXPECT_FALSE (meter.isSilent());
    EXPECT_GT (meter.heldLevel(), 0.8f);   // -6 dB on the 60 dB scale

    // Two seconds without input read "no input".
    rig.followers[1].peak.store (0.0f);
    // 11000 is one second after the last level and still reads live; 12001 is just over two
    // seconds and reads silent.
    meter.tick (11000);
    EXPECT_FALSE (meter.isSilent());
    meter.tick (12001);
    EXPECT_TRUE (meter.isSilent());

    // Negative and non-finite levels show an empty bar.
    auto& ext = rig.page.extMeter;
    const auto extEmpty = testing_helpers::paintToImage (ext);
    // Each bad value is ticked and then painted, and the held level must read 0 for all three.
    for (const float bad : { -0.5f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
    {
        rig.extLevel.store (bad);
        ext.tick (20000);
        testing_helpers::paintToImage (ext);
        EXPECT_EQ (ext.heldLevel(), 0.0f) << bad;
    }
    rig.extLevel.store (1.0f);
    ext.tick (20000);
    // A full-scale level afterwards lights the bar, so the bar was not simply stuck empty.
    EXPECT_GT (litPixels (ext, extEmpty), 1000);
}

TEST (InputsPage, InstructionLabelHidesOnlyInVintageWithHelpOff)
{
    struct Case
    {
        ui::ThemeName theme;
        bool helpSwitch;
        bool shown;
    };
    const Case cases[] {
        { ui::ThemeName::night, false, true },
        { ui::ThemeName::panel, false, true },
        { ui::ThemeName::vintage, true, true },
        { ui::ThemeName::vintage, false, false },
    };
    for (const auto& c : cases)
    {
        testing_helpers::ThemeScope scope (c.theme);
        // The help switch is set before each page is built.
        ui::helpIsShown = c.helpSwitch;
        Rig rig;
        rig.page.setVisible (true);
        EXPECT_EQ (rig.page.help.isVisible(), c.shown);
        // Hiding leaves the bounds, text and justification unchanged.
        EXPECT_EQ (rig.page.help.getBounds(), juce::Rectangle<int> (952, 206, 284, 358));
        EXPECT_EQ (rig.page.help.getText(), helpText);
        EXPECT_EQ (rig.page.help.getJustificationType(), juce::Justification::topLeft);
    }
}

TEST (InputsPage, DISABLED_PicturesInEveryTheme)
{
    testing_helpers::forEachTheme ([] (ui::ThemeName theme)
    {
        Rig rig;
        rig.instrument.set ("fol1filter", 1.0f);
        rig.followers[0].peak.store (0.4f);
        rig.followers[0].value.store (0.6f);
        rig.extLevel.store (0.25f);
        const auto now = juce::Time::getMillisecondCounter();
        rig.page.columns[0]->meter.tick (now);
        rig.page.columns[1]->meter.tick (now + 5000);   // silent for a while: "no input"
        rig.page.extMeter.tick (now);
        rig.page.setVisible (true);
        testing_helpers::writePng (testing_helpers::paintOnPanel (rig.page), "inputs-page-" + ui::nameOf (theme));
        rig.page.setVisible (false);
    });
}
