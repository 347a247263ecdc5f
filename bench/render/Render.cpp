// Offline renderer: plays a preset through the whole instrument, block by
// block as a host would, writes the result to a WAV file and prints the CPU
// time as a share of the audio's duration, with the worst block against its
// budget. The way to compare the instrument's cost across changes (or with
// other instruments): same notes, rate and block size, one machine.
//
// Its options are written once, as the help text below (`usage`), which
// `orvane_render --help` prints. The patches of --patch are those of
// bench/BenchPatches.h.
#include "brim/files/DescriptorOutputStream.h"
#include "brim/files/Environment.h"
#include "brim/files/Reading.h"
#include "brim/files/Utf8.h"
#include "brim/files/Writing.h"
#include "brim/presets/Numbers.h"
#include "brim/profile/StageProfile.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/PluginState.h"

#include "../BenchPatches.h"
#include "Descriptors.h"
#include "MidiEvents.h"
#include "MidiFileCheck.h"
#include "WavOut.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const usage = R"(usage: orvane_render [--state FILE] [--preset NAME] [--midi FILE.mid | --notes N | --chord 60,64,67]
                     [--hold SECONDS] [--tail SECONDS] [--velocity 1-127]
                     [--rate HZ] [--block SAMPLES] [--length SECONDS]
                     [--live on|off] [--out FILE.wav] [--save-state FILE] [--list]
                     [--patch init|worst|warped] [--profile] [--help]

Plays a preset through the whole instrument, block by block as a host would,
writes the result to a WAV file and prints the CPU time as a share of the
audio's duration, with the worst block against its budget.

  --state FILE        restore a saved plug-in state (as a host keeps it) first
  --preset NAME       then load the preset of that name (any letter case)
  --patch P           then set one of the benchmarks' patches: init ("Init"),
                      worst (the heaviest plain patch) or warped (the same warped)
  --save-state FILE   write the state the render starts from, so that --state
                      with that file renders the same again; a state is
                      written only to a file
  --list              print the presets, numbered, before rendering
  --midi FILE.mid     play a MIDI file, every track; or
  --notes N           hold N notes a major third apart, folded into five
                      octaves from C2 (1 to 128; 16); or
  --chord 60,64,67    hold these MIDI notes (0 to 127, each once)
  --hold SECONDS      how long the notes are held (15)
  --tail SECONDS      how much follows the notes' release or the MIDI file's
                      end (2)
  --velocity V        the held notes' velocity, 1 to 127 (100)
  --length SECONDS    the length of the render (the notes or file and the tail)
  --rate HZ           the sample rate in whole hertz, 8000 to 384000 (44100)
  --block SAMPLES     the block size, 1 to 16384 (64)
  --live on|off       the instrument's live mode (on)
  --out FILE.wav      where the render goes (orvane-render.wav): a file there is
                      replaced once the render is whole, a link written
                      through; a pipe or a device (a named pipe, /dev/null) is
                      written as a stream; nothing else is put in place of. A
                      descriptor the shell opened (/dev/stdout, /dev/fd/N) is
                      written through, from where it stands, whatever it is
                      open on. A render stopped midway leaves no file of its
                      own; what it streamed stays, its header giving the
                      whole render's sizes
  --profile           render the same a second time with the processor's stage
                      timers on and print where the time went: globals, the
                      voices by phase, the filter bank, each effect and the
                      output stage, as shares of the callback's time and of
                      real time; the CPU share and worst block above it come
                      from the first, untimed render
  --help, -h          print this and stop

SECONDS is a decimal number, 0 or more (2, 0.5). A value outside what its
option takes is refused; so is a FILE ending in /, which names a folder.
Without arguments: 44.1 kHz, 64-sample blocks, 16 notes held 15 s, on the
preset the instrument starts with.
)";

