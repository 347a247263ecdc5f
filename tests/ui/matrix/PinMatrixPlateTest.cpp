/*
 * Tests the cached plate image that PinMatrix paints its board onto. The fixture builds a 600 x
 * 400 board in the vintage theme over a BoardModel, renders it through the testing helpers, and
 * inspects both pixels and the board's plate render count and plate key. The hash test checks the
 * plate two ways: it compares two renders with each other, and it compares them with a child
 * process that runs the disabled PlateHash.DISABLED_Print test and prints its hash. Other tests
 * cover which changes rebuild the cache, how negative, lifted, dimmed and ghost pins look,
 * degenerate sizes and scales, and repainting a moving pin without a rebuild.
 */
#include "ui/matrix/PinMatrix.h"

#include "helpers/ChildProgram.h"
#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"
#include "ui/matrix/BoardModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>

using ui::PinMatrix;
using Cell = PinMatrix::Cell;
using testing_helpers::BoardModel;
using testing_helpers::Mouse;
using testing_helpers::coloursNear;
using testing_helpers::pixelAt;

namespace
{
// Returns the point these tests treat as the centre of the hole at (row, column) on the 600 x 400
// board at scale 1, read from fixed tables. Row must be 0 to 2 and column 0 to 3, since nothing
// checks the bounds. For example, (1, 2) gives (234, 140).
juce::Point<float> centreOf (int row, int column)
{
    constexpr float x[] { 138, 182, 234, 278 };
    constexpr float y[] { 100, 140, 180 };
    return { x[column], y[row] };
}

// The plate image as one 64-bit hash of its size and every pixel.
juce::String hashOf (const juce::Image& image)
{
    // Each value is xored into the key, and the key is then multiplied by a fixed constant, so
    // order matters. Folding in width and height first keeps a 2 x 3 image from hashing like a 3 x
    // 2 one with the same run of pixels.
    std::uint64_t key = 14695981039346656037ull;
    const auto add = [&key] (std::uint64_t v) { key = (key ^ v) * 1099511628211ull; };
    add ((std::uint64_t) image.getWidth());
    add ((std::uint64_t) image.getHeight());
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            add (image.getPixelAt (x, y).getARGB());
    // Padding to 16 hex digits keeps keys with leading zero nibbles at full length, which the
    // child-process check relies on when it tests the printed line's length.
    return juce::String::toHexString ((juce::int64) key).paddedLeft ('0', 16);
}

// Euclidean distance between two colours in RGB, ignoring alpha. It ranges from 0 to about 441.7,
// which is 255 times the square root of 3.
float distance (juce::Colour a, juce::Colour b)
{
    const auto d = [] (int x, int y) { return (float) (x - y) * (float) (x - y); };
    return std::sqrt (d (a.getRed(), b.getRed()) + d (a.getGreen(), b.getGreen()) + d (a.getBlue(), b.getBlue()));
}

// The members are built in declaration order. The guard exists before the board and outlives it,
// and the board is constructed before the Mouse that is handed a reference to it.
struct Plate : ::testing::Test
{
    testing_helpers::ThemeGuard guard;
    BoardModel model;
    PinMatrix board;
    Mouse mouse { board };

    // The theme and helpIsShown are globals that some tests change, so each test resets them here
    // before sizing the board and attaching the model.
    void SetUp() override
    {
        ui::setTheme (ui::ThemeName::vintage);
        ui::helpIsShown = false;
        board.setSize (600, 400);
        board.setModel (&model);
    }

