#include "brim/matrix/PinState.h"
#include "brim/matrix/RouteList.h"
#include "brim/matrix/Router.h"
#include "helpers/AllocationCounter.h"
#include "orvane/MatrixLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace brim::matrix;
using Set = PinState::Set;

namespace
{
constexpr int osc1 = 0, osc2 = 1, ext = 4, env1 = 5, env2 = 6, env3 = 7, env4 = 8, joyx = 12, vel = 14, macro1 = 18;
constexpr int osc1pos = 3, level = 33, pan = 34, glide = 73, morph = 74, htdepth = 75;

struct Routes : ::testing::Test
{
    Routes() { list.prepare (*layout); }

    void update() { updateRouteList (list, pins); }

    std::vector<Route> current() const
    {
        return { list.routes.begin(), list.routes.begin() + list.count };
    }

    std::unique_ptr<Layout> layout = orvane::makeMatrixLayout();
    PinState pins { *layout };
    RouteList list;
};

}

namespace brim::matrix
{
void PrintTo (const Route& r, std::ostream* os)
{
    *os << "{" << r.src << ", " << r.dst << ", " << r.amountA << ", " << r.amountB << "}";
}
}

TEST_F (Routes, AFreshInstrumentHasTheTwoLevelRoutes)
{
    EXPECT_EQ (list.routes.size(), 23u * 93u);
    EXPECT_EQ (list.version, 0);
    EXPECT_EQ (list.count, 0);

    update();

    EXPECT_EQ (list.version, 2);
    EXPECT_EQ (list.flagsVersion, 2);
    EXPECT_EQ (current(), (std::vector<Route> { { 5, 33, 1.0f, 1.0f }, { 14, 33, 1.0f, 1.0f } }));
    EXPECT_EQ (list.envToLevel, 1u);
    EXPECT_EQ (list.oscSources, 0u);
    EXPECT_EQ (list.morphBegin, list.morphEnd);
}

// Which cells become routes: a depth other than zero in A or in B, on a cell
// that is not blank.
TEST_F (Routes, OnlyCellsThatCanDoSomething)
{
    pins.setCell (Set::A, env1, level, 0.0f);
    pins.setCell (Set::B, env1, level, 0.0f);
    pins.setCell (Set::A, vel, level, -0.0f);   // -0 and +0: nothing
    pins.setCell (Set::B, vel, level, 0.0f);
    ASSERT_TRUE (std::signbit (pins.cell (Set::A, vel, level)));
    pins.setCell (Set::B, macro1, pan, 0.5f);   // only in B: still a route
    // A blank cell holding a depth (written past the editor's rules) is no route.
    pins.setA[static_cast<std::size_t> (osc1 * 93 + htdepth)].store (0.7f);
    pins.version.fetch_add (1);

    update();

    EXPECT_EQ (current(), (std::vector<Route> { { macro1, pan, 0.0f, 0.5f } }));
    EXPECT_EQ (list.envToLevel, 0u);
}

// Routes run destination by destination, sources ascending within one, and
// the routes into "morph" form one run at its place.
TEST_F (Routes, SortedByDestinationWithTheMorphRunMarked)
{
    pins.setCell (Set::A, macro1, morph, 0.25f);
    pins.setCell (Set::B, joyx, morph, 1.0f);
    pins.setCell (Set::A, ext, htdepth, 0.5f);
    pins.setCell (Set::A, vel, glide, -0.5f);
    pins.setCell (Set::A, env2, osc1pos, 0.125f);

    update();

    EXPECT_EQ (current(), (std::vector<Route> {
                              { env2, osc1pos, 0.125f, 0.0f },
                              { env1, level, 1.0f, 1.0f },
                              { vel, level, 1.0f, 1.0f },
                              { vel, glide, -0.5f, 0.0f },
                              { joyx, morph, 0.0f, 1.0f },
                              { macro1, morph, 0.25f, 0.0f },
                              { ext, htdepth, 0.5f, 0.0f },
                          }));
    EXPECT_EQ (list.morphBegin, 4);
    EXPECT_EQ (list.morphEnd, 6);
}

