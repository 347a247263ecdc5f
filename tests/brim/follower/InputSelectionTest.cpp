/*
 * Tests how the follower chooses the channels that feed its level detector. selectInputs maps a
 * bus choice (input, side-chain, both) and a channel mode (stereo, left, right, sum, difference)
 * to pointers into either the buses' own signals or two mix buffers owned by the caller. Inputs
 * builds four signals that can be told apart, and describe turns each selection into a short
 * string so a whole case is checked with one comparison. Further tests feed selections to a
 * Detector, check where inputBusesOf points into a callback buffer, and read the bus, mode and
 * detector settings from atomic parameters without allocating.
 */
#include "brim/follower/InputSelection.h"
#include "brim/follower/FollowerParameters.h"

#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace brim::follower;

namespace
{
// Every signal and both mix buffers have this many samples, and mixName compares all of them.
constexpr int length = 64;

// Four input signals with values that tell them apart, and the two mix
// buffers a follower owns.
struct Inputs
{
    std::vector<float> ml, mr, sl, sr, mainMix, sideMix;

    Inputs()
    {
        for (int i = 0; i < length; ++i)
        {
            // The three ramps have different slopes and sr is constant, so no two signals agree on
            // every sample. Over 64 samples ml spans 0.1 to 0.163, mr -0.3 to -0.174 and sl 0.5 to
            // 0.311, so sr's 0.7 is the largest magnitude of the four.
            ml.push_back (0.1f + 0.001f * i);
            mr.push_back (-0.3f + 0.002f * i);
            sl.push_back (0.5f - 0.003f * i);
            sr.push_back (-0.7f);
        }
        // 99 is neither a sum nor a difference of any two signals, so a mix buffer the selection
        // never filled reads as "?".
        mainMix.assign (length, 99.0f);
        sideMix.assign (length, 99.0f);
    }

    // layout: "S" stereo, "M" one channel, "-" absent.
    InputBuses buses (char mainLayout, char sideLayout) const
    {
        InputBuses b;
        // A one-channel bus keeps its right pointer null.
        if (mainLayout != '-')
            b.main = { ml.data(), mainLayout == 'S' ? mr.data() : nullptr };
        if (sideLayout != '-')
            b.sidechain = { sl.data(), sideLayout == 'S' ? sr.data() : nullptr };
        return b;
    }

    // Names each selected channel by the signal it carries: "ML", "MR", "SL",
    // "SR" for bus channels, "M+"/"M-"/"S+"/"S-" for a computed sum or difference.
    std::string describe (const Selection& s, const InputBuses& b) const
    {
        std::string text;
        for (int c = 0; c < s.count; ++c)
        {
            // Channels are matched by pointer identity, not by content, so a bus channel and a mix
            // buffer holding equal samples still tell apart.
            const float* p = s.channels[static_cast<std::size_t> (c)];
            if (! text.empty())
                text += " ";
            if (p == ml.data()) text += "ML";
            else if (p == mr.data()) text += "MR";
            else if (p == sl.data()) text += "SL";
            else if (p == sr.data()) text += "SR";
            else if (p == mainMix.data()) text += mixName ("M", mainMix, b.main);
            else if (p == sideMix.data()) text += mixName ("S", sideMix, b.sidechain);
            else text += "?";
        }
        return text;
    }

    static std::string mixName (const std::string& bus, const std::vector<float>& mix, const Bus& b)
    {
        // On a one-channel bus the right side falls back to the left, so its sum equals the left
        // signal and its difference is all zeros.
        const float* r = b.right != nullptr ? b.right : b.left;
        bool isSum = true, isDifference = true;
        for (int i = 0; i < length; ++i)
        {
            // Exact equality at every sample, so a mix must match the formula everywhere to count
            // as a sum or a difference.
            isSum = isSum && mix[static_cast<std::size_t> (i)] == (b.left[i] + r[i]) * 0.5f;
            isDifference = isDifference && mix[static_cast<std::size_t> (i)] == (b.left[i] - r[i]) * 0.5f;
        }
        // Neither test passes for a buffer still at 99, which gives "?".
        return bus + (isSum ? "+" : isDifference ? "-" : "?");
    }
};

// Bus and mode are passed as plain ints, so the tests can also pass values outside these ranges.
enum { input, sidechain, both };
enum { stereo, left, right, sum, difference };
}

