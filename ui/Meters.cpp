/*
 * Paints two kinds of meter. PeakMeter draws whatever left and right hold at paint time.
 * LevelMeter polls atomics on a timer through a FramePacer, keeps a falling hold on a decibel
 * scale, and repaints only when the drawn picture would change. A timer call reaches tick, tick
 * calls read (which calls fall), then compares picture() with the picture stored by the last
 * paint. paint may itself read or fall again before drawing, and it stores its picture after that
 * step so the stored picture matches the frame.
 */
#include "ui/Meters.h"

#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <cmath>

namespace ui
{
namespace
{
// Levels come from other code and other threads: NaN reads as 0, anything
// else as its clamp to 0..1.
float sane (float level)
{
    return std::isnan (level) ? 0.0f : juce::jlimit (0.0f, 1.0f, level);
}

juce::Colour lit (juce::Colour c)
{
    return c.brighter (0.2f);
}

juce::Colour unlit (juce::Colour c, float dim)
{
    return c.withMultipliedSaturation (0.6f).withMultipliedBrightness (dim);
}

// Maps a linear peak to 0..1 on a 60 dB scale: 1.0 (0 dB) gives 1, and -60 dB or less gives 0. For
// example, 0.1 is -20 dB, so (-20 + 60) / 60 = 0.667. Zero, negative and NaN peaks return 0 before
// log10 sees them.
float decibelScale (float peak)
{
    if (! (peak > 0.0f))
        return 0.0f;

    return (juce::jmax (20.0f * std::log10 (peak), -60.0f) + 60.0f) / 60.0f;
}
} // namespace

//==============================================================================
void PeakMeter::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const float width = (float) getWidth(), height = (float) getHeight();
    // Two columns with a 2 px gap between them; a component 2 px wide or less leaves no column and
    // draws nothing.
    const float columnWidth = (width - 2.0f) / 2.0f;

    if (columnWidth <= 0.0f || height <= 0.0f)
        return;

    const float levels[] = { sane (left), sane (right) };
    const float xs[] = { 0.0f, columnWidth + 2.0f };

    if (themeInUse == ThemeName::vintage)
    {
        // About one LED per 3.5 px, never fewer than 6. For example, height 70 gives 20 segments
        // at pitch 3.5, each 2.5 px high with a 1 px gap.
        const int n = juce::jmax (juce::roundToInt (height / 3.5f), 6);
        const float pitch = height / (float) n;
        const float segmentHeight = juce::jmax (pitch - 1.0f, 0.0f);

        for (int column = 0; column < 2; ++column)
        {
            for (int i = 1; i <= n; ++i)
            {
                // The top segment is lampRed, the two below it accent, and the rest green. Segment
                // i lights once the level passes its midpoint (i - 0.5) / n, so level 0.5 with n =
                // 20 lights segments 1 to 10.
                const auto colour = i <= n - 3 ? p.green : (i < n ? p.accent : p.lampRed);
                const bool on = levels[column] > ((float) i - 0.5f) / (float) n;
                g.setColour (on ? lit (colour) : unlit (colour, p.ledDim));
                g.fillRect (juce::Rectangle<float> (xs[column], height - (float) i * pitch + 0.5f, columnWidth, segmentHeight));
            }
        }
        return;
    }

    for (int column = 0; column < 2; ++column)
    {
        g.setColour (p.screen);
        g.fillRoundedRectangle (xs[column], 0.0f, columnWidth, height, 1.5f);

        const float bar = levels[column] * height;

        if (bar > 0.0f)
        {
            // The gradient spans the whole column, red at the top and green at the bottom, so a
            // low bar shows only green and red appears only near full scale.
            g.setGradientFill (juce::ColourGradient (p.red, 0.0f, 0.0f, p.green, 0.0f, height, false));
            g.fillRoundedRectangle (xs[column], height - bar, columnWidth, bar, 1.5f);
        }
    }
}

