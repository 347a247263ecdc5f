/*
 * Tests MatrixPanel, which shows one page at a time of the matrix layout from makeMatrixLayout
 * over a PinState holding two pin sets, A and B. Page tabs, A/B edit buttons, A-to-B and B-to-A
 * copy buttons and a morph knob sit above a PinMatrix board. The fixture owns the layout, pins,
 * view state and processor, so a test can set pins and view before open() builds the panel at 1248
 * × 570 and read them afterwards. Through panel->model a row is a source and a column is a
 * position in the current page's pageColumns, which destinationAt turns into a destination index.
 */
#include "ui/matrix/MatrixPanel.h"

#include "helpers/TestProcessor.h"
#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"
#include "orvane/MatrixLayout.h"
#include "ui/PanelLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Set = brim::matrix::PinState::Set;
using testing_helpers::Mouse;

// First line of the board's hints on every page; a page's own non-empty hint follows it.
const juce::String generalHint = juce::String::fromUTF8 (
    "Click a hole to insert a pin \xc2\xb7 drag to set depth (Shift = fine) \xc2\xb7 double-click to remove \xc2\xb7 "
    "right-click for more \xc2\xb7 red ring = negative");

void click (juce::Component& c)
{
    // Presses and releases at the component's centre, enough to trigger a button or a tab.
    Mouse (c).click (c.getLocalBounds().getCentre().toFloat());
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>> morphOnly()
{
    // The panel is given the id "morph", so the processor needs only that parameter.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "morph", 1 }, "Matrix Morph",
                                                                       juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    return parameters;
}

// The instrument's matrix with a page open at 1248 x 570, as the panel shows it.
struct MatrixPage : ::testing::Test
{
    // Lets a fixture start from a saved ViewState, as MatrixPageRestored does.
    explicit MatrixPage (ui::MatrixPanel::ViewState start = {}) : view (start) {}

    ui::MatrixPanel& open()
    {
        // Tab and edit clicks show up in the fixture's view, so the panel works on this ViewState,
        // not on a copy.
        panel = std::make_unique<ui::MatrixPanel> (pins, view, processor.tree, "morph");
        panel->setBounds (0, 0, 1248, 570);
        return *panel;
    }

    // The first source and destination the layout blanks, and the column
    // of that destination on its page.
    struct Blank
    {
        int source = -1, destination = -1, page = -1, column = -1;
    };
    Blank firstBlank() const
    {
        // Scans pages 0 to 3 column by column, then sources, and returns the first blank. If the
        // layout has none, every field stays -1 and BlankCellsHoldNothingAndSayWhy stops at its
        // ASSERT.
        for (int p = 0; p < 4; ++p)
            for (size_t c = 0; c < layout->pageColumns[(size_t) p].size(); ++c)
                for (int s = 0; s < layout->sourceCount(); ++s)
                    if (layout->isBlank (s, layout->pageColumns[(size_t) p][c]))
                        return { s, layout->pageColumns[(size_t) p][c], p, (int) c };
        return {};
    }

    // Maps a column on a page to a destination index in the layout.
    int destinationAt (int page, int column) const { return layout->pageColumns[(size_t) page][(size_t) column]; }

    testing_helpers::ThemeGuard themes;
    std::unique_ptr<brim::matrix::Layout> layout = orvane::makeMatrixLayout();
    brim::matrix::PinState pins { *layout };
    ui::MatrixPanel::ViewState view;
    testing_helpers::TestProcessor processor { morphOnly() };
    std::unique_ptr<ui::MatrixPanel> panel;
};

TEST_F (MatrixPage, LaysItsPartsOutAcrossTheTopAndTheBoardBelow)
{
    auto& page = open();
    // The board fills everything below a 50-pixel strip. Tabs are 122 wide on a 128-pixel pitch
    // from x 84 (84, 212, 340, 468), and the morph knob takes the strip's right 64 pixels (1184 +
    // 64 = 1248).
    const struct
    {
        juce::Component* part;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { &page.board, { 0, 50, 1248, 520 } },      { &page.morph, { 1184, 0, 64, 50 } },
        { &page.copyBToA, { 1104, 12, 64, 26 } },   { &page.copyAToB, { 1036, 12, 64, 26 } },
        { &page.editB, { 932, 12, 34, 26 } },       { &page.editA, { 894, 12, 34, 26 } },
        { &page.pageTabs[0], { 84, 12, 122, 26 } }, { &page.pageTabs[1], { 212, 12, 122, 26 } },
        { &page.pageTabs[2], { 340, 12, 122, 26 } }, { &page.pageTabs[3], { 468, 12, 122, 26 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.part->getBounds(), c.bounds) << c.part->getName();

    EXPECT_EQ (page.board.getRowLabelWidth(), 132.0f);
    // The morph knob shows neither a value box nor a slider text box.
    EXPECT_FALSE (page.morph.showValueBox);
    EXPECT_EQ (page.morph.knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (page.pageTabs[(size_t) i].getButtonText(), layout->pageNames[i]);
}

TEST_F (MatrixPage, SmallSizesLeaveNoNegativeWidths)
{
    auto& page = open();
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (60, 30), juce::Point<int> (200, 40), juce::Point<int> (500, 300) })
    {
        page.setSize (size.x, size.y);
        for (auto* child : page.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
            EXPECT_GE (child->getX(), 0);
        }
        // The strip is 50 high but never pushes the board past the panel: at height 30 the board
        // starts at 30, at 300 it starts at 50.
        EXPECT_EQ (page.board.getY(), std::min (size.y, 50));
    }
}

TEST_F (MatrixPage, WritesClampedDepthsIntoTheEditedSetOneVersionStepEach)
{
    auto& model = *open().model;
    // Depths outside -1..1 clamp, so 1.7 stores 1 and -3 stores -1; in-range values reach A or B
    // unchanged.
    const struct
    {
        bool editB;
        float written, stored;
    } cases[] = { { false, 1.7f, 1.0f }, { false, -3.0f, -1.0f }, { true, 0.25f, 0.25f }, { true, -0.6f, -0.6f } };

    const auto d = destinationAt (0, 1);
    for (const auto& c : cases)
    {
        view.editB = c.editB;
        const auto before = pins.version.load();
        model.setHoleValue (0, 1, c.written);
        // Each write moves the version by exactly one.
        EXPECT_EQ (pins.version.load(), before + 1);
        EXPECT_FLOAT_EQ (pins.cell (c.editB ? Set::B : Set::A, 0, d), c.stored);
        EXPECT_FLOAT_EQ (model.getHoleValue (0, 1), c.stored);
    }
}

TEST_F (MatrixPage, BlankCellsHoldNothingAndSayWhy)
{
    const auto blank = firstBlank();
    ASSERT_GE (blank.source, 0);
    view.page = blank.page;
    auto& model = *open().model;

    // A write into a blank cell still bumps the version but leaves set A at 0, and the model
    // reports no hole, no note and the layout's reason.
    const auto before = pins.version.load();
    model.setHoleValue (blank.source, blank.column, 0.8f);
    EXPECT_EQ (pins.version.load(), before + 1);
    EXPECT_EQ (pins.cell (Set::A, blank.source, blank.destination), 0.0f);
    EXPECT_FALSE (model.hasHole (blank.source, blank.column));
    EXPECT_EQ (model.getNote (blank.source, blank.column), "");
    EXPECT_EQ (model.getBlankedReason (blank.source, blank.column), layout->blankReasonOf (blank.source, blank.destination));
    EXPECT_TRUE (model.getBlankedReason (blank.source, blank.column).isNotEmpty());
}

TEST_F (MatrixPage, NotesShowBothSetsWithTheirSigns)
{
    auto& model = *open().model;
    // Both zero give no note. Otherwise both sets show to two places, a non-zero value with its
    // sign and zero without one: 0.5 and -0.25 read as A +0.50 and B -0.25.
    const struct
    {
        float a, b;
        const char* note;
    } cases[] = {
        { 0.5f, -0.25f, "A +0.50 \xc2\xb7 B -0.25" },
        { 0.0f, 0.0f, "" },
        { 0.0f, 1.0f, "A 0.00 \xc2\xb7 B +1.00" },
        { -1.0f, 0.0f, "A -1.00 \xc2\xb7 B 0.00" },
    };
    const auto d = destinationAt (0, 2);
    for (const auto& c : cases)
    {
        // Source 1 at page 0 column 2 is set in both sets; the note is read straight after, with
        // no refresh between.
        pins.setCell (Set::A, 1, d, c.a);
        pins.setCell (Set::B, 1, d, c.b);
        EXPECT_EQ (model.getNote (1, 2), juce::String::fromUTF8 (c.note));
    }
}

TEST_F (MatrixPage, ReadsTheLayoutThroughThePageInView)
{
    auto& page = open();
    auto& model = *page.model;
    for (int p = 0; p < 4; ++p)
    {
    // Each tab switches the model's columns to that page; the rows are the layout's sources on
    // every page.
    click (page.pageTabs[(size_t) p]);
        SCOPED_TRACE (p);
        ASSERT_EQ (view.page, p);
        EXPECT_EQ (model.getNumRows(), layout->sourceCount());
        ASSERT_EQ (model.getNumColumns(), (int) layout->pageColumns[(size_t) p].size());
        const auto last = model.getNumColumns() - 1;
        const auto& d = layout->destinations[(size_t) destinationAt (p, last)];
        EXPECT_EQ (model.getColumnName (last), d.shortName);
        EXPECT_EQ (model.getColumnTitle (last), d.name);
        EXPECT_EQ (model.getColumnGroup (last), d.section);
        // A page's column group colour is that page's colour, checked on column 0.
        EXPECT_EQ (model.getColumnGroupColour (0), ui::MatrixPanel::pageColour (p));
        EXPECT_EQ (model.getHoleDefault (0, last), layout->defaultOf (0, destinationAt (p, last)));
    }

    for (int r = 0; r < model.getNumRows(); ++r)
    {
        EXPECT_EQ (model.getRowName (r), layout->sources[(size_t) r].name);
        EXPECT_EQ (model.getRowSection (r), layout->sources[(size_t) r].kind);
        EXPECT_EQ (model.getRowColour (r), ui::MatrixPanel::kindColour (layout->sources[(size_t) r].kind));
    }
    EXPECT_EQ (model.getHoleRange (0, 0), juce::Range<float> (-1.0f, 1.0f));
}

TEST_F (MatrixPage, CopiesEveryPageInOneStepAndAlwaysTellsTheOwner)
{
    auto& page = open();
    int changes = 0;
    page.onChanged = [&] { ++changes; };

    // Pins on a page not in view must travel too.
    const auto d2 = destinationAt (2, 0), d3 = destinationAt (3, 0);
    // Pins on pages 2 and 3, neither in view, and a B pin that the copy from A will overwrite.
    pins.setCell (Set::A, 0, d2, 0.3f);
    pins.setCell (Set::A, 1, d3, -0.7f);
    pins.setCell (Set::B, 0, destinationAt (0, 0), 0.9f);

    auto before = pins.version.load();

    click (page.copyAToB);
    // Copying every source and destination is one version step and one onChanged.
    EXPECT_EQ (pins.version.load(), before + 1);
    EXPECT_EQ (changes, 1);
    for (int s = 0; s < pins.sourceCount(); ++s)
        for (int d = 0; d < pins.destinationCount(); ++d)
            ASSERT_EQ (pins.cell (Set::B, s, d), pins.cell (Set::A, s, d)) << s << " " << d;
    EXPECT_FLOAT_EQ (pins.cell (Set::B, 1, d3), -0.7f);

    // Equal sets still count as a change the host hears of.
    before = pins.version.load();
    // B now equals A, yet copying B to A still bumps the version and calls onChanged.
    click (page.copyBToA);
    EXPECT_EQ (pins.version.load(), before + 1);
    EXPECT_EQ (changes, 2);
}

TEST_F (MatrixPage, CopiesTheOtherWayToo)
{
    auto& page = open();
    pins.setCell (Set::B, 2, destinationAt (1, 3), -0.4f);
    click (page.copyBToA);
    EXPECT_FLOAT_EQ (pins.cell (Set::A, 2, destinationAt (1, 3)), -0.4f);
    // After the B-to-A copy both sets agree at page 0 column 0.
    EXPECT_EQ (pins.cell (Set::A, 0, destinationAt (0, 0)), pins.cell (Set::B, 0, destinationAt (0, 0)));
}

TEST_F (MatrixPage, AppearanceKeyFollowsSetPageAndDarkness)
{
    auto& page = open();
    auto& model = *page.model;
    // Signed so that differences between keys can go negative.
    const auto key = [&] { return (std::int64_t) model.getAppearanceKey(); };

    const auto onA = key();

    click (page.editB);
    EXPECT_TRUE (view.editB);
    // Editing B adds 1 to the key; going back to A restores it.
    EXPECT_EQ (key() - onA, 1);
    click (page.editA);
    EXPECT_FALSE (view.editB);
    EXPECT_EQ (key(), onA);

    const std::pair<int, int> moves[] = { { 0, 3 }, { 3, 1 }, { 1, 2 }, { 2, 0 } };
    for (const auto& [from, to] : moves)
    {
        click (page.pageTabs[(size_t) from]);
        const auto before = key();
        click (page.pageTabs[(size_t) to]);
        // Each page step moves the key by 4, so 0 to 3 adds 12 and 3 to 1 takes away 8.
        EXPECT_EQ (key() - before, 4 * (to - from)) << from << " -> " << to;
    }

    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel })
    {
        ui::setTheme (theme);
        // The bit worth 2 in the key follows whether the palette is dark.
        EXPECT_EQ ((key() & 2) != 0, ui::palette().dark);
    }
}

