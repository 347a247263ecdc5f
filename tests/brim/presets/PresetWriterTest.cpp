/*
 * Tests that saving a user preset writes an XML file and keeps the manager consistent. Each
 * fixture test builds a TestProcessor from a four-parameter layout and a Manager configured to
 * leave "limiter" out of presets. It checks the saved file's root attributes, "PARAM" children and
 * extras, the current-preset state after a save, and that a failed save changes nothing. The
 * free-standing tests check how a written file is located in a list: exact path first, then a path
 * differing only in case.
 */
#include "brim/presets/PresetWriter.h"

#include "brim/params/Builder.h"
#include "brim/params/ValueTexts.h"
#include "brim/presets/XmlAttributes.h"

#include "helpers/StandardError.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

using brim::presets::Manager;
using testing_helpers::TestProcessor;

namespace
{
using Range = juce::NormalisableRange<float>;

std::uint32_t bitsOf (float x)
{
    // Comparing bit patterns makes float equality exact, so a value that only nearly survives its
    // text round trip fails.
    return std::bit_cast<std::uint32_t> (x);
}

// One parameter of each kind; "limiter" belongs to no preset.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> smallLayout()
{
    brim::params::Builder builder;
    // Linear range from -60 to 12 in steps of 0.1, defaulting to -6.
    builder.add ("level", "Level", Range (-60.0f, 12.0f, 0.1f), -6.0f, brim::params::twoDecimals);
    Range cutoff (20.0f, 20000.0f);
    // The skew makes normalised 0.5 map to 1000, so plain and normalised values differ
    // non-linearly and the test checks both attributes separately.
    cutoff.setSkewForCentre (1000.0f);
    builder.add ("cutoff", "Cutoff", cutoff, 1000.0f, brim::params::twoDecimals);
    // Four choices span 0 to 3, so setting normalised 1.0 later selects index 3.
    builder.addChoice ("mode", "Mode", { "A", "B", "C", "D" }, 1);
    builder.addBool ("limiter", "Limiter", true);
    return std::move (builder.params);
}

brim::presets::Config config()
{
    brim::presets::Config c;
    c.productName = "Orvane QN-5";
    c.fileExtension = ".orvane";
    c.rootTag = "OrvanePreset";
    c.version = 3;
    // Only "limiter" is refused, so exactly three "PARAM" elements are expected.
    c.isPresetParameter = [] (const juce::String& id) { return id != "limiter"; };
    // The test expects this tree's properties to become root attributes after "version" and
    // "category", and its children to follow the "PARAM" elements.
    c.saveExtras = []
    {
        juce::ValueTree extras (brim::presets::extrasType);
        extras.setProperty ("fxOrder", "b,a", nullptr);
        extras.setProperty ("depth", 0.25, nullptr);
        juce::ValueTree first ("FIRST");
        first.appendChild (juce::ValueTree ("INNER").setProperty ("x", 1, nullptr), nullptr);
        extras.appendChild (first, nullptr);
        extras.appendChild (juce::ValueTree ("SECOND"), nullptr);
        return extras;
    };
    return c;
}

class PresetWriter : public ::testing::Test
{
protected:
    // Deleting the folder before and after each test means the user list starts empty and no file
    // leaks into another test.
    void SetUp() override { folder().deleteRecursively(); }
    void TearDown() override { folder().deleteRecursively(); }

    static juce::File folder() { return brim::presets::userPresetFolder ("Orvane QN-5"); }

    static std::unique_ptr<juce::XmlElement> read (const juce::File& file)
    {
        return juce::XmlDocument::parse (file);
    }

    // Declared before the manager, so the tree exists when the manager is constructed from it;
    // members initialise in declaration order.
    TestProcessor processor { smallLayout() };
    // With an empty third list, user presets start at index 0, as the count and index checks below
    // assume.
    Manager manager { processor.tree, config(), {} };
};
}

