/*
 * Builds the filter section's controls from two tables, so both filters get the same four knobs
 * and the third row its five, by walking the tables through member pointers. The constructor
 * creates each control, attaches it to its parameter by id, colours its skirt and adds it, and
 * keeps the two raw type values so the timer can grey knobs without going through the menus.
 * timerCallback runs once in the constructor and then every pollIntervalMs until the destructor
 * stops it. resized splits the height into three rows beside a left column, and paint draws the
 * row names into the rectangles resized stored.
 */
#include "ui/pages/FilterSection.h"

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
using KnobMember = std::unique_ptr<LabelledKnob> FilterSection::*;
using FilterKnobs = std::array<std::unique_ptr<LabelledKnob>, 2> FilterSection::*;

// Index 0 is "Off"; timerCallback treats a raw type value below 0.5 as this first item.
const juce::StringArray filterTypes { "Off", "Ladder LP", "State Variable", "Comb", "Formant" };

// A filter's four knobs, left to right: parameter key ("f1" + key) and caption.
struct FilterKnob
{
    // A pointer to one of the per-filter knob arrays, so a single loop can reach the same knob of
    // either filter.
    FilterKnobs member;
    const char* key;
    const char* caption;
};

// This order is the left-to-right order used in resized; each key is appended to "f1" or "f2" by
// filterId.
const FilterKnob filterKnobs[] {
    { &FilterSection::cutoffs, "cutoff", "Cutoff" },
    { &FilterSection::resonances, "res", "Res" },
    { &FilterSection::drives, "drive", "Drive" },
    { &FilterSection::morphs, "morph", "Morph" },
};

// Any key other than the first three gets the morph text.
juce::String filterTooltip (const juce::String& key)
{
    if (key == "cutoff")
        return "Cutoff (Comb: its pitch; Formant: 1 kHz = the vowels as spoken)";
    if (key == "res")
        return "Resonance (Comb: feedback)";
    if (key == "drive")
        return "How hard the filter's stages are driven (saturation)";
    return "Ladder: 24 -> 12 -> 6 dB/oct. State Variable: LP -> BP -> HP -> notch. Comb: + -> - feedback. "
           "Formant: A E I O U";
}

// The third row, left to right.
struct RowKnob
{
    // The single knob this entry fills.
    KnobMember member;
    const char* id;
    const char* caption;
    const char* tooltip;
};

// This order is the left-to-right order of the third row; the constructor singles out the era
// entry by its member pointer.
const RowKnob rowKnobs[] {
    { &FilterSection::balance, "filterBalance", "Balance",
      "Series: how much of filter 2 (0 = filter 1 alone). Parallel: 1 <-> 2" },
    { &FilterSection::characterDrive, "charDrive", "Drive", "Character: extra drive into every filter stage" },
    { &FilterSection::drift, "charDrift", "Drift", "Character: each voice's filters a little apart, slowly wandering" },
    { &FilterSection::age, "charAge", "Age", "Character: worn parts (asymmetric saturation, even harmonics)" },
    { &FilterSection::era, "filterEra", "Era",
      "Filter Era: clean analogue design (0) to crude early digital (stepped cutoff, a low filter rate, fixed-point "
      "grit, wrap-around drive, resonance past stability)" },
};