TEST (FollowerInputSelection, BusesAndChannelModes)
{
    struct Case { int bus, mode; char mainLayout, sideLayout; const char* expected; };
    // Rows give bus, mode, the main and side-chain layouts and the expected channel names, with
    // the main input listed before the side-chain.
    const Case cases[] = {
        { both, stereo, 'S', 'S', "ML MR SL SR" },         // four channels, main input first
        { input, stereo, 'S', 'S', "ML MR" },
        { sidechain, stereo, 'S', 'S', "SL SR" },
        { both, left, 'S', 'S', "ML SL" },
        { both, right, 'S', 'S', "MR SR" },
        { both, sum, 'S', 'S', "M+ S+" },
        { input, difference, 'S', 'S', "M-" },
        { sidechain, sum, 'S', 'S', "S+" },
        // A one-channel bus stands on both sides.
        { input, stereo, 'M', '-', "ML ML" },
        { input, left, 'M', '-', "ML" },
        { input, right, 'M', '-', "ML" },
        { input, sum, 'M', '-', "M+" },
        // Absent buses give nothing.
        { both, stereo, '-', 'S', "SL SR" },
        { both, stereo, 'S', '-', "ML MR" },
        { sidechain, left, 'S', '-', "" },
        { both, sum, '-', '-', "" },
        // Out-of-range choices are clamped.
        { 7, 9, 'S', 'S', "M- S-" },
        { -3, -1, 'S', 'S', "ML MR" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bus " << c.bus << " mode " << c.mode
                                         << " layouts " << c.mainLayout << c.sideLayout);
        Inputs in;
        const auto buses = in.buses (c.mainLayout, c.sideLayout);
        // Both mix buffers are lent for each call, and a sum or difference selection points into
        // them.
        const auto s = selectInputs (c.bus, c.mode, buses, in.mainMix.data(), in.sideMix.data(), length);
        EXPECT_EQ (in.describe (s, buses), c.expected);
    }
}

TEST (FollowerInputSelection, MonoDifferenceIsSilentAndTheLoudestOfFourDrives)
{
    Inputs in;
    const auto mono = in.buses ('M', '-');
    // A one-channel main bus in difference mode gives a single channel into mainMix, all (ml - ml)
    // / 2 = 0.
    const auto diff = selectInputs (input, difference, mono, in.mainMix.data(), in.sideMix.data(), length);
    ASSERT_EQ (diff.count, 1);

    Detector d;
    d.prepare (48000.0);
    std::vector<float> out (length);
    // Default Settings; with an all-zero input both the peak and every output sample stay at zero.
    d.process (diff.channels.data(), diff.count, out.data(), length, Settings {});
    EXPECT_EQ (d.peak.load(), 0.0f);
    EXPECT_EQ (out, std::vector<float> (length, 0.0f));

    // "Both" with "Stereo": the side-chain's right channel, the loudest of the
    // four, sets the level.
    const auto all = in.buses ('S', 'S');
    const auto four = selectInputs (both, stereo, all, in.mainMix.data(), in.sideMix.data(), length);
    ASSERT_EQ (four.count, 4);
    d.process (four.channels.data(), four.count, out.data(), length, Settings {});
    // The peak equals |sr| = 0.7, the largest magnitude across all four channels, so the detector
    // takes its level from the loudest channel.
    EXPECT_EQ (d.peak.load(), 0.7f);
}

