/*
 * Exercises presets::Manager against a small parameter set and against the instrument's full
 * layout, with user files written into the real user preset folder, which the fixture empties
 * before and after each test. The manager numbers its factory presets first and then the preset
 * files of the user folder, reading each file at scan time only for its root's category.
 * loadPreset either refuses a file with one line on standard error and no change of state, or
 * hands the extras to loadExtras, runs migrate on user values and sets every preset parameter,
 * resetting those the preset leaves unnamed. Helpers snapshot each parameter's normalised and
 * plain value so states can be compared bit for bit.
 */
#include "brim/presets/Builder.h"
#include "brim/presets/Manager.h"

#include "brim/files/Utf8.h"
#include "brim/params/Builder.h"
#include "brim/params/ValueTexts.h"
#include "orvane/OrvaneProcessor.h"

#include "helpers/TestProcessor.h"
#include "helpers/ThreadClock.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

using brim::presets::Manager;
using brim::presets::Preset;
using testing_helpers::TestProcessor;

namespace
{
using Range = juce::NormalisableRange<float>;
using Builder = brim::presets::Builder;

// Floats are compared by bits so that a sign change of zero or a one-ulp drift counts as a
// difference.
std::uint32_t bitsOf (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}

// A few parameters of each kind; "limiter" belongs to no preset.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> smallLayout()
{
    // "level" spans -60..12 in 0.1 steps, "cutoff" 20..20000 skewed so 1000 sits at mid-travel,
    // "mode" has four choices starting at index 1, and two booleans follow; the builder collects
    // them all in params.
    brim::params::Builder builder;
    builder.add ("level", "Level", Range (-60.0f, 12.0f, 0.1f), -6.0f, brim::params::twoDecimals);
    Range cutoff (20.0f, 20000.0f);
    cutoff.setSkewForCentre (1000.0f);
    builder.add ("cutoff", "Cutoff", cutoff, 1000.0f, brim::params::twoDecimals);
    builder.addChoice ("mode", "Mode", { "A", "B", "C", "D" }, 1);
    builder.addBool ("on", "On", false);
    builder.addBool ("limiter", "Limiter", true);
    return std::move (builder.params);
}

// The four IDs no preset may set; only "limiter" exists in smallLayout, while all four exist in
// the instrument's full layout.
bool leftAlone (const juce::String& id)
{
    return id == "limiter" || id == "live" || id == "mpe" || id == "mpeBendRange";
}

// The configuration fixes the extension and root tag the files must use, eight categories in
// browser order, and a filter that keeps the manager from ever setting a leftAlone ID.
brim::presets::Config presetConfig()
{
    brim::presets::Config config;
    config.productName = "Orvane QN-5";
    config.fileExtension = ".orvane";
    config.rootTag = "OrvanePreset";
    config.categories = { { "init", "Init" }, { "pads", "Pads" }, { "keys", "Keys" }, { "leads", "Leads" },
                          { "basses", "Basses" }, { "organs", "Organs" }, { "rhythmic", "Rhythmic" }, { "textures", "Textures" } };
    config.isPresetParameter = [] (const juce::String& id) { return ! leftAlone (id); };
    return config;
}

// A factory list of this test's own, as long as the instrument's: "Init",
// then "Bright" with values and a pin, then plain presets through the
// categories.
std::vector<Preset> factoryList()
{
    // Twenty-seven entries, Init at 0, Bright at 1, then Factory 2 through Factory 26, so user
    // files always begin at index 27 in these tests.
    std::vector<Preset> list;
    Builder init ("Init");
    init.preset.category = "init";
    list.push_back (init);

    Builder bright ("Bright");
    bright.preset.category = "leads";
    // Bright gives a load real work: three values, one of them a choice index, and a pin whose
    // tree becomes Bright's extras.
    bright.set ("level", -3.3f).set ("cutoff", 4321.5f).set ("mode", 2.0f).pin ("env2", "osc1pos", 0.9f);
    list.push_back (bright);

    const auto config = presetConfig();
    for (int i = 2; i < 27; ++i)
    {
        Builder b ("Factory " + juce::String (i));
        // Categories cycle by index through the eight: Factory 26 takes 26 % 8 = 2, which is
        // "keys".
        b.preset.category = config.categories[static_cast<std::size_t> (i % 8)].id;
        b.set ("on", 1.0f);
        list.push_back (b);
    }
    return list;
}

// Normalised and plain value of every parameter.
std::map<juce::String, std::pair<float, float>> snapshotOf (TestProcessor& processor)
{
    // Keyed by parameter ID; first is the host-facing 0..1 value and second the plain value held
    // in the tree's atomic, so a mismatch between the two views shows up.
    std::map<juce::String, std::pair<float, float>> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = { ranged->getValue(), processor.tree.getRawParameterValue (ranged->getParameterID())->load() };
    return values;
}

// Sizes are compared first so that an ID present only in b also fails; each pair is then compared
// by bits.
bool sameBits (const std::map<juce::String, std::pair<float, float>>& a, const std::map<juce::String, std::pair<float, float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [id, v] : a)
    {
        const auto other = b.find (id);
        if (other == b.end() || bitsOf (v.first) != bitsOf (other->second.first) || bitsOf (v.second) != bitsOf (other->second.second))
            return false;
    }
    return true;
}

// Every non-empty line a call writes to standard error.
template <typename Fn>
juce::StringArray stderrOf (Fn&& fn)
{
    // Everything fn writes to standard error is captured through gtest's internal capture; blank
    // lines are dropped so a trailing newline adds no entry.
    testing::internal::CaptureStderr();
    fn();
    juce::StringArray lines;
    lines.addLines (juce::String (testing::internal::GetCapturedStderr()));
    lines.removeEmptyStrings();
    return lines;
}

juce::String textOf (const juce::StringArray& lines)
{
    return lines.joinIntoString ("\n");
}

// Exact wording expected when a preset's 0..1 host value does not reproduce its plain value; the
// plain value then wins.
juce::String lineOne (const juce::String& id)
{
    return "Brimworth: a preset's 0..1 value of " + id + " disagrees with its real value; the real value is used";
}

// Exact wording expected when a value cannot be held or names no parameter; the value is printed
// with nine decimals, for example "1.000000000".
juce::String lineTwo (const juce::String& id, const juce::String& value)
{
    return "Brimworth: a preset's value of " + id + " (" + value + ") is one the parameter cannot hold";
}

class PresetManager : public ::testing::Test
{
protected:
    // Both hooks empty the real folder so no test sees another's files and none are left behind on
    // the machine.
    void SetUp() override { folder().deleteRecursively(); }
    void TearDown() override { folder().deleteRecursively(); }

    static juce::File folder() { return brim::presets::userPresetFolder ("Orvane QN-5"); }