// Each channel is multiplied and clamped to 0..255, so a factor above 1 saturates instead of
// wrapping; alpha is kept. For example 200 × 0.625 gives 125.
juce::Colour scaled (juce::Colour c, float factor)
{
    const auto channel = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (std::clamp (v * factor, 0.0f, 255.0f)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

// Negative sizes become zero, so a section smaller than its fixed parts gives empty controls
// rather than inverted ones.
juce::Rectangle<int> box (int x, int y, int w, int h)
{
    return { x, y, std::max (w, 0), std::max (h, 0) };
}

// Zero-based filter, one-based id: filter 1 with "type" gives "f2type".
juce::String filterId (int filter, const char* key)
{
    return "f" + juce::String (filter + 1) + key;
}
} // namespace

FilterSection::FilterSection (juce::AudioProcessorValueTreeState& tree)
    : parameters (tree),
      routing (std::make_unique<AttachedChoice> (tree, "filterRouting", juce::StringArray { "Series", "Parallel" },
                                                 "Series: 1 into 2. Parallel: 1 and 2 side by side"))
{
    // These knobs are made visible only in the later loop, after both filters' controls have been
    // added.
    for (const auto& row : rowKnobs)
        this->*row.member = std::make_unique<LabelledKnob> (tree, row.id, row.caption, row.tooltip);

    const auto blueSkirt = darkenedBy (palette().blue, 0.35f);

    for (int f = 0; f < 2; ++f)
    {
        types[(std::size_t) f] = std::make_unique<AttachedChoice> (tree, filterId (f, "type"), filterTypes, "Filter type");
        addAndMakeVisible (*types[(std::size_t) f]);

        for (const auto& row : filterKnobs)
        {
            auto& knob = (this->*row.member)[(std::size_t) f];
            knob = std::make_unique<LabelledKnob> (tree, filterId (f, row.key), row.caption, filterTooltip (row.key));
            setSkirtColour (knob->knob, blueSkirt);
            addAndMakeVisible (*knob);
        }

        // Can be null; timerCallback then never greys that filter's knobs.
        typeValues[(std::size_t) f] = tree.getRawParameterValue (filterId (f, "type"));
    }

    // The era knob wears the red of the era controls elsewhere on the panel.
    for (const auto& row : rowKnobs)
    {
        auto& knob = *(this->*row.member);
        // Member pointers compare equal only for the same member, so only the era knob gets the
        // red skirt.
        setSkirtColour (knob.knob, row.member == &FilterSection::era ? scaled (palette().red, 0.625f) : blueSkirt);
        addAndMakeVisible (knob);
    }
    addAndMakeVisible (*routing);

    // Sets the greying before the first tick, which comes only after pollIntervalMs.
    timerCallback();
    startTimer (pollIntervalMs);
}

FilterSection::~FilterSection()
{
    // Polling stops before the members are destroyed, so no callback can touch a knob that is
    // being destroyed.
    stopTimer();
}

void FilterSection::timerCallback()
{
    for (std::size_t f = 0; f < 2; ++f)
    {
        const auto* value = typeValues[f];
        // A relaxed load is enough because only the value is read, with no ordering against other
        // data.
        const bool off = value != nullptr && value->load (std::memory_order_relaxed) < 0.5f;
        for (const auto& row : filterKnobs)
            setGreyed (*(this->*row.member)[f], off);
    }
}

void FilterSection::resized()
{
    const int W = getWidth(), H = getHeight();
    // The label column is at most 100 pixels wide; the knobs share the rest, K.
    const int L = std::min (W, 100);
    const int K = W - L;

    // The third row takes the remainder: H = 301 gives rows of 100, 100 and 101.
    const int r1 = H / 3;
    const int r2 = std::min (H - r1, H / 3);
    const int r3 = H - r1 - r2;

    filter1Label = box (0, 0, L, std::min (r1, 18));
    filter2Label = box (0, r1, L, std::min (r2, 18));
    routingLabel = box (0, r1 + r2, L, std::min (r3, 18));

    // The menus keep their size; in a narrow section they reach past the
    // left column by equal amounts.
    const int menuX = (L - 96) / 2;
    // Each menu sits 6 pixels below its row's label, which is at most 18 pixels high.
    types[0]->setBounds (menuX, filter1Label.getBottom() + 6, 96, 24);
    types[1]->setBounds (menuX, filter2Label.getBottom() + 6, 96, 24);
    routing->setBounds (menuX, routingLabel.getBottom() + 6, 96, 24);

    const int rowTops[] { 0, r1 };
    const int rowHeights[] { r1, r2 };
    for (std::size_t f = 0; f < 2; ++f)
    {
        int x = L;
        for (const auto& row : filterKnobs)
        {
            // Each filter knob gets a quarter of K, clipped at the right edge: W = 500 gives K =
            // 400 and four 100-pixel knobs; K % 4 pixels stay empty.
            const int w = std::min (W - x, K / 4);
            (this->*row.member)[f]->setBounds (box (x, rowTops[f], w, rowHeights[f]));
            x += w;
        }
    }

    int x = L;
    for (const auto& row : rowKnobs)
    {
        // The five row knobs each get a fifth of K, so W = 500 gives 80 pixels each.
        const int w = std::min (W - x, K / 5);
        (this->*row.member)->setBounds (box (x, r1 + r2, w, r3));
        x += w;
    }
}

void FilterSection::paint (juce::Graphics& g)
{
    const auto& p = palette();
    g.setColour (p.textDim);
    // The vintage theme uses a larger engraved face.
    g.setFont (fonts::engraved (themeInUse == ThemeName::vintage ? 13.0f : 11.5f, true));
    g.drawText ("FILTER 1", filter1Label, juce::Justification::centredLeft, true);
    g.drawText ("FILTER 2", filter2Label, juce::Justification::centredLeft, true);
    g.drawText ("ROUTING", routingLabel, juce::Justification::centredLeft, true);

    // A rule over the three character knobs groups them. It lies in the
    // narrow gap between filter 2's value boxes, which end where the row
    // starts, and the knobs' captions, a pixel clear of each.
    const auto first = characterDrive->getBounds(), last = age->getBounds();
    // The rule runs from the character drive knob to the age knob, 6 pixels in from each; if the
    // section is too narrow for that, nothing is drawn.
    const int x1 = first.getX() + 6, x2 = last.getRight() - 6;
    if (x2 > x1)
    {
        g.setColour (p.outline);
        g.fillRect (x1, first.getY() + 1, x2 - x1, 1);
    }
}
} // namespace ui
