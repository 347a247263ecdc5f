/*
 * Declares every envelope section's parameters and binds their values back. A fixed table of 20
 * rows, one per parameter, drives addParameters, which appends each row for each envelope under
 * ids like "env1attack" and names like "Env 1 Attack", with defaults from the instrument's record.
 * Parameters::attach later looks up the same keys, so a key renamed in the table must be renamed
 * there too. The name lists back the choice parameters, and the division table gives each synced
 * choice its length in beats.
 */
#include "brim/envelope/EnvelopeParameters.h"

#include "brim/params/Attach.h"
#include "brim/params/Builder.h"
#include "brim/params/ValueTexts.h"

namespace brim::envelope
{
// The position in this table is the division choice's value: Parameters::unmodulated reads a
// division parameter as an index here, so inserting or reordering entries changes which length a
// stored value means. Beats are quarter notes: "1/8 T" is two thirds of "1/8" (1/3 against 1/2),
// and "1/8 D" is one and a half times it (0.75).
const Division divisions[divisionCount] {
    { "0", 0.0 },        { "1/32", 0.125 },   { "1/16 T", 1.0 / 6.0 }, { "1/16", 0.25 },
    { "1/16 D", 0.375 }, { "1/8 T", 1.0 / 3.0 }, { "1/8", 0.5 },       { "1/8 D", 0.75 },
    { "1/4 T", 2.0 / 3.0 }, { "1/4", 1.0 },   { "1/4 D", 1.5 },        { "1/2 T", 4.0 / 3.0 },
    { "1/2", 2.0 },      { "1/2 D", 3.0 },    { "1 bar", 4.0 },        { "2 bars", 8.0 },
    { "4 bars", 16.0 },  { "8 bars", 32.0 },  { "16 bars", 64.0 },     { "32 bars", 128.0 },
};

const juce::StringArray& modeNames()
{
    // Function-local static, built on first call and shared after. Its positions are the choice
    // values that Parameters::unmodulated reads as the mode, so Trapezoid must stay last.
    static const juce::StringArray names { "AD", "ASR", "ADSR", "AHDSR", "DADSR", "Trapezoid" };
    return names;
}

const juce::StringArray& divisionNames()
{
    // Built from the division table's labels in table order, so a choice index and a table
    // position always name the same division.
    static const juce::StringArray names = []
    {
        juce::StringArray list;
        for (const auto& d : divisions)
            list.add (d.label);
        return list;
    }();
    return names;
}

const juce::StringArray& syncNames()
{
    // The choice index is what Parameters::unmodulated reads: a value above 0.5 means Sync.
    static const juce::StringArray names { "Free", "Sync" };
    return names;
}

const juce::StringArray& triggerNames()
{
    // Above 0.5 reads as Free, and Parameters::unmodulated honours that only in Trapezoid mode.
    static const juce::StringArray names { "Key", "Free" };
    return names;
}

namespace
{
// How a row becomes a parameter: a list of choices, a time in seconds, a level with its own value
// text, or an on/off switch.
enum class Kind { choice, seconds, level, toggle };

using ListFunction = const juce::StringArray& (*)();
using TextFunction = juce::String (*) (float, int);

// One envelope parameter. Defaults that the instrument decides are read from
// its record; the rest are fixed here.
struct Row
{
    const char* key;
    const char* label;
    Kind kind;
    // Range and skew are used only by seconds and level rows; choice and toggle rows carry 0, 0, 1
    // and ignore them.
    float start, end, skew;
    // Reads this parameter's default from the instrument's record; rows whose default is fixed
    // here ignore the record.
    float (*defaultOf) (const Defaults&);
    ListFunction choices;
    TextFunction text;
};

// A JUCE range skew below 1 gives the short end more of the control's travel, so times of a few
// milliseconds stay easy to set on a 0 to 10 s range.
constexpr float secondsSkew = 0.3f;

// Row order is the order in which each envelope's parameters are appended. Choice defaults are
// whole indices held as floats and truncated back in addParameters.
const Row rows[] {
    { "mode", "Mode", Kind::choice, 0, 0, 1, [] (const Defaults& d) { return (float) d.mode; }, modeNames, nullptr },
    { "delay", "Delay", Kind::seconds, 0.0f, 5.0f, secondsSkew, [] (const Defaults& d) { return d.delay; }, nullptr, nullptr },
    { "attack", "Attack", Kind::seconds, 0.001f, 10.0f, secondsSkew, [] (const Defaults& d) { return d.attack; }, nullptr, nullptr },
    { "hold", "Hold / On", Kind::seconds, 0.0f, 5.0f, secondsSkew, [] (const Defaults& d) { return d.hold; }, nullptr, nullptr },
    { "decay", "Decay", Kind::seconds, 0.001f, 10.0f, secondsSkew, [] (const Defaults& d) { return d.decay; }, nullptr, nullptr },
    { "sustain", "Sustain", Kind::level, 0.0f, 1.0f, 1.0f, [] (const Defaults& d) { return d.sustain; }, nullptr, params::percentText },
    { "release", "Release", Kind::seconds, 0.001f, 10.0f, secondsSkew, [] (const Defaults& d) { return d.release; }, nullptr, nullptr },
    { "off", "Off", Kind::seconds, 0.0f, 5.0f, secondsSkew, [] (const Defaults& d) { return d.off; }, nullptr, nullptr },
    { "curve", "Curve", Kind::level, 0.0f, 1.0f, 1.0f, [] (const Defaults&) { return 0.0f; }, nullptr, params::percentText },
    { "attackCurve", "Attack Curve", Kind::level, -1.0f, 1.0f, 1.0f, [] (const Defaults&) { return 0.0f; }, nullptr, params::bipolarPercentText },
    { "sync", "Sync", Kind::choice, 0, 0, 1, [] (const Defaults&) { return 0.0f; }, syncNames, nullptr },
    { "delayDiv", "Delay (synced)", Kind::choice, 0, 0, 1, [] (const Defaults& d) { return (float) d.divisions[0]; }, divisionNames, nullptr },
    { "attackDiv", "Attack (synced)", Kind::choice, 0, 0, 1, [] (const Defaults& d) { return (float) d.divisions[1]; }, divisionNames, nullptr },
    { "holdDiv", "Hold (synced)", Kind::choice, 0, 0, 1, [] (const Defaults& d) { return (float) d.divisions[2]; }, divisionNames, nullptr },
    { "decayDiv", "Decay (synced)", Kind::choice, 0, 0, 1, [] (const Defaults& d) { return (float) d.divisions[3]; }, divisionNames, nullptr },
    { "releaseDiv", "Release (synced)", Kind::choice, 0, 0, 1, [] (const Defaults& d) { return (float) d.divisions[4]; }, divisionNames, nullptr },
    { "offDiv", "Off (synced)", Kind::choice, 0, 0, 1, [] (const Defaults& d) { return (float) d.divisions[5]; }, divisionNames, nullptr },
    { "level", "Level", Kind::level, 0.0f, 1.0f, 1.0f, [] (const Defaults&) { return 1.0f; }, nullptr, params::percentText },
    { "loop", "Loop", Kind::toggle, 0, 0, 1, [] (const Defaults& d) { return d.loop ? 1.0f : 0.0f; }, nullptr, nullptr },
    { "trigger", "Trigger", Kind::choice, 0, 0, 1, [] (const Defaults&) { return 0.0f; }, triggerNames, nullptr },
};
}

void addParameters (params::Builder& builder, int count, const std::function<Defaults (int)>& defaults)
{
    for (int n = 0; n < count; ++n)
    {
        // Called once per envelope, before its rows, so all of that envelope's defaults come from
        // one record.
        const auto record = defaults (n);
        // The numbering starts at 1: n = 0 gives "env1mode", "env1delay" and so on.
        const juce::String prefix = "env" + juce::String (n + 1);
        const juce::String namePrefix = "Env " + juce::String (n + 1) + " ";

        for (const auto& row : rows)
        {
            const auto id = prefix + row.key;
            const auto name = namePrefix + row.label;
            const float value = row.defaultOf (record);
            switch (row.kind)
            {
                // The float default is truncated to an index: 2.0 selects the third name.
                case Kind::choice:  builder.addChoice (id, name, row.choices(), static_cast<int> (value)); break;
                // The range is start, end, interval 0 (continuous) and skew.
                case Kind::seconds: builder.addSeconds (id, name, { row.start, row.end, 0.0f, row.skew }, value); break;
                case Kind::level:   builder.add (id, name, { row.start, row.end, 0.0f, row.skew }, value, row.text); break;
                // A toggle's default counts as on above one half.
                case Kind::toggle:  builder.addBool (id, name, value > 0.5f); break;
            }
        }
    }
}

void Parameters::attach (juce::AudioProcessorValueTreeState& tree, int index)
{
    // The keys bound here must match the rows' keys one for one; the order of binding does not
    // matter.
    const params::SectionBinder bind { tree, "env", index };
    mode = bind ("mode");
    delay = bind ("delay");
    attack = bind ("attack");
    hold = bind ("hold");
    decay = bind ("decay");
    sustain = bind ("sustain");
    release = bind ("release");
    off = bind ("off");
    curve = bind ("curve");
    attackCurve = bind ("attackCurve");
    sync = bind ("sync");
    level = bind ("level");
    loop = bind ("loop");
    trigger = bind ("trigger");
    delayDiv = bind ("delayDiv");
    attackDiv = bind ("attackDiv");
    holdDiv = bind ("holdDiv");
    decayDiv = bind ("decayDiv");
    releaseDiv = bind ("releaseDiv");
    offDiv = bind ("offDiv");
}
}
