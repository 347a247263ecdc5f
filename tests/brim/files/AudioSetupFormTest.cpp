#include "brim/files/AudioSetupForm.h"
#include "brim/files/SettingsFile.h"

#include "helpers/ThreadClock.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <string>

using brim::files::audioSetupFault;
using brim::files::mostChannelDigits;
using brim::files::mostMidiInputs;

namespace
{
const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

// A device of as many channels each way as asked, which opens with any of
// them: JUCE's device manager then writes the channel lists it is given.
class Device final : public juce::AudioIODevice
{
public:
    Device (const juce::String& deviceName, int channelCount) : AudioIODevice (deviceName, "Test"), channels (channelCount) {}

    juce::StringArray getOutputChannelNames() override { return names(); }
    juce::StringArray getInputChannelNames() override { return names(); }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override
    {
        activeInputs = inputs.getBitRange (0, channels);
        activeOutputs = outputs.getBitRange (0, channels);
        sampleRate = rate;
        bufferSize = size;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::StringArray names() const
    {
        juce::StringArray list;
        for (int i = 0; i < channels; ++i)
            list.add ("Channel " + juce::String (i + 1));
        return list;
    }

    int channels;
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 48000.0;
    int bufferSize = 512;
    bool opened = false, playing = false;
};

class DeviceType final : public juce::AudioIODeviceType
{
public:
    explicit DeviceType (int channelCount) : AudioIODeviceType ("Test"), channels (channelCount) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Interface" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        return new Device (output.isNotEmpty() ? output : input, channels);
    }

private:
    int channels;
};

// The device setup JUCE's device manager writes for a device of `channels`
// channels each way, with the channels of `pattern` (binary digits, the last
// channel first) switched on each way, after it has read `inputs` MIDI
// inputs that are not plugged in (it keeps listing them).
juce::String setupAsJuceWritesIt (int channels, const juce::String& pattern, int inputs)
{
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<DeviceType> (channels));

    juce::XmlElement remembered ("DEVICESETUP");
    for (int i = 0; i < inputs; ++i)
    {
        auto* input = remembered.createNewChildElement ("MIDIINPUT");
        input->setAttribute ("name", "Unplugged keyboard " + juce::String (i));
        input->setAttribute ("identifier", "unplugged-" + juce::String (i));
    }
    EXPECT_EQ (manager.initialise (2, 2, &remembered, false), "");

    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = "Interface";
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels.parseString (pattern, 2);
    setup.outputChannels.parseString (pattern, 2);
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), "");

    const auto written = manager.createStateXml();
    return written != nullptr ? written->toString (oneLine) : juce::String();
}

juce::String setupWith (const juce::String& attributes, const juce::String& children = {})
{
    return "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" audioInputDeviceName=\"\"" + attributes
           + (children.isEmpty() ? "/>" : ">" + children + "</DEVICESETUP>");
}

const juce::String input ("<MIDIINPUT name=\"Keys\" identifier=\"20-0\"/>");
}

// Whatever JUCE's device manager writes is taken: channel lists of every
// pattern up to a device of the most channels allowed, with the last channel
// switched on, and as many MIDI inputs as allowed. A device of one channel
// more, or one input more, is refused, so the bounds are where they say.
TEST (AudioSetupForm, TakesWhatJucesDeviceManagerWritesUpToItsBounds)
{
    const auto lastOnly = "1" + juce::String::repeatedString ("0", mostChannelDigits - 1);
    const struct
    {
        int channels;
        juce::String pattern;
        int inputs;
        int digitsWritten;
        const char* fault;
    } cases[] {
        { 2, "11", 0, 2, "" },
        { 8, "101", 3, 3, "" },
        { 64, "1", 1, 1, "" },
        { mostChannelDigits, lastOnly, 0, mostChannelDigits, "" },
        { mostChannelDigits, juce::String::repeatedString ("1", mostChannelDigits), mostMidiInputs, mostChannelDigits, "" },
        { mostChannelDigits + 1, "1" + lastOnly, 0, mostChannelDigits + 1,
          "its input channel list is longer than 1024 channels, far more than a device has" },
        { 2, "11", mostMidiInputs + 1, 2, "it lists more than 1024 MIDI inputs, far more than a machine has" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + c.pattern.substring (0, 16) + ", " + juce::String (c.inputs) + " inputs");
        const auto text = setupAsJuceWritesIt (c.channels, c.pattern, c.inputs);
        const auto written = juce::parseXML (text);
        ASSERT_NE (written, nullptr) << text;
        EXPECT_EQ (written->getStringAttribute ("audioDeviceInChans").length(), c.digitsWritten);
        EXPECT_EQ (written->getStringAttribute ("audioDeviceOutChans").length(), c.digitsWritten);
        EXPECT_EQ (written->getNumChildElements(), c.inputs);
        EXPECT_EQ (audioSetupFault (text), c.fault) << text.substring (0, 200);
    }

    // Before any device is chosen JUCE keeps nothing, and writes that.
    juce::PropertySet settings;
    juce::AudioDeviceManager nothingChosen;
    settings.setValue ("audioSetup", nothingChosen.createStateXml().get());
    EXPECT_EQ (audioSetupFault (settings.getValue ("audioSetup", "unset")), "");
}

