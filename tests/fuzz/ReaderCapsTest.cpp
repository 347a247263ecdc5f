// Every reader of outside bytes, handed the shapes that cost a parser or a
// check the most, as large as the reader takes them: each answers in time
// linear in what it reads and in memory a few times the input, refusing a
// shape before it builds a tree of it. Each input is read in a process of its
// own (this program, running the disabled test below), so that its time and
// its peak memory are its alone.
#include "fuzz/FuzzTargets.h"

#include "helpers/ChildProgram.h"
#include "helpers/CostlyShapes.h"
#include "helpers/Sanitizers.h"
#include "helpers/StandardError.h"
#include "helpers/WavFixture.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iostream>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using testing_helpers::costlyShapes;
using testing_helpers::joined;
using testing_helpers::stateHolding;

constexpr std::size_t mebibyte = std::size_t { 1 } << 20;

// A table file whose metadata chunk holds the document.
std::string tableFileHolding (std::string_view head, std::string_view ahead, std::string_view content)
{
    testing_helpers::WavFixture wav;
    wav.channels = { std::vector<float> (2048, 0.0f) };
    wav.floatSamples = true;
    wav.clmText = "<!>2048 00000000 Brimworth wavetable";
    const auto text = joined ({ head, "<BrimworthWavetable version=\"2\" name=\"t\" frames=\"1\">", ahead, content, "</BrimworthWavetable>" });
    wav.extraChunks.push_back ({ "brtb", juce::MemoryBlock (text.c_str(), text.size() + 1) });
    const auto bytes = wav.bytes();
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

constexpr std::string_view settingsDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A value of the settings file holding a document: as its element, or, when
// the document has a head, which no element can hold, as its text.
std::string settingsValue (std::string_view name, std::string_view head, std::string_view open, std::string_view ahead, std::string_view content,
                           std::string_view close)
{
    if (head.empty())
        return joined ({ settingsDeclaration, "<PROPERTIES><VALUE name=\"", name, "\">", open, ahead, content, close, "</VALUE></PROPERTIES>" });
    return joined ({ settingsDeclaration, "<PROPERTIES><VALUE name=\"", name, "\" val=\"",
                     testing_helpers::asAttributeValue (joined ({ head, open, ahead, content, close })), "\"/></PROPERTIES>" });
}

// One reader, the largest input it takes, and how a shape's document stands
// in such an input: its head, what stands ahead of its content, and its
// content.
struct Reader
{
    const char* name;       // a target of FuzzTargets.h
    const char* where;      // where the shape stands
    std::size_t cap;        // bytes
    std::size_t around;     // what the input holds besides the shape, at most
    std::size_t widening;   // how many times its size the shape may become as the input holds it
    std::string (*input) (std::string_view head, std::string_view ahead, std::string_view content);
    // Whether the door reads UTF-16 after its mark (a state's text, and a
    // table file's metadata, end at their first zero byte). Of the settings
    // file's rows only the first: a value is read from the file's text, which
    // is UTF-8 by then.
    bool takesUtf16 = false;
    // Whether the shapes are read here behind a reference too. Not in the
    // settings file's saved state: the state in it is read as the state's
    // own door reads it, and that door's rows read each shape through the
    // stand-ins at the same size.
    bool throughStandIns = true;
};

// The sizes: a state has no cap of its own (a host hands over what it has),
// but the standalone keeps it in its settings file of 64 MiB, in base 64;
// presets are read up to 32 MiB, the mappings file up to 1 MiB, a table
// file's metadata chunk up to 1 MiB, a settings file up to 64 MiB. The trees
// that stand in a state are read at the state's size; the reader itself at
// the largest text any door hands it. A document with a head stands in a
// settings value as its text, where JUCE's escapes may make it up to six
// times as long.
const Reader readers[] {
    { "stateBlob", "in a state", 48 * mebibyte, 64, 1, [] (std::string_view h, std::string_view a, std::string_view c) { return stateHolding (c, h, a); } },
    { "presetFile", "in a preset", 32 * mebibyte, 128, 1,
      [] (std::string_view h, std::string_view a, std::string_view c)
      { return joined ({ "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", h, "<OrvanePreset version=\"1\">", a, c, "</OrvanePreset>" }); }, true },
    { "wavetableFile", "in a table file's metadata", mebibyte, 160, 1, tableFileHolding },
    { "mappingsFile", "in the mappings file", mebibyte, 64, 1,
      [] (std::string_view h, std::string_view a, std::string_view c) { return joined ({ h, "<MIDI_MAPPINGS>", a, c, "</MIDI_MAPPINGS>" }); }, true },
    { "userTableTree", "in a user table", 48 * mebibyte, 64, 1,
      [] (std::string_view h, std::string_view a, std::string_view c)
      { return joined ({ h, "<TABLE osc=\"0\" name=\"t\" frames=\"1\">", a, c, "</TABLE>" }); } },
    { "recorderTree", "in a recording", 48 * mebibyte, 64, 1,
      [] (std::string_view h, std::string_view a, std::string_view c)
      { return joined ({ h, "<JOYSTICK_MOTION length=\"1\" beats=\"2\">", a, c, "</JOYSTICK_MOTION>" }); } },
    { "settingsFile", "in the settings file", 64 * mebibyte, 160, 1,
      [] (std::string_view h, std::string_view a, std::string_view c)
      { return joined ({ settingsDeclaration, h, "<PROPERTIES><VALUE name=\"other\"><x>", a, c, "</x></VALUE></PROPERTIES>" }); }, true },
    { "settingsFile", "in a settings value of its own", 64 * mebibyte, 160, 6,
      [] (std::string_view h, std::string_view a, std::string_view c) { return settingsValue ("other", h, "<x>", a, c, "</x>"); } },
    { "settingsFile", "in the device setup", 64 * mebibyte, 200, 6,
      [] (std::string_view h, std::string_view a, std::string_view c)
      { return settingsValue ("audioSetup", h, "<DEVICESETUP deviceType=\"ALSA\">", a, c, "</DEVICESETUP>"); } },
    { "settingsFile", "in the saved state", 48 * mebibyte, 200, 1,
      [] (std::string_view h, std::string_view a, std::string_view c)
      {
          const auto state = stateHolding (c, h, a);
          const auto base64 = juce::MemoryBlock (state.data(), state.size()).toBase64Encoding().toStdString();
          return joined ({ settingsDeclaration, "<PROPERTIES><VALUE name=\"filterState\" val=\"", base64, "\"/></PROPERTIES>" });
      },
      false, false },
    { "xmlText", "in any text", 64 * mebibyte, 16, 1,
      [] (std::string_view h, std::string_view a, std::string_view c) { return joined ({ h, "<r>", a, c, "</r>" }); }, true },
};

// How a shape's document stands in the input besides: as it is; behind a
// control character's reference and a character of the stand-ins' range,
// which send every byte of it through the reader's stand-ins and back; and
// that as UTF-16 after its mark, which the reader makes UTF-8 of first, where
// the door takes UTF-16 (see CostlyShapes.h for the passes each shape enters).
struct Form
{
    const char* what;
    bool throughStandIns, utf16;
};

const Form forms[] {
    { "", false, false },
    { "behind a reference read through a stand-in", true, false },
    { "as UTF-16, behind a reference read through a stand-in", true, true },
};

// A reader, a shape and a form, by their places in the tables above.
struct Row
{
    std::size_t reader, shape, form;
};

// Each row times a path no other row of its door times at the same size: a
// shape is read behind a reference only where that sends it through a pass it
// does not enter as it is, and as UTF-16 only where the door takes UTF-16
// (where every shape enters the transcoding).
std::vector<Row> rows()
{
    std::vector<Row> all;
    for (std::size_t r = 0; r < std::size (readers); ++r)
        for (std::size_t s = 0; s < std::size (costlyShapes); ++s)
            for (std::size_t f = 0; f < std::size (forms); ++f)
            {
                const auto& form = forms[f];
                if (form.utf16 ? readers[r].takesUtf16
                               : ! form.throughStandIns || (readers[r].throughStandIns && costlyShapes[s].standInsAddAPass))
                    all.push_back ({ r, s, f });
            }
    return all;
}

// A linear reader takes seconds of processor time for the largest of these:
// a value of sixteen million control characters' references in a settings
// value of its own or in the settings file's saved state, read through
// stand-ins and back, restored, written back and read again, takes 12 to
// 20 s here at a load of 2 to 5 (one long name in the saved state, 7.2 s
// quiet, took 12 s beside them); everything else less. The bound is ten
// times that. One that goes over a text once for every attribute, escape,
// entity or element in it takes hours (the parser the reader replaced took
// more than a minute on a hundred thousand attributes named alike; the
// stand-ins' walk that looked from each "<" to the text's end for the
// range's characters did not end in ten minutes on a state of 48 MiB). A
// child still reading after ten minutes is stopped. The memory a reader may
// gain is a ceiling on its own rather than ten times a quiet cost, which
// would let any blowing up through: ten times its input, or, for the small
// inputs, what an allocator's arenas and the framework's pools move by in
// any case and the most elements a text may hold take built (the mappings
// file of empty elements as UTF-16, 131,052 elements in half a mebibyte of
// text, gains 25.1 MiB as elements and then a tree; as UTF-8 it holds too
// many and is refused). The costliest linear shape gains 8.9 times (a value
// of the stand-ins' range's characters in a preset, as UTF-16: the file's
// bytes, expat's buffer of the text read through stand-ins, three times the
// file, its copy of the value, as much again, and the value's string, one and
// a half); while the reader kept copies of its own beside expat's, the same
// as text gained 13.5 times in the reader alone (864 MiB for 64 MiB), and the
// parser before it 25 times on empty elements (1610 MiB for 64 MiB).
// Memory does not grow with the machine's load as time does.
constexpr double cpuSecondsBound = 200.0;
constexpr auto childBound = std::chrono::minutes (10);
constexpr std::size_t memoryFloor = 32 * mebibyte;

struct Reading
{
    std::string ending, out;
    double cpuSeconds = -1.0;
    std::size_t grew = 0;
};

// "name: value" lines a child wrote.
double valueIn (const std::string& out, const std::string& name)
{
    const auto at = out.find (name + ": ");
    return at == std::string::npos ? -1.0 : std::atof (out.c_str() + at + name.size() + 2);
}

// The child reads a row of the table, which it makes itself (tens of
// mebibytes written to a file and read back would cost a row more than its
// reading), or a file. Its allocator asks for huge pages where the system
// gives them on asking: on a virtual machine a fault of a small page costs so
// much that touching 64 MiB of new memory takes 0.3 s, and a row's time went
// more to its faults than to its reading. A pass that goes over the text
// more than once for each piece of it still takes hours; the memory kept is
// the same to within a huge page a mapping.
Reading readInItsOwnProcess (std::vector<std::string> environment)
{
    environment.push_back ("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
    const auto child = testing_helpers::runTestsInChild ("ReaderCaps.DISABLED_ReadOneInput", environment, childBound);
    return { child.ending, child.out, valueIn (child.out, "cpu seconds"), static_cast<std::size_t> (std::max (0.0, valueIn (child.out, "grew by"))) };
}

std::size_t residentBytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field, 0) == 0)
            return static_cast<std::size_t> (std::atoll (line.c_str() + std::strlen (field) + 1)) * 1024;
    return 0;
}

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

