/*
 * Renders components and drawing routines into software ARGB images, probes and counts their
 * pixels, saves PNGs when a folder variable is set, and fakes mouse input. RecordingContext
 * extends the software renderer: it mirrors the fill in use across save and restore, logs each
 * fill, and for each glyph logs colour, font, bounds in image pixels and baseline origin before
 * drawing it or not. Mouse remembers the last press (place, time, click count, whether dragged) so
 * later drag and up events report it. It stamps events with rising times and hands each event to
 * the component and then to its named listeners, while currentModifiers holds the event's keys.
 */
#include "helpers/UiTesting.h"

#include <cstdlib>

namespace testing_helpers
{
juce::Image paintToImage (juce::Component& component, float scale)
{
    // Example: a 100 px wide component at scale 1.5 gives a 150 px wide image; tiny results are
    // raised to 1.
    const auto width = juce::jmax (1, juce::roundToInt (static_cast<float> (component.getWidth()) * scale));
    const auto height = juce::jmax (1, juce::roundToInt (static_cast<float> (component.getHeight()) * scale));
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // With the scale set before painting, the component draws in its own coordinates and fills
        // the enlarged image.
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
    }
    return image;
}

juce::Image paintToImage (int width, int height, const std::function<void (juce::Graphics&)>& paint, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (background);
        paint (g);
    }
    return image;
}

juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    // Anything outside the image, or an invalid image, reads as transparent black rather than
    // reaching getPixelAt.
    if (! image.isValid() || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return juce::Colours::transparentBlack;
    return image.getPixelAt (x, y);
}

bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    // Channels are compared as int so the difference cannot wrap; 3 against 250 differs by 247.
    const auto near = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs (int (x) - int (y)) <= tolerance; };
    return near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed())
        && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue());
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& predicate)
{
    // Only the part of the area inside the image is scanned; no overlap counts 0.
    area = area.getIntersection (image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;
    return count;
}

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    return countPixels (image, area, [&] (juce::Colour c) { return coloursNear (c, colour, tolerance); });
}

juce::File writePng (const juce::Image& image, const juce::String& name)
{
    const auto* folderName = std::getenv (pngFolderVariable);
    // An unset or empty variable, or an invalid image, writes nothing and returns a default File.
    if (folderName == nullptr || *folderName == 0 || ! image.isValid())
        return {};

    // A relative folder name is taken from the current working directory.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (folderName));
    if (! folder.createDirectory())
        return {};

    const auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".png");
    // An existing file is deleted first, since a FileOutputStream writes on at the end of an
    // existing file.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return {};
    return file;
}

juce::Image besideEachOther (const juce::Array<juce::Image>& images, int gap, juce::Colour background)
{
    // A gap precedes each image and one closes the strip. Example: widths 10 and 20 with gap 8
    // give 8 + 18 + 28 = 54, and the height is the tallest image plus 16.
    int width = gap, height = 0;
    for (const auto& image : images)
    {
        width += image.getWidth() + gap;
        height = juce::jmax (height, image.getHeight());
    }

    juce::Image strip (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height + 2 * gap), true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    g.fillAll (background);
    int x = gap;
    for (const auto& image : images)
    {
        g.drawImageAt (image, x, gap);
        x += image.getWidth() + gap;
    }
    return strip;
}

RecordingContext::RecordingContext (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

void RecordingContext::setFill (const juce::FillType& fill)
{
    // `current` is kept so that setOpacity and drawGlyph know the fill in use.
    current = fill;
    fills.push_back (fill);
    juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
}

void RecordingContext::setOpacity (float opacity)
{
    // The changed fill is logged as a new entry, so filledWith also sees the fill at the opacity
    // it was drawn with.
    current.setOpacity (opacity);
    fills.push_back (current);
    juce::LowLevelGraphicsSoftwareRenderer::setOpacity (opacity);
}

void RecordingContext::saveState()
{
    // Mirrors the renderer's state stack, so restoreState brings back the fill that was in use at
    // the matching save.
    saved.push_back (current);
    juce::LowLevelGraphicsSoftwareRenderer::saveState();
}

void RecordingContext::restoreState()
{
    // A restore without a matching save leaves `current` as it is.
    if (! saved.empty())
    {
        current = saved.back();
        saved.pop_back();
    }
    juce::LowLevelGraphicsSoftwareRenderer::restoreState();
}

void RecordingContext::drawGlyph (int glyphNumber, const juce::AffineTransform& transform)
{
    const auto& font = getFont();
    glyphColours.push_back (current.colour);
    glyphFonts.push_back (font);

    // The glyph's outline is in units of the font's height; the renderer
    // scales it so, then places it with the call's and the context's
    // transforms.
    const auto toImage = stack->transform.getTransformWith (transform);
    juce::Path outline;
    // Without a typeface the outline stays empty, and the empty bounds read as a space in
    // readText.
    if (auto typeface = font.getTypefacePtr())
        typeface->getOutlineForGlyph (glyphNumber, outline);
    const auto height = font.getHeight();
    // Example: at height 12 and horizontal scale 1, a glyph outline one unit wide spans 12 px
    // before the transforms.
    glyphBounds.push_back (outline.getBoundsTransformed (
        juce::AffineTransform::scale (height * font.getHorizontalScale(), height).followedBy (toImage)));
    // The glyph's own origin, mapped to the image, is where its baseline starts.
    glyphOrigins.push_back (juce::Point<float>().transformedBy (toImage));

    // All four lists grow for every glyph, painted or not, so they stay index-aligned.
    if (paintsGlyphs)
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
}

bool RecordingContext::filledWith (juce::Colour colour, int tolerance) const
{
    // Only solid colour fills count; gradient and image fills are passed over.
    for (const auto& fill : fills)
        if (fill.isColour() && coloursNear (fill.colour, colour, tolerance))
            return true;
    return false;
}

//==============================================================================
namespace
{
// Keeps juce::ModifierKeys::currentModifiers at an event's modifiers while the
// event is delivered, then puts back what was there.
struct ScopedModifiers
{
    // The old value is taken in the initialiser, before the body overwrites it.
    explicit ScopedModifiers (juce::ModifierKeys mods) : saved (juce::ModifierKeys::currentModifiers)
    {
        juce::ModifierKeys::currentModifiers = mods;
    }
    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = saved; }

    juce::ModifierKeys saved;
};
}