// Only what would cost JUCE dear is refused, each with its reason: channel
// lists and MIDI inputs past their bounds, and what JUCE's parser would
// choke on (an attribute named twice, too many of them). Everything else is
// JUCE's to read as it likes or ignore, as a later JUCE may write more: the
// numbers and names may hold any text, as JUCE falls back to the device's own
// for them, and attributes and elements it does not know it never reads.
TEST (AudioSetupForm, RefusesOnlyWhatCostsTheFrameworkDearAndSaysWhy)
{
    const auto notBinary = "its output channel list is not binary digits";
    const auto tooLong = "its output channel list is longer than 1024 channels, far more than a device has";
    const auto tooManyInputs = "it lists more than 1024 MIDI inputs, far more than a machine has";
    const auto ones = [] (int count) { return juce::String::repeatedString ("1", count); };
    const auto twice = "an element repeats one of its attributes (line 1), which XML does not allow and JUCE never writes";
    // Three bytes each in UTF-8, some eight as JUCE writes them.
    const auto cjk = [] (int count) { return juce::String::repeatedString (juce::String::charToString (0x4e2d), count); };
    const struct
    {
        juce::String what, text;
        const char* fault;
    } cases[] {
        // Taken.
        { "nothing chosen", "", "" },
        { "a setup the application wrote",
          "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" audioInputDeviceName=\"\" audioDeviceRate=\"48000.0\" "
          "audioDeviceBufferSize=\"256\" audioDeviceOutChans=\"11\" defaultMidiOutput=\"\" defaultMidiOutputDevice=\"\">"
              + input + "</DEVICESETUP>",
          "" },
        { "a setup without a device", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"\" audioInputDeviceName=\"\"/>", "" },
        { "numbers JUCE does not use", setupWith (" audioDeviceRate=\"NaN\" audioDeviceBufferSize=\"-1\""), "" },
        { "an unknown device type", "<DEVICESETUP deviceType=\"Nowhere\"/>", "" },
        { "one name for both directions, as older versions wrote it", "<DEVICESETUP deviceType=\"ALSA\" audioDeviceName=\"default\"/>", "" },
        { "lists at the bound", setupWith (" audioDeviceInChans=\"" + ones (1024) + "\" audioDeviceOutChans=\"" + ones (1024) + "\""), "" },
        { "inputs at the bound, each as a pair of tags",
          setupWith ({}, juce::String::repeatedString ("<MIDIINPUT name=\"k\"></MIDIINPUT>", mostMidiInputs)), "" },
        { "an attribute JUCE does not write", setupWith (" audioDeviceSampleFormat=\"float32\""), "" },
        { "an input with another attribute", setupWith ({}, "<MIDIINPUT name=\"k\" channel=\"1\"/>"), "" },
        { "an input with children", setupWith ({}, "<MIDIINPUT name=\"k\"><MIDIINPUT/></MIDIINPUT>"), "" },
        { "another element", setupWith ({}, input + "<MIDIOUTPUT name=\"k\"/>"), "" },
        { "text", setupWith ({}, "some text"), "" },
        { "as many attributes as an element may hold", setupWith ([] {
              juce::String more;
              for (int i = 0; i < 1021; ++i)
                  more << " x" << i << "=\"\"";
              return more; }()),
          "" },

        // Channel lists.
        { "a list one over the bound", setupWith (" audioDeviceOutChans=\"" + ones (1025) + "\""), tooLong },
        { "a list of a hundred thousand", setupWith (" audioDeviceOutChans=\"" + ones (100000) + "\""), tooLong },
        { "an input list too", setupWith (" audioDeviceInChans=\"" + ones (1025) + "\""),
          "its input channel list is longer than 1024 channels, far more than a device has" },
        { "an empty list", setupWith (" audioDeviceOutChans=\"\""), notBinary },
        { "a negative list", setupWith (" audioDeviceOutChans=\"-11\""), notBinary },
        { "a list with spaces", setupWith (" audioDeviceOutChans=\" 1 1\""), notBinary },
        { "a list of other digits", setupWith (" audioDeviceOutChans=\"12\""), notBinary },

        // MIDI inputs.
        { "one input over the bound", setupWith ({}, juce::String::repeatedString (input, mostMidiInputs + 1)), tooManyInputs },
        { "twenty thousand empty inputs", setupWith ({}, juce::String::repeatedString ("<MIDIINPUT/>", 20000)), tooManyInputs },
        { "many other tags", setupWith ({}, juce::String::repeatedString ("<!-- -->", 3000)), "it holds more than 2050 tags, more than a setup with 1024 MIDI inputs has" },

        // What XML forbids.
        { "an attribute named twice", setupWith (" deviceType=\"\""), twice },
        { "one attribute 15,000 times", "<DEVICESETUP" + juce::String::repeatedString (" deviceType=\"\"", 15000) + "/>", twice },
        { "an input naming its attribute twice", setupWith ({}, "<MIDIINPUT name=\"k\" name=\"j\"/>"), twice },

        // What JUCE's own parser, which reads the setup, reads in time that
        // grows with the square of a value's escapes: JUCE writes every
        // character beyond ASCII as one.
        { "a device name of 300 characters beyond ASCII", setupWith (" defaultMidiOutputDevice=\"" + cjk (300) + "\""), "" },
        { "one of 400", setupWith (" defaultMidiOutputDevice=\"" + cjk (400) + "\""),
          "its value \"defaultMidiOutputDevice\" is longer than 1024 bytes, far longer than a device's name" },
        { "an input's name of 400", setupWith ({}, "<MIDIINPUT name=\"" + cjk (400) + "\"/>"),
          "its value \"name\" is longer than 1024 bytes, far longer than a device's name" },
        { "text of 400", setupWith ({}, cjk (400)), "it holds text longer than 1024 bytes" },
        { "a setup longer than 256 KiB", setupWith ({}, juce::String::repeatedString ("<MIDIINPUT name=\"" + cjk (300) + "\"/>", 300)),
          "it is longer than 256 KiB, far longer than a setup with 1024 MIDI inputs" },

        // Anything but a device setup.
        { "another element", "<DEVICES/>", "it is not a device setup (its element is not DEVICESETUP)" },
        { "plain text", "default", "it is not XML (syntax error at line 1)" },
        { "spaces", " ", "it is empty" },
        { "entities", "<!DOCTYPE d [<!ENTITY a \"b\">]><DEVICESETUP deviceType=\"&a;\"/>",
          "it holds a document type declaration (<!DOCTYPE), which neither JUCE nor the instrument writes" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (audioSetupFault (c.text), c.fault) << c.what;
}

// Through the settings reader, as the application reads its file: a setup
// the application wrote comes back as it was, one out of bounds is left out
// with its reason and the rest is read.
TEST (AudioSetupForm, TheApplicationsSettingsGiveASetupBackOnlyInItsForm)
{
    const juce::TemporaryFile file (".settings");
    const brim::files::ValueForm setupForm[] { { "audioSetup", brim::files::audioSetupFault } };
    const struct
    {
        juce::String setup;
        const char* leftOut;
    } cases[] {
        { setupWith (" audioDeviceRate=\"44100.0\" audioDeviceOutChans=\"11\"", input), "" },
        // A later JUCE may write more than this one reads.
        { setupWith (" audioDeviceSampleFormat=\"float32\" audioDeviceOutChans=\"11\"", input + "<MIDIOUTPUT name=\"k\"/>"), "" },
        { setupWith (" audioDeviceOutChans=\"" + juce::String::repeatedString ("1", 1025) + "\""),
          "\"audioSetup\" (its output channel list is longer than 1024 channels, far more than a device has)" },
    };
    for (const auto& c : cases)
    {
        {
            juce::PropertiesFile written (file.getFile(), {});
            written.setValue ("audioSetup", juce::parseXML (c.setup).get());
            written.setValue ("shouldMuteInput", true);
            ASSERT_TRUE (written.save());
        }
        const brim::files::SettingsFile settings (file.getFile(), std::size_t { 64 } << 20, -1, setupForm);
        EXPECT_EQ (settings.valuesLeftOut(), c.leftOut);
        EXPECT_EQ (settings.getValue ("audioSetup"), juce::String (c.leftOut).isEmpty() ? c.setup : juce::String());
        EXPECT_TRUE (settings.getBoolValue ("shouldMuteInput"));
    }
}

// The device setup is the one text JUCE's own parser still reads (the
// standalone holder's PropertySet::getXmlValue), which goes over a value once
// for each escape in it. The costliest setup the form takes, as JUCE writes it
// (every character of every value beyond ASCII, each an escape), reads in a
// few milliseconds; a value of a million escapes took that parser minutes.
TEST (AudioSetupForm, TheCostliestSetupItTakesIsReadByTheFrameworkAtOnce)
{
    const auto cjk = juce::String::repeatedString (juce::String::charToString (0x4e2d), 340);   // 1020 bytes
    juce::XmlElement setup ("DEVICESETUP");
    for (const auto* name : { "deviceType", "audioOutputDeviceName", "audioInputDeviceName", "defaultMidiOutputDevice" })
        setup.setAttribute (name, cjk);
    for (;;)
    {
        auto* input = new juce::XmlElement ("MIDIINPUT");
        input->setAttribute ("name", cjk);
        setup.addChildElement (input);
        if (setup.toString (oneLine).getNumBytesAsUTF8() > brim::files::longestSetup)
        {
            setup.removeChildElement (input, true);
            break;
        }
    }
    const auto text = setup.toString (oneLine);
    ASSERT_EQ (audioSetupFault (text), "");
    ASSERT_GT (setup.getNumChildElements(), 20);

    std::unique_ptr<juce::XmlElement> read;
    // Some 10 ms here; the bound is far above that and far below minutes.
    const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { read = juce::parseXML (text); });
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (&setup, false));
    EXPECT_LT (seconds, testing_helpers::cpuBound (1.0));
}