//==============================================================================
LevelMeter::LevelMeter (const std::atomic<float>* inputLevel, const std::atomic<float>* outputLevel, juce::Colour colourOfOutput)
    : input (inputLevel), output (outputLevel), outputColour (colourOfOutput)
{
    // Neither the meter nor any child takes clicks; they reach whatever lies beneath.
    setInterceptsMouseClicks (false, false);
    startTimer (pollMilliseconds);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

void LevelMeter::timerCallback()
{
    // A poll runs only when the pacer returns a positive count for this timer call. If that poll
    // finds the picture unchanged, the pacer is told there was nothing to draw.
    if (pacer.take (*this) > 0 && ! tick (juce::Time::getMillisecondCounter()))
        pacer.nothingToDraw();
}

bool LevelMeter::tick (juce::uint32 nowMs)
{
    read (pacer.clock(), nowMs);
    // Marking the poll keeps the next paint from letting the hold fall a second time for the same
    // interval.
    polledSincePaint = everPolled = true;

    // Compares what a paint would draw now with what the last paint drew, so changes smaller than
    // one segment, or 1/256 px, ask for no repaint.
    if (picture() == painted)
        return false;

    repaint();
    return true;
}

void LevelMeter::read (double now, juce::uint32 nowMs)
{
    fall (now);

    // Any input above 0.001 (-60 dB, the bottom of the scale) counts as signal and restarts the
    // two-second silence count.
    if (input != nullptr && input->load (std::memory_order_relaxed) > 0.001f)
        lastSignal = nowMs;

    // Unsigned difference: correct across the counter's wrap.
    silent = (juce::uint32) (nowMs - lastSignal) > 2000u;
}

void LevelMeter::fall (double now)
{
    const float in = input != nullptr ? sane (input->load (std::memory_order_relaxed)) : 0.0f;
    // The hold jumps up to a louder level at once. It falls 0.02 of the scale (1.2 dB) for each
    // period pacer.periodsSince counts since heldAt. For example, from 1.0 after three periods of
    // silence it becomes max(0, 0.94) = 0.94.
    held = juce::jmax (decibelScale (in), held - 0.02f * (float) pacer.periodsSince (heldAt, now));
    heldAt = now;

    // Fifty falls of 0.02 from full scale leave float dust; that is silence.
    if (held < 1.0e-4f)
        held = 0.0f;
}

int LevelMeter::drawnLength (float value) const
{
    // Matches the layout of paint and drawBar: 7 px margins on each side, then the 30 px label
    // column taken off the bar.
    const float barsWidth = juce::jmax ((float) getWidth() - 14.0f, 0.0f);
    const float bar = barsWidth - juce::jmin (barsWidth, 30.0f);
    value = juce::jlimit (0.0f, 1.0f, value);

    // Plain bars compare in 1/256 px so that sub-pixel growth still repaints; a 200 px bar at 0.5
    // gives 25600.
    if (! palette().screenMeters)
        return juce::roundToInt (bar * value * 256.0f);

    // Screen meters compare lit segment counts, using the same count and midpoint rule as drawBar,
    // so a change inside one segment needs no repaint.
    const int n = juce::jmax ((int) std::floor (bar / 7.0f), 8);
    int lit = 0;
    while (lit < n && ((float) lit + 0.5f) / (float) n < value)
        ++lit;
    return lit;
}

LevelMeter::Picture LevelMeter::picture() const
{
    // -1 marks a meter with no output row and can never equal a drawn length.
    return { drawnLength (held), output != nullptr ? drawnLength (sane (output->load (std::memory_order_relaxed))) : -1, silent };
}

void LevelMeter::paint (juce::Graphics& g)
{
    pacer.painted();

    // Back on the screen, or after the ticks were held up, the meter draws
    // the level of now, not the one it last polled. A paint that no poll
    // came before lets the hold fall for the time since it last fell, and
    // at least once, as every paint did before polls knew whether anything
    // moved.
    const double now = pacer.clock();
    if (everPolled && now - heldAt >= 1.5 * pollMilliseconds)
        read (now, juce::Time::getMillisecondCounter());
    else if (! polledSincePaint)
        fall (now);
    // The picture stored here is what tick compares against. It must follow the read or fall above
    // so it describes the frame drawn below.
    polledSincePaint = false;
    painted = picture();

    const auto& p = palette();
    const float width = (float) getWidth(), height = (float) getHeight();

    if (width <= 0.0f || height <= 0.0f)
        return;

    if (p.screenMeters)
        drawScreen (g, getLocalBounds().toFloat(), 4.0f);
    else
    {
        g.setColour (p.screen);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }

    const float barsWidth = juce::jmax (width - 14.0f, 0.0f);
    const float barsHeight = juce::jmax (height - 12.0f, 0.0f);
    const int rows = output != nullptr ? 2 : 1;
    // Two rows share what is left after the 5 px gap. For example, height 40 gives barsHeight 28
    // and two rows of (28 - 5) / 2 = 11.5.
    const float rowHeight = juce::jmax ((barsHeight - 5.0f * (float) (rows - 1)) / (float) rows, 0.0f);
    const float first = juce::jmin (barsHeight, rowHeight);

    // On screen meters drawBar recolours each IN segment, so this half-alpha text colour shows
    // only on plain bars.
    drawBar (g, "IN", { 7.0f, 6.0f, barsWidth, first }, p.screenText.withAlpha ((juce::uint8) 128), held);

    if (output != nullptr)
    {
        // The clamps keep the OUT row inside barsHeight even when the meter is too short for two
        // full rows.
        const float gap = juce::jmin (barsHeight - first, 5.0f);
        const float secondHeight = juce::jmax (juce::jmin (barsHeight - first - gap, rowHeight), 0.0f);
        drawBar (g, "OUT", { 7.0f, first + 6.0f + gap, barsWidth, secondHeight }, outputColour,
                 sane (output->load (std::memory_order_relaxed)));
    }

    if (silent)
    {
        g.setColour (p.screenTextDim);
        g.setFont (p.screenMeters ? fonts::readout (14.0f, false) : fonts::legend (12.0f, false));
        // On the input's own row: centred on the whole meter it would sit
        // across the gap between the input and output bars.
        g.drawText ("no input", juce::Rectangle<float> (8.0f, 6.0f, juce::jmax (width - 16.0f, 0.0f), first),
                    juce::Justification::centredRight, false);
    }
}

void LevelMeter::drawBar (juce::Graphics& g, const juce::String& label, juce::Rectangle<float> area, juce::Colour colour,
                          float value) const
{
    const auto& p = palette();

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const float labelWidth = juce::jmin (area.getWidth(), 30.0f);
    g.setColour (p.screenTextDim);
    g.setFont (fonts::engraved (themeInUse == ThemeName::vintage ? 13.0f : 11.0f, true));
    g.drawText (label, area.withWidth (labelWidth), juce::Justification::centredLeft, false);

    const auto bar = area.withTrimmedLeft (labelWidth);

    if (bar.getWidth() <= 0.0f)
        return;

    if (p.screenMeters)
    {
        const int n = juce::jmax ((int) std::floor (bar.getWidth() / 7.0f), 8);
        const float pitch = bar.getWidth() / (float) n;
        // At least three top segments are not green, or one eighth for longer bars. For example, n
        // = 32 gives 28 greens, three accent segments and a final lampRed one.
        const int greens = n - juce::jmax (n / 8, 3);

        for (int i = 0; i < n; ++i)
        {
            auto segment = colour.withAlpha ((juce::uint8) 255);

            // Only the IN bar takes the green, accent and red ladder; the OUT bar keeps its own
            // colour at full alpha.
            if (label == "IN")
                segment = i < greens ? p.green : (i < n - 1 ? p.accent : p.lampRed);

            const bool on = ((float) i + 0.5f) / (float) n < value;
            g.setColour (on ? lit (segment) : unlit (segment, 0.2f));
            // 1.5 px of each pitch is left unfilled as the gap between segments.
            g.fillRect (juce::Rectangle<float> (bar.getX() + (float) i * pitch, bar.getY(), juce::jmax (pitch - 1.5f, 0.0f), bar.getHeight()));
        }
        return;
    }

    g.setColour (p.surface);
    g.fillRoundedRectangle (bar, 2.0f);

    const float filled = bar.getWidth() * juce::jlimit (0.0f, 1.0f, value);

    if (filled > 0.0f)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (bar.withWidth (filled), 2.0f);
    }
}
} // namespace ui
