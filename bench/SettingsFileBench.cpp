// Reading the standalone application's settings file as it starts, before
// the instrument exists: an ordinary file (the device setup, the window's
// place, the state of the instrument as it starts) and one whose saved state
// is as large as a state gets (three user tables of 256 frames and a full
// joystick recording come to about 12 MB of text in the file; random bytes
// stand in for them, which the reader does not decode).
#include "brim/files/SettingsFile.h"
#include "orvane/OrvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
juce::File settingsWith (const juce::MemoryBlock& state, const char* name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (file, options);
    settings.clear();
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "default");
    setup.setAttribute ("audioDeviceRate", 48000.0);
    setup.setAttribute ("audioDeviceBufferSize", 512);
    setup.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Keyboard & Pads");
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("shouldMuteInput", true);
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.setValue ("windowX", 100);
    settings.setValue ("windowY", 60);
    settings.setValue ("lastStateFile", "/home/player/Music/Orvane/Pads \"Winter\".state");
    settings.saveIfNeeded();
    return file;
}

void readSettingsFile (benchmark::State& state)
{
    juce::MemoryBlock blob;
    if (state.range (0) == 0)
    {
        OrvaneProcessor processor;
        processor.getStateInformation (blob);
    }
    else
    {
        blob.setSize (std::size_t { 9 } << 20);
        std::mt19937 rng (4);
        for (std::size_t i = 0; i < blob.getSize(); ++i)
            blob[i] = static_cast<char> (rng());
    }
    const auto file = settingsWith (blob, state.range (0) == 0 ? "orvane-bench-ordinary.settings" : "orvane-bench-large.settings");

    for (auto _ : state)
    {
        const brim::files::SettingsFile settings (file, std::size_t { 64 } << 20, -1);
        benchmark::DoNotOptimize (settings.getValue ("filterState").isNotEmpty());
    }
    state.counters["bytes"] = static_cast<double> (file.getSize());
    file.deleteFile();
}
}

BENCHMARK (readSettingsFile)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