    // Paints the whole board into a fresh image at the given scale. The board's own cached plate
    // is read separately through getPlateImage.
    juce::Image render (float scale = 1.0f) { return testing_helpers::paintToImage (board, scale); }
};

// The picture both processes draw for the hash comparison.
juce::String plateHash()
{
    // Must build exactly the scene set up in SamePlateOnEveryRenderAndInEveryProcess, or the
    // parent's hash and the child's hash will differ. The board is painted once so that the plate
    // exists before it is hashed.
    testing_helpers::ThemeGuard guard;
    ui::setTheme (ui::ThemeName::vintage);
    BoardModel model;
    model.at (0, 1).value = 0.5f;
    model.makeBlank (1, 1);
    model.at (2, 2).dimmed = true;
    PinMatrix board;
    board.setSize (600, 400);
    board.setModel (&model);
    testing_helpers::paintToImage (board);
    return hashOf (board.getPlateImage());
}
}

// Disabled so that ordinary runs skip it. The child process runs it by name, and the parent looks
// for the "plate-hash: " prefix in its output.
TEST (PlateHash, DISABLED_Print)
{
    std::cout << "plate-hash: " << plateHash() << std::endl;
}

TEST_F (Plate, SamePlateOnEveryRenderAndInEveryProcess)
{
    model.at (0, 1).value = 0.5f;
    model.makeBlank (1, 1);
    model.at (2, 2).dimmed = true;
    render();
    // juce::Image copies share pixel data, so createCopy is needed to keep this plate unchanged
    // after the next render.
    const auto first = board.getPlateImage().createCopy();
    ++model.key;            // a new key renders the same content again
    render();
    // Two renders show that the key change did rebuild the plate, so the equal hashes compare two
    // separate builds.
    EXPECT_EQ (board.getPlateRenders(), 2);
    ASSERT_EQ (board.getPlateImage().getBounds(), first.getBounds());
    EXPECT_EQ (hashOf (board.getPlateImage()), hashOf (first));

    // The child ends in 0.02 s on a quiet machine.
    const auto child = testing_helpers::runTestsInChild ("PlateHash.DISABLED_Print", {}, std::chrono::minutes (1));
    EXPECT_EQ (child.ending, "exit status 0") << child.out << child.err;
    const juce::String output (child.out);
    // Takes the text after the prefix up to the end of its line; the child's other output is
    // ignored.
    const auto line = output.fromFirstOccurrenceOf ("plate-hash: ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    ASSERT_EQ (line.length(), 16) << output;
    EXPECT_EQ (line, plateHash());
}

TEST_F (Plate, CacheIsRebuiltOnlyWhenWhatItShowsChanges)
{
    // The board is given a visible parent and placed at the origin for these cases.
    juce::Component parent;
    parent.setSize (800, 600);
    parent.addAndMakeVisible (board);
    board.setBounds (0, 0, 600, 400);

    // The cases run in order and their changes accumulate. For each one, both the render count and
    // the plate key must change exactly when rebuilds is true. Pin values and hover are drawn over
    // the cache and so do not rebuild it. The final "nothing" case confirms that nothing rebuilds
    // once all the earlier changes have settled.
    struct Case { const char* change; std::function<void()> apply; bool rebuilds; };
    const Case cases[] {
        { "a pin value", [this] { model.at (0, 0).value = 0.75f; }, false },
        { "hover", [this] { mouse.move (centreOf (1, 1)); }, false },
        { "a hole", [this] { model.makeBlank (0, 3); }, true },
        { "a dimmed state", [this] { model.at (2, 1).dimmed = true; }, true },
        { "a switch state", [this] { model.makeSwitch (2, 2, 2); }, true },
        { "the hints", [this] { board.setHints ({ "hint" }); }, true },
        { "HELP", [] { ui::helpIsShown = ! ui::helpIsShown; }, true },
        { "the size", [this] { board.setSize (620, 400); }, true },
        { "a fractional offset", [this] { board.setTransform (juce::AffineTransform::translation (0.5f, 0.0f)); }, true },
        { "the appearance key", [this] { ++model.key; }, true },
        { "nothing", [] {}, false },
    };
    // A first render gives the first case a built plate to compare against.
    render();
    for (const auto& c : cases)
    {
        const auto before = board.getPlateRenders();
        const auto key = board.getPlateKey();
        c.apply();
        render();
        EXPECT_EQ (board.getPlateRenders() != before, c.rebuilds) << c.change;
        EXPECT_EQ (board.getPlateKey() != key, c.rebuilds) << c.change;
    }
    // Detaches the board from the local parent before that parent goes out of scope.
    parent.removeChildComponent (&board);
}

TEST_F (Plate, NegativePinsWearRedCollarEdgeAndRing)
{
    model.at (1, 2).value = -0.25f;
    // Rendering at scale 4 makes the thin collar, edge and ring several pixels wide, so
    // single-pixel samples land inside them.
    const float s = 4.0f;
    const auto image = render (s);
    const auto c = centreOf (1, 2) * s;
    const auto R = 13.0f * s;
    // Samples at an angle measured clockwise from 12 o'clock, with x = sin and y = -cos. So 90 is
    // 3 o'clock, 315 is the upper left and 135 is the lower right. For example, at (R, 90) reads c
    // + (52, 0).
    const auto at = [&] (float radius, float degrees)
    {
        const auto a = juce::degreesToRadians (degrees);
        return pixelAt (image, (int) (c.x + radius * std::sin (a)), (int) (c.y - radius * std::cos (a)));
    };

    // The collar shows between head and rim: light end at the upper left, dark at the lower right.
    EXPECT_TRUE (coloursNear (at (0.88f * R, 315), juce::Colour (0xffb5281c), 20));
    EXPECT_TRUE (coloursNear (at (0.88f * R, 135), juce::Colour (0xff3a0705), 20));
    // The light edge just outside it.
    EXPECT_TRUE (coloursNear (at (R + 0.75f * s, 90), juce::Colour (0xfff4f1ea), 6));
    // A quarter ring from 12 o'clock anticlockwise, none clockwise.
    EXPECT_TRUE (coloursNear (at (R + 2.2f * s, 315), juce::Colour (0xffa81808), 6));
    // With a value of -0.25, the ring covers only the quarter from 12 o'clock back to 9 o'clock.
    // So 45 degrees, on the upper right, must be far from the ring colour even at tolerance 40.
    EXPECT_FALSE (coloursNear (at (R + 2.2f * s, 45), juce::Colour (0xffa81808), 40));

    // A pin of -1: ring all round.
    model.at (1, 2).value = -1.0f;
    const auto full = render (s);
    // Twelve samples, 30 degrees apart, on the ring's radius.
    for (float degrees = 0; degrees < 360; degrees += 30)
    {
        const auto a = juce::degreesToRadians (degrees);
        EXPECT_TRUE (coloursNear (pixelAt (full, (int) (c.x + (R + 2.2f * s) * std::sin (a)), (int) (c.y - (R + 2.2f * s) * std::cos (a))),
                                  juce::Colour (0xffa81808), 6))
            << degrees;
    }

    // A positive pin has a dark ring and a grey collar.
    model.at (1, 2).value = 0.25f;
    const auto positive = render (s);
    // 0.785 radians is about 45 degrees, the upper right, which the negative quarter ring never
    // reached.
    const auto ringAt45 = pixelAt (positive, (int) (c.x + (R + 2.2f * s) * std::sin (0.785f)), (int) (c.y - (R + 2.2f * s) * std::cos (0.785f)));
    EXPECT_TRUE (coloursNear (ringAt45, juce::Colour (0xff1b1c1f), 6));
}

TEST_F (Plate, LiftedPinCastsALongerFainterShadow)
{
    // The shadow alone: the board with the pin, less the board without it.
    const auto shadowOf = [this] (bool lifted)
    {
        // Moving the mouse to a corner away from the holes keeps hover out of both renders.
        mouse.move ({ 20, 380 });
        model.at (1, 2).value = 0.0f;
        const auto bare = render();
        model.at (1, 2).value = 1.0f;
        if (lifted)
        {
            mouse.down (centreOf (1, 2));
            // The value is set again after the press so that the lifted render shows the same
            // value as the resting one.
            model.at (1, 2).value = 1.0f;
        }
        const auto pinned = render();
        if (lifted)
            mouse.up (centreOf (1, 2));

        // Outside the pin and its ring, how far the darkened pixels lie from the
        // centre on average, and the darkest of them.
        const auto c = centreOf (1, 2);
        double sum = 0, weight = 0;
        float darkest = 0;
        // Scans an 80 x 80 pixel window around the pin centre.
        for (int y = (int) c.y - 40; y < (int) c.y + 40; ++y)
            for (int x = (int) c.x - 40; x < (int) c.x + 40; ++x)
            {
                const auto d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (c);
                // Skips everything within 17 px of the centre, that is the head radius of 13 plus
                // 4 for the ring, so only shadow pixels count.
                if (d < 13.0f + 4.0f)
                    continue;
                // A positive drop means the pin made the pixel darker. Drops of 0.002 or less are
                // treated as noise.
                const auto drop = bare.getPixelAt (x, y).getPerceivedBrightness() - pinned.getPixelAt (x, y).getPerceivedBrightness();
                if (drop <= 0.002f)
                    continue;
                sum += d * drop;
                weight += drop;
                darkest = std::max (darkest, drop);
            }
        // Returns the mean distance of the darkened pixels from the centre, weighted by how much
        // each one darkened, together with the largest drop. If nothing darkened, the mean is 0.
        return std::pair<double, float> { weight > 0 ? sum / weight : 0.0, darkest };
    };

    const auto resting = shadowOf (false);
    const auto lifted = shadowOf (true);
    // The lifted shadow's weighted centre must lie more than 2 px farther out than the resting
    // one.
    EXPECT_GT (lifted.first, resting.first + 2.0) << "reaches farther";

    // At a point outside the pin that all three layers of either shadow
    // cover, the lifted shadow's fainter core lets more of the plate through:
    // 1 - 0.83 x 0.73 x 0.66 against 1 - 0.83 x 0.73 x 0.49.
    const auto opacityAt = [this] (bool whileLifted)
    {
        mouse.move ({ 20, 380 });
        model.at (1, 2).value = 0.0f;
        // (245, 153) lies 11 px right of and 13 px below the centre (234, 140), about 17 px out.
        const auto bare = pixelAt (render(), 245, 153);
        model.at (1, 2).value = 1.0f;
        if (whileLifted)
            mouse.down (centreOf (1, 2));
        model.at (1, 2).value = 1.0f;
        const auto shaded = pixelAt (render(), 245, 153);
        if (whileLifted)
            mouse.up (centreOf (1, 2));
        // Opacity is measured as the fraction of green lost. The products in the comment above
        // work out to about 0.70 resting and 0.60 lifted.
        return 1.0f - (float) shaded.getGreen() / (float) bare.getGreen();
    };
    EXPECT_NEAR (opacityAt (false), 0.70f, 0.03f);
    EXPECT_NEAR (opacityAt (true), 0.60f, 0.03f);
}

TEST_F (Plate, DimmedGhostAndPlainCellsKeepTheirOpacity)
{
    // Offsets a hole centre by about (-7.4, -4.4) onto the upper left of the pin head. For (1, 0),
    // that is (130.6, 135.6) before conversion to int.
    const auto spot = [] (int row, int column) { return (centreOf (row, column) + juce::Point<float> (-0.75f, -0.45f) * 9.88f).toInt(); };

    // Hole centres: plain, dimmed (the cache draws it at 0.42), against the plate itself.
    model.at (0, 1).dimmed = true;
    auto image = render();
    // (160, 120) falls between the holes in both directions, so it shows the bare plate.
    const auto plateColour = pixelAt (image, 160, 120);
    const auto plainHole = pixelAt (image, 138, 100);
    const auto dimmedHole = pixelAt (image, 182, 100);
    // A dimmed hole must sit more than 30 green levels from both the plain hole and the plate,
    // which keeps it clearly between the two.
    EXPECT_GT (dimmedHole.getGreen(), plainHole.getGreen() + 30);
    EXPECT_LT (dimmedHole.getGreen(), plateColour.getGreen() - 30);

    // Pins: full, dimmed (boardShade 0.3) and a hover ghost (0.5), each against the empty hole.
    model.at (1, 0).value = 0.5f;
    model.at (1, 1).value = 0.5f;
    model.at (1, 1).dimmed = true;
    // Hovering the empty hole at (1, 3) is what draws the ghost pin there.
    mouse.move (centreOf (1, 3));
    image = render();
    const auto full = pixelAt (image, spot (1, 0).x, spot (1, 0).y);
    const auto dimmed = pixelAt (image, spot (1, 1).x, spot (1, 1).y);
    const auto ghost = pixelAt (image, spot (1, 3).x, spot (1, 3).y);
    // Clearing pin (1, 0) and moving the mouse away gives the empty-hole reference for the full
    // pin and the ghost spots. Pin (1, 1) stays in place because the dimmed pin is compared
    // against the full pin and the empty hole, not against this render.
    model.at (1, 0).value = 0.0f;
    mouse.move ({ 20, 380 });
    const auto bare = render();
    const auto under = pixelAt (bare, spot (1, 0).x, spot (1, 0).y);
    EXPECT_GT (distance (full, under), 30.0f);
    EXPECT_GT (distance (dimmed, full), 15.0f) << "a dimmed pin is faded";
    EXPECT_GT (distance (dimmed, under), 15.0f) << "but still there";
    EXPECT_GT (distance (ghost, pixelAt (bare, spot (1, 3).x, spot (1, 3).y)), 10.0f) << "a ghost shows";

    // A switch in state 1 shows a ghost plug only under the mouse.
    model.makeSwitch (2, 2, 1);
    const auto without = render();
    mouse.move (centreOf (2, 2));
    const auto with = render();
    // The plug is sampled 8 px above the switch's centre.
    const auto plugSpot = centreOf (2, 2).toInt().translated (0, -8);
    EXPECT_GT (distance (pixelAt (with, plugSpot.x, plugSpot.y), pixelAt (without, plugSpot.x, plugSpot.y)), 10.0f);
}

TEST_F (Plate, LitLabelIsDrawnOnceOverTheCache)
{
    mouse.move (centreOf (1, 2));
    const auto lit = render();
    mouse.move ({ 20, 380 });
    const auto unlit = render();
    // The row label area lies to the left of the holes. Hovering pin (1, 2) must change some pixel
    // there.
    const juce::Rectangle<int> label { 20, 120, 80, 40 };
    int differing = 0;
    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
            differing += lit.getPixelAt (x, y) != unlit.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 0) << "the lit label is drawn highlighted";
    // A single plate render across both renders shows that the hover highlight is painted over the
    // cached plate and does not rebuild it.
    EXPECT_EQ (board.getPlateRenders(), 1);
}

