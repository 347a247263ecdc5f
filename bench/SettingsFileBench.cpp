// Reading the standalone application's settings file as it starts, before
// the instrument exists: an ordinary file (the device setup, the window's
// place, the state of the instrument as it starts) and one whose saved state
// is as large as a state gets (three user tables of 256 frames and a full
// joystick recording come to about 12 MB of text in the file; a block of
// random bytes in the state stands in for them). The reader takes the saved
// state only once it reads as a state, so each is read whole, as at start.
#include "brim/files/SettingsFile.h"
#include "brim/presets/StateBlob.h"
#include "orvane/OrvaneProcessor.h"
#include "orvane/StandaloneSettings.h"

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
    {
        OrvaneProcessor processor;
        processor.getStateInformation (blob);
    }
    if (state.range (0) != 0)
    {
        juce::MemoryBlock large (std::size_t { 9 } << 20);
        std::mt19937 rng (4);
        for (std::size_t i = 0; i < large.getSize(); ++i)
            large[i] = static_cast<char> (rng());
        auto xml = brim::presets::readStateBlob (blob.getData(), static_cast<int> (blob.getSize()));
        xml->createNewChildElement ("LARGE")->setAttribute ("data", large.toBase64Encoding());
        blob.reset();
        brim::presets::writeStateBlob (*xml, blob);
    }
    const auto file = settingsWith (blob, state.range (0) == 0 ? "orvane-bench-ordinary.settings" : "orvane-bench-large.settings");

    for (auto _ : state)
    {
        const brim::files::SettingsFile settings (file, std::size_t { 64 } << 20, -1, orvane::standaloneValueForms);
        if (settings.getValue ("filterState").isEmpty())
            state.SkipWithError ("the saved state was refused");
    }
    state.counters["bytes"] = static_cast<double> (file.getSize());
    file.deleteFile();
}
}

BENCHMARK (readSettingsFile)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