struct Options
{
    juce::String preset;
    juce::File midiFile;
    std::vector<int> chord;
    int notes = 16;
    int velocity = 100;
    double hold = 15.0, tail = 2.0;
    int rate = 44100;
    int block = 64;
    double length = -1.0;   // seconds; below 0: hold + tail, or the MIDI file's length + tail
    bool live = true;
    juce::File out;   // none given: orvane-render.wav in the working folder
    juce::File stateIn, stateOut;
    bool list = false;
    bool profile = false;
    bool help = false;
    juce::String patch;
};

// What an option's value is. Each kind is read by one reader, the whole
// text, numbers by the one reader of numbers from outside.
enum class Kind
{
    flag,      // no value
    whole,     // a whole number from `low` to `high`
    seconds,   // a decimal number, 0 or more
    notes,     // whole numbers from `low` to `high`, separated by commas
    onOff,     // on or off
    choice,    // one of `words`
    text,      // any text but none
    file       // a path, not one ending in /, which names a folder
};

using Field = std::variant<bool Options::*, int Options::*, double Options::*, std::vector<int> Options::*, juce::String Options::*,
                           juce::File Options::*>;

struct Option
{
    const char* name;
    Kind kind;
    Field field;
    const char* takes = "";   // what the value is, in the refusal's words
    int low = 0, high = 0;
    const char* words = "";   // a choice's words, separated by spaces
};

// Every option the renderer takes, as --help states it.
const Option options[] {
    { "--state", Kind::file, &Options::stateIn, "a state file" },
    { "--preset", Kind::text, &Options::preset, "a preset's name" },
    { "--patch", Kind::choice, &Options::patch, "init, worst or warped", 0, 0, "init worst warped" },
    { "--save-state", Kind::file, &Options::stateOut, "a file to write the state to" },
    { "--list", Kind::flag, &Options::list },
    { "--midi", Kind::file, &Options::midiFile, "a MIDI file" },
    { "--notes", Kind::whole, &Options::notes, "a whole number of notes", 1, 128 },
    { "--chord", Kind::notes, &Options::chord, "MIDI notes", 0, 127 },
    { "--hold", Kind::seconds, &Options::hold },
    { "--tail", Kind::seconds, &Options::tail },
    // A velocity of 0 is a release.
    { "--velocity", Kind::whole, &Options::velocity, "a whole velocity", 1, 127 },
    { "--length", Kind::seconds, &Options::length },
    // The file's header holds whole hertz only, and the render must be at
    // the rate it says: a rate it cannot be is refused, never rounded or
    // clamped to one it can.
    { "--rate", Kind::whole, &Options::rate, "whole hertz", 8000, 384000 },
    { "--block", Kind::whole, &Options::block, "a whole number of samples", 1, 16384 },
    { "--live", Kind::onOff, &Options::live },
    { "--out", Kind::file, &Options::out, "a file to write the render to" },
    { "--profile", Kind::flag, &Options::profile },
    { "--help", Kind::flag, &Options::help },
    { "-h", Kind::flag, &Options::help },
};

// Where the renderer says what it rendered and how long it took: standard
// output, unless the render or the state goes there (--out /dev/stdout),
// which the words would follow into the reader's file.
std::FILE* said = stdout;

// Whether a path, or the descriptor taken for it, is open on the file
// standard output is.
bool isStandardOutput (const juce::File& path, int descriptor)
{
    struct stat standard {}, at {};
    const bool found = descriptor >= 0 ? ::fstat (descriptor, &at) == 0 : ::stat (path.getFullPathName().toRawUTF8(), &at) == 0;
    return found && ::fstat (STDOUT_FILENO, &standard) == 0 && standard.st_dev == at.st_dev && standard.st_ino == at.st_ino;
}

// Descriptors of the renderer's own onto what --out and --save-state named
// through the system's folder of descriptors; -1 where they name a path.
struct Handed
{
    int out = -1, stateOut = -1;
};

// A render stopped by Ctrl-C, a kill or a closed terminal leaves nothing of
// its file: the new file, where it has a name yet, goes, and the signal
// then ends the program as it would have (the handler is reset as it runs),
// so that its exit status stays the signal's. A signal ignored when the
// renderer started stays ignored.
void endCutShort (int signal)
{
    brim::files::removeUnfinished();
    ::raise (signal);
}

