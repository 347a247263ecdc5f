#pragma once

#include "brim/matrix/PinState.h"
#include "brim/matrix/RouteList.h"
#include "helpers/TestProcessor.h"
#include "orvane/MatrixLayout.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/OrvaneVoice.h"

#include <memory>
#include <vector>

namespace testing_helpers
{
// Everything a voice reads, built the way the processor builds it: the
// instrument's parameter tree at its defaults, the matrix layout with its
// default pins, a route list, the controller state, four free runners, the
// global channels (the harmonic tremolo's gains at 1) and the shared record.
// Voices are made over it and prepared at the rig's rate and block size.
struct VoiceRig
{
    explicit VoiceRig (int voiceCount = 1, double sampleRate = 48000.0, int blockSize = 512)
        : rate (sampleRate), block (blockSize)
    {
        parameters.attach (processor.tree);
        filterParameters.attach (processor.tree);
        routes.prepare (*layout);
        brim::matrix::updateRouteList (routes, pins);

        globals.clear();
        for (int i = 0; i < block; ++i)
            globals.setSample (OrvaneVoice::evenGain, i, 1.0f), globals.setSample (OrvaneVoice::oddGain, i, 1.0f);

        for (auto& runner : freeRunners)
            runner.setSampleRate (rate);

        shared.parameters = &parameters;
        shared.filterParameters = &filterParameters;
        shared.layout = layout.get();
        shared.routes = &routes;
        shared.controllers = &controllers;
        shared.freeRunners = freeRunners;
        shared.globalSources = &globals;
        shared.userTables = nullptr;
        shared.tempo = &tempo;
        shared.envToLevel = &routes.envToLevel;
        shared.oscSources = &routes.oscSources;
        shared.seed.store (1);

        for (int v = 0; v < voiceCount; ++v)
        {
            voices.push_back (std::make_unique<OrvaneVoice> (shared));
            voices.back()->index = v;
            voices.back()->prepare (rate, block);
        }
    }

    OrvaneVoice& voice (int v = 0) { return *voices[static_cast<std::size_t> (v)]; }

    std::vector<OrvaneVoice*> list()
    {
        std::vector<OrvaneVoice*> all;
        for (auto& v : voices)
            all.push_back (v.get());
        return all;
    }

    // A parameter's plain value, as the voices read it.
    void set (const juce::String& id, float plain)
    {
        auto* value = processor.tree.getRawParameterValue (id);
        jassert (value != nullptr);
        value->store (plain);
    }

    int source (const juce::String& id) const { return layout->findSource (id); }
    int destination (const juce::String& id) const { return layout->findDestination (id); }

    // One pin at the same depth in both sets, the route list rebuilt.
    void pin (const juce::String& sourceId, const juce::String& destinationId, float depth)
    {
        pins.setCell (brim::matrix::PinState::Set::A, source (sourceId), destination (destinationId), depth);
        pins.setCell (brim::matrix::PinState::Set::B, source (sourceId), destination (destinationId), depth);
        brim::matrix::updateRouteList (routes, pins);
    }

    // No pin at all: Level unmodulated (1), nothing holds a released voice.
    void clearPins()
    {
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); ++d)
                if (pins.cell (brim::matrix::PinState::Set::A, s, d) != 0.0f || pins.cell (brim::matrix::PinState::Set::B, s, d) != 0.0f)
                {
                    pins.setCell (brim::matrix::PinState::Set::A, s, d, 0.0f);
                    pins.setCell (brim::matrix::PinState::Set::B, s, d, 0.0f);
                }
        brim::matrix::updateRouteList (routes, pins);
    }

    // Output and noise gains of 1, centred, filters and the unmodulated
    // oscillators as given: a plain signal path for measuring.
    void plainPath()
    {
        clearPins();
        set ("level", 0.0f);
        set ("f1type", 0.0f);
        set ("f2type", 0.0f);
        set ("unisonWidth", 0.0f);
    }

    static brim::VoiceStart note (int n, float velocity = 1.0f, int channel = 1)
    {
        brim::VoiceStart s;
        s.note = n;
        s.velocity = velocity;
        s.channel = channel;
        return s;
    }

    // Renders the voices in blocks of at most the rig's block size; returns
    // the stereo output of every sample.
    juce::AudioBuffer<float> render (const std::vector<OrvaneVoice*>& which, int samples, int blockSize = 0)
    {
        const int step = blockSize > 0 ? std::min (blockSize, block) : block;
        juce::AudioBuffer<float> all (2, samples);
        all.clear();
        juce::AudioBuffer<float> out (2, block);
        for (int done = 0; done < samples;)
        {
            const int n = std::min (step, samples - done);
            out.clear();
            OrvaneVoice::renderVoices (which, out, 0, n);
            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, done, out, c, 0, n);
            done += n;
        }
        return all;
    }

    double rate;
    int block;
    TestProcessor processor { OrvaneProcessor::createParameterLayout() };
    std::unique_ptr<brim::matrix::Layout> layout = orvane::makeMatrixLayout();
    brim::matrix::PinState pins { *layout };
    brim::matrix::RouteList routes;
    OrvaneParameters parameters;
    brim::filters::Parameters filterParameters;
    brim::ControllerState controllers;
    brim::envelope::FreeRunner freeRunners[4];
    juce::AudioBuffer<float> globals { OrvaneVoice::globalChannelCount, block };
    double tempo = 120.0;
    OrvaneVoice::Shared shared;
    std::vector<std::unique_ptr<OrvaneVoice>> voices;
};
}
