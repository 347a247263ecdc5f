#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// What a folder holds, by name. The system names a folder's entries in bytes,
// which need not be text; the framework's listings (its file dialog's among
// them) read each ill-formed sequence of a name as U+FFFD, a name no file
// has. Folders are listed here, once each, and only names that are UTF-8
// text are taken for files.
namespace brim::files
{
// The entries of a folder that are not folders (a link judged by what it
// leads to), as juce::File::findChildFiles lists them for findFiles, whose
// names end in `ending` (letters of ASCII in either case; every name when it
// is empty). Only names that are UTF-8 text are listed as files: no file has
// the name the framework makes of the others. Those are counted, the first
// of them as the text it can be, and kept as the framework names them (each
// ill-formed sequence as U+FFFD), for a list that shows them as such.
struct Listing
{
    juce::Array<juce::File> files;
    int notText = 0;
    juce::String firstNotText;               // quoted, each ill-formed sequence as U+FFFD
    juce::Array<juce::File> notTextFiles;    // named so; nothing on the disk has the name
};
Listing listFiles (const juce::File& folder, const juce::String& ending = {});

// The names of a folder's entries ("." and ".." left out), read once through
// an open descriptor of it (which stays open), as the system gives them:
// bytes, which may be no text. Every listing here is this one.
std::vector<std::string> namesIn (int folder);

// Why a path names nothing, when it is a path the framework made of a name
// that is no UTF-8 text: its listings (a file dialog's among them) read each
// ill-formed sequence of a name as U+FFFD, so that a name picked there is
// one nothing on the disk has. Said when nothing has the path, and the first
// part of it that nothing has is, read so, the name of an entry that is no
// text in the folder above it: "its name is not UTF-8 text", or "the folder
// \"...\" on its path has a name that is not UTF-8 text". Empty otherwise: a
// new name that holds U+FFFD itself (one typed) is a name like any other.
// The readers and writers here say it in place of the file missing.
juce::String whyNotTextName (const juce::File& file);
}
