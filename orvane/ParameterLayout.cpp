// The instrument's 270 host parameters, in host order. The identifiers are
// permanent: state, presets, MIDI mappings and the engine find parameters by them.
#include "orvane/OrvaneProcessor.h"

#include "brim/envelope/EnvelopeParameters.h"
#include "brim/filters/FilterParameters.h"
#include "brim/follower/FollowerParameters.h"
#include "brim/fx/EffectParameters.h"
#include "brim/params/Builder.h"
#include "brim/params/SectionTexts.h"
#include "brim/params/ValueTexts.h"
#include "brim/voice/VoiceParameters.h"
#include "brim/wavetable/BuiltinTables.h"

namespace
{
using brim::params::Builder;
using TextFunction = juce::String (*) (float, int);

// Per-oscillator defaults, indexed by the oscillator's position.
constexpr int defaultTables[3] { 9, 10, 1 };       // "Round Saw", "Soft Tri", "Pulse"
// Oscillator 1 starts at full level and the other two at -60 dB, the bottom of the level range, so
// a new patch sounds one oscillator.
constexpr float defaultLevels[3] { 0.0f, -60.0f, -60.0f };
constexpr int defaultFmSources[3] { 1, 2, 0 };     // each takes FM from the next one

// Choice index 0 is "1", so the unison choice index is always one less than the voice count.
const juce::StringArray unisonCounts { "1", "2", "3", "4", "5", "6", "7", "8" };

// The index must be 0, 1 or 2: it indexes the three default arrays directly, while the identifiers
// and names count from 1, giving "osc1table", "Osc 1 Table" and so on.
void addOscillator (Builder& builder, int index)
{
    const juce::String id = "osc" + juce::String (index + 1);
    const juce::String name = "Osc " + juce::String (index + 1) + " ";
    const auto lowRateSkew = brim::params::centredSkew (0.02f, 50.0f, 2.0f);

    builder.addChoice (id + "table", name + "Table", brim::wavetable::getWavetableNames(), defaultTables[index]);
    builder.add (id + "position", name + "Position", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f, brim::params::percentText);
    // The four range values are start, end, interval and skew; an interval of 1 keeps coarse
    // tuning in whole semitones from -24 to 24, while 0 leaves fine tuning continuous.
    builder.add (id + "coarse", name + "Coarse", { -24.0f, 24.0f, 1.0f, 1.0f }, 0.0f, brim::params::coarseText);
    builder.add (id + "fine", name + "Fine", { -100.0f, 100.0f, 0.0f, 1.0f }, 0.0f, brim::params::fineText);
    builder.add (id + "level", name + "Level", { -60.0f, 0.0f, 0.0f, 1.0f }, defaultLevels[index], brim::params::levelText);
    builder.addChoice (id + "warp", name + "Warp", { "Off", "Sync", "Bend", "Mirror", "FM" }, 0);
    builder.add (id + "warpAmt", name + "Warp Amount", { -1.0f, 1.0f, 0.0f, 1.0f }, 0.0f, brim::params::bipolarPercentText);
    // The choice order matches the oscillator indices, so defaultFmSources picks the source by
    // position.
    builder.addChoice (id + "fmFrom", name + "FM From", { "Osc 1", "Osc 2", "Osc 3" }, defaultFmSources[index]);
    builder.addChoice (id + "unison", name + "Unison", unisonCounts, 0);
    builder.add (id + "detune", name + "Unison Detune", { 0.0f, 100.0f, 0.0f, 1.0f }, 15.0f, brim::fx::centsText);
    builder.addBool (id + "lo", name + "Lo Range", false);
    // Unlike the other ranges, this one takes its skew from lowRateSkew rather than the linear
    // 1.0.
    builder.add (id + "loRate", name + "Lo Rate", { 0.02f, 50.0f, 0.0f, lowRateSkew }, 1.0f, brim::params::lowRateText);
    builder.add (id + "era", name + "Era", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f, brim::params::eraText);
}

// "limiter" and "live" are the only switches a host may not automate.
std::unique_ptr<juce::AudioParameterBool> unautomatableSwitch (const char* id, const char* name)
{
    // Both switches default to on and use parameter version 1.
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, true,
                                                       juce::AudioParameterBoolAttributes().withAutomatable (false));
}

