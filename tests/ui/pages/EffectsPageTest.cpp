/*
 * Checks the effects page against a six-effect chain: where each column lands for a given order,
 * how each column's rows of controls are sized, and which controls a mode shows. A local `Rig`
 * builds the page over an instrument tree and a `Chain`, and counts the calls the page makes to
 * its owner callback. Most tests change parameters or the chain order, then call `update()` or
 * `resized()` before reading bounds, because the page only re-reads state at those calls. Moves
 * are checked twice: through the page's `move`, and through the static `movedOrder`, which must
 * refuse any order that is not a permutation.
 */
#include "ui/pages/EffectsPage.h"

#include "ui/pages/PageRig.h"
#include "ui/LookAndFeelProperties.h"

#include <gtest/gtest.h>

using testing_helpers::InstrumentTree;
using ui::EffectsPage;
using Chain = brim::fx::Chain;
using Order = EffectsPage::Order;

namespace
{
// Fixture that owns everything the page reads. `instrument`, `chain` and `calls` are declared
// before `page` so they are built first; the page's initialiser takes references to them and a
// callback that bumps `calls`.
struct Rig
{
    InstrumentTree instrument;
    Chain chain;
    int calls = 0;
    EffectsPage page { instrument.tree, chain, [this] { ++calls; } };

    // The default size is the full panel, 1248 by 570, which is the size every expected rectangle
    // below is computed from.
    explicit Rig (int w = 1248, int h = 570) { page.setSize (w, h); }

    // Indexed by effect id, not by position in the chain, so a column keeps its index when the
    // order changes.
    EffectsPage::Column& column (int effect) { return *page.columns[(std::size_t) effect]; }

    // The visible items of a column's row, left to right.
    std::vector<juce::Component*> shown (int effect, int row)
    {
        // Hidden items are skipped, so a mode that swaps controls in a row shows up here as a
        // different list.
        std::vector<juce::Component*> items;
        for (const auto& item : column (effect).rows[(std::size_t) row])
            if (item.component->isVisible())
                items.push_back (item.component);
        return items;
    }

    ui::LabelledKnob* knob (int effect, const juce::String& id)
    {
        // On a miss it records a non-fatal failure that names the id and returns null, so the test
        // keeps running.
        for (auto& k : column (effect).knobs)
            if (k->paramId == id)
                return k.get();
        ADD_FAILURE() << id;
        return nullptr;
    }
};

bool isPermutation (const Order& order)
{
    // Sorting a copy and comparing with 0..5 rejects a missing id, a duplicate and an out-of-range
    // value in one check, e.g. {0,0,2,3,4,5} sorts to itself and does not match.
    auto sorted = order;
    std::sort (sorted.begin(), sorted.end());
    return sorted == Order { 0, 1, 2, 3, 4, 5 };
}
} // namespace

TEST (EffectsPage, LaysOutSixColumnsInChainOrder)
{
    Rig rig;
    // The help line takes the bottom 22 px (570 − 22 = 548), and the columns fill the 548 px above
    // it.
    EXPECT_EQ (rig.page.help.getBounds(), juce::Rectangle<int> (0, 548, 1248, 22));

    const Order reversed { 5, 4, 3, 2, 1, 0 };
    // Both the identity order and its reverse are run, so each effect is checked at two different
    // positions.
    for (const auto& order : { Order { 0, 1, 2, 3, 4, 5 }, reversed })
    {
        ASSERT_TRUE (rig.chain.setOrder (order));
        // `setOrder` does not move anything on screen by itself; the layout is only redone here.
        rig.page.resized();
        for (int i = 0; i < 6; ++i)
        {
            const int e = order[(std::size_t) i];
            // Columns step 209 px and are 201 px wide, leaving an 8 px gap. Inside a column the
            // earlier key sits at +6 (26 wide), the on/off button at 6 + 26 + 6 = 38 (125 wide),
            // and the later key at 38 + 125 + 6 = 169. It ends at 195, which is 6 px short of the
            // column's edge.
            const int x = i * 209;
            SCOPED_TRACE (e);
            auto& c = rig.column (e);
            EXPECT_EQ (rig.page.columnAreas[(std::size_t) e], juce::Rectangle<int> (x, 0, 201, 548));
            EXPECT_EQ (c.earlier.getBounds(), juce::Rectangle<int> (x + 6, 32, 26, 24));
            EXPECT_EQ (c.onOff.getBounds(), juce::Rectangle<int> (x + 38, 32, 125, 24));
            EXPECT_EQ (c.later.getBounds(), juce::Rectangle<int> (x + 169, 32, 26, 24));
            // The first row starts 6 px below the 24 px heading buttons: 32 + 24 + 6 = 62.
            EXPECT_EQ (c.rows.front().front().component->getY(), 62);
        }
    }
}

