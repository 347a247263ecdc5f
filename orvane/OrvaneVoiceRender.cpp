/*
 * Renders a list of voices over one stretch of an output buffer in three passes. A Stretch, built
 * once from the shared parameters, holds the settings that every voice reads unchanged for the
 * stretch. renderAlone then runs each voice's sources, router, oscillators, noise and external
 * input into its filterBuffer, and fills per-sample filter controls and left and right gains. The
 * filter bank processes the voices in groups, and sumInto applies the optional even/odd harmonic
 * split and adds each voice into the output. renderVoices finally advances each voice's counters
 * and retires finished voices, so the passes must run in this order for the same start and length.
 */
#include "orvane/OrvaneVoice.h"

#include "brim/fx/FractionalRead.h"
#include "brim/voice/Xorshift.h"
#include "brim/wavetable/BuiltinTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using brim::xorshift;

namespace family = brim::matrix::family;

// The instrument's own destinations: the whole voice's pitch and era, six per
// oscillator, then the noise.
enum ProductDestination
{
    toPitchAll = 0,
    toEraAll = 1,
    // Oscillator n's six destinations start at 2 + 6 * n, so oscillators 0 to 2 fill 2 to 19 and
    // the noise follows at 20.
    toFirstOscillator = 2,
    toNoiseLevel = 20,
    toNoiseColour = 21
};

// Offsets within one oscillator's block of destinations; oscDestinationCount (6) is the block's
// stride.
enum OscillatorDestination
{
    oscPitch = 0,
    oscPosition,
    oscWarp,
    oscEra,
    oscLevel,
    oscDetune,
    oscDestinationCount
};

// The family's filter and amplifier destinations, behind the instrument's.
enum SharedDestination
{
    // Read through rs, which starts after the instrument's destinations; filter f's cutoff,
    // resonance, drive and morph sit at 4 * f + 0 to 3, so filter 2 uses 4 to 7.
    toCutoff = 0,               // filter 2's four follow filter 1's
    toResonance = 1,
    toDrive = 2,
    toMorph = 3,
    toFilterBalance = 8,
    toFilterEra = 9,
    toExtInFilters = 10,
    toLevel = family::levelDestination,
    toPan = 12
};

constexpr int filterDestinationStride = 4;

// A relaxed atomic load, and a null parameter reads as the fallback, so an absent noise level
// reads -60 dB and gives no noise.
float valueOf (const std::atomic<float>* value, float fallback = 0.0f) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// Clamps to [first, last] and truncates toward zero: 3.7 in 0 to 4 gives 3, 9 gives 4, and NaN or
// anything not above first gives first.
int truncatedIn (float value, int first, int last) noexcept
{
    if (! (value > static_cast<float> (first)))
        return first;
    return value >= static_cast<float> (last) ? last : static_cast<int> (value);
}

// For example, clampTo (1.3, 0, 1) gives 1 and clampTo (-0.2, 0, 1) gives 0.
float clampTo (float v, float low, float high) noexcept
{
    return v > low ? (v < high ? v : high) : low;   // NaN reads as low
}


// 2^(x) for a modulation that is mostly absent: no exponential when it is 0.
double octavesFactor (float octaves) noexcept
{
    // In renderAlone the argument is a scaled router output: 2 * 0.5 gives a factor of 2, one
    // octave up.
    return octaves != 0.0f ? std::exp2 (static_cast<double> (octaves)) : 1.0;
}
}

//==============================================================================
// What every voice reads once per stretch.
struct OrvaneVoice::Stretch
{
    // Per-oscillator values fixed for the stretch; renderAlone adds each sample's modulation to
    // them.
    struct Oscillator
    {
        const brim::wavetable::Wavetable* table = nullptr;
        bool low = false;
        float lowRate = 1.0f;
        double offsetRatio = 1.0;           // 2^(pitch offset / 12)
        int warp = 0;
        int fmSource = 0;
        int unison = 1;
        float levelGain = 0.0f;
        // True when the oscillator is heard or its output feeds the router or another oscillator's
        // FM.
        bool runs = false;
        float position = 0.0f, warpAmount = 0.0f, detune = 0.0f, era = 0.0f;
    };

