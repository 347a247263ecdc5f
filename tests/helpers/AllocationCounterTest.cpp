#include "helpers/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
// Keeps the compiler from folding an allocation and its free away: an
// optimised build drops a malloc and its free whose memory nothing reads
// (the heap is never reached, so there is nothing to count).
template <typename T>
T* kept (T* p)
{
    asm volatile ("" : : "g"(p) : "memory");
    return p;
}
}

// The counter must see the heap however it is reached: JUCE's containers
// grow through malloc and realloc, the standard ones through operator new,
// and each allocation counts once.
TEST (AllocationCounter, SeesEveryWayToTheHeapOnce)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    struct Case
    {
        const char* name;
        void (*touch)();
        std::size_t allocations, frees;
    };
    const Case cases[] {
        { "operator new and delete", [] { delete kept (new int (3)); }, 1, 1 },
        { "a vector", [] { std::vector<int> v (100); kept (v.data()); }, 1, 1 },
        { "malloc and free", [] { std::free (kept (std::malloc (64))); }, 1, 1 },
        { "calloc", [] { std::free (kept (std::calloc (4, 16))); }, 1, 1 },
        { "realloc", [] { std::free (kept (std::realloc (kept (std::malloc (8)), 4096))); }, 2, 2 },
        { "a JUCE array growing", [] { juce::Array<int> a; a.add (1); kept (a.data()); }, 1, 1 },
        { "a MIDI buffer growing", [] { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0); }, 1, 1 },
        { "a long MIDI message", [] { const juce::uint8 sysex[20] { 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xF7 };
                                      juce::MidiMessage m (sysex, 20); }, 1, 1 },
    };
    for (const auto& c : cases)
    {
        // Both counts are taken before a failure's message touches the heap.
        testing_helpers::AllocationCounter counter;
        c.touch();
        const auto allocations = counter.allocations(), frees = counter.frees();
        EXPECT_EQ (allocations, c.allocations) << c.name;
        EXPECT_EQ (frees, c.frees) << c.name;
    }
}

TEST (AllocationCounter, CountsNothingOutsideItsLifeAndNests)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    std::free (kept (std::malloc (10)));
    testing_helpers::AllocationCounter outer;
    {
        testing_helpers::AllocationCounter inner;
        std::free (kept (std::malloc (10)));
        EXPECT_EQ (inner.allocations(), 1u);
        EXPECT_EQ (inner.bytes(), 10u);
    }
    std::free (kept (std::realloc (kept (std::malloc (10)), 300)));
    EXPECT_EQ (outer.allocations(), 3u);
    EXPECT_EQ (outer.frees(), 3u);
    EXPECT_EQ (outer.bytes(), 320u);
}

// The failure comes after as many allocations as asked and ends with the
// guard; otherwise the tests that use it would pass without a failure.
TEST (FailingNew, FailsAfterTheAllocationsLetThrough)
{
    if (! testing_helpers::FailingNew::works())
        GTEST_SKIP() << "allocations cannot be made to fail in this build";

    std::unique_ptr<int> first, second;
    bool threw = false;
    {
        const testing_helpers::FailingNew failing (1);
        first = std::make_unique<int> (1);
        try
        {
            second = std::make_unique<int> (2);
        }
        catch (const std::bad_alloc&)
        {
            threw = true;
        }
    }
    EXPECT_NE (first, nullptr);
    EXPECT_TRUE (threw);
    EXPECT_NO_THROW (second = std::make_unique<int> (3));
}

// Under the guard each realloc moves its block, what it holds and all, and
// counts what it copied; after it glibc's own goes on, which shrinks a block
// where it stands. Otherwise a
// test of growth under the guard would time glibc's growth in place and pass
// without proving anything.
TEST (CopyingGrowth, MovesEachBlockReallocatedUnderIt)
{
    if (! testing_helpers::CopyingGrowth::works())
        GTEST_SKIP() << "realloc cannot be replaced in this build";

    const auto at = [] (const void* p) { return reinterpret_cast<std::uintptr_t> (p); };
    auto* block = kept (static_cast<char*> (std::malloc (4096)));
    ASSERT_NE (block, nullptr);
    std::memset (block, 'x', 4096);
    const auto before = at (block);
    {
        const testing_helpers::CopyingGrowth copying;
        block = kept (static_cast<char*> (std::realloc (block, 8192)));
        // What the old block held, and the allocator's few bytes of slack.
        EXPECT_GE (copying.bytesCopied(), 4096u);
        EXPECT_LT (copying.bytesCopied(), 4200u);
    }
    ASSERT_NE (block, nullptr);
    EXPECT_NE (at (block), before);
    EXPECT_EQ (std::count (block, block + 4096, 'x'), 4096);

    const auto moved = at (block);
    block = kept (static_cast<char*> (std::realloc (block, 16)));
    EXPECT_EQ (at (block), moved);
    std::free (block);
}
