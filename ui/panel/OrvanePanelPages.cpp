// The oscillator and noise pages of the OSCILLATORS section.
#include "ui/panel/OrvanePanelPages.h"

#include "brim/wavetable/BuiltinTables.h"
#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// One control's text: `key` is the parameter suffix that idOf appends to "osc" + N (the noise rows
// use it as the whole parameter id), `caption` the knob's label and `tooltip` its hover text. An
// empty key or caption means that part is not read.
struct Row
{
    const char* key;
    const char* caption;
    const char* tooltip;
};

// The oscillator page's controls, in the order they are made.
const Row tableRow { "table", "", "The wavetable (Position moves through its frames). User plays the file you LOAD" };
// LOAD and SAVE are plain buttons with no parameter, and their text comes from their declarations,
// so only the tooltips of these two rows are used.
const Row loadRow { "", "LOAD",
                    "Load a wavetable file (WAV / AIFF / FLAC of single-cycle frames, e.g. 2048 samples each, as wavetable "
                    "synths use) into this oscillator and play it (the menu's User entry)" };
const Row saveRow { "", "SAVE",
                    "Save the table this oscillator plays as a wavetable file (a WAV any wavetable synth reads, with its "
                    "name and details)" };
const Row eraRow { "era", "Era",
                   "Era: from modern (band-limited, smooth, 16-bit and beyond) to early-80s digital: frames stepped instead "
                   "of blended, no interpolation, aliasing, short cycles, few bits" };
const Row positionRow { "position", "Position",
                        "Where in the table: 0% = its first frame, 100% = its last; in between, neighbouring frames blend" };
const Row coarseRow { "coarse", "Coarse", "Tuning in semitones" };
const Row fineRow { "fine", "Fine", "Fine tuning in cents" };
const Row levelRow { "level", "Level", "The oscillator's level into the filters (all the way down = off)" };
// Warp, FM From and Unison are choice boxes with no caption of their own; paint() draws their
// labels, "WARP", "FM FROM" and "UNISON", into the label areas that resized() records.
const Row warpRow { "warp", "",
                    "Warp: Sync = a sync window (the table read up to 16 times a cycle); Bend = the phase bent towards the "
                    "end (+) or the start (-); Mirror = blends in the cycle played forward and back; FM = phase modulation "
                    "from another oscillator" };
const Row fmFromRow { "fmFrom", "",
                      "FM: the oscillator that modulates this one (it needn't be heard: turn its level off). Itself = feedback" };
const Row unisonRow { "unison", "", "Unison: copies of this oscillator, detuned" };
const Row warpAmtRow { "warpAmt", "Amount", "How much Warp" };
const Row detuneRow { "detune", "Detune", "Unison: the outermost copies' detune in cents" };
const Row loRateRow { "loRate", "Rate", "Lo range: the oscillator's rate in Hz" };
const Row loRow { "lo", "LO", "Lo range: the oscillator runs at an LFO rate (Rate), for the matrix (its row), and isn't heard" };

// update() reads the warp parameter as an index into this list. 0 (Off) greys Amount, and only 4
// (FM) leaves FM From active, so the order of these items has to stay as it is.
const juce::StringArray warpItems { "Off", "Sync", "Bend", "Mirror", "FM" };
const juce::StringArray fmFromItems { "Osc 1", "Osc 2", "Osc 3" };
// Unison value 0 stands for one copy, which is why update() greys Detune when the parameter reads
// 0.
const juce::StringArray unisonItems { "1", "2", "3", "4", "5", "6", "7", "8" };

// The table parameter's value that update() treats as the user table: it shows the loaded table's
// name or the LOAD prompt beside the buttons.
constexpr int userEntry = 32;

const Row noiseLevelRow { "noiseLevel", "Level", "The noise's level into the filters (all the way down = off)" };
const Row noiseColourRow { "noiseColour", "Colour", "The noise's colour: darker below the centre, brighter above" };

// `index` is zero-based, so idOf (0, "era") gives "osc1era".
juce::String idOf (int index, const char* key)
{
    return "osc" + juce::String (index + 1) + key;
}

juce::AudioProcessorValueTreeState& treeOf (OrvanePanel& panel)
{
    return panel.processor.parameters;
}

