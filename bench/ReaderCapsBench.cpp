// Each door through which a player's or a host's bytes reach the instrument,
// handed as many bytes as it takes, of each of the shapes that cost a parser
// and its checks the most (the tests' own, see ReaderCapsTest): the host's
// state, a user preset, the MIDI mappings, the standalone's settings file and
// the state it keeps, a table file's metadata and the XML reader itself.
// Each also as its text goes through the reader's stand-ins and back (behind
// a control character's reference and a character of their range), and that
// as UTF-16 after its mark at the doors that take UTF-16. The time of one
// read, in milliseconds.
#include "brim/files/SettingsFile.h"
#include "brim/presets/XmlReader.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/StandaloneSettings.h"

#include "tests/helpers/CostlyShapes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace
{
constexpr std::size_t mebibyte = std::size_t { 1 } << 20;

using testing_helpers::stateHolding;

juce::File scratch (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

OrvaneProcessor& processor()
{
    // Presets are read from a folder of the benchmark's own.
    static const bool dataHome = [] { return setenv ("XDG_DATA_HOME", scratch ("orvane-bench-data").getFullPathName().toRawUTF8(), 1) == 0; }();
    static OrvaneProcessor p;
    (void) dataHome;
    return p;
}

// A door: the largest input it takes, how a shape's content stands in it, and
// one read of it.
struct Door
{
    const char* name;
    std::size_t cap;
    std::string (*input) (const std::string& head, const std::string& content);
    void (*read) (const std::string& input);
    bool takesUtf16 = false;
};

const Door doors[] {
    { "hostState", 48 * mebibyte, [] (const std::string& h, const std::string& c) { return stateHolding (c, h); },
      [] (const std::string& input) { processor().setStateInformation (input.data(), static_cast<int> (input.size())); } },
    { "userPreset", 32 * mebibyte,
      [] (const std::string& h, const std::string& c)
      { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + h + "<OrvanePreset version=\"1\">" + c + "</OrvanePreset>"; },
      [] (const std::string& input)
      {
          auto& manager = processor().presetManager;
          (void) manager.getUserPresetFolder().createDirectory();
          (void) manager.fileForName ("Bench").replaceWithData (input.data(), input.size());
          manager.refreshUserPresets();
          manager.loadPreset (static_cast<int> (manager.factory.size()) + manager.userFiles.indexOf (manager.fileForName ("Bench")));
      },
      true },
    { "mappings", mebibyte, [] (const std::string& h, const std::string& c) { return h + "<MIDI_MAPPINGS>" + c + "</MIDI_MAPPINGS>"; },
      [] (const std::string& input) { processor().midiLearn.readFrom (brim::presets::parseTree (std::string_view (input))); }, true },
    { "settingsFile", 64 * mebibyte,
      [] (const std::string& h, const std::string& c) { return h + "<PROPERTIES><VALUE name=\"other\"><x>" + c + "</x></VALUE></PROPERTIES>"; },
      [] (const std::string& input)
      {
          const auto file = scratch ("orvane-bench-caps.settings");
          (void) file.replaceWithData (input.data(), input.size());
          const brim::files::SettingsFile settings (file, 64 * mebibyte, -1, orvane::standaloneValueForms);
          benchmark::DoNotOptimize (settings.refusal());
      },
      true },
    { "savedState", 64 * mebibyte,
      [] (const std::string& h, const std::string& c)
      {
          const auto state = stateHolding (c.substr (0, c.size() / 4 * 3), h);
          return "<PROPERTIES><VALUE name=\"filterState\" val=\"" + juce::MemoryBlock (state.data(), state.size()).toBase64Encoding().toStdString()
                 + "\"/></PROPERTIES>";
      },
      [] (const std::string& input)
      {
          const auto file = scratch ("orvane-bench-caps.settings");
          (void) file.replaceWithData (input.data(), input.size());
          const brim::files::SettingsFile settings (file, 64 * mebibyte, -1, orvane::standaloneValueForms);
          benchmark::DoNotOptimize (settings.valuesLeftOut());
      },
      true },
    { "tableMetadata", mebibyte,
      [] (const std::string& h, const std::string& c) { return h + "<BrimworthWavetable version=\"2\" frames=\"1\">" + c + "</BrimworthWavetable>"; },
      [] (const std::string& input) { benchmark::DoNotOptimize (brim::presets::parseXml (std::string_view (input))); } },
    { "xmlReader", 64 * mebibyte, [] (const std::string& h, const std::string& c) { return h + "<r>" + c + "</r>"; },
      [] (const std::string& input) { benchmark::DoNotOptimize (brim::presets::parseXml (std::string_view (input))); }, true },
};

struct Form
{
    const char* name;   // empty: the shape as it is
    bool throughStandIns, utf16;
};

const Form forms[] { { "", false, false }, { "throughStandIns", true, false }, { "utf16ThroughStandIns", true, true } };

void readAtTheCap (benchmark::State& state, const Door& door, const testing_helpers::Shape& shape, const Form& form)
{
    const auto ahead = form.throughStandIns ? testing_helpers::throughStandIns : std::string();
    const auto inputWithin = [&] (std::size_t room)
    {
        const auto [head, content] = testing_helpers::shapedWithin (shape, room - room / 64 - ahead.size());
        const auto document = door.input (head, ahead + content);
        return form.utf16 ? testing_helpers::asUtf16 (document) : document;
    };
    // As UTF-16 a byte may become two, or three bytes (a character of the
    // stand-ins' range) two: the document is made again as much larger as
    // fills the cap where it comes to less than three quarters of it.
    const auto room = door.cap / (form.utf16 ? 2 : 1);
    auto input = inputWithin (room);
    if (form.utf16 && input.size() < door.cap / 4 * 3)
        if (auto larger = inputWithin (static_cast<std::size_t> (static_cast<double> (room) * 0.98 * static_cast<double> (door.cap)
                                                                  / static_cast<double> (input.size())));
            larger.size() <= door.cap)
            input = std::move (larger);
    processor();
    for (auto _ : state)
        door.read (input);
    state.counters["MiB"] = static_cast<double> (input.size()) / static_cast<double> (mebibyte);
}

const bool registered = []
{
    for (const auto& door : doors)
        for (const auto& shape : testing_helpers::costlyShapes)
            for (const auto& form : forms)
            {
                if (form.utf16 && ! door.takesUtf16)
                    continue;
                auto name = std::string ("readerAtItsCap/") + door.name + "/" + shape.what + (*form.name != 0 ? "/" : "") + form.name;
                std::replace (name.begin(), name.end(), ' ', '_');
                benchmark::RegisterBenchmark (name.c_str(), [&door, &shape, &form] (benchmark::State& state) { readAtTheCap (state, door, shape, form); })
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (1);
            }
    return true;
}();
}