// The document: root attributes in order, one "PARAM" per preset parameter in
// host order with its exact plain and normalised values, the extras' children
// after them, written in the default text format.
TEST_F (PresetWriter, WritesTheDocument)
{
    processor.tree.getParameter ("level")->setValueNotifyingHost (0.3f);
    // A value off any grid tests that the written text reproduces the float exactly.
    processor.tree.getParameter ("cutoff")->setValueNotifyingHost (0.712345f);
    processor.tree.getParameter ("mode")->setValueNotifyingHost (1.0f);

    ASSERT_TRUE (brim::presets::saveUserPreset (manager, "Warm", "pads").wasOk());

    const auto file = folder().getChildFile ("Warm.orvane");
    ASSERT_TRUE (file.existsAsFile());
    // The exact prolog with CRLF line breaks and a blank line is what the default text format
    // produces.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OrvanePreset "));

    const auto root = read (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "OrvanePreset");

    const auto namesOf = [] (const juce::XmlElement& element)
    {
        juce::StringArray names;
        for (const auto& attribute : brim::presets::attributesOf (element))
            names.add (attribute.name.toString());
        return names;
    };
    // attributesOf keeps document order, so this checks the order of the attributes as well as
    // their presence.
    EXPECT_EQ (namesOf (*root), juce::StringArray ({ "version", "category", "fxOrder", "depth" }));
    EXPECT_EQ (root->getStringAttribute ("version"), "3");
    EXPECT_EQ (root->getStringAttribute ("category"), "pads");
    EXPECT_EQ (root->getStringAttribute ("fxOrder"), "b,a");
    EXPECT_EQ (root->getStringAttribute ("depth"), "0.25");

    juce::StringArray children;
    std::vector<const juce::XmlElement*> params;
    for (const auto* child : root->getChildIterator())
    {
        children.add (child->getTagName());
        if (child->hasTagName ("PARAM"))
            params.push_back (child);
    }
    EXPECT_EQ (children, juce::StringArray ({ "PARAM", "PARAM", "PARAM", "FIRST", "SECOND" }));
    // A nested grandchild of the extras survives the write.
    EXPECT_EQ (root->getChildByName ("FIRST")->getFirstChildElement()->getStringAttribute ("x"), "1");

    const char* ids[] = { "level", "cutoff", "mode" };
    ASSERT_EQ (params.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        const auto* param = params[static_cast<std::size_t> (i)];
        EXPECT_EQ (namesOf (*param), juce::StringArray ({ "id", "value", "host" }));
        EXPECT_EQ (param->getStringAttribute ("id"), ids[i]);

        // Read back as double, then narrowed, so the bit check below shows the written digits
        // round-trip to the same float.
        const auto value = static_cast<float> (param->getDoubleAttribute ("value"));
        const auto host = static_cast<float> (param->getDoubleAttribute ("host"));
        // The raw value is the plain value; getValue is the normalised host value.
        EXPECT_EQ (bitsOf (value), bitsOf (processor.tree.getRawParameterValue (ids[i])->load())) << ids[i];
        EXPECT_EQ (bitsOf (host), bitsOf (processor.tree.getParameter (ids[i])->getValue())) << ids[i];
    }
}

// After a write the file is the current preset, found in the refreshed list.
TEST_F (PresetWriter, MakesTheFileCurrent)
{
    ASSERT_TRUE (folder().createDirectory().wasOk());
    for (const auto* other : { "Alpha", "pad 2", "Zed" })
        ASSERT_TRUE (folder().getChildFile (juce::String (other) + ".orvane").replaceWithText ("<OrvanePreset/>"));
    manager.refreshUserPresets();

    // Surrounding spaces are trimmed, giving "Pad 10.orvane".
    ASSERT_TRUE (brim::presets::saveUserPreset (manager, "  Pad 10 ", "").wasOk());

    EXPECT_TRUE (folder().getChildFile ("Pad 10.orvane").existsAsFile());
    EXPECT_EQ (manager.getNumPresets(), 4);
    // Index 2 shows the list ignores case and compares digit runs as numbers, so 2 sorts before
    // 10; plain character order would put "Pad 10" ahead of "pad 2".
    EXPECT_EQ (manager.currentIndex, 2);   // Alpha, pad 2, Pad 10, Zed
    EXPECT_EQ (manager.getPresetName (2), "Pad 10");
    EXPECT_EQ (manager.currentName, "Pad 10");
    EXPECT_EQ (manager.currentCategory, "");
    EXPECT_EQ (processor.tree.state["presetName"].toString(), "Pad 10");
    // An empty category writes no attribute at all.
    EXPECT_FALSE (read (folder().getChildFile ("Pad 10.orvane"))->hasAttribute ("category"));

    // Saving again under the same name replaces the file.
    processor.tree.getParameter ("level")->setValueNotifyingHost (0.9f);
    // Same name, so the count stays 4 and the index is unchanged.
    ASSERT_TRUE (brim::presets::saveUserPreset (manager, "Pad 10", "keys").wasOk());
    EXPECT_EQ (manager.getNumPresets(), 4);
    EXPECT_EQ (manager.currentIndex, 2);
    EXPECT_EQ (manager.currentCategory, "keys");
    EXPECT_EQ (manager.getPresetCategory (2), "keys");
}

