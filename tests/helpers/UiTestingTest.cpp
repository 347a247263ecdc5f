/*
 * Exercises the UI test helpers on Probe, a component whose pixels and mouse callbacks are known
 * in advance. The first test checks painted images, scaled painting and pixel probes. The second
 * drives a Mouse over the probe and compares the callbacks Probe records, in arrival order, with a
 * table. The third checks that writePng writes only while the folder variable is set. Probe's
 * callbacks append to `seen` and `wheelDeltas`, so each test builds its own Probe to start empty.
 */
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
using namespace testing_helpers;

// Paints its left half red over a blue child on the right, and notes every
// mouse event it gets.
struct Probe : juce::Component
{
    // One callback as it was received: mods is what the event carried, and keyboardDuring is the
    // process-wide modifier state read inside the callback.
    struct Seen
    {
        juce::String what;
        juce::Point<float> at;
        juce::ModifierKeys mods, keyboardDuring;
        int clicks;
        bool dragged;
    };

    Probe()
    {
        // The child covers x 20 to 39 of the 40-by-10 probe, so the painted image is red on the
        // left, from Probe::paint, and blue on the right.
        child.setBounds (20, 0, 20, 10);
        addAndMakeVisible (child);
        setSize (40, 10);
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 20, 10);
    }

    void note (const juce::String& what, const juce::MouseEvent& e)
    {
        seen.push_back ({ what, e.position, e.mods, juce::ModifierKeys::currentModifiers, e.getNumberOfClicks(), e.mouseWasDraggedSinceMouseDown() });
    }

    void mouseDown (const juce::MouseEvent& e) override { note ("down", e); }
    void mouseDrag (const juce::MouseEvent& e) override { note ("drag", e); }
    void mouseUp (const juce::MouseEvent& e) override { note ("up", e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { note ("double", e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override
    {
        note ("wheel", e);
        wheelDeltas.push_back (w.deltaY);
    }

    struct Child : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::blue); }
    } child;

    std::vector<Seen> seen;
    std::vector<float> wheelDeltas;
};

TEST (UiTesting, PaintsComponentsWithTheirChildrenAndProbesPixels)
{
    Probe probe;
    const auto image = paintToImage (probe);
    ASSERT_EQ (image.getWidth(), 40);
    EXPECT_EQ (pixelAt (image, 5, 5), juce::Colours::red);
    EXPECT_EQ (pixelAt (image, 30, 5), juce::Colours::blue);
    EXPECT_EQ (pixelAt (image, 99, 5), juce::Colours::transparentBlack);
    // 200 is the whole red half: 20 by 10 pixels.
    EXPECT_EQ (countPixelsNear (image, image.getBounds(), juce::Colours::red), 200);

    const auto doubled = paintToImage (probe, 2.0f);
    EXPECT_EQ (doubled.getWidth(), 80);
    // At scale 2 the image is 80 wide, and (70, 15) falls at (35, 7.5) of the probe, inside the
    // blue child.
    EXPECT_EQ (pixelAt (doubled, 70, 15), juce::Colours::blue);

    // The first pair differs by one step in red, green and blue, within tolerance 1; the second
    // pair differs only in alpha, with tolerance 0.
    EXPECT_TRUE (coloursNear (juce::Colour (0xff102030), juce::Colour (0xff112131), 1));
    EXPECT_FALSE (coloursNear (juce::Colour (0xff102030), juce::Colour (0xfe102030), 0));
}

TEST (UiTesting, MouseEventsCarryModifiersClicksAndDragState)
{
    Probe probe;
    Mouse mouse (probe);
    const auto before = juce::ModifierKeys::currentModifiers;

    // Two steps from x 1 to x 9 give drags at 5 and 9; the down reports no drag yet, and every
    // later event of the gesture reports one.
    mouse.dragFromTo ({ 1, 1 }, { 9, 5 }, shiftKey(), 2);
    // A click with count 2 is expected as a down, an up and then a double, each reporting 2
    // clicks.
    mouse.click ({ 3, 4 }, altKey(), 2);
    mouse.wheel ({ 2, 2 }, 0.0f, 0.25f, shiftKey());

    struct Expected { const char* what; float x; bool shift, alt, button; int clicks; bool dragged; };
    const Expected expected[] = {
        { "down", 1, true, false, true, 1, false },  { "drag", 5, true, false, true, 1, true },
        { "drag", 9, true, false, true, 1, true },   { "up", 9, true, false, true, 1, true },
        { "down", 3, false, true, true, 2, false },  { "up", 3, false, true, true, 2, false },
        { "double", 3, false, true, true, 2, false }, { "wheel", 2, true, false, false, 0, false },
    };

    // ASSERT rather than EXPECT, because the loop below indexes expected by the recorded count.
    ASSERT_EQ (probe.seen.size(), std::size (expected));
    for (size_t i = 0; i < probe.seen.size(); ++i)
    {
        const auto& s = probe.seen[i];
        const auto& e = expected[i];
        SCOPED_TRACE (s.what);
        EXPECT_EQ (s.what, juce::String (e.what));
        EXPECT_FLOAT_EQ (s.at.x, e.x);
        EXPECT_EQ (s.mods.isShiftDown(), e.shift);
        EXPECT_EQ (s.mods.isAltDown(), e.alt);
        EXPECT_EQ (s.mods.isLeftButtonDown(), e.button);
        EXPECT_EQ (s.keyboardDuring.isShiftDown(), e.shift);
        EXPECT_EQ (s.clicks, e.clicks);
        EXPECT_EQ (s.dragged, e.dragged);
    }
    EXPECT_EQ (probe.wheelDeltas, std::vector<float> { 0.25f });
    // The helper must put the global modifiers back as they were once its events are done.
    EXPECT_EQ (juce::ModifierKeys::currentModifiers, before);
}

TEST (UiTesting, PicturesGoToTheNamedFolderOnlyWhenItIsSet)
{
    const auto* saved = std::getenv (pngFolderVariable);
    // The value is copied because a later setenv or unsetenv may invalidate the string that getenv
    // returned.
    const juce::String savedValue = saved != nullptr ? juce::String (saved) : juce::String();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pngs", "");
    const auto image = paintToImage (4, 3, [] (juce::Graphics& g) { g.fillAll (juce::Colours::green); });

    unsetenv (pngFolderVariable);
    EXPECT_EQ (writePng (image, "nowhere"), juce::File());

    setenv (pngFolderVariable, folder.getFullPathName().toRawUTF8(), 1);
    const auto written = writePng (image, "swatch");
    EXPECT_EQ (written, folder.getChildFile ("swatch.png"));
    const auto back = juce::ImageFileFormat::loadFrom (written);
    EXPECT_EQ (pixelAt (back, 3, 2), juce::Colours::green);

    if (saved != nullptr)
        setenv (pngFolderVariable, savedValue.toRawUTF8(), 1);
    else
        unsetenv (pngFolderVariable);
    folder.deleteRecursively();
}
}
