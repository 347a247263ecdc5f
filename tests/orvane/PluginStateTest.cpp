#include "orvane/PluginState.h"

#include "brim/presets/StateBlob.h"
#include "brim/presets/XmlAttributes.h"

#include "helpers/PresetRig.h"
#include "helpers/StandardError.h"
#include "helpers/ThreadClock.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

using brim::matrix::PinState;
using testing_helpers::PresetRig;
using testing_helpers::userFrames;

namespace
{
std::uint32_t bitsOf (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}

// The preset rig with what else the plug-in state holds: MIDI learn, the
// project seed with its counter and the voices' copy, and the view state.
struct StateRig : PresetRig
{
    brim::MidiLearn midiLearn { processor, "Orvane QN-5", tree };
    std::atomic<std::uint32_t> seed { 777 };
    std::atomic<std::uint32_t> seedGeneration { 1 };
    std::atomic<std::uint32_t> voiceSeed { 777 };
    std::atomic<float> uiScale { 1.0f };
    int matrixPage = 0;
    bool matrixEditB = false;
    int lowerTab = 1;
    int oscPage = 0;
    bool perform = false;

    orvane::StateTargets targets { tree, pins, recorder, chain, tables, midiLearn, manager,
                                   seed, seedGeneration, &voiceSeed,
                                   uiScale, matrixPage, matrixEditB, lowerTab, oscPage, perform };

    juce::MemoryBlock save()
    {
        juce::MemoryBlock blob;
        orvane::saveState (targets, blob);
        return blob;
    }

    // Restores and returns what was printed.
    juce::StringArray restore (const juce::MemoryBlock& blob)
    {
        return testing_helpers::stderrLinesOf ([&] { orvane::restoreState (targets, blob.getData(), static_cast<int> (blob.getSize())); });
    }
};

juce::String textOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, static_cast<int> (blob.getSize()) - 9);
}

