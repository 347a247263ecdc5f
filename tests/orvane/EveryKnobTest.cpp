// Every host parameter, moved from one end of its range to the other (through
// each option of a small choice), must change what the instrument plays. Each
// row names the patch that lets the control be heard: the default patch plus
// the few settings that open its section. A control disconnected by a refactor
// or a speed change fails its row by name.
#include "helpers/InstrumentRender.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
using namespace testing_helpers::render;

// Two renders differ audibly when their difference reaches this, relative to
// the louder of them.
constexpr double audibleDb = -60.0;

// A render must carry sound at all for a comparison to mean anything.
constexpr double silentDb = -100.0;

// Choices with at most this many options are played option by option.
constexpr int smallChoice = 8;

// Option numbers written into the warp choices; a patch that sets osc1warp to warpFm writes 4.
enum Warp { warpOff = 0, warpSync, warpBend, warpMirror, warpFm };
// Option numbers written into the envelope mode choices; trapezoid, option 5, is the mode the
// looping rows use.
enum EnvelopeMode { ad = 0, asr, adsr, ahdsr, dadsr, trapezoid };

//==============================================================================
// Patches.

// Oscillator n alone at full level.
Patch osc (int n)
{
    static const char* level[] { "osc1level", "osc2level", "osc3level" };
    // n must be 1 to 3. Oscillator 1 plays in the default patch, so n = 1 changes nothing. For n =
    // 2, osc1level drops to -60 and osc2level rises to 0, leaving oscillator 2 to be heard.
    return n == 1 ? Patch {} : with ({ { "osc1level", -60.0f }, { level[n - 1], 0.0f } });
}

// Oscillator n as a low-rate source panning oscillator 1 (or 2, when n is 1).
Patch lowSource (int n)
{
    static const char* lo[] { "osc1lo", "osc2lo", "osc3lo" };
    static const char* source[] { "osc1", "osc2", "osc3" };
    // For n = 1, osc2level is raised to 0, so an audible oscillator remains once oscillator 1 runs
    // at low rate as the pan source.
    auto patch = with ({ { lo[n - 1], 1.0f } }) + pinned ({ { source[n - 1], "pan", 1.0f } });
    return n == 1 ? patch + with ({ { "osc2level", 0.0f } }) : patch;
}

// Filter 1 low enough to work on the chord.
const Patch lowFilter = with ({ { "f1cutoff", 800.0f } });

// Filter 2 on as a state-variable filter beside filter 1.
const Patch bothFilters = with ({ { "f1cutoff", 800.0f }, { "f2type", 2.0f }, { "f2cutoff", 2000.0f } });

// noiseLevel is set to 0, the value osc() gives an oscillator at full level, so the noiseColour
// row has noise to colour.
const Patch noise = with ({ { "noiseLevel", 0.0f } });

// The output pushed over the limiter's ceiling.
const Patch loud = with ({ { "level", 6.0f }, { "osc2level", 0.0f }, { "osc3level", 0.0f } });

const Patch twoCopies = with ({ { "unison", 3.0f } });
const Patch vibrato = with ({ { "vibOn", 1.0f } });
const Patch member { {}, {}, false, true };

// Envelope n in a mode, with short stages that all fit in the phrase; envelopes
// 2 to 4 also scale the level, as envelope 1 does by default.
Patch env (int n, int mode)
{
    // Each row lists mode, delay, attack, hold, decay, sustain, release and off, then the name
    // envelope n has as a modulation source.
    static const char* ids[4][9] {
        { "env1mode", "env1delay", "env1attack", "env1hold", "env1decay", "env1sustain", "env1release", "env1off", "env1" },
        { "env2mode", "env2delay", "env2attack", "env2hold", "env2decay", "env2sustain", "env2release", "env2off", "env2" },
        { "env3mode", "env3delay", "env3attack", "env3hold", "env3decay", "env3sustain", "env3release", "env3off", "env3" },
        { "env4mode", "env4delay", "env4attack", "env4hold", "env4decay", "env4sustain", "env4release", "env4off", "env4" },
    };
    const auto& id = ids[n - 1];
    // Delay, attack, hold and decay add up to 0.15 before the 0.5 sustain, and release takes 0.08
    // more.
    auto patch = with ({ { id[0], static_cast<float> (mode) }, { id[1], 0.03f }, { id[2], 0.02f }, { id[3], 0.04f },
                         { id[4], 0.06f }, { id[5], 0.5f }, { id[6], 0.08f }, { id[7], 0.03f } });
    // Pinning at amount 1 makes envelopes 2 to 4 shape the level, so their own controls become
    // audible.
    if (n > 1)
        patch = patch + pinned ({ { id[8], "level", 1.0f } });
    return patch;
}