void removeUnfinishedOnStop()
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction before {};
        if (::sigaction (signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = endCutShort;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset (&action.sa_mask);
        ::sigaction (signal, &action, nullptr);
    }
}

void fail (const juce::String& text)
{
    std::fprintf (stderr, "Brimworth: %s\n", text.toRawUTF8());
    std::fflush (stderr);
}

// A file named on the command line; a relative name is taken from the
// working folder, which must have a name that is text.
bool fileOf (const juce::String& option, const juce::String& path, juce::File& file)
{
    if (const auto found = brim::files::fileOfPath (path))
    {
        file = *found;
        return true;
    }
    fail ("renderer: " + option + " names \"" + path + "\" from the working folder, whose name is not UTF-8 text: give the whole path");
    return false;
}

// A whole number from low to high, written as the one reader of numbers
// reads one ("48000", "4.8e4"); nothing otherwise.
std::optional<int> wholeIn (const juce::String& text, int low, int high)
{
    const auto number = brim::presets::readWholeNumber (text);
    if (! number || *number < low || *number > high)
        return std::nullopt;
    return static_cast<int> (*number);
}

// A value as a refusal shows it: on one line, and not much of it.
juce::String shown (const juce::String& value)
{
    if (value.isEmpty())
        return "nothing";
    constexpr int longest = 80;
    const auto bytes = (value.length() > longest ? value.substring (0, longest) + "..." : value).toStdString();
    // A control character is one byte in UTF-8, never part of another.
    std::string line;
    for (const char c : bytes)
    {
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            line += "\xEF\xBF\xBD";
        else
            line += c;
    }
    return brim::files::textOfUtf8 (line);
}

// What the option takes, as its refusal says it.
juce::String takes (const Option& option)
{
    switch (option.kind)
    {
        case Kind::whole: return juce::String (option.takes) + " from " + juce::String (option.low) + " to " + juce::String (option.high);
        case Kind::seconds: return "seconds, a decimal number 0 or more";
        case Kind::notes:
            return juce::String (option.takes) + " from " + juce::String (option.low) + " to " + juce::String (option.high)
                   + ", each once, separated by commas";
        case Kind::onOff: return "on or off";
        case Kind::flag:
        case Kind::choice:
        case Kind::text:
        case Kind::file: return option.takes;
    }
    return {};
}

// Reads the value of `option` into `o` (a file's path is only checked):
// false when it is not a value the option takes.
bool read (const Option& option, const juce::String& value, Options& o)
{
    switch (option.kind)
    {
        case Kind::flag: return false;
        case Kind::whole:
            if (const auto n = wholeIn (value, option.low, option.high))
            {
                o.*std::get<int Options::*> (option.field) = *n;
                return true;
            }
            return false;
        case Kind::seconds:
        {
            const auto seconds = brim::presets::readNumber (value);
            if (! seconds || ! std::isfinite (*seconds) || *seconds < 0.0)
                return false;
            o.*std::get<double Options::*> (option.field) = *seconds + 0.0;   // -0 as 0
            return true;
        }
        case Kind::notes:
        {
            // Each note once: the list is then never longer than the range,
            // however long the text.
            const auto text = value.toStdString();
            std::vector<int> notes;
            for (std::size_t from = 0;;)
            {
                const auto comma = std::min (text.find (',', from), text.size());
                const auto n = wholeIn (brim::files::textOfUtf8 (std::string_view (text).substr (from, comma - from)), option.low, option.high);
                if (! n || std::find (notes.begin(), notes.end(), *n) != notes.end())
                    return false;
                notes.push_back (*n);
                if (comma == text.size())
                    break;
                from = comma + 1;
            }
            o.*std::get<std::vector<int> Options::*> (option.field) = std::move (notes);
            return true;
        }
        case Kind::onOff:
            if (value != "on" && value != "off")
                return false;
            o.*std::get<bool Options::*> (option.field) = value == "on";
            return true;
        case Kind::choice:
            if (! juce::StringArray::fromTokens (option.words, false).contains (value))
                return false;
            o.*std::get<juce::String Options::*> (option.field) = value;
            return true;
        case Kind::text:
            if (value.isEmpty())
                return false;
            o.*std::get<juce::String Options::*> (option.field) = value;
            return true;
        case Kind::file:
            return value.isNotEmpty() && ! value.endsWithChar ('/');
    }
    return false;
}

