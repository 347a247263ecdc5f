#include "ui/WavetableView.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace ui
{
namespace
{
// A sample that is NaN or infinite is drawn as silence rather than handed to a
// juce::Path, where it would poison the bounds and the rasteriser.
float finiteOrZero (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}

float smoothstep (float t)
{
    t = juce::jlimit (0.0f, 1.0f, t);
    return t * t * (3.0f - 2.0f * t);
}

// Multiplies all four channels of each column by its edge fade, so the hidden
// area melts into the screen at its left and right ends.
void fadeEdges (juce::Image& image)
{
    const int w = image.getWidth(), h = image.getHeight();
    const float ramp = juce::jmax (0.14f * (float) w, 1.0f);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int i = 0; i < w; ++i)
    {
        const float factor = smoothstep ((float) juce::jmin (i, w - 1 - i) / ramp);

        if (factor >= 0.999f)
            continue;

        for (int y = 0; y < h; ++y)
        {
            auto* pixel = data.getPixelPointer (i, y);

            for (int channel = 0; channel < 4; ++channel)
                pixel[channel] = (juce::uint8) ((float) pixel[channel] * factor);
        }
    }
}

void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour ink, float core)
{
    const struct
    {
        float width;
        juce::uint8 alpha;
    } passes[] = { { 7.0f, 0x12 }, { 3.5f, 0x2e }, { core, 0xf2 } };

    for (const auto& pass : passes)
    {
        g.setColour (ink.withAlpha (pass.alpha));
        g.strokePath (path, juce::PathStrokeType (pass.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
} // namespace

WavetableView::WavetableView (Source sourceToUse) : source (std::move (sourceToUse))
{
    setOpaque (true);
    startTimer (frameMilliseconds);
}

WavetableView::~WavetableView()
{
    stopTimer();
}

bool WavetableView::screenLook() const
{
    return palette().wavetableStyle == 3;
}

WavetableView::Geometry WavetableView::geometry() const
{
    Geometry g;
    g.W = (float) juce::jmax (getWidth() - 24, 0);
    g.T = screenLook() ? 24.0f : 10.0f;
    g.H = juce::jmax ((float) juce::jmax (getHeight() - 20, 0) + 10.0f - g.T, 0.0f);
    g.A = 0.58f * 0.42f * g.H;
    g.D = 0.42f * g.H;
    return g;
}

juce::Path WavetableView::cycle (const float* points, int count, float depth, bool closed) const
{
    juce::Path path;

    if (points == nullptr || count <= 0)
        return path;

    const auto g = geometry();
    const float x0 = 12.0f + depth * 0.26f * g.W;
    const float width = 0.74f * g.W;
    const float y0 = g.T + g.H - g.A - depth * g.D;
    const float step = width / (float) juce::jmax (count - 1, 1);

    for (int i = 0; i < count; ++i)
    {
        const float x = x0 + step * (float) i;
        const float y = y0 - juce::jlimit (-1.3f, 1.3f, finiteOrZero (points[i]) * gain) * g.A;

        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    if (closed)
    {
        path.lineTo (x0 + width, y0 + 1.35f * g.A);
        path.lineTo (x0, y0 + 1.35f * g.A);
        path.closeSubPath();
    }

    return path;
}

bool WavetableView::Look::operator== (const Look& other) const
{
    return phosphor == other.phosphor && background == other.background && shadow == other.shadow
           && highlight == other.highlight && bezel == other.bezel && text == other.text && screenGlow == other.screenGlow
           && wavetableStyle == other.wavetableStyle && vintage == other.vintage;
}

WavetableView::Look WavetableView::lookInUse()
{
    const auto& p = palette();
    return { p.phosphor.getARGB(), p.background.getARGB(), p.shadow.getARGB(), p.highlight.getARGB(), p.bezel.getARGB(),
             p.text.getARGB(),     p.screenGlow,           p.wavetableStyle,   themeInUse == ThemeName::vintage };
}

bool WavetableView::takeSnapshot (int frames)
{
    return pull (frames, false, true);
}

void WavetableView::refresh()
{
    // Hidden, or not given a size yet (a panel being built asks before its
    // layout): the next picture pulls it whole first.
    stale = ! isVisible() || ! trailImage.isValid();

    if (! stale)
        pull (pacer.takeNow(), true, true);
}

bool WavetableView::pull (int frames, bool whole, bool askForPaint)
{
    if (! trailImage.isValid() || ! source)
        return false;

    // Colours the frames and the background were drawn in are gone with a
    // new look: both are drawn again.
    const auto look = lookInUse();
    const bool newLook = look != drawnLook;
    if (newLook)
    {
        drawnLook = look;
        shownKey = -1;
        backgroundImage = {};
    }

    // Frames and key come on the first call and then every fifteenth frame
    // period, whether or not each had a frame of its own, and whenever the
    // owner asks for the whole.
    frames = juce::jmax (frames, 1);
    const int intoPeriod = fullTicks % 15;
    bool full = whole || shownKey < 0 || intoPeriod == 0 || intoPeriod + frames > 15;

    if (shownKey >= 0)
        fullTicks = (intoPeriod + frames) % 15;

    // The last cycle is kept to compare; the two vectors swap from call to
    // call, so neither is allocated again.
    const float previousPosition = snapshot.position;
    const auto previousTitle = snapshot.title;
    previousCycle.swap (snapshot.cycle);
    snapshot.cycle.clear();
    source (snapshot, full);

    // A title that changed between full snapshots came with the frames of
    // the table it names (see Source).
    full = full || snapshot.title != previousTitle;

    bool changed = newLook;

    if (full && snapshot.key != shownKey)
    {
        shownKey = snapshot.key;
        redrawFrames();
        changed = true;
    }

    // Compared bit for bit: a NaN that stays is no change.
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    changed = changed || ! sameBits (snapshot.position, previousPosition) || snapshot.title != previousTitle
              || snapshot.cycle.size() != previousCycle.size()
              || (! snapshot.cycle.empty()
                  && std::memcmp (snapshot.cycle.data(), previousCycle.data(), snapshot.cycle.size() * sizeof (float)) != 0);

    if (changed)
        steadyFrames = 0;
    else if (steadyFrames >= settleFrames)
        return false;

    trailImage.multiplyAllAlphas (std::pow (0.7f, (float) frames));

    if (snapshot.cycle.size() >= 2)
    {
        const float position = std::isnan (snapshot.position) ? 0.0f : juce::jlimit (0.0f, 1.0f, snapshot.position);
        const auto path = cycle (snapshot.cycle.data(), (int) snapshot.cycle.size(), position, false);
        juce::Graphics g (trailImage);
        strokeGlow (g, path, palette().phosphor, 1.7f);
    }

    // Several periods in one frame leave the trail short of what a stroke
    // every period builds up: it settles from here.
    steadyFrames = frames > 1 ? 1 : steadyFrames + 1;

    if (askForPaint)
        repaint();
    return true;
}

void WavetableView::redrawFrames()
{
    framesImage.clear (framesImage.getBounds(), juce::Colours::transparentBlack);

    const int frameCount = snapshot.frameCount, pointCount = snapshot.pointCount;

    if (frameCount <= 0 || pointCount <= 1
        || (juce::int64) snapshot.frames.size() < (juce::int64) frameCount * (juce::int64) pointCount)
        return;

    // The gain comes from finite samples only: one NaN or infinity must not
    // flatten the whole table.
    float largest = 0.0f;
    for (size_t i = 0; i < (size_t) frameCount * (size_t) pointCount; ++i)
        if (std::isfinite (snapshot.frames[i]))
            largest = juce::jmax (largest, std::abs (snapshot.frames[i]));

    gain = 1.0f / juce::jmax (largest, 0.001f);

    juce::Graphics g (framesImage);
    const auto phosphor = palette().phosphor;

    for (int n = frameCount - 1; n >= 0; --n)
    {
        const float depth = frameCount > 1 ? (float) n / (float) (frameCount - 1) : 0.0f;
        const float* points = snapshot.frames.data() + (size_t) n * (size_t) pointCount;

        hideBehind (g, cycle (points, pointCount, depth, true));

        g.setColour (phosphor.withAlpha (juce::jlimit (0.0f, 1.0f, 0.55f - 0.35f * depth)));
        g.strokePath (cycle (points, pointCount, depth, false),
                      juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

void WavetableView::hideBehind (juce::Graphics& g, const juce::Path& closedPath) const
{
    const juce::Colour screenColour (screen);

    if (! screenLook())
    {
        g.setColour (screenColour);
        g.fillPath (closedPath);
        return;
    }

    const auto box = closedPath.getBounds().getSmallestIntegerContainer().getIntersection (getLocalBounds());

    if (box.isEmpty())
        return;

    juce::Image cover (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    {
        juce::Graphics cg (cover);
        juce::ColourGradient fade (screenColour, 0.0f, 0.0f, screenColour.withAlpha ((juce::uint8) 0), 0.0f,
                                   (float) box.getHeight(), false);
        fade.addColour (0.45, screenColour);
        cg.setGradientFill (fade);
        cg.fillPath (closedPath, juce::AffineTransform::translation ((float) -box.getX(), (float) -box.getY()));
    }

    fadeEdges (cover);

    // Images are drawn at the current fill's opacity, which the last frame's
    // stroke left dimmed.
    g.setOpacity (1.0f);
    g.drawImageAt (cover, box.getX(), box.getY());
}

void WavetableView::paint (juce::Graphics& g)
{
    pacer.painted();

    // Nothing drawn yet (just made, or resized), back on the screen, after a
    // stall, or shown again after the owner changed what it shows: the first
    // picture is of now, not of before or of nothing.
    if (stale || shownKey < 0 || pacer.fellBehind())
    {
        stale = false;
        pull (pacer.takeNow(), true, false);

        if (! g.getClipBounds().contains (getLocalBounds()))
            repaint();
    }

    const auto& p = palette();
    const float width = (float) getWidth(), height = (float) getHeight();
    const juce::Colour screenColour (screen);

    if (screenLook())
    {
        const auto geo = geometry();

        if (! backgroundImage.isValid() || backgroundImage.getBounds() != getLocalBounds())
        {
            backgroundImage = juce::Image (juce::Image::ARGB, juce::jmax (getWidth(), 1), juce::jmax (getHeight(), 1), true);
            juce::Graphics bg (backgroundImage);
            bg.fillAll (p.background);
            bg.setColour (screenColour);
            bg.fillRoundedRectangle (0.0f, 0.0f, width, height, 6.0f);

            const float cx = 12.0f + geo.W / 2.0f, cy = geo.T + geo.H / 2.0f;
            juce::ColourGradient glow (p.phosphor.withAlpha ((juce::uint8) 0x21), cx, cy, p.phosphor.withAlpha ((juce::uint8) 0),
                                       cx + geo.W / 2.0f, cy, true);
            glow.addColour (0.5, p.phosphor.withAlpha ((juce::uint8) 0x0d));
            bg.setGradientFill (glow);
            bg.fillRect (juce::Rectangle<float> (12.0f, geo.T, geo.W, geo.H));
        }

        g.setOpacity (1.0f);
        g.drawImageAt (backgroundImage, 0, 0);
        g.drawImageAt (framesImage, 0, 0);
        g.drawImageAt (trailImage, 0, 0);

        if (snapshot.title.isNotEmpty())
        {
            g.setColour (p.phosphor.withAlpha ((juce::uint8) 0xe6));
            g.setFont (fonts::readout (14.0f, false));
            g.drawText (snapshot.title, juce::Rectangle<float> (12.0f, 5.0f, juce::jmax (width - 24.0f, 0.0f), 16.0f),
                        juce::Justification::centredLeft, true);
        }

        g.setColour (p.bezel);
        g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (width - 3.0f, 0.0f), juce::jmax (height - 3.0f, 0.0f), 6.0f, 3.0f);

        if (p.screenGlow > 0.0f)
        {
            g.setColour (p.text.withAlpha ((juce::uint8) juce::roundToInt (255.0f * juce::jmin (p.screenGlow, 1.0f))));
            g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 6.5f, 1.0f);
        }
        return;
    }

    // The view is opaque: the corners outside the rounded screen get the
    // window background rather than whatever was drawn there before.
    g.fillAll (p.background);
    g.setColour (screenColour);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 6.0f);

    g.setOpacity (1.0f);
    g.drawImageAt (framesImage, 0, 0);
    g.drawImageAt (trailImage, 0, 0);

    if (snapshot.title.isNotEmpty())
    {
        const bool vintage = themeInUse == ThemeName::vintage;
        g.setColour (p.phosphor.withAlpha ((juce::uint8) (vintage ? 0xe6 : 0x8c)));
        g.setFont (fonts::readout (vintage ? 14.0f : 11.0f, false));
        g.drawText (snapshot.title,
                    juce::Rectangle<float> (10.0f, 6.0f, juce::jmax (width - 20.0f, 0.0f), juce::jmax (height - 12.0f, 0.0f)),
                    juce::Justification::topLeft, true);
    }

    g.setColour (p.shadow.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 6.0f, 1.5f);
    g.setColour (p.highlight.withAlpha ((juce::uint8) 0x0d));
    g.drawRoundedRectangle (2.0f, 2.0f, juce::jmax (width - 4.0f, 0.0f), juce::jmax (height - 4.0f, 0.0f), 5.0f, 1.0f);
}

void WavetableView::resized()
{
    framesImage = juce::Image (juce::Image::ARGB, juce::jmax (getWidth(), 1), juce::jmax (getHeight(), 1), true);
    trailImage = juce::Image (juce::Image::ARGB, juce::jmax (getWidth(), 1), juce::jmax (getHeight(), 1), true);
    shownKey = -1;
}

void WavetableView::timerCallback()
{
    // Back on the screen, or after a stall, the snapshot is taken whole.
    const bool behind = pacer.fellBehind();

    if (const int frames = pacer.take (*this); frames > 0 && ! pull (frames, std::exchange (stale, false) || behind, true))
        pacer.nothingToDraw();
}

void WavetableView::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isAltDown())
    {
        if (onReset)
            onReset();
        return;
    }

    dragging = true;
    lastDragPoint = e.position;

    if (onDragStart)
        onDragStart();
}

void WavetableView::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Project the movement on the direction in which deeper frames lie: the
    // whole offset from the front frame to the back one is a change of 1.
    const auto geo = geometry();
    const float a = 0.26f * geo.W, b = geo.D;
    const float norm = a * a + b * b;
    const auto delta = e.position - lastDragPoint;
    lastDragPoint = e.position;

    if (norm <= 0.0f)
        return;

    float change = (delta.x * a - delta.y * b) / norm;

    if (e.mods.isShiftDown())
        change *= 0.1f;

    if (onDrag)
        onDrag (change);
}

void WavetableView::mouseUp (const juce::MouseEvent&)
{
    if (dragging && onDragEnd)
        onDragEnd();

    dragging = false;
}

void WavetableView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onReset)
        onReset();
}
} // namespace ui