TEST_F (Routes, Masks)
{
    struct Case
    {
        const char* what;
        int s, d;
        float a, b;
        std::uint32_t envToLevel, oscSources;
    };
    // Each case on top of the defaults (env1 and vel into level at 1).
    const Case cases[] {
        { "env2 positive in A", env2, level, 0.5f, 0.0f, 0b11, 0 },
        { "env3 positive only in B", env3, level, -0.5f, 0.25f, 0b101, 0 },
        { "env4 negative in both", env4, level, -0.5f, -1.0f, 0b1, 0 },
        { "env2 into another destination", env2, pan, 0.5f, 0.5f, 0b1, 0 },
        { "env1 turned negative", env1, level, -1.0f, -1.0f, 0, 0 },
        { "osc2 as a source", osc2, osc1pos, 0.5f, 0.0f, 0b1, 0b10 },
        { "osc1 into level", osc1, level, 0.0f, -0.5f, 0b1, 0b1 },
    };
    for (const auto& c : cases)
    {
        pins.resetToDefaults();
        pins.setCell (Set::A, c.s, c.d, c.a);
        pins.setCell (Set::B, c.s, c.d, c.b);
        update();
        EXPECT_EQ (list.envToLevel, c.envToLevel) << c.what;
        EXPECT_EQ (list.oscSources, c.oscSources) << c.what;
    }
}

// The hand-over: cells change first, the version after. A rebuild that ran
// before the version moved is repeated at the next update; without a version
// change nothing is rebuilt.
TEST_F (Routes, RebuildsOnlyWhenTheVersionMoved)
{
    update();
    const auto version = list.version;

    pins.setB[static_cast<std::size_t> (macro1 * 93 + pan)].store (0.5f, std::memory_order_relaxed);
    update();
    EXPECT_EQ (list.count, 2);
    EXPECT_EQ (list.version, version);

    pins.version.fetch_add (1);
    update();
    EXPECT_EQ (list.count, 3);
    EXPECT_EQ (list.version, version + 1);

    // A new preparation forgets the list; the next update builds it again.
    list.prepare (*layout);
    EXPECT_EQ (list.count, 0);
    update();
    EXPECT_EQ (list.count, 3);
}

// An editor thread keeps rewriting pins while an audio thread rebuilds and
// evaluates; once the editor stops, one more update gives exactly its last
// matrix.
TEST_F (Routes, EditsWhileTheAudioThreadReads)
{
    Router router;
    router.prepare (*layout);
    std::vector<float> sources (23, 0.5f);
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        while (! done.load())
        {
            update();
            for (int i = 0; i < 64; ++i)
                router.evaluate (list, sources.data(), 0.5f);
        }
    });

    for (int round = 1; round <= 300; ++round)
        for (int s = 0; s < 23; ++s)
            pins.setCell ((round & 1) != 0 ? Set::A : Set::B, s, pan, static_cast<float> ((round + s) % 7) / 8.0f);
    done = true;
    audio.join();

    update();
    int expected = 2;
    for (int s = 0; s < 23; ++s)
        expected += pins.cell (Set::A, s, pan) != 0.0f || pins.cell (Set::B, s, pan) != 0.0f ? 1 : 0;
    ASSERT_EQ (list.count, expected);
    for (const auto& r : current())
    {
        EXPECT_EQ (r.amountA, pins.cell (Set::A, r.src, r.dst));
        EXPECT_EQ (r.amountB, pins.cell (Set::B, r.src, r.dst));
    }
}

// The rebuild and the evaluation run on the audio thread: with every cell
// that may hold a pin in use, neither touches the heap.
TEST_F (Routes, NeitherRebuildNorEvaluationAllocates)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    for (int s = 0; s < 23; ++s)
        for (int d = 0; d < 93; ++d)
        {
            pins.setCell (Set::A, s, d, 0.01f * static_cast<float> (s - d % 11));
            pins.setCell (Set::B, s, d, 0.5f);
        }

    Router router;
    router.prepare (*layout);
    router.tracking = true;
    std::vector<float> sources (23, 0.25f);

    testing_helpers::AllocationCounter counter;
    update();
    for (int i = 0; i < 512; ++i)
        router.evaluate (list, sources.data(), 0.3f);
    pins.version.fetch_add (1);
    update();
    router.evaluate (list, sources.data(), 0.7f);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);

    EXPECT_EQ (list.count, 23 * 93 - 288);
}
