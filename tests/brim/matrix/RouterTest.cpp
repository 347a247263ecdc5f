/*
 * Checks how the router turns a route list into one output per destination for one sample. Each
 * test fills a pin state, rebuilds the list with updateRouteList, then calls Router::evaluate with
 * source values and the Matrix Morph knob. The Routing fixture owns one layout that the pin state,
 * the list and the router share, and it prepares both the list and the router against that layout
 * before any test runs. Outputs start at each destination's base. Linear and time destinations add
 * depth times source, and multiplicative ones multiply in a gain. Each depth is blended from set A
 * to set B by an effective morph, which routes into the morph destination can push. The last test
 * recomputes every output with a direct formula and demands exact equality.
 */
#include "brim/matrix/PinState.h"
#include "brim/matrix/Router.h"
#include "orvane/MatrixLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace brim::matrix;
using Set = PinState::Set;

namespace
{
// Source indices into the layout's 23 sources, used directly as slots of the sources vector.
constexpr int env1 = 5, joyx = 12, vel = 14, macro1 = 18, macro2 = 19;
// Destination indices into the layout's 93 destinations. osc1level, noiselevel, level and
// env1level have base 1 and behave multiplicatively; pan, glide and morph start at 0.
constexpr int osc1level = 6, noiselevel = 20, level = 33, pan = 34, env1level = 42, glide = 73, morph = 74;

// One cell to write: source s, destination d, with depth a going to set A and b to set B.
struct Pin
{
    int s, d;
    float a, b;
};

// A source slot with the value to put there, or a destination with the output expected from it.
struct Value
{
    int index;
    float value;
};

// Each test gets a fresh layout, pin state, list and router. sources is sized to the layout's 23
// sources.
struct Routing : ::testing::Test
{
    Routing()
    {
        list.prepare (*layout);
        router.prepare (*layout);
    }

    // Both sets cleared (no default routes), then the given pins.
    void usePins (std::initializer_list<Pin> pinsToSet)
    {
        for (const auto set : { Set::A, Set::B })
            for (int s = 0; s < pins.sourceCount(); ++s)
                for (int d = 0; d < pins.destinationCount(); ++d)
                    pins.setCell (set, s, d, 0.0f);
        // A pin with zero in one set still writes that zero, so a pin only in B has A equal to 0.
        for (const auto& p : pinsToSet)
        {
            pins.setCell (Set::A, p.s, p.d, p.a);
            pins.setCell (Set::B, p.s, p.d, p.b);
        }
    }

    void evaluate (std::initializer_list<Value> sourceValues, float x)
    {
        // Sources that are not named go back to 0, so a value from an earlier case cannot carry
        // into this one.
        std::fill (sources.begin(), sources.end(), 0.0f);
        for (const auto& v : sourceValues)
            sources[static_cast<std::size_t> (v.index)] = v.value;
        // Rebuilds the list from the pins before evaluating, so every setCell made since the last
        // call is seen at this sample.
        updateRouteList (list, pins);
        router.evaluate (list, sources.data(), x);
    }

    // Reads the router's output for layout destination d after the last evaluate.
    float out (int d) const { return router.outputs[static_cast<std::size_t> (d)]; }

    std::unique_ptr<Layout> layout = orvane::makeMatrixLayout();
    PinState pins { *layout };
    RouteList list;
    Router router;
    std::vector<float> sources = std::vector<float> (23, 0.0f);
};
}

// A freshly prepared router has outputs equal to the bases, tracking off with its sentinels in
// place, and seenVersion 0.
TEST_F (Routing, APreparedRouterStartsAtItsBases)
{
    ASSERT_EQ (router.outputs.size(), 93u);
    EXPECT_EQ (router.morphIndex, morph);
    EXPECT_FALSE (router.tracking);
    EXPECT_EQ (router.seenVersion, 0);

    // Every base must be exactly 0 or 1. The ones are collected so they can be compared against
    // the exact index list below.
    std::vector<int> ones;
    for (int d = 0; d < 93; ++d)
    {
        EXPECT_EQ (router.kinds[static_cast<std::size_t> (d)], static_cast<std::uint32_t> (layout->destinations[static_cast<std::size_t> (d)].kind));
        EXPECT_EQ (out (d), router.base[static_cast<std::size_t> (d)]);
        // trackMin starts at 1e30 and trackMax at -1e30, so the first tracked value replaces both.
        EXPECT_EQ (router.trackMin[static_cast<std::size_t> (d)], 1.0e30f);
        EXPECT_EQ (router.trackMax[static_cast<std::size_t> (d)], -1.0e30f);
        if (router.base[static_cast<std::size_t> (d)] == 1.0f)
            ones.push_back (d);
        else
            EXPECT_EQ (router.base[static_cast<std::size_t> (d)], 0.0f);
    }
    // Level, the oscillator and noise levels and the envelope level stages.
    EXPECT_EQ (ones, (std::vector<int> { 6, 12, 18, 20, 33, 42, 50, 58, 66 }));
}

