/*
 * Checks the voice page built on a test instrument tree. It covers where the four boxes, the help
 * text and the named controls land at 1248 by 570, and that box heights are capped and no size
 * goes negative. It also checks which controls grey for combinations of voice mode, unison, MPE
 * and vibrato, the night colours, menu items and bindings, and that the pink plates and menu
 * captions are painted. Rig owns the tree and the page and lists the controls by name, so greying
 * is compared as a set of names. Each test builds its own Rig.
 */
#include "ui/pages/VoicePage.h"

#include "ui/pages/PageRig.h"
#include "ui/LookAndFeelProperties.h"

#include <gtest/gtest.h>

#include <set>

using testing_helpers::InstrumentTree;
using ui::VoicePage;

namespace
{
// Given to the page and later compared with the help label's text, so a change here changes both
// sides of that check.
const juce::String helpText = "Poly: each note has its own voice (up to 16). Re-striking a note that still sounds "
                              "either restarts the same voice (Re-excite) or takes a new one while the old one fades "
                              "(New Voice). Mono: one voice, restarted by every note, gliding to it. Legato: a note "
                              "played while another key is held only glides the pitch (the envelopes carry on). "
                              "Unison plays each note on several detuned voices.";

struct Rig
{
    // Declared before page so it is built first: the page is constructed from instrument.tree and
    // would otherwise be handed a tree that does not exist yet.
    InstrumentTree instrument;
    VoicePage page { instrument.tree, helpText };

    // Setting the size here lays the page out at once, so tests read bounds straight after
    // building a Rig; the defaults are the size the layout expectations are written for.
    explicit Rig (int w = 1248, int h = 570) { page.setSize (w, h); }

    // The names must match the strings in the greying table exactly, because results are compared
    // as whole sets of names.
    std::vector<std::pair<const char*, juce::Component*>> controls()
    {
        auto& p = page;
        return { { "voiceMode", p.voiceMode.get() }, { "restrike", p.restrike.get() }, { "unison", p.unison.get() },
                 { "bendRange", p.bendRange.get() }, { "mpeBendRange", p.mpeBendRange.get() }, { "glide", p.glide.get() },
                 { "detune", p.detune.get() },       { "width", p.width.get() },       { "vibRate", p.vibRate.get() },
                 { "vibDepth", p.vibDepth.get() },   { "vibFade", p.vibFade.get() },   { "mpe", p.mpe.get() },
                 { "vibOn", p.vibOn.get() },         { "vibWheel", p.vibWheel.get() } };
    }

    // Returns the names of the listed controls whose isEnabled is false; an empty set means
    // nothing is greyed.
    std::set<juce::String> greyed()
    {
        std::set<juce::String> names;
        for (const auto& [name, control] : controls())
            if (! control->isEnabled())
                names.insert (name);
        return names;
    }
};
} // namespace

TEST (VoicePage, LaysOutFourBoxesAndTheInstructionBelow)
{
    Rig rig;
    auto& p = rig.page;
    // Two columns split the width with a 10-pixel gap: 619 + 10 + 619 = 1248, so the right column
    // starts at 629. The second row starts at 190 + 10 = 200.
    EXPECT_EQ (p.voicesBox, juce::Rectangle<int> (0, 0, 619, 190));
    EXPECT_EQ (p.unisonBox, juce::Rectangle<int> (629, 0, 619, 190));
    EXPECT_EQ (p.mpeBox, juce::Rectangle<int> (0, 200, 619, 150));
    EXPECT_EQ (p.vibratoBox, juce::Rectangle<int> (629, 200, 619, 150));
    // Help starts 12 below the second row (200 + 150 + 12 = 362), is inset 6 on each side (1248 -
    // 12 = 1236) and takes the rest of the height: 570 - 362 = 208.
    EXPECT_EQ (p.help.getBounds(), juce::Rectangle<int> (6, 362, 1236, 208));

    // Menus stack in 44-pixel steps (70, 114, 158); knobs sit 196 from a box's left edge, so the
    // unison box's first knob is at 629 + 196 = 825.
    EXPECT_EQ (p.voiceMode->getBounds(), juce::Rectangle<int> (10, 70, 170, 22));
    EXPECT_EQ (p.restrike->getBounds(), juce::Rectangle<int> (10, 114, 170, 22));
    EXPECT_EQ (p.bendRange->getBounds(), juce::Rectangle<int> (10, 158, 170, 22));
    EXPECT_EQ (p.glide->getBounds(), juce::Rectangle<int> (196, 54, 96, 110));
    EXPECT_EQ (p.unison->getBounds(), juce::Rectangle<int> (639, 70, 170, 22));
    EXPECT_EQ (p.detune->getBounds(), juce::Rectangle<int> (825, 54, 96, 110));
    EXPECT_EQ (p.width->getBounds(), juce::Rectangle<int> (921, 54, 96, 110));
    EXPECT_EQ (p.mpe->getBounds(), juce::Rectangle<int> (10, 254, 90, 22));
    EXPECT_EQ (p.mpeBendRange->getBounds(), juce::Rectangle<int> (10, 298, 170, 22));
    EXPECT_EQ (p.vibOn->getBounds(), juce::Rectangle<int> (639, 254, 90, 22));
    EXPECT_EQ (p.vibWheel->getBounds(), juce::Rectangle<int> (639, 288, 90, 22));
    EXPECT_EQ (p.vibRate->getBounds(), juce::Rectangle<int> (745, 244, 96, 96));
    EXPECT_EQ (p.vibDepth->getBounds(), juce::Rectangle<int> (841, 244, 96, 96));
    EXPECT_EQ (p.vibFade->getBounds(), juce::Rectangle<int> (937, 244, 96, 96));
}

