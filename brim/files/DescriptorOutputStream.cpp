/*
 * Writes bytes through one POSIX descriptor and counts the position itself rather than asking the
 * system. The first error is kept in `failure` and stops every later write and seek. `finish`
 * syncs and closes, then marks the descriptor gone so that the destructor does not close it a
 * second time.
 */
#include "brim/files/DescriptorOutputStream.h"

#include "brim/files/Descriptors.h"

#include <cerrno>

#if ! JUCE_WINDOWS
 #include <unistd.h>

namespace brim::files
{
DescriptorOutputStream::DescriptorOutputStream (int fd) noexcept
    : descriptor (fd)
{
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool DescriptorOutputStream::write (const void* data, std::size_t size)
{
    // Only the first error is kept: once it is set, no write is tried again.
    if (failure == 0)
        failure = descriptor < 0 ? EBADF : writeAll (descriptor, data, size);
    if (failure != 0)
        return false;
    position += static_cast<juce::int64> (size);
    return true;
}

bool DescriptorOutputStream::setPosition (juce::int64 to)
{
    // A seek to where the stream already is succeeds even after a failure, or on a pipe.
    if (to == position)
        return true;
    if (descriptor < 0 || failure != 0 || ::lseek (descriptor, static_cast<off_t> (to), SEEK_SET) < 0)
        return false;
    position = to;
    return true;
}

juce::String DescriptorOutputStream::error() const
{
    return failure != 0 ? systemError (failure) : juce::String();
}

bool DescriptorOutputStream::finish (bool sync)
{
    if (descriptor < 0)
        return failure == 0;
    if (failure == 0 && sync && ::fsync (descriptor) != 0)
        failure = errno;
    if (::close (descriptor) != 0 && failure == 0)
        failure = errno;
    descriptor = -1;
    return failure == 0;
}
}
#endif
