/*
 * Builds the effects page from a static table that lists each effect's controls with their row,
 * kind, parameter, caption and the rule for when they show. Each Column picks its effect's
 * entries, creates the attached widget for each and groups them into rows. Each item is paired
 * with a predicate that reads a raw parameter value. The page owns one column per effect and lays
 * the columns out left to right in the chain's current order. update() re-checks the predicates,
 * relabels the flanger's through-zero item from LIVE, and lays the page out again when visibility
 * or order changed. The earlier and later keys go through move(), which checks and swaps the order
 * with movedOrder() before handing it to the chain.
 */
#include "ui/pages/EffectsPage.h"

#include "ui/AttachedChoice.h"
#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include "brim/fx/EffectParameters.h"

#include <algorithm>
#include <cmath>

namespace ui
{
namespace
{
// A menu with its caption above it.
class CaptionedChoice : public juce::Component
{
public:
    // Wraps an AttachedChoice with a caption above it; the caption is upper-cased and set in a
    // larger engraved font under the vintage theme (13 against 11).
    CaptionedChoice (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                     const juce::StringArray& choices, const juce::String& caption, const juce::String& tooltip)
        : box (tree, parameterId, choices, tooltip)
    {
        label.setText (caption.toUpperCase(), juce::dontSendNotification);
        label.setFont (fonts::engraved (themeInUse == ThemeName::vintage ? 13.0f : 11.0f, false));
        label.setColour (juce::Label::textColourId, palette().textDim);
        // Lets clicks on the caption pass through the label instead of being taken by it.
        label.setInterceptsMouseClicks (false, false);
        // Column::choiceBox() finds a menu's box among the column's children by this ID, so the
        // flanger mode lookup depends on it.
        box.setComponentID (parameterId);
        addAndMakeVisible (label);
        addAndMakeVisible (box);
    }

    // The caption takes up to 14 px at the top and the box up to 22 px below it; at a menu row's
    // 40 px that is 14 + 22, and 4 px stay empty. Below 14 px the caption takes everything and the
    // box gets zero height.
    void resized() override
    {
        const int w = getWidth(), h = getHeight();
        const int captionHeight = std::min (h, 14);
        label.setBounds (0, 0, w, captionHeight);
        box.setBounds (0, captionHeight, w, std::min (h - captionHeight, 22));
    }

