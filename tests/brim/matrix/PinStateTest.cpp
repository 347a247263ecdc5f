/*
 * Tests PinState, which stores two sets of depths, A and B, for every source and destination cell
 * of a layout. It keeps a version counter that steps on each edit, read, copy or reset.
 * toValueTree writes only the cells that differ from their defaults, as PIN children of A and B
 * with src, dst and value. fromValueTree first resets both sets to defaults, then reads pins by
 * identifier, clamping or rejecting bad values. The cases trace where each pin lands, the value it
 * takes and how the version moves.
 */
#include "brim/matrix/PinState.h"
#include "orvane/MatrixLayout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

using namespace brim::matrix;
using Set = PinState::Set;

namespace
{
// Combined indices of the instrument's layout that these tests name.
constexpr int osc1 = 0, env1 = 5, env2 = 6, joyx = 12, vel = 14, macro1 = 18;
// Destination indices in the same combined layout.
constexpr int osc1level = 6, level = 33, pan = 34, morph = 74, htdepth = 75;

// Counts the cells of one set that differ from their layout default; 0 means the set is entirely
// at its defaults.
int cellsDifferingFromDefault (const PinState& pins, Set set)
{
    int n = 0;
    for (int s = 0; s < pins.sourceCount(); ++s)
        for (int d = 0; d < pins.destinationCount(); ++d)
            n += pins.cell (set, s, d) != pins.defaultOf (s, d) ? 1 : 0;
    return n;
}

struct Pins : ::testing::Test
{
    // layout is declared before pins, so it is built first and pins can read it during
    // construction.
    std::unique_ptr<Layout> layout = orvane::makeMatrixLayout();
    PinState pins { *layout };
};

// A void value leaves the value property out, which the "missing value" case relies on.
juce::ValueTree pin (const char* type, const char* src, const char* dst, juce::var value)
{
    juce::ValueTree p { juce::Identifier (type) };
    p.setProperty ("src", src, nullptr);
    p.setProperty ("dst", dst, nullptr);
    if (! value.isVoid())
        p.setProperty ("value", value, nullptr);
    return p;
}

// A "MATRIX" tree whose "A" holds the given pins and whose "B" is empty.
juce::ValueTree matrixWithA (std::initializer_list<juce::ValueTree> pinsOfA)
{
    juce::ValueTree a ("A");
    for (const auto& p : pinsOfA)
        a.appendChild (p, nullptr);
    juce::ValueTree root (PinState::treeType);
    root.appendChild (a, nullptr);
    root.appendChild (juce::ValueTree ("B"), nullptr);
    return root;
}
}

TEST_F (Pins, FreshStateHoldsTheDefaultsAndWritesEmptySets)
{
    // A fresh state starts at version 2.
    EXPECT_EQ (pins.version.load(), 2);
    EXPECT_EQ (PinState::treeType.toString(), "MATRIX");

    for (const auto set : { Set::A, Set::B })
    {
        EXPECT_EQ (pins.cell (set, env1, level), 1.0f);
        EXPECT_EQ (pins.cell (set, vel, level), 1.0f);
        EXPECT_EQ (cellsDifferingFromDefault (pins, set), 0);
    }
    EXPECT_EQ (pins.cell (Set::A, env2, level), 0.0f);

    const auto tree = pins.toValueTree();
    EXPECT_EQ (tree.getType(), PinState::treeType);
    // Both sets sit at their defaults, so both children are written empty.
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "A");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "B");
    EXPECT_EQ (tree.getChild (0).getNumChildren(), 0);
    EXPECT_EQ (tree.getChild (1).getNumChildren(), 0);
}