TEST (EffectsPage, ReverbRowsStackDownTheColumn)
{
    Rig rig;
    rig.page.update();
    // With the default order the reverb is in the last position, at 5 × 209, and its rows start 6
    // px in from there, so x = 1051.
    const int x = 5 * 209 + 6;
    // Each row is 86 px tall and the next starts 92 px below it (86 + 6 gap). The 189 px of usable
    // width (201 − 12) is shared equally among the visible items.
    const int ys[] { 62, 154, 246, 338 };
    const int counts[] { 2, 3, 3, 2 };
    for (int r = 0; r < 4; ++r)
    {
        const auto items = rig.shown (Chain::reverbId, r);
        ASSERT_EQ ((int) items.size(), counts[r]);
        // Integer division sets each item's share: 2 items get 94 px and 3 get 63 px. Each item is
        // inset by 2 px on both sides, so its width is share − 4, e.g. 90 or 59.
        const int share = 189 / counts[r];
        for (int i = 0; i < counts[r]; ++i)
            EXPECT_EQ (items[(std::size_t) i]->getBounds(), juce::Rectangle<int> (x + i * share + 2, ys[r], share - 4, 86));
    }

    // The last row is as tall as its menu; the shorter key is centred in it.
    const auto last = rig.shown (Chain::reverbId, 4);
    ASSERT_EQ (last.size(), 2u);
    // The fifth row begins at 338 + 92 = 430. The 26 px key is centred in the 40 px menu height:
    // 430 + (40 − 26) / 2 = 437. It sits in the second 94 px share.
    EXPECT_EQ (last[0]->getBounds(), juce::Rectangle<int> (x + 2, 430, 90, 40));
    EXPECT_EQ (last[1]->getBounds(), juce::Rectangle<int> (x + 94 + 2, 437, 90, 26));
}

TEST (EffectsPage, MovesSwapWithTheNeighbourAndTellTheOwner)
{
    // Every effect is moved both ways from two starting orders. That covers each edge case: the
    // first item moved earlier and the last item moved later.
    for (const auto& start : { Order { 0, 1, 2, 3, 4, 5 }, Order { 5, 4, 3, 2, 1, 0 } })
    {
        for (int effect = 0; effect < 6; ++effect)
        {
            for (const int delta : { -1, +1 })
            {
                // A fresh rig for each move, so `calls` and the order never carry over from an
                // earlier case.
                Rig rig;
                ASSERT_TRUE (rig.chain.setOrder (start));
                rig.page.resized();
                // Position is found by searching the start order for the effect id, e.g. effect 5
                // in the reversed order is at position 0.
                const int position = (int) (std::find (start.begin(), start.end(), effect) - start.begin());
                const int target = position + delta;
                SCOPED_TRACE (juce::String (effect) + " " + juce::String (delta));

                rig.page.move (effect, delta);
                const auto order = rig.chain.getOrder();
                EXPECT_TRUE (isPermutation (order));

                // A move past either end must leave the order unchanged and must not tell the
                // owner.
                if (target < 0 || target > 5)
                {
                    EXPECT_EQ (order, start);
                    EXPECT_EQ (rig.calls, 0);
                    continue;
                }

                auto expected = start;
                std::swap (expected[(std::size_t) position], expected[(std::size_t) target]);
                EXPECT_EQ (order, expected);
                EXPECT_EQ (rig.calls, 1);
                // Laid out again: the column stands in its new place.
                EXPECT_EQ (rig.page.columnAreas[(std::size_t) effect].getX(), target * 209);
                EXPECT_EQ (rig.page.laidOutOrder, expected);
            }
        }
    }
}