template <typename Handler>
void Mouse::deliver (Handler handler)
{
    // The component first, then the listeners in the order given.
    handler (static_cast<juce::MouseListener&> (component));
    for (auto* listener : listeners)
        handler (*listener);
}

juce::MouseEvent Mouse::event (juce::Point<float> at, juce::ModifierKeys mods, int clicks, bool wasDragged)
{
    // Every event gets its own millisecond, as real ones do: code that drops
    // a repeated event by its time must not drop two distinct ones.
    lastEventTime = juce::jmax (juce::Time::currentTimeMillis(), lastEventTime + 1);

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time (lastEventTime),
                             downAt, downTime, clicks, wasDragged);
}

void Mouse::down (juce::Point<float> at, juce::ModifierKeys mods, int clicks)
{
    downAt = at;
    // Computed as event() will compute it, so the press event carries exactly downTime unless the
    // clock moves on in between.
    downTime = juce::Time (juce::jmax (juce::Time::currentTimeMillis(), lastEventTime + 1));
    downClicks = clicks;
    dragged = false;
    // The left button is added so handlers see a pressed button whatever the caller passed.
    const auto pressed = leftButton (mods);
    ScopedModifiers scope (pressed);
    // The event is built inside the handler, so each recipient gets its own event with its own
    // later time stamp.
    deliver ([&] (juce::MouseListener& l) { l.mouseDown (event (at, pressed, clicks, false)); });
}

void Mouse::drag (juce::Point<float> to, juce::ModifierKeys mods)
{
    dragged = true;
    const auto pressed = leftButton (mods);
    ScopedModifiers scope (pressed);
    // Drags report the click count of the press that began them.
    deliver ([&] (juce::MouseListener& l) { l.mouseDrag (event (to, pressed, downClicks, true)); });
}

void Mouse::up (juce::Point<float> at, juce::ModifierKeys mods)
{
    // The event of a release still names the button that was down; the
    // keyboard state afterwards has no button.
    ScopedModifiers scope (mods.withoutMouseButtons());
    // `dragged` tells the release whether a drag came between press and release.
    deliver ([&] (juce::MouseListener& l) { l.mouseUp (event (at, leftButton (mods), downClicks, dragged)); });
}

void Mouse::move (juce::Point<float> at, juce::ModifierKeys mods)
{
    ScopedModifiers scope (mods);
    deliver ([&] (juce::MouseListener& l) { l.mouseMove (event (at, mods, 0, false)); });
}

void Mouse::enter (juce::Point<float> at)
{
    // Enter and exit carry no modifiers and leave currentModifiers unchanged.
    deliver ([&] (juce::MouseListener& l) { l.mouseEnter (event (at, {}, 0, false)); });
}

void Mouse::exit (juce::Point<float> at)
{
    deliver ([&] (juce::MouseListener& l) { l.mouseExit (event (at, {}, 0, false)); });
}

void Mouse::click (juce::Point<float> at, juce::ModifierKeys mods, int clicks)
{
    down (at, mods, clicks);
    up (at, mods);
    // The double-click follows the release; a count other than 2 sends none.
    if (clicks == 2)
    {
        ScopedModifiers scope (mods);
        deliver ([&] (juce::MouseListener& l) { l.mouseDoubleClick (event (at, leftButton (mods), 2, false)); });
    }
}

void Mouse::dragFromTo (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods, int steps)
{
    down (from, mods);
    // Starting at 1 and ending at `steps`, the last drag lands on `to`. Example: 8 steps from (0,
    // 0) to (80, 0) drag to x = 10, 20 … 80. With 0 steps there is no drag at all.
    for (int i = 1; i <= steps; ++i)
        drag (from + (to - from) * (static_cast<float> (i) / static_cast<float> (steps)), mods);
    up (to, mods);
}

void Mouse::wheel (juce::Point<float> at, const juce::MouseWheelDetails& details, juce::ModifierKeys mods)
{
    ScopedModifiers scope (mods);
    deliver ([&] (juce::MouseListener& l) { l.mouseWheelMove (event (at, mods, 0, false), details); });
}

void Mouse::wheel (juce::Point<float> at, float deltaX, float deltaY, juce::ModifierKeys mods)
{
    // Every flag is set, so the event is a plain, unreversed, non-smooth, non-inertial wheel step.
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    wheel (at, details, mods);
}
}