TEST_F (Pins, ADefaultSetToZeroIsWrittenAndReadBack)
{
    // env1 into level defaults to 1, so setting it to 0 differs from the default and must be
    // written. Each setCell is one version step: 2 + 2 = 4.
    pins.setCell (Set::A, env1, level, 0.0f);
    pins.setCell (Set::B, joyx, pan, -0.25f);
    EXPECT_EQ (pins.version.load(), 4);

    const auto tree = pins.toValueTree();
    const auto a = tree.getChildWithName ("A");
    ASSERT_EQ (a.getNumChildren(), 1);
    const auto p = a.getChild (0);
    EXPECT_EQ (p.getType().toString(), "PIN");
    ASSERT_EQ (p.getNumProperties(), 3);
    EXPECT_EQ (p.getPropertyName (0).toString(), "src");
    EXPECT_EQ (p.getPropertyName (1).toString(), "dst");
    EXPECT_EQ (p.getPropertyName (2).toString(), "value");
    EXPECT_EQ (p["src"].toString(), "env1");
    EXPECT_EQ (p["dst"].toString(), "level");
    // The value is stored as a double, even when it is zero.
    EXPECT_TRUE (p["value"].isDouble());
    EXPECT_EQ (static_cast<double> (p["value"]), 0.0);
    EXPECT_EQ (tree.getChildWithName ("B").getNumChildren(), 1);

    PinState other { *layout };
    other.fromValueTree (tree);
    EXPECT_EQ (other.cell (Set::A, env1, level), 0.0f);
    // The B set in the tree holds only joyx to pan, so env1 into level keeps its default of 1.
    EXPECT_EQ (other.cell (Set::B, env1, level), 1.0f);
    EXPECT_EQ (other.cell (Set::B, joyx, pan), -0.25f);
    // 2 at construction, plus 1 for the read, plus 1 for each of the two accepted pins.
    EXPECT_EQ (other.version.load(), 2 + 1 + 2);
}

// One pin read into set A of a fresh state: where it lands, as what, and
// whether it counts as accepted (one version step each).
TEST_F (Pins, ReadingAPin)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        juce::ValueTree pin;
        int s, d;
        float expected;
        bool accepted;
    };
    // Every value is clamped to -1..1. NaN, missing values and text that does not parse all give
    // 0. A pin is rejected, leaving the cell at its default, only when its source or destination
    // identifier is not found.
    const Case cases[] {
        { "plain depth", pin ("PIN", "joyx", "pan", 0.3), joyx, pan, 0.3f, true },
        { "depth above 1", pin ("PIN", "joyx", "pan", 3.0), joyx, pan, 1.0f, true },
        { "depth below -1", pin ("PIN", "joyx", "pan", -2.0), joyx, pan, -1.0f, true },
        { "beyond the float range", pin ("PIN", "joyx", "pan", 1.0e300), joyx, pan, 1.0f, true },
        { "blank cell", pin ("PIN", "osc1", "htdepth", 0.7), osc1, htdepth, 0.0f, true },
        { "missing value", pin ("PIN", "env1", "level", {}), env1, level, 0.0f, true },
        { "text value", pin ("PIN", "joyx", "pan", "-0.5"), joyx, pan, -0.5f, true },
        { "nan as text", pin ("PIN", "env1", "level", "nan"), env1, level, 0.0f, true },
        { "nan as number", pin ("PIN", "env1", "level", nan), env1, level, 0.0f, true },
        { "inf as text", pin ("PIN", "joyx", "pan", "inf"), joyx, pan, 1.0f, true },
        { "-inf as number", pin ("PIN", "joyx", "pan", -inf), joyx, pan, -1.0f, true },
        // Exponents too long for an int: about zero, and far beyond the range.
        { "tiny with a long exponent", pin ("PIN", "env1", "level", "1e-33411712646"), env1, level, 0.0f, true },
        { "huge with a long exponent", pin ("PIN", "joyx", "pan", "1e4294967297"), joyx, pan, 1.0f, true },
        { "negative huge with a long exponent", pin ("PIN", "joyx", "pan", "-1e4294967297"), joyx, pan, -1.0f, true },
        { "exponent that wraps an int", pin ("PIN", "joyx", "pan", "1e-4294967297"), joyx, pan, 0.0f, true },
        { "text that is no number", pin ("PIN", "joyx", "pan", "0.5abc"), joyx, pan, 0.0f, true },
        { "most exact text", pin ("PIN", "joyx", "pan", "0.100000001490116119384765625"), joyx, pan, 0.1f, true },
        { "another child type", pin ("ROUTE", "joyx", "morph", 0.6), joyx, morph, 0.6f, true },
        { "unknown destination", pin ("PIN", "env1", "f3cutoff", 0.5), env1, level, 1.0f, false },
        { "unknown source", pin ("PIN", "lfo9", "level", 0.5), env1, level, 1.0f, false },
        { "identifiers are case-sensitive", pin ("PIN", "Env1", "level", 0.5), env1, level, 1.0f, false },
        { "no identifiers", juce::ValueTree ("PIN").setProperty ("value", 0.5, nullptr), env1, level, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        PinState state { *layout };
        // The read resets both sets to defaults before reading, so this B value is gone
        // afterwards.
        state.setCell (Set::B, joyx, pan, 0.9f);   // forgotten: reading starts from the defaults
        const int before = state.version.load();

        state.fromValueTree (matrixWithA ({ c.pin }));

        EXPECT_EQ (state.cell (Set::A, c.s, c.d), c.expected) << c.what;
        EXPECT_EQ (state.cell (Set::B, joyx, pan), 0.0f) << c.what;
        // One step for the read, plus one more only if the pin was accepted.
        EXPECT_EQ (state.version.load(), before + 1 + (c.accepted ? 1 : 0)) << c.what;
        // A single pin can move at most the one cell it names away from its default.
        EXPECT_EQ (cellsDifferingFromDefault (state, Set::A), c.expected != state.defaultOf (c.s, c.d) ? 1 : 0) << c.what;
    }
}

