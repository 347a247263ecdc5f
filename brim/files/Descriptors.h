#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <sys/types.h>
#endif

// The system's calls the readers, writers and keepers of copies here make on
// open files and folders, each written once: whole writes and reads (a call
// interrupted or cut short goes on), a folder's names put on the disk, a
// file of this user opened without following a link or waiting, a file with
// no name given one later. POSIX systems only.
namespace brim::files
{
// The system's words for an error: "No space left on device", ...
juce::String systemError (int error);

// "it cannot be written (<the system's words>)".
juce::String cannotWrite (int error);

// A path quoted as the lines say it.
juce::String quoted (const juce::File& file);

#if ! JUCE_WINDOWS
// Why what a name leads to is no regular file: "it is a folder, not a file", ...
juce::String notRegular (mode_t mode);

// The permissions of what a name leads to; `otherwise` when it is not there.
mode_t permissionsOf (const juce::File& file, mode_t otherwise);

// Writes every byte, from `offset` on where it is not negative; 0, or the
// error.
int writeAll (int fd, const void* data, std::size_t size, off_t offset = -1);

// `size` bytes of a regular file from `offset` on into `into`, read through
// a descriptor open on it; false when they cannot all be read.
bool readAt (int fd, void* into, std::size_t size, off_t offset);

// What a regular file holds now, `size` bytes from its start, read through a
// descriptor open on it; false when it cannot be read whole.
bool readAll (int fd, std::size_t size, juce::MemoryBlock& bytes);

// Puts a folder's names on the disk: a file renamed, made or removed there
// survives a crash once this returns. 0, or the error; a file system that
// cannot sync a folder has nothing to put there.
int syncFolder (const juce::File& folder);

// The same through a descriptor open on the folder.
int syncFolder (int folder);

// A regular file of this user under `name` in the folder, opened for
// reading without following a link or waiting (nothing else, a device
// least of all, is opened), with what it is; -1 when there is none.
int openOwnFile (int folder, const char* name, struct stat& about);

// A file with no name in a folder (`path` from `folder`, a descriptor or
// AT_FDCWD), open for writing, where the file system makes one and it can
// be given a name later through /proc (linkIn); else -1.
int openUnnamed (int folder, const char* path, mode_t mode);

// The file with no name open at `fd` given the name `name` (from `folder`,
// as for openUnnamed); like O_EXCL, a link never takes the place of what has
// the name, nor follows it. 0, or the error (EEXIST: the name is taken).
int linkIn (int fd, int folder, const char* name);
#endif
}
