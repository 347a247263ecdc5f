#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace testing_helpers
{
// A program run in a process of its own, for tests that must see it start
// (or fail to) within a bound. Its standard output and standard error go to
// files (a pipe nobody reads would hold a talkative program), and the memory
// it uses is watched: a program reading without bound is killed within
// moments instead of taking the machine's memory. What is bounded is memory
// in use, not address space, which a sanitizer's shadow memory and every
// helper thread's stack and allocator arena reserve without using (so a
// limit on it failed sanitized builds and machines with many cores), and only
// once the program has replaced the copy of this process that the child is
// until then: that copy's memory is this process's, hundreds of MiB in a
// test runner that has run many tests. Killed, if it still runs, when this
// is destroyed.
class ChildProgram
{
public:
    // The resident memory above which a program is killed: far more than the
    // instrument uses (under a sanitizer too; 122 MiB at most on a quiet
    // machine, the application reading a settings file at its cap), far less
    // than a machine has, which a program reading without bound takes.
    static constexpr std::size_t defaultMemoryBound = std::size_t { 2048 } << 20;

    // `environment`: NAME=VALUE entries that replace or add to this
    // process's, and NAME alone to take one out; the output files are made
    // or emptied. `inChild`, when
    // given, runs in the child just before the program replaces it (only
    // calls safe in a signal handler). Returns once the program runs in the
    // child, or could not be run there.
    ChildProgram (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                  const std::string& outFile, const std::string& errFile, std::size_t memoryBound = defaultMemoryBound,
                  void (*inChild)() = nullptr);
    ~ChildProgram();

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }

    // Polls `done` until it returns true (true), or the program has ended and
    // `done` still says no, or `bound` has passed (false).
    bool waitUntil (const std::function<bool()>& done, std::chrono::milliseconds bound);

    // Whether it ended within `bound`.
    bool waitForExit (std::chrono::milliseconds bound);

    void signal (int number) const;

    bool hasEnded();

    // The processor time it used, its threads' included, in seconds, once it
    // has ended (-1 before). Unlike the time it took, this hardly moves with
    // what else the machine runs.
    double cpuSeconds() const { return cpu; }

    // How it ended: "exit status 0", "killed by signal 11 (Segmentation
    // fault)", "killed for using more than 2048 MiB of memory" (its bound),
    // "could not be run (No such file or directory)", or "still running".
    std::string howItEnded();
    bool exitedWith (int code);

    // What it has written so far.
    std::string out() const;
    std::string err() const;

private:
    void watchMemory();

    pid_t pid = -1;
    std::string outFile, errFile;
    std::size_t memoryBound;
    std::mutex reaping;          // held while the program is reaped or signalled, so that its id is never another's
    bool ended = false;
    int status = 0;
    double cpu = -1.0;
    int runError = 0;            // why the program could not be run in the child, or 0
    std::atomic<bool> stopWatching { false }, overMemory { false };
    std::thread watcher;
};

// A run of this test program's own tests in a child process, once it is over.
struct ChildTestRun
{
    std::string ending;  // as howItEnded() says it: "exit status 0" when all went well
    std::string out, err;
};

// Runs the tests `filter` names (disabled ones too) in a new process of this
// test program, with `environment` as for ChildProgram, and waits up to
// `bound` for it to end; if it has not, it is killed, and its ending is
// "still running". A program that reports a race under a sanitizer ends
// with a status of its own (66 for ThreadSanitizer's).
ChildTestRun runTestsInChild (const std::string& filter, const std::vector<std::string>& environment, std::chrono::milliseconds bound);
}
