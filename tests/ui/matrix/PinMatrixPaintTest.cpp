/*
 * Checks what PinMatrix draws by painting it into images and reading pixels at known points. This
 * covers the card look, the static paintPin (depth arc, fading and negative socket), ghost and
 * dimmed pins, the lit-only headings, the status line in each theme, hint rows, the help card, and
 * the colours enamelOf derives. The Painting fixture selects the night theme, sizes the board to
 * 600 x 400, attaches a BoardModel and drives hover and drags through a Mouse helper. Pixel
 * positions assume the default layout: 44 x 40 cells whose centres centreOf gives. Theme and
 * palette changes are global, so each test sets the theme it needs.
 */
#include "ui/matrix/PinMatrix.h"

#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"
#include "ui/matrix/BoardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using ui::PinMatrix;
using Cell = PinMatrix::Cell;
using testing_helpers::BoardModel;
using testing_helpers::Mouse;
using testing_helpers::coloursNear;
using testing_helpers::pixelAt;

namespace
{
// Expected sign of negative values in the status badge.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
// Separator between row and destination in route text.
const juce::String arrow = juce::String::fromUTF8 ("  \xe2\x86\x92  ");
// Colour the card look is expected to show on the board.
const juce::Colour paper { 0xffeeeadf };

// Centres of the default 600 x 400 layout: column starts 116, 160, 212, 256 plus 22, and row
// starts 80, 120, 160 plus 20. There is no bounds check, so row must be 0 to 2 and column 0 to 3.
juce::Point<float> centreOf (int row, int column)
{
    constexpr float x[] { 138, 182, 234, 278 };
    constexpr float y[] { 100, 140, 180 };
    return { x[column], y[row] };
}

// A point on a circle around the centre, at an angle in degrees clockwise
// from 12 o'clock.
juce::Point<int> onCircle (juce::Point<float> centre, float radius, float degrees)
{
    const auto a = juce::degreesToRadians (degrees);
    // Screen y grows downward, so the cosine is subtracted. 90 degrees lands to the right of the
    // centre.
    return juce::Point<float> (centre.x + radius * std::sin (a), centre.y - radius * std::cos (a)).roundToInt();
}

// Whether any pixel within one pixel of the point satisfies the predicate.
bool near (const juce::Image& image, juce::Point<int> at, const std::function<bool (juce::Colour)>& predicate)
{
    // A 3 x 3 box absorbs rounding and antialiasing at the probed point.
    return testing_helpers::countPixels (image, { at.x - 1, at.y - 1, 3, 3 }, predicate) > 0;
}

// A pixel on a pin's head that neither its shadow, its edge nor its specular
// spot reaches.
juce::Point<int> headSpot (juce::Point<float> centre, float radius)
{
    // Offsets up and left by 0.75 and 0.45 of the radius, truncated. For centre 40, 40 and radius
    // 13 this gives 30, 34.
    return (centre + juce::Point<float> (-0.75f, -0.45f) * radius).toInt();
}

bool reddish (juce::Colour c)
{
    // Ink of a negative depth arc.
    return c.getRed() > 150 && c.getGreen() < 120 && c.getBlue() < 120;
}

bool dark (juce::Colour c)
{
    // Ink of a positive depth arc on a white background; faint pixels are ignored through the
    // alpha limit.
    return c.getAlpha() > 60 && c.getBrightness() < 0.5f;
}

struct Painting : ::testing::Test
{
    testing_helpers::ThemeGuard guard;
    BoardModel model;
    PinMatrix board;
    Mouse mouse { board };

    void SetUp() override
    {
        ui::setTheme (ui::ThemeName::night);
        board.setSize (600, 400);
        board.setModel (&model);
    }

