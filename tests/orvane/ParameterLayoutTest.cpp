/*
 * Checks the instrument's parameter layout: 270 parameters in a fixed host order, with their
 * identifiers, names, choice lists, default readouts, ranges and skews. One processor is built
 * from OrvaneProcessor::createParameterLayout and shared by the layout tests. Helpers find a
 * parameter either by identifier, through the value tree, or by host index, through the
 * processor's parameter array. The last three tests build the envelope and filter sections alone
 * with a Builder. They check that each section's default record reaches the parameters it creates,
 * and that the envelope callback is asked once per envelope, in order.
 */
#include "orvane/OrvaneProcessor.h"

#include "brim/envelope/EnvelopeParameters.h"
#include "brim/filters/FilterParameters.h"
#include "brim/params/Builder.h"
#include "brim/params/ExactFloat.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// One instrument parameter tree, shared by the tests of this file.
testing_helpers::TestProcessor& instrument()
{
    // A function-local static is built on first use, so every test here sees the same processor.
    // No test in this file sets a value on it, so the defaults read later are still the fresh
    // ones.
    static testing_helpers::TestProcessor processor (OrvaneProcessor::createParameterLayout());
    return processor;
}

juce::RangedAudioParameter& parameter (const juce::String& id)
{
    auto* p = instrument().tree.getParameter (id);
    // Throwing turns an unknown or misspelt identifier into a failure that gtest reports, instead
    // of dereferencing null.
    if (p == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    return *p;
}

juce::String defaultText (const juce::String& id)
{
    auto& p = parameter (id);
    // Formats the normalised default through the parameter's own text conversion, so a test checks
    // the value and its readout together.
    return p.getText (p.getDefaultValue(), 0);
}

const juce::Array<juce::AudioProcessorParameter*>& hostOrder()
{
    // The processor's parameter array order is the host order: the indices hosts store automation
    // under.
    return instrument().getParameters();
}

juce::String idAt (int index)
{
    // Relies on each parameter deriving from AudioProcessorParameterWithID, which the layout's
    // parameters do.
    return dynamic_cast<juce::AudioProcessorParameterWithID*> (hostOrder()[index])->paramID;
}
}

TEST (ParameterLayout, HostOrderAndAutomation)
{
    // ASSERT stops the test here, so the index lookups below never run past the end of a layout of
    // another size.
    ASSERT_EQ (hostOrder().size(), 270);

    // Landmarks are the first identifiers of sections. Each oscillator section has 13 parameters,
    // so osc2table sits at 13, osc3table at 26 and eraOffset at 39.
    const std::map<int, const char*> expected {
        { 0, "osc1table" }, { 13, "osc2table" }, { 26, "osc3table" }, { 39, "eraOffset" }, { 41, "noiseColour" },
        { 42, "f1type" }, { 58, "filterEra" }, { 59, "level" }, { 60, "pan" }, { 61, "limiter" }, { 62, "live" },
        { 63, "voiceMode" }, { 76, "vibFade" }, { 77, "env1mode" }, { 156, "env4trigger" }, { 157, "fol1bus" },
        { 177, "fol3release" }, { 178, "extBus" }, { 181, "joyX" }, { 183, "macro1" }, { 186, "macro4" },
        { 187, "htOn" }, { 268, "rvMix" }, { 269, "morph" },
    };
    for (const auto& [index, id] : expected)
        EXPECT_EQ (idAt (index), juce::String (id)) << "host index " << index;

    juce::StringArray ids;
    for (int i = 0; i < hostOrder().size(); ++i)
    {
        const auto id = idAt (i);
        ids.add (id);
        // limiter and live are the only parameters hosts may not automate. Every parameter carries
        // version hint 1.
        const bool shouldAutomate = id != "limiter" && id != "live";
        EXPECT_EQ (hostOrder()[i]->isAutomatable(), shouldAutomate) << id;
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (hostOrder()[i])->getVersionHint(), 1) << id;
    }
    // Case-sensitive removal; if the size stays 270, no identifier appears twice.
    ids.removeDuplicates (false);
    EXPECT_EQ (ids.size(), 270) << "identifiers must be unique";
}