    float outputGain = 0.0f, noiseGain = 0.0f, pan = 0.0f, unisonWidth = 0.0f, unisonDetune = 0.0f, morph = 0.0f;
    float noiseColour = 0.0f, eraOffset = 0.0f;
    Oscillator oscillators[oscillatorCount];

    int type[2] {};
    bool parallel = false;
    float age = 0.0f, drift = 0.0f;
    float cutoff[2] {}, resonance[2] {}, drive[2] {}, morphOf[2] {};
    float balance = 0.0f, era = 0.0f, extIn = 0.0f;

    // True when any even or odd harmonic gain inside the stretch differs from 1.
    bool splitActive = false;
    // Bit e set makes the release fade wait while envelope e is still running.
    std::uint32_t envToLevel = 0;

    Stretch (const Shared& shared, int start, int length) noexcept;
};

// Reads every parameter once, so all voices of the stretch share the same values even if a
// parameter changes mid-stretch.
OrvaneVoice::Stretch::Stretch (const Shared& shared, int start, int length) noexcept
{
    const auto& p = *shared.parameters;

    const float levelDb = valueOf (p.level);
    // -100 dB and below is silence; -6 dB gives about 0.501.
    outputGain = levelDb > -100.0f ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;
    const float noiseDb = valueOf (p.noiseLevel, -60.0f);
    noiseGain = noiseDb > -60.0f ? std::pow (10.0f, noiseDb / 20.0f) : 0.0f;
    pan = valueOf (p.pan);
    unisonWidth = valueOf (p.unisonWidth);
    unisonDetune = valueOf (p.unisonDetune);
    morph = valueOf (p.morph);
    noiseColour = valueOf (p.noiseColour);
    eraOffset = valueOf (p.eraOffset);

    // Bit n set means oscillator n's output is used as a modulation source.
    const std::uint32_t usedAsSources = shared.oscSources != nullptr ? *shared.oscSources : 0u;
    const auto& builtIn = brim::wavetable::getWavetables();

    for (int n = 0; n < oscillatorCount; ++n)
    {
        const auto& parameters = p.oscillators[n];
        auto& o = oscillators[n];

        // The "User" entry plays the oscillator's own published table.
        const int table = truncatedIn (valueOf (parameters.table), 0, brim::wavetable::builtinTableCount - 1);
        // With the User entry chosen but no user tables, the built-in table at the same index is
        // used.
        o.table = table == brim::wavetable::userTableIndex && shared.userTables != nullptr
                      ? shared.userTables->publishedTable (n)
                      : &builtIn[static_cast<std::size_t> (table)];
        o.low = valueOf (parameters.lo) > 0.5f;
        o.lowRate = valueOf (parameters.loRate, 1.0f);
        // Semitones plus cents: coarse 7 and fine 0 give a ratio of 2^(7/12), about 1.498.
        const double offset = static_cast<double> (valueOf (parameters.coarse)) + valueOf (parameters.fine) / 100.0;
        o.offsetRatio = std::exp2 (offset / 12.0);
        o.warp = truncatedIn (valueOf (parameters.warp), 0, 4);
        o.fmSource = truncatedIn (valueOf (parameters.fmFrom), 0, 2);
        // Low oscillators play a single voice; otherwise the parameter's 0 to 7 gives 1 to 8
        // unison voices.
        o.unison = o.low ? 1 : truncatedIn (valueOf (parameters.unison), 0, 7) + 1;

        const float levelOf = valueOf (parameters.level, -60.0f);
        // Low oscillators are never mixed into the audio; at -60 dB or below, or NaN, the level
        // gain is 0 as well.
        o.levelGain = o.low || ! (levelOf > -60.0f) ? 0.0f : std::pow (10.0f, levelOf / 20.0f);
        o.runs = o.levelGain > 0.0f || (usedAsSources & (1u << n)) != 0;

        o.position = valueOf (parameters.position);
        o.warpAmount = valueOf (parameters.warpAmt);
        o.detune = valueOf (parameters.detune);
        o.era = valueOf (parameters.era);
    }

    // An FM oscillator needs its modulator running; three rounds reach the
    // end of any chain of three.
    for (int round = 0; round < oscillatorCount; ++round)
        for (auto& o : oscillators)
            if (o.runs && o.warp == orvane::OscillatorSettings::fm)
                oscillators[o.fmSource].runs = true;

    const auto& f = *shared.filterParameters;
    for (int k = 0; k < 2; ++k)
    {
        // Type 0 is Off; both filters at 0 let renderAlone skip every filter control.
        type[k] = truncatedIn (valueOf (f.type[k]), 0, 4);
        cutoff[k] = valueOf (f.cutoff[k], 1000.0f);
        resonance[k] = valueOf (f.resonance[k]);
        // The character drive is added to the drive of both filters.
        drive[k] = valueOf (f.drive[k]) + valueOf (f.charDrive);
        morphOf[k] = valueOf (f.morph[k]);
    }
    parallel = valueOf (f.routing) > 0.5f;
    age = valueOf (f.charAge);
    drift = valueOf (f.charDrift);
    balance = valueOf (f.balance);
    // The global era offset moves the filters' era as well as the oscillators'.
    era = valueOf (f.era) + eraOffset;
    extIn = valueOf (f.extIn);

    // The harmonic tremolo is working when either of its gains leaves 1.
    if (const auto* globals = shared.globalSources;
        globals != nullptr && globals->getNumChannels() >= globalChannelCount)
    {
        // Only samples inside both the stretch and the global buffer are checked, and the scan
        // stops at the first gain that is not 1.
        const int end = std::min (start + length, globals->getNumSamples());
        const float* even = globals->getReadPointer (evenGain);
        const float* odd = globals->getReadPointer (oddGain);
        for (int i = std::max (start, 0); i < end && ! splitActive; ++i)
            splitActive = even[i] != 1.0f || odd[i] != 1.0f;
    }

    envToLevel = shared.envToLevel != nullptr ? *shared.envToLevel : 0u;
}

