/*
 * Builds the VOICE page from three tables of rows (menus, knobs, toggles), each naming through a
 * pointer-to-member the page member it fills, so construction, child registration and caption
 * painting all walk the same tables. resized cuts the page into four boxes in two columns, a top
 * row up to 190 px and a bottom row up to 150 px, then places controls with take, so a page too
 * small for them shrinks controls towards zero size instead of overlapping. update greys controls
 * that the current parameter values make pointless. paint draws each box's frame and heading and
 * each menu's caption, reading the menu bounds that resized set.
 */
#include "ui/pages/VoicePage.h"

#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeelLighting.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <algorithm>

namespace ui
{
namespace
{
using MenuMember = std::unique_ptr<AttachedChoice> VoicePage::*;
using KnobMember = std::unique_ptr<LabelledKnob> VoicePage::*;
using ToggleMember = std::unique_ptr<AttachedToggle> VoicePage::*;

// One menu row: the member the AttachedChoice is stored in, its parameter id, its choices in index
// order, and the caption that paint draws 16 px above the menu.
struct Menu
{
    MenuMember member;
    const char* id;
    juce::StringArray items;
    const char* caption;   // drawn above the menu
    const char* tooltip;
};

const Menu menus[] {
    { &VoicePage::voiceMode, "voiceMode", { "Poly", "Mono", "Legato" }, "MODE",
      "Poly: a voice per note. Mono: one note, each plucked. Legato: one note; overlapping notes only retune" },
    { &VoicePage::restrike, "restrike", { "Re-excite", "New Voice" }, "RE-STRIKE",
      "Poly, playing a note that still sounds: excite the same voice again, or take a new one and let the old ring out" },
    { &VoicePage::unison, "unison", { "1", "2", "3", "4", "5", "6", "7", "8" }, "VOICES PER NOTE", "Voices per note" },
    { &VoicePage::bendRange, "bendRange", { "1", "2", "3", "4", "5", "7", "12", "24" }, "BEND RANGE",
      "Pitch-bend range (semitones). With MPE: the master channel's bend, which reaches every note" },
    { &VoicePage::mpeBendRange, "mpeBendRange", { "12", "24", "48", "96" }, "NOTE BEND RANGE",
      "MPE: the range of each note's own pitch bend (semitones; controllers usually send 48)" },
};

// One knob row: the member, the parameter id, and the caption and tooltip handed to LabelledKnob.
struct Knob
{
    KnobMember member;
    const char* id;
    const char* caption;
    const char* tooltip;
};

const Knob knobs[] {
    { &VoicePage::glide, "glide", "Glide", "Mono / Legato: time to glide to a new note" },
    { &VoicePage::detune, "unisonDetune", "Detune", "Unison: how far the outermost voices are detuned (cents)" },
    { &VoicePage::width, "unisonWidth", "Width", "Unison: how far the voices spread across the stereo field" },
    { &VoicePage::vibRate, "vibRate", "Rate", "Vibrato rate" },
    { &VoicePage::vibDepth, "vibDepth", "Depth", "Vibrato depth in cents (with Wheel: at the mod wheel's top)" },
    { &VoicePage::vibFade, "vibFade", "Fade", "How long the vibrato takes to fade in after each note starts" },
};

// One toggle row: text is the button's label; every toggle gets the palette's pink in the
// constructor.
struct Toggle
{
    ToggleMember member;
    const char* id;
    const char* text;
    const char* tooltip;
};

const Toggle toggles[] {
    { &VoicePage::mpe, "mpe", "MPE",
      "MPE (lower zone): channel 1 is the master, channels 2-16 carry one note each with its own pitch bend, pressure "
      "(the Aftertouch row) and slide (CC 74, the Slide row). Off: every channel is the same keyboard. A setup "
      "choice: presets leave it alone" },
    { &VoicePage::vibOn, "vibOn", "ON", "Vibrato: a gentle pitch wobble on every note, without patching anything" },
    { &VoicePage::vibWheel, "vibWheel", "WHEEL", "The mod wheel sets the vibrato's depth (none with the wheel down)" },
};

// Negative sizes are clamped to 0, so layout arithmetic on a too-small page yields empty
// rectangles rather than negative ones.
juce::Rectangle<int> box (int x, int y, int w, int h)
{
    return { x, y, std::max (w, 0), std::max (h, 0) };
}

// Hands out up to `amount` from `rest` and subtracts it, never more than is left and never below
// zero: with rest 30, take (rest, 22) gives 22 and leaves 8, the next gives 8 and leaves 0, and
// any later one gives 0.
int take (int& rest, int amount)
{
    const int taken = std::clamp (amount, 0, std::max (rest, 0));
    rest -= taken;
    return taken;
}

// A value box's menus in a column on the left, each under a caption strip,
// and its knobs to their right, top-aligned.
void layOutBox (juce::Rectangle<int> area, std::initializer_list<juce::Component*> menuColumn,
                std::initializer_list<juce::Component*> knobRow)
{
    // A 10 px inset on each side, and a heading band up to 44 px tall. Each menu takes a 16 px
    // caption strip, 22 px of menu and a 6 px gap. In a 190 px box, ih is 170 and down is 126, so
    // the first two menus take 88 and the third gets its full 22 px but no gap.
    const int iw = std::max (area.getWidth() - 20, 0);
    const int ih = std::max (area.getHeight() - 20, 0);
    const int t = std::min (ih, 44);
    const int top = area.getY() + t + 10;
    const int menuWidth = std::min (iw, 170);
    const int x = area.getX() + 10;

    int down = ih - t, y = top;
    for (auto* menu : menuColumn)
    {
        y += take (down, 16);
        const int h = take (down, 22);
        menu->setBounds (box (x, y, menuWidth, h));
        y += h + take (down, 6);
    }

    // Knobs start 16 px right of the menu column, each up to 96 px wide, until the remaining width
    // runs out.
    int across = iw - menuWidth;
    int kx = x + menuWidth + take (across, 16);
    for (auto* knob : knobRow)
    {
        const int w = take (across, 96);
        knob->setBounds (box (kx, top, w, 110));
        kx += w;
    }
}
} // namespace

VoicePage::VoicePage (juce::AudioProcessorValueTreeState& tree, const juce::String& helpText) : FamilyPage (tree)
{
    // Creation, skirt colouring and registration run as three separate passes, so each member
    // exists before anything dereferences it. The knob skirts are the toggles' pink darkened by
    // 0.4.
    const auto pink = palette().pink;
    for (const auto& row : menus)
        this->*row.member = std::make_unique<AttachedChoice> (tree, row.id, row.items, row.tooltip);
    for (const auto& row : knobs)
        this->*row.member = std::make_unique<LabelledKnob> (tree, row.id, row.caption, row.tooltip);
    for (const auto& row : toggles)
        this->*row.member = std::make_unique<AttachedToggle> (tree, row.id, row.text, pink, row.tooltip);

    const auto skirt = darkenedBy (pink, 0.4f);
    for (const auto& row : knobs)
        setSkirtColour ((this->*row.member)->knob, skirt);

    for (const auto& row : menus)
        addAndMakeVisible (*(this->*row.member));
    for (const auto& row : knobs)
        addAndMakeVisible (*(this->*row.member));
    for (const auto& row : toggles)
        addAndMakeVisible (*(this->*row.member));

    styleHelp (help, helpText);
    addAndMakeVisible (help);
}

const std::atomic<float>* VoicePage::raw (const char* id) const
{
    // Null when no parameter has this id.
    return parameters.getRawParameterValue (id);
}

void VoicePage::update()
{
    // A missing parameter reads as 0, which counts as Poly, one voice, MPE off and vibrato off
    // below. A choice parameter's raw value is its index.
    const auto value = [this] (const char* id)
    {
        const auto* v = raw (id);
        return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
    };

    // Outside the vintage theme the instruction label is always shown; in vintage it follows the
    // help switch.
    help.setVisible (themeInUse != ThemeName::vintage || helpIsShown);

    // Index 0 is Poly: glide serves only Mono and Legato, and re-strike only Poly.
    const bool poly = value ("voiceMode") < 0.5f;
    setGreyed (*glide, poly);
    setGreyed (*restrike, ! poly);

    // Index 0 of the unison menu is one voice, where detune and width do nothing.
    const bool oneVoice = ! (value ("unison") > 0.5f);
    setGreyed (*detune, oneVoice);
    setGreyed (*width, oneVoice);

    setGreyed (*mpeBendRange, value ("mpe") < 0.5f);

    // The ON toggle itself stays active; only the vibrato's settings grey.
    const bool vibratoOff = ! (value ("vibOn") > 0.5f);
    for (auto* c : std::initializer_list<juce::Component*> { vibWheel.get(), vibRate.get(), vibDepth.get(), vibFade.get() })
        setGreyed (*c, vibratoOff);
}

void VoicePage::resized()
{
    const int W = getWidth(), H = getHeight();

    // With W = 1260, l is 625, g is 10 and the right column is 625. The bottom row starts 10 px
    // below the top row.
    const int a = std::min (H, 190);
    const int l = std::max (std::min (W, W / 2 - 5), 0);
    const int g = std::min (W - l, 10);
    const int right = W - l - g;
    voicesBox = box (0, 0, l, a);
    unisonBox = box (l + g, 0, right, a);

    int down = H - a;
    const int gap = take (down, 10);
    const int y2 = a + gap;
    const int b = take (down, 150);
    mpeBox = box (0, y2, l, b);
    vibratoBox = box (l + g, y2, right, b);

    layOutBox (voicesBox, { voiceMode.get(), restrike.get(), bendRange.get() }, { glide.get() });
    layOutBox (unisonBox, { unison.get() }, { detune.get(), width.get() });

    {
        // The MPE box is laid out by hand. The 22 px left under the toggle holds the NOTE BEND
        // RANGE caption that paint draws 16 px above that menu.
        const int ih = std::max (mpeBox.getHeight() - 20, 0);
        const int t = std::min (ih, 44);
        int rest = ih - t;
        int y = mpeBox.getY() + 10 + t;
        const int toggleHeight = take (rest, 22);
        mpe->setBounds (box (mpeBox.getX() + 10, y, 90, toggleHeight));
        y += toggleHeight + take (rest, 22);
        mpeBendRange->setBounds (box (mpeBox.getX() + 10, y, std::min (std::max (mpeBox.getWidth() - 20, 0), 170),
                                      take (rest, 22)));
    }

    {
        // The vibrato box has a shorter 34 px heading band. Two toggles are stacked on the left,
        // and the knobs share their top, with height capped at both the space left and 110 px.
        const int iw = std::max (vibratoBox.getWidth() - 20, 0);
        const int ih = std::max (vibratoBox.getHeight() - 20, 0);
        const int t = std::min (ih, 34);
        const int c = vibratoBox.getY() + 10 + t;
        const int r = ih - t;
        const int x = vibratoBox.getX() + 10;
        const int toggleWidth = std::min (iw, 90);

        int rest = r, y = c;
        y += take (rest, 10);
        const int onHeight = take (rest, 22);
        vibOn->setBounds (box (x, y, toggleWidth, onHeight));
        y += onHeight + take (rest, 12);
        vibWheel->setBounds (box (x, y, toggleWidth, take (rest, 22)));

        int across = iw - toggleWidth;
        int kx = x + toggleWidth + take (across, 16);
        for (auto* knob : { vibRate.get(), vibDepth.get(), vibFade.get() })
        {
            const int w = take (across, 96);
            knob->setBounds (box (kx, c, w, std::min (r, 110)));
            kx += w;
        }
    }

    // The help label takes what is left under the boxes; box turns a negative height into 0.
    help.setBounds (box (6, y2 + b + 12, W - 12, H - a - gap - b - 12));
}

void VoicePage::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const std::pair<juce::Rectangle<int>, const char*> boxes[] {
        { voicesBox, "VOICES" }, { unisonBox, "UNISON" }, { mpeBox, "MPE" }, { vibratoBox, "VIBRATO" }
    };
    for (const auto& [area, title] : boxes)
    {
        // The header plate sits 10 px in and is 20 px tall, matching the inset that the layout
        // functions use.
        paintColumn (g, area);
        drawHeaderPlate (g, { (float) area.getX() + 10.0f, (float) area.getY() + 10.0f,
                              (float) std::max (area.getWidth() - 20, 0), 20.0f },
                         title, p.pink);
    }

    g.setColour (p.textDim);
    g.setFont (fonts::engraved (themeInUse == ThemeName::vintage ? 13.0f : 11.5f, false));
    for (const auto& row : menus)
    {
        // The caption is positioned from the menu's current bounds, so it follows wherever resized
        // placed the menu.
        const auto menu = (this->*row.member)->getBounds();
        g.drawText (row.caption, juce::Rectangle<int> (menu.getX(), menu.getY() - 16, menu.getWidth(), 14),
                    juce::Justification::centredLeft, true);
    }
}
} // namespace ui