// One sample each, from pins, source values and the Matrix Morph knob x.
TEST_F (Routing, OneSample)
{
    // effectiveMorph is the clamped sum of the knob and any morph-route offset. expected lists
    // only the destinations that are checked; other outputs are not compared.
    struct Case
    {
        const char* what;
        std::initializer_list<Pin> pins;
        std::initializer_list<Value> sources;
        float x;
        float effectiveMorph;
        std::initializer_list<Value> expected;
    };
    // A to B blend at x 0.25 gives depth 1 + (-1 - 1) * 0.25 = 0.5. The morph-past-1 case gives
    // 0.5 + 0.8 * 1 = 1.3, clamped to 1. A multiplicative depth of 0.5 at source 0.5 gives 1 - 0.5
    // * (1 - 0.5) = 0.75, and two such routes give 0.75 * 0.75 = 0.5625.
    const Case cases[] {
        { "no routes: every output at its base", {}, {}, 0.3f, 0.3f,
          { { level, 1 }, { osc1level, 1 }, { noiselevel, 1 }, { env1level, 1 }, { pan, 0 }, { glide, 0 }, { morph, 0 } } },
        { "no routes, knob beyond 1", {}, {}, 1.5f, 1.0f, { { level, 1 } } },
        { "no routes, knob below 0", {}, {}, -0.2f, 0.0f, { { level, 1 } } },
        { "only in B, at morph 0", { { macro1, pan, 0, 0.5f } }, { { macro1, 1 } }, 0.0f, 0.0f, { { pan, 0 } } },
        { "only in B, at morph 1", { { macro1, pan, 0, 0.5f } }, { { macro1, 1 } }, 1.0f, 1.0f, { { pan, 0.5f } } },
        { "A to B blend", { { macro1, pan, 1, -1 } }, { { macro1, 1 } }, 0.25f, 0.25f, { { pan, 0.5f } } },
        { "two routes add", { { macro1, pan, 0.5f, 0.5f }, { macro2, pan, -0.25f, -0.25f } }, { { macro1, 1 }, { macro2, 1 } },
          0, 0, { { pan, 0.25f } } },
        { "a time adds too", { { macro1, glide, 0.5f, 0.5f } }, { { macro1, 0.6f } }, 0, 0, { { glide, 0.3f } } },
        { "joystick pushes the morph past 1", { { joyx, morph, 1, 1 }, { macro1, pan, 0, 1 } }, { { joyx, 0.8f }, { macro1, 1 } },
          0.5f, 1.0f, { { morph, 0.8f }, { pan, 1 } } },
        { "joystick pulls the morph below 0", { { joyx, morph, 1, 1 }, { macro1, pan, 0, 1 } }, { { joyx, -0.8f }, { macro1, 1 } },
          0.5f, 0.0f, { { morph, -0.8f }, { pan, 0 } } },
        // The offset uses the knob (0.4 x 0.5); the "morph" output the effective morph (0.4 x 0.7).
        { "a morph route blended by A and B", { { joyx, morph, 0, 1 }, { macro1, pan, 0, 1 } }, { { joyx, 0.4f }, { macro1, 1 } },
          0.5f, 0.7f, { { morph, 0.28f }, { pan, 0.7f } } },
        { "multiplicative, depth 0.5 and source 0.5", { { macro1, level, 0.5f, 0.5f } }, { { macro1, 0.5f } }, 0, 0, { { level, 0.75f } } },
        { "multiplicative, depth -1 and source 1", { { macro1, level, -1, -1 } }, { { macro1, 1 } }, 0, 0, { { level, 0 } } },
        { "multiplicative, depth -0.5 and source 0.5", { { macro1, level, -0.5f, -0.5f } }, { { macro1, 0.5f } }, 0, 0, { { level, 0.75f } } },
        { "multiplicative, depth 1: source 0 closes, source 1 opens", { { macro1, level, 1, 1 }, { macro2, osc1level, 1, 1 } },
          { { macro1, 0 }, { macro2, 1 } }, 0, 0, { { level, 0 }, { osc1level, 1 } } },
        { "multiplicative routes multiply", { { macro1, level, 0.5f, 0.5f }, { macro2, level, 0.5f, 0.5f } },
          { { macro1, 0.5f }, { macro2, 0.5f } }, 0, 0, { { level, 0.5625f } } },
        { "the default level routes", { { env1, level, 1, 1 }, { vel, level, 1, 1 } }, { { env1, 1 }, { vel, 0.5f } }, 0, 0,
          { { level, 0.5f } } },
    };

    // Cases run in turn on one fixture. usePins and evaluate clear the pins and the sources first,
    // so no case leans on the one before.
    for (const auto& c : cases)
    {
        usePins (c.pins);
        evaluate (c.sources, c.x);
        EXPECT_FLOAT_EQ (router.effectiveMorph, c.effectiveMorph) << c.what;
        for (const auto& e : c.expected)
            EXPECT_FLOAT_EQ (out (e.index), e.value) << c.what << ", destination " << e.index;
    }
}

