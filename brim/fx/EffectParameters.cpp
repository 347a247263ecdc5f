/*
 * Registers the effects' host parameters from one constant table. Each row holds an identifier, a
 * display name and a kind, and addParameters walks the rows in order, turning each kind into the
 * matching builder call. Choice rows carry a Labels tag that a local lambda maps to their label
 * list. Number rows carry a range and a value text, formatted by the text functions declared in
 * the header. The single tremoloSteps row expands into 16 parameters, so the 67 rows give 82
 * parameters.
 */
#include "brim/fx/EffectParameters.h"

#include "brim/files/Utf8.h"
#include "brim/params/ValueTexts.h"

#include <cmath>

namespace brim::fx
{
namespace
{
using brim::params::bipolarPercentText;
using brim::params::decibelsText;
using brim::params::fixedText;
using brim::params::integerText;
using brim::params::percentText;
using brim::params::secondsText;

using Text = juce::String (*) (float, int);

// Chooses the builder call for a row: toggles as bools, choices with labels, numbers and seconds
// with a NormalisableRange.
enum class Kind
{
    toggle,
    choice,
    number,
    seconds,
    tremoloSteps   // the 16 step levels, made in a loop
};

// Selects a choice row's label list in labelsOf; none gives an empty list.
enum class Labels
{
    none,
    sync,
    divisions,
    harmonicTremoloModes,
    splitHarmonics,
    tremoloShapes,
    chorusVoices,
    chorusModes,
    flangerModes,
    delayTransforms,
    reverbTune,
    stereoPhase,
    tremoloStereo
};

// One parameter. A range without a centre has skew 1; one with a centre puts
// the centre at the middle of the host's travel. A choice's default is an
// index.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // An interval of 0 leaves the range continuous; a centre of 0 means no centre, so the skew is
    // 1.
    float start = 0.0f, end = 1.0f, interval = 0.0f, centre = 0.0f;
    // For a choice, the default index as a float; for a toggle, nonzero means on.
    float defaultValue = 0.0f;
    Text text = nullptr;
    Labels labels = Labels::none;
};

// Every toggle row comes from here with default 0, so every toggle is added switched off.
constexpr Row toggle (const char* id, const char* name)
{
    return { id, name, Kind::toggle };
}

// The default index is stored as a float and cast back in addParameters; the range fields keep
// 0..1 and a choice does not use them.
constexpr Row choice (const char* id, const char* name, Labels labels, int defaultIndex)
{
    return { .id = id, .name = name, .kind = Kind::choice, .defaultValue = static_cast<float> (defaultIndex), .labels = labels };
}

// A linear range with a fixed step, such as dlPitch's 0.01 semitones or rvShimmerPitch's whole
// semitones.
constexpr Row number (const char* id, const char* name, float start, float end, float interval, float defaultValue, Text text)
{
    return { id, name, Kind::number, start, end, interval, 0.0f, defaultValue, text };
}

// No step; the centre sets the skew, so htSplit puts 800 Hz at the middle of 100..6000 Hz.
constexpr Row centred (const char* id, const char* name, float start, float end, float centre, float defaultValue, Text text)
{
    return { id, name, Kind::number, start, end, 0.0f, centre, defaultValue, text };
}

// Like centred, but added through addSeconds.
constexpr Row seconds (const char* id, const char* name, float start, float end, float centre, float defaultValue)
{
    return { id, name, Kind::seconds, start, end, 0.0f, centre, defaultValue, secondsText };
}

// A continuous 0..1 percentage.
constexpr Row amount (const char* id, const char* name, float defaultValue)
{
    return number (id, name, 0.0f, 1.0f, 0.0f, defaultValue, percentText);
}

// Host order is this array's order; trStep adds its 16 parameters in its place, between trRest and
// trDepth.
const Row rows[] = {
    toggle ("htOn", "Harmonic Tremolo On"),
    choice ("htMode", "Harmonic Tremolo Mode", Labels::harmonicTremoloModes, 0),
    centred ("htRate", "Harmonic Tremolo Rate", 0.05f, 20.0f, 3.0f, 4.0f, rateText),
    choice ("htSync", "Harmonic Tremolo Sync", Labels::sync, 0),
    choice ("htDivision", "Harmonic Tremolo Division", Labels::divisions, 5),
    amount ("htDepth", "Harmonic Tremolo Depth", 0.7f),
    centred ("htSplit", "Harmonic Tremolo Split", 100.0f, 6000.0f, 800.0f, 800.0f, splitText),
    toggle ("htKeyTrack", "Harmonic Tremolo Key Track"),
    choice ("htHarmonic", "Harmonic Tremolo Split Harmonic", Labels::splitHarmonics, 3),
    choice ("htStereo", "Harmonic Tremolo Stereo", Labels::stereoPhase, 0),

    toggle ("trOn", "Tremolo On"),
    centred ("trRate", "Tremolo Rate", 0.05f, 30.0f, 4.0f, 5.0f, rateText),
    choice ("trSync", "Tremolo Sync", Labels::sync, 1),
    choice ("trDivision", "Tremolo Division", Labels::divisions, 5),
    choice ("trShape", "Tremolo Shape", Labels::tremoloShapes, 0),
    amount ("trAttack", "Tremolo Attack", 0.25f),
    amount ("trHold", "Tremolo Hold", 0.25f),
    amount ("trDecay", "Tremolo Decay", 0.25f),
    amount ("trRest", "Tremolo Off", 0.25f),
    { "trStep", "Tremolo Step ", Kind::tremoloSteps },
    amount ("trDepth", "Tremolo Depth", 0.7f),
    number ("trSmooth", "Tremolo Edge", 0.0f, 20.0f, 0.0f, 2.0f, millisecondsText),
    choice ("trStereo", "Tremolo Stereo", Labels::tremoloStereo, 0),

    toggle ("chOn", "Chorus On"),
    choice ("chVoices", "Chorus Voices", Labels::chorusVoices, 1),
    choice ("chMode", "Chorus Mode", Labels::chorusModes, 0),
    number ("chCents", "Chorus Detune", 0.0f, 50.0f, 0.0f, 8.0f, centsText),
    centred ("chHz", "Chorus Beat", 0.0f, 20.0f, 2.0f, 1.5f, rateText),
    choice ("chDivision", "Chorus Beat Division", Labels::divisions, 13),
    amount ("chSpread", "Chorus Spread", 0.8f),
    amount ("chMix", "Chorus Mix", 0.5f),

    toggle ("flOn", "Flanger On"),
    choice ("flMode", "Flanger Mode", Labels::flangerModes, 0),
    centred ("flRate", "Flanger Rate", 0.01f, 5.0f, 0.3f, 0.2f, rateText),
    choice ("flSync", "Flanger Sync", Labels::sync, 0),
    choice ("flDivision", "Flanger Division", Labels::divisions, 14),
    amount ("flDepth", "Flanger Depth", 0.8f),
    number ("flFeedback", "Flanger Feedback", -0.95f, 0.95f, 0.0f, 0.5f, bipolarPercentText),
    amount ("flKeyTrack", "Flanger Key Track", 0.0f),
    amount ("flMix", "Flanger Mix", 1.0f),

    toggle ("dlOn", "Delay On"),
    choice ("dlSync", "Delay Sync", Labels::sync, 1),
    choice ("dlDivL", "Delay Left", Labels::divisions, 6),
    choice ("dlDivR", "Delay Right", Labels::divisions, 8),
    centred ("dlTimeL", "Delay Time Left", 30.0f, 2000.0f, 400.0f, 375.0f, millisecondsText),
    centred ("dlTimeR", "Delay Time Right", 30.0f, 2000.0f, 400.0f, 500.0f, millisecondsText),
    amount ("dlFeedback", "Delay Feedback", 0.4f),
    choice ("dlTransform", "Delay Transform", Labels::delayTransforms, 0),
    number ("dlPitch", "Delay Pitch", -24.0f, 24.0f, 0.01f, 7.0f, semitonesText),
    number ("dlShift", "Delay Shift", -500.0f, 500.0f, 0.0f, 50.0f, shiftText),
    number ("dlTilt", "Delay Tilt", -6.0f, 6.0f, 0.0f, -2.0f, decibelsText),
    number ("dlPrism", "Delay Prism", -1.0f, 1.0f, 0.0f, 0.0f, bipolarPercentText),
    toggle ("dlFreeze", "Delay Freeze"),
    amount ("dlMix", "Delay Mix", 0.3f),

    toggle ("rvOn", "Reverb On"),
    amount ("rvSize", "Reverb Size", 0.6f),
    number ("rvPredelay", "Reverb Pre-delay", 0.0f, 250.0f, 0.0f, 20.0f, millisecondsText),
    seconds ("rvDecayLow", "Reverb Decay Low", 0.1f, 30.0f, 3.0f, 3.0f),
    seconds ("rvDecayMid", "Reverb Decay Mid", 0.1f, 30.0f, 3.0f, 2.5f),
    seconds ("rvDecayHigh", "Reverb Decay High", 0.1f, 30.0f, 3.0f, 1.2f),
    amount ("rvDiffusion", "Reverb Diffusion", 0.7f),
    amount ("rvBloom", "Reverb Bloom", 0.0f),
    choice ("rvTune", "Reverb Tune", Labels::reverbTune, 0),
    amount ("rvShimmer", "Reverb Shimmer", 0.0f),
    number ("rvShimmerPitch", "Reverb Shimmer Pitch", -12.0f, 12.0f, 1.0f, 12.0f, wholeSemitonesText),
    toggle ("rvFreeze", "Reverb Freeze"),
    amount ("rvMix", "Reverb Mix", 0.25f),
};

constexpr int tremoloStepCount = 16;

juce::NormalisableRange<float> rangeOf (const Row& row)
{
    // Only rows with a nonzero centre get a centred skew; the rest stay linear.
    const auto skew = row.centre != 0.0f ? params::centredSkew (row.start, row.end, row.centre) : 1.0f;
    return { row.start, row.end, row.interval, skew };
}

// Prefixes the sign for values above 0; a negative value has its own "-".
juce::String signedText (float x, const juce::String& magnitude)
{
    // Zero gets no sign: a shift of 0 reads "0.0 Hz", while 7 semitones read "+7.00 st".
    return (x > 0.0f ? "+" : "") + magnitude;
}
}

