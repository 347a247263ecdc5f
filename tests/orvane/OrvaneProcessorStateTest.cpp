/*
 * Checks that a saved state holds everything that shapes the sound and the editor, by saving,
 * restoring into a new processor and comparing. The helpers shape a sound with a preset,
 * parameters, a user wavetable, a pin, an effect order and a seed, then render a fixed chord into
 * one flat vector that is compared byte for byte. The tests restore both before and after
 * prepareProcessor, read the XML tree a new processor writes, and check that loading a preset acts
 * on the processor's own parts. Both processors must be prepared at the same rate and block size
 * before renderChord is called.
 */
#include "orvane/OrvaneProcessor.h"

#include "brim/presets/StateBlob.h"
#include "brim/presets/XmlAttributes.h"

#include "helpers/ProcessorHarness.h"
#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using brim::matrix::PinState;

namespace
{
// Compares by bit pattern, so -0.0 and 0.0 differ and equal NaNs match, which == would not do.
std::uint32_t bitsOf (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}

// Used both to feed setStateInformation and to compare the bytes that two processors save.
juce::MemoryBlock stateOf (OrvaneProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void setPlain (OrvaneProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Makes a sine whose rate depends on the seed, so different seeds give different tables. For
// example, seed 5 at sample i = 100 gives sin(5) × 20000 ≈ -19178, which fits in int16.
brim::wavetable::WavetableFrames frames (int count, int seed)
{
    brim::wavetable::WavetableFrames f;
    f.name = "user " + juce::String (seed);
    f.frames = count;
    for (int i = 0; i < count * brim::wavetable::WavetableFrames::frameLength; ++i)
        f.samples.push_back (static_cast<std::int16_t> (std::lround (20000.0 * std::sin (0.01 * i * seed))));
    return f;
}

// A few seconds of a chord at 48 kHz in 512-sample blocks, both output
// channels, block after block.
std::vector<float> renderChord (OrvaneProcessor& processor)
{
    // At 48 kHz, 200 blocks of 512 samples last about 2.13 s. The notes start in block 2 and stop
    // in block 120, so about 80 blocks of release tail are compared too.
    constexpr int blockSize = 512, blocks = 200;
    std::vector<float> out;
    out.reserve (static_cast<std::size_t> (2 * blockSize * blocks));

    // Four channels are given to processBlock, but only channels 0 and 1 are recorded.
    juce::AudioBuffer<float> buffer (4, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        // The offsets 17 and 301 put events in the middle of a block, so where each note starts
        // inside the block is part of what is compared.
        for (const auto& [note, at] : { std::pair { 48, 0 }, std::pair { 55, 17 }, std::pair { 64, 301 } })
        {
            if (b == 2)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), at);
            if (b == 120)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), at);
        }
        // Each block starts from silence, so nothing from the last block's output is fed back in
        // as input.
        buffer.clear();
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
    }
    return out;
}

// Bit for bit, NaN included.
bool sameAudio (const std::vector<float>& a, const std::vector<float>& b)
{
    // The size check comes first, so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

double energyOf (const std::vector<float>& audio)
{
    // Sums in double. The callers require a sum above 1.0, so two silent renders cannot pass as
    // equal.
    double sum = 0.0;
    for (auto x : audio)
        sum += static_cast<double> (x) * x;
    return sum;
}

// A sound with every part of the state in play: a user table the first
// oscillator plays, pins, an order, a seed; moderate levels so it sounds.
void shapeASound (OrvaneProcessor& processor)
{
    // The preset must come first: as the preset test below shows, loading it rewrites the effect
    // order and the pins, so it would undo the edits that follow.
    processor.presetManager.loadPreset (23);   // "Morph Through Time": split pins and a macro on the morph
    setPlain (processor, "osc1table", 32.0f);
    setPlain (processor, "osc1unison", 3.0f);
    setPlain (processor, "noiseLevel", -30.0f);
    setPlain (processor, "macro1", 0.4f);
    setPlain (processor, "rvMix", 0.5f);
    processor.loadedTables.set (0, frames (16, 5), true);
    processor.pinState.setCell (PinState::Set::A, processor.matrixLayout->findSource ("env2"),
                                processor.matrixLayout->findDestination ("f1res"), 0.3f);
    EXPECT_TRUE (processor.fxChain.orderFromString ("rv,dl,fl,ch,tr,ht"));
    // Both seeds are set, because restoring sets voiceShared.seed from projectSeed (the round-trip
    // test checks both).
    processor.projectSeed = 123456789u;
    processor.voiceShared.seed = 123456789u;
}
}

