#include "helpers/ChildProgram.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
constexpr std::size_t eightGiB = std::size_t { 8 } << 30;
// Eleven times the 17 MiB this test program uses as it starts; a quarter of
// what the parent holds below, a fortieth of what the child reserves.
constexpr std::size_t bound = std::size_t { 192 } << 20;

std::size_t residentBytesOfThisProcess()
{
    std::size_t size = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> size >> resident;
    return resident * static_cast<std::size_t> (::sysconf (_SC_PAGESIZE));
}

// Memory this process holds and has written, so resident. Mapped rather than
// allocated: a compiler may drop an allocation nobody reads, with its writes.
class WrittenMemory
{
public:
    explicit WrittenMemory (std::size_t bytes)
        : size (bytes),
          start (::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        if (start != MAP_FAILED)
            std::memset (start, 1, size);
    }

    ~WrittenMemory()
    {
        if (start != MAP_FAILED)
            ::munmap (start, size);
    }

    WrittenMemory (const WrittenMemory&) = delete;
    WrittenMemory& operator= (const WrittenMemory&) = delete;

private:
    const std::size_t size;
    void* const start;
};
}

// Run by BoundsTheMemoryAProgramUses in a child process: address space far
// beyond any bound, as a sanitizer's shadow memory or many threads' stacks
// and allocator arenas take it, with next to nothing of it in use.
TEST (ChildProgramReserving, DISABLED_EightGiB)
{
    void* const reserved = ::mmap (nullptr, eightGiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE (reserved, MAP_FAILED);
    static_cast<char*> (reserved)[0] = 1;
    ::munmap (reserved, eightGiB);
}

// A program is killed as soon as the memory it uses passes its bound, and
// says so; what it merely reserves does not count, nor does the parent's: the
// parent here holds far more than the bound in use, as a runner does after
// many tests, and a child is a copy of it until its program replaces it.
TEST (ChildProgram, BoundsTheMemoryAProgramUses)
{
    const auto folder = juce::File::createTempFile ("child");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = [&] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    const WrittenMemory held (4 * bound);
    ASSERT_GT (residentBytesOfThisProcess(), 2 * bound);

    const struct
    {
        const char* what;
        std::vector<std::string> arguments;
        const char* ending;
        int starts;
    } cases[] {
        // tail keeps the last line it has read, and /dev/zero has no line end.
        { "reading without bound", { "/usr/bin/tail", "/dev/zero" }, "killed for using more than 192 MiB of memory", 1 },
        { "reserving 8 GiB", { self, "--gtest_also_run_disabled_tests", "--gtest_filter=ChildProgramReserving.DISABLED_EightGiB" }, "exit status 0", 1 },
        // Ends within moments of its start, when the watcher is most likely
        // to look at a child that has not yet become it.
        { "a program that ends at once", { "/bin/true" }, "exit status 0", 20 },
    };
    for (const auto& c : cases)
        for (int start = 0; start < c.starts; ++start)
        {
            testing_helpers::ChildProgram program (c.arguments, {}, file ("out.txt"), file ("err.txt"), bound);
            ASSERT_TRUE (program.started()) << c.what;
            // Each ends within 0.3 s on a quiet machine; held, for ever.
            EXPECT_TRUE (program.waitForExit (std::chrono::seconds (60))) << c.what;
            EXPECT_EQ (program.howItEnded(), c.ending) << c.what << ", start " << start << "\n" << program.out() << program.err();
        }
    folder.deleteRecursively();
}

// A program that cannot be run says why, not as an exit status that the
// program itself might have chosen.
TEST (ChildProgram, SaysWhyItsProgramCouldNotBeRun)
{
    const auto folder = juce::File::createTempFile ("child");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = [&] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    const struct
    {
        std::string path;
        const char* ending;
    } cases[] {
        { file ("not-there"), "could not be run (No such file or directory)" },
        { folder.getFullPathName().toStdString(), "could not be run (Permission denied)" },
    };
    for (const auto& c : cases)
    {
        testing_helpers::ChildProgram program ({ c.path }, {}, file ("out.txt"), file ("err.txt"));
        EXPECT_EQ (program.howItEnded(), c.ending) << c.path;
        EXPECT_TRUE (program.waitForExit (std::chrono::seconds (10))) << c.path;   // at once; held, for ever
    }
    folder.deleteRecursively();
}