// The same, synced to the tempo, every stage a 1/32 note (62.5 ms at 120 BPM).
Patch synced (int n, int mode)
{
    static const char* ids[4][7] {
        { "env1sync", "env1delayDiv", "env1attackDiv", "env1holdDiv", "env1decayDiv", "env1releaseDiv", "env1offDiv" },
        { "env2sync", "env2delayDiv", "env2attackDiv", "env2holdDiv", "env2decayDiv", "env2releaseDiv", "env2offDiv" },
        { "env3sync", "env3delayDiv", "env3attackDiv", "env3holdDiv", "env3decayDiv", "env3releaseDiv", "env3offDiv" },
        { "env4sync", "env4delayDiv", "env4attackDiv", "env4holdDiv", "env4decayDiv", "env4releaseDiv", "env4offDiv" },
    };
    const auto& id = ids[n - 1];
    // Option 1 of each division choice, taken here as the 1/32 note.
    constexpr float thirtySecond = 1.0f;
    // Sustain has no division, so it keeps the 0.5 from env; the mode also comes from env.
    return env (n, mode) + with ({ { id[0], 1.0f }, { id[1], thirtySecond }, { id[2], thirtySecond }, { id[3], thirtySecond },
                                   { id[4], thirtySecond }, { id[5], thirtySecond }, { id[6], thirtySecond } });
}

// Looping trapezoid.
Patch looping (int n)
{
    static const char* loop[] { "env1loop", "env2loop", "env3loop", "env4loop" };
    // The off and trigger rows play their control on this looping envelope.
    return env (n, trapezoid) + with ({ { loop[n - 1], 1.0f } });
}

// The inputs carry signal; follower n scales the level.
Patch follower (int n)
{
    static const char* source[] { "fol1", "fol2", "fol3" };
    // The source names are fol1 to fol3, so n must be 1 to 3.
    return Patch { {}, { { source[n - 1], "level", 1.0f } }, true };
}

// The external input mixed into the filters.
const Patch external { { { "filterExtIn", 1.0f } }, {}, true };

Patch panBy (const char* source)
{
    // Pins the named source to pan at amount 1, so a joystick axis or macro is heard as the sound
    // moving between the channels.
    return pinned ({ { source, "pan", 1.0f } });
}

Patch effect (const char* on)
{
    return with ({ { on, 1.0f } });
}

const Patch harmonicTremolo = effect ("htOn");
// crossover is the harmonic tremolo with htMode at 1; the split, key-track, harmonic and stereo
// rows play on it.
const Patch crossover = harmonicTremolo + with ({ { "htMode", 1.0f } });
const Patch tremolo = effect ("trOn");
// steps is the tremolo with trShape at 1; the sixteen step rows and trSmooth play on it.
const Patch steps = tremolo + with ({ { "trShape", 1.0f } });
const Patch chorus = effect ("chOn");
const Patch flanger = effect ("flOn");
const Patch delay = effect ("dlOn");
// Sync is off and the free times are 60 and 90; the free-time, feedback and transform rows all
// start from here.
const Patch freeDelay = delay + with ({ { "dlSync", 0.0f }, { "dlTimeL", 60.0f }, { "dlTimeR", 90.0f } });
const Patch reverb = effect ("rvOn");

//==============================================================================
struct Row
{
    // The parameter identifier, looked up in the layout, and the patch that its sweep plays on.
    const char* id;
    Patch patch;
};

// A control that by design changes nothing audible, with the reason.
struct Quiet
{
    // A quiet control must keep a non-empty reason, which CoversTheLayoutOnce checks, and the
    // patch in which it must stay inaudible.
    const char* id;
    const char* reason;
    Patch patch;
};

