/*
 * Builds the envelope followers' parameter layout and binds one follower's values back out of the
 * tree. addParameters registers seven parameters per follower under ids "fol" + number + suffix,
 * and Parameters::attach looks up the same suffixes. If either side's suffixes change without the
 * other, the binding breaks.
 */
#include "brim/follower/FollowerParameters.h"

#include "brim/params/Attach.h"
#include "brim/params/Builder.h"
#include "brim/params/SectionTexts.h"
#include "brim/params/ValueTexts.h"

namespace brim::follower
{
const juce::StringArray& busNames()
{
    // A function-local static is built once, on the first call, so every caller gets a reference
    // to the same array.
    static const juce::StringArray names { "Input", "Sidechain", "Both" };
    return names;
}

const juce::StringArray& channelNames()
{
    static const juce::StringArray names { "Stereo", "Left", "Right", "Sum", "Difference" };
    return names;
}

const juce::StringArray& filterNames()
{
    static const juce::StringArray names { "Off", "Low-pass", "High-pass", "Band-pass" };
    return names;
}

void addParameters (params::Builder& builder, int count)
{
    const float frequencySkew = params::centredSkew (20.0f, 20000.0f, 632.0f);

    // Followers are numbered from 1, so the first follower's ids are "fol1bus", "fol1channels",
    // and so on.
    for (int n = 1; n <= count; ++n)
    {
        const juce::String id = "fol" + juce::String (n);
        const juce::String name = "Follower " + juce::String (n) + " ";
        // The default index 2 is "Both". The fallbacks in selectInputs assume this same default.
        builder.addChoice (id + "bus", name + "Bus", busNames(), 2);
        builder.addChoice (id + "channels", name + "Channels", channelNames(), 0);
        builder.addChoice (id + "filter", name + "Filter", filterNames(), 0);
        // The filter frequency runs from 20 Hz to 20 kHz, defaults to 1 kHz and is labelled by
        // params::cutoffText.
        builder.add (id + "freq", name + "Filter Freq", { 20.0f, 20000.0f, 0.0f, frequencySkew }, 1000.0f, params::cutoffText);
        builder.add (id + "gain", name + "Gain", { -24.0f, 36.0f, 0.0f, 1.0f }, 0.0f, params::decibelsText);
        // Plain seconds, but shown with tenths of a millisecond at the short end.
        builder.add (id + "attack", name + "Attack", { 0.0001f, 0.5f, 0.0f, 0.3f }, 0.005f, params::followerTimeText);
        // Release runs from 5 ms to 5 s with a 150 ms default. It uses the same 0.3 skew as
        // attack.
        builder.add (id + "release", name + "Release", { 0.005f, 5.0f, 0.0f, 0.3f }, 0.15f, params::followerTimeText);
    }
}

void Parameters::attach (juce::AudioProcessorValueTreeState& tree, int index)
{
    const params::SectionBinder bind { tree, "fol", index };
    // These suffixes must match the ones addParameters appends after "fol" and the follower
    // number.
    bus = bind ("bus");
    channels = bind ("channels");
    filter = bind ("filter");
    freq = bind ("freq");
    gain = bind ("gain");
    attack = bind ("attack");
    release = bind ("release");
}
}