// A destination whose last route went returns to its base at the next sample
// after the rebuild; one that kept its route is still computed.
TEST_F (Routing, StaleOutputsReturnToBase)
{
    // At the start, pan is 0 + 1 * 0.5 = 0.5. Multiplicative osc1level is 1 - 1 * (1 - 0.5) = 0.5.
    // Glide is 0 + 1 * 0.25 = 0.25.
    usePins ({ { macro1, pan, 1, 1 }, { macro1, osc1level, 1, 1 }, { macro2, glide, 1, 1 } });
    evaluate ({ { macro1, 0.5f }, { macro2, 0.25f } }, 0);
    EXPECT_FLOAT_EQ (out (pan), 0.5f);
    EXPECT_FLOAT_EQ (out (osc1level), 0.5f);

    pins.setCell (Set::A, macro1, pan, 0);
    pins.setCell (Set::B, macro1, pan, 0);
    pins.setCell (Set::A, macro1, osc1level, 0);
    pins.setCell (Set::B, macro1, osc1level, 0);
    // The rebuilt list keeps only the glide route. Pan and osc1level must go back to their bases
    // of 0 and 1 rather than hold their old 0.5.
    evaluate ({ { macro1, 0.5f }, { macro2, 0.75f } }, 0);

    EXPECT_EQ (out (pan), 0.0f);
    EXPECT_EQ (out (osc1level), 1.0f);
    EXPECT_FLOAT_EQ (out (glide), 0.75f);
}

// Pan is macro1 + 0.5 * 0.2, which gives 0.3, -0.4 and 1.0. Level is 1 - 0.5 * (1 - macro1), which
// gives 0.6, 0.25 and 0.95. Unrouted glide keeps its sentinels.
TEST_F (Routing, TrackingCollectsTheRangeOfRoutedDestinations)
{
    usePins ({ { macro1, pan, 1, 1 }, { macro2, pan, 0.5f, 0.5f }, { macro1, level, 0.5f, 0.5f } });

    router.tracking = true;
    for (const float v : { 0.2f, -0.5f, 0.9f })
        evaluate ({ { macro1, v }, { macro2, 0.2f } }, 0);

    EXPECT_FLOAT_EQ (router.trackMin[pan], -0.4f);
    EXPECT_FLOAT_EQ (router.trackMax[pan], 1.0f);
    EXPECT_FLOAT_EQ (router.trackMin[level], 0.25f);
    EXPECT_FLOAT_EQ (router.trackMax[level], 0.95f);
    EXPECT_EQ (router.trackMin[glide], 1.0e30f);
    EXPECT_EQ (router.trackMax[glide], -1.0e30f);

    router.tracking = false;
    // With tracking off, pan reaches 2 + 0.5 * 0 = 2, but trackMax stays at 1.
    evaluate ({ { macro1, 2.0f } }, 0);
    EXPECT_FLOAT_EQ (router.trackMax[pan], 1.0f);

    router.resetTracking();
    EXPECT_EQ (router.trackMin[pan], 1.0e30f);
    EXPECT_EQ (router.trackMax[pan], -1.0e30f);
}