// Host indices are what hosts store automation under and what the effects
// and presets count on, so the whole order is checked, not only its landmarks.
TEST (ParameterLayout, EveryIdentifierInHostOrder)
{
    juce::StringArray expected;
    const auto addAll = [&] (std::initializer_list<const char*> ids) { for (auto* id : ids) expected.add (id); };
    // Expands to prefix, section number, key for each section in turn. For example, ("fol", 3,
    // seven keys) adds fol1bus through fol3release, 21 entries.
    const auto addSections = [&] (const char* prefix, int count, std::initializer_list<const char*> keys)
    {
        for (int n = 1; n <= count; ++n)
            for (auto* key : keys)
                expected.add (prefix + juce::String (n) + key);
    };

    // Running totals: oscillators 39, noise 42, filters 52, shared filter 59, output 63, voice 77,
    // envelopes 157, followers 178, inputs and macros 187, ht 197, tr 206 plus 16 steps, then 225,
    // ch 233, fl 242, dl 256, rv 269, morph 270.
    addSections ("osc", 3, { "table", "position", "coarse", "fine", "level", "warp", "warpAmt", "fmFrom", "unison",
                             "detune", "lo", "loRate", "era" });
    addAll ({ "eraOffset", "noiseLevel", "noiseColour" });
    addSections ("f", 2, { "type", "cutoff", "res", "drive", "morph" });
    addAll ({ "filterRouting", "filterBalance", "filterExtIn", "charDrive", "charDrift", "charAge", "filterEra" });
    addAll ({ "level", "pan", "limiter", "live" });
    addAll ({ "voiceMode", "glide", "unison", "unisonDetune", "unisonWidth", "restrike", "bendRange", "mpe",
              "mpeBendRange", "vibOn", "vibWheel", "vibRate", "vibDepth", "vibFade" });
    addSections ("env", 4, { "mode", "delay", "attack", "hold", "decay", "sustain", "release", "off", "curve",
                             "attackCurve", "sync", "delayDiv", "attackDiv", "holdDiv", "decayDiv", "releaseDiv",
                             "offDiv", "level", "loop", "trigger" });
    addSections ("fol", 3, { "bus", "channels", "filter", "freq", "gain", "attack", "release" });
    addAll ({ "extBus", "extChannels", "extGain", "joyX", "joyY", "macro1", "macro2", "macro3", "macro4" });
    addAll ({ "htOn", "htMode", "htRate", "htSync", "htDivision", "htDepth", "htSplit", "htKeyTrack", "htHarmonic",
              "htStereo" });
    addAll ({ "trOn", "trRate", "trSync", "trDivision", "trShape", "trAttack", "trHold", "trDecay", "trRest" });
    // An empty key yields trStep1 to trStep16.
    addSections ("trStep", 16, { "" });
    addAll ({ "trDepth", "trSmooth", "trStereo" });
    addAll ({ "chOn", "chVoices", "chMode", "chCents", "chHz", "chDivision", "chSpread", "chMix" });
    addAll ({ "flOn", "flMode", "flRate", "flSync", "flDivision", "flDepth", "flFeedback", "flKeyTrack", "flMix" });
    addAll ({ "dlOn", "dlSync", "dlDivL", "dlDivR", "dlTimeL", "dlTimeR", "dlFeedback", "dlTransform", "dlPitch",
              "dlShift", "dlTilt", "dlPrism", "dlFreeze", "dlMix" });
    addAll ({ "rvOn", "rvSize", "rvPredelay", "rvDecayLow", "rvDecayMid", "rvDecayHigh", "rvDiffusion", "rvBloom",
              "rvTune", "rvShimmer", "rvShimmerPitch", "rvFreeze", "rvMix" });
    addAll ({ "morph" });

    // Checks the hand-built list's length before comparing entries one by one.
    ASSERT_EQ (expected.size(), 270);
    ASSERT_EQ (hostOrder().size(), 270);
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (idAt (i), expected[i]) << "host index " << i;
}

