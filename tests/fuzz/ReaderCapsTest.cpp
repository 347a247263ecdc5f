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
#include <tuple>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using testing_helpers::costlyShapes;
using testing_helpers::stateHolding;

constexpr std::size_t mebibyte = std::size_t { 1 } << 20;

// A table file whose metadata chunk holds the document.
std::string tableFileHolding (const std::string& head, const std::string& content)
{
    testing_helpers::WavFixture wav;
    wav.channels = { std::vector<float> (2048, 0.0f) };
    wav.floatSamples = true;
    wav.clmText = "<!>2048 00000000 Brimworth wavetable";
    const auto text = head + "<BrimworthWavetable version=\"2\" name=\"t\" frames=\"1\">" + content + "</BrimworthWavetable>";
    wav.extraChunks.push_back ({ "brtb", juce::MemoryBlock (text.c_str(), text.size() + 1) });
    const auto bytes = wav.bytes();
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

std::string settingsHolding (const std::string& values, const std::string& head = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + head + "<PROPERTIES>" + values + "</PROPERTIES>";
}

// A value of the settings file holding a document: as its element, or, when
// the document has a head, which no element can hold, as its text.
std::string settingsValue (const char* name, const std::string& head, const std::string& element)
{
    if (head.empty())
        return "<VALUE name=\"" + std::string (name) + "\">" + element + "</VALUE>";
    return "<VALUE name=\"" + std::string (name) + "\" val=\"" + testing_helpers::asAttributeValue (head + element) + "\"/>";
}

// One reader, the largest input it takes, and how a shape's document stands
// in such an input.
struct Reader
{
    const char* name;       // a target of FuzzTargets.h
    const char* where;      // where the shape stands
    std::size_t cap;        // bytes
    std::size_t around;     // what the input holds besides the shape, at most
    std::size_t widening;   // how many times its size the shape may become as the input holds it
    std::string (*input) (const std::string& head, const std::string& content);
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
    { "stateBlob", "in a state", 48 * mebibyte, 64, 1, [] (const std::string& h, const std::string& c) { return stateHolding (c, h); } },
    { "presetFile", "in a preset", 32 * mebibyte, 128, 1,
      [] (const std::string& h, const std::string& c)
      { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + h + "<OrvanePreset version=\"1\">" + c + "</OrvanePreset>"; } },
    { "wavetableFile", "in a table file's metadata", mebibyte, 160, 1, tableFileHolding },
    { "mappingsFile", "in the mappings file", mebibyte, 64, 1,
      [] (const std::string& h, const std::string& c) { return h + "<MIDI_MAPPINGS>" + c + "</MIDI_MAPPINGS>"; } },
    { "userTableTree", "in a user table", 48 * mebibyte, 64, 1,
      [] (const std::string& h, const std::string& c) { return h + "<TABLE osc=\"0\" name=\"t\" frames=\"1\">" + c + "</TABLE>"; } },
    { "recorderTree", "in a recording", 48 * mebibyte, 64, 1,
      [] (const std::string& h, const std::string& c) { return h + "<JOYSTICK_MOTION length=\"1\" beats=\"2\">" + c + "</JOYSTICK_MOTION>"; } },
    { "settingsFile", "in the settings file", 64 * mebibyte, 160, 1,
      [] (const std::string& h, const std::string& c) { return settingsHolding ("<VALUE name=\"other\"><x>" + c + "</x></VALUE>", h); } },
    { "settingsFile", "in a settings value of its own", 64 * mebibyte, 160, 6,
      [] (const std::string& h, const std::string& c) { return settingsHolding (settingsValue ("other", h, "<x>" + c + "</x>")); } },
    { "settingsFile", "in the device setup", 64 * mebibyte, 200, 6,
      [] (const std::string& h, const std::string& c)
      { return settingsHolding (settingsValue ("audioSetup", h, "<DEVICESETUP deviceType=\"ALSA\">" + c + "</DEVICESETUP>")); } },
    { "settingsFile", "in the saved state", 48 * mebibyte, 200, 1,
      [] (const std::string& h, const std::string& c)
      {
          const auto state = stateHolding (c, h);
          return settingsHolding ("<VALUE name=\"filterState\" val=\"" + juce::MemoryBlock (state.data(), state.size()).toBase64Encoding().toStdString()
                                  + "\"/>");
      } },
    { "xmlText", "in any text", 64 * mebibyte, 16, 1, [] (const std::string& h, const std::string& c) { return h + "<r>" + c + "</r>"; } },
};

// A linear reader takes seconds of processor time for the largest of these
// (one long name in the settings file's saved state, read, restored, written
// back and read again, takes 7.2 s here, quiet; everything else less than
// 6.1 s): the bound is twelve times that. One that goes over a text once for
// every attribute, escape, entity or element in it takes hours (the parser
// the reader replaced took more than a minute on a hundred thousand
// attributes named alike). A child still reading after four minutes is
// stopped. The memory a reader may gain is a ceiling on its own rather than
// ten times a quiet cost, which would let any blowing up through: ten times
// its input, or, for the small inputs, what an allocator's arenas and the
// framework's pools move by in any case. The costliest linear shape gains
// 7.8 times (one long name: expat's pool grows it by doubling, and the
// framework keeps a copy in its pool of names); the parser before gained
// 25 times on empty elements (1610 MiB for 64 MiB). Memory does not grow
// with the machine's load as time does.
constexpr double cpuSecondsBound = 90.0;
constexpr auto childBound = std::chrono::minutes (4);
constexpr std::size_t memoryFloor = 24 * mebibyte;

struct Reading
{
    std::string ending;
    double cpuSeconds = -1.0;
    std::size_t grew = 0;
};

// "name: value" lines a child wrote.
double valueIn (const std::string& out, const std::string& name)
{
    const auto at = out.find (name + ": ");
    return at == std::string::npos ? -1.0 : std::atof (out.c_str() + at + name.size() + 2);
}

Reading readInItsOwnProcess (const char* target, const juce::File& input)
{
    const auto child = testing_helpers::runTestsInChild ("ReaderCaps.DISABLED_ReadOneInput",
                                                         { std::string ("ORVANE_CAPS_TARGET=") + target,
                                                           "ORVANE_CAPS_INPUT=" + input.getFullPathName().toStdString() },
                                                         childBound);
    return { child.ending, valueIn (child.out, "cpu seconds"), static_cast<std::size_t> (std::max (0.0, valueIn (child.out, "grew by"))) };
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

// A reader and a shape, by their places in the tables above.
class ReaderCaps : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>>
{
};
}

// The child's side: reads the input it is given once, after the reader has
// read an empty one (which builds what it keeps for every input), and says
// what that took.
TEST (ReaderCaps, DISABLED_ReadOneInput)
{
    const std::string_view name (std::getenv ("ORVANE_CAPS_TARGET") != nullptr ? std::getenv ("ORVANE_CAPS_TARGET") : "");
    const auto* path = std::getenv ("ORVANE_CAPS_INPUT");
    fuzz_targets::Target target = nullptr;
    for (const auto& named : fuzz_targets::all)
        if (name == named.name)
            target = named.target;
    ASSERT_NE (target, nullptr) << name;
    ASSERT_NE (path, nullptr);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (path).loadFileAsData (bytes));
    static const std::uint8_t nothing[1] {};
    testing_helpers::stderrLinesOf ([&] { target (nothing, 0); });

    // The peak from here on (see proc(5), clear_refs).
    std::ofstream ("/proc/self/clear_refs") << "5";
    const auto before = residentBytes ("VmRSS:");
    const auto start = processCpuSeconds();
    testing_helpers::stderrLinesOf ([&] { target (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()); });
    const auto seconds = processCpuSeconds() - start;
    const auto peak = residentBytes ("VmHWM:");
    std::cout << "cpu seconds: " << seconds << "\ngrew by: " << (peak > before ? peak - before : 0) << "\n";
}