// Oscillator 1 plays in the default patch, so most rows here need no patch of their own.
const std::vector<Row> oscillator1Rows {
    { "osc1table", {} },
    { "osc1position", {} },
    { "osc1coarse", {} },
    { "osc1fine", {} },
    { "osc1level", {} },
    { "osc1warp", with ({ { "osc1warpAmt", 0.5f } }) },
    { "osc1warpAmt", with ({ { "osc1warp", warpBend } }) },
    { "osc1fmFrom", with ({ { "osc1warp", warpFm }, { "osc1warpAmt", 1.0f } }) },
    { "osc1unison", {} },
    { "osc1detune", with ({ { "osc1unison", 3.0f } }) },
    { "osc1lo", {} },
    { "osc1loRate", lowSource (1) },
    { "osc1era", {} },
};

// Every row except osc2level starts from osc (2), so oscillator 2 is the one heard.
const std::vector<Row> oscillator2Rows {
    { "osc2table", osc (2) },
    { "osc2position", osc (2) },
    { "osc2coarse", osc (2) },
    { "osc2fine", osc (2) },
    { "osc2level", {} },
    { "osc2warp", osc (2) + with ({ { "osc2warpAmt", 0.5f } }) },
    { "osc2warpAmt", osc (2) + with ({ { "osc2warp", warpBend } }) },
    { "osc2fmFrom", osc (2) + with ({ { "osc2warp", warpFm }, { "osc2warpAmt", 1.0f } }) },
    { "osc2unison", osc (2) },
    { "osc2detune", osc (2) + with ({ { "osc2unison", 3.0f } }) },
    { "osc2lo", osc (2) },
    { "osc2loRate", lowSource (2) },
    { "osc2era", osc (2) },
};

const std::vector<Row> oscillator3AndNoiseRows {
    { "osc3table", osc (3) },
    { "osc3position", osc (3) },
    { "osc3coarse", osc (3) },
    { "osc3fine", osc (3) },
    { "osc3level", {} },
    { "osc3warp", osc (3) + with ({ { "osc3warpAmt", 0.5f } }) },
    { "osc3warpAmt", osc (3) + with ({ { "osc3warp", warpBend } }) },
    { "osc3fmFrom", osc (3) + with ({ { "osc3warp", warpFm }, { "osc3warpAmt", 1.0f } }) },
    { "osc3unison", osc (3) },
    { "osc3detune", osc (3) + with ({ { "osc3unison", 3.0f } }) },
    { "osc3lo", osc (3) },
    { "osc3loRate", lowSource (3) },
    { "osc3era", osc (3) },
    { "eraOffset", {} },
    { "noiseLevel", {} },
    { "noiseColour", noise },
};

// Most filter rows start from lowFilter or bothFilters, so the swept filter sits at a cutoff low
// enough to act on the chord.
const std::vector<Row> filterAndOutputRows {
    { "f1type", lowFilter },
    { "f1cutoff", {} },
    { "f1res", lowFilter },
    { "f1drive", lowFilter },
    { "f1morph", lowFilter },
    { "f2type", with ({ { "f2cutoff", 800.0f } }) },
    { "f2cutoff", bothFilters },
    { "f2res", bothFilters },
    { "f2drive", bothFilters },
    { "f2morph", bothFilters },
    { "filterRouting", bothFilters },
    { "filterBalance", bothFilters + with ({ { "filterRouting", 1.0f } }) },
    { "filterExtIn", Patch { {}, {}, true } },
    { "charDrive", lowFilter },
    { "charDrift", lowFilter },
    { "charAge", lowFilter },
    { "filterEra", lowFilter },
    { "level", {} },
    { "pan", {} },
    { "limiter", loud },
    { "live", {} },
};

// glide plays with voiceMode at 1 and the mpe rows play with member; the other rows need only the
// default patch.
const std::vector<Row> voiceRows {
    { "voiceMode", {} },
    { "glide", with ({ { "voiceMode", 1.0f } }) },
    { "unison", {} },
    { "unisonDetune", twoCopies },
    { "unisonWidth", twoCopies },
    { "restrike", {} },
    { "bendRange", {} },
    { "mpe", member },
    { "mpeBendRange", member },
    { "vibOn", {} },
    { "vibWheel", vibrato },
    { "vibRate", vibrato },
    { "vibDepth", vibrato },
    { "vibFade", vibrato },
};

