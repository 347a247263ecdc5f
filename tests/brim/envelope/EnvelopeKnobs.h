#pragma once

#include "brim/envelope/ModEnvelope.h"

#include <atomic>

namespace testing_helpers
{
// One envelope section's parameter values, owned by the test, with the
// pointer record the engine reads pointed at them. No parameter tree needed.
struct EnvelopeKnobs
{
    std::atomic<float> mode { 0 }, delay { 0 }, attack { 0 }, hold { 0 }, decay { 0 }, sustain { 0 },
        release { 0 }, off { 0 }, curve { 0 }, attackCurve { 0 }, sync { 0 }, level { 1 }, loop { 0 },
        trigger { 0 }, delayDiv { 0 }, attackDiv { 0 }, holdDiv { 0 }, decayDiv { 0 }, releaseDiv { 0 },
        offDiv { 0 };

    brim::envelope::Parameters parameters;

    EnvelopeKnobs()
    {
        parameters.precise = true;
        parameters.mode = &mode;
        parameters.delay = &delay;
        parameters.attack = &attack;
        parameters.hold = &hold;
        parameters.decay = &decay;
        parameters.sustain = &sustain;
        parameters.release = &release;
        parameters.off = &off;
        parameters.curve = &curve;
        parameters.attackCurve = &attackCurve;
        parameters.sync = &sync;
        parameters.level = &level;
        parameters.loop = &loop;
        parameters.trigger = &trigger;
        parameters.delayDiv = &delayDiv;
        parameters.attackDiv = &attackDiv;
        parameters.holdDiv = &holdDiv;
        parameters.decayDiv = &decayDiv;
        parameters.releaseDiv = &releaseDiv;
        parameters.offDiv = &offDiv;
    }

    EnvelopeKnobs (const EnvelopeKnobs&) = delete;
    EnvelopeKnobs& operator= (const EnvelopeKnobs&) = delete;

    // An envelope at the sample rate with these settings, started as a note.
    brim::ModEnvelope started (double sampleRate = 48000.0, double tempo = 120.0) const
    {
        brim::ModEnvelope e;
        e.sampleRate = sampleRate;
        e.settings = parameters.settings (tempo, nullptr);
        e.start();
        return e;
    }
};
}
