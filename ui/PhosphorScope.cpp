/*
 * Draws a phosphor-style scope from samples pulled off the source. The timer asks the pacer how
 * many frame periods are due and passes that count to takeFrame. takeFrame fades the off-screen
 * trace image, reads and cleans the samples, adjusts the gain and strokes the new trace into that
 * image. paint then lays down the screen, graticule and caption and puts the image on top. resized
 * recreates the image empty, so earlier traces are lost on every resize. The gain and hadTrace
 * carry over between frames so the gain can rise gradually.
 */
#include "ui/PhosphorScope.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <cmath>

namespace ui
{
namespace
{
// Per-frame cap on how fast the gain may grow: over 30 frames (about one second at 33 ms) it grows
// at most 1.023293^30 ≈ 2 times. maximumGain keeps near-silence from being blown up: a peak of
// 0.000001 would ask for 850000.
constexpr float maximumRise = 1.023293f;
constexpr float maximumGain = 1000.0f;
} // namespace

PhosphorScope::PhosphorScope (Source sourceToUse) : source (std::move (sourceToUse)), samples ((size_t) capacity, 0.0f)
{
    setOpaque (true);

    if (source)
        startTimer (frameMilliseconds);
}

PhosphorScope::~PhosphorScope()
{
    stopTimer();
}

void PhosphorScope::takeFrame (int frames)
{
    if (! traceImage.isValid())
        return;

    frames = juce::jmax (frames, 1);
    // Fade compounds over skipped frames: three due periods multiply alphas by 0.72^3 ≈ 0.37, so
    // the fade keeps time when painting lags.
    traceImage.multiplyAllAlphas (std::pow (0.72f, (float) frames));

    // A source that claims more samples than the buffer holds is read only
    // as far as the buffer goes.
    const int n = source ? juce::jmin (source (samples.data(), capacity), capacity) : 0;

    // Fewer than two samples cannot make a line; clearing hadTrace makes the next real trace's
    // gain jump straight to its target.
    if (n < 2)
    {
        hadTrace = false;
        repaint();
        return;
    }

    // NaN and infinities draw as silence and do not count towards the peak.
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        if (! std::isfinite (samples[(size_t) i]))
            samples[(size_t) i] = 0.0f;

        peak = juce::jmax (peak, std::abs (samples[(size_t) i]));
    }

    if (autoGain)
    {
        // Target puts the peak at 0.85 of the half-height: a peak of 0.5 gives gain 1.7. The floor
        // avoids dividing by zero on silence.
        const float target = juce::jmin (0.85f / juce::jmax (peak, 0.000001f), maximumGain);

        // A lower target is taken at once, so loud input never clips for long; a higher one is
        // approached by at most maximumRise per elapsed frame.
        if (hadTrace)
            gain = target < gain ? target : juce::jmin (target, gain * std::pow (maximumRise, (float) frames));
        else
            gain = target;
    }

    hadTrace = true;

    // An 8-pixel margin on every side; too small a component gives zero, not negative, extents.
    const float W = (float) juce::jmax (getWidth() - 16, 0), H = (float) juce::jmax (getHeight() - 16, 0);
    juce::Path trace;

    for (int i = 0; i < n; ++i)
    {
        // Steps of W/(n-1) put the first sample at 8 and the last at 8+W.
        const float x = 8.0f + W * (float) i / (float) (n - 1);
        // Clamping to ±1.2 lets overshoot show a little past the screen area without drawing far
        // outside it.
        const float y = 8.0f + H / 2.0f - juce::jlimit (-1.2f, 1.2f, samples[(size_t) i] * gain) * H / 2.0f;

        if (i == 0)
            trace.startNewSubPath (x, y);
        else
            trace.lineTo (x, y);
    }

    juce::Graphics g (traceImage);
    const auto phosphor = palette().phosphor;
    const struct
    {
        float width;
        juce::uint8 alpha;
    } passes[] = { { 7.0f, 0x12 }, { 3.5f, 0x2e }, { 1.6f, 0xf2 } };

    for (const auto& pass : passes)
    {
        g.setColour (phosphor.withAlpha (pass.alpha));
        g.strokePath (trace, juce::PathStrokeType (pass.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    repaint();
}

void PhosphorScope::paint (juce::Graphics& g)
{
    // Tells the pacer a frame reached the screen, which it uses when counting due frames.
    pacer.painted();

    const auto& p = palette();
    const float width = (float) getWidth(), height = (float) getHeight();
    const int W = juce::jmax (getWidth() - 16, 0), H = juce::jmax (getHeight() - 16, 0);

    // Opaque: the corners outside the rounded screen get the window background.
    g.fillAll (p.background);
    g.setColour (p.scopeScreen);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 6.0f);

    g.setColour (p.phosphor.withAlpha ((juce::uint8) 0x14));

    // Nine lines split the width into ten divisions; below, seven split the height into eight, and
    // the centre line is drawn brighter.
    if (H > 0)
        for (int k = 1; k <= 9; ++k)
            g.fillRect (8 + (int) ((float) (k * W) / 10.0f), 8, 1, H);

    if (W > 0)
    {
        for (int k = 1; k <= 7; ++k)
            g.fillRect (8, 8 + (int) ((float) (k * H) / 8.0f), W, 1);

        g.setColour (p.phosphor.withAlpha ((juce::uint8) 0x29));
        g.fillRect (8, (int) (8.0f + (float) H / 2.0f), W, 1);
    }

    // Images are drawn at the current fill's opacity: draw this one whole.
    g.setOpacity (1.0f);

    if (traceImage.isValid())
        g.drawImageAt (traceImage, 0, 0);

    if (caption.isNotEmpty())
    {
        const bool vintage = themeInUse == ThemeName::vintage;
        g.setColour (p.phosphor.withAlpha ((juce::uint8) (vintage ? 0xe6 : 0x8c)));
        g.setFont (fonts::readout (vintage ? 14.0f : 11.0f, false));
        g.drawText (caption, juce::Rectangle<int> (12, 10, juce::jmax (W - 8, 0), juce::jmax (H - 4, 0)),
                    juce::Justification::topLeft, true);
    }

    g.setColour (p.shadow.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 6.0f, 1.5f);
    g.setColour (p.highlight.withAlpha ((juce::uint8) 0x0d));
    g.drawRoundedRectangle (2.0f, 2.0f, juce::jmax (width - 4.0f, 0.0f), juce::jmax (height - 4.0f, 0.0f), 5.0f, 1.0f);
}

void PhosphorScope::resized()
{
    // At least 1x1 so the image is valid and takeFrame runs even at zero size.
    traceImage = juce::Image (juce::Image::ARGB, juce::jmax (getWidth(), 1), juce::jmax (getHeight(), 1), true);
}

void PhosphorScope::timerCallback()
{
    // Zero due frames skips the tick entirely, so no fade or pull happens.
    if (const int frames = pacer.take (*this); frames > 0)
        takeFrame (frames);
}
} // namespace ui
