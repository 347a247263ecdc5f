/*
 * Checks that Builder turns chained calls into a Preset: values are appended as (id, value) pairs
 * in call order, duplicates included, and pins build an EXTRAS tree holding one MATRIX with sets A
 * and B, created only once a pin exists. pin puts one value into both sets, while pinAB gives each
 * set its own. fxOrder becomes a property of EXTRAS. Converting the builder copies its state, and
 * the MATRIX tree it yields is what matrix::PinState::fromValueTree reads back into its cells.
 */
#include "brim/presets/Builder.h"

#include "brim/matrix/PinState.h"
#include "orvane/MatrixLayout.h"

#include <gtest/gtest.h>

using brim::presets::Builder;
using brim::presets::Preset;

TEST (PresetBuilder, ValuesKeepTheirOrderAndPinsFormTheMatrixTree)
{
    Builder builder ("Drift");
    builder.preset.category = "pads";
    // "level" is set twice and both entries survive in their order, so Values behaves as a list,
    // not a map keyed by ID.
    builder.set ("level", -15.3f)
        .set ("f1cutoff", 3000.0f)
        .set ("level", -12.0f)
        .pin ("joyx", "osc1pos", 0.5f)
        .pinAB ("key", "osc1era", 0.0f, 0.6f);

    const Preset preset = builder;
    EXPECT_EQ (preset.name, "Drift");
    EXPECT_EQ (preset.category, "pads");
    const brim::presets::Values expected { { "level", -15.3f }, { "f1cutoff", 3000.0f }, { "level", -12.0f } };
    EXPECT_EQ (preset.values, expected);

    const auto& extras = preset.extras;
    EXPECT_EQ (extras.getType().toString(), "EXTRAS");
    EXPECT_EQ (extras.getNumProperties(), 0) << "no effects order was set";
    // The single child is the MATRIX from the pins; with no fxOrder set the EXTRAS node carries no
    // property at all.
    ASSERT_EQ (extras.getNumChildren(), 1);

    const auto matrix = extras.getChild (0);
    EXPECT_EQ (matrix.getType().toString(), "MATRIX");
    ASSERT_EQ (matrix.getNumChildren(), 2);
    const auto a = matrix.getChild (0), b = matrix.getChild (1);
    EXPECT_EQ (a.getType().toString(), "A");
    EXPECT_EQ (b.getType().toString(), "B");
    // Each set holds two PIN children because pin and pinAB each add one pin to both A and B.
    ASSERT_EQ (a.getNumChildren(), 2);
    ASSERT_EQ (b.getNumChildren(), 2);

    const auto pin = a.getChild (0);
    EXPECT_EQ (pin.getType().toString(), "PIN");
    // PIN properties come in the order src, dst, value, and the value is stored as a double
    // widened from the float passed in.
    ASSERT_EQ (pin.getNumProperties(), 3);
    EXPECT_EQ (pin.getPropertyName (0).toString(), "src");
    EXPECT_EQ (pin.getPropertyName (1).toString(), "dst");
    EXPECT_EQ (pin.getPropertyName (2).toString(), "value");
    EXPECT_EQ (pin["src"].toString(), "joyx");
    EXPECT_EQ (pin["dst"].toString(), "osc1pos");
    EXPECT_TRUE (pin["value"].isDouble());
    EXPECT_EQ (static_cast<double> (pin["value"]), static_cast<double> (0.5f));
    // pinAB's first value lands in set A and its second in set B.
    EXPECT_EQ (static_cast<double> (a.getChild (1)["value"]), 0.0);
    EXPECT_EQ (static_cast<double> (b.getChild (1)["value"]), static_cast<double> (0.6f));

    // The converted preset owns copies: later pins do not reach it.
    builder.pin ("vel", "f1cutoff", 0.25f);
    // Path extras, MATRIX, A: the A set still holds the two pins it had at conversion.
    EXPECT_EQ (preset.extras.getChild (0).getChild (0).getNumChildren(), 2);

    // The pin state reads the tree into the cells both sets name.
    const auto layout = orvane::makeMatrixLayout();
    // PinState is sized from the layout, and its cells are addressed by the layout's source and
    // destination indices.
    brim::matrix::PinState pins (*layout);
    pins.fromValueTree (matrix);
    const auto joyx = layout->findSource ("joyx"), key = layout->findSource ("key");
    const auto pos = layout->findDestination ("osc1pos"), era = layout->findDestination ("osc1era");
    // The names must resolve to non-negative indices before they address any cell.
    ASSERT_GE (joyx, 0);
    ASSERT_GE (key, 0);
    ASSERT_GE (pos, 0);
    ASSERT_GE (era, 0);
    using Set = brim::matrix::PinState::Set;
    // pin gave both sets 0.5; pinAB gave A 0.0 and B 0.6.
    EXPECT_EQ (pins.cell (Set::A, joyx, pos), 0.5f);
    EXPECT_EQ (pins.cell (Set::B, joyx, pos), 0.5f);
    EXPECT_EQ (pins.cell (Set::A, key, era), 0.0f);
    EXPECT_EQ (pins.cell (Set::B, key, era), 0.6f);
}

TEST (PresetBuilder, ExtrasHoldOnlyWhatWasSet)
{
    const Preset bare = Builder ("Init");
    EXPECT_EQ (bare.extras.getType().toString(), "EXTRAS");
    EXPECT_EQ (bare.extras.getNumProperties(), 0);
    EXPECT_EQ (bare.extras.getNumChildren(), 0) << "no pins, no MATRIX";
    EXPECT_TRUE (bare.values.empty());
    EXPECT_TRUE (bare.category.isEmpty());

    Builder ordered ("Ordered");
    // fxOrder is stored verbatim under fxOrderProperty on EXTRAS, and with no pins there is still
    // no MATRIX child.
    ordered.fxOrder = "rv,dl,fl,ch,tr,ht";
    const Preset preset = ordered;
    EXPECT_EQ (preset.extras[brim::presets::fxOrderProperty].toString(), "rv,dl,fl,ch,tr,ht");
    EXPECT_EQ (preset.extras.getNumChildren(), 0);
}