// The built-in tables as headed sections of the table menu: item id =
// built-in index + 1.
std::vector<ui::AttachedChoice::Section> tableSections()
{
    // The names are read once. A section whose index range runs past them gets empty item texts
    // instead of reading out of range.
    const auto names = brim::wavetable::getWavetableNames();
    std::vector<ui::AttachedChoice::Section> sections;
    for (const auto& section : brim::wavetable::getWavetableSections())
    {
        ui::AttachedChoice::Section s { section.name, {} };
        for (int i = section.firstIndex; i < section.firstIndex + section.count; ++i)
            s.items.add (i < names.size() ? names[i] : juce::String());
        sections.push_back (std::move (s));
    }
    return sections;
}

// Reads the theme at the moment of the call, so the constructor's caption changes follow the theme
// that is in use when the page is built.
bool vintage()
{
    return ui::themeInUse == ui::ThemeName::vintage;
}

// Vintage captions carry the unit, so the value under them drops it.
void unitInCaption (ui::LabelledKnob& knob, const juce::String& caption)
{
    knob.captionLabel.setText (caption, juce::dontSendNotification);
    knob.captionLabel.setVisible (caption.isNotEmpty());
    knob.resized();

    // The old text function is captured by value, so the new one wraps it and does not call
    // itself. For example, "-12 ct" becomes "-12". With no old function, the raw number is used.
    auto previous = knob.knob.textFromValueFunction;
    knob.knob.textFromValueFunction = [previous] (double v)
    {
        auto text = previous != nullptr ? previous (v) : juce::String (v);
        return text.endsWith (" ct") ? text.dropLastCharacters (3) : text;
    };
    knob.knob.updateText();
}
}

// Every control is attached to this oscillator's parameter through idOf, and each page builds its
// own copy of the table menu's sections. The LO toggle gets its lamp colour here.
OrvanePanel::OscillatorPage::OscillatorPage (OrvanePanel& owner, int oscillatorIndex)
    : panel (owner),
      index (oscillatorIndex),
      table (treeOf (owner), idOf (oscillatorIndex, tableRow.key), tableSections(), tableRow.tooltip),
      era (treeOf (owner), idOf (oscillatorIndex, eraRow.key), eraRow.caption, eraRow.tooltip),
      position (treeOf (owner), idOf (oscillatorIndex, positionRow.key), positionRow.caption, positionRow.tooltip),
      coarse (treeOf (owner), idOf (oscillatorIndex, coarseRow.key), coarseRow.caption, coarseRow.tooltip),
      fine (treeOf (owner), idOf (oscillatorIndex, fineRow.key), fineRow.caption, fineRow.tooltip),
      level (treeOf (owner), idOf (oscillatorIndex, levelRow.key), levelRow.caption, levelRow.tooltip),
      warp (treeOf (owner), idOf (oscillatorIndex, warpRow.key), warpItems, warpRow.tooltip),
      fmFrom (treeOf (owner), idOf (oscillatorIndex, fmFromRow.key), fmFromItems, fmFromRow.tooltip),
      unison (treeOf (owner), idOf (oscillatorIndex, unisonRow.key), unisonItems, unisonRow.tooltip),
      warpAmt (treeOf (owner), idOf (oscillatorIndex, warpAmtRow.key), warpAmtRow.caption, warpAmtRow.tooltip),
      detune (treeOf (owner), idOf (oscillatorIndex, detuneRow.key), detuneRow.caption, detuneRow.tooltip),
      loRate (treeOf (owner), idOf (oscillatorIndex, loRateRow.key), loRateRow.caption, loRateRow.tooltip),
      lo (treeOf (owner), idOf (oscillatorIndex, loRow.key), loRow.caption, ui::palette().orange.darker (0.2f), loRow.tooltip)
{
    const auto& pal = ui::palette();
    for (auto* knob : { &era, &position, &coarse, &fine, &level, &warpAmt, &detune, &loRate })
    {
        ui::setSkirtColour (knob->knob, pal.orange.darker (0.45f));
        knob->knob.repaint();
    }
    ui::setSkirtColour (era.knob, pal.red.darker (0.35f));

    for (auto* child : std::initializer_list<juce::Component*> { &table, &loadButton, &saveButton, &era, &position, &coarse,
                                                                 &fine, &level, &warp, &fmFrom, &unison, &warpAmt, &detune,
                                                                 &loRate, &lo })
        addAndMakeVisible (child);

    // Only the Vintage theme moves the cents unit into the Fine and Detune captions. Other themes
    // keep "ct" in the value text.
    if (vintage())
    {
        unitInCaption (fine, "FINE ct");
        unitInCaption (detune, "DETUNE ct");
    }

    loadButton.setTooltip (loadRow.tooltip);
    saveButton.setTooltip (saveRow.tooltip);
    // The buttons are members of the page, so these `this` captures cannot outlive it. The panel
    // does the loading and saving for `index`.
    loadButton.onClick = [this] { panel.loadTable (index); };
    saveButton.onClick = [this] { panel.saveTable (index); };

    // A table picked from the menu is shown at once, its frames with its
    // name, as a loaded one is, and LO greys the page as it is pressed: the
    // panel's tick would show each a tick late. A pick has set the parameter
    // by the time the menu says it changed; a change from elsewhere (the
    // host, a preset) reaches the menu before the parameter's value reads it
    // and is shown at the tick.
    table.onChange = [this]
    {
        // The menu's id is the table value + 1. For example, when the id is 5 and the parameter
        // already reads 4, the pick has landed. Any other pairing comes from outside and is left
        // for the tick.
        if (table.getSelectedId() != juce::roundToInt (value ("table")) + 1)
            return;
        panel.refreshWavetableViews();
        update();
    };
    lo.onClick = [this] { update(); };
}

