/*
 * Tests that theme and help settings are read, written and recovered from bad files, each test
 * using a settings file of its own. The fixture derives a product name from the running test's
 * name. `store` and `storeBytes` put exact contents in that file before the read functions run,
 * and `TearDown` removes the whole folder. The cases cover the defaults when nothing can be read
 * (vintage theme, help hidden), exact matching of stored words, writers that keep each other's
 * key, and damaged files that read as missing, are kept beside the file under a ".unreadable"
 * name, and are replaced by the next write.
 */
#include "ui/Settings.h"

#include "helpers/ThreadClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
using ui::ThemeName;

// Each test works on the settings of its own product name and removes them
// afterwards; the test run's home is a fresh temporary folder.
class Settings : public ::testing::Test
{
protected:
    // Deleting the parent folder, not just the file, also removes the ".unreadable" copy and any
    // folder the writers created.
    void TearDown() override { ui::settingsFile (name).getParentDirectory().deleteRecursively(); }

    void store (const juce::String& text) const
    {
        const auto file = ui::settingsFile (name);
        // A failed ASSERT inside a void helper returns only from the helper, so the calling test
        // carries on after a failed setup; the failure is still recorded.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    void storeBytes (const juce::MemoryBlock& bytes) const
    {
        const auto file = ui::settingsFile (name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // Built when the fixture is constructed, while the current test's info is available, so no two
    // tests share a settings file.
    juce::String name = "Settings Test " + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// A null theme or help leaves that VALUE element out, so (nullptr, nullptr) gives an empty
// PROPERTIES element. The theme goes through fromUTF8 so that the multi-byte case arrives as
// characters.
juce::String settingsText (const char* theme, const char* help = nullptr)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    if (theme != nullptr)
        text << "  <VALUE name=\"theme\" val=\"" << juce::String::fromUTF8 (theme) << "\"/>\n";
    if (help != nullptr)
        text << "  <VALUE name=\"help\" val=\"" << help << "\"/>\n";
    return text + "</PROPERTIES>\n";
}

TEST_F (Settings, LiveInTheUsersConfigFolderUnderTheMakersName)
{
    // The expected path is fixed: HOME, then .config, the maker folder, a folder named after the
    // product, and a file of that name with a ".settings" extension.
    const juce::File home (juce::String (std::getenv ("HOME")));
    EXPECT_EQ (ui::settingsFile ("Orvane QN-5"),
               home.getChildFile (".config/Brimworth/Orvane QN-5/Orvane QN-5.settings"));
}

TEST_F (Settings, AWriteIsOnDiskWhenTheWriterReturns)
{
    ui::writeThemeSetting (name, ThemeName::night);

    // The XML is parsed straight from disk rather than through the readers, so this checks that
    // the stored layout is PROPERTIES/VALUE with name and val attributes.
    const auto xml = juce::parseXML (ui::settingsFile (name));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    const auto* value = xml->getChildByAttribute ("name", "theme");
    ASSERT_NE (value, nullptr);
    EXPECT_TRUE (value->hasTagName ("VALUE"));
    EXPECT_EQ (value->getStringAttribute ("val"), "night");
}

TEST_F (Settings, EachWriterKeepsTheOtherKey)
{
    // Help is written before theme and then rewritten, so both directions of keeping the other key
    // are checked.
    ui::writeHelpSetting (name, true);
    ui::writeThemeSetting (name, ThemeName::panel);
    EXPECT_TRUE (ui::readHelpSetting (name));
    EXPECT_EQ (ui::readThemeSetting (name), ThemeName::panel);

    ui::writeHelpSetting (name, false);
    EXPECT_EQ (ui::readThemeSetting (name), ThemeName::panel);
    EXPECT_FALSE (ui::readHelpSetting (name));
}

TEST_F (Settings, ThemeAndHelpAreReadExactly)
{
    struct Case { const char* theme; const char* help; ThemeName expectedTheme; bool expectedHelp; };
    // Only the exact lowercase words count: "Night" falls back to vintage and "ON" reads as help
    // hidden. Empty values, unknown words, non-ASCII text and missing entries all give the
    // defaults.
    const Case cases[] = {
        { "night", "on", ThemeName::night, true },
        { "panel", "off", ThemeName::panel, false },
        { "vintage", "ON", ThemeName::vintage, false },
        { "Night", "On", ThemeName::vintage, false },
        { "dark", "yes", ThemeName::vintage, false },
        { "", "", ThemeName::vintage, false },
        { "garbage \xc3\xa9\xe2\x80\x94", "1", ThemeName::vintage, false },
        { nullptr, nullptr, ThemeName::vintage, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.theme != nullptr ? c.theme : "(none)");
        store (settingsText (c.theme, c.help));
        EXPECT_EQ (ui::readThemeSetting (name), c.expectedTheme);
        EXPECT_EQ (ui::readHelpSetting (name), c.expectedHelp);
    }
}

TEST_F (Settings, NoFileReadsAsVintageWithHelpHidden)
{
    ASSERT_FALSE (ui::settingsFile (name).exists());
    EXPECT_EQ (ui::readThemeSetting (name), ThemeName::vintage);
    EXPECT_FALSE (ui::readHelpSetting (name));
    EXPECT_FALSE (ui::settingsFile (name).exists()); // reading creates nothing
}

// Files the XML parser or JUCE's property reader must never see: each would
// crash, hang or exhaust memory when the editor opens. They read as missing,
// are kept aside as they were, and the next write replaces them.
TEST_F (Settings, HostileFilesReadAsMissingAndAreReplacedByTheNextWrite)
{
    // 200,000 unclosed nested elements, deep enough to exhaust a recursive parser's stack.
    std::string deep = "<PROPERTIES>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream out (compressed, false);
        out.write ("CPRP", 4);
        juce::GZIPCompressorOutputStream zip (out, 1);
        // One MiB of zeros compresses to a few kilobytes, so the stored file is small but would
        // expand to 1 MiB if inflated.
        juce::MemoryBlock zeros (1 << 20, true);
        zip.write (zeros.getData(), zeros.getSize());
    }

    struct Case { const char* what; juce::MemoryBlock bytes; };
    const auto textOf = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    auto tooLarge = textOf (settingsText ("night"));
    // 2 << 20 is 2,097,152 spaces after a valid "night" entry. It still reads as vintage, so the
    // size is rejected before the contents are parsed.
    tooLarge.append (std::string (2 << 20, ' ').data(), 2 << 20);

    // Under a megabyte, but tens of thousands of values: JUCE's reader would
    // take seconds over them.
    juce::MemoryOutputStream many;
    many << "<PROPERTIES>";
    for (int i = 0; i < 30000; ++i)
        many << "<VALUE name=\"k" << i << "\" val=\"\"/>";
    many << "<VALUE name=\"theme\" val=\"night\"/></PROPERTIES>";

    const Case cases[] = {
        { "recursive entity", textOf ("<!DOCTYPE d [<!ENTITY a \"&.a;\">]><PROPERTIES><VALUE name=\"theme\" val=\"&a;\"/></PROPERTIES>") },
        { "entity growth", textOf ("<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><PROPERTIES><VALUE name=\"theme\" val=\"&b;\"/></PROPERTIES>") },
        { "deep nesting", juce::MemoryBlock (deep.data(), deep.size()) },
        { "escape at the end", textOf ("<PROPERTIES><VALUE name=\"theme\" val=\"&#x") },
        { "an overlong <", juce::MemoryBlock ("\xc0\xbcPROPERTIES/>", 14) },
        { "compressed binary", compressed },
        { "far too large", tooLarge },
        { "tens of thousands of values", many.getMemoryBlock() },
    };

    const auto kept = ui::settingsFile (name).getSiblingFile (ui::settingsFile (name).getFileName() + ".unreadable");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        storeBytes (c.bytes);
        ThemeName theme {};
        // Counted in thread CPU time, so a busy machine's wall-clock delays do not fail the bound.
        const auto seconds = testing_helpers::threadCpuSecondsOf ([&] { theme = ui::readThemeSetting (name); });
        EXPECT_EQ (theme, ThemeName::vintage);
        // 0.1 ms for each on a quiet machine; the framework's own reader
        // took 2.6 s over the 30000 values, and expands entities without end.
        EXPECT_LT (seconds, testing_helpers::cpuBound (0.1));
        EXPECT_FALSE (ui::readHelpSetting (name));
        juce::MemoryBlock keptBytes;
        // The kept copy must match the stored bytes exactly. Deleting it lets the next step, and
        // the next case, start without one.
        EXPECT_TRUE (kept.loadFileAsData (keptBytes) && keptBytes == c.bytes);
        EXPECT_TRUE (kept.deleteFile());

        storeBytes (c.bytes);
        ui::writeThemeSetting (name, ThemeName::panel);
        EXPECT_EQ (ui::readThemeSetting (name), ThemeName::panel);
        // Succeeding here shows the write also set the hostile file aside before replacing it.
        EXPECT_TRUE (kept.deleteFile());
    }
}

TEST_F (Settings, BrokenXmlReadsAsEmpty)
{
    // Cases: an empty file, a truncated element, plain text, and a UTF-8 byte-order mark followed
    // by a lone "<".
    for (const auto* text : { "", "<PROPERTIES><VALUE name=\"theme\" val=\"panel\"", "not xml at all", "\xef\xbb\xbf<" })
    {
        SCOPED_TRACE (text);
        store (juce::String::fromUTF8 (text));
        EXPECT_EQ (ui::readThemeSetting (name), ThemeName::vintage);
    }
}
}
