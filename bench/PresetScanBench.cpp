// The user preset folder: the scan the processor runs as it starts and the
// preset bar after a save (each file's head read for its category), and the
// load of one user preset (the whole file read), with 300 user presets of the
// size the instrument writes.
#include "brim/presets/Manager.h"
#include "orvane/FactoryPresets.h"
#include "orvane/OrvaneProcessor.h"
#include "tests/helpers/TestProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr int userPresets = 300;

// A data folder of its own, holding the presets, for as long as it lives.
struct Library
{
    explicit Library (juce::AudioProcessor& processor)
    {
        previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);

        const auto presets = brim::presets::userPresetFolder ("Orvane QN-5");
        presets.createDirectory();

        // Every parameter at its default, and pins, laid out as the preset bar
        // writes them.
        juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OrvanePreset version=\"1\" category=\"pads\" fxOrder=\"ht,tr,ch,fl,dl,rv\">\r\n";
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                text << "  <PARAM id=\"" << ranged->getParameterID() << "\" value=\""
                     << juce::String (static_cast<double> (ranged->convertFrom0to1 (ranged->getDefaultValue())), 9) << "\"/>\r\n";
        text << "  <MATRIX><A>";
        for (int i = 0; i < 40; ++i)
            text << "<PIN src=\"env2\" dst=\"osc1pos\" value=\"0.25\"/>";
        text << "</A><B/></MATRIX>\r\n</OrvanePreset>\r\n";

        for (int i = 0; i < userPresets; ++i)
            presets.getChildFile ("Pad " + juce::String (i) + ".orvane").replaceWithText (text);
    }

    ~Library()
    {
        folder.deleteRecursively();
        setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
    }

    juce::File folder = juce::File::createTempFile ("orvane-preset-scan");
    juce::String previous;
};

struct Rig
{
    testing_helpers::TestProcessor processor { OrvaneProcessor::createParameterLayout(), "OrvaneQN5" };
    brim::presets::Manager manager { processor.tree, brim::presets::Config { "Orvane QN-5", ".orvane", "OrvanePreset" },
                                     orvane::factoryPresets() };
};

void scanUserPresets (benchmark::State& state)
{
    Rig rig;
    Library library (rig.processor);
    for (auto _ : state)
    {
        rig.manager.refreshUserPresets();
        benchmark::DoNotOptimize (rig.manager.userCategories.size());
    }
    state.counters["presets"] = rig.manager.getNumPresets() - 27;
}

void loadUserPreset (benchmark::State& state)
{
    Rig rig;
    Library library (rig.processor);
    rig.manager.refreshUserPresets();
    for (auto _ : state)
        rig.manager.loadPreset (27 + userPresets / 2);
}
}

BENCHMARK (scanUserPresets)->Unit (benchmark::kMillisecond);
BENCHMARK (loadUserPreset)->Unit (benchmark::kMillisecond);