TEST (EffectsPage, ArrowKeysMoveTheirEffect)
{
    Rig rig;
    // With the default order the delay column sits in slot 4, so its later key swaps it with slot
    // 5.
    rig.column (Chain::delayId).later.onClick();
    EXPECT_EQ (rig.chain.getOrder(), (Order { 0, 1, 2, 3, 5, 4 }));
    // Neither click changes the order, so `calls` stays at the one call from the first move.
    rig.column (Chain::harmonicTremoloId).earlier.onClick();   // already first
    rig.column (Chain::delayId).later.onClick();               // now last
    EXPECT_EQ (rig.chain.getOrder(), (Order { 0, 1, 2, 3, 5, 4 }));
    EXPECT_EQ (rig.calls, 1);
    EXPECT_EQ (rig.column (Chain::delayId).earlier.getTooltip(), "Earlier in the chain");
    EXPECT_EQ (rig.column (Chain::delayId).later.getTooltip(), "Later in the chain");
}

// An order read torn or corrupt may lack the effect or hold one twice; a
// swap in it would write before the first slot or drop an effect.
TEST (EffectsPage, MovesInAnOrderThatIsNoPermutationDoNothing)
{
    struct Case
    {
        Order order;
        int effect, delta;
    };
    // Each case fails the permutation check in a different way, so `movedOrder` must return an
    // empty optional rather than swap.
    const Case cases[] {
        { { 0, 0, 2, 3, 4, 5 }, 1, +1 },    // effect missing
        { { 0, 0, 2, 3, 4, 5 }, 1, -1 },
        { { 0, 1, 2, 3, 4, 4 }, 0, +1 },    // a duplicate elsewhere
        { { 0, 1, 2, 3, 4, 9 }, 3, +1 },    // out of range
        { { -1, 1, 2, 3, 4, 5 }, 1, -1 },
        { { 15, 15, 15, 15, 15, 15 }, 2, +1 },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (EffectsPage::movedOrder (c.order, c.effect, c.delta).has_value()) << c.effect << " " << c.delta;

    // On a valid order the result is the order with the effect swapped with its neighbour,
    // whichever way the order runs. In the reversed order, moving effect 0 earlier swaps positions
    // 5 and 4.
    EXPECT_EQ (EffectsPage::movedOrder ({ 0, 1, 2, 3, 4, 5 }, 2, +1), (Order { 0, 1, 3, 2, 4, 5 }));
    EXPECT_EQ (EffectsPage::movedOrder ({ 5, 4, 3, 2, 1, 0 }, 0, -1), (Order { 5, 4, 3, 2, 0, 1 }));
    // An effect id outside 0..5 is refused even when the order itself is valid.
    EXPECT_FALSE (EffectsPage::movedOrder ({ 0, 1, 2, 3, 4, 5 }, 7, +1).has_value());
}

TEST (EffectsPage, ModesShowTheirControlsAndTheRowsSpreadOut)
{
    Rig rig;
    rig.page.resized();

    // In this mode row 2 holds only the steps editor. As the single item it takes the whole 189 px
    // share less the insets: 185 wide at 209 + 6 + 2.
    rig.instrument.set ("trShape", 1.0f);   // Steps
    rig.page.update();
    const auto steps = rig.shown (Chain::tremoloId, 2);
    ASSERT_EQ (steps.size(), 1u);
    EXPECT_EQ (steps[0], rig.column (Chain::tremoloId).steps.get());
    EXPECT_EQ (steps[0]->getBounds(), juce::Rectangle<int> (209 + 6 + 2, 200, 185, 86));
    const auto edge = rig.shown (Chain::tremoloId, 3);
    ASSERT_EQ (edge.size(), 1u);
    EXPECT_EQ (edge[0], rig.knob (Chain::tremoloId, "trSmooth"));

    rig.instrument.set ("trShape", 0.0f);   // Trapezoid
    rig.page.update();
    EXPECT_EQ (rig.shown (Chain::tremoloId, 2),
               (std::vector<juce::Component*> { rig.knob (Chain::tremoloId, "trAttack"), rig.knob (Chain::tremoloId, "trHold") }));
    EXPECT_EQ (rig.shown (Chain::tremoloId, 3),
               (std::vector<juce::Component*> { rig.knob (Chain::tremoloId, "trDecay"), rig.knob (Chain::tremoloId, "trRest") }));
    // In the other mode row 2 holds two knobs, so each gets 94 − 4 = 90 px.
    EXPECT_EQ (rig.knob (Chain::tremoloId, "trHold")->getWidth(), 90);

    // Chorus row 2: one of three detune controls, with Spread.
    const char* detunes[] { "chCents", "chHz", "chDivision" };
    // The chorus mode picks which detune control fills row 1's first slot. Only the last one is a
    // menu, found through `choiceBox`, and the row holds the menu's wrapper rather than the box
    // itself.
    for (int mode = 0; mode < 3; ++mode)
    {
        rig.instrument.set ("chMode", (float) mode);
        rig.page.update();
        const auto row = rig.shown (Chain::chorusId, 1);
        ASSERT_EQ (row.size(), 2u) << mode;
        EXPECT_EQ (row[1], rig.knob (Chain::chorusId, "chSpread"));
        const bool isMenu = rig.column (Chain::chorusId).choiceBox (detunes[mode]) != nullptr;
        EXPECT_EQ (isMenu, mode == 2);
        if (isMenu)
            EXPECT_EQ (row[0]->findChildWithID ("chDivision"), rig.column (Chain::chorusId).choiceBox ("chDivision"));
        else
            EXPECT_EQ (row[0], rig.knob (Chain::chorusId, detunes[mode]));
    }

    // Synced rates swap the knob for the note-length menu.
    rig.instrument.set ("dlSync", 1.0f);
    rig.page.update();
    EXPECT_EQ (rig.shown (Chain::delayId, 1).size(), 2u);
    EXPECT_FALSE (rig.knob (Chain::delayId, "dlTimeL")->isVisible());
}

TEST (EffectsPage, OrderChangedElsewhereIsPickedUpAtTheNextUpdate)
{
    Rig rig;
    rig.page.update();
    // The order is changed on the chain directly, not through the page.
    ASSERT_TRUE (rig.chain.orderFromString ("rv,dl,fl,ch,tr,ht"));
    rig.page.update();
    EXPECT_EQ (rig.page.columnAreas[Chain::reverbId].getX(), 0);
    EXPECT_EQ (rig.page.columnAreas[Chain::harmonicTremoloId].getX(), 5 * 209);
    // The page follows the new order at `update()`, but the owner callback fires only for moves
    // the page makes itself.
    EXPECT_EQ (rig.calls, 0);
}

TEST (EffectsPage, LiveMarksThroughZeroUnavailableWithoutTouchingTheMode)
{
    Rig rig;
    auto* box = rig.page.flangerMode;
    ASSERT_NE (box, nullptr);
    rig.instrument.set ("flMode", 1.0f);   // Through-zero
    // Item ids are 1-based and item indexes 0-based: mode value 1 selects id 2, which `getItemText
    // (1)` reads.
    ASSERT_EQ (box->getSelectedId(), 2);

    rig.instrument.set ("live", 1.0f);
    rig.page.update();
    // With live on, the item is relabelled and disabled, and the box shows the new label. The
    // selection and the stored parameter are left unchanged.
    EXPECT_EQ (box->getItemText (1), "Thru-zero, not LIVE");
    EXPECT_FALSE (box->isItemEnabled (2));
    EXPECT_EQ (box->getText(), "Thru-zero, not LIVE");
    EXPECT_EQ (box->getSelectedId(), 2);
    EXPECT_FLOAT_EQ (rig.instrument.tree.getRawParameterValue ("flMode")->load(), 1.0f);

    rig.instrument.set ("live", 0.0f);
    rig.page.update();
    EXPECT_EQ (box->getItemText (1), "Through-zero");
    EXPECT_TRUE (box->isItemEnabled (2));
    EXPECT_EQ (box->getText(), "Through-zero");
    EXPECT_FLOAT_EQ (rig.instrument.tree.getRawParameterValue ("flMode")->load(), 1.0f);

    // With another mode chosen only the item changes.
    rig.instrument.set ("flMode", 2.0f);
    rig.instrument.set ("live", 1.0f);
    rig.page.update();
    EXPECT_EQ (box->getText(), "Barberpole Up");
    EXPECT_FALSE (box->isItemEnabled (2));
}

TEST (EffectsPage, ColumnsWearTheirEffectsColours)
{
    testing_helpers::ThemeScope night (ui::ThemeName::night);
    Rig rig;
    // Expected knob skirt colours, one per effect id, in the night theme set up above.
    const juce::uint32 skirts[] { 0xff9f702a, 0xff9a5462, 0xff3e61a4, 0xff367e89, 0xff795594, 0xff418362 };
    const juce::Colour accents[] { ui::palette().orange, ui::palette().pink, ui::palette().blue,
                                   ui::palette().cyan, ui::palette().violet, ui::palette().green };
    for (int e = 0; e < 6; ++e)
    {
        auto& c = rig.column (e);
        for (auto& knob : c.knobs)
            EXPECT_EQ (ui::skirtColourOf (knob->knob), juce::Colour (skirts[e])) << knob->paramId;
        EXPECT_EQ (c.onOff.findColour (juce::TextButton::buttonOnColourId), accents[e]);
        for (auto& key : c.keys)
            EXPECT_EQ (key->findColour (juce::TextButton::buttonOnColourId), accents[e]);
        // The tooltip is built from the chain's display name for the effect id.
        EXPECT_EQ (c.onOff.getTooltip(), "Switch the " + juce::String (Chain::displayName (e)) + " on or off");
    }
    EXPECT_EQ (rig.column (Chain::tremoloId).steps->colour, ui::palette().pink);
    EXPECT_EQ (rig.column (Chain::tremoloId).steps->steps.size(), 16u);

    // Each column's heading plate is filled in its accent.
    rig.page.resized();
    juce::Image image (juce::Image::ARGB, 1248, 570, true);
    testing_helpers::RecordingContext context (image);
    {
        juce::Graphics g (context);
        rig.page.paint (g);
    }
    for (int e = 0; e < 6; ++e)
        EXPECT_TRUE (context.filledWith (accents[e].withAlpha ((juce::uint8) 230), 1)) << e;

    testing_helpers::expectEveryControlBound (rig.page);
}

TEST (EffectsPage, MenusCarryTheirChoices)
{
    Rig rig;
    const auto items = [] (const juce::ComboBox* box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box->getNumItems(); ++i)
            texts.add (box->getItemText (i));
        return texts;
    };
    const juce::StringArray divisions { "1/32", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8",  "1/8 D", "1/4 T", "1/4",
                                        "1/4 D", "1/2 T", "1/2", "1/2 D", "1 bar", "2 bars", "4 bars", "8 bars" };
    for (const auto& [effect, id] : std::vector<std::pair<int, const char*>> {
             { 0, "htDivision" }, { 1, "trDivision" }, { 2, "chDivision" }, { 3, "flDivision" }, { 4, "dlDivL" }, { 4, "dlDivR" } })
        EXPECT_EQ (items (rig.column (effect).choiceBox (id)), divisions) << id;

    const juce::StringArray phases { juce::String ("In phase"), juce::String (juce::CharPointer_UTF8 ("90\xc2\xb0")),
                                     juce::String (juce::CharPointer_UTF8 ("180\xc2\xb0")) };
    EXPECT_EQ (items (rig.column (0).choiceBox ("htStereo")), phases);
    EXPECT_EQ (items (rig.column (1).choiceBox ("trStereo")).size(), 6);
    EXPECT_EQ (items (rig.column (4).choiceBox ("dlTransform")),
               (juce::StringArray { "None", "Pitch", "Shift", "Reverse", "Tilt" }));

    // Captions sit above their boxes in capitals and let clicks through.
    auto* menu = rig.column (2).choiceBox ("chMode")->getParentComponent();
    auto* caption = dynamic_cast<juce::Label*> (menu->getChildComponent (0));
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (caption->getText(), "DETUNE IN");
    bool self = true, children = true;
    caption->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}