// Each stage's row picks a mode that has the stage: delay uses dadsr, hold uses ahdsr and off uses
// a looping trapezoid, while the other rows use adsr.
const std::vector<Row> envelope1Rows {
    { "env1mode", env (1, adsr) },
    { "env1delay", env (1, dadsr) },
    { "env1attack", env (1, adsr) },
    { "env1hold", env (1, ahdsr) },
    { "env1decay", env (1, adsr) },
    { "env1sustain", env (1, adsr) },
    { "env1release", env (1, adsr) },
    { "env1off", looping (1) },
    { "env1curve", env (1, adsr) },
    { "env1attackCurve", env (1, adsr) + with ({ { "env1attack", 0.1f } }) },
    { "env1sync", env (1, adsr) },
    { "env1delayDiv", synced (1, dadsr) },
    { "env1attackDiv", synced (1, adsr) },
    { "env1holdDiv", synced (1, ahdsr) },
    { "env1decayDiv", synced (1, adsr) },
    { "env1releaseDiv", synced (1, adsr) },
    { "env1offDiv", synced (1, trapezoid) + with ({ { "env1loop", 1.0f } }) },
    { "env1level", env (1, adsr) },
    { "env1loop", env (1, trapezoid) },
    { "env1trigger", looping (1) },
};

const std::vector<Row> envelope2Rows {
    { "env2mode", env (2, adsr) },
    { "env2delay", env (2, dadsr) },
    { "env2attack", env (2, adsr) },
    { "env2hold", env (2, ahdsr) },
    { "env2decay", env (2, adsr) },
    { "env2sustain", env (2, adsr) },
    { "env2release", env (2, adsr) },
    { "env2off", looping (2) },
    { "env2curve", env (2, adsr) },
    { "env2attackCurve", env (2, adsr) + with ({ { "env2attack", 0.1f } }) },
    { "env2sync", env (2, adsr) },
    { "env2delayDiv", synced (2, dadsr) },
    { "env2attackDiv", synced (2, adsr) },
    { "env2holdDiv", synced (2, ahdsr) },
    { "env2decayDiv", synced (2, adsr) },
    { "env2releaseDiv", synced (2, adsr) },
    { "env2offDiv", synced (2, trapezoid) },
    { "env2level", env (2, adsr) },
    { "env2loop", env (2, trapezoid) },
    { "env2trigger", looping (2) },
};

const std::vector<Row> envelope3Rows {
    { "env3mode", env (3, adsr) },
    { "env3delay", env (3, dadsr) },
    { "env3attack", env (3, adsr) },
    { "env3hold", env (3, ahdsr) },
    { "env3decay", env (3, adsr) },
    { "env3sustain", env (3, adsr) },
    { "env3release", env (3, adsr) },
    { "env3off", looping (3) },
    { "env3curve", env (3, adsr) },
    { "env3attackCurve", env (3, adsr) + with ({ { "env3attack", 0.1f } }) },
    { "env3sync", env (3, adsr) },
    { "env3delayDiv", synced (3, dadsr) },
    { "env3attackDiv", synced (3, adsr) },
    { "env3holdDiv", synced (3, ahdsr) },
    { "env3decayDiv", synced (3, adsr) },
    { "env3releaseDiv", synced (3, adsr) },
    { "env3offDiv", synced (3, trapezoid) },
    { "env3level", env (3, adsr) },
    { "env3loop", env (3, trapezoid) },
    { "env3trigger", looping (3) },
};

const std::vector<Row> envelope4Rows {
    { "env4mode", env (4, adsr) },
    { "env4delay", env (4, dadsr) },
    { "env4attack", env (4, adsr) },
    { "env4hold", env (4, ahdsr) },
    { "env4decay", env (4, adsr) },
    { "env4sustain", env (4, adsr) },
    { "env4release", env (4, adsr) },
    { "env4off", looping (4) },
    { "env4curve", env (4, adsr) },
    { "env4attackCurve", env (4, adsr) + with ({ { "env4attack", 0.1f } }) },
    { "env4sync", env (4, adsr) },
    { "env4delayDiv", synced (4, dadsr) },
    { "env4attackDiv", synced (4, adsr) },
    { "env4holdDiv", synced (4, ahdsr) },
    { "env4decayDiv", synced (4, adsr) },
    { "env4releaseDiv", synced (4, adsr) },
    { "env4offDiv", synced (4, trapezoid) },
    { "env4level", env (4, adsr) },
    { "env4loop", env (4, trapezoid) },
    { "env4trigger", looping (4) },
};