OrvanePanel::OscillatorPage::~OscillatorPage() = default;

float OrvanePanel::OscillatorPage::value (const char* key) const
{
    // getRawParameterValue returns null for an unknown id. Here that gives 0 instead of a crash,
    // so a mistyped key reads as 0.
    const auto* raw = panel.processor.parameters.getRawParameterValue (idOf (index, key));
    return raw != nullptr ? raw->load() : 0.0f;
}

void OrvanePanel::OscillatorPage::update()
{
    // The cast truncates the plain choice value, for example 4.0 to FM. Bend (2) leaves Amount
    // active but greys FM From.
    const int warpMode = static_cast<int> (value ("warp"));
    const bool loRange = value ("lo") > 0.5f;

    ui::setGreyed (warpAmt, warpMode < 1);
    ui::setGreyed (fmFrom, warpMode < 4);
    // Detune is active only with more than one unison copy and with the lo range off, because
    // lo-range copies aren't heard.
    ui::setGreyed (detune, loRange || static_cast<int> (value ("unison")) == 0);
    for (auto* c : std::initializer_list<juce::Component*> { &unison, &level, &coarse, &fine })
        ui::setGreyed (*c, loRange);
    // Rate is the reverse of the tuning controls: it is active only in the lo range.
    ui::setGreyed (loRate, ! loRange);

    juce::String caption;
    // A choice parameter's plain value is a float, so it is rounded before it is compared with the
    // user entry.
    if (juce::roundToInt (value ("table")) == userEntry)
    {
        const auto& tables = panel.processor.loadedTables;
        // A built-in table leaves the caption empty, and paint() then draws nothing in its place.
        caption = tables.hasUserTable (index) ? tables.publishedTable (index)->name : juce::String ("empty: press LOAD");
    }

    // Only a changed caption repaints, and only its own area, so calling update() over and over
    // costs nothing when nothing has changed.
    if (caption != userCaption)
    {
        userCaption = caption;
        repaint (userCaptionArea);
    }
}

void OrvanePanel::OscillatorPage::paint (juce::Graphics& g)
{
    g.setColour (ui::palette().textDim);
    // Vintage draws the engraved labels at 13 px, the other themes at 11.
    g.setFont (ui::fonts::engraved (vintage() ? 13.0f : 11.0f, false));
    g.drawText ("WARP", warpLabelArea, juce::Justification::bottomLeft, true);
    g.drawText ("FM FROM", fmLabelArea, juce::Justification::bottomLeft, true);
    g.drawText ("UNISON", unisonLabelArea, juce::Justification::centredLeft, true);

    if (userCaption.isNotEmpty())
    {
        g.setFont (ui::fonts::legend (vintage() ? 13.0f : 12.0f, false));
        // One line, squeezed to as little as 80% width before it is cut short, so a long file name
        // stays beside the buttons.
        g.drawFittedText (userCaption, userCaptionArea, juce::Justification::centredLeft, 1, 0.8f);
    }
}