brim::envelope::Defaults envelopeDefaults (int index)
{
    brim::envelope::Defaults d;
    d.mode = 5;   // "Trapezoid"
    d.delay = 0.0f;
    // Every timed stage and sustain start at the same value; envelope 1 overrides some of them
    // below.
    d.attack = d.hold = d.decay = d.sustain = d.release = d.off = 0.5f;
    const int divisions[6] { 0, 9, 9, 9, 6, 9 };   // "0", "1/4", "1/4", "1/4", "1/8", "1/4"
    std::copy (std::begin (divisions), std::end (divisions), d.divisions);
    d.loop = true;

    // Only envelope 1 differs: ADSR mode, a short attack and no looping.
    if (index == 0)
    {
        // Envelope 1 is the amplitude ADSR; it keeps the others' hold, off and divisions.
        d.mode = 2;
        d.attack = 0.005f;
        d.decay = 0.8f;
        d.sustain = 0.7f;
        d.release = 0.3f;
        d.loop = false;
    }
    return d;
}
}

// The builder calls run in host order, so inserting or moving a parameter shifts the host index of
// every parameter after it.
juce::AudioProcessorValueTreeState::ParameterLayout OrvaneProcessor::createParameterLayout()
{
    using namespace brim::params;
    Builder builder;

    // Three oscillators, matching the three entries in each per-oscillator default array.
    for (int i = 0; i < 3; ++i)
        addOscillator (builder, i);

    builder.add ("eraOffset", "Era Offset", { -1.0f, 1.0f, 0.0f, 1.0f }, 0.0f, bipolarPercentText);
    builder.add ("noiseLevel", "Noise Level", { -60.0f, 0.0f, 0.0f, 1.0f }, -60.0f, levelText);
    builder.add ("noiseColour", "Noise Colour", { -1.0f, 1.0f, 0.0f, 1.0f }, 0.0f, bipolarPercentText);

    brim::filters::Defaults filterDefaults;
    filterDefaults.type[0] = 1;   // "Ladder LP"
    filterDefaults.type[1] = 0;   // "Off"
    filterDefaults.cutoff[0] = 20000.0f;
    filterDefaults.cutoff[1] = 2000.0f;
    brim::filters::addParameters (builder, filterDefaults);

    builder.add ("level", "Level", { -60.0f, 6.0f, 0.0f, 1.0f }, -16.5f, decibelsText);
    builder.add ("pan", "Pan", { -1.0f, 1.0f, 0.0f, 1.0f }, 0.0f, panText);
    // The two switches are pushed straight into builder.params because they need attributes that
    // the builder's own add calls do not take.
    builder.params.push_back (unautomatableSwitch ("limiter", "Output Limiter"));
    builder.params.push_back (unautomatableSwitch ("live", "LIVE"));

    brim::addVoiceParameters (builder);
    // Four envelopes; envelopeDefaults is passed as a function so each envelope's defaults come
    // from its index.
    brim::envelope::addParameters (builder, 4, envelopeDefaults);
    brim::follower::addParameters (builder, 3);

    builder.addChoice ("extBus", "Ext In Bus", brim::follower::busNames(), 0);
    builder.addChoice ("extChannels", "Ext In Channels", { "Sum", "Left", "Right", "Difference" }, 0);
    builder.add ("extGain", "Ext In Gain", { -24.0f, 24.0f, 0.0f, 1.0f }, 0.0f, decibelsText);
    builder.add ("joyX", "Joystick X", { -1.0f, 1.0f, 0.0f, 1.0f }, 0.0f, twoDecimals);
    builder.add ("joyY", "Joystick Y", { -1.0f, 1.0f, 0.0f, 1.0f }, 0.0f, twoDecimals);
    // Adds "macro1" to "macro4".
    for (int n = 1; n <= 4; ++n)
        builder.add ("macro" + juce::String (n), "Macro " + juce::String (n), { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f, percentText);

    brim::fx::addParameters (builder);

    builder.add ("morph", "Matrix Morph", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f, percentText);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Each parameter is moved out, leaving builder.params holding empty pointers.
    for (auto& parameter : builder.params)
        layout.add (std::move (parameter));
    // Clears the emptied pointers so the builder holds nothing once the layout owns the
    // parameters.
    builder.params.clear();
    return layout;
}