// The sound a state holds is the sound a new processor restored from it
// plays, sample for sample.
TEST (OrvaneProcessorState, RestoredSoundRendersTheSameAudio)
{
    OrvaneProcessor original;
    shapeASound (original);
    const auto blob = stateOf (original);

    OrvaneProcessor copy;
    // The copy is restored while still unprepared and is prepared below, at the same rate and
    // block size as the original.
    copy.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    testing_helpers::prepareProcessor (original, 48000.0, 512);
    testing_helpers::prepareProcessor (copy, 48000.0, 512);
    const auto expected = renderChord (original);
    const auto restored = renderChord (copy);

    ASSERT_GT (energyOf (expected), 1.0);
    EXPECT_TRUE (sameAudio (restored, expected));
}

// The standalone application restores its state before the first
// preparation; a host may restore it after. Both play the same.
TEST (OrvaneProcessorState, RestoreBeforeOrAfterPreparationSoundsTheSame)
{
    OrvaneProcessor source;
    shapeASound (source);
    const auto blob = stateOf (source);

    // first is restored before preparation and later after it, which covers the two orders the
    // comment above describes.
    OrvaneProcessor first, later;
    first.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    testing_helpers::prepareProcessor (first, 48000.0, 512);
    testing_helpers::prepareProcessor (later, 48000.0, 512);
    later.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    // Restored controls reach the sound through their 20 ms smoothers, as a
    // knob move would; start those where the restore put them, so that only
    // what the state itself carries is compared.
    for (std::size_t m = 0; m < later.macroValues.size(); ++m)
        later.macroValues[m] = later.macros[m]->load();
    // Index 0 of smoothedControls holds joystick X and index 1 holds joystick Y.
    later.smoothedControls[0] = later.joyX->load();
    later.smoothedControls[1] = later.joyY->load();

    const auto a = renderChord (first);
    ASSERT_GT (energyOf (a), 1.0);
    EXPECT_TRUE (sameAudio (renderChord (later), a));
}