    // Paints the whole board component at its current size.
    juce::Image render() { return testing_helpers::paintToImage (board); }
};

// A board with something of everything, for the pictures.
void furnish (BoardModel& model)
{
    model.at (0, 0).value = 0.5f;
    model.at (0, 1).value = -1.0f;
    model.at (0, 3).value = 0.25f;
    model.at (1, 0).value = -0.25f;
    model.at (1, 0).note = "slow";
    model.at (1, 1).value = 0.75f;
    model.at (1, 1).dimmed = true;
    model.at (1, 2).dimmed = true;
    model.makeBlank (2, 0, "feeds itself");
    model.makeSwitch (2, 1, 2);
    model.makeSwitch (2, 2, 1);
    model.makeSwitch (2, 3, 3);
}
}

TEST_F (Painting, CardLookShowsPaperScrewsAndGrid)
{
    const auto image = render();
    const auto area = board.getBoardArea();
    // A point just inside the board's top-left, clear of the screw and the holes.
    EXPECT_EQ (pixelAt (image, (int) area.getX() + 20, (int) area.getY() + 5), paper);

    // The screw in each corner is a disc shaded in the dim ink, not paper
    // (probed beside its slot).
    const auto& p = ui::palette();
    // Brightness range of the screw shading, from textDim brightened by 0.3 to darkened by 0.6,
    // with 0.05 slack on each side.
    const auto lightest = p.textDim.brighter (0.3f).getBrightness() + 0.05f;
    const auto darkest = p.textDim.darker (0.6f).getBrightness() - 0.05f;
    for (const auto corner : { juce::Point<float> { area.getX() + 6.5f, area.getY() + 6.5f },
                               juce::Point<float> { area.getRight() - 6.5f, area.getY() + 6.5f },
                               juce::Point<float> { area.getX() + 6.5f, area.getBottom() - 6.5f },
                               juce::Point<float> { area.getRight() - 6.5f, area.getBottom() - 6.5f } })
    {
        // Probes 1.5 px up and left of each screw's centre, beside its slot.
        const auto c = pixelAt (image, (int) (corner.x - 1.5f), (int) (corner.y - 1.5f));
        EXPECT_FALSE (coloursNear (c, paper, 20)) << corner.toString();
        EXPECT_GE (c.getBrightness(), darkest) << corner.toString();
        EXPECT_LE (c.getBrightness(), lightest) << corner.toString();
    }

    // The grid between two holes: paperShade while boardGrid is transparent,
    // boardGrid itself once a theme sets it.
    const juce::Point<int> onGrid { 160, 100 };
    EXPECT_EQ (pixelAt (image, onGrid.x, onGrid.y), juce::Colour (0xffcbc4b3));
    // Setting boardGrid on the global palette must change the grid on the next render.
    ui::palette().boardGrid = juce::Colour (0xffbfb298);
    EXPECT_EQ (pixelAt (render(), onGrid.x, onGrid.y), juce::Colour (0xffbfb298));
}