    juce::Label label;
    AttachedChoice box;
};

// Picks both the widget the Column constructor builds for a table entry and, through heightOf(),
// its tallest height in a row.
enum Kind
{
    knobControl,
    menuControl,
    keyControl,
    stepsControl
};

// Menus 40 px, keys 26 px, knobs and the step editor 86 px; resized() makes each row as tall as
// its tallest visible item.
constexpr int heightOf (Kind kind)
{
    return kind == menuControl ? 40 : (kind == keyControl ? 26 : 86);
}

// When a control is shown, from the raw value of `whenId`.
enum When
{
    always,
    offOf,   // below 0.5
    onOf,    // above 0.5
    isOf     // truncated, equal to `whenValue`
};

// The choices of a menu: "|"-separated, or one of the shared lists.
constexpr const char* syncChoices = "@sync";
// choicesOf() compares a menu's choices text with these markers by content; any other text is
// split at "|".
constexpr const char* divisionChoices = "@divisions";
constexpr const char* phaseChoices = "@phase";
constexpr const char* tremoloStereoChoices = "@tremoloStereo";

// One table entry. The entries of one effect's row must sit next to each other, because the Column
// constructor starts a new row whenever the row number changes. whenId is read only when `when` is
// not `always`, and whenValue only for `isOf`.
struct Control
{
    int effect;
    int row;
    Kind kind;
    const char* id;
    const char* caption;
    const char* choices;
    When when;
    const char* whenId;
    int whenValue;
    const char* tooltip;
};

using Chain = brim::fx::Chain;
// Short effect indices taken from Chain, used as each entry's first field.
constexpr int ht = Chain::harmonicTremoloId, tr = Chain::tremoloId, ch = Chain::chorusId, fl = Chain::flangerId,
              dl = Chain::delayId, rv = Chain::reverbId;
// Marks string fields an entry does not use: no choices for non-menus and no whenId for `always`.
constexpr const char* none = nullptr;
constexpr const char* rateTip = "Free (Hz) or locked to the tempo";

// Read top to bottom by each Column. Paired entries in a row hide each other: with htSync off, row
// 2 of the harmonic tremolo shows htRate and htDepth, so each gets half the inner width; with it
// on, htDivision replaces htRate.
const Control controls[] {
    { ht, 1, menuControl, "htMode", "Mode", "Odd / Even|Crossover|Scan", always, none, 0,
      "Odd / Even: each note's even and odd harmonics in turn. Crossover: lows against highs. Scan: a wave up 8 bands" },
    { ht, 1, menuControl, "htSync", "Rate", syncChoices, always, none, 0, rateTip },
    { ht, 2, knobControl, "htRate", "Rate", none, offOf, "htSync", 0, "How fast" },
    { ht, 2, menuControl, "htDivision", "Cycle", divisionChoices, onOf, "htSync", 0, "One cycle per this note length" },
    { ht, 2, knobControl, "htDepth", "Depth", none, always, none, 0, "How far each part dips" },
    { ht, 3, knobControl, "htSplit", "Split", none, isOf, "htMode", 1, "Crossover frequency" },
    { ht, 3, keyControl, "htKeyTrack", "KEY", none, isOf, "htMode", 1, "Crossover: split at a harmonic of the newest note" },
    { ht, 4, menuControl, "htHarmonic", "Harmonic", "1|2|3|4|5|6|7|8", isOf, "htMode", 1,
      "Key track: which harmonic of the newest note to split at" },
    { ht, 4, menuControl, "htStereo", "Stereo", phaseChoices, always, none, 0, "The right side's phase" },

    { tr, 1, menuControl, "trShape", "Shape", "Trapezoid|Steps", always, none, 0, "The family's trapezoid, or a 16-step pattern" },
    { tr, 1, menuControl, "trSync", "Rate", syncChoices, always, none, 0, rateTip },
    { tr, 2, knobControl, "trRate", "Rate", none, offOf, "trSync", 0, "How fast" },
    { tr, 2, menuControl, "trDivision", "Cycle", divisionChoices, onOf, "trSync", 0,
      "One cycle (or one bar of steps) per this note length" },
    { tr, 2, knobControl, "trDepth", "Depth", none, always, none, 0, "How far it dips" },
    { tr, 3, knobControl, "trAttack", "Attack", none, isOf, "trShape", 0, "Share of the cycle rising" },
    { tr, 3, knobControl, "trHold", "On", none, isOf, "trShape", 0, "Share of the cycle at full level" },
    { tr, 3, stepsControl, "trStep", "", none, isOf, "trShape", 1,
      "The steps' levels: click or drag across to draw; double-click a step to reset it" },
    { tr, 4, knobControl, "trDecay", "Decay", none, isOf, "trShape", 0, "Share of the cycle falling" },
    { tr, 4, knobControl, "trRest", "Off", none, isOf, "trShape", 0, "Share of the cycle at the bottom" },
    { tr, 4, knobControl, "trSmooth", "Edge", none, isOf, "trShape", 1,
      "Steps: each change of level takes exactly this long (click-free)" },
    { tr, 5, menuControl, "trStereo", "Stereo", tremoloStereoChoices, always, none, 0,
      "The right side: a phase offset, or a polyrhythm against the left" },

    { ch, 1, menuControl, "chVoices", "Voices", "2|4|6|8", always, none, 0, "How many shifted copies" },
    { ch, 1, menuControl, "chMode", "Detune in", "Cents|Hz|Sync", always, none, 0,
      "Cents: pitch-shifted copies (beats speed up for higher notes). Hz: frequency-shifted (every partial beats at "
      "the same rate). Sync: that beat locked to the tempo" },
    { ch, 2, knobControl, "chCents", "Detune", none, isOf, "chMode", 0,
      "The detune between the outermost copies (cents; each half of it up or down), fixed: no wobble" },
    { ch, 2, knobControl, "chHz", "Beat", none, isOf, "chMode", 1, "The beat rate between the outermost copies (Hz)" },
    { ch, 2, menuControl, "chDivision", "Beat every", divisionChoices, isOf, "chMode", 2, "One beat per this note length" },
    { ch, 2, knobControl, "chSpread", "Spread", none, always, none, 0, "How wide the copies spread in stereo" },
    { ch, 3, knobControl, "chMix", "Mix", none, always, none, 0,
      "How much of the copies, added to the dry sound (which stays at full level)" },

    { fl, 1, menuControl, "flMode", "Mode", "Classic|Through-zero|Barberpole Up|Barberpole Down", always, none, 0,
      "Classic; Through-zero (the wet path passes exactly through the dry one: it needs LIVE off, and plays Classic "
      "while LIVE is on); Barberpole (an endless sweep up or down)" },
    { fl, 1, menuControl, "flSync", "Rate", syncChoices, always, none, 0, rateTip },
    { fl, 2, knobControl, "flRate", "Rate", none, offOf, "flSync", 0, "Sweep rate" },
    { fl, 2, menuControl, "flDivision", "Cycle", divisionChoices, onOf, "flSync", 0, "One sweep per this note length" },
    { fl, 2, knobControl, "flDepth", "Depth", none, always, none, 0, "Sweep range" },
    { fl, 3, knobControl, "flFeedback", "Feedback", none, always, none, 0, "Positive or negative resonance" },
    { fl, 3, knobControl, "flKeyTrack", "Key Track", none, isOf, "flMode", 0,
      "Classic: tune the comb to the newest note (1 to 2 periods)" },
    { fl, 4, knobControl, "flMix", "Mix", none, always, none, 0,
      "How much of the flanged path, added to the dry sound (100% = full-depth notches)" },

    { dl, 1, menuControl, "dlSync", "Time", syncChoices, always, none, 0, "Free (ms) or note lengths" },
    { dl, 1, menuControl, "dlTransform", "Each repeat", "None|Pitch|Shift|Reverse|Tilt", always, none, 0,
      "Transform every repeat: pitch-shift it, frequency-shift it, reverse it, or tilt its tone" },
    { dl, 2, knobControl, "dlTimeL", "Left", none, offOf, "dlSync", 0, "Left delay time" },
    { dl, 2, knobControl, "dlTimeR", "Right", none, offOf, "dlSync", 0, "Right delay time" },
    { dl, 2, menuControl, "dlDivL", "Left", divisionChoices, onOf, "dlSync", 0, "Left delay" },
    { dl, 2, menuControl, "dlDivR", "Right", divisionChoices, onOf, "dlSync", 0, "Right delay" },
    { dl, 3, knobControl, "dlFeedback", "Feedback", none, always, none, 0,
      "At 100% the repeats never fade (they're identical, or transformed)" },
    { dl, 3, knobControl, "dlPitch", "Pitch", none, isOf, "dlTransform", 1,
      "Each repeat this many semitones up or down, exactly" },
    { dl, 3, knobControl, "dlShift", "Shift", none, isOf, "dlTransform", 2,
      "Each repeat this many Hz up or down (every partial moves by the same Hz)" },
    { dl, 3, knobControl, "dlTilt", "Tilt", none, isOf, "dlTransform", 4, "Each repeat's tone tilted by this much" },
    { dl, 4, knobControl, "dlPrism", "Prism", none, always, none, 0,
      "Split into 8 bands, each delayed a little more: + highs later, - lows later" },
    { dl, 4, knobControl, "dlMix", "Mix", none, always, none, 0,
      "How loud the repeats are, added to the dry sound (which stays at full level)" },
    { dl, 5, keyControl, "dlFreeze", "FREEZE", none, always, none, 0, "Hold what's in the delay, forever and unchanged" },

    { rv, 1, knobControl, "rvSize", "Size", none, always, none, 0, "The space's size" },
    { rv, 1, knobControl, "rvPredelay", "Pre-delay", none, always, none, 0, "Before the tail starts" },
    { rv, 2, knobControl, "rvDecayLow", "Low", none, always, none, 0, "Decay (T60) below 250 Hz, exactly" },
    { rv, 2, knobControl, "rvDecayMid", "Mid", none, always, none, 0, "Decay (T60) from 250 Hz to 4 kHz, exactly" },
    { rv, 2, knobControl, "rvDecayHigh", "High", none, always, none, 0, "Decay (T60) above 4 kHz, exactly" },
    { rv, 3, knobControl, "rvDiffusion", "Diffusion", none, always, none, 0, "How quickly echoes blur into a tail" },
    { rv, 3, knobControl, "rvBloom", "Bloom", none, always, none, 0,
      "The tail builds up slowly instead of starting at full level" },
    { rv, 3, knobControl, "rvMix", "Mix", none, always, none, 0,
      "How much of the space, added to the dry sound (which stays at full level)" },
    { rv, 4, knobControl, "rvShimmer", "Shimmer", none, always, none, 0, "Part of the tail pitch-shifted back in" },
    { rv, 4, knobControl, "rvShimmerPitch", "Interval", none, always, none, 0, "Shimmer interval" },
    { rv, 5, menuControl, "rvTune", "Tune", "Off|Notes", always, none, 0,
      "Notes: the space resonates at the held notes' harmonics" },
    { rv, 5, keyControl, "rvFreeze", "FREEZE", none, always, none, 0, "Hold the tail forever" },
};

// Each effect's name and colour, by effect index.
struct Effect
{
    // Shown upper-cased on the column's header plate.
    const char* name;
    // A pointer to a Palette member, so the colour is read from whichever palette() is current
    // when a column is built.
    juce::Colour Palette::*accent;
};

// Indexed by effect index, the same index used by the Column constructor and by paint().
const Effect effects[Chain::effectCount] {
    { "Harmonic Tremolo", &Palette::orange }, { "Tremolo", &Palette::pink },  { "Chorus", &Palette::blue },
    { "Flanger", &Palette::cyan },            { "Delay", &Palette::violet }, { "Reverb", &Palette::green },
};

// The shared markers map to fixed lists, so a menu item's position is its choice index; the
// division list has 17 entries. Other text is split at "|" with no quote characters, e.g.
// "2|4|6|8" gives four items.
juce::StringArray choicesOf (const juce::String& choices)
{
    if (choices == syncChoices)
        return { "Free", "Sync" };
    if (choices == divisionChoices)
        return { "1/32", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8",  "1/8 D", "1/4 T", "1/4",
                 "1/4 D", "1/2 T", "1/2",  "1/2 D", "1 bar", "2 bars", "4 bars", "8 bars" };
    if (choices == phaseChoices)
        return brim::fx::stereoPhaseNames();
    if (choices == tremoloStereoChoices)
        return brim::fx::tremoloStereoNames();
    return juce::StringArray::fromTokens (choices, "|", "");
}

// Returns an empty function for `always`, which update() treats as always shown. For the other
// rules it looks up the raw value pointer once and captures it; a missing parameter reads as 0, so
// offOf shows, onOf hides and isOf shows only when whenValue is 0.
std::function<bool()> predicateOf (juce::AudioProcessorValueTreeState& tree, const Control& c)
{
    if (c.when == always)
        return {};

    const std::atomic<float>* value = tree.getRawParameterValue (c.whenId);
    // A relaxed load is enough here, since the value only decides what is shown.
    const auto read = [value] { return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f; };
    if (c.when == offOf)
        return [read] { return read() < 0.5f; };
    if (c.when == onOf)
        return [read] { return read() > 0.5f; };
    // Truncates toward zero: a raw htMode of 1.0 gives 1, so the Crossover-only items show.
    return [read, n = c.whenValue]
    {
        const float v = read();
        // NaN, infinities and values of magnitude 1e6 or more are refused before the cast, because
        // converting an out-of-range float to int is undefined.
        return std::isfinite (v) && std::abs (v) < 1.0e6f && static_cast<int> (v) == n;
    };
}

// Scales each colour channel by the same factor below 1 and keeps alpha, giving a darker shade of
// the accent for knob skirts; a channel of 255 becomes 175.
juce::Colour skirtOf (juce::Colour accent)
{
    const auto channel = [] (juce::uint8 c) { return static_cast<juce::uint8> (static_cast<float> (c) * 0.6896551f); };
    return juce::Colour (channel (accent.getRed()), channel (accent.getGreen()), channel (accent.getBlue()), accent.getAlpha());
}

// Clamps negative sizes to zero so that cramped layouts never yield negative rectangles.
juce::Rectangle<int> box (int x, int y, int w, int h)
{
    return { x, y, std::max (w, 0), std::max (h, 0) };
}

// Takes up to `amount` from the budget, never more than what remains and never a negative amount.
// With rest 10 and amount 22 it returns 10 and leaves 0; with rest -3 it returns 0 and leaves rest
// at -3.
int take (int& rest, int amount)
{
    const int taken = std::clamp (amount, 0, std::max (rest, 0));
    rest -= taken;
    return taken;
}

// False on any id out of range or seen twice, using one flag per effect.
bool isPermutation (const EffectsPage::Order& order)
{
    std::array<bool, Chain::effectCount> seen {};
    for (const int id : order)
    {
        if (id < 0 || id >= Chain::effectCount || seen[(std::size_t) id])
            return false;
        seen[(std::size_t) id] = true;
    }
    return true;
}
} // namespace

//==============================================================================
EffectsPage::Column::Column (juce::AudioProcessorValueTreeState& parameterTree, int effectIndex)
    : tree (parameterTree),
      effect (effectIndex),
      accent (palette().*effects[effectIndex].accent),
      onOff (parameterTree, juce::String (Chain::code (effectIndex)) + "On", "ON", accent,
             "Switch the " + juce::String (effects[effectIndex].name) + " on or off"),
      earlier (juce::String::charToString (0x25C0)),
      later (juce::String::charToString (0x25B6))
{
    earlier.setTooltip ("Earlier in the chain");
    later.setTooltip ("Later in the chain");

    // Holds the row being filled; flush() closes it.
    std::vector<Item> items;
    int currentRow = 0;
    const auto flush = [&]
    {
        if (! items.empty())
            rows.push_back (std::move (items));
        // Clearing after the move leaves the vector in a known empty state for the next row.
        items.clear();
    };

    // Skips other effects' entries; a change of row number closes the previous row first.
    for (const auto& c : controls)
    {
        if (c.effect != effect)
            continue;
        if (c.row != currentRow)
        {
            flush();
            currentRow = c.row;
        }

        juce::Component* component = nullptr;
        switch (c.kind)
        {
            case knobControl: component = knob (c.id, c.caption, c.tooltip); break;
            case menuControl: component = menu (c.id, choicesOf (c.choices), c.caption, c.tooltip); break;
            case keyControl: component = toggle (c.id, c.caption, c.tooltip); break;
            // Builds 16 parameter IDs by appending 1 to 16 to the entry's id, e.g. "trStep1" to
            // "trStep16". The column holds a single step editor.
            case stepsControl:
            {
                juce::StringArray ids;
                for (int i = 1; i <= 16; ++i)
                    ids.add (c.id + juce::String (i));
                steps = std::make_unique<StepEditor> (tree, ids, palette().pink);
                steps->setTooltip (c.tooltip);
                component = steps.get();
                break;
            }
        }
        // The raw pointer stays valid as the owning vectors grow, because they store unique_ptrs
        // whose objects never move.
        items.push_back ({ component, predicateOf (tree, c), heightOf (c.kind) });
    }
    // Closes the last row.
    flush();
}

// The column owns the menu; the returned pointer is used to place it in a row.
juce::Component* EffectsPage::Column::menu (const char* parameterId, const juce::StringArray& choices, const char* caption,
                                            const juce::String& tooltip)
{
    menus.push_back (std::make_unique<CaptionedChoice> (tree, parameterId, choices, caption, tooltip));
    return menus.back().get();
}

// The knob's skirt gets the darkened accent from skirtOf().
LabelledKnob* EffectsPage::Column::knob (const char* parameterId, const char* caption, const juce::String& tooltip)
{
    knobs.push_back (std::make_unique<LabelledKnob> (tree, parameterId, caption, tooltip));
    setSkirtColour (knobs.back()->knob, skirtOf (accent));
    return knobs.back().get();
}

AttachedToggle* EffectsPage::Column::toggle (const char* parameterId, const char* caption, const juce::String& tooltip)
{
    keys.push_back (std::make_unique<AttachedToggle> (tree, parameterId, caption, accent, tooltip));
    return keys.back().get();
}

// Appends a ready-made row; the constructor builds its rows itself and does not call this.
void EffectsPage::Column::row (std::initializer_list<Item> items)
{
    rows.emplace_back (items);
}

// Searches each menu's direct children for the component ID set in CaptionedChoice. Returns null
// when there is no match, so callers must check.
juce::ComboBox* EffectsPage::Column::choiceBox (const juce::String& parameterId) const
{
    for (const auto& menu : menus)
        if (auto* found = dynamic_cast<juce::ComboBox*> (menu->findChildWithID (parameterId)))
            return found;
    return nullptr;
}

//==============================================================================
EffectsPage::EffectsPage (juce::AudioProcessorValueTreeState& tree, brim::fx::Chain& effectsChain,
                          std::function<void()> orderChanged)
    : FamilyPage (tree), chain (effectsChain), onOrderChanged (std::move (orderChanged))
{
    // Columns are stored by effect index, not by chain position, so reordering never rebuilds
    // them.
    for (int e = 0; e < Chain::effectCount; ++e)
        columns[(std::size_t) e] = std::make_unique<Column> (tree, e);

    // May be null if the tree has no "live" parameter; update() checks for that.
    live = tree.getParameter ("live");
    // Looked up once; update() relabels its through-zero item.
    flangerMode = columns[Chain::flangerId]->choiceBox ("flMode");

    for (auto& column : columns)
    {
        const int e = column->effect;
        addAndMakeVisible (column->onOff);
        addAndMakeVisible (column->earlier);
        addAndMakeVisible (column->later);
        // The lambdas capture the effect index, not the position, so a key still moves the same
        // effect after reorders.
        column->earlier.onClick = [this, e] { move (e, -1); };
        column->later.onClick = [this, e] { move (e, +1); };

        // Every item starts visible; the first update() hides those whose predicate fails.
        for (auto& row : column->rows)
            for (auto& item : row)
                addAndMakeVisible (item.component);
    }

    // The same two characters as the earlier and later keys, so the help text matches them.
    help.setText ("Signal flows left to right; " + juce::String::charToString (0x25C0) + " "
                      + juce::String::charToString (0x25B6)
                      + " move an effect. Matrix: FX & Perform page (global sources: Ext In, followers, joystick, mod "
                        "wheel, macros).",
                  juce::dontSendNotification);
    help.setFont (fonts::legend (13.0f, false));
    help.setColour (juce::Label::textColourId, palette().textDim);
    addAndMakeVisible (help);
}

std::optional<EffectsPage::Order> EffectsPage::movedOrder (const Order& order, int effectIndex, int delta)
{
    // A torn or corrupt order may not hold the effect at all, or hold another
    // twice: swapping in it would write outside the slots or lose an effect.
    if (! isPermutation (order))
        return std::nullopt;

    const auto found = std::find (order.begin(), order.end(), effectIndex);
    if (found == order.end())
        return std::nullopt;

    // For an order starting {2, 0, ...}, moving effect 0 by -1 gives p = 1 and q = 0, and the swap
    // makes it {0, 2, ...}.
    const auto p = static_cast<int> (found - order.begin());
    const int q = p + delta;
    // Moving the first effect earlier, or the last one later, does nothing.
    if (q < 0 || q >= Chain::effectCount)
        return std::nullopt;

    // Works on a copy, so the order passed in is never changed.
    auto moved = order;
    std::swap (moved[(std::size_t) p], moved[(std::size_t) q]);
    return moved;
}

void EffectsPage::move (int effectIndex, int delta)
{
    // If the chain refuses the new order, nothing is announced and there is no new layout.
    const auto moved = movedOrder (chain.getOrder(), effectIndex, delta);
    if (! moved.has_value() || ! chain.setOrder (*moved))
        return;

    if (onOrderChanged)
        onOrderChanged();
    resized();
    repaint();
}

void EffectsPage::update()
{
    // The help line always shows outside the vintage theme; under vintage it shows only when
    // helpIsShown.
    help.setVisible (themeInUse != ThemeName::vintage || helpIsShown);

    // Through-zero needs the look-ahead that LIVE removes: while LIVE is on
    // the item says so and cannot be chosen, but a saved choice stays.
    const int liveNow = live != nullptr && live->getValue() > 0.5f ? 1 : 0;
    // liveShown starts at -1, so the first call always sets the item; after that it runs only when
    // LIVE flips.
    if (liveNow != liveShown && flangerMode != nullptr)
    {
        liveShown = liveNow;
        const juce::String text = liveNow == 1 ? "Thru-zero, not LIVE" : "Through-zero";
        // Asked before the item changes: a box counts its item as selected
        // only while the shown text matches the item's.
        const bool selected = flangerMode->getSelectedId() == 2;
        // Item ID 2 is the entry this block relabels and disables.
        flangerMode->changeItemText (2, text);
        flangerMode->setItemEnabled (2, liveNow == 0);
        if (selected)
            flangerMode->setText (text, juce::dontSendNotification);
    }

    // Sets visibility only where it differs and notes whether anything changed, so a new layout
    // happens only when needed.
    bool changed = false;
    for (auto& column : columns)
    {
        for (auto& row : column->rows)
        {
            for (auto& item : row)
            {
                const bool wanted = ! item.shownWhen || item.shownWhen();
                if (item.component->isVisible() != wanted)
                {
                    item.component->setVisible (wanted);
                    changed = true;
                }
            }
        }
    }

    // Also lays out again when the chain's order was changed elsewhere since the last resized().
    if (changed || chain.getOrder() != laidOutOrder)
        resized();
}

void EffectsPage::resized()
{
    const int W = getWidth(), H = getHeight();
    // A help strip of up to 22 px along the bottom; the columns get the rest.
    const int helpHeight = std::min (H, 22);
    help.setBounds (box (0, H - helpHeight, W, helpHeight));
    const int columnHeight = H - helpHeight;

    // Kept so update() can tell when the chain order has moved on.
    laidOutOrder = chain.getOrder();

    // Six columns with 8 px gaps: at W = 1000, cw = 160 and pitch = 168, so the sixth column spans
    // 840 to 1000. Position i in the order decides where effect e's column goes.
    const int cw = std::max ((W - 40) / 6, 0);
    const int pitch = cw + 8;
    for (int i = 0; i < Chain::effectCount; ++i)
    {
        const int e = laidOutOrder[(std::size_t) i];
        // An invalid id is skipped, and its column keeps its previous area.
        if (e < 0 || e >= Chain::effectCount)
            continue;
        columnAreas[(std::size_t) e] = box (i * pitch, 0, cw, columnHeight);
    }

    for (auto& column : columns)
    {
        const auto area = columnAreas[(std::size_t) column->effect];
        const int x0 = area.getX();
        // The inner width, with 6 px margins on each side.
        const int iw = std::max (cw, 12) - 12;

        // A vertical budget that every block draws from through take(), so parts shrink to zero
        // height in a short page. The 22 px header matches the plate paint() draws.
        int down = columnHeight - 12;
        const int hh = take (down, 22);
        const int g1 = take (down, 4);
        const int bh = take (down, 24);
        const int g2 = take (down, 6);
        const int buttonY = 6 + hh + g1;

        // The two keys are up to 26 px each at the ends, with the switch between them and 6 px
        // gaps. At iw = 148 the switch starts at x0 + 38 with width 84, and the later key starts
        // at x0 + 128.
        const int b1 = std::min (iw, 26);
        const int b2 = std::min (iw - b1, 26);
        column->earlier.setBounds (box (x0 + 6, buttonY, b1, bh));
        column->later.setBounds (box (x0 + 6 + iw - b2, buttonY, b2, bh));
        column->onOff.setBounds (box (x0 + 6 + b1 + 6, buttonY, iw - b1 - b2 - 12, bh));

        int y = 6 + hh + g1 + bh + g2;
        for (auto& row : column->rows)
        {
            // A row with no visible items takes no height and no gap.
            int n = 0, tallest = 0;
            for (const auto& item : row)
            {
                if (item.component->isVisible())
                {
                    ++n;
                    tallest = std::max (tallest, item.height);
                }
            }
            if (n == 0)
                continue;

            const int rowHeight = take (down, tallest);
            // Visible items share the width equally (iw 148 with 3 items gives 49 each). Each is
            // clipped to what is left of the inner width, inset by 2 px, and centred vertically
            // when shorter than the row.
            const int share = iw / n;
            int x = x0 + 6;
            for (const auto& item : row)
            {
                if (! item.component->isVisible())
                    continue;
                const int s = std::min (share, x0 + 6 + iw - x);
                const int h = item.height >= rowHeight ? rowHeight : item.height;
                item.component->setBounds (box (x + 2, y + (rowHeight - h) / 2, s - 4, h));
                x += s;
            }
            // A 6 px gap after each row, taken from the budget.
            y += rowHeight + take (down, 6);
        }
    }
}

// Draws each column's background and header at the area from the last resized(), with the plate at
// the same 6 px inset and 22 px height as the header space.
void EffectsPage::paint (juce::Graphics& g)
{
    for (const auto& column : columns)
    {
        const auto area = columnAreas[(std::size_t) column->effect];
        paintColumn (g, area);
        drawHeaderPlate (g, { (float) area.getX() + 6.0f, (float) area.getY() + 6.0f, (float) std::max (area.getWidth() - 12, 0), 22.0f },
                         juce::String (effects[column->effect].name).toUpperCase(), column->accent);
    }
}
} // namespace ui