// The descriptor a file names (see Descriptors.h), taken into `taken`;
// nothing when it names none. False, with the line, when it names one that
// cannot be written.
bool takeNamed (const juce::File& file, const bench::render::StandardDescriptors& standard, int& taken, const juce::String& refusal)
{
    const int named = bench::render::descriptorNamed (file);
    if (named < 0)
        return true;
    const auto handed = bench::render::takeDescriptor (named, standard);
    if (handed.fd < 0)
    {
        fail ("renderer: " + refusal + file.getFullPathName() + ": " + handed.why);
        return false;
    }
    taken = handed.fd;
    return true;
}

bool parse (int argc, char** argv, Options& o)
{
    // Each argument is text only when it is UTF-8: read as JUCE reads a char
    // pointer, a name of letters beyond ASCII named another file.
    const auto arguments = brim::files::argumentsOf (argc, argv);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (! arguments[i])
        {
            fail ("renderer: argument " + juce::String (static_cast<int> (i) + 1) + " is not UTF-8 text ("
                  + brim::files::quotedForWords (argv[i + 1]) + ")");
            return false;
        }

    const auto count = static_cast<int> (arguments.size());
    for (int i = 0; i < count; ++i)
    {
        const auto& key = *arguments[static_cast<std::size_t> (i)];
        const auto option = std::find_if (std::begin (options), std::end (options), [&] (const Option& row) { return key == row.name; });
        if (option == std::end (options))
        {
            fail ("renderer: unknown option " + shown (key) + " (--help lists the options)");
            return false;
        }
        if (option->kind == Kind::flag)
        {
            const auto field = std::get<bool Options::*> (option->field);
            o.*field = true;
            if (field == &Options::help)
                return true;
            continue;
        }
        if (i + 1 >= count)
        {
            fail ("renderer: " + key + " needs a value (--help lists the options)");
            return false;
        }
        const auto& value = *arguments[static_cast<std::size_t> (++i)];
        if (! read (*option, value, o))
        {
            const auto folder = option->kind == Kind::file && value.endsWithChar ('/');
            fail ("renderer: " + key + " takes " + takes (*option) + (folder ? ", and " + shown (value) + " names a folder" : ", not " + shown (value))
                  + " (--help lists the options)");
            return false;
        }
        if (option->kind == Kind::file && ! fileOf (key, value, o.*std::get<juce::File Options::*> (option->field)))
            return false;
    }
    return o.out != juce::File() || fileOf ("the render's file", "orvane-render.wav", o.out);
}

// The generated chord: the given notes, or n notes a major third apart
// folded into five octaves from C2, each once.
std::vector<int> chordNotes (const Options& o)
{
    if (! o.chord.empty())
        return o.chord;
    std::vector<int> notes;
    for (int k = 0; static_cast<int> (notes.size()) < o.notes && k < 512; ++k)
    {
        const int n = 36 + (k * 4 + k / 15) % 60;
        if (std::find (notes.begin(), notes.end(), n) == notes.end())
            notes.push_back (n);
    }
    return notes;
}

using bench::render::Events;