TEST (PinMatrixMeasures, RadiiFollowTheCellSize)
{
    struct Case { float w, h, hole, pin; };
    const Case cases[] {
        { 44, 40, 5.0f, 13.0f },
        { 20, 20, 3.4f, 7.2f },
        { 12, 14, 2.5f, 5.0f },
        { 44, 14, 2.5f, 5.04f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (PinMatrix::holeRadius ({ c.w, c.h }), c.hole, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR (PinMatrix::pinRadius ({ c.w, c.h }), c.pin, 1e-5f) << c.w << "x" << c.h;
    }

    struct Depth { float value; juce::Range<float> range; float fraction; };
    const Depth depths[] {
        { 0.5f, { -1, 1 }, 0.5f },
        { -0.25f, { -1, 1 }, 0.25f },
        { 3.0f, { -1, 1 }, 1.0f },
        { 0.5f, { 0, 0 }, 0.0f },
        { 0.5f, { -2, 0.5f }, 0.25f },
        { std::numeric_limits<float>::quiet_NaN(), { -1, 1 }, 0.0f },
    };
    for (const auto& d : depths)
        EXPECT_EQ (PinMatrix::depthFraction (d.value, d.range), d.fraction) << d.value;
}

TEST_F (Painting, DepthArcRunsClockwiseForPositiveAndAnticlockwiseForNegative)
{
    const juce::Point<float> c { 40, 40 };
    // The arc is probed 2.2 px outside the pin's radius of 13.
    const auto ring = 13.0f + 2.2f;
    struct Case { float depth; bool negative; std::vector<float> inked, bare; };
    // A quarter depth inks about 0 to 90 degrees going clockwise, or 360 down to 270 when
    // negative. The bare angles lie outside that span. A full depth inks all round and zero inks
    // nothing.
    const Case cases[] {
        { 0.25f, false, { 20, 45, 70 }, { 110, 180, 250, 315 } },
        { 0.25f, true, { 340, 315, 290 }, { 45, 90, 180, 250 } },
        { 1.0f, true, { 0, 45, 90, 135, 180, 225, 270, 315 }, {} },
        { 0.0f, false, {}, { 0, 45, 90, 180, 270, 315 } },
    };
    for (const auto& k : cases)
    {
        const auto image = testing_helpers::paintToImage (80, 80, [&] (juce::Graphics& g)
                                                          { PinMatrix::paintPin (g, c, 13.0f, juce::Colour (0xff5b8def), k.depth, k.negative, 1.0f); },
                                                          juce::Colours::white);
        // Negative arcs are checked for red ink and positive ones for dark ink.
        const auto ink = k.negative ? std::function<bool (juce::Colour)> (reddish) : std::function<bool (juce::Colour)> (dark);
        for (auto angle : k.inked)
            EXPECT_TRUE (near (image, onCircle (c, ring, angle), ink)) << k.depth << (k.negative ? " negative at " : " at ") << angle;
        for (auto angle : k.bare)
            EXPECT_FALSE (near (image, onCircle (c, ring, angle), ink)) << k.depth << (k.negative ? " negative at " : " at ") << angle;
    }
}

TEST_F (Painting, OddValuesAndTinyCellsStillDrawWholePins)
{
    // A depth beyond the range draws the full ring; a NaN none.
    const juce::Point<float> c { 40, 40 };
    const auto ring = 13.0f + 2.2f;
    const struct { float depth; bool inked; } cases[] { { 3.0f, true }, { std::numeric_limits<float>::quiet_NaN(), false } };
    for (const auto& k : cases)
    {
        const auto image = testing_helpers::paintToImage (80, 80, [&] (juce::Graphics& g)
                                                          { PinMatrix::paintPin (g, c, 13.0f, juce::Colour (0xff5b8def), k.depth, false, 1.0f); },
                                                          juce::Colours::white);
        for (float angle = 0; angle < 360; angle += 45)
            EXPECT_EQ (near (image, onCircle (c, ring, angle), dark), k.inked) << k.depth << " at " << angle;
    }

    // On the board: a value of 5 in a -1..1 hole shows a full ring; every look
    // draws tiny cells, NaN values and no hints without trouble.
    model.at (1, 2).value = 5.0f;
    const auto image = render();
    for (float angle = 0; angle < 360; angle += 45)
        EXPECT_TRUE (near (image, onCircle (centreOf (1, 2), ring, angle), dark)) << angle;

    model.at (0, 0).value = std::numeric_limits<float>::quiet_NaN();
    // NaN in both the value and the range.
    model.at (0, 0).range = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    model.at (2, 2).value = -5.0f;
    // 30 x 20 forces the smallest cells, and the board overflows the component.
    board.setSize (30, 20);
    ASSERT_EQ (board.getCellSize().width, 12.0f);
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ui::setTheme (theme);
        mouse.move ({ 130, 85 });
        // The image is larger than the component, so the overflowing board is painted too. The
        // only requirement is that something is drawn.
        const auto tiny = testing_helpers::paintToImage (400, 300, [this] (juce::Graphics& g) { board.paint (g); });
        EXPECT_GT (testing_helpers::countPixels (tiny, tiny.getBounds(), [] (juce::Colour px) { return px.getAlpha() > 0; }), 0);
    }
}

TEST_F (Painting, PinsFadeWithTheirAlpha)
{
    const juce::Point<float> c { 40, 40 };
    const auto spot = headSpot (c, 13.0f);
    // Alpha 0.28 and 0.3 match the ghost and dimmed pins below.
    for (const auto alpha : { 0.28f, 0.3f, 1.0f })
    {
        const auto image = testing_helpers::paintToImage (80, 80, [&] (juce::Graphics& g)
                                                          { PinMatrix::paintPin (g, c, 13.0f, juce::Colour (0xff5b8def), 0.5f, false, alpha); });
        // Painted on a transparent image, the head's alpha follows the pin's alpha within 2 steps.
        EXPECT_NEAR (pixelAt (image, spot.x, spot.y).getAlpha(), std::round (alpha * 255), 2) << alpha;
    }

    // Negative pins sit in a dark socket ring around a smaller head.
    const auto negative = testing_helpers::paintToImage (80, 80, [&] (juce::Graphics& g)
                                                         { PinMatrix::paintPin (g, c, 13.0f, juce::Colour (0xff5b8def), 0.5f, true, 1.0f); },
                                                         juce::Colours::white);
    // 11 px left of centre lies outside the smaller negative head but inside the socket ring.
    EXPECT_TRUE (coloursNear (pixelAt (negative, 40 - 11, 40), ui::palette().socket, 12));
}

TEST_F (Painting, GhostAndDimmedPinsMatchTheirAlpha)
{
    // Each cell drawn on the board against a pin painted alone on paper.
    const auto reference = [] (juce::Colour colour, float depth, bool negative, float alpha)
    {
        return testing_helpers::paintToImage (80, 80, [&] (juce::Graphics& g)
                                              { PinMatrix::paintPin (g, { 40, 40 }, 13.0f, colour, depth, negative, alpha); },
                                              paper);
    };
    const auto spotOn = [] (juce::Point<float> centre) { return headSpot (centre, 13.0f); };
    const auto refSpot = spotOn ({ 40, 40 });

    model.at (1, 1).value = 0.5f;
    model.at (1, 1).dimmed = true;
    // Hovering an empty cell shows a ghost pin there.
    mouse.move (centreOf (0, 2));
    const auto image = render();

    const auto dimmed = spotOn (centreOf (1, 1));
    // A dimmed pin matches a lone pin at alpha 0.3 in its row's colour.
    EXPECT_TRUE (coloursNear (pixelAt (image, dimmed.x, dimmed.y),
                              pixelAt (reference (model.getRowColour (1), 0.5f, false, 0.3f), refSpot.x, refSpot.y), 3));

    const auto ghost = spotOn (centreOf (0, 2));
    // The ghost is drawn at depth 0 with alpha 0.28.
    EXPECT_TRUE (coloursNear (pixelAt (image, ghost.x, ghost.y),
                              pixelAt (reference (model.getRowColour (0), 0.0f, false, 0.28f), refSpot.x, refSpot.y), 3));

    // No ghost while another cell is being dragged.
    mouse.down (centreOf (2, 3));
    mouse.move (centreOf (0, 2));
    const auto dragging = render();
    EXPECT_EQ (pixelAt (dragging, ghost.x, ghost.y), paper);
    mouse.up (centreOf (2, 3));
}

TEST_F (Painting, LitOnlyDrawsNothingWithoutALitCell)
{
    // With Lit::only, headings and row labels are drawn only for the lit cell. With nothing
    // hovered, that is nothing at all.
    const auto image = testing_helpers::paintToImage (600, 400, [this] (juce::Graphics& g)
                                                      {
                                                          board.paintHeaders (g, PinMatrix::Lit::only);
                                                          board.paintRowLabels (g, PinMatrix::Lit::only);
                                                      });
    EXPECT_EQ (testing_helpers::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

    // With a lit cell, only its column's name and its row's label.
    mouse.move (centreOf (1, 2));
    const auto lit = testing_helpers::paintToImage (600, 400, [this] (juce::Graphics& g)
                                                    {
                                                        board.paintHeaders (g, PinMatrix::Lit::only);
                                                        board.paintRowLabels (g, PinMatrix::Lit::only);
                                                    });
    const auto inked = [] (juce::Colour c) { return c.getAlpha() > 0; };
    // Row 1's label band is y 120 to 160, left of the board at x 104.
    EXPECT_GT (testing_helpers::countPixels (lit, { 0, 120, 104, 40 }, inked), 0) << "the lit row's label";
    EXPECT_EQ (testing_helpers::countPixels (lit, { 0, 80, 104, 40 }, inked), 0) << "another row's label";
    EXPECT_EQ (testing_helpers::countPixels (lit, { 0, 0, 600, 18 }, inked), 0) << "no group headings";
    // The lit column's name starts at column 2's centre, x 234, above the board top at 68.
    EXPECT_GT (testing_helpers::countPixels (lit, { 234, 0, 80, 68 }, inked), 0) << "the lit column's name";
    EXPECT_EQ (testing_helpers::countPixels (lit, { 130, 19, 60, 49 }, inked), 0) << "another column's name";
}

TEST_F (Painting, StatusLineNamesTheLitCell)
{
    model.at (0, 0).value = -0.25f;
    model.at (0, 1).note = "n";
    model.makeSwitch (1, 0, 2);
    model.makeSwitch (1, 1, 1);
    model.makeSwitch (1, 2, 3);
    model.makeBlank (2, 0, "feeds itself");

    using Line = PinMatrix::StatusLine;
    struct Case { Cell hover; Line night, vintage; };
    // Night route text is upper case with "DESTINATION" and the column number plus one.
    const auto route = [] (const char* row, int column) { return juce::String (row) + arrow + "DESTINATION " + juce::String (column); };
    // Each case gives the hovered cell and the expected status line in night and in vintage. Off
    // the board the text is the theme's prompt and route is false. Switch cells show WIRED or OPEN
    // badges. A note goes into its own field in night but is appended in parentheses in vintage. A
    // blank cell keeps its case, has no badge, and route is false.
    const Case cases[] {
        { {}, { "", "Hover over a hole to see its routing", "", false }, { "", "Hover a hole for routing", "", false } },
        { { 0, 0 }, { minus + "0.25", route ("ENV 1", 1), "", true }, { minus + "0.25", route ("ENV 1", 1), "", true } },
        { { 0, 1 }, { "0.00", route ("ENV 1", 2), "n", true }, { "0.00", route ("ENV 1", 2) + "   (n)", "", true } },
        { { 1, 0 }, { "WIRED", route ("LFO", 1), "", true }, { "WIRED", route ("LFO", 1), "", true } },
        { { 1, 1 }, { "OPEN", route ("LFO", 2), "", true }, { "OPEN", route ("LFO", 2), "", true } },
        { { 1, 2 }, { "OPEN", route ("LFO", 3), "", true }, { "OPEN", route ("LFO", 3), "", true } },
        { { 2, 0 }, { "", "Velocity" + arrow + "Destination 1: feeds itself", "", false },
                    { "", "Velocity" + arrow + "Destination 1: feeds itself", "", false } },
    };
    // Compares only badge, text, note and route.
    const auto same = [] (const Line& a, const Line& b)
    {
        return a.badge == b.badge && a.text == b.text && a.note == b.note && a.route == b.route;
    };
    for (const auto& c : cases)
    {
        // The point 20, 380 is off the board, for the no-hover case.
        mouse.move (c.hover.isValid() ? centreOf (c.hover.row, c.hover.column) : juce::Point<float> (20, 380));
        ui::setTheme (ui::ThemeName::night);
        const auto night = board.getStatusLine();
        EXPECT_TRUE (same (night, c.night)) << c.hover.row << "," << c.hover.column << ": " << night.badge << " | " << night.text << " | " << night.note;
        ui::setTheme (ui::ThemeName::vintage);
        const auto vintage = board.getStatusLine();
        EXPECT_TRUE (same (vintage, c.vintage)) << c.hover.row << "," << c.hover.column << ": " << vintage.badge << " | " << vintage.text;
    }
    EXPECT_FALSE (board.getStatusLine().badge.containsChar ('-'));

    // A drag keeps the line on the dragged cell when the mouse leaves the board.
    ui::setTheme (ui::ThemeName::night);
    // Dragging from cell 0, 0 to off the board and exiting must keep the status line on cell 0, 0.
    mouse.down (centreOf (0, 0));
    mouse.drag ({ 590, 20 });
    mouse.exit ({ 590, 20 });
    EXPECT_EQ (board.getStatusLine().text, route ("ENV 1", 1));
    mouse.up ({ 590, 20 });
}

TEST_F (Painting, BadgeSitsOnScreenColourWithTheRouteBeside)
{
    mouse.move (centreOf (0, 0));
    const auto image = render();
    const auto status = board.getStatusArea().toNearestInt();
    // The badge sits at the start of the status line on the screen colour.
    EXPECT_EQ (pixelAt (image, status.getX() + 3, status.getY() + 12), ui::palette().screen);
    const auto rowInk = [this] (juce::Colour c) { return coloursNear (c, model.getRowColour (0), 40); };
    // The route is written in the row's colour to the right of the badge.
    EXPECT_GT (testing_helpers::countPixels (image, { status.getX() + 86, status.getY(), 400, 24 }, rowInk), 0);
}

TEST_F (Painting, VintageStatusSitsOnAnLcdWithADivider)
{
    ui::setTheme (ui::ThemeName::vintage);
    // Plate look off, so the status line sits on the LCD.
    board.setPlateLook (false);
    const auto status = board.getStatusArea().toNearestInt();
    const auto lcd = ui::palette().lcd;

    // Far right on the face, where no text reaches.
    EXPECT_TRUE (coloursNear (pixelAt (render(), status.getRight() - 10, status.getCentreY()), lcd, 12));

    // With a hole lit, a faint divider in the LCD ink follows the 66 px value
    // field, at face x (1.5 in) + 4 + 66 + (9 - 1) / 2 = 75.5; the rows above
    // and below the text line stay bare.
    mouse.move (centreOf (0, 0));
    const auto lit = render();
    const auto greener = [&lcd] (juce::Colour c) { return c.getGreen() > lcd.getGreen() + 12; };
    const auto y = status.getCentreY();
    // A column at x + 75 holds the divider, and two pixels to its left there is none.
    EXPECT_GT (testing_helpers::countPixels (lit, { status.getX() + 75, y - 6, 2, 12 }, greener), 8);
    EXPECT_EQ (testing_helpers::countPixels (lit, { status.getX() + 73, y - 6, 2, 12 }, greener), 0);
}

TEST_F (Painting, HintRowsFollowTheStatusLine)
{
    board.setHints ({ "first hint", "second hint" });
    const auto rows = board.getHintRows();
    const auto Y = (int) board.getStatusArea().getY();
    ASSERT_EQ (rows.size(), 2u);
    // Hint rows start 30 below the status line's top and are 17 high each, across the status
    // line's width.
    EXPECT_EQ (rows[0], juce::Rectangle<int> (104, Y + 30, 496, 17));
    EXPECT_EQ (rows[1], juce::Rectangle<int> (104, Y + 47, 496, 17));

    const auto ink = [] (juce::Colour c) { return ! coloursNear (c, juce::Colours::transparentBlack, 10); };
    struct Case { ui::ThemeName theme; bool help, plate, shown; };
    // Night and panel show hints with the plate look. Vintage without the plate shows them only
    // when help is on.
    const Case cases[] {
        { ui::ThemeName::night, false, true, true },
        { ui::ThemeName::panel, false, true, true },
        { ui::ThemeName::vintage, false, false, false },
        { ui::ThemeName::vintage, true, false, true },
    };
    for (const auto& c : cases)
    {
        ui::setTheme (c.theme);
        // helpIsShown is global, so each case sets it.
        ui::helpIsShown = c.help;
        board.setPlateLook (c.plate);
        const auto image = render();
        for (const auto& row : rows)
            EXPECT_EQ (testing_helpers::countPixels (image, row, ink) > 0, c.shown) << (int) c.theme << " help " << c.help;
    }
}

TEST (PinMatrixHelp, CardItemsComeFromTheHintLines)
{
    // The first hint line is split on its separator into how-to items, each capitalised. The
    // second line is split into sentences, each with its final full stop dropped.
    const auto items = PinMatrix::helpCardItems ({
        juce::String::fromUTF8 ("Click a hole to insert a pin \xc2\xb7 drag to set depth (Shift = fine) \xc2\xb7 double-click to remove \xc2\xb7 right-click for more \xc2\xb7 red ring = negative"),
        "Cutoff: +1 = 5 octaves up. Level: Env 1 and Velocity are pinned at 1 from the start (the amp's shape and touch). Ext In: how much of the external input goes into the filters.",
    });
    EXPECT_EQ (items.howTo, juce::StringArray ({ "Click a hole to insert a pin", "Drag to set depth (Shift = fine)", "Double-click to remove",
                                                 "Right-click for more", "Red ring = negative" }));
    EXPECT_EQ (items.onThisPage, juce::StringArray ({ "Cutoff: +1 = 5 octaves up",
                                                      "Level: Env 1 and Velocity are pinned at 1 from the start (the amp's shape and touch)",
                                                      "Ext In: how much of the external input goes into the filters" }));

    // With no lines there are no how-to items, and with one line there is nothing for this page.
    EXPECT_TRUE (PinMatrix::helpCardItems ({}).howTo.isEmpty());
    EXPECT_TRUE (PinMatrix::helpCardItems ({ "only one" }).onThisPage.isEmpty());
}

TEST_F (Painting, HelpCardOnlyInVintageWithHelpOn)
{
    board.setHints ({ juce::String::fromUTF8 ("a \xc2\xb7 b"), "Page. Hint." });
    const auto inkCount = [this]
    {
        const auto image = testing_helpers::paintToImage (600, 400, [this] (juce::Graphics& g) { board.paintHelpCard (g); });
        return testing_helpers::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
    };
    struct Case { ui::ThemeName theme; bool help; bool drawn; };
    // The card is drawn only in vintage with help shown.
    const Case cases[] { { ui::ThemeName::night, true, false }, { ui::ThemeName::vintage, false, false }, { ui::ThemeName::vintage, true, true } };
    for (const auto& c : cases)
    {
        ui::setTheme (c.theme);
        ui::helpIsShown = c.help;
        EXPECT_EQ (inkCount() > 0, c.drawn) << (int) c.theme << " " << c.help;
    }

    // Beside a plate with room to the right of it, a card; without, a boxed list under the status line.
    ui::setTheme (ui::ThemeName::vintage);
    ui::helpIsShown = true;
    const auto inked = [] (juce::Colour c) { return c.getAlpha() > 0; };
    struct Form { int width; bool beside; };
    // At 900 wide the card goes 44 px right of the board. At 600 it becomes a boxed list starting
    // 28 below the status line's top.
    for (const auto& f : { Form { 900, true }, Form { 600, false } })
    {
        board.setSize (f.width, 400);
        const auto image = testing_helpers::paintToImage (f.width, 400, [this] (juce::Graphics& g) { board.paintHelpCard (g); });
        const auto rightOfPlate = juce::Rectangle<int> ((int) board.getBoardArea().getRight() + 44, 0, 400, (int) board.getBoardArea().getBottom());
        const auto underStatus = juce::Rectangle<int> (104, (int) board.getStatusArea().getY() + 28, 300, 40);
        EXPECT_EQ (testing_helpers::countPixels (image, rightOfPlate, inked) > 0, f.beside) << f.width;
        EXPECT_EQ (testing_helpers::countPixels (image, underStatus, inked) > 0, ! f.beside) << f.width;
    }
}

TEST (PinMatrixEnamel, DarkSaturatedAndCached)
{
    // The same input gives the same colour twice.
    const auto grey = PinMatrix::enamelOf (juce::Colour (0xff808080));
    EXPECT_EQ (grey, PinMatrix::enamelOf (juce::Colour (0xff808080)));
    // Grey has no hue, yet its enamel comes out red-dominant with equal green and blue.
    EXPECT_GT (grey.getRed(), grey.getGreen() * 3) << "no hue reads as red";
    EXPECT_EQ (grey.getGreen(), grey.getBlue());
    // The input's alpha is kept.
    EXPECT_EQ (PinMatrix::enamelOf (juce::Colour (0x505b8def)).getAlpha(), 0x50);
    EXPECT_EQ (PinMatrix::enamelOf (juce::Colour (0xff000000)).getAlpha(), 0xff);

    // The standard sRGB relative luminance.
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 v)
        {
            const auto x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };

    // A fixed seed keeps the 10000 random colours the same on every run; OR-ing in 0xff000000
    // makes each one opaque.
    std::mt19937 random (1234);
    for (int i = 0; i < 10000; ++i)
    {
        const juce::Colour input ((juce::uint32) random() | 0xff000000u);
        const auto enamel = PinMatrix::enamelOf (input);
        // Each enamel is strongly saturated and darker than luminance 0.118.
        ASSERT_GE (enamel.getSaturation(), 0.77f) << input.toString();
        ASSERT_LT (luminance (enamel), 0.118) << input.toString();
        // One step brighter and it would no longer be dark enough, unless it
        // is as bright as its hue and saturation allow (deep blues).
        if (enamel.getBrightness() < 0.99f)
        {
            // One brightness step of 1.5 / 255 must reach luminance 0.117, so the enamel is as
            // bright as the limit allows.
            const auto brighter = juce::Colour (enamel.getHue(), enamel.getSaturation(), enamel.getBrightness() + 1.5f / 255.0f, (juce::uint8) 255);
            ASSERT_GE (luminance (brighter), 0.117) << input.toString();
        }

        const auto spread = std::max ({ input.getRed(), input.getGreen(), input.getBlue() })
                          - std::min ({ input.getRed(), input.getGreen(), input.getBlue() });
        // Only colours with a spread of at least 40 between channels are checked for hue.
        // Near-grey inputs have no stable hue.
        if (spread >= 40)
        {
            const auto dh = std::abs (enamel.getHue() - input.getHue());
            // Hue wraps at 1, so the distance is the shorter way round the circle.
            ASSERT_LT (std::min (dh, 1.0f - dh), 0.03f) << input.toString();
        }
    }
}

// The DISABLED_ prefix keeps gtest from running this by default. It writes PNGs of every look for
// checking by eye.
TEST_F (Painting, DISABLED_PicturesForCheckingByEye)
{
    furnish (model);
    board.setHints ({ juce::String::fromUTF8 ("Click a hole to insert a pin \xc2\xb7 drag to set depth (Shift = fine) \xc2\xb7 double-click to remove \xc2\xb7 right-click for more \xc2\xb7 red ring = negative"),
                      "Times: +1 = 16x longer. Sustain adds. Dimmed holes: stages the envelope's mode doesn't use." });
    board.setSize (700, 420);
    mouse.move (centreOf (1, 0));

    juce::Array<juce::Image> looks;
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel })
    {
        ui::setTheme (theme);
        looks.add (render());
    }
    ui::setTheme (ui::ThemeName::night);
    // Changes the global palette to show the screen variant of night.
    ui::palette().paperBoard = true;
    ui::palette().screenGlow = 0.55f;
    mouse.move (centreOf (2, 2));
    looks.add (render());
    testing_helpers::writePng (testing_helpers::besideEachOther (looks), "pinmatrix-card-night-panel-screen");
    testing_helpers::writePng (testing_helpers::paintToImage (board, 2.0f), "pinmatrix-screen-zoomed");

    ui::setTheme (ui::ThemeName::vintage);
    ui::helpIsShown = true;
    juce::Array<juce::Image> cards;
    // Both forms of the help card: beside the plate when wide, and under the status line when
    // narrow.
    for (const auto width : { 1100, 560 })
    {
        board.setSize (width, 420);
        cards.add (testing_helpers::paintToImage (width, 420, [this] (juce::Graphics& g)
                                                  {
                                                      g.fillAll (ui::palette().background);
                                                      board.paintHelpCard (g);
                                                  }));
    }
    testing_helpers::writePng (testing_helpers::besideEachOther (cards), "pinmatrix-help-card-forms");
}
