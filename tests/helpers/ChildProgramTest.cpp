#include "helpers/ChildProgram.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>

#include <sys/mman.h>

namespace
{
constexpr std::size_t eightGiB = std::size_t { 8 } << 30;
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
// says so; what it merely reserves does not count.
TEST (ChildProgram, BoundsTheMemoryAProgramUses)
{
    const auto folder = juce::File::createTempFile ("child");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = [&] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    const struct
    {
        const char* what;
        std::vector<std::string> arguments;
        const char* ending;
    } cases[] {
        // tail keeps the last line it has read, and /dev/zero has no line end.
        { "reading without bound", { "/usr/bin/tail", "/dev/zero" }, "killed for using more than 64 MiB of memory" },
        { "reserving 8 GiB", { self, "--gtest_also_run_disabled_tests", "--gtest_filter=ChildProgramReserving.DISABLED_EightGiB" }, "exit status 0" },
    };
    for (const auto& c : cases)
    {
        testing_helpers::ChildProgram program (c.arguments, {}, file ("out.txt"), file ("err.txt"), std::size_t { 64 } << 20);
        ASSERT_TRUE (program.started()) << c.what;
        EXPECT_TRUE (program.waitForExit (std::chrono::seconds (60))) << c.what;
        EXPECT_EQ (program.howItEnded(), c.ending) << c.what << "\n" << program.out() << program.err();
    }
    folder.deleteRecursively();
}
