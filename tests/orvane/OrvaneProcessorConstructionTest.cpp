/*
 * Tests what building an OrvaneProcessor sets up: its name, buses and parameter tree, the
 * modulation matrix and its display, the voice pool and allocator, the presets, the random seed,
 * the parameter pointers bound in its records, and the MIDI mappings read from disk. Both fixtures
 * delete the mappings file before the processor exists and again after each test, so a processor
 * only sees a file a test has written itself. OrvaneProcessorBuilt adds one processor built after
 * that deletion. The allocation tests count through AllocationCounter and are skipped where
 * counting is not available.
 */
#include "orvane/OrvaneProcessor.h"

#include "brim/wavetable/BuiltinTables.h"

#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{
// The mappings file in the user's application data folder; the mapping test writes it and sees its
// bindings loaded, so it is the file the processor reads.
juce::File mappingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brimworth")
        .getChildFile ("Orvane QN-5")
        .getChildFile ("MIDI Mappings.xml");
}

// One processor per test, built without a mappings file unless a test writes one.
struct OrvaneProcessorConstruction : ::testing::Test
{
    // A base class is built before the derived fixture's members, so this deletion always runs
    // before OrvaneProcessorBuilt's processor is built.
    OrvaneProcessorConstruction() { mappingsFile().deleteFile(); }
    ~OrvaneProcessorConstruction() override { mappingsFile().deleteFile(); }
};

// The processor is a member, so it is built after the base constructor has removed any mappings
// file.
struct OrvaneProcessorBuilt : OrvaneProcessorConstruction
{
    OrvaneProcessor processor;
};
}

TEST_F (OrvaneProcessorBuilt, HasItsNameBusesAndTree)
{
    EXPECT_EQ (processor.getName(), "Orvane QN-5");

    struct Bus
    {
        bool input;
        int index;
        const char* name;
    };
    // The counts are asserted first so that the indexes the loop passes to getBus are in range.
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);
    for (auto b : { Bus { true, 0, "Input" }, Bus { true, 1, "Sidechain" }, Bus { false, 0, "Output" } })
    {
        SCOPED_TRACE (b.name);
        auto* bus = processor.getBus (b.input, b.index);
        ASSERT_NE (bus, nullptr);
        EXPECT_EQ (bus->getName(), b.name);
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabledByDefault());
        EXPECT_TRUE (bus->isEnabled());
    }

    EXPECT_EQ (processor.parameters.state.getType().toString(), "OrvaneQN5");
    EXPECT_EQ (processor.parameters.undoManager, nullptr);
    // This count of 270 is checked again below as the number of preset defaults and the number of
    // parameters host automation follows.
    EXPECT_EQ (processor.getParameters().size(), 270);
}

TEST_F (OrvaneProcessorBuilt, OwnsTheMatrixWithItsDefaultsAndDisplay)
{
    const auto& layout = *processor.matrixLayout;
    // The pin sets below are flat arrays of 23 times 93 entries, one for each source and
    // destination pair.
    ASSERT_EQ (layout.sourceCount(), 23);
    ASSERT_EQ (layout.destinationCount(), 93);
    EXPECT_EQ (layout.sources[0].id, "osc1");
    EXPECT_EQ (layout.sources[2].id, "osc3");
    EXPECT_EQ (layout.pageNames, juce::StringArray ({ "OSCILLATORS", "FILTERS & AMP", "MODULATORS", "FX & PERFORM" }));
    std::vector<std::int32_t> firstPage;
    for (int d = 0; d < 22; ++d)
        firstPage.push_back (d);
    EXPECT_EQ (layout.pageColumns[0], firstPage);

    // Built at version 1, then reset to the defaults: envelope 1 and velocity
    // into "level" at full depth in both sets, nothing else.
    const auto& pins = processor.pinState;
    EXPECT_EQ (pins.layout, &layout);
    EXPECT_EQ (pins.version.load(), 2);
    for (int i = 0; i < 23 * 93; ++i)
    {
        // Both indexes leave 33 when divided by 93 (498 = 5·93 + 33, 1335 = 14·93 + 33). Read as
        // source times 93 plus destination, they are one destination fed by two sources.
        const bool on = i == 498 || i == 1335;
        ASSERT_EQ (pins.setA[static_cast<std::size_t> (i)].load(), on ? 1.0f : 0.0f) << i;
        ASSERT_EQ (pins.setB[static_cast<std::size_t> (i)].load(), on ? 1.0f : 0.0f) << i;
    }

    // Only the follower times and the effect values are out of every voice's reach.
    const auto& display = processor.modulationDisplay;
    EXPECT_EQ (display.layout, &layout);
    ASSERT_EQ (display.slots.size(), 93u);
    ASSERT_EQ (display.globalOnly.size(), 93u);
    for (int d = 0; d < 93; ++d)
        EXPECT_EQ (display.globalOnly[static_cast<std::size_t> (d)], (d >= 67 && d <= 72) || d >= 75) << d;
    for (const auto& slot : display.slots)
        EXPECT_FALSE (slot.active || slot.fresh);
    EXPECT_EQ (display.shownMorph, -1.0f);
    EXPECT_EQ (display.globalCheckVersion, -1);
}