juce::StringArray effectDivisionNames()
{
    // In table order, so a division choice's index is the same index into effectDivisions.
    juce::StringArray names;
    for (auto& division : effectDivisions)
        names.add (division.label);
    return names;
}

juce::StringArray stereoPhaseNames()
{
    return { "In phase", brim::files::Utf8Literal ("90\xc2\xb0"), brim::files::Utf8Literal ("180\xc2\xb0") };
}

juce::StringArray tremoloStereoNames()
{
    // The three phase labels keep indices 0..2, and the ratios follow at 3..5.
    auto names = stereoPhaseNames();
    names.addArray (juce::StringArray { "3:2", "4:3", "2:1" });
    return names;
}

juce::String rateText (float x, int)
{
    // Two decimals below 10 Hz, one from 10 up: 0.05 reads "0.05 Hz", 20 reads "20.0 Hz".
    return fixedText (x, x < 10.0f ? 2 : 1) + " Hz";
}

juce::String millisecondsText (float x, int)
{
    // 0.5 reads "0.5 ms", 250 reads "250 ms".
    return (x < 10.0f ? fixedText (x, 1) : integerText (x)) + " ms";
}

juce::String splitText (float x, int)
{
    // 100 reads "100 Hz", 1500 reads "1.50 kHz".
    if (x < 1000.0f)
        return integerText (x) + " Hz";
    return fixedText (x / 1000.0f, 2) + " kHz";
}