// The morph row pins the key source to pan with a fourth field set, which the other pinned calls
// leave out.
const std::vector<Row> controlRows {
    { "fol1bus", follower (1) },
    { "fol1channels", follower (1) },
    { "fol1filter", follower (1) },
    { "fol1freq", follower (1) + with ({ { "fol1filter", 1.0f } }) },
    { "fol1gain", follower (1) },
    { "fol1attack", follower (1) },
    { "fol1release", follower (1) },
    { "fol2bus", follower (2) },
    { "fol2channels", follower (2) },
    { "fol2filter", follower (2) },
    { "fol2freq", follower (2) + with ({ { "fol2filter", 1.0f } }) },
    { "fol2gain", follower (2) },
    { "fol2attack", follower (2) },
    { "fol2release", follower (2) },
    { "fol3bus", follower (3) },
    { "fol3channels", follower (3) },
    { "fol3filter", follower (3) },
    { "fol3freq", follower (3) + with ({ { "fol3filter", 1.0f } }) },
    { "fol3gain", follower (3) },
    { "fol3attack", follower (3) },
    { "fol3release", follower (3) },
    { "extBus", external },
    { "extChannels", external },
    { "extGain", external },
    { "joyX", panBy ("joyx") },
    { "joyY", panBy ("joyy") },
    { "macro1", panBy ("macro1") },
    { "macro2", panBy ("macro2") },
    { "macro3", panBy ("macro3") },
    { "macro4", panBy ("macro4") },
    { "morph", pinned ({ { "key", "pan", 1.0f, true } }) },
};

const std::vector<Row> tremoloRows {
    { "htOn", {} },
    { "htMode", harmonicTremolo },
    { "htRate", harmonicTremolo },
    { "htSync", harmonicTremolo + with ({ { "htRate", 1.0f } }) },
    { "htDivision", harmonicTremolo + with ({ { "htSync", 1.0f } }) },
    { "htDepth", harmonicTremolo },
    { "htSplit", crossover },
    { "htKeyTrack", crossover },
    { "htHarmonic", crossover + with ({ { "htKeyTrack", 1.0f } }) },
    { "htStereo", crossover },   // the Odd / Even split is mono by design
    { "trOn", {} },
    { "trRate", tremolo + with ({ { "trSync", 0.0f } }) },
    { "trSync", tremolo },
    { "trDivision", tremolo },
    { "trShape", tremolo },
    { "trAttack", tremolo },
    { "trHold", tremolo },
    { "trDecay", tremolo },
    { "trRest", tremolo },
    { "trStep1", steps },
    { "trStep2", steps },
    { "trStep3", steps },
    { "trStep4", steps },
    { "trStep5", steps },
    { "trStep6", steps },
    { "trStep7", steps },
    { "trStep8", steps },
    { "trStep9", steps },
    { "trStep10", steps },
    { "trStep11", steps },
    { "trStep12", steps },
    { "trStep13", steps },
    { "trStep14", steps },
    { "trStep15", steps },
    { "trStep16", steps },
    { "trDepth", tremolo },
    { "trSmooth", steps },
    { "trStereo", tremolo },
};

const std::vector<Row> chorusAndFlangerRows {
    { "chOn", {} },
    { "chVoices", chorus },
    { "chMode", chorus },
    { "chCents", chorus },
    { "chHz", chorus + with ({ { "chMode", 1.0f } }) },
    { "chDivision", chorus + with ({ { "chMode", 2.0f } }) },
    { "chSpread", chorus },
    { "chMix", chorus },
    { "flOn", {} },
    { "flMode", flanger + with ({ { "live", 0.0f } }) },   // through-zero needs the look-ahead
    { "flRate", flanger },
    { "flSync", flanger + with ({ { "flRate", 5.0f } }) },
    { "flDivision", flanger + with ({ { "flSync", 1.0f } }) },
    { "flDepth", flanger },
    { "flFeedback", flanger },
    { "flKeyTrack", flanger },
    { "flMix", flanger },
};

