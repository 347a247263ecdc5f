/*
 * Keeps an XY pad in step with two parameters through a 33 ms timer that reads their plain values.
 * With a recorder set, the timer also mirrors the recorder's atomics into REC, PLAY and SYNC and
 * resamples the recorded points into path whenever the recorder's generation changes. Each tick
 * moves shown and pushes the old position onto the trail, or drops one trail point when at rest,
 * then repaints. Mouse handlers turn pixel positions into -1..1 values through geometry() and
 * write both parameters inside change gestures, so the drawing follows the parameters rather than
 * the pointer.
 */
#include "ui/Joystick.h"

#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <cmath>

namespace ui
{
namespace
{
// Height kept free at the bottom for the three buttons, only while a recorder is set.
constexpr int buttonStrip = 26;
constexpr size_t longestTrail = 14;
// Cap on the points resampled into path; the timer reserves this many.
constexpr int mostPathPoints = 256;

juce::uint8 alphaOf (float opacity)
{
    // Opacity becomes an alpha byte, clamped to 0..255; for example, 0.35 gives 89.
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (opacity * 255.0f));
}

// Each RGB channel scaled by a factor and truncated, alpha kept.
juce::Colour scaled (juce::Colour c, float factor)
{
    // With factor 0.8333333, a channel of 240 becomes 199, because the product is truncated.
    return juce::Colour ((juce::uint8) ((float) c.getRed() * factor), (juce::uint8) ((float) c.getGreen() * factor),
                         (juce::uint8) ((float) c.getBlue() * factor), c.getAlpha());
}

juce::Colour lightened (juce::Colour c)
{
    // Each channel moves 37.5% of the way to white: 0 becomes 95 and 200 becomes 220.
    auto channel = [] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) * 0.625f); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

juce::Point<float> Joystick::Geometry::toPixels (juce::Point<float> position) const
{
    // Position 1 lands on the right edge of the travel square; y is flipped, so y = 1 lands on its
    // top edge.
    const float T = travel.getWidth();
    return { centre.x + T * position.x / 2.0f, centre.y - T * position.y / 2.0f };
}

// Either parameter may be null if its ID is missing; every read and write checks for that.
Joystick::Joystick (juce::AudioProcessorValueTreeState& tree, const juce::String& xParameterId, const juce::String& yParameterId)
    : xParameter (tree.getParameter (xParameterId)), yParameter (tree.getParameter (yParameterId))
{
    setTooltip ("Joystick: drag to move (Shift = fine), double-click to centre. Patch Joystick X / Y on the matrix");
    // Starting shown at the current values keeps the first tick from laying down a trail.
    shown = { plainValue (xParameter), plainValue (yParameter) };
    startTimer (33);
}

Joystick::~Joystick()
{
    stopTimer();
}