TEST_F (OrvaneProcessorBuilt, StartsWithTheValuesTheEditorAndEngineExpect)
{
    EXPECT_EQ (processor.editorTempo.load(), 120.0f);
    EXPECT_EQ (processor.tempoSource.load(), 0);
    // The transport, clock and followers start at 44100 Hz while the effect context starts at
    // 48000 Hz; each is pinned separately.
    EXPECT_EQ (processor.transportRate, 44100.0);
    EXPECT_EQ (processor.clock.getSampleRate(), 44100.0);
    EXPECT_EQ (processor.followers[0].getSampleRate(), 44100.0);
    // The recorder's 12000 points exist from construction and none are counted yet.
    EXPECT_EQ (processor.joystickRecorder.points.size(), 12000u);
    EXPECT_EQ (processor.joystickRecorder.count.load(), 0);
    EXPECT_EQ (processor.uiScale.load(), 1.0f);
    EXPECT_EQ (processor.matrixView.page, 0);
    EXPECT_FALSE (processor.matrixView.editB);
    EXPECT_EQ (processor.uiLowerTab, 1);
    EXPECT_EQ (processor.uiOscPage, 0);
    EXPECT_FALSE (processor.uiPerform);
    EXPECT_FALSE (processor.uiKeyboard);
    EXPECT_FALSE (processor.newestVoice.valid.load());
    EXPECT_EQ (processor.newestVoice.sinceRelease.load(), -1.0);
    EXPECT_EQ (processor.voiceCount.load(), 0);
    EXPECT_EQ (processor.limiterGain.load(), 1.0f);
    EXPECT_EQ (processor.fxContext.sampleRate, 48000.0);
    EXPECT_EQ (processor.fxContext.bpm, 120.0);
    EXPECT_EQ (processor.fxContext.beats, nullptr);
    EXPECT_EQ (processor.macroSmoothing, 0.001f);
    EXPECT_EQ (processor.publishedCycle.count.load(), 0);
    EXPECT_FALSE (processor.rePrepare.load());

    // Every user-table slot plays the built-in "User" table until one is loaded.
    const auto* user = &brim::wavetable::getWavetables()[32];
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ (processor.loadedTables.publishedTable (slot), user) << slot;
    EXPECT_EQ (processor.loadedTables.config.stateType.toString(), "LOADED_WAVETABLES");

    for (const auto& envelope : processor.params.envelopes)
        EXPECT_TRUE (envelope.precise);
}

TEST_F (OrvaneProcessorBuilt, MakesThePoolOfVoicesAndTheAllocatorOverIt)
{
    // There are 32 voices in the pool but the allocator's limit is 16; every voice knows its own
    // index and points at the same shared record.
    ASSERT_EQ (processor.voices.size(), 32u);
    const auto& allocator = processor.voiceAllocator;
    ASSERT_EQ (allocator.voices.size(), 32u);
    for (int i = 0; i < 32; ++i)
    {
        const auto& voice = *processor.voices[static_cast<std::size_t> (i)];
        EXPECT_EQ (voice.index, i);
        EXPECT_EQ (allocator.voices[static_cast<std::size_t> (i)], &voice);
        EXPECT_EQ (voice.shared, &processor.voiceShared);
        EXPECT_FALSE (voice.active);
    }
    EXPECT_EQ (allocator.limit, 16);
    for (const auto& slot : allocator.slots)
    {
        EXPECT_EQ (slot.note, -1);
        EXPECT_EQ (slot.channel, 1);
        EXPECT_FALSE (slot.held || slot.sustained);
        EXPECT_EQ (slot.spread, 0.0f);
        EXPECT_EQ (slot.age, 0u);
    }
    // The stack has room for 128 entries, the number of MIDI note numbers.
    EXPECT_GE (allocator.noteStack.capacity(), 128u);
    EXPECT_EQ (allocator.lastNote, -1);

    // Every voice reads the processor's own parts through one record.
    const auto& shared = processor.voiceShared;
    EXPECT_EQ (shared.parameters, &processor.params);
    EXPECT_EQ (shared.filterParameters, &processor.filterParams);
    EXPECT_EQ (shared.layout, processor.matrixLayout.get());
    EXPECT_EQ (shared.routes, &processor.routeList);
    EXPECT_EQ (shared.controllers, &allocator.controllers);
    // These are one object, checked by address, not two objects with equal contents.
    EXPECT_EQ (&processor.channelState, &allocator.controllers);
    EXPECT_EQ (shared.freeRunners, processor.freeRunners.data());
    EXPECT_EQ (shared.globalSources, &processor.globalSignals);
    EXPECT_EQ (shared.userTables, &processor.loadedTables);
    EXPECT_EQ (shared.tempo, &processor.voiceTempo);
    EXPECT_EQ (shared.envToLevel, &processor.routeList.envToLevel);
    EXPECT_EQ (shared.oscSources, &processor.routeList.oscSources);
    // The voices start with the project's own seed.
    EXPECT_EQ (shared.seed.load(), processor.projectSeed.load());
    EXPECT_FALSE (shared.trackFrequency);
}

