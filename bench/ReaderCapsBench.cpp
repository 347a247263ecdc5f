// Each door through which a player's or a host's bytes reach the instrument,
// handed as many bytes as it takes, of the shapes that cost a parser and its
// checks the most, and of the largest file it reads whole: the host's state,
// a user preset, the MIDI mappings, the standalone's settings file, a table
// file's metadata and the XML checks themselves. The time of one read, in
// milliseconds; every door refuses the costly shapes in one pass.
#include "brim/files/SettingsFile.h"
#include "brim/presets/XmlChecks.h"
#include "brim/wavetable/TableFile.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/StandaloneSettings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{
constexpr std::size_t mebibyte = std::size_t { 1 } << 20;

std::string repeated (const std::string& piece, std::size_t within)
{
    std::string text;
    text.reserve (within);
    while (text.size() + piece.size() <= within)
        text += piece;
    return text;
}

// What stands between a document's root tags, at most `bytes` long.
struct Shape
{
    const char* name;
    std::string (*content) (std::size_t bytes);
};

const Shape shapes[] {
    { "oneAttributeAgain", [] (std::size_t n) { return "<e" + repeated (" a=\"\"", n - 4) + "/>"; } },
    { "emptyElements", [] (std::size_t n) { return repeated ("<a/>", n); } },
    { "unclosedEscapes", [] (std::size_t n) { return std::string (n, '&'); } },
    // What a large state holds: long attribute values of plain text.
    { "longValues", [] (std::size_t n) { return repeated ("<TABLE data=\"" + std::string (65536, 'A') + "\"/>", n); } },
};

std::string framedState (const std::string& text)
{
    std::string blob = "VC2!";
    const auto size = static_cast<juce::uint32> (text.size() + 1);
    for (int shift = 0; shift < 32; shift += 8)
        blob += static_cast<char> ((size >> shift) & 0xff);
    return blob + text + '\0';
}

std::string stateHolding (const std::string& content)
{
    return framedState ("<OrvaneQN5 stateVersion=\"1\">" + content + "</OrvaneQN5>");
}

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
    std::string (*input) (const std::string& content);
    void (*read) (const std::string& input);
};

const Door doors[] {
    { "hostState", 48 * mebibyte, stateHolding,
      [] (const std::string& input) { processor().setStateInformation (input.data(), static_cast<int> (input.size())); } },
    { "userPreset", 32 * mebibyte,
      [] (const std::string& c) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrvanePreset version=\"1\">" + c + "</OrvanePreset>"; },
      [] (const std::string& input)
      {
          auto& manager = processor().presetManager;
          (void) manager.getUserPresetFolder().createDirectory();
          (void) manager.fileForName ("Bench").replaceWithData (input.data(), input.size());
          manager.refreshUserPresets();
          manager.loadPreset (static_cast<int> (manager.factory.size()) + manager.userFiles.indexOf (manager.fileForName ("Bench")));
      } },
    { "mappings", mebibyte, [] (const std::string& c) { return "<MIDI_MAPPINGS>" + c + "</MIDI_MAPPINGS>"; },
      [] (const std::string& input) { processor().midiLearn.readFrom (brim::presets::parseTree (input)); } },
    { "settingsFile", 64 * mebibyte,
      [] (const std::string& c) { return "<PROPERTIES><VALUE name=\"other\"><x>" + c + "</x></VALUE></PROPERTIES>"; },
      [] (const std::string& input)
      {
          const auto file = scratch ("orvane-bench-caps.settings");
          (void) file.replaceWithData (input.data(), input.size());
          const brim::files::SettingsFile settings (file, 64 * mebibyte, -1, orvane::standaloneValueForms);
          benchmark::DoNotOptimize (settings.refusal());
      } },
    { "savedState", 64 * mebibyte,
      [] (const std::string& c)
      {
          const auto state = stateHolding (c.substr (0, c.size() / 4 * 3));
          return "<PROPERTIES><VALUE name=\"filterState\" val=\"" + juce::MemoryBlock (state.data(), state.size()).toBase64Encoding().toStdString()
                 + "\"/></PROPERTIES>";
      },
      [] (const std::string& input)
      {
          const auto file = scratch ("orvane-bench-caps.settings");
          (void) file.replaceWithData (input.data(), input.size());
          const brim::files::SettingsFile settings (file, 64 * mebibyte, -1, orvane::standaloneValueForms);
          benchmark::DoNotOptimize (settings.valuesLeftOut());
      } },
    { "tableMetadata", 64 * 1024, [] (const std::string& c) { return "<BrimworthWavetable version=\"2\" frames=\"1\">" + c + "</BrimworthWavetable>"; },
      [] (const std::string& input) { benchmark::DoNotOptimize (brim::presets::parseXml (input)); } },
    { "xmlChecks", 64 * mebibyte, [] (const std::string& c) { return "<r>" + c + "</r>"; },
      [] (const std::string& input) { benchmark::DoNotOptimize (brim::presets::hazardIn (input)); } },
};

void readAtTheCap (benchmark::State& state, const Door& door, const Shape& shape)
{
    const auto input = door.input (shape.content (door.cap - door.cap / 64));
    processor();
    for (auto _ : state)
        door.read (input);
    state.counters["MiB"] = static_cast<double> (input.size()) / static_cast<double> (mebibyte);
}

const bool registered = []
{
    for (const auto& door : doors)
        for (const auto& shape : shapes)
            benchmark::RegisterBenchmark ((std::string ("readerAtItsCap/") + door.name + "/" + shape.name).c_str(),
                                          [&door, &shape] (benchmark::State& state) { readAtTheCap (state, door, shape); })
                ->Unit (benchmark::kMillisecond)
                ->Iterations (1)
                ->Repetitions (3);
    return true;
}();
}