TEST (EffectsPage, ArrowKeysDrawArrowsNotMissingGlyphBoxes)
{
    // Run in every theme, because each applies its own palette to the buttons.
    testing_helpers::forEachTheme ([] (ui::ThemeName theme)
    {
        ui::PanelLookAndFeel look;
        look.applyPalette();
        const auto paintWith = [&] (juce::juce_wchar symbol)
        {
            // A lone character on a 26 × 24 button, the size of a column's arrow keys, painted at
            // 4× scale.
            juce::TextButton button (juce::String::charToString (symbol));
            button.setLookAndFeel (&look);
            button.setSize (26, 24);
            auto image = testing_helpers::paintToImage (button, 4.0f);
            button.setLookAndFeel (nullptr);
            return image;
        };
        const auto differ = [] (const juce::Image& a, const juce::Image& b)
        {
            // Counts the pixels whose colours differ by more than a tolerance of 16.
            int n = 0;
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    n += testing_helpers::coloursNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 16) ? 0 : 1;
            return n;
        };
        // The third code point is the reference for a glyph the font lacks. Each arrow must differ
        // from it, and from the other arrow, in more than 50 pixels.
        const auto left = paintWith (0x25C0), right = paintWith (0x25B6), missing = paintWith (0xE000);
        EXPECT_GT (differ (left, missing), 50) << ui::nameOf (theme);
        EXPECT_GT (differ (right, missing), 50) << ui::nameOf (theme);
        EXPECT_GT (differ (left, right), 50) << ui::nameOf (theme);
    });
}