TEST_F (Pins, ReadingWholeTrees)
{
    // The later of two pins on one cell wins; both count.
    pins.fromValueTree (matrixWithA ({ pin ("PIN", "joyx", "pan", 0.2), pin ("PIN", "joyx", "pan", -0.4) }));
    EXPECT_EQ (pins.cell (Set::A, joyx, pan), -0.4f);
    EXPECT_EQ (pins.version.load(), 2 + 1 + 2);

    // A missing "B" leaves B at its defaults; "A" is read wherever it stands.
    juce::ValueTree onlyA (PinState::treeType);
    onlyA.appendChild (juce::ValueTree ("EXTRA"), nullptr);
    juce::ValueTree a ("A");
    a.appendChild (pin ("PIN", "vel", "level", 0.5), nullptr);
    a.appendChild (pin ("PIN", "macro1", "morph", -0.1), nullptr);
    onlyA.appendChild (a, nullptr);
    pins.fromValueTree (onlyA);
    EXPECT_EQ (pins.cell (Set::A, vel, level), 0.5f);
    EXPECT_EQ (pins.cell (Set::A, macro1, morph), -0.1f);
    EXPECT_EQ (pins.cell (Set::A, joyx, pan), 0.0f);
    EXPECT_EQ (pins.cell (Set::B, vel, level), 1.0f);
    EXPECT_EQ (cellsDifferingFromDefault (pins, Set::B), 0);

    // Empty, foreign and invalid trees give the defaults.
    for (const auto& tree : { juce::ValueTree (PinState::treeType), juce::ValueTree ("SOMETHING"), juce::ValueTree() })
    {
        pins.setCell (Set::A, joyx, pan, 0.5f);
        const int before = pins.version.load();
        pins.fromValueTree (tree);
        EXPECT_EQ (cellsDifferingFromDefault (pins, Set::A), 0);
        EXPECT_EQ (cellsDifferingFromDefault (pins, Set::B), 0);
        EXPECT_EQ (pins.version.load(), before + 1);
    }
}

// Every non-blank cell of both sets at a random depth (some at exactly their
// default, some at the extremes), written as a file would be and read into a
// second state: every cell comes back with the same bits.
TEST_F (Pins, RandomRoundTripIsBitIdentical)
{
    // A fixed seed keeps the run repeatable.
    std::mt19937 rng (20261212);
    std::uniform_real_distribution<float> depth (-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick (0, 9);

    for (const auto set : { Set::A, Set::B })
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); ++d)
            {
                const int k = pick (rng);
                // Each pick is one of ten equally likely cases: the default, 1, -1, a depth scaled
                // by 2^-140 (below float's normal range, so subnormal or zero), or, in the other
                // six cases, a plain uniform depth.
                const float v = k == 0 ? pins.defaultOf (s, d) : k == 1 ? 1.0f : k == 2 ? -1.0f
                              : k == 3 ? std::ldexp (depth (rng), -140) : depth (rng);
                pins.setCell (set, s, d, v);
            }

    const auto tree = pins.toValueTree();
    // The state goes through XML text, so each value must survive conversion to text and parsing
    // back.
    const auto xml = tree.toXmlString();
    PinState restored { *layout };
    restored.fromValueTree (juce::ValueTree::fromXml (xml));

    int compared = 0;
    for (const auto set : { Set::A, Set::B })
        for (int s = 0; s < pins.sourceCount(); ++s)
            for (int d = 0; d < pins.destinationCount(); ++d, ++compared)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (restored.cell (set, s, d)),
                           std::bit_cast<std::uint32_t> (pins.cell (set, s, d))) << s << " " << d;
    // Two sets × 23 sources × 93 destinations in this layout.
    EXPECT_EQ (compared, 2 * 23 * 93);
    // The restored state writes a tree equivalent to the one it was read from.
    EXPECT_TRUE (restored.toValueTree().isEquivalentTo (tree));
}

