/*
 * Runs a program in a forked child with its standard output and error sent to files, learns
 * through a close-on-exec pipe whether the exec worked, and then watches the child's resident
 * memory from a thread, killing it above the bound. The constructor builds every array the child
 * needs before forking, waits for the exec's outcome, and only then starts the watcher. hasEnded
 * reaps the child under the reaping mutex, keeping its status and processor time. The watcher
 * checks `ended` under the same mutex before it kills, so it never signals a reaped id. The
 * waiting and reporting methods all go through hasEnded.
 */
#include "helpers/ChildProgram.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_helpers
{
namespace
{
std::string nameOf (const std::string& entry)
{
    // An entry without '=' gives the whole string, so a bare "HOME" names HOME.
    return entry.substr (0, entry.find ('='));
}

std::string contentsOf (const std::string& path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits on the read end of a close-on-exec pipe whose write end the child
// holds: it closes when the child's program replaces it, or carries the error
// of an exec that failed. The error, or 0. (A child another thread forks
// meanwhile holds a copy of the write end only until its own exec.)
int errorOfExec (int readEnd)
{
    int error = 0;
    ssize_t got = 0;
    do
        got = ::read (readEnd, &error, sizeof (error));
    while (got < 0 && errno == EINTR);
    // A read of 0 bytes means the exec closed the pipe, so the result is 0; EINTR is retried.
    return got == static_cast<ssize_t> (sizeof (error)) ? error : 0;
}
}

ChildProgram::ChildProgram (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                            const std::string& out, const std::string& err, std::size_t bound, void (*inChild)())
    : outFile (out),
      errFile (err),
      memoryBound (bound)
{
    // Everything the child needs is made before it exists: between fork and
    // exec only the plainest calls are safe.
    std::vector<std::string> entries;
    // Bare names add nothing here, but the next loop still drops inherited variables of that name:
    // with {"LANG=C", "HOME"}, LANG=C is added and the inherited LANG and HOME are left out.
    for (const auto& own : environment)
        if (own.find ('=') != std::string::npos)
            entries.push_back (own);
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        if (std::none_of (environment.begin(), environment.end(), [&] (const std::string& own) { return nameOf (own) == nameOf (entry); }))
            entries.push_back (entry);
    }
    std::vector<char*> envp, argv;
    // These pointers point into `entries` and `args`, which the child's copy of this frame keeps
    // alive until execve.
    for (auto& entry : entries)
        envp.push_back (entry.data());
    envp.push_back (nullptr);
    std::vector<std::string> args (arguments);
    for (auto& argument : args)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    // O_CLOEXEC keeps these descriptors out of other programs; dup2 clears the flag on the copies
    // at 1 and 2.
    const int outFd = ::open (outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open (errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int ran[2] = { -1, -1 };
    // If any of these fails there is no fork: pid stays -1 and howItEnded says "not started".
    if (outFd >= 0 && errFd >= 0 && ::pipe2 (ran, O_CLOEXEC) == 0)
    {
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (outFd, STDOUT_FILENO);
            ::dup2 (errFd, STDERR_FILENO);
            // This runs after the redirection, so anything it writes goes to the files.
            if (inChild != nullptr)
                inChild();
            ::execve (argv[0], argv.data(), envp.data());
            // errno is saved before write can change it; _exit skips atexit handlers and the
            // flushing of stdio buffers copied from the parent.
            const int error = errno;
            [[maybe_unused]] const auto written = ::write (ran[1], &error, sizeof (error));
            ::_exit (127);
        }
    }
    // The parent's write end must be closed, or the read in errorOfExec would never see end of
    // file.
    for (const int fd : { outFd, errFd, ran[1] })
        if (fd >= 0)
            ::close (fd);
    // Until its exec the child is a copy of this process, with this
    // process's resident memory: the watcher starts once the program runs.
    if (pid > 0)
        runError = errorOfExec (ran[0]);
    if (ran[0] >= 0)
        ::close (ran[0]);
    if (pid > 0 && runError == 0)
        watcher = std::thread ([this] { watchMemory(); });
}

ChildProgram::~ChildProgram()
{
    // The flag is set before the join so that the watcher's loop stops; the kill and wait then
    // reap a child still running.
    stopWatching = true;
    if (watcher.joinable())
        watcher.join();
    if (pid > 0 && ! hasEnded())
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
    }
}

// Reads the program's resident size every few milliseconds (a program
// reading a device without bound gains some hundreds of MiB between two
// looks at most) until it has ended.
void ChildProgram::watchMemory()
{
    const auto statm = "/proc/" + std::to_string (pid) + "/statm";
    const auto pageSize = static_cast<std::size_t> (::sysconf (_SC_PAGESIZE));
    while (! stopWatching.load())
    {
        std::size_t size = 0, resident = 0;
        // The second field of statm is resident pages. Once the process is gone, both stay 0 and
        // nothing is killed.
        std::ifstream (statm) >> size >> resident;
        // With 4 KiB pages and a 192 MiB bound, 49153 resident pages are enough to kill it.
        if (resident * pageSize > memoryBound)
        {
            // Under the lock, a reaped pid cannot be reused between the check and the kill;
            // overMemory is set first so that howItEnded reports the kill.
            const std::lock_guard<std::mutex> hold (reaping);
            if (! ended)
            {
                overMemory = true;
                ::kill (pid, SIGKILL);
            }
            return;
        }
        {
            const std::lock_guard<std::mutex> hold (reaping);
            if (ended)
                return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

bool ChildProgram::hasEnded()
{
    const std::lock_guard<std::mutex> hold (reaping);
    rusage usage {};
    // WNOHANG never blocks. Once `ended` is set, status is kept as it is.
    if (! ended && pid > 0 && ::wait4 (pid, &status, WNOHANG, &usage) == pid)
    {
        ended = true;
        // For example, 1 s and 250000 µs give 1.25.
        const auto seconds = [] (const timeval& t) { return static_cast<double> (t.tv_sec) + 1.0e-6 * static_cast<double> (t.tv_usec); };
        cpu = seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }
    return ended;
}

bool ChildProgram::waitUntil (const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    if (pid <= 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        // The end is taken before `done` is asked, so output written just before the exit still
        // counts.
        const bool over = hasEnded();
        if (done())
            return true;
        if (over || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

bool ChildProgram::waitForExit (std::chrono::milliseconds bound)
{
    return waitUntil ([this] { return hasEnded(); }, bound);
}

void ChildProgram::signal (int number) const
{
    if (pid > 0 && ! ended)
        ::kill (pid, number);
}

std::string ChildProgram::howItEnded()
{
    if (pid <= 0)
        return "not started";
    if (runError != 0)
        return std::string ("could not be run (") + ::strerror (runError) + ")";
    if (! hasEnded())
        return "still running";
    if (overMemory.load())
        return "killed for using more than " + std::to_string (memoryBound >> 20) + " MiB of memory";
    // The order matters: runError comes before the exec's own status of 127, and overMemory comes
    // before the SIGKILL that status records.
    if (WIFEXITED (status))
        return "exit status " + std::to_string (WEXITSTATUS (status));
    if (WIFSIGNALED (status))
        return "killed by signal " + std::to_string (WTERMSIG (status)) + " (" + ::strsignal (WTERMSIG (status)) + ")";
    return "ended";
}

bool ChildProgram::exitedWith (int code)
{
    return hasEnded() && WIFEXITED (status) && WEXITSTATUS (status) == code;
}

std::string ChildProgram::out() const
{
    return contentsOf (outFile);
}

std::string ChildProgram::err() const
{
    return contentsOf (errFile);
}

ChildTestRun runTestsInChild (const std::string& filter, const std::vector<std::string>& environment, std::chrono::milliseconds bound)
{
    std::string folder = (std::filesystem::temp_directory_path() / "child-tests-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place.
    if (::mkdtemp (folder.data()) == nullptr)
        return { std::string ("not started: no folder for its output (") + ::strerror (errno) + ")", {}, {} };

    ChildTestRun run;
    {
        // /proc/self/exe is this test program itself; the block destroys the program before its
        // folder is removed.
        ChildProgram program ({ std::filesystem::read_symlink ("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                                "--gtest_filter=" + filter },
                              environment, folder + "/out.txt", folder + "/err.txt");
        program.waitForExit (bound);
        // This is asked before destruction, so an overrun says "still running".
        run = { program.howItEnded(), program.out(), program.err() };
    }
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
    return run;
}
}