juce::ValueTree treeOf (const juce::MemoryBlock& blob)
{
    const auto xml = brim::presets::readStateBlob (blob.getData(), static_cast<int> (blob.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

juce::MemoryBlock blobOf (const juce::ValueTree& state)
{
    juce::MemoryBlock blob;
    brim::presets::writeStateBlob (*state.createXml(), blob);
    return blob;
}

// Raw text in the state's framing, whatever it holds.
juce::MemoryBlock frame (const std::string& text, const char* magic = "VC2!")
{
    juce::MemoryBlock blob;
    blob.append (magic, 4);
    const auto n = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (text.size()));
    blob.append (&n, 4);
    blob.append (text.data(), text.size());
    blob.append ("", 1);
    return blob;
}

std::string nested (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

// Moves everything the state holds away from a fresh instance's.
void scramble (StateRig& rig, int seed)
{
    juce::Random random (seed);
    rig.manager.loadPreset (3);   // "Vector Drift": the state carries its name

    // Mappings learnt before a table is loaded sit ahead of the tables in
    // the state.
    rig.midiLearn.mappings[5 * 128 + 74] = "f1cutoff";
    rig.midiLearn.mappings[1] = "level";
    rig.midiLearn.mappingsChanged (false);

    for (auto* parameter : rig.processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    rig.setPlain ("osc1table", 32.0f);
    rig.setPlain ("osc3table", 32.0f);
    rig.tables.set (0, userFrames (256, 4, "Full"), true);
    rig.tables.set (2, userFrames (7, 9, "Short"), true);

    for (auto set : { PinState::Set::A, PinState::Set::B })
        for (int i = 0; i < 80; ++i)
            rig.pins.setCell (set, random.nextInt (rig.pins.sourceCount()), random.nextInt (rig.pins.destinationCount()),
                              random.nextFloat() * 2.0f - 1.0f);
    rig.record (300);
    EXPECT_TRUE (rig.chain.orderFromString ("ch,rv,ht,dl,tr,fl"));


    rig.uiScale = 1.25f;
    rig.matrixPage = 2;
    rig.matrixEditB = true;
    rig.lowerTab = 4;
    rig.oscPage = 3;
    rig.perform = true;
    rig.seed = 4000000000u;
}
}

// A fresh instance's state: the framing, the root's nine properties in
// order, one "PARAM" per parameter in the tree's order with its exact values,
// the mappings, and the pins last.
TEST (PluginState, FreshStateLayout)
{
    StateRig rig;
    const auto blob = rig.save();
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    const auto size = static_cast<int> (blob.getSize());

    ASSERT_GT (size, 9);
    EXPECT_EQ (std::vector<int> (bytes, bytes + 4), (std::vector<int> { 0x56, 0x43, 0x32, 0x21 }));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), static_cast<juce::uint32> (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);
    const auto text = textOf (blob);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OrvaneQN5 ")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.endsWith ("<MATRIX><A/><B/></MATRIX></OrvaneQN5>"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    juce::StringArray properties;
    for (const auto& attribute : brim::presets::attributesOf (*xml))
        properties.add (attribute.name + "=" + attribute.value);
    EXPECT_EQ (properties, juce::StringArray ({ "stateVersion=1", "uiScale=1.0", "uiMatrixPage=0", "uiMatrixEditB=0", "uiLowerTab=1",
                                                "uiOscPage=0", "uiPerform=0", "fxOrder=ht,tr,ch,fl,dl,rv", "projectSeed=777" }));

    std::vector<juce::String> tags, ids, treeIds;
    for (auto* child : xml->getChildIterator())
    {
        tags.push_back (child->getTagName());
        if (child->hasTagName ("PARAM"))
        {
            const auto id = child->getStringAttribute ("id");
            ids.push_back (id);
            EXPECT_EQ (bitsOf (static_cast<float> (child->getDoubleAttribute ("value"))), bitsOf (rig.raw (id))) << id;
            EXPECT_EQ (bitsOf (static_cast<float> (child->getDoubleAttribute ("host"))), bitsOf (rig.tree.getParameter (id)->getValue())) << id;
        }
    }
    for (const auto& child : rig.tree.state)
        if (child.hasType ("PARAM"))
            treeIds.push_back (child["id"].toString());

    EXPECT_EQ (ids.size(), 270u);
    EXPECT_EQ (ids, treeIds);
    ASSERT_EQ (tags.size(), 272u);
    EXPECT_EQ (tags[270], "MIDI_MAPPINGS");
    EXPECT_EQ (tags[271], "MATRIX");

    // Nothing changed in between: the same bytes again.
    EXPECT_EQ (rig.save(), blob);
}

// Everything a state holds, restored into a fresh instance, comes back bit
// for bit and saves to the very same bytes, again and again.
TEST (PluginState, RestoredStateSavesIdentically)
{
    StateRig original;
    scramble (original, 41);
    const auto blob = original.save();

    StateRig copy;
    const auto lines = copy.restore (blob);
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");

    const auto again = copy.save();
    EXPECT_EQ (again, blob) << textOf (again).substring (0, 300);
    EXPECT_TRUE (copy.restore (again).isEmpty());
    const auto third = copy.save();
    EXPECT_EQ (third, blob);

    const auto state = treeOf (third);
    int matrices = 0;
    for (const auto& child : state)
        matrices += child.hasType ("MATRIX") ? 1 : 0;
    EXPECT_EQ (matrices, 1);

    for (auto* parameter : original.processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        EXPECT_EQ (bitsOf (copy.raw (id)), bitsOf (original.raw (id))) << id;
        EXPECT_EQ (bitsOf (copy.tree.getParameter (id)->getValue()), bitsOf (parameter->getValue())) << id;
    }
    for (auto set : { PinState::Set::A, PinState::Set::B })
        for (int s = 0; s < original.pins.sourceCount(); ++s)
            for (int d = 0; d < original.pins.destinationCount(); ++d)
                ASSERT_EQ (copy.pins.cell (set, s, d), original.pins.cell (set, s, d));
    EXPECT_TRUE (copy.recorder.toValueTree().isEquivalentTo (original.recorder.toValueTree()));
    for (int slot : { 0, 2 })
    {
        EXPECT_EQ (copy.tables.framesOf (slot).samples, original.tables.framesOf (slot).samples);
        EXPECT_EQ (copy.tables.framesOf (slot).name, original.tables.framesOf (slot).name);
    }
    EXPECT_FALSE (copy.tables.hasUserTable (1));
    EXPECT_EQ (copy.chain.orderToString(), "ch,rv,ht,dl,tr,fl");
    EXPECT_EQ (copy.midiLearn.mappings, original.midiLearn.mappings);
    EXPECT_EQ (copy.midiLearn.lookup[5 * 128 + 74].load(), copy.tree.getParameter ("f1cutoff")->getParameterIndex());
    EXPECT_EQ (copy.seed.load(), 4000000000u);
    EXPECT_EQ (copy.voiceSeed.load(), 4000000000u);
    EXPECT_EQ (copy.seedGeneration.load(), 3u);   // one at construction, one per restore
    EXPECT_EQ (copy.uiScale.load(), 1.25f);
    EXPECT_EQ (copy.matrixPage, 2);
    EXPECT_TRUE (copy.matrixEditB);
    EXPECT_EQ (copy.lowerTab, 4);
    EXPECT_EQ (copy.oscPage, 3);
    EXPECT_TRUE (copy.perform);
    EXPECT_EQ (copy.manager.currentIndex, 3);
    EXPECT_EQ (copy.manager.currentName, "Vector Drift");
    EXPECT_EQ (copy.manager.currentCategory, "pads");
}

// A blob that is not this instrument's state changes nothing and prints
// nothing; the root's name may differ in case.
TEST (PluginState, UnusableBlobsAreSilentNoOps)
{
    StateRig rig;
    scramble (rig, 7);
    const auto before = rig.save();
    const auto good = textOf (before).toStdString();

    juce::MemoryBlock eight (before.getData(), 8);
    auto lengthZero = before;
    std::memset (static_cast<char*> (lengthZero.getData()) + 4, 0, 4);

    // A block in the form JUCE would never write, anywhere in the state: the
    // framework's tree conversion would reserve whatever its count claims.
    auto blockInAParameter = good;
    blockInAParameter.replace (blockInAParameter.find ("<PARAM "), 7, "<PARAM base64:v=\"2147483648.AAAA\" ");

    // An attribute named again and again, which XML forbids.
    const auto withAttributes = [&good] (const std::string& attributes)
    {
        auto text = good;
        text.replace (text.find ("<PARAM "), 7, "<PARAM" + attributes + " ");
        return text;
    };
    std::string oneNameOften;
    for (int i = 0; i < 100000; ++i)
        oneNameOften += " a=\"\"";

    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
        const char* why;   // as the state reader gives it, the beginning
    } cases[] = {
        { "eight bytes", eight, "it holds no XML" },
        { "nothing", juce::MemoryBlock(), "it holds no XML" },
        { "length 0", lengthZero, "it holds no XML" },
        { "other magic", frame (good, "VC1!"), "it holds no XML" },
        { "not XML", frame ("<<<>>>"), "it is not XML" },
        { "another root", frame ("<Other projectSeed=\"5\"/>"), "its root element is <Other>, not <OrvaneQN5>" },
        { "entities", frame ("<!DOCTYPE r [<!ENTITY a \"&#38;a;\">]><OrvaneQN5 projectSeed=\"&a;\"/>"),
          "it holds a document type declaration (<!DOCTYPE)" },
        { "deep nesting", frame ("<OrvaneQN5 projectSeed=\"5\">" + nested (200) + "</OrvaneQN5>"), "its elements nest more than 64 deep" },
        { "an overlong <", frame ("<OrvaneQN5 projectSeed=\"5\">\xc0\xbcPARAM id=\"level\" value=\"0\"/></OrvaneQN5>"),
          "it is not UTF-8 text" },
        { "an escape at the end", frame ("<OrvaneQN5 projectSeed=\"5\"><PARAM id=\"level\" value=\"&#x"), "it is not XML" },
        { "a block JUCE would not write", frame ("<OrvaneQN5 projectSeed=\"5\" base64:x=\"-4.\"/>"),
          "its attribute \"base64:x\" of <OrvaneQN5> is not a block as JUCE writes one (its byte count is not a plain number)" },
        { "such a block in a parameter", frame (blockInAParameter),
          "its attribute \"base64:v\" of <PARAM> is not a block as JUCE writes one (its byte count is larger than a block can be)" },
        { "a parameter naming an attribute twice", frame (withAttributes (" a=\"1\" a=\"2\"")),
          "an element repeats one of its attributes (line 1), which XML does not allow and JUCE never writes" },
        { "a parameter naming one 100,000 times", frame (withAttributes (oneNameOften)), "an element repeats one of its attributes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray lines;
        const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { lines = rig.restore (c.blob); });
        // At most 6 ms on a quiet machine (the attribute named 100,000
        // times); a check that found each attribute from the first took 23 s.
        EXPECT_LT (seconds, testing_helpers::cpuBound (0.5));
        EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        EXPECT_EQ (rig.seedGeneration.load(), 1u);
        EXPECT_EQ (rig.save(), before);

        juce::String why;
        EXPECT_FALSE (orvane::readState (c.blob.getData(), static_cast<int> (c.blob.getSize()), &why).isValid());
        EXPECT_TRUE (why.startsWith (c.why)) << why;
    }

    // The same state with its root in lower case is taken.
    StateRig fresh;
    auto lower = good;
    lower.replace (lower.find ("<OrvaneQN5 "), 11, "<orvaneqn5 ");
    lower.replace (lower.rfind ("</OrvaneQN5>"), 12, "</orvaneqn5>");
    EXPECT_TRUE (fresh.restore (frame (lower)).isEmpty());
    EXPECT_EQ (fresh.seed.load(), 4000000000u);
    EXPECT_EQ (fresh.chain.orderToString(), "ch,rv,ht,dl,tr,fl");

    // A block as JUCE writes it is taken, and saved again as it came.
    StateRig withBlock;
    auto block = good;
    block.replace (block.find ("<OrvaneQN5 "), 11, "<OrvaneQN5 base64:extra=\"3.AAAA\" ");
    EXPECT_TRUE (withBlock.restore (frame (block)).isEmpty());
    EXPECT_EQ (withBlock.seed.load(), 4000000000u);
    EXPECT_TRUE (textOf (withBlock.save()).contains (" base64:extra=\"3.AAAA\" "));
}

TEST (PluginState, SeedFromTheStateOrItsBytes)
{
    EXPECT_EQ (orvane::fnv1a ("", 0), 2166136261u);
    EXPECT_EQ (orvane::fnv1a ("a", 1), 0xe40c292cu);
    EXPECT_EQ (orvane::fnv1a ("foobar", 6), 0xbf9cf968u);

    StateRig source;
    auto state = treeOf (source.save());

    const struct
    {
        const char* text;   // null: no "projectSeed"
        std::uint32_t seed; // 0: the hash of the blob
    } cases[] = {
        { "4294967295", 4294967295u },
        { "0", 1u },
        { "1", 1u },
        { "2", 2u },
        { "4294967296", 1u },
        { "4294967298", 2u },
        { "-1", 4294967295u },
        { "18446744073709551621", 5u },   // 2^64 + 5
        { "4e9", 4000000000u },
        { "seven", 0u },                  // no whole number: as if there were none
        { nullptr, 0u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text != nullptr ? c.text : "(none)");
        if (c.text != nullptr)
            state.setProperty ("projectSeed", c.text, nullptr);
        else
            state.removeProperty ("projectSeed", nullptr);
        const auto blob = blobOf (state);

        StateRig rig, twin;
        rig.restore (blob);
        twin.restore (blob);
        const auto expected = c.seed != 0 ? c.seed : juce::jmax (1u, orvane::fnv1a (blob.getData(), static_cast<int> (blob.getSize())));
        EXPECT_EQ (rig.seed.load(), expected);
        EXPECT_EQ (rig.voiceSeed.load(), expected);
        EXPECT_EQ (rig.seedGeneration.load(), 2u);
        EXPECT_EQ (twin.seed.load(), rig.seed.load());
    }
}

// The view state is clamped to what the editor can show; missing values
// take their defaults; a scale that is no number keeps the current one.
TEST (PluginState, ViewStateIsClamped)
{
    StateRig source;
    const auto fresh = treeOf (source.save());

    const struct
    {
        const char* key;
        const char* text;   // null: removed
        float scale;
        int page, lowerTab, oscPage;
        bool editB, perform;
    } cases[] = {
        { "uiMatrixPage", "7", 1.5f, 3, 1, 0, false, false },
        { "uiMatrixPage", "-1", 1.5f, 0, 1, 0, false, false },
        { "uiLowerTab", "-2", 1.5f, 0, 0, 0, false, false },
        { "uiLowerTab", "9", 1.5f, 0, 4, 0, false, false },
        { "uiOscPage", "5", 1.5f, 0, 1, 3, false, false },
        { "uiMatrixEditB", "1", 1.5f, 0, 1, 0, true, false },
        { "uiPerform", "1", 1.5f, 0, 1, 0, false, true },
        { "uiScale", "3.0", 3.0f, 0, 1, 0, false, false },
        { "uiScale", "0.5", 0.5f, 0, 1, 0, false, false },
        { "uiScale", "nan", 2.0f, 0, 1, 0, false, false },
        { "uiScale", "inf", 2.0f, 0, 1, 0, false, false },
        { "uiScale", "big", 2.0f, 0, 1, 0, false, false },
        { "uiMatrixPage", "2.0", 1.5f, 2, 1, 0, false, false },
        { "uiMatrixPage", "1e-33411712646", 1.5f, 0, 1, 0, false, false },
        { "uiScale", nullptr, 1.0f, 0, 1, 0, false, false },
        { "uiLowerTab", nullptr, 1.5f, 0, 1, 0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " " + (c.text != nullptr ? c.text : "(none)"));
        auto state = fresh.createCopy();
        state.setProperty ("uiScale", 1.5, nullptr);
        if (c.text != nullptr)
            state.setProperty (c.key, c.text, nullptr);
        else
            state.removeProperty (c.key, nullptr);

        StateRig rig;
        rig.uiScale = 2.0f;
        rig.matrixPage = 1;
        rig.lowerTab = 2;
        rig.oscPage = 2;
        rig.matrixEditB = true;
        rig.perform = true;
        EXPECT_TRUE (rig.restore (blobOf (state)).isEmpty());

        EXPECT_EQ (rig.uiScale.load(), c.scale);
        EXPECT_EQ (rig.matrixPage, c.page);
        EXPECT_EQ (rig.lowerTab, c.lowerTab);
        EXPECT_EQ (rig.oscPage, c.oscPage);
        EXPECT_EQ (rig.matrixEditB, c.editB);
        EXPECT_EQ (rig.perform, c.perform);
    }
}

// Values that cannot be taken as saved are reported, one verbatim line each;
// the rest of the state still arrives.
TEST (PluginState, ValuesThatCannotBeTakenAreReported)
{
    StateRig source;
    auto state = treeOf (source.save());
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "nope" }, { "value", 0.5 } }), nullptr);
    state.getChildWithProperty ("id", "level").setProperty ("value", "-10", nullptr).setProperty ("host", "0.123", nullptr);
    state.getChildWithProperty ("id", "unisonWidth").setProperty ("value", "nan", nullptr);
    state.getChildWithProperty ("id", "glide").setProperty ("host", "inf", nullptr);
    state.setProperty ("fxOrder", "rv,dl,fl,ch,tr,ht", nullptr);

    StateRig rig;
    rig.setPlain ("unisonWidth", 0.25f);
    const auto widthDefault = source.raw ("unisonWidth");
    ASSERT_TRUE (widthDefault > 0.0f && widthDefault < 1.0f && widthDefault != 0.25f);
    const auto lines = rig.restore (blobOf (state));

    // In the tree's order; each line names where its parameter ends: a value
    // that is no number leaves the parameter at its default.
    const juce::StringArray expected {
        "Brimworth: a saved 0..1 value of level (0.123000003) disagrees with its real value (-10.000000000); the real value is used",
        "Brimworth: a saved value of unisonWidth (nan) is one the parameter cannot hold; it reads " + juce::String (static_cast<double> (widthDefault), 9),
        "Brimworth: a saved value of nope (0.500000000) is one the parameter cannot hold; it reads 0.000000000",
    };
    EXPECT_EQ (lines, expected) << lines.joinIntoString ("\n");
    EXPECT_EQ (rig.raw ("level"), -10.0f);
    EXPECT_EQ (bitsOf (rig.raw ("unisonWidth")), bitsOf (widthDefault));

    // Saved again, the parameter carries the value it now has.
    const auto saved = treeOf (rig.save()).getChildWithProperty ("id", "unisonWidth");
    EXPECT_EQ (bitsOf (static_cast<float> (static_cast<double> (saved["value"]))), bitsOf (widthDefault));
    EXPECT_EQ (bitsOf (rig.raw ("glide")), bitsOf (source.raw ("glide")));
    EXPECT_EQ (rig.chain.orderToString(), "rv,dl,fl,ch,tr,ht");
}

