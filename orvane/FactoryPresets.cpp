/*
 * Holds the instrument's factory presets as a table of rows (name, category, parameter values,
 * pins with one depth, pins with separate A and B depths) and turns that table into a preset list.
 * rows() builds the table once; build() walks it in order, feeding each row into a fresh
 * brim::presets::Builder: values first, then single-depth pins, then A/B pins. factoryPresets()
 * runs build() once and keeps the result, so a preset's factory index is its row's position in the
 * table.
 */
#include "orvane/FactoryPresets.h"

#include "brim/presets/Builder.h"

namespace orvane
{
namespace
{
// A plain value in the parameter's own units: option index for choices, 1 or
// 0 for switches. A decimal written here is the float nearest to it.
struct Value
{
    // A parameter id in the camelCase the parameters use, such as "osc1position" or "f1cutoff".
    // This is not always the spelling a pin uses for the same target: pins write "osc1pos".
    const char* id;
    // Whole numbers such as { "f1cutoff", 4200 } are int literals, which braces accept here
    // because each one converts to float exactly, so none of them is a narrowing conversion.
    float value;
};

// The same depth in pin sets A and B.
struct Pin
{
    // A matrix source id. The table uses "env2", "macro1", "wheel", "vel", "at", "key", "joyx",
    // "joyy" and "fol1", plus the oscillator sources "osc2" and "osc3" that makeMatrixLayout
    // declares as "osc" + n.
    const char* src;
    // A lower-case matrix destination id. Oscillator ids follow matrixDestinations: "osc1pos" is
    // "osc" + 1 + the row key "pos", and "era" and "pitch" are its whole-voice entries. Ids such
    // as "f1cutoff" or "pan" are not among those and belong to the rest of the layout.
    const char* dst;
    // Depths are signed. "Digital Piano" starts osc1position at 0.8 and pins env2 to osc1pos at
    // -0.7, and "Comb Noise Pad" pins env2 to f1res at -0.1.
    float depth;
};

// Different depths in pin sets A and B, which the morph crossfades.
struct PinAB
{
    const char* src;
    const char* dst;
    // The depth in pin set A. A 0 here, as in { "key", "osc1era", 0, 0.6f } of "Vector Drift",
    // gives this route no depth in set A and 0.6 in set B.
    float depthA;
    // The depth in pin set B. For example, "Morph Through Time" runs env2 to f1cutoff at 0.1 in A
    // and 0.5 in B.
    float depthB;
};

// One preset as data. build() applies values, then pins, then pinsAB, each in the order written.
// Empty lists apply nothing, so the "Init" row yields only the Builder's starting state, named
// "Init" with category "init".
struct Row
{
    // Handed to the Builder's constructor as it stands.
    const char* name;
    // A lower-case group; the table uses init, pads, leads, keys, basses, rhythmic, organs and
    // textures.
    const char* category;
    // The only parameters this row sets.
    std::vector<Value> values;
    std::vector<Pin> pins;
    // Only "Vector Drift" and "Morph Through Time" have any entries here; every other row leaves
    // this list empty.
    std::vector<PinAB> pinsAB;
};

// One row per preset, in factory order. No preset sets an effects order or
// selects a user table (index 32): loading one puts the order back to its
// default and leaves the user tables where they are.
const std::vector<Row>& rows()
{
    // Twenty-seven rows, with "Init" at index 0 and "Follower Waves" at 26; inserting, removing or
    // reordering a row shifts every later factory index. "Combo Organ" and "Harmonic Pulse" set no
    // pins, and "Init" sets nothing at all. "Lo Range Motion" is the one row that takes
    // oscillators as sources: it sets osc2lo and osc3lo to 1, then pins osc3 to osc1pos and
    // f1cutoff, and osc2 to pan.
    static const std::vector<Row> table {
        { "Init", "init",
          {},
          {},
          {} },
        { "Glass Horizon", "pads",
          {
            { "osc1table", 30 }, { "osc1unison", 3 }, { "osc1detune", 14 }, { "osc2table", 10 },
            { "osc2level", -10 }, { "osc2coarse", 12 }, { "env1attack", 1.2f }, { "env1decay", 2 },
            { "env1sustain", 0.8f }, { "env1release", 2.5f }, { "env2attack", 3 }, { "env2hold", 0.5f },
            { "env2decay", 3 }, { "env2off", 0.5f }, { "f1cutoff", 4200 }, { "f1res", 0.2f }, { "chOn", 1 },
            { "chMix", 0.35f }, { "rvOn", 1 }, { "rvMix", 0.4f }, { "rvSize", 0.8f }, { "rvDecayMid", 5 },
            { "level", -15.6f }
          },
          {
            { "env2", "osc1pos", 0.9f }, { "macro1", "f1cutoff", 0.5f }
          },
          {} },
        { "Slow Scan Choir", "pads",
          {
            { "osc1table", 27 }, { "osc1unison", 2 }, { "osc1detune", 10 }, { "osc2table", 28 },
            { "osc2level", -8 }, { "osc2fine", 8 }, { "env1attack", 0.9f }, { "env1sustain", 0.9f },
            { "env1release", 2 }, { "env2attack", 4 }, { "env2hold", 1 }, { "env2decay", 4 }, { "env2off", 0 },
            { "f1type", 2 }, { "f1cutoff", 2500 }, { "f1morph", 0.15f }, { "f1res", 0.25f }, { "rvOn", 1 },
            { "rvMix", 0.45f }, { "rvSize", 0.9f }, { "rvDecayMid", 6 }, { "rvBloom", 0.5f }, { "level", -11.2f }
          },
          {
            { "env2", "osc1pos", 1 }, { "env2", "osc2pos", -0.6f }, { "wheel", "osc1era", 0.6f }
          },
          {} },
        { "Vector Drift", "pads",
          {
            { "osc1table", 9 }, { "osc2table", 13 }, { "osc2level", -3 }, { "osc2fine", -7 },
            { "osc1position", 0.5f }, { "osc2position", 0.5f }, { "env1attack", 0.4f }, { "env1sustain", 0.85f },
            { "env1release", 1.5f }, { "f1cutoff", 3000 }, { "f1res", 0.3f }, { "unison", 1 },
            { "unisonWidth", 1 }, { "chOn", 1 }, { "chMix", 0.3f }, { "rvOn", 1 }, { "rvMix", 0.3f },
            { "level", -15.3f }, { "osc2warp", 2 }
          },
          {
            { "joyx", "osc1pos", 0.5f }, { "joyy", "osc2pos", 0.5f }, { "joyy", "f1cutoff", 0.3f }
          },
          {
            { "key", "osc1era", 0, 0.6f }, { "env2", "osc2warp", 0, 0.5f }
          } },
        { "Frozen Lake", "pads",
          {
            { "osc1table", 14 }, { "osc2table", 16 }, { "osc2level", -6 }, { "osc2coarse", 7 },
            { "env1attack", 2 }, { "env1sustain", 1 }, { "env1release", 4 }, { "f1cutoff", 6000 }, { "dlOn", 1 },
            { "dlMix", 0.25f }, { "dlFeedback", 0.5f }, { "rvOn", 1 }, { "rvMix", 0.5f }, { "rvSize", 1 },
            { "rvDecayMid", 10 }, { "rvShimmer", 0.35f }, { "level", -20.4f }
          },
          {
            { "env2", "osc2pos", 0.7f }
          },
          {} },
        { "Mirror Strings", "pads",
          {
            { "osc1table", 12 }, { "osc1warp", 3 }, { "osc1warpAmt", 0.5f }, { "osc1unison", 5 },
            { "osc1detune", 22 }, { "env1attack", 0.6f }, { "env1sustain", 0.85f }, { "env1release", 1.2f },
            { "f1cutoff", 3500 }, { "f1res", 0.1f }, { "unison", 1 }, { "unisonWidth", 0.9f }, { "chOn", 1 },
            { "chMix", 0.4f }, { "rvOn", 1 }, { "rvMix", 0.3f }, { "level", -15.6f }
          },
          {
            { "env2", "osc1warp", 0.3f }, { "vel", "f1cutoff", 0.25f }
          },
          {} },
        { "Sync Sweep Lead", "leads",
          {
            { "osc1table", 9 }, { "osc1warp", 1 }, { "osc1warpAmt", 0.1f }, { "voiceMode", 1 }, { "glide", 0.06f },
            { "env2mode", 0 }, { "env2attack", 0.005f }, { "env2decay", 0.7f }, { "env2loop", 0 },
            { "f1cutoff", 7000 }, { "f1res", 0.2f }, { "dlOn", 1 }, { "dlMix", 0.2f }, { "dlDivL", 6 },
            { "dlDivR", 8 }, { "level", -13.2f }
          },
          {
            { "env2", "osc1warp", 0.6f }, { "wheel", "osc1warp", 0.5f }, { "at", "f1cutoff", 0.3f }
          },
          {} },
        { "Bell Keys FM", "keys",
          {
            { "osc1table", 0 }, { "osc1warp", 4 }, { "osc1warpAmt", 0.05f }, { "osc1fmFrom", 1 },
            { "osc2table", 0 }, { "osc2coarse", 19 }, { "env1attack", 0.002f }, { "env1decay", 2.5f },
            { "env1sustain", 0 }, { "env1release", 2 }, { "env1curve", 0.7f }, { "env2mode", 0 },
            { "env2attack", 0.001f }, { "env2decay", 1.2f }, { "env2loop", 0 }, { "env2curve", 0.6f },
            { "rvOn", 1 }, { "rvMix", 0.3f }, { "level", -17.3f }
          },
          {
            { "env2", "osc1warp", 0.35f }, { "vel", "osc1warp", 0.15f }
          },
          {} },
        { "Bent Reed", "leads",
          {
            { "osc1table", 1 }, { "osc1position", 0.3f }, { "osc1warp", 2 }, { "osc1warpAmt", 0.35f },
            { "voiceMode", 2 }, { "glide", 0.12f }, { "f1type", 4 }, { "f1cutoff", 1000 }, { "f1morph", 0.3f },
            { "f1res", 0.5f }, { "env1attack", 0.03f }, { "env1sustain", 0.9f }, { "rvOn", 1 }, { "rvMix", 0.2f },
            { "level", -4.9f }
          },
          {
            { "wheel", "f1morph", 0.7f }, { "at", "osc1warp", 0.4f }, { "env2", "pitch", 0.004f }
          },
          {} },
        { "Eighties Glass", "keys",
          {
            { "osc1table", 30 }, { "osc1era", 0.55f }, { "osc2table", 23 }, { "osc2era", 0.55f },
            { "osc2level", -6 }, { "osc2coarse", 12 }, { "env1attack", 0.002f }, { "env1decay", 1.4f },
            { "env1sustain", 0.3f }, { "env1release", 0.8f }, { "env2mode", 0 }, { "env2attack", 0.001f },
            { "env2decay", 1 }, { "env2loop", 0 }, { "filterEra", 0.4f }, { "f1cutoff", 6000 }, { "chOn", 1 },
            { "chMix", 0.4f }, { "dlOn", 1 }, { "dlMix", 0.25f }, { "level", -18.7f }
          },
          {
            { "env2", "osc1pos", 0.8f }, { "env2", "osc2pos", -0.5f }
          },
          {} },
        { "Wavescan Bass", "basses",
          {
            { "osc1table", 24 }, { "osc2table", 0 }, { "osc2level", -4 }, { "osc2coarse", -12 },
            { "voiceMode", 1 }, { "glide", 0.03f }, { "env1attack", 0.002f }, { "env1decay", 0.5f },
            { "env1sustain", 0.6f }, { "env1release", 0.12f }, { "env2mode", 0 }, { "env2attack", 0.001f },
            { "env2decay", 0.35f }, { "env2loop", 0 }, { "f1cutoff", 350 }, { "f1res", 0.45f }, { "level", -5.8f }
          },
          {
            { "env2", "f1cutoff", 0.6f }, { "env2", "osc1pos", 0.6f }, { "vel", "f1cutoff", 0.2f }
          },
          {} },
        { "Sub FM Bass", "basses",
          {
            { "osc1table", 0 }, { "osc1warp", 4 }, { "osc1warpAmt", 0 }, { "osc1fmFrom", 1 }, { "osc2table", 0 },
            { "osc2coarse", 12 }, { "voiceMode", 2 }, { "glide", 0.05f }, { "env1attack", 0.003f },
            { "env1decay", 0.8f }, { "env1sustain", 0.8f }, { "env1release", 0.1f }, { "env2mode", 0 },
            { "env2attack", 0.001f }, { "env2decay", 0.25f }, { "env2loop", 0 }, { "f1cutoff", 2500 },
            { "level", -10.8f }
          },
          {
            { "env2", "osc1warp", 0.35f }, { "wheel", "osc1warp", 0.3f }
          },
          {} },
        { "Crushed Bass", "basses",
          {
            { "osc1table", 26 }, { "osc1era", 0.8f }, { "osc2table", 0 }, { "osc2level", -6 },
            { "osc2coarse", -12 }, { "voiceMode", 1 }, { "env1attack", 0.002f }, { "env1decay", 0.4f },
            { "env1sustain", 0.7f }, { "env1release", 0.1f }, { "f1cutoff", 900 }, { "f1res", 0.3f },
            { "f1drive", 0.5f }, { "charDrive", 0.3f }, { "charAge", 0.4f }, { "level", 3.3f }
          },
          {
            { "env2", "osc1pos", 0.5f }
          },
          {} },
        { "Digital Piano", "keys",
          {
            { "osc1table", 23 }, { "osc1era", 0.25f }, { "osc2table", 16 }, { "osc2level", -8 },
            { "osc2coarse", 12 }, { "env1attack", 0.002f }, { "env1decay", 3 }, { "env1sustain", 0 },
            { "env1release", 0.6f }, { "env1curve", 0.8f }, { "env2mode", 0 }, { "env2attack", 0.001f },
            { "env2decay", 1.5f }, { "env2loop", 0 }, { "env2curve", 0.6f }, { "f1cutoff", 5000 }, { "chOn", 1 },
            { "chMix", 0.2f }, { "rvOn", 1 }, { "rvMix", 0.2f }, { "rvSize", 0.4f }, { "level", -18.7f },
            { "osc1position", 0.8f }
          },
          {
            { "env2", "osc1pos", -0.7f }, { "vel", "f1cutoff", 0.3f }
          },
          {} },
        { "Mallet Scan", "keys",
          {
            { "osc1table", 20 }, { "osc2table", 14 }, { "osc2level", -6 }, { "osc2coarse", 24 },
            { "env1attack", 0.001f }, { "env1decay", 0.9f }, { "env1sustain", 0 }, { "env1release", 0.5f },
            { "env1curve", 0.7f }, { "env2mode", 0 }, { "env2attack", 0.001f }, { "env2decay", 0.4f },
            { "env2loop", 0 }, { "dlOn", 1 }, { "dlMix", 0.25f }, { "dlDivL", 5 }, { "dlDivR", 6 },
            { "dlFeedback", 0.45f }, { "rvOn", 1 }, { "rvMix", 0.25f }, { "level", -15.1f }
          },
          {
            { "env2", "osc1pos", 1 }, { "env2", "osc2level", 1 }
          },
          {} },
        { "Eight-Bit Keys", "keys",
          {
            { "osc1table", 28 }, { "osc1era", 0.85f }, { "osc2table", 18 }, { "osc2era", 0.9f },
            { "osc2level", -9 }, { "osc2coarse", 7 }, { "env1attack", 0.001f }, { "env1decay", 0.8f },
            { "env1sustain", 0.4f }, { "env1release", 0.3f }, { "filterEra", 0.7f }, { "f1cutoff", 8000 },
            { "dlOn", 1 }, { "dlMix", 0.2f }, { "level", -15.8f }
          },
          {
            { "env2", "osc1pos", 0.5f }
          },
          {} },
        { "Sync Pluck Echoes", "rhythmic",
          {
            { "osc1table", 2 }, { "osc1position", 0.7f }, { "osc1warp", 1 }, { "osc1warpAmt", 0 },
            { "env1attack", 0.001f }, { "env1decay", 0.5f }, { "env1sustain", 0 }, { "env1release", 0.3f },
            { "env1curve", 0.6f }, { "env2mode", 0 }, { "env2attack", 0.001f }, { "env2decay", 0.3f },
            { "env2loop", 0 }, { "f1cutoff", 6000 }, { "dlOn", 1 }, { "dlMix", 0.35f }, { "dlFeedback", 0.5f },
            { "dlTransform", 1 }, { "dlPitch", 12 }, { "rvOn", 1 }, { "rvMix", 0.2f }, { "level", -10.3f }
          },
          {
            { "env2", "osc1warp", 0.7f }
          },
          {} },
        { "Drawbar Organ", "organs",
          {
            { "osc1table", 33 }, { "env1attack", 0.005f }, { "env1sustain", 1 }, { "env1release", 0.05f },
            { "f1type", 0 }, { "chOn", 1 }, { "chMix", 0.35f }, { "chMode", 1 }, { "chHz", 6 }, { "trOn", 1 },
            { "trDepth", 0.2f }, { "trSync", 0 }, { "trRate", 6.5f }, { "rvOn", 1 }, { "rvMix", 0.18f },
            { "level", -19.6f }
          },
          {
            { "wheel", "trdepth", 0.6f }
          },
          {} },
        { "Combo Organ", "organs",
          {
            { "osc1table", 37 }, { "osc2table", 34 }, { "osc2level", -8 }, { "osc2position", 0.4f },
            { "env1attack", 0.003f }, { "env1sustain", 1 }, { "env1release", 0.06f }, { "f1cutoff", 7000 },
            { "htOn", 1 }, { "htMode", 0 }, { "htDepth", 0.5f }, { "htRate", 5.5f }, { "rvOn", 1 },
            { "rvMix", 0.2f }, { "level", -18.8f }
          },
          {},
          {} },
        { "Lo Range Motion", "textures",
          {
            { "osc1table", 31 }, { "osc2lo", 1 }, { "osc2loRate", 3.3f }, { "osc2table", 0 }, { "osc3lo", 1 },
            { "osc3loRate", 0.13f }, { "osc3table", 10 }, { "noiseLevel", -24 }, { "noiseColour", -0.5f },
            { "env1attack", 0.8f }, { "env1sustain", 1 }, { "env1release", 2 }, { "f1cutoff", 3000 },
            { "f1res", 0.35f }, { "rvOn", 1 }, { "rvMix", 0.35f }, { "level", -14.7f }, { "osc1position", 0.5f }
          },
          {
            { "osc3", "osc1pos", 0.5f }, { "osc2", "pan", 0.4f }, { "osc3", "f1cutoff", 0.25f }
          },
          {} },
        { "Barberpole Choir", "pads",
          {
            { "osc1table", 4 }, { "osc1unison", 3 }, { "osc1detune", 12 }, { "env1attack", 0.6f },
            { "env1sustain", 0.9f }, { "env1release", 1.5f }, { "env2attack", 2.5f }, { "env2hold", 0.3f },
            { "env2decay", 2.5f }, { "env2off", 0.3f }, { "flOn", 1 }, { "flMode", 2 }, { "flRate", 0.15f },
            { "flMix", 0.7f }, { "rvOn", 1 }, { "rvMix", 0.35f }, { "level", -14.6f }
          },
          {
            { "env2", "osc1pos", 0.8f }
          },
          {} },
        { "Harmonic Pulse", "rhythmic",
          {
            { "osc1table", 3 }, { "osc1position", 0.8f }, { "env1attack", 0.2f }, { "env1sustain", 1 },
            { "env1release", 0.8f }, { "htOn", 1 }, { "htMode", 0 }, { "htDepth", 0.9f }, { "htSync", 1 },
            { "htDivision", 5 }, { "rvOn", 1 }, { "rvMix", 0.25f }, { "level", -17.9f }
          },
          {},
          {} },
        { "Comb Noise Pad", "pads",
          {
            { "osc1level", -18 }, { "osc1table", 8 }, { "noiseLevel", 0 }, { "noiseColour", -0.2f },
            { "f1type", 3 }, { "f1cutoff", 440 }, { "f1res", 0.93f }, { "env1attack", 0.5f },
            { "env1sustain", 0.9f }, { "env1release", 2 }, { "rvOn", 1 }, { "rvMix", 0.4f }, { "rvTune", 1 },
            { "level", -9.3f }
          },
          {
            { "key", "f1cutoff", 0.2f }, { "env2", "f1res", -0.1f }
          },
          {} },
        { "Morph Through Time", "pads",
          {
            { "osc1table", 13 }, { "osc2table", 11 }, { "osc2level", -6 }, { "osc2fine", 9 },
            { "env1attack", 0.3f }, { "env1sustain", 0.9f }, { "env1release", 1.2f }, { "f1cutoff", 2400 },
            { "f1res", 0.35f }, { "chOn", 1 }, { "chMix", 0.3f }, { "rvOn", 1 }, { "rvMix", 0.3f },
            { "level", -15.4f }, { "osc2warp", 3 }
          },
          {
            { "macro1", "morph", 1 }
          },
          {
            { "env2", "osc1pos", 0.4f, 0.9f }, { "env2", "f1cutoff", 0.1f, 0.5f }, { "vel", "era", 0, 0.75f },
            { "joyx", "osc2warp", 0, 0.6f }
          } },
        { "Stepped Sequence", "rhythmic",
          {
            { "osc1table", 7 }, { "osc1era", 0.35f }, { "env2sync", 1 }, { "env2attackDiv", 3 },
            { "env2holdDiv", 3 }, { "env2decayDiv", 3 }, { "env2offDiv", 6 }, { "env1attack", 0.01f },
            { "env1sustain", 1 }, { "env1release", 0.4f }, { "f1cutoff", 1800 }, { "f1res", 0.55f }, { "dlOn", 1 },
            { "dlMix", 0.3f }, { "dlDivL", 5 }, { "dlDivR", 8 }, { "level", -15.6f }
          },
          {
            { "env2", "osc1pos", 0.9f }, { "env2", "f1cutoff", 0.4f }
          },
          {} },
        { "Chip Arp Lead", "leads",
          {
            { "osc1table", 18 }, { "osc1era", 0.9f }, { "voiceMode", 1 }, { "env1attack", 0.001f },
            { "env1decay", 0.3f }, { "env1sustain", 0.6f }, { "env1release", 0.05f }, { "env2sync", 1 },
            { "env2attackDiv", 1 }, { "env2holdDiv", 3 }, { "env2decayDiv", 1 }, { "env2offDiv", 3 },
            { "filterEra", 0.8f }, { "f1cutoff", 9000 }, { "level", -10.6f }
          },
          {
            { "env2", "osc1pitch", 0.5f }, { "env2", "osc1pos", 0.3f }
          },
          {} },
        { "Follower Waves", "textures",
          {
            { "osc1table", 27 }, { "osc2table", 11 }, { "osc2level", -8 }, { "env1attack", 0.2f },
            { "env1sustain", 1 }, { "env1release", 1 }, { "f1cutoff", 2000 }, { "f1res", 0.4f }, { "rvOn", 1 },
            { "rvMix", 0.3f }, { "level", -13.8f }
          },
          {
            { "fol1", "osc1pos", 0.8f }, { "fol1", "f1cutoff", 0.4f }, { "env2", "osc2pos", 0.5f }
          },
          {} },
    };
    // Returns the same object on every call. It is a function-local static, initialised once at
    // the first call with the thread-safe initialisation C++ gives such statics.
    return table;
}

// Called only from factoryPresets()'s static initialiser, so it runs once and produces the presets
// in row order.
std::vector<brim::presets::Preset> build()
{
    std::vector<brim::presets::Preset> presets;
    // rows() returns the one static table, so this size (27) is the final count, and the
    // push_backs below never reallocate.
    presets.reserve (rows().size());

    for (const auto& row : rows())
    {
        // A fresh builder for each row, so nothing one preset sets carries over to the next.
        brim::presets::Builder builder (row.name);
        // The category is written straight into the builder's preset member; unlike the other
        // fields, it goes through no Builder call.
        builder.preset.category = row.category;
        // Values go in before any pin, each in the order written.
        for (const auto& v : row.values)
            builder.set (v.id, v.value);
        // Single-depth pins: each passes one depth, which stands for both sets.
        for (const auto& p : row.pins)
            builder.pin (p.src, p.dst, p.depth);
        // A/B pins come last. In "Morph Through Time" these are four calls after its one plain
        // pin, macro1 to morph at depth 1.
        for (const auto& p : row.pinsAB)
            builder.pinAB (p.src, p.dst, p.depthA, p.depthB);
        // Pushed only after every call for the row, so the stored preset carries all of them, and
        // its index equals the row's index.
        presets.push_back (builder);
    }

    return presets;
}
}

// Returns a reference to a function-local static, which stays valid for the rest of the program;
// callers get const access only.
const std::vector<brim::presets::Preset>& factoryPresets()
{
    static const std::vector<brim::presets::Preset> presets = build();
    return presets;
}
}
