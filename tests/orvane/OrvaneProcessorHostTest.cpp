/*
 * Tests how the processor presents itself to a host: its name, MIDI flags and editor, a program
 * list built from the preset manager (the 27 factory presets followed by user presets, or a single
 * program under VST3), and which bus layouts it accepts. The fixture empties the user preset
 * folder before and after each test so that saved presets never carry over into another test.
 * WrapperScope sets the wrapper type that the next constructed processor picks up, then resets it
 * to undefined so later processors are built as plain ones.
 */
#include "orvane/OrvaneProcessor.h"

#include "brim/presets/PresetWriter.h"
#include "orvane/FactoryPresets.h"

#include "helpers/EditorLookGuard.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct OrvaneProcessorHost : ::testing::Test
{
    // Clearing the folder in both constructor and destructor makes each test start with only the
    // factory programs; the user-preset test relies on the count being 27 before it saves.
    OrvaneProcessorHost() { userFolder().deleteRecursively(); }
    ~OrvaneProcessorHost() override { userFolder().deleteRecursively(); }

    static juce::File userFolder() { return brim::presets::userPresetFolder ("Orvane QN-5"); }
};

// Builds the next processor as a given wrapper would, and puts the thread
// back to building plain processors afterwards.
struct WrapperScope
{
    // The type is only read when a processor is constructed, so the processor must be created
    // while this object is alive.
    explicit WrapperScope (juce::AudioProcessor::WrapperType type) { juce::AudioProcessor::setTypeOfNextNewPlugin (type); }
    ~WrapperScope() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};
}

TEST_F (OrvaneProcessorHost, AnswersWhatItIs)
{
    testing_helpers::EditorLookGuard looks; // the editor sets process-wide looks
    OrvaneProcessor processor;
    EXPECT_EQ (processor.getName(), "Orvane QN-5");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_TRUE (processor.hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &processor);
    EXPECT_GT (editor->getWidth(), 0);
    EXPECT_GT (editor->getHeight(), 0);
    editor.reset();

    // Releasing keeps everything prepared.
    processor.prepareToPlay (48000.0, 256);
    processor.releaseResources();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Processing after releaseResources must still work without another prepareToPlay; the default
    // layout leaves two output channels.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST_F (OrvaneProcessorHost, ProgramsAreThePresetManagersPresets)
{
    OrvaneProcessor processor;
    const auto& factory = orvane::factoryPresets();
    ASSERT_EQ (factory.size(), 27u);

    EXPECT_EQ (processor.getNumPrograms(), 27);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), factory.front().name);
    EXPECT_EQ (processor.getProgramName (26), factory.back().name);
    // Indices past the last program, or negative ones, give an empty name instead of failing.
    for (int outside : { 27, 999, -1 })
        EXPECT_EQ (processor.getProgramName (outside), "") << outside;

    processor.setCurrentProgram (5);
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (processor.presetManager.currentName, factory[5].name);

    // An index nobody has changes nothing.
    processor.setCurrentProgram (400);
    // With 27 programs, index 400 is out of range, so the current program stays at 5.
    EXPECT_EQ (processor.getCurrentProgram(), 5);

    // When the manager reports no current preset (-1), the host is told program 0 so it always
    // gets a valid index.
    processor.presetManager.currentIndex = -1;
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Program names come from the preset list, so both a rename and an empty name leave the names
    // unchanged.
    processor.changeProgramName (0, "Renamed");
    processor.changeProgramName (5, "");
    EXPECT_EQ (processor.getProgramName (0), factory.front().name);
    EXPECT_EQ (processor.getProgramName (5), factory[5].name);
}

TEST_F (OrvaneProcessorHost, UserPresetsFollowTheFactoryPrograms)
{
    OrvaneProcessor processor;
    // Saving appends the user preset after the factory ones, so it becomes program 27 and the
    // current program.
    ASSERT_TRUE (brim::presets::saveUserPreset (processor.presetManager, "My Pad", "").wasOk());

    EXPECT_EQ (processor.getNumPrograms(), 28);
    EXPECT_EQ (processor.getProgramName (27), "My Pad");
    EXPECT_EQ (processor.getCurrentProgram(), 27);

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (27);
    EXPECT_EQ (processor.getCurrentProgram(), 27);
    EXPECT_EQ (processor.getProgramName (28), "");
}

TEST_F (OrvaneProcessorHost, UnderVst3TheHostSeesOneProgram)
{
    std::unique_ptr<OrvaneProcessor> processor;
    {
        const WrapperScope vst3 (juce::AudioProcessor::wrapperType_VST3);
        processor = std::make_unique<OrvaneProcessor>();
    }
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_VST3);
    // Only processors built inside the scope see the VST3 type; that one reports a single program
    // named after the first factory preset, while the plain processor below still reports 27.
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getProgramName (0), orvane::factoryPresets().front().name);

    OrvaneProcessor plain;
    EXPECT_EQ (plain.getNumPrograms(), 27);
}

TEST_F (OrvaneProcessorHost, AcceptsMonoOrStereoOutputAndEnabledInputs)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        juce::Array<Set> inputs;
        juce::Array<Set> outputs;
        bool supported;
    };
    // Taken together, the cases require output bus 0 to be enabled and mono or stereo, with
    // further outputs ignored. Every enabled input may have at most two channels, disabled inputs
    // are allowed, and any number of input buses is accepted, including none.
    const Case cases[] {
        { "stereo everywhere", { Set::stereo(), Set::stereo() }, { Set::stereo() }, true },
        { "mono out, disabled side-chain", { Set::stereo(), Set::disabled() }, { Set::mono() }, true },
        { "mono in and out", { Set::mono(), Set::mono() }, { Set::mono() }, true },
        { "no inputs at all", {}, { Set::stereo() }, true },
        { "three inputs", { Set::mono(), Set::stereo(), Set::mono() }, { Set::stereo() }, true },
        { "only the first output counts", { Set::stereo() }, { Set::stereo(), Set::create5point1() }, true },
        { "6-channel out", { Set::stereo(), Set::stereo() }, { Set::create5point1() }, false },
        { "3-channel out", { Set::stereo() }, { Set::createLCR() }, false },
        { "4-channel enabled input", { Set::quadraphonic(), Set::disabled() }, { Set::stereo() }, false },
        { "4-channel side-chain", { Set::stereo(), Set::discreteChannels (4) }, { Set::stereo() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "disabled output", { Set::stereo() }, { Set::disabled() }, false },
    };

    OrvaneProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported);
    }
}