// An order that does not read keeps the order the instrument had, with one
// line, whatever its length: past six codes and their commas it is refused
// at once, however long (a state may be many megabytes, and restoring one
// holds the message thread). The long texts grow so that a reader whose cost
// grows with the length fails at the first, in seconds, instead of running
// for minutes on the last.
TEST (PluginState, AnOrderThatDoesNotReadKeepsTheOrder)
{
    StateRig source;
    auto state = treeOf (source.save());
    StateRig rig;

    const juce::String texts[] = {
        "",
        "ht,tr",
        "ht, tr,ch,fl,dl,rv",
        "rv,dl,fl,ch,tr,ht,ht",
        juce::String::repeatedString ("x", 32 << 10),
        juce::String::repeatedString ("x", 1 << 20),
    };
    for (const auto& text : texts)
    {
        ASSERT_TRUE (rig.chain.orderFromString ("ch,rv,ht,dl,tr,fl"));
        state.setProperty ("fxOrder", text, nullptr);
        const auto blob = blobOf (state);

        juce::StringArray lines;
        const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { lines = rig.restore (blob); });

        const auto what = juce::String (text.length()) + " characters: " + text.substring (0, 24);
        EXPECT_EQ (lines, juce::StringArray { "Brimworth: the saved effects order was not restored: it is not the six effect "
                                              "codes, each once, joined by commas; the order stays as it was" })
            << what << "\n" << lines.joinIntoString ("\n");
        EXPECT_EQ (rig.chain.orderToString(), "ch,rv,ht,dl,tr,fl") << what;
        // 2 ms on a quiet machine for 32 KB, 9 ms for the state of a
        // megabyte; the reader that walked the text from its start for
        // each character took 2.3 s at 32 KB.
        ASSERT_LT (seconds, testing_helpers::cpuBound (0.2)) << what;
    }
}

