#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_helpers
{
// While this lives, the calling thread meets files' permissions as any user
// does: root's capabilities to pass them by (to write into any folder, read
// or write any file, change any file's permissions) are set aside, and given
// back when it goes. Other threads keep theirs. Does nothing for a user who
// has none, to whom permissions apply anyway.
class PermissionsApply
{
public:
    PermissionsApply()
    {
        if (::syscall (SYS_capget, &header, held) != 0)
            return;
        __user_cap_data_struct lowered[2] { held[0], held[1] };
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            lowered[0].effective &= ~(1u << capability);
        set = ::syscall (SYS_capset, &header, lowered) == 0;
    }

    ~PermissionsApply()
    {
        if (set)
            ::syscall (SYS_capset, &header, held);
    }

    PermissionsApply (const PermissionsApply&) = delete;
    PermissionsApply& operator= (const PermissionsApply&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct held[2] {};
    bool set = false;
};
}