TEST (VoicePage, BoxHeightsAreCappedAndNoSizeIsNegative)
{
    {
        // At 900 high the boxes stay at 190 and 150, so all the extra height goes to help: 900 -
        // 190 - 10 - 150 - 12 = 538.
        Rig tall (1248, 900);
        EXPECT_EQ (tall.page.voicesBox.getHeight(), 190);
        EXPECT_EQ (tall.page.mpeBox.getHeight(), 150);
        EXPECT_EQ (tall.page.help.getHeight(), 900 - 190 - 10 - 150 - 12);
    }
    // At 195 high only 5 pixels remain past the first row, less than the 10-pixel gap, so an
    // unclamped second row or help label would get a negative height; 0 by 0 and 30 wide check the
    // same for widths.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (30, 100), juce::Point<int> (1248, 195) })
    {
        Rig rig (size.x, size.y);
        SCOPED_TRACE (size.toString());
        for (auto* child : rig.page.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
        // The box rectangles are not child components, so their widths are checked apart from the
        // child loop.
        for (const auto& area : { rig.page.voicesBox, rig.page.unisonBox, rig.page.mpeBox, rig.page.vibratoBox })
            EXPECT_GE (area.getWidth(), 0);
    }
}

TEST (VoicePage, GreysWhatTheSettingsMakePointless)
{
    struct Case
    {
        float voiceMode, unison, mpe, vibOn;
        std::set<juce::String> greyed;
    };
    // The rows give the rules: voice mode 0 greys glide and modes 1 and 2 grey restrike; unison 0
    // greys detune and width; MPE off greys mpeBendRange; vibrato off greys vibWheel, vibRate,
    // vibDepth and vibFade. The first row turns everything off; the last four rows turn one
    // setting off from the all-on row.
    const Case cases[] {
        { 0, 0, 0, 0, { "glide", "detune", "width", "mpeBendRange", "vibWheel", "vibRate", "vibDepth", "vibFade" } },
        { 1, 1, 1, 1, { "restrike" } },
        { 2, 7, 1, 1, { "restrike" } },
        { 0, 1, 1, 1, { "glide" } },
        { 1, 0, 1, 1, { "restrike", "detune", "width" } },
        { 1, 1, 0, 1, { "restrike", "mpeBendRange" } },
        { 1, 1, 1, 0, { "restrike", "vibWheel", "vibRate", "vibDepth", "vibFade" } },
    };

    Rig rig;
    rig.page.setVisible (true);
    for (const auto& c : cases)
    {
        rig.instrument.set ("voiceMode", c.voiceMode);
        rig.instrument.set ("unison", c.unison);
        rig.instrument.set ("mpe", c.mpe);
        rig.instrument.set ("vibOn", c.vibOn);
        // Called after all four values are written, so each row is checked against its full
        // combination.
        rig.page.update();
        EXPECT_EQ (rig.greyed(), c.greyed) << c.voiceMode << " " << c.unison << " " << c.mpe << " " << c.vibOn;
        for (const auto& [name, control] : rig.controls())
            EXPECT_TRUE (control->isVisible()) << name;   // greyed, never hidden
    }
}

TEST (VoicePage, ControlsCarryTheirChoicesColoursAndBindings)
{
    // Keeps the night theme for the whole test, so the colour literals below are the night ones.
    testing_helpers::ThemeScope night (ui::ThemeName::night);
    Rig rig;
    testing_helpers::expectEveryControlBound (rig.page);

    for (auto* knob : { rig.page.glide.get(), rig.page.detune.get(), rig.page.width.get(), rig.page.vibRate.get(),
                        rig.page.vibDepth.get(), rig.page.vibFade.get() })
        EXPECT_EQ (ui::skirtColourOf (knob->knob), juce::Colour (0xffa05766)) << knob->paramId;
    for (auto* toggle : { rig.page.mpe.get(), rig.page.vibOn.get(), rig.page.vibWheel.get() })
        EXPECT_EQ (toggle->findColour (juce::TextButton::buttonOnColourId), ui::palette().pink);

    // Reads a combo box's item texts in index order, so lists compare as whole arrays and a wrong
    // order fails as well as a wrong item.
    const auto items = [] (const juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    };
    EXPECT_EQ (items (*rig.page.bendRange), (juce::StringArray { "1", "2", "3", "4", "5", "7", "12", "24" }));
    EXPECT_EQ (items (*rig.page.mpeBendRange), (juce::StringArray { "12", "24", "48", "96" }));
    EXPECT_EQ (items (*rig.page.restrike), (juce::StringArray { "Re-excite", "New Voice" }));
    // The detune knob is bound to unisonDetune, not to a parameter named detune.
    EXPECT_EQ (rig.page.detune->paramId, "unisonDetune");
    EXPECT_EQ (rig.page.vibWheel->getButtonText(), "WHEEL");
    EXPECT_EQ (rig.page.help.getText(), helpText);
}

TEST (VoicePage, PaintsPinkPlatesAndTheMenuCaptions)
{
    testing_helpers::ThemeScope night (ui::ThemeName::night);
    Rig rig;
    const auto image = testing_helpers::paintToImage (rig.page);
    const auto pink = ui::palette().pink;
    // For each box, a 30 by 16 patch 12 pixels in from its top-left corner must hold more than 100
    // of its 480 pixels within 12 of the palette pink.
    for (const auto& area : { rig.page.voicesBox, rig.page.unisonBox, rig.page.mpeBox, rig.page.vibratoBox })
        EXPECT_GT (testing_helpers::countPixelsNear (image, { area.getX() + 12, area.getY() + 12, 30, 16 }, pink, 12), 100);

    // Each caption is drawn in the strip above its menu.
    for (auto* menu : { rig.page.voiceMode.get(), rig.page.restrike.get(), rig.page.bendRange.get(),
                        rig.page.unison.get(), rig.page.mpeBendRange.get() })
    {
        // The strip checked runs from 16 to 2 pixels above the menu across its width, and it must
        // hold more than 5 pixels near textDim.
        const auto b = menu->getBounds();
        EXPECT_GT (testing_helpers::countPixels (image, { b.getX(), b.getY() - 16, b.getWidth(), 14 },
                                                 [&] (juce::Colour c) { return testing_helpers::coloursNear (c, ui::palette().textDim, 40); }),
                   5);
    }
}

// gtest skips tests whose names start with DISABLED_ unless it is asked to run them; this one
// writes one PNG per theme.
TEST (VoicePage, DISABLED_PicturesInEveryTheme)
{
    testing_helpers::forEachTheme ([] (ui::ThemeName theme)
    {
        Rig rig;
        // Poly with unison 3 and vibrato off, so the pictures show glide and the vibrato controls
        // greyed while detune and width stay live.
        rig.instrument.set ("voiceMode", 0.0f);
        rig.instrument.set ("unison", 3.0f);
        rig.instrument.set ("vibOn", 0.0f);
        rig.page.setVisible (true);
        testing_helpers::writePng (testing_helpers::paintOnPanel (rig.page), "voice-page-" + ui::nameOf (theme));
        rig.page.setVisible (false);
    });
}
