/*
 * Turns one audio callback's buffer into the channel pointers and detector settings for each
 * envelope follower. inputBusesOf finds the main and side-chain channels for a sub-block.
 * selectInputs then picks among them by bus and channel mode, writing Sum and Difference into
 * scratch buffers the caller provides. The Parameters overloads read the follower's atomic values
 * and clamp each choice to a valid index before using it.
 */
#include "brim/follower/InputSelection.h"

#include "brim/follower/FollowerParameters.h"

#include <algorithm>

namespace brim::follower
{
namespace
{
// These values follow the order of channelNames(): Stereo is 0 and Difference is 4.
enum Mode { stereo, left, right, sum, difference };

// The index of a choice value, truncated and clamped; NaN reads as 0.
int choiceIndex (float value, int last) noexcept
{
    // Negative values and NaN both fail this test. For example, 2.7 with last 4 gives 2, and 7.0
    // gives 4.
    if (! (value > 0.0f))
        return 0;
    if (value >= static_cast<float> (last))
        return last;
    return static_cast<int> (value);
}

void append (Selection& selection, const float* channel) noexcept
{
    // Pointers beyond Detector::maxChannels are dropped without notice. "Both" with "Stereo"
    // appends four pointers.
    if (selection.count < Detector::maxChannels)
        selection.channels[static_cast<std::size_t> (selection.count++)] = channel;
}

void appendBus (Selection& selection, const Bus& bus, int mode, float* mix, int numSamples) noexcept
{
    if (! bus.present())
        return;

    // A one-channel bus stands on both sides.
    const float* l = bus.left;
    const float* r = bus.right != nullptr ? bus.right : bus.left;

    switch (mode)
    {
        case stereo:
            append (selection, l);
            append (selection, r);
            break;
        case left:
            append (selection, l);
            break;
        case right:
            append (selection, r);
            break;
        case sum:
        case difference:
        {
            // Without a scratch buffer, Sum or Difference adds nothing for this bus.
            if (mix == nullptr)
                return;
            const float sign = mode == sum ? 1.0f : -1.0f;
            // With l = 0.6 and r = 0.2, Sum gives 0.4 and Difference gives 0.2. Each bus gets its
            // own buffer, so "Both" keeps two separate mixes.
            for (int i = 0; i < numSamples; ++i)
                mix[i] = (l[i] + sign * r[i]) * 0.5f;
            append (selection, mix);
            break;
        }
        // selectInputs clamps mode to 0 through 4, so this case is reached only through a direct
        // call with another value.
        default:
            break;
    }
}

float load (const std::atomic<float>* p, float fallback) noexcept
{
    // A null pointer means the follower is not attached, and the fallback is returned. Relaxed
    // order is enough because only this one value is read.
    return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
}
}

InputBuses inputBusesOf (const juce::AudioBuffer<float>& buffer,
                         int mainChannels, int sidechainChannels, int start) noexcept
{
    InputBuses buses;
    const int available = buffer.getNumChannels();
    // A start past the end leaves both buses absent. A start equal to the sample count is accepted
    // and gives an empty sub-block.
    if (start < 0 || start > buffer.getNumSamples())
        return buses;

    // Pointer arithmetic rather than getReadPointer (channel, start): an empty
    // sub-block at the very end of the buffer is legal here.
    auto channel = [&] (int index) { return buffer.getReadPointer (index) + start; };

    // A negative main count counts as 0, which places the side-chain from channel 0.
    mainChannels = std::max (mainChannels, 0);

    if (mainChannels > 0 && available > 0)
    {
        buses.main.left = channel (0);
        // If the main bus is mono, or the buffer has only one channel, the right pointer repeats
        // the left.
        buses.main.right = (mainChannels > 1 && available > 1) ? channel (1)
                                                                : buses.main.left;
    }

    // The side-chain starts right after the main channels. With main 2 and side-chain 2, it uses
    // channels 2 and 3. In a three-channel buffer, both of its sides point at channel 2.
    const int s = mainChannels;
    if (sidechainChannels > 0 && s < available)
    {
        buses.sidechain.left = channel (s);
        buses.sidechain.right = (sidechainChannels > 1 && s + 1 < available) ? channel (s + 1)
                                                                             : buses.sidechain.left;
    }

    return buses;
}

Selection selectInputs (int bus, int mode, const InputBuses& buses,
                        float* mainMix, float* sidechainMix, int numSamples) noexcept
{
    // bus != 1 covers "Input" and "Both", and bus >= 1 covers "Sidechain" and "Both". Under
    // "Both", the main input is therefore appended first.
    bus = std::clamp (bus, 0, 2);
    mode = std::clamp (mode, 0, 4);
    numSamples = std::max (numSamples, 0);

    Selection selection;
    if (bus != 1)
        appendBus (selection, buses.main, mode, mainMix, numSamples);
    if (bus >= 1)
        appendBus (selection, buses.sidechain, mode, sidechainMix, numSamples);
    return selection;
}

Selection selectInputs (const Parameters& parameters, const InputBuses& buses,
                        float* mainMix, float* sidechainMix, int numSamples) noexcept
{
    // The fallbacks 2 and 0 are "Both" and "Stereo", the same defaults addParameters registers.
    return selectInputs (choiceIndex (load (parameters.bus, 2.0f), 2),
                         choiceIndex (load (parameters.channels, 0.0f), 4),
                         buses, mainMix, sidechainMix, numSamples);
}

Settings settingsOf (const Parameters& parameters) noexcept
{
    Settings settings;
    // The filter choice is clamped to 0 through 3, from "Off" to "Band-pass". Any unbound value
    // keeps the Settings default as its fallback.
    settings.filter = choiceIndex (load (parameters.filter, 0.0f), 3);
    settings.freq = load (parameters.freq, settings.freq);
    settings.gainDb = load (parameters.gain, settings.gainDb);
    settings.attack = load (parameters.attack, settings.attack);
    settings.release = load (parameters.release, settings.release);
    return settings;
}
}