// What a state leaves out: default pins, no recording, no user tables; the
// order, the mappings and the preset name stay as they were.
TEST (PluginState, MissingPartsKeepOrReset)
{
    StateRig source;
    auto state = treeOf (source.save());
    for (const auto* type : { "MATRIX", "MIDI_MAPPINGS" })
        state.removeChild (state.getChildWithName (type), nullptr);
    state.removeProperty ("fxOrder", nullptr);

    StateRig rig;
    scramble (rig, 99);
    const auto mappings = rig.midiLearn.mappings;
    EXPECT_TRUE (rig.restore (blobOf (state)).isEmpty());

    for (auto set : { PinState::Set::A, PinState::Set::B })
        for (int s = 0; s < rig.pins.sourceCount(); ++s)
            for (int d = 0; d < rig.pins.destinationCount(); ++d)
                ASSERT_EQ (rig.pins.cell (set, s, d), rig.pins.defaultOf (s, d));
    EXPECT_EQ (rig.recorder.count.load(), 0);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_FALSE (rig.tables.hasUserTable (slot)) << slot;
    EXPECT_EQ (rig.chain.orderToString(), "ch,rv,ht,dl,tr,fl");
    EXPECT_EQ (rig.midiLearn.mappings, mappings);
    EXPECT_EQ (rig.midiLearn.lookup[1].load(), rig.tree.getParameter ("level")->getParameterIndex());
    EXPECT_EQ (rig.manager.currentName, "Vector Drift");
    EXPECT_EQ (rig.manager.currentIndex, 3);
}

// The current preset follows the state's "presetName", looked up exactly.
TEST (PluginState, CurrentPresetFromTheStateName)
{
    const auto folder = brim::presets::userPresetFolder ("Orvane QN-5");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("My Pad.orvane").replaceWithText ("<OrvanePreset category=\"textures\"/>"));

    StateRig source;
    const auto fresh = treeOf (source.save());

    const struct
    {
        const char* name;
        int index;
        const char* category;
    } cases[] = {
        { "Glass Horizon", 1, "pads" },
        { "My Pad", 27, "textures" },
        { "glass horizon", -1, "" },
        { "Gone", -1, "" },
    };

    for (const auto& c : cases)
    {
        auto state = fresh.createCopy();
        state.setProperty ("presetName", c.name, nullptr);
        StateRig rig;
        rig.restore (blobOf (state));
        EXPECT_EQ (rig.manager.currentName, c.name);
        EXPECT_EQ (rig.manager.currentIndex, c.index) << c.name;
        EXPECT_EQ (rig.manager.currentCategory, c.category) << c.name;
    }

    folder.deleteRecursively();
}