TEST_F (OrvaneProcessorBuilt, StartsOnTheFirstFactoryPreset)
{
    const auto& presets = processor.presetManager;
    // There are 27 factory presets, and the processor starts on index 0 with that preset's name.
    ASSERT_EQ (presets.factory.size(), 27u);
    EXPECT_EQ (presets.currentIndex, 0);
    EXPECT_EQ (presets.currentName, presets.factory[0].name);
    EXPECT_EQ (presets.config.productName, "Orvane QN-5");
    EXPECT_EQ (presets.config.fileExtension, ".orvane");
    EXPECT_EQ (presets.config.rootTag, "OrvanePreset");
    EXPECT_EQ (presets.config.categories.size(), 8u);
    // Limiter, live and the MPE settings are left out of presets, while morph is kept.
    for (auto* id : { "limiter", "live", "mpe", "mpeBendRange" })
        EXPECT_FALSE (presets.config.isPresetParameter (id)) << id;
    EXPECT_TRUE (presets.config.isPresetParameter ("morph"));
    // There is one default for each of the 270 parameters.
    EXPECT_EQ (presets.defaults.size(), 270u);
}

TEST_F (OrvaneProcessorConstruction, TurnsTheKeyboardOnOnlyInTheStandaloneApplication)
{
    {
        OrvaneProcessor plugIn;
        EXPECT_FALSE (plugIn.uiKeyboard);
    }
    // This static setting affects the next processor built. It is put back to undefined right
    // after, so processors built later in the same test process are not built as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    OrvaneProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_TRUE (standalone.uiKeyboard);
}

// The seed is a full unsigned 32-bit draw; only 0 and 1 are taken as 1.
TEST_F (OrvaneProcessorBuilt, DrawsASeedOfAtLeastOne)
{
    struct Case
    {
        std::uint32_t draw, seed;
    };
    // Only draws 0 and 1 become 1. Values with the top bit set, and the largest value, pass
    // through unchanged.
    for (auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { 2, 2 }, Case { 0x7FFFFFFFu, 0x7FFFFFFFu },
                    Case { 0x80000000u, 0x80000000u }, Case { 0xFFFFFFFFu, 0xFFFFFFFFu } })
        EXPECT_EQ (OrvaneProcessor::seedFromDraw (c.draw), c.seed) << c.draw;

    EXPECT_GE (processor.projectSeed.load(), 1u);
    // The generation counter is 1 after the single draw made at construction.
    EXPECT_EQ (processor.projectSeedGeneration.load(), 1u);

    // Processors draw their own seeds.
    std::set<std::uint32_t> seeds { processor.projectSeed.load() };
    // Three more processors are built; the set has more than one member unless all four draws
    // happen to agree.
    for (int i = 0; i < 3; ++i)
        seeds.insert (OrvaneProcessor().projectSeed.load());
    EXPECT_GT (seeds.size(), 1u);
}