TEST (EffectsPage, HelpLineHidesOnlyInVintageWithHelpOff)
{
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::vintage })
    {
        for (const bool helpSwitch : { false, true })
        {
            testing_helpers::ThemeScope scope (theme);
            // A global switch, set before the rig is built so the page reads it when it is made
            // visible.
            ui::helpIsShown = helpSwitch;
            Rig rig;
            rig.page.setVisible (true);
            // The help line is hidden only when the theme is vintage and the switch is off.
            EXPECT_EQ (rig.page.help.isVisible(), theme != ui::ThemeName::vintage || helpSwitch);
            EXPECT_TRUE (rig.page.help.getText().startsWith ("Signal flows left to right;"));
        }
    }
}

TEST (EffectsPage, DISABLED_PicturesInEveryTheme)
{
    testing_helpers::forEachTheme ([] (ui::ThemeName theme)
    {
        Rig rig;
        rig.instrument.set ("htMode", 1.0f);
        rig.instrument.set ("trShape", 1.0f);
        rig.instrument.set ("chMode", 2.0f);
        rig.instrument.set ("dlSync", 1.0f);
        rig.instrument.set ("dlTransform", 1.0f);
        rig.instrument.set ("flMode", 1.0f);
        rig.instrument.set ("live", 1.0f);
        rig.instrument.set ("chOn", 1.0f);
        rig.instrument.set ("rvOn", 1.0f);
        rig.page.setVisible (true);
        // Paints the page before and after the delay column is moved later, and writes one image
        // of each per theme. The test makes no assertions.
        const auto before = testing_helpers::paintOnPanel (rig.page);
        rig.column (Chain::delayId).later.onClick();
        const auto after = testing_helpers::paintOnPanel (rig.page);
        testing_helpers::writePng (before, "effects-page-" + ui::nameOf (theme));
        testing_helpers::writePng (after, "effects-page-moved-" + ui::nameOf (theme));
        rig.page.setVisible (false);
    });
}