//==============================================================================
void OrvaneVoice::renderVoices (const std::vector<OrvaneVoice*>& list, juce::AudioBuffer<float>& out,
                                int start, int length) noexcept
{
    // Nothing happens for an empty list, an output with no channels or a negative start.
    if (list.empty() || out.getNumChannels() < 1 || start < 0)
        return;

    // Nothing is written past the output or past what the voices were prepared for.
    int end = std::min (start + std::max (length, 0), out.getNumSamples());
    // Each voice's filterBuffer also bounds the stretch: start 0, length 512, a 512-sample output
    // and one voice with 256 floats give a length of 256.
    for (const auto* voice : list)
        end = std::min (end, static_cast<int> (voice->filterBuffer.size()));
    length = end - start;
    if (length < 1)
        return;

    brim::profile::Lap lap (list.front()->shared->profile);
    // Built from the first voice's shared state and handed to every voice in the list.
    const Stretch stretch (*list.front()->shared, start, length);
    lap.mark (brim::profile::voiceSetup);

    // Each voice alone: sources, routes, oscillators, noise, filter controls, gains.
    for (auto* voice : list)
        voice->renderAlone (stretch, start, length);
    lap.mark (brim::profile::voiceAlone);

    // The filters, four voices at a time in list order, two groups side by side.
    constexpr int groupPair = 2 * brim::filters::Bank::maxVoices;
    // Each processGroups call takes up to groupPair voices and the last takes the rest; with a
    // groupPair of 8, eleven voices make calls of 8 and 3.
    const auto count = list.size();
    for (std::size_t first = 0; first < count; first += groupPair)
    {
        brim::filters::Bank* banks[groupPair];
        float* signals[groupPair];
        const brim::filters::Controls* controls[groupPair];
        const int group = static_cast<int> (std::min<std::size_t> (groupPair, count - first));
        for (int j = 0; j < group; ++j)
        {
            auto* voice = list[first + static_cast<std::size_t> (j)];
            banks[j] = &voice->filters;
            signals[j] = voice->filterBuffer.data();
            controls[j] = &voice->controls;
        }
        brim::filters::Bank::processGroups (banks, signals, group, length, controls);
    }
    lap.mark (brim::profile::filterBank);

    // Summing and freeing.
    float* left = out.getWritePointer (0);
    // With one output channel both pointers name channel 0, so the left and right gains are both
    // added into it.
    float* right = out.getWritePointer (std::min (out.getNumChannels(), 2) - 1);
    for (auto* voice : list)
    {
        // Inactive voices rendered nothing and their counters stay as they are.
        if (! voice->active)
            continue;

        voice->sumInto (left, right, start, length);

        voice->samplesSinceStart += length;
        // samplesSinceRelease holds -1 until the voice is released.
        if (voice->samplesSinceRelease >= 0)
            voice->samplesSinceRelease += length;

        // A stolen voice whose fade ended partway through the stretch stops here; otherwise a
        // released voice stops once its end gain reaches 0.
        if (voice->fading && voice->rendered < length)
            voice->fading = voice->active = false;
        else if (! voice->fading && voice->released && voice->endGain <= 0.0f)
            voice->active = false;
    }
    lap.mark (brim::profile::summing);
}

