#include "helpers/UnnamedFiles.h"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace testing_helpers
{
namespace
{
#if defined(__x86_64__)
constexpr unsigned architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned architecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned architecture = 0;
#endif

// The flag's own bit (the C library's O_TMPFILE holds O_DIRECTORY's too).
constexpr unsigned unnamed = O_TMPFILE & ~O_DIRECTORY;

constexpr unsigned at (std::size_t offset)
{
    return static_cast<unsigned> (offset);
}

#ifdef SYS_open
constexpr unsigned plainOpen = SYS_open;
#else
constexpr unsigned plainOpen = SYS_openat;   // none: openat is caught first
#endif

// A system call filter: openat with O_TMPFILE among its flags fails with
// EOPNOTSUPP, and open likewise where there is one; every other call goes
// through.
sock_filter rules[] {
    BPF_STMT (BPF_LD | BPF_W | BPF_ABS, at (offsetof (seccomp_data, arch))),
    BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
    BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT (BPF_LD | BPF_W | BPF_ABS, at (offsetof (seccomp_data, nr))),
    BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2),
    BPF_STMT (BPF_LD | BPF_W | BPF_ABS, at (offsetof (seccomp_data, args[2]))),
    BPF_STMT (BPF_JMP | BPF_JA | BPF_K, 2),
    BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, plainOpen, 0, 3),
    BPF_STMT (BPF_LD | BPF_W | BPF_ABS, at (offsetof (seccomp_data, args[1]))),
    BPF_JUMP (BPF_JMP | BPF_JSET | BPF_K, unnamed, 0, 1),
    BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
    BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};

sock_fprog program { static_cast<unsigned short> (sizeof (rules) / sizeof (rules[0])), rules };
}

bool refuseUnnamedFiles() noexcept
{
    return architecture != 0 && ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
}