float Joystick::plainValue (juce::RangedAudioParameter* parameter) const
{
    // A missing parameter reads as 0, the centre.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

void Joystick::setPlain (juce::RangedAudioParameter* parameter, float value)
{
    if (parameter == nullptr || std::isnan (value))
        return;

    // Values are clamped to -1..1 before being normalised; a NaN is dropped rather than written.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (juce::jlimit (-1.0f, 1.0f, value)));
}

void Joystick::setBoth (float x, float y)
{
    setPlain (xParameter, x);
    setPlain (yParameter, y);
}

void Joystick::beginGestures()
{
    // Both parameters open a gesture together, so a host records one X/Y move as a single user
    // action.
    for (auto* parameter : { xParameter, yParameter })
        if (parameter != nullptr)
            parameter->beginChangeGesture();
}

void Joystick::endGestures()
{
    for (auto* parameter : { xParameter, yParameter })
        if (parameter != nullptr)
            parameter->endChangeGesture();
}

Joystick::Geometry Joystick::geometry() const
{
    const int w = getWidth(), h = getHeight();
    // With a 200x200 pad and a recorder: padHeight is 174, side 174, S 170 and T 142, and the
    // screen sits at x 15, y 2.
    const int padHeight = recorder != nullptr ? juce::jmax (h, buttonStrip) - buttonStrip : h;
    const int side = juce::jmin (w, padHeight);
    const float S = (float) juce::jmax (side - 4, 0);
    // The travel square is inset 14 px on each side of the screen square.
    const float T = juce::jmax (S - 28.0f, 0.0f);

    Geometry g;
    g.padHeight = (float) padHeight;
    g.screen = { (float) ((w - side) / 2 + 2), (float) ((padHeight - side) / 2 + 2), S, S };
    g.travel = { g.screen.getX() + 14.0f, g.screen.getY() + 14.0f, T, T };
    g.centre = g.travel.getCentre();
    return g;
}

void Joystick::setRecorder (brim::JoystickRecorder* recorderToUse)
{
    recorder = recorderToUse;

    recButton.setTooltip ("Record a gesture: press REC, move the joystick (recording starts with the first movement), press REC again. It then loops");
    playButton.setTooltip ("Play the recorded gesture as a loop. Moving the joystick takes over again");
    syncButton.setTooltip ("Sync: the loop is rounded to whole beats and follows the tempo and song position");

    const auto& p = palette();
    // On-colours follow the button order: REC red, PLAY pink, SYNC a darkened orange.
    const juce::Colour onColours[] = { p.red, p.pink, scaled (p.orange, 0.8333333f) };
    juce::TextButton* buttons[] = { &recButton, &playButton, &syncButton };

    for (int i = 0; i < 3; ++i)
    {
        buttons[i]->setClickingTogglesState (true);
        buttons[i]->setColour (juce::TextButton::buttonOnColourId, onColours[i]);
        addAndMakeVisible (*buttons[i]);
    }

    // Each click writes the new toggle state into the recorder's atomics; the timer mirrors them
    // back, so the buttons also follow changes made elsewhere.
    recButton.onClick = [this]
    {
        if (recorder != nullptr)
            recorder->armed.store (recButton.getToggleState());
    };
    playButton.onClick = [this]
    {
        if (recorder != nullptr)
            recorder->playCommand.store (playButton.getToggleState() ? 1 : 0);
    };
    syncButton.onClick = [this]
    {
        if (recorder != nullptr)
            recorder->synced.store (syncButton.getToggleState());
    };

    // Reserving the cap keeps the timer's refills from reallocating.
    path.reserve ((size_t) mostPathPoints);
    // resized() returns early without a recorder, so it runs now to place the newly shown buttons.
    resized();
}

void Joystick::resized()
{
    if (recorder == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    // For 200x200: strip is 26, top 178, height 22 and third 66; REC sits at x 2 and PLAY at x 68,
    // both 62 wide, and SYNC at x 134 takes the remaining 64.
    const int strip = juce::jmin (h, buttonStrip);
    const int top = h - strip + 4;
    const int height = juce::jmax (strip - 4, 0);
    const int third = w / 3;

    recButton.setBounds (2, top, juce::jmax (third - 4, 0), height);
    playButton.setBounds (third + 2, top, juce::jmax (third - 4, 0), height);
    syncButton.setBounds (2 * third + 2, top, juce::jmax (w - 2 * third - 4, 0), height);
}

void Joystick::timerCallback()
{
    juce::Point<float> now { plainValue (xParameter), plainValue (yParameter) };

    if (recorder != nullptr)
    {
        // REC stays lit both while armed and while recording.
        recButton.setToggleState (recorder->armed.load() || recorder->recording.load(), juce::dontSendNotification);
        playButton.setToggleState (recorder->playing.load(), juce::dontSendNotification);
        syncButton.setToggleState (recorder->synced.load(), juce::dontSendNotification);
        // PLAY is enabled only when more than one point has been recorded.
        playButton.setEnabled (recorder->count.load() > 1);

        // While a loop plays, the knob shows the recorder's position, not the parameters.
        if (recorder->playing.load())
            now = { recorder->shownX.load(), recorder->shownY.load() };

        // A generation change means new points, and only then is the path rebuilt under the
        // recorder's lock.
        if (const int generation = recorder->generation.load(); generation != pathGeneration)
        {
            pathGeneration = generation;
            path.clear();

            {
                const juce::SpinLock::ScopedLockType lock (recorder->lock);
                // The count is clamped to the vector's size, so indices stay in range even if the
                // count runs ahead of the points.
                const int count = juce::jlimit (0, (int) recorder->points.size(), recorder->count.load());
                const int m = juce::jmin (mostPathPoints, count);

                for (int j = 0; j < m; ++j)
                {
                    // Even resampling that keeps both ends: with count 1000 and m 256, j = 1 maps
                    // to 3 and j = 255 maps to 999.
                    const auto index = m == 1 ? 0 : (int) ((juce::int64) j * (count - 1) / (m - 1));
                    const auto& point = recorder->points[(size_t) index];
                    path.push_back ({ point.x, point.y });
                }
            }

            repaint();
        }
    }

    // At rest the trail shrinks by one point per tick; once it is empty, ticks stop repainting.
    if (now == shown)
    {
        if (trail.empty())
            return;

        trail.pop_back();
    }
    else
    {
        // The newest old position goes to the front, so trail[0] is drawn brightest.
        trail.push_front (shown);
        shown = now;
    }

    while (trail.size() > longestTrail)
        trail.pop_back();

    repaint();
}

void Joystick::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const auto geo = geometry();
    const float S = geo.screen.getWidth(), T = geo.travel.getWidth();

    // A palette with glow draws the screen through drawScreen; otherwise a flat fill with a 1 px
    // outline.
    if (p.screenGlow > 0.0f)
        drawScreen (g, geo.screen, 8.0f);
    else
    {
        g.setColour (p.screen);
        g.fillRoundedRectangle (geo.screen, 8.0f);
        g.setColour (p.outline);
        g.drawRoundedRectangle ({ geo.screen.getX() + 0.5f, geo.screen.getY() + 0.5f, juce::jmax (S - 1.0f, 0.0f), juce::jmax (S - 1.0f, 0.0f) },
                                8.0f, 1.0f);
    }

    if (T > 0.0f)
    {
        // Five lines per axis, with the centre line (k == 2) at alpha 115 and the others at 46.
        for (int k = 0; k <= 4; ++k)
        {
            // With T = 142, offsets are 0, 35, 71, 106 and 142.
            const int offset = (int) (T * (float) k / 4.0f);
            g.setColour (p.screenTextDim.withAlpha ((juce::uint8) (k == 2 ? 115 : 46)));
            g.fillRect ((int) geo.travel.getX() + offset, (int) geo.travel.getY(), 1, (int) T);
            g.fillRect ((int) geo.travel.getX(), (int) geo.travel.getY() + offset, (int) T, 1);
        }
    }

    const auto ink = p.pink;

    if (recorder != nullptr && path.size() >= 2)
    {
        juce::Path line;
        line.startNewSubPath (geo.toPixels (path.front()));

        for (size_t i = 1; i < path.size(); ++i)
            line.lineTo (geo.toPixels (path[i]));

        // The recorded path is drawn brighter while it plays.
        g.setColour (ink.withAlpha ((juce::uint8) (recorder->playing.load() ? 115 : 51)));
        g.strokePath (line, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Trail dots start at opacity 0.35 and fall by 0.8 each: alphas 89, 71, 57 and so on.
    float opacity = 0.35f;

    for (const auto& point : trail)
    {
        g.setColour (ink.withAlpha (alphaOf (opacity)));
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (geo.toPixels (point)));
        opacity *= 0.8f;
    }

    // The knob is drawn as a line from the centre, a 30 px halo, then an 18 px body shaded from a
    // lightened to a darkened ink.
    const auto knob = geo.toPixels (shown);

    g.setColour (ink.withAlpha ((juce::uint8) 89));
    g.drawLine ({ geo.centre, knob }, 2.0f);

    g.setColour (ink.withAlpha ((juce::uint8) 64));
    g.fillEllipse (juce::Rectangle<float> (30.0f, 30.0f).withCentre (knob));

    g.setGradientFill (juce::ColourGradient (lightened (ink), knob.x - 4.0f, knob.y - 5.0f, scaled (ink, 2.0f / 3.0f),
                                             knob.x + 6.0f, knob.y + 7.0f, false));
    g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (knob));

    const bool vintage = themeInUse == ThemeName::vintage;
    const auto font = fonts::readout (vintage ? 14.0f : 11.0f, false);
    const juce::Rectangle<float> box (geo.screen.getX() + 8.0f, geo.screen.getY() + 5.0f, juce::jmax (S - 16.0f, 0.0f),
                                      juce::jmax (S - 10.0f, 0.0f));
    const auto xText = "X " + juce::String (shown.x, 2);
    const auto yText = "Y " + juce::String (shown.y, 2);

    g.setColour (p.screenTextDim);
    g.setFont (font);

    // If the widest readout does not fit the vintage 14 px font, X sits bottom-left and Y
    // bottom-right in the same box; otherwise both go on one line, with an ellipsis if too long.
    if (vintage && font.getStringWidthFloat ("X -0.00   Y -0.00") > box.getWidth())
    {
        g.drawText (xText, box, juce::Justification::bottomLeft, false);
        g.drawText (yText, box, juce::Justification::bottomRight, false);
    }
    else
    {
        g.drawText (xText + "   " + yText, box, juce::Justification::bottomLeft, true);
    }
}

juce::Point<float> Joystick::positionAt (juce::Point<float> pointer) const
{
    const auto geo = geometry();
    const float T = geo.travel.getWidth();

    // A pad too small to have any travel has nowhere to move to.
    if (T <= 0.0f)
        return shown;

    // This inverts toPixels and can leave -1..1 when the pointer is outside the travel square;
    // setPlain clamps the result.
    return { 2.0f * (pointer.x - geo.centre.x) / T, 2.0f * (geo.centre.y - pointer.y) / T };
}

void Joystick::mouseDown (const juce::MouseEvent& e)
{
    // Every press opens a gesture, including the Alt press that centres; mouseUp closes it.
    beginGestures();

    if (e.mods.isAltDown())
    {
        setBoth (0.0f, 0.0f);
        return;
    }

    // Shift presses keep the position and only set the anchor that fine drags count from.
    dragOrigin = shown;
    dragStart = e.position;

    if (e.mods.isShiftDown())
        return;

    const auto at = positionAt (e.position);
    setBoth (at.x, at.y);
}

void Joystick::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown())
    {
        const float T = geometry().travel.getWidth();

        if (T > 0.0f)
            setBoth (dragOrigin.x + 0.2f * (e.position.x - dragStart.x) / T,
                     dragOrigin.y - 0.2f * (e.position.y - dragStart.y) / T);
        return;
    }

    const auto at = positionAt (e.position);
    setBoth (at.x, at.y);

    // Re-anchor, so that pressing Shift mid-drag continues from here.
    dragStart = e.position;
    // The anchor is re-read from the parameters, so it holds the clamped values, not the raw
    // pointer position.
    dragOrigin = { plainValue (xParameter), plainValue (yParameter) };
}

void Joystick::mouseUp (const juce::MouseEvent&)
{
    endGestures();
}

void Joystick::mouseDoubleClick (const juce::MouseEvent&)
{
    // A double-click brackets its centring in its own gesture.
    beginGestures();
    setBoth (0.0f, 0.0f);
    endGestures();
}
} // namespace ui
