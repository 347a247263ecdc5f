#pragma once

#include <cstddef>

namespace testing_helpers
{
// Counts heap allocations and frees made by the current thread while an
// AllocationCounter is alive on it. Use it around code that must not touch
// the heap (anything the audio thread runs):
//
//     AllocationCounter counter;
//     engine.process (buffer);
//     EXPECT_EQ (counter.allocations(), 0);
//
// It counts calls that reach the heap, in any build: an allocation that an
// optimising compiler removed (its memory never read) is not one. A
// sanitizer's runtime keeps its own allocator, which the counter cannot see:
// there it counts nothing (counts() says so), and a test that only proves
// that something allocates nothing skips (SKIP_UNLESS_ALLOCATIONS_COUNT),
// while one that proves more checks its count with EXPECT_NO_ALLOCATIONS.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    // Whether this build's counter sees the heap at all.
    static bool counts();

    std::size_t allocations() const;
    std::size_t frees() const;
    std::size_t bytes() const;   // asked for by the allocations counted

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t allocationsAtStart, freesAtStart, bytesAtStart;
    bool wasCounting;
};

// Says once per test, in its output and its record, that its count of
// allocations was not checked.
void noteAllocationsNotCounted();

// While one is alive, the current thread's operator new succeeds `succeeding`
// more times and then throws std::bad_alloc, as when memory runs out: for
// code that must come through that. It needs the replaced operators, which
// sanitizer builds do not have: works() says whether it can.
class FailingNew
{
public:
    explicit FailingNew (std::size_t succeeding);
    ~FailingNew();

    static bool works();

    FailingNew (const FailingNew&) = delete;
    FailingNew& operator= (const FailingNew&) = delete;

private:
    bool wasFailing;
    std::size_t leftBefore;
};

// While one is alive, the current thread's realloc takes a new block at every
// call and copies into it what the old one holds, as the sanitizers'
// allocator and those of other systems do: glibc grows a large block in
// place, remapping its pages, so that memory grown a step at a time costs it
// little more than memory taken at once, and growth quadratic elsewhere looks
// linear here. It needs the replaced C functions: works() says whether it can.
// What its reallocations copied is counted: growth a step at a time copies
// an amount quadratic in the size reached, and a count, unlike the time it
// takes, does not move with the machine's load.
class CopyingGrowth
{
public:
    CopyingGrowth();
    ~CopyingGrowth();

    static bool works();

    // The bytes this thread's reallocations copied since it began.
    std::size_t bytesCopied() const;

    CopyingGrowth (const CopyingGrowth&) = delete;
    CopyingGrowth& operator= (const CopyingGrowth&) = delete;

private:
    bool wasCopying;
    std::size_t copiedAtStart;
};
}

// At the top of a test whose point is that something allocates nothing:
// where allocations are not counted it would pass without proving anything.
#define SKIP_UNLESS_ALLOCATIONS_COUNT()                                 \
    if (! testing_helpers::AllocationCounter::counts())                 \
    GTEST_SKIP() << "allocations are not counted in this build (a sanitizer keeps its own allocator)"

// In a test that proves more than that: expects a count of allocations (and
// frees) of 0 where they are counted; elsewhere notes that it was not
// checked, so that the test passes for what it proved without claiming this.
#define EXPECT_NO_ALLOCATIONS(count)                                    \
    switch (0)                                                          \
    case 0:                                                             \
    default:                                                            \
        if (! testing_helpers::AllocationCounter::counts())             \
            testing_helpers::noteAllocationsNotCounted();               \
        else                                                            \
            EXPECT_EQ (count, std::size_t { 0 })
