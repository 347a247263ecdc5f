#pragma once

// Helpers for testing UI components without a window: paint a component into
// an image, probe its pixels, drive it with synthetic mouse events, and write
// pictures for a person to look at.
//
// Pictures for checking by eye go to the folder named by the environment
// variable ORVANE_TEST_PNG_DIR; when it is not set, writePng does nothing.
// The tests that only paint such pictures are disabled ("DISABLED_LooksByEye",
// "DISABLED_Picture..."); scripts/screenshots --pictures runs them.
//
// Tests compare pixels with a tolerance and never pin text pixels or widths:
// fonts render differently from machine to machine.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <ostream>
#include <vector>

namespace testing_helpers
{
// The name of the environment variable that holds the picture folder.
inline constexpr const char* pngFolderVariable = "ORVANE_TEST_PNG_DIR";

// Paints the component and its children into a new ARGB image of its size
// (times `scale`), starting from transparent black.
juce::Image paintToImage (juce::Component& component, float scale = 1.0f);

// Paints only what `paint` draws into an image of the given size, starting
// from `background`: for drawing routines that are not components.
juce::Image paintToImage (int width, int height, const std::function<void (juce::Graphics&)>& paint,
                          juce::Colour background = juce::Colours::transparentBlack);

// The pixel at (x, y), unpremultiplied; transparent black outside the image.
juce::Colour pixelAt (const juce::Image& image, int x, int y);

// Whether every channel (alpha included) of a and b differs by at most
// `tolerance` of 255.
bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 2);

// How many pixels inside `area` satisfy the predicate.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& predicate);

// How many pixels inside `area` are near the colour.
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2);

// Writes the image as "<name>.png" into the picture folder. Returns the file
// written, or a default File when no folder is set or the write failed.
juce::File writePng (const juce::Image& image, const juce::String& name);

// Side-by-side strip of images with a gap, for one picture of several states.
juce::Image besideEachOther (const juce::Array<juce::Image>& images, int gap = 8,
                             juce::Colour background = juce::Colour (0xff808080));

// A software renderer that also notes what is drawn with: every fill set, in
// order, and the colour and font each text glyph is drawn in. For checking the colour
// and opacity a routine chose where pixels would blend several strokes:
//
//     juce::Image image (juce::Image::ARGB, 40, 40, true);
//     RecordingContext context (image);
//     juce::Graphics g (context);
//     laf.drawCornerResizer (g, 40, 40, true, false);
//     context.fills ...
class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit RecordingContext (const juce::Image& image);

    void setFill (const juce::FillType&) override;
    void setOpacity (float) override;
    void saveState() override;
    void restoreState() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

    // Whether some solid fill was near the colour (alpha included).
    bool filledWith (juce::Colour colour, int tolerance = 1) const;

    std::vector<juce::FillType> fills;
    std::vector<juce::Colour> glyphColours;
    std::vector<juce::Font> glyphFonts; // the font of each glyph drawn
    // Where each glyph's ink lies and where its baseline starts, in the
    // image's pixels (empty bounds for a space).
    std::vector<juce::Rectangle<float>> glyphBounds;
    std::vector<juce::Point<float>> glyphOrigins;

    // When false, glyphs are noted but not drawn: the picture of what lies
    // under the text.
    bool paintsGlyphs = true;

private:
    juce::FillType current;
    std::vector<juce::FillType> saved;
};

// Synthetic mouse events, delivered straight to the component's handlers (no
// window needed). Positions are in the component's own coordinates. While an
// event is delivered, juce::ModifierKeys::currentModifiers holds its modifiers
// too, for code that asks the keyboard state instead of the event. Mouse
// listeners the component has registered are not reached this way: name them
// and each gets every event after the component, as JUCE delivers them.
class Mouse
{
public:
    explicit Mouse (juce::Component& target, std::vector<juce::MouseListener*> listenersToo = {})
        : component (target), listeners (std::move (listenersToo))
    {
    }

    void down (juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1);
    void drag (juce::Point<float> to, juce::ModifierKeys mods = {});
    void up (juce::Point<float> at, juce::ModifierKeys mods = {});
    void move (juce::Point<float> at, juce::ModifierKeys mods = {});
    void enter (juce::Point<float> at);
    void exit (juce::Point<float> at);

    // down then up at the same place; clicks = 2 also sends a double-click.
    void click (juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1);

    // down at `from`, `steps` drags along the line to `to`, up at `to`.
    void dragFromTo (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {}, int steps = 8);

    // A wheel event; the same details object may be sent twice to model a
    // host delivering one event more than once.
    void wheel (juce::Point<float> at, const juce::MouseWheelDetails& details, juce::ModifierKeys mods = {});
    void wheel (juce::Point<float> at, float deltaX, float deltaY, juce::ModifierKeys mods = {});

    // An event as the component would receive it, for calling handlers directly.
    // Each call is a new event with a later time stamp.
    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, int clicks, bool dragged);

private:
    template <typename Handler>
    void deliver (Handler handler);

    juce::Component& component;
    std::vector<juce::MouseListener*> listeners;
    juce::Point<float> downAt;
    juce::Time downTime;
    juce::int64 lastEventTime = 0;
    int downClicks = 1;
    bool dragged = false;
};

// Modifier sets for readability.
inline juce::ModifierKeys shiftKey() { return juce::ModifierKeys (juce::ModifierKeys::shiftModifier); }
inline juce::ModifierKeys altKey() { return juce::ModifierKeys (juce::ModifierKeys::altModifier); }
inline juce::ModifierKeys leftButton (juce::ModifierKeys with = {})
{
    return with.withFlags (juce::ModifierKeys::leftButtonModifier);
}
}

namespace juce
{
// Readable colours in test failures.
inline void PrintTo (const Colour& colour, std::ostream* os)
{
    *os << colour.toDisplayString (true).toStdString();
}
}