TEST (FollowerInputSelection, CallbackBufferLayout)
{
    // Channels are numbered 0, 1, ... so each pointer tells which one it is.
    juce::AudioBuffer<float> buffer (4, 32);
    for (int ch = 0; ch < 4; ++ch)
        buffer.clear (ch, 0, 32);

    // Returns -1 for a null pointer and -2 for a pointer that lands on no channel at sample 5.
    auto channelOf = [&] (const float* p) -> int
    {
        if (p == nullptr)
            return -1;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (p == buffer.getReadPointer (ch, 5))
                return ch;
        return -2;
    };

    // Each row gives the buffer's channel count, the channel counts of the main and side-chain
    // buses, and the channel expected for each bus side (-1 for none).
    struct Case { int bufferChannels, mainChannels, sideChannels; int ml, mr, sl, sr; };
    // The main bus takes the first buffer channels and the side-chain follows it. A one-channel
    // bus, or a bus whose right channel lies past the buffer's end, repeats its left channel on
    // the right. A bus with no channel in the buffer gets null pointers.
    const Case cases[] = {
        { 4, 2, 2, 0, 1, 2, 3 },
        { 3, 1, 2, 0, 0, 1, 2 },     // a mono main input moves the side-chain down
        { 3, 2, 2, 0, 1, 2, 2 },     // the buffer lacks the side-chain's right
        { 2, 2, 2, 0, 1, -1, -1 },   // ... and here the whole side-chain
        { 1, 2, 0, 0, 0, -1, -1 },
        { 2, 0, 2, -1, -1, 0, 1 },   // no main bus: the side-chain comes first
        { 4, 2, 0, 0, 1, -1, -1 },   // side-chain disabled
        { 0, 2, 2, -1, -1, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bufferChannels << " channels, main " << c.mainChannels
                                         << ", side-chain " << c.sideChannels);
        // Changes only the channel count and keeps the sample length, so channel pointers stay
        // valid for the offset-5 lookups.
        buffer.setSize (c.bufferChannels, 32, false, false, true);
        // The offset 5 means every returned pointer addresses sample 5 of its channel, which is
        // what channelOf compares against.
        const auto buses = inputBusesOf (buffer, c.mainChannels, c.sideChannels, 5);
        EXPECT_EQ (channelOf (buses.main.left), c.ml);
        EXPECT_EQ (channelOf (buses.main.right), c.mr);
        EXPECT_EQ (channelOf (buses.sidechain.left), c.sl);
        EXPECT_EQ (channelOf (buses.sidechain.right), c.sr);
    }
}

TEST (FollowerInputSelection, ReadsTheFollowerParameters)
{
    // bus 2 is both and channels 0 is stereo, which gives the four-channel selection checked
    // first.
    std::atomic<float> bus { 2.0f }, channels { 0.0f }, filter { 3.0f }, freq { 1500.0f },
                       gain { -6.0f }, attack { 0.0f }, release { 2.5f };
    Parameters p;
    p.bus = &bus;
    p.channels = &channels;
    p.filter = &filter;
    p.freq = &freq;
    p.gain = &gain;
    p.attack = &attack;
    p.release = &release;

    Inputs in;
    const auto buses = in.buses ('S', 'S');
    EXPECT_EQ (in.describe (selectInputs (p, buses, in.mainMix.data(), in.sideMix.data(), length), buses),
               "ML MR SL SR");
    bus = 1.0f;
    // bus 1 (side-chain) with mode 4 (difference) selects the side-chain difference mix.
    channels = 4.0f;
    EXPECT_EQ (in.describe (selectInputs (p, buses, in.mainMix.data(), in.sideMix.data(), length), buses), "S-");
    // A NaN bus falls back to the main input, and mode 12 clamps to difference.
    bus = std::numeric_limits<float>::quiet_NaN();
    channels = 12.0f;
    EXPECT_EQ (in.describe (selectInputs (p, buses, in.mainMix.data(), in.sideMix.data(), length), buses), "M-");

    auto s = settingsOf (p);
    EXPECT_EQ (s.filter, 3);
    EXPECT_EQ (s.freq, 1500.0f);
    EXPECT_EQ (s.gainDb, -6.0f);
    EXPECT_EQ (s.attack, 0.0f);
    EXPECT_EQ (s.release, 2.5f);

    // The filter index is clamped to 0..3 and truncated: 7 gives 3, -2 gives 0, 1.9 gives 1, and
    // NaN gives 0.
    for (auto [stored, expected] : { std::pair { 7.0f, 3 }, { -2.0f, 0 }, { 1.9f, 1 },
                                     { std::numeric_limits<float>::quiet_NaN(), 0 } })
    {
        filter = stored;
        EXPECT_EQ (settingsOf (p).filter, expected) << stored;
    }

    // After the NaN bus and mode 12 set above, each call selects the single "M-" channel. Repeated
    // reads of settings and selection must allocate nothing.
    testing_helpers::AllocationCounter counter;
    for (int i = 0; i < 10; ++i)
    {
        s = settingsOf (p);
        const auto sel = selectInputs (p, buses, in.mainMix.data(), in.sideMix.data(), length);
        EXPECT_EQ (sel.count, 1);
    }
    EXPECT_NO_ALLOCATIONS (counter.allocations());
}