TEST_P (ReaderCaps, TheShapeAtTheCapIsReadInLinearTimeAndBoundedMemory)
{
    // Sanitized, every reader runs tens of times slower and keeps shadow
    // memory besides: the bounds would say nothing there.
    if (ORVANE_SANITIZED)
        GTEST_SKIP() << "times and memory are not those of the instrument under a sanitizer";

    const auto& reader = readers[std::get<0> (GetParam())];
    const auto& shape = costlyShapes[std::get<1> (GetParam())];
    const testing_helpers::TempFolder folder;

    // The shape fills the room the reader has for it, to within a piece.
    const auto room = (reader.cap - reader.around) / (shape.head != nullptr ? reader.widening : 1);
    const auto [head, content] = testing_helpers::shapedWithin (shape, room);
    const auto size = head.size() + content.size();
    ASSERT_LE (size, room);
    ASSERT_GE (size, room - std::min<std::size_t> (room / 2, 16 * 1024));
    const auto input = reader.input (head, content);
    const auto file = folder.file ("input");
    ASSERT_TRUE (file.replaceWithData (input.data(), input.size()));

    const auto read = readInItsOwnProcess (reader.name, file);
    const auto mib = [] (std::size_t bytes) { return juce::String (static_cast<double> (bytes) / static_cast<double> (mebibyte), 1); };
    std::cout << "[   INFO   ] " << reader.name << ", " << shape.what << " " << reader.where << ": " << read.cpuSeconds
              << " s of processor time; grew by " << mib (read.grew) << " MiB reading " << mib (input.size()) << " MiB\n";
    EXPECT_EQ (read.ending, "exit status 0");
    EXPECT_GE (read.cpuSeconds, 0.0);
    EXPECT_LT (read.cpuSeconds, cpuSecondsBound);
    EXPECT_LE (read.grew, std::max (10 * input.size(), memoryFloor));
}

INSTANTIATE_TEST_SUITE_P (Readers, ReaderCaps,
                          testing::Combine (testing::Range<std::size_t> (0, std::size (readers)), testing::Range<std::size_t> (0, std::size (costlyShapes))),
                          [] (const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info)
                          {
                              std::string name = readers[std::get<0> (info.param)].name + std::string ("_");
                              for (const auto* text : { readers[std::get<0> (info.param)].where, "_", costlyShapes[std::get<1> (info.param)].what })
                                  for (const auto c : std::string_view (text))
                                      name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
                              return name;
                          });