// A name that gives no file name, or a folder that cannot be made, writes
// nothing and leaves the manager as it was.
TEST_F (PresetWriter, FailureChangesNothing)
{
    const struct
    {
        const char* name;
        bool blockFolder;
    } cases[] = {
        { "", false },
        { "   \t ", false },
        { "///", false },
        { "???", false },
        { "Good Name", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder().deleteRecursively();
        if (c.blockFolder)
        {
            ASSERT_TRUE (folder().getParentDirectory().createDirectory().wasOk());
            // A plain file at the folder's path makes directory creation fail.
            ASSERT_TRUE (folder().replaceWithText ("a file where the folder belongs"));
        }

        // Sentinel values show whether a failed save touched the manager or the tree state.
        manager.currentIndex = -1;
        manager.currentName = "Before";
        manager.currentCategory = "keys";
        processor.tree.state.setProperty ("presetName", "Before", nullptr);

        juce::Result result = juce::Result::ok();
        // Captures every line written to standard error during the save.
        const auto lines = testing_helpers::stderrLinesOf ([&] { result = brim::presets::saveUserPreset (manager, c.name, "pads"); });

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
        // A file not written says why in a line too; a name refused is the
        // editor's to say.
        if (c.blockFolder)
        {
            // The message carries the system's reason for the failed directory creation.
            EXPECT_EQ (result.getErrorMessage(), "its folder cannot be made (File exists)");
            EXPECT_EQ (lines, juce::StringArray ("Brimworth: the user preset \"" + manager.fileForName (c.name).getFullPathName()
                                                 + "\" was not written: " + result.getErrorMessage()));
            EXPECT_TRUE (folder().existsAsFile());
        }
        else
        {
            EXPECT_TRUE (lines.isEmpty());
            EXPECT_FALSE (folder().exists());
        }
        EXPECT_EQ (manager.getNumPresets(), 0);
        EXPECT_EQ (manager.currentIndex, -1);
        EXPECT_EQ (manager.currentName, "Before");
        EXPECT_EQ (manager.currentCategory, "keys");
        EXPECT_EQ (processor.tree.state["presetName"].toString(), "Before");
        // Removes either the folder or the blocking file before the next case.
        folder().deleteRecursively();
        folder().deleteFile();
    }
}

// Where a written file stands in the rescanned list: its exact path first,
// a path differing only in case next, and no position at all (rather than
// the factory preset just before the user list) when it did not turn up.
TEST (PresetWriterPosition, ExactPathFirstAndNothingWhenMissing)
{
    // These files are never created; positionInList is tested on paths alone.
    const juce::File folder ("/presets");
    const juce::Array<juce::File> files { folder.getChildFile ("Pad.orvane"), folder.getChildFile ("pad.orvane"),
                                          folder.getChildFile ("Zed.orvane") };
    const struct
    {
        const char* name;
        int position;
    } cases[] = {
        { "pad.orvane", 1 }, { "Pad.orvane", 0 }, { "ZED.orvane", 2 }, { "Lead.orvane", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (brim::presets::positionInList (files, folder.getChildFile (c.name)), c.position) << c.name;
    EXPECT_EQ (brim::presets::positionInList ({}, folder.getChildFile ("pad.orvane")), -1);
}

// Two user files whose names differ only in case: saving either makes that
// very file current, whichever the folder lists first.
TEST_F (PresetWriter, NamesDifferingInCaseFindTheirOwnFile)
{
    ASSERT_TRUE (folder().createDirectory().wasOk());
    ASSERT_TRUE (folder().getChildFile ("Pad.orvane").replaceWithText ("<OrvanePreset/>"));
    ASSERT_TRUE (folder().getChildFile ("pad.orvane").replaceWithText ("<OrvanePreset/>"));

    // Alternating the names shows each save picks its own file, whichever one the folder lists
    // first.
    for (const auto* name : { "pad", "Pad", "pad" })
    {
        ASSERT_TRUE (brim::presets::saveUserPreset (manager, name, "").wasOk());
        ASSERT_GE (manager.currentIndex, 0);
        // currentIndex indexes userFiles directly here because the fixture has no factory presets.
        EXPECT_EQ (manager.userFiles[manager.currentIndex].getFileName(), juce::String (name) + ".orvane");
        EXPECT_EQ (manager.currentName, name);
    }
}

// A file the rescan did not list is no current preset at all, rather than
// the last factory preset.
TEST (PresetWriterPosition, UnlistedFileIsNoPreset)
{
    TestProcessor processor { smallLayout() };
    // Two factory presets, so user file positions are offset by 2.
    Manager manager { processor.tree, config(), { { "One", "", {}, {} }, { "Two", "", {}, {} } } };
    const juce::File folder ("/presets");
    manager.userFiles = { folder.getChildFile ("Pad.orvane"), folder.getChildFile ("pad.orvane") };

    // Position 1 in the user list plus the two factory presets gives 3.
    EXPECT_EQ (brim::presets::indexOfUserFile (manager, folder.getChildFile ("pad.orvane")), 3);
    EXPECT_EQ (brim::presets::indexOfUserFile (manager, folder.getChildFile ("Pad.orvane")), 2);
    // A missing file yields -1, not 1, the last factory preset.
    EXPECT_EQ (brim::presets::indexOfUserFile (manager, folder.getChildFile ("Lead.orvane")), -1);
    manager.userFiles.clear();
    EXPECT_EQ (brim::presets::indexOfUserFile (manager, folder.getChildFile ("pad.orvane")), -1);
}