// Every event, stamped in samples, in order (see MidiEvents.h): a list
// rather than one buffer of the framework's, whose each block's buffer takes
// only the block's.
bool loadEvents (const Options& o, Events& events, double& seconds)
{
    using bench::render::sampleAt;
    if (o.midiFile == juce::File())
    {
        const auto off = sampleAt (o.hold, o.rate);
        for (const int n : chordNotes (o))
        {
            events.push_back ({ 0, juce::MidiMessage::noteOn (1, n, static_cast<juce::uint8> (o.velocity)) });
            events.push_back ({ off, juce::MidiMessage::noteOff (1, n) });
        }
        bench::render::putInOrder (events);
        seconds = o.hold;
        return true;
    }

    constexpr std::size_t largestMidiFile = 64 << 20;
    const auto name = o.midiFile.getFullPathName();
    const auto reading = brim::files::readWhole (o.midiFile, largestMidiFile);
    if (! reading.wasRead())
    {
        fail ("renderer: cannot read the MIDI file " + name + ": " + (reading.refused() ? reading.why : juce::String ("it is missing")));
        return false;
    }
    // The framework's reader says only whether it took the file; the
    // layout says why not.
    const auto layout = bench::render::midiLayoutOf (reading.bytes.getData(), reading.bytes.getSize());
    juce::MemoryInputStream stream (reading.bytes, false);
    juce::MidiFile file;
    // Its note-offs are matched in playedOf, in one walk.
    if (! file.readFrom (stream, false))
    {
        fail ("renderer: cannot read the MIDI file " + name + ": "
              + (layout.why.isNotEmpty() ? layout.why : juce::String ("the framework's MIDI reader does not take it")));
        return false;
    }
    auto played = bench::render::playedOf (file, o.rate);
    events = std::move (played.events);
    seconds = played.seconds;
    const int read = played.read;
    if (played.notes > 0)
        return true;

    // A render of silence would pass for the file's.
    const auto tracks = juce::String (file.getNumTracks()) + (file.getNumTracks() == 1 ? " track holds " : " tracks hold ");
    fail ("renderer: the MIDI file " + name + " holds no notes: "
          + (layout.tracksCounted > 0 && layout.tracksRead == 0
                 ? "its header counts " + juce::String (layout.tracksCounted) + " tracks, more than the reader takes (32767), so it reads none"
             : file.getNumTracks() == 0 ? juce::String ("it holds no track")
             : read == 0 ? "its " + tracks + "no event that can be read (a track ends at its first malformed delta time or event)"
                         : "its " + tracks + juce::String (read) + (read == 1 ? " event, which is no note" : " events, none of them a note")));
    return false;
}

bool choosePreset (OrvaneProcessor& processor, const Options& o)
{
    auto& presets = processor.presetManager;
    if (o.list)
        for (int i = 0; i < presets.getNumPresets(); ++i)
            std::fprintf (said, "%3d  %s  (%s)\n", i, presets.getPresetName (i).toRawUTF8(), presets.getPresetCategory (i).toRawUTF8());
    if (o.preset.isEmpty())
        return true;
    for (int i = 0; i < presets.getNumPresets(); ++i)
        if (presets.getPresetName (i).equalsIgnoreCase (o.preset))
        {
            // A file that cannot be loaded leaves the sound as it was and says
            // why; rendering that sound under the preset's name would pass
            // it off as the preset.
            presets.loadPreset (i);
            if (presets.currentIndex == i)
                return true;
            fail ("renderer: the preset \"" + presets.getPresetName (i) + "\" was not loaded");
            return false;
        }
    fail ("renderer: no preset named \"" + o.preset + "\" (--list shows them)");
    return false;
}

// The instrument restores a blob that is not its state without a word; the
// renderer says so instead of rendering the sound it happened to start with.
bool restoreState (OrvaneProcessor& processor, const juce::File& file)
{
    // A state is as large as a preset at most; anything that is no file, or
    // far larger, is not one.
    constexpr std::size_t largestStateFile = 64 << 20;
    const auto reading = brim::files::readWhole (file, largestStateFile);
    if (! reading.wasRead())
    {
        fail ("renderer: cannot read the state file " + file.getFullPathName() + ": "
              + (reading.refused() ? reading.why : juce::String ("it is missing")));
        return false;
    }
    const auto& blob = reading.bytes;
    juce::String why;
    if (! orvane::readState (blob.getData(), static_cast<int> (blob.getSize()), &why).isValid())
    {
        fail ("renderer: " + file.getFullPathName() + " holds no state of this instrument: " + why);
        return false;
    }
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    return true;
}

