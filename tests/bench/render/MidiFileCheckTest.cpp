// The words for a MIDI file's layout agree with the framework's reader on
// every file of the table: a reason exactly where the reader refuses the
// file, and none where it takes it, a count of 65535 tracks that it reads
// as none among them.
#include "bench/render/MidiFileCheck.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <string>

// Each row is checked twice, against the layout's own reason and against the framework's reader,
// so a row holds only if the two agree on whether the file is taken.
TEST (MidiFileCheck, SaysWhyTheFrameworksReaderRefusesAFile)
{
    using namespace std::string_literals;
    // Builds a 14-byte header chunk: the name, a big-endian length of 6, two bytes of format, two
    // of track count, then a time format of 0x60.
    const auto header = [] (const std::string& format, const std::string& tracks) { return "MThd\0\0\0\6"s + format + tracks + "\0\x60"s; };
    // The length of 4 counts exactly the delta of 0 and the three-byte event after it, so the
    // whole chunk is 12 bytes, the count the last row's reason gives.
    const auto track = "MTrk\0\0\0\4\0\x90\x3c\x64"s;   // one note-on
    const struct
    {
        const char* what;
        std::string bytes;
        const char* why;   // empty: taken
        // Compared only when the expected reason is empty, so the counts in refused rows, such as
        // 2 for too few tracks, go unchecked.
        int tracksRead;
    } files[] {
        { "one track of one note", header ("\0\0"s, "\0\1"s) + track, "", 1 },
        { "the header inside RIFF", "RIFF\0\0\0\0RMIDdata"s + header ("\0\0"s, "\0\1"s) + track, "", 1 },
        { "65535 tracks and none", header ("\0\1"s, "\xff\xff"s), "", 0 },
        { "a chunk the reader passes over", header ("\0\1"s, "\0\1"s) + "XTRA\0\0\0\1x"s, "", 1 },
        { "nothing", "", "it is shorter than a MIDI file's header", 0 },
        { "text", "hello, world", "it does not begin with a MIDI file's header (MThd)", 0 },
        { "RIFF without a header", "RIFF\0\0\0\0RMID"s, "it ends before its MIDI header (MThd)", 0 },
        { "a header cut short", "MThd\0\0\0\0\0\1\0"s, "its header is cut short", 0 },
        { "a header longer than the file", "MThd\0\0\1\0\0\1\0\1\0\x60"s, "its header says it is 256 bytes long, past the file's end", 0 },
        { "format 3", header ("\0\3"s, "\0\1"s) + track, "its header names format 3; a MIDI file is of format 0, 1 or 2", 0 },
        { "format 0 of two tracks", header ("\0\0"s, "\0\2"s) + track + track, "its header names format 0, which holds one track, and counts 2 tracks",
          0 },
        { "fewer tracks than counted", header ("\0\1"s, "\0\2"s) + track, "its header counts 2 tracks, and it ends after 1", 2 },
        { "a chunk longer than the file", header ("\0\1"s, "\0\1"s) + "MTrk\0\0\1\0\0"s,
          "the chunk of track 1 (at byte 14) says it holds 256 bytes, and 1 follows", 1 },
        { "bytes after the tracks", header ("\0\1"s, "\0\1"s) + track + "xy", "2 bytes follow the 1 track its header counts", 1 },
        { "65535 tracks, then one", header ("\0\1"s, "\xff\xff"s) + track,
          "12 bytes follow the header, which counts 65535 tracks, more than the reader takes (32767)", 0 },
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.what);
        const auto layout = bench::render::midiLayoutOf (file.bytes.data(), file.bytes.size());
        EXPECT_EQ (layout.why, file.why);
        // A refused file's track count is left unchecked here, since the reason alone is what must
        // match.
        if (layout.why.isEmpty())
        {
            EXPECT_EQ (layout.tracksRead, file.tracksRead);
        }

        juce::MemoryInputStream stream (file.bytes.data(), file.bytes.size(), false);
        juce::MidiFile read;
        // The reader's success must equal an empty reason, so it takes 65535 counted tracks with
        // none present yet refuses the same header followed by one track.
        EXPECT_EQ (read.readFrom (stream), layout.why.isEmpty());
    }
}