TEST_F (MatrixPage, SelectedTabClickedAgainStaysAndRefreshes)
{
    auto& page = open();
    // One hint per page; page 2's is empty.
    page.pageHints = { "first page", "second page", "", "fourth page" };
    click (page.pageTabs[1]);
    EXPECT_EQ (page.board.getHints(), juce::StringArray (generalHint, "second page"));

    page.pageHints.set (1, "second page, changed");

    // Clicking the selected tab again keeps page 1 selected and re-reads the hints, picking up the
    // changed text.
    click (page.pageTabs[1]);
    EXPECT_EQ (view.page, 1);
    EXPECT_TRUE (page.pageTabs[1].getToggleState());
    EXPECT_EQ (page.board.getHints(), juce::StringArray (generalHint, "second page, changed"));

    // A page with an empty hint, or none, shows the general line alone.
    for (const auto p : { 2, 3 })
    {
        // Drops the fourth hint. On the second pass only three entries remain and nothing is
        // removed, so page 3 has no hint at all.
        page.pageHints.removeRange (3, 1);
        click (page.pageTabs[(size_t) p]);
        EXPECT_EQ (page.board.getHints(), juce::StringArray (generalHint)) << p;
    }
}

struct MatrixPageRestored : MatrixPage
{
    // Starts on page 7, past the last of four, with set B being edited.
    MatrixPageRestored() : MatrixPage ({ 7, true }) {}
};

