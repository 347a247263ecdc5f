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
// optimising compiler removed (its memory never read) is not one.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t allocations() const;
    std::size_t frees() const;
    std::size_t bytes() const;   // asked for by the allocations counted

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t allocationsAtStart, freesAtStart, bytesAtStart;
    bool wasCounting;
};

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
}
