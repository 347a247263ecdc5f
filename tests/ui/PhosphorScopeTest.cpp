#include "ui/PhosphorScope.h"

#include "ui/Palette.h"
#include "ui/Theme.h"

#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace testing_helpers;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A source that writes a sine of the given peak over `count` samples, or
// exactly the samples given.
struct TestSource
{
    float peak = 0.5f;
    int count = 512;
    std::vector<float> exact;
    int calls = 0;

    int operator() (float* out, int capacity)
    {
        ++calls;
        if (! exact.empty())
        {
            std::copy (exact.begin(), exact.end(), out);
            return (int) exact.size();
        }
        const int n = std::min (count, capacity);
        for (int i = 0; i < n; ++i)
            out[i] = peak * std::sin (juce::MathConstants<float>::twoPi * 3.0f * (float) i / (float) std::max (n, 1));
        return n;
    }
};

int inkedPixels (const juce::Image& image)
{
    return countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
}
} // namespace

TEST (PhosphorScope, WithoutASourceItIsAStillScreenWithGraticule)
{
    ThemeScope scope;
    const auto& p = ui::palette();
    ui::PhosphorScope meter;
    meter.setSize (216, 136); // plot area 200 × 120
    EXPECT_FALSE (meter.isTimerRunning());

    const auto image = paintToImage (meter);
    const auto screen = juce::Colour (0xff050c08);
    const auto line = screen.overlaidWith (p.phosphor.withAlpha ((juce::uint8) 0x14));
    EXPECT_EQ (p.scopeScreen, screen);

    // Nine vertical lines at 8 + 20k, seen along a row between horizontal lines.
    int vertical = 0;
    for (int x = 8; x < 208; ++x)
        if (! coloursNear (pixelAt (image, x, 15), screen, 0))
        {
            ++vertical;
            EXPECT_TRUE (coloursNear (pixelAt (image, x, 15), line, 1)) << x;
            EXPECT_EQ ((x - 8) % 20, 0) << x;
        }
    EXPECT_EQ (vertical, 9);

    // Seven horizontal lines at 8 + 15k; the centre one carries the brighter centre line.
    int horizontal = 0;
    for (int y = 8; y < 128; ++y)
        if (! coloursNear (pixelAt (image, 15, y), screen, 0))
        {
            ++horizontal;
            EXPECT_EQ ((y - 8) % 15, 0) << y;
            const auto expected = y == 68 ? line.overlaidWith (p.phosphor.withAlpha ((juce::uint8) 0x29)) : line;
            EXPECT_TRUE (coloursNear (pixelAt (image, 15, y), expected, 1)) << y;
        }
    EXPECT_EQ (horizontal, 7);

    meter.takeFrame();
    EXPECT_EQ (inkedPixels (meter.traceImage), 0);
}

TEST (PhosphorScope, GainFallsAtOnceAndRisesSlowly)
{
    ThemeScope scope;
    TestSource source;
    ui::PhosphorScope meter ([&] (float* out, int capacity) { return source (out, capacity); });
    meter.setSize (200, 120);
    EXPECT_TRUE (meter.isTimerRunning());

    const float rise = 1.023293f;
    const struct
    {
        float peak;
        int count;
        float gain;
        int frames = 1;
    } steps[] = {
        { 0.5f, 512, 1.7f },      // first trace: jumps to 0.85 / peak
        { 0.1f, 512, 1.739598f }, // quieter: rises by at most 2.3293 % a frame period...
        { 0.1f, 512, 1.739598f * rise * rise * rise, 3 }, // ...also when one frame stands for three
        { 2.0f, 512, 0.425f },    // louder: falls at once
        { 0.1f, 1, 0.425f },      // one sample: no trace, gain kept
        { 0.1f, 512, 8.5f },      // after a gap the next trace jumps
        { 0.0f, 512, 8.5f * rise }, // silence: the target rises slowly...
        { 0.0f, 0, 8.5f * rise },
        { 0.0f, 512, 1000.0f },   // ...and after a gap is capped at 1000
    };

    for (const auto& s : steps)
    {
        source.peak = s.peak;
        source.count = s.count;
        meter.takeFrame (s.frames);
        EXPECT_NEAR (meter.gain, s.gain, s.gain * 1e-5) << "peak " << s.peak << " count " << s.count << " frames " << s.frames;
    }
}

TEST (PhosphorScope, TracesFadeByAFactorPerFramePeriod)
{
    ThemeScope scope;
    TestSource source;
    ui::PhosphorScope meter ([&] (float* out, int capacity) { return source (out, capacity); });
    meter.setSize (200, 120);

    meter.takeFrame();

    // The most opaque pixel of the new trace.
    juce::Point<int> onTrace;
    juce::uint8 first = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            if (const auto a = pixelAt (meter.traceImage, x, y).getAlpha(); a > first)
            {
                first = a;
                onTrace = { x, y };
            }
    EXPECT_GT (first, 200);
    EXPECT_GT (pixelAt (paintToImage (meter), onTrace.x, onTrace.y).getGreen(), 200); // drawn whole, not dimmed

    // A frame that stands for two periods fades twice.
    source.count = 0;
    float expected = (float) first;
    for (const int frames : { 1, 1, 2 })
    {
        meter.takeFrame (frames);
        expected *= std::pow (0.72f, (float) frames);
        EXPECT_NEAR (pixelAt (meter.traceImage, onTrace.x, onTrace.y).getAlpha(), expected, 2.0f) << frames;
    }
    EXPECT_FALSE (meter.hadTrace);
}

// NaN and infinities draw as silence and leave the gain to the finite samples.
TEST (PhosphorScope, NonFiniteSamplesDrawAsSilence)
{
    ThemeScope scope;
    TestSource source;
    source.exact = { notANumber, 0.5f, inf, -0.25f, -inf, 0.0f, notANumber, 0.1f };
    ui::PhosphorScope meter ([&] (float* out, int capacity) { return source (out, capacity); });
    meter.setSize (200, 120);

    meter.takeFrame();
    EXPECT_NEAR (meter.gain, 1.7f, 1e-5);
    EXPECT_GT (inkedPixels (meter.traceImage), 0);

    // Huge finite samples set a tiny gain and draw clamped to the plot area.
    source.exact = { 1.0e30f, -1.0e30f, 0.5f, 0.0f };
    meter.takeFrame();
    EXPECT_TRUE (std::isfinite (meter.gain));
    EXPECT_GT (meter.gain, 0.0f);
    EXPECT_GT (inkedPixels (meter.traceImage), 0);
}

TEST (PhosphorScope, SourceClaimingMoreThanItsRoomIsReadToTheBuffer)
{
    ThemeScope scope;
    ui::PhosphorScope meter ([] (float* out, int capacity) {
        std::fill (out, out + capacity, 0.25f);
        return capacity * 4;
    });
    meter.setSize (200, 120);
    meter.takeFrame();
    EXPECT_NEAR (meter.gain, 3.4f, 1e-5);
}

TEST (PhosphorScope, DISABLED_LooksByEye)
{
    juce::Array<juce::Image> images;

    for (auto theme : { ui::ThemeName::night, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        TestSource source;
        ui::PhosphorScope meter ([&] (float* out, int capacity) { return source (out, capacity); });
        meter.setSize (300, 160);
        meter.caption = "SCOPE  3 CYCLES";

        for (int i = 0; i < 5; ++i)
        {
            source.peak = 0.2f + 0.15f * (float) i;
            meter.takeFrame();
        }
        images.add (paintToImage (meter));
    }

    writePng (besideEachOther (images), "phosphor-scope");
}