// The router works out each route's blended depth once per list and
// effective morph; whatever changes between samples (the knob, a morph
// route's source, an edited pin, another list), every output stays bit for
// bit the direct sum (or product) over the routes at this sample's morph.
TEST_F (Routing, EveryOutputIsTheDirectFormulaBitForBit)
{
    // Follows the router's operation order so that ASSERT_EQ can compare exactly. The morph offset
    // uses the knob x. The clamp sends anything not above 0, NaN included, to 0. Each destination
    // restarts from its base at its first route and folds in every route after it.
    const auto direct = [this] (const RouteList& l, const std::vector<float>& s, float x, std::vector<float>& expected)
    {
        float offset = 0.0f;
        for (int i = l.morphBegin; i < l.morphEnd; ++i)
        {
            const auto& r = l.routes[static_cast<std::size_t> (i)];
            offset += s[r.src] * (r.amountA + (r.amountB - r.amountA) * x);
        }
        const float m = x + offset > 0.0f ? std::min (x + offset, 1.0f) : 0.0f;

        std::vector<bool> seen (expected.size(), false);
        for (int i = 0; i < l.count; ++i)
        {
            const auto& r = l.routes[static_cast<std::size_t> (i)];
            auto& value = expected[r.dst];
            if (! seen[r.dst])
                value = router.base[r.dst];
            seen[r.dst] = true;
            // The route depth uses the clamped morph m, while the offset above uses the raw knob
            // x.
            const float depth = r.amountA + (r.amountB - r.amountA) * m;
            const float v = s[r.src];
            // A negative depth lowers the gain as the source rises (1 + depth * v). A positive
            // depth opens it from 1 - depth at source 0 up to 1 at source 1.
            if (router.kinds[r.dst] == static_cast<std::uint32_t> (DestinationKind::Multiplicative))
                value *= depth < 0.0f ? 1.0f + depth * v : 1.0f - depth * (1.0f - v);
            else
                value += depth * v;
        }
    };

    // A second list on other pins, evaluated by the same router in turn.
    PinState otherPins { *layout };
    RouteList other;
    other.prepare (*layout);

    // The fixed seed keeps the random pins, sources and knob values the same on every run.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    // Clears both sets, then places the requested number of pins on random non-blank cells. A cell
    // drawn twice is written and counted again, so the distinct routes can number fewer.
    const auto scatter = [&] (PinState& p, int routes)
    {
        for (const auto set : { Set::A, Set::B })
            for (int s = 0; s < p.sourceCount(); ++s)
                for (int d = 0; d < p.destinationCount(); ++d)
                    p.setCell (set, s, d, 0.0f);
        for (int placed = 0; placed < routes;)
        {
            const int s = static_cast<int> (rng() % 23u), d = static_cast<int> (rng() % 93u);
            if (p.isBlank (s, d))
                continue;
            p.setCell (Set::A, s, d, unit (rng));
            p.setCell (Set::B, s, d, unit (rng));
            ++placed;
        }
    };

    // Like the router's outputs, destinations without a route keep their value.
    std::vector<float> expected = router.outputs;
    scatter (pins, 40);
    scatter (otherPins, 25);
    // Set after scattering so that it survives. The rescatter at sample 150 clears it again, and
    // sample 250 writes 0 into A there.
    pins.setCell (Set::A, joyx, morph, 0.5f);   // a morph route: the morph moves with the joystick
    for (int sample = 0; sample < 400; ++sample)
    {
        if (sample == 150)
            scatter (pins, 30);                 // edited: rebuilt at the next update
        if (sample == 250)
            pins.setCell (Set::A, joyx, morph, 0.0f);

        for (auto& v : sources)
            v = unit (rng);
        // The first 50 of every 100 samples hold the knob at 0.3. The rest draw it from 0.5 + 0.5
        // * unit, which lies in [0, 1).
        const float x = sample % 100 < 50 ? 0.3f : 0.5f + 0.5f * unit (rng);
        // Every seventh sample evaluates the other list, so the router keeps switching between two
        // lists.
        const bool second = sample % 7 == 3;

        auto& l = second ? other : list;
        updateRouteList (l, second ? otherPins : pins);
        // When the list's version differs from the one the router last saw, the router starts
        // every output from its base, so the expected values restart there too.
        if (l.version != router.seenVersion)
            expected = router.base;
        router.evaluate (l, sources.data(), x);
        direct (l, sources, x, expected);

        // All 93 destinations are checked, including unrouted ones, which must keep their earlier
        // value.
        for (std::size_t d = 0; d < expected.size(); ++d)
            ASSERT_EQ (router.outputs[d], expected[d]) << "sample " << sample << ", destination " << d;
    }
}