//==============================================================================
void OrvaneVoice::renderAlone (const Stretch& stretch, int start, int length) noexcept
{
    // rendered = 0 makes sumInto add nothing, and the zeroed buffer gives the filter bank silence.
    if (! active)
    {
        rendered = 0;
        std::fill_n (filterBuffer.begin(), length, 0.0f);
        return;
    }

    // r indexes the instrument's own destinations and rs the family's, which follow them.
    const int pd = shared->layout->productDestinations;
    const float* const r = router.outputs.data();
    const float* const rs = r + pd;

    controls.type[0] = stretch.type[0];
    controls.type[1] = stretch.type[1];
    controls.parallel = stretch.parallel;
    controls.age = stretch.age;
    controls.drift = stretch.drift;
    splitActive = stretch.splitActive;

    // Refreshes the parameters and the global channel pointers that updateSources and the external
    // input read.
    takeSnapshot();
    const float basePan = stretch.pan + spread * stretch.unisonWidth;
    const double fs = sampleRate;
    const float* const externalIn = snapshot.globals[externalInput];
    // External-input reads are clamped to this index, so a global buffer shorter than the stretch
    // repeats its last sample.
    const int lastGlobal = snapshot.globalLength - 1;

    // With both filters Off the bank passes the signal untouched and reads no control.
    const int filterCount = stretch.type[0] != 0 || stretch.type[1] != 0 ? 2 : 0;

    // Stays at length unless a steal's fade ends inside the stretch.
    rendered = length;
    brim::profile::Lap lap (shared->profile);
    for (int k = 0; k < length; ++k)
    {
        const int i = start + k;

        sampleIndex = i;
        // Advances velocity, smoothing, vibrato, noise and envelopes by one sample before the
        // router runs, so the routes see this sample's sources.
        updateSources (true);
        lap.mark (brim::profile::sources);
        evaluateRouter();
        lap.mark (brim::profile::routes);

        // Envelope settings are rebuilt every settingsPeriod samples, or on the next sample when
        // settingsChanged is set.
        if (--envelopeCountdown <= 0)
        {
            envelopeCountdown = settingsPeriod;
            updateEnvelopeSettings();
        }
        else if (settingsChanged)
        {
            updateEnvelopeSettings();
        }
        lap.mark (brim::profile::envelopeSettings);

        if (glidePosition < glideLength)
            ++glidePosition;
        // The glide offset falls linearly to 0: an offset of 12 semitones halfway through the
        // glide leaves 6.
        const double glide = glidePosition < glideLength
                                 ? (1.0 - static_cast<double> (glidePosition) / static_cast<double> (glideLength)) * glideOffset
                                 : 0.0;

        // Semitones from note 69 at 440 Hz; unison spread adds spread * unisonDetune cents. Note
        // 81 with nothing else gives 12 and a centre of 880 Hz.
        const double pitch = static_cast<double> (note - 69) + glide + bendSemitones + vibratoSemitones
                             + static_cast<double> (r[toPitchAll]) * 24.0
                             + static_cast<double> (spread) * stretch.unisonDetune / 100.0;
        if (pitch != lastPitch)
        {
            // A held note without glide, bend or vibrato keeps its frequency.
            centre = 440.0 * std::exp2 (pitch / 12.0);
            lastPitch = pitch;
        }

        // frequency is indexed by the absolute sample i, while notePeriod and the controls are
        // indexed by k within the stretch.
        if (shared->trackFrequency)
            frequency[static_cast<std::size_t> (i)] = static_cast<float> (centre * stretch.oscillators[0].offsetRatio);
        if (splitActive)
            notePeriod[static_cast<std::size_t> (k)] = static_cast<float> (std::min (fs * 0.125, fs / centre));

        // Every modulator is read as it was at the previous sample, whatever
        // the order the oscillators run in.
        const float previous[oscillatorCount] { oscillatorOutputs[0], oscillatorOutputs[1], oscillatorOutputs[2] };

        float mix = 0.0f;
        for (int n = 0; n < oscillatorCount; ++n)
        {
            const auto& o = stretch.oscillators[n];
            // An oscillator that does not run outputs 0, so anything reading it as a source or FM
            // input gets silence.
            if (! o.runs)
            {
                oscillatorOutputs[n] = 0.0f;
                continue;
            }

            const float* const d = r + toFirstOscillator + oscDestinationCount * n;
            auto& settings = oscillatorSettings[n];
            settings.table = o.table;
            // Low oscillators run at lowRate regardless of the note; a pitch modulation of 1 is
            // two octaves in either mode.
            settings.frequency = o.low ? o.lowRate * octavesFactor (2.0f * d[oscPitch])
                                       : centre * o.offsetRatio * octavesFactor (2.0f * d[oscPitch]);
            settings.position = clampTo (o.position + d[oscPosition], 0.0f, 1.0f);
            settings.warp = o.warp;
            settings.warpAmount = clampTo (o.warpAmount + d[oscWarp], -1.0f, 1.0f);
            settings.fmInput = previous[o.fmSource];
            settings.fmSelf = o.fmSource == n;
            settings.unison = o.unison;
            // 100 cents per unit of modulation, held to 0 to 200 cents.
            settings.detuneCents = clampTo (o.detune + 100.0f * d[oscDetune], 0.0f, 200.0f);
            settings.era = clampTo (r[toEraAll] + o.era + stretch.eraOffset + d[oscEra], 0.0f, 1.0f);

            const float y = oscillators[n].nextSample (settings);
            oscillatorOutputs[n] = y;
            if (o.levelGain > 0.0f)
                mix += y * o.levelGain * d[oscLevel];
        }
        lap.mark (brim::profile::oscillators);

        if (stretch.noiseGain > 0.0f)
        {
            const float colour = clampTo (stretch.noiseColour + r[toNoiseColour], -1.0f, 1.0f);
            // The one-pole coefficient is recomputed only when the colour changes. -1 lowpasses at
            // 200 Hz, +1 highpasses at 5 kHz, 0 plays white noise, and the cutoff is capped at
            // 0.45 of the sample rate.
            if (colour != noiseColour)
            {
                const double fc = colour < 0.0f ? 20000.0 * std::pow (0.01, -static_cast<double> (colour))
                                                : 20.0 * std::pow (250.0, static_cast<double> (colour));
                noiseCoefficient = static_cast<float> (1.0 - std::exp (-juce::MathConstants<double>::twoPi * std::min (0.45 * fs, fc) / fs));
                noiseHighpass = colour > 0.0f;
                noiseColour = colour;
            }

            // Signed, like the noise source: white noise around zero.
            noiseState = xorshift (noiseState);
            // The state read as a signed 32-bit number over 2^31 lies in [-1, 1), and halving
            // gives [-0.5, 0.5).
            const float w = static_cast<float> (static_cast<std::int32_t> (noiseState)) / 2147483648.0f * 0.5f;
            // The lowpass state runs in both modes, because the highpass output is the input minus
            // it.
            noiseLowpass += noiseCoefficient * (w - noiseLowpass);
            const float noise = noiseHighpass ? w - noiseLowpass : (colour < 0.0f ? noiseLowpass : w);
            mix += noise * stretch.noiseGain * r[toNoiseLevel];
        }

        const float x = externalIn[std::min (i, lastGlobal)];
        // The external input is mixed in by an amount held to 0 to 1; a non-finite sample counts
        // as 0.
        filterBuffer[static_cast<std::size_t> (k)] = mix + clampTo (rs[toExtInFilters] + stretch.extIn, 0.0f, 1.0f) * (std::isfinite (x) ? x : 0.0f);

        const auto at = static_cast<std::size_t> (k);
        for (int f = 0; f < filterCount; ++f)
        {
            const float* const fd = rs + filterDestinationStride * f;
            // Five octaves per unit: a 1000 Hz cutoff with +0.2 gives 2000 Hz.
            controls.cutoff[f][at] = static_cast<float> (stretch.cutoff[f] * octavesFactor (5.0f * fd[toCutoff]));
            controls.resonance[f][at] = stretch.resonance[f] + fd[toResonance];
            controls.drive[f][at] = clampTo (stretch.drive[f] + fd[toDrive], 0.0f, 1.5f);
            controls.morph[f][at] = stretch.morphOf[f] + fd[toMorph];
        }
        if (filterCount > 0)
        {
            controls.balance[at] = stretch.balance + rs[toFilterBalance];
            controls.era[at] = clampTo (stretch.era + rs[toFilterEra] + r[toEraAll], 0.0f, 1.0f);
        }

        if (fading)
        {
            // Falls linearly to 0 over fadeTotal samples: a fadeTotal of 4 gives 0.75, 0.5, 0.25,
            // 0.
            const float g = static_cast<float> (fadeTotal - 1 - fadePosition) / static_cast<float> (fadeTotal);
            ++fadePosition;
            fadeGain = g;
            // Once the fade ends, the rest of the buffer is zeroed and rendered = k limits sumInto
            // to the faded samples; renderVoices then ends the voice.
            if (stopAfterFade && fadePosition >= fadeTotal)
            {
                std::fill (filterBuffer.begin() + k, filterBuffer.begin() + length, 0.0f);
                rendered = k;
                return;
            }
        }

        // After release the end gain falls by endStep per sample, but only while no envelope
        // selected by envToLevel is still running.
        if (released)
        {
            bool holding = false;
            for (int e = 0; e < envelopeCount; ++e)
                holding = holding || (((stretch.envToLevel >> e) & 1u) != 0 && envelopes[e].stage != brim::ModEnvelope::Stage::idle);
            if (! holding)
                endGain = std::max (endGain - endStep, 0.0f);
        }

        // A smooth step of the end gain, so that the voice ends without a click.
        const float e = endGain;
        // The smooth step maps e = 0.5 to 0.5 and e = 0.25 to about 0.156, so the fade starts and
        // ends flat.
        const float a = e * e * (3.0f - 2.0f * e) * stretch.outputGain * rs[toLevel] * gain * fadeGain;

        // The pan gains are recomputed only when the pan changes; below -1 the voice is hard left
        // and above 1 it is held at 1.
        const float q = basePan + rs[toPan];
        if (q != lastPan)
        {
            // Constant power, unity at the centre.
            const double angle = q < -1.0f ? 0.0 : (std::min (static_cast<double> (q), 1.0) + 1.0) * juce::MathConstants<double>::pi / 4.0;
            // At the centre the angle is pi/4 and both gains are 1; at q = 1 the left gain is 0
            // and the right gain is sqrt2.
            panLeft = static_cast<float> (std::cos (angle) * juce::MathConstants<double>::sqrt2);
            panRight = static_cast<float> (std::sin (angle) * juce::MathConstants<double>::sqrt2);
            lastPan = q;
        }
        leftGain[at] = a * panLeft;
        rightGain[at] = a * panRight;
        lap.mark (brim::profile::controls);
    }
}