    // Recreates name.orvane as an empty file and appends text only when there is some, so empty
    // rows yield a zero-byte file.
    static juce::File write (const juce::String& name, const juce::String& text)
    {
        EXPECT_TRUE (folder().createDirectory().wasOk());
        const auto file = folder().getChildFile (name + ".orvane");
        file.deleteFile();
        EXPECT_TRUE (file.create().wasOk());
        EXPECT_TRUE (text.isEmpty() || file.appendText (text));
        return file;
    }

    // Wraps the body in an XML declaration and the configured root tag carrying the given
    // attributes.
    static juce::File writePreset (const juce::String& name, const juce::String& attributes, const juce::String& body)
    {
        return write (name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrvanePreset " + attributes + ">" + body + "</OrvanePreset>\n");
    }

    // Each manager scans the folder when it is built, so files must be written before this call or
    // followed by refreshUserPresets.
    std::unique_ptr<Manager> makeManager (brim::presets::Config config = presetConfig(), std::vector<Preset> list = factoryList())
    {
        return std::make_unique<Manager> (processor.tree, std::move (config), list);
    }

    float raw (const juce::String& id) { return processor.tree.getRawParameterValue (id)->load(); }
    float normalised (const juce::String& id) { return processor.tree.getParameter (id)->getValue(); }

    // Moves every parameter away from its default.
    void moveEverything()
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (0.83f);
    }

    TestProcessor processor { smallLayout() };
    TestProcessor reference { smallLayout() };   // never touched: its plain values are the defaults
};
}

TEST_F (PresetManager, FactoryThenUserPresetsShareOneIndexSpace)
{
    writePreset ("Wide", "version=\"1\" category=\"pads\"", "");
    writePreset ("Alpha", "version=\"1\"", "");
    // Twenty-seven factory presets plus Alpha and Wide give 29, and before any load the current
    // preset is index 0.
    const auto manager = makeManager();

    EXPECT_EQ (manager->getNumPresets(), 29);
    EXPECT_EQ (manager->currentIndex, 0);
    EXPECT_EQ (manager->currentName, "Init");
    EXPECT_EQ (manager->currentCategory, "init");

    struct Case
    {
        int index;
        const char* name;
        const char* category;
        bool factory;
    };
    // Alpha sorts before Wide, at 27 and 28; 29, -1 and 1000 lie outside and yield an empty name
    // and category and no factory flag.
    for (auto c : { Case { 0, "Init", "init", true }, Case { 1, "Bright", "leads", true }, Case { 26, "Factory 26", "keys", true },
                    Case { 27, "Alpha", "", false }, Case { 28, "Wide", "pads", false },
                    Case { 29, "", "", false }, Case { -1, "", "", false }, Case { 1000, "", "", false } })
    {
        EXPECT_EQ (manager->getPresetName (c.index), c.name) << c.index;
        EXPECT_EQ (manager->getPresetCategory (c.index), c.category) << c.index;
        EXPECT_EQ (manager->isFactoryPreset (c.index), c.factory) << c.index;
    }
    // userCategories runs parallel to userFiles, one entry for each listed file.
    EXPECT_EQ (manager->userCategories.size(), manager->userFiles.size());

    // The configuration keeps the categories in the order the browser lists them.
    const char* ids[] = { "init", "pads", "keys", "leads", "basses", "organs", "rhythmic", "textures" };
    const char* labels[] = { "Init", "Pads", "Keys", "Leads", "Basses", "Organs", "Rhythmic", "Textures" };
    ASSERT_EQ (manager->config.categories.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (manager->config.categories[i].id, ids[i]);
        EXPECT_EQ (manager->config.categories[i].label, labels[i]);
    }

    // Without factory presets the first user file takes index 0; the current
    // preset still starts as "Init".
    const auto userOnly = makeManager (presetConfig(), {});
    EXPECT_EQ (userOnly->getNumPresets(), 2);
    EXPECT_EQ (userOnly->getPresetName (0), "Alpha");
    EXPECT_FALSE (userOnly->isFactoryPreset (0));
    EXPECT_EQ (userOnly->currentIndex, 0);
    EXPECT_EQ (userOnly->currentName, "Init");
    EXPECT_EQ (userOnly->currentCategory, "");
}