TEST_F (OrvaneProcessorBuilt, BindsEveryRecordPointerToItsParameter)
{
    auto& tree = processor.parameters;
    const auto& p = processor.params;
    struct Case
    {
        const char* id;
        std::atomic<float>* bound;
    };
    // Each case pairs a parameter id with the pointer held in a processor record. The check is
    // that both refer to the same atomic, not merely to equal values.
    const Case cases[] {
        { "osc1table", p.oscillators[0].table },
        { "osc2era", p.oscillators[1].era },
        { "osc3loRate", p.oscillators[2].loRate },
        { "noiseLevel", p.noiseLevel },
        { "vibFade", p.vibFade },
        { "morph", p.morph },
        { "env1mode", p.envelopes[0].mode },
        { "env4offDiv", p.envelopes[3].offDiv },
        { "f1type", processor.filterParams.type[0] },
        { "f2morph", processor.filterParams.morph[1] },
        { "filterEra", processor.filterParams.era },
        { "htOn", processor.fxParams.htOn },
        { "trStep16", processor.fxParams.trStep[15] },
        { "rvMix", processor.fxParams.rvMix },
        { "fol1bus", processor.followerParams[0].bus },
        { "fol3release", processor.followerParams[2].release },
        { "extBus", processor.extBus },
        { "extChannels", processor.extChannels },
        { "extGain", processor.extGain },
        { "voiceMode", processor.voiceMode },
        { "mpe", processor.mpe },
        { "restrike", processor.restrike },
        { "unison", processor.unison },
        { "glide", processor.glide },
        { "joyX", processor.joyX },
        { "joyY", processor.joyY },
        { "limiter", processor.limiter },
        { "live", processor.live },
        { "macro1", processor.macros[0] },
        { "macro4", processor.macros[3] },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // The null check comes first: if an id were missing and the record pointer were also null,
        // the equality check below would pass on two nulls.
        ASSERT_NE (tree.getRawParameterValue (c.id), nullptr);
        EXPECT_EQ (c.bound, tree.getRawParameterValue (c.id));
    }

    int effectPointers = 0;
    // forEach visits every value pointer in the effect parameters; the count shows there are 82 of
    // them and the check shows none is null.
    processor.fxParams.forEach ([&] (const brim::fx::Parameters::Value& v)
    {
        EXPECT_NE (v, nullptr) << effectPointers;
        ++effectPointers;
    });
    EXPECT_EQ (effectPointers, 82);

    // Host automation follows every parameter; the matrix greys by envelope mode.
    EXPECT_EQ (processor.hostAutomation.parameterCount(), 270);
    // Only that dimmingVersion is set is checked, through its conversion to bool.
    EXPECT_TRUE (static_cast<bool> (processor.matrixLayout->dimmingVersion));
}

// A binding to an unlearnable parameter is dropped at construction, and the
// file is left exactly as the player wrote it.
TEST_F (OrvaneProcessorConstruction, DropsMappingsToExcludedParametersWithoutTouchingTheFile)
{
    {
        OrvaneProcessor withoutFile;
        // Building a processor without a file does not create one.
        EXPECT_FALSE (mappingsFile().exists());
    }

    // The file has three bindings; two of them name limiter and live, which are also the ids the
    // presets leave out.
    const juce::String text = "<?xml version=\"1.0\"?>\n<MIDI_MAPPINGS>\n"
                              "  <MAPPING channel=\"1\" cc=\"20\" param=\"macro1\"/>\n"
                              "  <MAPPING channel=\"1\" cc=\"21\" param=\"limiter\"/>\n"
                              "  <MAPPING channel=\"2\" cc=\"22\" param=\"live\"/>\n"
                              "</MIDI_MAPPINGS>\n";
    ASSERT_TRUE (mappingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (mappingsFile().replaceWithText (text, false, false, nullptr));
    juce::MemoryBlock before;
    // A byte snapshot taken before construction, compared afterwards to show the processor did not
    // rewrite the file while dropping bindings.
    ASSERT_TRUE (mappingsFile().loadFileAsData (before));

    OrvaneProcessor processor;
    const auto& learn = processor.midiLearn;
    EXPECT_EQ (learn.lookup[brim::MidiLearn::keyOf (1, 20)].load(), processor.parameters.getParameter ("macro1")->getParameterIndex());
    // -1 in the lookup marks a key that has no parameter, so both excluded bindings are gone from
    // it.
    EXPECT_EQ (learn.lookup[brim::MidiLearn::keyOf (1, 21)].load(), -1);
    EXPECT_EQ (learn.lookup[brim::MidiLearn::keyOf (2, 22)].load(), -1);
    EXPECT_EQ (learn.mappings.size(), 1u);

    juce::MemoryBlock after;
    ASSERT_TRUE (mappingsFile().loadFileAsData (after));
    EXPECT_EQ (before, after);
}

// Building and destroying processors leaves nothing behind: every allocation
// is freed (the first processor of a process builds shared tables once).
TEST_F (OrvaneProcessorConstruction, FiftyProcessorsBuiltAndDestroyedLeaveNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    // The first processor is built outside the count, so the shared tables built once per process
    // are not counted as allocations left unfreed.
    std::make_unique<OrvaneProcessor>().reset();

    testing_helpers::AllocationCounter counter;
    for (int i = 0; i < 50; ++i)
        std::make_unique<OrvaneProcessor>().reset();
    // Requiring some allocations shows the counter is really counting; equal totals mean every
    // allocation made by the fifty processors was freed.
    EXPECT_GT (counter.allocations(), 0u);
    EXPECT_EQ (counter.allocations(), counter.frees());
}