TEST (ParameterLayout, FreshDefaults)
{
    struct Case { const char* id; const char* text; };
    const Case cases[] {
        { "osc1table", "Round Saw" }, { "osc2table", "Soft Tri" }, { "osc3table", "Pulse" },
        { "osc1level", "0.0 dB" }, { "osc2level", "Off" }, { "osc3level", "Off" },
        { "osc1fmFrom", "Osc 2" }, { "osc2fmFrom", "Osc 3" }, { "osc3fmFrom", "Osc 1" },
        { "osc1detune", "15.0 ct" }, { "osc3era", "Modern" },
        { "noiseLevel", "Off" }, { "level", "-16.5 dB" }, { "pan", "C" },
        { "f1type", "Ladder LP" }, { "f2type", "Off" }, { "f1cutoff", "20.00 kHz" }, { "f2cutoff", "2.00 kHz" },
        { "filterBalance", "100%" }, { "charDrift", "15%" },
        { "bendRange", "2" }, { "mpeBendRange", "48" }, { "restrike", "Re-excite" }, { "unisonDetune", "12.0 ct" },
        { "unisonWidth", "60%" }, { "vibRate", "5.50 Hz" }, { "vibDepth", "25 ct" }, { "vibFade", "400 ms" },
        { "env1mode", "ADSR" }, { "env1attack", "5 ms" }, { "env1decay", "800 ms" }, { "env1sustain", "70%" },
        { "env1release", "300 ms" }, { "env1hold", "500 ms" }, { "env1off", "500 ms" },
        { "env2mode", "Trapezoid" }, { "env4mode", "Trapezoid" }, { "env3attack", "500 ms" }, { "env3sustain", "50%" },
        { "env1delayDiv", "0" }, { "env2attackDiv", "1/4" }, { "env4releaseDiv", "1/8" }, { "env2offDiv", "1/4" },
        { "env1sync", "Free" }, { "env1trigger", "Key" }, { "env2level", "100%" },
        { "fol1bus", "Both" }, { "fol1channels", "Stereo" }, { "fol2freq", "1.00 kHz" }, { "fol3attack", "5.0 ms" },
        { "fol3release", "150 ms" }, { "extBus", "Input" }, { "extChannels", "Sum" }, { "joyX", "0.00" },
        { "macro3", "0%" }, { "morph", "0%" },
    };
    // Defaults are compared as displayed text, so a change in units or precision fails as surely
    // as a changed value.
    for (const auto& c : cases)
        EXPECT_EQ (defaultText (c.id), juce::String (c.text)) << c.id;

    // On/off defaults.
    EXPECT_EQ (parameter ("limiter").getDefaultValue(), 1.0f);
    EXPECT_EQ (parameter ("live").getDefaultValue(), 1.0f);
    // On/off defaults are normalised: envelope 1 starts with looping off, envelope 2 with it on.
    EXPECT_EQ (parameter ("env1loop").getDefaultValue(), 0.0f);
    EXPECT_EQ (parameter ("env2loop").getDefaultValue(), 1.0f);
    EXPECT_EQ (parameter ("mpe").getDefaultValue(), 0.0f);
}

TEST (ParameterLayout, NamesAndLabelLists)
{
    struct Case { const char* id; const char* name; };
    const Case cases[] {
        { "osc2position", "Osc 2 Position" }, { "osc3warpAmt", "Osc 3 Warp Amount" }, { "env3hold", "Env 3 Hold / On" },
        { "env3holdDiv", "Env 3 Hold (synced)" }, { "f1cutoff", "Filter 1 Cutoff" }, { "f2res", "Filter 2 Resonance" },
        { "fol2gain", "Follower 2 Gain" }, { "macro4", "Macro 4" }, { "bendRange", "Pitch Bend Range" },
        { "limiter", "Output Limiter" }, { "live", "LIVE" }, { "morph", "Matrix Morph" }, { "extChannels", "Ext In Channels" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.id).getName (100), juce::String (c.name)) << c.id;

    // A reference dynamic_cast throws std::bad_cast when the parameter is not a choice, which
    // gtest reports as a failure.
    auto choicesOf = [] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (parameter (id)).choices; };
    const auto divisions = choicesOf ("env1attackDiv");
    // Twenty divisions run from "0" to "32 bars", with "1/4" at index 9.
    ASSERT_EQ (divisions.size(), 20);
    EXPECT_EQ (divisions[0], "0");
    EXPECT_EQ (divisions[9], "1/4");
    EXPECT_EQ (divisions[19], "32 bars");
    EXPECT_EQ (choicesOf ("osc1table").size(), 39);
    EXPECT_EQ (choicesOf ("osc1table")[32], "User");
    EXPECT_EQ (choicesOf ("bendRange"), juce::StringArray ({ "1", "2", "3", "4", "5", "7", "12", "24" }));
    EXPECT_EQ (choicesOf ("mpeBendRange"), juce::StringArray ({ "12", "24", "48", "96" }));
    EXPECT_EQ (choicesOf ("extChannels")[0], "Sum");
    EXPECT_EQ (choicesOf ("fol1channels")[0], "Stereo");
    EXPECT_EQ (choicesOf ("osc1warp"), juce::StringArray ({ "Off", "Sync", "Bend", "Mirror", "FM" }));

    // Index 2 lasts 1/6 beat, a sixteenth triplet: 0.25 × 2/3. Index 19, 32 bars, is 128 beats at
    // four beats a bar.
    EXPECT_DOUBLE_EQ (brim::envelope::divisions[2].beats, 1.0 / 6.0);
    EXPECT_DOUBLE_EQ (brim::envelope::divisions[19].beats, 128.0);
}