TEST_F (PresetManager, LoadingOutsideTheIndexSpaceChangesNothing)
{
    writePreset ("Mine", "", "<PARAM id=\"level\" value=\"-1\"/>");
    int extrasCalls = 0;
    auto config = presetConfig();
    // Counting loadExtras calls shows that an index outside the list never reaches the extras
    // hook.
    config.loadExtras = [&] (const juce::ValueTree&, brim::presets::XmlBudget*) { ++extrasCalls; };
    const auto manager = makeManager (std::move (config));

    // Loading Bright first makes the current preset differ from the starting one, so a load that
    // fell through to some preset would show.
    manager->loadPreset (1);
    moveEverything();
    const auto before = snapshotOf (processor);
    const auto stateBefore = processor.tree.state.createCopy();
    // Cleared after Bright's own call so only the out-of-range loads are counted.
    extrasCalls = 0;

    // With one user file there are 28 presets, so 28 is just past the end; the int limits test
    // index arithmetic at its extremes.
    for (auto index : { 99, 28, -1, -27, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        const auto lines = stderrOf ([&] { manager->loadPreset (index); });
        EXPECT_TRUE (lines.isEmpty()) << index;
        EXPECT_EQ (manager->currentIndex, 1) << index;
        EXPECT_EQ (manager->currentName, "Bright") << index;
        EXPECT_EQ (manager->currentCategory, "leads") << index;
    }
    EXPECT_EQ (extrasCalls, 0);
    EXPECT_TRUE (sameBits (snapshotOf (processor), before));
    // The whole state tree stays equivalent, not just the parameters, including the presetName
    // property checked next.
    EXPECT_TRUE (processor.tree.state.isEquivalentTo (stateBefore));
    EXPECT_EQ (processor.tree.state["presetName"].toString(), "Bright");
}

TEST_F (PresetManager, UserFilesListInNaturalOrderIgnoringCase)
{
    writePreset ("Pad 10", "", "");
    writePreset ("pad 2", "", "");
    writePreset ("Bass", "", "");
    // A .txt file, a folder with the preset extension and a preset inside a sub-folder are all
    // left out: only plain files with the extension directly in the folder count.
    write ("notes", "").moveFileTo (folder().getChildFile ("notes.txt"));
    folder().getChildFile ("Folder.orvane").createDirectory();
    folder().getChildFile ("nested").getChildFile ("Deep.orvane").create();

    const auto manager = makeManager();
    ASSERT_EQ (manager->userFiles.size(), 3);
    // Natural order compares digit runs as numbers and ignores case, so "pad 2" precedes "Pad 10"
    // and "Bass" precedes both.
    EXPECT_EQ (manager->getPresetName (27), "Bass");
    EXPECT_EQ (manager->getPresetName (28), "pad 2");
    EXPECT_EQ (manager->getPresetName (29), "Pad 10");
}

#if ! JUCE_MAC && ! JUCE_WINDOWS
TEST_F (PresetManager, NamesEqualButForCaseKeepTheirIndices)
{
    // Two files whose names differ only in case coexist here; whichever order
    // the folder lists them in, they take the same program numbers.
    for (auto lowerFirst : { true, false })
    {
        // Each pass starts from an empty folder and writes the case pair in the opposite order.
        folder().deleteRecursively();
        writePreset (lowerFirst ? "lead" : "Lead", "category=\"first\"", "");
        writePreset (lowerFirst ? "Lead" : "lead", "category=\"second\"", "");
        writePreset ("Keys", "", "");

        const auto manager = makeManager();
        ASSERT_EQ (manager->userFiles.size(), 3);
        EXPECT_EQ (manager->getPresetName (27), "Keys");
        // "Lead" sorts ahead of "lead" whichever was created first, so program numbers do not
        // depend on the order the folder lists them in.
        EXPECT_EQ (manager->userFiles[1].getFileName(), "Lead.orvane");
        EXPECT_EQ (manager->userFiles[2].getFileName(), "lead.orvane");
        // When lowerFirst, "lead" got "first" and "Lead" got "second"; Lead sits at 28, so 28's
        // category is "second", and the other way round otherwise.
        EXPECT_EQ (manager->getPresetCategory (28), lowerFirst ? "second" : "first") << "categories follow their files";
    }
}
#endif

// A file whose name is no UTF-8 text is listed as the framework names it,
// each ill-formed sequence as U+FFFD, in its place among the others and
// without a category: nothing on the disk has that name, so its head is not
// looked for. The scan says so once; picked, it is refused with the reason,
// and nothing changes.
TEST_F (PresetManager, ANameThatIsNoTextIsListedWithoutACategoryAndRefusedWhenPicked)
{
    writePreset ("Bass", "category=\"basses\"", "");
    writePreset ("Pad 2", "category=\"pads\"", "");
    // This name's bytes are not well-formed UTF-8, as the expected messages below state; a
    // std::string carries them unchanged to the file system.
    const std::string name = "Pad 1\xc0\xae.orvane";
    const std::string preset = "<OrvanePreset category=\"pads\"><PARAM id=\"level\" value=\"-3\"/></OrvanePreset>";
    // The raw bytes go straight to POSIX open since a juce::File path is text; O_CLOEXEC keeps the
    // descriptor out of any child process.
    const int fd = ::open ((folder().getFullPathName().toStdString() + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_TRUE (fd >= 0 && ::write (fd, preset.data(), preset.size()) == static_cast<ssize_t> (preset.size()) && ::close (fd) == 0);
    // asNamed is the File the framework makes from those bytes, the name the scan lists even
    // though no file on disk has that text name.
    const auto asNamed = folder().getChildFile (brim::files::textOfUtf8 (name));

    std::unique_ptr<Manager> manager;
    // The scan writes exactly one line, naming the folder and the file as the framework shows it.
    const auto scan = stderrOf ([&] { manager = makeManager(); });
    EXPECT_EQ (textOf (scan), "Brimworth: a preset file in \"" + folder().getFullPathName() + "\" cannot be read: its name is not UTF-8 text (\""
                                  + asNamed.getFileName() + "\")");
    ASSERT_EQ (manager->userFiles.size(), 3);
    // The file takes its place between Bass and Pad 2 by the natural order of its listed name.
    EXPECT_EQ (manager->userFiles[1], asNamed);
    const juce::String names[] { "Bass", asNamed.getFileNameWithoutExtension(), "Pad 2" };
    const juce::String categories[] { "basses", "", "pads" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (manager->getPresetName (27 + i), names[i]);
        EXPECT_EQ (manager->getPresetCategory (27 + i), categories[i]) << names[i];
    }

    // Bright is loaded first so the refused load can be seen to leave index 1 and every parameter
    // as they were.
    manager->loadPreset (1);
    const auto before = snapshotOf (processor);
    const auto picked = stderrOf ([&] { manager->loadPreset (28); });
    EXPECT_EQ (textOf (picked), "Brimworth: the preset file \"" + asNamed.getFullPathName()
                                    + "\" was not loaded: its name is not UTF-8 text; nothing was changed");
    // refusal keeps the bare reason, without the surrounding message.
    EXPECT_EQ (manager->refusal, "its name is not UTF-8 text");
    EXPECT_TRUE (sameBits (snapshotOf (processor), before));
    EXPECT_EQ (manager->currentIndex, 1);
    ::unlink ((folder().getFullPathName().toStdString() + "/" + name).c_str());
}

TEST_F (PresetManager, TheScanReadsOnlyTheRootForTheCategory)
{
    // Each file is listed, whatever it holds; the category comes from the
    // root's attribute alone.
    struct Case
    {
        const char* name;
        const char* text;
        const char* category;
    };
    // The names run from "a" to "h" so the listing order matches the table; the rows show the root
    // may be followed by broken text, its tag is not checked, entities are not expanded, and the
    // attribute name must be exactly "category".
    const Case cases[] = {
        { "a plain", "<OrvanePreset version=\"1\" category=\"pads\"><PARAM id=\"level\" value=\"-3\"/></OrvanePreset>", "pads" },
        { "b broken after the root", "<OrvanePreset category=\"keys\"><PARAM id=\"lev", "keys" },
        { "c no category", "<OrvanePreset version=\"1\"/>", "" },
        { "d another root", "<Something category=\"leads\"/>", "leads" },
        { "e not xml", "this is no preset", "" },
        { "f empty", "", "" },
        { "g entities", "<!DOCTYPE r [<!ENTITY a \"pads\">]><OrvanePreset category=\"&a;\"/>", "" },
        { "h attribute named otherwise", "<OrvanePreset Category=\"pads\"/>", "" },
    };
    for (auto& c : cases)
        write (c.name, c.text);

    // A large body behind the root costs the scan nothing.
    juce::MemoryOutputStream big;
    // Twenty thousand PARAM elements follow the root; named "i big", the file sorts last, at index
    // 35.
    big << "<OrvanePreset category=\"textures\">";
    for (int i = 0; i < 20000; ++i)
        big << "<PARAM id=\"p" << i << "\" value=\"0.5\" host=\"0.5\"/>";
    big << "</OrvanePreset>";
    write ("i big", big.toString());

    const auto manager = makeManager();
    // Nine files: eight from the table and the big one, each listed whatever it holds.
    ASSERT_EQ (manager->userFiles.size(), 9);
    ASSERT_EQ (manager->userCategories.size(), 9);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (manager->getPresetName (27 + i), cases[i].name);
        EXPECT_EQ (manager->getPresetCategory (27 + i), cases[i].category) << cases[i].name;
    }
    // 27 + 8 = 35 is the big file, whose category still comes from its root.
    EXPECT_EQ (manager->getPresetCategory (35), "textures");
}

TEST_F (PresetManager, FileForNameTrimsAndMakesTheNameLegal)
{
    const auto manager = makeManager();
    EXPECT_EQ (manager->getUserPresetFolder(), folder());
    EXPECT_EQ (manager->fileForName ("  Warm Pad "), folder().getChildFile ("Warm Pad.orvane"));
    // createLegalFileName replaces characters a file name cannot hold, and the extension is
    // appended afterwards.
    EXPECT_EQ (manager->fileForName ("AC/DC: \"Live\""), folder().getChildFile (juce::File::createLegalFileName ("AC/DC: \"Live\"") + ".orvane"));
    EXPECT_EQ (manager->fileForName ("AC/DC").getParentDirectory(), folder()) << "a slash makes no sub-folder";
    // Computing paths leaves the folder absent, as SetUp deleted it.
    EXPECT_FALSE (folder().exists()) << "the manager creates no folder";
}

TEST_F (PresetManager, InitRestoresTheExactDefaultOfEveryInstrumentParameter)
{
    // The instrument's own parameter list: every preset parameter returns to
    // the very float a fresh instance starts with; the four that belong to no
    // preset stay where the player put them.
    TestProcessor instrument (OrvaneProcessor::createParameterLayout());
    TestProcessor fresh (OrvaneProcessor::createParameterLayout());
    // A single factory preset named Init with no values: loading it must reset every preset
    // parameter to its default.
    Manager manager (instrument.tree, presetConfig(), { Preset (Builder ("Init")) });

    // The fixed seed 26 moves each parameter to a repeatable random normalised value.
    juce::Random random (26);
    for (auto* parameter : instrument.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    const auto moved = snapshotOf (instrument);

    const auto lines = stderrOf ([&] { manager.loadPreset (0); });
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");

    const auto now = snapshotOf (instrument);
    const auto defaults = snapshotOf (fresh);
    int checked = 0;
    for (const auto& [id, values] : now)
    {
        // leftAlone IDs must keep the value they were moved to; every other parameter must match
        // the fresh instance in both normalised and plain value, bit for bit.
        const auto& expected = leftAlone (id) ? moved.at (id) : defaults.at (id);
        EXPECT_EQ (bitsOf (values.second), bitsOf (expected.second)) << id.toStdString();
        EXPECT_EQ (bitsOf (values.first), bitsOf (expected.first)) << id.toStdString();
        ++checked;
    }
    // More than 100 parameters checked shows the full layout, not the small one, was loaded.
    EXPECT_GT (checked, 100);
    // Each excluded ID exists in the instrument layout, so the leftAlone branch above was actually
    // exercised.
    for (auto id : { "limiter", "live", "mpe", "mpeBendRange" })
        EXPECT_EQ (now.count (id), 1u) << id;
}

TEST_F (PresetManager, FactoryPresetsApplyExtrasFirstThenExactValues)
{
    std::vector<std::pair<float, juce::ValueTree>> extrasSeen;   // "level" at the call, and the tree
    int migrations = 0;
    auto config = presetConfig();
    // The hook records "level"'s plain value at the moment it runs; equal to levelBefore, it shows
    // extras run before any value is set.
    config.loadExtras = [&] (const juce::ValueTree& extras, brim::presets::XmlBudget*) { extrasSeen.emplace_back (raw ("level"), extras); };
    config.migrate = [&] (brim::presets::Values&, int) { ++migrations; };
    const auto manager = makeManager (std::move (config));

    // level goes to mid-travel, limiter away from its default true, and "on" to 1, which Bright
    // does not set.
    processor.tree.getParameter ("level")->setValueNotifyingHost (0.5f);
    processor.tree.getParameter ("limiter")->setValueNotifyingHost (0.0f);
    processor.tree.getParameter ("on")->setValueNotifyingHost (1.0f);
    const auto levelBefore = raw ("level");

    const auto lines = stderrOf ([&] { manager->loadPreset (1); });
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");

    ASSERT_EQ (extrasSeen.size(), 1u);
    EXPECT_EQ (extrasSeen[0].first, levelBefore) << "extras reach the instrument before any value";
    // The tree passed is Bright's own extras, holding its pin.
    EXPECT_EQ (extrasSeen[0].second, manager->factory[1].extras);
    EXPECT_EQ (migrations, 0) << "factory presets are never migrated";

    EXPECT_EQ (bitsOf (raw ("level")), bitsOf (-3.3f));
    EXPECT_EQ (bitsOf (raw ("cutoff")), bitsOf (4321.5f));
    // A choice keeps its index as the plain value, so 2.0 selects the third of four.
    EXPECT_EQ (raw ("mode"), 2.0f);
    EXPECT_EQ (raw ("on"), 0.0f) << "a preset parameter the preset does not set returns to its default";
    EXPECT_EQ (normalised ("on"), 0.0f);
    EXPECT_EQ (raw ("limiter"), 0.0f) << "no preset touches it";

    EXPECT_EQ (manager->currentIndex, 1);
    EXPECT_EQ (manager->currentName, "Bright");
    EXPECT_EQ (manager->currentCategory, "leads");
    // The loaded preset's name is also written into the state tree's presetName property.
    EXPECT_EQ (processor.tree.state["presetName"].toString(), "Bright");
}

TEST_F (PresetManager, AUserFileSavedFromTheInstrumentRestoresBitForBit)
{
    // A file in the format the preset bar writes, from an instrument whose
    // every parameter was moved, loads into another instrument exactly.
    TestProcessor source (OrvaneProcessor::createParameterLayout());
    // The fixed seed 104 moves each parameter of the source to a repeatable random value.
    juce::Random random (104);
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    juce::XmlElement root ("OrvanePreset");
    root.setAttribute ("version", 1);
    root.setAttribute ("category", "textures");
    root.setAttribute ("fxOrder", "rv,dl,fl,ch,tr,ht");
    // Each preset parameter gets its plain value under "value" and its normalised value under
    // "host"; the excluded IDs are left out of the file.
    for (auto* parameter : source.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || leftAlone (ranged->getParameterID()))
            continue;
        auto* element = root.createNewChildElement ("PARAM");
        element->setAttribute ("id", ranged->getParameterID());
        element->setAttribute ("value", static_cast<double> (source.tree.getRawParameterValue (ranged->getParameterID())->load()));
        element->setAttribute ("host", static_cast<double> (ranged->getValue()));
    }
    // An empty MATRIX with an A child gives the root a child to find among the extras below.
    root.createNewChildElement ("MATRIX")->createNewChildElement ("A");
    ASSERT_TRUE (folder().createDirectory().wasOk());
    ASSERT_TRUE (root.writeTo (folder().getChildFile ("Saved.orvane")));

    TestProcessor instrument (OrvaneProcessor::createParameterLayout());
    // limiter is moved off its default so the check below shows the load keeps it.
    instrument.tree.getParameter ("limiter")->setValueNotifyingHost (0.0f);
    const auto before = snapshotOf (instrument);
    juce::ValueTree extras;
    auto config = presetConfig();
    config.loadExtras = [&] (const juce::ValueTree& tree, brim::presets::XmlBudget*) { extras = tree.createCopy(); };
    Manager manager (instrument.tree, std::move (config), factoryList());
    // The only user file sits at 27, and the scan has already read its category from the root.
    ASSERT_EQ (manager.getPresetCategory (27), "textures");

    const auto lines = stderrOf ([&] { manager.loadPreset (27); });
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");

    const auto saved = snapshotOf (source);
    // Excluded IDs are compared with the instrument's values before the load, all others with the
    // source's.
    for (const auto& [id, values] : snapshotOf (instrument))
    {
        const auto& expected = leftAlone (id) ? before.at (id) : saved.at (id);
        EXPECT_EQ (bitsOf (values.second), bitsOf (expected.second)) << id.toStdString();
        EXPECT_EQ (bitsOf (values.first), bitsOf (expected.first)) << id.toStdString();
    }

    // The extras are the root itself: its attributes and every child.
    EXPECT_EQ (extras.getType().toString(), "OrvanePreset");
    EXPECT_EQ (extras["fxOrder"].toString(), "rv,dl,fl,ch,tr,ht");
    EXPECT_TRUE (extras.getChildWithName ("MATRIX").isValid());
    EXPECT_EQ (manager.currentName, "Saved");
    EXPECT_EQ (manager.currentCategory, "textures");
    EXPECT_EQ (instrument.tree.state["presetName"].toString(), "Saved");
}

TEST_F (PresetManager, AnExtrasWrapperIsUsedWhenPresent)
{
    // The root carries its own fxOrder, and two wrappers follow, "extras" and then "EXTRAS".
    writePreset ("Wrapped", "fxOrder=\"outside\"",
                 "<PARAM id=\"level\" value=\"-2\"/><extras fxOrder=\"inside\"><MATRIX/></extras><EXTRAS fxOrder=\"second\"/>");
    juce::ValueTree extras;
    auto config = presetConfig();
    config.loadExtras = [&] (const juce::ValueTree& tree, brim::presets::XmlBudget*) { extras = tree.createCopy(); };
    const auto manager = makeManager (std::move (config));

    manager->loadPreset (27);
    EXPECT_EQ (extras.getType().toString(), "extras") << "the first wrapper, its tag compared ignoring case";
    // The root's "outside" and the second wrapper's "second" are both ignored; loadExtras receives
    // only the first wrapper with its one MATRIX child.
    EXPECT_EQ (extras["fxOrder"].toString(), "inside");
    EXPECT_EQ (extras.getNumChildren(), 1);
    EXPECT_EQ (raw ("level"), -2.0f);
}

TEST_F (PresetManager, HostValuesAreTrustedOnlyWhenTheyReproduceThePlainValue)
{
    auto* level = processor.tree.getParameter ("level");
    // exact is the canonical normalised value for a plain -3.
    const auto exact = level->convertTo0to1 (-3.0f);
    // level's 0.1 step over a span of 72 is about 0.00139 of 0..1, so adding 0.0001 stays inside
    // the step and still converts to -3; the asserts confirm it maps back yet has other bits.
    const auto nearby = exact + 0.0001f;   // another 0..1 value that maps to -3 exactly
    ASSERT_EQ (level->convertFrom0to1 (nearby), -3.0f);
    ASSERT_NE (bitsOf (nearby), bitsOf (exact));

    struct Case
    {
        const char* what;
        const char* versionAttribute;
        juce::String host;
        float expectedNormalised;
        bool disagrees;
        int migratedVersion;
    };
    // In version 1, also when the attribute is absent, a host value that converts back to the
    // plain value becomes the normalised value even if not canonical; one that does not, lies
    // beyond 0..1 or is NaN brings lineOne and the canonical value. Version 2 ignores host values,
    // and a version without digits reads as 0 and ignores them too.
    const Case cases[] = {
        { "the host value of the plain value", "version=\"1\"", juce::String (static_cast<double> (exact), 17), exact, false, 1 },
        { "a host value that maps back to it", "version=\"1\"", juce::String (static_cast<double> (nearby), 17), nearby, false, 1 },
        { "a host value of another plain value", "version=\"1\"", "0.9", exact, true, 1 },
        { "beyond 0..1", "version=\"1\"", "1.5", exact, true, 1 },
        { "not a number", "version=\"1\"", "nan", exact, true, 1 },
        { "no version means 1", "", "0.9", exact, true, 1 },
        { "version 2 ignores host values", "version=\"2\"", "0.9", exact, false, 2 },
        { "version 2 ignores even agreeing ones", "version=\"2\"", juce::String (static_cast<double> (nearby), 17), exact, false, 2 },
        { "a version without digits reads 0", "version=\"new\"", "0.9", exact, false, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh folder per case keeps "Host" alone at index 27.
        folder().deleteRecursively();
        writePreset ("Host", c.versionAttribute, "<PARAM id=\"level\" value=\"-3\" host=\"" + c.host + "\"/>");
        std::vector<int> versions;
        auto config = presetConfig();
        config.migrate = [&] (brim::presets::Values&, int version) { versions.push_back (version); };
        const auto manager = makeManager (std::move (config));

        const auto lines = stderrOf ([&] { manager->loadPreset (27); });
        EXPECT_EQ (textOf (lines), c.disagrees ? lineOne ("level") : juce::String());
        EXPECT_EQ (bitsOf (normalised ("level")), bitsOf (c.expectedNormalised));
        // The plain value is exactly -3 in every case; only the normalised half varies.
        EXPECT_EQ (bitsOf (raw ("level")), bitsOf (-3.0f));
        // migrate is called once per user load with the version read from the root.
        EXPECT_EQ (versions, std::vector<int> { c.migratedVersion });
    }
}

TEST_F (PresetManager, ValuesApplyInOrderWithTheirReadingRules)
{
    // A later duplicate wins; a missing value reads 0; names of attributes are
    // exact, tags of elements are not; a parameter no preset holds is skipped
    // without a word; the migrate hook may rewrite what the file holds.
    writePreset ("Rules", "VERSION=\"2\"",
                 "<PARAM id=\"level\" value=\"-3\" host=\"0.9\"/>"
                 "<param id=\"level\" value=\"-9\"/>"
                 "<PARAM id=\"mode\"/>"
                 "<PARAM id=\"cutoff\"/>"
                 "<PARAM ID=\"on\" value=\"1\"/>"
                 "<PARAM id=\"limiter\" value=\"0\"/>"
                 "<PARAM id=\"old\" value=\"1\"/>"
                 "<VALUE id=\"on\" value=\"1\"/>");
    brim::presets::Values migrated;
    auto config = presetConfig();
    config.migrate = [&] (brim::presets::Values& values, int version)
    {
        // The root spells the attribute "VERSION", and attribute names are exact, so the version
        // falls back to 1.
        EXPECT_EQ (version, 1) << "\"VERSION\" is not \"version\"";
        // Renaming "old" to "on" shows migrate can edit the values before any is applied.
        for (auto& [id, value] : values)
            if (id == "old")
                id = "on";
        migrated = values;
    };
    const auto manager = makeManager (std::move (config));
    // limiter is set to 1 so the file's limiter 0 would show if it were applied.
    processor.tree.getParameter ("limiter")->setValueNotifyingHost (1.0f);

    const auto lines = stderrOf ([&] { manager->loadPreset (27); });

    // The list keeps every PARAM element in file order, lower-case tag included, a missing value
    // as 0 and the element with "ID" under the empty ID; the VALUE element is not read.
    const brim::presets::Values expectedValues { { "level", -3.0f }, { "level", -9.0f }, { "mode", 0.0f }, { "cutoff", 0.0f },
                                                 { "", 1.0f }, { "limiter", 0.0f }, { "on", 1.0f } };
    EXPECT_EQ (migrated, expectedValues);
    // The later duplicate, -9, wins over -3.
    EXPECT_EQ (raw ("level"), -9.0f);
    EXPECT_EQ (normalised ("level"), processor.tree.getParameter ("level")->convertTo0to1 (-9.0f));
    EXPECT_EQ (raw ("mode"), 0.0f);
    EXPECT_EQ (raw ("cutoff"), 20.0f) << "0 lies below the range: the host path's value stays";
    EXPECT_EQ (raw ("on"), 1.0f) << "from the migrated value";
    // The file's limiter 0 is dropped because the filter rejects that ID, and no line is written
    // for it.
    EXPECT_EQ (raw ("limiter"), 1.0f);

    // The first element's host value stands for "level" and disagrees with both.
    const juce::StringArray expectedLines { lineOne ("level"), lineOne ("level"), lineTwo ("cutoff", "0.000000000"), lineTwo ("", "1.000000000") };
    // Host lines come first, one per "level" entry, then value lines in file order: cutoff's 0
    // below its range of 20..20000, and the empty ID.
    EXPECT_EQ (textOf (lines), textOf (expectedLines));
}

TEST_F (PresetManager, DiagnosticLinesAreExact)
{
    // 0.05 lies between steps of level's 0.1 grid, and the host 0.123 does not map to it.
    writePreset ("Off Step", "version=\"1\"",
                 "<PARAM id=\"level\" value=\"0.05\" host=\"0.123\"/>"
                 "<PARAM id=\"gone\" value=\"-1.25\"/>");
    const auto manager = makeManager();

    const auto lines = stderrOf ([&] { manager->loadPreset (27); });
    // Values print with nine decimals, so float 0.05 widened to double shows as 0.050000001.
    const juce::StringArray expected {
        "Brimworth: a preset's 0..1 value of level disagrees with its real value; the real value is used",
        "Brimworth: a preset's value of level (0.050000001) is one the parameter cannot hold",
        "Brimworth: a preset's value of gone (-1.250000000) is one the parameter cannot hold",
    };
    EXPECT_EQ (textOf (lines), textOf (expected));

    // The level keeps the value its step gives, consistently in both places.
    auto* level = processor.tree.getParameter ("level");
    EXPECT_EQ (bitsOf (raw ("level")), bitsOf (level->convertFrom0to1 (level->getValue())));
    // The step moves 0.05 to 0.1, and the plain value equals the conversion of the normalised one,
    // so both views agree.
    EXPECT_EQ (raw ("level"), 0.1f);
}

TEST_F (PresetManager, CorruptFilesFailCleanly)
{
    using Expected = std::map<juce::String, float>;   // plain values; parameters not named are at their defaults
    struct Case
    {
        const char* what;
        juce::String text;
        bool rejected;
        const char* reason;               // for a rejected file
        Expected values;                  // for an accepted one
        std::vector<juce::String> lines;  // for an accepted one
    };

    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    // A preset setting "level", then `levels` nested elements, each opened by
    // `open` and closed by `close`; a million levels exhaust the stack of
    // anything that reads them.
    const auto nested = [&] (int levels, const juce::String& open, const juce::String& close)
    {
        return header + "<OrvanePreset><PARAM id=\"level\" value=\"-3\"/>" + juce::String::repeatedString (open, levels)
             + juce::String::repeatedString (close, levels) + "</OrvanePreset>";
    };
    const auto deep = "its elements nest more than 64 deep";
    // Accepted rows show the value rules: a finite value beyond the range ends at the range's
    // nearer end yet is reported (cutoff -3.4e38 gives 20, mode 1e9 gives 3), while a value
    // infinite or unreadable as a float (1e300, "0.5x", nan, inf) leaves its parameter at the
    // default with a line. Tags inside a comment or CDATA section add no depth, and a base64
    // attribute passes only with a plain byte count no larger than a block can be.
    const Case cases[] = {
        { "empty", "", true, "it is empty", {}, {} },
        { "blank", "  \r\n ", true, "it is empty", {}, {} },
        { "truncated", header + "<OrvanePreset version=\"1\"><PARAM id=\"level\" value=\"-3\"/><PARAM id=\"cut", true, "it is not XML", {}, {} },
        { "unclosed root", header + "<OrvanePreset version=\"1\"><PARAM id=\"level\" value=\"-3\"/>", true, "it is not XML", {}, {} },
        { "garbage", juce::String ("\x01\x02 binary \x7f{}[]"), true, "it is not XML", {}, {} },
        { "wrong root", header + "<OrvaneState><PARAM id=\"level\" value=\"-3\"/></OrvaneState>", true,
          "its root element is <OrvaneState>, not <OrvanePreset>", {}, {} },
        { "entities", header + "<!DOCTYPE OrvanePreset [<!ENTITY a \"-3\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                               "<OrvanePreset><PARAM id=\"level\" value=\"&b;\"/></OrvanePreset>", true,
          "it holds a document type declaration (<!DOCTYPE), which neither JUCE nor the instrument writes", {}, {} },
        { "nested 64 deep", nested (63, "<a>", "</a>"), false, "", Expected { { "level", -3.0f } }, {} },
        { "nested 65 deep", nested (64, "<a>", "</a>"), true, deep, {}, {} },
        { "nested a million deep", nested (1000000, "<a>", "</a>"), true, deep, {}, {} },
        { "nested behind attributes that look like ends",
          nested (1000000, "<a x=\"/>\" y='/a>' z=\"--&gt;\">", "</a>"), true, deep, {}, {} },
        { "nested inside an unknown entity's name",
          header + "<OrvanePreset>&" + juce::String::repeatedString ("<a>", 1000000) + ";</OrvanePreset>", true, "it is not XML", {}, {} },
        { "tags inside a comment and a section",
          header + "<OrvanePreset><!--" + juce::String::repeatedString ("<a>", 100000) + "--><![CDATA["
              + juce::String::repeatedString ("<a>", 100000) + "]]><PARAM id=\"level\" value=\"-3\"/></OrvanePreset>",
          false, "", Expected { { "level", -3.0f } }, {} },
        // XML allows an instruction and text anywhere; neither is a value.
        { "an instruction before text", header + "<OrvanePreset><?x?>y<PARAM id=\"level\" value=\"-3\"/></OrvanePreset>", false,
          "", Expected { { "level", -3.0f } }, {} },
        { "ends inside an escape", header + "<OrvanePreset><PARAM id=\"level\" value=\"&#x", true, "it is not XML", {}, {} },
        // The extras are read through the framework's tree conversion, which
        // would reserve whatever a block's count claims.
        { "a block JUCE would not write", header + "<OrvanePreset version=\"1\" base64:x=\"-4.\"><PARAM id=\"level\" value=\"-3\"/></OrvanePreset>",
          true, "its attribute \"base64:x\" of <OrvanePreset> is not a block as JUCE writes one (its byte count is not a plain number)", {}, {} },
        { "such a block in the extras",
          header + "<OrvanePreset><PARAM id=\"level\" value=\"-3\"/><EXTRAS><MATRIX base64:pins=\"2147483648.AAAA\"/></EXTRAS></OrvanePreset>",
          true, "its attribute \"base64:pins\" of <MATRIX> is not a block as JUCE writes one (its byte count is larger than a block can be)", {}, {} },
        { "a block as JUCE writes it", header + "<OrvanePreset base64:x=\"3.AAAA\"><PARAM id=\"level\" value=\"-3\"/></OrvanePreset>",
          false, "", Expected { { "level", -3.0f } }, {} },
        // XML forbids an attribute named twice.
        { "an attribute named twice", header + "<OrvanePreset><PARAM id=\"level\" value=\"-3\" id=\"cutoff\"/></OrvanePreset>", true,
          "an element repeats one of its attributes (line 2), which XML does not allow and JUCE never writes", {}, {} },
        { "one named 100,000 times",
          header + "<OrvanePreset><PARAM id=\"level\" value=\"-3\"" + juce::String::repeatedString (" a=\"\"", 100000) + "/></OrvanePreset>",
          true, "an element repeats one of its attributes (line 2)", {}, {} },
        { "huge values",
          header + "<OrvanePreset><PARAM id=\"level\" value=\"1e300\"/><PARAM id=\"cutoff\" value=\"-3.4e38\"/>"
                   "<PARAM id=\"mode\" value=\"1e9\"/></OrvanePreset>",
          false, "", Expected { { "cutoff", 20.0f }, { "mode", 3.0f } },
          { lineTwo ("level", juce::String (static_cast<double> (std::numeric_limits<float>::infinity()), 9)),
            lineTwo ("cutoff", juce::String (static_cast<double> (-3.4e38f), 9)), lineTwo ("mode", "1000000000.000000000") } },
        // Exponents too long for an int: about zero, and far beyond any range.
        { "long exponents",
          header + "<OrvanePreset><PARAM id=\"level\" value=\"1e-33411712646\"/><PARAM id=\"cutoff\" value=\"1e4294967297\"/>"
                   "<PARAM id=\"mode\" value=\"+1\"/><PARAM id=\"on\" value=\"0.5x\"/></OrvanePreset>",
          false, "", Expected { { "level", 0.0f }, { "mode", 1.0f } },
          { lineTwo ("cutoff", juce::String (static_cast<double> (std::numeric_limits<float>::infinity()), 9)),
            lineTwo ("on", juce::String (static_cast<double> (std::numeric_limits<float>::quiet_NaN()), 9)) } },
        { "not numbers",
          header + "<OrvanePreset version=\"1\"><PARAM id=\"level\" value=\"nan\"/><PARAM id=\"cutoff\" value=\"inf\"/>"
                   "<PARAM id=\"mode\" value=\"-inf\" host=\"0.5\"/><PARAM id=\"on\" value=\"1\" host=\"nan\"/></OrvanePreset>",
          false, "", Expected { { "on", 1.0f } },
          { lineOne ("on"), lineTwo ("level", juce::String (static_cast<double> (std::numeric_limits<float>::quiet_NaN()), 9)),
            lineTwo ("cutoff", juce::String (static_cast<double> (std::numeric_limits<float>::infinity()), 9)),
            lineTwo ("mode", juce::String (static_cast<double> (-std::numeric_limits<float>::infinity()), 9)) } },
        { "unknown identifiers",
          header + "<OrvanePreset><PARAM id=\"nosuch\" value=\"1\" host=\"1\"/><PARAM value=\"2\"/><PARAM id=\"level\" value=\"-3\"/>"
                   "<PARAM id=\"Level\" value=\"-4\"/></OrvanePreset>",
          false, "", Expected { { "level", -3.0f } },
          { lineTwo ("nosuch", "1.000000000"), lineTwo ("", "2.000000000"), lineTwo ("Level", "-4.000000000") } },
    };

    const auto manager = makeManager();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder().deleteRecursively();
        const auto file = write ("Broken", c.text);
        manager->refreshUserPresets();
        // Twenty-seven factory presets plus the one file "Broken"; no text gives its root a
        // category, so the scan records none.
        ASSERT_EQ (manager->getNumPresets(), 28);
        EXPECT_EQ (manager->getPresetCategory (27), "");

        // Start from a preset, then a state well away from the defaults.
        manager->loadPreset (1);
        // After Bright, four parameters are moved off their defaults, so a value reset to default
        // and a value left untouched can be told apart.
        manager->applyValues ({ { "level", -12.0f }, { "cutoff", 500.0f }, { "mode", 2.0f }, { "on", 1.0f } }, -1, nullptr);
        const auto before = snapshotOf (processor);

        juce::StringArray lines;
        // Times the thread's CPU use for the whole load, standard-error capture included.
        const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { lines = stderrOf ([&] { manager->loadPreset (27); }); });
        // The costliest row, the 30 MB of nesting behind attributes, takes
        // up to 0.65 s of the thread's time here, most of it the first touch
        // of fresh memory for the file's bytes and for the parser's copy of
        // them, which a virtual machine makes dear (a million nested
        // elements alone 0.17 s, a 100,000-fold attribute 4 ms); a check
        // that found each of those attributes from the first, as the
        // framework offers them, took 23 s, and a reader whose cost grew with
        // the square of the elements would take hours.
        EXPECT_LT (seconds, testing_helpers::cpuBound (6.0));

        // A file that was not loaded does not pose as the current preset.
        EXPECT_EQ (manager->currentIndex, c.rejected ? 1 : 27);
        EXPECT_EQ (manager->currentName, c.rejected ? "Bright" : "Broken");
        EXPECT_EQ (manager->currentCategory, c.rejected ? "leads" : "");
        EXPECT_EQ (processor.tree.state["presetName"].toString(), c.rejected ? "Bright" : "Broken");

        if (c.rejected)
        {
            // A refused file leaves every parameter's bits as they were before the load.
            EXPECT_TRUE (sameBits (snapshotOf (processor), before)) << "nothing is reset or applied";
            ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
            // Exactly one line, starting with the file path and the row's reason and ending in ";
            // nothing was changed".
            EXPECT_TRUE (lines[0].startsWith ("Brimworth: the preset file \"" + file.getFullPathName() + "\" was not loaded: " + c.reason))
                << lines[0];
            EXPECT_TRUE (lines[0].endsWith ("; nothing was changed")) << lines[0];
            continue;
        }

        // An accepted file's lines must match the row's list exactly and in order.
        EXPECT_EQ (textOf (lines), textOf (juce::StringArray (c.lines.data(), static_cast<int> (c.lines.size()))));
        const auto defaults = snapshotOf (reference);
        for (const auto& [id, now] : snapshotOf (processor))
        {
            auto* parameter = processor.tree.getParameter (id);
            const auto expected = c.values.find (id);
            // limiter belongs to no preset and keeps the value it had before the load.
            if (id == "limiter")
            {
                EXPECT_TRUE (bitsOf (now.first) == bitsOf (before.at (id).first) && bitsOf (now.second) == bitsOf (before.at (id).second));
            }
            else if (expected == c.values.end())
            {
                // Parameters the file leaves unset or unreadable return to the untouched
                // reference's defaults in both views.
                EXPECT_EQ (bitsOf (now.second), bitsOf (defaults.at (id).second)) << id;
                EXPECT_EQ (now.first, parameter->getDefaultValue()) << id;
            }
            else
            {
                // Named values land exactly, with the normalised value equal to convertTo0to1 of
                // the plain one.
                EXPECT_EQ (now.second, expected->second) << id;
                EXPECT_EQ (now.first, parameter->convertTo0to1 (expected->second)) << id;
            }
        }
    }
}

TEST_F (PresetManager, AFileGoneSinceTheScanChangesNothingAndLeavesTheCurrentPreset)
{
    const auto file = writePreset ("Vanished", "category=\"pads\"", "<PARAM id=\"level\" value=\"-3\"/>");
    int extrasCalls = 0;
    auto config = presetConfig();
    config.loadExtras = [&] (const juce::ValueTree&, brim::presets::XmlBudget*) { ++extrasCalls; };
    const auto manager = makeManager (std::move (config));
    // The first load shows the file is readable and runs its extras once.
    manager->loadPreset (27);
    ASSERT_EQ (raw ("level"), -3.0f);
    ASSERT_EQ (extrasCalls, 1);

    manager->loadPreset (1);
    moveEverything();
    const auto before = snapshotOf (processor);
    // The file is removed after the scan, so index 27 still lists it.
    ASSERT_TRUE (file.deleteFile());

    const auto lines = stderrOf ([&] { manager->loadPreset (27); });
    EXPECT_EQ (textOf (lines), "Brimworth: the preset file \"" + file.getFullPathName()
                                   + "\" was not loaded: it is missing; nothing was changed");
    EXPECT_TRUE (sameBits (snapshotOf (processor), before));
    EXPECT_EQ (extrasCalls, 2) << "Bright's extras only";
    EXPECT_EQ (manager->currentIndex, 1);
    EXPECT_EQ (manager->currentName, "Bright");
    EXPECT_EQ (manager->currentCategory, "leads");
    EXPECT_EQ (processor.tree.state["presetName"].toString(), "Bright");

    // A folder that took the file's place.
    ASSERT_TRUE (file.createDirectory().wasOk());
    // A folder now standing at that path gives its own reason and again changes nothing.
    const auto folderLines = stderrOf ([&] { manager->loadPreset (27); });
    EXPECT_EQ (textOf (folderLines), "Brimworth: the preset file \"" + file.getFullPathName()
                                         + "\" was not loaded: it is a folder, not a file; nothing was changed");
    EXPECT_TRUE (sameBits (snapshotOf (processor), before));
    EXPECT_EQ (manager->currentIndex, 1);
}

#if ! JUCE_MAC
TEST (PresetFolder, FollowsTheUsersDataFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Kept to set back after the cases have changed the variable.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    struct Case
    {
        const char* what;
        std::optional<juce::String> dataHome;
        juce::File expected;
    };
    // Only an absolute XDG_DATA_HOME is used; unset, empty or relative values all fall back to
    // .local/share in the home folder, with the vendor folder, product name and Presets below it.
    const Case cases[] = {
        { "set", home.getChildFile ("data").getFullPathName(), home.getChildFile ("data/Brimworth/Orvane QN-5/Presets") },
        { "unset", std::nullopt, home.getChildFile (".local/share/Brimworth/Orvane QN-5/Presets") },
        { "empty", juce::String(), home.getChildFile (".local/share/Brimworth/Orvane QN-5/Presets") },
        { "relative", juce::String ("relative/data"), home.getChildFile (".local/share/Brimworth/Orvane QN-5/Presets") },
    };
    for (auto& c : cases)
    {
        // setenv with 1 overwrites any value already present, and unsetenv removes the variable
        // for the unset case.
        if (c.dataHome)
            setenv ("XDG_DATA_HOME", c.dataHome->toRawUTF8(), 1);
        else
            unsetenv ("XDG_DATA_HOME");
        EXPECT_EQ (brim::presets::userPresetFolder ("Orvane QN-5"), c.expected) << c.what;
    }
    setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);
}
#endif
