/*
 * Builds the EnvelopeShape that the envelope display draws for one modulation envelope, and reads
 * the newest note's place in it. modulationEnvelope reads the plain values of the envelope's
 * parameters from the value tree and picks a stage list by its mode. Each timed stage takes its
 * seconds, its text and its handle's parameter from timing, which reads either a tempo division or
 * free seconds. playheadOf never touches the tree: it only loads the telemetry's atomics.
 */
#include "ui/EnvelopeShapes.h"

#include "brim/envelope/EnvelopeParameters.h"

#include <algorithm>
#include <cmath>

namespace ui::envelopeShapes
{
namespace
{
using Stage = EnvelopeShape::Stage;

// A parameter id the tree does not know reads as 0, so a missing key gives zero time, zero level
// or a switch that is off rather than failing.
float plainValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    const auto* value = tree.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

// The integer part of a choice's value; NaN reads as 0.
int wholePart (float value, int lowest, int highest)
{
    // The negated comparison sends NaN and anything at or below lowest to lowest; otherwise the
    // value is truncated and capped, so 3.7 gives 3 and 9.0 gives 5 when highest is 5.
    if (! (value > static_cast<float> (lowest)))
        return lowest;
    return std::min (static_cast<int> (value), highest);
}

juce::String freeTimeText (float seconds)
{
    // For example, 0.25 s reads "250 ms" and 2.5 s reads "2.50 s".
    if (seconds < 1.0f)
        return juce::String (juce::roundToInt (seconds * 1000.0f)) + " ms";
    return juce::String (seconds, 2) + " s";
}

enum Mode { ad, asr, adsr, ahdsr, dadsr, trapezoid };

// The parameters of one envelope, by key ("attack" reads "env1attack").
struct Envelope
{
    juce::AudioProcessorValueTreeState& tree;
    juce::String prefix;
    bool synced;
    double tempo;

    float value (const char* key) const { return plainValue (tree, prefix + key); }
    juce::RangedAudioParameter* parameter (const char* key) const { return tree.getParameter (prefix + key); }

    StageTiming timingOf (const char* key) const
    {
        // The division's id is the key with "Div" appended, so "attack" in envelope 1 reads
        // "env1attackDiv".
        return timing (tree, prefix + key, prefix + key + "Div", synced, tempo);
    }