juce::String centsText (float x, int)
{
    return fixedText (x, 1) + " ct";
}

juce::String semitonesText (float x, int)
{
    return signedText (x, fixedText (x, 2)) + " st";
}

juce::String shiftText (float x, int)
{
    return signedText (x, fixedText (x, 1)) + " Hz";
}

juce::String wholeSemitonesText (float x, int)
{
    return signedText (x, integerText (x)) + " st";
}

void addParameters (brim::params::Builder& builder)
{
    // Made once and shared by every choice that offers them.
    const juce::StringArray sync { "Free", "Sync" };
    const auto divisions = effectDivisionNames();

    // Returns a copy of the list for each choice; sync and divisions are captured by reference and
    // copied out.
    const auto labelsOf = [&] (Labels labels) -> juce::StringArray
    {
        switch (labels)
        {
            case Labels::sync: return sync;
            case Labels::divisions: return divisions;
            case Labels::harmonicTremoloModes: return { "Odd / Even", "Crossover", "Scan" };
            case Labels::splitHarmonics: return { "1", "2", "3", "4", "5", "6", "7", "8" };
            case Labels::tremoloShapes: return { "Trapezoid", "Steps" };
            case Labels::chorusVoices: return { "2", "4", "6", "8" };
            case Labels::chorusModes: return { "Cents", "Hz", "Sync" };
            case Labels::flangerModes: return { "Classic", "Through-zero", "Barberpole Up", "Barberpole Down" };
            case Labels::delayTransforms: return { "None", "Pitch", "Shift", "Reverse", "Tilt" };
            case Labels::reverbTune: return { "Off", "Notes" };
            case Labels::stereoPhase: return stereoPhaseNames();
            case Labels::tremoloStereo: return tremoloStereoNames();
            case Labels::none: break;
        }
        // Reached only for Labels::none: an empty list.
        return {};
    };

    for (auto& row : rows)
    {
        switch (row.kind)
        {
            case Kind::toggle:
                builder.addBool (row.id, row.name, row.defaultValue != 0.0f);
                break;

            case Kind::choice:
                // The stored float default becomes an index again.
                builder.addChoice (row.id, row.name, labelsOf (row.labels), static_cast<int> (row.defaultValue));
                break;

            case Kind::number:
                builder.add (row.id, row.name, rangeOf (row), row.defaultValue, row.text);
                break;

            case Kind::seconds:
                builder.addSeconds (row.id, row.name, rangeOf (row), row.defaultValue);
                break;

            // Ids run "trStep1" to "trStep16", with names from "Tremolo Step 1" on, since the
            // row's name ends in a space. Each is a linear, continuous 0..1 range; steps 1, 3, 5 …
            // start at 100 % and steps 2, 4, 6 … at 35 %.
            case Kind::tremoloSteps:
                // Odd steps full, even steps lower: a lilting pattern to start from.
                for (int n = 1; n <= tremoloStepCount; ++n)
                    builder.add (row.id + juce::String (n), row.name + juce::String (n),
                                 { 0.0f, 1.0f, 0.0f, 1.0f }, n % 2 == 1 ? 1.0f : 0.35f, percentText);
                break;
        }
    }
}
}