TEST_F (Plate, OddSizesAndScalesStayWhole)
{
    board.setSize (0, 0);
    render();
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (image);
        board.paint (g);
    }
    // A 0 x 0 board leaves the plate null even after painting.
    EXPECT_TRUE (board.getPlateImage().isNull()) << "a board of 0 x 0 builds no image";

    board.setSize (600, 400);
    // With a degenerate scale of zero or NaN, the plate is still built at one pixel more than the
    // board in each direction.
    for (const auto scale : { 0.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        juce::Image target (juce::Image::ARGB, 600, 400, true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        board.paint (g);
        EXPECT_EQ (board.getPlateImage().getWidth(), 601) << scale;
        EXPECT_EQ (board.getPlateImage().getHeight(), 401) << scale;
    }
}

TEST_F (Plate, MovingAPinRepaintsWithoutRebuilding)
{
    juce::Image target (juce::Image::ARGB, 600, 400, true);
    const auto paintOnce = [&]
    {
        juce::Graphics g (target);
        board.paint (g);
    };
    paintOnce();

    using clock = std::chrono::steady_clock;
    const auto rebuildStart = clock::now();
    // Each key bump forces a rebuild on the next paint, which gives the cost of painting with a
    // rebuild.
    for (int i = 0; i < 10; ++i)
    {
        ++model.key;
        paintOnce();
    }
    const auto rebuild = clock::now() - rebuildStart;
    const auto renders = board.getPlateRenders();

    const auto liveStart = clock::now();
    for (int i = 0; i < 10; ++i)
    {
        // Changing only a pin value and running the timer must not rebuild, and the render count
        // is checked against that below. The timings are printed but not asserted.
        model.at (1, 1).value = (float) i / 10.0f;
        board.timerCallback();
        paintOnce();
    }
    const auto live = clock::now() - liveStart;

    EXPECT_EQ (board.getPlateRenders(), renders);
    // Divides by the 10 paints in each loop to give milliseconds per paint.
    const auto ms = [] (auto d) { return std::chrono::duration<double, std::milli> (d).count() / 10.0; };
    std::cout << "plate paint with a rebuild: " << ms (rebuild) << " ms, with a moving pin: " << ms (live) << " ms" << std::endl;
}

TEST_F (Plate, DISABLED_PictureForCheckingByEye)
{
    // A board of the height the matrix page gives it, on the panel's background.
    model.rowNames = { "Osc 1", "Osc 2", "Env 1", "Env 2", "LFO", "Velocity", "Mod wheel", "Macro 1", "Macro 2" };
    model.sections = { 0, 0, 1, 1, 1, 2, 2, 3, 3 };
    model.at (0, 0).value = 0.5f;
    model.at (0, 1).value = -1.0f;
    model.at (0, 3).value = 0.25f;
    model.at (2, 0).value = -0.25f;
    model.at (2, 1).value = 0.75f;
    model.at (2, 1).dimmed = true;
    model.at (2, 2).dimmed = true;
    model.makeBlank (4, 0, "feeds itself");
    model.makeSwitch (5, 1, 2);
    model.makeSwitch (5, 2, 1);
    model.makeSwitch (5, 3, 3);
    ui::helpIsShown = true;
    board.setHints ({ juce::String::fromUTF8 ("Click a hole to insert a pin \xc2\xb7 drag to set depth (Shift = fine) \xc2\xb7 double-click to remove \xc2\xb7 right-click for more \xc2\xb7 red ring = negative"),
                      "Times: +1 = 16x longer. Sustain adds." });
    board.setSize (900, 560);
    // rowNames and sections are assigned directly on the model, so the board is told that its
    // model changed.
    board.modelChanged();

    const auto onPanel = [this] (float scale)
    {
        // Fills the panel background first, then paints the board and its children scaled, so the
        // picture includes what lies behind the board.
        return testing_helpers::paintToImage ((int) (board.getWidth() * scale), (int) (board.getHeight() * scale), [this, scale] (juce::Graphics& g)
                                              {
                                                  g.fillAll (ui::palette().background);
                                                  g.addTransform (juce::AffineTransform::scale (scale));
                                                  board.paintEntireComponent (g, false);
                                              });
    };

    // Points 22 px right of and 20 px below each column's and row's origin, as given by the
    // board's own layout.
    const auto pin = [this] (int row, int column) { return juce::Point<float> (board.getColumnX()[(size_t) column] + 22, board.getRowY()[(size_t) row] + 20); };
    mouse.move (pin (1, 2));
    // The button is held while the first picture is written, so it captures a drag in progress. It
    // is released before the board is narrowed for the second picture.
    mouse.down (pin (0, 3));
    mouse.drag (pin (0, 3).translated (0, -20));
    testing_helpers::writePng (onPanel (2.0f), "pinmatrix-plate-vintage");
    mouse.up (pin (0, 3));
    board.setSize (600, 560);
    mouse.move (pin (5, 2));
    testing_helpers::writePng (onPanel (1.0f), "pinmatrix-plate-vintage-boxed-help");
}