TEST_F (MatrixPageRestored, OutOfRangePageOpensTheLastAndSetBIsShown)
{
    pins.setCell (Set::A, 0, destinationAt (3, 0), 0.2f);
    pins.setCell (Set::B, 0, destinationAt (3, 0), -0.9f);
    auto& page = open();

    // The out-of-range page clamps to the last, 3, and the tabs and edit buttons reflect the
    // restored view.
    EXPECT_EQ (view.page, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (page.pageTabs[(size_t) i].getToggleState(), i == 3);
    EXPECT_TRUE (page.editB.getToggleState());
    EXPECT_FALSE (page.editA.getToggleState());
    // Column 0 reads set B's -0.9, not A's 0.2.
    EXPECT_FLOAT_EQ (page.model->getHoleValue (0, 0), -0.9f);
    EXPECT_EQ (page.model->getNumColumns(), (int) layout->pageColumns[3].size());
}

TEST_F (MatrixPage, NegativeStoredPageOpensTheFirst)
{
    // A negative page clamps to 0.
    view.page = -2;
    auto& page = open();
    EXPECT_EQ (view.page, 0);
    EXPECT_TRUE (page.pageTabs[0].getToggleState());
    EXPECT_TRUE (page.editA.getToggleState());
}

TEST_F (MatrixPage, OnePinDragIsOneGestureAndOneChange)
{
    auto& page = open();
    // Lays out the board so getColumnX, getRowY and getCellSize give the geometry used to aim the
    // drag.
    page.board.resized();
    int changes = 0;
    page.onChanged = [&] { ++changes; };

    // An empty hole of the first row on the OSCILLATORS page.
    const auto d = destinationAt (0, 0);
    pins.setCell (Set::A, 0, d, 0.0f);
    const auto& xs = page.board.getColumnX();
    const auto& ys = page.board.getRowY();
    const auto cell = page.board.getCellSize();
    const juce::Point<float> centre { xs[0] + cell.width / 2, ys[0] + cell.height / 2 };

    const auto before = pins.version.load();
    Mouse mouse (page.board);
    // A 16-pixel drag upward in 4 steps from the centre of row 0, page 0 column 0.
    mouse.dragFromTo (centre, centre.translated (0, -16), {}, 4);

    // The whole drag gives one onChanged, raises set A past 0.5 and leaves B at 0.
    EXPECT_EQ (changes, 1);
    EXPECT_GT (pins.version.load(), before);
    EXPECT_GT (pins.cell (Set::A, 0, d), 0.5f);
    EXPECT_EQ (pins.cell (Set::B, 0, d), 0.0f);
}

TEST_F (MatrixPage, PicturesPerTheme)
{
    // One positive and one negative pin in set A, so both are drawn.
    pins.setCell (Set::A, 0, destinationAt (0, 0), 0.5f);
    pins.setCell (Set::A, 3, destinationAt (0, 4), -0.75f);
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ui::setTheme (theme);
        // A fresh look-and-feel for each theme, created after setTheme so applyPalette takes that
        // theme's palette.
        ui::PanelLookAndFeel look;
        look.applyPalette();
        auto& page = open();
        page.setLookAndFeel (&look);
        page.pageHints = { "Pitch: +1 = 24 semitones.", "", "", "" };
        page.updateHints();
        const auto image = testing_helpers::paintToImage (page);

        // The board below the strip shows something in every theme, and the
        // copy keys are drawn.
        const auto drawn = [] (juce::Colour c) { return c.getAlpha() > 0; };
        // At least 1000 visible pixels in the board area and 100 in the A-to-B copy key.
        EXPECT_GT (testing_helpers::countPixels (image, { 0, 60, 1248, 500 }, drawn), 1000);
        EXPECT_GT (testing_helpers::countPixels (image, page.copyAToB.getBounds(), drawn), 100);

        // Composited over the palette background because the painted image can hold transparent
        // areas, then written to a PNG named by the theme number.
        juce::Image picture (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        juce::Graphics g (picture);
        g.fillAll (ui::palette().background);
        g.drawImageAt (image, 0, 0);
        testing_helpers::writePng (picture, "matrix-panel-" + juce::String ((int) theme));
        // The panel drops its pointer to look and is destroyed before look goes out of scope at
        // the end of the iteration.
        page.setLookAndFeel (nullptr);
        panel.reset();
    }
}
}