TEST_F (Pins, EditingCells)
{
    struct Case
    {
        const char* what;
        int s, d;
        float written, expected;
    };
    // Edits clamp like reads: NaN gives 0, infinity gives 1, and a blank cell stays 0. Every
    // setCell costs one version step, even when the stored value is clamped or blanked.
    const Case cases[] {
        { "in range", joyx, pan, -0.3f, -0.3f },
        { "clamped above", joyx, pan, 1.5f, 1.0f },
        { "clamped below", joyx, pan, -7.0f, -1.0f },
        { "not a number", joyx, pan, std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "infinity", joyx, pan, std::numeric_limits<float>::infinity(), 1.0f },
        { "blank cell", osc1, htdepth, 0.8f, 0.0f },
        { "a default cell", vel, level, 0.25f, 0.25f },
    };
    for (const auto& c : cases)
    {
        const int before = pins.version.load();
        pins.setCell (Set::B, c.s, c.d, c.written);
        EXPECT_EQ (pins.cell (Set::B, c.s, c.d), c.expected) << c.what;
        EXPECT_EQ (pins.version.load(), before + 1) << c.what;
    }
    // Edits to B leave A alone.
    EXPECT_EQ (pins.cell (Set::A, joyx, pan), 0.0f);

    // Copying B onto A takes every cell and one version step.
    int before = pins.version.load();
    // copySet is one step for the whole set, and blank cells stay 0.
    pins.copySet (Set::B, Set::A);
    EXPECT_EQ (pins.version.load(), before + 1);
    EXPECT_EQ (pins.cell (Set::A, joyx, pan), 1.0f);
    EXPECT_EQ (pins.cell (Set::A, vel, level), 0.25f);
    EXPECT_EQ (pins.cell (Set::A, osc1, htdepth), 0.0f);

    // A reset is one step and restores both sets.
    pins.setCell (Set::A, env1, osc1level, 0.5f);
    before = pins.version.load();
    // A reset is one step for both sets together.
    pins.resetToDefaults();
    EXPECT_EQ (pins.version.load(), before + 1);
    EXPECT_EQ (cellsDifferingFromDefault (pins, Set::A), 0);
    EXPECT_EQ (cellsDifferingFromDefault (pins, Set::B), 0);
}

// A layout without callbacks: nothing blank, every default 0.
TEST (PinStateWithoutCallbacks, ZeroIsTheDefault)
{
    // A default Layout with two sources, one destination and no callbacks.
    Layout layout;
    layout.sources = { { "a", "A", 0, false }, { "b", "B", 0, false } };
    layout.destinations = { { "x", "X", "X", "", 0, 0, {} } };

    PinState pins { layout };
    // The starting version does not depend on the layout.
    EXPECT_EQ (pins.version.load(), 2);
    EXPECT_FALSE (pins.isBlank (1, 0));
    EXPECT_EQ (pins.toValueTree().getChild (0).getNumChildren(), 0);

    pins.setCell (Set::A, 1, 0, 0.5f);
    const auto tree = pins.toValueTree();
    ASSERT_EQ (tree.getChild (0).getNumChildren(), 1);
    // Pins are written with source identifiers, so index 1 appears as "b".
    EXPECT_EQ (tree.getChild (0).getChild (0)["src"].toString(), "b");
}