//==============================================================================
namespace
{
// The three arrays must not overlap, as the restrict qualifiers promise.
void addScaled (float* __restrict out, const float* __restrict x, const float* __restrict gains, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] += x[j] * gains[j];
}
}

void OrvaneVoice::sumInto (float* left, float* right, int start, int length) noexcept
{
    // A voice cut short by a fade adds only its rendered samples.
    const int n = std::min (rendered, length);
    if (n < 1)
        return;

    // Split on: channel 11 scales the even harmonics, channel 12 the odd ones,
    // by adding and subtracting the signal half a period late.
    const float* even = nullptr;
    const float* odd = nullptr;
    // The split runs only when the global channels cover the whole stretch; otherwise the signal
    // passes unchanged.
    if (splitActive && snapshot.globalLength >= start + n)
    {
        even = snapshot.globals[evenGain];
        odd = snapshot.globals[oddGain];
    }

    float* x = filterBuffer.data();
    if (even == nullptr)
    {
        // Not splitting: the ring only keeps the signal, in whole runs.
        for (int done = 0; done < n;)
        {
            // Copies stop at the ring's end and wrap with & splitMask, so the ring is used as a
            // power-of-two size: with 1024 floats, position 1000 and 100 samples, runs of 24 and
            // 76 leave the position at 76.
            const int run = std::min (n - done, splitMask + 1 - splitPosition);
            std::memcpy (splitRing.data() + splitPosition, x + done, static_cast<std::size_t> (run) * sizeof (float));
            splitPosition = (splitPosition + run) & splitMask;
            done += run;
        }
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            const float v = x[j];
            splitRing[static_cast<std::size_t> (splitPosition)] = v;
            const int newest = splitPosition;
            splitPosition = (splitPosition + 1) & splitMask;

            const float g11 = even[start + j];
            const float g12 = odd[start + j];
            if (g11 != 1.0f || g12 != 1.0f)
            {
                // Half the note's period, kept within splitMask - 4 to leave room for the
                // fractional read.
                const double d = std::clamp (0.5 * static_cast<double> (notePeriod[static_cast<std::size_t> (j)]), 0.0,
                                             static_cast<double> (splitMask - 4));
                const float delayed = brim::fx::readFractional (splitRing.data(), splitMask, newest, d);
                // Half a period late, the odd harmonics change sign and the even ones do not, so
                // the sum keeps the even part and the difference the odd part; gains of 1 and 1
                // give back v.
                x[j] = g11 * (v + delayed) * 0.5f + g12 * (v - delayed) * 0.5f;
            }
        }
    }

    // The gains come from renderAlone, indexed from 0 within the stretch like x.
    addScaled (left + start, x, leftGain.data(), n);
    addScaled (right + start, x, rightGain.data(), n);
}