// Written as the instrument writes the files it keeps: through a link,
// with the permissions of the file it replaces, never in place of what is
// no regular file. A descriptor the renderer was handed (`descriptor`, not
// -1, taken over) is written through, from where it stands, when it is
// open on a file.
bool saveState (OrvaneProcessor& processor, const juce::File& file, int descriptor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto refuse = [&] (const juce::String& why)
    {
        fail ("renderer: cannot write the state file " + file.getFullPathName() + ": " + why);
        return false;
    };
    if (descriptor < 0)
    {
        if (const auto written = brim::files::replaceContents (file, blob.getData(), blob.getSize()); written.failed())
            return refuse (written.getErrorMessage());
        return true;
    }
    brim::files::DescriptorOutputStream stream (descriptor);
    struct stat about {};
    if (::fstat (descriptor, &about) != 0)
        return refuse ("it cannot be written (" + juce::String (std::strerror (errno)) + ")");
    if (! S_ISREG (about.st_mode))
        return refuse (juce::String (S_ISFIFO (about.st_mode) ? "it is a pipe"
                                     : S_ISCHR (about.st_mode) ? "it is a device"
                                     : S_ISSOCK (about.st_mode) ? "it is a socket"
                                                                : "it is no regular file")
                       + ", and a state is written only to a file");
    if (! stream.write (blob.getData(), blob.getSize()) || ! stream.finish (false))
        return refuse ("it cannot be written (" + stream.error() + ")");
    return true;
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// A processor with the state, preset, patch and live mode asked for, or null.
std::unique_ptr<OrvaneProcessor> makeProcessor (const Options& o)
{
    auto processor = std::make_unique<OrvaneProcessor>();
    if (o.stateIn != juce::File() && ! restoreState (*processor, o.stateIn))
        return nullptr;
    if (! choosePreset (*processor, o))
        return nullptr;
    if (o.patch.isNotEmpty())
    {
        const auto patch = o.patch == "worst" ? bench::Patch::worst : o.patch == "warped" ? bench::Patch::warped : bench::Patch::init;
        if (const auto error = bench::setPatch (*processor, patch); error.isNotEmpty())
        {
            fail ("renderer: " + error);
            return nullptr;
        }
    }
    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == "live")
            ranged->setValueNotifyingHost (o.live ? 1.0f : 0.0f);
    return processor;
}

struct Timing
{
    double spent = 0.0;   // thread CPU seconds in the callback
    double worst = 0.0;   // the slowest block's
    int worstAt = 0;      // its first sample
};

// Renders total samples of the events block by block; the output goes to
// `out` when given, until a write fails.
Timing renderPass (OrvaneProcessor& processor, const Options& o, const Events& events, int total, bench::render::WavOut* out)
{
    processor.setRateAndBufferSizeDetails (o.rate, o.block);
    processor.prepareToPlay (o.rate, o.block);
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, o.block);
    juce::MidiBuffer midi, scratch;

    Timing timing;
    const int outputs = std::max (processor.getTotalNumOutputChannels(), 1);
    auto next = events.begin();
    for (int s = 0; s < total; s += std::min (o.block, total - s))
    {
        const int n = std::min (o.block, total - s);
        block.setSize (channels, n, false, false, true);
        block.clear();
        midi.clear();
        for (; next != events.end() && next->sample < s + n; ++next)
            bench::render::addLast (midi, scratch, next->message, next->sample - s);

        const double before = threadSeconds();
        processor.processBlock (block, midi);
        const double took = threadSeconds() - before;
        timing.spent += took;
        if (took > timing.worst)
        {
            timing.worst = took;
            timing.worstAt = s;
        }

        if (out != nullptr && ! out->write (block.getReadPointer (0), block.getReadPointer (std::min (1, outputs - 1)), n))
            break;
    }
    processor.releaseResources();
    return timing;
}