const std::vector<Row> timeEffectRows {
    { "dlOn", {} },
    { "dlSync", delay + with ({ { "dlTimeL", 60.0f }, { "dlTimeR", 90.0f } }) },
    { "dlDivL", delay },
    { "dlDivR", delay },
    { "dlTimeL", freeDelay },
    { "dlTimeR", freeDelay },
    { "dlFeedback", freeDelay },
    { "dlTransform", freeDelay },
    { "dlPitch", freeDelay + with ({ { "dlTransform", 1.0f } }) },
    { "dlShift", freeDelay + with ({ { "dlTransform", 2.0f } }) },
    { "dlTilt", freeDelay + with ({ { "dlTransform", 4.0f } }) },
    { "dlPrism", freeDelay },
    { "dlFreeze", freeDelay },
    { "dlMix", freeDelay },
    { "rvOn", {} },
    { "rvSize", reverb },
    { "rvPredelay", reverb },
    { "rvDecayLow", reverb },
    { "rvDecayMid", reverb },
    { "rvDecayHigh", reverb },
    { "rvDiffusion", reverb },
    { "rvBloom", reverb },
    { "rvTune", reverb },
    { "rvShimmer", reverb },
    { "rvShimmerPitch", reverb + with ({ { "rvShimmer", 1.0f } }) },
    { "rvFreeze", reverb },
    { "rvMix", reverb },
};

// Controls no patch can make heard. (None today; a control that only the
// panel reads belongs here, with its reason.)
const std::vector<Quiet> quietRows {};

// One test instance per section: name becomes the test's name, and rows is the list that instance
// sweeps.
struct Section
{
    const char* name;
    const std::vector<Row>* rows;
};

const Section sections[] {
    { "Oscillator1", &oscillator1Rows },
    { "Oscillator2", &oscillator2Rows },
    { "Oscillator3AndNoise", &oscillator3AndNoiseRows },
    { "FiltersAndOutput", &filterAndOutputRows },
    { "Voice", &voiceRows },
    { "Envelope1", &envelope1Rows },
    { "Envelope2", &envelope2Rows },
    { "Envelope3", &envelope3Rows },
    { "Envelope4", &envelope4Rows },
    { "FollowersAndControls", &controlRows },
    { "Tremolos", &tremoloRows },
    { "ChorusAndFlanger", &chorusAndFlangerRows },
    { "DelayAndReverb", &timeEffectRows },
};

//==============================================================================
// The values a row plays its control at: both ends of a range, both states of
// a switch, each option of a small choice and both ends of a larger one.
std::vector<float> sweepOf (const juce::RangedAudioParameter& parameter)
{
    // A switch, such as dlOn, plays off and then on.
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return { 0.0f, 1.0f };
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        const int count = choice->choices.size();
        // Values are option indices: a choice of 12 plays only 0 and 11, while a choice of 5 plays
        // 0 to 4.
        if (count > smallChoice)
            return { 0.0f, static_cast<float> (count - 1) };
        std::vector<float> options;
        for (int k = 0; k < count; ++k)
            options.push_back (static_cast<float> (k));
        return options;
    }
    // Other parameters play the start and end of their range in plain units, not 0 to 1.
    const auto& range = parameter.getNormalisableRange();
    return { range.start, range.end };
}

// The layout's parameters by identifier.
const std::map<juce::String, const juce::RangedAudioParameter*>& layoutParameters()
{
    // Built on the first call from the shared player's processor and reused afterwards; parameters
    // that are not ranged are left out.
    static const auto byId = []
    {
        std::map<juce::String, const juce::RangedAudioParameter*> map;
        for (auto* p : player().processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                map[ranged->getParameterID()] = ranged;
        return map;
    }();
    return byId;
}

// Plays a control at each value of its sweep; returns the renders.
std::vector<juce::AudioBuffer<float>> sweep (const char* id, const Patch& patch, const std::vector<float>& values)
{
    std::vector<juce::AudioBuffer<float>> renders;
    // One render per value, in sweep order, so renders[a] belongs to values[a].
    for (float v : values)
        renders.push_back (play (patch, id, v));
    return renders;
}

// googletest prints a test parameter through PrintTo, found by argument lookup; this shows the
// section's name instead of its bytes.
void PrintTo (const Section& section, std::ostream* os)
{
    *os << section.name;
}

class EveryKnob : public ::testing::TestWithParam<Section>
{
};

// For each row: find the parameter, sweep it over its values on the row's patch, then require
// every pair of renders to differ audibly and at least one render of each pair to carry sound.
TEST_P (EveryKnob, MovesTheSound)
{
    for (const auto& row : *GetParam().rows)
    {
        const auto found = layoutParameters().find (row.id);
        // ASSERT ends the section at a missing id, since found->second would otherwise be read
        // from end().
        ASSERT_NE (found, layoutParameters().end()) << row.id;
        const auto values = sweepOf (*found->second);
        const auto renders = sweep (row.id, row.patch, values);

        // Either end may be silent (a level at its floor), not both.
        for (std::size_t a = 0; a < values.size(); ++a)
            for (std::size_t b = a + 1; b < values.size(); ++b)
            {
                // Every pair of sweep values is compared, so a choice of 6 gives 15 pairs and a
                // range gives one pair.
                EXPECT_GT (std::max (levelDb (renders[a]), levelDb (renders[b])), silentDb)
                    << row.id << " plays nothing at " << values[a] << " nor at " << values[b];
                const double d = differenceDb (renders[a], renders[b]);
                // EXPECT rather than ASSERT, so one pair that sounds alike still lets the other
                // pairs and rows report.
                EXPECT_GE (d, audibleDb) << row.id << " at " << values[a] << " and at " << values[b]
                                         << " sound alike: the difference is " << d << " dB";
            }
    }
}

// The lambda names each instance after its section, so those names must stay letters, digits and
// underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P (Sections, EveryKnob, ::testing::ValuesIn (sections),
                          [] (const auto& info) { return std::string (info.param.name); });