// A new processor's state: nine root properties in order, its parameters,
// the mappings, and the default pins last.
TEST (OrvaneProcessorState, FreshProcessorSavesItsTree)
{
    OrvaneProcessor processor;
    const auto blob = stateOf (processor);
    const auto xml = brim::presets::readStateBlob (blob.getData(), static_cast<int> (blob.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OrvaneQN5");

    juce::StringArray properties;
    for (const auto& attribute : brim::presets::attributesOf (*xml))
        properties.add (attribute.name.toString());
    EXPECT_EQ (properties, juce::StringArray ({ "stateVersion", "uiScale", "uiMatrixPage", "uiMatrixEditB", "uiLowerTab", "uiOscPage",
                                                "uiPerform", "fxOrder", "projectSeed" }));
    EXPECT_EQ (xml->getStringAttribute ("projectSeed"), juce::String (static_cast<juce::int64> (processor.projectSeed.load())));
    EXPECT_EQ (xml->getStringAttribute ("uiLowerTab"), "1");

    // 272 children are 270 PARAM elements, then MIDI_MAPPINGS, then MATRIX. JOYSTICK_MOTION is
    // written only when something has been recorded.
    EXPECT_EQ (xml->getNumChildElements(), 272);
    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        params += child->hasAttribute ("host") ? 1 : 0;
    EXPECT_EQ (params, 270);
    EXPECT_EQ (xml->getChildElement (270)->getTagName(), "MIDI_MAPPINGS");
    // Both A and B come out empty, even though a new processor has the two default routes into
    // Level.
    EXPECT_EQ (xml->getChildElement (271)->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()), "<MATRIX><A/><B/></MATRIX>");
    EXPECT_EQ (xml->getChildByName ("JOYSTICK_MOTION"), nullptr);
}

// A played-with processor's state, restored into a new one, gives the same
// parts and saves to the same bytes.
TEST (OrvaneProcessorState, RestoresIntoANewProcessorBitForBit)
{
    OrvaneProcessor original;
    original.presetManager.loadPreset (23);   // "Morph Through Time"
    juce::Random random (5);
    // A seeded juce::Random makes these values the same on every run.
    for (auto* parameter : original.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    setPlain (original, "osc2table", 32.0f);
    original.loadedTables.set (1, frames (256, 3), true);
    original.pinState.setCell (PinState::Set::B, 4, 9, -0.625f);
    {
        // The lock is held while points, count and length are written, so anyone holding the same
        // lock sees all three together.
        const juce::SpinLock::ScopedLockType hold (original.joystickRecorder.lock);
        for (int i = 0; i < 50; ++i)
            original.joystickRecorder.points[static_cast<std::size_t> (i)] = { 0.005f * static_cast<float> (i), 0.01f * static_cast<float> (i), -0.5f };
        original.joystickRecorder.count = 50;
        original.joystickRecorder.length = 0.25;
    }
    ASSERT_TRUE (original.fxChain.orderFromString ("tr,ht,rv,ch,fl,dl"));
    original.uiScale = 1.75f;
    original.matrixView = { 3, true };
    original.uiLowerTab = 0;
    original.uiOscPage = 2;
    original.uiPerform = true;
    original.projectSeed = 99u;

    const auto blob = stateOf (original);

    OrvaneProcessor copy;
    const auto generation = copy.projectSeedGeneration.load();
    // Captures what the restore prints to standard error; an empty capture means it printed no
    // warnings.
    const auto lines = testing_helpers::stderrLinesOf ([&] { copy.setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); });
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
    // Saving the restored copy must give the very same bytes as the original's save.
    EXPECT_EQ (stateOf (copy), blob);

    for (auto* parameter : original.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        // Checks both the raw stored value and the normalised host value, each bit for bit.
        EXPECT_EQ (bitsOf (copy.parameters.getRawParameterValue (id)->load()), bitsOf (original.parameters.getRawParameterValue (id)->load())) << id;
        EXPECT_EQ (bitsOf (copy.parameters.getParameter (id)->getValue()), bitsOf (parameter->getValue())) << id;
    }
    EXPECT_EQ (copy.pinState.cell (PinState::Set::B, 4, 9), original.pinState.cell (PinState::Set::B, 4, 9));
    EXPECT_EQ (copy.pinState.cell (PinState::Set::A, 0, 22), original.pinState.cell (PinState::Set::A, 0, 22));
    EXPECT_EQ (copy.joystickRecorder.count.load(), 50);
    EXPECT_EQ (copy.loadedTables.framesOf (1).samples, original.loadedTables.framesOf (1).samples);
    EXPECT_EQ (copy.fxChain.orderToString(), "tr,ht,rv,ch,fl,dl");
    EXPECT_EQ (copy.uiScale.load(), 1.75f);
    EXPECT_EQ (copy.matrixView.page, 3);
    EXPECT_TRUE (copy.matrixView.editB);
    EXPECT_EQ (copy.uiLowerTab, 0);
    EXPECT_EQ (copy.uiOscPage, 2);
    EXPECT_TRUE (copy.uiPerform);
    EXPECT_EQ (copy.projectSeed.load(), 99u);
    EXPECT_EQ (copy.voiceShared.seed.load(), 99u);
    // A restore moves the generation on by exactly one.
    EXPECT_EQ (copy.projectSeedGeneration.load(), generation + 1);
    EXPECT_EQ (copy.presetManager.currentIndex, 23);
    EXPECT_EQ (copy.presetManager.currentName, "Morph Through Time");
}

// The processor's preset manager holds the factory list, and its hooks act on
// the processor's own parts.
TEST (OrvaneProcessorState, PresetsActOnTheProcessorsParts)
{
    OrvaneProcessor processor;
    EXPECT_EQ (processor.presetManager.factory.size(), 27u);
    EXPECT_EQ (processor.presetManager.currentName, "Init");

    ASSERT_TRUE (processor.fxChain.orderFromString ("rv,dl,fl,ch,tr,ht"));
    processor.loadedTables.set (0, frames (8, 2), true);
    // The preset replaces the order and the pins, but the user table in slot 0 survives it.
    processor.presetManager.loadPreset (23);

    EXPECT_EQ (processor.fxChain.orderToString(), "ht,tr,ch,fl,dl,rv");
    EXPECT_TRUE (processor.loadedTables.hasUserTable (0));
    const auto s = processor.matrixLayout->findSource ("macro1");
    const auto d = processor.matrixLayout->findDestination ("morph");
    EXPECT_EQ (processor.pinState.cell (PinState::Set::A, s, d), 1.0f);
    EXPECT_EQ (processor.presetManager.config.rootTag, "OrvanePreset");
    EXPECT_TRUE (processor.loadedTablesConfig().usesSlot);
}