// What one timer mark costs, in ticks: the least over a few runs of many
// marks, so that a pre-emption does not count.
double markCost()
{
    brim::profile::Record scratch;
    double least = 1.0e300;
    for (int run = 0; run < 20; ++run)
    {
        constexpr int marks = 10000;
        brim::profile::Lap lap (&scratch);
        const auto start = brim::profile::ticks();
        for (int k = 0; k < marks; ++k)
            lap.mark (k & 1);
        least = std::min (least, static_cast<double> (brim::profile::ticks() - start) / marks);
    }
    return least;
}

struct Profile
{
    const brim::profile::Record& record;
    std::array<double, brim::profile::stageCount> ticks {};   // less the timers' own cost
    double secondsPerTick = 0.0;
    double duration = 0.0;
    int blocks = 0;
};

// Each stage's time less the cost of the marks within it: its own and its
// descendants'.
void subtractTimers (Profile& p, double cost)
{
    namespace profile = brim::profile;
    for (int stage = 0; stage < profile::stageCount; ++stage)
    {
        double marks = 0.0;
        for (int inner = 0; inner < profile::stageCount; ++inner)
            for (int up = inner; up >= 0; up = profile::stageInfo[static_cast<std::size_t> (up)].parent)
                if (up == stage)
                {
                    marks += static_cast<double> (p.record.calls[static_cast<std::size_t> (inner)]);
                    break;
                }
        const auto i = static_cast<std::size_t> (stage);
        p.ticks[i] = std::max (0.0, static_cast<double> (p.record.spent[i]) - cost * marks);
    }
}

// One stage's row, then its children's, then what it spent outside them.
void printStage (const Profile& p, int stage, int depth)
{
    namespace profile = brim::profile;
    const auto row = [&] (int indent, const char* name, double ticks)
    {
        const double seconds = ticks * p.secondsPerTick;
        const double whole = p.ticks[profile::block];
        std::fprintf (said, "%*s%-*s %9.1f %9.2f %8.1f %%  %7.2f %%\n", 2 * indent, "", 28 - 2 * indent, name, seconds * 1.0e3,
                     p.blocks > 0 ? seconds * 1.0e6 / p.blocks : 0.0, whole > 0.0 ? 100.0 * ticks / whole : 0.0,
                     p.duration > 0.0 ? 100.0 * seconds / p.duration : 0.0);
    };

    const double own = p.ticks[static_cast<std::size_t> (stage)];
    row (depth, profile::stageInfo[static_cast<std::size_t> (stage)].name, own);
    double children = 0.0;
    bool any = false;
    for (int child = 0; child < profile::stageCount; ++child)
        if (profile::stageInfo[static_cast<std::size_t> (child)].parent == stage)
        {
            printStage (p, child, depth + 1);
            children += p.ticks[static_cast<std::size_t> (child)];
            any = true;
        }
    if (any)
        row (depth + 1, "(the rest)", std::max (0.0, own - children));
}

// The render again with the stage timers on, and where its time went. The
// timers' own cost is taken off every stage, and the times are scaled to the
// callback's thread CPU time of the untimed render, so that time the thread
// spent pre-empted on a loaded machine counts nowhere.
int profileRender (const Options& o, const Events& events, int total, double duration, double untimedSpent)
{
    auto processor = makeProcessor (o);
    if (processor == nullptr)
        return 1;
    brim::profile::Record record;
    processor->profile = &record;

    const double cost = markCost();
    const auto timing = renderPass (*processor, o, events, total, nullptr);

    Profile p { record };
    subtractTimers (p, cost);
    p.secondsPerTick = p.ticks[brim::profile::block] > 0.0 ? untimedSpent / p.ticks[brim::profile::block] : 0.0;
    p.duration = duration;
    p.blocks = static_cast<int> ((std::int64_t { total } + o.block - 1) / o.block);

    std::fprintf (said, "profile: a second render with the stage timers on took CPU %.2f %% of the audio's duration; less the\n"
                 "timers' own cost (%.0f ticks a mark) its stages are scaled to the untimed render's CPU time\n",
                 duration > 0.0 ? 100.0 * timing.spent / duration : 0.0, cost);
    std::fprintf (said, "%-28s %9s %9s %10s  %9s\n", "stage", "ms", "us/block", "callback", "real time");
    printStage (p, brim::profile::block, 0);
    return 0;
}