// The measure means something only if a patch plays the same every time,
// and the same on the shared player after a busy patch as on a fresh one.
TEST (EveryKnobTable, APatchPlaysAlikeEveryTime)
{
    // busy stacks many sections at once, so state left in the shared player by any of them would
    // show in the next render.
    const Patch busy = member + noise + bothFilters + follower (1) + effect ("chOn") + effect ("dlOn") + effect ("rvOn")
                       + with ({ { "charDrift", 1.0f }, { "unison", 2.0f }, { "voiceMode", 2.0f }, { "joyX", 0.5f } });
    const Patch plain = lowFilter + effect ("dlOn");

    Player fresh;
    // The reference render comes from a fresh Player that never played busy.
    const auto first = fresh.play (plain);
    play (busy);
    // The expected difference is -INFINITY, the value for renders with no difference at all: the
    // plain patch on the shared player after busy must equal the fresh render.
    EXPECT_EQ (differenceDb (first, play (plain)), -INFINITY);
    // Two plays of busy must also match, so nothing in it may vary from one render to the next.
    EXPECT_EQ (differenceDb (play (busy), play (busy)), -INFINITY);
}

// The table covers exactly the layout's 270 parameters, once each. A control
// listed as quiet gives its reason and really changes nothing in its patch;
// once it does, it belongs among the rows above.
TEST (EveryKnobTable, CoversTheLayoutOnce)
{
    for (const auto& row : quietRows)
    {
        EXPECT_TRUE (juce::String (row.reason).isNotEmpty()) << row.id;
        const auto found = layoutParameters().find (row.id);
        // An unknown id is not checked here; the coverage loops below report it as not in the
        // layout.
        if (found == layoutParameters().end())
            continue;   // reported below
        const auto values = sweepOf (*found->second);
        const auto renders = sweep (row.id, row.patch, values);
        // Every other sweep value is compared with the first and must stay under audibleDb.
        for (std::size_t a = 1; a < values.size(); ++a)
            EXPECT_LT (differenceDb (renders[0], renders[a]), audibleDb) << row.id << " now changes the sound";
    }

    // A multiset, so an id listed twice, in two sections or as both a row and a quiet control, is
    // counted twice.
    std::multiset<juce::String> listed;
    for (const auto& section : sections)
        for (const auto& row : *section.rows)
            listed.insert (row.id);
    for (const auto& row : quietRows)
        listed.insert (row.id);

    std::set<juce::String> layout;
    for (const auto& [id, parameter] : layoutParameters())
        layout.insert (id);

    // Both counts must change together when a parameter is added to or taken from the layout.
    EXPECT_EQ (layout.size(), 270u);
    EXPECT_EQ (listed.size(), 270u);
    // With equal sizes, these three loops name the duplicate, the missing row or the stray id that
    // a size check alone would hide.
    for (const auto& id : listed)
        EXPECT_EQ (listed.count (id), 1u) << id << " is listed twice";
    for (const auto& id : layout)
        EXPECT_EQ (listed.count (id), 1u) << id << " has no row";
    for (const auto& id : listed)
        EXPECT_EQ (layout.count (id), 1u) << id << " is not in the layout";
}

}