    // A stage that lasts the time of `key`, edited by its handle.
    Stage timed (int kind, const char* name, const char* key, float level) const
    {
        const auto t = timingOf (key);
        Stage stage;
        stage.kind = kind;
        stage.name = name;
        stage.timeText = t.text;
        stage.time = t.seconds;
        stage.level = level;
        stage.timeParameter = t.parameter;
        return stage;
    }
};

Stage sustainAt (float level, juce::RangedAudioParameter* handle)
{
    Stage stage;
    stage.kind = Stage::sustain;
    stage.name = "S";
    stage.level = level;
    stage.levelParameter = handle;
    return stage;
}
}

StageTiming timing (juce::AudioProcessorValueTreeState& tree, const juce::String& secondsId,
                    const juce::String& divisionId, bool synced, double tempo)
{
    StageTiming result;

    if (synced)
    {
        const auto raw = plainValue (tree, divisionId);
        const auto last = brim::envelope::divisionCount - 1;
        const auto index = wholePart (raw, 0, last);
        const auto beatsPerMinute = tempo > 1.0 ? tempo : 1.0;   // also for a tempo that is no number
        // For example, a division of one beat at 120 beats per minute lasts 1 * 60 / 120 = 0.5 s.
        result.seconds = static_cast<float> (brim::envelope::divisions[index].beats * 60.0 / beatsPerMinute);

        // A value outside the list names no division.
        const auto whole = std::trunc (raw);
        // The index is clamped, so the seconds always come from a real division; the label is
        // dropped when the raw value lies outside the list, so a raw value of -2 takes division
        // 0's time but shows no text.
        const auto inList = whole >= 0.0f && whole <= static_cast<float> (last);   // false for NaN
        result.text = inList ? juce::String (brim::envelope::divisions[index].label) : juce::String();
        result.parameter = tree.getParameter (divisionId);
        return result;
    }

    result.seconds = plainValue (tree, secondsId);
    result.text = freeTimeText (result.seconds);
    result.parameter = tree.getParameter (secondsId);
    return result;
}

EnvelopeShape modulationEnvelope (juce::AudioProcessorValueTreeState& tree, int n, double tempo)
{
    const auto prefix = "env" + juce::String (n + 1);
    // For n = 0 the prefix is "env1"; a sync value above 0.5 counts as on.
    const Envelope e { tree, prefix, plainValue (tree, prefix + "sync") > 0.5f, tempo };

    const auto sustain = e.value ("sustain");
    auto* sustainHandle = e.parameter ("sustain");

    EnvelopeShape shape;
    shape.curve = e.value ("curve");

    // The attack always ramps to full level; its own bend is set, so the shape's curve never
    // applies to it.
    auto attack = e.timed (Stage::ramp, "A", "attack", 1.0f);
    attack.bend = e.value ("attackCurve");
    attack.bendParameter = e.parameter ("attackCurve");

    const auto decayTo = [&] (float level) { return e.timed (Stage::ramp, "D", "decay", level); };
    const auto release = [&] { return e.timed (Stage::ramp, "R", "release", 0.0f); };

    auto& stages = shape.stages;
    // Any mode value outside ad..trapezoid, or NaN, is clamped to the nearest end of that range.
    switch (wholePart (e.value ("mode"), ad, trapezoid))
    {
        case ad:
            stages = { attack, decayTo (0.0f) };
            break;

        case asr:
            // In this mode the sustain holds full level and gets no handle, because nullptr is
            // passed for its parameter.
            stages = { attack, sustainAt (1.0f, nullptr), release() };
            shape.releaseStart = 2;
            break;

        case adsr:
            // releaseStart is the index of the release stage in each list, so it must move
            // whenever stages are added or reordered.
            stages = { attack, decayTo (sustain), sustainAt (sustain, sustainHandle), release() };
            shape.releaseStart = 3;
            break;

        case ahdsr:
            stages = { attack, e.timed (Stage::flat, "H", "hold", 1.0f), decayTo (sustain), sustainAt (sustain, sustainHandle), release() };
            shape.releaseStart = 4;
            break;

        case dadsr:
            stages = { e.timed (Stage::flat, "DL", "delay", 0.0f), attack, decayTo (sustain), sustainAt (sustain, sustainHandle), release() };
            shape.releaseStart = 4;
            break;

        case trapezoid:
        default:
        {
            stages = { attack, e.timed (Stage::flat, "ON", "hold", 1.0f), decayTo (0.0f) };

            // A free-running trapezoid always repeats.
            const auto freeRunning = e.value ("trigger") > 0.5f;
            // With neither loop nor a free-running trigger, the trapezoid stays a one-shot of
            // three stages.
            if (! (e.value ("loop") > 0.5f || freeRunning))
                break;

            stages.push_back (e.timed (Stage::flat, "OFF", "off", 0.0f));
            // A loop start of 0 makes the whole attack, ON, decay, OFF cycle repeat.
            shape.loopStart = 0;
            if (freeRunning)
                break;

            // Let go, a keyed loop falls from wherever it is over the decay
            // time: a release the decay's handle already edits.
            auto fall = decayTo (0.0f);
            fall.name = "R";
            fall.timeParameter = nullptr;
            stages.push_back (fall);
            // Index 4 is this fall, the fifth stage, after the four looped ones.
            shape.releaseStart = 4;
            shape.releaseDashed = true;
            break;
        }
    }

    return shape;
}

std::optional<EnvelopePlayhead> playheadOf (const brim::envelope::Telemetry& telemetry, int n)
{
    // Returns nothing for an envelope index outside the telemetry, or while valid is unset; the
    // acquire load of valid comes before the relaxed loads that follow it.
    if (n < 0 || n >= static_cast<int> (telemetry.values.size()) || ! telemetry.valid.load (std::memory_order_acquire))
        return std::nullopt;

    EnvelopePlayhead head;
    head.sinceStart = telemetry.sinceStart.load (std::memory_order_relaxed);
    head.sinceRelease = telemetry.sinceRelease.load (std::memory_order_relaxed);
    head.level = telemetry.values[static_cast<std::size_t> (n)].load (std::memory_order_relaxed);
    return head;
}
}
