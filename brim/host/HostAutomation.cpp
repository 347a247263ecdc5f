#include "brim/host/HostAutomation.h"

#include "brim/params/ExactFloat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brim
{
thread_local bool settingOwnParameter = false;

HostAutomation::~HostAutomation()
{
    detach();
}

void HostAutomation::detach()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
    parameters.clear();
}

void HostAutomation::attach (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& tree)
{
    detach();

    const auto& all = processor.getParameters();
    const auto n = static_cast<std::size_t> (all.size());

    segments.clear();
    segments.reserve (maxSegments);
    // Every entry has at least one segment, so maxSegments entries is the
    // most a block can queue; reserving only one per parameter would let a
    // host that sends several calls per parameter grow the list on its
    // processing thread.
    entries.clear();
    entries.reserve (std::max (n, maxSegments));

    rampStart.assign (n, 0.0f);
    lastApplied.assign (n, 0.0f);
    started.assign (n, 0);
    touched = std::vector<std::atomic<bool>> (n);
    changed = std::vector<std::atomic<bool>> (n);
    anyChanged.store (false);
    engineValues.assign (n, 0.0f);
    rawValues.assign (n, nullptr);

    parameters.reserve (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        auto* parameter = all[static_cast<int> (i)];
        parameter->addListener (this);
        parameters.push_back (parameter);

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (tree.getParameter (ranged->getParameterID()) == ranged)
                rawValues[i] = tree.getRawParameterValue (ranged->getParameterID());

        engineValues[i] = rawValues[i] != nullptr ? rawValues[i]->load() : engineNumber (*parameter);
    }
}

void HostAutomation::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < 0 || parameterIndex >= parameterCount())
        return;

    const auto i = static_cast<std::size_t> (parameterIndex);
    changed[i].store (true, std::memory_order_release);
    anyChanged.store (true, std::memory_order_release);

    if (! settingOwnParameter)
        touched[i].store (true, std::memory_order_release);
}

void HostAutomation::parameterGestureChanged (int, bool)
{
}

void HostAutomation::add (juce::AudioProcessorParameter& parameter, hostautomation::TimedPoint const* points, int count)
{
    if (count <= 0 || points == nullptr)
        return;

    const auto index = parameter.getParameterIndex();
    if (index < 0 || index >= parameterCount())
        return;

    const auto p = static_cast<std::size_t> (index);
    // Another processor's parameter may carry the same index.
    if (parameters[p] != &parameter)
        return;

    if (static_cast<std::size_t> (count) + segments.size() > maxSegments)
        return;

    // Seed from the parameter's value the first time, and again whenever
    // someone else has moved it since.
    if (touched[p].exchange (false, std::memory_order_acq_rel) || started[p] == 0)
    {
        const auto v = parameter.getValue();
        rampStart[p] = v;
        lastApplied[p] = v;
        started[p] = 1;
    }

    const auto first = segments.size();
    int prevSample = -1;
    double prevValue = rampStart[p];

    // Sample numbers are forced strictly increasing: points out of order or on
    // the same sample become one-sample segments. A point that is not a number
    // is skipped (the ramp holds the value before it); values are kept to 0..1.
    for (int i = 0; i < count; ++i)
    {
        const auto& point = points[i];
        if (! std::isfinite (point.value))
            continue;
        const auto value = std::clamp (point.value, 0.0f, 1.0f);
        const auto next = prevSample < std::numeric_limits<int>::max() ? prevSample + 1 : prevSample;
        const auto to = std::max (point.sample, next);
        segments.push_back ({ prevSample, to, prevValue, static_cast<double> (value) });
        prevSample = to;
        prevValue = value;
    }

    if (segments.size() == first)
        return;

    rampStart[p] = static_cast<float> (prevValue);
    entries.push_back ({ &parameter, static_cast<std::int64_t> (index), first, segments.size() - first });
}

void HostAutomation::fitToBlock (int length) noexcept
{
    const auto last = std::max (length, 1) - 1;
    for (auto& entry : entries)
    {
        auto* run = segments.data() + entry.firstSegment;
        for (std::size_t k = 0; k < entry.segmentCount; ++k)
        {
            if (run[k].toSample < last)
                continue;
            // Reached at the block's last sample, with the call's final value.
            run[k].toSample = last;
            run[k].toValue = run[entry.segmentCount - 1].toValue;
            entry.segmentCount = k + 1;
            break;
        }
    }
}

float HostAutomation::engineNumber (const juce::AudioProcessorParameter& parameter)
{
    if (auto* exact = dynamic_cast<const params::ExactFloat*> (&parameter))
        return exact->plain.load();

    if (auto* floating = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
        return floating->get();

    // The framework's index rounding (roundToInt) takes halves to even.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return static_cast<float> (choice->getIndex());

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return parameter.getValue() >= 0.5f ? 1.0f : 0.0f;

    if (auto* integer = dynamic_cast<const juce::AudioParameterInt*> (&parameter))
        return static_cast<float> (integer->get());

    return parameter.getValue();
}
}
