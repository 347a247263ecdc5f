#include "brim/files/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
constexpr std::size_t cap = 1 << 20;

struct SettingsFiles : ::testing::Test
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("settings", "");
    juce::File ours = folder.getChildFile ("ours.settings");
    juce::File juces = folder.getChildFile ("juces.settings");

    SettingsFiles() { EXPECT_TRUE (folder.createDirectory().wasOk()); }
    ~SettingsFiles() override { folder.deleteRecursively(); }

    static juce::PropertiesFile::Options options()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = -1;
        return o;
    }
};

// What the standalone keeps: its device setup as XML, the state as JUCE's
// base-64 text, the window's place, a file's path; and text that needs
// escaping or only looks like XML.
const std::pair<const char*, const char*> values[] {
    { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" audioDeviceRate=\"48000.0\"><MIDIINPUT name=\"a &amp; b\"/></DEVICESETUP>" },
    { "shouldMuteInput", "1" },
    { "filterState", "1234.Vo+Xyz0123456789abcdefABCDEF.." },
    { "windowX", "-100" },
    { "lastStateFile", "/home/someone/My \"States\"/a & b.state" },
    { "escapes", "<not closed & \"quoted\" 'single' \xc3\xa9\xe2\x80\x94 tab\tnew\nline" },
    { "theme", "vintage" },
};
}

// The file is the one juce::PropertiesFile writes, byte for byte, and what
// either writes reads back as juce::PropertiesFile reads it.
TEST_F (SettingsFiles, WritesAndReadsJucesPropertiesFileForm)
{
    {
        brim::files::SettingsFile settings (ours, cap, -1);
        juce::PropertiesFile properties (juces, options());
        for (const auto& [key, value] : values)
        {
            settings.setValue (key, juce::String::fromUTF8 (value));
            properties.setValue (key, juce::String::fromUTF8 (value));
        }
        ASSERT_TRUE (settings.saveIfNeeded());
        ASSERT_TRUE (properties.saveIfNeeded());
    }
    juce::MemoryBlock ourBytes, juceBytes;
    ASSERT_TRUE (ours.loadFileAsData (ourBytes));
    ASSERT_TRUE (juces.loadFileAsData (juceBytes));
    EXPECT_EQ (ourBytes, juceBytes) << ourBytes.toString();

    brim::files::SettingsFile read (juces, cap);
    juce::PropertiesFile juceRead (juces, options());
    EXPECT_TRUE (read.refusal().isEmpty()) << read.refusal();
    EXPECT_EQ (read.getAllProperties().getAllKeys(), juceRead.getAllProperties().getAllKeys());
    EXPECT_EQ (read.getAllProperties().getAllValues(), juceRead.getAllProperties().getAllValues());
    EXPECT_EQ (read.getValue ("lastStateFile"), juce::String::fromUTF8 (values[4].second));
    EXPECT_EQ (read.getValue ("escapes"), juce::String::fromUTF8 (values[5].second));
}

// A file that holds no settings in that form reads as empty and says why;
// an empty file holds none and is no refusal. What is refused is never
// written over once the owner says so.
TEST_F (SettingsFiles, WhatHoldsNoSettingsReadsAsEmptyAndSaysWhy)
{
    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream out (compressed, false);
        out.write ("CPRP", 4);
        juce::GZIPCompressorOutputStream zip (out, 1);
        juce::MemoryBlock zeros (1 << 16, true);
        zip.write (zeros.getData(), zeros.getSize());
    }
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    std::string many ("<PROPERTIES>");
    for (int i = 0; i < 20000; ++i)
        many += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"1\"/>";
    many += "</PROPERTIES>";

    struct Case { const char* what; juce::MemoryBlock bytes; const char* refusal; };
    const Case cases[] {
        { "empty", {}, "" },
        { "no values", text ("<PROPERTIES/>"), "" },
        { "not XML", text ("theme=night"), "it is not XML" },
        { "another root", text ("<SETTINGS><VALUE name=\"theme\" val=\"night\"/></SETTINGS>"),
          "it holds no settings (its outer element is not PROPERTIES)" },
        { "JUCE's compressed binary form", compressed, "it is not XML" },
        { "entities", text ("<!DOCTYPE d [<!ENTITY a \"aaaa\">]><PROPERTIES><VALUE name=\"theme\" val=\"&a;\"/></PROPERTIES>"),
          "it declares XML entities" },
        { "too large", juce::MemoryBlock (cap + 1, true), "it is larger than 1.0 MB" },
        // within the size, but each value is looked up among those before it
        { "20,000 values", text (many.c_str()), "it holds more than 256 values" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (ours.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        {
            brim::files::SettingsFile settings (ours, cap, 0);
            EXPECT_TRUE (settings.refusal().startsWith (c.refusal)) << settings.refusal();
            EXPECT_EQ (settings.refusal().isEmpty(), juce::String (c.refusal).isEmpty());
            EXPECT_FALSE (settings.refusedAsNotAFile());
            EXPECT_EQ (settings.getAllProperties().size(), 0);
            if (settings.refusal().isNotEmpty())
                settings.neverSave();
            settings.setValue ("theme", "panel");
        }
        juce::MemoryBlock after;
        ASSERT_TRUE (ours.loadFileAsData (after));
        if (juce::String (c.refusal).isEmpty())
            EXPECT_EQ (brim::files::SettingsFile (ours, cap).getValue ("theme"), "panel");
        else
            EXPECT_EQ (after, c.bytes);
    }
}