void PrintTo (const Row& row, std::ostream* out)
{
    *out << readers[row.reader].name << ", " << costlyShapes[row.shape].what << " " << readers[row.reader].where << (*forms[row.form].what != 0 ? ", " : "")
         << forms[row.form].what;
}

// A row's input: the shape fills the room the reader has for it, to within a
// piece. As UTF-16 each byte of the document may become two, so that it has
// half the room; where it comes to less than three quarters of the cap (three
// bytes of a character of the stand-ins' range are two), it is made again, as
// much larger as fills the cap.
std::string inputOf (const Row& row)
{
    const auto& reader = readers[row.reader];
    const auto& shape = costlyShapes[row.shape];
    const auto& form = forms[row.form];
    const auto ahead = form.throughStandIns ? testing_helpers::throughStandIns : std::string();
    const auto widening = shape.head != nullptr ? reader.widening : 1;
    const auto within = [&] (std::size_t room)
    {
        const auto [head, content] = testing_helpers::shapedWithin (shape, room);
        const auto size = head.size() + content.size();
        EXPECT_LE (size, room);
        EXPECT_GE (size, room - std::min<std::size_t> (room / 2, 16 * 1024));
        auto input = reader.input (head, ahead, content);
        return form.utf16 ? testing_helpers::asUtf16 (input) : input;
    };
    const auto room = (reader.cap / (form.utf16 ? 2 : 1) - reader.around - widening * ahead.size()) / widening;
    auto input = within (room);
    if (form.utf16 && input.size() < reader.cap / 4 * 3)
    {
        const auto larger = within (static_cast<std::size_t> (static_cast<double> (room) * 0.98 * static_cast<double> (reader.cap)
                                                              / static_cast<double> (input.size())));
        EXPECT_LE (larger.size(), reader.cap);
        return larger;
    }
    return input;
}