TEST (ParameterLayout, RangesAndSkews)
{
    struct Case { const char* id; float start, end, interval, skew; };
    // A skew of 1.0 maps linearly. Skews below 1 give more of the normalised range to the low end,
    // as for cutoff and envelope times.
    const Case cases[] {
        { "osc1loRate", 0.02f, 50.0f, 0.0f, 0.21469462f },
        { "f1cutoff", 20.0f, 20000.0f, 0.0f, 0.19885139f },
        { "fol3freq", 20.0f, 20000.0f, 0.0f, 0.19885139f },
        { "osc2coarse", -24.0f, 24.0f, 1.0f, 1.0f },
        { "glide", 0.0f, 2.0f, 0.0f, 0.4f },
        { "vibDepth", 0.0f, 100.0f, 0.0f, 0.6f },
        { "env1attack", 0.001f, 10.0f, 0.0f, 0.3f },
        { "env1delay", 0.0f, 5.0f, 0.0f, 0.3f },
        { "fol1attack", 0.0001f, 0.5f, 0.0f, 0.3f },
        { "level", -60.0f, 6.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto& range = parameter (c.id).getNormalisableRange();
        // Bounds and interval must match exactly. The skew, being computed, is compared within
        // gtest's four-ULP float tolerance.
        EXPECT_EQ (range.start, c.start) << c.id;
        EXPECT_EQ (range.end, c.end) << c.id;
        EXPECT_EQ (range.interval, c.interval) << c.id;
        EXPECT_FLOAT_EQ (range.skew, c.skew) << c.id;
    }

    // Every float of the layout is an exact float; typed text goes through its readout.
    for (auto* p : hostOrder())
    {
        // Choice and bool parameters are skipped; every other parameter must be an ExactFloat.
        if (dynamic_cast<juce::AudioParameterChoice*> (p) == nullptr && dynamic_cast<juce::AudioParameterBool*> (p) == nullptr)
        {
            EXPECT_NE (dynamic_cast<brim::params::ExactFloat*> (p), nullptr) << p->getName (100);
        }
    }
    auto& cutoff = parameter ("f1cutoff");
    // Parses "1.5 kHz" to a normalised value and back, to check that the kHz suffix is scaled to
    // 1500 Hz.
    EXPECT_NEAR (cutoff.convertFrom0to1 (cutoff.getValueForText ("1.5 kHz")), 1500.0f, 0.01f);
}

TEST (ParameterSections, EnvelopeDefaultsAreAskedOncePerEnvelopeInOrder)
{
    // A standalone Builder, so only the envelope section is built, with no other parameters.
    brim::params::Builder builder;
    std::vector<int> asked;
    // The callback receives the zero-based envelope index and returns that envelope's defaults.
    brim::envelope::addParameters (builder, 4, [&] (int n)
    {
        asked.push_back (n);
        brim::envelope::Defaults d;
        d.mode = n;
        // Envelope n gets attack 0.1 × (n + 1), so env3 (n = 2) reads 0.3, as checked below.
        d.attack = 0.1f * static_cast<float> (n + 1);
        // Slot 5 is the sixth division, offDiv. Index 19 is "32 bars", which env1offDiv must show.
        d.divisions[5] = 19;
        return d;
    });
    EXPECT_EQ (asked, (std::vector<int> { 0, 1, 2, 3 }));
    // Four envelopes of 20 parameters each, so params[20] opens the second envelope.
    ASSERT_EQ (builder.params.size(), 80u);
    EXPECT_EQ (builder.params.front()->paramID, "env1mode");
    EXPECT_EQ (builder.params.back()->paramID, "env4trigger");
    EXPECT_EQ (builder.params[20]->paramID, "env2mode");

    testing_helpers::TestProcessor processor (std::move (builder.params));
    auto& mode3 = *processor.tree.getParameter ("env4mode");
    // Mode 3, given to env4, shows as "AHDSR".
    EXPECT_EQ (mode3.getText (mode3.getDefaultValue(), 0), "AHDSR");
    EXPECT_EQ (processor.tree.getRawParameterValue ("env3attack")->load(), 0.3f);
    auto& offDiv = *processor.tree.getParameter ("env1offDiv");
    EXPECT_EQ (offDiv.getText (offDiv.getDefaultValue(), 0), "32 bars");
}

TEST (ParameterSections, FilterDefaultsComeFromTheRecord)
{
    brim::params::Builder builder;
    brim::filters::Defaults defaults;
    // Type indices 3 and 4 display as Comb and Formant below.
    defaults.type[0] = 3;
    defaults.type[1] = 4;
    defaults.cutoff[0] = 440.0f;
    defaults.cutoff[1] = 5000.0f;
    brim::filters::addParameters (builder, defaults);
    // Five parameters per filter for two filters, plus seven shared, as in the host order.
    ASSERT_EQ (builder.params.size(), 17u);

    testing_helpers::TestProcessor processor (std::move (builder.params));
    const auto shown = [&] (const char* id)
    {
        auto& p = *processor.tree.getParameter (id);
        return p.getText (p.getDefaultValue(), 0);
    };
    EXPECT_EQ (shown ("f1type"), "Comb");
    EXPECT_EQ (shown ("f2type"), "Formant");
    // Below 1 kHz the readout is whole hertz; from 1 kHz it switches to kHz with two decimals, so
    // 5000 reads "5.00 kHz".
    EXPECT_EQ (shown ("f1cutoff"), "440 Hz");
    EXPECT_EQ (shown ("f2cutoff"), "5.00 kHz");
}

TEST (ParameterSections, EveryEnvelopeDefaultComesFromTheRecord)
{
    brim::params::Builder builder;
    brim::envelope::addParameters (builder, 1, [] (int)
    {
        brim::envelope::Defaults d;
        d.mode = 4;
        d.delay = 0.1f;
        d.attack = 0.2f;
        d.hold = 0.3f;
        d.decay = 0.4f;
        // Sustain 0.25 reads "25%", and mode 4 reads "DADSR".
        d.sustain = 0.25f;
        d.release = 0.6f;
        d.off = 0.7f;
        // Copied in slot order from delayDiv to offDiv: index 1 reads "1/32" and index 7 reads
        // "1/8 D".
        const int divisions[6] { 1, 2, 3, 4, 5, 7 };
        std::copy (std::begin (divisions), std::end (divisions), d.divisions);
        d.loop = true;
        return d;
    });
    testing_helpers::TestProcessor processor (std::move (builder.params));

    struct Case { const char* id; const char* text; };
    const Case cases[] {
        { "env1mode", "DADSR" }, { "env1delay", "100 ms" }, { "env1attack", "200 ms" }, { "env1hold", "300 ms" },
        { "env1decay", "400 ms" }, { "env1sustain", "25%" }, { "env1release", "600 ms" }, { "env1off", "700 ms" },
        { "env1delayDiv", "1/32" }, { "env1attackDiv", "1/16 T" }, { "env1holdDiv", "1/16" }, { "env1decayDiv", "1/16 D" },
        { "env1releaseDiv", "1/8 T" }, { "env1offDiv", "1/8 D" }, { "env1loop", "On" },
    };
    for (const auto& c : cases)
    {
        auto& p = *processor.tree.getParameter (c.id);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 0), juce::String (c.text)) << c.id;
    }
}
