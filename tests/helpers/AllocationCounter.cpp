/*
 * Counts, on each thread, the allocations, frees and bytes asked for while an AllocationCounter
 * lives, by replacing the global operators new and delete and the C allocation functions, which
 * reach glibc's own entry points. FailingNew makes operator new throw after a given number of
 * successes, and CopyingGrowth makes each growing realloc move to a fresh block and tally the
 * bytes it copies. The guards save the thread-local state they change and restore it when
 * destroyed, so they nest. In sanitizer builds nothing is replaced, and works() and counts()
 * report false.
 */
#include "helpers/AllocationCounter.h"
#include "helpers/Sanitizers.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// The C allocation functions are replaced too: JUCE's containers (arrays,
// MIDI and audio buffers) grow through malloc and realloc, never through
// operator new. The operators below reach these, so each allocation counts
// once. Sanitizer builds keep their own allocator and count nothing.
#define ORVANE_COUNT_C_ALLOCATIONS (! ORVANE_SANITIZED)

namespace
{
// Each thread keeps its own tallies, so a counter sees only the allocations made on the thread
// that made it.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;
thread_local std::size_t byteCount = 0;
// While failingNew holds, newsLeft is how many more calls of operator new succeed: after
// FailingNew (2), two calls succeed and the third throws std::bad_alloc. The C functions never
// fail this way.
thread_local bool failingNew = false;
thread_local std::size_t newsLeft = 0;
// While copyingGrowth holds, realloc always copies, and copiedByGrowth sums the bytes it copied.
thread_local bool copyingGrowth = false;
thread_local std::size_t copiedByGrowth = 0;

void countAllocation (std::size_t size) noexcept
{
    if (counting)
    {
        ++allocationCount;
        byteCount += size;
    }
}

void countFree (void* p) noexcept
{
    if (counting && p != nullptr)
        ++freeCount;
}

[[maybe_unused]] void* allocate (std::size_t size, std::size_t alignment)
{
    if (failingNew)
    {
        if (newsLeft == 0)
            throw std::bad_alloc();
        --newsLeft;
    }
    // When the C functions are replaced, the malloc below counts this allocation itself, so
    // counting it here too would count it twice.
    if (! ORVANE_COUNT_C_ALLOCATIONS)
        countAllocation (size);
    // A request of zero bytes becomes one, so that malloc returns a block rather than a null,
    // which would be thrown as std::bad_alloc.
    if (size == 0)
        size = 1;

    void* p = nullptr;
    // Up to the alignment of std::max_align_t, malloc's own alignment is enough; a stricter one
    // goes through posix_memalign.
    if (alignment <= alignof (std::max_align_t))
        p = std::malloc (size);
    else if (posix_memalign (&p, alignment, size) != 0)
        p = nullptr;

    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

[[maybe_unused]] void release (void* p) noexcept
{
    if (! ORVANE_COUNT_C_ALLOCATIONS)
        countFree (p);
    std::free (p);
}
}

#if ORVANE_COUNT_C_ALLOCATIONS
extern "C"
{
// glibc's internal entry points, called directly so that the replacements below do not call
// themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    countAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation (count * size);
    return __libc_calloc (count, size);
}

// A realloc both frees the old block and allocates the new one.
void* realloc (void* p, std::size_t size) noexcept
{
    countAllocation (size);
    countFree (p);
    // The copy takes the smaller of the old block's usable size and the new size, so a shrinking
    // realloc copies only what fits. If malloc fails, the old block is kept and null is returned,
    // as realloc does.
    if (copyingGrowth && p != nullptr && size > 0)
    {
        void* moved = __libc_malloc (size);
        if (moved != nullptr)
        {
            const auto copied = std::min (malloc_usable_size (p), size);
            std::memcpy (moved, p, copied);
            copiedByGrowth += copied;
            __libc_free (p);
        }
        return moved;
    }
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    countFree (p);
    __libc_free (p);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
{
    countAllocation (size);
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12;   // ENOMEM
    *out = p;
    return 0;
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation (size);
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation (size);
    return __libc_memalign (alignment, size);
}
}
#endif

// Replacing the global operators is the only way to see allocations made deep
// inside the library or the standard containers. A sanitizer's runtime brings
// operators of its own, so sanitizer builds keep those.
#if ORVANE_COUNT_C_ALLOCATIONS
void* operator new (std::size_t size) { return allocate (size, alignof (std::max_align_t)); }
void* operator new[] (std::size_t size) { return allocate (size, alignof (std::max_align_t)); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, alignof (std::max_align_t)); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, alignof (std::max_align_t)); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
#endif

namespace testing_helpers
{
// The starting tallies are kept, so each query is the change since construction. The previous
// counting flag is restored on destruction, so an inner counter does not stop an outer one.
AllocationCounter::AllocationCounter()
    : allocationsAtStart (allocationCount), freesAtStart (freeCount), bytesAtStart (byteCount), wasCounting (counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = wasCounting; }

std::size_t AllocationCounter::allocations() const { return allocationCount - allocationsAtStart; }
std::size_t AllocationCounter::frees() const { return freeCount - freesAtStart; }
std::size_t AllocationCounter::bytes() const { return byteCount - bytesAtStart; }

// The previous failing flag and count are kept and restored on destruction, so an inner FailingNew
// leaves an outer one as it was.
FailingNew::FailingNew (std::size_t succeeding) : wasFailing (failingNew), leftBefore (newsLeft)
{
    failingNew = true;
    newsLeft = succeeding;
}

FailingNew::~FailingNew()
{
    failingNew = wasFailing;
    newsLeft = leftBefore;
}

bool FailingNew::works() { return ORVANE_COUNT_C_ALLOCATIONS != 0; }

CopyingGrowth::CopyingGrowth() : wasCopying (copyingGrowth), copiedAtStart (copiedByGrowth) { copyingGrowth = true; }
CopyingGrowth::~CopyingGrowth() { copyingGrowth = wasCopying; }
bool CopyingGrowth::works() { return ORVANE_COUNT_C_ALLOCATIONS != 0; }
std::size_t CopyingGrowth::bytesCopied() const { return copiedByGrowth - copiedAtStart; }

bool AllocationCounter::counts() { return ORVANE_COUNT_C_ALLOCATIONS != 0; }

// Prints the note and records the property only once per test, however often it is called. The
// mutex guards the last name noted, which every thread shares.
void noteAllocationsNotCounted()
{
    static std::mutex lock;
    static std::string lastNoted;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test != nullptr ? std::string (test->test_suite_name()) + "." + test->name() : std::string();
    const std::lock_guard<std::mutex> hold (lock);
    if (name == lastNoted)
        return;
    lastNoted = name;
    testing::Test::RecordProperty ("allocations", "not counted");
    std::printf ("[   NOTE   ] %s: allocations are not counted in this build (a sanitizer keeps its own allocator); not checked\n", name.c_str());
}
}
