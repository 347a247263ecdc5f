/*
 * Builds the instrument's processor. The member initialisers create the parameter tree, MIDI
 * learn, user tables, matrix layout, pin and display state, and the preset manager, in declaration
 * order. The body reports leftover file copies, draws a project seed and binds every value
 * pointer. It then points the voices' shared block at the processor's members, builds the voice
 * pool and hands it to the allocator. The remaining functions forward to the output stage, host
 * automation and configuration helpers.
 */
#include "orvane/OrvaneProcessor.h"

#include "brim/envelope/MatrixDimming.h"
#include "brim/files/Report.h"
#include "orvane/FactoryPresets.h"
#include "orvane/MatrixLayout.h"
#include "orvane/PluginState.h"
#include "orvane/PresetConfig.h"

namespace
{
std::atomic<float>* valueOf (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    return tree.getRawParameterValue (id);
}

// Each thread that builds processors draws seeds from a generator of its own.
std::uint32_t drawSeed()
{
    // nextInt may be negative. The cast wraps it, so -5 becomes 4294967291.
    thread_local juce::Random random;
    return static_cast<std::uint32_t> (random.nextInt());
}
}

OrvaneProcessor::OrvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, orvane::stateType, createParameterLayout()),
      midiLearn (*this, "Orvane QN-5", parameters),
      loadedTables (parameters, loadedTablesConfig()),
      matrixLayout (orvane::makeMatrixLayout()),
      pinState (*matrixLayout),
      modulationDisplay (*matrixLayout),
      uiKeyboard (wrapperType == wrapperType_Standalone),
      presetManager (parameters, presetConfig(), orvane::factoryPresets()),
      channelState (voiceAllocator.controllers)
{
    // What a file held before a write in place that an earlier run did not
    // finish is the player's to take back: said at the start, once.
    brim::files::reportCopiesLeft();

    // The generation counter goes up with each new seed so that readers can tell a seed changed.
    projectSeed.store (seedFromDraw (drawSeed()));
    projectSeedGeneration.fetch_add (1);

    params.attach (parameters);
    // attach leaves the envelopes' precise flags alone, so they are set here, afterwards.
    for (auto& envelope : params.envelopes)
        envelope.precise = true;

    filterParams.attach (parameters);
    fxParams.attach (parameters);
    extBus = valueOf (parameters, "extBus");
    extChannels = valueOf (parameters, "extChannels");
    extGain = valueOf (parameters, "extGain");
    for (int n = 0; n < 4; ++n)
        macros[static_cast<std::size_t> (n)] = valueOf (parameters, "macro" + juce::String (n + 1));
    for (int n = 0; n < 3; ++n)
        followerParams[static_cast<std::size_t> (n)].attach (parameters, n);
    voiceMode = valueOf (parameters, "voiceMode");
    mpe = valueOf (parameters, "mpe");
    restrike = valueOf (parameters, "restrike");
    unison = valueOf (parameters, "unison");
    glide = valueOf (parameters, "glide");
    joyX = valueOf (parameters, "joyX");
    joyY = valueOf (parameters, "joyY");
    limiter = valueOf (parameters, "limiter");
    live = valueOf (parameters, "live");

    // The limiter and live switches cannot be taken over by MIDI learn.
    midiLearn.setExclusions ({ "limiter", "live" });
    hostAutomation.attach (*this, parameters);
    brim::envelope::attachMatrixDimming (*matrixLayout, parameters);

    // The shared block must be complete before any voice is built, because each voice is
    // constructed with it. The voices are declared after these members, so they are destroyed
    // before the members they point to.
    voiceShared.parameters = &params;
    voiceShared.filterParameters = &filterParams;
    voiceShared.layout = matrixLayout.get();
    voiceShared.routes = &routeList;
    voiceShared.controllers = &channelState;
    voiceShared.freeRunners = freeRunners.data();
    voiceShared.globalSources = &globalSignals;
    voiceShared.userTables = &loadedTables;
    voiceShared.tempo = &voiceTempo;
    voiceShared.envToLevel = &routeList.envToLevel;
    voiceShared.oscSources = &routeList.oscSources;
    voiceShared.seed.store (projectSeed.load());
    // Reserving the full pool of 32 means the pushes below never reallocate the vector.
    voices.reserve (voiceCountInPool);
    for (int i = 0; i < voiceCountInPool; ++i)
        voices.push_back (std::make_unique<OrvaneVoice> (voiceShared));

    // The allocator gets the voices last, once each one exists.
    voiceAllocator.setVoices (voices);
}

OrvaneProcessor::~OrvaneProcessor() = default;

std::uint32_t OrvaneProcessor::seedFromDraw (std::uint32_t draw) noexcept
{
    // For example, a draw of 0 gives 1, 1 gives 1, and 7 stays 7.
    return draw <= 1 ? 1u : draw;
}

brim::wavetable::LoadedTables::Config OrvaneProcessor::loadedTablesConfig()
{
    return orvane::loadedTablesConfig();
}

brim::presets::Config OrvaneProcessor::presetConfig()
{
    return orvane::makePresetConfig ({ parameters, pinState, joystickRecorder, fxChain, loadedTables });
}

void OrvaneProcessor::hostParameterPoints (juce::AudioProcessorParameter& parameter,
                                           brim::hostautomation::TimedPoint const* points, int count)
{
    hostAutomation.add (parameter, points, count);
}

void OrvaneProcessor::handleAsyncUpdate()
{
    // The audio thread triggers this update when the live mode switches. The latency is then set
    // here, on the message thread.
    setLatencySamples (outputStage.getLatency());
}

void OrvaneProcessor::takeLiveMode() noexcept
{
    outputStage.takeLiveMode (fxChain);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host wrapper calls this entry point and takes ownership of the new processor.
    return new OrvaneProcessor();
}