void OrvanePanel::OscillatorPage::resized()
{
    auto area = getLocalBounds();

    auto left = area.removeFromLeft (230);
    // The top 122 px of the left column stay free because the panel puts its 230 × 116 wavetable
    // view over this corner of the page.
    left.removeFromTop (122);
    table.setBounds (left.removeFromTop (26));
    left.removeFromTop (6);
    auto buttons = left.removeFromTop (24);
    loadButton.setBounds (buttons.removeFromLeft (64));
    buttons.removeFromLeft (6);
    saveButton.setBounds (buttons.removeFromLeft (64));
    // The caption gets whatever is left of the button row after SAVE, 8 px in.
    userCaptionArea = buttons.withTrimmedLeft (8);
    left.removeFromTop (8);
    auto unisonRowArea = left.removeFromTop (24);
    unisonLabelArea = unisonRowArea.removeFromLeft (58);
    unison.setBounds (unisonRowArea.removeFromLeft (64));

    area.removeFromLeft (8);
    // Era takes a 120 px column but is only 112 wide, which leaves an 8 px gap before the tuning
    // knobs.
    era.setBounds (area.removeFromLeft (120).withWidth (112));

    // The top half holds four equal knobs, and Level takes the remainder. For example, a width of
    // 302 gives quarters of 75, and Level is 77 wide.
    auto top = area.removeFromTop (area.getHeight() / 2);
    const int quarter = top.getWidth() / 4;
    position.setBounds (top.removeFromLeft (quarter));
    coarse.setBounds (top.removeFromLeft (quarter));
    fine.setBounds (top.removeFromLeft (quarter));
    level.setBounds (top);

    // The bottom half runs left to right: an 84 px column for the two choice boxes, then Amount
    // and Detune in thirds, and the last part with LO above Rate.
    auto choices = area.removeFromLeft (84);
    warpLabelArea = choices.removeFromTop (16);
    warp.setBounds (choices.removeFromTop (24));
    choices.removeFromTop (4);
    fmLabelArea = choices.removeFromTop (16);
    fmFrom.setBounds (choices.removeFromTop (24));

    const int third = area.getWidth() / 3;
    warpAmt.setBounds (area.removeFromLeft (third));
    detune.setBounds (area.removeFromLeft (third));
    const auto toggle = area.removeFromTop (24);
    // LO is inset 4 px on each side. Its width is clamped at zero so that a narrow page can't give
    // it a negative size.
    lo.setBounds (toggle.withTrimmedLeft (4).withWidth (std::max (toggle.getWidth() - 8, 0)));
    loRate.setBounds (area);
}

// The noise parameters are single and not per oscillator, so their keys are used as the parameter
// ids without idOf.
OrvanePanel::NoisePage::NoisePage (OrvanePanel& owner)
    : panel (owner),
      noiseLevel (treeOf (owner), noiseLevelRow.key, noiseLevelRow.caption, noiseLevelRow.tooltip),
      noiseColour (treeOf (owner), noiseColourRow.key, noiseColourRow.caption, noiseColourRow.tooltip)
{
    for (auto* knob : { &noiseLevel, &noiseColour })
    {
        ui::setSkirtColour (knob->knob, ui::palette().orange.darker (0.45f));
        addAndMakeVisible (*knob);
    }
}

void OrvanePanel::NoisePage::paint (juce::Graphics& g)
{
    // In Vintage the instruction appears only while help is shown. The other themes always print
    // it.
    if (vintage() && ! ui::helpIsShown)
        return;

    const int h = getHeight();
    g.setColour (ui::palette().textDim);
    g.setFont (ui::fonts::legend (13.0f, false));
    // The text box starts at x 240, in line with the knobs, 8 px below the middle of the page. It
    // wraps to at most three lines, and its size is clamped at zero.
    g.drawFittedText (instruction, { 240, h / 2 + 8, std::max (getWidth() - 240, 0), std::max (h - (h / 2 + 8), 0) },
                      juce::Justification::topLeft, 3);
}

void OrvanePanel::NoisePage::resized()
{
    // The two 104 px knobs sit in the top half after the same 240 px margin the instruction uses.
    auto top = getLocalBounds().removeFromTop (getHeight() / 2);
    top.removeFromLeft (240);
    noiseLevel.setBounds (top.removeFromLeft (104));
    noiseColour.setBounds (top.removeFromLeft (104));
}