class ReaderCaps : public testing::TestWithParam<Row>
{
};
}

// The child's side: makes the row's input, or loads the file, it is given,
// reads it once, after the reader has read an empty one (which builds what it
// keeps for every input), and says what that took.
TEST (ReaderCaps, DISABLED_ReadOneInput)
{
    const auto* row = std::getenv ("ORVANE_CAPS_ROW");
    const auto* path = std::getenv ("ORVANE_CAPS_INPUT");
    const auto all = rows();
    std::string name (std::getenv ("ORVANE_CAPS_TARGET") != nullptr ? std::getenv ("ORVANE_CAPS_TARGET") : "");
    std::string bytes;
    if (row != nullptr)
    {
        const auto index = static_cast<std::size_t> (std::atoll (row));
        ASSERT_LT (index, all.size());
        name = readers[all[index].reader].name;
        bytes = inputOf (all[index]);
    }
    else
    {
        ASSERT_NE (path, nullptr);
        juce::MemoryBlock block;
        ASSERT_TRUE (juce::File (path).loadFileAsData (block));
        bytes.assign (static_cast<const char*> (block.getData()), block.getSize());
    }
    fuzz_targets::Target target = nullptr;
    for (const auto& named : fuzz_targets::all)
        if (name == named.name)
            target = named.target;
    ASSERT_NE (target, nullptr) << name;

    static const std::uint8_t nothing[1] {};
    testing_helpers::stderrLinesOf ([&] { target (nothing, 0); });

    // The peak from here on (see proc(5), clear_refs).
    std::ofstream ("/proc/self/clear_refs") << "5";
    const auto before = residentBytes ("VmRSS:");
    const auto start = processCpuSeconds();
    testing_helpers::stderrLinesOf ([&] { target (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size()); });
    const auto seconds = processCpuSeconds() - start;
    const auto peak = residentBytes ("VmHWM:");
    std::cout << "cpu seconds: " << seconds << "\ngrew by: " << (peak > before ? peak - before : 0) << "\nbytes read: " << bytes.size() << "\n";
}