int render (const Options& o, Handed& handed)
{
    auto processor = makeProcessor (o);
    if (processor == nullptr)
        return 1;
    if (o.stateOut != juce::File() && ! saveState (*processor, o.stateOut, std::exchange (handed.stateOut, -1)))
        return 1;

    Events events;
    double seconds = 0.0;
    if (! loadEvents (o, events, seconds))
        return 1;
    const double duration = o.length >= 0.0 ? o.length : seconds + o.tail;
    const double frames = std::floor (duration * o.rate);
    if (! (frames <= std::numeric_limits<int>::max()))
    {
        fail ("renderer: " + juce::String (duration) + " s at " + juce::String (o.rate) + " Hz is longer than a render can be ("
              + juce::String (std::numeric_limits<int>::max()) + " frames)");
        return 1;
    }
    const auto total = static_cast<int> (frames);

    // Opened first: a path refused costs no render.
    bench::render::WavOut out;
    const auto opened = handed.out >= 0 ? out.open (std::exchange (handed.out, -1), total, o.rate) : out.open (o.out, total, o.rate);
    if (opened.isNotEmpty())
    {
        fail ("renderer: nothing is written to " + o.out.getFullPathName() + ": " + opened);
        return 1;
    }
    const auto timing = renderPass (*processor, o, events, total, &out);
    if (const auto why = out.finish(); why.isNotEmpty())
    {
        fail ("renderer: cannot write " + o.out.getFullPathName() + ": " + why);
        return 1;
    }

    const double budget = static_cast<double> (o.block) / o.rate;
    juce::String patch;
    if (o.stateIn != juce::File())
        patch << ", state " << o.stateIn.getFileName();
    if (o.patch.isNotEmpty())
        patch << ", patch " << o.patch;
    std::fprintf (said, "preset \"%s\"%s, live %s, %.1f kHz, %d-sample blocks, %.2f s of audio -> %s\n",
                 processor->presetManager.currentName.toRawUTF8(), patch.toRawUTF8(), o.live ? "on" : "off",
                 o.rate / 1000.0, o.block, duration, o.out.getFullPathName().toRawUTF8());
    std::fprintf (said, "CPU %.3f s = %.2f %% of the audio's duration; worst block %.1f us = %.1f %% of its %.1f us budget (at %.3f s)\n",
                 timing.spent, duration > 0.0 ? 100.0 * timing.spent / duration : 0.0, timing.worst * 1.0e6,
                 100.0 * timing.worst / budget, budget * 1.0e6, static_cast<double> (timing.worstAt) / o.rate);
    std::fflush (said);

    return o.profile ? profileRender (o, events, total, duration, timing.spent) : 0;
}
}

int main (int argc, char** argv)
{
    const auto standard = bench::render::holdStandardDescriptors();
    brim::files::keepEnvironmentText (false);
    Options options;
    if (! parse (argc, argv, options))
        return 2;
    if (options.help)
    {
        std::fputs (usage, stdout);
        return 0;
    }

    // Taken before the framework opens descriptors of its own, which a
    // number that was not open at the start would name.
    Handed handed;
    if (! takeNamed (options.out, standard, handed.out, "nothing is written to ")
        || (options.stateOut != juce::File() && ! takeNamed (options.stateOut, standard, handed.stateOut, "cannot write the state file ")))
        return 1;
    if (! standard.closed[STDOUT_FILENO]
        && (isStandardOutput (options.out, handed.out) || (options.stateOut != juce::File() && isStandardOutput (options.stateOut, handed.stateOut))))
        said = stderr;
    removeUnfinishedOnStop();
    juce::ScopedJuceInitialiser_GUI juce;
    return render (options, handed);
}
