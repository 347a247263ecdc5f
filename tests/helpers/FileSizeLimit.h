#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testing_helpers
{
// This process's files held to at most `bytes` for as long as this lives, as
// a full disk holds them: a write past the limit fails (the signal it would
// raise is ignored meanwhile) while smaller files are written as before.
// Process-wide: only for a test that runs alone, with its own files made
// before.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &before);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { bytes < before.rlim_max ? bytes : before.rlim_max, before.rlim_max };
        set = setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    bool isSet() const { return set; }

private:
    rlimit before {};
    void (*previousHandler) (int) = SIG_DFL;
    bool set = false;
};
}