TEST_P (ReaderCaps, TheShapeAtTheCapIsReadInLinearTimeAndBoundedMemory)
{
    // Sanitized, every reader runs tens of times slower and keeps shadow
    // memory besides: the bounds would say nothing there.
    if (ORVANE_SANITIZED)
        GTEST_SKIP() << "times and memory are not those of the instrument under a sanitizer";

    const auto& reader = readers[GetParam().reader];
    const auto& form = forms[GetParam().form];
    const auto all = rows();
    const auto index = static_cast<std::size_t> (std::find_if (all.begin(), all.end(),
                                                               [&] (const Row& r)
                                                               { return r.reader == GetParam().reader && r.shape == GetParam().shape && r.form == GetParam().form; })
                                                 - all.begin());
    const auto read = readInItsOwnProcess ({ "ORVANE_CAPS_ROW=" + std::to_string (index) });
    const auto inputSize = static_cast<std::size_t> (std::max (0.0, valueIn (read.out, "bytes read")));
    const auto mib = [] (std::size_t bytes) { return juce::String (static_cast<double> (bytes) / static_cast<double> (mebibyte), 1); };
    std::cout << "[   INFO   ] " << reader.name << ", " << costlyShapes[GetParam().shape].what << " " << reader.where << (*form.what != 0 ? ", " : "")
              << form.what << ": " << read.cpuSeconds << " s of processor time; grew by " << mib (read.grew) << " MiB reading " << mib (inputSize)
              << " MiB\n";
    EXPECT_EQ (read.ending, "exit status 0") << read.out;
    EXPECT_GE (read.cpuSeconds, 0.0);
    EXPECT_LT (read.cpuSeconds, cpuSecondsBound);
    EXPECT_GT (inputSize, reader.cap / 4);
    EXPECT_LE (read.grew, std::max (10 * inputSize, memoryFloor));
}

