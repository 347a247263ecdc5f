#pragma once

namespace testing_helpers
{
// The calling process, and every program it runs from then on, is refused
// files with no name (Linux's O_TMPFILE) as a file system without them
// refuses them (EOPNOTSUPP), so that a writer's other way, a file named from
// the start, is what runs. For a child program (ChildProgram's `inChild`):
// it cannot be undone. Only system calls, safe between fork and exec. False
// where it could not be done.
bool refuseUnnamedFiles() noexcept;
}