// The largest state the instrument writes, with a user table of 9 MiB of data
// named with a control character, read under the table's bounds: the
// reader's stand-ins walk it once. Restored and written back it takes 1.4 s
// of the child's time at a load of 5, most of it the table; the walk that
// looked from each "<" to the text's end for the range's characters made it
// 4.7 s, which the table's bound does not tell from a linear read: the
// rows above at the state's cap do.
TEST (ReaderCaps, TheLargestStateWithAControlCharacterInATableNameIsReadAtOnce)
{
    if (ORVANE_SANITIZED)
        GTEST_SKIP() << "times and memory are not those of the instrument under a sanitizer";

    const testing_helpers::TempFolder folder;
    const auto input = testing_helpers::framedState (testing_helpers::largestStateWithATable());
    const auto file = folder.file ("input");
    ASSERT_TRUE (file.replaceWithData (input.data(), input.size()));

    const auto read = readInItsOwnProcess ({ "ORVANE_CAPS_TARGET=stateBlob", "ORVANE_CAPS_INPUT=" + file.getFullPathName().toStdString() });
    std::cout << "[   INFO   ] the largest state, a table named with a control character: " << read.cpuSeconds << " s of processor time; grew by "
              << read.grew / mebibyte << " MiB reading " << input.size() / mebibyte << " MiB\n";
    EXPECT_EQ (read.ending, "exit status 0") << read.out;
    EXPECT_GE (read.cpuSeconds, 0.0);
    EXPECT_LT (read.cpuSeconds, cpuSecondsBound);
    EXPECT_LE (read.grew, std::max (10 * input.size(), memoryFloor));
}

INSTANTIATE_TEST_SUITE_P (Readers, ReaderCaps, testing::ValuesIn (rows()),
                          [] (const testing::TestParamInfo<Row>& param)
                          {
                              const auto& row = param.param;
                              std::string name = readers[row.reader].name + std::string ("_");
                              const auto* form = forms[row.form].what;
                              for (const auto* text : { readers[row.reader].where, "_", costlyShapes[row.shape].what, *form != 0 ? "_" : "", form })
                                  for (const auto c : std::string_view (text))
                                      name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
                              return name;
                          });
